#pragma once

// Engine module initialisation: the pools, the material library, every
// handle manager, the dynamic geometry table, the draw list, the engine's
// random seed and its default texture, from one configuration record, and
// the wiring of the engine's modules to each other and to the game's
// services. Hooks left unset are named in engine.log.

#include <cstdint>

#include "render/engine/engine_module_config.h"
#include "render/engine/engine_view.h"
#include "render/engine/shader_semantics.h"

namespace SarvelEngine
{

// What the game layer gives the engine (any may stay null: it is reported).
struct SEngineGameHooks
{
    int32_t (*m_pfnGetMaterialOverride)(int32_t p_nGameInstance, int32_t p_nPart, int32_t p_nPartMaterial) = nullptr;
    void (*m_pfnSelectDrawList)(int32_t p_nTransparencyType, int32_t* p_pLayer, int32_t* p_pListIndex) = nullptr;
    PFN_GetInstanceSemanticList m_pfnInstanceSemantics = nullptr;
    PFN_GetEngineCameraViews m_pfnCameraViews = nullptr;
    bool (*m_pfnInitAnimationComposers)(int32_t p_nCount, int32_t p_nBytes) = nullptr;
    void (*m_pfnCompactAnimationComposers)() = nullptr;
};

// Kept for the next InitEngineModules (and applied at once when the modules are up).
void SetEngineGameHooks(const SEngineGameHooks& p_Hooks);
const SEngineGameHooks& GetEngineGameHooks();

// Null runs with the defaults. False at the first step that fails (the steps
// before it stay done). The device must exist.
// Creates (or replaces) the frame, level and persistent pools; a pool that can't be created is
// reported with its name, size and the system's reason.
bool CreateEnginePools(const SEngineModuleConfig& p_rConfig);
bool InitEngineModules(const SEngineModuleConfig* p_pConfig);
// End of run: the tables' usage goes to engine.log, device resources of the
// modules are released before the device goes. Safe to call twice.
void ShutdownEngineModules();
bool AreEngineModulesUp();
// Hooks the last initialisation found unset.
int32_t GetUnsetEngineHookCount();

// The engine's own random numbers (separate from the game's).
void SeedEngineRandom(uint32_t p_nSeed);
// The seed the module initialisation was given.
uint32_t GetEngineSeed();
uint32_t EngineRandom();

} // namespace SarvelEngine
