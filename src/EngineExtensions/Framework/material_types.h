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
