// The level-object base: the fade and its collision switch (script codes 320
// and 321 on the sample level's door), the half fade, visibility by quest
// and by level kind, the type-word test, the floating gain text, the
// on-screen distance, the reset list, the map markers and script paths, and
// the dissolve's shader values.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "game/objects/forced_update_list.h"
#include "game/objects/level_object_factory.h"
#include "platform/game_clock.h"
#include "render/engine/engine_lights.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_light.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
constexpr uint32_t kDoor = 0x01000001u;
constexpr float kStep = 1.0f / 60.0f;

bool SegmentThroughDoorIsBlocked()
{
    CollideSegment({0.0f, 100.0f, 700.0f}, {0.0f, 100.0f, 900.0f}, -1);
    return g_CollisionResult.m_nKind == e_CollisionInstance;
}
} // namespace

TEST(InstanceGameFade, ScriptCode320FadesTheDoorThroughItsCollisionSwitch)
{
    CServiceRecorder Services;
    CSampleLevel Level(QELBRIN_DATA_DIR);
    ASSERT_TRUE(Level.IsLoaded());
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(kDoor), 0}));
    auto* pDoor = dynamic_cast<CInstance_Game*>(Level.m_pWorld->GetInstance(kDoor));
    ASSERT_NE(pDoor, nullptr);
    ASSERT_TRUE(SegmentThroughDoorIsBlocked());

    // 321: two per second, so the crossing of 0.9 falls between frames.
    pDoor->OnScriptMessage(Message(321, {int32_t(kDoor), 200}));
    pDoor->OnScriptMessage(Message(320, {int32_t(kDoor), 100}));
    int nPassFrame = -1;
    for (int i = 1; i <= 40 && nPassFrame < 0; ++i)
    {
        Level.Frame(kStep);
        const float fBefore = pDoor->m_fFade;
        pDoor->Update();
        const bool bBlocked = SegmentThroughDoorIsBlocked();
        std::printf("frame %d: fade %.3f -> %.3f, segment %s\n", i, fBefore, pDoor->m_fFade,
                    bBlocked ? "blocked" : "passes");
        EXPECT_EQ(bBlocked, pDoor->m_fFade <= 0.9f);
        if (!bBlocked)
            nPassFrame = i;
    }
    ASSERT_GT(nPassFrame, 1);
    EXPECT_GT(pDoor->m_fFade, 0.9f);
    EXPECT_LT(pDoor->m_fFade - 2.0f * kStep, 0.9f);

    pDoor->OnScriptMessage(Message(320, {int32_t(kDoor), 0}));
    bool bBlockedAgain = false;
    for (int i = 0; i < 10 && !bBlockedAgain; ++i)
    {
        Level.Frame(kStep);
        pDoor->Update();
        bBlockedAgain = SegmentThroughDoorIsBlocked();
        std::printf("back: fade %.3f, segment %s\n", pDoor->m_fFade, bBlockedAgain ? "blocked" : "passes");
    }
    EXPECT_TRUE(bBlockedAgain);
    EXPECT_LT(pDoor->m_fFade, 0.9f);
}

TEST(InstanceGameFade, ImmediateHalfAndPausedFades)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0}));
    CInstance_Game* p = Level.GetGame(0);
    ASSERT_NE(p, nullptr);

    // Speed 100 reaches 1 within a frame and switches the collisions off.
    p->SetTargetFade(1.0f, false);
    Level.Frame(kStep);
    p->Update();
    EXPECT_EQ(p->m_fFade, 1.0f);
    EXPECT_TRUE(p->m_nFlags & kGameFlagCollisionsOff);
    p->SetTargetFade(0.0f, false);
    Level.Frame(kStep);
    p->Update();
    EXPECT_FALSE(p->m_nFlags & kGameFlagCollisionsOff);

    // At once: the level is set and the switch sees no crossing.
    p->SetTargetFade(1.0f, true);
    Level.Frame(kStep);
    p->Update();
    EXPECT_EQ(p->m_fFade, 1.0f);
    EXPECT_FALSE(p->m_nFlags & kGameFlagCollisionsOff);
    p->SetTargetFade(0.0f, true);

    // A half fade asked on one frame only: two frames up at 4 per second, then back down.
    p->RequestHalfFade();
    Level.Frame(0.05f);
    p->Update();
    EXPECT_NEAR(p->m_fFade, 0.2f, 1e-5f);
    Level.Frame(0.05f);
    p->Update();
    EXPECT_NEAR(p->m_fFade, 0.0f, 1e-5f);
    EXPECT_EQ(p->m_fFadeTarget, 0.0f);

    // Paused: the frame stamp moves, the fade does not.
    p->SetTargetFade(1.0f, false);
    SetGameObjectsPaused(true);
    Level.Frame(kStep);
    p->Update();
    EXPECT_EQ(p->m_nUpdateFrame, Level.m_pClock->m_nFrameCount);
    EXPECT_EQ(p->m_fFade, 0.0f);
    SetGameObjectsPaused(false);
}

