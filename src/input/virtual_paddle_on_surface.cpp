/*
 * Turns tap movements on surface 0 into pad pressures. Each Update clears the pressures, then lets
 * every enabled zone follow the tap it tracks or look for one that has just started inside its
 * rectangle. Sticks report the offset from where the finger landed, split into four directions,
 * while buttons report a flat 1000. GetPressure only returns stored results, so they are as fresh
 * as the last Update. Zones do not claim a tap, so overlapping zones can follow the same one.
 */
#include "input/virtual_paddle_on_surface.h"

#include <algorithm>
#include <iterator>

#include "input/direct_input.h"
#include "input/input_error.h"
#include "input/surface.h"

// Set by the constructor and cleared by the destructor, which is how Create knows whether a pad
// exists.
CVirtualPaddleOnSurface* CVirtualPaddleOnSurface::ms_pInstance = nullptr;

namespace
{
bool IsInProgress(int p_nState)
{
    return p_nState == CSurface::e_MovementState_JustStarted || p_nState == CSurface::e_MovementState_InProgress;
}
} // namespace

CVirtualPaddleOnSurface* CVirtualPaddleOnSurface::Create()
{
    // A second call does not hand back the existing pad, so callers must be ready for null. Once
    // the pad is deleted, Create works again.
    if (ms_pInstance != nullptr)
    {
        InputError("CVirtualPaddleOnSurface :: CVirtualPaddleOnSurface() - Too many instance");
        return nullptr;
    }
    return new CVirtualPaddleOnSurface();
}

CVirtualPaddleOnSurface::CVirtualPaddleOnSurface() : CDevice(e_Type_VirtualPad)
{
    m_nIndex = 0;
    ms_pInstance = this;
    // Balanced by ReleaseDirectInputUser in the destructor.
    AddDirectInputUser();
}

CVirtualPaddleOnSurface::~CVirtualPaddleOnSurface()
{
    if (ms_pInstance == this)
        ms_pInstance = nullptr;
    ReleaseDirectInputUser();
}

void CVirtualPaddleOnSurface::DestroyAll()
{
    // This normally deletes the object it is called on, so nothing may touch a member afterwards.
    // The destructor resets the pointer, and deleting null does nothing.
    delete ms_pInstance;
}

void CVirtualPaddleOnSurface::EnableButtonZone(int p_nZone, float p_fMinX, float p_fMinY, float p_fMaxX, float p_fMaxY)
{
    if (p_nZone < 0 || p_nZone >= e_ButtonZoneCount)
    {
        InputError("CVirtualPaddleOnSurface :: EnableButtonZone() - p_nZone >= %d", e_ButtonZoneCount);
        return;
    }
    // Starting from a fresh record also drops any tap being tracked, so a zone enabled again needs
    // a new tap.
    m_asButton[p_nZone] = SButtonZone();
    m_asButton[p_nZone].m_bEnabled = true;
    m_asButton[p_nZone].m_sRect = {p_fMinX, p_fMinY, p_fMaxX, p_fMaxY};
}

void CVirtualPaddleOnSurface::EnableStickZone(int p_nZone, float p_fMinX, float p_fMinY, float p_fMaxX, float p_fMaxY)
{
    if (p_nZone < 0 || p_nZone >= e_StickZoneCount)
    {
        InputError("CVirtualPaddleOnSurface :: EnableStickZone() - p_nZone >= %d", e_StickZoneCount);
        return;
    }
    SStickZone& rZone = m_asStick[p_nZone];
    rZone = SStickZone();
    rZone.m_bEnabled = true;
    rZone.m_sRect = {p_fMinX, p_fMinY, p_fMaxX, p_fMaxY};
    rZone.m_fHalfWidth = (p_fMaxX - p_fMinX) / 2.0f;
    rZone.m_fHalfHeight = (p_fMaxY - p_fMinY) / 2.0f;
}

