// The small placed objects on a fake level: the ladder's reach and climb,
// blocking ways and their key item, tutorial zones, herbs and the herbarium,
// the ambience mixer, landing points, pathfinding blockers, forbidden zones,
// fishing zones and NPC paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/objects/blocking_way.h"
#include "game/objects/destination_pos.h"
#include "game/objects/fish_zone.h"
#include "game/objects/herb.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/ladder.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/npc_path.h"
#include "game/objects/placed_helpers.h"
#include "game/objects/sound_environment.h"
#include "game/objects/tuto_action.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "script/gameplay/pathfinding_graph.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// One call of the centred-text hook, reduced to the two arguments the tutorial test checks: the
// text number and the height.
struct SDrawnPrompt
{
    int32_t m_nText;
    float m_fY;
};

// Builds the objects through the real level object factory on a 32-slot fake level and replaces
// the game services with hooks that read or fill the fields below. A test steers an object by
// changing a field and sees its effect in a recorded vector. The hooks capture this, so they must
// not outlive the fixture.
class PlacedHelpersTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The builder table is shared state outside the fixture, so it is emptied before the
        // placed helpers register theirs, and emptied again in TearDown.
        ClearLevelObjectBuilders();
        RegisterPlacedHelpers();
        CreateInstanceEvent();
        m_pLevel = std::make_unique<CFakeLevel>(32);
        ResetPlacedObjectHooks();
        SPlacedObjectHooks& h = GetPlacedObjectHooks();
        h.m_fnIsHerbFound = [this](int32_t n) { return n == m_nFoundHerb; };
        // Compares the player by address and knows just item 7, the number m_fnFindItemByName
        // gives for "CLEF". While m_pKeyHolder is null nobody carries the key.
        h.m_fnPlayerHasItem = [this](CInstance_Game& p, int32_t n) { return n == 7 && &p == m_pKeyHolder; };
        h.m_fnFindItemByName = [](const char* p) { return std::string(p) == "CLEF" ? 7 : -1; };
        h.m_fnIsDialogPlaying = [this] { return m_bDialogPlaying; };
        h.m_fnQueueDialog = [this](int32_t n, const std::string&) { m_anDialogs.push_back(n); };
        h.m_fnDrawCenteredTextLines = [this](int32_t t, int32_t, bool, float y, float)
        { m_aPrompts.push_back({t, y}); };
        h.m_fnDebugText = [](const std::string&) {};
        // The handle is the count after the push, so the first loop gets 1, the second 2, and a
        // started loop never gets 0.
        h.m_fnPlayLoop2D = [this](int32_t n, float) { m_anLoops.push_back(n); return int32_t(m_anLoops.size()); };
        // Keeps the handle as a float beside the second argument, so that one vector of pairs
        // records both.
        h.m_fnStopSound = [this](int32_t v, float f) { m_aStops.push_back({float(v), f}); };
        h.m_fnSetSoundVolume = [this](int32_t, float f) { m_afVolumes.push_back(f); };
        // Answers with the default the caller passes in, so the tests measure the numbers built
        // into the objects and not those of a tuning table.
        h.m_fnTuning = [](const char*, float d) { return d; };
        h.m_fnHour = [this] { return m_fHour; };
        h.m_fnCameraTarget = [this](SVector3* p) { *p = m_vListener; return true; };
        h.m_fnLevelIndex = [this] { return m_nLevelIndex; };
        h.m_fnAttachToControl = [](CInstance_Game&, int32_t, CInstance_Game*) { return true; };
        // A climb that is played once answers 1.0 and a looped one 0. The climb test picks its
        // frame limit with this 1.0 in mind.
        h.m_fnPlayClimb = [](CInstance_Game&, bool p_bLooped) { return p_bLooped ? 0.0f : 1.0f; };
    }
    // Undoes SetUp from the outside in. The player list holds raw pointers to instances of the
    // level, so it is emptied first, and the placed helpers are closed while their instances still
    // exist.
    void TearDown() override
    {
        GetPlayerList() = SPlayerList();
        ResetPlacedObjectHooks();
        ClosePlacedHelpers();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
    }
    // Adds a plain instance to the slot, then turns it into an object of the wanted type with the
    // same message a level script sends. The cast gives null when the slot ends up holding another
    // class, which is why the tests assert the pointer before using it. The ids behind IdOf show
    // up in reports: slot 6 is 1000006.
    template <typename T> T* Make(int32_t p_nIndex, int32_t p_nType, const SVector3& p_rAt)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return dynamic_cast<T*>(m_pLevel->Get(p_nIndex));
    }
    // A player character of the level session, standing at a point.
    CInstance_Game* Player(int32_t p_nIndex, const SVector3& p_rAt)
    {
        auto* p = Make<CInstance_Game>(p_nIndex, 0, p_rAt);
        SPlayerList& rList = GetPlayerList();
        // Players are appended in the order of the calls, and that order matters: the blocking way
        // looks at them in list order and a tutorial prompt takes its height from the player's
        // place in the list.
        rList.m_apPlayers[rList.m_nCount++] = p;
        return p;
    }
    // Advances the level clock before the class-wide update, so the update sees the new time.
    // Individual objects are not updated by this loop; tests that need that call Update
    // themselves.
    void Frames(int32_t p_nCount, float p_fStep)
    {
        for (int32_t i = 0; i < p_nCount; ++i)
        {
            m_pLevel->Frame(p_fStep);
            UpdatePlacedHelpers();
        }
    }

    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_pLevel;
    // The one herb number the hook reports as found. The starting -1 is a number that herbs
    // refuse, so no herb with a valid number counts as found.
    int32_t m_nFoundHerb = -1;
    CInstance_Game* m_pKeyHolder = nullptr;
    bool m_bDialogPlaying = false;
    std::vector<int32_t> m_anDialogs;
    std::vector<SDrawnPrompt> m_aPrompts;
    std::vector<int32_t> m_anLoops;
    std::vector<std::pair<float, float>> m_aStops;
    std::vector<float> m_afVolumes;
    float m_fHour = 12.0f;
    SVector3 m_vListener = {0, 0, 0};
    int32_t m_nLevelIndex = 0;
};
} // namespace

