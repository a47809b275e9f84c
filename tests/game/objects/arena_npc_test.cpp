// The arena controller on a fake level: waves bring half as many again in
// a two-player game, never spawn at points the camera sees, the arena ends
// with its waves (or with its last giant's death) and the end reaches the
// arena as message 166, whose quest id is checked; walkers keep coming after
// a quest arena's end.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "game/objects/arena_npc.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/safe_room.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Given to the player, the pooled NPC and the giant, which the tests need as ordinary game
// instances without behaviour of their own.
constexpr int32_t kPlainType = 99999;
constexpr int32_t kHolderIndex = 4;
constexpr int32_t kGiantIndex = 5;

// Drives one arena through hooks that are lambdas capturing the fixture: tests steer it by
// changing members such as m_bHidden or m_nPlayers and read what it did from the recording
// vectors.
class ArenaNpcTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Builders are global, so they are cleared before the arena's own are registered; nothing
        // an earlier test registered takes part.
        ClearLevelObjectBuilders();
        RegisterArenaNpcs();
        m_pLevel = std::make_unique<CFakeLevel>(64);
        m_pServices = std::make_unique<CServiceRecorder>();
        m_pServices->m_nHost = 1;
        CreateInstanceEvent();
        ResetVirtualSpawnerSettings();
        // A fixed seed makes random choices repeat from run to run.
        SeedRandom(5);
        GetLevelObjectServices().m_fnCameraFrame = [](SVector3* p_pEye, SVector3* p_pForward)
        {
            *p_pEye = {0, 200, 0};
            *p_pForward = {0, 0, 1};
            return true;
        };
        GetSafeRoomHooks() = SSafeRoomHooks();
        // One flag answers every line-of-sight question: true puts a wall in front of all points,
        // false leaves them all open to view.
        GetSafeRoomHooks().m_fnSegmentBlocked = [this](const SVector3&, const SVector3&) { return m_bHidden; };
        SArenaHooks& h = GetArenaHooks();
        h = SArenaHooks();
        h.m_fnPlayerCount = [this] { return m_nPlayers; };
        h.m_fnIsDead = [this](CInstance_Game& p_rGiant) { return m_aDead.count(&p_rGiant) != 0; };
        h.m_fnGiantAppear = [this](CInstance_Game& p_rGiant, const SVector3&, CInstance_Game*)
        {
            m_apGiantsIn.push_back(&p_rGiant);
            return true;
        };
        h.m_fnSetQuestState = [this](int32_t p_nQuest, int32_t p_nState) { m_aQuests.push_back({p_nQuest, p_nState}); };
        h.m_fnSetArenaRunning = [this](bool p_bRunning) { m_bRunning = p_bRunning; };
        h.m_fnCountWalkers = [this] { return m_nWalkers; };
        SNpcPopulationHooks& n = GetNpcPopulationHooks();
        n = SNpcPopulationHooks();
        // The same NPC is handed out each time, so spawns are counted by the appear hook, not by
        // distinct instances. The variant is recorded even when the request is refused.
        n.m_fnTake = [this](int32_t p_nKind, int32_t p_nVariant, bool) -> CInstance_Game*
        {
            m_anVariants.push_back(p_nVariant);
            return p_nKind == 10 && !m_bPoolEmpty ? m_pNpc : nullptr;
        };
        n.m_fnAppear = [this](CInstance_Game&, const SVector3& p_rAt, const SVector3&, CInstance_Game*)
        { m_avSpawned.push_back(p_rAt); };
        n.m_fnSetArmour = [this](CInstance_Game&, bool a, bool b) { m_aArmour.push_back({a, b}); };
        SPlayerList& rPlayers = GetPlayerList();
        rPlayers = SPlayerList();
        // The list keeps one player even when m_nPlayers is 2; the tests change the player count
        // through the hook alone.
        rPlayers.m_apPlayers[rPlayers.m_nCount++] = Make(1, {0, 0, 0}, kPlainType);
        m_pNpc = Make(2, {0, 0, 0}, kPlainType);
        // The cast gives null if the factory built something other than an arena, and the
        // assertion then stops the setup before the pointer is used.
        m_pArena = dynamic_cast<CArenaNpc*>(Make(3, {0, 0, 0}, kArenaNpcType));
        ASSERT_NE(m_pArena, nullptr);
        // Waves and giants name this instance by its id to say where they spawn; its polyline
        // supplies three points at x = 1000, 2000 and 3000.
        CInstance_Polygonal* pHolder = m_pLevel->AddInstance(kHolderIndex, {0, 0, 0});
        auto pLine = std::make_unique<SPolyline>();
        for (float x : {1000.0f, 2000.0f, 3000.0f})
            pLine->m_aPoints.push_back({0, {x, 0, 0}});
        // The count is kept apart from the vector and has to match the three points pushed above.
        pLine->m_nCountAndFlags = 3;
        pHolder->SetPolylineMover(std::move(pLine));
    }
    void TearDown() override
    {
        // The hooks are global and hold a pointer to this fixture, so they are emptied here,
        // before the fixture is gone.
        GetArenaHooks() = SArenaHooks();
        GetSafeRoomHooks() = SSafeRoomHooks();
        GetNpcPopulationHooks() = SNpcPopulationHooks();
        GetPlayerList() = SPlayerList();
        // The level goes first, so its objects are destroyed while the instance event still
        // exists.
        m_pLevel.reset();
        m_pServices.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
        ResetVirtualSpawnerSettings();
    }
    // Adds a bare instance and then lets the factory give it its type. The result is fetched after
    // the message because that is when the typed object exists.
    CInstance_Game* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return m_pLevel->GetGame(p_nIndex);
    }
    // Sends script message 385 to the arena: its id, the start time, the id of the polyline's
    // holder, the number of NPCs, the percentage that is armoured and the three armour weights.
    void AddWave(int32_t p_nStart, int32_t p_nCount, int32_t p_nPercent = 0, int32_t w1 = 1, int32_t w2 = 1,
                 int32_t w3 = 1)
    {
        m_pArena->OnScriptMessage(Message(385, {int32_t(m_pArena->m_nId), p_nStart, 594,
                                                int32_t(CFakeLevel::IdOf(kHolderIndex)), p_nCount, p_nPercent, w1, w2,
                                                w3}));
    }
    void Run(float p_fSeconds, float p_fStep = 0.05f)
    {
        // Adding a half rounds to the nearest frame count, so a quotient just below a whole number
        // does not lose a frame: 2.9 s at 0.05 s gives 58 frames.
        const int n = static_cast<int>(p_fSeconds / p_fStep + 0.5f);
        for (int i = 0; i < n; ++i)
        {
            // The clock moves before the arena updates, so each update sees the time of its own
            // frame.
            m_pLevel->Frame(p_fStep);
            m_pArena->Update();
        }
    }

    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CServiceRecorder> m_pServices;
    // The level owns this object and the NPC below; both pointers are dead once m_pLevel is reset.
    CArenaNpc* m_pArena = nullptr;
    CInstance_Game* m_pNpc = nullptr;
    std::vector<SVector3> m_avSpawned;
    std::vector<int32_t> m_anVariants;
    std::vector<std::pair<bool, bool>> m_aArmour;
    std::vector<CInstance_Game*> m_apGiantsIn;
    std::set<CInstance_Game*> m_aDead;
    std::vector<std::pair<int32_t, int32_t>> m_aQuests;
    int32_t m_nPlayers = 1;
    int32_t m_nWalkers = 0;
    // Hidden by default, so that waves can spawn unless a test opens the view.
    bool m_bHidden = true;
    bool m_bPoolEmpty = false;
    bool m_bRunning = false;
};
} // namespace