// What a level script may get wrong about a fade or a typing: each is
// clamped or refused with one report, and the fade stays within 0..1.
TEST(InstanceGameFade, BadFadesAndTypingsAreClampedOrRefusedWithOneReport)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        const char* m_pszName;
        std::vector<std::vector<int32_t>> m_aMessages; // code then arguments after the instance
        SVector3 m_vPosition;
        int32_t m_nArgs; // arguments of the typing (2 normally)
        bool m_bTyped;
        float m_fFade; // after two seconds
        const char* m_pszReport;
    };
    const SCase aCases[] = {
        {"a speed below 0 is ignored", {{321, -100}, {320, 100}}, {0, 0, 0}, 2, true, 1.0f, "Vitesse de fade -100"},
        {"a speed of 0 is ignored", {{321, 0}, {320, 100}}, {0, 0, 0}, 2, true, 1.0f, "Vitesse de fade 0"},
        {"a fade beyond 100 is taken as 100", {{320, 500}}, {0, 0, 0}, 2, true, 1.0f, "Fade 500 hors de 0..100"},
        {"a fade below 0 is taken as 0", {{320, 100}, {320, -50}}, {0, 0, 0}, 2, true, 0.0f, "Fade -50 hors de 0..100"},
        {"a typing without its type", {}, {0, 0, 0}, 1, false, 0.0f, "setTypeInstance : 1 argument(s) au lieu de 2"},
        {"a typing of an instance placed nowhere", {}, {kNaN, 0, 0}, 2, false, 0.0f, "position invalide"},
    };
    for (const SCase& r : aCases)
    {
        SCOPED_TRACE(r.m_pszName);
        CServiceRecorder Services;
        CFakeLevel Level;
        CInstance_Polygonal* pPlain = Level.AddInstance(0, {0, 0, 0});
        ASSERT_NE(pPlain, nullptr);
        pPlain->m_vPosition = r.m_vPosition;
        SScriptMessage Typing = Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0});
        Typing.m_nArgc = r.m_nArgs;
        CreateLevelObject(Typing);
        CInstance_Game* p = Level.GetGame(0);
        EXPECT_EQ(p != nullptr, r.m_bTyped);
        if (p != nullptr)
        {
            for (const std::vector<int32_t>& m : r.m_aMessages)
                p->OnScriptMessage(Message(m[0], {int32_t(p->m_nId), m[1]}));
            for (int i = 0; i < 120; ++i)
            {
                Level.Frame(kStep);
                p->Update();
            }
            EXPECT_EQ(p->m_fFade, r.m_fFade);
        }
        EXPECT_EQ(Services.m_asReports.size(), 1u);
        EXPECT_EQ(Services.CountReports(r.m_pszReport), 1);
    }
}

