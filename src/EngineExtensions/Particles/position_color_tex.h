#pragma once

// Unlit coloured geometry, sprites and particles (position, ARGB colour, one
// pair of texture coordinates read as two floats).
//   PositionColorTechnique, DebugDrawTechnique: vertex colour only ("PositionColor").
//   PositionColorTexTechnique: the diffuse map times the colour, the pixel
//     shader and blend chosen by the transparency type.
//   PositionColorTexScreenTechnique: the same over everything (depth test off).
//   PositionColorTexZFadeTechnique: soft particles that fade where they come
//     within Z_FADE_DIST of the scene behind them (packed depth on stage 1).

#include "EngineExtensions/Framework/technique.h"

// Pixel shader and blend mode of PositionColorTexTechnique for a
// transparency type: false when the type changes neither.
bool GetPositionColorTexChoice(float p_fTransparencyType, bool* p_pAdditive, int32_t* p_pBlendMode);
// The same for PositionColorTexZFadeTechnique.
bool GetZFadeChoice(float p_fTransparencyType, bool* p_pAdditive, int32_t* p_pBlendMode);

int32_t PositionColorTechnique(STechniqueContext* p_pContext);
int32_t DebugDrawTechnique(STechniqueContext* p_pContext);
int32_t PositionColorTexTechnique(STechniqueContext* p_pContext);
int32_t PositionColorTexZFadeTechnique(STechniqueContext* p_pContext);
int32_t PositionColorTexScreenTechnique(STechniqueContext* p_pContext);
