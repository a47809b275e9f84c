#pragma once

// Screen-space items: sprites and overlay quads (the material type
// "2DShader") and font glyph pages. One pass each; depth test and alpha test
// off, blending by the item's transparency type; no shader constants.

#include "EngineExtensions/Framework/technique.h"

int32_t Sprite2DTechnique(STechniqueContext* p_pContext);
int32_t FontAlphaTechnique(STechniqueContext* p_pContext);
// The blend mode of a sprite's transparency type (-1: leave it as it is).
int32_t GetSprite2DBlendMode(float p_fTransparencyType);
