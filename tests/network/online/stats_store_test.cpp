/*
 * Checks the store for statistics, achievements and leaderboards, which keeps its data in a
 * database file per path and separates it by user id. Each test opens a store, defines or finds
 * what it needs, makes requests and then pumps the dispatcher, because results arrive as queued
 * records and not as return values. The fixture's helpers wrap that request, pump and read
 * sequence, with m_Results holding the latest record of each kind. Log output is captured in a
 * global text so that reported problems can be checked. Reopening the same file shows what was
 * really stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "network/online/callback_dispatcher.h"
#include "network/online/stats_store.h"
#include "platform/log.h"
#include "support/app_process.h"

using namespace Online;

namespace
{
std::string g_sLog;
// The hook takes a plain function pointer with no context argument, so the text has to be
// collected in a global. It is appended, which keeps earlier messages until a test clears them.
void CaptureLog(const char* p_szText)
{
    g_sLog += p_szText;
}

// Target of the callbacks. Records are copied so that a test can look at them after the pump has
// returned. Store results are collected in a list, which also shows how many were delivered, while
// the other kinds keep just the last one.
struct SResults
{
    std::vector<uint32_t> m_aStored;
    SLeaderboardFindResult m_Find;
    SLeaderboardScoreUploaded m_Uploaded;
    SLeaderboardScoresDownloaded m_Downloaded;
    void OnStored(SUserStatsStored* p_pRecord) { m_aStored.push_back(p_pRecord->m_nResult); }
    void OnFind(SLeaderboardFindResult* p_pRecord, bool) { m_Find = *p_pRecord; }
    void OnUploaded(SLeaderboardScoreUploaded* p_pRecord, bool) { m_Uploaded = *p_pRecord; }
    void OnDownloaded(SLeaderboardScoresDownloaded* p_pRecord, bool) { m_Downloaded = *p_pRecord; }
};

class OnlineStats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dispatcher is shared by all tests in the process, so records left by an earlier one
        // must go before this one pumps.
        CCallbackDispatcher::Get().ClearQueue();
        g_sLog.clear();
        SetDebugOutputHook(&CaptureLog);
    }
    void TearDown() override
    {
        // The hook is taken out first, so nothing logged after the test reaches g_sLog.
        SetDebugOutputHook(nullptr);
        CCallbackDispatcher::Get().ClearQueue();
    }
    // Called on each store after Open, also when the file already has values, since definitions
    // belong to the object. The flag marks a float statistic. Kill_Zombie_1000 is tied to
    // ZombiesKilled with a threshold of 1000, while First_Craft has no statistic and is set by
    // hand.
    static void Define(COnlineStats& p_rStats)
    {
        p_rStats.DefineStat("ZombiesKilled", false);
        p_rStats.DefineStat("Distance", true);
        p_rStats.DefineAchievement("Kill_Zombie_1000", "Butcher", "ZombiesKilled", 1000);
        p_rStats.DefineAchievement("First_Craft", "Handyman");
    }
    static int32_t Get(const COnlineStats& p_rStats, const char* p_szName)
    {
        // Starts at -1 so that a failed lookup cannot be mistaken for a statistic that is 0.
        int32_t nValue = -1;
        EXPECT_TRUE(p_rStats.GetStat(p_szName, &nValue)) << p_szName;
        return nValue;
    }
    // Returns 0 when the board was not found. The call result object is local, so the pump has to
    // run before it goes out of scope; the same holds for Upload and Download below.
    LeaderboardHandle FindBoard(COnlineStats& p_rStats, const char* p_szName)
    {
        CCallResult<SLeaderboardFindResult, SResults> sCall;
        sCall.Set(p_rStats.FindLeaderboard(p_szName), &m_Results, &SResults::OnFind);
        CCallbackDispatcher::Get().RunCallbacks();
        return m_Results.m_Find.m_bFound ? m_Results.m_Find.m_nBoard : 0;
    }
    SLeaderboardScoreUploaded Upload(COnlineStats& p_rStats, LeaderboardHandle p_nBoard, int32_t p_nMethod,
                                     int32_t p_nScore, std::vector<int32_t> p_aDetails = {})
    {
        CCallResult<SLeaderboardScoreUploaded, SResults> sCall;
        // Without details the vector is empty and the count passed is 0.
        sCall.Set(p_rStats.UploadScore(p_nBoard, p_nMethod, p_nScore, p_aDetails.data(), static_cast<int>(p_aDetails.size())),
                  &m_Results, &SResults::OnUploaded);
        CCallbackDispatcher::Get().RunCallbacks();
        return m_Results.m_Uploaded;
    }
    SLeaderboardScoresDownloaded Download(COnlineStats& p_rStats, LeaderboardHandle p_nBoard, int32_t p_nRequest,
                                          int p_nStart, int p_nEnd)
    {
        CCallResult<SLeaderboardScoresDownloaded, SResults> sCall;
        sCall.Set(p_rStats.DownloadEntries(p_nBoard, p_nRequest, p_nStart, p_nEnd), &m_Results, &SResults::OnDownloaded);
        CCallbackDispatcher::Get().RunCallbacks();
        return m_Results.m_Downloaded;
    }
    SResults m_Results;
};
} // namespace

TEST_F(OnlineStats, IncrementsUnlockAtThresholdAndPersist)
{
    AppTest::CTempFolder sFolder;
    const std::string sPath = sFolder.File("stats.db");
    {
        // The inner block ends this store before the next one opens the file, so the later checks
        // read from disk and not from memory.
        COnlineStats sStats;
        ASSERT_TRUE(sStats.Open(sPath, 1001, "Alpha", 7));
        Define(sStats);
        CCallback<SUserStatsStored, SResults> sStored(&m_Results, &SResults::OnStored);
        EXPECT_EQ(Get(sStats, "ZombiesKilled"), 0);
        int32_t nUnknown = 0;
        float fValue = 0.0f;
        EXPECT_FALSE(sStats.GetStat("NoSuchStat", &nUnknown));
        EXPECT_FALSE(sStats.SetStat("NoSuchStat", 1));
        // The literal's type picks the overload: 3 is an integer and is refused for a float
        // statistic, 2.5f is accepted.
        EXPECT_FALSE(sStats.SetStat("Distance", 3)); // a float statistic
        EXPECT_TRUE(sStats.SetStat("Distance", 2.5f));
        EXPECT_TRUE(sStats.GetStat("Distance", &fValue));
        EXPECT_FLOAT_EQ(fValue, 2.5f);

        ASSERT_TRUE(sStats.SetStat("ZombiesKilled", Get(sStats, "ZombiesKilled") + 250));
        EXPECT_TRUE(sStats.IndicateAchievementProgress("Kill_Zombie_1000", 250, 1000));
        EXPECT_NE(g_sLog.find("Achievement: Kill_Zombie_1000 [250 / 1000]"), std::string::npos) << g_sLog;
        EXPECT_TRUE(sStats.StoreStats());
        // Starts as true so that the call must really write false. At 250 of 1000 the achievement
        // stays locked even after a store.
        bool bAchieved = true;
        ASSERT_TRUE(sStats.GetAchievement("Kill_Zombie_1000", &bAchieved));
        EXPECT_FALSE(bAchieved);
        EXPECT_TRUE(m_Results.m_aStored.empty()); // delivered by the pump only
        CCallbackDispatcher::Get().RunCallbacks();
        EXPECT_EQ(m_Results.m_aStored, std::vector<uint32_t>({e_ResultOk}));

        // 250 + 750 reaches exactly 1000, which is enough to unlock; the threshold need not be
        // passed.
        ASSERT_TRUE(sStats.SetStat("ZombiesKilled", Get(sStats, "ZombiesKilled") + 750));
        EXPECT_TRUE(sStats.StoreStats());
        ASSERT_TRUE(sStats.GetAchievement("Kill_Zombie_1000", &bAchieved));
        EXPECT_TRUE(bAchieved);
        // Progress is refused once the achievement is unlocked.
        EXPECT_FALSE(sStats.IndicateAchievementProgress("Kill_Zombie_1000", 1000, 1000));
        EXPECT_STREQ(sStats.GetAchievementDisplayAttribute("Kill_Zombie_1000", "name"), "Butcher");
        EXPECT_STREQ(sStats.GetAchievementDisplayAttribute("Kill_Zombie_1000", "desc"), "");
        EXPECT_FALSE(sStats.SetAchievement("Nope"));
        EXPECT_TRUE(sStats.SetAchievement("First_Craft"));
        // Set but not stored: lost with the session, as the service would.
    }
    COnlineStats sStats;
    ASSERT_TRUE(sStats.Open(sPath, 1001, "Alpha", 7));
    Define(sStats);
    EXPECT_EQ(Get(sStats, "ZombiesKilled"), 1000);
    bool bAchieved = false;
    ASSERT_TRUE(sStats.GetAchievement("Kill_Zombie_1000", &bAchieved));
    EXPECT_TRUE(bAchieved);
    ASSERT_TRUE(sStats.GetAchievement("First_Craft", &bAchieved));
    EXPECT_FALSE(bAchieved);
    // Another user of the same file starts from zero.
    COnlineStats sOther;
    // Both stores have the same file open at this point, and rows are kept apart by the user id.
    ASSERT_TRUE(sOther.Open(sPath, 1002, "Beta", 7));
    Define(sOther);
    EXPECT_EQ(Get(sOther, "ZombiesKilled"), 0);
}

TEST_F(OnlineStats, DamagedOrReadOnlyDatabaseIsReportedAndTheGameGoesOn)
{
    AppTest::CTempFolder sFolder;
    const std::string sPath = sFolder.File("stats.db");
    {
        COnlineStats sStats;
        ASSERT_TRUE(sStats.Open(sPath, 1001, "Alpha", 7));
        Define(sStats);
        sStats.SetStat("ZombiesKilled", 42);
        ASSERT_TRUE(sStats.StoreStats());
    }
    // Drops the success record queued by the store above; otherwise it would reach the callback
    // registered next and the list would hold more than the one failure expected below.
    CCallbackDispatcher::Get().ClearQueue();
    CCallback<SUserStatsStored, SResults> sStored(&m_Results, &SResults::OnStored);

    // Read-only: what was committed is there, new values live in memory and
    // the store reports that they were not kept.
    {
        COnlineStats sStats;
        // The last argument asks for read-only use. Open returns false, yet the object stays
        // usable, which the following lines depend on.
        EXPECT_FALSE(sStats.Open(sPath, 1001, "Alpha", 7, true));
        EXPECT_NE(g_sLog.find("cannot be written"), std::string::npos) << g_sLog;
        Define(sStats);
        EXPECT_EQ(Get(sStats, "ZombiesKilled"), 42);
        sStats.SetStat("ZombiesKilled", 43);
        // The failure is told twice: by the return value at once, and by a queued record with
        // e_ResultFail at the next pump.
        EXPECT_FALSE(sStats.StoreStats());
        EXPECT_EQ(Get(sStats, "ZombiesKilled"), 43);
        CCallbackDispatcher::Get().RunCallbacks();
        EXPECT_EQ(m_Results.m_aStored, std::vector<uint32_t>({e_ResultFail}));
    }
    {
        COnlineStats sStats;
        // Opened for writing again, the file still has 42, so 43 was kept in memory alone.
        ASSERT_TRUE(sStats.Open(sPath, 1001, "Alpha", 7));
        Define(sStats);
        EXPECT_EQ(Get(sStats, "ZombiesKilled"), 42);
    }

    // Damaged: reported, the file is left as it was, the session goes on.
    std::vector<unsigned char> aGarbage(4096);
    for (size_t i = 0; i < aGarbage.size(); ++i)
        aGarbage[i] = static_cast<unsigned char>(i * 31 + 7);
    // The "-wal" and "-shm" files are SQLite's write-ahead log and its index. They are removed
    // too, so that no earlier pages are left beside the garbage.
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, aGarbage));
    ::unlink((sPath + "-wal").c_str());
    ::unlink((sPath + "-shm").c_str());
    // The read-only part has already logged something, so the text is cleared to make sure that
    // the message checked below comes from this Open.
    g_sLog.clear();
    COnlineStats sStats;
    EXPECT_FALSE(sStats.Open(sPath, 1001, "Alpha", 7));
    EXPECT_FALSE(g_sLog.empty());
    Define(sStats);
    EXPECT_TRUE(sStats.SetStat("ZombiesKilled", 5));
    EXPECT_EQ(Get(sStats, "ZombiesKilled"), 5);
    // Leaderboards must work without a usable file as well, so finding a board and uploading to it
    // both succeed here.
    const LeaderboardHandle nBoard = FindBoard(sStats, "Solo - Challenge 1");
    ASSERT_NE(nBoard, 0u);
    EXPECT_TRUE(Upload(sStats, nBoard, e_UploadForceUpdate, 10).m_bSuccess);
    EXPECT_EQ(AppTest::ReadBinaryFile(sPath), aGarbage);
}

TEST_F(OnlineStats, LeaderboardsKeepBestRankAndShowPlayersMet)
{
    AppTest::CTempFolder sFolder;
    COnlineStats sStats;
    ASSERT_TRUE(sStats.Open(sFolder.File("stats.db"), 1001, "Alpha", 7));
    // The database is new and has no boards, yet a name that is not empty gets a usable handle. An
    // empty name gives 0.
    const LeaderboardHandle nBoard = FindBoard(sStats, "Deaths - Island 01");
    ASSERT_NE(nBoard, 0u);
    EXPECT_EQ(FindBoard(sStats, ""), 0u);
    EXPECT_STREQ(sStats.GetLeaderboardName(nBoard), "Deaths - Island 01");

    SLeaderboardScoreUploaded sUp = Upload(sStats, nBoard, e_UploadKeepBest, 100, {5, 6});
    EXPECT_TRUE(sUp.m_bSuccess);
    EXPECT_TRUE(sUp.m_bScoreChanged);
    EXPECT_EQ(sUp.m_nGlobalRankNew, 1);
    EXPECT_FALSE(Upload(sStats, nBoard, e_UploadKeepBest, 90).m_bSuccess); // does not beat it
    EXPECT_TRUE(Upload(sStats, nBoard, e_UploadKeepBest, 120, {7, 8}).m_bSuccess);
    // Method 9 is none of the known upload methods, and 999 in the next check is no handle that
    // was given out.
    EXPECT_FALSE(Upload(sStats, nBoard, 9, 1).m_bSuccess);
    EXPECT_FALSE(Upload(sStats, 999, e_UploadForceUpdate, 1).m_bSuccess);

    // Scores the players met sent, and one of a stranger put in directly.
    SScoreRecord sBeta{"Deaths - Island 01", 1002, "Beta", 150, {1, 2}};
    EXPECT_TRUE(sStats.StoreRemoteScore(sBeta));
    SScoreRecord sSelf{"Deaths - Island 01", 1001, "Alpha", 999, {}};
    EXPECT_FALSE(sStats.StoreRemoteScore(sSelf)); // nobody else writes this user's score
    // Inserting directly adds the score without making user 1003 a player met, which the friends
    // request below relies on. The record's own board name stays empty because the board is named
    // by the first argument.
    ASSERT_TRUE(sStats.InsertScoresForTest("Deaths - Island 01", {SScoreRecord{"", 1003, "", 50, {}}}));
    EXPECT_EQ(sStats.GetLeaderboardEntryCount(nBoard), 3);
    EXPECT_EQ(sStats.GetKnownName(1002), "Beta");

    // The board now holds 150 for user 1002, 120 for 1001 and 50 for 1003, in that order.
    // Positions in the request start at 1, while the index given to GetDownloadedEntry starts at
    // 0.
    SLeaderboardScoresDownloaded sGlobal = Download(sStats, nBoard, e_EntriesGlobal, 1, 10);
    ASSERT_EQ(sGlobal.m_nEntryCount, 3);
    SLeaderboardEntry sEntry;
    int32_t aDetails[2] = {};
    ASSERT_TRUE(sStats.GetDownloadedEntry(sGlobal.m_nEntries, 0, &sEntry, aDetails, 2));
    EXPECT_EQ(sEntry.m_nUser, 1002u);
    EXPECT_EQ(sEntry.m_nGlobalRank, 1);
    EXPECT_EQ(sEntry.m_nDetailCount, 2);
    EXPECT_EQ(aDetails[1], 2);
    ASSERT_TRUE(sStats.GetDownloadedEntry(sGlobal.m_nEntries, 1, &sEntry, aDetails, 2));
    EXPECT_EQ(sEntry.m_nUser, 1001u);
    EXPECT_EQ(sEntry.m_nScore, 120);
    EXPECT_EQ(sEntry.m_nGlobalRank, 2);
    EXPECT_EQ(aDetails[0], 7);
    // Three entries were downloaded, so the valid indexes are 0 to 2.
    EXPECT_FALSE(sStats.GetDownloadedEntry(sGlobal.m_nEntries, 3, &sEntry, aDetails, 2));
    EXPECT_FALSE(sStats.GetDownloadedEntry(sGlobal.m_nEntries, -1, &sEntry, aDetails, 2));

    // Both ends of the range are included, so 2 to 2 is one entry; a start beyond the end, such as
    // 5 to 3, gives none.
    EXPECT_EQ(Download(sStats, nBoard, e_EntriesGlobal, 2, 2).m_nEntryCount, 1);
    EXPECT_EQ(Download(sStats, nBoard, e_EntriesGlobal, 5, 3).m_nEntryCount, 0);
    EXPECT_EQ(Download(sStats, nBoard, e_EntriesFriends, 0, 0).m_nEntryCount, 2); // the stranger is not met
    // Here the range is relative to the user: at rank 2, -1 to 1 covers ranks 1 to 3.
    EXPECT_EQ(Download(sStats, nBoard, e_EntriesAroundUser, -1, 1).m_nEntryCount, 3);

    // Only this user's scores are returned, with the better upload and its details in place of the
    // first.
    const std::vector<SScoreRecord> aOwn = sStats.GetOwnScores();
    ASSERT_EQ(aOwn.size(), 1u);
    EXPECT_EQ(aOwn[0].m_nScore, 120);
    EXPECT_EQ(aOwn[0].m_aDetails, std::vector<int32_t>({7, 8}));
}

// Ranks of a window that starts inside a group of equal scores.
TEST_F(OnlineStats, RanksCountEveryScoreAbove)
{
    AppTest::CTempFolder sFolder;
    COnlineStats sStats;
    // User 1 has no score on this board, so the ranks depend on the inserted scores alone.
    ASSERT_TRUE(sStats.Open(sFolder.File("stats.db"), 1, "Self", 7));
    std::vector<SScoreRecord> aScores;
    const int32_t aValues[] = {500, 100, 100, 100, 100, 90, 90, 80};
    for (size_t i = 0; i < sizeof(aValues) / sizeof(aValues[0]); ++i)
        aScores.push_back(SScoreRecord{"", 100 + i, "", aValues[i], {}});
    ASSERT_TRUE(sStats.InsertScoresForTest("Solo - Challenge 2", aScores));
    const LeaderboardHandle nBoard = FindBoard(sStats, "Solo - Challenge 2");
    // Positions 4 to 8 hold 100, 100, 90, 90 and 80. One score is above 100, so its rank is 2;
    // five are above 90, giving 6; seven are above 80, giving 8. Counting only inside the window
    // would start at 1 and miss the three rows before it.
    const int32_t aExpected[] = {2, 2, 6, 6, 8};
    const SLeaderboardScoresDownloaded sDown = Download(sStats, nBoard, e_EntriesGlobal, 4, 8);
    ASSERT_EQ(sDown.m_nEntryCount, 5);
    for (int i = 0; i < 5; ++i)
    {
        SLeaderboardEntry sEntry;
        // A caller that does not want the details may pass null with a capacity of 0.
        ASSERT_TRUE(sStats.GetDownloadedEntry(sDown.m_nEntries, i, &sEntry, nullptr, 0));
        EXPECT_EQ(sEntry.m_nGlobalRank, aExpected[i]) << i;
    }
}
