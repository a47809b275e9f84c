/*
 * Turns HUD and menu elements such as text, labels, item slots, key prompts and world billboards
 * into draw calls on the 2D lists or the effects renderer. Text helpers fetch the HUD font and
 * borrow global text settings, which DrawHudText and MeasureHudText put back before returning.
 * Flat boxes are sprite region 0 stretched to size, so their widths are divided by that region's
 * own width. Item slots and key prompts are built from these smaller helpers, back to front. Key
 * prompts also need a bindings object registered beforehand through SetControlBindings; without
 * one they draw nothing.
 */
#include "ui/hud_widgets.h"

#include <cmath>
#include <cstring>

#include "fx/day_night_clock.h"
#include "fx/fx_renderers.h"
#include "render/resources/resource_banks.h"
#include "scene/camera/cameras.h"
#include "script/gameplay/game_camera.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"

namespace
{
// Borrowed pointer: it is stored and handed out here but never deleted, so the registered object
// must outlive its use or be replaced with null first.
IControlBindings* s_pBindings = nullptr;

// Replaces the top byte of the colour and keeps the lower 24 bits, so alpha already in p_nColor is
// lost. The clamp keeps the rounded value within one byte: 0.75 gives 191, or 0xBF.
uint32_t WithAlpha(uint32_t p_nColor, float p_fAlpha)
{
    const float f = std::fmin(std::fmax(p_fAlpha, 0.0f), 1.0f);
    return (p_nColor & 0xFFFFFFu) | (uint32_t(std::lround(f * 255.0f)) << 24);
}

// Sprite scales multiply a region's own size, so a box w units wide needs the scale w /
// RegionZeroWidth(). The fallback keeps that divisor positive when region 0 reports no width.
float RegionZeroWidth()
{
    const float r = GetSpriteRegionWidth(0);
    return r > 0.0f ? r : 4.0f / 3.0f;
}

// Looked up again on each call rather than cached. The cast is unchecked, so kHudFont must name a
// font resource, and callers test the result for null.
CZunFont* DefaultFont()
{
    return static_cast<CZunFont*>(GetResource(kHudFont));
}

// The keyboard actions' goals, in the order of the controls table.
constexpr int32_t k_anKeyboardGoals[17] = {0, 1, 3, 2, 24, 43, 22, 25, 20, 21, 23, 33, 34, 29, 31, 30, 32};

constexpr int32_t kEmptyText = 0x20003;
constexpr int32_t k_anPlatformColumn[40] = {
    138719, kEmptyText, kEmptyText, kEmptyText, 133427, 133428, 133429, 133430, 138003, 138004,
    138005, 138006,     133435,     133436,     133437, 133438, 133415, 134053, 65829,  65831,
    65841,  65840,      65835,      65836,      65837,  65838,  65833,  65830,  65839,  65832,
    133171, 133176,     133172,     kEmptyText, 66163,  138008, 135200, 135201, 135202, 142726};
} // namespace

void MeasureHudText(const TextCode* p_pText, float p_fHeight, float& p_rWidth, float& p_rHeight)
{
    // Cleared before the early return, so a missing font or text measures as 0 by 0 and callers
    // can lay out with the result.
    p_rWidth = p_rHeight = 0.0f;
    CZunFont* pFont = DefaultFont();
    if (pFont == nullptr || p_pText == nullptr)
        return;
    // The coordinate space is global state; the previous one is kept so that measuring leaves the
    // caller's setting as it was.
    const int32_t nSpace = SetTextCoordinateSpace(0);
    pFont->SetHeight(p_fHeight);
    pFont->MeasureText(p_pText, &p_rWidth, &p_rHeight);
    SetTextCoordinateSpace(nSpace);
}

