// The level-object factory on the sample level and on a fake level: a script
// of setTypeInstance messages types the placed instances, each prints its
// class and type word, a second typing is refused, and the special rows of
// the type table (the first player, the ground sound zones, the difficulty
// row, unknown types) build what they name.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/objects/level_object_factory.h"
#include "network/network_instance.h"
#include "network/saved_object.h"
#include "platform/game_clock.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/zun_script.h"
#include "support/level_object_harness.h"
#include "support/script_assembly.h"

using namespace LevelObjectTest;

namespace
{
constexpr uint32_t kDoor = 0x01000001u;
constexpr uint32_t kPlatform = 0x01000004u;
constexpr uint32_t kCrate = 0x01000006u;
constexpr uint32_t kHall = 0x01000007u;

// The sample level's script: its initialisation types the door and the
// platform as plain game objects, the crate as a physical prop and the hall
// as a quest-gated object, then types the door a second time (refused), and
// sends a 1201 that the factory ignores.
const char* const kLevelScript = R"(
.block level
    jump level_run
    push 1200
    push 16777217
    push 0
    post 3
    push 1200
    push 16777220
    push 0
    post 3
    push 1200
    push 16777222
    push 1200
    post 3
    push 1200
    push 16777223
    push 1657
    post 3
    push 1200
    push 16777217
    push 1200
    post 3
    push 1201
    push 16777217
    push 0
    post 3
    stop
level_run:
    stop
)";

SScriptMessage SetType(uint32_t p_nId, int32_t p_nType)
{
    return Message(kSetTypeInstanceMessage, {static_cast<int32_t>(p_nId), p_nType});
}
} // namespace

TEST(LevelObjectFactory, TheSampleLevelsScriptTypesItsInstancesAndRefusesASecondTyping)
{
    CServiceRecorder Services;
    CSampleLevel Level(QELBRIN_DATA_DIR);
    ASSERT_TRUE(Level.IsLoaded()) << "the sample level is not built";
    // The words the sample level's script gives its door, platform, crate and hall.
    const struct
    {
        uint32_t m_nId;
        int32_t m_nType;
        const char* m_pszClass;
        uint16_t m_nCode;
    } kScript[] = {
        {kDoor, 0, "CInstance_Game", 0},
        {kPlatform, 0, "CInstance_Game", 0},
        {kCrate, 1200, "CPhysicInstance", MakeGameClassCode(11, 58)},
        {kHall, 1657, "CInstance_GameQuest", MakeGameClassCode(9, 49)},
    };
    // The level script's initialisation sends them, and a second typing of the door.
    CScriptTestMachine Script(kLevelScript, false);
    ASSERT_TRUE(Script.m_bBuilt);
    CVantorInstance* pEngineDoor = Level.m_pWorld->GetInstance(kDoor);
    int nTyped = 0;
    while (ZunScript::RunNextInitBlock())
    {
        for (int i = 0; i < ZunScript::GetMessageCount(); ++i)
        {
            const SScriptMessage& rMessage = ZunScript::GetMessage(i);
            if (rMessage.m_nCode >= 1200 && rMessage.m_nCode <= 1300)
            {
                CreateLevelObject(rMessage);
                ++nTyped;
            }
        }
        ZunScript::ClearMessages();
    }
    EXPECT_EQ(nTyped, 6);
    EXPECT_NE(Level.m_pWorld->GetInstance(kDoor), pEngineDoor);
    for (const auto& r : kScript)
    {
        CVantorInstance* p = Level.m_pWorld->GetInstance(r.m_nId);
        ASSERT_NE(p, nullptr);
        const uint16_t* pCode = p->GetGameClassCode();
        ASSERT_NE(pCode, nullptr) << std::hex << r.m_nId;
        std::printf("instance %x: %s, type word %#x (category %d, kind %d)\n", r.m_nId, GetInstanceClassName(p), *pCode,
                    *pCode & 0x1F, (*pCode >> 5) & 0x3F);
        EXPECT_STREQ(GetInstanceClassName(p), r.m_pszClass);
        EXPECT_EQ(*pCode, r.m_nCode);
        // The object took the engine instance's place in its cell and in the table.
        EXPECT_EQ(p->m_nId, r.m_nId);
        EXPECT_GE(p->m_nPlacementCell, 0);
    }
    CVantorInstance* pDoor = Level.m_pWorld->GetInstance(kDoor);
    for (const std::string& s : Services.m_asReports)
        std::printf("report: %s\n", s.c_str());
    EXPECT_EQ(Services.CountReports("Instance 1000001 a 2 setTypeInstance, INTERDIT"), 1);
    EXPECT_EQ(Level.m_pWorld->GetInstance(kDoor), pDoor);
    EXPECT_STREQ(GetInstanceClassName(pDoor), "CInstance_Game");
    // The typed door still collides as the engine instance did.
    CollideSegment({0.0f, 100.0f, 700.0f}, {0.0f, 100.0f, 900.0f}, -1);
    EXPECT_EQ(g_CollisionResult.m_nKind, e_CollisionInstance);
}