TEST_F(PlacedHelpersTest, TheLadderOffersItsClimbWithin120AcrossAnd30UpOfEitherEnd)
{
    auto* pLadder = Make<CLadder>(1, kLadderType, {0, 100, 0});
    ASSERT_NE(pLadder, nullptr);
    pLadder->m_vBottom = {0, 0, 0};
    pLadder->m_vTop = {0, 400, 160};
    CInstance_Game* pPlayer = Player(2, {0, 0, 0});
    struct SCase
    {
        SVector3 m_vAt;
        bool m_bOffered;
    };
    // The ends are {0, 0, 0} and {0, 400, 160}. At {0, 30, 0} the player is exactly 30 up, which
    // still counts, while {0, 435, 160} is 35 above the top. {0, 420, 200} is 20 up and 40 across
    // from the top, so it passes. {60, 200, 80} is halfway along the ladder, 200 in height from
    // both ends, and is refused.
    const SCase aCases[] = {
        {{119, 0, 0}, true},    {{121, 0, 0}, false},  {{0, 30, 0}, true},
        {{0, 435, 160}, false}, {{0, 420, 200}, true}, {{60, 200, 80}, false},
    };
    for (const SCase& c : aCases)
    {
        pPlayer->m_vPosition = c.m_vAt;
        float fAngle = 0.0f;
        EXPECT_EQ(pLadder->CanActivate(pPlayer, nullptr, nullptr, &fAngle), c.m_bOffered)
            << c.m_vAt.x << " " << c.m_vAt.y << " " << c.m_vAt.z;
        // The angle is written for refused positions as well, so a caller must go by the return
        // value and not by whether the angle changed.
        EXPECT_EQ(fAngle, 180.0f);
    }
    // The start offsets: a character of kind 2 starts farther from the wall on a variant-1 ladder.
    CLadder Low(1);
    // The offset depends on both the ladder and the character: this ladder gives 57.5 for kind 2
    // and 29.2 for kind 3, while the ladder built by the factory gives 78 for the same kind 2.
    EXPECT_FLOAT_EQ(Low.GetStartOffset(2), 57.5f);
    EXPECT_FLOAT_EQ(Low.GetStartOffset(3), 29.2f);
    EXPECT_FLOAT_EQ(pLadder->GetStartOffset(2), 78.0f);
}

