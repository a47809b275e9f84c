/*
 * Turns sprites, glyphs and engine textures into overlay quads whose corners are fractions of the
 * back buffer, and hands them to a single sink. The sprite calls take positions in menu units (960
 * by 720) or wide units (1280 by 720), and AddOverlayQuad passes them to Finish, which applies the
 * screen alignment. The default sink copies the quad onto the engine's draw list, and the render
 * callback later draws it with DrawOverlayQuadNow. The sink, screen override, text space, text
 * layer and view are static state read when a quad is submitted, so they must be set before the
 * draws they should affect.
 */
#include "EngineExtensions/2D/sprite2d.h"

#include <cmath>
#include <cstring>
#include <new>

#include "EngineExtensions/2D/draw_2d.h"
#include "EngineExtensions/2D/sprite_list.h"
#include "input/mouse.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/virtual_screen.h"
#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"

using SarvelEngine::SDrawItem;

namespace
{

// The ratio of wide units to menu units, 1280 / 960, and also the shape of a 4:3 screen.
constexpr float kWideScale = 1.3333334f;
// Marks quads that have no resource bank texture: glyphs and engine textures, which bring their
// texture another way.
constexpr uint32_t kNoTexture = 0xFFFFFFFFu;
constexpr uint32_t kMenuFont = 0x30000;
constexpr uint32_t kCharacterMapText = 0x20043;

PFN_OverlayQuadSink s_pfnSink = QueueOverlayQuadOnDrawList;
void* s_pSinkUser = nullptr;
bool s_bScreenOverride = false;
S2DScreen s_ScreenOverride;
// 0 is wide units, 1 is menu units, and 2 sends text to the sprite list instead of the sink. With
// other values text quads are dropped.
int32_t s_nTextSpace = 1;
// Used for glyphs that arrive through SubmitHudTextQuad; EmitTextQuad is given its list by the
// caller.
int32_t s_nTextLayer = kListMenus;
int32_t s_nView = 0;
PFN_2DQueryInt s_pfnFrameMode = nullptr;
PFN_2DQueryInt s_pfnTopMenu = nullptr;
// Regions already reported for a texture that is not loaded.
bool s_abMissingReported[kSpriteRegionCount] = {};

STexture2D* LoadedTexture(uint32_t p_nTexture)
{
    // A texture without a width or height counts as not loaded, since the sprite sizes are
    // computed from them.
    if (p_nTexture == kNoTexture)
        return nullptr;
    STexture2D* pTexture = static_cast<STexture2D*>(GetBankResource(p_nTexture));
    return pTexture != nullptr && pTexture->m_nWidth > 0 && pTexture->m_nHeight > 0 ? pTexture : nullptr;
}

// The region's texture, or null with one report per region.
const STexture2D* RegionTexture(const SSpriteRegion* p_pRegion)
{
    if (p_pRegion == nullptr)
        return nullptr;
    const STexture2D* pTexture = LoadedTexture(p_pRegion->m_nTexture);
    if (pTexture == nullptr)
    {
        // The region's place in the table is also its index in the reported flags. Without the
        // flags a missing texture would log a line on every draw.
        const ptrdiff_t nIndex = p_pRegion - g_SpriteRegions;
        if (nIndex >= 0 && nIndex < kSpriteRegionCount)
        {
            if (!s_abMissingReported[nIndex])
                LogPrint("Sprite region %d: texture 0x%08X is not loaded\n", int(nIndex), p_pRegion->m_nTexture);
            s_abMissingReported[nIndex] = true;
        }
    }
    return pTexture;
}

SOverlayVertex Vertex(float x, float y, float u, float v, uint32_t c)
{
    return {x, y, 0.0f, u, v, c};
}

// The common last steps of every quad: the alignment mode maps the centre and
// half-size of each corner, then everything goes to the sink.
SDrawItem* Finish(const SOverlayVertex p_aIn[4], float p_fSpaceWidth, float p_fSpaceHeight, uint32_t p_nTexture,
                  STexture2D* p_pTexture, int32_t p_nTransparency, int32_t p_nTechnique, int32_t p_nListIndex,
                  int32_t p_nMode, uint32_t p_nViewMask)
{
    // The screen is read anew for each quad, so a changed window size or override takes effect at
    // once. An empty screen drops the quad, which also avoids dividing by zero below.
    const S2DScreen Screen = Get2DScreen();
    if (Screen.m_fWidth <= 0.0f || Screen.m_fHeight <= 0.0f)
        return nullptr;
    // Mode 0 stands for the screen's own default alignment.
    const int32_t nMode = p_nMode == 0 ? Screen.m_nDefaultMode : p_nMode;
    SOverlayQuad Quad;
    float cx = 0.0f, cy = 0.0f;
    // The centre is the mean of the four corners, brought to a 640 by 480 space. For example, x =
    // 480 in a 960-wide space becomes 320.
    for (int k = 0; k < 4; ++k)
    {
        cx += p_aIn[k].m_fX / p_fSpaceWidth * 640.0f / 4.0f;
        cy += p_aIn[k].m_fY / p_fSpaceHeight * 480.0f / 4.0f;
    }
    for (int k = 0; k < 4; ++k)
    {
        const float x = p_aIn[k].m_fX / p_fSpaceWidth * 640.0f, y = p_aIn[k].m_fY / p_fSpaceHeight * 480.0f;
        // Each corner gets its own half-size, its distance from the centre. This lets a rotated
        // quad, whose corners are not on a common rectangle, go through the same rectangle
        // mapping.
        const float hw = std::fabs(x - cx), hh = std::fabs(y - cy);
        SScreenRect Rect{cx, cy, hw, hh};
        VirtualToScreenRectFor(&Rect, cx, cy, hw, hh, nMode, Screen.m_fWidth, Screen.m_fHeight,
                               Screen.m_nAspectClass);
        Quad.m_aVertices[k] = p_aIn[k];
        // The half-size lost its sign in fabs, so the side of the centre is put back here.
        // Dividing by the screen size then gives the fraction of the back buffer that the sinks
        // expect.
        Quad.m_aVertices[k].m_fX = (Rect.m_fX + (x < cx ? -1.0f : 1.0f) * Rect.m_fWidth) / Screen.m_fWidth;
        Quad.m_aVertices[k].m_fY = (Rect.m_fY + (y < cy ? -1.0f : 1.0f) * Rect.m_fHeight) / Screen.m_fHeight;
    }
    Quad.m_nTexture = p_nTexture;
    Quad.m_pTexture = p_pTexture;
    Quad.m_nTransparency = p_nTransparency;
    Quad.m_nTechnique = p_nTechnique;
    Quad.m_nListIndex = uint32_t(p_nListIndex);
    Quad.m_nViewMask = p_nViewMask;
    return s_pfnSink != nullptr ? s_pfnSink(Quad, s_pSinkUser) : nullptr;
}

uint32_t SpriteViewMask()
{
    // One bit per view: view 3 gives 8. A view outside 0 to 31 falls back to the bit of view 0,
    // because shifting by such a number would be undefined.
    return s_nView >= 0 && s_nView < 32 ? 1u << s_nView : 1u;
}

// The main sprite call on a screen of the given width.
SDrawItem* DrawSpriteOn(float p_fScreenWidth, float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                        float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX,
                        int32_t p_nListIndex, bool p_bOpaque)
{
    const STexture2D* pTexture = RegionTexture(p_pRegion);
    if (pTexture == nullptr)
        return nullptr;
    const SSpriteRegion& R = *p_pRegion;
    float xf = p_fX / p_fScreenWidth;
    // Only the position depends on the screen width passed in; the size is always measured against
    // 960. A region covering half of a 256 pixel wide texture at scale 1 gives 256 / 960 * 0.5 =
    // 0.133 of the screen, whether it is placed in menu or wide units.
    const float wf = float(pTexture->m_nWidth) / 960.0f * p_fScaleX * (R.m_fURight - R.m_fULeft);
    if (p_bCentreX)
        xf -= wf / 2.0f;
    const float yf = p_fY / 720.0f;
    const float hf = float(pTexture->m_nHeight) / 720.0f * p_fScaleY * (R.m_fVBottom - R.m_fVTop);
    // Clockwise from the top left. DrawOverlayQuadNow depends on this order, both for the fan and
    // for its reordering into a strip.
    const SOverlayVertex aV[4] = {Vertex(xf, yf, R.m_fULeft, R.m_fVTop, p_nColor),
                                  Vertex(xf + wf, yf, R.m_fURight, R.m_fVTop, p_nColor),
                                  Vertex(xf + wf, yf + hf, R.m_fURight, R.m_fVBottom, p_nColor),
                                  Vertex(xf, yf + hf, R.m_fULeft, R.m_fVBottom, p_nColor)};
    return AddOverlayQuad(aV, R.m_nTexture, p_bAlphaBlend, p_nListIndex, p_nMode, p_bOpaque);
}

SDrawItem* DrawSpriteCentredOn(float p_fScreenWidth, float p_fX, float p_fY, const SSpriteRegion* p_pRegion,
                               float p_fScaleX, float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend,
                               int32_t p_nMode, int32_t p_nListIndex, bool p_bOpaque)
{
    const STexture2D* pTexture = RegionTexture(p_pRegion);
    if (pTexture == nullptr)
        return nullptr;
    const SSpriteRegion& R = *p_pRegion;
    // Half the sprite's width, turned from a screen fraction back into the caller's units. The
    // 0.133 wide sprite is moved left by 64 units on a 960 screen and by 85.3 on a 1280 one. With
    // a negative scale the offset changes sign as well, so a mirrored sprite stays centred.
    const float x = p_fX - (R.m_fURight - R.m_fULeft) * (float(pTexture->m_nWidth) / 960.0f * p_fScaleX) *
                               p_fScreenWidth / 2.0f;
    const float y = p_fY - (R.m_fVBottom - R.m_fVTop) * (float(pTexture->m_nHeight) / 720.0f * p_fScaleY) * 720.0f / 2.0f;
    return DrawSpriteOn(p_fScreenWidth, x, y, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode, false,
                        p_nListIndex, p_bOpaque);
}

// Centre (x, y) in wide-screen units.
SDrawItem* DrawSpriteRotatedAt(float X, float Y, const SSpriteRegion* p_pRegion, float p_fScaleX, float p_fScaleY,
                               uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend, int32_t p_nMode,
                               int32_t p_nListIndex)
{
    const STexture2D* pTexture = RegionTexture(p_pRegion);
    if (pTexture == nullptr)
        return nullptr;
    const SSpriteRegion& R = *p_pRegion;
    // Local corners in pixels; after the turn, horizontal distances are
    // stretched by 4/3 so that widths stay in menu-screen units.
    const float W = float(pTexture->m_nWidth) * (R.m_fURight - R.m_fULeft) * p_fScaleX;
    const float H = float(pTexture->m_nHeight) * (R.m_fVBottom - R.m_fVTop) * p_fScaleY;
    // The angle is in radians. Since y grows downwards, a positive angle turns the sprite
    // anticlockwise: at a quarter turn the middle of its right edge ends up above the centre.
    const float c = std::cos(p_fAngle), s = std::sin(p_fAngle);
    const float afLocal[4][2] = {{-W / 2, -H / 2}, {W / 2, -H / 2}, {W / 2, H / 2}, {-W / 2, H / 2}};
    const float afU[4] = {R.m_fULeft, R.m_fURight, R.m_fURight, R.m_fULeft};
    const float afV[4] = {R.m_fVTop, R.m_fVTop, R.m_fVBottom, R.m_fVBottom};
    SOverlayVertex aV[4];
    // The local corners are symmetric about zero, so their mean is the sprite's centre, and the
    // stretch below leaves the centre where it is.
    float fMean = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const float u = afLocal[k][0], v = afLocal[k][1];
        aV[k] = Vertex((X + u * c + v * s) / 1280.0f, (Y - u * s + v * c) / 720.0f, afU[k], afV[k], p_nColor);
        fMean += aV[k].m_fX / 4.0f;
    }
    // Dividing by 1280 and stretching by 4/3 equals dividing by 960, so at angle 0 the sprite is
    // as wide as the unrotated calls draw it: 128 pixels give 0.1, then 0.133. Doing it after the
    // turn keeps the rotation itself undistorted.
    for (SOverlayVertex& V : aV)
        V.m_fX = (V.m_fX - fMean) * kWideScale + fMean;
    return AddOverlayQuad(aV, R.m_nTexture, p_bAlphaBlend, p_nListIndex, p_nMode, false);
}

