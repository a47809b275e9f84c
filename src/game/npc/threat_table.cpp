/*
 * Keeps a threat value for each player slot and a short list of other attackers on behalf of one
 * owner, and picks the owner's next target from them. AddThreat sorts what comes in: players go to
 * the slot array, other characters to the attacker list. ChooseTarget rates a candidate by its
 * perception score times a tuning weight, plus whatever threat is remembered for it, and keeps the
 * highest. Perception is the sum of a sight and a hearing part, both fading with distance. Bind
 * has to name the owner first; without one, scoring gives zero and no target is chosen.
 */
#include "game/npc/threat_table.h"

#include <cmath>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/npc/npc_tuning.h"
#include "game/objects/level_object_factory.h"

namespace
{
// The owner kinds whose perception of players is limited to where a path
// leads: the giant, and kind 9.
bool IsPathBoundKind(int32_t p_nKind) { return p_nKind == e_KindGiant || p_nKind == 9; }
} // namespace

CThreatTable::CThreatTable() { Reset(); }

// Sets the owner and the default ranges but leaves remembered threat alone; Reset does the
// opposite. The own kind of -1 makes ChooseTarget read the owner's kind at its first choice, so a
// kind set after Bind still counts.
void CThreatTable::Bind(CCharacterMessage* p_pOwner)
{
    m_pOwner = p_pOwner;
    m_fSightMin = 500.0f;
    m_fSightMax = 800.0f;
    m_fHearMin = 100.0f;
    m_fHearMax = 600.0f;
    m_fChoiceInterval = 0.2f;
    m_bConsiderCharacters = false;
    m_bConsiderPlayers = true;
    m_nOwnKind = -1;
}

void CThreatTable::Reset()
{
    for (float& f : m_afPlayerThreat)
        f = 0.0f;
    for (SThreatEntry& e : m_aAttackers)
        e = SThreatEntry();
    m_nAttackerCount = 0;
    // Far enough in the past that the first ChooseTarget call is not held back by the interval.
    m_fLastChoiceTime = -10000.0f;
}

int32_t CThreatTable::PlayerIndexOf(const CInstance_Game* p_pCharacter)
{
    const SPlayerList& oList = GetPlayerList();
    for (int32_t i = 0; i < oList.m_nCount && i < kMaxPlayers; ++i)
    {
        if (oList.m_apPlayers[i] == p_pCharacter && p_pCharacter != nullptr)
            return i;
    }
    return -1;
}

// Threat from the owner itself, the giant and piranhas is dropped. A known attacker's amounts add
// up and its time is refreshed, which also protects its entry from replacement.
void CThreatTable::AddThreat(CInstance_Game* p_pSource, float p_fAmount)
{
    if (AreNpcsPassive() || p_pSource == nullptr || p_pSource == m_pOwner)
        return;
    if (p_pSource->GetKind() == e_KindGiant || p_pSource->GetKind() == e_KindPiranha)
        return;
    CCharacterMessage* pSource = dynamic_cast<CCharacterMessage*>(p_pSource);
    if (pSource == nullptr)
        return; // only characters are remembered
    if (p_pSource->GetCategory() == e_CategoryPlayer)
    {
        AddPlayerThreat(pSource, p_fAmount);
        return;
    }
    const float fNow = CharacterNow();
    for (int32_t i = 0; i < m_nAttackerCount; ++i)
    {
        if (m_aAttackers[i].m_pAttacker == pSource)
        {
            m_aAttackers[i].m_fThreat += p_fAmount;
            m_aAttackers[i].m_fTime = fNow;
            return;
        }
    }
    if (m_nAttackerCount < kThreatEntries)
    {
        m_aAttackers[m_nAttackerCount++] = {pSource, p_fAmount, fNow};
        return;
    }
    // With the list full, the entry that was refreshed longest ago gives way, however high its
    // threat. With times 5, 2 and 9, the entry of time 2 is overwritten.
    int32_t nOldest = 0;
    for (int32_t i = 1; i < kThreatEntries; ++i)
    {
        if (m_aAttackers[i].m_fTime < m_aAttackers[nOldest].m_fTime)
            nOldest = i;
    }
    m_aAttackers[nOldest] = {pSource, p_fAmount, fNow};
}

void CThreatTable::AddPlayerThreat(CCharacterMessage* p_pPlayer, float p_fAmount)
{
    if (AreNpcsPassive())
        return;
    const int32_t nIndex = PlayerIndexOf(p_pPlayer);
    if (nIndex < 0 || nIndex >= kThreatPlayers)
        return;
    // A path-bound owner ignores players it cannot reach by a short enough path, so they gain no
    // threat either.
    if (m_pOwner != nullptr && IsPathBoundKind(m_pOwner->GetKind()) && !IsWithinPathRange(p_pPlayer, 2.5f))
        return;
    m_afPlayerThreat[nIndex] += p_fAmount;
}