TEST_F(ArenaNpcTest, AWaveOfFiveBringsEightWithTwoPlayersAndTheArenaEndsWithIt)
{
    const struct
    {
        int32_t m_nPlayers;
        int32_t m_nCount;
        size_t m_nWant;
    } aCases[] = {{1, 5, 5}, {2, 5, 8}, {2, 4, 6}, {2, 1, 2}};
    // Two players get one and a half times the count, rounded up: 5 gives 7.5 and so 8, 4 gives
    // exactly 6, 1 gives 1.5 and so 2. One player gets the plain 5.
    for (const auto& c : aCases)
    {
        m_nPlayers = c.m_nPlayers;
        m_avSpawned.clear();
        // The previous case left the arena finished; Init takes it back to state 0 so that the
        // same object can be filled and started again.
        m_pArena->Init();
        AddWave(0, c.m_nCount);
        m_pArena->Start(false, -1);
        EXPECT_TRUE(m_bRunning);
        Run(10.0f);
        EXPECT_EQ(m_avSpawned.size(), c.m_nWant) << c.m_nPlayers << " player(s), " << c.m_nCount;
        // The end went out and came back as message 166: finished, the arena no longer runs.
        EXPECT_EQ(m_pArena->m_nState, 2);
        EXPECT_FALSE(m_bRunning);
    }
}

