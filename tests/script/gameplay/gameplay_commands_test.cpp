// Gameplay commands one by one, the random-mission placement, checkpoints'
// conditions and saves, experience messages, the pre-creation plan and the
// one-shot escape rules, against fakes.
#include "network/network_context.h"
#include "network/network_event_data.h"
#include "network/network_update.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "script/gameplay/checkpoints.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/gameplay_commands.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/random_mission.h"
#include "script/gameplay/xp_manager.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/script_message.h"
#include "script/text_data_files.h"
#include "support/gameplay_host_fake.h"
#include "support/level_session_fakes.h"
#include "support/script_assembly.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
{
    SScriptMessage m{};
    m.m_nCode = p_nCode;
    for (int32_t n : p_anArgs)
        m.m_anArgs[m.m_nArgc++] = n;
    return m;
}

class GameplayCommandsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetErrorBoxEnabled(false);
        ResetGameplayCommandStats();
        m_pSession = std::make_unique<CLevelSession>(m_SessionHost, &m_World);
        m_apPlayers[0] = &m_aPlayers[0];
        m_apPlayers[1] = &m_aPlayers[1];
        m_pSession->StartPlay(m_apPlayers, 2);
        m_pSession->AddSecondPlayer(1);
    }
    void TearDown() override
    {
        m_pSession.reset();
        SetErrorBoxEnabled(true);
    }
    void Run(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
    {
        m_pSession->ExecuteGameplayCommand(Message(p_nCode, p_anArgs));
    }

    CFakeGameplayHost m_Host;
    CFakeSessionHost m_SessionHost;
    CFakeCameraWorld m_World;
    CFakeSessionPlayer m_aPlayers[2];
    ISessionPlayer* m_apPlayers[2] = {};
    std::unique_ptr<CLevelSession> m_pSession;
};

TEST_F(GameplayCommandsTest, CodesOutsideTheTablesChangeNothing)
{
    for (int32_t nCode : {1007, 1010, 1200, 999, 1499})
        Run(nCode, {0, 1, 2, 3});
    EXPECT_EQ(GetGameplayCommandStats().m_nRefused, 0u);
    EXPECT_TRUE(m_Host.m_aDrops.empty());
    EXPECT_FLOAT_EQ(m_pSession->GetStartStatus()[0], 1.0f);
}

TEST_F(GameplayCommandsTest, InitialisationSettingsClampAndRefuseAfterFrameZero)
{
    Run(1034, {0, 150});
    EXPECT_EQ(m_Host.m_nTallPercent, 100);
    Run(1034, {0, -5});
    EXPECT_EQ(m_Host.m_nTallPercent, 0);
    Run(1034, {7, 40}); // another mission
    EXPECT_EQ(m_Host.m_nTallPercent, 0);
    m_Host.m_nFrame = 1;
    Run(1034, {0, 40});
    EXPECT_EQ(m_Host.m_nTallPercent, 0);

    Run(1037, {0, 715});
    EXPECT_FLOAT_EQ(m_Host.m_fStartHour, 7.25f);
    Run(1038, {0, 120, 50, 50, 50}); // reported, stored all the same
    EXPECT_FLOAT_EQ(m_pSession->GetStartStatus()[0], 1.2f);
}

TEST_F(GameplayCommandsTest, ScreenFillHoldsByRepostingItself)
{
    Run(1082, {});
    Run(1085, {});
    EXPECT_EQ(m_Host.m_anFills, (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu}));
    ASSERT_EQ(m_Host.m_aReposted.size(), 2u);
    EXPECT_EQ(m_Host.m_aReposted[0].m_nCode, 1082);
}

TEST_F(GameplayCommandsTest, TutorialsFollowThePlatformVariant)
{
    const int32_t nBefore = m_pSession->GetTutorials().GetCount();
    for (int32_t nCode : {1009, 1011, 1014, 1027, 1028, 1029})
        Run(nCode, {5, 6, 100, 0});
    EXPECT_EQ(m_pSession->GetTutorials().GetCount(), nBefore);
    for (int32_t nCode : {1012, 1013, 1026})
        Run(nCode, {5 + nCode, 6, 100, 0});
    EXPECT_EQ(m_pSession->GetTutorials().GetCount(), nBefore + 3);
}