void CThreatTable::AddPlayerThreatAt(int32_t p_nPlayerIndex, float p_fAmount)
{
    if (p_nPlayerIndex < 0 || p_nPlayerIndex >= kThreatPlayers)
        return;
    const SPlayerList& oList = GetPlayerList();
    CCharacterMessage* pPlayer =
        p_nPlayerIndex < oList.m_nCount && p_nPlayerIndex < kMaxPlayers ? AsCharacter(oList.m_apPlayers[p_nPlayerIndex])
                                                                         : nullptr;
    if (pPlayer != nullptr)
        AddPlayerThreat(pPlayer, p_fAmount);
}

// Blends between the two limits by the candidate's movement weight: with the defaults, weight 0
// gives 500, 0.5 gives 650 and 1 gives 800, before the owner adjusts it. The owner must be set;
// the callers check that.
float CThreatTable::SightRange(CCharacterMessage* p_pCandidate)
{
    return m_pOwner->AdjustSightRange(m_fSightMin + (m_fSightMax - m_fSightMin) * p_pCandidate->GetMoveWeight2());
}

float CThreatTable::HearingRange(CCharacterMessage* p_pCandidate)
{
    return m_pOwner->AdjustHearingRange(m_fHearMin + (m_fHearMax - m_fHearMin) * p_pCandidate->GetMoveWeight());
}

bool CThreatTable::OwnerNeedsPath() const { return m_pOwner != nullptr && IsPathBoundKind(m_pOwner->GetKind()); }

// With sight range 800, hearing range 600 and a visible candidate 300 away, sight gives 0.625 and
// hearing 0.5, so the score is 1.125, or 0.7875 for a quest character. An override from the owner
// replaces the whole calculation.
float CThreatTable::GetDistanceScore(CCharacterMessage* p_pCandidate)
{
    if (AreNpcsPassive() || m_pOwner == nullptr || p_pCandidate == nullptr)
        return 0.0f;
    float fOverride = 0.0f;
    if (m_pOwner->OverrideTargetScore(p_pCandidate, &fOverride))
        return fOverride;
    SVector3 vOwner, vCandidate;
    m_pOwner->GetGroundPoint(&vOwner);
    p_pCandidate->GetGroundPoint(&vCandidate);
    const float dx = vCandidate.x - vOwner.x, dy = vCandidate.y - vOwner.y, dz = vCandidate.z - vOwner.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float d = std::sqrt(d2);

    float fSight = 0.0f;
    const float fSightRange = SightRange(p_pCandidate);
    // The strict comparison also keeps a zero range out of the division below.
    if (d2 < fSightRange * fSightRange)
    {
        SVector3 vFacing;
        m_pOwner->GetMoveDirection(&vFacing);
        const float h = std::sqrt(dx * dx + dz * dz);
        // Facing is compared on the ground plane only, so height differences do not narrow the
        // view. For a unit facing, 0.5 is 60 degrees to either side. A candidate exactly above or
        // below the owner counts as unseen but can still be heard.
        const float fDot = h > 0.0f ? (vFacing.x * dx + vFacing.z * dz) / h : 0.0f;
        if (fDot > 0.5f)
        {
            SVector3 vFrom = vOwner, vTo = vCandidate;
            vFrom.y += 0.5f * m_pOwner->GetHeight();
            vTo.y += 0.5f * p_pCandidate->GetHeight();
            if (!GetCharacterServices().m_fnSegmentBlocked(vFrom, vTo))
                fSight = 1.0f - d / fSightRange;
        }
    }
    float fHearing = 0.0f;
    const float fHearingRange = HearingRange(p_pCandidate);
    if (d2 < fHearingRange * fHearingRange)
        fHearing = 1.0f - d / fHearingRange;

    float fScore = (fSight + fHearing) * (p_pCandidate->GetKind() == e_KindQuestCharacter ? 0.7f : 1.0f);
    // The path search runs last, and only for players who would otherwise score with a path-bound
    // owner.
    if (fScore > 0.0f && p_pCandidate->GetCategory() == e_CategoryPlayer && OwnerNeedsPath() &&
        !IsWithinPathRange(p_pCandidate, 2.5f))
        fScore = 0.0f;
    return fScore;
}

float CThreatTable::GetPlayerDistanceScore(int32_t p_nPlayerIndex)
{
    const SPlayerList& oList = GetPlayerList();
    if (p_nPlayerIndex < 0 || p_nPlayerIndex >= oList.m_nCount || p_nPlayerIndex >= kMaxPlayers)
        return 0.0f;
    return GetDistanceScore(AsCharacter(oList.m_apPlayers[p_nPlayerIndex]));
}

