/*
 * Routes menu drawing through one bound drawer held in a file-level pointer. SetMenuDraw swaps it
 * and DrawMenuRect calls it, so the same menu code can reach the screen or a recorder. The sprite
 * layer drawer forwards to the global sprite and overlay functions, while the recorder stores each
 * sprite call with its transparency type.
 */
#include "ui/menu_draw.h"

#include <algorithm>
#include <cmath>

#include "ui/sprite2d.h"

namespace
{
CMenuDrawSprite2D g_sSprite2DDraw;
IMenuDraw* g_pMenuDraw = &g_sSprite2DDraw;
constexpr int k_nMenuList = 8;
}

IMenuDraw* GetMenuDraw()
{
    return g_pMenuDraw;
}

void SetMenuDraw(IMenuDraw* p_pDraw)
{
    // The pointer is only borrowed, so a bound drawer must be unbound before it is destroyed.
    g_pMenuDraw = p_pDraw != nullptr ? p_pDraw : &g_sSprite2DDraw;
}

void DrawMenuRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor)
{
    g_pMenuDraw->DrawSpriteCentred(p_fX, p_fY, 0, p_fWidth, p_fHeight, p_nColor, true, 0, k_nMenuList, false);
}

uint32_t FadeColor(uint32_t p_nColor, float p_fFactor)
{
    const float fFactor = std::clamp(p_fFactor, 0.0f, 1.0f);
    // The clamp keeps the alpha within 0..255, so the shift cannot spill. For example 0x80FFFFFF
    // at 0.5 gives 128 * 0.5 = 64, so 0x40FFFFFF.
    const uint32_t nAlpha = static_cast<uint32_t>(std::lround(static_cast<float>(p_nColor >> 24) * fFactor));
    return (p_nColor & 0x00FFFFFFu) | (nAlpha << 24);
}

void CMenuDrawRecorder::DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                                          uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList,
                                          bool p_bOpaque)
{
    // The last field is left out, so m_bCentred keeps its default of true; DrawSprite below passes
    // false to tell the two apart.
    m_aSprites.push_back(
        {p_fX, p_fY, p_nRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode, p_nList, p_bOpaque,
         GetTransparencyType(p_nList, p_bAlphaBlend, p_bOpaque)});
}

// The leading :: is needed: the bare name would find this member and call itself without end.
void CMenuDrawSprite2D::DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                                          uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList,
                                          bool p_bOpaque)
{
    ::DrawSpriteCentred(p_fX, p_fY, static_cast<int32_t>(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend,
                        static_cast<int32_t>(p_nMode), static_cast<int32_t>(p_nList), p_bOpaque);
}

void CMenuDrawSprite2D::DrawSprite(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                                   uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque)
{
    ::DrawSprite(p_fX, p_fY, static_cast<int32_t>(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend,
                 static_cast<int32_t>(p_nMode), false, static_cast<int32_t>(p_nList), p_bOpaque);
}

void CMenuDrawRecorder::DrawSprite(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                                   uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque)
{
    m_aSprites.push_back({p_fX, p_fY, p_nRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode, p_nList,
                          p_bOpaque, GetTransparencyType(p_nList, p_bAlphaBlend, p_bOpaque), false});
}

void CMenuDrawSprite2D::DrawQuad(const SMenuQuad& p_rQuad)
{
    // Menu units become fractions of the screen: x 240 with width 480 runs from 0.25 to 0.75.
    const float fLeft = p_rQuad.m_fX / 960.0f, fRight = (p_rQuad.m_fX + p_rQuad.m_fWidth) / 960.0f;
    const float fTop = p_rQuad.m_fY / 720.0f, fBottom = (p_rQuad.m_fY + p_rQuad.m_fHeight) / 720.0f;
    // Corners go round from top left to top right, bottom right and bottom left; both corners of a
    // side share its colour, which makes the gradient horizontal.
    const SOverlayVertex aVertices[4] = {
        {fLeft, fTop, 0.0f, p_rQuad.m_fULeft, p_rQuad.m_fVTop, p_rQuad.m_nColorLeft},
        {fRight, fTop, 0.0f, p_rQuad.m_fURight, p_rQuad.m_fVTop, p_rQuad.m_nColorRight},
        {fRight, fBottom, 0.0f, p_rQuad.m_fURight, p_rQuad.m_fVBottom, p_rQuad.m_nColorRight},
        {fLeft, fBottom, 0.0f, p_rQuad.m_fULeft, p_rQuad.m_fVBottom, p_rQuad.m_nColorLeft},
    };
    AddOverlayQuad(aVertices, p_rQuad.m_nTexture, true, static_cast<int32_t>(p_rQuad.m_nList),
                   static_cast<int32_t>(p_rQuad.m_nMode), false);
}
