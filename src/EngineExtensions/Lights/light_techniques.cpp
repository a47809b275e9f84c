/*
 * Lights the scene by drawing light volumes, and a screen quad for the sun, into the diffuse and
 * specular light targets. A volume light first marks in the stencil the pixels whose surface it
 * can reach, then shades the marked ones; point and spot lights draw a shadow map and a screen
 * mask in between. The pass number in the context selects the step, and a step that is skipped
 * advances that number itself. The mask in g_ShadowMaskTargets is shared state: the shadow pass
 * acquires it, the light pass reads it, and the closing pass must release it before another light
 * runs.
 */
#include "EngineExtensions/Lights/light_techniques.h"

#include <cmath>
#include <cstring>

#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/pending_techniques.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"

using namespace SarvelEngine;

namespace
{
// Each family keeps its own slots.
struct SFamilyShaders
{
    // The flat pair draws the volume in the stencil passes, where colour writes are off, so only
    // the depth and stencil results of these draws count.
    SVertexShaderSlot m_FlatVertex{"FlatShader"};
    SPixelShaderSlot m_FlatPixel{"FlatShader"};
};

SFamilyShaders s_NegativeAmbient, s_Ambient, s_Specular, s_Diffuse, s_Point, s_Spot;
SVertexShaderSlot s_AmbientVertex("PointLightAmbientShader");
SPixelShaderSlot s_AmbientPixel("PointLightAmbientShader");
// Names the same shader as the ambient slots above, but keeps slots of its own; the two families
// differ in the blend mode that AmbientLightPass sets.
SVertexShaderSlot s_NegativeVertex("PointLightAmbientShader");
SPixelShaderSlot s_NegativePixel("PointLightAmbientShader");
SVertexShaderSlot s_DiffuseVertex("PointLightDiffuseShader");
SPixelShaderSlot s_DiffusePixel("PointLightDiffuseShader");
SVertexShaderSlot s_SpecularVertex("PointLightHighlightShader");
SPixelShaderSlot s_SpecularPixel("PointLightHighlightShader");
SVertexShaderSlot s_PointVertex("PointLightShader");
SPixelShaderSlot s_PointPixel("PointLightShader");
SVertexShaderSlot s_PointShadowVertex("PointLightShadowShader");
SPixelShaderSlot s_PointShadowPixel("PointLightShadowShader");
SVertexShaderSlot s_SpotVertex("SpotLightShader");
SPixelShaderSlot s_SpotPixel("SpotLightTexturedShader");
SVertexShaderSlot s_SpotShadowVertex("SpotLightShadowShader");
SPixelShaderSlot s_SpotShadowPixel("SpotLightTexturedShadowShader");
SVertexShaderSlot s_MaskVertex("ShadowShader");
SPixelShaderSlot s_PointMaskPixel("ShadowParaboloidShader");
SVertexShaderSlot s_SpotMaskVertex("ShadowShader");
SPixelShaderSlot s_SpotMaskPixel("ShadowShader");
SVertexShaderSlot s_DirVertex("DirLightShader");
SPixelShaderSlot s_DirPixel("DirLightShader");
SVertexShaderSlot s_DirShadowVertex("DirLightShadowShader");
SPixelShaderSlot s_DirShadowPixel("DirLightShadowShader");
SVertexShaderSlot s_QuadVertex("ShadowQuadShader");
SPixelShaderSlot s_QuadPixel("ShadowQuadShader");
SPixelShaderSlot s_QuadCascadePixel("ShadowQuadCascadeShader");

// Engine sampler codes (address: device value - 1).
constexpr uint32_t kClamp = 2;
// By the rule above, 0 stands for device value 1 and the clamp's 2 for device value 3.
constexpr uint32_t kWrap = 0;
constexpr uint32_t kPoint = Gpu::e_Filter_Point;
constexpr uint32_t kLinear = Gpu::e_Filter_Linear;
constexpr uint32_t kNoMip = Gpu::e_Filter_None;
// The clouds' texture of the sun: bank 0, texture 741.
constexpr uint32_t kCloudTextureIndex = 741;

// The volumes are wound clockwise seen from outside, as this engine's front
// faces: the stencil's first pass draws the far faces (culling the near,
// clockwise ones), the second the near faces, and the light pass the far
// faces again, so that a camera inside a volume still lights it.
constexpr uint32_t kCullNearFaces = Gpu::e_Cull_CW;
constexpr uint32_t kCullFarFaces = Gpu::e_Cull_CCW;

void Sampler(uint32_t p_nStage, int32_t p_nBitmap, uint32_t p_nAddress, uint32_t p_nFilter)
{
    // Address and filter are set again on each call because the passes use the same stage
    // differently: stage 2 is linear for the specular information and point-sampled for the static
    // shadow cache.
    SetSamplerAddress(p_nStage, p_nAddress, p_nAddress, p_nAddress);
    SetSamplerFilter(p_nStage, p_nFilter, p_nFilter, kNoMip);
    BindBitmap(p_nBitmap, p_nStage);
}

LightsManager* Manager()
{
    return GetLightsManager();
}

int32_t Handle(const STechniqueContext* p_pContext, int32_t p_nRelative)
{
    return GetGameHandle(p_pContext, p_nRelative);
}

void Vector(const STechniqueContext* p_pContext, int32_t p_nRelative, float p_afOut[4])
{
    GetGameVector(p_pContext, p_nRelative, p_afOut);
}

float Float(const STechniqueContext* p_pContext, int32_t p_nRelative)
{
    // A value the item does not have reads as 0.
    return GetTechniqueFloat(p_pContext, GameSemantic(p_nRelative), 0.0f);
}

// Vertex c0-c3: the view-projection times the volume's world matrix (rows).
void UploadVolumeTransform(const STechniqueContext* p_pContext)
{
    SMatrix44 World;
    // The identity stays in place when the item has no world matrix, so the volume is then drawn
    // in its own coordinates.
    SetIdentityMatrix44(&World);
    const int32_t nWorld = GameSemantic(e_LightSemantic_World);
    if (const void* pValue = nWorld >= 0 ? GetTechniqueValue(p_pContext, nWorld) : nullptr)
        std::memcpy(&World, pValue, sizeof(World));
    SMatrix44 Rows;
    // The world matrix is the right-hand factor: a vertex goes through it first and through the
    // view-projection after.
    MultiplyMatrix44(&Rows, GetViewProjectionColumns(), &World);
    SetVertexShaderConstants(0, &Rows.m_af[0][0], 4);
}

uint32_t PassFlags(uint32_t p_nColor, uint32_t p_nDepthTest, bool p_bStencil)
{
    // Starts from the current flags and replaces only colour, depth and stencil bits, with depth
    // writes left off. The alpha test bit is not touched here, so both callers remove it from the
    // result.
    uint32_t n = GetRenderFlags();
    n &= ~(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthWrite | e_RenderFlag_DepthTestMask |
           e_RenderFlag_StencilTest);
    n |= p_nColor | p_nDepthTest;
    if (p_bStencil)
        n |= e_RenderFlag_StencilTest;
    return n;
}

// Colour and depth writes off, depth test less-or-equal, stencil on.
void StencilStates(uint32_t p_nCull, uint32_t p_nFunc, uint32_t p_nPass, uint32_t p_nFail, uint32_t p_nDepthFail,
                   uint32_t p_nReadMask)
{
    SetCullMode(p_nCull);
    SetRenderFlags(PassFlags(0, e_RenderFlag_DepthTestLessEqual, true) & ~e_RenderFlag_AlphaTest);
    // Reference and write mask are both 1, so only the lowest stencil bit changes. The bits of
    // value 2 and 4, which the decals and the sun's shadow quad test, survive the light volumes.
    SetStencilOps(p_nFunc, p_nPass, p_nFail, p_nDepthFail, 1, p_nReadMask, 1);
    SetBlendMode(0, false);
}

int32_t StencilFrontPass(const STechniqueContext* p_pContext, SFamilyShaders& p_Shaders, uint32_t p_nReadMask)
{
    BindVertexShaderSlot(p_Shaders.m_FlatVertex);
    BindPixelShaderSlot(p_Shaders.m_FlatPixel);
    // Draws the far faces. Where the scene lies behind them the depth test passes and the bit
    // becomes 0; where the scene is nearer it fails and the bit becomes 1. For a volume from depth
    // 10 to 20, surfaces at 5 and 15 are marked and one at 30 is not. Each covered pixel is
    // written, so marks of an earlier light do not matter inside this volume.
    StencilStates(kCullNearFaces, Gpu::e_Cmp_Always, Gpu::e_StencilOp_Zero, Gpu::e_StencilOp_Keep,
                  Gpu::e_StencilOp_Replace, p_nReadMask);
    UploadVolumeTransform(p_pContext);
    return e_Technique_Draw;
}

int32_t StencilBackPass(const STechniqueContext* p_pContext, SFamilyShaders& p_Shaders)
{
    BindVertexShaderSlot(p_Shaders.m_FlatVertex);
    BindPixelShaderSlot(p_Shaders.m_FlatPixel);
    // Draws the near faces over pixels still marked 1 and clears those where the scene is nearer.
    // In the example of depths 10 to 20, the surface at 5 hides the near face at 10 and loses its
    // mark, while the one at 15 keeps it. With the camera inside the volume the near faces are not
    // in view, and the marks of the first pass stand.
    StencilStates(kCullFarFaces, Gpu::e_Cmp_Equal, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep,
                  Gpu::e_StencilOp_Zero, 1);
    UploadVolumeTransform(p_pContext);
    return e_Technique_Draw;
}

// The light pass's states: RGB written, depth writes and test off, stencil
// equal to 1 (write mask as given), the blend mode given.
void LightStates(int32_t p_nBlend, uint32_t p_nWriteMask, uint32_t p_nDepthFail)
{
    SetCullMode(kCullNearFaces);
    // With the depth test off, the far faces cover the whole volume on screen even where the scene
    // hides them; the stencil alone decides which pixels are lit. The value 0x7 enables red, green
    // and blue and leaves alpha alone.
    SetRenderFlags(PassFlags(0x7, e_RenderFlag_DepthTestOff, true) & ~e_RenderFlag_AlphaTest);
    SetStencilOps(Gpu::e_Cmp_Equal, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, p_nDepthFail, 1, 1, p_nWriteMask);
    SetBlendMode(p_nBlend, false);
}

void HalfTexel(float p_afOut[4])
{
    // For a back buffer of 1280 x 720 this gives about (0.00039, 0.00069). Only the first two
    // floats are written; the caller fills the rest of the register.
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    p_afOut[0] = w > 0 ? 0.5f / float(w) : 0.0f;
    p_afOut[1] = h > 0 ? 0.5f / float(h) : 0.0f;
}

// c = (position.xyz, range), (colour.xyz, range 2), (half texel, strength),
// then the inverse view-projection.
void PointConstants(const STechniqueContext* p_pContext, float* p_pOut, float p_fStrength)
{
    // Writes exactly 28 floats, seven registers, and the caller must provide that room. Passes
    // that also need the camera put it in c0 and hand over the array from c1 on.
    float afPosition[4], afColor[4];
    Vector(p_pContext, e_LightSemantic_Position, afPosition);
    Vector(p_pContext, e_LightSemantic_Color, afColor);
    std::memcpy(p_pOut, afPosition, 3 * sizeof(float));
    p_pOut[3] = Float(p_pContext, e_LightSemantic_Range);
    std::memcpy(p_pOut + 4, afColor, 3 * sizeof(float));
    p_pOut[7] = Float(p_pContext, e_LightSemantic_Range2);
    HalfTexel(p_pOut + 8);
    p_pOut[10] = p_fStrength;
    // Callers pass arrays without initial values, so the unused float has to be set as well.
    p_pOut[11] = 0.0f;
    std::memcpy(p_pOut + 12, GetShaderInverseViewProjection(), 16 * sizeof(float));
}

SShadowLight* RecordOf(const STechniqueContext* p_pContext)
{
    // The item carries the index of its light, which leads to the shadow record. The result can be
    // null and is tested before use, in DirLightShadowQuadPass by its caller.
    return Manager()->GetShadowLight(Handle(p_pContext, e_LightSemantic_Index));
}

// A point or spot light pass is shadowed while its shadow-map pass holds the mask.
bool HoldsShadowMask(const STechniqueContext* p_pContext)
{
    // Both parts are needed: the mask target can be gone after a failed shadow pass even though
    // the light itself still counts as shadowed.
    return g_ShadowMaskTargets.m_pMask != nullptr && IsLightItemShadowed(p_pContext, true);
}

// The strength of a light's shadow in its light pass: 0 (no shadow) unless
// the light's mask was drawn.
float ShadowStrength(const STechniqueContext* p_pContext, const SShadowLight* p_pRecord)
{
    // The strength goes to the shader as a constant, so a null record or a missing mask has to
    // become 0 here.
    return p_pRecord != nullptr && HoldsShadowMask(p_pContext) ? p_pRecord->m_fRenderStrength : 0.0f;
}

// The map and the blur drawn inside a light's run leave the device's render
// flags apart from what the state cache holds: the flags are cleared and set
// again so that every one of them reaches the device.
void ResyncRenderFlags()
{
    // After this the cached flags are 0. A caller that wants to keep flags must read them with
    // GetRenderFlags first and set them afterwards.
    SetRenderFlags(0);
}

// The shadowed light passes: the mask blurred, then read on the given unit.
void BindShadowMask(uint32_t p_nStage)
{
    // The blur is a draw of its own, so the light passes call this before they set their shaders,
    // viewport, render flags and targets; called later, it would disturb them.
    BlurShadowMask();
    const SPooledRenderTarget* pMask = GetBlurredShadowMask();
    Sampler(p_nStage, pMask != nullptr ? pMask->m_nBitmap : -1, kClamp, kLinear);
}

// The ambient and negative ambient light pass (into the bound target).
int32_t AmbientLightPass(const STechniqueContext* p_pContext, SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel,
                         bool p_bNegative)
{
    BindVertexShaderSlot(p_Vertex);
    BindPixelShaderSlot(p_Pixel);
    // Mode 2 adds the light to the target; the negative family uses mode 3. No shadow takes part,
    // hence the strength of 0 below.
    LightStates(p_bNegative ? 3 : 2, 0, Gpu::e_StencilOp_Keep);
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    UploadVolumeTransform(p_pContext);
    float afPixel[7 * 4];
    PointConstants(p_pContext, afPixel, 0.0f);
    SetPixelShaderConstants(0, afPixel, 7);
    return e_Technique_Draw;
}

// Stencil front, stencil back, then one light pass; -1 after.
int32_t ThreePassTechnique(STechniqueContext* p_pContext, SFamilyShaders& p_Shaders,
                           int32_t (*p_pfnLight)(const STechniqueContext*))
{
    switch (p_pContext->m_nPass)
    {
    // The first pass compares with Always, so the read mask of 0 has no influence on it.
    case 0: return StencilFrontPass(p_pContext, p_Shaders, 0);
    case 1: return StencilBackPass(p_pContext, p_Shaders);
    case 2: return p_pfnLight(p_pContext);
    default: return e_Technique_NoPass;
    }
}

int32_t PointLightAmbientLightPass(const STechniqueContext* p_pContext)
{
    return AmbientLightPass(p_pContext, s_AmbientVertex, s_AmbientPixel, false);
}

int32_t PointLightNegativeAmbientLightPass(const STechniqueContext* p_pContext)
{
    return AmbientLightPass(p_pContext, s_NegativeVertex, s_NegativePixel, true);
}

int32_t PointLightSpecularLightPass(const STechniqueContext* p_pContext)
{
    BindVertexShaderSlot(s_SpecularVertex);
    BindPixelShaderSlot(s_SpecularPixel);
    LightStates(2, 0, Gpu::e_StencilOp_Keep);
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    // The ambient and diffuse variants draw into whatever target is bound, while this one binds
    // the specular target itself.
    SetBitmapRenderTarget(Manager()->m_nSpecularLight, 0, 0, -1);
    UploadVolumeTransform(p_pContext);
    float afPixel[8 * 4];
    // The camera takes c0 and moves the shared point constants to c1-c7, so eight registers are
    // sent where the ambient and diffuse passes send seven.
    GetCameraPosition(afPixel);
    PointConstants(p_pContext, afPixel + 4, 0.0f);
    SetPixelShaderConstants(0, afPixel, 8);
    return e_Technique_Draw;
}

int32_t PointLightDiffuseLightPass(const STechniqueContext* p_pContext)
{
    BindVertexShaderSlot(s_DiffuseVertex);
    BindPixelShaderSlot(s_DiffusePixel);
    LightStates(2, 1, Gpu::e_StencilOp_Zero);
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    Sampler(1, Handle(p_pContext, e_LightSemantic_Normals), kClamp, kLinear);
    UploadVolumeTransform(p_pContext);
    float afPixel[7 * 4];
    PointConstants(p_pContext, afPixel, 0.0f);
    SetPixelShaderConstants(0, afPixel, 7);
    return e_Technique_Draw;
}

int32_t PointLightLightPass(STechniqueContext* p_pContext)
{
    // Decided once, before the blur, and used for the shader pair, the flags and the mask alike;
    // the shadow shaders must not run without the mask on stage 3.
    const bool bShadowed = HoldsShadowMask(p_pContext);
    if (bShadowed)
        BindShadowMask(3);
    BindVertexShaderSlot(bShadowed ? s_PointShadowVertex : s_PointVertex);
    BindPixelShaderSlot(bShadowed ? s_PointShadowPixel : s_PointPixel);
    // The mask pass set the viewport to the size of the mask, so the full back buffer has to be
    // set again before lighting.
    SetEngineViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight());
    // The stencil switch stays as the stencil passes left it.
    SetCullMode(kCullNearFaces);
    // Read before ResyncRenderFlags, which would leave 0 here and lose the stencil switch together
    // with the other kept flags.
    uint32_t nFlags = GetRenderFlags();
    nFlags &= ~(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthWrite | e_RenderFlag_DepthTestMask |
                e_RenderFlag_AlphaTest);
    if (bShadowed)
        ResyncRenderFlags();
    SetRenderFlags(nFlags | 0x7 | e_RenderFlag_DepthTestOff);
    SetStencilOps(Gpu::e_Cmp_Equal, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 1, 1, 1);
    SetBlendMode(2, false);
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kWrap, kPoint);
    Sampler(1, Handle(p_pContext, e_LightSemantic_Normals), kWrap, kPoint);
    Sampler(2, Handle(p_pContext, e_LightSemantic_SpecularInfo), kWrap, kLinear);
    // Diffuse and specular light are written in one draw, to targets 0 and 1. They are bound here
    // because the blur and the mask pass use other targets.
    SetBitmapRenderTarget(Manager()->m_nDiffuseLight, 0, 0, -1);
    SetBitmapRenderTarget(Manager()->m_nSpecularLight, 1, 0, -1);
    UploadVolumeTransform(p_pContext);
    const SShadowLight* pRecord = RecordOf(p_pContext);
    float afPixel[8 * 4];
    GetCameraPosition(afPixel);
    PointConstants(p_pContext, afPixel + 4, ShadowStrength(p_pContext, pRecord));
    SetPixelShaderConstants(0, afPixel, 8);
    return e_Technique_Draw;
}

