/*
 * Turns the pressure of one device button, or the movements of a surface, into a state: up, just
 * pressed, held or just released. Link binds the button to its source, and Process must then run
 * once per update, because the two "just" states last for a single call. Ordinary devices go
 * through a state machine with a push threshold and a short inhibit time after release. Surfaces
 * skip that machine and have their state taken from the active movements.
 */
#include "input/paddle_button.h"

#include <algorithm>

#include "input/device.h"
#include "input/input_error.h"
#include "input/surface.h"

namespace
{
// Priority of a movement state for a goal: held over just started over up
// over released over none.
int MovementRank(int p_nState)
{
    switch (p_nState)
    {
    case CSurface::e_MovementState_InProgress: return 4;
    case CSurface::e_MovementState_JustStarted: return 3;
    case CSurface::e_MovementState_Free: return 2;
    case CSurface::e_MovementState_Released: return 1;
    default: return 0;
    }
}
} // namespace

// Leaves the pressure limits and the inhibit time as they are, so a threshold that was set earlier
// outlives a reset or a new link. The full inhibit is loaded again, which delays the first press.
void CPaddleButton::Reset()
{
    m_sData.m_eState = e_State_Up;
    m_sData.m_fTimeInState = 0.0f;
    m_sData.m_fStoredPressure = 0.0f;
    m_sData.m_fRemainingInhibit = m_sData.m_fInhibitTime;
}

// For a surface, p_nCode is a movement type rather than a button number. The device may be null;
// the button then reads its stored pressure.
void CPaddleButton::Link(int p_eType, int p_nCode, CDevice* p_pDevice, CSurface* p_pSurface)
{
    Reset();
    m_sData.m_eButtonType = p_eType;
    m_sData.m_nButton = p_nCode;
    m_sData.m_pDevice = p_pDevice;
    m_sData.m_pSurfaceUsed = p_pSurface;
    SetMaxPressure(1000.0f);
}

void CPaddleButton::SetMaxPressure(float p_fPressureMax)
{
    if (p_fPressureMax < 0.0f)
        InputError("CPaddleButton :: SetMaxPressure() - p_fPressureMax < 0.0f");
    m_sData.m_fPressureMax = p_fPressureMax;
}

void CPaddleButton::SetMinPressureForPush(float p_fMinPressure)
{
    if (p_fMinPressure < 0.0f || p_fMinPressure > m_sData.m_fPressureMax)
        InputError("CPaddleButton :: SetMinPressureForPush() - p_fMinPressure < 0.0f || p_fMinPressure > m_sData.m_fPressureMax");
    m_sData.m_fMinPressureForPush = p_fMinPressure;
}

void CPaddleButton::DecreaseInhibit(float p_fAmount)
{
    if (p_fAmount < 0.0f)
    {
        InputError("CPaddleButton :: DecreaseInhibit() - p_fAmount < 0.0f");
        return;
    }
    // Stops at zero, so a large amount cannot build up credit against a later inhibit.
    m_sData.m_fRemainingInhibit = std::max(0.0f, m_sData.m_fRemainingInhibit - p_fAmount);
}

float CPaddleButton::GetPressure() const
{
    if (m_sData.m_pDevice != nullptr)
        return m_sData.m_pDevice->GetPressure(m_sData.m_nButton);
    return m_sData.m_fStoredPressure;
}

float CPaddleButton::GetPressureBetween(float p_fMin, float p_fMax) const
{
    if (p_fMin > p_fMax)
        InputError("CPaddleButton :: GetPressureBetween() - p_fMin > p_fMax");
    // With a maximum of 1000 and a range of 0 to 1, a pressure of 250 gives 0.25.
    return Remap(0.0f, m_sData.m_fPressureMax, p_fMin, p_fMax, GetPressure());
}

const CSurface::SMovement* CPaddleButton::GetMovement() const
{
    // The type is tested first because m_nButton names a movement only for surface types.
    if (!CDevice::IsSurfaceTypeDevice(m_sData.m_eButtonType))
    {
        InputError("CPaddleButton :: GetMovement() - CDevice::IsSurfaceTypeDevice(m_sData.m_eButtonType)");
        return nullptr;
    }
    if (m_sData.m_pSurfaceUsed == nullptr)
    {
        InputError("CPaddleButton :: GetMovement() - pSurface == NULL");
        return nullptr;
    }
    return m_sData.m_pSurfaceUsed->GetMovements(m_sData.m_nButton);
}

void CPaddleButton::Process(float p_fTimeStep)
{
    if (CDevice::IsSurfaceTypeDevice(m_sData.m_eButtonType))
    {
        const CSurface* pSurface = m_sData.m_pSurfaceUsed;
        if (pSurface == nullptr)
        {
            InputError("CPaddleButton :: Process() -m_sData.m_pSurfaceUsed == NULL");
            return;
        }
        const int nActive = pSurface->GetActiveMovementCount(m_sData.m_nButton);
        const CSurface::SMovement* pMovements = pSurface->GetMovements(m_sData.m_nButton);
        if (nActive <= 0 || pMovements == nullptr)
        {
            // No active movement gives None rather than Up, unlike an ordinary button at rest.
            m_sData.m_eState = e_State_None;
            return;
        }
        // The value -1 marks that nothing was looked at yet, so the first movement is taken
        // whatever its rank. A free movement followed by one in progress ends as in progress,
        // which reads as held.
        int nBest = -1;
        for (int i = 0; i < nActive && i < CSurface::e_Movement_MaxMovement; ++i)
        {
            const int nState = pMovements[i].m_nState;
            if (nBest < 0 || MovementRank(nState) > MovementRank(nBest))
                nBest = nState;
            if (nBest == CSurface::e_MovementState_Released)
                break;
        }
        // Movement states 1-4 read as up, just pressed, held, just released.
        m_sData.m_eState = nBest < 0 ? e_State_None : nBest;
        return;
    }

    const float fPressure = GetPressure();
    const bool bPushed = fPressure >= m_sData.m_fMinPressureForPush;
    switch (m_sData.m_eState)
    {
    case e_State_Up:
        // The inhibit runs down only while the button is up. With 0.1 s left and steps of 0.05 s,
        // the first call leaves 0.05 and ignores a push; the second reaches 0 and accepts it.
        m_sData.m_fRemainingInhibit = std::max(0.0f, m_sData.m_fRemainingInhibit - p_fTimeStep);
        m_sData.m_fTimeInState += p_fTimeStep;
        if (m_sData.m_fRemainingInhibit <= 0.0f && bPushed)
        {
            m_sData.m_fTimeInState = 0.0f;
            m_sData.m_eState = e_State_JustPressed;
        }
        break;
    case e_State_JustPressed:
        m_sData.m_fTimeInState = 0.0f;
        // Reported for one call only; a push that is already gone still passes through just
        // released, so each press is followed by a release.
        m_sData.m_eState = bPushed ? e_State_Held : e_State_JustReleased;
        break;
    case e_State_Held:
        m_sData.m_fTimeInState += p_fTimeStep;
        if (!bPushed)
        {
            m_sData.m_fTimeInState = 0.0f;
            m_sData.m_eState = e_State_JustReleased;
        }
        break;
    case e_State_JustReleased:
        m_sData.m_fTimeInState += p_fTimeStep;
        // Starts the inhibit again for the next press. The pressure is not looked at here, so a
        // new push waits for the Up state.
        m_sData.m_fRemainingInhibit = m_sData.m_fInhibitTime;
        m_sData.m_eState = e_State_Up;
        break;
    default:
        break;
    }
}
