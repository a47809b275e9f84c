/*
 * Lets a test play the user: it fills the fake input's public fields, and the menu code reads them
 * back through the input interface. Nothing in the input expires by itself, so a press lasts until
 * the test clears it. The test menu builds a regular grid of buttons whose ids and positions can
 * be worked out from row and column. Buttons and menu count their sounds instead of playing them,
 * while activation and closing still run the base class code.
 */
#pragma once

// Menus, buttons and an input source that tests drive by hand.

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ui/button.h"
#include "ui/button_matrix.h"
#include "ui/input_status.h"
#include "ui/menu.h"
#include "ui/menu_list.h"

namespace MenuTest
{
// Input set by the test for the next update.
class CFakeInput final : public IMenuInputSource
{
public:
    struct SPointer
    {
        bool m_bPresent = true;
        float m_fX = 320.0f;
        float m_fY = 240.0f;
        float m_fPrimary = 0.0f;
        float m_fSecondary = 0.0f;
    };

    int GetPlayerCount() const override { return m_nPlayers; }
    bool IsJustPressed(int p_nPlayer, int p_nGoal) const override
    {
        // Stays true on every query until ReleaseAll, so clear it between updates to get a single
        // press.
        return m_aPressed.count({p_nPlayer, p_nGoal}) != 0;
    }
    bool IsDown(int p_nPlayer, int p_nGoal) const override
    {
        // A fresh press also counts as down; ReleaseAll leaves m_aHeld alone, so held goals must
        // be erased by hand.
        return IsJustPressed(p_nPlayer, p_nGoal) || m_aHeld.count({p_nPlayer, p_nGoal}) != 0;
    }
    bool IsJustPressedMovement(int p_nPlayer, int p_nGoal, int p_nMovement) const override
    {
        // The player number is looked up as the surface number of m_aTouches, and only
        // m_nTouchGoal reacts to touches.
        return p_nGoal == m_nTouchGoal && m_aTouches.count({p_nPlayer, p_nMovement}) != 0;
    }
    int GetSurfaceCount() const override { return m_nSurfaces; }
    bool GetTouchPosition(int p_nSurface, int p_nMovement, float& p_rX, float& p_rY) const override
    {
        auto it = m_aTouches.find({p_nSurface, p_nMovement});
        // Without a touch the caller's coordinates are left unchanged.
        if (it == m_aTouches.end())
            return false;
        p_rX = it->second.first;
        p_rY = it->second.second;
        return true;
    }
    int GetPointerCount() const override { return static_cast<int>(m_aPointers.size()); }
    bool GetPointerPosition(int p_nPointer, float& p_rX, float& p_rY) const override
    {
        // The index is unchecked, so it must be below GetPointerCount(). The position is written
        // even when the pointer is reported absent.
        const SPointer& r = m_aPointers[p_nPointer];
        p_rX = r.m_fX;
        p_rY = r.m_fY;
        return r.m_bPresent;
    }
    float GetPointerPressure(int p_nPointer, int p_nButton) const override
    {
        const SPointer& r = m_aPointers[p_nPointer];
        return p_nButton == 4 ? r.m_fPrimary : p_nButton == 5 ? r.m_fSecondary : 0.0f;
    }

    void Press(int p_nPlayer, int p_nGoal) { m_aPressed.insert({p_nPlayer, p_nGoal}); }
    void ReleaseAll() { m_aPressed.clear(); }
    // A pointer position given on the 0..1000 scale.
    void PointAt(int p_nPointer, float p_fX1000, float p_fY1000)
    {
        // Scaled to 640 x 480: (500, 500) gives (320, 240), the default position of a pointer.
        m_aPointers[p_nPointer].m_fX = p_fX1000 * 640.0f / 1000.0f;
        m_aPointers[p_nPointer].m_fY = p_fY1000 * 480.0f / 1000.0f;
    }

    int m_nPlayers = 2;
    int m_nSurfaces = 0;
    int m_nTouchGoal = 12;
    std::set<std::pair<int, int>> m_aPressed;
    std::set<std::pair<int, int>> m_aHeld; // (player, goal) held down, kept across frames
    std::map<std::pair<int, int>, std::pair<float, float>> m_aTouches; // (surface, movement) -> position
    std::vector<SPointer> m_aPointers = std::vector<SPointer>(1);
};

// Counts its sounds and activations.
class CCountingButton : public CEIHM_Button
{
public:
    void PlayPressSound(float) override { ++m_nPressSounds; }
    void PlayFocusSound(float) override { ++m_nFocusSounds; }
    void Activate() override
    {
        ++m_nActivations;
        // The base call keeps the button's normal activation working while it is counted.
        CEIHM_Button::Activate();
    }
    int m_nPressSounds = 0;
    int m_nFocusSounds = 0;
    int m_nActivations = 0;
};

// A menu of one rows x columns matrix of counting buttons 100 + r * columns + c,
// each a 100 x 50 rectangle centred at (200 + 150 c, 200 + 80 r).
class CTestMenu : public CEIHM_Menu
{
public:
    // In a 2 x 3 menu, row 1, column 2 gets id 100 + 1 * 3 + 2 = 105 and its centre at (500, 280).
    CTestMenu(int p_nRows, int p_nColumns)
    {
        Init(1);
        auto* pMatrix = new CEIHM_ButtonMatrix();
        pMatrix->Init(p_nRows, p_nColumns);
        AddMatrix(pMatrix, 0, true);
        for (int r = 0; r < p_nRows; ++r)
        {
            for (int c = 0; c < p_nColumns; ++c)
            {
                auto* pButton = new CCountingButton();
                pButton->SetRect({200.0f + 150.0f * c, 200.0f + 80.0f * r, 100.0f, 50.0f}, CEIHM_Button::e_Anchor_Centre);
                AddButton(pButton, 0, 100 + r * p_nColumns + c, r, c);
            }
        }
    }
    void PlayOpenSound(float) override { ++m_nOpenSounds; }
    void PlayCloseSound(float) override { ++m_nCloseSounds; }
    void OnClosed() override
    {
        CEIHM_Menu::OnClosed();
        // Recorded before the next menu opens, so results stay in closing order.
        m_aResults.push_back(m_nResult);
        if (m_nNextMenu >= 0 && m_pOwner != nullptr)
            m_pOwner->OpenMenu(m_nNextMenu, true, false);
    }
    CEIHM_ButtonMatrix* Matrix() const { return GetMatrix(0); }
    CCountingButton* Button(int p_nRow, int p_nColumn) const
    {
        // The cast holds because the constructor fills each cell with a CCountingButton; don't put
        // another button type in this matrix.
        return static_cast<CCountingButton*>(GetMatrix(0)->GetCell(p_nRow, p_nColumn));
    }

    int m_nOpenSounds = 0;
    int m_nCloseSounds = 0;
    // Menu to open once this one has closed; a negative value opens none.
    int m_nNextMenu = -1;
    std::vector<int> m_aResults;
};
} // namespace MenuTest