TEST_F(ArenaNpcTest, AWaveWaitsWhileEveryPointIsInSightAndAnEmptyPoolDoesNotCount)
{
    AddWave(0, 3);
    // With no wall in the way all three points are in sight, so the wave has nowhere to spawn and
    // the arena stays in state 1, running.
    m_bHidden = false;
    m_pArena->Start(false, -1);
    Run(3.0f);
    EXPECT_TRUE(m_avSpawned.empty());
    EXPECT_EQ(m_pArena->m_nState, 1);
    m_bHidden = true;
    m_bPoolEmpty = true;
    Run(2.0f);
    // A spawn is counted when the pool really gives an NPC. If refusals counted, the wave would
    // run out without bringing its three.
    EXPECT_EQ(m_pArena->m_aWaves[0].m_nSpawned, 0);
    m_bPoolEmpty = false;
    Run(3.0f);
    EXPECT_EQ(m_pArena->m_aWaves[0].m_nSpawned, 3);
}

TEST_F(ArenaNpcTest, WithAGiantTheArenaEndsOnlyWhenTheLastGiantIsDead)
{
    CInstance_Game* pGiant = Make(kGiantIndex, {0, 0, 0}, kPlainType);
    pGiant->m_nClassCode = MakeGameClassCode(3, 17);
    AddWave(0, 1);
    // Message 387 adds the giant and names the same polyline holder. Its time of 100 is 1.0 on the
    // arena clock, as the two single frames below show.
    m_pArena->OnScriptMessage(Message(387, {int32_t(m_pArena->m_nId), 100, int32_t(pGiant->m_nId),
                                            int32_t(CFakeLevel::IdOf(kHolderIndex))}));
    ASSERT_EQ(m_pArena->m_nGiantCount, 1);
    m_pArena->Start(true, 42);
    // Exactly at its appear time the giant does not come yet.
    m_pArena->m_fArenaTime = 0.95f;
    // One frame takes the clock from 0.95 to 1.0, where the giant is still due; the next takes it
    // to 1.05 and brings it in.
    Run(0.05f);
    EXPECT_TRUE(m_apGiantsIn.empty());
    Run(0.05f);
    ASSERT_EQ(m_apGiantsIn.size(), 1u);
    // Time enough for the wave of one to be over, so the living giant is what keeps the arena in
    // state 1.
    Run(3.0f);
    EXPECT_EQ(m_pArena->m_nState, 1) << "the giant lives";
    m_aDead.insert(pGiant);
    Run(0.05f);
    EXPECT_EQ(m_pArena->m_nState, 2);
    ASSERT_EQ(m_aQuests.size(), 1u);
    EXPECT_EQ(m_aQuests[0], std::make_pair(42, 2));
    // A quest arena keeps walkers coming, one a second while fewer than 20 are in play.
    const size_t nBefore = m_avSpawned.size();
    // Three walkers at one a second fit into 2.9 s because the first does not wait a full second.
    Run(2.9f);
    EXPECT_EQ(m_avSpawned.size() - nBefore, 3u);
    // At 20 the count is no longer below the limit, so the total since nBefore stays at three.
    m_nWalkers = 20;
    Run(3.0f);
    EXPECT_EQ(m_avSpawned.size() - nBefore, 3u);
}

