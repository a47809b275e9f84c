#pragma once

// Fades of the whole picture from or to a plain colour, and full-screen fills.

#include <cstdint>

namespace SarvelEngine
{
struct SDrawItem;
}

struct SScreenFader
{
    float m_fTimeLeft = 0.0f;   // seconds left; the fade runs while above 0
    float m_fDuration = 0.0f;
    uint32_t m_nColour = 0;     // only the RGB bits are used
    bool m_bToColour = false;   // true: the picture fades to the colour

    void Start(float p_fDuration, bool p_bToColour, uint32_t p_nColour);
    bool IsRunning() const { return m_fTimeLeft > 0.0f; }
    void Stop();
    // Advances by the time step and draws the fill of this frame. Returns the
    // alpha drawn, -1 when nothing was drawn.
    int32_t Update(float p_fTimeStep);
};

// A full-screen quad of the colour (plain white texture, alpha blending,
// stretched to the whole back buffer) on list 10 with the top flag, else list 8.
SarvelEngine::SDrawItem* DrawOverlayFill(uint32_t p_nColour, bool p_bTop);