void DrawHudText(const TextCode* p_pText, float p_fX, float p_fY, float p_fHeight, uint32_t p_nColor, int32_t p_nMode,
                 int32_t p_nList, float p_fOutline, uint32_t p_nOutlineColor)
{
    CZunFont* pFont = DefaultFont();
    if (pFont == nullptr || p_pText == nullptr || p_pText[0] == 0)
        return;
    // Wide-screen text on the given list of the 2D layer, outlined text too.
    const int32_t nSpace = SetTextCoordinateSpace(0);
    const int32_t nLayer = Get2DTextLayer();
    Set2DTextLayer(p_nList);
    pFont->SetHeight(p_fHeight);
    pFont->SetColor(p_nColor);
    float x = p_fX, y = p_fY;
    // The sink is in place just for this one draw and is cleared to null afterwards, not put back
    // to an earlier sink. A caller that has set its own sink must set it again.
    SetDirectTextQuadSink(SubmitHudTextQuad, nullptr);
    pFont->DrawTextBatched(&x, &y, p_pText, p_fOutline, p_nOutlineColor, false, p_nMode);
    SetDirectTextQuadSink(nullptr, nullptr);
    Set2DTextLayer(nLayer);
    SetTextCoordinateSpace(nSpace);
}

const TextCode* GetGameText(uint32_t p_nTextId)
{
    return static_cast<const TextCode*>(GetResource(p_nTextId));
}

std::basic_string<TextCode> AsciiToGameText(const char* p_szText)
{
    const size_t nLength = p_szText != nullptr ? std::strlen(p_szText) : 0;
    // One zeroed element more than the input leaves room for a terminator. The resize below then
    // cuts the string to its text length; null input gives an empty string.
    std::basic_string<TextCode> sText(nLength + 1, TextCode(0));
    if (nLength > 0)
        ConvertAsciiToText(p_szText, sText.data());
    sText.resize(size_t(TextLength(sText.c_str())));
    return sText;
}

void DrawGradientQuad(float p_fCentreX, float p_fCentreY, float p_fWidth, float p_fHeight, uint32_t p_nColor,
                      int32_t p_nFadeKind, int32_t p_nMode)
{
    const SSpriteRegion* pRegion = GetSpriteRegion(0);
    if (pRegion == nullptr)
        return;
    // The width is a multiple of region 0's width while the height is in screen units. With a
    // region width of 4/3, a width of 300 covers 400 units, so a quad centred at 640 runs from 440
    // to 840, or 0.34375 to 0.65625 of the screen.
    const float rw = RegionZeroWidth();
    const float x0 = (p_fCentreX - p_fWidth * rw / 2.0f) / 1280.0f, x1 = (p_fCentreX + p_fWidth * rw / 2.0f) / 1280.0f;
    const float y0 = (p_fCentreY - p_fHeight / 2.0f) / 720.0f, y1 = (p_fCentreY + p_fHeight / 2.0f) / 720.0f;
    // Only the alpha is dropped. Keeping the same colour at the clear edge makes the quad fade out
    // without shifting towards black. A fade kind that matches neither test below gives an even
    // fill.
    const uint32_t nClear = p_nColor & 0x00FFFFFFu;
    const uint32_t nTop = p_nFadeKind == e_Gradient_ClearToBottom ? nClear : p_nColor;
    const uint32_t nBottom = p_nFadeKind == e_Gradient_TopToClear ? nClear : p_nColor;
    const SSpriteRegion& R = *pRegion;
    const SOverlayVertex aV[4] = {{x0, y0, 0.0f, R.m_fULeft, R.m_fVTop, nTop},
                                  {x1, y0, 0.0f, R.m_fURight, R.m_fVTop, nTop},
                                  {x1, y1, 0.0f, R.m_fURight, R.m_fVBottom, nBottom},
                                  {x0, y1, 0.0f, R.m_fULeft, R.m_fVBottom, nBottom}};
    AddOverlayQuad(aV, R.m_nTexture, true, kListMenus, p_nMode, false);
}

void DrawLabelWithBox(const TextCode* p_pText, float p_fX, float p_fY, float p_fAlpha, int32_t p_nMode)
{
    if (p_pText == nullptr)
        return;
    float w = 0.0f, h = 0.0f;
    MeasureHudText(p_pText, 15.0f, w, h);
    // Mode 5 puts the text left of the anchor, ending 10 units before it; other modes start it 10
    // units to the right. For a 60-wide text at x 500 that is 430 to 490, or 510 to 570.
    const float tx = p_nMode == 5 ? p_fX - 10.0f - w : p_fX + 10.0f;
    const float ty = p_fY + 3.0f;
    const float rw = RegionZeroWidth();
    // Queued before the text so that the text follows it on the same list. The box is 5 units
    // wider than the text on either side, and its alpha is three quarters of the label's.
    DrawSpriteCentredWide(tx + w / 2.0f, p_fY + 6.0f + h / 2.0f, 0, (w + 10.0f) / rw, h + 3.0f,
                          WithAlpha(0x541810u, 0.75f * p_fAlpha), true, p_nMode, kListMenus, false);
    DrawHudText(p_pText, tx, ty, 15.0f, WithAlpha(0u, p_fAlpha), p_nMode, kListMenus);
}

