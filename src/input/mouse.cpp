/*
 * Turns the frame's mouse movement, buttons and wheel into pressures from 0 upwards and places a
 * cursor in a 640 x 480 space. Update clears all per-frame values, checks that the mouse is still
 * acquired, then fills the deltas, the movement pressures and the button table from the input
 * snapshot. GetPressure later reads only these stored values, so it must be called after Update to
 * see the current frame.
 */
#include "input/mouse.h"

#include <algorithm>
#include <iterator>

#include "input/direct_input.h"
#include "input/input_error.h"
#include "input/input_snapshot.h"

CMouseNexGen* CMouseNexGen::ms_apInstances[e_MaxInstance] = {};
int CMouseNexGen::ms_nInstanceCount = 0;

CMouseNexGen::CMouseNexGen() : CDevice(e_Type_Mouse), m_sCursor(640.0f, 480.0f, 1000.0f)
{
    m_nIndex = AddDeviceInstance(ms_apInstances, ms_nInstanceCount, this);
}

CMouseNexGen::~CMouseNexGen()
{
    RemoveDeviceInstance(ms_apInstances, ms_nInstanceCount, this);
}

void CMouseNexGen::DestroyAll()
{
    // The destructor lowers the count through RemoveDeviceInstance, which is what ends this loop.
    while (ms_nInstanceCount > 0)
        delete ms_apInstances[ms_nInstanceCount - 1];
}

float CMouseNexGen::GetPressure(int p_nInput)
{
    if (p_nInput < 0 || p_nInput >= e_InputCount)
    {
        InputError("CMouseNexGen :: GetPressure() - p_nInput < 0 || p_nInput >= %d", e_InputCount);
        return 0.0f;
    }
    // Inputs 0 to 3 are movement directions and scale with the cursor's sensibility; the other
    // inputs are plain on or off.
    if (p_nInput < 4)
        return Remap(0.0f, 65535.0f, 0.0f, 1000.0f, m_afMovePressure[p_nInput]) * m_sCursor.GetSensibility();
    // Maps an input to its place in m_abButtons. Input 7 gives entry 8, wheel moved, while inputs
    // 4 and 10 both give button 0. The four -1 entries belong to the movement inputs handled above
    // and are not used as an index.
    static constexpr int k_anButtonOf[e_InputCount] = {-1, -1, -1, -1, 0, 1, 2, 8, 9, 10, 0, 1, 2, 3, 4, 5, 6, 7};
    return m_abButtons[k_anButtonOf[p_nInput]] != 0 ? 1000.0f : 0.0f;
}

int CMouseNexGen::GetInstanceCount()
{
    return ms_nInstanceCount;
}

CMouseNexGen* CMouseNexGen::GetInstance(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= ms_nInstanceCount)
        return nullptr;
    return ms_apInstances[p_nIndex];
}

CMousePCNexGen* CMousePCNexGen::Create()
{
    if (ms_nInstanceCount >= e_MaxInstance)
    {
        InputError("CMousePCNexGen :: Create() - Too many instance (%d)", e_MaxInstance);
        return nullptr;
    }
    return new CMousePCNexGen();
}

CMousePCNexGen::CMousePCNexGen()
{
    AddDirectInputUser();
    m_bState = IsDirectInputAvailable();
}

CMousePCNexGen::~CMousePCNexGen()
{
    ReleaseDirectInputUser();
}

void CMousePCNexGen::Update(float)
{
    // Cleared before the focus test, so an update that returns early reports no movement and no
    // button.
    m_nDeltaX = m_nDeltaY = m_nDeltaWheel = 0;
    std::fill(std::begin(m_abStateButtons), std::end(m_abStateButtons), 0);
    std::fill(std::begin(m_afMovePressure), std::end(m_afMovePressure), 0.0f);
    std::fill(std::begin(m_abButtons), std::end(m_abButtons), 0);

    CInputSnapshot& rSnapshot = CInputSnapshot::Get();
    // Exclusive foreground access: lost with the focus, taken again when it
    // returns, and that update is skipped.
    const bool bAcquired = IsDirectInputAvailable() && rSnapshot.HasKeyboardFocus();
    if (!bAcquired || !m_bState)
    {
        m_bState = bAcquired;
        return;
    }

    const CInputSnapshot::SMouseFrame sFrame = rSnapshot.GetMouseFrame();
    m_nDeltaX = sFrame.m_nDeltaX;
    m_nDeltaY = sFrame.m_nDeltaY;
    m_nDeltaWheel = sFrame.m_nWheel;
    for (int i = 0; i < 8; ++i)
        m_abStateButtons[i] = sFrame.m_abButtons[i] ? 1 : 0;

    const float fSens = m_sCursor.GetSensibility();
    m_sCursor.SetX(m_sCursor.GetX() + static_cast<float>(m_nDeltaX) * fSens);
    m_sCursor.SetY(m_sCursor.GetY() + static_cast<float>(m_nDeltaY) * fSens);

    // Each axis fills one side only: a delta of -12 puts 12 into the left entry, and the right one
    // keeps the 0 set above.
    if (m_nDeltaX > 0)
        m_afMovePressure[3] = static_cast<float>(m_nDeltaX);
    else if (m_nDeltaX < 0)
        m_afMovePressure[2] = static_cast<float>(-m_nDeltaX);
    if (m_nDeltaY > 0)
        m_afMovePressure[1] = static_cast<float>(m_nDeltaY);
    else if (m_nDeltaY < 0)
        m_afMovePressure[0] = static_cast<float>(-m_nDeltaY);

    for (int i = 0; i < 8; ++i)
        m_abButtons[i] = m_abStateButtons[i];
    m_abButtons[8] = m_nDeltaWheel != 0 ? 1 : 0;
    m_abButtons[9] = m_nDeltaWheel > 0 ? 1 : 0;
    m_abButtons[10] = m_nDeltaWheel < 0 ? 1 : 0;

    // The pointer stays in the client area; the cursor is its position in 640 x 480.
    const int nWidth = std::max(1, rSnapshot.GetClientWidth());
    // At least 1, so that the divisions below never divide by zero and the clamp's upper bound
    // does not fall under 0.
    const int nHeight = std::max(1, rSnapshot.GetClientHeight());
    const int nX = std::clamp(sFrame.m_nX, 0, nWidth - 1);
    const int nY = std::clamp(sFrame.m_nY, 0, nHeight - 1);
    if (nX != sFrame.m_nX || nY != sFrame.m_nY)
        rSnapshot.WarpMouse(nX, nY);
    // In a client area 1280 wide, x 640 becomes 320 and the last pixel, 1279, becomes 639.5, so
    // the cursor stays just below 640.
    m_sCursor.SetX(static_cast<float>(nX) * 640.0f / static_cast<float>(nWidth));
    m_sCursor.SetY(static_cast<float>(nY) * 480.0f / static_cast<float>(nHeight));
}
