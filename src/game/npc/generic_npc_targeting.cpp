// Target choice, the attack slots, the chase, impacts and alerts of the
// generic NPCs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_ways.h"
#include "game/npc/threat_table.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "network/hit_events.h"
#include "render/engine/random.h"
#include "script/general_vars.h"

namespace
{
// Picks a generic NPC's target from a threat table, books a slot in the rings around it, and
// waits, walks or attacks from there. UpdateTargetSelection runs the choice on a timer and leads
// through ReactToTarget to GoToAttackSlot. A booking is held from two sides, the NPC's
// m_pReservedAttackSlot and the slot's m_pOccupant, and both must change together. Impacts and
// alerts feed the target and the threat from outside, and PlaceAttackSlotsAroundPlayers moves the
// rings along with the players.
float HorizontalDistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
float GeneralVarByName(const char* p_szName, float p_fFallback)
{
    // Searched by exact name on each call. The fallback is returned only when no variable has the
    // name, not when its value is 0.
    for (int n = 0; n < k_nGeneralVarCount; ++n)
        if (const char* sz = GetGeneralVarName(n); sz != nullptr && std::strcmp(sz, p_szName) == 0)
            return GetGeneralVar(n);
    return p_fFallback;
}
bool IsPlayer(const CInstance_Game* p) { return p != nullptr && p->GetCategory() == e_CategoryPlayer; }
FPlayerStateQuery& PlayerStateQuery()
{
    // A static inside the function is set up on first use, so the query can be installed from
    // another file's static initialiser. It stays null until then.
    static FPlayerStateQuery s_fn = nullptr;
    return s_fn;
}
} // namespace

void SetPlayerStateQuery(FPlayerStateQuery p_fnQuery) { PlayerStateQuery() = p_fnQuery; }

void CGenericNpc::DropAttackSlot()
{
    // The slot may name another occupant by now, and that booking must not be wiped.
    if (m_pReservedAttackSlot != nullptr && m_pReservedAttackSlot->m_pOccupant == this)
        m_pReservedAttackSlot->m_pOccupant = nullptr;
    m_pReservedAttackSlot = nullptr;
}

void CGenericNpc::UpdateTargetSelection()
{
    m_fTargetSelectTimer -= m_fFrameTime;
    if (m_fTargetSelectTimer >= 0.0f)
        return;
    m_fTargetSelectTimer = 0.1f + 0.1f * RandomUnit();
    // No choice keeps the current target; it does not clear it.
    if (CCharacterMessage* pChoice = ChooseTarget())
        SetTarget(pChoice);
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget == nullptr || !pTarget->IsTargetable())
        return;
    // A changed m_nState is the only sign that the NPC reacted. If it is the same afterwards, the
    // target is dropped and the next try waits 1 to 3 seconds instead of 0.1 to 0.2.
    const int32_t nState = m_nState;
    ReactToTarget();
    if (m_nState == nState)
    {
        SetTarget(nullptr);
        m_fTargetSelectTimer = 1.0f + 2.0f * RandomUnit();
    }
    else if (CThreatTable* pThreat = GetThreatTable())
        pThreat->AddThreat(pTarget, 0.001f);
}

CCharacterMessage* CGenericNpc::ChooseTarget()
{
    if (AreNpcsPassive())
        return nullptr;
    // An NPC that must be seen first picks nobody until it is drawn or burning. OnAlert with
    // p_bSeen clears that condition.
    if (m_bSeeFirst && !m_bDrawnThisFrame && !IsBurning())
        return nullptr;
    CThreatTable* pThreat = GetThreatTable();
    return pThreat != nullptr ? pThreat->ChooseTarget() : nullptr;
}

void CGenericNpc::ReactToTarget()
{
    if (m_pReservedAttackSlot == nullptr)
        ReserveAttackSlot(0);
    GoToAttackSlot();
}

void CGenericNpc::ReserveAttackSlot(int32_t p_nStartRing)
{
    CAttackSlotRings* pRings = GetAttackSlotRings();
    // The old slot is given up before the search, so it counts as free in it. Without rings the
    // NPC ends up with no slot.
    DropAttackSlot();
    m_pReservedAttackSlot = pRings != nullptr ? pRings->FindFreeSlot(m_vPosition, this, p_nStartRing) : nullptr;
}

