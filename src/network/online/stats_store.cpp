/*
 * Keeps a user's statistics, achievements and leaderboard scores in an SQLite database, and falls
 * back to one in memory when the file cannot be used. Statistics and achievements are defined by
 * name, filled from the tables, changed in memory with a dirty mark and written back together by
 * StoreStats. Leaderboard scores go straight to the tables, and a board handle is accepted only
 * once BoardId has entered it in m_BoardNames. Results are posted through CCallbackDispatcher;
 * downloaded entries wait in m_Downloads under a handle until they are released, pushed out by
 * newer sets or dropped by Close.
 */
#include "network/online/stats_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sqlite3.h>

#include "network/online/callback_dispatcher.h"
#include "network/online/online_wire.h"
#include "network/online/online_log.h"
#include "platform/outside_file.h"

namespace Online
{
namespace
{
// Statements end with their finalisation, whatever happens.
class CStatement
{
public:
    explicit CStatement(sqlite3_stmt* p_pStatement) : m_pStatement(p_pStatement) {}
    // Finalising a null statement does nothing, so a failed Prepare may be wrapped as well.
    ~CStatement() { sqlite3_finalize(m_pStatement); }
    // A copy would finalise the same statement twice.
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* Get() const { return m_pStatement; }
    explicit operator bool() const { return m_pStatement != nullptr; }

private:
    sqlite3_stmt* m_pStatement;
};

// Four bytes for each value and no count in front: three details make a 12-byte blob, and the
// length alone tells UnpackDetails how many there are.
std::vector<uint8_t> PackDetails(const std::vector<int32_t>& p_aDetails)
{
    COnlineWriter sWriter;
    for (int32_t nValue : p_aDetails)
        sWriter.I32(nValue);
    return sWriter.Bytes();
}

// A blob that is absent, not a multiple of 4 long or above kDetailCapacity values gives an empty
// list, so 10 bytes yield no details rather than two and a rest.
std::vector<int32_t> UnpackDetails(const void* p_pBlob, int p_nBytes)
{
    std::vector<int32_t> aDetails;
    if (p_pBlob == nullptr || p_nBytes <= 0 || p_nBytes % 4 != 0 || p_nBytes / 4 > kDetailCapacity)
        return aDetails;
    COnlineReader sReader(static_cast<const uint8_t*>(p_pBlob), static_cast<size_t>(p_nBytes));
    int32_t nValue = 0;
    // The reader refuses once fewer than four bytes are left, which ends the loop.
    while (sReader.I32(nValue))
        aDetails.push_back(nValue);
    return aDetails;
}

// Accepts 1 to kLeaderboardNameMax bytes without control characters below 0x20. The cast to
// unsigned lets UTF-8 bytes through, which could otherwise be negative and fail the comparison.
bool IsValidBoardName(const char* p_szName)
{
    if (p_szName == nullptr)
        return false;
    const size_t nLength = std::strlen(p_szName);
    if (nLength == 0 || nLength > static_cast<size_t>(kLeaderboardNameMax))
        return false;
    for (size_t i = 0; i < nLength; ++i)
        if (static_cast<unsigned char>(p_szName[i]) < 0x20)
            return false;
    return true;
}

// IF NOT EXISTS lets this run at each opening and over a copied database, adding only what is
// lacking. The key (board, user) allows one score per player and board, which the INSERT OR
// REPLACE in WriteScore relies on. SQLite numbers new boards from 1, which leaves 0 free to mean
// "no board". The index serves the counting in RankOf and the ordered downloads.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS stats(user INTEGER NOT NULL, name TEXT NOT NULL, ivalue INTEGER, fvalue REAL,"
    " PRIMARY KEY(user, name));"
    "CREATE TABLE IF NOT EXISTS achievements(user INTEGER NOT NULL, name TEXT NOT NULL, unlocked INTEGER NOT NULL,"
    " unlock_time INTEGER NOT NULL, PRIMARY KEY(user, name));"
    "CREATE TABLE IF NOT EXISTS boards(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS scores(board INTEGER NOT NULL, user INTEGER NOT NULL, score INTEGER NOT NULL,"
    " details BLOB, PRIMARY KEY(board, user));"
    "CREATE INDEX IF NOT EXISTS scores_by_rank ON scores(board, score DESC);"
    "CREATE TABLE IF NOT EXISTS users(user INTEGER PRIMARY KEY, name TEXT NOT NULL);";
} // namespace

COnlineStats::~COnlineStats()
{
    Close();
}

// sqlite3_errmsg tells of the latest call on the connection, so call this before any other
// statement runs.
void COnlineStats::LogError(const char* p_szWhat)
{
    OnlineLog("Online statistics: %s: %s", p_szWhat, m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : "no database");
}

bool COnlineStats::Execute(const char* p_szSql)
{
    char* szError = nullptr;
    const int nResult = sqlite3_exec(m_pDb, p_szSql, nullptr, nullptr, &szError);
    if (nResult != SQLITE_OK)
    {
        OnlineLog("Online statistics: %s", szError != nullptr ? szError : "error");
        // SQLite allocates the message, so it has to be given back with sqlite3_free.
        sqlite3_free(szError);
        return false;
    }
    return true;
}

// The caller owns the statement and hands it to a CStatement. Null means that there is no database
// or that the SQL failed, and is already logged.
sqlite3_stmt* COnlineStats::Prepare(const char* p_szSql)
{
    sqlite3_stmt* pStatement = nullptr;
    if (m_pDb == nullptr || sqlite3_prepare_v2(m_pDb, p_szSql, -1, &pStatement, nullptr) != SQLITE_OK)
    {
        LogError("a statement cannot be prepared");
        return nullptr;
    }
    return pStatement;
}

bool COnlineStats::CreateSchema()
{
    return Execute(kSchema);
}

// True only when the file itself is open and writable. False covers both a working database in
// memory and none at all; m_pDb tells the two apart.
bool COnlineStats::OpenFile(const std::string& p_sPath, bool p_bReadOnly)
{
    sqlite3* pFile = nullptr;
    // SQLite opens the file and its journals by name and would wait on a
    // FIFO: anything there but a regular file keeps the statistics in memory.
    bool bUsable = true;
    for (const char* szSuffix : {"", "-journal", "-wal", "-shm"})
    {
        const std::string sName = p_sPath + szSuffix;
        // After the first name that fails, the rest are not checked, so a single line is logged.
        if (bUsable && !CheckOutsideFile(sName, true))
        {
            OnlineLog("Online statistics: \"%s\" cannot be opened: %s; going on in memory", sName.c_str(),
                      std::strerror(errno));
            bUsable = false;
        }
    }
    if (bUsable && p_bReadOnly)
    {
        if (sqlite3_open_v2(p_sPath.c_str(), &pFile, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)  // outside-file: SQLite, after CheckOutsideFile above
        {
            // sqlite3_open_v2 can hand back a connection even when it fails, and that one has to
            // be closed too.
            sqlite3_close(pFile);
            pFile = nullptr;
        }
    }
    else if (bUsable &&
             sqlite3_open_v2(p_sPath.c_str(), &pFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)  // outside-file: SQLite, after CheckOutsideFile above
    {
        // The message belongs to the connection, so it is logged before the close.
        OnlineLog("Online statistics: \"%s\" cannot be opened: %s", p_sPath.c_str(),
                 pFile != nullptr ? sqlite3_errmsg(pFile) : "out of memory");
        sqlite3_close(pFile);
        pFile = nullptr;
        // Opened read-only, the committed data is still there to copy.
        if (sqlite3_open_v2(p_sPath.c_str(), &pFile, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)  // outside-file: SQLite, after CheckOutsideFile above
        {
            sqlite3_close(pFile);
            pFile = nullptr;
        }
    }
    if (pFile != nullptr)
    {
        // Waits up to 2000 ms for another connection's lock instead of failing at once.
        sqlite3_busy_timeout(pFile, 2000);
        // Set before the file is accepted because CreateSchema and Execute work on m_pDb.
        m_pDb = pFile;
        // SQLite may open a write-protected file read-only although writing was asked for, so a
        // successful open is not proof enough.
        const bool bReadOnly = sqlite3_db_readonly(pFile, "main") == 1;
        if (!bReadOnly && CreateSchema() && Execute("PRAGMA journal_mode=WAL;") && Execute("PRAGMA synchronous=NORMAL;"))
            return true;
        OnlineLog("Online statistics: \"%s\" cannot be written%s; going on in memory", p_sPath.c_str(),
                 bReadOnly ? " (read-only)" : "");
        // Only the member is cleared; pFile stays open as the source of the copy below.
        m_pDb = nullptr;
    }
    // In memory, with a copy of what the file holds when it can be read.
    sqlite3* pMemory = nullptr;
    if (sqlite3_open(":memory:", &pMemory) != SQLITE_OK)  // outside-file: in memory, no file
    {
        sqlite3_close(pMemory);
        sqlite3_close(pFile);
        return false;
    }
    if (pFile != nullptr)
    {
        // The destination comes first, then the source.
        sqlite3_backup* pBackup = sqlite3_backup_init(pMemory, "main", pFile, "main");
        bool bCopied = false;
        if (pBackup != nullptr)
        {
            // -1 copies the remaining pages in one step, and only SQLITE_DONE means that the copy
            // is complete. The backup has to be finished before either connection is closed.
            bCopied = sqlite3_backup_step(pBackup, -1) == SQLITE_DONE;
            sqlite3_backup_finish(pBackup);
        }
        if (!bCopied)
            OnlineLog("Online statistics: \"%s\" cannot be read (damaged?); starting empty", p_sPath.c_str());
        sqlite3_close(pFile);
    }
    m_pDb = pMemory;
    // Adds tables that the copied file did not have yet, and shows whether the copy can be used at
    // all.
    if (!CreateSchema())
    {
        // A damaged copy: start from an empty database.
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        if (sqlite3_open(":memory:", &m_pDb) != SQLITE_OK || !CreateSchema())  // outside-file: in memory, no file
            return false;
    }
    // The database in memory works, but nothing in it outlives the session, so it does not count
    // as persistent.
    return false;
}

// Returns whether changes will be kept on disk, not whether the object is usable: after false,
// statistics and boards may still work in memory.
bool COnlineStats::Open(const std::string& p_sPath, UserId p_nUser, const std::string& p_sName, uint32_t p_nAppId,
                        bool p_bReadOnly)
{
    // Drops what belongs to an earlier database. The definitions in m_Stats and m_Achievements
    // stay, so those made before Open get their stored values below.
    Close();
    // Set before LoadUserValues, which selects its rows by m_nUser.
    m_nUser = p_nUser;
    m_sName = p_sName;
    m_nAppId = p_nAppId;
    m_bPersistent = OpenFile(p_sPath, p_bReadOnly);
    if (m_pDb != nullptr)
    {
        LoadUserValues();
        // Puts the user into the users table as well, so that the friends download includes the
        // user's own score.
        RememberUser(p_nUser, p_sName);
    }
    return m_bPersistent;
}

// May be called again or without an open database. Board ids belong to one database, so they go
// with it and boards have to be found again after the next Open.
void COnlineStats::Close()
{
    m_Downloads.clear();
    m_BoardNames.clear();
    // sqlite3_close refuses while a statement is still alive; the CStatement scopes have ended
    // them by now.
    if (m_pDb != nullptr)
        sqlite3_close(m_pDb);
    m_pDb = nullptr;
    m_bPersistent = false;
}

// The first definition of a name decides its type; a later one with the other type is ignored.
void COnlineStats::DefineStat(const std::string& p_sName, bool p_bFloat)
{
    if (p_sName.empty() || m_Stats.count(p_sName) != 0)
        return;
    SStat& rStat = m_Stats[p_sName];
    rStat.m_bFloat = p_bFloat;
    // The entry was just added with its initial value, so the stored one has to be fetched now if
    // a database is open. Before Open this does nothing.
    LoadUserValues();
}

// Unlike DefineStat, a second call replaces the display name, the statistic and the threshold,
// while the unlocked state stays. Without a statistic name only SetAchievement unlocks it.
void COnlineStats::DefineAchievement(const std::string& p_sName, const std::string& p_sDisplayName,
                                     const std::string& p_sStat, int32_t p_nThreshold)
{
    if (p_sName.empty())
        return;
    SAchievement& rAchievement = m_Achievements[p_sName];
    rAchievement.m_sDisplayName = p_sDisplayName;
    rAchievement.m_sStat = p_sStat;
    rAchievement.m_nThreshold = p_nThreshold;
    LoadUserValues();
}

// Copies this user's rows into the defined entries. Rows with an undefined name are passed over,
// and an entry without a row keeps the value it has.
void COnlineStats::LoadUserValues()
{
    if (m_pDb == nullptr)
        return;
    CStatement sStats(Prepare("SELECT name, ivalue, fvalue FROM stats WHERE user = ?1"));
    if (sStats)
    {
        // SQLite integers are signed 64-bit, so ids are cast when bound and cast back when read in
        // ReadEntries.
        sqlite3_bind_int64(sStats.Get(), 1, static_cast<sqlite3_int64>(m_nUser));
        while (sqlite3_step(sStats.Get()) == SQLITE_ROW)
        {
            const char* szName = reinterpret_cast<const char*>(sqlite3_column_text(sStats.Get(), 0));
            auto it = szName != nullptr ? m_Stats.find(szName) : m_Stats.end();
            // A dirty entry holds a change that StoreStats has not written yet; loading the row
            // over it would lose that change.
            if (it == m_Stats.end() || it->second.m_bDirty)
                continue;
            it->second.m_nValue = sqlite3_column_int(sStats.Get(), 1);
            it->second.m_fValue = static_cast<float>(sqlite3_column_double(sStats.Get(), 2));
        }
    }
    CStatement sAchievements(Prepare("SELECT name, unlocked, unlock_time FROM achievements WHERE user = ?1"));
    if (sAchievements)
    {
        sqlite3_bind_int64(sAchievements.Get(), 1, static_cast<sqlite3_int64>(m_nUser));
        while (sqlite3_step(sAchievements.Get()) == SQLITE_ROW)
        {
            const char* szName = reinterpret_cast<const char*>(sqlite3_column_text(sAchievements.Get(), 0));
            auto it = szName != nullptr ? m_Achievements.find(szName) : m_Achievements.end();
            if (it == m_Achievements.end() || it->second.m_bDirty)
                continue;
            it->second.m_bAchieved = sqlite3_column_int(sAchievements.Get(), 1) != 0;
            it->second.m_nUnlockTime = sqlite3_column_int64(sAchievements.Get(), 2);
        }
    }
}

// Answers through a posted callback, not the return value. The result is e_ResultOk even without a
// database; the values in memory then stand.
bool COnlineStats::RequestCurrentStats()
{
    LoadUserValues();
    SUserStatsReceived sRecord;
    sRecord.m_nGameId = m_nAppId;
    sRecord.m_nResult = e_ResultOk;
    sRecord.m_nUser = m_nUser;
    CCallbackDispatcher::Get().PostCallback(sRecord);
    return true;
}

// The overload has to match the defined type: asking for a float statistic as an integer fails
// instead of converting. On false the output is left untouched.
bool COnlineStats::GetStat(const char* p_szName, int32_t* p_pnValue) const
{
    auto it = p_szName != nullptr ? m_Stats.find(p_szName) : m_Stats.end();
    if (it == m_Stats.end() || it->second.m_bFloat || p_pnValue == nullptr)
        return false;
    *p_pnValue = it->second.m_nValue;
    return true;
}

bool COnlineStats::GetStat(const char* p_szName, float* p_pfValue) const
{
    auto it = p_szName != nullptr ? m_Stats.find(p_szName) : m_Stats.end();
    if (it == m_Stats.end() || !it->second.m_bFloat || p_pfValue == nullptr)
        return false;
    *p_pfValue = it->second.m_fValue;
    return true;
}

// Changes memory only; the dirty mark is what makes StoreStats write the row and LoadUserValues
// leave it alone.
bool COnlineStats::SetStat(const char* p_szName, int32_t p_nValue)
{
    auto it = p_szName != nullptr ? m_Stats.find(p_szName) : m_Stats.end();
    if (it == m_Stats.end() || it->second.m_bFloat)
        return false;
    it->second.m_nValue = p_nValue;
    it->second.m_bDirty = true;
    return true;
}

bool COnlineStats::SetStat(const char* p_szName, float p_fValue)
{
    auto it = p_szName != nullptr ? m_Stats.find(p_szName) : m_Stats.end();
    if (it == m_Stats.end() || !it->second.m_bFloat)
        return false;
    it->second.m_fValue = p_fValue;
    it->second.m_bDirty = true;
    return true;
}

// Tells the state in memory, so an unlock shows here before StoreStats has saved it.
bool COnlineStats::GetAchievement(const char* p_szName, bool* p_pbAchieved) const
{
    auto it = p_szName != nullptr ? m_Achievements.find(p_szName) : m_Achievements.end();
    if (it == m_Achievements.end() || p_pbAchieved == nullptr)
        return false;
    *p_pbAchieved = it->second.m_bAchieved;
    return true;
}

// Unlocking twice also returns true, but keeps the first unlock time and does not mark the entry
// dirty again. False means that the name is not defined.
bool COnlineStats::SetAchievement(const char* p_szName)
{
    auto it = p_szName != nullptr ? m_Achievements.find(p_szName) : m_Achievements.end();
    if (it == m_Achievements.end())
        return false;
    if (!it->second.m_bAchieved)
    {
        it->second.m_bAchieved = true;
        it->second.m_nUnlockTime = static_cast<int64_t>(std::time(nullptr));
        it->second.m_bDirty = true;
        OnlineLog("Achievement unlocked: %s", p_szName);
    }
    return true;
}

// The row is kept and written as locked at the next StoreStats. If the achievement has a statistic
// that still meets its threshold, that same StoreStats unlocks it again first.
bool COnlineStats::ClearAchievement(const char* p_szName)
{
    auto it = p_szName != nullptr ? m_Achievements.find(p_szName) : m_Achievements.end();
    if (it == m_Achievements.end())
        return false;
    it->second.m_bAchieved = false;
    it->second.m_nUnlockTime = 0;
    it->second.m_bDirty = true;
    return true;
}

// Only the key "name" is answered. The pointer leads into the map entry, so a new
// DefineAchievement for the same name can invalidate it.
const char* COnlineStats::GetAchievementDisplayAttribute(const char* p_szName, const char* p_szKey) const
{
    auto it = p_szName != nullptr ? m_Achievements.find(p_szName) : m_Achievements.end();
    if (it == m_Achievements.end() || p_szKey == nullptr || std::strcmp(p_szKey, "name") != 0)
        return "";
    return it->second.m_sDisplayName.c_str();
}

// Writes a log line and stores nothing. 30 of 100 is shown; 100 of 100 returns false, as
// completion goes through SetAchievement or a threshold.
bool COnlineStats::IndicateAchievementProgress(const char* p_szName, uint32_t p_nCurrent, uint32_t p_nMax)
{
    auto it = p_szName != nullptr ? m_Achievements.find(p_szName) : m_Achievements.end();
    if (it == m_Achievements.end() || it->second.m_bAchieved || p_nMax == 0 || p_nCurrent >= p_nMax)
        return false;
    OnlineLog("Achievement: %s [%u / %u]", p_szName, p_nCurrent, p_nMax);
    return true;
}

// Applies the thresholds, writes the dirty entries in one transaction and posts the outcome.
// Either the whole set of changes reaches the tables or none of it does.
bool COnlineStats::StoreStats()
{
    // Thresholds first: a statistic that reached one unlocks its achievement.
    for (auto& rEntry : m_Achievements)
    {
        SAchievement& rAchievement = rEntry.second;
        if (rAchievement.m_bAchieved || rAchievement.m_sStat.empty())
            continue;
        // An achievement may name a statistic that is not defined; it then waits until it is.
        auto itStat = m_Stats.find(rAchievement.m_sStat);
        if (itStat == m_Stats.end())
            continue;
        const double dValue = itStat->second.m_bFloat ? itStat->second.m_fValue : itStat->second.m_nValue;
        // Reaching the threshold is enough: with 10, a value of 10 unlocks and 9 does not.
        // SetAchievement changes an existing entry without inserting, so this loop over the map
        // stays valid, and its dirty mark gets the unlock written below.
        if (dValue >= rAchievement.m_nThreshold)
            SetAchievement(rEntry.first.c_str());
    }
    // IMMEDIATE takes the write lock now, so a database locked by others fails here and not
    // halfway through the rows. Without a database the code goes on to report the failure.
    bool bOk = m_pDb != nullptr && Execute("BEGIN IMMEDIATE;");
    if (bOk)
    {
        CStatement sStat(Prepare("INSERT OR REPLACE INTO stats(user, name, ivalue, fvalue) VALUES(?1, ?2, ?3, ?4)"));
        CStatement sAch(Prepare(
            "INSERT OR REPLACE INTO achievements(user, name, unlocked, unlock_time) VALUES(?1, ?2, ?3, ?4)"));
        bOk = sStat && sAch;
        for (auto it = m_Stats.begin(); bOk && it != m_Stats.end(); ++it)
        {
            if (!it->second.m_bDirty)
                continue;
            // A statement that has been stepped has to be reset before it takes new values.
            sqlite3_reset(sStat.Get());
            sqlite3_bind_int64(sStat.Get(), 1, static_cast<sqlite3_int64>(m_nUser));
            sqlite3_bind_text(sStat.Get(), 2, it->first.c_str(), -1, SQLITE_TRANSIENT);
            // Both value columns are written whatever the type; LoadUserValues reads both and the
            // getters choose by m_bFloat.
            sqlite3_bind_int(sStat.Get(), 3, it->second.m_nValue);
            sqlite3_bind_double(sStat.Get(), 4, it->second.m_fValue);
            bOk = sqlite3_step(sStat.Get()) == SQLITE_DONE;
        }
        for (auto it = m_Achievements.begin(); bOk && it != m_Achievements.end(); ++it)
        {
            if (!it->second.m_bDirty)
                continue;
            sqlite3_reset(sAch.Get());
            sqlite3_bind_int64(sAch.Get(), 1, static_cast<sqlite3_int64>(m_nUser));
            sqlite3_bind_text(sAch.Get(), 2, it->first.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(sAch.Get(), 3, it->second.m_bAchieved ? 1 : 0);
            sqlite3_bind_int64(sAch.Get(), 4, it->second.m_nUnlockTime);
            bOk = sqlite3_step(sAch.Get()) == SQLITE_DONE;
        }
        if (bOk)
            bOk = Execute("COMMIT;");
        // Reached by a failed prepare, row or commit. The error is logged before ROLLBACK, which
        // would replace SQLite's message.
        if (!bOk)
        {
            LogError("the statistics cannot be stored");
            Execute("ROLLBACK;");
        }
    }
    // The marks are cleared only after the commit, so a failed store leaves the changes pending
    // for the next call. A commit in memory clears them too.
    if (bOk)
    {
        for (auto& rEntry : m_Stats)
            rEntry.second.m_bDirty = false;
        for (auto& rEntry : m_Achievements)
            rEntry.second.m_bDirty = false;
    }
    if (bOk && !m_bPersistent)
        OnlineLog("Online statistics: stored in memory only; they will not be kept after this session");
    SUserStatsStored sRecord;
    sRecord.m_nGameId = m_nAppId;
    // Kept in memory only is not stored: the caller hears of it.
    sRecord.m_nResult = bOk && m_bPersistent ? e_ResultOk : e_ResultFail;
    CCallbackDispatcher::Get().PostCallback(sRecord);
    return bOk && m_bPersistent;
}

// Gives the id of a board, or 0 on failure. A name seen since Open is answered from m_BoardNames
// without touching the database.
LeaderboardHandle COnlineStats::BoardId(const std::string& p_sName, bool p_bCreate)
{
    if (m_pDb == nullptr)
        return 0;
    for (const auto& rEntry : m_BoardNames)
        if (rEntry.second == p_sName)
            return rEntry.first;
    if (p_bCreate)
    {
        // OR IGNORE leaves an existing board as it is. No new row may have been made, so the id
        // comes from the SELECT below and not from the last insert.
        CStatement sInsert(Prepare("INSERT OR IGNORE INTO boards(name) VALUES(?1)"));
        if (!sInsert)
            return 0;
        sqlite3_bind_text(sInsert.Get(), 1, p_sName.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(sInsert.Get()) != SQLITE_DONE)
        {
            LogError("a leaderboard cannot be created");
            return 0;
        }
    }
    CStatement sSelect(Prepare("SELECT id FROM boards WHERE name = ?1"));
    if (!sSelect)
        return 0;
    sqlite3_bind_text(sSelect.Get(), 1, p_sName.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(sSelect.Get()) != SQLITE_ROW)
        return 0;
    const LeaderboardHandle nId = static_cast<LeaderboardHandle>(sqlite3_column_int64(sSelect.Get(), 0));
    // From here on the handle passes the m_BoardNames checks in the upload and download methods.
    m_BoardNames[nId] = p_sName;
    return nId;
}

// Creates the board when the name is new, so a valid name fails only if the database does. The
// answer is posted in either case, and the returned handle ties it to this call.
CallHandle COnlineStats::FindLeaderboard(const char* p_szName)
{
    SLeaderboardFindResult sRecord;
    if (IsValidBoardName(p_szName))
        sRecord.m_nBoard = BoardId(p_szName, true);
    sRecord.m_bFound = sRecord.m_nBoard != 0 ? 1 : 0;
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    CCallbackDispatcher::Get().PostCallResult(nCall, sRecord, false);
    return nCall;
}

// The pointer leads into m_BoardNames and ends with Close, which Open also calls.
const char* COnlineStats::GetLeaderboardName(LeaderboardHandle p_nBoard) const
{
    auto it = m_BoardNames.find(p_nBoard);
    return it != m_BoardNames.end() ? it->second.c_str() : "";
}

// Gives 0 for an unknown handle and for a failed query as well as for a board without scores.
int COnlineStats::GetLeaderboardEntryCount(LeaderboardHandle p_nBoard)
{
    CStatement sCount(Prepare("SELECT COUNT(*) FROM scores WHERE board = ?1"));
    if (!sCount || m_BoardNames.count(p_nBoard) == 0)
        return 0;
    sqlite3_bind_int64(sCount.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
    return sqlite3_step(sCount.Get()) == SQLITE_ROW ? sqlite3_column_int(sCount.Get(), 0) : 0;
}

// False means no score or a failed query, and p_nScore is then unchanged.
bool COnlineStats::ReadScore(LeaderboardHandle p_nBoard, UserId p_nUser, int32_t& p_nScore)
{
    CStatement sSelect(Prepare("SELECT score FROM scores WHERE board = ?1 AND user = ?2"));
    if (!sSelect)
        return false;
    sqlite3_bind_int64(sSelect.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
    sqlite3_bind_int64(sSelect.Get(), 2, static_cast<sqlite3_int64>(p_nUser));
    if (sqlite3_step(sSelect.Get()) != SQLITE_ROW)
        return false;
    p_nScore = sqlite3_column_int(sSelect.Get(), 0);
    return true;
}

// Replaces the player's row on this board without comparing scores. It opens no transaction: its
// callers begin one before and commit or roll back after.
bool COnlineStats::WriteScore(LeaderboardHandle p_nBoard, UserId p_nUser, int32_t p_nScore,
                              const std::vector<int32_t>& p_aDetails)
{
    CStatement sInsert(
        Prepare("INSERT OR REPLACE INTO scores(board, user, score, details) VALUES(?1, ?2, ?3, ?4)"));
    if (!sInsert)
        return false;
    const std::vector<uint8_t> aBlob = PackDetails(p_aDetails);
    sqlite3_bind_int64(sInsert.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
    sqlite3_bind_int64(sInsert.Get(), 2, static_cast<sqlite3_int64>(p_nUser));
    sqlite3_bind_int(sInsert.Get(), 3, p_nScore);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    sqlite3_bind_blob(sInsert.Get(), 4, aBlob.data(), static_cast<int>(aBlob.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(sInsert.Get()) != SQLITE_DONE)
    {
        LogError("a score cannot be written");
        return false;
    }
    return true;
}

// One more than the number of strictly higher scores, so equal scores share a rank: 50, 40, 40, 30
// give 1, 2, 2, 4. 0 means that the count failed.
int COnlineStats::RankOf(LeaderboardHandle p_nBoard, int32_t p_nScore)
{
    CStatement sRank(Prepare("SELECT COUNT(*) FROM scores WHERE board = ?1 AND score > ?2"));
    if (!sRank)
        return 0;
    sqlite3_bind_int64(sRank.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
    sqlite3_bind_int(sRank.Get(), 2, p_nScore);
    return sqlite3_step(sRank.Get()) == SQLITE_ROW ? sqlite3_column_int(sRank.Get(), 0) + 1 : 0;
}

// Stores this user's score and posts the old and the new rank. With 90 and 70 from others and an
// own score raised from 50 to 80, the rank goes from 3 to 2.
CallHandle COnlineStats::UploadScore(LeaderboardHandle p_nBoard, int32_t p_nMethod, int32_t p_nScore,
                                     const int32_t* p_pDetails, int p_nDetailCount)
{
    SLeaderboardScoreUploaded sRecord;
    sRecord.m_nBoard = p_nBoard;
    sRecord.m_nScore = p_nScore;
    // The board has to be found first. Null details are allowed only with a count of 0.
    const bool bValid = m_BoardNames.count(p_nBoard) != 0 && p_nDetailCount >= 0 && p_nDetailCount <= kDetailCapacity &&
                        (p_nDetailCount == 0 || p_pDetails != nullptr) &&
                        (p_nMethod == e_UploadKeepBest || p_nMethod == e_UploadForceUpdate);
    if (bValid)
    {
        std::vector<int32_t> aDetails(p_pDetails, p_pDetails + p_nDetailCount);
        int32_t nOld = 0;
        const bool bHadScore = ReadScore(p_nBoard, m_nUser, nOld);
        // Counted before the write, since the old score is gone afterwards. 0 stands for no
        // earlier score.
        sRecord.m_nGlobalRankPrevious = bHadScore ? RankOf(p_nBoard, nOld) : 0;
        // Keep-best needs a strictly higher score: 100 over a stored 100 changes nothing, details
        // included, while a forced update replaces both.
        const bool bReplace = !bHadScore || p_nMethod == e_UploadForceUpdate || p_nScore > nOld;
        if (!bReplace)
            sRecord.m_bSuccess = 0; // a keep-best upload that does not beat the stored score
        else if (Execute("BEGIN IMMEDIATE;"))
        {
            if (WriteScore(p_nBoard, m_nUser, p_nScore, aDetails) && Execute("COMMIT;"))
            {
                sRecord.m_bSuccess = 1;
                // Only the score counts here. A forced upload of 100 over 100 succeeds with new
                // details but reports no change.
                sRecord.m_bScoreChanged = (!bHadScore || nOld != p_nScore) ? 1 : 0;
                // Called after the commit, so the listener does not hear of a score that was
                // rolled back.
                if (m_fnScoreListener)
                {
                    SScoreRecord sScore;
                    sScore.m_sBoard = m_BoardNames[p_nBoard];
                    sScore.m_nUser = m_nUser;
                    sScore.m_sName = m_sName;
                    sScore.m_nScore = p_nScore;
                    sScore.m_aDetails = aDetails;
                    m_fnScoreListener(sScore);
                }
            }
            else
                Execute("ROLLBACK;");
        }
        int32_t nNow = 0;
        // Read again from the table, so the rank is that of the score really kept, also when the
        // upload was refused or not written.
        if (ReadScore(p_nBoard, m_nUser, nNow))
            sRecord.m_nGlobalRankNew = RankOf(p_nBoard, nNow);
    }
    // Rejected input also gets a call handle and a posted result.
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    CCallbackDispatcher::Get().PostCallResult(nCall, sRecord, false);
    return nCall;
}

namespace
{
// The index of the first entry that shares entry p_nIndex's score.
size_t FirstOfRankIn(const std::vector<SLeaderboardEntry>& p_aEntries, size_t p_nIndex)
{
    // Walks back over equal scores. In 50, 40, 40, 30 index 2 leads to 1, and index 3 stays 3.
    // p_nIndex has to lie inside the list.
    while (p_nIndex > 0 && p_aEntries[p_nIndex - 1].m_nScore == p_aEntries[p_nIndex].m_nScore)
        --p_nIndex;
    return p_nIndex;
}
} // namespace

size_t COnlineStats::FirstOfRank(const SDownloaded& p_Download, size_t p_nIndex)
{
    return FirstOfRankIn(p_Download.m_aEntries, p_nIndex);
}

// Takes the rows of a bound statement first, then gives the entries their ranks. p_bContiguous
// says that the rows follow each other on the board without gaps; only then can a rank be derived
// from positions in the list.
void COnlineStats::ReadEntries(sqlite3_stmt* p_pStatement, LeaderboardHandle p_nBoard, SDownloaded& p_Out,
                               bool p_bContiguous)
{
    // Rows: user, score, details. Ranks are counted from the scores above.
    while (sqlite3_step(p_pStatement) == SQLITE_ROW && p_Out.m_aEntries.size() < static_cast<size_t>(kDownloadEntryMax))
    {
        SLeaderboardEntry sEntry;
        sEntry.m_nUser = static_cast<UserId>(sqlite3_column_int64(p_pStatement, 0));
        sEntry.m_nScore = sqlite3_column_int(p_pStatement, 1);
        std::vector<int32_t> aDetails =
            UnpackDetails(sqlite3_column_blob(p_pStatement, 2), sqlite3_column_bytes(p_pStatement, 2));
        sEntry.m_nDetailCount = static_cast<int32_t>(aDetails.size());
        // The two lists run in parallel: GetDownloadedEntry uses one index for both, so they have
        // to grow together.
        p_Out.m_aEntries.push_back(sEntry);
        p_Out.m_aDetails.push_back(std::move(aDetails));
    }
    // Rows come by descending score: one count gives the first rank, equal
    // scores share a rank and the next one counts the entries before it.
    for (size_t i = 0; i < p_Out.m_aEntries.size(); ++i)
    {
        // A group of equal scores at index 0 may have begun before the downloaded range, so its
        // length is unknown and the next score is counted by RankOf. From board scores 50, 40, 40,
        // 30, 20 read from the third on, 40 is counted as 2 and 30 as 4; 20 then follows as 4 + 1
        // = 5 without a query.
        SLeaderboardEntry& rEntry = p_Out.m_aEntries[i];
        const SLeaderboardEntry* pPrevious = i > 0 ? &p_Out.m_aEntries[i - 1] : nullptr;
        if (pPrevious != nullptr && pPrevious->m_nScore == rEntry.m_nScore)
            rEntry.m_nGlobalRank = pPrevious->m_nGlobalRank;
        else if (pPrevious != nullptr && p_bContiguous && FirstOfRank(p_Out, i - 1) > 0)
            rEntry.m_nGlobalRank = pPrevious->m_nGlobalRank + static_cast<int32_t>(i - FirstOfRank(p_Out, i - 1));
        else
            rEntry.m_nGlobalRank = RankOf(p_nBoard, rEntry.m_nScore);
    }
}

// Makes room by dropping sets from the front of m_Downloads, so a caller that never releases
// cannot make it grow without limit. A dropped handle simply fails in GetDownloadedEntry.
EntriesHandle COnlineStats::KeepDownload(SDownloaded&& p_Download)
{
    while (m_Downloads.size() >= static_cast<size_t>(kDownloadedSetCapacity))
        m_Downloads.erase(m_Downloads.begin());
    // Neither ReleaseEntries nor Close turns the counter back, so an old handle does not lead to a
    // newer set.
    const EntriesHandle nHandle = m_nNextEntries++;
    m_Downloads[nHandle] = std::move(p_Download);
    return nHandle;
}

// Positions count from 1 and include both ends: 1 to 10 reads the first ten rows. Around the user
// they are relative to the user's rank, and for friends they are not used. An unknown board or
// request gives an empty set.
CallHandle COnlineStats::DownloadEntries(LeaderboardHandle p_nBoard, int32_t p_nRequest, int p_nStart, int p_nEnd)
{
    SLeaderboardScoresDownloaded sRecord;
    sRecord.m_nBoard = p_nBoard;
    SDownloaded sDownload;
    if (m_BoardNames.count(p_nBoard) != 0)
    {
        if (p_nRequest == e_EntriesGlobal || p_nRequest == e_EntriesAroundUser)
        {
            // Wider than int, so that adding the rank or taking the difference cannot overflow.
            long long nFirst = p_nStart, nLast = p_nEnd;
            if (p_nRequest == e_EntriesAroundUser)
            {
                int32_t nOwn = 0;
                const int nRank = ReadScore(p_nBoard, m_nUser, nOwn) ? RankOf(p_nBoard, nOwn) : 0;
                // With rank 5, -2 to 2 becomes 3 to 7. A user without a score gets 0 to -1, which
                // selects nothing below.
                nFirst = nRank > 0 ? nRank + static_cast<long long>(p_nStart) : 0;
                nLast = nRank > 0 ? nRank + static_cast<long long>(p_nEnd) : -1;
            }
            // Cuts off positions before the top: rank 1 with -2 to 2 gives -1 to 3 and then 1 to
            // 3. This precedes the count, so three rows are asked for and not five.
            if (nFirst < 1)
                nFirst = 1;
            if (nLast >= nFirst)
            {
                const long long nCount = std::min<long long>(nLast - nFirst + 1, kDownloadEntryMax);
                // The user id settles the order of equal scores, so separate requests see the same
                // positions as long as the scores do not change.
                CStatement sSelect(Prepare("SELECT user, score, details FROM scores WHERE board = ?1"
                                           " ORDER BY score DESC, user ASC LIMIT ?2 OFFSET ?3"));
                if (sSelect)
                {
                    sqlite3_bind_int64(sSelect.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
                    sqlite3_bind_int64(sSelect.Get(), 2, nCount);
                    // OFFSET counts the rows to skip: position 3 skips two.
                    sqlite3_bind_int64(sSelect.Get(), 3, nFirst - 1);
                    ReadEntries(sSelect.Get(), p_nBoard, sDownload, true);
                }
            }
        }
        else if (p_nRequest == e_EntriesFriends)
        {
            // This user and every player met.
            CStatement sSelect(Prepare("SELECT s.user, s.score, s.details FROM scores s JOIN users u ON u.user = s.user"
                                       " WHERE s.board = ?1 ORDER BY s.score DESC, s.user ASC LIMIT ?2"));
            if (sSelect)
            {
                sqlite3_bind_int64(sSelect.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
                sqlite3_bind_int(sSelect.Get(), 2, kDownloadEntryMax);
                // Not contiguous, since players outside the users table are left out. Ranks still
                // count the whole board, so two neighbours here may be 1 and 12.
                ReadEntries(sSelect.Get(), p_nBoard, sDownload, false);
            }
        }
    }
    // The size is taken before the entries are moved away. An empty set gets a handle too.
    sRecord.m_nEntryCount = static_cast<int32_t>(sDownload.m_aEntries.size());
    sRecord.m_nEntries = KeepDownload(std::move(sDownload));
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    CCallbackDispatcher::Get().PostCallResult(nCall, sRecord, false);
    return nCall;
}

// Looks up 1 to 100 players; any other count gives an empty set. Entries follow the order of
// p_pUsers, but a player without a score leaves no gap, so an index here need not match the one in
// p_pUsers.
CallHandle COnlineStats::DownloadEntriesForUsers(LeaderboardHandle p_nBoard, const UserId* p_pUsers, int p_nCount)
{
    SLeaderboardScoresDownloaded sRecord;
    sRecord.m_nBoard = p_nBoard;
    SDownloaded sDownload;
    if (m_BoardNames.count(p_nBoard) != 0 && p_pUsers != nullptr && p_nCount > 0 && p_nCount <= 100)
    {
        CStatement sSelect(Prepare("SELECT user, score, details FROM scores WHERE board = ?1 AND user = ?2"));
        for (int i = 0; sSelect && i < p_nCount; ++i)
        {
            sqlite3_reset(sSelect.Get());
            sqlite3_bind_int64(sSelect.Get(), 1, static_cast<sqlite3_int64>(p_nBoard));
            sqlite3_bind_int64(sSelect.Get(), 2, static_cast<sqlite3_int64>(p_pUsers[i]));
            // ReadEntries ranks whatever the set holds, so collecting into one shared set would
            // rank the earlier players again for each id.
            SDownloaded sOne;
            ReadEntries(sSelect.Get(), p_nBoard, sOne, false);
            for (size_t j = 0; j < sOne.m_aEntries.size(); ++j)
            {
                sDownload.m_aEntries.push_back(sOne.m_aEntries[j]);
                sDownload.m_aDetails.push_back(std::move(sOne.m_aDetails[j]));
            }
        }
    }
    sRecord.m_nEntryCount = static_cast<int32_t>(sDownload.m_aEntries.size());
    sRecord.m_nEntries = KeepDownload(std::move(sDownload));
    const CallHandle nCall = CCallbackDispatcher::Get().NewCallHandle();
    CCallbackDispatcher::Get().PostCallResult(nCall, sRecord, false);
    return nCall;
}

// Reads the kept copy, so scores written since the download do not show.
bool COnlineStats::GetDownloadedEntry(EntriesHandle p_nEntries, int p_nIndex, SLeaderboardEntry* p_pEntry,
                                      int32_t* p_pDetails, int p_nDetailMax) const
{
    auto it = m_Downloads.find(p_nEntries);
    if (it == m_Downloads.end() || p_nIndex < 0 || static_cast<size_t>(p_nIndex) >= it->second.m_aEntries.size() ||
        p_pEntry == nullptr)
        return false;
    *p_pEntry = it->second.m_aEntries[static_cast<size_t>(p_nIndex)];
    const std::vector<int32_t>& rDetails = it->second.m_aDetails[static_cast<size_t>(p_nIndex)];
    // With room for 4 of 7 details, 4 are copied and the count becomes 4. Without a buffer the
    // count stays at 7, which tells the caller how much room to provide.
    if (p_pDetails != nullptr && p_nDetailMax > 0)
    {
        const size_t nCopy = std::min(rDetails.size(), static_cast<size_t>(p_nDetailMax));
        for (size_t i = 0; i < nCopy; ++i)
            p_pDetails[i] = rDetails[i];
        p_pEntry->m_nDetailCount = static_cast<int32_t>(nCopy);
    }
    return true;
}

// An unknown or already released handle is ignored.
void COnlineStats::ReleaseEntries(EntriesHandle p_nEntries)
{
    m_Downloads.erase(p_nEntries);
}

// Stores another player's score as received, even when it is lower than the stored one. The user's
// own id is refused, so own scores change here only through UploadScore.
bool COnlineStats::StoreRemoteScore(const SScoreRecord& p_Record)
{
    if (p_Record.m_nUser == 0 || p_Record.m_nUser == m_nUser || !IsValidBoardName(p_Record.m_sBoard.c_str()) ||
        p_Record.m_aDetails.size() > static_cast<size_t>(kDetailCapacity))
        return false;
    // Done before the transaction begins, so a new board stays even if the score is rolled back.
    const LeaderboardHandle nBoard = BoardId(p_Record.m_sBoard, true);
    if (nBoard == 0 || !Execute("BEGIN IMMEDIATE;"))
        return false;
    if (!WriteScore(nBoard, p_Record.m_nUser, p_Record.m_nScore, p_Record.m_aDetails) || !Execute("COMMIT;"))
    {
        Execute("ROLLBACK;");
        return false;
    }
    // Makes the player show up in the friends download. A name that IsValidPersonaName refuses is
    // not kept, though the score is.
    RememberUser(p_Record.m_nUser, p_Record.m_sName);
    return true;
}

// Takes board names from the table and not from m_BoardNames, so boards not looked up since Open
// are included. At most 256 come back, lowest board id first; a failed query gives an empty list.
std::vector<SScoreRecord> COnlineStats::GetOwnScores()
{
    std::vector<SScoreRecord> aScores;
    CStatement sSelect(Prepare("SELECT b.name, s.score, s.details FROM scores s JOIN boards b ON b.id = s.board"
                               " WHERE s.user = ?1 ORDER BY b.id LIMIT 256"));
    if (!sSelect)
        return aScores;
    sqlite3_bind_int64(sSelect.Get(), 1, static_cast<sqlite3_int64>(m_nUser));
    while (sqlite3_step(sSelect.Get()) == SQLITE_ROW)
    {
        SScoreRecord sRecord;
        const char* szBoard = reinterpret_cast<const char*>(sqlite3_column_text(sSelect.Get(), 0));
        sRecord.m_sBoard = szBoard != nullptr ? szBoard : "";
        sRecord.m_nUser = m_nUser;
        sRecord.m_sName = m_sName;
        sRecord.m_nScore = sqlite3_column_int(sSelect.Get(), 1);
        sRecord.m_aDetails = UnpackDetails(sqlite3_column_blob(sSelect.Get(), 2), sqlite3_column_bytes(sSelect.Get(), 2));
        aScores.push_back(std::move(sRecord));
    }
    return aScores;
}

// A later name replaces the earlier one. Failure is only logged, since the callers do not depend
// on it.
void COnlineStats::RememberUser(UserId p_nUser, const std::string& p_sName)
{
    if (p_nUser == 0 || !IsValidPersonaName(p_sName))
        return;
    CStatement sInsert(Prepare("INSERT OR REPLACE INTO users(user, name) VALUES(?1, ?2)"));
    if (!sInsert)
        return;
    sqlite3_bind_int64(sInsert.Get(), 1, static_cast<sqlite3_int64>(p_nUser));
    sqlite3_bind_text(sInsert.Get(), 2, p_sName.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(sInsert.Get()) != SQLITE_DONE)
        LogError("a player's name cannot be kept");
}

// An empty result means that the player is unknown or the query failed.
std::string COnlineStats::GetKnownName(UserId p_nUser)
{
    CStatement sSelect(Prepare("SELECT name FROM users WHERE user = ?1"));
    if (!sSelect)
        return std::string();
    sqlite3_bind_int64(sSelect.Get(), 1, static_cast<sqlite3_int64>(p_nUser));
    if (sqlite3_step(sSelect.Get()) != SQLITE_ROW)
        return std::string();
    // The text belongs to the statement and ends with it, so it is returned as a string of its
    // own.
    const char* szName = reinterpret_cast<const char*>(sqlite3_column_text(sSelect.Get(), 0));
    return szName != nullptr ? szName : "";
}

// Writes the records in a single transaction, so a failing one takes back those before it. They
// all go to p_sBoard, whatever board a record names, and the user's own id is accepted.
bool COnlineStats::InsertScoresForTest(const std::string& p_sBoard, const std::vector<SScoreRecord>& p_aRecords)
{
    const LeaderboardHandle nBoard = BoardId(p_sBoard, true);
    if (nBoard == 0 || !Execute("BEGIN IMMEDIATE;"))
        return false;
    for (const SScoreRecord& rRecord : p_aRecords)
    {
        if (!WriteScore(nBoard, rRecord.m_nUser, rRecord.m_nScore, rRecord.m_aDetails))
        {
            Execute("ROLLBACK;");
            return false;
        }
    }
    return Execute("COMMIT;");
}
} // namespace Online
