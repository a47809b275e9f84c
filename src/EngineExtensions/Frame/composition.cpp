/*
 * Runs the full-screen passes that join the geometry buffer with the light targets and darken a
 * colour target by occlusion. A technique takes its input and output bitmaps from the item in its
 * context, sets shaders, samplers, target and constants, and leaves drawing the quad to its
 * caller. ApplySSAO is such a caller: it draws the occlusion into a target of its own and then
 * copies that back over the colour. The kernel, radius, file name and centre source are file-level
 * state that the functions at the end expose or change.
 */
#include "EngineExtensions/Frame/composition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "platform/whole_file.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/random.h"
#include "render/engine/render_state_cache.h"
#include "render/raster/debug_overlay.h"

using namespace SarvelEngine;

SAmbientOcclusion* g_pAmbientOcclusion = nullptr;

namespace
{
SVertexShaderSlot s_VertexDeferred("DeferredShader");
SPixelShaderSlot s_PixelDeferred("DeferredShader");
SVertexShaderSlot s_VertexSSAO("SSAO");
SPixelShaderSlot s_PixelSSAO("SSAO");

// Stored unscaled; SSAOTechnique multiplies by the radius on each pass, so a new radius takes
// effect without refilling.
float s_afKernel[kSSAOKernelSize * 4] = {};
bool s_bKernelFilled = false;
float s_fRadius = 30.0f;
std::string s_sValuesFile = "SSAOValues.txt";
PFN_SSAOCentre s_pfnCentre = nullptr;

// Clamped, point-sampled, no mips: how the screen passes read the targets.
void PointSampler(uint32_t p_nStage, int32_t p_nBitmap)
{
    SetSamplerAddress(p_nStage, 2, 2, 2);
    SetSamplerFilter(p_nStage, 1, 1, 0);
    BindBitmap(p_nBitmap, p_nStage);
}

void SetDestination(int32_t p_nDestination)
{
    if (p_nDestination == -1)
        RestoreBackBuffer();
    else
        SetBitmapRenderTarget(p_nDestination, 0, 0, -1);
}

// Draws each of x, y and z from RandomUnit as 2r - 1, so 0.25 becomes -0.5 and 0.75 becomes 0.5.
// The points are not normalised: they fill a cube, not a sphere. w is 1 in every row.
void FillKernel()
{
    std::string sText;
    for (int32_t i = 0; i < kSSAOKernelSize; ++i)
    {
        float* r = s_afKernel + 4 * i;
        for (int k = 0; k < 3; ++k)
            r[k] = 2.0f * RandomUnit() - 1.0f;
        r[3] = 1.0f;
        // With values from -1 to 1 a line takes at most 45 characters, well within the buffer.
        char szLine[96];
        std::snprintf(szLine, sizeof(szLine), "{%f, %f, %f, %f},\n", double(r[0]), double(r[1]), double(r[2]), 1.0);
        sText += szLine;
    }
    s_bKernelFilled = true;
    // Registers the radius by address, so a change made there reaches the next pass.
    // s_bKernelFilled keeps this from being registered a second time.
    g_DebugOverlay.AddFloatVariable(&s_fRadius, "SSAO radius", 20.0f);
    // The file is an output only; the kernel is used whether it was written or not.
    if (!s_sValuesFile.empty())
        WriteWholeFile(s_sValuesFile.c_str(), sText.data(), sText.size());
}
} // namespace

SAmbientOcclusion::SAmbientOcclusion()
{
    // Published before the pool is checked, so the object can be reachable with a null target;
    // ApplySSAO tests for that.
    g_pAmbientOcclusion = this;
    if (g_pRenderTargetPool == nullptr)
        return;
    SRenderTargetRequest Request;
    Request.m_nWidth = GetBackBufferWidth();
    Request.m_nHeight = GetBackBufferHeight();
    Request.m_nFormat = 2;
    Request.m_bRenderTarget = true;
    // Adds a target of this size and format first, so that the search on the next line has one to
    // find.
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    m_pTarget = g_pRenderTargetPool->FindFreeRenderTarget(Request.m_nWidth, Request.m_nHeight, 2);
}

