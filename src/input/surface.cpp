/*
 * Turns mouse buttons and keys into emulated touches and recognises taps, presses, pans and
 * pinches in them. Update runs the whole chain: ReadTouches refreshes contacts, cursors and the
 * touch order, the touch states and motion follow from those, the movement records advance one
 * step, and the four Process methods then start records or ask for their release. A touch's
 * movement flags tie it to its records and stop a second record of the same type. The functions at
 * the end answer by surface index for callers that hold no surface.
 */
#include "input/surface.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "input/direct_input.h"
#include "input/input_error.h"
#include "input/keyboard.h"
#include "input/mouse.h"

// Number of touches a movement uses, indexed by movement type, so the order must match the enum.
// It limits which entries of m_anTouch are read; a one-touch movement keeps -1 in the second
// entry.
const int CSurface::m_pnNumberOfToucheNeedFor[e_Movement_Type_Number] = {0, 2, 1, 1, 1};
CSurface* CSurface::ms_ppCurrent[e_MaxSurface] = {};
int CSurface::ms_nCurrentNumberOfSurface = 0;

namespace
{
// Mouse inputs that act as the touches of kinds 0 and 1 in RunEmulationKind.
constexpr int k_nMouseLeftInput = 4;
constexpr int k_nMouseRightInput = 5;
// The first two keys hold down the touches of kinds 2 and 3. The other four move whichever of
// those touches is held.
constexpr int k_nKeyZ = 43;
constexpr int k_nKeyV = 46;
constexpr int k_nKeyE = 17;
constexpr int k_nKeyD = 31;
constexpr int k_nKeyS = 30;
constexpr int k_nKeyF = 32;

float Distance(float p_fX0, float p_fY0, float p_fX1, float p_fY1)
{
    const float fDx = p_fX1 - p_fX0;
    const float fDy = p_fY1 - p_fY0;
    return std::sqrt(fDx * fDx + fDy * fDy);
}

// A touch in the JustUp state no longer counts as down, so a pinch cannot start on it.
bool IsTouchDown(int p_nState)
{
    return p_nState == CSurface::e_Touch_JustDown || p_nState == CSurface::e_Touch_Down;
}
} // namespace

// Entries 0 up to the count are in use and the next one must be empty; both are checked before the
// constructor adds the object. The object made is a CSurfacePC, which supplies ReadTouches.
CSurface* CSurface::Create()
{
    if (ms_nCurrentNumberOfSurface >= e_MaxSurface)
    {
        InputError("CSurface :: Create() - ms_nCurrentNumberOfSurface>=e_MaxSurface");
        return nullptr;
    }
    if (ms_ppCurrent[ms_nCurrentNumberOfSurface] != nullptr)
    {
        InputError("CSurface :: CSurface() - ms_ppCurrent[ms_nCurrentNumberOfSurface] != NULL");
        return nullptr;
    }
    return new CSurfacePC();
}

// An empty entry is reported as an error, so use this for surfaces that are expected to exist, and
// still test the result for null.
CSurface* CSurface::GetCurrent(int p_nSurface)
{
    if (p_nSurface < 0 || p_nSurface >= e_MaxSurface || ms_ppCurrent[p_nSurface] == nullptr)
    {
        InputError("CSurface :: GetCurrent() - Surface is NULL");
        return nullptr;
    }
    return ms_ppCurrent[p_nSurface];
}

// A position of -1 in m_anOrder means no touch is listed there. The DirectInput user added here is
// released by the destructor.
CSurface::CSurface() : CDevice(e_Type_Surface)
{
    m_nIndex = AddDeviceInstance(ms_ppCurrent, ms_nCurrentNumberOfSurface, this);
    std::fill(std::begin(m_anOrder), std::end(m_anOrder), -1);
    AddDirectInputUser();
}

CSurface::~CSurface()
{
    RemoveDeviceInstance(ms_ppCurrent, ms_nCurrentNumberOfSurface, this);
    ReleaseDirectInputUser();
}

// Deletes every surface, including the one it is called on, so only static members are used. The
// loop ends because each destructor takes its surface out of the table.
void CSurface::DestroyAll()
{
    while (ms_nCurrentNumberOfSurface > 0)
        delete ms_ppCurrent[ms_nCurrentNumberOfSurface - 1];
}

float CSurface::GetPressure(int)
{
    InputError("CSurface :: GetPressure() - impossible to get any pressure on a movement type");
    return 0.0f;
}