TEST(InstanceGameVisibility, QuestsLevelKindsAndTypeWords)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    for (int32_t i = 0; i < 4; ++i)
    {
        Level.AddInstance(i, {0, 0, float(i) * 50.0f});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(i)), 0}));
    }
    CInstance_Game* p = Level.GetGame(0);
    // show-after, hide-after, state of quest 5, state of quest 6 -> enabled
    const struct
    {
        int32_t m_nShow, m_nHide, m_nState5, m_nState6;
        bool m_bEnabled;
    } kQuests[] = {
        {-1, 6, 0, 0, true},  {-1, 6, 0, 2, false}, {5, -1, 0, 0, false},
        {5, -1, 2, 0, true},  {5, 6, 2, 0, true},   {5, 6, 2, 2, false}, {5, 6, 0, 0, false},
    };
    for (const auto& q : kQuests)
    {
        p->OnScriptMessage(Message(468, {int32_t(p->m_nId), q.m_nShow, q.m_nHide}));
        Services.m_anQuestStates[5] = q.m_nState5;
        Services.m_anQuestStates[6] = q.m_nState6;
        p->RefreshQuestVisibility();
        EXPECT_EQ(p->m_bEnabledByQuests, q.m_bEnabled) << q.m_nShow << " " << q.m_nHide;
        EXPECT_EQ((p->m_nFlags & kGameFlagCollisionsOff) == 0, q.m_bEnabled);
    }
    // Outside story levels the gameplay test always passes.
    Services.m_anQuestStates.clear();
    EXPECT_TRUE(AreQuestConditionsMet(5, -1));
    Services.m_bStoryLevel = true;
    EXPECT_FALSE(AreQuestConditionsMet(5, -1));
    Services.m_anQuestStates[6] = 2;
    EXPECT_FALSE(AreQuestConditionsMet(-1, 6));
    EXPECT_TRUE(AreQuestConditionsMet(-1, 7));

    // 480 with 10 then 29: present in story and one-shot-escape levels only; kind 33 uses bit 1.
    CInstance_Game* pStory = Level.GetGame(1);
    pStory->OnScriptMessage(Message(480, {int32_t(pStory->m_nId), 10}));
    pStory->OnScriptMessage(Message(480, {int32_t(pStory->m_nId), 29}));
    CInstance_Game* pKind1 = Level.GetGame(2);
    pKind1->OnScriptMessage(Message(480, {int32_t(pKind1->m_nId), 33}));
    EXPECT_EQ(pKind1->m_nLevelKindMask, 2u);
    ApplyLevelKindMasks(kLevelKindTowerDefense);
    EXPECT_LT(pStory->m_nPlacementCell, 0);
    EXPECT_LT(pKind1->m_nPlacementCell, 0);
    EXPECT_GE(Level.GetGame(3)->m_nPlacementCell, 0);
    pStory->AddToWorldCell(nullptr);
    ApplyLevelKindMasks(kLevelKindOneShotEscape);
    EXPECT_GE(pStory->m_nPlacementCell, 0);

    // The type-word test.
    p->m_nClassCode = MakeGameClassCode(3, 10);
    CInstance_Polygonal Plain;
    EXPECT_TRUE(InstanceTypeDiffers(&Plain, 0, -1));
    EXPECT_FALSE(InstanceTypeDiffers(p, 3, -1));
    EXPECT_FALSE(InstanceTypeDiffers(p, 3, 10));
    EXPECT_TRUE(InstanceTypeDiffers(p, 3, 11));
    EXPECT_TRUE(InstanceTypeDiffers(p, 9, -1));
    EXPECT_EQ(p->GetCategory(), 3);
    EXPECT_EQ(p->GetKind(), 10);
}

TEST(InstanceGameGainText, APlusNFadesOutAtOneAndAHalfSeconds)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0}));
    CInstance_Game* p = Level.GetGame(0);
    p->m_pGainText->Start(25);
    for (int i = 1; i <= 14; ++i)
    {
        Level.Frame(0.125f);
        p->LateUpdate();
    }
    // Drawn at 0.125 .. 1.375 s, gone from 1.5 s on.
    ASSERT_EQ(Services.m_aDraws.size(), 11u);
    for (size_t i = 0; i < Services.m_aDraws.size(); ++i)
    {
        const SGainTextDraw& d = Services.m_aDraws[i];
        std::printf("t %.3f s: \"+%d\" at (%.0f, %.0f) alpha %u\n", 0.125 * double(i + 1), d.m_nValue, d.m_fX, d.m_fY,
                    d.m_nColour >> 24);
        EXPECT_EQ(d.m_sText, u"+25");
        EXPECT_EQ(d.m_nColour & 0xFFFFFFu, 0x7F7F7Fu);
    }
    EXPECT_EQ(Services.m_aDraws[3].m_nColour >> 24, 255u);  // 0.5 s
    EXPECT_EQ(Services.m_aDraws[4].m_nColour >> 24, 223u);  // 0.625 s
    EXPECT_EQ(Services.m_aDraws[7].m_nColour >> 24, 128u);  // 1.0 s
    EXPECT_EQ(Services.m_aDraws[10].m_nColour >> 24, 32u);  // 1.375 s
    EXPECT_EQ(p->m_pGainText->m_bActive, 0);

    // A restored save in the frame ends it at once.
    bool bRestored = true;
    GetLevelObjectServices().m_fnSaveRestoredThisFrame = [&] { return bRestored; };
    p->m_pGainText->Start(3);
    p->LateUpdate();
    EXPECT_EQ(p->m_pGainText->m_bActive, 0);
    EXPECT_EQ(Services.m_aDraws.size(), 11u);
}

