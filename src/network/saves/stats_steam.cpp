/*
 * Keeps a local table of game statistics in step with Steam's user stats, unlocks achievements and
 * reports the machine it runs on through further stats. A change goes into m_aStats first, then
 * through Push to the service, and Update stores the changes together once the interval has
 * passed. Nothing is pushed before the first successful read: integer changes made earlier wait as
 * a pending sum or set and are laid over the values that arrive. CTrophy works on the service
 * directly and copies unlocks to mirror stats through g_pStatsSteam, so CreateStatsSteam must run
 * first for mirrors to be written.
 */
#include "network/saves/stats_steam.h"

#include <cstdio>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "network/saves/account_manager.h"
#include "network/saves/save_log.h"

namespace Saves
{
namespace
{
// Placeholder statistics get a name of their own so that no two share one.
const char* const k_aszStatNames[kStatCount] = {
    "nbDeaths", "nbDeathByUnknown", "nbDeathByPlayer", "nbDeathByClassic1", "nbDeathByClassic2",
    "nbDeathByClassic3", "nbDeathByTall", "nbDeathByBomber", "nbDeathByGiant", "nbDeathByStalker",
    "nbDeathByNandou", "nbDeathByDeer", "nbDeathByCrab", "nbDeathByPiranha", "nbDeathByTapir",
    "nbDeathByCrocodile", "nbDeathByZombieCrocodile", "nbDeathByBear", "nbDeathByZombieBear", "unused_TPS_19",
    "nbFinishMove_Normal", "nbFinishMove_IronMan", "nbFinishMove_BrankelsWay", "nbHeadShot_Normal",
    "nbHeadShot_IronMan", "nbHeadShot_BrankelsWay", "version", "unused_TPS_27", "unused_TPS_28", "unused_TPS_29",
    "version_master", "unused_TPS_31", "unused_TPS_32", "unused_TPS_33", "unused_TPS_34", "unused_TPS_35",
    "unused_TPS_36", "unused_TPS_37", "unused_TPS_38", "nbTotalKill", "nbInstantKills", "nbKills_Zombie",
    "nbKills_Crab", "nbKills_Stalker", "nbKills_Bomber", "nbKills_Giant", "nbKills_Tapir", "nbKills_NPC",
    "nbKills_Zombie_By_Deer", "unused_TPS_49", "nbKills_Animals_Hunt", "achievement_FirstInstantKill",
    "achievement_UnlockFirstSkill", "achievement_Discover_Island_01", "achievement_Discover_Island_02",
    "achievement_Discover_Island_05", "achievement_FinishStory_Normal", "achievement_FinishStory_Hard",
    "achievement_Finish_All_Monk_Quests", "achievement_FindAllHerbarium", "unused_TPS_60",
    "achievement_FinishChallenge_S_Rank", "achievement_Gain_Title_Tag_20", "achievement_Challenge_WithoutHeal_Normal",
    "achievement_Challenge_WithoutHeal_IronMan", "achievement_Challenge_WithoutHit_Normal",
    "achievement_Challenge_WithoutHit_IronMan", "achievement_Kill_5_zombies_5_seconds",
    "achievement_Kill_10_zombies_5_seconds", "achievement_Kill_20_zombies_5_seconds",
    "achievement_5_instantkills_15_seconds", "achievement_1_bullet_5_kills", "unused_TPS_72", "unused_TPS_73",
    "unused_TPS_74", "unused_TPS_75", "unused_TPS_76", "unused_TPS_77", "unused_TPS_78", "unused_TPS_79",
    "unused_TPS_80", "unused_TPS_81", "unused_TPS_82", "unused_TPS_83", "unused_TPS_84", "unused_TPS_85",
    "unused_TPS_86", "achievement_RogueLike_Easy", "achievement_RogueLike_Normal", "achievement_RogueLike_Hard",
    "unused_TPS_90", "storyProgression_Idris", "storyProgression_Maren", "storyProgression_Brody",
    "storyProgression_Sela", "currentLevel", "currentCharacter", "currentDifficulty", "currentStoryCompletion",
    "currentMode", "currentRogueLikeIsland", "currentTowerDefenseBestScore", "achievement", "system_Processor_x64",
    "system_Processor_ARM", "system_Processor_IA64", "system_Processor_x86", "system_Processor_Unknown",
    "system_OS_Windows_5_0", "system_OS_Windows_5_1", "system_OS_Windows_5_2", "system_OS_Windows_6_0",
    "system_OS_Windows_6_1", "system_OS_Windows_6_2", "system_OS_Windows_6_3", "system_OS_Windows_Unknown",
    "system_RAM_1", "system_RAM_2", "system_RAM_4", "system_RAM_8", "system_RAM_16", "system_RAM_32",
    "system_RAM_More", "system_RAM_Unknown"};

struct SAchievementEntry
{
    const char* m_szApiName;
    // Index of the statistic that repeats the unlocked state as 0 or 1, or kNoStat when the
    // achievement has none.
    int m_nMirror;
};
// The position in this table is the achievement index that Unlock and k_aProgress use, so entries
// must not be reordered. Mirrors are tied by number because the names can differ: entry 11,
// FinishChallenge_WithoutRegen_Normal, mirrors to stat 63,
// achievement_Challenge_WithoutHeal_Normal.
const SAchievementEntry k_aAchievements[kAchievementCount] = {
    {"FirstInstantKill", 51}, {"Discover_Island_05", 55}, {"UnlockFirstSkill", 52}, {"Discover_Island_02", 54},
    {"Discover_Island_01", 53}, {"FindAllHerbarium", 59}, {"FinishStory_Normal", 56},
    {"FinishChallenge_S_Rank", 61}, {"Finish_All_Monk_Quests", 58}, {"Gain_Title_Tag_20", 62},
    {"FinishStory_Hard", 57}, {"FinishChallenge_WithoutRegen_Normal", 63},
    {"FinishChallenge_WithoutRegen_IronMan", 64}, {"FinishChallenge_WithoutHit_Normal", 65},
    {"FinishChallenge_WithoutHit_IronMan", 66}, {"Kill_Zombie_5_In_5_Seconds", 67},
    {"Kill_Zombie_10_In_5_Seconds", 68}, {"Kill_Zombie_20_In_5_Seconds", 69}, {"Kill_Zombie_1000", kNoStat},
    {"Kill_Zombie_2000", kNoStat}, {"Kill_Zombie_By_Deer_20", kNoStat}, {"InstantKill_100", kNoStat},
    {"InstantKill_5_In_15_Seconds", 70}, {"One_Bullet_For_5_zombies", 71}, {"RogueLike_Easy", 87},
    {"RogueLike_Normal", 88}, {"RogueLike_Hard", 89}};

// Ties a counting statistic to an achievement whose progress is shown as the count nears
// m_nTarget, which must not be zero because CheckProgress divides by it.
struct SProgressEntry
{
    int m_nStat;
    int m_nAchievement;
    int32_t m_nTarget;
};
// For example {40, 21, 100} shows nbInstantKills as progress towards InstantKill_100. One
// statistic may serve several entries, as 47 does with two targets.
const SProgressEntry k_aProgress[kProgressEntryCount] = {{47, 18, 1000}, {47, 19, 2000}, {40, 21, 100}, {48, 20, 20}};

CStatsSteam* g_pStatsSteam = nullptr;

// Guards both k_aszStatNames and m_aStats, which share the same index.
bool ValidIndex(int p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kStatCount;
}
} // namespace

// An index out of range gives an empty string, not null, so the result can be printed or compared
// directly.
const char* GetStatApiName(int p_nIndex)
{
    return ValidIndex(p_nIndex) ? k_aszStatNames[p_nIndex] : "";
}

const char* GetAchievementApiName(int p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kAchievementCount ? k_aAchievements[p_nIndex].m_szApiName : "";
}

int GetAchievementMirror(int p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kAchievementCount ? k_aAchievements[p_nIndex].m_nMirror : kNoStat;
}

// Registers the statistics and achievements with the service by name. The achievement's API name
// is passed for both arguments.
void DefineGameStats(Online::COnlineStats* p_pStats)
{
    if (p_pStats == nullptr)
        return;
    for (const char* szName : k_aszStatNames)
        p_pStats->DefineStat(szName, false);
    for (const SAchievementEntry& rEntry : k_aAchievements)
        p_pStats->DefineAchievement(rEntry.m_szApiName, rEntry.m_szApiName);
}

CStatsSteam::CStatsSteam()
    : m_ReceivedCallback(this, &CStatsSteam::OnUserStatsReceived),
      m_StoredCallback(this, &CStatsSteam::OnUserStatsStored)
{
    // The entry's own index is stored with it so that ReadAll can hand it to Push while looping
    // over entries. Each entry starts as type 0, the integer kind, with nothing pending.
    for (int i = 0; i < kStatCount; ++i)
        m_aStats[i] = SStatEntry{i, 0, k_aszStatNames[i], 0, 0.0f, 0, false, 0};
    if (Online::COnlineService* pUtils = SteamUtils())
        m_nGameId = pUtils->GetAppId();
    // The names are defined before the request, so the service already has them when it reads the
    // values.
    DefineGameStats(SteamUserStats());
    RequestStats();
}

CStatsSteam::~CStatsSteam()
{
    // The global is cleared only if it points to this object, so destroying another instance
    // leaves it intact.
    if (g_pStatsSteam == this)
        g_pStatsSteam = nullptr;
}

// Only starts the read; the result arrives later in OnUserStatsReceived. Without a logged-on user
// no request goes out, and changes stay local for the time being.
void CStatsSteam::RequestStats()
{
    Online::COnlineService* pUser = SteamUser();
    Online::COnlineStats* pStats = SteamUserStats();
    if (pUser != nullptr && pStats != nullptr && pUser->IsLoggedOn())
        pStats->RequestCurrentStats();
    m_bDirty = false;
}

void CStatsSteam::Update(float p_fFrameTime)
{
    // Time adds up even while nothing is dirty, so the first change after a quiet spell is stored
    // at the next update, while a burst of changes shares one store per interval.
    m_fSinceStore += p_fFrameTime;
    if (m_bDirty && m_fSinceStore >= m_fStoreInterval)
        Store();
}

bool CStatsSteam::Store()
{
    if (!m_bReceived)
        return false; // the dirty flag stays: the store happens after the first read
    Online::COnlineStats* pStats = SteamUserStats();
    if (pStats == nullptr)
        return false;
    const bool bOk = pStats->StoreStats();
    m_fSinceStore = 0.0f;
    m_bDirty = false;
    return bOk;
}

void CStatsSteam::Push(int p_nIndex)
{
    Online::COnlineStats* pStats = SteamUserStats();
    // Before the first read the change stays pending here: the read would
    // overwrite it in the service, so it is pushed over the values read instead.
    if (pStats == nullptr || !m_bReceived)
        return;
    // The entry's type picks the SetStat overload, integer or float. The service only holds the
    // new value after this; sending it off is left to Store.
    const SStatEntry& rStat = m_aStats[p_nIndex];
    const bool bSet = rStat.m_nType == 0 ? pStats->SetStat(rStat.m_szApiName, rStat.m_nValue)
                                         : pStats->SetStat(rStat.m_szApiName, rStat.m_fValue);
    if (bSet)
        m_bDirty = true;
}

void CStatsSteam::AddFloat(int p_nIndex, float p_fValue)
{
    if (!ValidIndex(p_nIndex))
        return;
    m_aStats[p_nIndex].m_fValue += p_fValue;
    Push(p_nIndex);
}

void CStatsSteam::AddInt(int p_nIndex, int32_t p_nValue)
{
    if (!ValidIndex(p_nIndex))
        return;
    SStatEntry& rStat = m_aStats[p_nIndex];
    const int32_t nOld = rStat.m_nValue;
    rStat.m_nValue += p_nValue;
    // Before the first read the true total is unknown, so the change is remembered. After
    // SetInt(5), adding 3 makes the set value 8; without a set, adding 2 and 3 leaves a pending
    // sum of 5, which turns a read value of 40 into 45.
    if (!m_bReceived)
    {
        if (rStat.m_bPendingSet)
            rStat.m_nSetValue = rStat.m_nValue;
        else
            rStat.m_nPending += p_nValue;
    }
    Push(p_nIndex);
    CheckProgress(p_nIndex, nOld, rStat.m_nValue);
}

int32_t CStatsSteam::GetInt(int p_nIndex) const
{
    return ValidIndex(p_nIndex) ? m_aStats[p_nIndex].m_nValue : 0;
}

void CStatsSteam::SetFloat(int p_nIndex, float p_fValue)
{
    if (!ValidIndex(p_nIndex))
        return;
    m_aStats[p_nIndex].m_fValue = p_fValue;
    Push(p_nIndex);
}

void CStatsSteam::SetInt(int p_nIndex, int32_t p_nValue)
{
    if (!ValidIndex(p_nIndex))
        return;
    SStatEntry& rStat = m_aStats[p_nIndex];
    const int32_t nOld = rStat.m_nValue;
    rStat.m_nValue = p_nValue;
    if (!m_bReceived)
    {
        // A set replaces whatever the service holds, so additions collected earlier no longer
        // count and the sum is cleared.
        rStat.m_bPendingSet = true;
        rStat.m_nSetValue = p_nValue;
        rStat.m_nPending = 0;
    }
    Push(p_nIndex);
    CheckProgress(p_nIndex, nOld, p_nValue);
}

float CStatsSteam::GetFloat(int p_nIndex) const
{
    return ValidIndex(p_nIndex) ? m_aStats[p_nIndex].m_fValue : 0.0f;
}

// Shows progress when a change crosses a quarter of the target, and stores at once instead of
// waiting for the interval. With target 100, going from 24 to 25 reports, while 25 to 26 does not.
void CStatsSteam::CheckProgress(int p_nIndex, int32_t p_nOld, int32_t p_nNew)
{
    for (const SProgressEntry& rEntry : k_aProgress)
    {
        // Counts beyond the target are skipped. Reaching it exactly passes here, but the last step
        // below is 75 percent, so 99 to 100 shows nothing.
        if (rEntry.m_nStat != p_nIndex || rEntry.m_nTarget < p_nNew)
            continue;
        const double fOld = static_cast<double>(p_nOld) / rEntry.m_nTarget;
        const double fNew = static_cast<double>(p_nNew) / rEntry.m_nTarget;
        // Step 0 can only match when the old value was negative. A jump over several steps, such
        // as 10 to 60 of 100, reports once because of the break, which leaves just this inner
        // loop: 499 to 500 on stat 47 still reports for both 1000 and 2000.
        for (int k = 0; k < 4; ++k)
            if (k * 0.25 > fOld && k * 0.25 <= fNew)
            {
                CTrophy::Get().IndicateProgress(rEntry.m_nAchievement, m_aStats[p_nIndex].m_nValue, rEntry.m_nTarget);
                Store();
                break;
            }
    }
}

// Overwrites the local values with those of the service. Pending changes are applied only on the
// first read.
void CStatsSteam::ReadAll(bool p_bApplyPending)
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (pStats == nullptr)
        return;
    for (SStatEntry& rStat : m_aStats)
    {
        if (rStat.m_nType == 0)
            pStats->GetStat(rStat.m_szApiName, &rStat.m_nValue);
        else
            pStats->GetStat(rStat.m_szApiName, &rStat.m_fValue);
        if (!p_bApplyPending || (rStat.m_nPending == 0 && !rStat.m_bPendingSet))
            continue;
        // What changed before the first read goes back over the values read.
        rStat.m_nValue = rStat.m_bPendingSet ? rStat.m_nSetValue : rStat.m_nValue + rStat.m_nPending;
        rStat.m_nPending = 0;
        rStat.m_bPendingSet = false;
        // Push needs m_bReceived to be set already, and it marks the stats dirty so that a later
        // Update stores the merged value.
        Push(rStat.m_nIndex);
    }
}

