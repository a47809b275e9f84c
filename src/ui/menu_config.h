#pragma once

// The controls screens that take a new binding. The key remapping (menu 15)
// edits a player's 17 keyboard actions, the pad configuration (menu 83) the
// 21 pad actions; both show six actions at a time in a scrolling list. A
// validated row listens for the next key, mouse button or pad button; a
// binding taken by another action is removed from it; a button restores the
// defaults; leaving (Back as well: there is no cancel) stores the bindings,
// saves "/Controls.dat" and applies them. Both return to the input choice.

#include <array>
#include <string>

#include "ui/button_matrix.h"
#include "ui/game_menu.h"

// The screen side of a capturing row.
class IInputCaptureOwner
{
public:
    virtual ~IInputCaptureOwner() = default;
    // The pad device whose buttons a pad row listens to.
    virtual int GetCapturePad() const = 0;
    // A row took a code: kind 0 a key, 1 a mouse input, 2 a pad button.
    virtual void OnInputCaptured(int p_nRowId, int p_nCode, int p_nKind) = 0;
};

// One row of a remapping list: a label panel, a panel for the bound input,
// and the capture that starts when the row is pressed.
class CButtonInput : public CBaseButtonGame
{
public:
    static constexpr int k_nKindKey = 0;
    static constexpr int k_nKindMouse = 1;
    static constexpr int k_nKindPad = 2;
    static constexpr int k_nKindNone = 3;
    static constexpr int k_nPadButtons = 52;
    // Keys and mouse inputs scanned by a keyboard capture.
    static constexpr int k_nKeyCount = 145;
    static constexpr int k_nMouseCount = 18;
    // A capture ignores its first 0.2 s and returns to the row 0.1 s after taking a code.
    static constexpr float k_fCaptureDelay = 0.2f;
    static constexpr float k_fReturnDelay = 0.1f;
    static constexpr int k_nPromptText = 133903;

    enum EMode
    {
        e_Mode_Keyboard = 0,
        e_Mode_Pad = 2,
    };

    CButtonInput(int p_nTextId, float p_fX, float p_fY);

    void Render() override;
    void Update(float p_fTimeStep) override;
    void SetState(int p_nState) override;

    // The label of the normal, focused and pressed states.
    void SetLabel(int p_nTextId);
    void SetCustomText(const std::u16string& p_sText);
    bool IsCapturing() const { return m_nState == e_State_Pressed; }

    int m_nCode = -1;
    int m_nKind = k_nKindNone;
    int m_nPadMode = e_Mode_Keyboard;
    float m_fCaptureTime = 0.0f;
    bool m_bCaptured = false;
    float m_fRowY = 0.0f;
    std::u16string m_sCustomText;
    bool m_bCustomText = false;
    // The pad buttons held when the capture began: taken only once let go and pressed again.
    bool m_abHeldAtStart[k_nPadButtons] = {};

private:
    void Capture(int p_nCode, int p_nKind);
    void CapturePad(int p_nPad);
    void CaptureKeyboard();
};

// The name of a pad button: game text for the cross, the sticks and the
// triggers (32 and above), "B<n>" for the other buttons.
std::u16string GetPadButtonName(int p_nCode);

// The scroll arrows' matrix of both screens: up and down scroll the list
// (not during a capture), Validate presses the focused row; left, right and
// the extra action do nothing.
class CMatrixInput : public CEIHM_ButtonMatrix
{
public:
    void MoveUp() override;
    void MoveDown() override;
    void MoveLeft() override {}
    void MoveRight() override {}
    void Validate() override;
    void Extra() override {}
};

// What the two list screens share: the rows, the arrows, the defaults
// button, scrolling and the captures' routing.
class CInputListMenu : public CBaseMenuGame, public IInputCaptureOwner
{
public:
    static constexpr int k_nRows = 6;
    static constexpr int k_nResultUp = 1002;
    static constexpr int k_nResultDown = 1003;
    static constexpr int k_nChoiceMenu = 81;

    CInputListMenu(int p_nActions, int p_nDefaultsId, int p_nPadMode);

    void Update(float p_fTimeStep) override;
    virtual void ScrollUp() = 0;
    virtual void ScrollDown() = 0;
    // Whether a row is listening for an input.
    bool IsCapturing() const;

    CButtonInput* GetRow(int p_nRow) const;
    int GetFocusedRow() const { return m_nFocusedRow; }
    int GetWindowStart() const { return m_nWindowStart; }
    int GetActionCount() const { return m_nActions; }

protected:
    // Scrolls by one row: the focus moves within the window, then the window
    // moves; past either end the list wraps.
    void StepFocus(int p_nDelta);
    // Brings the focus to the new focused row after a scroll.
    void FocusAfterScroll();
    virtual void RefreshRows() = 0;
    // What both screens do with Back (dropped during a capture), Validate
    // (starts a capture on the focused row) and the arrows; false for
    // other results.
    bool CloseListCommand(int p_nResult);
    // The background, panels and list frame of both screens, and their
    // texts beside the defaults button, the hint line, title and fade.
    void DrawListBackground();
    void DrawListTexts(int p_nTitle);

    int m_nActions;
    int m_nFocusedRow = 0;
    int m_nWindowStart = 0;
};

class CMenuConfig : public CInputListMenu
{
public:
    static constexpr int k_nMenuId = 15;
    static constexpr int k_nDefaultsId = 500;
    static constexpr int k_nFirstLabel = 138573;

    CMenuConfig();
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    int GetCapturePad() const override;
    void OnInputCaptured(int p_nRowId, int p_nCode, int p_nKind) override;
    void ScrollUp() override { StepFocus(-1); }
    void ScrollDown() override { StepFocus(1); }

    struct SPair
    {
        int m_nCode = -1;
        int m_nKind = -1;
    };
    const SPair& GetPair(int p_nAction) const { return m_aPairs[size_t(p_nAction)]; }

    int m_nPlayer = -1;
    int m_nConfiguration = -1;

private:
    void RefreshRows() override;
    void LoadPairs();

    std::array<SPair, 17> m_aPairs;
};

class CMenuConfigPaddle : public CInputListMenu
{
public:
    static constexpr int k_nMenuId = 83;
    static constexpr int k_nActionCount = 21;
    static constexpr int k_nDefaultsId = 7;
    static constexpr int k_nRowLabel = 134128;

    CMenuConfigPaddle();
    void Render() override;
    void Open() override;
    void OnClosed() override;
    void Close(int p_nResult) override;

    int GetCapturePad() const override { return m_nPadIndex; }
    void OnInputCaptured(int p_nRowId, int p_nCode, int p_nKind) override;
    void ScrollUp() override;
    void ScrollDown() override;

    int GetCode(int p_nAction) const { return m_anCodes[size_t(p_nAction)]; }
    const std::u16string& GetLabel(int p_nAction) const { return m_asLabels[size_t(p_nAction)]; }
    // The goal and default pad button of a pad action.
    static int GetActionGoal(int p_nAction);
    static int GetActionDefault(int p_nAction);

    int m_nPlayer = 0;
    int m_nPadIndex = 0;

private:
    void RefreshRows() override;
    void BuildLabels();

    std::array<std::u16string, k_nActionCount> m_asLabels;
    std::array<int, k_nActionCount> m_anCodes{};
};