// Measures the walking distance along a found path, not the straight line. Being under either
// limit is enough: with factor 2.5, hearing 600 and sight 800, a path shorter than 2000 passes. No
// path means out of range.
bool CThreatTable::IsWithinPathRange(CCharacterMessage* p_pCandidate, float p_fFactor)
{
    if (m_pOwner == nullptr || p_pCandidate == nullptr)
        return false;
    // A buffer of the call: the owner's own path buffer is the one its path
    // follower walks, and scoring a candidate must not replace that path.
    SVector3 avPath[kThreatPathCapacity];
    SVector3 vFrom, vTo;
    m_pOwner->GetGroundPoint(&vFrom);
    p_pCandidate->GetGroundPoint(&vTo);
    const int32_t n = GetCharacterServices().m_fnFindPath(vFrom, vTo, avPath, kThreatPathCapacity);
    if (n <= 0)
        return false;
    float fLength = 0.0f;
    SVector3 vPrevious = vFrom;
    for (int32_t i = 0; i < n && i < kThreatPathCapacity; ++i)
    {
        const float dx = avPath[i].x - vPrevious.x, dy = avPath[i].y - vPrevious.y, dz = avPath[i].z - vPrevious.z;
        fLength += std::sqrt(dx * dx + dy * dy + dz * dz);
        vPrevious = avPath[i];
    }
    return fLength < p_fFactor * HearingRange(p_pCandidate) || fLength < p_fFactor * SightRange(p_pCandidate);
}

void CThreatTable::RemoveEntry(int32_t p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= m_nAttackerCount)
        return;
    // The last entry fills the gap, so the order changes and a loop that removes must look at the
    // same index again.
    m_aAttackers[p_nIndex] = m_aAttackers[m_nAttackerCount - 1];
    --m_nAttackerCount;
    m_aAttackers[m_nAttackerCount] = SThreatEntry();
}

bool CThreatTable::HasAttackerOfKind(int32_t p_nKind) const
{
    for (int32_t i = 0; i < m_nAttackerCount; ++i)
    {
        if (m_aAttackers[i].m_pAttacker != nullptr && m_aAttackers[i].m_pAttacker->GetKind() == p_nKind)
            return true;
    }
    return false;
}

// Null can mean that the interval has not passed yet, not only that nobody qualifies. In both
// cases the score output is left untouched.
CCharacterMessage* CThreatTable::ChooseTarget(float* p_pScore)
{
    const float fNow = CharacterNow();
    if (fNow < m_fLastChoiceTime + m_fChoiceInterval || m_pOwner == nullptr)
        return nullptr;
    m_fLastChoiceTime = fNow;
    if (m_nOwnKind < 0)
        m_nOwnKind = m_pOwner->GetKind();

    const float w = GetNpcTuningVar("Aggro offset, Distance target");
    CCharacterMessage* pBest = nullptr;
    float fBest = 0.0f;
    auto Offer = [&](CCharacterMessage* p, float f) {
        // The strict comparison means a zero score is never chosen, and on a tie the candidate
        // offered first wins: players, then attackers, then other characters.
        if (f > fBest)
        {
            fBest = f;
            pBest = p;
        }
    };
    if (m_bConsiderPlayers)
    {
        const SPlayerList& oList = GetPlayerList();
        for (int32_t i = 0; i < oList.m_nCount && i < kMaxPlayers && i < kThreatPlayers; ++i)
        {
            CCharacterMessage* pPlayer = AsCharacter(oList.m_apPlayers[i]);
            if (pPlayer == nullptr || pPlayer->IsDead())
                continue;
            // Remembered threat counts even when the player is neither seen nor heard, so threat
            // alone can make a target.
            Offer(pPlayer, GetPlayerDistanceScore(i) * w + m_afPlayerThreat[i]);
        }
    }
    // The index moves on only when the entry stays, since RemoveEntry puts another attacker in the
    // same slot.
    for (int32_t i = 0; i < m_nAttackerCount;)
    {
        CCharacterMessage* pAttacker = m_aAttackers[i].m_pAttacker;
        if (pAttacker == nullptr || pAttacker->IsDead())
        {
            RemoveEntry(i);
            continue;
        }
        Offer(pAttacker, GetDistanceScore(pAttacker) * w + m_aAttackers[i].m_fThreat);
        ++i;
    }
    if (m_bConsiderCharacters)
    {
        for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
        {
            CCharacterMessage* p = GetActiveCharacter(i);
            if (p == nullptr || p == m_pOwner || p->IsDead())
                continue;
            if (CanKindAttackKind(m_nOwnKind, p->GetKind()))
                Offer(p, GetDistanceScore(p) * w);
        }
    }
    // Quest characters are offered whatever the two consider flags say; only the kind rule and
    // their own targetable state can exclude them.
    for (int32_t i = 0; i < GetQuestCharacterCount(); ++i)
    {
        CCharacterMessage* p = GetQuestCharacter(i);
        if (p == nullptr || p == m_pOwner || !p->IsTargetable())
            continue;
        if (CanKindAttackKind(m_nOwnKind, e_KindQuestCharacter))
            Offer(p, GetDistanceScore(p) * w);
    }
    if (pBest != nullptr && p_pScore != nullptr)
        *p_pScore = fBest;
    return pBest;
}