TEST_F(PlacedHelpersTest, AClimbCarriesThePlayerToTheTopAndTheOtherPlayerIsNotOffered)
{
    auto* pLadder = Make<CLadder>(1, kLadderType, {0, 100, 0});
    ASSERT_NE(pLadder, nullptr);
    pLadder->m_vBottom = {0, 0, 0};
    pLadder->m_vTop = {0, 400, 158};
    pLadder->m_vWallDirection = {0, 0, 1};
    CInstance_Game* pClimber = Player(2, {0, 0, -20});
    CInstance_Game* pOther = Player(3, {20, 0, 0});
    int32_t nOffers = 0;
    // Counts the offers instead of adding a controller, so nobody starts to climb until the test
    // calls Activate.
    GetPlacedObjectHooks().m_fnAddController = [&](CInstance_Game&, CLadder&, float) { ++nOffers; };
    pLadder->Update();
    // Both players stand within reach of the lower end, 20 units from it, so one update makes two
    // offers.
    EXPECT_EQ(nOffers, 2);
    pLadder->Activate(pClimber, kLadderControlType);
    ASSERT_EQ(pLadder->m_pCharacter, pClimber);
    EXPECT_TRUE(pLadder->m_bGoingUp);
    nOffers = 0;
    // The loop ends as soon as the ladder lets go of the climber. 25 frames of 0.05 are 1.25 s, a
    // little more than the 1.0 that m_fnPlayClimb returns, so a climb that never ends fails the
    // checks below and does not hang the test.
    for (int32_t i = 0; i < 25 && pLadder->m_pCharacter != nullptr; ++i)
    {
        m_pLevel->Frame(0.05f);
        pLadder->Update();
        if (pLadder->m_nState == 1)
        {
            EXPECT_FALSE(pLadder->CanActivate(pOther, nullptr, nullptr, nullptr));
        }
    }
    // No update in the loop made an offer, not even the one that released the climber, although
    // pOther stood 20 from the lower end throughout.
    EXPECT_EQ(nOffers, 0);
    EXPECT_EQ(pLadder->m_pCharacter, nullptr);
    EXPECT_EQ(pLadder->m_nState, 0);
    // The climber is set down 20 above the top's height of 400, at the top's own z.
    EXPECT_NEAR(pClimber->m_vPosition.y, 420.0f, 0.01f);
    EXPECT_NEAR(pClimber->m_vPosition.z, 158.0f, 0.01f);
    SVector3 vPoint{0, 0, 0};
    // Without a character the point has the height of the top itself, 400, and not the 420 at
    // which the climber was left.
    pLadder->GetCharacterPoint(&vPoint, static_cast<CInstance_Game*>(nullptr));
    EXPECT_FLOAT_EQ(vPoint.y, 400.0f);
}

