/*
 * Bends the finished scene by an offset map and mixes in a blurred copy of it where the map asks
 * for that. RenderBlurContrastDeformPass runs the steps and passes bitmap handles through static
 * technique items, from which BlurContrastDeformTechnique reads them back as pass inputs and
 * output. The blurred copy and the map must both be complete before the final quad samples them.
 * The bind hooks of the two bloom bitmaps are swapped out for that whole stretch.
 */
#include "EngineExtensions/ScreenDeform/deform_pass.h"

#include "EngineExtensions/Bloom/bloom.h"
#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_Vertex("BlurContrastDeform");
SPixelShaderSlot s_Pixel("BlurContrastDeform");

// Bit n selects list n, so one HasItems call covers both lists; the pass draws them one bit at a
// time because their write flags differ.
constexpr uint32_t kDeformLists = (1u << 25) | (1u << 26);

int32_t HookDoesNothing(int32_t)
{
    return 0;
}

// Needed again before the final quad, which would otherwise inherit the flags and blend mode
// chosen for the deform lists.
void SetPlainQuadState()
{
    SetCullMode(Gpu::e_Cull_None);
    SetBlendMode(0, false);
    SetRenderFlags(0xF);
    SetAlphaTest(0.0f);
    SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_AlphaTest);
}
} // namespace

int32_t BlurContrastDeformTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindScreenShaders(s_Vertex, s_Pixel))
        return e_Technique_Decline;
    const int32_t nScene = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nDeform = GetGameHandle(p_pContext, e_GameSemantic_PassInput1);
    const int32_t nBlurred = GetGameHandle(p_pContext, e_GameSemantic_PassInput2);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    SetSamplerAddress(0, 2, 2, 2);
    SetSamplerFilter(0, 1, 1, 0);
    BindBitmap(nScene, 0);
    for (uint32_t nStage = 1; nStage <= 2; ++nStage)
    {
        SetSamplerAddress(nStage, 2, 2, 2);
        SetSamplerFilter(nStage, 2, 2, 0);
    }
    BindBitmap(nDeform, 1);
    BindBitmap(nBlurred, 2);
    if (nDestination == -1)
        RestoreBackBuffer();
    else
        SetBitmapRenderTarget(nDestination, 0, 0, -1);
    // With 0.5 as no shift, a map value of 1.0 gives (1.0 - 0.5) x 80 = 40 texels; at a scene
    // width of 1920 one texel is 1/1920.
    const float afC0[4] = {1.0f / GetBitmapWidthF(nScene), 1.0f / GetBitmapHeightF(nScene), 80.0f, 400.0f};
    SetVertexShaderConstants(0, afC0, 1);
    SetPixelShaderConstants(0, afC0, 1);
    return e_Technique_Draw;
}

bool HasScreenDeformItems()
{
    return g_pDrawList != nullptr && g_pDrawList->HasItems(e_DrawLayer_Indexed, kDeformLists);
}

void RenderBlurContrastDeformPass()
{
    SFrameTargets* F = g_pFrameTargets;
    if (F == nullptr || !HasScreenDeformItems())
        return;
    const int32_t nA = g_BloomTargets.m_nHorizontal, nB = g_BloomTargets.m_nVertical;
    const int32_t nScene = F->Bitmap(e_FrameTarget_SceneColor), nDeform = F->Bitmap(e_FrameTarget_Normals);
    // Without its scratch targets the pass would sample nothing: the scene
    // then reaches the screen undeformed.
    if (nA < 0 || nB < 0)
    {
        static STechniqueItem s_Copy;
        // The item is static and still holds the handles of its last use.
        s_Copy.ClearValues();
        s_Copy.SetGameHandle(e_GameSemantic_PassInput0, nScene);
        s_Copy.SetGameHandle(e_GameSemantic_PassOutput, -1);
        RunScreenPass(&CopyShaderTechnique, s_Copy);
        return;
    }
    TraceFramePass("screen deform");
    const PFN_BitmapBindHook pfnHookA = GetBitmapBindHook(nA), pfnHookB = GetBitmapBindHook(nB);
    // The old hooks are saved just above; no path returns between here and their restoration.
    SetBitmapBindHook(nA, &HookDoesNothing);
    SetBitmapBindHook(nB, &HookDoesNothing);

    SetBitmapRenderTarget(nA, 0, 0, -1);
    ClearRenderTarget(1, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0);
    static STechniqueItem s_Reduce;
    s_Reduce.ClearValues();
    SetPlainQuadState();
    s_Reduce.SetGameHandle(e_GameSemantic_PassInput0, nScene);
    s_Reduce.SetGameHandle(e_GameSemantic_PassOutput, nA);
    RunScreenPass(&CopyReduceTechnique, s_Reduce);
    // Source and result are both nA, with nB in between, so the final quad takes nA as its blurred
    // input.
    BlurRenderTarget(nA, nB, nA);

    SetBitmapRenderTarget(nDeform, 0, 0, -1);
    SetBitmapRenderTarget(-1, 1, 0, -1);
    // The blur worked on the smaller bloom targets, so the frame's viewport is set again for the
    // map.
    ApplyFrameViewport();
    // Red and green at 0.5 shift nothing and alpha 0 blurs nothing: pixels no shape covers keep
    // the plain scene.
    ClearRenderTarget(1, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0);
    // Flags 7 and 8 share no bit, so list 26 writes alpha without disturbing the displacement from
    // list 25.
    SetRenderFlags(7);
    SetBlendMode(1, true);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << 25, 1);
    SetRenderFlags(8);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << 26, 1);

    static STechniqueItem s_Final;
    s_Final.ClearValues();
    SetPlainQuadState();
    s_Final.SetGameHandle(e_GameSemantic_PassInput0, nScene);
    s_Final.SetGameHandle(e_GameSemantic_PassInput1, nDeform);
    s_Final.SetGameHandle(e_GameSemantic_PassInput2, nA);
    s_Final.SetGameHandle(e_GameSemantic_PassOutput, -1);
    RunScreenPass(&BlurContrastDeformTechnique, s_Final);

    SetBitmapBindHook(nA, pfnHookA);
    SetBitmapBindHook(nB, pfnHookB);
    // Takes back the clamping that the final technique set on samplers 0 to 2.
    for (uint32_t nStage = 0; nStage < 4; ++nStage)
        SetSamplerAddress(nStage, 0, 0, 0);
}
