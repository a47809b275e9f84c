/*
 * Draws a surface with the video shaders and its diffuse texture in a single pass, with the depth
 * test off.
 */
#include "EngineExtensions/Video/video_alpha.h"

#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexVideo("VideoAlpha");
SPixelShaderSlot s_PixelVideo("VideoAlpha");
} // namespace

int32_t VideoAlphaTechnique(STechniqueContext* p_pContext)
{
    // The override of component 7 applies only while the two shaders are bound.
    SetVertexComponentType(7, 1);
    BindVertexShaderSlot(s_VertexVideo);
    BindPixelShaderSlot(s_PixelVideo);
    SetVertexComponentType(7, -1);
    if (p_pContext->m_nPass > 0)
        return e_Technique_NoPass;
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    BindTextureToSamplerKey(GetTechniqueHandle(p_pContext, nDiffuse), nDiffuse);
    const float t = GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f);
    // Only exactly 0, 1 or 2 serves as a blend mode; a type of 3, say, keeps the current one.
    if (t == 0.0f || t == 1.0f || t == 2.0f)
        SetBlendMode(int(t), false);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_DepthTestOff);
    SetAlphaTest(0.0f);
    return e_Technique_Draw;
}