TEST_F(PlacedHelpersTest, ABlockingWayShowsToAPlayerWithoutTheKeyAndOpensForGoodWhenOneCarriesIt)
{
    m_pLevel->AddInstance(1, {0, 0, 0}); // the passage: a box of 100 each side
    auto* pWay = Make<CBlockingWay>(2, kBlockingWayType, {0, 0, 0});
    ASSERT_NE(pWay, nullptr);
    // Message 465 names the way, then the instance that forms the passage, then the number of the
    // line to queue, here 77.
    pWay->OnScriptMessage(Message(465, {int32_t(CFakeLevel::IdOf(2)), int32_t(CFakeLevel::IdOf(1)), 77}));
    ASSERT_NE(pWay->m_pBlockingInstance, nullptr);
    pWay->m_nRequiredItem = 7;
    // pFirst is visited first but stands 500 away, outside the passage; pSecond stands in its
    // centre.
    CInstance_Game* pFirst = Player(3, {500, 0, 0});
    CInstance_Game* pSecond = Player(4, {0, 0, 0});

    // A key carried by a player visited before the first one inside opens
    // nothing; the line plays once per approach.
    m_pKeyHolder = pFirst;
    for (int32_t i = 0; i < 3; ++i)
    {
        m_pLevel->Frame(0.1f);
        pWay->Update();
    }
    EXPECT_TRUE(pWay->m_bShowing);
    EXPECT_FALSE(pWay->m_bOpened);
    // Three updates with pSecond inside queue a single line, because the line belongs to the step
    // from nobody inside to somebody inside.
    EXPECT_EQ(m_anDialogs, std::vector<int32_t>({77}));
    EXPECT_TRUE(pWay->m_nFlags & kGameFlagCollisionsOff);
    // The way has its collisions off even while it shows. This class-wide switch turns them on and
    // off again without changing whether the way is shown or opened.
    SetBlockingWaysSolid(true);
    EXPECT_FALSE(pWay->m_nFlags & kGameFlagCollisionsOff);
    SetBlockingWaysSolid(false);
    EXPECT_TRUE(pWay->m_nFlags & kGameFlagCollisionsOff);
    m_bDialogPlaying = true;
    pSecond->m_vPosition = {500, 0, 0};
    pWay->Update();
    pSecond->m_vPosition = {0, 0, 0};
    pWay->Update();
    EXPECT_EQ(m_anDialogs, std::vector<int32_t>({77})) << "not ready while a line plays";
    m_bDialogPlaying = false;
    // pSecond has to leave and come back, since the approach made while a line was playing is
    // already spent.
    pSecond->m_vPosition = {500, 0, 0};
    pWay->Update();
    pSecond->m_vPosition = {0, 0, 0};
    pWay->Update();
    EXPECT_EQ(m_anDialogs, std::vector<int32_t>({77, 77}));

    // Two players in the passage, only the second carrying the key: open for good.
    m_pKeyHolder = pSecond;
    // pFirst is now inside as well, 50 from the centre, and comes first in the list without the
    // key. The search must therefore go on to pSecond instead of stopping at the first player
    // inside.
    pFirst->m_vPosition = {50, 0, 0};
    pWay->Update();
    EXPECT_TRUE(pWay->m_bOpened);
    EXPECT_FALSE(pWay->m_bShowing);
    // The removal from the world is checked after one more update. A negative m_nPlacementCell
    // marks an instance that is out of the world, and here both the way and its passage leave it.
    pWay->Update();
    EXPECT_LT(pWay->m_nPlacementCell, 0);
    EXPECT_LT(pWay->m_pBlockingInstance->m_nPlacementCell, 0);
}

TEST_F(PlacedHelpersTest, AnIslandsFinishedQuestOpensEveryWayAndTheSaveRecordIsChecked)
{
    m_pLevel->AddInstance(1, {0, 0, 0});
    auto* pWay = Make<CBlockingWay>(2, kBlockingWayType, {0, 0, 0});
    ASSERT_NE(pWay, nullptr);
    pWay->OnScriptMessage(Message(465, {int32_t(CFakeLevel::IdOf(2)), int32_t(CFakeLevel::IdOf(1)), 1}));
    // Message 464 ties the way to quest 9. With that quest in state 1 the way stays closed and
    // shows.
    pWay->OnScriptMessage(Message(464, {int32_t(CFakeLevel::IdOf(2)), 9}));
    Player(3, {0, 0, 0});
    m_Services.m_anQuestStates[9] = 1;
    pWay->Update();
    EXPECT_TRUE(pWay->m_bShowing);
    // Quest 9 is still in state 1, so the opening comes from level index 13 together with quest 2
    // in state 2 and not from the way's own quest.
    m_nLevelIndex = 13;
    m_Services.m_anQuestStates[2] = 2;
    pWay->Update();
    EXPECT_TRUE(pWay->m_bOpened);
    EXPECT_FALSE(pWay->m_bShowing);
    EXPECT_GE(pWay->m_nPlacementCell, 0) << "a quest-state way stays in the world";

    uint8_t ab[kBlockingWaySaveSize] = {};
    ASSERT_EQ(pWay->Save(ab, sizeof(ab)), kBlockingWaySaveSize);
    EXPECT_EQ(ab[0], 1);
    const uint8_t abBad[kBlockingWaySaveSize] = {7, 0, 1, 0, 0, 0, 0, 0};
    // Cleared first, so that a refused record which still changed the flag would be noticed. The
    // refusals cover a first byte that is neither 0 nor 1 and a record cut to 4 bytes.
    pWay->m_bOpened = false;
    EXPECT_EQ(pWay->Restore(abBad, sizeof(abBad)), 0);
    EXPECT_FALSE(pWay->m_bOpened);
    EXPECT_EQ(pWay->Restore(ab, 4), 0);
    EXPECT_EQ(pWay->Restore(ab, sizeof(ab)), kBlockingWaySaveSize);
    EXPECT_TRUE(pWay->m_bOpened);
    EXPECT_EQ(CBlockingWay::PulseAlpha(0.0f), 128);
}

