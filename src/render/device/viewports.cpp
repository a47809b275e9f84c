/*
 * Keeps the player rectangles in percent and converts them to back-buffer pixels on request. The
 * setters write g_aViewports and no pixel value is stored, so a query follows the device's current
 * size. The float queries do the scaling, the absolute one adds up the parents, and the Short
 * versions round their results. Setters ignore a bad index, while the pixel queries answer for
 * viewport 0.
 */
#include "render/device/viewports.h"

#include <cmath>

#include "render/device/vantor_device_d3d.h"

SViewport g_aViewports[kViewportCount];

namespace
{
bool IsValid(int p_nViewport) { return p_nViewport >= 0 && p_nViewport < kViewportCount; }

// Without a device the size is 0 x 0, so the pixel queries give 0 instead of reading through a
// null pointer.
void BackBufferSize(float& p_fWidth, float& p_fHeight)
{
    p_fWidth = g_pVantorDevice ? float(g_pVantorDevice->GetWidth()) : 0.0f;
    p_fHeight = g_pVantorDevice ? float(g_pVantorDevice->GetHeight()) : 0.0f;
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; the result has to fit 16 bits.
int16_t Round16(float p_fValue) { return int16_t(std::lround(p_fValue)); }
}  // namespace

void ResetViewports()
{
    g_aViewports[0] = SViewport{0.0f, 0.0f, 100.0f, 100.0f, 1, -1};
    // The others are switched off and unlinked, but their rectangles stay as last set.
    for (int i = 1; i < kViewportCount; ++i)
    {
        g_aViewports[i].m_bEnabled = 0;
        g_aViewports[i].m_nParent = -1;
    }
}

void EnableViewport(int p_nViewport)
{
    if (IsValid(p_nViewport))
        g_aViewports[p_nViewport].m_bEnabled = 1;
}

void DisableViewport(int p_nViewport)
{
    if (IsValid(p_nViewport))
        g_aViewports[p_nViewport].m_bEnabled = 0;
}

uint8_t IsViewportEnabled(int p_nViewport) { return IsValid(p_nViewport) ? g_aViewports[p_nViewport].m_bEnabled : 0; }

void GetViewport(int p_nViewport, SViewport** p_ppViewport)
{
    if (p_ppViewport)
        *p_ppViewport = IsValid(p_nViewport) ? &g_aViewports[p_nViewport] : nullptr;
}

void SetViewportPosition(int p_nViewport, float p_fX, float p_fY)
{
    if (!IsValid(p_nViewport))
        return;
    g_aViewports[p_nViewport].m_fX = p_fX;
    g_aViewports[p_nViewport].m_fY = p_fY;
}

void SetViewportSize(int p_nViewport, float p_fWidth, float p_fHeight)
{
    if (!IsValid(p_nViewport))
        return;
    g_aViewports[p_nViewport].m_fWidth = p_fWidth;
    g_aViewports[p_nViewport].m_fHeight = p_fHeight;
}

void GetViewportPixelPosition(int p_nViewport, float* p_pX, float* p_pY)
{
    float fWidth, fHeight;
    BackBufferSize(fWidth, fHeight);
    // A position is a share of the whole back buffer, even under a parent: 25 percent of 1280 is
    // 320, whatever size the parent has.
    const SViewport& View = g_aViewports[IsValid(p_nViewport) ? p_nViewport : 0];
    if (p_pX)
        *p_pX = fWidth * View.m_fX / 100.0f;
    if (p_pY)
        *p_pY = fHeight * View.m_fY / 100.0f;
}

void GetViewportPixelSize(int p_nViewport, float* p_pWidth, float* p_pHeight)
{
    float fWidth, fHeight;
    BackBufferSize(fWidth, fHeight);
    const SViewport& View = g_aViewports[IsValid(p_nViewport) ? p_nViewport : 0];
    if (p_pWidth)
        *p_pWidth = fWidth * View.m_fWidth / 100.0f;
    if (p_pHeight)
        *p_pHeight = fHeight * View.m_fHeight / 100.0f;
}

void GetViewportPixelPositionShort(int p_nViewport, int16_t* p_pX, int16_t* p_pY)
{
    float fX = 0.0f, fY = 0.0f;
    GetViewportPixelPosition(p_nViewport, &fX, &fY);
    if (p_pX)
        *p_pX = Round16(fX);
    if (p_pY)
        *p_pY = Round16(fY);
}

void GetViewportPixelSizeShort(int p_nViewport, int16_t* p_pWidth, int16_t* p_pHeight)
{
    float fWidth = 0.0f, fHeight = 0.0f;
    GetViewportPixelSize(p_nViewport, &fWidth, &fHeight);
    if (p_pWidth)
        *p_pWidth = Round16(fWidth);
    if (p_pHeight)
        *p_pHeight = Round16(fHeight);
}

void GetViewportAbsolutePosition(int p_nViewport, float* p_pX, float* p_pY)
{
    float fX = 0.0f, fY = 0.0f;
    GetViewportPixelPosition(p_nViewport, &fX, &fY);
    // Walk the parents; a chain never has more links than viewports, so a
    // loop in the links stops there.
    int nParent = IsValid(p_nViewport) ? g_aViewports[p_nViewport].m_nParent : -1;
    // Parent positions are added in pixels: 25 percent under a parent at 50 percent gives 320 +
    // 640 = 960 on a 1280 wide back buffer.
    for (int nHops = 0; IsValid(nParent) && nHops < kViewportCount; ++nHops)
    {
        float fParentX = 0.0f, fParentY = 0.0f;
        GetViewportPixelPosition(nParent, &fParentX, &fParentY);
        fX += fParentX;
        fY += fParentY;
        nParent = g_aViewports[nParent].m_nParent;
    }
    if (p_pX)
        *p_pX = fX;
    if (p_pY)
        *p_pY = fY;
}

// Rounds once, after the sum, so fractions add up first: 0.5 + 0.5 gives 1, where rounding both
// would give 2.
void GetViewportAbsolutePositionShort(int p_nViewport, int16_t* p_pX, int16_t* p_pY)
{
    float fX = 0.0f, fY = 0.0f;
    GetViewportAbsolutePosition(p_nViewport, &fX, &fY);
    if (p_pX)
        *p_pX = Round16(fX);
    if (p_pY)
        *p_pY = Round16(fY);
}