void CStatsSteam::OnUserStatsReceived(UserStatsReceived_t* p_pResult)
{
    // Steam can deliver this callback for other games too, so results with another id are ignored.
    if (p_pResult->m_nGameId != m_nGameId)
        return;
    if (p_pResult->m_nResult != Online::e_ResultOk)
    {
        SaveLog("RequestStats - failed, %d\n", static_cast<int>(p_pResult->m_nResult));
        return;
    }
    SaveLog("Received stats and achievements from Steam\n");
    // Taken before the flag changes, because only the first read merges pending changes. The flag
    // must then be set before ReadAll, or Push would drop the merged values.
    const bool bFirst = !m_bReceived;
    m_bReceived = true;
    ReadAll(bFirst);
}

void CStatsSteam::OnUserStatsStored(UserStatsStored_t* p_pResult)
{
    if (p_pResult->m_nGameId != m_nGameId)
        return;
    if (p_pResult->m_nResult == Online::e_ResultOk)
        SaveLog("StoreStats - success\n");
    else if (p_pResult->m_nResult == Online::e_ResultInvalidParam)
    {
        SaveLog("StoreStats - some failed to validate\n");
        // Steam reverts values that break a constraint, so the local table is read again to match.
        // Pending changes are not applied here.
        ReadAll(false);
    }
    else
        SaveLog("StoreStats - failed, %d\n", static_cast<int>(p_pResult->m_nResult));
}

