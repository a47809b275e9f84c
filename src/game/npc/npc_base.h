// The base of every non-player character: the kind's tuning block, a
// heading that turns at a limited rate, the four movement ways and the
// current one, spawn point, health, a random speed factor, the target with
// the attacker flag held on it, ground snapping with a fall step, a stuck
// detector, the hidden out-of-play state, and the replicated movement state
// (the machine that runs the logic sends it; the other one interpolates).
#pragma once

#include <cstdint>
#include <memory>

#include "game/npc/character_message.h"
#include "game/npc/npc_tuning.h"
#include "network/network_object.h"

class CInstance_Npc;
class CWay;
class CWayNoMove;
class CWayHit;
class CWayFollow;
class CWaySpline;

// A heading on the ground plane that turns toward a target heading at a
// fixed angular speed. The direction of heading h is (cos h, 0, sin h).
class CNpcMover
{
  public:
    void Init(float p_fHeading, float p_fTurnRate);
    void SetHeading(float p_fHeading, bool p_bImmediate);
    void SetHeadingTowards(const SVector3& p_rFrom, const SVector3& p_rTo, bool p_bImmediate);
    void SetTurnRate(float p_fRate);
    void Update(float p_fTimeStep);
    float GetHeading() const { return m_fHeading; }
    void GetDirection(SVector3* p_pOut) const;

    float m_fHeading = 0.0f;
    float m_fTargetHeading = 0.0f;
    float m_fTurnRate = 0.0f;
    float m_fAngularVelocity = 0.0f;
    float m_fInitialHeading = 0.0f;
};

// Tells whether the NPC moves much slower than it should.
class CNpcStuckDetector
{
  public:
    void Bind(CInstance_Npc* p_pOwner) { m_pOwner = p_pOwner; }
    void Reset();
    void Update(CCharacterMessage* p_pCharacter);
    bool IsStuck() const { return m_bStuck; }

    CInstance_Npc* m_pOwner = nullptr;
    SVector3 m_vLastPosition = {0, 0, 0};
    SVector3 m_vReference = {0, 0, 0};
    bool m_bHasReference = false;
    bool m_bStuck = false;
};

struct SNpcFall
{
    float m_fRate = 100.0f; // units per second
    float m_fStep = 0.0f;   // removed from the height of every way move
};

// The replicated movement state of an NPC, as it travels.
struct SNpcNetState
{
    float m_afQuaternion[4] = {0, 0, 0, 1};
    SVector3 m_vPosition = {0, 0, 0};
    float m_fSpeed = 0.0f;
    float m_fHeading = 0.0f;
    float m_fFade = 0.0f;
    int32_t m_nTarget = -1;
    bool m_bOutOfPlay = false;
    bool m_bNoExtrapolation = false;
};
// Writes and reads the state (two field groups; little-endian). Reading
// refuses a truncated message and, with the reason, values out of range:
// non-finite numbers, an orientation far from unit length, positions beyond 1e6 units, a speed beyond 1e5, a
// fade outside 0..1, a target index below -1 or a flag byte other than 0
// and 1. Nothing is applied from a refused message.
void WriteNpcNetState(Network::INetworkBufferOut& p_rStream, const SNpcNetState& p_rState);
bool ReadNpcNetState(Network::INetworkBufferIn& p_rStream, SNpcNetState* p_pState, const char** p_pReason);
// States refused since start (all NPCs).
uint32_t GetRefusedNpcStateCount();

// The owner sends an NPC's state only when the replica's own guess has gone
// wrong: the replica carries the last state on at its speed along its
// heading (unless told not to), so a record goes out when the state differs
// from that guess by more than these tolerances, when a discrete field
// changes, and at least every kNpcNetRefreshSeconds (which also bounds how
// long a lost record leaves the replica wrong).
constexpr float kNpcNetRefreshSeconds = 0.5f;
constexpr float kNpcNetPositionTolerance = 10.0f; // units
constexpr float kNpcNetHeadingTolerance = 0.15f;  // radians (about 9 degrees), heading and orientation
constexpr float kNpcNetSpeedTolerance = 2.0f;     // units per second
constexpr float kNpcNetFadeTolerance = 1.0f / 64.0f;
// Whether p_rNow differs from p_rSent, carried on for p_fAge seconds as the
// replica does, beyond the tolerances above.
bool NpcNetStateDrifted(const SNpcNetState& p_rSent, const SNpcNetState& p_rNow, float p_fAge);

class CInstance_Npc : public CCharacterMessage, public Network::NetworkObject
{
  public:
    explicit CInstance_Npc(bool p_bWithVirtualBase = true);
    ~CInstance_Npc() override;

    void Init() override;
    void Restart() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    // A key of type 2 holding 999999 is ignored; the others go to the base.
    void OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CInstance_Npc"; }

