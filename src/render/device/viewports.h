#pragma once

// The four player viewports, in percent of the back buffer.

#include <cstdint>

constexpr int kViewportCount = 4;

struct SViewport
{
    float m_fX = 0.0f;       // percent of the back-buffer width
    float m_fY = 0.0f;       // percent of the back-buffer height
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    uint8_t m_bEnabled = 0;
    int m_nParent = -1;      // viewport this one's position is relative to; -1 none
};

extern SViewport g_aViewports[kViewportCount];

void ResetViewports();
void EnableViewport(int p_nViewport);
void DisableViewport(int p_nViewport);
uint8_t IsViewportEnabled(int p_nViewport);
void GetViewport(int p_nViewport, SViewport** p_ppViewport);
void SetViewportPosition(int p_nViewport, float p_fX, float p_fY);
void SetViewportSize(int p_nViewport, float p_fWidth, float p_fHeight);
void GetViewportPixelPosition(int p_nViewport, float* p_pX, float* p_pY);
void GetViewportPixelSize(int p_nViewport, float* p_pWidth, float* p_pHeight);
void GetViewportPixelPositionShort(int p_nViewport, int16_t* p_pX, int16_t* p_pY);
void GetViewportPixelSizeShort(int p_nViewport, int16_t* p_pWidth, int16_t* p_pHeight);
// Positions with the pixel positions of every ancestor added.
void GetViewportAbsolutePosition(int p_nViewport, float* p_pX, float* p_pY);
void GetViewportAbsolutePositionShort(int p_nViewport, int16_t* p_pX, int16_t* p_pY);
