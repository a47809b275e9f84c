/*
 * Sets up the shaders, blending and texture for one screen-space quad per technique call. Both
 * techniques switch the texture coordinate to two components just for the shader binds, decline
 * when a bind fails, and then choose the blend mode from the item's transparency type. They end in
 * ScreenStates, and each answers for pass 0 only.
 */
#include "EngineExtensions/2D/shader_2d.h"

#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"

using namespace SarvelEngine;

namespace
{
// The vertex shader and the "2DShader" pixel shader are shared by sprites and glyphs.
SVertexShaderSlot s_Vertex2D("2DShader");
SPixelShaderSlot s_Pixel2D("2DShader");
SPixelShaderSlot s_PixelFontAlpha("FontAlphaShader");

constexpr uint32_t kTexcoord0 = 7;
constexpr int32_t kTexcoordFloat2 = 1;
constexpr int32_t kEngineFontTexture = 3;

float TransparencyType(const STechniqueContext* p_pContext)
{
    return GetTechniqueFloat(p_pContext, e_Semantic_TransparencyType, 0.0f);
}

// Depth test off, alpha test off: the common end of the three techniques.
void ScreenStates()
{
    // Adds the flag to those already set, so the other render flags stay as they were.
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_DepthTestOff);
    SetAlphaTest(0.0f);
}
} // namespace

// The exact comparisons work because the types are small whole numbers held in a float. Mode 0 is
// opaque, 1 takes types 1, 4 and 6, and 2 takes types 2, 3 and 5.
int32_t GetSprite2DBlendMode(float p_fTransparencyType)
{
    if (p_fTransparencyType == 0.0f)
        return 0;
    if (p_fTransparencyType == 1.0f || p_fTransparencyType == 4.0f || p_fTransparencyType == 6.0f)
        return 1;
    if (p_fTransparencyType == 2.0f || p_fTransparencyType == 3.0f || p_fTransparencyType == 5.0f)
        return 2;
    return -1;
}

int32_t Sprite2DTechnique(STechniqueContext* p_pContext)
{
    // 2D quads carry two texture coordinates per vertex.
    SetVertexComponentType(kTexcoord0, kTexcoordFloat2);
    const int32_t nVertex = BindVertexShaderSlot(s_Vertex2D);
    const int32_t nPixel = BindPixelShaderSlot(s_Pixel2D);
    // Undoes the override straight after the binds, before any return, so that it does not leak
    // into the next technique's shaders.
    SetVertexComponentType(kTexcoord0, -1);
    if (nVertex < 0 || nPixel < 0)
        return e_Technique_Decline;
    if (p_pContext->m_nPass > 0)
        return e_Technique_NoPass;
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    BindTextureToSamplerKey(GetTechniqueHandle(p_pContext, nDiffuse), nDiffuse);
    const int32_t nBlend = GetSprite2DBlendMode(TransparencyType(p_pContext));
    if (nBlend >= 0)
        SetBlendMode(nBlend, false);
    ScreenStates();
    return e_Technique_Draw;
}

int32_t FontAlphaTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass > 0)
        return e_Technique_NoPass;
    SetVertexComponentType(kTexcoord0, kTexcoordFloat2);
    const int32_t nVertex = BindVertexShaderSlot(s_Vertex2D);
    const float t = TransparencyType(p_pContext);
    int32_t nPixel = 0;
    int32_t nBlend = -1;
    // The type is sorted by range here, not by exact value: 0.5 takes the first branch and 1.5 the
    // second. Only types from 1 up to 2 use the font's own pixel shader. From 3 on no branch runs
    // and the blend mode stays as it is.
    if (t < 1.0f)
    {
        nPixel = BindPixelShaderSlot(s_Pixel2D);
        nBlend = 0;
    }
    else if (t < 2.0f)
    {
        nPixel = BindPixelShaderSlot(s_PixelFontAlpha);
        nBlend = 1;
    }
    else if (t < 3.0f)
    {
        nPixel = BindPixelShaderSlot(s_Pixel2D);
        nBlend = 2;
    }
    SetVertexComponentType(kTexcoord0, -1);
    if (nVertex < 0 || nPixel < 0)
        return e_Technique_Decline;
    if (nBlend >= 0)
        SetBlendMode(nBlend, false);
    // The engine's font texture, or the diffuse map when the item has none.
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    // Whichever texture is found is bound under the diffuse key, so the pixel shader samples it
    // from the same place either way.
    int32_t nTexture = GetTechniqueHandle(p_pContext, kEngineFontTexture);
    if (nTexture == -1)
        nTexture = GetTechniqueHandle(p_pContext, nDiffuse);
    BindTextureToSamplerKey(nTexture, nDiffuse);
    ScreenStates();
    return e_Technique_Draw;
}
