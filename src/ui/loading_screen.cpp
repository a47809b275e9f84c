/*
 * Runs the loading screen as a small timed state machine and queues its picture. Restart begins
 * the fade-in, Update moves the state on by elapsed time and the finish flag, and Draw reads the
 * state to queue background, icon and black fade in that order. The icon's phase advances in Draw
 * from its own frame time, so it turns independently of the state.
 */
#include "ui/loading_screen.h"

#include <algorithm>
#include <cmath>

#include "EngineExtensions/2D/sprite_list.h"

CLoadingScreen* g_pLoadingScreen = nullptr;

void CLoadingScreen::Restart()
{
    m_nState = e_FadingIn;
    m_fTime = 0.0f;
    // The third word is the one IsShown reads; it stays 1 until the fade-out ends.
    m_anWords[0] = 0;
    m_anWords[1] = 1;
    m_anWords[2] = 1;
}

bool CLoadingScreen::Update(float p_fDt, bool p_bFinish)
{
    // A finish during the fade-in is not remembered, so the caller must keep passing it until the
    // picture is fully shown. During the fade-out it is ignored, as restarting the timer each pass
    // would keep the fade from ending.
    if (p_bFinish && m_nState != e_FadingIn && m_nState != e_FadingOut)
    {
        m_nState = e_FadingOut;
        m_fTime = 0.0f;
    }
    switch (m_nState)
    {
    case e_FadingIn:
        m_fTime += p_fDt;
        if (m_fTime > k_fFadeInSeconds)
        {
            m_nState = e_Shown;
            m_fTime = 0.0f;
        }
        return true;
    case e_Shown:
        return true;
    case e_FadingOut:
        m_fTime += p_fDt;
        if (m_fTime > k_fFadeOutSeconds)
        {
            m_nState = e_Hidden;
            m_anWords[2] = 0;
            m_fTime = 0.0f;
            return false;
        }
        return true;
    default:
        return false;
    }
}

uint32_t CLoadingScreen::GetFadeAlpha() const
{
    float f = 0.0f;
    // The fade-in formula relies on k_fFadeInSeconds being 1 and must change with it. At 0.25 s it
    // gives 191; 0.11 s into the fade-out gives 85. Fully shown gives 0.
    if (m_nState == e_FadingIn)
        f = (1.0f - m_fTime) * 255.0f;
    else if (m_nState == e_FadingOut)
        f = m_fTime / k_fFadeOutSeconds * 255.0f;
    return uint32_t(std::lround(std::clamp(f, 0.0f, 255.0f)));
}

void CLoadingScreen::Draw(C2DSpriteList& p_rList, float p_fFrameTime)
{
    if (m_nState == e_Hidden)
        return;
    // The background's middle 960 x 720 texels: the picture keeps to the
    // 4:3 screen it is made for (its texture has power-of-two sides).
    S2DSpriteRegion Background;
    Background.m_nResourceId = int32_t(k_nBackgroundTexture);
    Background.m_fU0 = 32.0f / 1024.0f;
    Background.m_fU1 = 992.0f / 1024.0f;
    Background.m_fV0 = 152.0f / 1024.0f;
    Background.m_fV1 = 872.0f / 1024.0f;
    p_rList.AddSprite(480.0f, 360.0f, Background, 1.0f, -1.0f, 0xFF808080u, 0.0f, true, 0);
    // The icon's phase runs twice a second, kept in (0, 1]; the icon turns
    // once a phase, 96 units wide inside the screen's bottom-right corner.
    m_fIconPhase += 2.0f * p_fFrameTime;
    // A loop, since one long frame can add several turns: phase 0.5 plus 2 x 1.2 s is 2.9, which
    // becomes 0.9.
    while (m_fIconPhase > 1.0f)
        m_fIconPhase -= 1.0f;
    S2DSpriteRegion Icon;
    Icon.m_nResourceId = int32_t(k_nIconTexture);
    const float fIconWidth = GetSpriteRegionWidth(Icon);
    // A width of 0 would divide by zero, so the icon then keeps its own scale. A 128 wide picture
    // gets 0.75.
    const float fIconScale = fIconWidth > 0.0f ? 96.0f / fIconWidth : 1.0f;
    p_rList.AddSprite(880.0f, 630.0f, Icon, fIconScale, fIconScale, 0xFF808080u, -6.2831853f * m_fIconPhase, true,
                      0);
    // The black fade over the whole screen.
    S2DQuadRecord Fade;
    const float afCorner[4][2] = {{0.0f, 0.0f}, {960.0f, 0.0f}, {960.0f, 720.0f}, {0.0f, 720.0f}};
    // Only the alpha byte is set, leaving red, green and blue at 0 for black.
    for (int k = 0; k < 4; ++k)
        Fade.m_aVertices[k] = {afCorner[k][0], afCorner[k][1], 0.0f, 0.0f, 0.0f, GetFadeAlpha() << 24};
    p_rList.AddQuad960(Fade, nullptr, true, 0, 1);
}