// The order matters. Records advance before the Process methods run, so a new movement shows as
// JustStarted until the next update, and a release asked for now takes effect in the next one.
void CSurface::Update(float p_fTimeStep)
{
    BeginRead();
    ReadTouches();
    UpdateTouchStates(p_fTimeStep);
    UpdatePairs();
    SampleMotion(p_fTimeStep);
    UpdateMovementStates();
    ProcessTaps();
    ProcessPress();
    ProcessPan();
    ProcessPinch();
}

// Moves each touch at most one step per update through Up, JustDown, Down, JustUp and back to Up.
// The first touch in state None ends the loop, so touches in use must come before unused ones.
void CSurface::UpdateTouchStates(float p_fTimeStep)
{
    for (STouch& rTouch : m_asTouch)
    {
        if (rTouch.m_nState == e_Touch_None)
            break;
        // The Process methods compare this with the new state to catch the one update in which a
        // touch goes from JustUp to Up.
        rTouch.m_nPreviousState = rTouch.m_nState;
        rTouch.m_fTimeInState += p_fTimeStep;
        const bool bContact = rTouch.m_nContact >= rTouch.m_nContactThreshold;
        CCursor& rCursor = rTouch.m_sCursor;
        switch (rTouch.m_nState)
        {
        case e_Touch_Up:
            if (bContact)
            {
                rTouch.m_fTimeInState = 0.0f;
                rTouch.m_nState = e_Touch_JustDown;
                // Clamped because the sample position below is a uint16_t, which could not hold a
                // cursor outside 0..65535.
                rCursor.m_fStartX = std::clamp(rCursor.m_fX, 0.0f, 65535.0f);
                rCursor.m_fStartY = std::clamp(rCursor.m_fY, 0.0f, 65535.0f);
                // Motion sampling restarts at the point of contact, so the first speed does not
                // include the jump from where the touch last was.
                rTouch.m_nSampleX = static_cast<uint16_t>(rCursor.m_fStartX);
                rTouch.m_nSampleY = static_cast<uint16_t>(rCursor.m_fStartY);
                rTouch.m_fSampleTime = 0.0f;
            }
            break;
        // Lasts one update. Contact lost at once leads to JustUp instead of Down, so even the
        // shortest touch is seen going down and up.
        case e_Touch_JustDown:
            if (Distance(rCursor.m_fStartX, rCursor.m_fStartY, rCursor.m_fX, rCursor.m_fY) > m_fMovedDistance)
                rTouch.m_bMoved = true;
            // Time held is counted from here; ProcessPress compares it with the press time.
            rTouch.m_fTimeInState = 0.0f;
            rTouch.m_nState = bContact ? e_Touch_Down : e_Touch_JustUp;
            break;
        case e_Touch_Down:
            // Distance is taken from the start point, not from the last update. Once set, m_bMoved
            // stays set until the touch is up, even if the cursor returns to its start.
            if (Distance(rCursor.m_fStartX, rCursor.m_fStartY, rCursor.m_fX, rCursor.m_fY) > m_fMovedDistance)
                rTouch.m_bMoved = true;
            if (!bContact)
            {
                rTouch.m_fTimeInState = 0.0f;
                rTouch.m_nState = e_Touch_JustUp;
            }
            break;
        // m_bMoved is cleared in the same step, so ProcessPan cannot start a pan on a touch that
        // has just been lifted.
        case e_Touch_JustUp:
            rTouch.m_nState = e_Touch_Up;
            rTouch.m_bMoved = false;
            break;
        default:
            break;
        }
    }
}

// Pairs are neighbours in the touch order: four touches give positions 0 with 1 and 2 with 3, and
// a third touch alone has no pair. A touch that changed position would change its partner, which
// is why ReadTouches keeps the order stable.
void CSurface::UpdatePairs()
{
    if (m_nTouchCount < 2)
        return;
    for (int nPair = 0; nPair * 2 + 1 < m_nTouchCount; ++nPair)
    {
        const int nA = m_anOrder[nPair * 2];
        const int nB = m_anOrder[nPair * 2 + 1];
        if (nA < 0 || nB < 0)
            break;
        const STouch& rA = m_asTouch[nA];
        const STouch& rB = m_asTouch[nB];
        const float fDx = rB.m_sCursor.m_fX - rA.m_sCursor.m_fX;
        const float fDy = rB.m_sCursor.m_fY - rA.m_sCursor.m_fY;
        // Kept squared, without a root: offsets of 300 and 400 give 250000, not 500.
        // m_fPinchChange is compared with a difference of such squares.
        m_afPairDistance[nPair] = fDx * fDx + fDy * fDy;
        // A new contact on either side restarts the reference distance, so a pinch is measured
        // from the moment both touches are present.
        if (rA.m_nState == e_Touch_JustDown || rB.m_nState == e_Touch_JustDown)
            m_afPairDistanceStart[nPair] = m_afPairDistance[nPair];
    }
}

