#pragma once

// DitheringSkinNormalSpecTechnique: draws a model into the geometry buffer
// like DiffuseTechnique, with a screen-space ordered dither that keeps only
// the share of pixels given by the part's fade level, so an object fades out
// without blending. One shader pair ("DitheringSkinNormalGloss") for every
// variant; pixel c23.x the fade level: element (material id) of the
// instance's sixteen levels (game semantic 169); material ids outside 0-15
// are drawn whole (1.0). Vertex c10.w is 1 for skinned parts.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

int32_t DitheringSkinNormalSpecTechnique(STechniqueContext* p_pContext);

constexpr int32_t e_GameSemantic_FadeLevels = 169;
constexpr int32_t e_GameSemantic_DitherTexture = 170;

// The fade level of a material id in sixteen levels (1.0 outside 0-15).
float GetDitherLevel(const float p_afLevels[16], float p_fMaterialId);
