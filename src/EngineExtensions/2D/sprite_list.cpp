/*
 * Collects 2D quads in a fixed array of commands and draws them in the order they were added.
 * Sprites and 960 x 720 quads go through AddQuad, which maps them to back-buffer fractions with
 * the alignment mode, while text quads arrive in back-buffer pixels and are only divided by its
 * size. Draw offers the whole list to the 2D techniques first, then passes whatever is left to the
 * list's own shaders, or to the text quad drawer if those cannot be loaded. Drawing leaves the
 * commands and their count as they were.
 */
#include "EngineExtensions/2D/sprite_list.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "EngineExtensions/2D/draw_2d.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/virtual_screen.h"
#include "render/engine/shader_records.h"
#include "render/engine/shader_registration.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"

C2DSpriteList* g_p2DSpriteList = nullptr;

namespace
{
// The texture is looked up again on each call, so sizes and textures follow what the bank holds at
// that moment. The -1 test comes before the cast, which would turn it into id 0xFFFFFFFF.
STexture2D* RegionTexture(const S2DSpriteRegion& p_Region)
{
    if (p_Region.m_nResourceId == -1)
        return nullptr;
    return static_cast<STexture2D*>(GetBankResource(uint32_t(p_Region.m_nResourceId)));
}

// Without a device this gives 640 x 480, the same size AddQuad passes to VirtualToScreenRectFor,
// so the fractions stay consistent.
void BackBufferSize(float* p_pWidth, float* p_pHeight)
{
    *p_pWidth = g_pVantorDevice != nullptr ? float(g_pVantorDevice->GetWidth()) : 640.0f;
    *p_pHeight = g_pVantorDevice != nullptr ? float(g_pVantorDevice->GetHeight()) : 480.0f;
}
} // namespace

// Size in texels: u from 0.25 to 0.75 on a 256-wide texture gives 128. The absolute value keeps a
// mirrored region, with u1 below u0, positive. Without a texture the result is 0, so AddSprite
// then queues a quad of no area that still takes up a command.
float GetSpriteRegionWidth(const S2DSpriteRegion& p_Region)
{
    const STexture2D* pTexture = RegionTexture(p_Region);
    return pTexture != nullptr ? std::fabs(p_Region.m_fU1 - p_Region.m_fU0) * float(pTexture->m_nWidth) : 0.0f;
}

float GetSpriteRegionHeight(const S2DSpriteRegion& p_Region)
{
    const STexture2D* pTexture = RegionTexture(p_Region);
    return pTexture != nullptr ? std::fabs(p_Region.m_fV1 - p_Region.m_fV0) * float(pTexture->m_nHeight) : 0.0f;
}

// The array never grows, so pointers returned by the Add methods stay valid as long as the list
// does. Take checks against m_nCapacity, which must not exceed this allocation.
C2DSpriteList::C2DSpriteList() : m_pCommands(new S2DSpriteCommand[k2DSpriteCapacity]) {}

C2DSpriteList::~C2DSpriteList()
{
    ReleaseShaders();
    delete[] m_pCommands;
}

bool C2DSpriteList::LoadShaders()
{
    // Clearing the flag allows a new try after a failed one. Shaders that are already loaded are
    // kept, not reloaded.
    m_bShadersTried = false;
    return LoadShadersOnce();
}

// Const because Draw calls it; the shader records and the tried flag change all the same. The
// result is all or nothing: either the three shaders are present or none is kept.
bool C2DSpriteList::LoadShadersOnce() const
{
    if (HasShaders())
        return true;
    if (m_bShadersTried)
        return false;
    // Set before loading so that a failure counts as the one try; otherwise each Draw with
    // leftover quads would load and log again.
    m_bShadersTried = true;
    ReleaseShaderRecords();
    int32_t nFormat = 0;
    const int32_t nVertex = SarvelEngine::LoadVertexShader("2DShader", &nFormat, &m_pVertex2D);
    const int32_t nPixel = SarvelEngine::LoadPixelShader("2DShader", &m_pPixel2D);
    const int32_t nFont = SarvelEngine::LoadPixelShader("FontAlphaShader", &m_pPixelFont);
    if (nVertex == SarvelEngine::e_Shader_Ok && nPixel == SarvelEngine::e_Shader_Ok &&
        nFont == SarvelEngine::e_Shader_Ok && HasShaders())
        return true;
    LogPrint("2D sprite list: shaders \"2DShader\"/\"FontAlphaShader\" not loaded (%d, %d, %d); "
             "drawing through the fixed-function stages.",
             nVertex, nPixel, nFont);
    ReleaseShaderRecords();
    return false;
}

