#pragma once

// The bases of every game screen and every game button: decoration,
// draw layer and view, open timer, menu sounds, right click as Back, the
// back sound, the stock Back and Validate buttons, fitted text and fades.

#include <cstdint>
#include <string>

#include "ui/button.h"
#include "ui/menu.h"

class CButtonGameList;
class CDecorMenu;

// Font sizes never shrink below this while fitting text to a width.
constexpr float k_fFittedTextFloor = 1.0f;
// Each fitting step lowers the size by this much.
constexpr float k_fFittedTextStep = 0.2f;
constexpr int k_nDefaultFont = 0x30000;

// The size at which a text fits in the maximum width (starting at the given
// size, lowered in steps, never below the floor), with the width and height
// measured at that size.
float FitTextSize(int p_nFont, const std::u16string& p_sText, float p_fSize, float p_fMaxWidth, float& p_rWidth,
                  float& p_rHeight);

class CBaseMenuGame : public CEIHM_Menu
{
public:
    static constexpr float k_fOpenTimerLimit = 42.0f;
    static constexpr int k_nBackSound = 130;

    CBaseMenuGame();
    ~CBaseMenuGame() override;

    void Update(float p_fTimeStep) override;
    void Open() override;
    void PlayOpenSound(float p_fVolume) override;
    void PlayCloseSound(float p_fVolume) override;

    // Goals that step the in-game tabs back and forth.
    static constexpr int k_nGoalPreviousTab = 36;
    static constexpr int k_nGoalNextTab = 37;
    // The footer's stripe picture: a 64 x 64 texture cut by texture coordinates.
    static constexpr uint32_t k_nFooterStripeTexture = 0x10181;
    static constexpr float k_fFooterStripeTextureSize = 64.0f;
    // Status icons are authored in 64-unit cells and drawn 28 units high.
    static constexpr float k_fStatusIconCell = 64.0f;

    // Closes with previous (1002) or next tab (1003) while the player holds
    // the tab keys and no stacked menu is fading.
    void CheckTabKeys(int p_nPlayer);
    // Input ownership of the in-game tabs in split screen.
    bool AcceptsInputFrom(int p_nPlayer) const;
    bool PlayerUsesPad(int p_nPlayer) const;
    bool IsMenuStacked(int p_nId) const;
    void UpdateValidateButton(int p_nColumn);
    // A list screen's entry of row p_nRow (column 0 of its first button
    // matrix), or null.
    CButtonGameList* GetListEntry(int p_nRow) const;
    // The first of rows 0 .. p_nRows - 1 whose entry is focused or pressed,
    // or -1.
    int FocusedListRow(int p_nRows) const;

    // 0 Back, 1 Validate, 2 both (then without press sound).
    void AddStockButtons(int p_nWhich, int p_nMatrix, int p_nPressSound);
    void AddPageArrows(int p_nMatrix);
    void AddVerticalPageArrows(int p_nMatrix);
    // The in-game tab arrows of side 0 (left) or 1 (right).
    void AddTabArrows(int p_nMatrix, int p_nSide);
    void PlaceTabArrows(int p_nMatrix, int p_nSide);

    // Fitted text: alignment 1 top-left at (x, y), 2 bottom-right, else centred.
    void DrawTextIdFitted(int p_nTextId, float p_fX, float p_fY, float p_fSize, int p_nFont, float p_fMaxWidth,
                          uint32_t p_nColor, int p_nAlignment);
    void DrawStringFitted(const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                          float p_fMaxWidth, uint32_t p_nColor, int p_nAlignment);
    void DrawTextIdFittedAlpha(int p_nTextId, float p_fX, float p_fY, float p_fSize, int p_nFont, float p_fMaxWidth,
                               float p_fAlpha, int p_nAlignment);
    void DrawFadedTextId(int p_nTextId, float p_fX, float p_fY, float p_fSize, float p_fStrength);
    void DrawTitle(int p_nTextId, uint32_t p_nColor);
    void DrawTitleGrey(int p_nTextId);
    // The locale's time of that hour and minute without its seconds.
    static std::u16string FormatHourMinute(int p_nHour, int p_nMinute);
    // 8-bit text (at most 200 characters); the black variant draws black
    // text when there is no shadow.
    void DrawAnsiStringFitted(const char* p_szText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                              float p_fMaxWidth, float p_fAlpha, uint32_t p_nColor, bool p_bShadow, int p_nAlignment);
    void DrawAnsiStringFittedBlack(const char* p_szText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                                   float p_fMaxWidth, float p_fAlpha, bool p_bShadow, int p_nAlignment);
    void DrawLegendText(int p_nTextId, float p_fX, float p_fY, bool p_bFade, float p_fMaxWidth, int p_nAlignment);
    // The in-game tabs' bottom bar with the pad hints of the open tabs.
    void DrawLegend(int p_nView, bool p_bFade);
    // Health and the three survival gauges of a player, on the right side
    // when the side flag is set.
    void DrawPlayerStatusPanel(bool p_bRightSide, int p_nPlayer);
    // A gauge bar from (x, y) whose colour runs from green to red as the value falls.
    void DrawGaugeBar(float p_fX, float p_fY, int p_nRegion, float p_fWidth, float p_fHeight, float p_fValue);
    // Darkens the screen and asks to wait for the partner.
    void DrawPartnerWaitOverlay();
    void DrawTabFooter(int p_nTextId, int p_nSide);
    void DrawBlackCover(float p_fStrength);
    void DrawCloseFade(float p_fStrength);
    // The decor around the buttons, when the menu has one: under them the
    // button backings, the side boxes if asked, the moving elements at the
    // opening time and the background; over them the overlay, the lines if
    // asked and the opening sweep if asked.
    void DrawDecorUnderButtons(bool p_bSideBoxes);
    void DrawDecorOverButtons(bool p_bLines, bool p_bOpening);

private:
    void DrawFittedText(const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize, int p_nFont,
                        float p_fMaxWidth, uint32_t p_nColor, int p_nAlignment, int p_nMode);
    void DrawLegendIn(bool p_bFade);

public:
    int m_nSpare = 0;
    CDecorMenu* m_pDecor = nullptr; // owned
    int m_nDrawLayer = 8;
    float m_fOpenTimer = 0.0f;

    // Shared by all game menus: lets each Back play the back sound once.
    static bool ms_bBackSoundLatch;
    // The voice of the last menu open or close sound.
    static int ms_nLastMenuSound;
};

class CBaseButtonGame : public CEIHM_Button
{
public:
    CBaseButtonGame();

    void Render() override;
    void PlayPressSound(float p_fVolume) override;
    void PlayFocusSound(float p_fVolume) override;

    // The current zoom between the previous and the current state's scale.
    float GetZoom() const;
    bool IsStockButton() const { return m_nId >= 1000 && m_nId <= 1003; }

protected:
    // A label drawn with a state's text settings: fitted to its width,
    // placed by its alignment, with the button's shadow or outline.
    void DrawLabel(const std::u16string& p_sText, const SButtonText& p_rText) const;

public:
    int m_nAlignMode = 0;
    float m_afStateScale[e_StateCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_bPromptsOnly = false;
};