void CGenericNpc::GoToAttackSlot()
{
    if (m_pReservedAttackSlot == nullptr)
    {
        WaitNearTarget();
        return;
    }
    auto TryAttack = [this]
    {
        CCharacterMessage* pTarget = GetTarget();
        if (pTarget == nullptr || !CAttackSlotRings::IsInnerRing(m_pReservedAttackSlot))
            return;
        // Reach is both radii plus the attack range, compared squared and without height. Radii of
        // 40 and 30 with a range of 80 give 150, so the squared distance must be under 22500.
        const float fReach = GetRadius() + pTarget->GetRadius() + GetAttackRange();
        if (HorizontalDistanceSq(m_vPosition, pTarget->GetPosition()) < fReach * fReach && CanAttackTarget() &&
            pTarget->IsTargetable())
            StartAttack();
    };
    // 2500 is 50 squared: closer than 50 units counts as standing on the slot.
    if (HorizontalDistanceSq(m_vPosition, m_pReservedAttackSlot->m_vPoint) < 2500.0f)
    {
        WaitNearTarget();
        // WaitNearTarget can clear the target and go idle, so the slot is tested again before
        // TryAttack uses it.
        if (m_pReservedAttackSlot != nullptr)
            TryAttack();
        return;
    }
    // The state is set before the attack is tried. If StartAttack then replaces it, the test below
    // returns and no path search overrides the attack.
    SetState(e_NpcStateGoToSlot);
    TryAttack();
    if (m_nState != e_NpcStateGoToSlot)
        return;
    const int32_t nResult = SearchPath(m_pReservedAttackSlot->m_vPoint);
    // An unusable path frees the slot for others and idles for 1 to 2 seconds.
    if (!AcceptPath(m_aPathBuffer, nResult))
    {
        DropAttackSlot();
        GoIdle(1.0f + RandomUnit());
        return;
    }
    m_bOnComputedPath = true;
    // A result of 1 uses the follow way directly; other accepted results walk the nodes the search
    // left behind.
    if (nResult == 1)
    {
        m_bOnComputedPath = false;
        SetWay(m_pFollowWay.get());
    }
    else
        StartPathFollower(m_nPathNodes);
    m_fStateTimer = 1.0f + RandomUnit();
}

void CGenericNpc::WaitNearTarget()
{
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget == nullptr || pTarget->IsDead())
    {
        SetTarget(nullptr);
        GoIdle(0.0f);
        return;
    }
    SetState(e_NpcStateWaitNearTarget);
    SetWay(m_pNoMoveWay.get());
    m_pNoMoveWay->SetFaceTarget(true);
    PlayAnimation(3000, true);
    m_fStateTimer = 0.7f + 1.3f * RandomUnit();
}

