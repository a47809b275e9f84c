#pragma once

// Foliage and grass that sway in the wind, drawn into the geometry buffer.
// Vertex constants (16 registers): c0-c2 the part's first bone, c3-c6 the
// view matrix rows, c7-c10 the projection rows, c11-c12 vectors A, c13-c14
// vectors B, c15 the wind row (engine time x 60, GAMPLITUDE, GSPEED, 0.8 for
// the leaves; the grass sways by time alone). Pixel: c0 camera, c1 the
// albedo scale and shininess. The leaves write stencil 4 (with normals) or 0;
// the grass leaves the stencil alone. A technique whose shaders failed once
// stays off for the rest of the run (its chain falls back).

#include "EngineExtensions/Framework/technique.h"

int32_t LeavesWithNormalsTechnique(STechniqueContext* p_pContext);
int32_t LeavesTechnique(STechniqueContext* p_pContext);
int32_t GrassTechnique(STechniqueContext* p_pContext);

// Tests: clears the three latches.
void ResetVegetationLatches();
