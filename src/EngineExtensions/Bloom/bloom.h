#pragma once

// Bloom, drawn on demand through bind hooks. Binding the result bitmap R
// (the engine's frame-quad bitmap) adds the blurred bright parts of the scene
// onto the destination D; that pass binds the vertically blurred target B,
// whose hook first blurs A vertically into B; that blur binds the
// horizontally blurred target A, whose hook first blurs the source S (the
// scene colour) horizontally into A. One binding of R draws the chain once a
// frame (each hook keeps the frame it last ran in), in the order
// horizontal, vertical, final. The horizontal blur keeps only the bright part
// of the source (above three quarters of full brightness).
//   BloomSeparable15TapHorizontalTechnique / ...VerticalTechnique: source
//     (pass input 0) on sampler 0, linear and clamped, target (pass output)
//     with the viewport on it; six (offset, weight) pairs mirrored around the
//     centre; the size row (1 / source w, 1 / source h, 1 / target w,
//     1 / target h). Horizontal: vertex c0-c2 the pairs, c3 the size row;
//     vertical: vertex c0 the size row. Pixel c0-c2 the pairs.
//   FinalRenderBloomTechnique: pass input 0 on sampler 0, the pass output
//     (-1 the back buffer) as target; c0 = (1 / source w, 1 / source h, 0, 0).

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

struct SBloomTargets
{
    int32_t m_nResult = -1;      // R
    int32_t m_nHorizontal = -1;  // A
    int32_t m_nVertical = -1;    // B
    int32_t m_nSource = -1;      // S
    int32_t m_nDestination = -1; // D
};
extern SBloomTargets g_BloomTargets;

// Level load: R described at the viewport's size, A and B from the pool at
// about a quarter of the screen each way, the hooks installed.
void SetupBloomTargets();
// Level close: R released, A, B, S and D forgotten (all -1).
void ReleaseBloomTargets();
// Draws the chain of this frame (when it has not run yet) by binding R, with
// the render state kept.
void RenderBloom();

int32_t OnBindBloomHorizontal(int32_t p_nBitmap);
int32_t OnBindBloomVertical(int32_t p_nBitmap);
int32_t OnBindBloomResult(int32_t p_nBitmap);

int32_t BloomSeparable15TapHorizontalTechnique(STechniqueContext* p_pContext);
int32_t BloomSeparable15TapVerticalTechnique(STechniqueContext* p_pContext);
int32_t FinalRenderBloomTechnique(STechniqueContext* p_pContext);

// The six weights of the kernel, and the (offset, weight) pairs for a target
// size along the blur's direction.
const float* GetBloomWeights();
void GetBloomPairs(float p_fTargetSize, float p_afOut[12]);
// The size of A and B for a screen size: (n x 0.5) x 0.5, truncated each time.
int32_t GetBloomTargetSize(int32_t p_nScreen);
