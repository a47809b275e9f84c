/*
 * Builds the global input manager and fills it with default bindings. Two tables link goal numbers
 * to keyboard, mouse or pad codes; the keyboard layout then adds fixed links, some of them derived
 * from its own table. CreatePaddleManager makes the devices, fills the four layouts, gives players
 * 0 and 1 a layout each, and sets their push thresholds last. The manager lives in
 * g_pPaddleManager until DestroyPaddleManager deletes it.
 */
#include "input/default_layouts.h"

#include "input/device.h"
#include "input/paddle_manager.h"

namespace
{
struct SDefaultLink
{
    int m_nGoal;
    // A mouse code when m_bMouse is set, otherwise a keyboard code; the two are separate
    // numberings, so 10 and 11 mean different inputs in each.
    int m_nCode;
    bool m_bMouse;
};

// The 17 keyboard actions and their default keys or mouse inputs.
constexpr SDefaultLink k_aKeyboardDefaults[] = {
    {0, 16, false},  {1, 30, false},  {3, 29, false},  {2, 31, false},  {24, 56, false}, {43, 11, true},
    {22, 10, true},  {25, 12, true},  {20, 8, true},   {21, 9, true},   {23, 18, false}, {33, 32, false},
    {34, 14, false}, {29, 17, false}, {31, 2, false},  {30, 1, false},  {32, 15, false},
};

// Pad bindings (goal, pad input), then the fixed pad links.
constexpr int k_aanPadDefaults[][2] = {
    {0, 38},  {1, 39},  {3, 36},  {2, 37},  {4, 44},  {5, 45},  {6, 43},  {7, 42},  {24, 5},  {22, 40}, {25, 4},
    {20, 3},  {23, 9},  {30, 32}, {31, 33}, {32, 2},  {43, 41}, {18, 7},  {29, 1},  {33, 0},  {34, 6},  {19, 0},
    {8, 34},  {9, 35},  {10, 32}, {11, 33}, {12, 0},  {13, 1},  {14, 2},  {15, 0},  {16, 4},  {17, 5},  {35, 3},
    {28, 35}, {36, 4},  {37, 5},  {38, 3},  {39, 3},  {40, 1},  {42, 0},  {41, 2},
};

constexpr int k_nKeyEscape = 0;
constexpr int k_nKeyReturn = 27;
constexpr int k_nKeyUp = 120;
constexpr int k_nKeyLeft = 122;
constexpr int k_nKeyRight = 123;
constexpr int k_nKeyDown = 125;

// Tells the keys that FillKeyboardMouseLayout already links to goals 8 to 11, so that the copying
// loops skip them. None of the current table entries uses one, so the test matters only once a
// default is changed to such a key.
bool IsNavigationKey(int p_nKey)
{
    return p_nKey == k_nKeyUp || p_nKey == k_nKeyLeft || p_nKey == k_nKeyRight || p_nKey == k_nKeyDown;
}
} // namespace