int32_t SpotLightLightPass(STechniqueContext* p_pContext)
{
    const bool bShadowed = HoldsShadowMask(p_pContext);
    // The mask goes to stage 4, not 3 as for point lights, because stage 3 holds the texture the
    // spot light projects.
    if (bShadowed)
        BindShadowMask(4);
    if (bShadowed ? !BindShaderSlots(s_SpotShadowVertex, s_SpotShadowPixel) : !BindShaderSlots(s_SpotVertex, s_SpotPixel))
        return e_Technique_Decline;
    if (bShadowed)
    {
        // A shadowed light comes here from its mask pass, which changed the viewport and drew a
        // map, so both viewport and flags are set anew before LightStates.
        SetEngineViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight());
        ResyncRenderFlags();
    }
    LightStates(2, 0, Gpu::e_StencilOp_Keep);
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    Sampler(1, Handle(p_pContext, e_LightSemantic_Normals), kClamp, kPoint);
    Sampler(2, Handle(p_pContext, e_LightSemantic_SpecularInfo), kClamp, kLinear);
    BindTexture(Handle(p_pContext, e_LightSemantic_SpotTexture), 3);
    SetSamplerAddress(3, kClamp, kClamp, kClamp);
    SetSamplerFilter(3, kLinear, kLinear, kNoMip);
    SetBitmapRenderTarget(Manager()->m_nDiffuseLight, 0, 0, -1);
    SetBitmapRenderTarget(Manager()->m_nSpecularLight, 1, 0, -1);
    UploadVolumeTransform(p_pContext);
    const SShadowLight* pRecord = RecordOf(p_pContext);
    float afPixel[14 * 4] = {};
    GetCameraPosition(afPixel);
    Vector(p_pContext, e_LightSemantic_Position, afPixel + 4);
    Vector(p_pContext, e_LightSemantic_Color, afPixel + 8);
    Vector(p_pContext, e_LightSemantic_Direction, afPixel + 12);
    // Set after the direction, whose four floats fill the same register; the other way round the
    // strength would be overwritten.
    afPixel[15] = ShadowStrength(p_pContext, pRecord);
    afPixel[16] = Float(p_pContext, e_LightSemantic_Range2);
    afPixel[17] = Float(p_pContext, e_LightSemantic_Range);
    // Half of the full cone angle is taken, so that the shader can compare it with the cosine of
    // an angle from the axis: a cone of 90 degrees gives cos(45) = 0.707. A wider cone gives a
    // smaller cosine. The angles are in radians, as std::cos expects.
    afPixel[18] = std::cos(Float(p_pContext, e_LightSemantic_ConeAngle2) * 0.5f);
    afPixel[19] = std::cos(Float(p_pContext, e_LightSemantic_ConeAngle1) * 0.5f);
    HalfTexel(afPixel + 20);
    std::memcpy(afPixel + 24, GetShaderInverseViewProjection(), 16 * sizeof(float));
    // Without a spot projection c10-c13 keep the zeros of the array.
    const int32_t nSpot = GameSemantic(e_LightSemantic_SpotProjection);
    if (const void* pValue = nSpot >= 0 ? GetTechniqueValue(p_pContext, nSpot) : nullptr)
        std::memcpy(afPixel + 40, pValue, 16 * sizeof(float));
    SetPixelShaderConstants(0, afPixel, 14);
    return e_Technique_Draw;
}

