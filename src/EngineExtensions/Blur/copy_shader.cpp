/*
 * Prepares a full-screen copy from the pass input to the pass output, and leaves the quad to the
 * caller. Both techniques go through one shared setup and differ in their shaders and in how many
 * constant registers they upload.
 */
#include "EngineExtensions/Blur/copy_shader.h"

#include "EngineExtensions/Blur/screen_pass.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/bitmap.h"
#include "render/engine/render_state_cache.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexCopy("CopyShader");
SPixelShaderSlot s_PixelCopy("CopyShader");
SVertexShaderSlot s_VertexReduce("CopyReduce");
SPixelShaderSlot s_PixelReduce("CopyReduce");

// Steps shared by the two copies: source on sampler 0, destination as target
// 0, c0 built. False when a shader failed.
bool SetupCopy(STechniqueContext* p_pContext, SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel, float p_afC0[4])
{
    // Nothing but the shader binding has been tried at this point, so a failure leaves textures
    // and targets unchanged and the technique declines.
    if (!BindScreenShaders(p_Vertex, p_Pixel))
        return false;
    const int32_t nSource = GetGameHandle(p_pContext, e_GameSemantic_PassInput0);
    const int32_t nDestination = GetGameHandle(p_pContext, e_GameSemantic_PassOutput);
    SetSamplerAddress(0, 2, 2, 2);
    SetSamplerFilter(0, 2, 2, 0);
    BindBitmap(nSource, 0);
    // One source texel in texture coordinates: a 1024 x 512 source gives about 0.00098 and
    // 0.00195.
    p_afC0[0] = 1.0f / GetBitmapWidthF(nSource);
    p_afC0[1] = 1.0f / GetBitmapHeightF(nSource);
    // For the back buffer the last two values are its own texel steps. For a bitmap they repeat
    // the source's steps, and the destination's size is not read.
    if (nDestination == -1)
    {
        p_afC0[2] = 1.0f / float(GetBackBufferWidth());
        p_afC0[3] = 1.0f / float(GetBackBufferHeight());
        RestoreBackBuffer();
    }
    else
    {
        p_afC0[2] = p_afC0[0];
        p_afC0[3] = p_afC0[1];
        SetBitmapRenderTarget(nDestination, 0, 0, 0);
    }
    return true;
}
} // namespace

int32_t CopyShaderTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    float afC0[4];
    if (!SetupCopy(p_pContext, s_VertexCopy, s_PixelCopy, afC0))
        return e_Technique_Decline;
    SetVertexShaderConstants(0, afC0, 1);
    SetPixelShaderConstants(0, afC0, 1);
    return e_Technique_Draw;
}

int32_t CopyReduceTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    // The setup fills the first four floats; the zeros here make sure the second uploaded register
    // does not hold stray stack values.
    float afC[8] = {};
    if (!SetupCopy(p_pContext, s_VertexReduce, s_PixelReduce, afC))
        return e_Technique_Decline;
    SetVertexShaderConstants(0, afC, 2);
    SetPixelShaderConstants(0, afC, 2);
    return e_Technique_Draw;
}
