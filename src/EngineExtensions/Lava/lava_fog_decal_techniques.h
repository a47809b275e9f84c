#pragma once

// Techniques with inputs of their own.
//   LavaTechnique: three scrolling lava layers (diffuse maps on stages 0-2,
//     normal maps 3-5), a bloom map (6, required) and a deformation map (7)
//     into the geometry buffer, stencil 4. Pixel c2-c3 the layers' phases
//     (engine time / speed, 0 for a speed of 0), c4 the deform factor.
//   VolumeFogDrawTechnique: volume-fog geometry blended over the scene,
//     fading against the packed depth (stage 1) and tinted by the distance
//     fog; its colours darken at night and under clouds.
//   DecalTechnique: a texture projected onto the scene through the packed
//     depth, kept off pixels whose stencil has the bit of value 2.
// A lava shader that failed once keeps the lava off for the rest of the run.

#include "EngineExtensions/Framework/technique.h"

int32_t LavaTechnique(STechniqueContext* p_pContext);
int32_t VolumeFogDrawTechnique(STechniqueContext* p_pContext);
int32_t DecalTechnique(STechniqueContext* p_pContext);

// The layers' phases of pixel c2-c3 at engine time t.
void GetLavaLayerPhases(float p_fTime, const float p_afSpeeds[6], float p_afOut[8]);
// The scale of both fog colours from the night factor centred on dawn and
// dusk and the cloud amount: (1 - 0.7k, 1 - 0.7k, 1 - 0.6k, 1), k the larger
// of the night factor and half the cloud amount.
void GetVolumeFogColorScale(float p_fNightFactor, float p_fCloudAmount, float p_afOut[4]);
// A 3 x 4 matrix widened with the row (0, 0, 0, 1).
void WidenMatrix34(const float p_afIn[12], float p_afOut[16]);
void CopyMatrix34(const float p_afIn[12], float p_afOut[12]);
// Tests: clears the lava latch.
void ResetLavaLatch();