void CVirtualPaddleOnSurface::Update(float)
{
    // Clearing first makes disabled zones, ended taps and a missing surface all read as 0.
    std::fill(std::begin(m_afPressure), std::end(m_afPressure), 0.0f);
    const CSurface* pSurface = CSurface::GetCurrentNumberOfSurface() > 0 ? CSurface::GetCurrent(0) : nullptr;
    if (pSurface == nullptr)
        return;
    const int eTaps = CSurface::e_Movement_Taps;
    const CSurface::SMovement* pTaps = pSurface->GetMovements(eTaps);
    const int nActive = pSurface->GetActiveMovementCount(eTaps);

    for (int nZone = 0; nZone < e_StickZoneCount; ++nZone)
    {
        SStickZone& rZone = m_asStick[nZone];
        if (!rZone.m_bEnabled)
            continue;
        if (rZone.m_bTracking)
        {
            if (IsInProgress(pTaps[rZone.m_nMovement].m_nState))
            {
                rZone.m_fX = pSurface->GetXAccordingToTouchAndMovement(eTaps, rZone.m_nMovement, 0);
                rZone.m_fY = pSurface->GetYAccordingToTouchAndMovement(eTaps, rZone.m_nMovement, 0);
                // A drag of half the zone width gives full deflection. In a zone 200 wide, landing
                // at 400 and moving to 450 gives 50 / 100 = 0.5, later a pressure of 500. The
                // width test avoids dividing by zero.
                rZone.m_fOutX = rZone.m_fHalfWidth > 0.0f
                                    ? std::clamp((rZone.m_fX - rZone.m_fCentreX) / rZone.m_fHalfWidth, -1.0f, 1.0f)
                                    : 0.0f;
                // The subtraction is reversed compared with X, so moving towards smaller Y gives a
                // positive value.
                rZone.m_fOutY = rZone.m_fHalfHeight > 0.0f
                                    ? std::clamp((rZone.m_fCentreY - rZone.m_fY) / rZone.m_fHalfHeight, -1.0f, 1.0f)
                                    : 0.0f;
            }
            else
            {
                rZone.m_bTracking = false;
                rZone.m_fOutX = rZone.m_fOutY = 0.0f;
            }
        }
        // Tested separately rather than as an else, so a stick whose tap ended above can pick up a
        // new one in the same update.
        if (!rZone.m_bTracking)
        {
            for (int i = 0; i < nActive; ++i)
            {
                const int nId = pSurface->GetMovementIdActivated(eTaps, i);
                // Only a tap that starts inside the zone counts; a finger sliding in from outside
                // is ignored.
                if (nId < 0 || pTaps[nId].m_nState != CSurface::e_MovementState_JustStarted)
                    continue;
                const float fX = pSurface->GetXAccordingToTouchAndMovement(eTaps, nId, 0);
                const float fY = pSurface->GetYAccordingToTouchAndMovement(eTaps, nId, 0);
                if (rZone.m_sRect.Contains(fX, fY))
                {
                    rZone.m_bTracking = true;
                    rZone.m_nMovement = nId;
                    // The landing point becomes the centre, so the output stays 0 until the finger
                    // moves. The rectangle is not tested again, so the finger may leave it while
                    // steering.
                    rZone.m_fCentreX = rZone.m_fX = fX;
                    rZone.m_fCentreY = rZone.m_fY = fY;
                    break;
                }
            }
        }
        const float fX = rZone.m_fOutX * 1000.0f;
        const float fY = rZone.m_fOutY * 1000.0f;
        // Stick 0 fills slots 41 to 44 and stick 1 fills 45 to 48, clear of the button slots 0 to
        // 39.
        const int nBase = 41 + nZone * 4;
        // Each axis is split into two non-negative pressures, at most one of them non-zero. An X
        // output of -0.25 gives 250 in the first slot and 0 in the second.
        m_afPressure[nBase + 0] = fX < 0.0f ? -fX : 0.0f;
        m_afPressure[nBase + 1] = fX > 0.0f ? fX : 0.0f;
        m_afPressure[nBase + 2] = fY > 0.0f ? fY : 0.0f;
        m_afPressure[nBase + 3] = fY < 0.0f ? -fY : 0.0f;
    }

    for (int nZone = 0; nZone < e_ButtonZoneCount; ++nZone)
    {
        SButtonZone& rZone = m_asButton[nZone];
        if (!rZone.m_bEnabled)
            continue;
        if (rZone.m_bTracking)
        {
            const float fX = pSurface->GetXAccordingToTouchAndMovement(eTaps, rZone.m_nMovement, 0);
            const float fY = pSurface->GetYAccordingToTouchAndMovement(eTaps, rZone.m_nMovement, 0);
            // Unlike a stick, a button lets go when the finger leaves its rectangle, and sliding
            // back does not press it again.
            if (IsInProgress(pTaps[rZone.m_nMovement].m_nState) && rZone.m_sRect.Contains(fX, fY))
                m_afPressure[nZone] = 1000.0f;
            else
                rZone.m_bTracking = false;
        }
        else
        {
            for (int i = 0; i < nActive; ++i)
            {
                const int nId = pSurface->GetMovementIdActivated(eTaps, i);
                if (nId < 0 || pTaps[nId].m_nState != CSurface::e_MovementState_JustStarted)
                    continue;
                if (rZone.m_sRect.Contains(pSurface->GetXAccordingToTouchAndMovement(eTaps, nId, 0),
                                           pSurface->GetYAccordingToTouchAndMovement(eTaps, nId, 0)))
                {
                    // Only tracking starts here; the pressure is first written by the next Update,
                    // if the tap is still held inside.
                    rZone.m_bTracking = true;
                    rZone.m_nMovement = nId;
                    break;
                }
            }
        }
    }
}

float CVirtualPaddleOnSurface::GetPressure(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= e_PressureCount)
    {
        InputError("CVirtualPaddleOnSurface :: GetPressure() - p_nIndex >= %d", e_PressureCount);
        return 0.0f;
    }
    return m_afPressure[p_nIndex];
}