TEST_F(GameplayCommandsTest, UnbuiltReceiversAreRefusedAndBadArgumentsDropped)
{
    m_Host.m_bLights = false;
    Run(1131, {3, 75, 0});  // the fake has no lights manager
    Run(1025, {1});         // no NPC layer
    EXPECT_EQ(GetGameplayCommandStats().m_nRefused, 2u);
    Run(1113, {40, 100, 100}); // handle outside the 100-entry table
    Run(1111, {-1, 2, 60, 0, 3});
    Run(1145, {0x01FFFFFF, 1}); // instance past the world's table
    EXPECT_EQ(GetGameplayCommandStats().m_nBadArgument, 3u);
}

TEST_F(GameplayCommandsTest, QuestRowsNeedAStoryLevelAndTheirConditions)
{
    Run(1181, {3, 1, -1, 0, 0, 0, 0});
    EXPECT_EQ(GetGameplayCommandStats().m_nRefused, 0u); // not a story level: nothing asked
    m_Host.m_bStory = true;
    m_Host.m_anQuestStates[4] = 1;
    Run(1193, {3, 0, 4, -1}); // quest 4 not done: filtered out
    EXPECT_EQ(GetGameplayCommandStats().m_nRefused, 0u);
    m_Host.m_anQuestStates[4] = 2;
    Run(1193, {3, 0, 4, -1}); // reaches the (missing) quest table
    EXPECT_EQ(GetGameplayCommandStats().m_nRefused, 1u);
}

TEST_F(GameplayCommandsTest, CheckpointConditionsAndRetries)
{
    m_SessionHost.m_nFrameMode = 1;
    EXPECT_TRUE(m_pSession->CanCheckpoint(false));
    m_Host.m_bThreatened = true; // a zombie targets a player
    m_pSession->TryCheckpoint(true);
    EXPECT_FLOAT_EQ(m_pSession->GetCheckpointTimer(), 2.0f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 0);
    m_Host.m_bThreatened = false;
    m_aPlayers[1].m_nCondition = 59;
    EXPECT_FALSE(m_pSession->CanCheckpoint(true));
    m_aPlayers[1].m_nCondition = 60;
    m_pSession->SetCheckpointLock(true);
    EXPECT_FALSE(m_pSession->CanCheckpoint(true)); // forcing does not pass the lock
    m_pSession->SetCheckpointLock(false);
    m_pSession->TryCheckpoint(true);
    EXPECT_FLOAT_EQ(m_pSession->GetCheckpointTimer(), 120.0f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 1);
    m_Host.m_bCheckpoints = false; // the first 1.5 s of a level
    m_pSession->TakeCheckpoint();
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 1);
}

TEST_F(GameplayCommandsTest, SavesFollowTheLevelAndItsQuests)
{
    struct SCase
    {
        bool m_bStory, m_bEscape;
        int32_t m_nQuest4, m_nQuest8, m_nQuest11;
        bool m_bCanSave;
    };
    const SCase aCases[] = {
        {false, true, 0, 0, 0, true},  {false, false, 0, 0, 0, false}, {true, false, 1, 0, 0, false},
        {true, false, 0, 1, 0, true},  {true, false, 0, 2, 0, false},  {true, false, 0, 2, 1, true},
    };
    for (const SCase& c : aCases)
    {
        m_Host.m_bStory = c.m_bStory;
        m_Host.m_bEscape = c.m_bEscape;
        m_Host.m_anQuestStates = {{4, c.m_nQuest4}, {8, c.m_nQuest8}, {11, c.m_nQuest11}};
        EXPECT_EQ(m_pSession->CanSave(), c.m_bCanSave) << c.m_bStory << c.m_nQuest4 << c.m_nQuest8 << c.m_nQuest11;
    }
}

TEST_F(GameplayCommandsTest, PartialFillKeepsOnlyTheDateAndSessionTime)
{
    Saves::SPlayerRecord a;
    Saves::SPlayerRecord b;
    m_aPlayers[0].m_fHealth = 42.0f;
    FillPlayerRecord(a, 0);
    FillPlayerRecord(b, 1);
    EXPECT_EQ(a.m_bFresh, 0);
    EXPECT_NE(a.m_szSaveDate[0], '\0');
    EXPECT_FLOAT_EQ(a.m_fHealth, 100000.0f); // not a full fill
    EXPECT_EQ(a.m_bHasWorldState, 0);
    EXPECT_EQ(b.m_szSaveDate[0], '\0');
    m_Host.m_bStory = true;
    m_Host.m_nLevel = 20; // an island past the record's visited flags
    FillPlayerRecord(a, 0);
    EXPECT_FLOAT_EQ(a.m_fHealth, 42.0f);
    EXPECT_EQ(a.m_nLevelIndex, 20);
    for (uint8_t bVisited : a.m_abVisited)
        EXPECT_EQ(bVisited, 0);
}

