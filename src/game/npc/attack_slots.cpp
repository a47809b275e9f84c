/*
 * Gives characters places to attack from on three rings around an owner, and searches for a way
 * around a blocked path with a limited number of steps per frame. Slots need world points from
 * PlaceSlotsAround before FindFreeSlot can compare distances, and they hold plain occupant
 * pointers until Release or a reset. StartSideStepProbe claims an entry of a fixed pool,
 * UpdateSideStepProbes advances the running ones, and a finished entry is not reused until its
 * state is 0 again.
 */
#include "game/npc/attack_slots.h"

#include <cmath>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "platform/angles.h"
#include "render/engine/random.h"

namespace
{
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float DegreesToRadians(float p_fDegrees)
{
    // Adds a single turn, so -90 becomes 270 degrees, about 4.712 radians.
    if (p_fDegrees < 0.0f)
        p_fDegrees += 360.0f;
    return p_fDegrees / 360.0f * (2.0f * 3.1415927f);
}

SSideStepProbe g_aSideStepProbes[kSideStepProbeCount];
} // namespace

CAttackSlotRings::CAttackSlotRings()
{
    static const float s_afRing0[] = {0.0f, 180.0f};
    static const float s_afRing1[] = {30.0f, 120.0f, 210.0f, 300.0f};
    static const float s_afRing2[] = {0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 315.0f};
    const float* apAngles[kAttackRingCount] = {s_afRing0, s_afRing1, s_afRing2};
    const int32_t anCounts[kAttackRingCount] = {2, 4, 8};
    for (int32_t r = 0; r < kAttackRingCount; ++r)
    {
        for (int32_t i = 0; i < anCounts[r]; ++i)
        {
            SAttackSlot* p = new SAttackSlot;
            p->m_fAngle = DegreesToRadians(apAngles[r][i]);
            p->m_nRing = static_cast<int8_t>(r);
            // Slots are pushed to the front, so each list runs against its table: ring 0 holds
            // 180, then 0. The searches replace their best only on a strictly smaller distance, so
            // a tie goes to the later table entry.
            p->m_pNext = m_apHeads[r];
            m_apHeads[r] = p;
        }
        m_apCursors[r] = m_apHeads[r];
    }
}

CAttackSlotRings::~CAttackSlotRings()
{
    for (SAttackSlot*& pHead : m_apHeads)
    {
        while (pHead != nullptr)
        {
            SAttackSlot* pNext = pHead->m_pNext;
            // The rings own their slots, not the occupants.
            delete pHead;
            pHead = pNext;
        }
    }
}

int32_t CAttackSlotRings::CountOccupied(int32_t p_nRing) const
{
    int32_t n = 0;
    for (const SAttackSlot* p = m_apHeads[p_nRing]; p != nullptr; p = p->m_pNext)
        n += p->m_pOccupant != nullptr ? 1 : 0;
    return n;
}

int32_t CAttackSlotRings::CountOccupied() const
{
    int32_t n = 0;
    for (int32_t r = 0; r < kAttackRingCount; ++r)
        n += CountOccupied(r);
    return n;
}

// Tries rings from the start ring outwards and takes the nearest free usable slot of the first
// ring that has room. A negative start means ring 0, and a start past the last ring finds nothing.
// A null occupant makes it a pure query that leaves the slot free.
SAttackSlot* CAttackSlotRings::FindFreeSlot(const SVector3& p_rPoint, CCharacterMessage* p_pOccupant,
                                            int32_t p_nStartRing)
{
    for (int32_t r = p_nStartRing < 0 ? 0 : p_nStartRing; r < kAttackRingCount; ++r)
    {
        SAttackSlot* pBest = nullptr;
        float fBest = 1e10f;
        int32_t nOccupied = 0;
        for (SAttackSlot* p = m_apHeads[r]; p != nullptr; p = p->m_pNext)
        {
            if (p->m_pOccupant != nullptr)
            {
                // Counted before the usable test, so an occupied slot uses up the ring's cap even
                // when it is marked unusable.
                ++nOccupied;
                continue;
            }
            if (p->m_bUsable == 0)
                continue;
            const float f = DistanceSq(p->m_vPoint, p_rPoint);
            if (f < fBest)
            {
                fBest = f;
                pBest = p;
            }
        }
        // The cap can close a ring that still has free slots.
        if (pBest != nullptr && nOccupied < m_anCap[r])
        {
            if (p_pOccupant != nullptr)
                pBest->m_pOccupant = p_pOccupant;
            return pBest;
        }
    }
    return nullptr;
}

