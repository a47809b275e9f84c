#pragma once

// Wet surfaces and rain drops.
//   RainMultiDiffuseTechnique: the terrain layers with a wet look; the rain
//     texture (bank 0, index 740) on stage 9, pixel c22 = (ripple phase,
//     second phase 0.14 of a cycle ahead, 0.5 - night x k, water level x 0.3),
//     the phases cycling every 5 seconds of game time.
//   RainSkinDiffuseNormalSpecTechnique: skinned, normal-mapped parts while
//     skin is wet (pixel c24.x the skin wetness); the diffuse technique hands
//     them over.
//   RainPartTechnique: the drops, added, lit by the lights the first two
//     players carry (vertex c5-c9), around the rain tile's origin (c4).

#include "EngineExtensions/Framework/technique.h"

int32_t RainMultiDiffuseTechnique(STechniqueContext* p_pContext);
int32_t RainSkinDiffuseNormalSpecTechnique(STechniqueContext* p_pContext);
int32_t RainPartTechnique(STechniqueContext* p_pContext);

// Pixel c22 of the rain terrain.
void GetRainTerrainRow(float p_fGameTime, float p_fNightFactor, float p_fWaterLevel, float p_afOut[4]);
// Vertex c5-c9 of the drops from the players' carried lights: true when a
// light was taken (the lit vertex shader).
struct SMaterialEnvironment;
bool GetRainLightRows(const SMaterialEnvironment& p_Environment, float p_afOut[20]);