// Placement: a doubled item outside story levels places twice; the second
// half for two players only; with a spacing larger than the polyline the
// later items take further candidates.
TEST(RandomItems, DoubledItemsAndSpacingFallBack)
{
    SetDataRoot(QELBRIN_DATA_DIR);
    LoadTextDataFiles();
    ASSERT_NE(g_pObjectDescriptorManager, nullptr);
    {
        CFakeGameplayHost Host;
        CFakeSessionHost SessionHost;
        CFakeCameraWorld World;
        CLevelSession Session(SessionHost, &World);
        const int32_t nItem = g_pObjectDescriptorManager->FindByName("MEDIKIT");
        ASSERT_GE(nItem, 0);
        g_pObjectDescriptorManager->GetDescriptor(nItem)->m_bDoubleForTwoPlayers = true;
        for (int32_t i = 0; i < 8; ++i)
            Host.m_aPolylines[0x20].push_back({100.0f * float(i), 0.0f, 0.0f});
        // The script's strings: 0 "MEDIKIT", 1 an unknown name.
        CScriptTestMachine Script(".string kit \"MEDIKIT\"\n.string bad \"NOT_AN_ITEM\"\n.block b0\n skip 0\n stop\n");
        Session.ExecuteGameplayCommand(Message(1040, {0, 1, 0x20, 3, 1, 1, 5000}));
        EXPECT_EQ(Session.GetRandomItemCount(), 0); // unknown item name: not counted
        Session.ExecuteGameplayCommand(Message(1040, {0, 0, 0x20, 9, 1, 1, 5000}));
        EXPECT_EQ(Session.GetRandomItemCount(), 1); // more points than the polyline: kept
        Session.ExecuteGameplayCommand(Message(1040, {0, 0, 0x20, 3, 1, 1, 5000}));
        ASSERT_EQ(Session.GetRandomItemCount(), 2);
        Session.PlaceRandomItems(1);
        ASSERT_EQ(Host.m_aDrops.size(), 6u);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(Host.m_aDrops[i].m_bMultiplayerOnly, i >= 3) << i;
        Host.m_aDrops.clear();
        Host.m_bStory = true;
        Session.PlaceRandomItems(1);
        EXPECT_EQ(Host.m_aDrops.size(), 3u);
        // Nine wanted of eight points: the last one is a random point moved 20 aside.
        Host.m_aDrops.clear();
        Session.PlaceRandomItems(0);
        ASSERT_EQ(Host.m_aDrops.size(), 9u);
        EXPECT_FLOAT_EQ(Host.m_aDrops[8].m_vPoint.x, 20.0f);
        g_pObjectDescriptorManager->GetDescriptor(nItem)->m_bDoubleForTwoPlayers = false;
    }
    ReleaseTextDataFiles();
    SetDataRoot(nullptr);
}

TEST(NpcPrecreation, RowsFollowTheLevelKind)
{
    auto Count = [](const std::vector<SNpcPrecreationRow>& p_rRows, const char* p_szClass, int32_t p_nRow = -1)
    {
        int32_t n = 0;
        for (const SNpcPrecreationRow& r : p_rRows)
            if (std::string(r.m_szClass) == p_szClass && (p_nRow < 0 || r.m_nRow == p_nRow))
                n += r.m_nCount;
        return n;
    };
    SNpcPrecreationLevel Volcano;
    Volcano.m_nLevelIndex = 16;
    Volcano.m_bStory = true;
    const auto aVolcano = BuildNpcPrecreationPlan(Volcano);
    EXPECT_EQ(Count(aVolcano, "CZombieSimple", 1), 90);
    EXPECT_EQ(aVolcano[0].m_nVariant, 3);
    EXPECT_EQ(Count(aVolcano, "CNpcNandou"), 0);
    EXPECT_EQ(Count(aVolcano, "CNpcIguana"), 20);
    EXPECT_EQ(Count(aVolcano, "CZombieVulcano"), 20);
    EXPECT_EQ(Count(aVolcano, "CZombieElectric"), 20);

    SNpcPrecreationLevel Defence;
    Defence.m_bTowerDefense = true;
    const auto aDefence = BuildNpcPrecreationPlan(Defence);
    EXPECT_EQ(Count(aDefence, "CZombieSimple", 1), 0);
    EXPECT_EQ(Count(aDefence, "CZombieSimple", 11), 180);
    EXPECT_EQ(Count(aDefence, "CTowerDefense_Obstacle"), 34);
    EXPECT_EQ(Count(aDefence, "CTurret"), 52);
}