// Draws a line starting at p_fX and centred vertically on p_fY. Unlike DrawHudText it works in
// whatever coordinate space and layer are current, and it does not restore the height, colours and
// shadow it sets on the font.
void DrawTextLine(float p_fX, float p_fY, float p_fHeight, const TextCode* p_pText, uint32_t p_nColor,
                  uint32_t p_nShadowColor, float p_fAngle, CZunFont* p_pFont, int32_t p_nMode)
{
    CZunFont* pFont = p_pFont != nullptr ? p_pFont : DefaultFont();
    if (pFont == nullptr || p_pText == nullptr)
        return;
    pFont->SetHeight(p_fHeight);
    pFont->SetColor(p_nColor);
    pFont->SetShadowColor(p_nShadowColor);
    pFont->SetShadowOffset(0.075f, 0.075f);
    float w = 0.0f, h = 0.0f;
    pFont->MeasureText(p_pText, &w, &h);
    float x = p_fX, y = p_fY - h / 2.0f;
    if (p_fAngle != 0.0f)
        pFont->DrawTextRotated(&x, &y, p_fAngle, p_pText, p_nMode);
    else
        pFont->DrawText(&x, &y, p_pText, true, p_nMode, false, false);
}

void DrawWorldBillboardTexture(const SVector3& p_rPosition, float p_fWidth, float p_fHeight, float p_fAngle,
                               uint32_t p_nTexture, const float p_afCoords[4], uint32_t p_nColor, bool p_bCentred,
                               bool p_bAdditive)
{
    // The horizontal direction the billboard's width runs along: angle 0 gives -z and a quarter
    // turn gives +x. It has no y part, so the quad stands upright.
    const SVector3 h = {std::sin(p_fAngle), 0.0f, -std::cos(p_fAngle)};
    // Centring affects the width alone; the height is centred on the position in both cases. A
    // width of 2 spans -1 to 1 when centred, otherwise 0 to 2 from the position.
    const float fStart = p_bCentred ? -p_fWidth / 2.0f : 0.0f;
    const float fEnd = fStart + p_fWidth;
    const float fBottom = p_rPosition.y - p_fHeight / 2.0f, fTop = p_rPosition.y + p_fHeight / 2.0f;
    SFxDrawItem Item;
    SFxDrawHeader& H = Item.m_Header;
    H.m_nList = 8;
    H.m_nPrimitive = 1;
    H.m_nVertexCount = 4;
    H.m_afReference[0] = p_rPosition.x;
    H.m_afReference[1] = p_rPosition.y;
    H.m_afReference[2] = p_rPosition.z;
    H.m_nTechnique = e_FxTechnique_PositionColorTex;
    H.m_fTransparencyType = p_bAdditive ? 2.0f : 1.0f;
    // A fan: bottom-left, top-left, top-right, bottom-right.
    const float afAlong[4] = {fStart, fStart, fEnd, fEnd};
    const float afY[4] = {fBottom, fTop, fTop, fBottom};
    // p_afCoords is ordered left, top, right, bottom. These two arrays follow the fan order above,
    // so a change to one corner order must be made in all four arrays.
    const float afU[4] = {p_afCoords[0], p_afCoords[0], p_afCoords[2], p_afCoords[2]};
    const float afV[4] = {p_afCoords[3], p_afCoords[1], p_afCoords[1], p_afCoords[3]};
    for (int i = 0; i < 4; ++i)
    {
        SFxDrawVertex& v = Item.m_aVertices[i];
        v.m_fX = p_rPosition.x + h.x * afAlong[i];
        v.m_fY = afY[i];
        v.m_fZ = p_rPosition.z + h.z * afAlong[i];
        v.m_nColor = p_nColor;
        v.m_fU = afU[i];
        v.m_fV = afV[i];
    }
    SubmitFxItem(Item, int32_t(p_nTexture));
}

