/*
 * Turns the owner's ground test into one vertical displacement per update, left in m_vDisplacement
 * for the caller to read. Bind comes first, since without an owner Update sees neither time nor
 * ground. Update moves from grounded to falling, landed and back to grounded, while StepArc
 * advances the fall from m_fArcTime and m_fHeight. LoadArc runs as each fall starts, so tuning
 * changed during a fall waits for the next one.
 */
#include "game/player/perso_jump_controller.h"

#include <algorithm>
#include <cmath>

#include "game/player/personnage.h"

void CPersoJumpController::Bind(CPersonnage* p_pOwner)
{
    m_pOwner = p_pOwner;
    m_pTuning = p_pOwner != nullptr ? &p_pOwner->GetMoveTuning() : nullptr;
    Reset();
}

void CPersoJumpController::LoadArc()
{
    if (m_pTuning == nullptr)
        return;
    m_fArcSpeed = m_pTuning->Get(e_PersoFallArcSpeed);
    m_fArcLength = m_pTuning->Get(e_PersoFallArcLength);
    const bool bState2 = m_pOwner != nullptr && m_pOwner->GetState() == e_PersoState2;
    m_fArcHeight = m_pTuning->Get(bState2 ? e_PersoFallArcHeightState2 : e_PersoFallArcHeight);
    m_fTerminalSpeed = m_pTuning->Get(e_PersoTerminalFallSpeed);
}

void CPersoJumpController::Reset()
{
    m_vDisplacement = {0, 0, 0};
    m_nState = e_Grounded;
    m_fFallSpeed = 0.0f;
    LoadArc();
    m_fArcDuration = m_fArcLength * 0.75f;
    m_fArcTime = m_fArcSpeed > 0.0f ? -m_fArcDuration / m_fArcSpeed * 0.5f : 0.0f;
    m_fHeight = 0.0f;
    m_bPastArc = false;
}

void CPersoJumpController::BeginFall(bool p_bGroundStart)
{
    m_bGroundStart = p_bGroundStart;
    m_fHeight = m_fArcHeight;
    // With the default length 430 and speed 600 this is 537.5, so StepArc takes 537.5 / 600 * 0.5,
    // about 0.45 s, from the apex down to height 0.
    m_fArcDuration = m_fArcLength * 1.25f;
    m_fArcTime = 0.0f;
    m_bPastArc = false;
}

void CPersoJumpController::StartFall(bool)
{
    // A fall under way is not restarted, or repeated calls would hold the character at the slow
    // start of the arc.
    if (m_nState == e_Falling || m_nState == e_FallingCheck)
        return;
    LoadArc();
    BeginFall(true);
    m_fFallSpeed = 0.0f;
    m_nState = e_Falling;
}

// A frame without time (gameplay frozen) moves nothing and keeps the speed:
// the speed is a displacement over the step.
void CPersoJumpController::StepArc(float p_fDt)
{
    if (!(p_fDt > 0.0f) || !(m_fArcSpeed > 0.0f) || !(m_fArcDuration > 0.0f))
    {
        m_vDisplacement.y = 0.0f;
        return;
    }
    const float fHalf = m_fArcDuration / m_fArcSpeed * 0.5f;
    m_fArcTime += p_fDt;
    const float a = m_fArcTime / fHalf;
    const float h = m_fArcHeight * (1.0f - a * a);
    if (a > 1.0f)
    {
        // m_fFallSpeed keeps the speed of the last arc step, and the terminal speed is reached at
        // a = 1.5. At a = 1.25, 1000 and 2000 give 1500.
        const float fBlend = std::min(a - 1.0f, 0.5f) * 2.0f;
        m_vDisplacement.y = -((m_fTerminalSpeed - m_fFallSpeed) * fBlend + m_fFallSpeed) * p_fDt;
        m_bPastArc = true;
        m_fHeight = h;
    }
    else
    {
        m_vDisplacement.y = h - m_fHeight;
        m_fHeight = h;
        m_fFallSpeed = -m_vDisplacement.y / p_fDt;
        m_bPastArc = false;
    }
}

void CPersoJumpController::Update(bool, bool)
{
    const float fDt = m_pOwner != nullptr ? m_pOwner->m_fDeltaTime : 0.0f;
    const bool bOnGround = m_pOwner != nullptr && m_pOwner->IsOnGround();
    if (m_nState == e_Grounded)
    {
        m_vDisplacement = {0, 0, 0};
        if (!bOnGround)
        {
            LoadArc();
            m_nState = e_Falling;
            BeginFall(true);
            StepArc(fDt);
        }
    }
    else if (m_nState == e_Falling || m_nState == e_FallingCheck)
    {
        StepArc(fDt);
        if (bOnGround)
        {
            m_nState = e_Landed;
            m_vDisplacement = {0, 0, 0};
        }
    }
    else if (m_nState == e_Landed)
    {
        m_bPastArc = false;
        m_nState = e_Grounded;
        m_vDisplacement = {0, 0, 0};
    }
    else
        m_nState = e_Grounded;
}
