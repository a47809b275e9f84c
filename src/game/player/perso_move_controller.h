// The player's movement controller: turns the analog move goals of the
// character's player into a facing and a horizontal velocity relative to
// view 0's camera, with quadratic speed ramps, a scripted impulse, timed
// turns, forced moves to a point and the orbit mode of the fights. It hands
// the movement step a unit direction and this frame's distance.
#pragma once

#include <cstdint>

#include "game/player/perso_move_tuning.h"
#include "platform/vector3.h"

class CPersonnage;

struct SQuaternion4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

class CPersoMoveController
{
  public:
    enum EPhase : int32_t
    {
        e_Idle = 0,
        e_Starting = 1,
        e_Moving = 2,
        e_Stopping = 3
    };

    void Bind(CPersonnage* p_pOwner);
    // Facing along the direction (y dropped), (0, 0, 1) without one.
    void Reset(const SVector3* p_pDirection);
    void Update(bool p_bInputAllowed, bool p_bConstantSpeed, bool p_bSlowTurn);
    void LoadRampParams();
    void SetWalkSpeed(float p_fSpeed);
    void TurnTo(const SVector3& p_rDirection, float p_fTime);
    void MoveTo(const SVector3& p_rTarget, const SVector3& p_rFinalFacing);
    void StartImpulse(const SVector3* p_pDirection, float p_fDuration);
    void StopImpulse() { m_fImpulseTime = 0.0f; }
    void SetOrbitMode(bool p_bOn, bool p_bStickMove = true);
    SVector3 GetFrameDisplacement() const
    {
        return {m_vMoveDir.x * m_fFrameDistance, m_vMoveDir.y * m_fFrameDistance, m_vMoveDir.z * m_fFrameDistance};
    }
    const SVector3& GetFacing() const { return m_vFacing; }
    bool GetStickDirection(SVector3* p_pOut);
    bool IsImpulseRunning() const { return m_fImpulseTime > 0.0f; }
    // The move request (the ledge test clears it).
    void ClearMoveRequest() { m_bWantsMove = false; }

    // Turns `from` toward `to` by the fraction t of the angle between them.
    static SVector3 TurnVectorToward(const SVector3& p_rFrom, const SVector3& p_rTo, float p_fT);

    CPersonnage* m_pOwner = nullptr;
    int32_t m_nPlayerIndex = 0;
    SPersoMoveTuning* m_pTuning = nullptr;
    int32_t m_nPhase = e_Idle;
    SVector3 m_vFacing = {0, 0, 1};
    SVector3 m_vMoveDir = {0, 0, 0};
    float m_fSpeed = 0.0f;
    float m_fFrameDistance = 0.0f;
    SSpeedRamp m_WalkRamp;
    SSpeedRamp m_ImpulseRamp;
    float m_fDt = 0.0f;
    bool m_bOnGround = true;
    bool m_bInputAllowed = false;
    bool m_bSlowTurn = false;
    bool m_bConstantSpeed = false;
    bool m_bWantsMove = false;
    bool m_bStopRequested = false;
    float m_fStickMagnitude = 0.0f;
    SVector3 m_vCameraForward = {0, 0, 1};
    float m_fImpulseTime = 0.0f;
    float m_fTurnLeft = 0.0f;
    float m_fTurnTime = 0.0f;
    SQuaternion4 m_qTurnTarget;
    SQuaternion4 m_qTurnStart;
    bool m_bTurnFrozen = false;
    float m_fForcedTime = 0.0f;
    SVector3 m_vForcedDelta = {0, 0, 0};
    SVector3 m_vForcedTarget = {0, 0, 0};
    SVector3 m_vForcedFinalFacing = {0, 0, 1};
    float m_fForcedSpeed = 0.0f;
    bool m_bForcedToPoint = false;
    bool m_bForcedArrived = false;
    bool m_bOrbit = false;
    float m_fOrbitHeading = 0.0f;
    SVector3 m_vOrbitPoint = {0, 0, 0};
    bool m_bOrbitStickMove = false;

  private:
    void ReadStick(bool p_bSlowTurn);
    void UpdateForcedTurnAndMove();
    void UpdateWalkDirection();
    void UpdateImpulse();
    void UpdatePhase();
    void UpdateWalkRamp();
    void ComputeVelocity();
    void UpdateOrbit();
};