// The render callback of a queued quad: draws it on the first pass.
int32_t RenderOverlayPacket(SarvelEngine::SGeometryPacketContext* p_pContext)
{
    // The pass check keeps the quad from being drawn again if the callback is called for further
    // passes, which would blend it twice.
    if (p_pContext->m_nPass == 0 && p_pContext->m_pUserData != nullptr)
        DrawOverlayQuadNow(*static_cast<const SOverlayQuad*>(p_pContext->m_pUserData));
    return 0;
}

} // namespace

void SetOverlayQuadSink(PFN_OverlayQuadSink p_pfnSink, void* p_pUser)
{
    // Passing null goes back to the draw list, and the user pointer is cleared with it so that no
    // stale pointer is handed on.
    s_pfnSink = p_pfnSink != nullptr ? p_pfnSink : QueueOverlayQuadOnDrawList;
    s_pSinkUser = p_pfnSink != nullptr ? p_pUser : nullptr;
}

SDrawItem* QueueOverlayQuadOnDrawList(const SOverlayQuad& p_Quad, void*)
{
    // Before the draw list or the frame pool exists, quads are dropped without a report.
    SarvelEngine::CDrawList* pList = SarvelEngine::g_pDrawList;
    SarvelEngine::CMixedAllocator* pPool = SarvelEngine::GetFramePool();
    if (pList == nullptr || pPool == nullptr)
        return nullptr;
    // The quad record lives in the frame pool beside the item.
    void* pMemory = pPool->AllocAligned(uint32_t(sizeof(SOverlayQuad)), uint32_t(alignof(SOverlayQuad)));
    // The memory is taken before the item is added. The other way round, a full pool would leave
    // an item in the list with no quad behind it.
    if (pMemory == nullptr)
        return nullptr;
    SDrawItem* pItem =
        pList->AddItem(SarvelEngine::e_DrawItem_GeometryPacket, SarvelEngine::e_DrawLayer_Indexed, p_Quad.m_nListIndex);
    if (pItem == nullptr)
        return nullptr;
    // A copy is needed because the callers build their quad on the stack, while the callback reads
    // it when the list is drawn. The record must therefore last in the frame pool until then.
    SOverlayQuad* pQuad = new (pMemory) SOverlayQuad(p_Quad);
    SarvelEngine::SGeometryPacket* pPacket = pItem->GetPacket();
    pPacket->m_nVertexCount = 4;
    pPacket->m_nPrimitiveCount = 1;
    pPacket->m_bPrimitiveCountGiven = 1;
    pPacket->m_nPrimitiveType = SarvelEngine::e_Geometry_TriangleFan;
    pPacket->m_pfnRender = RenderOverlayPacket;
    pPacket->m_pUserData = pQuad;
    pItem->m_nViewMask = p_Quad.m_nViewMask;
    return pItem;
}