// Renews speed and direction only when enough time or distance has built up since the last sample,
// and keeps the old values in between. Offsets of 300 and 400 after 0.5 s give a speed of 1000 and
// the direction 0.6, 0.8.
void CSurface::SampleMotion(float p_fTimeStep)
{
    for (int nPosition = 0; nPosition < m_nTouchCount; ++nPosition)
    {
        const int nTouch = m_anOrder[nPosition];
        if (nTouch < 0)
            break;
        STouch& rTouch = m_asTouch[nTouch];
        CCursor& rCursor = rTouch.m_sCursor;
        rTouch.m_fSampleTime += p_fTimeStep;
        const float fDx = rCursor.m_fX - static_cast<float>(rTouch.m_nSampleX);
        const float fDy = rCursor.m_fY - static_cast<float>(rTouch.m_nSampleY);
        const float fDistance = std::sqrt(fDx * fDx + fDy * fDy);
        rTouch.m_fSampleDistance = fDistance;
        if (rTouch.m_fSampleTime > m_fSamplingTime || fDistance > m_fSamplingDistance)
        {
            // Guards the division when no time has passed, which can happen with a time step of 0.
            rCursor.m_fSpeed = rTouch.m_fSampleTime > 0.0f ? fDistance / rTouch.m_fSampleTime : 0.0f;
            // A touch that has not moved gets the direction 0, 0. Its dot product with any other
            // direction is 0, so ProcessPinch does not take it as moving the same way.
            rCursor.m_afDirection[0] = fDistance > 0.0f ? fDx / fDistance : 0.0f;
            rCursor.m_afDirection[1] = fDistance > 0.0f ? fDy / fDistance : 0.0f;
            rCursor.m_afDirection[2] = 0.0f;
            rTouch.m_nSampleX = static_cast<uint16_t>(std::clamp(rCursor.m_fX, 0.0f, 65535.0f));
            rTouch.m_nSampleY = static_cast<uint16_t>(std::clamp(rCursor.m_fY, 0.0f, 65535.0f));
            rTouch.m_fSampleTime = 0.0f;
        }
    }
}

// Advances each record one step. If a tap is asked to release in update 4, it is Released in
// update 5, Free in update 6 and gone from the list in update 7.
void CSurface::UpdateMovementStates()
{
    for (int nType = 1; nType < e_Movement_Type_Number; ++nType)
    {
        SCurrentMovement& rCurrent = m_psCurrentMovement[nType];
        int nKept = 0;
        for (int i = 0; i < rCurrent.m_nMovementNumber; ++i)
        {
            const SMovement& rMovement = m_asMovement[nType][rCurrent.m_anId[i]];
            // The list is tidied before the states advance, so a record freed below stays listed
            // until the next update. A record started again in the meantime is no longer Free and
            // keeps its place.
            if (rMovement.m_nPreviousState == e_MovementState_Released && rMovement.m_nState == e_MovementState_Free)
                continue;
            rCurrent.m_anId[nKept++] = rCurrent.m_anId[i];
        }
        rCurrent.m_nMovementNumber = nKept;

        for (SMovement& rMovement : m_asMovement[nType])
        {
            rMovement.m_nPreviousState = rMovement.m_nState;
            switch (rMovement.m_nState)
            {
            case e_MovementState_JustStarted:
                rMovement.m_nState = e_MovementState_InProgress;
                // A release asked for in the starting update skips InProgress, so it is not
                // delayed by a further update.
                if (rMovement.m_nPendingState != e_MovementState_Free)
                {
                    rMovement.m_nState = rMovement.m_nPendingState;
                    rMovement.m_nPendingState = e_MovementState_Free;
                }
                break;
            case e_MovementState_InProgress:
                if (rMovement.m_nPendingState != e_MovementState_Free)
                {
                    rMovement.m_nState = rMovement.m_nPendingState;
                    rMovement.m_nPendingState = e_MovementState_Free;
                }
                break;
            case e_MovementState_Released:
                // The touch flags are cleared only now, not when the release was asked for. Until
                // then the touch cannot start another movement of this type, so it never has two
                // records of one type.
                ResetMovementInfoOnTouch(nType, rMovement);
                rMovement.m_nState = e_MovementState_Free;
                break;
            default:
                break;
            }
        }
    }
}