// True means that the NPC took over an occupied slot and started an attack. Moving inward or
// changing to another player returns false, as does a call before the next check time.
bool CGenericNpc::BookAttackSlot(bool p_bAllowSwitch)
{
    const float fNow = CharacterNow();
    if (fNow < m_fNextSlotCheckTime)
        return false;
    m_fNextSlotCheckTime = fNow + 0.2f + 0.2f * RandomUnit();
    if (p_bAllowSwitch && m_pReservedAttackSlot != nullptr)
    {
        CAttackSlotRings* pRings = GetAttackSlotRings();
        SAttackSlot* pMoved = pRings != nullptr ? pRings->MoveInward(m_pReservedAttackSlot) : nullptr;
        if (pMoved != nullptr && pMoved != m_pReservedAttackSlot)
        {
            // The old slot is released while m_pReservedAttackSlot still points to it; only then
            // does the booking move, on both sides.
            if (m_pReservedAttackSlot->m_pOccupant == this)
                m_pReservedAttackSlot->m_pOccupant = nullptr;
            m_pReservedAttackSlot = pMoved;
            pMoved->m_pOccupant = this;
            return false;
        }
    }
    CCharacterMessage* pTarget = GetTarget();
    if (!IsPlayer(pTarget))
        return false;
    // Balance: a player with at least two attackers fewer draws this NPC.
    CCharacterMessage* pBest = pTarget;
    int32_t nBest = GetAttackSlotRings()->CountOccupied();
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
    {
        CCharacterMessage* p = AsCharacter(rPlayers.m_apPlayers[i]);
        if (p == nullptr || p == pBest || p->IsDead())
            continue;
        const int32_t n = ::GetAttackSlotRings(i).CountOccupied();
        // With 5 attackers on the current target, a player with 4 does not draw this NPC but one
        // with 3 does. The bar then drops to 3, so a further player would need 1 or fewer.
        if (n <= nBest - 2)
        {
            pBest = p;
            nBest = n;
        }
    }
    if (pBest != pTarget)
    {
        SetTarget(pBest);
        DropAttackSlot();
        return false;
    }
    if (!p_bAllowSwitch)
        return false;
    // Someone attackable within reach: take the inner slot whose occupant
    // is still far from it.
    for (int32_t i = 0; i < GetAttackableCount(); ++i)
    {
        CCharacterMessage* p = GetAttackable(i);
        if (p == nullptr || p == this)
            continue;
        const float fReach = GetRadius() + p->GetRadius() + GetAttackRange();
        if (HorizontalDistanceSq(m_vPosition, p->GetPosition()) >= fReach * fReach || !p->IsTargetable())
            continue;
        CCharacterMessage* pOldTarget = GetTarget();
        // CanAttackTarget and GetAttackSlotRings work on the current target, so p is set just for
        // these questions. The old target is put back before any continue can leave the loop.
        SetTarget(p);
        const bool bCanAttack = CanAttackTarget();
        CAttackSlotRings* pRings = GetAttackSlotRings();
        SetTarget(pOldTarget);
        if (!bCanAttack || pRings == nullptr)
            continue;
        SAttackSlot* pSlot = pRings->FindOccupiedSlotBeyond(300.0f, p->GetPosition());
        if (pSlot == nullptr || pSlot == m_pReservedAttackSlot)
            continue;
        SAttackSlot* pFormerSlot = m_pReservedAttackSlot;
        CCharacterMessage* pOther = pSlot->m_pOccupant;
        SetTarget(p);
        if (pFormerSlot != nullptr && pFormerSlot->m_pOccupant == this)
            pFormerSlot->m_pOccupant = nullptr;
        // The two NPCs trade places: if this one held slot 9 and the other slot 2, the other now
        // gets slot 9 and this NPC's old target. The former slot may be null, which leaves the
        // other without one. An occupant of another type gets nothing in exchange.
        if (CGenericNpc* pOtherNpc = dynamic_cast<CGenericNpc*>(pOther))
        {
            pOtherNpc->m_pReservedAttackSlot = pFormerSlot;
            if (pFormerSlot != nullptr)
                pFormerSlot->m_pOccupant = pOtherNpc;
            pOtherNpc->SetTarget(pOldTarget);
        }
        pSlot->m_pOccupant = this;
        m_pReservedAttackSlot = pSlot;
        StartAttack();
        return true;
    }
    return false;
}

bool CGenericNpc::ChaseTarget()
{
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget == nullptr)
    {
        GoIdle(0.5f + RandomUnit());
        return false;
    }
    int32_t nResult = m_nCachedPathResult;
    if (!m_bUseCachedPath)
    {
        // The target is excluded only during the search; Include must follow before any return.
        pTarget->Exclude();
        nResult = SearchPath(pTarget->GetPosition());
        pTarget->Include();
    }
    // Failure leaves the state and animation alone, and the caller must decide what comes next.
    if (!AcceptPath(m_aPathBuffer, nResult))
        return false;
    m_bOnComputedPath = true;
    // Must be tested before SetState. The chase time is cleared only on entry, so renewed calls
    // during a chase let it run on.
    if (m_nState != e_NpcStateChase)
        m_fChaseTime = 0.0f;
    SetState(e_NpcStateChase);
    PlayAnimation(3002, true);
    if (nResult == 1)
    {
        m_bOnComputedPath = false;
        SetWay(m_pFollowWay.get());
    }
    else
        StartPathFollower(m_nPathNodes);
    m_fStateTimer = 1.0f + RandomUnit();
    return true;
}