void C2DSpriteList::ReleaseShaders()
{
    ReleaseShaderRecords();
    m_bShadersTried = false;
}

// Releases the device shader inside each record, then forgets the records, so a second call finds
// nothing to do and HasShaders cannot see a half-loaded set.
void C2DSpriteList::ReleaseShaderRecords() const
{
    if (m_pVertex2D != nullptr)
        Gpu::SafeRelease(m_pVertex2D->m_pShader);
    if (m_pPixel2D != nullptr)
        Gpu::SafeRelease(m_pPixel2D->m_pShader);
    if (m_pPixelFont != nullptr)
        Gpu::SafeRelease(m_pPixelFont->m_pShader);
    // The records stay in the engine's persistent pool.
    m_pVertex2D = nullptr;
    m_pPixel2D = nullptr;
    m_pPixelFont = nullptr;
}

S2DSpriteCommand* C2DSpriteList::Take()
{
    // A full list drops the quad (counted) instead of writing past its array.
    if (m_nCount >= m_nCapacity)
    {
        ++m_nDropped;
        return nullptr;
    }
    // The count goes up at once, so the caller must fill the command it gets. The slot is reset to
    // defaults because it may still hold values from an earlier use.
    S2DSpriteCommand* pCommand = &m_pCommands[m_nCount++];
    *pCommand = S2DSpriteCommand{};
    return pCommand;
}

// Takes the centre in 960 x 720 units and the angle in radians. For example, x = 480 becomes 640
// of 1280, which is 0.5 of the screen.
S2DSpriteCommand* C2DSpriteList::AddSprite(float p_fX, float p_fY, const S2DSpriteRegion& p_Region, float p_fScaleX,
                                           float p_fScaleY, uint32_t p_nColor, float p_fAngle, bool p_bBlend,
                                           int32_t p_nAlignMode)
{
    // The width is worked in the 1280-wide space and then stretched by 4/3
    // about the centre, so a region of n texels at scale 1 ends n / 960 of the
    // screen wide, like its height is n / 720: no further division by 4/3,
    // which would draw square sprites three quarters as wide as tall.
    const float k43 = 1.3333334f;
    const float W = GetSpriteRegionWidth(p_Region) * p_fScaleX;
    const float H = GetSpriteRegionHeight(p_Region) * p_fScaleY;
    const float X = p_fX * k43, Y = p_fY;
    const float c = std::cos(p_fAngle), s = std::sin(p_fAngle);
    const float afOffsets[4][2] = {{-W / 2, -H / 2}, {W / 2, -H / 2}, {W / 2, H / 2}, {-W / 2, H / 2}};
    S2DQuadRecord Quad;
    float fMean = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const float u = afOffsets[k][0], v = afOffsets[k][1];
        // With y pointing down, a positive angle moves the right edge up, which turns the sprite
        // counter-clockwise on screen.
        Quad.m_aVertices[k].m_fX = (X + u * c + v * s) / 1280.0f;
        Quad.m_aVertices[k].m_fY = (Y - u * s + v * c) / 720.0f;
        Quad.m_aVertices[k].m_fZ = 0.0f;
        Quad.m_aVertices[k].m_nColor = p_nColor;
        fMean += Quad.m_aVertices[k].m_fX / 4.0f;
    }
    // The stretch has to follow the rotation: offsets then end up as n / 960 across and n / 720
    // down, equal units on a 4:3 screen, so a turned sprite keeps its shape. For 96 texels at
    // scale 1, the half width 48 / 1280 = 0.0375 becomes 0.05, a full width of 0.1 = 96 / 960.
    for (S2DQuadVertex& V : Quad.m_aVertices)
        V.m_fX = (V.m_fX - fMean) * k43 + fMean;
    const float afU[4] = {p_Region.m_fU0, p_Region.m_fU1, p_Region.m_fU1, p_Region.m_fU0};
    const float afV[4] = {p_Region.m_fV0, p_Region.m_fV0, p_Region.m_fV1, p_Region.m_fV1};
    for (int k = 0; k < 4; ++k)
    {
        Quad.m_aVertices[k].m_fU = afU[k];
        Quad.m_aVertices[k].m_fV = afV[k];
    }
    return AddQuad(Quad, RegionTexture(p_Region), p_bBlend, p_nAlignMode);
}