// Pass 2 of the point and spot lights: the light's map, then its screen
// mask inside the volume (red: 1 lit, 0 in shadow). An unshadowed light, or
// one left without a mask or its shaders, goes on to its light pass now.
int32_t ShadowMapPass(STechniqueContext* p_pContext, int32_t (*p_pfnLight)(STechniqueContext*), bool p_bPoint)
{
    // The strength is tested here too: a light whose shadow has faded to 0 needs neither a map nor
    // a mask.
    SShadowLight* pRecord = IsLightItemShadowed(p_pContext, true) ? RecordOf(p_pContext) : nullptr;
    if (pRecord != nullptr)
    {
        // The order matters: the map is drawn, its values are stored on the item, and only then
        // are the handles, vectors and matrix below read from the same context.
        pRecord->RenderShadowMap();
        pRecord->SetShadowItemValues(p_pContext);
        AcquireShadowMaskTargets();
        const bool bShaders = p_bPoint ? BindShaderSlots(s_MaskVertex, s_PointMaskPixel)
                                       : BindShaderSlots(s_SpotMaskVertex, s_SpotMaskPixel);
        if (g_ShadowMaskTargets.m_pMask == nullptr || !bShaders)
        {
            // Releasing the mask makes HoldsShadowMask false, so the light pass called below picks
            // the shaders without shadows instead of reading a mask that was not drawn.
            ReleaseShadowMaskTargets();
            pRecord = nullptr;
        }
    }
    if (pRecord == nullptr)
    {
        // The light is drawn in this call, so pass 2 is counted as 3. The next call then arrives
        // as pass 4 and ends the technique instead of lighting the volume a second time.
        ++p_pContext->m_nPass;
        return p_pfnLight(p_pContext);
    }
    const bool bCache = pRecord->m_pStaticCache != nullptr && pRecord->m_pStaticCache->m_pTarget != nullptr;
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    Sampler(1, Handle(p_pContext, 28), kClamp, kPoint);
    if (bCache)
        Sampler(2, Handle(p_pContext, 30), kClamp, kPoint);
    const SPooledRenderTarget* pMask = g_ShadowMaskTargets.m_pMask;
    SetBitmapRenderTarget(pMask->m_nBitmap, 0, 0, -1);
    // Target 1 is emptied because an earlier light may have left its specular target there, and
    // the mask shader must not draw into it.
    SetBitmapRenderTarget(-1, 1, 0, -1);
    SetEngineViewport(0, 0, pMask->m_nWidth, pMask->m_nHeight);
    // The starting value counts for pixels the volume does not draw: a point light's mask starts
    // at 0, in shadow, and a spot light's at 1, lit. The blur then mixes this value in along the
    // edge of the volume.
    if (p_bPoint)
        ClearRenderTarget(1, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    else
        ClearRenderTarget(1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0);
    float afPixel[13 * 4] = {};
    const int32_t nMatrix = GameSemantic(56);
    if (const void* pValue = GetTechniqueValue(p_pContext, nMatrix))
        std::memcpy(afPixel + 4, pValue, 16 * sizeof(float));
    // The matrix fills c1-c4, the two vectors c5 and c6, and c7 holds two floats and the half
    // texel. The inverse view-projection follows in c8-c11.
    Vector(p_pContext, 50, afPixel + 20);
    Vector(p_pContext, 51, afPixel + 24);
    afPixel[28] = Float(p_pContext, 52);
    afPixel[29] = Float(p_pContext, 54);
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    // The half texel for a point light belongs to a size of 0.6 of the back buffer: a width of
    // 1920 becomes 1152 and gives 0.5 / 1152 = 0.00043. For a spot light the full 1920 counts.
    const float fScale = p_bPoint ? 0.6f : 1.0f;
    const int32_t tw = int32_t(float(w) * fScale), th = int32_t(float(h) * fScale);
    afPixel[30] = tw > 0 ? 0.5f / float(tw) : 0.0f;
    afPixel[31] = th > 0 ? 0.5f / float(th) : 0.0f;
    std::memcpy(afPixel + 32, GetShaderInverseViewProjection(), 16 * sizeof(float));
    // Tells the shader whether stage 2 holds a static cache: without one that stage is not bound
    // above, and the large value is sent.
    afPixel[48] = bCache ? 0.0f : 1000000.0f;
    SetPixelShaderConstants(0, afPixel, 13);
    UploadVolumeTransform(p_pContext);
    SetCullMode(kCullNearFaces);
    // Read before the flags are cleared by the next call, so that the bits not replaced below are
    // kept.
    uint32_t nFlags = GetRenderFlags();
    ResyncRenderFlags();
    nFlags &= ~(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthWrite | e_RenderFlag_DepthTestMask |
                e_RenderFlag_AlphaTest);
    SetRenderFlags(nFlags | 0x7 | e_RenderFlag_DepthTestOff | e_RenderFlag_StencilTest);
    // Only pixels the two stencil passes left at 1 are drawn. Each outcome is Keep, so the marks
    // are still there for the light pass that follows.
    SetStencilOps(Gpu::e_Cmp_Equal, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 1, 1,
                  p_bPoint ? 1u : 0u);
    SetBlendMode(0, false);
    SetAlphaTest(0.0f);
    return e_Technique_Draw;
}

int32_t DirLightLightPass(STechniqueContext* p_pContext)
{
    // Shadowed while the shadow-quad pass holds the mask.
    const bool bShadowed = g_ShadowMaskTargets.m_pMask != nullptr;
    if (bShadowed ? !BindShaderSlots(s_DirShadowVertex, s_DirShadowPixel) : !BindShaderSlots(s_DirVertex, s_DirPixel))
        return e_Technique_Decline;
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    Sampler(1, Handle(p_pContext, e_LightSemantic_Normals), kClamp, kPoint);
    Sampler(2, Handle(p_pContext, e_LightSemantic_SpecularInfo), kClamp, kLinear);
    if (bShadowed)
    {
        // One map without cascades is read blurred, the cascades' mask as drawn.
        const SShadowLight* pRecord = RecordOf(p_pContext);
        // A null record is treated like cascades: the mask is then read as drawn, without the
        // blur.
        const bool bCascades = pRecord == nullptr || pRecord->m_bCascades;
        if (!bCascades)
            BlurShadowMask();
        const SPooledRenderTarget* pMask = bCascades ? g_ShadowMaskTargets.m_pMask : GetBlurredShadowMask();
        Sampler(3, pMask->m_nBitmap, kClamp, kLinear);
        // The clouds' scrolling texture (the default texture when the banks
        // have none).
        BindBankZeroTexture(kCloudTextureIndex, 4, true);
        SetEngineViewport(0, 0, GetBackBufferWidth(), GetBackBufferHeight());
    }
    float afPixel[14 * 4] = {};
    GetCameraPosition(afPixel);
    float afAmbient[4], afSecondary[4];
    GetAmbientColor(afAmbient);
    GetSecondaryAmbientColor(afSecondary);
    // The difference is sent in c1 and the secondary colour itself in c12, so the sum of both
    // registers is the ambient colour: 0.5 and 0.2 are sent as 0.3 and 0.2.
    for (int k = 0; k < 4; ++k)
        afPixel[4 + k] = afAmbient[k] - afSecondary[k];
    static const int32_t kSlots[3][2] = {{e_LightSemantic_Direction, e_LightSemantic_Color},
                                         {e_LightSemantic_Direction1, e_LightSemantic_Color1},
                                         {e_LightSemantic_Direction2, e_LightSemantic_Color2}};
    for (int s = 0; s < 3; ++s)
    {
        // Each light takes two registers, the reversed direction and then the colour: c2-c3, c4-c5
        // and c6-c7. The inverse view-projection has to start at c8, float 32.
        float* pDirection = afPixel + 8 + 8 * s;
        Vector(p_pContext, kSlots[s][0], pDirection);
        for (int k = 0; k < 4; ++k)
            pDirection[k] = -pDirection[k];
        Vector(p_pContext, kSlots[s][1], pDirection + 4);
    }
    std::memcpy(afPixel + 32, GetShaderInverseViewProjection(), 16 * sizeof(float));
    std::memcpy(afPixel + 48, afSecondary, sizeof(afSecondary));
    // Keeps only the fraction, so the clouds' phase runs from 0 to 1 and starts again after about
    // 333 units of engine time. At time 500 the product is 1.5 and 0.5 is sent.
    const float fTime = GetEngineTime() * 0.003f;
    afPixel[52] = fTime - std::floor(fTime);
    afPixel[53] = GetLightEnvironment().m_fCloudShade * 2.0f;
    SetPixelShaderConstants(0, afPixel, 14);
    float afVertex[4] = {0, 0, 0, 0};
    HalfTexel(afVertex);
    SetVertexShaderConstants(0, afVertex, 1);
    SetBitmapRenderTarget(Manager()->m_nDiffuseLight, 0, 0, -1);
    SetBitmapRenderTarget(Manager()->m_nSpecularLight, 1, 0, -1);
    // Mode 0 replaces what is in the light targets, whereas point and spot lights add to it with
    // mode 2. Light drawn there before the sun would be lost under the quad.
    SetBlendMode(0, false);
    SetCullMode(Gpu::e_Cull_None);
    uint32_t nFlags = GetRenderFlags();
    // The stencil test is removed too, because the sun lights the whole screen and not only pixels
    // marked by a volume.
    nFlags &= ~(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthWrite | e_RenderFlag_DepthTestMask |
                e_RenderFlag_StencilTest | e_RenderFlag_AlphaTest);
    SetRenderFlags(nFlags | 0x7 | e_RenderFlag_DepthTestOff);
    return e_Technique_Draw;
}

// Pass 0 of a shadowed sun: its maps, then the screen's shadow mask (red:
// 1 lit, 0 in shadow) where stencil bit 2 is clear.
int32_t DirLightShadowQuadPass(STechniqueContext* p_pContext)
{
    // Not tested for null here: DirLightTechnique comes this way only after IsLightItemShadowed
    // has found a record with a depth target.
    SShadowLight* pRecord = RecordOf(p_pContext);
    pRecord->RenderShadowMap();
    AcquireShadowMaskTargets();
    if (g_ShadowMaskTargets.m_pMask == nullptr ||
        !BindShaderSlots(s_QuadVertex, pRecord->m_bCascades ? s_QuadCascadePixel : s_QuadPixel))
    {
        ReleaseShadowMaskTargets();
        return e_Technique_NoPass;
    }
    Sampler(0, Handle(p_pContext, e_LightSemantic_Depth), kClamp, kPoint);
    for (int k = 0; k < 3; ++k)
    {
        const SPooledRenderTarget* pMap = pRecord->m_apColorTargets[k];
        // A cascade without a map passes -1, so its stage does not keep a texture from an earlier
        // draw.
        Sampler(uint32_t(1 + k), pMap != nullptr ? pMap->m_nBitmap : -1, kClamp, kPoint);
        SetSamplerMaxAnisotropy(uint32_t(1 + k), 1.0f);
    }
    float afPixel[29 * 4] = {};
    // c0: the shadow's strength (how dark a full shadow is).
    afPixel[0] = pRecord->m_fRenderStrength;
    for (int k = 0; k < 3; ++k)
    {
        // Each cascade takes 24 floats, six registers: the matrix, the eye, then the near and far
        // distances. Cascade 1 starts at float 28, which is c7, and cascade 2 at c13, so c19 is
        // the first register free for the direction.
        float* p = afPixel + 4 + 24 * k;
        std::memcpy(p, &pRecord->m_aShaderMatrices[k], 16 * sizeof(float));
        pRecord->GetCascadeEye(p + 16, k);
        p[20] = pRecord->m_afRenderNear[k];
        p[21] = pRecord->m_afRenderFar[k];
    }
    std::memcpy(afPixel + 76, pRecord->m_afRenderDirection, 4 * sizeof(float));
    std::memcpy(afPixel + 80, GetShaderInverseViewProjection(), 16 * sizeof(float));
    for (int k = 0; k < 3; ++k)
        afPixel[96 + k] = ShadowSplitDepth(pRecord->m_afRenderSplit[k]);
    // The fourth value lies 200 before the end of the last cascade: a last split of 1000 gives the
    // depth at 800. The subtraction is done on the distance, before the conversion to depth.
    afPixel[99] = ShadowSplitDepth(pRecord->m_afRenderSplit[2] - 200.0f);
    if (pRecord->m_bCascades)
    {
        const SPooledRenderTarget* pMap = pRecord->m_apColorTargets[0];
        // One sample in the middle and three around it, about 120 degrees apart and 0.9 texels
        // away. With a map 1024 wide, s is 0.00088. The width of the first map serves for each
        // cascade, and without cascades c25-c28 stay 0.
        const float s = pMap != nullptr && pMap->m_nWidth > 0 ? 0.9f / float(pMap->m_nWidth) : 0.0f;
        static const float kOffsets[4][2] = {{0.0f, 0.0f}, {0.0f, -1.0f}, {-0.87f, 0.5f}, {0.87f, 0.5f}};
        for (int i = 0; i < 4; ++i)
        {
            afPixel[100 + 4 * i] = kOffsets[i][0] * s;
            afPixel[101 + 4 * i] = kOffsets[i][1] * s;
        }
    }
    SetPixelShaderConstants(0, afPixel, 29);
    float afVertex[4] = {0, 0, 0, 0};
    HalfTexel(afVertex);
    SetVertexShaderConstants(0, afVertex, 1);
    SetBitmapRenderTarget(g_ShadowMaskTargets.m_pMask->m_nBitmap, 0, 0, -1);
    SetBitmapRenderTarget(-1, 1, 0, -1);
    SetEngineViewport(0, 0, g_ShadowMaskTargets.m_pMask->m_nWidth, g_ShadowMaskTargets.m_pMask->m_nHeight);
    // Starts the mask as lit, so pixels the stencil test below rejects receive the sun without a
    // shadow.
    ClearRenderTarget(1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0);
    SetBlendMode(0, false);
    SetCullMode(Gpu::e_Cull_None);
    uint32_t nFlags = GetRenderFlags();
    nFlags &= ~(e_RenderFlag_DepthWrite | e_RenderFlag_StencilTest | e_RenderFlag_DepthTestMask | 0x1u |
                e_RenderFlag_AlphaTest);
    SetRenderFlags(nFlags | 0x1u | e_RenderFlag_DepthTestOff);
    SetRenderFlags(GetRenderFlags() | e_RenderFlag_StencilTest);
    // A stencil of 1 gives 1 & 4 = 0 and is drawn; a stencil of 5 gives 4 and is skipped. The
    // write mask of 0 protects the stencil, and pass 1 of DirLightTechnique sets it back.
    SetStencilOps(Gpu::e_Cmp_NotEqual, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 4, 4, 0);
    return e_Technique_Draw;
}

int32_t Chain(STechniqueContext* p_pContext, PFN_Technique p_pfnLight)
{
    // The light chains differ only in this first entry; the other three techniques and their order
    // are common to them.
    const PFN_Technique aChain[4] = {p_pfnLight, &DefaultNoDiffuseTechnique, &ZPassTechnique, &ShadowTechnique};
    return RunTechniqueChain(p_pContext, aChain, 4);
}
} // namespace

