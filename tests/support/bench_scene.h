#pragma once

// The common set-up of the GL frame benchmarks: an offscreen device, the
// game's semantics and material types, a plain "Diffuse" material, meshes
// written and loaded from the data root, and a 1 x 1 probe whose read-back
// waits for what was drawn.

#include <cstdint>
#include <string>
#include <vector>

#include "render/gpu/gpu_types.h"

namespace ResourceTest
{
class CResourceScope;
}

namespace DeferredScene
{

// The GL backend, offscreen unless SDL_VIDEODRIVER says otherwise.
Gpu::EBackend OffscreenBackend();

struct SSceneMesh
{
    std::string m_sFile;            // under the data root's "Meshes"
    std::vector<uint8_t> m_aBytes;  // built for the material "plain"
};

// Registers the game's semantics and material types, writes "plain.mat" and
// the meshes, points the engine's paths at the data root, hands the draw
// lists their placement and loads the meshes (their handles, -1 where a load
// failed). False when a file cannot be written.
bool SetUpPlainScene(ResourceTest::CResourceScope& p_rScope, const std::vector<SSceneMesh>& p_aMeshes,
                     std::vector<int32_t>& p_rHandles);

// A 1 x 1 render target, -1 when it cannot be made.
int32_t MakeProbeTarget();
// Reads the probe back: waits for the drawing queued before.
void ReadProbe(int32_t p_nProbe);

} // namespace DeferredScene
