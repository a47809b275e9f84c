/*
 * Turns experience awards into instance messages and, when one arrives, books it in the per-player
 * totals, the player record, the statistics and the achievements. AddXP works out the final amount
 * and sends it; OnInstanceMessage checks what arrives and passes it to ApplyXP, which updates the
 * record through AddExperience and reacts to a new rank. Sending changes no totals, so a getter
 * shows an award only after its message has been handled. Ranks are looked up in g_anRankXP, which
 * InitRankTable has to fill once the tuning variables are loaded.
 */
#include "script/gameplay/xp_manager.h"

#include "network/network_event_data.h"
#include "network/saves/save_records.h"
#include "network/saves/stats_steam.h"
#include "platform/log.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/level_session.h"
#include "script/general_vars.h"

#include <algorithm>
#include <cmath>

int32_t g_anRankXP[kRankCount] = {};
CXP_Manager* g_pXPManager = nullptr;

namespace
{
constexpr int32_t kRankXpVariable = 295;
constexpr int32_t kRankUpSound = 817;
constexpr float kRankUpHeal = 1000.0f;
constexpr float kStartGrace = 1.5f;

struct SNetMsgXpRank : CNetworkEventData
{
    uint8_t m_nPlayer = 0;
    int32_t m_nRank = 0;
    SNetMsgXpRank()
    {
        AddField(&m_nPlayer, 1);
        AddField(&m_nRank, 4);
    }
};

// Sender and receiver both build this struct, so a field added or resized here has to change on
// both machines together, and each size given to AddField must match its member.
struct SNetMsgXpApply : CNetworkEventData
{
    uint8_t m_nPlayer = 0;
    int16_t m_nType = 0;
    int32_t m_nAmount = 0;
    int32_t m_nVictim = -1;
    SNetMsgXpApply()
    {
        AddField(&m_nPlayer, 1);
        AddField(&m_nType, 2);
        AddField(&m_nAmount, 4);
        AddField(&m_nVictim, 4);
    }
};

struct SNetMsgXpEnd : CNetworkEventData
{
    uint8_t m_nPlayer = 0;
    float m_fA = 0.0f;
    float m_fB = 0.0f;
    float m_fC = 0.0f;
    SNetMsgXpEnd()
    {
        AddField(&m_nPlayer, 1);
        AddField(&m_fA, 4);
        AddField(&m_fB, 4);
        AddField(&m_fC, 4);
    }
};

// Points each rank adds to the four statistics (the columns are equal).
int32_t RankPoints(int32_t p_nRank)
{
    if (p_nRank >= 1 && p_nRank <= 10)
        return 2;
    if (p_nRank >= 11 && p_nRank <= 14)
        return 1;
    return 0;
}

float GameClockTime()
{
    return GetGameplayHost().GetClockTime();
}
} // namespace

// Copies the thresholds, so variables loaded later count only after another call. Rank 2 reads
// variable 295 + 2 = 297, "XP Level 02", and rank 15 reads 310; fractions are cut off.
void InitRankTable()
{
    g_anRankXP[0] = 0;
    g_anRankXP[1] = 0;
    for (int32_t r = 2; r < kRankCount; ++r)
        g_anRankXP[r] = static_cast<int32_t>(GetGeneralVar(kRankXpVariable + r));
}

// A rank outside the table costs 999999999, the same ceiling to which AddExperience limits a
// record.
int32_t GetXPForRank(int32_t p_nRank)
{
    return p_nRank >= 0 && p_nRank < kRankCount ? g_anRankXP[p_nRank] : 999999999;
}

int32_t GetRankForXP(int32_t p_nXP, int32_t* p_pnRemaining)
{
    int32_t nRank = 1;
    // Runs through the whole table and keeps the last threshold reached, so the thresholds should
    // rise with the rank. If all were 600, 599 experience would give rank 1 and 600 would give
    // rank 15 at once.
    for (int32_t r = 2; r < kRankCount; ++r)
        if (g_anRankXP[r] <= p_nXP)
            nRank = r;
    // Rank 15 is the last entry, so reading nRank + 1 has to stop at rank 14.
    if (p_pnRemaining != nullptr)
        *p_pnRemaining = nRank <= 14 ? g_anRankXP[nRank + 1] - p_nXP : -1;
    return nRank;
}

int32_t SumRankPoints(int32_t p_nColumn, int32_t p_nRank)
{
    if (p_nColumn < 0 || p_nColumn > 3)
        return 0;
    int32_t nSum = 0;
    // Counts the ranks below p_nRank: rank 1 has 0 points, rank 5 has 4 * 2 = 8, and rank 15 has
    // 10 * 2 + 4 * 1 = 24.
    for (int32_t r = 1; r < p_nRank && r < kRankCount; ++r)
        nSum += RankPoints(r);
    return nSum;
}

