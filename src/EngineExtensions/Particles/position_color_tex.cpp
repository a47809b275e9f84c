#include "EngineExtensions/Particles/position_color_tex.h"

#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_Vertex("PositionColorTex");
SPixelShaderSlot s_Pixel("PositionColorTex");

constexpr uint32_t kTexcoord0 = 7;
constexpr int32_t kTexcoordFloat2 = 1;
} // namespace

int32_t GetPositionColorTexBlendMode(float p_fTransparencyType)
{
    if (p_fTransparencyType == 1.0f || p_fTransparencyType == 4.0f || p_fTransparencyType == 6.0f)
        return 1;
    if (p_fTransparencyType == 2.0f || p_fTransparencyType == 3.0f || p_fTransparencyType == 5.0f)
        return 2;
    return 0;
}

int32_t PositionColorTexTechnique(STechniqueContext* p_pContext)
{
    SetVertexComponentType(kTexcoord0, kTexcoordFloat2);
    const int32_t nVertex = BindVertexShaderSlot(s_Vertex);
    const int32_t nPixel = BindPixelShaderSlot(s_Pixel);
    SetVertexComponentType(kTexcoord0, -1);
    if (nVertex < 0 || nPixel < 0)
        return e_Technique_Decline;
    if (p_pContext->m_nPass > 0)
        return e_Technique_NoPass;
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    BindTextureToSamplerKey(GetTechniqueHandle(p_pContext, nDiffuse), nDiffuse);
    // Depth tested, not written.
    SetRenderFlags((GetRenderFlags() & ~e_RenderFlag_DepthTestMask) | e_RenderFlag_DepthTestLessEqual);
    SetBlendMode(
        GetPositionColorTexBlendMode(GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f)), true);
    SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_DepthWrite);
    SetAlphaTest(0.0f);
    SetVertexShaderConstants(0, &GetShaderViewProjection()[0], 4);
    return e_Technique_Draw;
}

int32_t PositionColorTexZFadeTechnique(STechniqueContext* p_pContext)
{
    return PositionColorTexTechnique(p_pContext);
}

int32_t PositionColorTexScreenTechnique(STechniqueContext* p_pContext)
{
    return PositionColorTexTechnique(p_pContext);
}