void DrawWorldBillboard(const SVector3& p_rPosition, float p_fWidth, float p_fHeight, float p_fAngle,
                        int32_t p_nRegion, uint32_t p_nColor, bool p_bCentred, bool p_bAdditive)
{
    const SSpriteRegion* pRegion = GetSpriteRegion(p_nRegion);
    if (pRegion == nullptr)
        return;
    const float afCoords[4] = {pRegion->m_fULeft, pRegion->m_fVTop, pRegion->m_fURight, pRegion->m_fVBottom};
    DrawWorldBillboardTexture(p_rPosition, p_fWidth, p_fHeight, p_fAngle, pRegion->m_nTexture, afCoords, p_nColor,
                              p_bCentred, p_bAdditive);
}

// Packs the ambient colour under a fixed alpha of 0xB4. The factor 384 maps 1/3 to 128, so the
// neutral tint gives 0xB4808080, and channels saturate from about 0.664. Non-finite input counts
// as 0, and the clamp stops one channel from spilling into the next.
uint32_t GetWorldItemHighlightColor(const float p_afAmbient[3])
{
    uint32_t nColor = 0xB4000000u;
    for (int c = 0; c < 3; ++c)
    {
        const float f = std::isfinite(p_afAmbient[c]) ? p_afAmbient[c] * 384.0f : 0.0f;
        nColor |= uint32_t(std::lround(std::fmin(std::fmax(f, 0.0f), 255.0f))) << (16 - 8 * c);
    }
    return nColor;
}

void DrawWorldItemHighlight(const SVector3& p_rPosition)
{
    if (IsThirdPerson())
        return;
    // Points behind view 0's camera project mirrored: they get nothing.
    const SCameraViewRecord* pView = GetCameraViewRecord(0);
    if (pView == nullptr)
        return;
    const float* r = pView->m_afRotation;
    // Depth is the offset from the camera projected on the third row of its rotation. The negated
    // test below also rejects a depth that is not a number.
    const float fDepth = (p_rPosition.x - pView->m_vPosition.x) * r[6] +
                         (p_rPosition.y - pView->m_vPosition.y) * r[7] + (p_rPosition.z - pView->m_vPosition.z) * r[8];
    float x = 0.0f, y = 0.0f;
    if (!(fDepth > 0.0f) || !ProjectToView(0, p_rPosition, &x, &y))
        return;
    // Without a clock the hour's tint is neutral.
    float afAmbient[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
    if (g_pDayNightClock != nullptr)
        for (int c = 0; c < 3; ++c)
            afAmbient[c] = g_pDayNightClock->m_aAmbientColor[c];
    DrawSpriteCentredWide(x * 1280.0f, y * 720.0f, kWorldItemHighlightRegion, 1.0f, 1.0f,
                          GetWorldItemHighlightColor(afAmbient), true, 3, 8, false);
}

// Writes two triangles for a sprite whose top-left corner is at p_fX, p_fY. The caller's arrays
// must hold 12 position floats, 12 texture floats and 6 colours; on false nothing is written. A 64
// by 36 region at (640, 360) with scale 2 spans 0.5 to 0.6 on both axes.
bool BuildSpriteTriangles(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                          uint32_t p_nColor, float* p_pPositions, float* p_pTexCoords, uint32_t* p_pColors)
{
    const SSpriteRegion* pRegion = GetSpriteRegion(p_nRegion);
    const float fWidth = GetSpriteRegionWidth(pRegion), fHeight = GetSpriteRegionHeight(pRegion);
    if (pRegion == nullptr || fWidth <= 0.0f || p_pPositions == nullptr || p_pTexCoords == nullptr ||
        p_pColors == nullptr)
        return false;
    const float x0 = p_fX / 1280.0f, y0 = p_fY / 720.0f;
    const float x1 = x0 + fWidth * p_fScaleX / 1280.0f, y1 = y0 + fHeight * p_fScaleY / 720.0f;
    const float afX[4] = {x0, x1, x1, x0}, afY[4] = {y0, y0, y1, y1};
    const float afU[4] = {pRegion->m_fULeft, pRegion->m_fURight, pRegion->m_fURight, pRegion->m_fULeft};
    const float afV[4] = {pRegion->m_fVTop, pRegion->m_fVTop, pRegion->m_fVBottom, pRegion->m_fVBottom};
    // Both triangles share the diagonal from corner 0 to corner 2, which turns the four corners
    // into six vertices.
    static const int k_anOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        const int k = k_anOrder[i];
        p_pPositions[2 * i] = afX[k];
        p_pPositions[2 * i + 1] = afY[k];
        p_pTexCoords[2 * i] = afU[k];
        p_pTexCoords[2 * i + 1] = afV[k];
        p_pColors[i] = p_nColor;
    }
    return true;
}

