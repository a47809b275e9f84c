/*
 * Covers the picture with a colour quad whose alpha follows the time left of a fade. Start arms
 * the countdown, and Update has to be called each frame, since it both advances the fade and
 * submits the quad.
 */
#include "ui/screen_fader.h"

#include <algorithm>

#include "ui/sprite2d.h"

void SScreenFader::Start(float p_fDuration, bool p_bToColour, uint32_t p_nColour)
{
    m_fTimeLeft = p_fDuration;
    m_fDuration = p_fDuration;
    m_nColour = p_nColour;
    m_bToColour = p_bToColour;
}

void SScreenFader::Stop()
{
    m_fTimeLeft = 0.0f;
    m_bToColour = false;
}

int32_t SScreenFader::Update(float p_fTimeStep)
{
    // A fade from the colour ends at zero, but a fade to it keeps drawing for 0.2 seconds more so
    // the picture stays covered. Stop also clears the direction, which ends that hold.
    if ((m_fTimeLeft <= 0.0f && !m_bToColour) || m_fTimeLeft <= -0.2f)
        return -1;
    m_fTimeLeft -= p_fTimeStep;
    // A zero or negative duration counts as a fade already over.
    const float f = m_fDuration > 0.0f ? std::clamp(m_fTimeLeft / m_fDuration, 0.0f, 1.0f) : 0.0f;
    const float b = f * 254.0f;
    // With 0.5 of 2 seconds left, b is 63.5: alpha 63 when fading from the colour, 190 when fading
    // to it.
    const int32_t nAlpha = m_bToColour ? int32_t(254.0f - b) : int32_t(b);
    DrawOverlayFill((uint32_t(nAlpha) << 24) | (m_nColour & 0x00FFFFFFu), false);
    return nAlpha;
}

SarvelEngine::SDrawItem* DrawOverlayFill(uint32_t p_nColour, bool p_bTop)
{
    const SOverlayVertex aV[4] = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, p_nColour},
                                  {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, p_nColour},
                                  {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, p_nColour},
                                  {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, p_nColour}};
    return AddOverlayQuad(aV, kWhiteTexture, true, p_bTop ? kListTop : kListMenus, 1, false);
}