TEST_F(PlacedHelpersTest, TutorialPromptsFollowTheirActions)
{
    auto* pFire = Make<CTutoAction>(1, kTutoActionFirstType, {0, 0, 0});
    auto* pWeapon = Make<CTutoAction>(2, kTutoActionFirstType + 4, {1000, 0, 0});
    auto* pTimed = Make<CTutoAction>(3, kTutoActionLastType, {3000, 0, 0});
    ASSERT_TRUE(pFire && pWeapon && pTimed);
    // Each zone gets the text 500 plus its variant, so a drawn number tells which zone drew it.
    for (CTutoAction* p : {pFire, pWeapon, pTimed})
        p->OnScriptMessage(Message(kTutoActionParamsMessage, {int32_t(p->m_nId), 500 + p->m_nVariant}));
    Player(4, {0, 0, 0});
    Player(5, {30, 0, 0});

    // Two players inside: the last one found decides the slot.
    pFire->Update();
    ASSERT_EQ(m_aPrompts.size(), 1u);
    EXPECT_EQ(m_aPrompts[0].m_nText, 500);
    // The deciding player is the second in the list and gives 390. Further down a lone first
    // player gives 360, so the slots lie 30 apart.
    EXPECT_FLOAT_EQ(m_aPrompts[0].m_fY, 390.0f);
    CTutoAction::SetActionDone(e_TutoFireLit);
    pFire->Update();
    EXPECT_FALSE(pFire->m_bActive);
    EXPECT_EQ(m_aPrompts.size(), 1u);

    // Variant 4 stays hidden until action 3 is done.
    GetPlayerList().m_apPlayers[0]->m_vPosition = {1000, 0, 0};
    // Lowering the count drops the second player from the list without touching the object itself.
    GetPlayerList().m_nCount = 1;
    pWeapon->Update();
    EXPECT_EQ(m_aPrompts.size(), 1u);
    CTutoAction::SetActionDone(e_TutoWeaponPartsHeld);
    pWeapon->Update();
    ASSERT_EQ(m_aPrompts.size(), 2u);
    EXPECT_FLOAT_EQ(m_aPrompts[1].m_fY, 360.0f);

    // Variant 6: nothing until marked, then 6 s, then never again.
    m_aPrompts.clear();
    // The remaining player stands at x = 1000 and this zone at x = 3000, yet the prompt is drawn
    // below: its time runs from the mark and not from a player walking in. At 5.9 s it still
    // shows, and at 6.1 s it is over.
    pTimed->Update();
    EXPECT_TRUE(m_aPrompts.empty());
    CTutoAction::SetActionDone(e_TutoTimed);
    m_pLevel->Frame(5.9f);
    pTimed->Update();
    EXPECT_EQ(m_aPrompts.size(), 1u);
    m_pLevel->Frame(0.2f);
    pTimed->Update();
    EXPECT_FALSE(pTimed->m_bActive);
    EXPECT_EQ(m_aPrompts.size(), 1u);

    // No text: reported instead of drawn.
    auto* pBare = Make<CTutoAction>(6, kTutoActionFirstType + 2, {1000, 0, 0});
    pBare->Update();
    EXPECT_TRUE(m_Services.Reported("TutoAction 1000006 sans text defini. Utiliser SetTutoActionParams"));
}