// Reads the touches from the record, so it has to run while m_anTouch still holds them. Only as
// many entries are read as the movement type uses.
void CSurface::ResetMovementInfoOnTouch(int p_eMov, const SMovement& p_rMovement)
{
    if (p_eMov <= e_Movement_None || p_eMov >= e_Movement_Type_Number)
    {
        InputError("CSurface :: ResetMovementInfoOnTouch() - movement doesn't exist");
        return;
    }
    for (int nSlot = 0; nSlot < m_pnNumberOfToucheNeedFor[p_eMov]; ++nSlot)
    {
        const int nTouch = p_rMovement.m_anTouch[nSlot];
        if (nTouch >= 0 && nTouch < e_MaxTouch)
            m_asTouch[nTouch].m_abMovementFlag[p_eMov] = false;
    }
}

// Takes the first free record, marks the touches as belonging to it and returns its id, or -1
// after reporting p_szFullReport. Pass -1 as p_nTouch1 for a one-touch movement; p_nTouch0 must be
// a valid touch, as it is not checked.
int CSurface::StartMovement(int p_eMov, int p_nTouch0, int p_nTouch1, const char* p_szFullReport)
{
    SCurrentMovement& rCurrent = m_psCurrentMovement[p_eMov];
    // The list has one entry per record, so a full list leaves no room to add an id even if a
    // record has just been freed.
    if (rCurrent.m_nMovementNumber >= e_Movement_MaxMovement)
    {
        InputError("%s", p_szFullReport);
        return -1;
    }
    for (int nId = 0; nId < e_Movement_MaxMovement; ++nId)
    {
        SMovement& rMovement = m_asMovement[p_eMov][nId];
        if (rMovement.m_nState != e_MovementState_Free)
            continue;
        rMovement.m_nState = e_MovementState_JustStarted;
        rMovement.m_nPendingState = e_MovementState_Free;
        rMovement.m_anTouch[0] = static_cast<int16_t>(p_nTouch0);
        rMovement.m_anTouch[1] = static_cast<int16_t>(p_nTouch1);
        rMovement.m_afValue[0] = rMovement.m_afValue[1] = 0.0f;
        m_asTouch[p_nTouch0].m_abMovementFlag[p_eMov] = true;
        if (p_nTouch1 >= 0)
            m_asTouch[p_nTouch1].m_abMovementFlag[p_eMov] = true;
        // A record freed in this update may still be listed.
        bool bListed = false;
        for (int i = 0; i < rCurrent.m_nMovementNumber; ++i)
            bListed = bListed || rCurrent.m_anId[i] == nId;
        // Listing an id twice would make GetMovementIdActivated report one movement at two
        // positions.
        if (!bListed)
            rCurrent.m_anId[rCurrent.m_nMovementNumber++] = nId;
        return nId;
    }
    InputError("%s", p_szFullReport);
    return -1;
}

// Compares only the first touch of a record, which is enough for taps, presses and pans. The
// second touch of a pinch would not be found.
int CSurface::FindMovementOfTouch(int p_eMov, int p_nTouch) const
{
    const SCurrentMovement& rCurrent = m_psCurrentMovement[p_eMov];
    for (int i = 0; i < rCurrent.m_nMovementNumber; ++i)
    {
        const SMovement& rMovement = m_asMovement[p_eMov][rCurrent.m_anId[i]];
        if (rMovement.m_nState != e_MovementState_Free && rMovement.m_anTouch[0] == p_nTouch)
            return rCurrent.m_anId[i];
    }
    return -1;
}

// Any touch in contact starts a tap, whether or not it later becomes a press or a pan as well. The
// second pass asks for release in the update in which the touch goes from JustUp to Up.
void CSurface::ProcessTaps()
{
    for (int nTouch = 0; nTouch < e_MaxTouch; ++nTouch)
    {
        STouch& rTouch = m_asTouch[nTouch];
        if (rTouch.m_nState != e_Touch_Up && rTouch.m_nState != e_Touch_None && !rTouch.m_abMovementFlag[e_Movement_Taps])
            StartMovement(e_Movement_Taps, nTouch, -1,
                          "CSurface :: ProcessTaps() - m_psCurrentMovement[(int)e_Movement_Taps].m_nMovementNumber >= e_Movement_MaxMovement");
    }
    for (int nTouch = 0; nTouch < e_MaxTouch; ++nTouch)
    {
        STouch& rTouch = m_asTouch[nTouch];
        if (rTouch.m_abMovementFlag[e_Movement_Taps] && rTouch.m_nPreviousState == e_Touch_JustUp &&
            rTouch.m_nState == e_Touch_Up)
        {
            const int nId = FindMovementOfTouch(e_Movement_Taps, nTouch);
            if (nId < 0)
                InputError("CSurface :: ProcessTaps() - This movement type 'e_Movement_Taps' doesnt get any movement using touch 'e_Key_Touch_First'");
            else
                m_asMovement[e_Movement_Taps][nId].m_nPendingState = e_MovementState_Released;
        }
    }
}

