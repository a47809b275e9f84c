#pragma once

// The selection mask: items whose instance has semantic 125 set are drawn
// once per frame into a small red-only mask (5% of the screen) with a
// technique override, and the mask is blurred into a second small target,
// the raw material of a soft outline. Runs inside the geometry pass.
//   SelectionTechnique: "SelectionShader" (or "SelectionSkinShader" for parts
//   of more than one bone); vertex c0-c3 view-projection, c4-c5 vectors A,
//   bones from c6; sampler 0 = the depth target (semantic 126); pixel c0
//   camera, c1 half a depth texel. An unselected item stops the chain.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

struct SPooledRenderTarget;

struct SSelectionOutline
{
    int32_t m_nDepthTexture = -1;
    SPooledRenderTarget* m_pMask = nullptr;
    SPooledRenderTarget* m_pBlurred = nullptr;
    SPooledRenderTarget* m_pScratch = nullptr;

    void CreateTargets();
    void Render();
    void Blur();
    void Clear() { *this = SSelectionOutline(); }
};

// The mask and blur sizes for a screen size.
void GetSelectionMaskSize(int32_t p_nWidth, int32_t p_nHeight, int32_t* p_pMaskWidth, int32_t* p_pMaskHeight,
                          int32_t* p_pBlurWidth, int32_t* p_pBlurHeight);

int32_t SelectionTechnique(STechniqueContext* p_pContext);
int32_t MaterialChainSelection(STechniqueContext* p_pContext);