TEST_F(PlacedHelpersTest, HerbsFollowTheHerbariumAndAnswerOnlyKnownAskers)
{
    auto* pNear = Make<CHerb>(1, kHerbType, {100, 0, 0});
    auto* pFar = Make<CHerb>(2, kHerbType, {0, 0, 300});
    ASSERT_TRUE(pNear && pFar);
    EXPECT_EQ(pNear->m_nClassCode, MakeGameClassCode(9, 52));
    struct SCase
    {
        int32_t m_nId;
        bool m_bAccepted;
    };
    // Valid numbers run from 0 to 19. The order matters: 19 is stored before the two refused
    // numbers, and the closing 4 leaves pNear with the number pFar gets below.
    for (const SCase& c : {SCase{19, true}, SCase{20, false}, SCase{-1, false}, SCase{4, true}})
    {
        m_Services.m_asReports.clear();
        pNear->OnScriptMessage(Message(kHerbIdMessage, {int32_t(pNear->m_nId), c.m_nId}));
        EXPECT_EQ(pNear->m_nHerbId == c.m_nId, c.m_bAccepted) << c.m_nId;
        EXPECT_EQ(m_Services.Reported("Herb Id Incorrect : " + std::to_string(c.m_nId) +
                                      ", doit se situer entre 0 et 20"),
                  !c.m_bAccepted);
    }
    pFar->OnScriptMessage(Message(kHerbIdMessage, {int32_t(pFar->m_nId), 4}));
    // The herbs are 100 and 300 away, so both lie within 301 and the nearer one wins.
    EXPECT_EQ(FindNearestHerb({0, 0, 0}, 301.0f), pNear);
    EXPECT_EQ(FindNearestHerb({0, 0, 0}, 100.0f), nullptr) << "a herb at exactly the radius";
    // Both herbs of a found entry disappear.
    m_nFoundHerb = 4;
    EXPECT_EQ(FindNearestHerb({0, 0, 0}, 1000.0f), nullptr);
    EXPECT_FALSE(pFar->IsFindable());

    // Questions from an index outside the table, from a plain engine
    // instance, or cut short are dropped (the sanitizers see any stray read).
    m_pLevel->AddInstance(9, {0, 0, 0});
    // -3 and 31000 lie outside the table and 9 is the plain instance. 2 is pFar, a real game
    // object, so the loop also runs a question whose asker exists.
    for (int16_t nAsker : {int16_t(-3), int16_t(31000), int16_t(9), int16_t(2)})
    {
        SNetMsgHerbQuery Query;
        Query.m_nInstance = nAsker;
        uint8_t ab[16] = {};
        const int32_t nSize = Query.Pack(ab, sizeof(ab));
        pNear->OnInstanceMessage(kHerbQueryMessage, ab, nSize);
        pNear->OnInstanceMessage(kHerbQueryMessage, ab, 1);
    }
    uint8_t abRecord[kHerbSaveSize] = {};
    EXPECT_EQ(pNear->Save(abRecord, sizeof(abRecord)), kHerbSaveSize);
    EXPECT_EQ(abRecord[0], 1);
}