// Builds on the tap flag, so it must run after ProcessTaps. With a press time of 0.5 s and steps
// of 0.2 s, the time in Down reads 0, 0.2, 0.4, 0.6, so the press starts in the third update after
// Down was entered.
void CSurface::ProcessPress()
{
    for (int nTouch = 0; nTouch < e_MaxTouch; ++nTouch)
    {
        STouch& rTouch = m_asTouch[nTouch];
        if (rTouch.m_abMovementFlag[e_Movement_Taps] && !rTouch.m_abMovementFlag[e_Movement_Press] &&
            rTouch.m_fTimeInState > rTouch.m_fPressTime)
            StartMovement(e_Movement_Press, nTouch, -1,
                          "CSurface :: ProcessPress() - m_psCurrentMovement[(int)e_Movement_Press].m_nMovementNumber >= e_Movement_MaxMovement");
    }
    for (int nTouch = 0; nTouch < e_MaxTouch; ++nTouch)
    {
        STouch& rTouch = m_asTouch[nTouch];
        if (rTouch.m_abMovementFlag[e_Movement_Press] && rTouch.m_nPreviousState == e_Touch_JustUp &&
            rTouch.m_nState == e_Touch_Up)
        {
            const int nId = FindMovementOfTouch(e_Movement_Press, nTouch);
            if (nId < 0)
                InputError("CSurface :: ProcessPress() - This movement type 'e_Movement_Press' doesnt get any movement using touch 'e_Key_Touch_First'");
            else
                m_asMovement[e_Movement_Press][nId].m_nPendingState = e_MovementState_Released;
        }
    }
}

// Starts once the touch has gone further than m_fMovedDistance from its start point. The pan then
// lasts until the touch is lifted, even if it stops moving.
void CSurface::ProcessPan()
{
    for (int nTouch = 0; nTouch < e_MaxTouch; ++nTouch)
    {
        STouch& rTouch = m_asTouch[nTouch];
        if (rTouch.m_bMoved && !rTouch.m_abMovementFlag[e_Movement_Pan])
            StartMovement(e_Movement_Pan, nTouch, -1,
                          "CSurface :: ProcessPan() - m_psCurrentMovement[(int)e_Movement_Pan].m_nMovementNumber >= e_Movement_MaxMovement");
    }
    for (int nTouch = 0; nTouch < e_MaxTouch; ++nTouch)
    {
        STouch& rTouch = m_asTouch[nTouch];
        if (rTouch.m_abMovementFlag[e_Movement_Pan] && rTouch.m_nPreviousState == e_Touch_JustUp &&
            rTouch.m_nState == e_Touch_Up)
        {
            const int nId = FindMovementOfTouch(e_Movement_Pan, nTouch);
            if (nId < 0)
                InputError("CSurface :: ProcessPan() - This movement type 'e_Movement_Pan' doesn't get any movement using the touch '%d' as 'e_Key_Touch_First'", nTouch);
            else
                m_asMovement[e_Movement_Pan][nId].m_nPendingState = e_MovementState_Released;
        }
    }
}