// Experience messages as a peer may send them: only players 0 and 1 and
// types 0..15 are taken; bonus and night skills double a kill.
TEST(Experience, MessagesRanksAndKillStreaks)
{
    CFakeGameplayHost Host;
    Host.m_fTime = 2.0f;
    Network::CNetworkContext Offline;
    Network::CScopedContext Scope(&Offline);
    ASSERT_TRUE(Network::Start(2));
    {
        CXP_Manager Xp;
        for (int32_t r = 2; r < kRankCount; ++r)
            g_anRankXP[r] = 1000 * r;
        EXPECT_EQ(GetXPForRank(16), 999999999);
        int32_t nRemaining = 0;
        EXPECT_EQ(GetRankForXP(0, &nRemaining), 1);
        EXPECT_EQ(nRemaining, 2000);
        EXPECT_EQ(GetRankForXP(15000, &nRemaining), 15);
        EXPECT_EQ(nRemaining, -1);
        EXPECT_EQ(SumRankPoints(0, 12), 10 * 2 + 1);

        // Bad peer records: player 2, type -1 and 16, a short payload.
        struct SBad : CNetworkEventData
        {
            uint8_t m_nPlayer;
            int16_t m_nType;
            int32_t m_nAmount = 5;
            int32_t m_nVictim = -1;
            SBad(uint8_t p, int16_t t) : m_nPlayer(p), m_nType(t)
            {
                AddField(&m_nPlayer, 1);
                AddField(&m_nType, 2);
                AddField(&m_nAmount, 4);
                AddField(&m_nVictim, 4);
            }
        };
        for (const SBad& rBad : {SBad(2, 0), SBad(0, -1), SBad(0, 16)})
            SendInstanceMessage(Xp.GetInstanceRef(), e_XpApply, &rBad);
        const uint8_t abShort[3] = {0, 0, 0};
        Xp.OnInstanceMessage(e_XpApply, abShort, 3);
        Xp.OnInstanceMessage(e_XpSetRank, abShort, 3);
        for (int32_t t = 0; t < kXpTypes; ++t)
            EXPECT_EQ(Xp.GetXP(0, t) + Xp.GetXP(1, t), 0);

        Saves::SPlayerRecord& rRecord = GetLocalPlayerRecord(0);
        rRecord.m_aSkills[0][1] = 1;
        rRecord.m_aSkills[0][2] = 1;
        Host.m_bNight = true;
        Xp.AddXP(0, 0, 7, -1, true, false);
        EXPECT_EQ(Xp.GetXP(0, 0), 14); // ceil(7 x 2.0)
        Host.m_fTime = 1.0f;            // the first 1.5 s: lost
        Xp.AddXP(0, 0, 7, -1, false, false);
        EXPECT_EQ(Xp.GetXP(0, 0), 14);
        rRecord.m_aSkills[0][1] = 0;
        rRecord.m_aSkills[0][2] = 0;
    }
    Network::Stop();
}

class CFakeEscapeWorld : public IEscapeWorld
{
  public:
    int32_t GetDifficulty() override { return m_nDifficulty; }
    std::vector<SEscapeBrokenElement> GetBrokenElements() override { return m_aElements; }
    std::vector<SEscapeObject> GetFuelGenerators() override { return m_aFuel; }
    void SendMessage(int32_t p_nId, uint16_t p_nMessage) override { m_asSent.push_back(std::to_string(p_nId) + ":" + std::to_string(p_nMessage)); }
    int32_t KeepRequiredItems(int32_t, int32_t p_nCount) override
    {
        m_nKept = p_nCount;
        return p_nCount > 0 ? 500 + p_nCount : -1;
    }
    int32_t m_nDifficulty = 1;
    std::vector<SEscapeBrokenElement> m_aElements;
    std::vector<SEscapeObject> m_aFuel;
    std::vector<std::string> m_asSent;
    int32_t m_nKept = -1;
};

