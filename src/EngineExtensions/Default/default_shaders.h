#pragma once

// The general fallback of the technique chains: the item drawn with the
// vertex shader "Default" and the pixel shader "DefaultNoDiffuse", in the
// states of the pass that called it. One pass, guarded.
//
// Vertex constants: c0-c3 view-projection (rows), c4 item colour (times
// "TRANSPARENT" when set, times "DIFFUSE" without a diffuse map), c5 the
// item's second colour, c6-c7 the part's vectors A, c8-c9 its vectors B, then
// three rows per bone of the part's bone list. Pixel constants: c0 camera
// position, c1 (0.1, 0, 0, 0.001), c2 (4.4444447, 1, 1, 0), c3.x 1 when the item has a diffuse map.

#include "EngineExtensions/Framework/technique.h"

int32_t DefaultNoDiffuseTechnique(STechniqueContext* p_pContext);

// The colour uploaded in c4 for an item colour and the material's values.
void ComputeDefaultColor(const float p_afItemColor[4], const float p_afTransparent[4], bool p_bHasDiffuseMap,
                         const float p_afDiffuse[4], float p_afOut[4]);

// The sky dome: the item placed as by DefaultNoDiffuseTechnique (same vertex
// constants) and shaded by "Sky" where the frame's packed depth is empty,
// opaque, without writing or testing depth. Drawn from the list of the
// transparency type 200 (after the composition, before the fog). Pixel
// constants: c0 zenith colour, c1 horizon colour, c2.x the day's light.
int32_t SkyTechnique(STechniqueContext* p_pContext);
