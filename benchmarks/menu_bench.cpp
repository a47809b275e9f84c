// Menu manager update and draw per frame with a full stack: ten stacked
// menus of a 4 x 4 grid each, a moving pointer hit-testing every button of
// the top menu, and every stacked menu drawn into a counting sink.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ui/button.h"
#include "ui/button_matrix.h"
#include "ui/input_status.h"
#include "ui/menu.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"

namespace
{
// The list is sized for this many menus, though only k_nStackDepth of them are registered and
// opened.
constexpr int k_nMenuCount = 87;
constexpr int k_nStackDepth = 10;
constexpr int k_nGrid = 4;

// A pointer that moves every frame, two players pressing nothing.
class CMovingPointer final : public IMenuInputSource
{
public:
    int GetPlayerCount() const override { return 2; }
    bool IsJustPressed(int, int) const override { return false; }
    bool IsJustPressedMovement(int, int, int) const override { return false; }
    int GetSurfaceCount() const override { return 0; }
    bool GetTouchPosition(int, int, float&, float&) const override { return false; }
    int GetPointerCount() const override { return 1; }
    // The height is constant, so the pointer sweeps along one horizontal line across the grid.
    bool GetPointerPosition(int, float& p_rX, float& p_rY) const override
    {
        p_rX = m_fX;
        p_rY = 240.0f;
        return true;
    }
    float GetPointerPressure(int, int) const override { return 0.0f; }
    // Goes from 40 to 600 in 80 steps of 7 and then jumps back to 40, so the path repeats every 81
    // frames.
    void Step() { m_fX = m_fX >= 600.0f ? 40.0f : m_fX + 7.0f; }

private:
    float m_fX = 40.0f;
};

// Takes the place of a real renderer, so that the benchmark measures the menu code and no drawing.
// The colours are summed to give each call a visible result.
class CCountingDraw final : public IMenuDraw
{
public:
    void DrawSpriteCentred(float, float, int, float, float, uint32_t p_nColor, bool, int, int, bool) override
    {
        m_nChecksum += p_nColor;
        ++m_nCount;
    }
    uint64_t m_nChecksum = 0;
    int64_t m_nCount = 0;
};

class CRectButton final : public CEIHM_Button
{
public:
    void Render() override
    {
        // A button without a menu is drawn unfaded.
        const float fFade = GetMenu() != nullptr ? GetMenu()->GetFadeFactor() : 1.0f;
        DrawMenuRect(m_sRect.m_fX, m_sRect.m_fY, m_sRect.m_fWidth, m_sRect.m_fHeight,
                     FadeColor(m_nState == e_State_Focused ? 0xFF3070E0u : 0xFF808080u, fFade));
    }
};

// Builds one menu with 16 buttons in a single matrix. The matrix is sized and added before the
// buttons, which are then placed into it by row and column.
CEIHM_Menu* MakeMenu()
{
    auto* pMenu = new CEIHM_Menu();
    pMenu->Init(1);
    auto* pMatrix = new CEIHM_ButtonMatrix();
    pMatrix->Init(k_nGrid, k_nGrid);
    pMenu->AddMatrix(pMatrix, 0, true);
    for (int r = 0; r < k_nGrid; ++r)
    {
        for (int c = 0; c < k_nGrid; ++c)
        {
            auto* pButton = new CRectButton();
            pButton->SetRect({120.0f + 200.0f * c, 150.0f + 120.0f * r, 160.0f, 80.0f}, CEIHM_Button::e_Anchor_Centre);
            // The button's number runs row by row: row 2, column 1 gives 2 * 4 + 1 = 9.
            pMenu->AddButton(pButton, 0, r * k_nGrid + c, r, c);
        }
    }
    return pMenu;
}
} // namespace

static void BM_MenuFrameFullStack(benchmark::State& p_rState)
{
    CEIHM_MenuList sMenus;
    sMenus.Init(k_nMenuCount, k_nStackDepth, 960.0f, 720.0f);
    CMovingPointer sInput;
    sMenus.GetInputStatus()->SetSource(&sInput);
    // Each action gets a code of its own, starting at 8.
    for (int a = 0; a < CEIHM_InputStatus::e_ActionCount; ++a)
        sMenus.GetInputStatus()->SetActionCode(a, 8 + a);
    // Menus are opened in rising order, so number 9 ends on top of the stack.
    for (int i = 0; i < k_nStackDepth; ++i)
    {
        sMenus.RegisterMenu(MakeMenu(), i);
        sMenus.OpenMenu(i, true, true);
    }
    CCountingDraw sDraw;
    SetMenuDraw(&sDraw);
    for (auto _ : p_rState)
    {
        sInput.Step();
        sMenus.Update(1.0f / 60.0f);
        sMenus.Render();
    }
    // The sink is a local object, so the global pointer to it must be cleared before this function
    // returns.
    SetMenuDraw(nullptr);
    benchmark::DoNotOptimize(sDraw.m_nChecksum);
    // The sink counts over the whole run, so the total is divided by the iterations to give an
    // average per frame.
    p_rState.counters["sprites/frame"] =
        benchmark::Counter(static_cast<double>(sDraw.m_nCount) / static_cast<double>(p_rState.iterations()));
}
BENCHMARK(BM_MenuFrameFullStack);