// The colours carry no alpha; the caller adds it. For type 1 and unlisted types p_rColor is left
// untouched and false means no frame is drawn.
bool GetItemSlotFrameColor(int32_t p_nSlotType, uint32_t& p_rColor)
{
    switch (p_nSlotType)
    {
    case 0: case 2: case 4: p_rColor = 0x320A0Au; return true;
    case 3: case 5: case 8: p_rColor = 0x55110Du; return true;
    case 6: case 7: case 9: case 10: p_rColor = 0x321914u; return true;
    default: return false;
    }
}

void DrawItemSlot(const SItemSlot& p_Slot)
{
    const SItemSlot& S = p_Slot;
    const float s = S.m_fScale;
    // Brightness curve for the icon, badge and charge: it rises steeply at first and then
    // flattens. A fade of 0.3 gives about 0.7, 0.5 gives 0.87, and from about 0.88 it is held at
    // 1.
    const float g = S.m_fFade <= 0.3f ? S.m_fFade * 2.33f : std::fmin(1.0f, S.m_fFade * 0.34f + 0.7f);
    const float rw = RegionZeroWidth();
    // A region passed by pointer takes precedence over the index, which lets the icon use a region
    // built on the spot.
    auto Centred = [&](float x, float y, const SSpriteRegion* pRegion, int32_t nRegion, float sx, float sy,
                       uint32_t c) {
        if (pRegion == nullptr)
            pRegion = GetSpriteRegion(nRegion);
        if (S.m_bMenuScreen)
            DrawSpriteCentred(x, y, pRegion, sx, sy, c, true, S.m_nMode, S.m_nList, S.m_bOpaque);
        else
            DrawSpriteCentredWide(x, y, pRegion, sx, sy, c, true, S.m_nMode, S.m_nList, S.m_bOpaque);
    };
    auto TopLeft = [&](float x, float y, int32_t nRegion, float sx, float sy, uint32_t c, bool bCentreX) {
        if (S.m_bMenuScreen)
            DrawSprite(x, y, nRegion, sx, sy, c, true, S.m_nMode, bCentreX, S.m_nList, S.m_bOpaque);
        else
            DrawSpriteWide(x, y, nRegion, sx, sy, c, true, S.m_nMode, bCentreX, S.m_nList, S.m_bOpaque);
    };

    // 1. The frame.
    uint32_t nFrame = 0;
    if (S.m_bFrame && GetItemSlotFrameColor(S.m_nSlotType, nFrame))
    {
        float a = S.m_fFade;
        // With the fade flag set the frame follows the fade alone; otherwise a disabled slot drops
        // to 0.3, and type 0 reaches 0.7 at most for a fade of 1.
        if (!S.m_bFadeFlag)
            a = S.m_nSlotType == 0 ? (S.m_bEnabled ? 0.7f : 0.3f) * S.m_fFade : (S.m_bEnabled ? 1.0f : 0.3f) * S.m_fFade;
        Centred(S.m_fX, S.m_fY, nullptr, 0, S.m_fFrameWidth, S.m_fFrameHeight, WithAlpha(nFrame, a));
    }
    // A negative texture means an empty slot: the frame stays, but pips, badge, count and charge
    // are skipped too.
    if (S.m_nIconTexture < 0)
        return;

    // 2. The icon, the whole texture sized to a square of the frame width.
    const uint32_t nIconColor = S.m_bFadeFlag ? WithAlpha(0x7F7F7Fu, g) : (S.m_bEnabled ? 0xFF7F7F7Fu : 0xB27F7F7Fu);
    SSpriteRegion Icon;
    Icon.m_nTexture = uint32_t(S.m_nIconTexture);
    Icon.m_fULeft = Icon.m_fVTop = 1.0f / 256.0f;
    Icon.m_fURight = Icon.m_fVBottom = 255.0f / 256.0f;
    const float fIconWidth = GetSpriteRegionWidth(&Icon), fIconHeight = GetSpriteRegionHeight(&Icon);
    // The size test guards the divisions below. Dividing the wanted size by the icon's own size
    // gives the scale, so textures of different resolutions end up equally large.
    if (fIconWidth > 0.0f && fIconHeight > 0.0f)
        Centred(S.m_fX, S.m_fY, &Icon, 0, S.m_fFrameWidth * rw / fIconWidth,
                S.m_fFrameWidth / fIconHeight, nIconColor);

    // 3. Pips: kind A, else kind B, with the empty ones above them.
    const int32_t nFilled = S.m_nPipsA > 0 ? S.m_nPipsA : (S.m_nPipsB > 0 ? S.m_nPipsB : 0);
    if (nFilled > 0)
    {
        const uint32_t nFill = S.m_nPipsA > 0 ? 0x004E7Fu : 0x7F1E00u;
        const float fFilledAlpha = S.m_bEnabled ? S.m_fPipAlpha * S.m_fFade : 0.4f * S.m_fFade;
        const float fEmptyAlpha = S.m_bEnabled ? S.m_fPipAlpha * S.m_fFade : 0.4f * S.m_fPipAlpha * S.m_fFade;
        // Pips stack upwards in steps of 13 units, a step that does not follow the slot scale. At
        // scale 1, two filled and one empty pip sit at y offsets 10, -3 and -16, the last one
        // black.
        for (int32_t i = 0; i < nFilled + S.m_nPipsEmpty; ++i)
            TopLeft(S.m_fX + 42.0f * s, S.m_fY + 10.0f * s - 13.0f * float(i), 0, 8.0f, 11.0f,
                    i < nFilled ? WithAlpha(nFill, fFilledAlpha) : WithAlpha(0u, fEmptyAlpha), false);
    }

    // 4. The badge.
    const int32_t nBadge = S.m_bExplosive ? 171 : (S.m_bIncendiary ? 170 : -1);
    if (nBadge >= 0)
    {
        const uint32_t nBadgeColor =
            S.m_bFadeFlag ? WithAlpha(0x808080u, g) : (S.m_bEnabled ? 0xFF808080u : 0xB2808080u);
        TopLeft(S.m_fX - 15.0f, S.m_fY - 2.0f, nBadge, 0.75f * s * S.m_fFrameHeight / S.m_fFrameWidth,
                0.75f * s * S.m_fFrameWidth / S.m_fFrameHeight, nBadgeColor, true);
    }

    // 5. The stack count, ending at x + 50 s.
    if (S.m_nStack > 1)
    {
        const std::basic_string<TextCode> sCount = AsciiToGameText(std::to_string(S.m_nStack).c_str());
        float w = 0.0f, h = 0.0f;
        MeasureHudText(sCount.c_str(), 20.0f * s, w, h);
        DrawHudText(sCount.c_str(), S.m_fX + 50.0f * s - w, S.m_fY + 22.0f * s, 20.0f * s, nIconColor, S.m_nMode,
                    S.m_nList);
    }

    // 6. The charge.
    if (S.m_fCharge >= 0.0f)
        DrawItemChargeBar(S.m_fX - 8.0f * s, S.m_fY + 5.0f * s, S.m_fCharge, 0.9f * s, g, S.m_nMode, S.m_nList, false);
}

