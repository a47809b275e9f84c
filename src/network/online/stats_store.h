#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/online/online_types.h"

struct sqlite3;
struct sqlite3_stmt;

// Statistics, achievements and leaderboards of the online layer, kept in an
// SQLite database of the player's data folder. Every write is one transaction
// and every statement is prepared with bound values. A database that cannot be
// opened for writing (damaged, read-only) is reported in the log and the layer
// goes on in memory with whatever the file held; the file itself is left as it is.
namespace Online
{
struct SScoreRecord
{
    std::string m_sBoard;
    UserId m_nUser = 0;
    std::string m_sName;
    int32_t m_nScore = 0;
    std::vector<int32_t> m_aDetails;
};

class COnlineStats
{
public:
    COnlineStats() = default;
    ~COnlineStats();
    COnlineStats(const COnlineStats&) = delete;
    COnlineStats& operator=(const COnlineStats&) = delete;

    // Opens or creates the database. False when the file could not be used for
    // writing (or p_bReadOnly asks not to write it): the layer then runs on an
    // in-memory copy of what the file holds (logged), and StoreStats reports failure.
    bool Open(const std::string& p_sPath, UserId p_nUser, const std::string& p_sName, uint32_t p_nAppId,
              bool p_bReadOnly = false);
    void Close();
    bool IsPersistent() const { return m_bPersistent; }
    UserId GetUserId() const { return m_nUser; }

    // Definitions: only defined statistics and achievements can be read or set.
    // An achievement may unlock by itself once a statistic reaches a threshold.
    void DefineStat(const std::string& p_sName, bool p_bFloat);
    void DefineAchievement(const std::string& p_sName, const std::string& p_sDisplayName,
                           const std::string& p_sStat = std::string(), int32_t p_nThreshold = 0);

    // User statistics and achievements.
    bool RequestCurrentStats();
    bool GetStat(const char* p_szName, int32_t* p_pnValue) const;
    bool GetStat(const char* p_szName, float* p_pfValue) const;
    bool SetStat(const char* p_szName, int32_t p_nValue);
    bool SetStat(const char* p_szName, float p_fValue);
    bool StoreStats();
    bool GetAchievement(const char* p_szName, bool* p_pbAchieved) const;
    bool SetAchievement(const char* p_szName);
    bool ClearAchievement(const char* p_szName);
    // "name" gives the display name; anything else an empty text.
    const char* GetAchievementDisplayAttribute(const char* p_szName, const char* p_szKey) const;
    bool IndicateAchievementProgress(const char* p_szName, uint32_t p_nCurrent, uint32_t p_nMax);

    // Leaderboards (sorted by descending score).
    CallHandle FindLeaderboard(const char* p_szName);
    const char* GetLeaderboardName(LeaderboardHandle p_nBoard) const;
    int GetLeaderboardEntryCount(LeaderboardHandle p_nBoard);
    CallHandle UploadScore(LeaderboardHandle p_nBoard, int32_t p_nMethod, int32_t p_nScore, const int32_t* p_pDetails,
                           int p_nDetailCount);
    // Global: ranks p_nStart..p_nEnd (1-based, inclusive). Around the user: the
    // user's rank + p_nStart .. + p_nEnd. Friends: this user and the players met.
    CallHandle DownloadEntries(LeaderboardHandle p_nBoard, int32_t p_nRequest, int p_nStart, int p_nEnd);
    CallHandle DownloadEntriesForUsers(LeaderboardHandle p_nBoard, const UserId* p_pUsers, int p_nCount);
    bool GetDownloadedEntry(EntriesHandle p_nEntries, int p_nIndex, SLeaderboardEntry* p_pEntry, int32_t* p_pDetails,
                            int p_nDetailMax) const;
    void ReleaseEntries(EntriesHandle p_nEntries);

    // Scores other players posted (a member sends its own). Kept as sent.
    bool StoreRemoteScore(const SScoreRecord& p_Record);
    std::vector<SScoreRecord> GetOwnScores();
    // Names of the players met.
    void RememberUser(UserId p_nUser, const std::string& p_sName);
    std::string GetKnownName(UserId p_nUser);
    // Told of every score this user uploads (the layer hands it to the other members).
    void SetScoreListener(std::function<void(const SScoreRecord&)> p_fnListener) { m_fnScoreListener = std::move(p_fnListener); }

    // Benchmarks and tools: many scores in one transaction.
    bool InsertScoresForTest(const std::string& p_sBoard, const std::vector<SScoreRecord>& p_aRecords);

private:
    struct SStat
    {
        bool m_bFloat = false;
        int32_t m_nValue = 0;
        float m_fValue = 0.0f;
        bool m_bDirty = false;
    };
    struct SAchievement
    {
        std::string m_sDisplayName;
        std::string m_sStat;
        int32_t m_nThreshold = 0;
        bool m_bAchieved = false;
        int64_t m_nUnlockTime = 0;
        bool m_bDirty = false;
    };
    struct SDownloaded
    {
        std::vector<SLeaderboardEntry> m_aEntries;
        std::vector<std::vector<int32_t>> m_aDetails;
    };

    bool OpenFile(const std::string& p_sPath, bool p_bReadOnly);
    bool CreateSchema();
    bool Execute(const char* p_szSql);
    sqlite3_stmt* Prepare(const char* p_szSql);
    void LoadUserValues();
    bool WriteScore(LeaderboardHandle p_nBoard, UserId p_nUser, int32_t p_nScore, const std::vector<int32_t>& p_aDetails);
    bool ReadScore(LeaderboardHandle p_nBoard, UserId p_nUser, int32_t& p_nScore);
    int RankOf(LeaderboardHandle p_nBoard, int32_t p_nScore);
    LeaderboardHandle BoardId(const std::string& p_sName, bool p_bCreate);
    EntriesHandle KeepDownload(SDownloaded&& p_Download);
    void ReadEntries(sqlite3_stmt* p_pStatement, LeaderboardHandle p_nBoard, SDownloaded& p_Out, bool p_bContiguous);
    static size_t FirstOfRank(const SDownloaded& p_Download, size_t p_nIndex);
    void LogError(const char* p_szWhat);

    sqlite3* m_pDb = nullptr;
    bool m_bPersistent = false;
    UserId m_nUser = 0;
    std::string m_sName;
    uint32_t m_nAppId = 0;
    std::map<std::string, SStat> m_Stats;
    std::map<std::string, SAchievement> m_Achievements;
    std::map<EntriesHandle, SDownloaded> m_Downloads;
    EntriesHandle m_nNextEntries = 1;
    std::map<LeaderboardHandle, std::string> m_BoardNames;
    std::function<void(const SScoreRecord&)> m_fnScoreListener;
};

constexpr int kDownloadedSetCapacity = 64; // entry sets kept before the oldest is released
constexpr int kDownloadEntryMax = 5000;    // entries one download returns at most
} // namespace Online