// Finds the free slot closest in angle one ring further in: from 45 degrees on ring 2 that is 30
// rather than 120 on ring 1. It changes no occupant, so the caller has to move the claim. The slot
// passed in comes back when there is nothing better.
SAttackSlot* CAttackSlotRings::MoveInward(SAttackSlot* p_pSlot)
{
    if (p_pSlot == nullptr || p_pSlot->m_nRing <= 0)
        return p_pSlot;
    const int32_t r = p_pSlot->m_nRing - 1;
    if (CountOccupied(r) >= m_anCap[r])
        return p_pSlot;
    SAttackSlot* pBest = nullptr;
    float fBest = 1e10f;
    for (SAttackSlot* p = m_apHeads[r]; p != nullptr; p = p->m_pNext)
    {
        if (p->m_pOccupant != nullptr || p->m_bUsable == 0)
            continue;
        const float f = AngleDistance(p->m_fAngle, p_pSlot->m_fAngle);
        if (f < fBest)
        {
            fBest = f;
            pBest = p;
        }
    }
    return pBest != nullptr ? pBest : p_pSlot;
}

// Looks at ring 0 only and returns the slot of the occupant farthest from the owner. Null can mean
// that occupants exist but all stand within the distance. With no occupant in the ring it returns
// a free slot instead, so check the slot's occupant before using it.
SAttackSlot* CAttackSlotRings::FindOccupiedSlotBeyond(float p_fMinDistance, const SVector3& p_rPoint)
{
    if (m_pOwner == nullptr)
        return nullptr;
    const SVector3 vOwner = m_pOwner->GetPosition();
    SAttackSlot* pBest = nullptr;
    // Starting from the squared limit makes it a strict bound: with 300, an occupant at exactly
    // 300 is not chosen.
    float fBest = p_fMinDistance * p_fMinDistance;
    bool bAnyOccupant = false;
    for (SAttackSlot* p = m_apHeads[0]; p != nullptr; p = p->m_pNext)
    {
        if (p->m_pOccupant == nullptr)
            continue;
        bAnyOccupant = true;
        const float f = DistanceSq(p->m_pOccupant->GetPosition(), vOwner);
        if (f > fBest)
        {
            fBest = f;
            pBest = p;
        }
    }
    if (bAnyOccupant)
        return pBest;
    // The null occupant leaves the slot unclaimed, and it may lie on any ring.
    return FindFreeSlot(p_rPoint, nullptr, 0);
}

CCharacterMessage* CAttackSlotRings::FindNearestOccupant() const
{
    if (m_pOwner == nullptr)
        return nullptr;
    const SVector3 vOwner = m_pOwner->GetPosition();
    CCharacterMessage* pBest = nullptr;
    float fBest = 1e10f;
    for (SAttackSlot* pHead : m_apHeads)
    {
        for (SAttackSlot* p = pHead; p != nullptr; p = p->m_pNext)
        {
            if (p->m_pOccupant == nullptr)
                continue;
            const float f = DistanceSq(p->m_pOccupant->GetPosition(), vOwner);
            if (f < fBest)
            {
                fBest = f;
                pBest = p->m_pOccupant;
            }
        }
    }
    return pBest;
}

void CAttackSlotRings::ResetSlots()
{
    for (SAttackSlot* pHead : m_apHeads)
    {
        for (SAttackSlot* p = pHead; p != nullptr; p = p->m_pNext)
        {
            p->m_bUsable = 1;
            p->m_pOccupant = nullptr;
            // The slots lie at the origin until PlaceSlotsAround runs again; angles, radii and
            // caps are kept.
            p->m_vPoint = {0, 0, 0};
        }
    }
}

// Lays each ring flat at the centre's height, with angle 0 towards +x and 90 degrees towards +z.
// Occupants and usable flags stay as they are.
void CAttackSlotRings::PlaceSlotsAround(const SVector3& p_rCentre)
{
    for (int32_t r = 0; r < kAttackRingCount; ++r)
    {
        for (SAttackSlot* p = m_apHeads[r]; p != nullptr; p = p->m_pNext)
            p->m_vPoint = {p_rCentre.x + m_afRadius[r] * std::cos(p->m_fAngle), p_rCentre.y,
                           p_rCentre.z + m_afRadius[r] * std::sin(p->m_fAngle)};
    }
}

