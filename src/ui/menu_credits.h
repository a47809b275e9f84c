#pragma once

// The credits (menu 20): the credit lines scroll up over a full-screen
// picture and fade out near the top. Back, or the last line passing the top,
// leaves to the help hub, or to the title screen after the end of the game
// (the online menu when the game was online).

#include "ui/game_menu.h"

class CMenuCredits : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 20;
    static constexpr int k_nFirstLine = 134449;
    static constexpr int k_nMaxLines = 254;
    // Units a second.
    static constexpr float k_fScrollSpeed = 35.0f;

    CMenuCredits();
    void Update(float p_fTimeStep) override;
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    // The lines up to the last non-empty one.
    void CountLines();
    float LineY(int p_nLine) const { return 300.0f + 30.0f * float(p_nLine) - m_fScroll; }

    int m_nLineCount = 0;
    float m_fScroll = 0.0f;
    float m_fLastTimeStep = 0.0f;
    float m_afAlpha[k_nMaxLines] = {};
};
