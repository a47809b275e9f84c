#pragma once

// What a technique reads of the polygonal part it draws: the two pairs of
// shader vectors (A: position scale and offset, B: second texture
// coordinates' scale and offset) and the part's bone list. An item without a
// model (screen passes, code-built quads) gets scale 1, offset 0 and no bones.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

// Bones one part may bring (3 registers each after the 10 of the model block,
// within the 256 vertex registers).
constexpr int32_t kPartBoneMax = 80;

struct SPartGeometry
{
    float m_afVectorsA[8];
    float m_afVectorsB[8];
    int32_t m_nBoneCount = 0;
    int32_t m_anBones[kPartBoneMax];
};

void GetPartGeometry(const STechniqueContext* p_pContext, SPartGeometry& p_Part);