SAmbientOcclusion::~SAmbientOcclusion()
{
    ReleasePooledRenderTarget(m_pTarget);
    // Only the instance that is still published clears the pointer; a newer one that has replaced
    // it stays in place.
    if (g_pAmbientOcclusion == this)
        g_pAmbientOcclusion = nullptr;
}

int32_t DeferredShaderTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindScreenShaders(s_VertexDeferred, s_PixelDeferred))
        return e_Technique_Decline;
    const int32_t nColor = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    PointSampler(0, nColor);
    PointSampler(1, GetGameHandle(p_pContext, e_GameSemantic_PassInput1));
    PointSampler(2, GetGameHandle(p_pContext, e_GameSemantic_PassInput2));
    PointSampler(3, GetGameHandle(p_pContext, e_GameSemantic_PassInput3));
    SetDestination(GetGameHandle(p_pContext, e_GameSemantic_PassOutput));
    ApplyFrameViewport();
    SetBlendMode(0, true);
    // The size of one albedo texel in texture coordinates: 1280 x 720 gives about 0.00078 and
    // 0.00139.
    const float afVertex[4] = {1.0f / GetBitmapWidthF(nColor), 1.0f / GetBitmapHeightF(nColor), 0.0f, 0.0f};
    SetVertexShaderConstants(0, afVertex, 1);
    float afPixel[4] = {0, 0, 0, 0};
    // Without frame targets the three settings go up as 0. Luminosity and contrast are percentages
    // (50 becomes 0.5), while saturation is passed on as it is.
    if (g_pFrameTargets != nullptr)
    {
        afPixel[0] = g_pFrameTargets->m_fLuminosity * 0.01f;
        afPixel[1] = g_pFrameTargets->m_fContrast * 0.01f;
        afPixel[2] = g_pFrameTargets->m_fSaturation;
    }
    SetPixelShaderConstants(0, afPixel, 1);
    return e_Technique_Draw;
}

int32_t SSAOTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindScreenShaders(s_VertexSSAO, s_PixelSSAO))
        return e_Technique_Decline;
    const int32_t nDepth = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    PointSampler(0, nDepth);
    PointSampler(1, g_pFrameTargets != nullptr ? g_pFrameTargets->Bitmap(e_FrameTarget_Normals) : -1);
    PointSampler(2, GetGameHandle(p_pContext, e_GameSemantic_PassInput1));
    SetDestination(nDestination);
    // Replaces whatever earlier passes left on targets 1-3, since this pass has one output only.
    for (uint32_t i = 1; i < 4; ++i)
        SetBitmapRenderTarget(-1, i, 0, -1);
    SetBlendMode(0, true);
    if (!s_bKernelFilled)
        FillKernel();
    const float afVertex[4] = {1.0f / GetBitmapWidthF(nDepth), 1.0f / GetBitmapHeightF(nDepth), 0.0f, 0.0f};
    SetVertexShaderConstants(0, afVertex, 1);
    // 74 rows: ten of matrices, centre and sizes, then the 64 kernel rows from c10 (float 40) to
    // c73 (float 295).
    float afPixel[74 * 4] = {};
    std::memcpy(afPixel, GetShaderInverseViewProjection(), 16 * sizeof(float));
    std::memcpy(afPixel + 16, GetShaderViewProjection(), 16 * sizeof(float));
    // The first player's position; before players exist (the menu level) the camera's.
    float afCamera[4];
    GetCameraPosition(afCamera);
    // A source that is set may still answer false, and then the camera is used as well. Only x, y
    // and z are copied, because c8.w holds the radius.
    if (s_pfnCentre == nullptr || !s_pfnCentre(afPixel + 32))
        std::memcpy(afPixel + 32, afCamera, 3 * sizeof(float));
    afPixel[35] = s_fRadius;
    // A negative handle means the back buffer, which has no bitmap to ask for its size.
    afPixel[36] = nDestination >= 0 ? GetBitmapWidthF(nDestination) : float(GetBackBufferWidth());
    afPixel[37] = nDestination >= 0 ? GetBitmapHeightF(nDestination) : float(GetBackBufferHeight());
    // Scales all four components: at radius 30 an x of 0.5 becomes 15 and the w of 1 becomes 30.
    for (int32_t i = 0; i < kSSAOKernelSize * 4; ++i)
        afPixel[40 + i] = s_afKernel[i] * s_fRadius;
    SetPixelShaderConstants(0, afPixel, 74);
    return e_Technique_Draw;
}