// A pinch needs both touches of a pair down, at least one of them panning, enough change in their
// distance and directions that do not agree. It runs after ProcessPan so that a pan started in
// this update already counts.
void CSurface::ProcessPinch()
{
    for (int nPair = 0; nPair * 2 + 1 < m_nTouchCount; ++nPair)
    {
        const int nA = m_anOrder[nPair * 2];
        const int nB = m_anOrder[nPair * 2 + 1];
        if (nA < 0 || nB < 0)
            break;
        STouch& rA = m_asTouch[nA];
        STouch& rB = m_asTouch[nB];
        if (!IsTouchDown(rA.m_nState) || !IsTouchDown(rB.m_nState))
            continue;
        if (!rA.m_abMovementFlag[e_Movement_Pan] && !rB.m_abMovementFlag[e_Movement_Pan])
            continue;
        // The absolute difference accepts touches moving apart as well as together. Distances of
        // 1000 and then 1100 are stored as 1000000 and 1210000, so the change tested is 210000.
        if (std::fabs(m_afPairDistance[nPair] - m_afPairDistanceStart[nPair]) <= m_fPinchChange)
            continue;
        const float fDot = rA.m_sCursor.m_afDirection[0] * rB.m_sCursor.m_afDirection[0] +
                           rA.m_sCursor.m_afDirection[1] * rB.m_sCursor.m_afDirection[1];
        // The dot product is positive when the directions are less than 90 degrees apart, as when
        // two fingers drag together. Opposite directions give -1 and pass.
        if (fDot > 0.0f)
            continue;
        if (rA.m_abMovementFlag[e_Movement_Pinch] || rB.m_abMovementFlag[e_Movement_Pinch])
            continue;
        const int nId = StartMovement(e_Movement_Pinch, nA, nB,
                                      "CSurface :: ProcessPinch() - m_psCurrentMovement[(int)e_Movement_Pinch].m_nMovementNumber >= e_Movement_MaxMovement");
        if (nId >= 0)
        {
            // Both values are squared distances: the one at first contact and the one at which the
            // pinch was recognised. They are not refreshed while the pinch goes on.
            m_asMovement[e_Movement_Pinch][nId].m_afValue[0] = m_afPairDistanceStart[nPair];
            m_asMovement[e_Movement_Pinch][nId].m_afValue[1] = m_afPairDistance[nPair];
        }
    }

    const int nActive = m_psCurrentMovement[e_Movement_Pinch].m_nMovementNumber;
    for (int nId = 0; nId < nActive; ++nId)
    {
        SMovement& rMovement = m_asMovement[e_Movement_Pinch][nId];
        if (rMovement.m_nState == e_MovementState_Free || rMovement.m_nState == e_MovementState_Released)
            continue;
        const int nA = rMovement.m_anTouch[0];
        const int nB = rMovement.m_anTouch[1];
        if (nA < 0 || nB < 0 || nA >= e_MaxTouch || nB >= e_MaxTouch)
            continue;
        const STouch& rA = m_asTouch[nA];
        const STouch& rB = m_asTouch[nB];
        const float fDot = rA.m_sCursor.m_afDirection[0] * rB.m_sCursor.m_afDirection[0] +
                           rA.m_sCursor.m_afDirection[1] * rB.m_sCursor.m_afDirection[1];
        // Lifting either touch or moving both in a similar direction asks for the release;
        // UpdateMovementStates carries it out in the next update.
        if (rA.m_nState == e_Touch_JustUp || rB.m_nState == e_Touch_JustUp || fDot > 0.0f)
            rMovement.m_nPendingState = e_MovementState_Released;
    }
}

// Turns a position in the list of current movements into the record id that the other queries
// take. A position past the end of the list gives -1 without a report, so a caller can count up
// until it sees -1.
int CSurface::GetMovementIdActivated(int p_eMovType, int p_nPositionInTable) const
{
    if (p_eMovType < 0 || p_eMovType >= e_Movement_Type_Number)
    {
        InputError("CSurface :: GetMovementIdActivated() - p_eMovType >= e_Movement_Type_Number");
        return -1;
    }
    if (p_nPositionInTable < 0 || p_nPositionInTable >= e_Movement_MaxMovement)
    {
        InputError("CSurface :: GetMovementIdActivated() - p_nPositionInTable >= e_Movement_MaxMovement");
        return -1;
    }
    const SCurrentMovement& rCurrent = m_psCurrentMovement[p_eMovType];
    if (p_nPositionInTable >= rCurrent.m_nMovementNumber)
        return -1;
    return rCurrent.m_anId[p_nPositionInTable];
}

// A bad argument is reported and answered with 6, the same value the free function gives when
// there is no surface.
int CSurface::GetMovementStateAccordingToTouchAndMovement(int p_eMov, int p_nIdMov) const
{
    if (p_eMov < 0 || p_eMov >= e_Movement_Type_Number)
    {
        InputError("CSurface :: GetMovementStateAccordingToTouchAndMovement() - p_eMov >= e_Movement_Type_Number");
        return 6;
    }
    if (p_nIdMov < 0 || p_nIdMov >= e_Movement_MaxMovement)
    {
        InputError("CSurface :: GetMovementStateAccordingToTouchAndMovement() - p_nIdMov >= e_Movement_MaxMovement");
        return 6;
    }
    return m_asMovement[p_eMov][p_nIdMov].m_nState;
}