TEST(LevelObjectFactory, TableRowsBuildWhatTheyName)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    bool bBrankel = false;
    GetLevelObjectFactoryHooks().m_fnIsBrankelDifficulty = [&] { return bBrankel; };
    for (int32_t i = 0; i < 12; ++i)
        ASSERT_NE(Level.AddInstance(i, {float(i) * 100.0f, 0.0f, 0.0f}), nullptr);

    const struct
    {
        int32_t m_nIndex;
        int32_t m_nType;
        bool m_bBrankel;
        const char* m_pszClass;
        int32_t m_nVariant;
    } kCases[] = {
        {0, 1, false, "CPersonnage", 3},            // the first player character
        {1, 1, false, "CInstance_Game", -1},        // later: a plain game object
        {2, 1652, true, "CWaterDynamicGenerator", -1},
        {3, 1652, false, "CFireWaterGenerator", 1}, // water
        {4, 703, false, "CInstance_Game", -1},
        {5, 5000, false, "CInstance_Game", -1},
        {6, 1853, false, "CTutoAction", 3},
        {7, 705, false, "CBonus3D", 2},
        {8, 1660, false, "CNandouPath", 1},
    };
    for (const auto& c : kCases)
    {
        bBrankel = c.m_bBrankel;
        CreateLevelObject(SetType(Level.IdOf(c.m_nIndex), c.m_nType));
        CInstance_Game* p = Level.GetGame(c.m_nIndex);
        ASSERT_NE(p, nullptr) << c.m_nType;
        EXPECT_STREQ(p->GetLevelClassName(), c.m_pszClass) << c.m_nType;
        if (auto* pStandIn = dynamic_cast<CLevelObjectStandIn*>(p))
        {
            EXPECT_EQ(pStandIn->GetVariant(), c.m_nVariant) << c.m_nType;
        }
        // Placed again where the engine instance stood.
        EXPECT_EQ(p->m_vPosition.x, float(c.m_nIndex) * 100.0f);
        EXPECT_GE(p->m_nPlacementCell, 0);
    }
    ASSERT_EQ(GetPlayerList().m_nCount, 1);
    EXPECT_EQ(GetPlayerList().m_apPlayers[0], Level.GetGame(0));
    EXPECT_EQ(Level.GetGame(0)->GetCategory(), e_CategoryPlayer);

    // A ground sound zone is no game object: a second typing replaces it.
    CreateLevelObject(SetType(Level.IdOf(9), 1230));
    EXPECT_EQ(Level.Get(9)->GetGameClassCode(), nullptr);
    CreateLevelObject(SetType(Level.IdOf(9), 0));
    EXPECT_NE(Level.Get(9)->GetGameClassCode(), nullptr);
    EXPECT_TRUE(Services.m_asReports.empty());

    // An index with no instance and a light are refused with a report.
    CreateLevelObject(SetType(Level.IdOf(15), 0));
    EXPECT_TRUE(Services.Reported("pas d'instance"));
    GetLevelObjectFactoryHooks() = SLevelObjectFactoryHooks();
}