// Draws one quad at once, first through the 2D techniques and, if those decline, with the
// fixed-function stages. Corners must already be fractions of the back buffer.
void DrawOverlayQuadNow(const SOverlayQuad& Q)
{
    Gpu::CDevice* pDevice = g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
    if (pDevice == nullptr)
        return;
    // Through the 2D techniques (the 2D material or the font's); the
    // fixed-function stages only when their shader files are missing.
    // Corners are back-buffer positions whatever the viewport: clip space
    // of the current viewport.
    const Gpu::SViewportRect& View = pDevice->GetState().m_Viewport;
    // A viewport size of zero means it was not set, so the back buffer's size stands in and the
    // division below stays valid.
    const float fViewW = View.m_nWidth != 0 ? float(View.m_nWidth) : float(g_pVantorDevice->GetWidth());
    const float fViewH = View.m_nHeight != 0 ? float(View.m_nHeight) : float(g_pVantorDevice->GetHeight());
    const float fBackW = float(g_pVantorDevice->GetWidth()), fBackH = float(g_pVantorDevice->GetHeight());
    S2DTechniqueQuad Quad;
    for (int k = 0; k < 4; ++k)
    {
        const SOverlayVertex& V = Q.m_aVertices[k];
        // For example, with a back buffer 1280 wide and a viewport 640 wide starting at 320, a
        // corner at 0.5 is pixel 640, which is (640 - 320) / 640 = 0.5 of the viewport and 0 in
        // clip space. Clip space has y upwards, hence the flipped sign on the next line.
        const float x = (V.m_fX * fBackW - float(View.m_nX)) / fViewW, y = (V.m_fY * fBackH - float(View.m_nY)) / fViewH;
        Quad.m_aVertices[k] = {x * 2.0f - 1.0f, 1.0f - y * 2.0f, 0.5f, V.m_fU, V.m_fV, V.m_nColor};
    }
    Quad.m_pTexture = Q.m_pTexture != nullptr ? Q.m_pTexture->m_pDeviceTexture : nullptr;
    Quad.m_fTransparencyType = float(Q.m_nTransparency);
    Quad.m_eTechnique = Q.m_nTechnique == e_2DTechnique_FontAlpha ? e_2DQuad_Font : e_2DQuad_Sprite;
    const STexture2D* pWhite = GetWhiteTexture();
    // With a single quad, false means that nothing was drawn, so the code below can draw the whole
    // quad without doubling it.
    if (Draw2DQuads(&Quad, 1, pWhite != nullptr ? pWhite->m_pDeviceTexture : nullptr, nullptr))
        return;
    const float W = float(g_pVantorDevice->GetWidth()), H = float(g_pVantorDevice->GetHeight());
    struct SVertex
    {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    } aVertices[4];
    // Corner order top-left, top-right, bottom-right, bottom-left to a strip.
    static const int s_anStrip[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k)
    {
        const SOverlayVertex& V = Q.m_aVertices[s_anStrip[k]];
        // Pre-transformed vertices: the positions are pixels of the back buffer and skip the
        // matrices, with rhw 1 for no perspective.
        aVertices[k] = {V.m_fX * W, V.m_fY * H, 0.5f, 1.0f, V.m_nColor, V.m_fU, V.m_fV};
    }
    Gpu::CTexture* pTexture = Q.m_pTexture != nullptr ? Q.m_pTexture->m_pDeviceTexture : nullptr;
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetFVF(Gpu::e_FVF_XYZRHW | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1);
    const bool bEngineTexture = Q.m_nEngineTexture >= 0 && SarvelEngine::BindTexture(Q.m_nEngineTexture, 0);
    if (!bEngineTexture)
        pDevice->SetTexture(0, pTexture);
    const bool bTextured = pTexture != nullptr || bEngineTexture;
    // With a texture, its colour is multiplied by the vertex colour; without one, the second
    // argument alone is used, giving a plain coloured quad. The alpha stage below follows the same
    // rule.
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorOp, bTextured ? Gpu::e_TOP_Modulate : Gpu::e_TOP_SelectArg2);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg1, Gpu::e_TA_Texture);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg2, Gpu::e_TA_Diffuse);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaOp, bTextured ? Gpu::e_TOP_Modulate : Gpu::e_TOP_SelectArg2);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg1, Gpu::e_TA_Texture);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg2, Gpu::e_TA_Diffuse);
    // Wrapping: the decoration lines tile past 1. An engine texture keeps
    // the sampling its handle chose.
    if (!bEngineTexture)
    {
        pDevice->SetSamplerState(0, Gpu::e_SS_AddressU, Gpu::e_Address_Wrap);
        pDevice->SetSamplerState(0, Gpu::e_SS_AddressV, Gpu::e_Address_Wrap);
        pDevice->SetSamplerState(0, Gpu::e_SS_MagFilter, Gpu::e_Filter_Linear);
        pDevice->SetSamplerState(0, Gpu::e_SS_MinFilter, Gpu::e_Filter_Linear);
        pDevice->SetSamplerState(0, Gpu::e_SS_MipFilter, Gpu::e_Filter_None);
    }
    // The same grouping as GetSprite2DBlendMode: type 0 is opaque, types 2, 3 and 5 add to the
    // background, and 1, 4 and 6 blend by alpha. Keep the two in step, or sprites will look
    // different depending on which path draws them.
    switch (Q.m_nTransparency)
    {
    case 0: pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 0); break;
    case 2:
    case 3:
    case 5:
        pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_SrcBlend, Gpu::e_Blend_One);
        pDevice->SetRenderState(Gpu::e_RS_DestBlend, Gpu::e_Blend_One);
        break;
    default:
        pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_SrcBlend, Gpu::e_Blend_SrcAlpha);
        pDevice->SetRenderState(Gpu::e_RS_DestBlend, Gpu::e_Blend_InvSrcAlpha);
        break;
    }
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    pDevice->SetRenderState(Gpu::e_RS_ZWriteEnable, 0);
    // Negative scales mirror quads: no culling.
    pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_None);
    pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleStrip, 2, aVertices, sizeof(SVertex));
}