// Returns the touch's present position, not the one where the movement began. Failure gives -1,
// which lies outside the 0..1000 result range.
float CSurface::GetCoordinate(int p_eMov, int p_nIdMov, int p_eIdTouch, bool p_bX) const
{
    const char* szName = p_bX ? "GetX" : "GetY";
    if (p_eMov < 0 || p_eMov >= e_Movement_Type_Number)
    {
        InputError("CSurface :: %sAccordingToTouchAndMovement() - p_eMov >= e_Movement_Type_Number", szName);
        return -1.0f;
    }
    if (p_nIdMov < 0 || p_nIdMov >= e_Movement_MaxMovement)
    {
        InputError("CSurface :: %sAccordingToTouchAndMovement() - p_nIdMov >= e_Movement_MaxMovement", szName);
        return -1.0f;
    }
    // The limit depends on the movement type: a one-touch movement accepts only index 0, and type
    // 0 uses no touches, so every index is refused.
    if (p_eIdTouch < 0 || p_eIdTouch >= m_pnNumberOfToucheNeedFor[p_eMov])
    {
        InputError("CSurface :: %sAccordingToTouchAndMovement() - (int)p_eIdTouch >= m_pnNumberOfToucheNeedFor[(int)p_eMov]", szName);
        return -1.0f;
    }
    const int nTouch = m_asMovement[p_eMov][p_nIdMov].m_anTouch[p_eIdTouch];
    if (nTouch < 0 || nTouch >= e_MaxTouch)
        return -1.0f;
    const CCursor& rCursor = m_asTouch[nTouch].m_sCursor;
    // Touch units run to 65535 on both axes, whatever the screen's shape, so the far edge gives
    // 1000 for X and for Y.
    return Remap(0.0f, 65535.0f, 0.0f, 1000.0f, p_bX ? rCursor.m_fX : rCursor.m_fY);
}

float CSurface::GetXAccordingToTouchAndMovement(int p_eMov, int p_nIdMov, int p_eIdTouch) const
{
    return GetCoordinate(p_eMov, p_nIdMov, p_eIdTouch, true);
}

float CSurface::GetYAccordingToTouchAndMovement(int p_eMov, int p_nIdMov, int p_eIdTouch) const
{
    return GetCoordinate(p_eMov, p_nIdMov, p_eIdTouch, false);
}

// Counts listed records, which includes one freed in the latest update and still waiting to be
// dropped.
int CSurface::GetActiveMovementCount(int p_eMov) const
{
    if (p_eMov < 0 || p_eMov >= e_Movement_Type_Number)
        return 0;
    return m_psCurrentMovement[p_eMov].m_nMovementNumber;
}

// Points at the full record table of that type, free records included, so check m_nState or go
// through the listed ids. The pointer is valid only as long as the surface.
const CSurface::SMovement* CSurface::GetMovements(int p_eMov) const
{
    if (p_eMov < 0 || p_eMov >= e_Movement_Type_Number)
        return nullptr;
    return m_asMovement[p_eMov];
}

CSurfacePC::CSurfacePC() = default;

// Rebuilds contacts and touch order from nothing in each update. Cursor positions are left alone,
// so a touch that is let go keeps its last place while its state runs down.
void CSurfacePC::ReadTouches()
{
    m_nTouchCount = 0;
    for (STouch& rTouch : m_asTouch)
        rTouch.m_nContact = 0;
    // Each kind is offered by both loops below; this mark makes the second offer do nothing.
    std::fill(std::begin(m_abHandled), std::end(m_abHandled), false);
    m_nNewListedCount = 0;

    // Kinds listed last time first, so that a touch keeps its place.
    for (int i = 0; i < e_EmulationKindCount && m_anListedKinds[i] >= 0; ++i)
        RunEmulationKind(m_anListedKinds[i]);
    // Picks up kinds that were not listed last time and puts them behind the others. If kind 1 was
    // held first and kind 0 joins later, the order stays 1, 0.
    for (int nKind = 0; nKind < e_EmulationKindCount; ++nKind)
        RunEmulationKind(nKind);

    for (int i = m_nTouchCount; i < e_MaxTouch; ++i)
        m_anOrder[i] = -1;
    // Writes one entry more than there are kinds, so a -1 ends the list even when every kind is
    // listed.
    for (int i = 0; i <= e_EmulationKindCount; ++i)
        m_anListedKinds[i] = i < m_nNewListedCount ? m_anNewListedKinds[i] : -1;
}