float GetCharacterStat(int32_t p_nColumn, int32_t p_nRank, int8_t p_nBaseValue)
{
    // At rank 15 a base value of 46 gives (24 + 46) / 70 = 1.0.
    return static_cast<float>(SumRankPoints(p_nColumn, p_nRank) + p_nBaseValue) / 70.0f;
}

bool AddExperience(Saves::SPlayerRecord& p_rRecord, int32_t p_nAmount)
{
    // Summed in 64 bits, so that a large amount cannot overflow before the clamp.
    const int64_t nTotal = static_cast<int64_t>(p_rRecord.m_nExperience) + p_nAmount;
    p_rRecord.m_nExperience = static_cast<int32_t>(std::clamp<int64_t>(nTotal, 0, 999999999));
    const int32_t nRank = GetRankForXP(p_rRecord.m_nExperience);
    // Compared with the stored level, so a fall in rank also counts as a change.
    const bool bChanged = nRank != p_rRecord.m_nLevel;
    p_rRecord.m_nLevel = nRank;
    return bChanged;
}

CXP_Manager::CXP_Manager()
{
    m_KillRate.Init(100, "m_SumZombies");
    g_pXPManager = this;
    Reset();
}

CXP_Manager::~CXP_Manager()
{
    // A manager created later may already have taken the pointer; it must not be cleared then.
    if (g_pXPManager == this)
        g_pXPManager = nullptr;
}

// Clears the level's results only; the player records keep their experience and rank. The game
// clock is read here, so the gameplay host must be available when a manager is constructed.
void CXP_Manager::Reset()
{
    for (auto& rRow : m_anXP)
        for (int32_t& rn : rRow)
            rn = 0;
    m_anKills[0] = m_anKills[1] = 0;
    m_fEndTime = 0.0f;
    m_afAccuracy[0] = m_afAccuracy[1] = 100.0f;
    m_afHealthPercent[0] = m_afHealthPercent[1] = 0.0f;
    m_anRank[0] = m_anRank[1] = 0;
    m_KillRate.Reset(5.0f, GameClockTime());
}

// Asked both when sending and when applying, since the receiving machine may itself still be
// restoring a save or be in its first 1.5 seconds.
bool CXP_Manager::IsAccepting() const
{
    return !Saves::g_bRestoringLevelSave && GameClockTime() >= kStartGrace;
}

void CXP_Manager::AddXP(int32_t p_nPlayer, int32_t p_nType, int32_t p_nAmount, int32_t p_nVictim, bool p_bBonus,
                        bool p_bExtra)
{
    if (!IsAccepting() || p_nPlayer < 0 || p_nPlayer > 1)
        return;
    // The extras are added to the factor, not multiplied: a bonus award of 10 with flag 1 gives 10
    // * (1.5 + 0.25) = 17.5, sent as 18. Types from 11 up get the bonus factor alone.
    float f = p_bBonus ? 1.5f : 1.0f;
    if (p_nType < 11)
    {
        if (HasPlayerFlag(1, p_nPlayer))
            f += 0.25f;
        if (HasPlayerFlag(2, p_nPlayer) && GetGameplayHost().IsNight())
            f += 0.25f;
        if (HasPlayerFlag(38, p_nPlayer) && p_bExtra)
            f += 0.2f;
    }
    SNetMsgXpApply Payload;
    Payload.m_nPlayer = static_cast<uint8_t>(p_nPlayer);
    Payload.m_nType = static_cast<int16_t>(p_nType);
    Payload.m_nAmount = static_cast<int32_t>(std::ceil(static_cast<float>(p_nAmount) * f));
    Payload.m_nVictim = p_nVictim;
    SendInstanceMessage(GetInstanceRef(), e_XpApply, &Payload);
}

void CXP_Manager::SetRank(int32_t p_nPlayer, int32_t p_nRank)
{
    DebugPrint("CXP_Manager :: SetRank: perso:%d rank:%d\n", p_nPlayer, p_nRank);
    SNetMsgXpRank Payload;
    Payload.m_nPlayer = static_cast<uint8_t>(p_nPlayer);
    Payload.m_nRank = p_nRank;
    SendInstanceMessage(GetInstanceRef(), e_XpSetRank, &Payload);
}

