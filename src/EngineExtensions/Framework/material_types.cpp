/*
 * Turns material type names into render functions and gives node overrides materials of their own.
 * Each render function hands its context to RunTechniqueChain with a fixed list of techniques; a
 * table pairs these functions with names and goes to the engine once, normally from a static
 * initialiser. Separately, GetNodeOverrideMaterial maps an instance's override to a cached
 * material whose type is the override's function; that cache is shared by all callers and guarded
 * by a mutex. Function addresses serve as type identities here, so which chains share one function
 * matters.
 */
#include "EngineExtensions/Framework/material_types.h"

#include <cstring>
#include <mutex>

#include "EngineExtensions/2D/shader_2d.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Framework/pending_techniques.h"
#include "EngineExtensions/ZPass/zpass_shaders.h"
#include "render/engine/material.h"
#include "scene/instances/sarvel_instance.h"

namespace
{
// The techniques are template arguments, so each instantiation is an ordinary function without
// captured state, and its address fits the plain function pointer of the type table. The list is
// built once per instantiation, and its length comes from the pack, so the two cannot disagree.
template <PFN_Technique... t_apfnChain> int32_t Chain(STechniqueContext* p_pContext)
{
    static const PFN_Technique s_apChain[] = {t_apfnChain...};
    return RunTechniqueChain(p_pContext, s_apChain, int32_t(sizeof...(t_apfnChain)));
}

// The common tail: the geometry buffer, or at least the depth buffer.
template <PFN_Technique t_pfnFirst> int32_t WithDefaultTail(STechniqueContext* p_pContext)
{
    // WithDefaultTail<&WaterTechnique> tries four techniques: water, DefaultNoDiffuse, ZPass,
    // Shadow. If water answers 0 and DefaultNoDiffuse answers 1, the result is 1 and the last two
    // are not called.
    return Chain<t_pfnFirst, &DefaultNoDiffuseTechnique, &ZPassTechnique, &ShadowTechnique>(p_pContext);
}

int32_t Single(STechniqueContext* p_pContext, PFN_Technique p_pfnTechnique)
{
    // The address of the parameter serves as a one-element array; it only has to live until the
    // chain returns. Going through the chain runner turns a decline (0) into -1, the answer of
    // every exhausted chain.
    return RunTechniqueChain(p_pContext, &p_pfnTechnique, 1);
}

// The wrappers from here to ChainSky have no tail: when their one technique declines, the pass
// ends with -1 and no depth or shadow technique steps in.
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
// A constant initialiser takes effect before any constructor of a static object runs, so the true
// that s_Registrar stores through RegisterGameMaterialTypes is not reset by this later
// declaration.
bool s_bRegistered = false;
} // namespace

int32_t MaterialChainDefault(STechniqueContext* p_pContext)
{
    // The tail itself, spelled out: going through WithDefaultTail would put
    // DefaultNoDiffuseTechnique in the list twice.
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
    // Two steps of fallback before depth only: without the rain technique the part is tried as
    // plain diffuse, then without its diffuse texture technique.
    return Chain<&RainMultiDiffuseTechnique, &DiffuseTechnique, &DefaultNoDiffuseTechnique, &ZPassTechnique,
                 &ShadowTechnique>(p_pContext);
}

// The array bound is the count plus the end entry, 33 + 1 = 34. A row added without raising
// kGameMaterialTypeCount does not compile; a count raised without a row leaves an extra null entry
// at the end. Several names may share one function, and the shock-look override then treats them
// as the same type.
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

// An override is recognised by the address of its SNodeRenderFunction object, not by the function
// inside. The glowing and shock-look objects hold the same function and are still told apart, so
// pass these objects themselves and never a copy.
const SNodeRenderFunction g_DaridLightNodeFunction = {&WithDefaultTail<&DaridLightTechnique>};
const SNodeRenderFunction g_BlackNodeFunction = {&WithDefaultTail<&BlackTechnique>};
const SNodeRenderFunction g_ShockLookNodeFunction = {&WithDefaultTail<&DaridLightTechnique>};

namespace
{
// One material per override, named after it; an override with a type
// function applies only to parts whose own material has that type.
struct SOverrideMaterial
{
    // Key of the entry: compared with the pointer that the node carries.
    const SNodeRenderFunction* m_pFunction;
    const char* m_szName;
    // Null lets the override apply to a part of any type.
    SarvelEngine::PFN_MaterialRender m_pfnOnlyOverType;
    // Cached index into the engine's material table, -1 until first use. It can go stale, so
    // IsOverrideMaterial checks it before it is used.
    int32_t m_nMaterial;
};
SOverrideMaterial s_aOverrideMaterials[] = {
    {&g_DaridLightNodeFunction, "node override DaridLightShader", nullptr, -1},
    {&g_BlackNodeFunction, "node override black", nullptr, -1},
    {&g_ShockLookNodeFunction, "node override shock look", &MaterialChainDiffuse, -1}};
std::mutex s_OverrideMutex;

bool IsOverrideMaterial(const SOverrideMaterial& p_rEntry)
{
    // After a table reset the cached index may name nothing or some unrelated material. The
    // function alone would not settle it, because two overrides share one; the name decides
    // between them.
    const SarvelEngine::CMaterial* p = SarvelEngine::GetMaterial(p_rEntry.m_nMaterial);
    return p != nullptr && p->m_pfnType == p_rEntry.m_pFunction->m_pfnRender && p->m_szName != nullptr &&
           std::strcmp(p->m_szName, p_rEntry.m_szName) == 0;
}
} // namespace

int32_t GetNodeOverrideMaterial(int32_t p_nGameInstance, int32_t p_nPart, int32_t p_nPartMaterial)
{
    // Tested before the cast below, which would turn -1 into 4294967295.
    if (p_nGameInstance < 0)
        return -1;
    const void* pOverride = GetNodeMaterialOverride(uint32_t(p_nGameInstance), p_nPart);
    if (pOverride == nullptr)
        return -1;
    // Held from the check through the creation, so two threads meeting a missing material at the
    // same time cannot both create it.
    std::lock_guard<std::mutex> Lock(s_OverrideMutex);
    for (SOverrideMaterial& r : s_aOverrideMaterials)
    {
        if (r.m_pFunction != pOverride)
            continue;
        // Compares the handler of the part's own material, so the shock look applies to exactly
        // the names that the table maps to MaterialChainDiffuse.
        if (r.m_pfnOnlyOverType != nullptr && SarvelEngine::GetMaterialTypeHandler(p_nPartMaterial) != r.m_pfnOnlyOverType)
            return -1;
        if (!IsOverrideMaterial(r))
        {
            // The new material gets its render function in a second step; until then
            // IsOverrideMaterial would reject it.
            r.m_nMaterial = SarvelEngine::CreateMaterial(r.m_szName);
            if (SarvelEngine::CMaterial* p = SarvelEngine::GetMaterial(r.m_nMaterial))
                p->m_pfnType = r.m_pFunction->m_pfnRender;
        }
        // Checked again because the creation may have failed; the caller then gets -1, as for a
        // part without an override.
        return IsOverrideMaterial(r) ? r.m_nMaterial : -1;
    }
    return -1;
}