bool IsLightItemShadowed(const STechniqueContext* p_pContext, bool p_bTestStrength)
{
    // Requires a record with shadows enabled and a first depth target, since there is no map to
    // draw into otherwise.
    const SShadowLight* pRecord = RecordOf(p_pContext);
    if (pRecord == nullptr || !pRecord->m_bShadowsEnabled || pRecord->m_apDepthTargets[0] == nullptr)
        return false;
    // Point and spot lights ask for this test. The sun does not, so at strength 0 it still draws
    // its mask and sends that strength to the shader.
    if (p_bTestStrength && pRecord->m_fRenderStrength <= 0.0f)
        return false;
    float afColor[4];
    Vector(p_pContext, e_LightSemantic_Color, afColor);
    // A black light adds nothing to the targets, so the cost of a map and a mask is spared.
    return afColor[0] + afColor[1] + afColor[2] != 0.0f;
}

int32_t PointLightNegativeAmbientTechnique(STechniqueContext* p_pContext)
{
    // The three techniques built on ThreePassTechnique differ in their flat shader slots and in
    // the light pass they hand over.
    return ThreePassTechnique(p_pContext, s_NegativeAmbient, &PointLightNegativeAmbientLightPass);
}

int32_t PointLightAmbientTechnique(STechniqueContext* p_pContext)
{
    return ThreePassTechnique(p_pContext, s_Ambient, &PointLightAmbientLightPass);
}