// Repeated calls return the existing object. GetStatsSteam gives null until this has run and again
// after DestroyStatsSteam.
CStatsSteam* CreateStatsSteam()
{
    if (g_pStatsSteam == nullptr)
        g_pStatsSteam = new CStatsSteam();
    return g_pStatsSteam;
}

CStatsSteam* GetStatsSteam()
{
    return g_pStatsSteam;
}

void DestroyStatsSteam()
{
    delete g_pStatsSteam;
    g_pStatsSteam = nullptr;
}

CTrophy& CTrophy::Get()
{
    // Allocated once and not deleted, so it stays usable while other static objects are being
    // destroyed at exit.
    static CTrophy* s_pTrophy = new CTrophy();
    return *s_pTrophy;
}

void CTrophy::Unlock(int p_nIndex)
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (pStats == nullptr || p_nIndex < 0 || p_nIndex >= kAchievementCount)
        return;
    const SAchievementEntry& rEntry = k_aAchievements[p_nIndex];
    bool bAchieved = false;
    // Two failures lead here: the achievement cannot be read, or it is still locked and setting it
    // fails. An achievement already unlocked skips the set call and returns further down without a
    // store.
    if (!pStats->GetAchievement(rEntry.m_szApiName, &bAchieved) ||
        (!bAchieved && !pStats->SetAchievement(rEntry.m_szApiName)))
    {
        char szText[512];
        std::snprintf(szText, sizeof(szText), "Achievement not configured: [%s]: %s", rEntry.m_szApiName,
                      pStats->GetAchievementDisplayAttribute(rEntry.m_szApiName, "name"));
        if (m_pfnSink != nullptr)
            m_pfnSink(3, szText);
        SaveLog("%s", szText);
        return;
    }
    if (bAchieved)
        return;
    // The mirror is set before StoreStats so that, once the first read is done, both go out in the
    // same store. Without a stats object the unlock itself still goes through.
    if (rEntry.m_nMirror != kNoStat && g_pStatsSteam != nullptr)
        g_pStatsSteam->SetInt(rEntry.m_nMirror, 1);
    pStats->StoreStats();
}

