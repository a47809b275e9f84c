#pragma once

// Separable blur of render targets and the level's 512 x 512 blur targets.
//   BlurHorizontalTechnique / BlurVerticalTechnique: source (pass input 0) on
//     sampler 0 with linear filtering and clamping, destination (pass output,
//     always a bitmap) as target 0 with the viewport on it; vertex c0 =
//     (1 / source w, 1 / source h, 1 / destination w, 1 / destination h),
//     pixel c0 = the direction's three weights (centre, second, third) / 255.
//   BlurRenderTarget (A, B, C): A blurred vertically into B, then B
//     horizontally into C; the render state is saved and restored around it.
//   CreateBlurTargets: adds a 512 x 512 colour target and a 512 x 512 depth
//     and stencil target to the level's pool, both free, then takes the first
//     free 512 x 512 depth target as the frame's mask depth target.

#include "EngineExtensions/Framework/technique.h"

struct SPooledRenderTarget;

constexpr int32_t kBlurTargetSize = 512;

int32_t BlurHorizontalTechnique(STechniqueContext* p_pContext);
int32_t BlurVerticalTechnique(STechniqueContext* p_pContext);
void BlurRenderTarget(int32_t p_nA, int32_t p_nB, int32_t p_nC);
void CreateBlurTargets();

// The weights of each direction, as uploaded.
void GetBlurWeights(bool p_bHorizontal, float p_afOut[4]);

// The frame's mask depth target taken by CreateBlurTargets (null when none);
// the frame-target release gives it back and forgets it.
SPooledRenderTarget* GetMaskDepthTarget();
void ReleaseMaskDepthTarget();