int32_t PointLightSpecularTechnique(STechniqueContext* p_pContext)
{
    return ThreePassTechnique(p_pContext, s_Specular, &PointLightSpecularLightPass);
}

int32_t PointLightDiffuseTechnique(STechniqueContext* p_pContext)
{
    switch (p_pContext->m_nPass)
    {
    case 0:
        BindVertexShaderSlot(s_Diffuse.m_FlatVertex);
        BindPixelShaderSlot(s_Diffuse.m_FlatPixel);
        // One pass draws both sides of the volume and marks a pixel when either face lies behind
        // the scene. In a volume from 10 to 20, a surface at 15 is marked by the far face, while
        // one at 30 hides neither face and gets no mark.
        StencilStates(Gpu::e_Cull_None, Gpu::e_Cmp_Always, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep,
                      Gpu::e_StencilOp_Replace, 0);
        UploadVolumeTransform(p_pContext);
        return e_Technique_Draw;
    case 1: return PointLightDiffuseLightPass(p_pContext);
    default: return e_Technique_NoPass;
    }
}

int32_t PointLightTechnique(STechniqueContext* p_pContext)
{
    switch (p_pContext->m_nPass)
    {
    case 0:
    {
        if (!BindShaderSlots(s_Point.m_FlatVertex, s_Point.m_FlatPixel))
            return e_Technique_NoPass;
        StencilStates(kCullNearFaces, Gpu::e_Cmp_Always, Gpu::e_StencilOp_Zero, Gpu::e_StencilOp_Keep,
                      Gpu::e_StencilOp_Replace, 1);
        // The light pass binds both light targets again.
        RestoreBackBuffer();
        // Target 1 is emptied so that the previous light's specular target is not bound during the
        // stencil passes.
        SetBitmapRenderTarget(-1, 1, 0, -1);
        UploadVolumeTransform(p_pContext);
        return 2;
    }
    case 1: return StencilBackPass(p_pContext, s_Point);
    // Either draws the mask, with the light following in pass 3, or lights at once and moves the
    // pass number on.
    case 2: return ShadowMapPass(p_pContext, &PointLightLightPass, true);
    case 3: return PointLightLightPass(p_pContext);
    default:
        // Closing pass: the mask has been read by now and must go, or the next light would find it
        // and take it for its own.
        if (g_ShadowMaskTargets.m_pMask != nullptr)
            ReleaseShadowMaskTargets();
        return e_Technique_NoPass;
    }
}

