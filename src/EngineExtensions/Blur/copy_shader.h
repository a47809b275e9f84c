#pragma once

// Full-screen copies between render targets. Inputs are the item's pass
// input 0 (source bitmap) and pass output (destination bitmap, -1 = the back
// buffer). One pass each, guarded.
//   CopyShaderTechnique: c0 = (1 / source w, 1 / source h, z, w) with z, w the
//     back buffer's texel size for the back buffer, else the source's again;
//     vertex and pixel constant 0.
//   CopyReduceTechnique: the same with its own shaders (a filtered shrink),
//     plus c1 = (0, 0, 0, 0); vertex and pixel constants 0-1.

#include "EngineExtensions/Framework/technique.h"

int32_t CopyShaderTechnique(STechniqueContext* p_pContext);
int32_t CopyReduceTechnique(STechniqueContext* p_pContext);