// Kinds 0 and 1 follow the mouse cursor while a button is held; kinds 2 and 3 use a point moved by
// keys. Each kind has its own touch, taken from m_anTouchOfKind.
void CSurfacePC::RunEmulationKind(int p_nKind)
{
    if (p_nKind < 0 || p_nKind >= e_EmulationKindCount || m_abHandled[p_nKind])
        return;
    m_abHandled[p_nKind] = true;

    const int nTouch = m_anTouchOfKind[p_nKind];
    STouch& rTouch = m_asTouch[nTouch];
    bool bDown = false;
    float fX = 0.0f;
    float fY = 0.0f;
    if (p_nKind < 2)
    {
        CMouseNexGen* pMouse = CMouseNexGen::GetInstance(0);
        if (pMouse != nullptr && pMouse->GetPressure(p_nKind == 0 ? k_nMouseLeftInput : k_nMouseRightInput) > 0.0f)
        {
            bDown = true;
            // Scales the cursor from a 640 by 480 area to touch units, so X 320 becomes 32767.5.
            fX = pMouse->GetCursor().GetX() * 65535.0f / 640.0f;
            fY = pMouse->GetCursor().GetY() * 65535.0f / 480.0f;
        }
    }
    else
    {
        CKeyboardNexGen* pKeyboard = CKeyboardNexGen::GetInstance(0);
        // Each key-driven kind has its own point, which stays where it was left until the key is
        // held again.
        const int nPoint = p_nKind - 2;
        if (pKeyboard != nullptr && pKeyboard->IsKeyDown(p_nKind == 2 ? k_nKeyZ : k_nKeyV))
        {
            bDown = true;
            int nX = m_anPointX[nPoint];
            int nY = m_anPointY[nPoint];
            // The step is 10 units per update regardless of the time step, so the speed depends on
            // the update rate. Opposite keys cancel out.
            if (pKeyboard->IsKeyDown(k_nKeyE))
                nY -= 10;
            if (pKeyboard->IsKeyDown(k_nKeyD))
                nY += 10;
            if (pKeyboard->IsKeyDown(k_nKeyS))
                nX -= 10;
            if (pKeyboard->IsKeyDown(k_nKeyF))
                nX += 10;
            // The sum is made in int and clamped before it is stored. A point at 5 moved by -10
            // stops at 0 instead of wrapping round to 65531.
            m_anPointX[nPoint] = static_cast<uint16_t>(std::clamp(nX, 0, 65535));
            m_anPointY[nPoint] = static_cast<uint16_t>(std::clamp(nY, 0, 65535));
            fX = m_anPointX[nPoint];
            fY = m_anPointY[nPoint];
        }
    }

    // A touch is left out only once it is fully Up. One that has just lost contact stays listed,
    // so its pair and motion are still updated while it passes through JustUp.
    if (!bDown && rTouch.m_nState == e_Touch_Up)
    {
        rTouch.m_nEmulationKind = -1;
        return;
    }
    rTouch.m_nEmulationKind = p_nKind;
    if (bDown)
    {
        // A button or key has no partial contact, so the largest value is used to reach the
        // contact threshold.
        rTouch.m_nContact = 65535;
        rTouch.m_sCursor.SetX(fX);
        rTouch.m_sCursor.SetY(fY);
    }
    if (m_nTouchCount < e_MaxTouch)
        m_anOrder[m_nTouchCount++] = nTouch;
    m_anNewListedKinds[m_nNewListedCount++] = p_nKind;
}

// These functions fall back to the same values the methods return for bad arguments, so a caller
// needs only one check. The missing surface itself is reported by GetCurrent.
int GetMovementIdActivated(int p_nSurface, int p_eMovType, int p_nPositionInTable)
{
    const CSurface* pSurface = CSurface::GetCurrent(p_nSurface);
    return pSurface != nullptr ? pSurface->GetMovementIdActivated(p_eMovType, p_nPositionInTable) : -1;
}

int GetMovementStateAccordingToTouchAndMovement(int p_nSurface, int p_eMov, int p_nIdMov)
{
    const CSurface* pSurface = CSurface::GetCurrent(p_nSurface);
    return pSurface != nullptr ? pSurface->GetMovementStateAccordingToTouchAndMovement(p_eMov, p_nIdMov) : 6;
}

float GetXAccordingToTouchAndMovement(int p_nSurface, int p_eMov, int p_nIdMov, int p_eIdTouch)
{
    const CSurface* pSurface = CSurface::GetCurrent(p_nSurface);
    return pSurface != nullptr ? pSurface->GetXAccordingToTouchAndMovement(p_eMov, p_nIdMov, p_eIdTouch) : -1.0f;
}

float GetYAccordingToTouchAndMovement(int p_nSurface, int p_eMov, int p_nIdMov, int p_eIdTouch)
{
    const CSurface* pSurface = CSurface::GetCurrent(p_nSurface);
    return pSurface != nullptr ? pSurface->GetYAccordingToTouchAndMovement(p_eMov, p_nIdMov, p_eIdTouch) : -1.0f;
}