// Goes through every slot, as a character may hold more than one. It must run before the character
// is destroyed, because the distance searches call GetPosition on the stored pointer.
void CAttackSlotRings::Release(CCharacterMessage* p_pOccupant)
{
    for (SAttackSlot* pHead : m_apHeads)
    {
        for (SAttackSlot* p = pHead; p != nullptr; p = p->m_pNext)
        {
            if (p->m_pOccupant == p_pOccupant)
                p->m_pOccupant = nullptr;
        }
    }
}

CAttackSlotRings& GetAttackSlotRings(int32_t p_nPlayerIndex)
{
    static CAttackSlotRings s_aSets[kAttackSlotRingSets];
    // Index 1 gets the second set; any other value, negative ones too, gets the first.
    return s_aSets[p_nPlayerIndex == 1 ? 1 : 0];
}

void ResetAttackSlotRings()
{
    for (int32_t i = 0; i < kAttackSlotRingSets; ++i)
        GetAttackSlotRings(i).ResetSlots();
}

// Returns null when no pool entry is in state 0. The pointer refers to the pool entry itself, so
// its contents change once the entry is reset and claimed again.
SSideStepProbe* StartSideStepProbe(const SVector3& p_rFrom, const SVector3& p_rTo, float p_fDepth)
{
    for (SSideStepProbe& p : g_aSideStepProbes)
    {
        if (p.m_nState != 0)
            continue;
        p = SSideStepProbe();
        p.m_vStart = p_rFrom;
        float dx = p_rTo.x - p_rFrom.x, dy = p_rTo.y - p_rFrom.y, dz = p_rTo.z - p_rFrom.z;
        const float fLength = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Equal points leave a zero direction and a zero length instead of dividing by zero.
        if (fLength > 0.0f)
        {
            dx /= fLength;
            dy /= fLength;
            dz /= fLength;
        }
        p.m_vDirection = {dx, dy, dz};
        // A distant target is cut back to the maximum length along the same line.
        if (fLength > kSideStepMaxLength)
        {
            p.m_fLength = kSideStepMaxLength;
            p.m_vEnd = {p_rFrom.x + dx * kSideStepMaxLength, p_rFrom.y + dy * kSideStepMaxLength,
                        p_rFrom.z + dz * kSideStepMaxLength};
        }
        else
        {
            p.m_fLength = fLength;
            p.m_vEnd = p_rTo;
        }
        p.m_vStart.y += 50.0f;
        p.m_vEnd.y += 50.0f;
        const float h = std::sqrt(dz * dz + dx * dx);
        // A horizontal right angle to the path: direction (0, 0, 1) gives (1, 0, 0). A vertical or
        // zero path has none, so the x axis is used.
        p.m_vPerpendicular = h > 0.0f ? SVector3{dz / h, 0.0f, -dx / h} : SVector3{1.0f, 0.0f, 0.0f};
        // Phases 1 to 3 are the legs on one side and 4 to 6 those on the other; the first side is
        // drawn at random.
        if (RandomInt(2) == 0)
        {
            p.m_nPhase = 1;
            p.m_bFirstSideA = 1;
        }
        else
        {
            p.m_nPhase = 4;
            p.m_bFirstSideA = 0;
        }
        p.m_fOffset = 100.0f;
        p.m_nState = 1;
        p.m_nResult = 0;
        p.m_fDepth = p_fDepth;
        return &p;
    }
    return nullptr;
}