// Expects corners in screen fractions, in fan order. Returns null when the list is full; otherwise
// the command can still be adjusted, as AddQuad960 does with the shader.
S2DSpriteCommand* C2DSpriteList::AddQuad(const S2DQuadRecord& p_Quad, STexture2D* p_pTexture, bool p_bBlend,
                                         int32_t p_nAlignMode)
{
    S2DSpriteCommand* pCommand = Take();
    if (pCommand == nullptr)
        return nullptr;
    pCommand->m_pTexture = p_pTexture;
    pCommand->m_fBlendMode = p_bBlend ? 1.0f : 2.0f;
    pCommand->m_nShader = 1;
    float fBackW, fBackH;
    BackBufferSize(&fBackW, &fBackH);
    float cx = 0.0f, cy = 0.0f;
    for (const S2DQuadVertex& V : p_Quad.m_aVertices)
    {
        // The centre is the mean of the four corners, in the 640 x 480 space the alignment works
        // in.
        cx += V.m_fX * 640.0f / 4.0f;
        cy += V.m_fY * 480.0f / 4.0f;
    }
    for (int k = 0; k < 4; ++k)
    {
        const S2DQuadVertex& In = p_Quad.m_aVertices[k];
        const float x = In.m_fX * 640.0f, y = In.m_fY * 480.0f;
        // Each corner is mapped by itself as a centre with half extents, so rotated quads work
        // too. Extents carry no sign; the side of the centre is put back below.
        SScreenRect Rect{cx, cy, std::fabs(cx - x), std::fabs(cy - y)};
        // The version without a device is given mode 1 in place of mode 0, along with a fixed 640
        // x 480 screen.
        if (g_pVantorDevice != nullptr)
            VirtualToScreenRect(&Rect, cx, cy, std::fabs(cx - x), std::fabs(cy - y), p_nAlignMode);
        else
            VirtualToScreenRectFor(&Rect, cx, cy, std::fabs(cx - x), std::fabs(cy - y),
                                   p_nAlignMode == 0 ? 1 : p_nAlignMode, 640.0f, 480.0f, 0);
        S2DQuadVertex& Out = pCommand->m_Quad.m_aVertices[k];
        // Copies z, texture coordinates and colour; only x and y are replaced afterwards.
        Out = In;
        // If the mapping doubles everything on a 1280-wide buffer, a corner at 288 with its centre
        // at 320 gives (640 - 64) / 1280 = 0.45, the same as 288 / 640.
        Out.m_fX = (Rect.m_fX + (x < cx ? -1.0f : 1.0f) * Rect.m_fWidth) / fBackW;
        Out.m_fY = (Rect.m_fY + (y < cy ? -1.0f : 1.0f) * Rect.m_fHeight) / fBackH;
    }
    return pCommand;
}

S2DSpriteCommand* C2DSpriteList::AddQuad960(const S2DQuadRecord& p_Quad, STexture2D* p_pTexture, bool p_bBlend,
                                            int32_t p_nAlignMode, int32_t p_nShaderChoice)
{
    S2DQuadRecord Scaled = p_Quad;
    for (S2DQuadVertex& V : Scaled.m_aVertices)
    {
        V.m_fX /= 960.0f;
        V.m_fY /= 720.0f;
    }
    S2DSpriteCommand* pCommand = AddQuad(Scaled, p_pTexture, p_bBlend, p_nAlignMode);
    // AddQuad always picks the sprite shader (1), so the choice is applied afterwards; 0 selects
    // the font shader.
    if (pCommand != nullptr)
        pCommand->m_nShader = p_nShaderChoice != 0 ? 1 : 0;
    return pCommand;
}