void CTrophy::IndicateProgress(int p_nAchievement, int32_t p_nCurrent, int32_t p_nTarget)
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (pStats == nullptr)
        return;
    const char* szName = GetAchievementApiName(p_nAchievement);
    SaveLog("Achievement: %s [%d / %d]", szName, p_nCurrent, p_nTarget);
    pStats->IndicateAchievementProgress(szName, static_cast<uint32_t>(p_nCurrent), static_cast<uint32_t>(p_nTarget));
}

void UnlockAchievement(int p_nIndex)
{
    CTrophy::Get().Unlock(p_nIndex);
}

// Brings the mirrors in line with the service, which is the authority: a mirror goes back to 0 if
// its achievement is locked. If the achievement cannot be read, the mirror keeps its value.
void SyncAchievementStats()
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (pStats == nullptr || g_pStatsSteam == nullptr)
        return;
    for (const SAchievementEntry& rEntry : k_aAchievements)
    {
        bool bAchieved = false;
        if (rEntry.m_nMirror != kNoStat && pStats->GetAchievement(rEntry.m_szApiName, &bAchieved))
            g_pStatsSteam->SetInt(rEntry.m_nMirror, bAchieved ? 1 : 0);
    }
}

SSystemDescription DescribeThisSystem()
{
    SSystemDescription sSystem;
#if defined(__x86_64__)
    sSystem.m_nProcessorArchitecture = 9;
#elif defined(__i386__)
    sSystem.m_nProcessorArchitecture = 0;
#elif defined(__arm__) || defined(__aarch64__)
    // 32-bit and 64-bit ARM share this code, which WriteSystemReport counts under
    // system_Processor_ARM.
    sSystem.m_nProcessorArchitecture = 5;
#endif
    const long nPages = ::sysconf(_SC_PHYS_PAGES);
    const long nPageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, and the size then keeps its default. The factors are widened
    // before multiplying so a 32-bit long cannot overflow: 4194304 pages of 4096 bytes give 16384
    // megabytes.
    if (nPages > 0 && nPageSize > 0)
        sSystem.m_nMemoryMegabytes = static_cast<uint64_t>(nPages) * static_cast<uint64_t>(nPageSize) / (1024 * 1024);
    return sSystem; // no Windows version on this system: reported as unknown
}

