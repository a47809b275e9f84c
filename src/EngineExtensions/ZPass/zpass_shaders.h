#pragma once

// Depth only: the item drawn with the "ZPass" shaders, rigidly with the first
// bone of its part, pushed back a little in depth (third row of the
// transform times 1.0001). One pass, guarded; binds no texture, sets no state.
// Vertex constants c0-c3: view-projection x bone 0 x the part's position
// decoding (rows).

#include "EngineExtensions/Framework/technique.h"

int32_t ZPassTechnique(STechniqueContext* p_pContext);

// The rows uploaded by ZPassTechnique: view-projection rows x bone rows (3 x 4,
// completed with 0 0 0 1) x the decoding matrix of the vectors A0 and A1.
void ComputeZPassMatrix(const float p_afViewProjection[16], const float p_afBone[12], const float p_afVectorsA[8],
                        float p_afOut[16]);
