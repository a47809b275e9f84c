/*
 * Draws unlit vertex-coloured geometry, sprites and particles through five techniques that draw on
 * pass 0 and answer no pass otherwise. Each binds its shaders, puts the view-projection in vertex
 * c0-c3 and returns the draw code, or declines when a shader cannot be bound. The two textured
 * world techniques turn the item's transparency type into a pixel shader and blend mode through
 * their choice functions, then test depth without writing it.
 */
#include "EngineExtensions/Particles/position_color_tex.h"

#include <cstring>

#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/model_constants.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexColor("PositionColor");
SPixelShaderSlot s_PixelColor("PositionColor");
SVertexShaderSlot s_Vertex("PositionColorTex");
SPixelShaderSlot s_Pixel("PositionColorTex");
SPixelShaderSlot s_PixelAdditive("PositionColorTexAdditive");
SVertexShaderSlot s_VertexZFade("PositionColorTexZFade");
SPixelShaderSlot s_PixelZFadeAlpha("PositionColorTexZFadeAlpha");
SPixelShaderSlot s_PixelZFadeAdditive("PositionColorTexZFadeAdditive");

constexpr uint32_t kTexcoord0 = 7;
constexpr int32_t kTexcoordFloat2 = 1;

// The vertex shader loaded with component 7 read as two floats (set back on
// every exit).
bool BindVertexWithOverride(SVertexShaderSlot& p_Slot)
{
    SetVertexComponentType(kTexcoord0, kTexcoordFloat2);
    const bool bOk = BindVertexShaderSlot(p_Slot) >= 0;
    // The bind result is held in bOk so that the override comes off with -1 after a failure too;
    // left on, it would also apply to shaders loaded later.
    SetVertexComponentType(kTexcoord0, -1);
    return bOk;
}

void BindDiffuse(const STechniqueContext* p_pContext)
{
    // One semantic number both finds the item's texture handle and names the sampler it goes to,
    // so the two cannot drift apart.
    const int32_t nDiffuse = GameSemantic(e_GameSemantic_DiffuseMap);
    BindTextureToSamplerKey(GetTechniqueHandle(p_pContext, nDiffuse), nDiffuse);
}
} // namespace

// Types are whole numbers kept in a float and matched exactly against the row index: 3.0 gives the
// plain shader with mode 16, 5.0 the additive one with mode 2. Anything else, such as 2.5 or 7,
// returns false and leaves both outputs as the caller set them.
bool GetPositionColorTexChoice(float p_fType, bool* p_pAdditive, int32_t* p_pBlendMode)
{
    static const struct
    {
        bool m_bAdditive;
        int32_t m_nMode;
    } kRows[7] = {{false, 0}, {false, 1}, {true, 2}, {false, 16}, {false, 1}, {true, 2}, {false, 1}};
    for (int32_t i = 0; i < 7; ++i)
        if (p_fType == float(i))
        {
            *p_pAdditive = kRows[i].m_bAdditive;
            *p_pBlendMode = kRows[i].m_nMode;
            return true;
        }
    return false;
}

// Agrees with the table above except for type 3, which is additive with mode 2 here and plain with
// mode 16 there. The outputs stay untouched on false.
bool GetZFadeChoice(float p_fType, bool* p_pAdditive, int32_t* p_pBlendMode)
{
    if (p_fType == 0.0f)
        *p_pAdditive = false, *p_pBlendMode = 0;
    else if (p_fType == 1.0f || p_fType == 4.0f || p_fType == 6.0f)
        *p_pAdditive = false, *p_pBlendMode = 1;
    else if (p_fType == 2.0f || p_fType == 3.0f || p_fType == 5.0f)
        *p_pAdditive = true, *p_pBlendMode = 2;
    else
        return false;
    return true;
}

int32_t PositionColorTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindShaderSlots(s_VertexColor, s_PixelColor))
        return e_Technique_Decline;
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    return e_Technique_Draw;
}

int32_t DebugDrawTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    SetBlendMode(0, true);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_DepthWrite);
    if (!BindShaderSlots(s_VertexColor, s_PixelColor))
        return e_Technique_Decline;
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    return e_Technique_Draw;
}

int32_t PositionColorTexTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindVertexWithOverride(s_Vertex))
        return e_Technique_Decline;
    bool bAdditive = false;
    int32_t nMode = 0;
    // For a type without a row, the pixel shader and blend mode already in force are kept.
    if (GetPositionColorTexChoice(GetTransparencyType(p_pContext), &bAdditive, &nMode))
    {
        if (BindPixelShaderSlot(bAdditive ? s_PixelAdditive : s_Pixel) < 0)
            return e_Technique_Decline;
        SetBlendMode(nMode, true);
    }
    BindDiffuse(p_pContext);
    // Depth tested, not written.
    SetRenderFlags((GetRenderFlags() & ~(e_RenderFlag_DepthTestMask | e_RenderFlag_DepthWrite)) |
                   e_RenderFlag_DepthTestLessEqual);
    SetAlphaTest(1.0f);
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    return e_Technique_Draw;
}

int32_t PositionColorTexScreenTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindShaderSlots(s_Vertex, s_Pixel))
        return e_Technique_Decline;
    BindDiffuse(p_pContext);
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    const float fType = GetTransparencyType(p_pContext);
    // These three types equal their blend mode number, so the cast is enough; another type keeps
    // the current blend mode. The pixel shader is s_Pixel throughout, even for type 2.
    if (fType == 0.0f || fType == 1.0f || fType == 2.0f)
        SetBlendMode(int(fType), true);
    SetAlphaTest(1.0f);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_DepthTestOff);
    return e_Technique_Draw;
}

int32_t PositionColorTexZFadeTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext == nullptr || p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindVertexWithOverride(s_VertexZFade))
        return e_Technique_Decline;
    bool bAdditive = false;
    int32_t nMode = 0;
    if (GetZFadeChoice(GetTransparencyType(p_pContext), &bAdditive, &nMode))
    {
        if (BindPixelShaderSlot(bAdditive ? s_PixelZFadeAdditive : s_PixelZFadeAlpha) < 0)
            return e_Technique_Decline;
        SetBlendMode(nMode, true);
    }
    BindDiffuse(p_pContext);
    // -1 when there are no frame targets; the same value later sets the fade distance to 0.
    const int32_t nDepth = g_pFrameTargets != nullptr ? g_pFrameTargets->Bitmap(e_FrameTarget_Depth) : -1;
    BindClampedBitmap(nDepth, 1, false);
    SetAlphaTest(0.0f);
    // Depth tested, not written.
    SetRenderFlags((GetRenderFlags() & ~(e_RenderFlag_DepthTestMask | e_RenderFlag_DepthWrite)) |
                   e_RenderFlag_DepthTestLessEqual);
    SetVertexShaderConstants(0, GetShaderViewProjection(), 4);
    // Five rows: the inverse view-projection fills floats 0-15 (c0-c3) and float 16 is c4.x, the
    // fade distance. The zero initialiser covers the rest of c4, which is uploaded too.
    float afPixel[5 * 4] = {};
    std::memcpy(afPixel, GetShaderInverseViewProjection(), 16 * sizeof(float));
    // Without the frame's depth there is no scene to fade against: drawn whole.
    afPixel[16] = nDepth >= 0 ? GetGameFloat(p_pContext, e_GameSemantic_ZFadeDistance, 90.0f) : 0.0f;
    SetPixelShaderConstants(0, afPixel, 5);
    return e_Technique_Draw;
}