TEST(InstanceGameLists, ScreenDistanceResetListMapMarkersAndScriptPaths)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    for (int32_t i = 0; i < 3; ++i)
    {
        Level.AddInstance(i, {float(i), 0, 0});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(i)), 0}));
    }
    CInstance_Game* p = Level.GetGame(0);
    // Off, behind the camera, and on screen.
    p->m_bScreenTest = false;
    EXPECT_EQ(p->GetScreenDistanceSq(0, 0), 99999.8984375f);
    p->m_bScreenTest = true;
    Services.m_bInFront = false;
    EXPECT_EQ(p->GetScreenDistanceSq(0, 0), 1e8f);
    Services.m_bInFront = true;
    EXPECT_EQ(p->GetScreenDistanceSq(320.0f + 3.0f, 240.0f + 4.0f), 25.0f);

    // Script 305 fills the reset list; the 1025th is reported and not stored.
    for (int i = 0; i < kResetListCapacity + 1; ++i)
        p->OnScriptMessage(Message(305, {int32_t(p->m_nId)}));
    EXPECT_EQ(GetResetListCount(), kResetListCapacity);
    EXPECT_EQ(Services.CountReports("Liste des instances de jeu a reseter trop petite."), 1);

    // 484: four values kept, a fifth dropped silently, 0 and 256 reported; linked once.
    for (int v = 1; v <= 5; ++v)
        p->OnScriptMessage(Message(484, {int32_t(p->m_nId), v}));
    Level.GetGame(1)->OnScriptMessage(Message(484, {int32_t(Level.IdOf(1)), 0}));
    Level.GetGame(1)->OnScriptMessage(Message(484, {int32_t(Level.IdOf(1)), 256}));
    Level.GetGame(1)->OnScriptMessage(Message(484, {int32_t(Level.IdOf(1)), 255}));
    Level.GetGame(2)->OnScriptMessage(Message(484, {int32_t(Level.IdOf(2)), 3}));
    EXPECT_EQ(p->m_aMapQuestValues[3], 4);
    EXPECT_EQ(Services.CountReports("Valeur de quete pour affichage carte invalide"), 2);
    SVector3 avPositions[64];
    int32_t nCount = -1;
    CollectMapMarkers(3, avPositions, 64, nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(avPositions[0].x, 2.0f); // newest first
    EXPECT_EQ(avPositions[1].x, 0.0f);
    CollectMapMarkers(255, avPositions, 64, nCount);
    EXPECT_EQ(nCount, 1);
    CollectMapMarkers(9, avPositions, 64, nCount);
    EXPECT_EQ(nCount, 0);
    int nLinked = 0;
    for (CInstance_Game* m = GetFirstMapMarker(); m != nullptr; m = m->GetNextMapMarker())
        ++nLinked;
    EXPECT_EQ(nLinked, 3);

    // Script paths stay under the data folder.
    const struct
    {
        const char* m_pszIn;
        const char* m_pszOut; // null: refused
    } kPaths[] = {
        {"ObjetCommun\\Objects\\Tuto.cmh", "ObjetCommun/Objects/Tuto.cmh"},
        {"./Models/a.cmh", "Models/a.cmh"},
        {"../secret", nullptr},
        {"Models/../../x", nullptr},
        {"/etc/passwd", nullptr},
        {"C:/x", nullptr},
        {"", nullptr},
        {"a..b/c", "a..b/c"},
    };
    for (const auto& c : kPaths)
    {
        std::string sOut;
        EXPECT_EQ(MakeScriptDataPath(c.m_pszIn, sOut), c.m_pszOut != nullptr) << c.m_pszIn;
        if (c.m_pszOut != nullptr)
        {
            EXPECT_EQ(sOut, c.m_pszOut);
        }
    }
}

