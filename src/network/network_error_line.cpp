#include "network/network_error_line.h"

#include <algorithm>

#include "network/socket_manager_pc.h"

namespace Network {

const SErrorLineSlot& CNetworkErrorLine::GetSlot(int32_t p_nIndex) const
{
    return m_aSlots[std::clamp(p_nIndex, 0, kErrorLineSlotCount - 1)];
}

void CNetworkErrorLine::Fill(SErrorLineSlot& p_rSlot, int32_t p_nError, const SErrorLineFont& p_rFont)
{
    p_rSlot.m_nCode = p_nError;
    p_rSlot.m_fTimeLeft = kErrorLineShowSeconds;
    SocketManagerPC::GetErrorText(p_nError, p_rSlot.m_szText, sizeof(p_rSlot.m_szText));
    p_rSlot.m_fSize = kErrorLineStartSize;
    p_rSlot.m_bScrolling = false;
    p_rSlot.m_fScroll = 0.0f;
    auto Measure = [&] {
        return p_rFont.m_pfnMeasure ? p_rFont.m_pfnMeasure(p_rSlot.m_szText, p_rSlot.m_fSize, p_rFont.m_pUser) : 0.0f;
    };
    p_rSlot.m_fWidth = Measure();
    while (p_rSlot.m_fWidth > kErrorLineMaxWidth && p_rSlot.m_fSize > kErrorLineMinSize) {
        p_rSlot.m_fSize -= kErrorLineShrinkStep;
        p_rSlot.m_fWidth = Measure();
    }
    if (p_rSlot.m_fWidth > kErrorLineMaxWidth) {
        p_rSlot.m_bScrolling = true;
        p_rSlot.m_fScroll = -0.5f;
    }
}

void CNetworkErrorLine::Update(float p_fFrameTime, int32_t p_nError, const SErrorLineFont& p_rFont)
{
    if (p_nError != 0) {
        if (p_nError != m_aSlots[m_nCurrent].m_nCode) m_nCurrent = (m_nCurrent + 1) % kErrorLineSlotCount;
        Fill(m_aSlots[m_nCurrent], p_nError, p_rFont);
    }
    for (SErrorLineSlot& rSlot : m_aSlots) {
        if (rSlot.m_fTimeLeft < 0.0f) continue;
        rSlot.m_fTimeLeft -= p_fFrameTime;
        if (rSlot.m_fTimeLeft < 0.0f) rSlot.m_nCode = 0;
    }
}

void CNetworkErrorLine::UpdateFromSockets(float p_fFrameTime, const SErrorLineFont& p_rFont)
{
    SocketManagerPC& rSockets = GetSocketManagerPC();
    const int32_t nError = rSockets.GetLastError();
    if (nError != 0) rSockets.SetLastError(0);
    Update(p_fFrameTime, nError, p_rFont);
}

void CNetworkErrorLine::Draw(float p_fFrameTime, const SErrorLineFont& p_rFont)
{
    int32_t nDrawn = 0;
    for (int32_t i = 1; i <= kErrorLineSlotCount; ++i) {
        SErrorLineSlot& rSlot = m_aSlots[(m_nCurrent + i) % kErrorLineSlotCount];
        if (rSlot.m_fTimeLeft < 0.0f) continue;
        if (rSlot.m_bScrolling) {
            rSlot.m_fScroll += p_fFrameTime / 20.0f;
            if (rSlot.m_fScroll > 1.0f) rSlot.m_fScroll = -1.0f;
        }
        const float fX = kErrorLineX - (rSlot.m_bScrolling ? rSlot.m_fScroll * rSlot.m_fWidth : 0.0f);
        const float fY = kErrorLineY + kErrorLineSpacing * static_cast<float>(nDrawn++);
        if (p_rFont.m_pfnDraw)
            p_rFont.m_pfnDraw(rSlot.m_szText, fX, fY, rSlot.m_fSize, kErrorLineColor, kErrorLineAlignment, p_rFont.m_pUser);
    }
}

}  // namespace Network
