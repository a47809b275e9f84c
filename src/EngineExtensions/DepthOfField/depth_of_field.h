#pragma once

// Depth of field: blurs what lies before and behind the focus range.
// Every frame, while the level's object is ready, the frame copies its six
// focus values into it and runs Apply:
//   1 circle of confusion from the packed depth into the scene colour's alpha
//     (0.5 sharp, below 0.5 the near blur, above it the far blur);
//   2-3 near layer: extracted at half size, blurred horizontally then
//     vertically (near A / near B, the result in near B);
//   4-6 far layer: extracted at a quarter of the width (far wide), reduced to
//     a quarter of the height (far A), blurred both ways (result in far A);
//   7 the sharp scene, the far and the near layer composited into the
//     destination.
// All steps use the vertex shader "DOF" and one pixel shader each; a step
// whose shaders fail ends the pass there and the destination keeps what it
// held. The sizes are those of the back buffer at level load.

#include <cstdint>

struct SPooledRenderTarget;

struct SDepthOfField
{
    // Publishes itself in g_pDepthOfField (not ready until CreateTargets).
    SDepthOfField(int32_t p_nWidth, int32_t p_nHeight);
    ~SDepthOfField();
    SDepthOfField(const SDepthOfField&) = delete;
    SDepthOfField& operator=(const SDepthOfField&) = delete;

    // The five targets from the render-target pool, reserved; the object is
    // ready when all exist.
    void CreateTargets(int32_t p_nWidth, int32_t p_nHeight);
    // The seven steps: false when a step's shaders failed (or not ready).
    bool Apply(int32_t p_nDestination, int32_t p_nColorSource, int32_t p_nDepthSource);
    bool IsReady() const { return m_nNotReady == 0; }

    SPooledRenderTarget* m_pNearA = nullptr;     // w x 0.5 by h x 0.5
    SPooledRenderTarget* m_pFarWide = nullptr;   // w / 4 by h
    SPooledRenderTarget* m_pNearB = nullptr;     // w x 0.5 by h x 0.5
    SPooledRenderTarget* m_pFarA = nullptr;      // w / 4 by h / 4
    SPooledRenderTarget* m_pFarB = nullptr;      // w / 4 by h / 4
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFormat = 2;
    int32_t m_nNotReady = -1;
    float m_fFocusDistance = 1500.0f;
    float m_fFocusRange = 1300.0f;
    float m_fNearToMax = 300.0f;
    float m_fFarToMax = 4000.0f;
    float m_fNearAlwaysVisible = 0.4f;
    float m_fFarAlwaysVisible = 0.2f;
};

extern SDepthOfField* g_pDepthOfField;

// Sizes of the two layers for a screen: half (near) and quarter (far).
void GetDepthOfFieldSizes(int32_t p_nWidth, int32_t p_nHeight, int32_t p_anHalf[2], int32_t p_anQuarter[2]);
