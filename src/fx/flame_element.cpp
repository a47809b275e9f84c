/*
 * Runs one flame through growing, burning and fading, and draws it from the brightness factor
 * those states yield. Start sets the timing, shape and random phases, and Update then has to run
 * once a frame, since it advances the timer, changes the state and draws. The factor scales the
 * width, sway and brightness together, so the flame swells and dies as a whole. Two strips share
 * one bend and scroll, and a sprite adds the glow.
 */
#include "fx/flame_element.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"

namespace
{
constexpr int32_t kOuterFlameTexture = 65586;
constexpr int32_t kGlowTexture = 65589;
constexpr int32_t kInnerFlameTexture = 65590;

float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
} // namespace

SFxRandomEmitter::SFxRandomEmitter()
{
    Reset();
}

void SFxRandomEmitter::Reset()
{
    m_nState = e_Out;
    m_pFollowed = nullptr;
    m_fStrength = 1.0f;
    m_fTimer = 0.0f;
    m_fLifeTime = 0.0f;
    m_fFadeTime = 2.0f;
    m_fTextureSpeed = 0.7f + 0.6f * RandomUnit();
}

void SFxRandomEmitter::Start(const SVector3* p_pPoint, float p_fStrength, float p_fLifeTime,
                             float p_fFadeTime, int8_t p_nBasePercent, int8_t p_nMiddlePercent,
                             int8_t p_nTopPercent, float p_fSpeedFactor, float p_fSwayAmplitude)
{
    m_pFollowed = p_pPoint;
    m_fStrength = p_fStrength;
    m_fLifeTime = p_fLifeTime;
    m_fFadeTime = p_fFadeTime;
    m_nState = e_Growing;
    m_fTimer = 0.0f;
    // Drawn anew at each start, so flames started together do not scroll or sway in step.
    m_fTextureSpeed = (0.7f + 0.6f * RandomUnit()) * p_fSpeedFactor * 2.0f;
    m_fSwayPhaseA = RandomUnit() * 6.28f;
    m_fSwayPhaseB = RandomUnit() * 6.28f;
    m_nBaseWidth = p_nBasePercent;
    m_nMiddleWidth = p_nMiddlePercent;
    m_nTopWidth = p_nTopPercent;
    m_fSwayAmplitude = p_fSwayAmplitude;
}

void SFxRandomEmitter::FadeOut()
{
    if (m_nState == e_Out || m_nState == e_Fading)
        return;
    // Moves the end of life so that the fade begins now: at timer 3 with a fade of 2, a lifetime
    // of 10 becomes 5. The minimum keeps a late call from prolonging the flame.
    m_fLifeTime = std::fmin(m_fLifeTime, m_fTimer + m_fFadeTime);
}

void SFxRandomEmitter::Update(float p_fScale, bool p_bDraw)
{
    m_fTimer += g_fFxTimeStep;
    float k = 1.0f;
    switch (m_nState)
    {
    case e_Growing:
        if (m_fTimer > 0.5f)
            m_nState = e_Burning;
        else
            k = 2.0f * m_fTimer;
        break;
    case e_Burning:
        if (m_fTimer > m_fLifeTime - m_fFadeTime)
            m_nState = e_Fading;
        break;
    case e_Fading:
        if (m_fTimer > m_fLifeTime)
        {
            m_nState = e_Out;
            return;
        }
        // Falls from 1 to 0 over the fade time; the test avoids dividing by a zero fade time.
        k = m_fFadeTime != 0.0f ? (m_fLifeTime - m_fTimer) / m_fFadeTime : 0.0f;
        break;
    default:
        return;
    }
    const float s = m_fStrength * p_fScale;
    const float T = GameTime();
    // A steady lean with a swing around it: at full factor, amplitude 1 and size 1 the bend runs
    // between -55 and -25.
    const float fBend =
        k * m_fSwayAmplitude * (15.0f * std::sin(m_fSwayPhaseA + m_fSwayPhaseB + 2.0f * T) - 40.0f * s);
    const float fScroll = T * m_fTextureSpeed * 0.5f;
    // Only the fraction of the scroll is used, so the coordinate stays between 0.3 and -0.7
    // however long the game runs.
    const float v = 0.3f - (fScroll - std::trunc(fScroll));
    int32_t g = int32_t(std::lround(k * 80.0f));
    g = g > 255 ? 255 : (g < 0 ? 0 : g);
    const uint32_t nGrey = 0xFF000000u | (uint32_t(g) << 16) | (uint32_t(g) << 8) | uint32_t(g);
    // Returns only after the timer and state have advanced, so a flame that is not drawn still
    // ages and goes out on time.
    if (!p_bDraw || m_pFollowed == nullptr)
        return;
    const SVector3 P = *m_pFollowed;
    const float fTop = float(m_nTopWidth) / 100.0f, fBase = float(m_nBaseWidth) / 100.0f;
    const float fMiddle = float(m_nMiddleWidth) / 100.0f;
    DrawFxFlameStrip(P, 300.0f * s, 150.0f * s * k, kOuterFlameTexture, v, fTop, fBend, nGrey, true, fBase,
                     fMiddle, 0.35f);
    DrawFxFlameStrip(P, 360.0f * s, 180.0f * s * k, kInnerFlameTexture, v, fTop + 0.5f, fBend, nGrey, false,
                     fBase, fMiddle, 0.35f);
    // The glow: raised 50 units, then 70 toward the camera of the first view.
    SFxParticle Glow;
    Glow.m_vPosition = {P.x, P.y + 50.0f, P.z};
    SVector3 vCamera = {0, 0, 0};
    GetFxViewCameraPosition(0, &vCamera);
    const SVector3 d = {vCamera.x - Glow.m_vPosition.x, vCamera.y - Glow.m_vPosition.y,
                        vCamera.z - Glow.m_vPosition.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l > 0.0f)
        Glow.m_vPosition = {Glow.m_vPosition.x + d.x * 70.0f / l, Glow.m_vPosition.y + d.y * 70.0f / l,
                            Glow.m_vPosition.z + d.z * 70.0f / l};
    Glow.m_fSize = 200.0f;
    Glow.m_nAngle = 0;
    Glow.m_nTextureId = kGlowTexture;
    Glow.m_nBlendMode = 1;
    Glow.m_nUVMode = 0;
    Glow.m_nAlphaVariant = 5;
    Glow.m_fZFadeDist = 90.0f;
    // At most 5 of 255, a faint haze; at half factor 2.5 rounds to 3.
    const uint8_t c = uint8_t(std::lround(5.0f * k));
    Glow.m_aColor[0] = Glow.m_aColor[1] = Glow.m_aColor[2] = c;
    Glow.m_aColor[3] = 255;
    DrawFxParticle(Glow, 0);
}
