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

// The visible outline, drawn by the frame over the fogged scene colour when
// a selected item reached the mask this frame: "SelectionOutline" /
// "SelectionOutline"; sampler 0 = the blurred mask (pass input 0), sampler 1
// = the mask (pass input 1), both clamped and filtered; target 0 = the pass
// output (-1: the back buffer); pixel c0 the outline colour with its
// opacity, c1.x the rim's gain; blended by alpha, no depth test or writes.
int32_t SelectionOutlineTechnique(STechniqueContext* p_pContext);
// True when the last selection pass drew a selected item into its mask.
bool HasSelectionThisFrame();
// The outline's colour and opacity (0..1; gold by default).
void SetSelectionOutlineColour(float p_fRed, float p_fGreen, float p_fBlue, float p_fAlpha);
