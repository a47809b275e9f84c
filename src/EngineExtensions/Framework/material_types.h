#pragma once

// The game's material types: each a named render function that tries a chain
// of techniques in a fixed order (the first answer that is not 0 wins; -1
// when every technique declined). Every pass restarts at the chain's first
// technique, so later techniques are fallbacks for shaders that cannot load
// or items a technique declines.

#include "EngineExtensions/Framework/technique.h"
#include "render/engine/material_library.h"

constexpr int32_t kGameMaterialTypeCount = 33;

// The library: 33 types in table order, then the end entry.
extern const SarvelEngine::SMaterialTypeEntry g_GameMaterialTypes[kGameMaterialTypeCount + 1];

// Registers the library with the engine once (the static initialiser of this
// file does it before main; the game calls it too so the file is linked in).
void RegisterGameMaterialTypes();

// Chains of the table.
int32_t MaterialChainDefault(STechniqueContext* p_pContext);
int32_t MaterialChainLevelDesign(STechniqueContext* p_pContext);
int32_t MaterialChainMultiDiffuse(STechniqueContext* p_pContext);
int32_t MaterialChainDiffuse(STechniqueContext* p_pContext);
int32_t MaterialChainDeferred(STechniqueContext* p_pContext);
int32_t MaterialChainRainMultiDiffuse(STechniqueContext* p_pContext);

// Render functions a node override puts in place of its part's material type
// for one instance (the part keeps its material's values: textures, colours).
struct SNodeRenderFunction
{
    SarvelEngine::PFN_MaterialRender m_pfnRender;
};
// The "DaridLightShader" type's function: glowing parts, the dissolve of
// level objects and hit flashes.
extern const SNodeRenderFunction g_DaridLightNodeFunction;
// The black silhouette: BlackTechnique, then the default tail.
extern const SNodeRenderFunction g_BlackNodeFunction;
// The electric-shock look: the glowing function on the parts the diffuse
// chain draws ("Diffuse", "DiffuseNormalSpec", "DiffuseNormalSpecBloomSkin");
// parts of any other type keep their own material under it.
extern const SNodeRenderFunction g_ShockLookNodeFunction;

// The engine's material-override hook: for the node (part) of a game instance
// (its world index) that carries a node override, a material whose type is
// the override's render function; -1 without one, and -1 when the override
// keeps to material types the part's own material (p_nPartMaterial) is not
// of. The materials are made once per override and made again when the
// material table was reset.
int32_t GetNodeOverrideMaterial(int32_t p_nGameInstance, int32_t p_nPart, int32_t p_nPartMaterial);
