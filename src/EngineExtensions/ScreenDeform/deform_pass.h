#pragma once

// The screen-deform pass, late in the frame after anti-aliasing, when the
// draw lists 25 or 26 hold items (explosions, shields): the scene shrunk into
// bloom target A and blurred (through B back into A), the deform map (the
// normals target) cleared to no displacement, list 25 drawn into its red and
// green (the displacement, 0.5 = none), list 26 into its alpha (the blur
// amount), then one quad reads the scene through the map and mixes in the
// blurred copy, onto the back buffer. The bloom hooks of A and B are off
// while it runs.
//   BlurContrastDeformTechnique: scene (pass input 0) on sampler 0, point;
//     deform map (input 1) on sampler 1 and blurred copy (input 2) on
//     sampler 2, linear; all clamped; target the pass output (-1 the back
//     buffer); c0 = (1 / scene w, 1 / scene h, 80, 400), vertex and pixel:
//     the displacement reaches 40 texels and the blur share is the map's
//     alpha x 4.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

int32_t BlurContrastDeformTechnique(STechniqueContext* p_pContext);
// True when lists 25 or 26 of the frame's draw list hold an item.
bool HasScreenDeformItems();
void RenderBlurContrastDeformPass();
