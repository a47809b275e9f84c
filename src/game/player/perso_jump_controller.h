// The player's vertical controller: keeps the character on the ground while
// the movement step finds ground under it, and once the ground is gone (a
// ledge, or a death reaction) drops it along a parabolic arc from the arc's
// apex that blends into a fall at the terminal speed, until ground is found
// again. There is no jump on demand.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CPersonnage;
struct SPersoMoveTuning;

class CPersoJumpController
{
  public:
    enum EState : int32_t
    {
        e_Grounded = 2,
        e_Falling = 3,
        e_FallingCheck = 4,
        e_Landed = 5
    };

    void Bind(CPersonnage* p_pOwner);
    void Reset();
    void Update(bool p_bJumpRequest, bool p_bJumpAllowed);
    void StartFall(bool p_bForce);
    const SVector3& GetDisplacement() const { return m_vDisplacement; }
    int32_t GetState() const { return m_nState; }

    CPersonnage* m_pOwner = nullptr;
    SPersoMoveTuning* m_pTuning = nullptr;
    SVector3 m_vDisplacement = {0, 0, 0};
    int32_t m_nState = e_Grounded;
    float m_fArcLength = 430.0f;
    float m_fArcSpeed = 600.0f;
    float m_fArcHeight = 230.0f;
    float m_fTerminalSpeed = 2000.0f;
    float m_fArcDuration = 0.0f;
    float m_fArcTime = 0.0f;
    float m_fHeight = 0.0f;
    float m_fFallSpeed = 0.0f;
    bool m_bPastArc = false;
    bool m_bGroundStart = false;

  private:
    void LoadArc();
    void BeginFall(bool p_bGroundStart);
    void StepArc(float p_fDt);
};
