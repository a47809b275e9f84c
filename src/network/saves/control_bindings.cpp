/*
 * Builds the pad manager's layouts from a bindings record and moves player 0 between keyboard and
 * pad while the game runs. For each of two players the record holds a set of pad codes, a set of
 * key and mouse codes, and a flag telling which set is in use. A device change therefore comes
 * down to changing the flag, saving, and rebuilding the layouts through ApplyControlBindings. Only
 * the global record is ever saved, and it is recognised by its address.
 */
#include "network/saves/control_bindings.h"

#include "input/default_layouts.h"
#include "input/device.h"
#include "input/mouse.h"
#include "input/pc_paddle.h"
#include "input/paddle_manager.h"
#include "network/saves/account_manager.h"
#include "network/saves/saved_game_manager.h"
#include "platform/log.h"

namespace Saves
{
namespace
{
constexpr int kKey = 2;   // link types of the pad manager
constexpr int kMouse = 1;

struct SKeyDefault
{
    int m_nGoal;
    int m_nDevice; // 0 key, 1 mouse button
    int m_nCode;
};
// Goals not listed stay at -1. Code and device belong together: {43, 1, 11} binds goal 43 to mouse
// input 11, while {0, 0, 16} binds goal 0 to key 16.
const SKeyDefault k_aKeyboardDefaults[kKeyboardGoalCount] = {
    {0, 0, 16}, {1, 0, 30}, {3, 0, 29}, {2, 0, 31}, {24, 0, 56}, {43, 1, 11}, {22, 1, 10}, {25, 1, 12}, {20, 1, 8},
    {21, 1, 9}, {23, 0, 18}, {33, 0, 32}, {34, 0, 14}, {29, 0, 17}, {31, 0, 2}, {30, 0, 1}, {32, 0, 15}};

struct SPadPair
{
    int m_nGoal;
    int m_nButton;
};
// Buttons may repeat but goals may not, because the record keeps one code per goal: button 0
// serves goals 33, 19, 12, 15 and 42.
const SPadPair k_aPadDefaults[kPadDefaultCount] = {
    {0, 38}, {1, 39}, {3, 36}, {2, 37}, {4, 44}, {5, 45}, {6, 43}, {7, 42}, {24, 5}, {22, 40}, {25, 4},
    {20, 3}, {23, 9}, {30, 32}, {31, 33}, {32, 2}, {43, 41}, {18, 7}, {29, 1}, {33, 0}, {34, 6}, {19, 0},
    {8, 34}, {9, 35}, {10, 32}, {11, 33}, {12, 0}, {13, 1}, {14, 2}, {15, 0}, {16, 4}, {17, 5}, {35, 3},
    {28, 35}, {36, 4}, {37, 5}, {38, 3}, {39, 3}, {40, 1}, {42, 0}, {41, 2}};
// ApplyControlBindings writes these pairs over a pad player's record, so these goals cannot be
// rebound. They repeat values from k_aPadDefaults; a default changed only there is lost at the
// next apply.
const SPadPair k_aPadFixed[kPadFixedCount] = {{19, 0}, {8, 34},  {9, 35},  {10, 32}, {11, 33}, {12, 0}, {13, 1},
                                              {14, 2}, {15, 0},  {16, 4},  {17, 5},  {35, 3},  {28, 35}, {36, 4},
                                              {37, 5}, {38, 3},  {39, 3},  {40, 1},  {42, 0},  {41, 2}};

// These four keys have fixed links to goals 8 to 11. Without this test, goal 0 bound to key 122
// would add that key to goal 8 while it already serves goal 10.
bool IsNavigationKey(int p_nCode)
{
    return p_nCode == 120 || p_nCode == 122 || p_nCode == 123 || p_nCode == 125;
}

SControlBindings g_aBindings[2]; // the record, then the copy the controls menu edits
CInputDeviceSwitch g_sDeviceSwitch;

// A press let go this frame: below the threshold after above it the frame before.
bool Released(float p_fBefore, float p_fNow, float p_fThreshold)
{
    // Both comparisons are strict: with a threshold of 500, a fall from 1000 to 0 counts and a
    // fall from 1000 to exactly 500 does not.
    return p_fBefore > p_fThreshold && p_fNow < p_fThreshold;
}

CDevice* FirstOfType(const CPaddleManager& p_rManager, int p_eType)
{
    for (int i = 0; i < p_rManager.GetNumberOfPeripherals(); ++i)
        if (CDevice* pDevice = p_rManager.GetPeripheral(i); pDevice != nullptr && pDevice->GetType() == p_eType)
            return pDevice;
    return nullptr;
}

void SaveControls(const SControlBindings& p_rBindings)
{
    CSavedGameManagerSteam* pManager = GetSavedGameManagerSteam();
    // WriteControls takes a path and no record, so a call made for any other record, such as the
    // menu's copy, must not reach it.
    if (pManager != nullptr && &p_rBindings == &GetControlBindings())
        pManager->WriteControls("/Controls.dat");
}
} // namespace

SControlBindings& GetControlBindings()
{
    return g_aBindings[0];
}

SControlBindings& GetEditedControlBindings()
{
    return g_aBindings[1];
}

void WritePadDefaults(SControlBindings& p_rBindings, int p_nPlayer)
{
    if (p_nPlayer < 0 || p_nPlayer >= kBindingPlayers)
        return;
    // Clearing first leaves goals missing from the table, such as 21, at -1 instead of keeping an
    // earlier code.
    for (int32_t& rCode : p_rBindings.m_anPadCodes[p_nPlayer])
        rCode = -1;
    for (const SPadPair& rPair : k_aPadDefaults)
        p_rBindings.m_anPadCodes[p_nPlayer][rPair.m_nGoal] = rPair.m_nButton;
    p_rBindings.m_anUsePad[p_nPlayer] = 1;
}

void WriteKeyboardDefaults(SControlBindings& p_rBindings, int p_nPlayer)
{
    if (p_nPlayer < 0 || p_nPlayer >= kBindingPlayers)
        return;
    for (int g = 0; g < kGoalCount; ++g)
        p_rBindings.m_anCodes[p_nPlayer][g] = p_rBindings.m_anDevices[p_nPlayer][g] = -1;
    for (const SKeyDefault& rDefault : k_aKeyboardDefaults)
    {
        p_rBindings.m_anCodes[p_nPlayer][rDefault.m_nGoal] = rDefault.m_nCode;
        p_rBindings.m_anDevices[p_nPlayer][rDefault.m_nGoal] = rDefault.m_nDevice;
    }
    p_rBindings.m_anUsePad[p_nPlayer] = 0;
}

void LoadOrCreateControls()
{
    CSavedGameManagerSteam* pManager = GetSavedGameManagerSteam();
    if (pManager == nullptr || !pManager->ReadControls("/Controls.dat"))
    {
        SControlBindings& rBindings = GetControlBindings();
        WritePadDefaults(rBindings, 0);
        WritePadDefaults(rBindings, 1);
        WriteKeyboardDefaults(rBindings, 0);
        WriteKeyboardDefaults(rBindings, 1);
        // The flags come after the four calls because each of them also sets its player's flag,
        // and the keyboard ones ran last. Both sets are filled for both players so that a later
        // device change finds usable codes.
        rBindings.m_anUsePad[0] = 0;
        rBindings.m_anUsePad[1] = 1;
        if (pManager != nullptr)
            pManager->WriteControls("/Controls.dat");
    }
    ApplyControlBindings();
}

void SaveControlBindings()
{
    SaveControls(GetControlBindings());
}

void ApplyControlBindings()
{
    if (g_pPaddleManager != nullptr)
        ApplyControlBindings(*g_pPaddleManager, GetControlBindings());
}

void ApplyControlBindings(CPaddleManager& p_rManager, SControlBindings& p_rBindings)
{
    p_rManager.ResetAllPlayers();
    p_rManager.ClearAllLayouts();
    const bool bBothPads = p_rBindings.m_anUsePad[0] != 0 && p_rBindings.m_anUsePad[1] != 0;
    int anDevice[kBindingPlayers] = {0, 1};
    int nPadPlayers = 0;
    IAccountManager* pAccounts = GetAccountManager();
    for (int p = 0; p < kBindingPlayers; ++p)
    {
        const int nLayout = kFirstPlayerLayout + p;
        if (p_rBindings.m_anUsePad[p] != 0)
        {
            for (const SPadPair& rPair : k_aPadFixed)
                p_rBindings.m_anPadCodes[p][rPair.m_nGoal] = rPair.m_nButton;
            // An unbound goal below 65 is still created, without a link; from 65 up a goal is
            // created only when it has a code.
            for (int g = 0; g < kGoalCount; ++g)
            {
                const int nCode = p_rBindings.m_anPadCodes[p][g];
                if (nCode >= 0)
                {
                    p_rManager.CreateGoal(nLayout, g);
                    p_rManager.SetPadLink(nLayout, g, nCode);
                }
                else if (g < 65)
                    p_rManager.CreateGoal(nLayout, g);
            }
            // Pads are counted over pad players: with player 0 on the keyboard, player 1 asks for
            // entry 0, not 1. Without an account manager the count itself is the device number.
            anDevice[p] = pAccounts != nullptr ? pAccounts->Get(nPadPlayers) : nPadPlayers;
            ++nPadPlayers;
            // With nobody on the keyboard, neither layout would carry the menu keys, so player 0's
            // pad layout takes them as extra links.
            if (bBothPads && p == 0)
            {
                p_rManager.SetKeyboardLink(nLayout, 18, 0);
                p_rManager.SetKeyboardLink(nLayout, 18, 27);
                p_rManager.SetMouseLink(nLayout, 19, 10);
                p_rManager.SetMouseLink(nLayout, 19, 11);
                p_rManager.SetKeyboardLink(nLayout, 19, 0);
                p_rManager.SetKeyboardLink(nLayout, 19, 27);
                p_rManager.SetKeyboardLink(nLayout, 8, 120);
                p_rManager.SetKeyboardLink(nLayout, 9, 125);
                p_rManager.SetKeyboardLink(nLayout, 11, 123);
                p_rManager.SetKeyboardLink(nLayout, 10, 122);
                p_rManager.SetKeyboardLink(nLayout, 13, 0);
                p_rManager.SetMouseLink(nLayout, 13, 11);
                p_rManager.SetKeyboardLink(nLayout, 12, 27);
            }
            continue;
        }
        anDevice[p] = p;
        // Creates these goals even where the record holds -1 for them.
        for (const SKeyDefault& rDefault : k_aKeyboardDefaults)
            p_rManager.CreateGoal(nLayout, rDefault.m_nGoal);
        for (int g = 0; g < kGoalCount; ++g)
        {
            const int nCode = p_rBindings.m_anCodes[p][g];
            if (nCode < 0)
                continue;
            p_rManager.CreateGoal(nLayout, g);
            p_rManager.SetLink(nLayout, g, nCode, p_rBindings.m_anDevices[p][g] != 0 ? kMouse : kKey);
        }
        p_rManager.SetMouseLink(nLayout, 19, 10);
        p_rManager.SetMouseLink(nLayout, 19, 11);
        p_rManager.SetKeyboardLink(nLayout, 19, 0);
        p_rManager.SetKeyboardLink(nLayout, 19, 27);
        p_rManager.SetKeyboardLink(nLayout, 8, 120);
        p_rManager.SetKeyboardLink(nLayout, 9, 125);
        p_rManager.SetKeyboardLink(nLayout, 11, 123);
        p_rManager.SetKeyboardLink(nLayout, 10, 122);
        // Movement keys also steer the menus: with the defaults, pair {0, 8} links key 16 to goal
        // 8 beside key 120. Mouse bindings are skipped because their codes would be read as key
        // numbers.
        static const int k_aMoveToNav[4][2] = {{0, 8}, {1, 9}, {3, 10}, {2, 11}};
        for (const auto& rPair : k_aMoveToNav)
        {
            const int nCode = p_rBindings.m_anCodes[p][rPair[0]];
            if (nCode >= 0 && p_rBindings.m_anDevices[p][rPair[0]] == 0 && !IsNavigationKey(nCode))
                p_rManager.SetKeyboardLink(nLayout, rPair[1], nCode);
        }
        p_rManager.SetKeyboardLink(nLayout, 18, 0);
        p_rManager.SetKeyboardLink(nLayout, 18, 27);
        p_rManager.SetKeyboardLink(nLayout, 13, 0);
        p_rManager.SetMouseLink(nLayout, 13, 11);
        p_rManager.SetKeyboardLink(nLayout, 12, 27);
        // The key of goal 33 also joins key 27 on goal 12; by default that is key 32.
        const int nInteract = p_rBindings.m_anCodes[p][33];
        if (nInteract >= 0 && p_rBindings.m_anDevices[p][33] == 0 && !IsNavigationKey(nInteract))
            p_rManager.SetKeyboardLink(nLayout, 12, nInteract);
        static const int k_aExtraGoals[] = {4, 5, 6, 7, 14, 15, 16, 17, 26, 27, 28, 35, 36, 37, 38, 39, 40, 41, 42};
        for (int g : k_aExtraGoals)
            p_rManager.CreateGoal(nLayout, g);
    }
    p_rManager.SetPlayerPaddle(0, kFirstPlayerLayout, anDevice[0]);
    p_rManager.SetPlayerPaddle(1, kFirstPlayerLayout + 1, anDevice[1]);
    // Players 2 and 3 have no bindings in the record and share player 0's layout.
    p_rManager.SetPlayerPaddle(2, kFirstPlayerLayout, 2);
    p_rManager.SetPlayerPaddle(3, kFirstPlayerLayout, 3);
    for (int p = 0; p < kBindingPlayers; ++p)
    {
        for (int g = 0; g < 65; ++g)
            if (p_rManager.HasGoal(p, g))
                p_rManager.SetMinPressureForPush(p, g, 0.5f);
        // Goals 0 to 11 need a firmer push. This pass must follow the general one, which would put
        // them back to 0.5.
        static const int k_aPressureGoals[] = {0, 3, 1, 2, 8, 9, 11, 10, 4, 5, 6, 7};
        for (int g : k_aPressureGoals)
            if (p_rManager.HasGoal(p, g))
                p_rManager.SetMinPressureForPush(p, g, 0.7f);
    }
}

void CInputDeviceSwitch::Update(CPaddleManager& p_rManager, SControlBindings& p_rBindings, bool p_bAllowed)
{
    // Pressures are read and stored before p_bAllowed is tested. Otherwise a key let go while
    // switching is off would look like a fresh release on the first frame it is allowed again.
    bool bKeyboardReleased = false;
    if (CDevice* pKeyboard = FirstOfType(p_rManager, e_Type_Keyboard))
        for (int k = 0; k < kKeyCount; ++k)
        {
            const float fNow = pKeyboard->GetPressure(k);
            // Escape and Enter drive the menus whatever the device; 129 is left out too.
            if (k != 0 && k != 27 && k != 129 && Released(m_afKeys[k], fNow, 500.0f))
                bKeyboardReleased = true;
            m_afKeys[k] = fNow;
        }
    bool bMouseMoved = false;
    if (CDevice* pDevice = FirstOfType(p_rManager, e_Type_Mouse))
    {
        CMouseNexGen* pMouse = static_cast<CMouseNexGen*>(pDevice);
        bMouseMoved = pMouse->GetDeltaX() != 0.0f || pMouse->GetDeltaY() != 0.0f;
        for (int i = 0; i < kMouseCount; ++i)
        {
            const float fNow = pMouse->GetPressure(i);
            // Inputs 4-7 are the movement pressures, told by the motion itself.
            if ((i < 4 || i > 7) && Released(m_afMouse[i], fNow, 500.0f))
                bKeyboardReleased = true;
            m_afMouse[i] = fNow;
        }
    }
    int nReleasedPad = -1;
    // Counts pads only, so a pad's row in m_aafPads does not depend on the mice and keyboards
    // listed around it.
    int nPad = 0;
    for (int i = 0; i < p_rManager.GetNumberOfPeripherals() && nPad < kPadCount; ++i)
    {
        CDevice* pPad = p_rManager.GetPeripheral(i);
        if (pPad == nullptr || pPad->GetType() != e_Type_Pad)
            continue;
        float* afBefore = m_aafPads[nPad];
        for (int b = 0; b < kPadButtonCount; ++b)
        {
            const bool bWatched = (b >= 32 && b <= 39) || b <= 3;
            const float fNow = b < CPCPaddle::e_InputCount ? pPad->GetPressure(b) : 0.0f;
            // The first pad with a release wins, but the loops go on because the other pressures
            // must still be stored. Buttons 32 to 39 have to fall from above 800, buttons 0 to 3
            // from above 500.
            if (bWatched && nReleasedPad < 0 && Released(afBefore[b], fNow, b >= 32 ? 800.0f : 500.0f))
                nReleasedPad = nPad;
            afBefore[b] = fNow;
        }
        ++nPad;
    }
    if (!p_bAllowed)
        return;
    if (p_rBindings.m_anUsePad[0] != 0)
    {
        if (!bKeyboardReleased && !bMouseMoved)
            return;
        // Player 0 is about to take the keyboard, so player 1 must not stay on it.
        if (p_rBindings.m_anUsePad[1] == 0)
            p_rBindings.m_anUsePad[1] = 1;
        p_rBindings.m_anUsePad[0] = 0;
        LogPrint("Controls: player 0 plays on the keyboard and mouse\n");
        SaveControls(p_rBindings);
        ApplyControlBindings(p_rManager, p_rBindings);
        return;
    }
    if (nReleasedPad < 0)
        return;
    LogPrint("Controls: player 0 plays on pad %d\n", nReleasedPad);
    IAccountManager* pAccounts = GetAccountManager();
    if (pAccounts != nullptr && &p_rBindings == &GetControlBindings() && &p_rManager == g_pPaddleManager)
    {
        // The account manager records player 0 as a pad player, saves and applies.
        pAccounts->Swap(pAccounts->IndexOf(nReleasedPad), 0);
        // The swap has already done the work of the plain path below, which serves another record
        // or manager, or a run without an account manager.
        return;
    }
    p_rBindings.m_anUsePad[0] = 1;
    SaveControls(p_rBindings);
    ApplyControlBindings(p_rManager, p_rBindings);
}

void UpdateInputDeviceSwitch(bool p_bAllowed)
{
    if (g_pPaddleManager != nullptr)
        g_sDeviceSwitch.Update(*g_pPaddleManager, GetControlBindings(), p_bAllowed);
}

CPaddleManager* CreatePadManagerAndBindings()
{
    CPaddleManager* pManager = CreatePaddleManager();
    // Loading ends by applying the record to g_pPaddleManager and skips that while it is null, so
    // the manager is created first.
    LoadOrCreateControls();
    return pManager;
}
} // namespace Saves
