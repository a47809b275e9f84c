/*
 * Declares the map from device inputs to numbered player goals. A layout lists, for each goal, up
 * to eight links made of a device type and an input code, while a player holds goal entries made
 * of CPaddleButton objects together with the layout id and device index they belong to. Links are
 * described through SetLink and its wrappers, players are attached with SetPlayerPaddle, Update
 * takes the frame's time step, and the state queries take a player and a goal number.
 */
#pragma once

#include "input/paddle_button.h"

class CDevice;
class CSurface;

// Maps device buttons to goals (actions 0..255) of players 0..7 through
// paddle layouts, and answers goal states and pressures.
class CPaddleManager
{
public:
    static constexpr int e_MaxPad = 32;
    static constexpr int e_Goal_MaxNumber = 256;
    static constexpr int e_MaxButton_For_One_Goal = 8;
    static constexpr int e_MaxPlayer = 8;
    static constexpr int e_MaxPeripheral = 32;

    // Code 0 is a real input (the first digital slot of CPCPaddle is button A), so an unset link
    // holds -1 instead.
    struct SButtonLink
    {
        int m_eType = 0;
        int m_nCode = -1;
    };
    struct SGoalSlot
    {
        int m_nGoal = 0;
        int m_nButtonCount = 0;
        SButtonLink m_asLink[e_MaxButton_For_One_Goal];
    };
    // Holds one slot per possible goal, used or not. With 4-byte ints a slot is 8 + 8 * 8 = 72
    // bytes and a layout 8 + 256 * 72 = 18440 bytes, so pass it by pointer.
    struct SPaddleLayout
    {
        int m_nId = -1;
        int m_nNumberOfTasks = 0;
        SGoalSlot m_asGoal[e_Goal_MaxNumber];
    };
    struct SGoalEntry
    {
        int m_nGoal = 0;
        int m_nButtonCount = 0;
        CPaddleButton m_asButton[e_MaxButton_For_One_Goal];
    };
    // A new player is enabled but has no layout and no device, both shown by -1 because 0 is a
    // usable index.
    struct SPlayer
    {
        bool m_bEnabled = true;
        int m_nLayoutId = -1;
        int m_nDeviceIndex = -1;
        int m_nActiveGoalCount = 0;
        int m_nGoalCount = 0;
        SGoalEntry m_asGoal[e_Goal_MaxNumber];
    };

    CPaddleManager();
    ~CPaddleManager();
    // The manager keeps raw pointers to devices and tables, so a copy would share them with the
    // original.
    CPaddleManager(const CPaddleManager&) = delete;
    CPaddleManager& operator=(const CPaddleManager&) = delete;

    void CreatePeripheral(int p_eType, int p_nCount);
    int CreateGoal(int p_nLayoutId, int p_nGoal);
    void SetLink(int p_nLayoutId, int p_nGoal, int p_nButtonCode, int p_eType);
    // The three wrappers differ only in the type number they add: SetPadLink(0, 5, 2) is
    // SetLink(0, 5, 2, 11).
    void SetKeyboardLink(int p_nLayoutId, int p_nGoal, int p_nKeyIndex) { SetLink(p_nLayoutId, p_nGoal, p_nKeyIndex, 2); }
    void SetMouseLink(int p_nLayoutId, int p_nGoal, int p_nInput) { SetLink(p_nLayoutId, p_nGoal, p_nInput, 1); }
    void SetPadLink(int p_nLayoutId, int p_nGoal, int p_nInput) { SetLink(p_nLayoutId, p_nGoal, p_nInput, 11); }
    void SetPlayerPaddle(int p_nPlayer, int p_nLayoutId, int p_nDeviceIndex);
    void ResetPlayer(int p_nPlayer);
    void ResetAllPlayers();
    void ClearLayout(int p_nLayout, bool p_bForgetId);
    void ClearAllLayouts();
    void SetPlayerInputEnabled(int p_nPlayer, bool p_bEnabled);
    bool HasGoal(int p_nPlayer, int p_nGoal) const;
    int GetPlayerDeviceIndex(int p_nPlayer) const;
    SPaddleLayout* FindLayout(int p_nLayoutId);
    SGoalEntry* FindGoal(int p_nPlayer, int p_nGoal);
    const SGoalEntry* FindGoal(int p_nPlayer, int p_nGoal) const;

    void Update(float p_fTimeStep);

    int GetState(int p_nPlayer, int p_nGoal) const;
    bool IsJustPressed(int p_nPlayer, int p_nGoal) const;
    bool IsDown(int p_nPlayer, int p_nGoal) const;
    bool IsJustReleased(int p_nPlayer, int p_nGoal) const;
    float GetPressure(int p_nPlayer, int p_nGoal) const;
    int GetState(int p_nPlayer, int p_nGoal, int p_nMovementIndex) const;
    bool IsJustPressed(int p_nPlayer, int p_nGoal, int p_nMovementIndex) const;
    bool IsJustReleased(int p_nPlayer, int p_nGoal, int p_nMovementIndex) const;
    void SetMinPressureForPush(int p_nPlayer, int p_nGoal, float p_fFraction);

    // Input block: a non-zero mask stops the frame's input update for the
    // requests that share a bit with it.
    void SetInputBlockMask(int p_nMask) { m_nInputBlockMask = p_nMask; }
    // One shared bit is enough: with a block mask of 6, requests 2 and 4 are blocked and request 1
    // is not. A request of 0 is never blocked.
    bool IsInputBlocked(int p_nMask) const { return (m_nInputBlockMask & p_nMask) != 0; }

    int GetNumberOfPeripherals() const { return m_nNumberOfPeripherals; }
    CDevice* GetPeripheral(int p_nIndex) const;
    int GetNumberOfPlayers() const { return m_nNumberOfPlayers; }
    int GetNumberOfPaddles() const { return m_nNumberOfPaddles; }
    int GetActiveGoalCount(int p_nPlayer) const;
    // Deletes every device through its type's DestroyAll.
    void DestroyAllPeripherals();

private:
    bool FindDevice(int p_eType, int p_nDeviceIndex, CDevice*& p_rpDevice, CSurface*& p_rpSurface);
    SPaddleLayout* CreateLayout(int p_nLayoutId, const char* p_szReport);
    static bool IsLinkCodeValid(int p_eType, int p_nCode);

    int m_nNumberOfPeripherals = 0;
    CDevice* m_apPeripheral[e_MaxPeripheral] = {};
    CSurface* m_apSurface[e_MaxPeripheral] = {};
    int m_nNumberOfPaddles = 0;
    SPaddleLayout* m_psPaddles;
    int m_nNumberOfPlayers = 0;
    SPlayer* m_psPlayers;
    int m_nInputBlockMask = 0;
};

// The pad manager of the run (null before CreatePaddleManager).
extern CPaddleManager* g_pPaddleManager;
// The input layer's own pointer, set by the constructor.
extern CPaddleManager* g_pInputPaddleManager;