SDrawItem* DrawEngineTextureQuad(const SOverlayVertex p_aVertices[4], int32_t p_nTexture, int32_t p_nListIndex)
{
    // A negative handle means there is no texture, and nothing is submitted.
    if (p_nTexture < 0)
        return nullptr;
    // The corners go to the sink unchanged, without the alignment step in Finish, so they must be
    // fractions of the back buffer already.
    SOverlayQuad Quad;
    for (int k = 0; k < 4; ++k)
        Quad.m_aVertices[k] = p_aVertices[k];
    Quad.m_nTexture = kNoTexture;
    Quad.m_pTexture = nullptr;
    Quad.m_nTransparency = 1;
    Quad.m_nTechnique = e_2DTechnique_Material;
    Quad.m_nListIndex = uint32_t(p_nListIndex);
    Quad.m_nViewMask = 1u;
    Quad.m_nEngineTexture = p_nTexture;
    return s_pfnSink != nullptr ? s_pfnSink(Quad, s_pSinkUser) : nullptr;
}

void Set2DScreenOverride(const S2DScreen* p_pScreen)
{
    // The screen is copied, so the caller's struct may go away afterwards. Null only ends the
    // override; the last values stay stored and Get2DScreen still returns them while there is no
    // device.
    s_bScreenOverride = p_pScreen != nullptr;
    if (p_pScreen != nullptr)
        s_ScreenOverride = *p_pScreen;
}

