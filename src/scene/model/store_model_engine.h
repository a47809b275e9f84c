// A level model drawn by the engine: its faces laid out once for the device
// (store_model_mesh.h) become one engine model whose parts draw through their
// materials' techniques in the frame's passes, and each placed instance hands
// the engine a render record with its node matrices as the palette. Models
// the layout refuses, models with plain (untextured) or projected parts and
// instances that fade or play texture sequences keep the transformed path.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/matrix_types.h"
#include "render/engine/render_instance.h"

struct SLevelModel;
class CInstance_Polygonal;

struct SStoreEngineModel
{
    int32_t m_nModel = -1;             // engine model handle (freed with the level's models)
    std::vector<int32_t> m_anPalette;  // node numbers, one per palette slot
    // Per slot, the sphere round its vertices in the node's space (x, y, z, radius).
    std::vector<std::array<float, 4>> m_aSlotSpheres;
    int32_t m_nPartCount = 0;
};

// The per-instance record the engine reads while it draws the instance.
struct SStoreRenderRecord : SarvelEngine::SRenderInstance
{
    std::vector<SMatrix34> m_aPalette;
};

// The engine material of a level material (a texture bank entry), -1 when
// the material cannot be drawn by the engine.
using StoreMaterialLookup = std::function<int32_t(int32_t p_nLevelMaterial)>;

// Makes the model's engine model. False (with the reason) when the model
// stays on the transformed path; nothing is then made.
bool CreateStoreEngineModel(const SLevelModel& p_rModel, const StoreMaterialLookup& p_fnMaterial, std::string* p_pWhy);
// The engine model made of the model, null when none.
const SStoreEngineModel* FindStoreEngineModel(const SLevelModel& p_rModel);
// Forgets every engine model and instance record (the level's close: the
// engine's model handles are released with the level's other models).
void ReleaseStoreEngineModels();

// Whether the frame being made draws the engine's render items (the level
// frame's passes); the transformed path draws everything otherwise.
using PFN_StoreEngineDrawing = bool (*)();
void SetStoreEngineDrawing(PFN_StoreEngineDrawing p_pfnDrawing);

// Submits the instance (its pose evaluated) through its model's engine
// model. False when the instance is to be drawn by the transformed path.
bool SubmitStoreEngineInstance(CInstance_Polygonal& p_rInstance);