TEST(OneShotEscape, ExitFuelStocksAndIslands)
{
    CFakeGameplayHost Host;
    CFakeEscapeWorld World;
    CGameRulesOneShotEscape Rules(&World);
    EXPECT_EQ(g_pGameRulesOneShotEscape, &Rules);
    // On island 2 only a kind-2 element far from player 0 may be the exit.
    World.m_aElements = {{1, 0, 4, {9000, 0, 0}}, {2, 2, 4, {9000, 0, 0}}, {3, 2, 2, {100, 0, 0}}};
    World.m_aFuel = {{10, {0, 0, 0}, 0}, {11, {1000, 0, 0}, 0}, {12, {8000, 0, 0}, 0}};
    Rules.SetNext();
    Rules.SetNext();
    Rules.SetIslandValue(0, 2, 5); // another difficulty: nothing
    Rules.SetIslandValue(1, 1, 5); // another island: nothing
    EXPECT_EQ(Rules.GetFuelStocks(), 2);
    Host.m_anDraws = {0, 0, 0};
    Rules.SetupIsland();
    EXPECT_EQ(Rules.GetExitElement(), 2);
    EXPECT_EQ(World.m_nKept, 3);
    EXPECT_EQ(Rules.GetGiantItem(), 503); // the third required item
    // Generator 10 first, then the one 5000 away (12): every stock off, the two on.
    EXPECT_EQ(World.m_asSent, (std::vector<std::string>{"1:198", "3:198", "2:200", "10:204", "11:204", "12:204",
                                                         "10:203", "12:203"}));
    Rules.SetNext();
    EXPECT_EQ(Rules.GetIsland(), 3);
    Rules.SetNext(); // past the last island: reported, stays
    EXPECT_EQ(Rules.GetIsland(), 3);

    // Island 0 spawner groups: no NPC on a first draw of 10 or less, a walker
    // group when the second draw exceeds 4.
    Rules.Reset();
    int32_t nType = 0;
    int32_t nCount = 0;
    Host.m_anDraws.clear();
    struct SDraws
    {
        int32_t a, b, nType;
    };
    for (const SDraws& d : {SDraws{10, 1, -1}, SDraws{11, 1, 604}, SDraws{50, 3, 605}, SDraws{50, 5, 594}})
    {
        Rules.ChooseSpawnWithDraws(d.a, d.b, 10, nType, nCount);
        EXPECT_EQ(nType, d.nType) << d.a << " " << d.b;
    }
}
} // namespace

namespace
{
// One island's end carries inventory and condition to the next island's start.
TEST_F(GameplayCommandsTest, EscapeRunCarriesThePlayersToTheNextIsland)
{
    CGameRulesOneShotEscape Rules;
    m_aPlayers[0].m_fHealth = 33.0f;
    m_aPlayers[0].m_afGauges[2] = 0.5f;
    m_aPlayers[0].m_fTorch = 12.0f;
    m_aPlayers[0].m_aInventory[20] = 7;
    Rules.SaveRunState();
    Rules.SetNext();
    EXPECT_EQ(Rules.GetRun().m_nIsland, 0); // taken at the end of island 0
    m_aPlayers[0].m_fHealth = 100.0f;
    m_aPlayers[0].m_afGauges[2] = 1.0f;
    m_aPlayers[0].m_fTorch = -1.0f;
    m_aPlayers[0].m_aInventory[20] = 0;
    Rules.ApplyRunState();
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_fHealth, 33.0f);
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_afGauges[2], 0.5f);
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_fTorch, 12.0f);
    EXPECT_EQ(m_aPlayers[0].m_aInventory[20], 7);
    // Command 1160 reaches the rules: this difficulty and island only.
    Run(1160, {0, 1, 4});
    EXPECT_EQ(Rules.GetFuelStocks(), 4);
    Run(1160, {0, 2, 6});
    EXPECT_EQ(Rules.GetFuelStocks(), 4);
}
} // namespace

