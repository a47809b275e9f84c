#pragma once

// The water surfaces of a level.
//   WaterTechnique: open water, alpha-blended over the composed scene; waves,
//     bumps and flow from the material, refraction of the scene copy through
//     the packed depth, the 512 x 512 frame mask on sampler 4.
//   WaterSwampTechnique: opaque swamp water with a colour that can follow the
//     time of day; kept out of the pixels whose stencil bit 8 is set unless
//     "WATER_OVERWRITE_MASK" asks to draw everywhere.
//   WaterMaskTechnique: writes stencil 8 where its geometry lies.
// Vertex constants of the two surfaces: c0-c2 the first bone (fewer than two
// bones), c3-c6 view-projection, c7-c8 vectors A, c9-c10 vectors B, bones
// from c11 (two bones or more). Pixel: c0 camera, c1.x time x 300, c2-c12
// the wave, bump, flow and colour values, c13 (transparency, epsilon, half
// texel), c14-c17 inverse view-projection, c18 the swamp colour.
// A failed water shader turns both surfaces off for the rest of the run.

#include "EngineExtensions/Framework/technique.h"

int32_t WaterTechnique(STechniqueContext* p_pContext);
int32_t WaterSwampTechnique(STechniqueContext* p_pContext);
int32_t WaterMaskTechnique(STechniqueContext* p_pContext);

// The swamp colour of the time of day from the night light n (0 day, 1 night)
// and the clock's night factor m.
void GetSwampDayNightColor(float p_fNightLight, float p_fNightFactor, float p_afOut[4]);
// Tests: clears the latched shader failure.
void ResetWaterShaderFailure();