TEST(ForcedUpdateList, AddFindRemoveAndOneUpdateAFrame)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    Level.AddInstance(1, {0, 0, 0});
    Level.AddInstance(2, {0, 0, 0});
    for (int32_t i = 0; i < 3; ++i)
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(i)), 0}));
    CInstance_Game* a = Level.GetGame(0);
    CInstance_Game* b = Level.GetGame(1);
    CInstance_Game* c = Level.GetGame(2);
    CForcedUpdateList& List = GetForcedUpdateList();
    EXPECT_EQ(List.Add(a), 0);
    EXPECT_EQ(List.Add(b), 1);
    EXPECT_EQ(List.Add(a), 0);
    EXPECT_EQ(List.Add(c), 2);
    EXPECT_EQ(List.Remove(b), 1);
    EXPECT_EQ(List.Get(1), c);
    EXPECT_EQ(List.GetCount(), 2);
    EXPECT_EQ(List.Remove(b), -1);

    // One that the world updated this frame is skipped.
    Level.Frame(kStep);
    a->Update();
    a->SetTargetFade(1.0f, false);
    c->SetTargetFade(1.0f, false);
    UpdateLevelObjects(false);
    EXPECT_EQ(a->m_fFade, 0.0f);
    EXPECT_EQ(c->m_fFade, 1.0f);
    EXPECT_EQ(c->m_nUpdateFrame, Level.m_pClock->m_nFrameCount);

    // A full list refuses a new object.
    CForcedUpdateList Full;
    std::vector<std::unique_ptr<CInstance_Game>> aObjects;
    for (int i = 0; i < CForcedUpdateList::kCapacity; ++i)
    {
        aObjects.push_back(std::make_unique<CInstance_Game>(true));
        ASSERT_EQ(Full.Add(aObjects.back().get()), i);
    }
    EXPECT_EQ(Full.Add(a), CForcedUpdateList::kCapacity);
    EXPECT_EQ(Full.GetCount(), CForcedUpdateList::kCapacity);
    EXPECT_EQ(Full.Find(a), -1);
}