// Skips the alignment mode, since the corners are already final pixels; mapping them again would
// move the text.
S2DSpriteCommand* C2DSpriteList::AddTextQuad(const STextQuad& p_Quad)
{
    S2DSpriteCommand* pCommand = Take();
    if (pCommand == nullptr)
        return nullptr;
    float fBackW, fBackH;
    BackBufferSize(&fBackW, &fBackH);
    // Text corners come top-left, top-right, bottom-left, bottom-right.
    static const int s_anOrder[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k)
    {
        const int j = s_anOrder[k];
        pCommand->m_Quad.m_aVertices[k] = {p_Quad.m_afX[j] / fBackW, p_Quad.m_afY[j] / fBackH, 0.0f, p_Quad.m_afU[j],
                                           p_Quad.m_afV[j], p_Quad.m_nColor};
    }
    pCommand->m_pTexture = p_Quad.m_pTexture;
    pCommand->m_fBlendMode = 1.0f;
    pCommand->m_nShader = 0;
    return pCommand;
}

// Returns how many quads were drawn. Draw uses that number as the index of the first one left, so
// it relies on quads being drawn from the front without gaps.
int32_t C2DSpriteList::DrawWithTechniques() const
{
    // Keeps its storage between calls to avoid an allocation per draw. Resizing does not clear old
    // entries, so each field needed must be written again in the loop.
    static thread_local std::vector<S2DTechniqueQuad> s_aQuads;
    s_aQuads.resize(size_t(m_nCount));
    const STexture2D* pWhite = GetWhiteTexture();
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        const S2DSpriteCommand& C = m_pCommands[i];
        S2DTechniqueQuad& Q = s_aQuads[size_t(i)];
        // Screen fractions to clip space; corners in fan order.
        for (int k = 0; k < 4; ++k)
        {
            const S2DQuadVertex& V = C.m_Quad.m_aVertices[k];
            // The screen's (0, 0) becomes (-1, 1) and (1, 1) becomes (1, -1): y is flipped because
            // clip space points up.
            Q.m_aVertices[k] = {V.m_fX * 2.0f - 1.0f, 1.0f - V.m_fY * 2.0f, V.m_fZ, V.m_fU, V.m_fV, V.m_nColor};
        }
        Q.m_pTexture = C.m_pTexture != nullptr ? C.m_pTexture->m_pDeviceTexture : nullptr;
        // Blend value 1.0: alpha blending; 2.0: additive. Glyphs take the font technique.
        Q.m_fTransparencyType = C.m_fBlendMode;
        Q.m_eTechnique = C.m_nShader == 0 ? e_2DQuad_Font : e_2DQuad_Sprite;
    }
    // Starts at 0 so that a call which draws nothing leaves the whole list to the fallbacks.
    int32_t nDrawn = 0;
    Draw2DQuads(s_aQuads.data(), m_nCount, pWhite != nullptr ? pWhite->m_pDeviceTexture : nullptr, &nDrawn);
    return nDrawn;
}