namespace
{
// Sets the chosen stat to 1 and the rest of the range, both ends included, to 0. Writing the zeros
// matters because a value stored from another machine would otherwise remain set.
void SetOneOf(CStats* p_pStats, int p_nFirst, int p_nLast, int p_nChosen)
{
    for (int i = p_nFirst; i <= p_nLast; ++i)
        p_pStats->SetInt(i, i == p_nChosen ? 1 : 0);
}
} // namespace

void WriteSystemReport(CStats* p_pStats, const SSystemDescription& p_System)
{
    if (p_pStats == nullptr)
        return;
    p_pStats->SetInt(26, 2);
    p_pStats->SetInt(27, 0);
    p_pStats->SetInt(28, 0);
    p_pStats->SetInt(29, 0);
    p_pStats->SetInt(30, 1);
    // Stats 31 to 38 do not follow pack order: stat 31 reports pack 4 and stat 34 reports pack 0.
    // With no pack manager they are all written as 0.
    static const int k_anPacks[8] = {4, 3, 2, 0, 1, 5, 6, 7};
    CDLCManager* pPacks = GetDLCManager();
    for (int i = 0; i < 8; ++i)
        p_pStats->SetInt(31 + i, pPacks != nullptr && pPacks->IsAvailable(k_anPacks[i]) ? 1 : 0);
    // Works on the global stats object, not on p_pStats.
    SyncAchievementStats();
    // Starts at system_Processor_Unknown, which remains for codes the switch does not list.
    int nProcessor = 107;
    switch (p_System.m_nProcessorArchitecture)
    {
    case 0: nProcessor = 106; break;
    case 5: nProcessor = 104; break;
    case 6: nProcessor = 105; break;
    case 9: nProcessor = 103; break;
    default: break;
    }
    SetOneOf(p_pStats, 103, 107, nProcessor);
    // The stat is a base plus the minor version: 6.1 gives 111 + 1 = 112, system_OS_Windows_6_1.
    // Other versions stay at 115, unknown.
    int nOs = 115;
    if (p_System.m_nOsMajor == 5 && p_System.m_nOsMinor >= 0 && p_System.m_nOsMinor <= 2)
        nOs = 108 + p_System.m_nOsMinor;
    else if (p_System.m_nOsMajor == 6 && p_System.m_nOsMinor >= 0 && p_System.m_nOsMinor <= 3)
        nOs = 111 + p_System.m_nOsMinor;
    SetOneOf(p_pStats, 108, 115, nOs);
    const uint64_t m = p_System.m_nMemoryMegabytes;
    // Each limit is inclusive, so a machine that reports slightly under 16384 megabytes still
    // counts as system_RAM_16, stat 120. Above 32768 the starting value, system_RAM_More, stays.
    int nMemory = 122;
    if (m == 0)
        nMemory = 123; // unknown size
    else if (m <= 1024)
        nMemory = 116;
    else if (m <= 2048)
        nMemory = 117;
    else if (m <= 4096)
        nMemory = 118;
    else if (m <= 8192)
        nMemory = 119;
    else if (m <= 16384)
        nMemory = 120;
    else if (m <= 32768)
        nMemory = 121;
    SetOneOf(p_pStats, 116, 123, nMemory);
}

void WriteSystemReport(CStats* p_pStats)
{
    WriteSystemReport(p_pStats, DescribeThisSystem());
}
} // namespace Saves
