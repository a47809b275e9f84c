// Experience and ranks: the level's experience service applies experience on
// every machine through instance messages, keeps the per-player totals and
// end-of-level results, unlocks the kill-streak achievements and counts the
// statistics. Experience and rank themselves live in the player records.
// Reached through g_pXPManager; created and destroyed with the level session.
#pragma once

#include "network/network_instance.h"
#include "network/saved_object.h"
#include "script/gameplay/level_services.h"

#include <cstdint>

namespace Saves
{
struct SPlayerRecord;
}
class ISessionPlayer;

constexpr int32_t kXpTypes = 16;
constexpr int32_t kRankCount = 16;

enum EXpMessage : uint16_t
{
    e_XpSetRank = 137,
    e_XpApply = 138,
    e_XpEndResults = 139,
};

extern int32_t g_anRankXP[kRankCount];
// Ranks 2..15 from the tuning variables "XP Level 02".."XP Level 15".
void InitRankTable();
int32_t GetXPForRank(int32_t p_nRank);
// The rank reached with that experience; the experience still missing for the
// next rank (-1 from rank 15) when asked.
int32_t GetRankForXP(int32_t p_nXP, int32_t* p_pnRemaining = nullptr);
int32_t SumRankPoints(int32_t p_nColumn, int32_t p_nRank);
// (rank points + the description's base value) / 70.
float GetCharacterStat(int32_t p_nColumn, int32_t p_nRank, int8_t p_nBaseValue);
// Adds experience to a record; true when the rank changed.
bool AddExperience(Saves::SPlayerRecord& p_rRecord, int32_t p_nAmount);

class CXP_Manager : public CNetworkInstance, public CSavedObject
{
  public:
    CXP_Manager();
    ~CXP_Manager() override;

    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return 0; }
    int32_t Save(uint8_t*, uint32_t) override { return 0; }
    int32_t Restore(const uint8_t*, uint32_t) override { return 0; }

    void Reset();
    // Computes the final amount here and sends it to every machine.
    void AddXP(int32_t p_nPlayer, int32_t p_nType, int32_t p_nAmount, int32_t p_nVictim, bool p_bBonus, bool p_bExtra);
    void SetRank(int32_t p_nPlayer, int32_t p_nRank);
    void SendEndResults(int32_t p_nPlayer, float p_fEndTime, float p_fAccuracy, float p_fHealthPercent);

    int32_t GetXP(int32_t p_nPlayer, int32_t p_nType) const { return m_anXP[p_nPlayer][p_nType]; }
    int32_t GetKills(int32_t p_nPlayer) const { return m_anKills[p_nPlayer]; }
    int32_t GetRank(int32_t p_nPlayer) const { return m_anRank[p_nPlayer]; }
    float GetEndTime() const { return m_fEndTime; }
    float GetAccuracy(int32_t p_nPlayer) const { return m_afAccuracy[p_nPlayer]; }
    float GetHealthPercent(int32_t p_nPlayer) const { return m_afHealthPercent[p_nPlayer]; }

  private:
    void ApplyXP(int32_t p_nPlayer, int32_t p_nType, int32_t p_nAmount, int32_t p_nVictim);
    bool IsAccepting() const;

    int32_t m_anXP[2][kXpTypes] = {};
    int32_t m_anKills[2] = {};
    float m_fEndTime = 0.0f;
    float m_afAccuracy[2] = {100.0f, 100.0f};
    float m_afHealthPercent[2] = {};
    int32_t m_anRank[2] = {};
    SRateMeter m_KillRate;
};
extern CXP_Manager* g_pXPManager;
