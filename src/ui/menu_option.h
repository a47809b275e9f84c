#pragma once

// The general options (menu 18: music, master and effects volumes and the
// subtitles) and the game options (menu 19: the finishing-moves switch, help
// hints, tomb display, mouse sensitivity and camera inversion). Both keep a
// working copy and a backup of the options: the arrows change the working
// copy (volumes and sensitivity are heard and felt at once), Validate
// applies it and saves the options file, Back restores the backup. Volumes
// and the sensitivity show as 0..50 and are stored doubled.

#include <cstdint>

#include "ui/button_matrix.h"
#include "ui/game_menu.h"

// Up and down choose the row, left and right press its arrows, Validate and
// Back close the screen.
class CMatrixOption : public CEIHM_ButtonMatrix
{
public:
    void Back() override;
    void MoveRight() override;
    void MoveLeft() override;
    void Validate() override;

private:
    void PressArrow(int p_nColumn);
};

// The options the two screens edit, on the screens' scale.
struct SMenuOptionValues
{
    int32_t m_nMusic = 0;
    int32_t m_nMaster = 0;
    int32_t m_nEffects = 0;
    int32_t m_nVoiceLevel = 0;
    bool m_bSubtitles = false;
    bool m_bVoiceChat = false;
    bool m_bExtraSwitch = false;
    bool m_bHelpHints = false;
    int32_t m_nTombDisplay = 0;
    int32_t m_nSensitivity = 0;
    bool m_bInvertCamera = false;

    // From the stored options (halved) and back (doubled).
    static SMenuOptionValues Read();
    void ApplyAudio() const;
};

// The mouse cursor factor of a sensitivity 0..50: 0.1 at 0, 1.0 at 25, 3.0 at 50.
float MouseSensitivityFactor(int32_t p_nValue);
void SetMouseSensitivity(int32_t p_nValue);

class CMenuOptionBase : public CBaseMenuGame
{
public:
    static constexpr int k_nArrowSprite = 363;
    static constexpr int k_nSliderTick = 133178;
    static constexpr int k_nSliderTicks = 50;

    void Update(float p_fTimeStep) override;
    void Open() override;
    void Close(int p_nResult) override;
    void Render() override;

    SMenuOptionValues m_Working;
    SMenuOptionValues m_Backup;

protected:
    CMenuOptionBase(int p_nRows, bool p_bCapStep);
    // An arrow of the working copy (id 2 x row + column).
    virtual void OnArrow(int p_nId) = 0;
    // The value text of a row (-1 none) and its slider value (-1 none).
    virtual int ValueText(int p_nRow) const = 0;
    virtual int SliderValue(int p_nRow) const = 0;
    virtual int Title() const = 0;
    virtual int RowLabel(int p_nRow) const = 0;
    // Apply the working copy and save, or restore the backup.
    void Finish();
    virtual void ApplySwitches(const SMenuOptionValues& p_rValues) = 0;

    int m_nRows;
    float m_fBarStep, m_fArrowStep, m_fTextStep, m_fPieceStep;
    bool m_bValidateSoundPlayed = false;
};

class CMenuOption : public CMenuOptionBase
{
public:
    static constexpr int k_nMenuId = 18;
    CMenuOption();
    void OnClosed() override;

protected:
    void OnArrow(int p_nId) override;
    int ValueText(int p_nRow) const override;
    int SliderValue(int p_nRow) const override;
    int Title() const override { return 138927; }
    int RowLabel(int p_nRow) const override;
    void ApplySwitches(const SMenuOptionValues& p_rValues) override;
};

class CMenuOptionGame : public CMenuOptionBase
{
public:
    static constexpr int k_nMenuId = 19;
    CMenuOptionGame();
    void OnClosed() override;

protected:
    void OnArrow(int p_nId) override;
    int ValueText(int p_nRow) const override;
    int SliderValue(int p_nRow) const override;
    int Title() const override { return 138928; }
    int RowLabel(int p_nRow) const override;
    void ApplySwitches(const SMenuOptionValues& p_rValues) override;
};