// An object's lights are engine lights: their handles name them in the
// engine light list that the light pass reads (after the level's own lights),
// the shadow binding of 494 takes that light, and a light goes out of the
// list's reach with its object.
TEST(InstanceLights, ALightOnABoneIsAnEngineSpotLightThatStartsOff)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    SarvelEngine::CMixedAllocator* pSavedPool = SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = nullptr;
    ASSERT_TRUE(SarvelEngine::CreateLevelPool(64 * 1024));
    SarvelEngine::InitLights();
    auto* pLevelLight = new CSarvelBaseLight();
    pLevelLight->m_nType = 3;
    ASSERT_EQ(SarvelEngine::RegisterLight(pLevelLight, 1u), 0);

    Level.AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0}));
    CInstance_Game* p = Level.GetGame(0);
    ASSERT_NE(p, nullptr);
    const int32_t nFirst = p->m_LightManager.AddLight(7, "NoSuchBone", 3, true);
    const int32_t nSecond = p->m_LightManager.AddLight(8, "NoSuchBone", 0, false);
    EXPECT_EQ(nFirst, 1);
    EXPECT_EQ(nSecond, 2);
    // Newest first; an unknown bone (or no model) gives a negative index.
    const SInstanceLight* pRecord = p->m_LightManager.GetFirst();
    ASSERT_NE(pRecord, nullptr);
    EXPECT_EQ(pRecord->m_nLight, nSecond);
    EXPECT_LT(pRecord->m_pNext->m_nBone, 0);
    EXPECT_EQ(pRecord->m_pNext->m_nAxis, 3);
    EXPECT_TRUE(pRecord->m_pNext->m_bReverse);
    CSarvelBaseLight* pLight = GetGameLight(nFirst);
    ASSERT_NE(pLight, nullptr);
    EXPECT_EQ(pLight, pRecord->m_pNext->m_pLight);
    EXPECT_EQ(pRecord->m_pNext->m_pLight->m_nValue, 7);
    EXPECT_EQ(pLight->m_nType, kSarvelLightSpot);
    EXPECT_EQ(pLight->m_fRange1, 500.0f);
    EXPECT_EQ(pLight->m_fRange2, 100.0f);
    EXPECT_FLOAT_EQ(pLight->m_fSpotValue1, 0.7853982f);
    EXPECT_FLOAT_EQ(pLight->m_fSpotValue2, 0.5235988f);
    // Off at once, its intensity kept for when it comes on.
    EXPECT_TRUE(pLight->IsSwitchedOff());
    EXPECT_EQ(pLight->GetIntensity(), 0.0f);
    pLight->SwitchOn();
    EXPECT_EQ(pLight->GetIntensity(), 0.5f);
    pLight->SwitchOff();
    // 494 ties the shadow record of the object's light, not the level's.
    p->OnScriptMessage(Message(494, {int32_t(p->m_nId), nFirst}));
    EXPECT_EQ(GetShadowLightTarget(nFirst), 0);
    EXPECT_EQ(GetShadowLightTarget(0), -1);
    EXPECT_EQ(GetLightsManager()->GetShadowLight(nFirst)->m_nLight, nFirst);
    // An object that is not drawn keeps its lights off.
    Level.Frame(kStep);
    p->UpdateLights();
    EXPECT_TRUE(p->m_LightManager.AreLightsOff());
    EXPECT_TRUE(GetGameLight(nSecond)->IsSwitchedOff());
    // A light goes with its object: its handle then names nothing.
    {
        CInstance_Game Passing(true);
        const int32_t nPassing = Passing.m_LightManager.AddLight(9, "NoSuchBone", 6, false);
        EXPECT_EQ(nPassing, 3);
        EXPECT_NE(GetGameLight(nPassing), nullptr);
    }
    EXPECT_EQ(GetGameLight(3), nullptr);
    EXPECT_EQ(SarvelEngine::GetLightCount(), 4);
    EXPECT_TRUE(Services.m_asReports.empty());

    // The after-load hooks and the level-kind masks at the end of the load.
    struct CLoaded : CInstance_Game
    {
        CLoaded() : CInstance_Game(false) {}
        void OnLevelLoaded() override { ++m_nLoaded; }
        int m_nLoaded = 0;
    };
    Level.AddInstance(1, {0, 0, 0});
    RegisterLevelObjectBuilder(0, 0, [](int32_t) { return new CLoaded(); });
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(1)), 0}));
    ClearLevelObjectBuilders();
    auto* pLoaded = dynamic_cast<CLoaded*>(Level.Get(1));
    ASSERT_NE(pLoaded, nullptr);
    pLoaded->OnScriptMessage(Message(480, {int32_t(pLoaded->m_nId), kLevelKindStory}));
    FinishLevelObjectsLoad(kLevelKindTowerDefense);
    EXPECT_EQ(pLoaded->m_nLoaded, 1);
    EXPECT_LT(pLoaded->m_nPlacementCell, 0);
    EXPECT_GE(p->m_nPlacementCell, 0);

    SarvelEngine::ResetLights();
    DeleteLightsManager();
    delete SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = pSavedPool;
}

