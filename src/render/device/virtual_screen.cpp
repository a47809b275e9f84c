/*
 * Maps rectangles in virtual-screen units to back-buffer pixels. VirtualToScreenRect takes the
 * size, aspect class and default mode from the device wrapper and hands them to
 * VirtualToScreenRectFor, which does the arithmetic from its arguments alone and so works with no
 * device made.
 */
#include "render/device/virtual_screen.h"

#include "render/device/vantor_device_d3d.h"

SScreenRect* VirtualToScreenRectFor(SScreenRect* p_pOut, float p_fX, float p_fY, float p_fWidth, float p_fHeight,
                                    int p_nMode, float W, float H, int p_nAspectClass)
{
    if (!p_pOut)
        return p_pOut;
    const float sx = W / kVirtualScreenWidth;
    const float sy = H / kVirtualScreenHeight;
    // The width of a 4:3 picture at full height: 1920 x 1080 gives 1440, so s43 is 2.25 while sx
    // is 3.
    const float W43 = H * 4.0f / 3.0f;
    const float s43 = W43 / kVirtualScreenWidth;
    const float H43 = W > 0.0f ? (4.0f * H * W) / (3.0f * W) : 0.0f;
    const float sy43 = H43 / kVirtualScreenHeight;
    const float cx = p_fX + p_fWidth / 2.0f;
    const float cy = p_fY + p_fHeight / 2.0f;
    int nMode = p_nMode;
    // Modes 2, 4 and 5 are plain stretching on a 4:3 display.
    if (p_nAspectClass == 0 && (nMode == 2 || nMode == 4 || nMode == 5))
        nMode = 1;
    switch (nMode)
    {
    case 1:
        *p_pOut = {p_fX * sx, p_fY * sy, p_fWidth * sx, p_fHeight * sy};
        break;
    // The centre minus half the width comes back to p_fX * s43, then half the spare width is
    // added: at 1920 x 1080, x 0 lands on 240.
    case 2:
        *p_pOut = {cx * s43 - (p_fWidth / 2.0f) * s43 + (W - W43) / 2.0f, cy * sy - (p_fHeight / 2.0f) * sy,
                   p_fWidth * s43, p_fHeight * sy};
        break;
    case 3:
        *p_pOut = {p_fX * sx, cy * sy - (p_fHeight / 2.0f) * sy, p_fWidth * s43, p_fHeight * sy};
        break;
    case 4:
        *p_pOut = {cx * s43 - (p_fWidth / 2.0f) * s43, cy * sy - (p_fHeight / 2.0f) * sy, p_fWidth * s43,
                   p_fHeight * sy};
        break;
    // The whole spare width goes on the left, 1920 - 1440 = 480, so virtual x 640 lands on the
    // right edge.
    case 5:
        *p_pOut = {cx * s43 - (p_fWidth / 2.0f) * s43 + (W - W43), cy * sy - (p_fHeight / 2.0f) * sy, p_fWidth * s43,
                   p_fHeight * sy};
        break;
    case 6:
        *p_pOut = {cx * sx - (p_fWidth / 2.0f) * sx, cy * sy43 - (p_fHeight / 2.0f) * sy43 + (H - H43) / 2.0f,
                   p_fWidth * sx, p_fHeight * sy43};
        break;
    default:
        break;
    }
    return p_pOut;
}

SScreenRect* VirtualToScreenRect(SScreenRect* p_pOut, float p_fX, float p_fY, float p_fWidth, float p_fHeight,
                                 int p_nMode)
{
    const CVantorDeviceD3D* pDevice = g_pVantorDevice;
    if (!pDevice)
        return p_pOut;
    // Mode 0 is resolved here because VirtualToScreenRectFor would leave the rectangle untouched
    // for it.
    const int nMode = p_nMode == 0 ? pDevice->GetScreenAlignMode() : p_nMode;
    return VirtualToScreenRectFor(p_pOut, p_fX, p_fY, p_fWidth, p_fHeight, nMode, float(pDevice->GetWidth()),
                                  float(pDevice->GetHeight()), pDevice->GetAspectClass());
}