TEST_F(ArenaNpcTest, TheEndMessageIsCheckedBeforeItsQuestIsCompleted)
{
    SNetMsgArenaEnd End;
    End.m_bQuestArena = 1;
    // In bytes 300 is 44 and 1, low byte first: 44 + 1 * 256.
    End.m_nQuestId = 300; // beyond the quest table
    uint8_t aBytes[8] = {};
    const int32_t nSize = End.Pack(aBytes, sizeof(aBytes));
    // Two bytes for the quest id and one for the quest flag.
    ASSERT_EQ(nSize, 3);
    // On the wire the quest id comes first.
    EXPECT_EQ(aBytes[0] | (aBytes[1] << 8), 300);
    EXPECT_EQ(aBytes[2], 1);
    // The bad quest id blocks the quest change alone; the arena itself still finishes.
    m_pArena->OnInstanceMessage(kArenaEndMessage, aBytes, nSize);
    EXPECT_EQ(m_pArena->m_nState, 2);
    EXPECT_TRUE(m_aQuests.empty());
    // A short payload is dropped.
    m_pArena->Init();
    // One byte less than the packed size. Init has put the state back to 0, so a state still at 0
    // shows that the message had no effect.
    m_pArena->OnInstanceMessage(kArenaEndMessage, aBytes, 2);
    EXPECT_EQ(m_pArena->m_nState, 0);
}

TEST_F(ArenaNpcTest, ArmouredWalkersFollowTheWaveWeightsAndNoWeightsGiveNoArmour)
{
    // Both waves ask for armour on all their walkers. The first has no weight to choose by and
    // gets none, with a report; the second can choose only the third kind, which sets both flags.
    AddWave(0, 6, 100, 0, 0, 0);
    AddWave(0, 6, 100, 0, 0, 5);
    m_pArena->Start(false, -1);
    Run(10.0f);
    ASSERT_EQ(m_aArmour.size(), 12u);
    int nBoth = 0, nNone = 0;
    for (const auto& a : m_aArmour)
    {
        // A walker with just one of the two flags falls into neither count, so 6 and 6 out of 12
        // also rule that out.
        nBoth += a.first && a.second;
        nNone += !a.first && !a.second;
    }
    EXPECT_EQ(nBoth, 6);
    EXPECT_EQ(nNone, 6);
    EXPECT_TRUE(m_pServices->Reported("les trois poids d'armure sont nuls"));
}

TEST_F(ArenaNpcTest, WavesAndGiantsWithoutASpawnPolylineAreReportedAndLeftOut)
{
    // Instance 1 is the player, which has no polyline.
    m_pArena->OnScriptMessage(Message(385, {int32_t(m_pArena->m_nId), 0, 594, int32_t(CFakeLevel::IdOf(1)), 3, 0, 1, 1, 1}));
    EXPECT_EQ(m_pArena->m_nWaveCount, 0);
    EXPECT_TRUE(m_pServices->Reported("ARENA_NPC_ADD_WAVE : polyline de spawn n'existe pas sur instance 1000001"));
    // The refused wave above took no place, so kArenaMaxWaves waves fit and the one extra gives
    // the single report.
    for (int i = 0; i < kArenaMaxWaves + 1; ++i)
        AddWave(0, 1);
    EXPECT_EQ(m_pArena->m_nWaveCount, kArenaMaxWaves);
    EXPECT_EQ(m_pServices->CountReports("trop de vagues dans Arene"), 1);
    EXPECT_EQ(CArenaNpc::Find(int32_t(m_pArena->m_nId)), m_pArena);
    // No instance was added at index 9, so its id finds nothing.
    EXPECT_EQ(CArenaNpc::Find(int32_t(CFakeLevel::IdOf(9))), nullptr);
}
