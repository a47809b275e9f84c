// Who hurt or alarmed a character, and whom it goes for: threat per player
// and per other attacker, and a choice of target that adds what the owner
// can see or hear of each candidate to that remembered threat.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CCharacterMessage;
class CInstance_Game;

constexpr int32_t kThreatPlayers = 4;
constexpr int32_t kThreatEntries = 10;
constexpr int32_t kThreatPathCapacity = 100;

struct SThreatEntry
{
    CCharacterMessage* m_pAttacker = nullptr;
    float m_fThreat = 0.0f;
    float m_fTime = 0.0f;
};

class CThreatTable
{
  public:
    CThreatTable();

    void Bind(CCharacterMessage* p_pOwner);
    void Reset();

    void AddThreat(CInstance_Game* p_pSource, float p_fAmount);
    void AddPlayerThreat(CCharacterMessage* p_pPlayer, float p_fAmount);
    // By player index; an index outside 0..3 is ignored.
    void AddPlayerThreatAt(int32_t p_nPlayerIndex, float p_fAmount);

    // The best target, or null (also while the last choice is under the
    // interval old).
    CCharacterMessage* ChooseTarget(float* p_pScore = nullptr);
    // Perception score 0..2 of a candidate for the owner.
    float GetDistanceScore(CCharacterMessage* p_pCandidate);
    float GetPlayerDistanceScore(int32_t p_nPlayerIndex);
    void RemoveEntry(int32_t p_nIndex);
    bool IsWithinPathRange(CCharacterMessage* p_pCandidate, float p_fFactor);
    bool HasAttackerOfKind(int32_t p_nKind) const;

    // The player index of a character in the player list, -1 when absent.
    static int32_t PlayerIndexOf(const CInstance_Game* p_pCharacter);

    float m_afPlayerThreat[kThreatPlayers] = {};
    SThreatEntry m_aAttackers[kThreatEntries];
    int32_t m_nAttackerCount = 0;
    CCharacterMessage* m_pOwner = nullptr;
    float m_fSightMin = 500.0f;
    float m_fSightMax = 800.0f;
    float m_fHearMin = 100.0f;
    float m_fHearMax = 600.0f;
    float m_fLastChoiceTime = -10000.0f;
    float m_fChoiceInterval = 0.2f;
    bool m_bConsiderCharacters = false;
    bool m_bConsiderPlayers = true;
    int32_t m_nOwnKind = -1;

  private:
    float SightRange(CCharacterMessage* p_pCandidate);
    float HearingRange(CCharacterMessage* p_pCandidate);
    bool OwnerNeedsPath() const;
};