void SetControlBindings(IControlBindings* p_pBindings)
{
    s_pBindings = p_pBindings;
}

IControlBindings* GetControlBindings()
{
    return s_pBindings;
}

int32_t GetKeyboardActionGoal(int32_t p_nRow)
{
    return p_nRow >= 0 && p_nRow < 17 ? k_anKeyboardGoals[p_nRow] : -1;
}

// The inverse of GetKeyboardActionGoal. The goals in the table are distinct, so at most one row
// matches: goal 24 gives row 4, goal 5 gives -1.
int32_t FindKeyboardActionRow(int32_t p_nGoal)
{
    for (int32_t i = 0; i < 17; ++i)
        if (k_anKeyboardGoals[i] == p_nGoal)
            return i;
    return -1;
}

void DrawInputBinding(float p_fX, float p_fY, int32_t p_nAction, int32_t p_nPlayer, float p_fSize, int32_t p_nMode)
{
    if (s_pBindings == nullptr || s_pBindings->GetInputConfiguration(p_nPlayer) != 0)
        return;
    int32_t nCode = 0, nKind = 0;
    if (!s_pBindings->GetBinding(p_nPlayer, p_nAction, nCode, nKind))
        return;
    // Saved after the early returns, so each path that changes the layer reaches the restore at
    // the end. DrawKeyboardBinding is called with this layer set.
    const int32_t nLayer = Get2DTextLayer();
    Set2DTextLayer(kListAboveMenus);
    if (nKind != 0)
    {
        // The scale includes the region's own height, so the drawn height grows with its square. A
        // region 60 high at size 20 gives t = 0.2 and is drawn 12 units high.
        const float t = GetSpriteRegionHeight(482) * 2.0f * p_fSize / 12000.0f;
        const float fCapWidth = GetSpriteRegionWidth(482) * t;
        const std::basic_string<TextCode> sName = s_pBindings->GetKeyName(nCode, nKind);
        float w = 0.0f, h = 0.0f;
        MeasureHudText(sName.c_str(), p_fSize, w, h);
        // With p_fX 100 and a cap 40 wide, the cap runs from 92 to 132 and its centre is 112. The
        // name starts at 125.2, and a 50-wide name at size 20 puts the box's right edge at 185.2.
        const float fCapCentre = p_fX - 8.0f + fCapWidth / 2.0f;
        const float fNameX = p_fX - 8.0f + 0.83f * fCapWidth;
        const float fBoxRight = fNameX + w + p_fSize / 2.0f;
        const float rw = RegionZeroWidth();
        // The black box starts at the cap's centre and is queued first, so the cap can cover its
        // left end and the name can lie on top.
        DrawSpriteWide(fCapCentre, p_fY + 0.2f * p_fSize, 0, (fBoxRight - fCapCentre) / rw, p_fSize, 0xFF000000u,
                       true, p_nMode, false, kListAboveMenus, false);
        DrawSpriteCentredWide(fCapCentre, p_fY + p_fSize / 2.0f, 482, t, t, 0xFF808080u, true, p_nMode,
                              kListAboveMenus, false);
        DrawHudText(sName.c_str(), fNameX, p_fY, p_fSize, 0xFFF5E1D2u, p_nMode, kListAboveMenus);
    }
    else
    {
        const int32_t nRow = FindKeyboardActionRow(p_nAction);
        // An action without a row in the keyboard table draws nothing.
        if (nRow >= 0)
            s_pBindings->DrawKeyboardBinding(nRow, p_fX, p_fY, p_nMode, 0xFF7F7F7Fu, p_fSize);
    }
    Set2DTextLayer(nLayer);
}

void DrawActionPrompt(float p_fX, float p_fY, int32_t p_nAction, int32_t p_nPlayer, float p_fSize, int32_t p_nMode)
{
    DrawInputBinding(p_fX, p_fY, p_nAction, p_nPlayer, p_fSize, p_nMode);
}

// The selector is range-checked but does not change the result. Check for -1 before passing the id
// to GetGameText, whose parameter is unsigned. Rows 1, 2, 3 and 33 are valid and return
// kEmptyText.
int32_t GetPlatformTextId(int32_t p_nRow, int32_t p_nSelector)
{
    if (p_nRow < 0 || p_nRow >= 40 || p_nSelector < 0 || p_nSelector >= 7)
        return -1;
    // Every column holds this platform's entries.
    return k_anPlatformColumn[p_nRow];
}