// Works in two steps because the occlusion shader reads the colour it is to darken, and a target
// cannot be read and written in the same draw. Does nothing when the occlusion object, its target,
// the colour or the frame targets are absent.
void ApplySSAO(SPooledRenderTarget* p_pColor)
{
    SAmbientOcclusion* A = g_pAmbientOcclusion;
    if (A == nullptr || A->m_pTarget == nullptr || p_pColor == nullptr || g_pFrameTargets == nullptr)
        return;
    A->m_Item.ClearValues();
    A->m_Item.SetGameHandle(e_GameSemantic_PassInput0, g_pFrameTargets->Bitmap(e_FrameTarget_Depth));
    A->m_Item.SetGameHandle(e_GameSemantic_PassInput1, p_pColor->m_nBitmap);
    A->m_Item.SetGameHandle(e_GameSemantic_PassOutput, A->m_pTarget->m_nBitmap);
    STechniqueContext Context;
    Context.m_pInstance = &A->m_Item;
    SSAOTechnique(&Context);
    DrawScreenQuad(true);
    // The same item serves both draws; clearing it keeps the colour input of the first from
    // reaching the copy.
    A->m_Item.ClearValues();
    A->m_Item.SetGameHandle(e_GameSemantic_PassInput0, A->m_pTarget->m_nBitmap);
    A->m_Item.SetGameHandle(e_GameSemantic_PassOutput, p_pColor->m_nBitmap);
    // A fresh context puts the pass number and any other state back to their defaults for the
    // second technique.
    Context = STechniqueContext();
    Context.m_pInstance = &A->m_Item;
    CopyShaderTechnique(&Context);
    DrawScreenQuad(true);
}

void ReservePostTargets()
{
    if (g_pRenderTargetPool == nullptr)
        return;
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    const int32_t qw = w / 4, qh = h / 4;
    SRenderTargetRequest Request;
    Request.m_nFormat = 2;
    Request.m_bReserved = true;
    Request.m_bRenderTarget = true;
    Request.m_nWidth = w;
    Request.m_nHeight = h;
    g_pRenderTargetPool->AddPooledRenderTarget(Request);
    // Below four pixels a quarter size is 0, and the divisions inside would divide by it.
    if (qw > 0 && qh > 0)
    {
        // At 1920 x 1080 the quarter is 480 x 270, both ratios are 4 and nSteps is 2. The loop
        // then runs once and reserves 960 x 540, between the full-size target above and the two
        // quarter-size ones below.
        const int32_t nSteps = std::min((h / qh) / 2, (w / qw) / 2);
        int32_t cw = w / 2, ch = h / 2;
        for (int32_t i = 0; i + 1 < nSteps; ++i)
        {
            Request.m_nWidth = cw;
            Request.m_nHeight = ch;
            g_pRenderTargetPool->AddPooledRenderTarget(Request);
            cw >>= 2;
            ch >>= 2;
        }
    }
    Request.m_nWidth = qw;
    Request.m_nHeight = qh;
    for (int i = 0; i < 2; ++i)
        g_pRenderTargetPool->AddPooledRenderTarget(Request);
}

// The rows are all zero until IsSSAOKernelFilled answers true.
const float* GetSSAOKernel()
{
    return s_afKernel;
}

bool IsSSAOKernelFilled()
{
    return s_bKernelFilled;
}

float* GetSSAORadius()
{
    return &s_fRadius;
}

void SetSSAOValuesFile(const char* p_szPath)
{
    // Null counts as an empty name. The name matters only until the kernel is filled, as the file
    // is written at that moment and not again.
    s_sValuesFile = p_szPath != nullptr ? p_szPath : "";
}

void SetSSAOCentreSource(PFN_SSAOCentre p_pfnSource)
{
    // Null takes the source away, and the occlusion is centred on the camera again.
    s_pfnCentre = p_pfnSource;
}