void CXP_Manager::SendEndResults(int32_t p_nPlayer, float p_fEndTime, float p_fAccuracy, float p_fHealthPercent)
{
    SNetMsgXpEnd Payload;
    Payload.m_nPlayer = static_cast<uint8_t>(p_nPlayer);
    Payload.m_fA = p_fEndTime;
    Payload.m_fB = p_fAccuracy;
    Payload.m_fC = p_fHealthPercent;
    SendInstanceMessage(GetInstanceRef(), e_XpEndResults, &Payload);
}

void CXP_Manager::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    const uint32_t nSize = static_cast<uint32_t>(p_nSize > 0 ? p_nSize : 0);
    // The player and type come from a peer: only players 0 and 1 and types 0..15 are taken.
    switch (p_nType)
    {
    case e_XpSetRank:
    {
        SNetMsgXpRank Payload;
        if (p_pData != nullptr && Payload.Unpack(p_pData, nSize) && Payload.m_nPlayer <= 1)
            m_anRank[Payload.m_nPlayer] = Payload.m_nRank;
        break;
    }
    case e_XpApply:
    {
        SNetMsgXpApply Payload;
        if (p_pData == nullptr || !Payload.Unpack(p_pData, nSize) || Payload.m_nPlayer > 1)
            break;
        // ApplyXP indexes its tables with these values unchecked, so this test has to stay ahead
        // of it. Zero and negative amounts are dropped.
        if (Payload.m_nType >= 0 && Payload.m_nType < kXpTypes && Payload.m_nAmount > 0)
            ApplyXP(Payload.m_nPlayer, Payload.m_nType, Payload.m_nAmount, Payload.m_nVictim);
        break;
    }
    case e_XpEndResults:
    {
        SNetMsgXpEnd Payload;
        if (p_pData == nullptr || !Payload.Unpack(p_pData, nSize) || Payload.m_nPlayer > 1)
            break;
        // The end time is shared, and only player 0's message sets it; accuracy and health are
        // kept per player.
        if (Payload.m_nPlayer == 0)
            m_fEndTime = Payload.m_fA;
        m_afAccuracy[Payload.m_nPlayer] = Payload.m_fB;
        m_afHealthPercent[Payload.m_nPlayer] = Payload.m_fC;
        break;
    }
    default: break;
    }
}

void CXP_Manager::ApplyXP(int32_t p_nPlayer, int32_t p_nType, int32_t p_nAmount, int32_t p_nVictim)
{
    if (!IsAccepting())
        return;
    m_anXP[p_nPlayer][p_nType] += p_nAmount;
    if (AddExperience(GetLocalPlayerRecord(p_nPlayer), p_nAmount))
    {
        // There may be no session or no player object; the record has its new rank by now and the
        // sound still plays.
        ISessionPlayer* pPlayer = g_pLevelSession != nullptr ? g_pLevelSession->GetSessionPlayer(p_nPlayer) : nullptr;
        if (pPlayer != nullptr)
        {
            pPlayer->OnRankUp();
            pPlayer->AddHealth(kRankUpHeal);
        }
        GetGameplayHost().PlaySound2D(kRankUpSound);
        LogPrint("Player %d reaches rank %d (%d experience)", p_nPlayer, GetLocalPlayerRecord(p_nPlayer).m_nLevel,
                 GetLocalPlayerRecord(p_nPlayer).m_nExperience);
    }
    Saves::CStatsSteam* pStats = Saves::GetStatsSteam();
    if (p_nType < 11)
    {
        ++m_anKills[p_nPlayer];
        if (p_nPlayer == 0 && pStats != nullptr)
            pStats->AddInt(39, 1);
    }
    if (p_nPlayer == 0)
    {
        if (p_nType == 0 || p_nType == 2 || p_nType == 3 || p_nType == 4)
        {
            if (pStats != nullptr)
                pStats->AddInt(47, 1);
            // The tests are not exclusive: a sum of 10 asks for achievements 15 and 16, and each
            // further kill asks again while the sum stays high enough.
            const int32_t nSum = m_KillRate.Add(1, GameClockTime());
            if (nSum >= 5)
                Saves::UnlockAchievement(15);
            if (nSum >= 10)
                Saves::UnlockAchievement(16);
            if (nSum >= 20)
                Saves::UnlockAchievement(17);
        }
        // Statistic counted for each type, -1 for none. Types 7, 8 and 10 share statistic 50.
        static constexpr int32_t kTypeStat[kXpTypes] = {41, 42, 43, 44, 45, -1, -1, 50, 50, -1, 50, -1, -1, -1, -1, -1};
        if (kTypeStat[p_nType] >= 0 && pStats != nullptr)
            pStats->AddInt(kTypeStat[p_nType], 1);
    }
    // The victim's experience display belongs to the level objects.
    (void)p_nVictim;
}
