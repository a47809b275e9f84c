#pragma once

// The techniques of effect geometry (position, ARGB colour, one pair of
// texture coordinates): the plain one of the "PositionColorTex" material type,
// and its depth-fading and screen variants.

#include "EngineExtensions/Framework/technique.h"

// Blend mode of the render-state cache for a transparency type: 1, 4 and 6
// blend by alpha, 2, 3 and 5 add, anything else is opaque.
int32_t GetPositionColorTexBlendMode(float p_fTransparencyType);

int32_t PositionColorTexTechnique(STechniqueContext* p_pContext);
// Depth fading needs the frame's depth target, which the render passes do not
// make yet: until then the soft variant draws like the plain technique.
int32_t PositionColorTexZFadeTechnique(STechniqueContext* p_pContext);
// The screen-deform variant of the blur pass; until that pass exists it draws
// like the plain technique.
int32_t PositionColorTexScreenTechnique(STechniqueContext* p_pContext);