bool CGenericNpc::CanAttackTarget()
{
    CCharacterMessage* pTarget = GetTarget();
    // No target, a target that is not a player, a missing query and a failed query all count as
    // attackable.
    if (pTarget == nullptr || !IsPlayer(pTarget))
        return true;
    int32_t nState = 0, nSub = 0;
    if (PlayerStateQuery() == nullptr || !PlayerStateQuery()(pTarget, &nState, &nSub))
        return true;
    if (nState == 20)
        return false;
    // State 4 is refused only with these three sub-states: 4 with 22 returns false, 4 with 24
    // returns true.
    return !(nState == 4 && (nSub == 22 || nSub == 23 || nSub == 26));
}

bool CGenericNpc::RecheckTarget()
{
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget == nullptr)
        return false;
    const float fNow = CharacterNow();
    // Between checks the answer is true without a look at the target's health.
    if (fNow < m_fNextRecheckTime)
        return true;
    m_fNextRecheckTime = fNow + 0.5f + RandomUnit();
    // A player stays a valid target even at zero health; others must have some left.
    return pTarget->GetHealth() > 0.0f || IsPlayer(pTarget);
}

void CGenericNpc::GiveUp()
{
    if (IsDead() || IsOutOfPlay())
        return;
    SetTarget(nullptr);
    // The idle time is so long that in practice something else has to end it.
    GoIdle(1000000.0f);
}

void CGenericNpc::StartAttack()
{
    SetState(e_NpcStateRushWindUp);
    PlayAnimation(3036, false, 3037, false);
    // The wind-up lasts as long as animation 3036 plays.
    m_fStateTimer = GetPlayTime(3036);
    m_bRushHoming = true;
    // The NPC keeps the id it peeked, and advancing the counter gives the next rush another one.
    m_nRushId = PeekNextRushId();
    AdvanceRushId();
}

int32_t CGenericNpc::OnImpact(const void* p_pImpact)
{
    if (IsOutOfPlay() || p_pImpact == nullptr)
        return 0;
    const auto& rRecord = *static_cast<const SCharacterHitRecord*>(p_pImpact);
    // The record is copied whole and no size is passed, so p_pImpact must point to a complete
    // SCharacterHitRecord.
    std::memcpy(&m_LastImpactRecord, &rRecord, sizeof(rRecord));
    g_fLastCharacterImpactTime = CharacterNow();
    CCharacterMessage* pSource = GetCharacterById(rRecord.m_nAttacker);
    // An impact gives a target only to an NPC that has none, and never the NPC itself.
    if (GetTarget() == nullptr && pSource != nullptr && pSource != this)
        SetTarget(pSource);
    // The record, the impact time and a new target are already stored at this point; only
    // m_pLastImpactSource is left out when the impact is refused.
    if (m_nState == e_NpcStateWaitThenSpawnerPath && m_fAnimClock < m_Tuning.m_fMinImpactPhase)
        return 0;
    m_pLastImpactSource = pSource;
    return 1;
}

void CGenericNpc::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    if (p_nMessage != e_InstMsgAlert)
    {
        // Handlers are asked in order, and the first to return true ends the chain; the base class
        // gets what both declined.
        if (!OnOwnerMessage(p_nMessage, p_pPayload, p_nSize) &&
            !m_pNpcVisible->OnNetworkMessage(p_nMessage, p_pPayload, p_nSize))
            CInstance_Npc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        return;
    }
    SNetMsgIntFloatByte Alert;
    // Peers that are not the host ignore alerts. A payload that cannot be read or a threat that is
    // not finite drops the message.
    if (!GetCharacterServices().m_fnIsHostOrOffline() || !ReadInstancePayload(Alert, p_pPayload, p_nSize) ||
        !std::isfinite(Alert.m_fF))
        return;
    OnAlert(Alert.m_nA, Alert.m_fF, Alert.m_nC != 0);
}

