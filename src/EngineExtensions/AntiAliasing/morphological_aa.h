#pragma once

// Morphological anti-aliasing at the end of the frame's post-processing,
// made at level load when anti-aliasing is on (the quality setting):
//   1 the edge and the blend target cleared;
//   2 edges: colour differences above 0.25 with the left and upper
//     neighbours into the edge target; every pixel next to an edge gets
//     stencil 32, the others are discarded;
//   3 blend weights from the edge runs and the area table ("AreaMap33.dds"
//     under "ObjetCommun/DDS/" of the data root), stencil 32 only;
//   4 the source blended with its neighbours across the edges into the
//     destination, stencil 32 only: every other pixel keeps what the
//     destination held.
// A shader that fails to load ends the pass after the steps already drawn.

#include <cstdint>

struct SPooledRenderTarget;

// The quality setting: anti-aliasing on at the next level load (start-up
// sets it from the configuration's quality field).
void SetAntiAliasingEnabled(bool p_bOn);
bool IsAntiAliasingEnabled();

struct SMorphologicalAA
{
    // Publishes itself in g_pMorphologicalAA.
    SMorphologicalAA();
    ~SMorphologicalAA();
    SMorphologicalAA(const SMorphologicalAA&) = delete;
    SMorphologicalAA& operator=(const SMorphologicalAA&) = delete;

    // Takes the two targets and loads the area table; texture folder 0 is the
    // same before and after.
    void Setup(int32_t p_nWidth, int32_t p_nHeight);
    // Destination -1 is the back buffer; false when a step's shaders failed.
    bool Apply(int32_t p_nDestination, int32_t p_nSource);

    SPooledRenderTarget* m_pEdgeTarget = nullptr;
    SPooledRenderTarget* m_pBlendTarget = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFormat = 2;
    int32_t m_nAreaTexture = -1;  // bitmap handle
};

extern SMorphologicalAA* g_pMorphologicalAA;

constexpr uint32_t kAntiAliasingStencil = 32;