// Tests one leg per call: out sideways by the offset, then half the length along the path, then
// straight to the end point. Any failed leg sends the search to the first leg of the other side.
void SSideStepProbe::Step()
{
    if (m_nState != 1)
        return;
    const bool bSideB = m_nPhase >= 4;
    const float fSide = bSideB ? -1.0f : 1.0f;
    // Phase 5, for example, is leg 2 on side B.
    const int32_t nLeg = bSideB ? m_nPhase - 3 : m_nPhase;
    const SVector3 vLegStart = nLeg == 1 ? m_vStart : m_vLegPoint;
    SVector3 vLegEnd;
    if (nLeg == 1)
        vLegEnd = {m_vStart.x + m_vPerpendicular.x * m_fOffset * fSide, m_vStart.y,
                   m_vStart.z + m_vPerpendicular.z * m_fOffset * fSide};
    else if (nLeg == 2)
        vLegEnd = {vLegStart.x + m_vDirection.x * m_fLength * 0.5f, vLegStart.y + m_vDirection.y * m_fLength * 0.5f,
                   vLegStart.z + m_vDirection.z * m_fLength * 0.5f};
    else
        vLegEnd = m_vEnd;
    m_vLegPoint = vLegEnd;

    const SCharacterServices& s = GetCharacterServices();
    bool bFailed = s.m_fnSegmentBlocked(vLegStart, vLegEnd);
    if (!bFailed)
    {
        // The leg's end also needs ground under it, so here an unblocked ray is the failure. The
        // extra 50 makes up for the height added to both ends at the start.
        const SVector3 vBelow = {vLegEnd.x, vLegEnd.y - (m_fDepth + 50.0f), vLegEnd.z};
        bFailed = !s.m_fnSegmentBlocked(vLegEnd, vBelow);
    }
    if (bFailed)
    {
        if (bSideB)
        {
            m_nPhase = 1;
            // The offset grows only after both sides failed at it. Starting on side A the order is
            // A 100, B 100, A 200, B 200.
            if (m_bFirstSideA != 0)
                m_fOffset += 100.0f;
        }
        else
        {
            m_nPhase = 4;
            if (m_bFirstSideA == 0)
                m_fOffset += 100.0f;
        }
        if (m_fOffset > kSideStepMaxOffset)
        {
            // State 2 means finished; result 2 is no way found and result 1 below is a way found.
            m_nState = 2;
            m_nResult = 2;
        }
        return;
    }
    if (nLeg < 3)
    {
        ++m_nPhase;
        return;
    }
    m_nState = 2;
    m_nResult = 1;
    // The answer is the end of the first leg, the point to step aside to, still raised by 50.
    m_vResult = {m_vStart.x + m_vPerpendicular.x * m_fOffset * fSide, m_vStart.y,
                 m_vStart.z + m_vPerpendicular.z * m_fOffset * fSide};
    m_vLastLegStart = vLegStart;
    m_vLastLegEnd = vLegEnd;
}

int32_t SideStepShare(int32_t p_nRunningIndex, int32_t p_nRunning)
{
    if (p_nRunning <= 0 || p_nRunningIndex < 0 || p_nRunningIndex >= p_nRunning)
        return 0;
    const float fPer = static_cast<float>(kSideStepRaysPerFrame) / static_cast<float>(p_nRunning);
    int32_t nGiven = 0;
    for (int32_t i = 0; i <= p_nRunningIndex; ++i)
    {
        // Rounding the running total rather than each share makes the shares add up to the whole
        // budget. With a budget of 10 and 4 probes the totals are 3, 5, 8 and 10, so the shares
        // are 3, 2, 3 and 2. With more probes than steps some get 0.
        const int32_t nTotal = static_cast<int32_t>(std::lround(fPer * static_cast<float>(i + 1)));
        const int32_t nShare = nTotal - nGiven;
        nGiven = nTotal;
        if (i == p_nRunningIndex)
            return nShare;
    }
    return 0;
}

void UpdateSideStepProbes()
{
    // Counted before any probe is stepped, so one finishing during the loop does not shift the
    // shares of the others. Steps it leaves over are not passed on.
    int32_t nRunning = 0;
    for (const SSideStepProbe& p : g_aSideStepProbes)
        nRunning += p.m_nState == 1 ? 1 : 0;
    if (nRunning == 0)
        return;
    int32_t nIndex = 0;
    for (SSideStepProbe& p : g_aSideStepProbes)
    {
        if (p.m_nState != 1)
            continue;
        const int32_t nShare = SideStepShare(nIndex++, nRunning);
        for (int32_t i = 0; i < nShare && p.m_nState == 1; ++i)
            p.Step();
    }
}

SSideStepProbe* GetSideStepProbe(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kSideStepProbeCount ? &g_aSideStepProbes[p_nIndex] : nullptr;
}

void ResetSideStepProbes()
{
    for (SSideStepProbe& p : g_aSideStepProbes)
        p = SSideStepProbe();
}