TEST(LevelObjectFactory, ARegisteredClassReplacesTheStandIn)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    struct CHerbLike : CInstance_Game
    {
        CHerbLike() : CInstance_Game(false) { m_nClassCode = MakeGameClassCode(9, 52); }
        const char* GetLevelClassName() const override { return "CHerb"; }
        void Init() override
        {
            CInstance_Game::Init();
            ++m_nInits;
        }
        int m_nInits = 0;
    };
    RegisterLevelObjectBuilder(1661, 1661, [](int32_t) { return new CHerbLike(); });
    CreateLevelObject(SetType(Level.IdOf(0), 1661));
    auto* p = dynamic_cast<CHerbLike*>(Level.Get(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_nInits, 1);
    EXPECT_FALSE(InstanceTypeDiffers(p, 9, 52));

    // The player's builder makes the first player character only.
    int nPlayersBuilt = 0;
    RegisterLevelObjectBuilder(1, 1, [&](int32_t) {
        ++nPlayersBuilt;
        return new CLevelObjectStandIn(GetLevelObjectTypeRow(0));
    });
    Level.AddInstance(1, {0, 0, 0});
    Level.AddInstance(2, {0, 0, 0});
    CreateLevelObject(SetType(Level.IdOf(1), 1));
    CreateLevelObject(SetType(Level.IdOf(2), 1));
    EXPECT_EQ(nPlayersBuilt, 1);
    EXPECT_EQ(GetPlayerList().m_nCount, 1);
    EXPECT_EQ(GetPlayerList().m_apPlayers[0], Level.Get(1));
    EXPECT_STREQ(Level.GetGame(2)->GetLevelClassName(), "CInstance_Game");
    ClearLevelObjectBuilders();
}

// A level of 1,000 typed objects loaded and closed ten times in one run: each
// close ends every registration of its objects, so each level's objects take
// the references and save places 0 to 999 again (without the close ending
// them, the fourth level would overflow the registries).
TEST(LevelObjectFactory, EachLevelCloseEndsItsObjectsRegistrations)
{
    CServiceRecorder Services;
    CNetworkInstance::ClearRegistry();
    CSavedObject::ClearRegistry();
    constexpr int32_t kObjects = 1000;
    InitCollision(kCollisionGatheredCells);
    for (int nLevel = 0; nLevel < 10; ++nLevel)
    {
        SCOPED_TRACE(nLevel);
        auto* pWorld = new CVantorWorld(nullptr);
        pWorld->AllocateInstanceTable(kObjects);
        auto* pClock = new CGameClock(0, 0, 4096, nullptr);
        OpenLevelObjects();
        for (int32_t i = 0; i < kObjects; ++i)
        {
            auto* p = new CInstance_Polygonal();
            p->m_nId = 0x01000000u | static_cast<uint32_t>(i);
            p->m_nFlags = e_VantorKindGameObject;
            p->m_vPosition = {float(i % 40) * 50.0f, 0.0f, float(i / 40) * 50.0f};
            ASSERT_TRUE(pWorld->SetInstance(p));
            p->AddToWorldCell(nullptr);
            CreateLevelObject(SetType(p->m_nId, i % 2 == 0 ? 0 : 1200));
        }
        auto* pFirst = dynamic_cast<CInstance_Game*>(pWorld->GetInstance(0x01000000u));
        auto* pLast = dynamic_cast<CInstance_Game*>(pWorld->GetInstance(0x01000000u | (kObjects - 1)));
        ASSERT_NE(pFirst, nullptr);
        ASSERT_NE(pLast, nullptr);
        EXPECT_EQ(pFirst->GetInstanceRef().m_anWord[0], 0u);
        EXPECT_EQ(pLast->GetInstanceRef().m_anWord[0], uint32_t(kObjects - 1));
        EXPECT_EQ(pLast->GetRegistryIndex(), kObjects - 1);
        EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), kObjects);
        EXPECT_EQ(CSavedObject::GetRegisteredCount(), kObjects);
        // The level's close: its objects go with the world.
        CloseLevelObjects();
        delete pWorld;
        delete pClock;
        EXPECT_EQ(CNetworkInstance::GetRegisteredCount(), 0);
        EXPECT_EQ(CNetworkInstance::GetAliveCount(), 0);
        EXPECT_EQ(CSavedObject::GetRegisteredCount(), 0);
        EXPECT_EQ(CSavedObject::GetAliveCount(), 0);
    }
    EXPECT_EQ(Services.CountReports("Trop d'instances"), 0);
    EXPECT_EQ(Services.CountReports("Pas assez de place"), 0);
    DestroyInstanceEvent();
}
