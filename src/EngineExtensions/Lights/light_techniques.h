#pragma once

// The light-volume techniques of the light pass. Point and spot lights mark
// the pixels their volume holds in the stencil buffer (colour writes off),
// then draw the volume again with the light shader, which reads the
// geometry buffer and adds (the negative light subtracts) into the light
// targets. The suns draw one screen quad that writes both light targets.
//
// Passes (a result above 0 draws the volume once; -1 ends the run):
//   PointLightAmbient / NegativeAmbient / Specular: stencil front, stencil
//     back, light;
//   PointLightDiffuse: stencil of both faces, light;
//   PointLight and SpotLight: stencil front, stencil back, shadow map (an
//     unshadowed light goes straight to its light pass), light;
//   DirLight: shadow quad (unshadowed: straight to the light), light.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

int32_t PointLightNegativeAmbientTechnique(STechniqueContext* p_pContext);
int32_t PointLightAmbientTechnique(STechniqueContext* p_pContext);
int32_t PointLightSpecularTechnique(STechniqueContext* p_pContext);
int32_t PointLightDiffuseTechnique(STechniqueContext* p_pContext);
int32_t PointLightTechnique(STechniqueContext* p_pContext);
int32_t SpotLightTechnique(STechniqueContext* p_pContext);
int32_t DirLightTechnique(STechniqueContext* p_pContext);

// Each chain tries its light technique, then DefaultNoDiffuse, ZPass and
// Shadow: the first answer that is not 0, or -1.
int32_t LightChainSun(STechniqueContext* p_pContext);
int32_t LightChainPoint(STechniqueContext* p_pContext);
int32_t LightChainAmbient(STechniqueContext* p_pContext);
int32_t LightChainNegativeAmbient(STechniqueContext* p_pContext);
int32_t LightChainDiffuse(STechniqueContext* p_pContext);
int32_t LightChainSpecular(STechniqueContext* p_pContext);
int32_t LightChainSpot(STechniqueContext* p_pContext);

// Whether a light item is drawn with its shadow: its record has shadows on,
// a render-copy strength above 0 (the sun does not test it) and a first
// depth target, and its colour's x + y + z is not 0.
bool IsLightItemShadowed(const STechniqueContext* p_pContext, bool p_bTestStrength);