S2DScreen Get2DScreen()
{
    if (s_bScreenOverride || g_pVantorDevice == nullptr)
        return s_ScreenOverride;
    S2DScreen Screen;
    Screen.m_fWidth = float(g_pVantorDevice->GetWidth());
    Screen.m_fHeight = float(g_pVantorDevice->GetHeight());
    Screen.m_nAspectClass = g_pVantorDevice->GetAspectClass();
    Screen.m_nDefaultMode = g_pVantorDevice->GetScreenAlignMode();
    return Screen;
}

// The two alternative lists get type numbers of their own, but the blending is the same as
// elsewhere: 1, 4 and 6 all blend by alpha, and 2, 3 and 5 all add. Opaque wins over both the list
// and the alpha flag.
int32_t GetTransparencyType(int32_t p_nListIndex, bool p_bAlphaBlend, bool p_bOpaque)
{
    if (p_bOpaque)
        return 0;
    if (p_nListIndex == kListAlternativeA)
        return p_bAlphaBlend ? 6 : 5;
    if (p_nListIndex == kListAlternativeB)
        return p_bAlphaBlend ? 4 : 3;
    return p_bAlphaBlend ? 1 : 2;
}

// Corners are fractions of the screen before alignment, which is why the space passed on is 1 by
// 1. Unlike the sprite calls, this one still submits the quad when its texture is not loaded; it
// is then drawn with the white texture, in its vertex colours.
SDrawItem* AddOverlayQuad(const SOverlayVertex p_aVertices[4], uint32_t p_nTexture, bool p_bAlphaBlend,
                          int32_t p_nListIndex, int32_t p_nMode, bool p_bOpaque)
{
    return Finish(p_aVertices, 1.0f, 1.0f, p_nTexture, LoadedTexture(p_nTexture),
                  GetTransparencyType(p_nListIndex, p_bAlphaBlend, p_bOpaque), e_2DTechnique_Material, p_nListIndex,
                  p_nMode, SpriteViewMask());
}

// Positions are in menu units, so x = 480 is the middle of the screen. The result is null when the
// texture is not loaded or the sink returns no item.
SDrawItem* DrawSprite(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX, float p_fScaleY,
                      uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX, int32_t p_nListIndex,
                      bool p_bOpaque)
{
    return DrawSpriteOn(960.0f, p_fX, p_fY, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode,
                        p_bCentreX, p_nListIndex, p_bOpaque);
}

