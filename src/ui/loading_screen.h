#pragma once

// The plain loading screen: a background picture and a loading icon, shown
// by the loading thread while a level loads. It fades in from black over
// 1 s, holds until the load is done, then fades out to black over 0.33 s.

#include <cstdint>

class C2DSpriteList;

class CLoadingScreen
{
public:
    enum EState : int32_t
    {
        e_Hidden = 0,
        e_FadingIn = 1,
        e_Shown = 2,
        e_FadingOut = 3,
    };
    static constexpr uint32_t k_nBackgroundTexture = 66208;
    // The icon: one picture of its own, turned by the icon's phase.
    static constexpr uint32_t k_nIconTexture = 66209;
    static constexpr float k_fFadeInSeconds = 1.0f;
    static constexpr float k_fFadeOutSeconds = 0.33f;

    // A load begins: fading in from the start.
    void Restart();
    // One pass of the loading thread; p_bFinish once the load is done.
    // True while the screen still wants to show.
    bool Update(float p_fDt, bool p_bFinish);
    // Queues the screen into the list (nothing when hidden); p_fFrameTime
    // turns the loading icon.
    void Draw(C2DSpriteList& p_rList, float p_fFrameTime);

    int32_t GetState() const { return m_nState; }
    float GetTime() const { return m_fTime; }
    // Set from a restart until the screen has faded out.
    bool IsShown() const { return m_anWords[2] != 0; }
    float GetIconPhase() const { return m_fIconPhase; }
    // Alpha (0-255) of the black fade over the picture.
    uint32_t GetFadeAlpha() const;

private:
    int32_t m_nState = e_Hidden;
    float m_fTime = 0.0f;
    int32_t m_anWords[3] = {0, 0, 0};
    float m_fIconPhase = 0.0f;
};

// The game's loading screen, made with the loading thread.
extern CLoadingScreen* g_pLoadingScreen;