    float GetSpeedFactor() override { return m_fRandomSpeedFactor; }
    virtual void UpdateLiving();
    void GetCenter(SVector3* p_pOut) override;
    float GetScreenDistanceSq(float p_fX, float p_fY) override;
    void SetSpawnPosition(const SVector3& p_rPoint) override { m_vSpawnPosition = p_rPoint; }
    void SetPosition(const SVector3& p_rPoint, bool p_bSnap) override;
    void GetMoveDirection(SVector3* p_pOut) override { m_Mover.GetDirection(p_pOut); }
    void SetMoveDirection(const SVector3& p_rDirection) override;
    float GetRadius() override { return m_Tuning.m_fRadius; }
    float GetRayRadius() override { return m_Tuning.m_fRayRadius; }
    float GetHeight() override { return m_Tuning.m_fHeight; }
    bool QueryStateFlag() override { return m_bOnGround; }
    void GetLookAtPoint(SVector3* p_pOut) override;
    float GetWantedSpeed() override { return GetWalkSpeed(); }
    float GetReach() override { return m_Tuning.m_fReach; }
    float GetHealth() override { return m_fHealth; }
    bool IsOutOfPlay() override { return m_bOutOfPlay; }
    // Kept for the NPC's next choice of where to go.
    void OnDestinationUnreachable(const SVector3& p_rDestination) override
    {
        m_vUnreachableDestination = p_rDestination;
        ++m_nUnreachableCount;
    }

    virtual void SnapToGround();
    virtual void UpdateGroundProbe();
    virtual void AfterMove() {}
    virtual float GetFadeComplement() { return 1.0f - m_fFade; }
    virtual void AfterUpdate() {}
    virtual void UpdateOrientationFromMover();
    virtual bool RunsWayOnClient() { return false; }
    virtual float GetGroundHelperValue() { return m_Fall.m_fStep; }
    virtual float GetGroundOffset() { return m_Tuning.m_fCinematicValue; }
    virtual bool UsesGroundSnap() { return m_Tuning.m_bUpdateFlag; }
    virtual float GetWalkSpeed() { return m_Tuning.m_fWalkSpeed; }
    virtual void GetGroundNormal(SVector3* p_pOut) { *p_pOut = {0, 0, 0}; }
    virtual void SetTarget(CCharacterMessage* p_pTarget);
    // The current target; none once the target character is destroyed.
    CCharacterMessage* GetTarget() const { return m_Target.Get(); }
    virtual void UpdateReplica();
    virtual void UpdateClientMovement();

    void RemoveFromWorld();
    void ReturnToWorld();
    void SetWay(CWay* p_pWay);
    void SwitchWay(CWay* p_pWay, CWay* p_pOther1 = nullptr, CWay* p_pOther2 = nullptr, CWay* p_pOther3 = nullptr);
    // The replica's step toward the received state (dt 0: the engine frame time).
    void Interpolate(float p_fTimeStep);

    // Network part.
    int32_t GetChannel() override { return 1; }
    // Something to send (near the players or seen) that the replica could
    // not guess: see NpcNetStateDrifted.
    bool HasDataToSend() override;
    bool WantsFirstUpdate() override { return true; }
    const char* GetClassName() override { return "CInstance_Npc"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    // The movement state a record written now would carry.
    void MakeNetState(SNpcNetState* p_pOut);
    // A kind's own replicated fields changed since its last record.
    virtual bool HasNetChangesSinceSent() { return false; }

    // The tuning block is filled by the kind before Init (CNpcTuning::Init);
    // the owner record says which kind.
    SNpcTuningOwner m_TuningOwner;

    CNpcStuckDetector m_StuckDetector;
    SNpcFall m_Fall;
    CNpcTuning m_Tuning;
    CNpcMover m_Mover;
    float m_fFrameTime = 0.0f;
    float m_fHealth = 0.0f;
    float m_fRandomSpeedFactor = 1.0f;
    SVector3 m_vSpawnPosition = {0, 0, 0};
    CCharacterRef m_Target;
    CWay* m_pCurrentWay = nullptr;
    std::unique_ptr<CWayNoMove> m_pNoMoveWay;
    std::unique_ptr<CWayHit> m_pHitWay;
    std::unique_ptr<CWayFollow> m_pFollowWay;
    std::unique_ptr<CWaySpline> m_pSplineWay;
    int32_t m_nAttackerFlagIndex = -1;
    bool m_bOnGround = false;
    bool m_bOutOfPlay = true;
    bool m_bIgnoreTarget = false;
    bool m_bHasDataToSend = false;
    // The last state sent and the network clock then (none since the start
    // or the last restart: the next write goes out).
    SNpcNetState m_NetSent;
    float m_fNetSentTime = 0.0f;
    bool m_bNetSent = false;
    float m_aafNetOrientation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVector3 m_vNetPrevPosition = {0, 0, 0};
    SVector3 m_vNetTargetPosition = {0, 0, 0};
    SVector3 m_vNetDirection = {0, 0, 0};
    float m_fNetHeading = 0.0f;
    float m_fNetSpeed = 0.0f;
    bool m_bNetNoExtrapolation = false;
    bool m_bInterpolate = true;
    // The last destination its path follower gave up on, and how many so far.
    SVector3 m_vUnreachableDestination = {0, 0, 0};
    int32_t m_nUnreachableCount = 0;
};

// The character whose world instance index is the given one; none for -1,
// for an index that names no character, or for anything out of range.
CCharacterMessage* FindCharacterByInstanceIndex(int32_t p_nIndex);

// One frame of every NPC of the level (the registered characters that are
// NPCs), in registry order. An NPC the world already stepped this frame
// (an active instance) is not stepped again.
void UpdateLevelNpcs();