TEST_F(PlacedHelpersTest, TheAmbienceWeighsZonesAndSwitchesItsLoopAfterASecondWithFades)
{
    auto* pZone0 = Make<CSoundEnvironment>(1, kSoundEnvironmentType, {0, 0, 0});
    auto* pZone4 = Make<CSoundEnvironment>(2, kSoundEnvironmentType, {0, 0, 0});
    ASSERT_TRUE(pZone0 && pZone4);
    pZone0->OnScriptMessage(Message(kSoundEnvironmentMessage, {int32_t(pZone0->m_nId), 0}));
    pZone4->OnScriptMessage(Message(kSoundEnvironmentMessage, {int32_t(pZone4->m_nId), 4}));
    EXPECT_FALSE(m_Services.Reported("CVirtualNpcSpawner : ne pas coucher les virtuals de spawn, le calcul de "
                                     "distance par rapport aux bords sera incorrect"));
    // With a half size of 200 the listener at {50, 0, 50} is inside both zones, and at {5000, 0,
    // 5000} far outside them.
    EXPECT_FLOAT_EQ(pZone0->m_fHalfX, 200.0f);
    const SAmbienceMixer& rMixer = CSoundEnvironment::GetMixer();

    // Far from every zone the default environment has all the weight; no loop in the first second.
    m_vListener = {5000, 0, 5000};
    // Nine frames are 0.9 s, just short of the second an environment must lead. Thirteen more
    // bring it to 2.2 s, and loop 162 has started.
    Frames(9, 0.1f);
    EXPECT_FLOAT_EQ(rMixer.m_afWeights[2], 1.0f);
    EXPECT_TRUE(m_anLoops.empty());
    Frames(13, 0.1f);
    ASSERT_EQ(m_anLoops, std::vector<int32_t>({162}));

    // Inside zones of two environments: half each, the lower-numbered one's loop after more than 1 s.
    m_vListener = {50, 0, 50};
    Frames(9, 0.1f);
    EXPECT_FLOAT_EQ(rMixer.m_afWeights[0], 0.5f);
    EXPECT_FLOAT_EQ(rMixer.m_afWeights[4], 0.5f);
    EXPECT_EQ(m_anLoops.size(), 1u) << "not yet: a second of dominance";
    // Emptied before the switch. Otherwise front() below would be a volume of the first loop and
    // not the quiet start of the second.
    m_afVolumes.clear();
    // 0.9 s and 0.3 s make 1.2 s of lead. Environments 0 and 4 are tied at one half, and the tie
    // goes to 0, whose loop is 173; the old loop is stopped with a fade value of 3.
    Frames(3, 0.1f);
    ASSERT_EQ(m_anLoops, std::vector<int32_t>({162, 173}));
    ASSERT_FALSE(m_aStops.empty());
    EXPECT_FLOAT_EQ(m_aStops.back().second, 3.0f);
    Frames(40, 0.1f);
    ASSERT_FALSE(m_afVolumes.empty());
    EXPECT_LT(m_afVolumes.front(), 0.2f);
    EXPECT_FLOAT_EQ(m_afVolumes.back(), 1.0f);

    // Environment 1 is quiet of one-shots at night, and script message 3 gives a zone that counts for nothing.
    EXPECT_EQ(CSoundEnvironment::GetAmbience(1).m_nNightShots, 0);
    EXPECT_EQ(CSoundEnvironment::GetAmbience(1).m_NightLoop.m_nSoundId, 154);
    pZone4->OnScriptMessage(Message(kSoundEnvironmentMessage, {int32_t(pZone4->m_nId), 3}));
    EXPECT_EQ(pZone4->m_nEnvironment, 7);
    // The hour hook reads this field at each call, so the factor follows without a frame: full
    // night at 23 and halfway at 6.
    m_fHour = 23.0f;
    EXPECT_FLOAT_EQ(CSoundEnvironment::GetNightFactor(), 1.0f);
    m_fHour = 6.0f;
    EXPECT_FLOAT_EQ(CSoundEnvironment::GetNightFactor(), 0.5f);
}

TEST_F(PlacedHelpersTest, LandingPointsAndPathfindingBlockers)
{
    auto* pPoint = Make<CDestinationPos>(1, kDestinationPosType, {100, 50, 200});
    auto* pUp = Make<CDestinationPos>(2, kDestinationPosType, {0, 0, 0});
    ASSERT_TRUE(pPoint && pUp);
    // Until its message arrives a point has the key -2, which none of the lookups below asks for.
    EXPECT_EQ(pPoint->m_nKey, -2);
    pPoint->OnScriptMessage(Message(kLandingKeyMessage, {int32_t(pPoint->m_nId), 3}));
    pUp->OnScriptMessage(Message(kLandingKeyMessage, {int32_t(pUp->m_nId), 4}));
    // Facing straight up: the flattened facing is left at zero.
    pUp->m_aafRotation[2][0] = 0.0f;
    pUp->m_aafRotation[2][1] = 1.0f;
    // With the height dropped nothing of this facing remains, so there is no length to divide by.
    // A division would give a value that is not a number, and the sum checked below would fail.
    pUp->m_aafRotation[2][2] = 0.0f;
    SVector3 vAt{9, 9, 9};
    SVector3 vFacing{9, 9, 9};
    ASSERT_TRUE(FindLandingPoint(3, &vAt, &vFacing));
    EXPECT_FLOAT_EQ(vAt.x, 100.0f);
    EXPECT_FLOAT_EQ(vFacing.z, 1.0f);
    ASSERT_TRUE(FindLandingPoint(4, &vAt, &vFacing));
    EXPECT_FLOAT_EQ(vFacing.x + vFacing.y + vFacing.z, 0.0f);
    // Refilled because the last successful lookup wrote to it. A lookup that fails leaves the
    // position alone and reports the key.
    vAt = {9, 9, 9};
    EXPECT_FALSE(FindLandingPoint(5, &vAt, &vFacing));
    EXPECT_FLOAT_EQ(vAt.x, 9.0f);
    EXPECT_TRUE(m_Services.Reported("Erreur pas de poins du chute correpondant 5"));

    auto* pBlocker = Make<CCollision_Pathfinding>(3, kPathfindingCollisionType, {0, 0, 0});
    ASSERT_NE(pBlocker, nullptr);
    EXPECT_TRUE(pBlocker->m_nFlags & kGameFlagCollisionsOff);
    CCollision_Pathfinding::EnableAll();
    EXPECT_FALSE(pBlocker->m_nFlags & kGameFlagCollisionsOff);
    // A restart puts a blocker back to its resting state, collisions off, whatever a search or
    // EnableAll left behind.
    pBlocker->Restart();
    EXPECT_TRUE(pBlocker->m_nFlags & kGameFlagCollisionsOff);
    // The path searches switch the blockers through the pathfinding's hooks.
    const SPathfindingVolumeHooks& rHooks = GetPathfindingVolumeHooks();
    ASSERT_NE(rHooks.m_pfnShowPathfindingVolumes, nullptr);
    rHooks.m_pfnShowPathfindingVolumes(true);
    EXPECT_FALSE(pBlocker->m_nFlags & kGameFlagCollisionsOff);
    rHooks.m_pfnShowPathfindingVolumes(false);
    EXPECT_TRUE(pBlocker->m_nFlags & kGameFlagCollisionsOff);
}