namespace
{
// A quest item that no inventory takes back at a restore lies in the world,
// on a client as on the host, instead of being lost.
TEST_F(GameplayCommandsTest, UntakenQuestItemsGoToTheWorld)
{
    m_Host.m_bStory = true;
    Saves::SPlayerRecord Live;
    Live.m_nQuestItemCount = 2;
    Live.m_aQuestItems[0][0] = 9;  // item 9 x3
    Live.m_aQuestItems[0][2] = 3;
    Live.m_aQuestItems[1][0] = 11; // item 11 x1
    Live.m_aQuestItems[1][2] = 1;
    m_aPlayers[0].m_bTakesItems = false;
    m_aPlayers[0].m_vPosition = {10.0f, 0.0f, 20.0f};
    DropQuestItems(Live, 2); // player 1 takes them
    EXPECT_EQ(m_aPlayers[1].m_aAdded.size(), 2u);
    EXPECT_TRUE(m_Host.m_aDrops.empty());
    m_aPlayers[1].m_bTakesItems = false;
    DropQuestItems(Live, 2);
    ASSERT_EQ(m_Host.m_aDrops.size(), 2u);
    EXPECT_EQ(m_Host.m_aDrops[0].m_nItem, 9);
    EXPECT_EQ(m_Host.m_aDrops[0].m_nCount, 3);
    EXPECT_FLOAT_EQ(m_Host.m_aDrops[1].m_vPoint.z, 20.0f);
}
} // namespace

namespace
{
// A client of a story level sends its character save to the host; the host
// writes the files, with the current level.
TEST_F(GameplayCommandsTest, ClientsSendTheirSaveAndTheHostWritesFiles)
{
    m_Host.m_bStory = true;
    GetLocalPlayerRecord(0).m_nCharacterIndex = 2;
    GetLocalPlayerRecord(1).m_nCharacterIndex = 5;
    m_SessionHost.m_bHostOrOffline = false;
    Run(1030, {0});
    EXPECT_EQ(m_Host.m_asSaves, std::vector<std::string>{"send 5"});
    EXPECT_EQ(Saves::GetCharacterSaveSlot(5).m_nCharacterIndex, 5);
    m_Host.m_asSaves.clear();
    m_SessionHost.m_bHostOrOffline = true;
    Run(1030, {0});
    EXPECT_EQ(m_Host.m_asSaves, std::vector<std::string>{"write 2 5 level"});
    // An entry index outside the eight slots is refused, never used as a slot.
    GetLocalPlayerRecord(1).m_nCharacterIndex = 9;
    m_SessionHost.m_bHostOrOffline = false;
    m_Host.m_asSaves.clear();
    Run(1030, {0});
    EXPECT_TRUE(m_Host.m_asSaves.empty());
    GetLocalPlayerRecord(0).Reset(true);
    GetLocalPlayerRecord(1).Reset(true);
}
} // namespace

// The map image command reads the corner instances' positions into its own
// temporaries: the map keeps copies, still right once other commands ran.
TEST_F(GameplayCommandsTest, MapImageKeepsItsCornersAfterTheCommand)
{
    m_Host.m_aInstances[5] = {-2000.0f, 0.0f, -2000.0f};
    m_Host.m_aInstances[6] = {2000.0f, 0.0f, 2000.0f};
    SVector3 A, B;
    EXPECT_FALSE(m_pSession->GetIslandMap().GetCorners(&A, &B));
    Run(1008, {70000, 5, 6});
    for (int i = 0; i < 4; ++i)
        Run(1036, {i, 100 + i});
    ASSERT_TRUE(m_pSession->GetIslandMap().GetCorners(&A, &B));
    EXPECT_FLOAT_EQ(A.x, -2000.0f);
    EXPECT_FLOAT_EQ(A.z, -2000.0f);
    EXPECT_FLOAT_EQ(B.x, 2000.0f);
    EXPECT_FLOAT_EQ(B.z, 2000.0f);
    // An unknown corner instance leaves the map as it was.
    Run(1008, {70000, 5, 7});
    ASSERT_TRUE(m_pSession->GetIslandMap().GetCorners(&A, &B));
    EXPECT_FLOAT_EQ(B.x, 2000.0f);
}