int32_t SpotLightTechnique(STechniqueContext* p_pContext)
{
    switch (p_pContext->m_nPass)
    {
    case 0:
        if (!BindShaderSlots(s_Spot.m_FlatVertex, s_Spot.m_FlatPixel))
            return e_Technique_Decline;
        StencilStates(kCullNearFaces, Gpu::e_Cmp_Always, Gpu::e_StencilOp_Zero, Gpu::e_StencilOp_Keep,
                      Gpu::e_StencilOp_Replace, 0);
        UploadVolumeTransform(p_pContext);
        return e_Technique_Draw;
    case 1:
        // Checked here because StencilBackPass binds the same slots without looking at the result.
        if (!BindShaderSlots(s_Spot.m_FlatVertex, s_Spot.m_FlatPixel))
            return e_Technique_Decline;
        return StencilBackPass(p_pContext, s_Spot);
    case 2: return ShadowMapPass(p_pContext, &SpotLightLightPass, false);
    case 3: return SpotLightLightPass(p_pContext);
    default:
        if (g_ShadowMaskTargets.m_pMask != nullptr)
            ReleaseShadowMaskTargets();
        return e_Technique_NoPass;
    }
}

int32_t DirLightTechnique(STechniqueContext* p_pContext)
{
    switch (p_pContext->m_nPass)
    {
    case 0:
        // The late geometry goes into the geometry buffer before anything of
        // the sun: drawn between the shadow quad and the light it lost the
        // models and the point lights after it.
        DrawLateGeometry();
        // The shadow quad; an unshadowed sun goes straight to its light.
        if (IsLightItemShadowed(p_pContext, false))
            return DirLightShadowQuadPass(p_pContext);
        // The light is drawn in this call, so the number moves from 0 to 1 and the next call, pass
        // 2, ends the technique.
        ++p_pContext->m_nPass;
        return DirLightLightPass(p_pContext);
    case 1:
        // The quad's stencil test would otherwise keep the sun's light off the pixels that hold
        // the bit of value 4.
        SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_StencilTest);
        // The shadow quad left stencil writes masked off; the frame's stencil
        // clears need them back.
        SetStencilOps(Gpu::e_Cmp_Always, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, Gpu::e_StencilOp_Keep, 0,
                      0xFFFFFFFFu, 0xFFFFFFFFu);
        return DirLightLightPass(p_pContext);
    default:
        // An unshadowed sun never acquired a mask, hence the test before the release.
        if (g_ShadowMaskTargets.m_pMask != nullptr)
            ReleaseShadowMaskTargets();
        return e_Technique_NoPass;
    }
}

int32_t LightChainSun(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &DirLightTechnique);
}

int32_t LightChainPoint(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &PointLightTechnique);
}

int32_t LightChainAmbient(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &PointLightAmbientTechnique);
}

int32_t LightChainNegativeAmbient(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &PointLightNegativeAmbientTechnique);
}

int32_t LightChainDiffuse(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &PointLightDiffuseTechnique);
}

int32_t LightChainSpecular(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &PointLightSpecularTechnique);
}

int32_t LightChainSpot(STechniqueContext* p_pContext)
{
    return Chain(p_pContext, &SpotLightTechnique);
}