// The overloads that take a region number look it up and pass the pointer on; a null region ends
// in RegionTexture, which draws nothing.
SDrawItem* DrawSprite(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY, uint32_t p_nColor,
                      bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX, int32_t p_nListIndex, bool p_bOpaque)
{
    return DrawSprite(p_fX, p_fY, GetSpriteRegion(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode,
                      p_bCentreX, p_nListIndex, p_bOpaque);
}

// Takes the position in wide units, where x = 640 is the middle. The sprite is as large as
// DrawSprite would make it with the same scale.
SDrawItem* DrawSpriteWide(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX, float p_fScaleY,
                          uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX,
                          int32_t p_nListIndex, bool p_bOpaque)
{
    return DrawSpriteOn(1280.0f, p_fX, p_fY, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode,
                        p_bCentreX, p_nListIndex, p_bOpaque);
}

SDrawItem* DrawSpriteWide(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                          uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX,
                          int32_t p_nListIndex, bool p_bOpaque)
{
    return DrawSpriteWide(p_fX, p_fY, GetSpriteRegion(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend,
                          p_nMode, p_bCentreX, p_nListIndex, p_bOpaque);
}

// The position is the sprite's centre instead of its top left corner, in both directions.
SDrawItem* DrawSpriteCentred(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX, float p_fScaleY,
                             uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, int32_t p_nListIndex,
                             bool p_bOpaque)
{
    return DrawSpriteCentredOn(960.0f, p_fX, p_fY, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend, p_nMode,
                               p_nListIndex, p_bOpaque);
}

SDrawItem* DrawSpriteCentred(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                             uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, int32_t p_nListIndex,
                             bool p_bOpaque)
{
    return DrawSpriteCentred(p_fX, p_fY, GetSpriteRegion(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend,
                             p_nMode, p_nListIndex, p_bOpaque);
}

SDrawItem* DrawSpriteCentredWide(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                                 float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode,
                                 int32_t p_nListIndex, bool p_bOpaque)
{
    return DrawSpriteCentredOn(1280.0f, p_fX, p_fY, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_bAlphaBlend,
                               p_nMode, p_nListIndex, p_bOpaque);
}

SDrawItem* DrawSpriteCentredWide(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                                 uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, int32_t p_nListIndex,
                                 bool p_bOpaque)
{
    return DrawSpriteCentredWide(p_fX, p_fY, GetSpriteRegion(p_nRegion), p_fScaleX, p_fScaleY, p_nColor,
                                 p_bAlphaBlend, p_nMode, p_nListIndex, p_bOpaque);
}

SDrawItem* DrawSpriteRotated(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX, float p_fScaleY,
                             uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend, int32_t p_nMode,
                             int32_t p_nListIndex)
{
    // Brings x from menu to wide units, which DrawSpriteRotatedAt works in: 480 becomes 640. The
    // height is 720 in both, so y needs no change.
    return DrawSpriteRotatedAt(p_fX * kWideScale, p_fY, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_fAngle,
                               p_bAlphaBlend, p_nMode, p_nListIndex);
}

SDrawItem* DrawSpriteRotated(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                             uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend, int32_t p_nMode,
                             int32_t p_nListIndex)
{
    return DrawSpriteRotated(p_fX, p_fY, GetSpriteRegion(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_fAngle,
                             p_bAlphaBlend, p_nMode, p_nListIndex);
}

SDrawItem* DrawSpriteRotatedWide(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                                 float p_fScaleY, uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend,
                                 int32_t p_nMode, int32_t p_nListIndex)
{
    // The position is in wide units already and is passed on as it is.
    return DrawSpriteRotatedAt(p_fX, p_fY, p_pRegion, p_fScaleX, p_fScaleY, p_nColor, p_fAngle, p_bAlphaBlend,
                               p_nMode, p_nListIndex);
}

SDrawItem* DrawSpriteRotatedWide(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                                 uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend, int32_t p_nMode,
                                 int32_t p_nListIndex)
{
    return DrawSpriteRotatedWide(p_fX, p_fY, GetSpriteRegion(p_nRegion), p_fScaleX, p_fScaleY, p_nColor, p_fAngle,
                                 p_bAlphaBlend, p_nMode, p_nListIndex);
}

void DrawItemChargeBar(float p_fX, float p_fY, float p_fFraction, float p_fScale, float p_fAlpha, int32_t p_nMode,
                       int32_t p_nListIndex, bool p_bMenuScreen)
{
    // Alpha is limited to 0 to 1 before it becomes the top byte of the colour, since a larger
    // value would overflow the shift. For example, 0.5 gives 127.5, rounded to 128, so 0x80000000.
    const uint32_t nAlpha = uint32_t(std::lround(std::fmin(std::fmax(p_fAlpha, 0.0f), 1.0f) * 255.0f)) << 24;
    // An empty bar has a frame image of its own, and nothing is drawn inside it.
    const int32_t nFrame = p_fFraction > 0.0f ? 476 : 477;
    if (p_bMenuScreen)
        DrawSprite(p_fX, p_fY, nFrame, p_fScale, p_fScale, 0x808080u | nAlpha, true, p_nMode, false, p_nListIndex,
                   false);
    else
        DrawSpriteWide(p_fX, p_fY, nFrame, p_fScale, p_fScale, 0x808080u | nAlpha, true, p_nMode, false,
                       p_nListIndex, false);
    if (p_fFraction <= 0.0f)
        return;
    const float rw = GetSpriteRegionWidth(0);
    // The width is a divisor below, so a region without one ends the call with only the frame
    // drawn.
    if (rw <= 0.0f)
        return;
    // Dividing by the region's own width makes the bar's length independent of its image: on the
    // menu screen, at scale 1, a full bar is 55 units long and a half-full one 27.5. The fraction
    // is not limited here, so a value above 1 would run past the frame. The wide branch has its
    // own offsets and length.
    if (p_bMenuScreen)
        DrawSprite(p_fX + 9.0f * p_fScale, p_fY + 23.5f * p_fScale, 0, p_fFraction * p_fScale * 55.0f / rw,
                   15.0f * p_fScale, 0x006480u | nAlpha, true, p_nMode, false, p_nListIndex, false);
    else
        DrawSpriteWide(p_fX + 12.0f * p_fScale, p_fY + 24.5f * p_fScale, 0, p_fFraction * p_fScale * 54.0f / rw,
                       14.0f * p_fScale, 0x006480u | nAlpha, true, p_nMode, false, p_nListIndex, false);
}

// Says whether the panel is placed in menu units. That needs frame mode 0 and a top menu that is
// not in the list; in every other case it is placed in wide units.
bool IsFourCounterPanelOnMenuScreen(int32_t p_nFrameMode, int32_t p_nTopMenu)
{
    if (p_nFrameMode != 0)
        return false;
    static const int32_t s_anWideMenus[] = {2, 3, 4, 5, 7, 8, 9, 10, 31, 32, 33, 34, 35, 47};
    for (int32_t nId : s_anWideMenus)
        if (p_nTopMenu == nId)
            return false;
    return true;
}

void Set2DFrameQueries(PFN_2DQueryInt p_pfnFrameMode, PFN_2DQueryInt p_pfnTopMenu)
{
    // Either query may be null. DrawFourCounterPanel then assumes frame mode 1 or top menu -1;
    // mode 1 alone already selects wide units.
    s_pfnFrameMode = p_pfnFrameMode;
    s_pfnTopMenu = p_pfnTopMenu;
}

void DrawFourCounterPanel(float p_fX, float p_fY, const int32_t p_anValues[4], float p_fAlpha, int32_t p_nListIndex)
{
    const int32_t nFrameMode = s_pfnFrameMode != nullptr ? s_pfnFrameMode() : 1;
    const int32_t nTop = s_pfnTopMenu != nullptr ? s_pfnTopMenu() : -1;
    const bool bMenu = IsFourCounterPanelOnMenuScreen(nFrameMode, nTop);
    const uint32_t nAlpha = uint32_t(std::lround(std::fmin(std::fmax(p_fAlpha, 0.0f), 1.0f) * 255.0f)) << 24;
    // The width of one panel as drawn, with the same 2/3 scale as the sprite calls below; the two
    // must change together or the spacing will be off.
    const float c = GetSpriteRegionWidth(492) * 2.0f / 3.0f;
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(kMenuFont));
    for (int32_t i = 0; i < 4; ++i)
    {
        // Four panels with three gaps of 5 make a row 4c + 15 wide, centred on p_fX. If c is 60
        // the row is 255 wide, and the panel centres lie at -97.25, -32.25, 32.75 and 97.75 from
        // p_fX.
        const float x = p_fX - (4.0f * c + 15.0f) / 2.0f + c / 2.0f + float(i) * (c + 5.0f) + 0.25f;
        if (bMenu)
            DrawSpriteCentred(x, p_fY, 492, 2.0f / 3.0f, 2.0f / 3.0f, 0x808080u | nAlpha, true, 0, p_nListIndex, false);
        else
            DrawSpriteCentredWide(x, p_fY, 492, 2.0f / 3.0f, 2.0f / 3.0f, 0x808080u | nAlpha, true, 0, p_nListIndex,
                                  false);
        // Without the font the panels are still drawn, but without numbers and captions.
        if (pFont == nullptr)
            continue;
        TextCode aNumber[16] = {};
        if (pFont->FormatNumber(p_anValues[i], aNumber) != nullptr)
        {
            float w = 0.0f, h = 0.0f;
            // The height has to be set before measuring, because the measured width is what
            // centres the number on its panel.
            pFont->SetHeight(24.0f);
            pFont->MeasureText(aNumber, &w, &h);
            // Only the alpha byte is set, so the number is black and fades with the panel.
            pFont->SetColor(nAlpha);
            float tx = x - 2.0f - w / 2.0f, ty = p_fY - 22.0f;
            pFont->DrawText(&tx, &ty, aNumber, false, 0, false, false);
        }
        // The captions are four consecutive text resources, one per panel; a missing one is left
        // out without affecting the others.
        if (const TextCode* pCaption = static_cast<const TextCode*>(GetResource(141419u + uint32_t(i))))
        {
            float w = 0.0f, h = 0.0f;
            pFont->SetHeight(13.0f);
            pFont->MeasureText(pCaption, &w, &h);
            pFont->SetColor(0x2B2511u | nAlpha);
            float tx = x - w / 2.0f, ty = p_fY + 5.0f;
            pFont->DrawText(&tx, &ty, pCaption, false, 0, false, false);
        }
    }
}

float AdjustWideX(float p_fX)
{
    const S2DScreen Screen = Get2DScreen();
    const float fAspect = Screen.m_fHeight > 0.0f ? Screen.m_fWidth / Screen.m_fHeight : kWideScale;
    // Scales the distance from the middle, 640, by how much wider than 4:3 the screen is. On a
    // 16:9 screen x = 960 becomes 320 * 1.333 + 640 = 1066.7, while on a 4:3 screen, or one of
    // zero height, x is unchanged.
    return (p_fX - 640.0f) * (fAspect / kWideScale) + 640.0f;
}

// Returns the former space so that a caller can put it back when its text is done. The font's
// width scale changes along with it, since glyphs in wide units must be 4/3 as wide to keep their
// shape.
int32_t SetTextCoordinateSpace(int32_t p_nSpace)
{
    const int32_t nPrevious = s_nTextSpace;
    s_nTextSpace = p_nSpace;
    SetFontWidthScale(p_nSpace == 0 ? kWideScale : 1.0f);
    // Every call also installs the glyph sink, so text from the font layer reaches
    // SubmitHudTextQuad once a space has been chosen.
    SetHudTextQuadSink(SubmitHudTextQuad, nullptr);
    return nPrevious;
}

int32_t GetTextCoordinateSpace()
{
    return s_nTextSpace;
}

SDrawItem* EmitTextQuad(const SOverlayVertex p_aVertices[4], STexture2D* p_pTexture, bool p_bAlphaBlend,
                        int32_t p_nListIndex, int32_t p_nMode, bool p_bMaterial)
{
    // For the sprite list the corners become fractions of the 960 by 720 menu screen. The list
    // index and the material flag play no part here, and null is returned even when the quad was
    // added, so null does not mean failure.
    if (s_nTextSpace == 2)
    {
        if (g_p2DSpriteList == nullptr)
            return nullptr;
        S2DQuadRecord Quad;
        for (int k = 0; k < 4; ++k)
            Quad.m_aVertices[k] = {p_aVertices[k].m_fX / 960.0f, p_aVertices[k].m_fY / 720.0f, p_aVertices[k].m_fZ,
                                   p_aVertices[k].m_fU,          p_aVertices[k].m_fV,          p_aVertices[k].m_nColor};
        g_p2DSpriteList->AddQuad(Quad, p_pTexture, p_bAlphaBlend, p_nMode);
        return nullptr;
    }
    if (s_nTextSpace != 0 && s_nTextSpace != 1)
        return nullptr;
    // The corners are still in text units, so Finish divides by the size of the current space and
    // aligns them. The view mask is fixed at 1: Set2DView affects sprites but not text.
    return Finish(p_aVertices, s_nTextSpace == 0 ? 1280.0f : 960.0f, 720.0f, kNoTexture, p_pTexture,
                  p_bAlphaBlend ? 1 : 2, p_bMaterial ? e_2DTechnique_Material : e_2DTechnique_FontAlpha, p_nListIndex,
                  p_nMode, 1u);
}

void SubmitHudTextQuad(const STextQuad& p_Quad, void*)
{
    if (s_nTextSpace == 2)
    {
        if (g_p2DSpriteList != nullptr)
            g_p2DSpriteList->AddTextQuad(p_Quad);
        return;
    }
    if (s_nTextSpace != 0 && s_nTextSpace != 1)
        return;
    // The font layer has already mapped the glyph to back-buffer pixels.
    const S2DScreen Screen = Get2DScreen();
    // The size is a divisor below, so glyphs are dropped while the screen is empty.
    if (Screen.m_fWidth <= 0.0f || Screen.m_fHeight <= 0.0f)
        return;
    SOverlayQuad Quad;
    static const int s_anCorner[4] = {0, 1, 3, 2};  // text corners come TL, TR, BL, BR
    for (int k = 0; k < 4; ++k)
    {
        const int j = s_anCorner[k];
        // Only a division from pixels to fractions is left to do. Going through Finish would apply
        // the alignment a second time.
        Quad.m_aVertices[k] = {p_Quad.m_afX[j] / Screen.m_fWidth, p_Quad.m_afY[j] / Screen.m_fHeight, 0.0f,
                               p_Quad.m_afU[j], p_Quad.m_afV[j], p_Quad.m_nColor};
    }
    Quad.m_nTexture = kNoTexture;
    Quad.m_pTexture = p_Quad.m_pTexture;
    Quad.m_nTransparency = 1;
    Quad.m_nTechnique = e_2DTechnique_FontAlpha;
    Quad.m_nListIndex = uint32_t(s_nTextLayer);
    Quad.m_nViewMask = 1u;
    if (s_pfnSink != nullptr)
        s_pfnSink(Quad, s_pSinkUser);
}

void Set2DTextLayer(int32_t p_nListIndex)
{
    // A negative list puts back the default, the menus' list.
    s_nTextLayer = p_nListIndex < 0 ? kListMenus : p_nListIndex;
}

int32_t Get2DTextLayer()
{
    return s_nTextLayer;
}

void Reset2DView()
{
    s_nView = 0;
}

void Set2DView(int32_t p_nView)
{
    // The value is stored unchecked; SpriteViewMask deals with a view out of range when a sprite
    // is submitted.
    s_nView = p_nView;
}

int32_t Get2DView()
{
    return s_nView;
}

void SetDrawItemView(SDrawItem*, int32_t) {}

bool HasCharacterMap()
{
    // 512 bytes are 256 entries of two bytes, one for each possible source byte.
    return GetResource(kCharacterMapText) != nullptr && GetResourceDataSize(kCharacterMapText) >= 512;
}

void ConvertCodePageToText(uint16_t* p_pDestination, const char* p_szSource, int32_t p_nDestinationSize)
{
    if (p_pDestination == nullptr || p_nDestinationSize <= 0)
        return;
    // The destination is ended first, so that the returns below leave an empty string and not old
    // contents.
    p_pDestination[0] = 0;
    const uint16_t* pMap = static_cast<const uint16_t*>(GetResource(kCharacterMapText));
    // The map must hold all 256 entries.
    if (pMap == nullptr || p_szSource == nullptr || GetResourceDataSize(kCharacterMapText) < 512)
        return;
    int32_t n = 0;
    // The bytes are read as unsigned so that those from 128 up index the upper half of the map and
    // not memory before it. One place is kept for the final zero: with a destination size of 4, at
    // most three characters are converted and the rest is cut off.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(p_szSource);
         *p != 0 && n < p_nDestinationSize - 1; ++p)
        p_pDestination[n++] = pMap[*p];
    p_pDestination[n] = 0;
}

int32_t GetValidateGlyph() { return 304; }
int32_t GetBackGlyph() { return 306; }
int32_t GetAction14Glyph() { return 315; }
int32_t GetAction38Glyph() { return 316; }
int32_t GetInventoryActionGlyph(bool) { return 315; }
float GetGlyphScale() { return 0.3f; }

void CentrePointers()
{
    for (int i = 0; i < CMouseNexGen::GetInstanceCount(); ++i)
        if (CMouseNexGen* pMouse = CMouseNexGen::GetInstance(i))
        {
            // The middle of the 640 by 480 space that the alignment code also uses, not of the
            // back buffer.
            pMouse->SetCursorX(320.0f);
            pMouse->SetCursorY(240.0f);
        }
}
