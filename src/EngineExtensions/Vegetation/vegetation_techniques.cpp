/*
 * Prepares shaders, constants and render state for two kinds of leaves and for grass. Both leaf
 * techniques run through Leaves, while the grass does its own pass check; all of them bind through
 * Load and then share SetupCommon. A failed bind sets that technique's latch, and it declines at
 * once from then on until ResetVegetationLatches. The leaves switch the stencil test on in pass 0
 * and off again on the following call.
 */
#include "EngineExtensions/Vegetation/vegetation_techniques.h"

#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexLeavesNormals("LeavesWithNormals");
SPixelShaderSlot s_PixelLeavesNormals("LeavesWithNormals");
SVertexShaderSlot s_VertexLeaves("Leaves");
SPixelShaderSlot s_PixelLeaves("Leaves");
SVertexShaderSlot s_VertexGrass("Grass");
SPixelShaderSlot s_PixelGrass("Grass");

// One latch per shader pair, so a failure of one leaves the other techniques usable.
bool s_bLeavesNormalsFailed = false;
bool s_bLeavesFailed = false;
bool s_bGrassFailed = false;

constexpr int32_t kGSpeed = 91;
constexpr int32_t kGAmplitude = 92;

// Swaps the indices back: output float 3 (row 0, column 3) is read from m_af[3][0]. The output
// needs room for 16 floats.
void CopyRows(const SMatrix44& p_Transposed, float* p_afOut)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p_afOut[4 * r + c] = p_Transposed.m_af[c][r];
}

// True also means that both shaders are now bound. The latch spares a failing pair a new attempt
// at every draw.
bool Load(bool& p_rLatch, SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel)
{
    if (p_rLatch)
        return false;
    if (!BindShaderSlots(p_Vertex, p_Pixel))
    {
        p_rLatch = true;
        return false;
    }
    return true;
}

void SetupCommon(STechniqueContext* p_pContext, bool p_bGrass)
{
    const int32_t nBitmap = GetTextureBitmap(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap));
    SetSamplerAddress(0, kAddressClamp, kAddressClamp, kAddressClamp);
    SetSamplerFilter(0, 2, 2, 2);
    BindBitmap(nBitmap, 0);

    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    float afVertex[16 * 4] = {};
    FillFirstBone(p_pContext, Part, afVertex);
    // The view and the projection as shader rows (the engine hands out their
    // transposes).
    CopyRows(*GetView(), afVertex + 12);
    // Float 28 is register 28 / 4 = 7; the 16 floats before it hold the view in c3-c6.
    CopyRows(*GetProjection(), afVertex + 28);
    std::memcpy(afVertex + 44, Part.m_afVectorsA, 8 * sizeof(float));
    std::memcpy(afVertex + 52, Part.m_afVectorsB, 8 * sizeof(float));
    afVertex[60] = GetEngineTime() * 60.0f;
    // For grass these three floats keep the zeros of the initialiser.
    if (!p_bGrass)
    {
        afVertex[61] = GetGameFloat(p_pContext, kGAmplitude, 0.0f);
        afVertex[62] = GetGameFloat(p_pContext, kGSpeed, 0.0f);
        afVertex[63] = 0.8f;
    }
    SetVertexShaderConstants(0, afVertex, 16);

    float afPixel[2 * 4] = {};
    GetCameraPosition(afPixel);
    const float fShininess = GetGameFloat(p_pContext, e_GameSemantic_Shininess, 20.0f);
    // The scales differ by shader: with the default shininess of 20 the grass gets 128 and 20, the
    // leaves about 0.502 and 0.078.
    afPixel[4] = p_bGrass ? 128.0f : 128.0f / 255.0f;
    afPixel[5] = p_bGrass ? fShininess : fShininess / 256.0f;
    SetPixelShaderConstants(0, afPixel, 2);

    SetBlendMode(0, true);
    SetAlphaTest(0.0f);
    SetSeparateAlphaBlend(false);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_ColorWriteMask);
}

int32_t Leaves(STechniqueContext* p_pContext, bool& p_rLatch, SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel,
               uint32_t p_nStencil)
{
    if (p_pContext == nullptr)
        return e_Technique_NoPass;
    if (p_pContext->m_nPass != 0)
    {
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        return e_Technique_NoPass;
    }
    if (!Load(p_rLatch, p_Vertex, p_Pixel))
        return e_Technique_Decline;
    SetupCommon(p_pContext, false);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_StencilTest);
    // Compare Always ignores the old stencil value, so the reference replaces whatever was there.
    SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Replace, Gpu::e_StencilOp_Keep,
                  p_nStencil, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return e_Technique_Draw;
}
} // namespace

int32_t LeavesWithNormalsTechnique(STechniqueContext* p_pContext)
{
    return Leaves(p_pContext, s_bLeavesNormalsFailed, s_VertexLeavesNormals, s_PixelLeavesNormals, 4);
}

// Reference 0 is still written, which erases an earlier mark under the leaves.
int32_t LeavesTechnique(STechniqueContext* p_pContext)
{
    return Leaves(p_pContext, s_bLeavesFailed, s_VertexLeaves, s_PixelLeaves, 0);
}

// Sets no stencil state, so a later pass has nothing to undo.
int32_t GrassTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!Load(s_bGrassFailed, s_VertexGrass, s_PixelGrass))
        return e_Technique_Decline;
    SetupCommon(p_pContext, true);
    return e_Technique_Draw;
}

void ResetVegetationLatches()
{
    s_bLeavesNormalsFailed = false;
    s_bLeavesFailed = false;
    s_bGrassFailed = false;
}