void FillKeyboardMouseLayout(CPaddleManager& p_rManager, int p_nLayoutId)
{
    for (const SDefaultLink& sLink : k_aKeyboardDefaults)
    {
        p_rManager.CreateGoal(p_nLayoutId, sLink.m_nGoal);
        if (sLink.m_bMouse)
            p_rManager.SetMouseLink(p_nLayoutId, sLink.m_nGoal, sLink.m_nCode);
        else
            p_rManager.SetKeyboardLink(p_nLayoutId, sLink.m_nGoal, sLink.m_nCode);
    }
    // Goal 19 gets four inputs: two mouse codes and two keys.
    p_rManager.SetMouseLink(p_nLayoutId, 19, 10);
    p_rManager.SetMouseLink(p_nLayoutId, 19, 11);
    p_rManager.SetKeyboardLink(p_nLayoutId, 19, k_nKeyEscape);
    p_rManager.SetKeyboardLink(p_nLayoutId, 19, k_nKeyReturn);
    p_rManager.SetKeyboardLink(p_nLayoutId, 8, k_nKeyUp);
    p_rManager.SetKeyboardLink(p_nLayoutId, 9, k_nKeyDown);
    p_rManager.SetKeyboardLink(p_nLayoutId, 11, k_nKeyRight);
    p_rManager.SetKeyboardLink(p_nLayoutId, 10, k_nKeyLeft);
    // The movement keys drive the menus too.
    constexpr int k_aanMoveToMenu[4][2] = {{0, 8}, {1, 9}, {3, 10}, {2, 11}};
    // Looks up the key of each first goal and links it to the second as well. Goal 0 has key 16,
    // so goal 8 ends with keys 120 and 16. Changing a movement key in the table therefore changes
    // the menu key with it.
    for (const auto& anPair : k_aanMoveToMenu)
    {
        for (const SDefaultLink& sLink : k_aKeyboardDefaults)
        {
            if (sLink.m_nGoal == anPair[0] && !sLink.m_bMouse && !IsNavigationKey(sLink.m_nCode))
                p_rManager.SetKeyboardLink(p_nLayoutId, anPair[1], sLink.m_nCode);
        }
    }
    p_rManager.SetKeyboardLink(p_nLayoutId, 18, k_nKeyEscape);
    p_rManager.SetKeyboardLink(p_nLayoutId, 18, k_nKeyReturn);
    p_rManager.SetKeyboardLink(p_nLayoutId, 13, k_nKeyEscape);
    p_rManager.SetMouseLink(p_nLayoutId, 13, 11);
    p_rManager.SetKeyboardLink(p_nLayoutId, 12, k_nKeyReturn);
    for (const SDefaultLink& sLink : k_aKeyboardDefaults)
    {
        // Goal 12 also takes the key of goal 33, now 32, next to Return.
        if (sLink.m_nGoal == 33 && !sLink.m_bMouse && !IsNavigationKey(sLink.m_nCode))
            p_rManager.SetKeyboardLink(p_nLayoutId, 12, sLink.m_nCode);
    }
    // These goals have no key or mouse input in this layout and are created without a link.
    constexpr int k_anUnlinked[] = {4, 5, 6, 7, 14, 15, 16, 17, 26, 27, 28, 35, 36, 37, 38, 39, 40, 41, 42};
    for (int nGoal : k_anUnlinked)
        p_rManager.CreateGoal(p_nLayoutId, nGoal);
}

void FillPadLayout(CPaddleManager& p_rManager, int p_nLayoutId)
{
    // One pad input may serve several goals: input 0 is linked to goals 33, 19, 12, 15 and 42.
    for (const auto& anPair : k_aanPadDefaults)
        p_rManager.SetPadLink(p_nLayoutId, anPair[0], anPair[1]);
    // Covers goals 0 to 64, including those the table does not link.
    for (int nGoal = 0; nGoal < 65; ++nGoal)
        p_rManager.CreateGoal(p_nLayoutId, nGoal);
}

void SetDefaultPushThresholds(CPaddleManager& p_rManager, int p_nPlayer)
{
    for (int nGoal = 0; nGoal < 65; ++nGoal)
    {
        if (p_rManager.HasGoal(p_nPlayer, nGoal))
            p_rManager.SetMinPressureForPush(p_nPlayer, nGoal, 0.5f);
    }
    // This pass must come second, since it replaces the general value: goal 0 goes from 0.5 to
    // 0.7, while goal 20 stays at 0.5.
    constexpr int k_anAnalogGoals[] = {0, 3, 1, 2, 8, 9, 11, 10, 4, 5, 6, 7};
    for (int nGoal : k_anAnalogGoals)
    {
        if (p_rManager.HasGoal(p_nPlayer, nGoal))
            p_rManager.SetMinPressureForPush(p_nPlayer, nGoal, 0.7f);
    }
}

CPaddleManager* CreatePaddleManager()
{
    // A repeated call returns the existing manager and leaves its bindings as they are.
    if (g_pPaddleManager != nullptr)
        return g_pPaddleManager;
    CPaddleManager* pManager = new CPaddleManager();
    g_pPaddleManager = pManager;
    pManager->CreatePeripheral(e_Type_Mouse, 4);
    pManager->CreatePeripheral(e_Type_Keyboard, 1);
    FillKeyboardMouseLayout(*pManager, e_Layout_KeyboardMouse);
    FillPadLayout(*pManager, e_Layout_PadA);
    FillPadLayout(*pManager, e_Layout_PadB);
    FillPadLayout(*pManager, e_Layout_PadPlayers);
    pManager->SetPlayerPaddle(0, e_Layout_KeyboardMouse, 0);
    pManager->SetPlayerPaddle(1, e_Layout_PadA, 0);
    // Thresholds are set per player, so each player has been given a layout first.
    SetDefaultPushThresholds(*pManager, 0);
    SetDefaultPushThresholds(*pManager, 1);
    return pManager;
}

void DestroyPaddleManager()
{
    delete g_pPaddleManager;
    // Cleared so that a later CreatePaddleManager builds a new manager instead of returning the
    // deleted one.
    g_pPaddleManager = nullptr;
}