TEST(InstanceGameMessages, MessagesThatNeedARenderModelReportOrDoNothingWithoutOne)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(3, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(3)), 0}));
    CInstance_Game* p = Level.GetGame(3);
    const int32_t nId = int32_t(p->m_nId);
    // Handled at this level (false), reported where a model is missing.
    for (int32_t nCode : {3, 4, 7, 8, 9, 65, 352, 410, 471, 492, 493, 487})
        EXPECT_FALSE(p->OnScriptMessage(Message(nCode, {nId, 0, 1, 100, 0, 0, 0}))) << nCode;
    EXPECT_FALSE(p->OnScriptMessage(Message(472, {nId})));
    EXPECT_FALSE(p->OnScriptMessage(Message(474, {nId, 300})));
    EXPECT_EQ(Services.CountReports("ACTIVATE BLENDING : Sarvel Instance pas charg\xC3\xAF\xC2\xBF\xC2\xBD" "e (pas de .cmh) 1000003"),
              1);
    EXPECT_EQ(Services.CountReports("AddInstanceRadius sur instance sans Mesh -> IdInstance = 1000003"), 1);
    EXPECT_EQ(Services.m_asReports.size(), 2u);
    // 321 then 320: the speed and the target in hundredths.
    p->OnScriptMessage(Message(321, {nId, 250}));
    p->OnScriptMessage(Message(320, {nId, 40}));
    EXPECT_FLOAT_EQ(p->m_fFadeSpeed, 2.5f);
    EXPECT_FLOAT_EQ(p->m_fFadeTarget, 0.4f);
    // 468 keeps the low 16 bits.
    p->OnScriptMessage(Message(468, {nId, 0x10005, -1}));
    EXPECT_EQ(p->m_nShowAfterQuest, 5);
    EXPECT_EQ(p->m_nHideAfterQuest, -1);
}

// The dissolve's values go into the instance's own shader-value list (the one
// the drawing of its render items reads), by its world index, and stay apart
// from its neighbour's: the glow towards black while it runs, then the
// silhouette's tint and, when asked, the additive transparency.
TEST(InstanceGameDissolve, ValuesGoToTheInstancesOwnList)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    Level.AddInstance(1, {100, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0}));
    CInstance_Game* p = Level.GetGame(0);
    ASSERT_NE(p, nullptr);
    RegisterGameSemantics();
    SarvelEngine::CMixedAllocator* pSavedPool = SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = nullptr;
    ASSERT_TRUE(SarvelEngine::CreateLevelPool(64 * 1024));
    SarvelEngine::SetSemanticListProviders(&GetInstanceSemanticList, nullptr, nullptr);
    CreateMaterialOverrideTable(8);
    const int32_t nSelf = int32_t(Level.IdOf(0) & kVantorInstanceIndexMask);
    const int32_t nOther = int32_t(Level.IdOf(1) & kVantorInstanceIndexMask);
    auto Float = [](int32_t n, int32_t i) {
        const void* pv = SarvelEngine::GetInstanceSemanticValue(g_nFirstGameSemantic + n, i);
        return pv != nullptr ? *static_cast<const float*>(pv) : -1.0f;
    };

    p->SetDissolve(0.4f, 1.0f, -1, true);
    EXPECT_EQ(Float(127, nSelf), 0.4f);
    EXPECT_EQ(Float(129, nSelf), 0.0f);
    const auto* pColour =
        static_cast<const float*>(SarvelEngine::GetInstanceSemanticValue(g_nFirstGameSemantic + 128, nSelf));
    ASSERT_NE(pColour, nullptr);
    EXPECT_EQ(pColour[3], 1.0f);
    EXPECT_EQ(pColour[0] + pColour[1] + pColour[2], 0.0f);
    EXPECT_EQ(Float(127, nOther), -1.0f);
    EXPECT_EQ(SarvelEngine::GetInstanceSemanticValue(0, nSelf), nullptr) << "no transparency while it glows";

    p->SetDissolve(1.0f, 0.25f, -1, true);
    const auto* pTint =
        static_cast<const float*>(SarvelEngine::GetInstanceSemanticValue(g_nFirstGameSemantic + 147, nSelf));
    ASSERT_NE(pTint, nullptr);
    EXPECT_EQ(pTint[3], 0.25f);
    const void* pType = SarvelEngine::GetInstanceSemanticValue(0, nSelf);
    ASSERT_NE(pType, nullptr);
    EXPECT_EQ(*static_cast<const float*>(pType), 11.0f);
    EXPECT_EQ(SarvelEngine::GetInstanceSemanticValue(g_nFirstGameSemantic + 147, nOther), nullptr);

    // Outside the table (or without one) there is no list: nothing is kept.
    EXPECT_EQ(GetInstanceSemanticList(-1), nullptr);
    EXPECT_EQ(GetInstanceSemanticList(8), nullptr);
    DestroyMaterialOverrideTable();
    EXPECT_EQ(GetInstanceSemanticList(nSelf), nullptr);
    SarvelEngine::SetSemanticListProviders(nullptr, nullptr, nullptr);
    delete SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = pSavedPool;
}
