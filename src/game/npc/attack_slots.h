// Two small spatial services of NPC movement: the rings of attack slots
// round a player, which spread the attackers round their target, and the
// side-step probes, which look for a way round an obstacle with a shared
// budget of ray tests per frame.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CCharacterMessage;

constexpr int32_t kAttackRingCount = 3;
constexpr int32_t kAttackSlotRingSets = 2;
constexpr int32_t kSideStepProbeCount = 8;
constexpr int32_t kSideStepRaysPerFrame = 10;
constexpr float kSideStepMaxLength = 1000.0f;
constexpr float kSideStepMaxOffset = 800.0f;

struct SAttackSlot
{
    float m_fAngle = 0.0f;
    uint8_t m_bUsable = 1;
    int8_t m_nRing = 0;
    SVector3 m_vPoint = {0, 0, 0};
    CCharacterMessage* m_pOccupant = nullptr;
    SAttackSlot* m_pNext = nullptr;
};

class CAttackSlotRings
{
  public:
    CAttackSlotRings();
    ~CAttackSlotRings();
    CAttackSlotRings(const CAttackSlotRings&) = delete;
    CAttackSlotRings& operator=(const CAttackSlotRings&) = delete;

    SAttackSlot* FindFreeSlot(const SVector3& p_rPoint, CCharacterMessage* p_pOccupant, int32_t p_nStartRing);
    SAttackSlot* MoveInward(SAttackSlot* p_pSlot);
    SAttackSlot* FindOccupiedSlotBeyond(float p_fMinDistance, const SVector3& p_rPoint);
    int32_t CountOccupied() const;
    int32_t CountOccupied(int32_t p_nRing) const;
    CCharacterMessage* FindNearestOccupant() const;
    static bool IsInnerRing(const SAttackSlot* p_pSlot) { return p_pSlot != nullptr && p_pSlot->m_nRing == 0; }
    void ResetSlots();
    // Puts every slot's world point on its ring round the owner.
    void PlaceSlotsAround(const SVector3& p_rCentre);
    // Frees the slots a character holds (it died or gave up its target).
    void Release(CCharacterMessage* p_pOccupant);

    SAttackSlot* GetFirstSlot(int32_t p_nRing) const { return m_apHeads[p_nRing]; }

    float m_afRadius[kAttackRingCount] = {130.0f, 500.0f, 700.0f};
    int32_t m_anCap[kAttackRingCount] = {1, 4, 8};
    SAttackSlot* m_apHeads[kAttackRingCount] = {};
    SAttackSlot* m_apCursors[kAttackRingCount] = {};
    CCharacterMessage* m_pOwner = nullptr;
};

// The ring set of a player index (0 and 1; any other index uses set 0).
CAttackSlotRings& GetAttackSlotRings(int32_t p_nPlayerIndex);
// At level load: every slot of both sets reset.
void ResetAttackSlotRings();

struct SSideStepProbe
{
    int32_t m_nState = 0; // 0 free, 1 running, 2 done
    SVector3 m_vStart = {0, 0, 0};
    SVector3 m_vEnd = {0, 0, 0};
    SVector3 m_vDirection = {0, 0, 0};
    SVector3 m_vPerpendicular = {0, 0, 0};
    float m_fLength = 0.0f;
    SVector3 m_vLegPoint = {0, 0, 0};
    uint8_t m_bFirstSideA = 0;
    float m_fOffset = 0.0f;
    int32_t m_nPhase = 1; // 1..3 side A, 4..6 side B
    float m_fDepth = 0.0f;
    SVector3 m_vResult = {0, 0, 0};
    SVector3 m_vLastLegStart = {0, 0, 0};
    SVector3 m_vLastLegEnd = {0, 0, 0};
    int32_t m_nSteps = 3;
    int32_t m_nResult = 0; // 0 searching, 1 found, 2 failed

    bool IsDone() const { return m_nState == 2; }
    void Release() { m_nState = 0; }
    // One leg of the search.
    void Step();
};

// The first free probe, started; null when all are busy.
SSideStepProbe* StartSideStepProbe(const SVector3& p_rFrom, const SVector3& p_rTo, float p_fDepth);
// Once per frame: shares the ray budget among the running probes.
void UpdateSideStepProbes();
SSideStepProbe* GetSideStepProbe(int32_t p_nIndex);
// Frees every probe (level start).
void ResetSideStepProbes();
// How many rays each running probe gets this frame (pool order), for n running probes.
int32_t SideStepShare(int32_t p_nRunningIndex, int32_t p_nRunning);