void CGenericNpc::OnAlert(int32_t p_nAttackerId, float p_fThreat, bool p_bSeen)
{
    if (IsDead())
        return;
    CCharacterMessage* pAttacker = GetCharacterById(p_nAttackerId);
    // An unknown attacker, the NPC itself and kinds 19 and 29 add no threat, but p_bSeen below
    // still takes effect.
    if (pAttacker != nullptr && pAttacker != this && pAttacker->GetKind() != 29 && pAttacker->GetKind() != 19)
        if (CThreatTable* pThreat = GetThreatTable())
            pThreat->AddThreat(pAttacker, p_fThreat);
    if (p_bSeen)
        m_bSeeFirst = false;
}

bool CGenericNpc::AlertNearbyNpcs(int32_t p_nAttackerId, float p_fRadius)
{
    if (p_nAttackerId < 0 || p_fRadius <= 0.0f)
        return false;
    const float fThreat = GeneralVarByName("Aggro, Npc Alert", 1.0f);
    bool bAny = false;
    for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
    {
        CGenericNpc* p = dynamic_cast<CGenericNpc*>(GetActiveCharacter(i));
        if (p == nullptr || p == this || p->IsDead())
            continue;
        const SVector3 a = p->GetPosition();
        const float dx = a.x - m_vPosition.x, dy = a.y - m_vPosition.y, dz = a.z - m_vPosition.z;
        // Height counts here, unlike in the slot distances, and an NPC exactly on the radius is
        // still alerted.
        if (dx * dx + dy * dy + dz * dz > p_fRadius * p_fRadius)
            continue;
        // Only the low 24 bits of the id are passed on: 0x1000005 becomes 5. Seen is false, so
        // m_bSeeFirst stays as it is.
        p->OnAlert(p_nAttackerId & 0xFFFFFF, fThreat, false);
        bAny = true;
    }
    return bAny;
}

bool CGenericNpc::AddHitAggro(int32_t p_nCharacterId)
{
    CCharacterMessage* p = GetCharacterById(p_nCharacterId);
    CThreatTable* pThreat = GetThreatTable();
    if (p == nullptr || pThreat == nullptr)
        return false;
    pThreat->AddThreat(p, GeneralVarByName("Aggro, Npc Hit", 1.0f));
    return true;
}

bool CGenericNpc::CanSee(CCharacterMessage* p_pCharacter)
{
    if (p_pCharacter == nullptr)
        return false;
    // The sight line runs between points 30 units below the top of each character: a y of 100 and
    // a height of 180 give 250.
    const SVector3 a = {m_vPosition.x, m_vPosition.y + GetHeight() - 30.0f, m_vPosition.z};
    const SVector3 o = p_pCharacter->GetPosition();
    const SVector3 b = {o.x, o.y + p_pCharacter->GetHeight() - 30.0f, o.z};
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    // 2250000 is 1500 squared, the farthest distance seen.
    if (dx * dx + dy * dy + dz * dz > 2250000.0f)
        return false;
    SVector3 f;
    m_Mover.GetDirection(&f);
    // The sign of the horizontal dot product splits front from back. Facing (0, 0, 1), a target at
    // dz -200 is refused, while one exactly to the side gives 0 and passes.
    if (f.x * dx + f.z * dz < 0.0f)
        return false;
    SCharacterServices& rServices = GetCharacterServices();
    // Without a segment service nothing counts as blocking the view.
    return !(rServices.m_fnSegmentBlocked && rServices.m_fnSegmentBlocked(a, b));
}

void PlaceAttackSlotsAroundPlayers()
{
    const SPlayerList& rPlayers = GetPlayerList();
    // Ring set i belongs to player entry i, the same index BookAttackSlot counts by. An empty
    // entry leaves its ring set's owner and places unchanged.
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers && i < kAttackSlotRingSets; ++i)
        if (CCharacterMessage* p = AsCharacter(rPlayers.m_apPlayers[i]))
        {
            CAttackSlotRings& rRings = ::GetAttackSlotRings(i);
            rRings.m_pOwner = p;
            rRings.PlaceSlotsAround(p->GetPosition());
        }
}
