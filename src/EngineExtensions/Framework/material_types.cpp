#include "EngineExtensions/Framework/material_types.h"

#include "EngineExtensions/2D/shader_2d.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Framework/pending_techniques.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"

namespace
{
template <PFN_Technique... t_apfnChain> int32_t Chain(STechniqueContext* p_pContext)
{
    static const PFN_Technique s_apChain[] = {t_apfnChain...};
    return RunTechniqueChain(p_pContext, s_apChain, int32_t(sizeof...(t_apfnChain)));
}

// The common tail: the geometry buffer, or at least the depth buffer.
template <PFN_Technique t_pfnFirst> int32_t WithDefaultTail(STechniqueContext* p_pContext)
{
    return Chain<t_pfnFirst, &DefaultNoDiffuseTechnique, &ZPassTechnique, &ShadowTechnique>(p_pContext);
}

int32_t Single(STechniqueContext* p_pContext, PFN_Technique p_pfnTechnique)
{
    return RunTechniqueChain(p_pContext, &p_pfnTechnique, 1);
}

int32_t ChainPlainNoSkin(STechniqueContext* c) { return Single(c, &PlainNoSkinTechnique); }
int32_t ChainStraight(STechniqueContext* c) { return Single(c, &StraightTechnique); }
int32_t ChainPositionColor(STechniqueContext* c) { return Single(c, &PositionColorTechnique); }
int32_t ChainDebugDraw(STechniqueContext* c) { return Single(c, &DebugDrawTechnique); }
int32_t ChainPositionColorTex(STechniqueContext* c) { return Single(c, &PositionColorTexTechnique); }
int32_t Chain2D(STechniqueContext* c) { return Single(c, &Sprite2DTechnique); }
int32_t ChainShadow(STechniqueContext* c) { return Single(c, &ShadowTechnique); }
int32_t ChainNoSkinTexColor(STechniqueContext* c) { return Single(c, &NoSkinTexColorTechnique); }
int32_t ChainBlurContrastDeform(STechniqueContext* c) { return Single(c, &BlurContrastDeformTechnique); }
int32_t ChainDeformWallShield(STechniqueContext* c) { return Single(c, &DeformWallShieldTechnique); }
int32_t ChainDeformExplosion(STechniqueContext* c) { return Single(c, &DeformExplosionTechnique); }
int32_t ChainVolumeFog(STechniqueContext* c) { return Single(c, &VolumeFogDrawTechnique); }
int32_t ChainSky(STechniqueContext* c) { return Single(c, &SkyTechnique); }

struct SRegistrar
{
    SRegistrar() { RegisterGameMaterialTypes(); }
};
SRegistrar s_Registrar;
bool s_bRegistered = false;
} // namespace

int32_t MaterialChainDefault(STechniqueContext* p_pContext)
{
    return Chain<&DefaultNoDiffuseTechnique, &ZPassTechnique, &ShadowTechnique>(p_pContext);
}

int32_t MaterialChainLevelDesign(STechniqueContext* p_pContext)
{
    return Chain<&NormalFromEyeTechnique, &ZPassTechnique, &ShadowTechnique>(p_pContext);
}

int32_t MaterialChainMultiDiffuse(STechniqueContext* p_pContext)
{
    return WithDefaultTail<&MultiDiffuseNormalSpecTechnique>(p_pContext);
}

int32_t MaterialChainDiffuse(STechniqueContext* p_pContext)
{
    return WithDefaultTail<&DiffuseTechnique>(p_pContext);
}

int32_t MaterialChainDeferred(STechniqueContext* p_pContext)
{
    return WithDefaultTail<&DeferredShaderTechnique>(p_pContext);
}

int32_t MaterialChainRainMultiDiffuse(STechniqueContext* p_pContext)
{
    return Chain<&RainMultiDiffuseTechnique, &DiffuseTechnique, &DefaultNoDiffuseTechnique, &ZPassTechnique,
                 &ShadowTechnique>(p_pContext);
}

const SarvelEngine::SMaterialTypeEntry g_GameMaterialTypes[kGameMaterialTypeCount + 1] = {
    {"default", &MaterialChainDefault},
    {"PlainNoSkin", &ChainPlainNoSkin},
    {"LevelDesign", &MaterialChainLevelDesign},
    {"straight", &ChainStraight},
    {"PositionColor", &ChainPositionColor},
    {"DebugDraw", &ChainDebugDraw},
    {"PositionColorTex", &ChainPositionColorTex},
    {"2DShader", &Chain2D},
    {"Shadow", &ChainShadow},
    {"NoSkinTexColor", &ChainNoSkinTexColor},
    {"VertexColorLight", &MaterialChainMultiDiffuse},
    {"MultiDiffuseNormalSpec", &MaterialChainMultiDiffuse},
    {"Diffuse", &MaterialChainDiffuse},
    {"DiffuseNormalSpec", &MaterialChainDiffuse},
    {"DiffuseNormalSpecBloomSkin", &MaterialChainDiffuse},
    {"Deferred", &MaterialChainDeferred},
    {"BlurContrastDeformEffect", &ChainBlurContrastDeform},
    {"Water", &WithDefaultTail<&WaterTechnique>},
    {"WaterSwamp", &WithDefaultTail<&WaterSwampTechnique>},
    {"Grass", &WithDefaultTail<&GrassTechnique>},
    {"Leaf", &WithDefaultTail<&LeavesTechnique>},
    {"LeafWithNormal", &WithDefaultTail<&LeavesWithNormalsTechnique>},
    {"WaterMask", &WithDefaultTail<&WaterMaskTechnique>},
    {"DaridLightShader", &WithDefaultTail<&DaridLightTechnique>},
    {"TeleportShader", &WithDefaultTail<&TeleportTechnique>},
    {"ScrollShader", &WithDefaultTail<&ScrollShaderTechnique>},
    {"AnimShader", &WithDefaultTail<&AnimShaderTechnique>},
    {"DeformWallShield", &ChainDeformWallShield},
    {"DeformExplosion", &ChainDeformExplosion},
    {"RainMultiDiffuse", &MaterialChainRainMultiDiffuse},
    {"VolumeFog", &ChainVolumeFog},
    // A lava material without its bloom map falls back to the default tail
    // rather than vanishing.
    {"Lava", &WithDefaultTail<&LavaTechnique>},
    // The sky dome: drawn behind the level after the composition (its
    // material gives it the transparency type 200).
    {"Sky", &ChainSky},
    {nullptr, nullptr}};

void RegisterGameMaterialTypes()
{
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    SarvelEngine::RegisterMaterialLibrary(g_GameMaterialTypes);
}