// Needs a device and a successful LoadShadersOnce, as it uses both without checking. Starts at
// p_nFirst so that quads the techniques have drawn are not drawn twice.
void C2DSpriteList::DrawWithShaders(int32_t p_nFirst) const
{
    Gpu::CDevice* pDevice = g_pVantorDevice->GetDevice();
    // The member order must match the vertex format set below: position, colour, then texture
    // coordinates. The technique quads put colour last instead.
    struct SVertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
    } aVertices[4];
    pDevice->SetFVF(Gpu::e_FVF_XYZ | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1);
    pDevice->SetVertexShader(m_pVertex2D->m_pShader);
    pDevice->SetSamplerState(0, Gpu::e_SS_AddressU, Gpu::e_Address_Wrap);
    pDevice->SetSamplerState(0, Gpu::e_SS_AddressV, Gpu::e_Address_Wrap);
    pDevice->SetSamplerState(0, Gpu::e_SS_MagFilter, Gpu::e_Filter_Linear);
    pDevice->SetSamplerState(0, Gpu::e_SS_MinFilter, Gpu::e_Filter_Linear);
    pDevice->SetSamplerState(0, Gpu::e_SS_MipFilter, Gpu::e_Filter_None);
    // Depth test and alpha test off, both faces drawn.
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    pDevice->SetRenderState(Gpu::e_RS_AlphaTestEnable, 0);
    pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_None);
    for (int32_t i = p_nFirst; i < m_nCount; ++i)
    {
        const S2DSpriteCommand& C = m_pCommands[i];
        // Screen fractions to clip space; corners in fan order.
        for (int k = 0; k < 4; ++k)
        {
            const S2DQuadVertex& V = C.m_Quad.m_aVertices[k];
            aVertices[k] = {V.m_fX * 2.0f - 1.0f, 1.0f - V.m_fY * 2.0f, V.m_fZ, V.m_nColor, V.m_fU, V.m_fV};
        }
        pDevice->SetPixelShader(C.m_nShader != 0 ? m_pPixel2D->m_pShader : m_pPixelFont->m_pShader);
        // A quad without a texture shows its colour.
        STexture2D* pTexture = C.m_pTexture != nullptr && C.m_pTexture->m_pDeviceTexture != nullptr
                                   ? C.m_pTexture
                                   : GetWhiteTexture();
        pDevice->SetTexture(0, pTexture != nullptr ? pTexture->m_pDeviceTexture : nullptr);
        // Blend value 1.0: alpha blending (mode 1); 2.0: the additive mode 2.
        const bool bAdditive = C.m_fBlendMode > 1.5f;
        pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 1);
        pDevice->SetRenderState(Gpu::e_RS_SeparateAlphaBlendEnable, 0);
        pDevice->SetRenderState(Gpu::e_RS_BlendOp, Gpu::e_BlendOp_Add);
        // Additive quads use One and One, so alpha does not weight their colour in the blend. The
        // states are set for each quad because neighbours may differ.
        pDevice->SetRenderState(Gpu::e_RS_SrcBlend, bAdditive ? Gpu::e_Blend_One : Gpu::e_Blend_SrcAlpha);
        pDevice->SetRenderState(Gpu::e_RS_DestBlend, bAdditive ? Gpu::e_Blend_One : Gpu::e_Blend_InvSrcAlpha);
        // The fan makes triangles 0-1-2 and 0-2-3, which is why corners are stored going round the
        // quad.
        pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleFan, 2, aVertices, sizeof(SVertex));
    }
    // Unbinds the shaders so later fixed-function drawing does not run through them. The sampler
    // and render states set above stay changed.
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
}

void C2DSpriteList::Draw() const
{
    Gpu::CDevice* pDevice = g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
    if (pDevice == nullptr)
        return;
    // Through the 2D techniques; what they cannot draw (their shader files
    // missing) goes through the list's own shaders or the fixed-function stages.
    const int32_t nFirst = DrawWithTechniques();
    if (nFirst >= m_nCount)
        return;
    // The list's own shaders are loaded the first time the techniques leave
    // quads undrawn (one try until LoadShaders or ReleaseShaders).
    if (LoadShadersOnce())
    {
        DrawWithShaders(nFirst);
        return;
    }
    float fBackW, fBackH;
    BackBufferSize(&fBackW, &fBackH);
    for (int32_t i = nFirst; i < m_nCount; ++i)
    {
        const S2DSpriteCommand& C = m_pCommands[i];
        STextQuad Q;
        // Fan order top-left, top-right, bottom-right, bottom-left to the
        // strip order of the quad drawer.
        static const int s_anOrder[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; ++k)
        {
            // Swapping the last two corners undoes itself, so the same table that AddTextQuad uses
            // restores the strip order. Multiplying by the buffer size turns the fractions back
            // into pixels.
            const S2DQuadVertex& V = C.m_Quad.m_aVertices[s_anOrder[k]];
            Q.m_afX[k] = V.m_fX * fBackW;
            Q.m_afY[k] = V.m_fY * fBackH;
            Q.m_afU[k] = V.m_fU;
            Q.m_afV[k] = V.m_fV;
        }
        // A text quad has one colour, so the first corner's stands for all four; AddSprite and
        // AddTextQuad give their corners equal colours anyway.
        Q.m_nColor = C.m_Quad.m_aVertices[0].m_nColor;
        Q.m_pTexture = C.m_pTexture;
        Q.m_fColorScale = 1.0f;
        DrawTextQuadNow(Q, nullptr);
    }
}

// Has the form of a text quad callback, with the target list as the user pointer. A null list
// discards the quad, and a full one drops it in Take without telling the caller.
void SubmitTextQuadToSpriteList(const STextQuad& p_Quad, void* p_pList)
{
    if (p_pList != nullptr)
        static_cast<C2DSpriteList*>(p_pList)->AddTextQuad(p_Quad);
}