TEST_F(PlacedHelpersTest, ForbiddenFishingAndNpcPathZones)
{
    auto* pForbidden = Make<CWrongPlace>(1, kWrongPlaceType, {1000, 0, 0});
    ASSERT_NE(pForbidden, nullptr);
    // The offsets from the zone's centre are 50, 20 and -30 here and lie inside; 150 along x in
    // the next check is outside.
    EXPECT_TRUE(CWrongPlace::IsInWrongPlace({1050, 20, -30}));
    EXPECT_FALSE(CWrongPlace::IsInWrongPlace({1150, 20, 0}));

    auto* pFish = Make<CFishZone>(2, kFishZoneType, {0, 0, 0});
    Make<CFishZone>(3, kFishZoneType, {0, 0, 0});
    ASSERT_NE(pFish, nullptr);
    SVector3 vFish{0, 0, 0};
    // Unlike a failed landing lookup, this failure does write the result: x becomes -1000. A
    // caller has to check the return value before using the point.
    EXPECT_FALSE(CFishZone::GetNearestFishPoint(&vFish, {0, 0, 0}));
    EXPECT_FLOAT_EQ(vFish.x, -1000.0f);
    EXPECT_EQ(m_Services.CountReports("FishZone sans polyline, useless"), 2);

    auto* pPath = Make<CNpcPath>(4, kNpcPathType, {0, 0, 0});
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->m_nClassCode, MakeGameClassCode(10, 57));
    EXPECT_TRUE(m_Services.Reported("Attention Npc Path sans polyline 1000004. Ca ne sert a rien"));
    // A path without a polyline has no points of its own, so the test gives it three settings by
    // hand.
    pPath->m_aPointSettings.assign(3, SNpcPathPoint());
    // The values are the path, the point's index, the wait setting and the time in hundredths of a
    // second: 250 becomes 2.5 s.
    pPath->OnScriptMessage(Message(kNpcPathPointMessage, {int32_t(pPath->m_nId), 2, 1, 250}));
    EXPECT_EQ(pPath->m_aPointSettings[2].m_nWait, 1);
    EXPECT_FLOAT_EQ(pPath->m_aPointSettings[2].m_fWaitTime, 2.5f);
    // Index 3 is one past the last of the three settings. It must be ignored, and the size check
    // below shows that the list did not grow.
    pPath->OnScriptMessage(Message(kNpcPathPointMessage, {int32_t(pPath->m_nId), 3, 1, 250}));
    pPath->OnScriptMessage(Message(kNpcPathPointMessage, {int32_t(pPath->m_nId), 2, 0, 0}));
    EXPECT_EQ(pPath->m_aPointSettings[2].m_nWait, 0);
    EXPECT_EQ(pPath->m_aPointSettings.size(), 3u);
}
