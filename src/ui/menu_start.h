#pragma once

// The title screen (menu 22): the logo, a blinking prompt and the small
// print; releasing almost any pad button or key starts the game and opens
// the main menu.

#include <cstdint>
#include <string>

#include "ui/game_menu.h"

class CMenuStart : public CBaseMenuGame
{
public:
    static constexpr int k_nMenuId = 22;
    static constexpr int k_nMainMenu = 25;
    static constexpr int k_nPadButtons = 31;
    static constexpr int k_nKeys = 145;
    static constexpr int k_nMaxPads = 8;
    static constexpr float k_fReleasePressure = 500.0f;
    static constexpr int k_nLogoRegion = 465;

    CMenuStart();

    void Update(float p_fTimeStep) override;
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    float GetBlinkLevel() const { return m_fBlinkLevel; }
    // The build line under the small print.
    static const std::u16string& GetBuildText();

private:
    CBaseButtonGame* m_pStartButton = nullptr; // owned by its matrix
    float m_fBlinkLevel = 0.0f;

    // Shared by the whole run, as the devices are.
    static float ms_fBlinkClock;
    static float ms_aafPadPressure[k_nMaxPads][k_nPadButtons];
    static float ms_afKeyPressure[k_nKeys];
};
