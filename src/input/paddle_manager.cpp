/*
 * Connects players' goals to device buttons and answers whether a goal is pressed. A layout lists
 * goals with their links, each a device type and a code; SetLink and SetPlayerPaddle copy those
 * links into the player's own buttons and let FindDevice find or create the device behind them.
 * Update then refreshes the input snapshot, the devices and the buttons in that order, and the
 * query methods read the resulting states. Goal slots of a layout and goal entries of its players
 * share the same index, so both must grow together.
 */
#include "input/paddle_manager.h"

#include <algorithm>
#include <iterator>

#include "input/device.h"
#include "input/input_error.h"
#include "input/input_snapshot.h"
#include "input/key_index.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/pc_paddle.h"
#include "input/pedalux_paddle.h"
#include "input/surface.h"
#include "input/virtual_paddle_on_surface.h"
#include "platform/log.h"

CPaddleManager* g_pPaddleManager = nullptr;
CPaddleManager* g_pInputPaddleManager = nullptr;

namespace
{
// How many goal entries ahead the frame's update asks for (about one memory
// latency of button reads).
constexpr int kGoalPrefetchAhead = 6;

// Decides which button speaks for a goal that has several. If one key is held while a second is
// just pressed, the goal stays held, so the second key causes no new press.
int StateRank(int p_nState)
{
    switch (p_nState)
    {
    case CPaddleButton::e_State_Held: return 4;
    case CPaddleButton::e_State_JustPressed: return 3;
    case CPaddleButton::e_State_JustReleased: return 2;
    case CPaddleButton::e_State_Up: return 1;
    default: return 0;
    }
}
} // namespace

CPaddleManager::CPaddleManager() : m_psPaddles(new SPaddleLayout[e_MaxPad]), m_psPlayers(new SPlayer[e_MaxPlayer])
{
    g_pInputPaddleManager = this;
}

CPaddleManager::~CPaddleManager()
{
    // Has to run before the arrays are freed, because it resets the players stored in them.
    DestroyAllPeripherals();
    delete[] m_psPaddles;
    delete[] m_psPlayers;
    // Cleared only if it still points here, so a manager created later keeps its own registration.
    if (g_pInputPaddleManager == this)
        g_pInputPaddleManager = nullptr;
    if (g_pPaddleManager == this)
        g_pPaddleManager = nullptr;
}

void CPaddleManager::DestroyAllPeripherals()
{
    // The players' buttons hold raw device pointers, so they are unlinked before any device is
    // deleted.
    ResetAllPlayers();
    int aeTypes[e_MaxPeripheral] = {};
    // The types are noted now because the loop below can delete devices whose entries it has not
    // reached yet, and those can no longer be asked.
    for (int i = 0; i < m_nNumberOfPeripherals; ++i)
        aeTypes[i] = m_apPeripheral[i]->GetType();
    // Pads go one by one; the other types all at once through one instance.
    for (int i = 0; i < m_nNumberOfPeripherals; ++i)
    {
        if (m_apPeripheral[i] == nullptr)
            continue;
        m_apPeripheral[i]->DestroyAll();
        m_apPeripheral[i] = nullptr;
        if (aeTypes[i] == e_Type_Pad)
            continue;
        // The call above also destroyed the other devices of this type, so their entries are
        // cleared to avoid a second DestroyAll on a dead object. With mouse, pad, mouse, the first
        // step clears both mouse entries and the pad is handled on its own.
        for (int j = i + 1; j < m_nNumberOfPeripherals; ++j)
        {
            if (aeTypes[j] == aeTypes[i])
                m_apPeripheral[j] = nullptr;
        }
    }
    std::fill(std::begin(m_apSurface), std::end(m_apSurface), nullptr);
    m_nNumberOfPeripherals = 0;
}

CDevice* CPaddleManager::GetPeripheral(int p_nIndex) const
{
    if (p_nIndex < 0 || p_nIndex >= m_nNumberOfPeripherals)
        return nullptr;
    return m_apPeripheral[p_nIndex];
}

// Creates devices until p_nCount of this type exist; the count is a total, not a number to add.
// With one mouse present, a count of 2 creates one more and a count of 1 creates none. Devices
// made before a failure are kept.
void CPaddleManager::CreatePeripheral(int p_eType, int p_nCount)
{
    DebugPrint("Create Peripheral %d", p_eType);
    if (p_eType == e_Type_None)
        return;
    int nExisting = 0;
    for (int i = 0; i < m_nNumberOfPeripherals; ++i)
    {
        if (m_apPeripheral[i]->GetType() == p_eType)
            ++nExisting;
    }
    while (nExisting < p_nCount)
    {
        if (m_nNumberOfPeripherals >= e_MaxPeripheral)
        {
            InputError("CPaddleManager :: CreatePeripheral() - too Much peripherals");
            return;
        }
        CDevice* pDevice = nullptr;
        switch (p_eType)
        {
        case e_Type_Mouse: pDevice = CMousePCNexGen::Create(); break;
        case e_Type_Keyboard: pDevice = CKeyboardPCNexGen::Create(); break;
        case e_Type_Surface: pDevice = CSurface::Create(); break;
        case e_Type_Pad: pDevice = CPCPaddle::Create(); break;
        case e_Type_VirtualPad: pDevice = CVirtualPaddleOnSurface::Create(); break;
        case e_Type_Pedalux: pDevice = CPedaluxPaddle::Create(); break;
        default:
            InputError("CPaddleManager :: CreatePeripheral() - A device get a type not referenced in Cdevice enum EType");
            return;
        }
        // A full table of that type refuses the device (reported by its Create).
        if (pDevice == nullptr)
            return;
        m_apPeripheral[m_nNumberOfPeripherals] = pDevice;
        // Runs parallel to m_apPeripheral: the same index gives the surface view of a device, or
        // null for a device that is not a surface. FindDevice relies on this pairing.
        m_apSurface[m_nNumberOfPeripherals] =
            CDevice::IsSurfaceTypeDevice(p_eType) ? static_cast<CSurface*>(pDevice) : nullptr;
        ++m_nNumberOfPeripherals;
        ++nExisting;
    }
}

CPaddleManager::SPaddleLayout* CPaddleManager::FindLayout(int p_nLayoutId)
{
    for (int i = 0; i < m_nNumberOfPaddles; ++i)
    {
        if (m_psPaddles[i].m_nId == p_nLayoutId)
            return &m_psPaddles[i];
    }
    return nullptr;
}

// Takes the next free layout, or reports p_szReport and returns null when the table is full. The
// caller must have checked with FindLayout that the id is not there yet, as duplicates are not
// looked for here.
CPaddleManager::SPaddleLayout* CPaddleManager::CreateLayout(int p_nLayoutId, const char* p_szReport)
{
    if (m_nNumberOfPaddles >= e_MaxPad)
    {
        InputError("%s", p_szReport);
        return nullptr;
    }
    SPaddleLayout* psPad = &m_psPaddles[m_nNumberOfPaddles++];
    ClearLayout(static_cast<int>(psPad - m_psPaddles), true);
    // Set after ClearLayout, which has just put the id back to -1.
    psPad->m_nId = p_nLayoutId;
    return psPad;
}

// Returns the goal's index within the layout, creating layout and goal as needed. A goal that is
// already there gives its existing index and keeps its links. Failure returns e_Goal_MaxNumber,
// which no valid index can reach.
int CPaddleManager::CreateGoal(int p_nLayoutId, int p_nGoal)
{
    if (p_nGoal < 0 || p_nGoal >= e_Goal_MaxNumber)
    {
        InputError("CPaddleManager :: CreateGoal() - p_nGoal < 0 || p_nGoal >= e_Goal_MaxNumber");
        return e_Goal_MaxNumber;
    }
    SPaddleLayout* psPad = FindLayout(p_nLayoutId);
    if (psPad == nullptr)
        psPad = CreateLayout(p_nLayoutId, "CPaddleManager :: CreateGoal() - m_nNumberOfPaddles >= e_MaxPad");
    if (psPad == nullptr)
        return e_Goal_MaxNumber;
    for (int i = 0; i < psPad->m_nNumberOfTasks; ++i)
    {
        if (psPad->m_asGoal[i].m_nGoal == p_nGoal)
            return i;
    }
    if (psPad->m_nNumberOfTasks >= e_Goal_MaxNumber)
        return e_Goal_MaxNumber;
    SGoalSlot& rSlot = psPad->m_asGoal[psPad->m_nNumberOfTasks];
    // Wipes the slot before use, so no link from an earlier goal remains.
    rSlot = SGoalSlot();
    rSlot.m_nGoal = p_nGoal;
    return psPad->m_nNumberOfTasks++;
}

// Each device type has its own code range. The code is later used as an index into the device's
// inputs, so this check stands between the bindings and those arrays. Surface codes start above
// e_Movement_None, since that names no movement.
bool CPaddleManager::IsLinkCodeValid(int p_eType, int p_nCode)
{
    switch (p_eType)
    {
    case e_Type_Mouse: return p_nCode >= 0 && p_nCode < CMouseNexGen::e_InputCount;
    case e_Type_Keyboard: return p_nCode >= 0 && p_nCode < e_KeyIndexCount;
    case e_Type_Surface:
    case e_Type_Surface13:
    case e_Type_Surface14: return p_nCode > CSurface::e_Movement_None && p_nCode < CSurface::e_Movement_Type_Number;
    case e_Type_Pad: return p_nCode >= 0 && p_nCode < CPCPaddle::e_InputCount;
    case e_Type_VirtualPad: return p_nCode >= 0 && p_nCode < CVirtualPaddleOnSurface::e_PressureCount;
    case e_Type_Pedalux: return p_nCode >= 0 && p_nCode < CPedaluxPaddle::e_ValueCount;
    default: return false;
    }
}

// Adds one more button to a goal of a layout and passes it on at once to the players that use the
// layout. Earlier links of the goal stay, so several calls give alternative buttons for the same
// goal.
void CPaddleManager::SetLink(int p_nLayoutId, int p_nGoal, int p_nButtonCode, int p_eType)
{
    // Codes come from the saved bindings: refuse what no device has.
    if (!IsLinkCodeValid(p_eType, p_nButtonCode))
    {
        InputError("CPaddleManager :: SetLink() - Button code %d is not a button of device type %d.", p_nButtonCode, p_eType);
        return;
    }
    if (p_nGoal < 0 || p_nGoal >= e_Goal_MaxNumber)
    {
        InputError("CPaddleManager :: SetLink() - p_nGoal < 0 || p_nGoal >= e_Goal_MaxNumber.");
        return;
    }
    SPaddleLayout* psPad = FindLayout(p_nLayoutId);
    if (psPad == nullptr)
        psPad = CreateLayout(p_nLayoutId, "CPaddleManager :: SetLink() - Too much Paddle.");
    if (psPad == nullptr)
        return;

    int nGoalIndex = -1;
    for (int i = 0; i < psPad->m_nNumberOfTasks; ++i)
    {
        if (psPad->m_asGoal[i].m_nGoal == p_nGoal)
        {
            nGoalIndex = i;
            break;
        }
    }
    if (nGoalIndex < 0)
    {
        if (psPad->m_nNumberOfTasks >= e_Goal_MaxNumber)
        {
            InputError("CPaddleManager :: SetLink() - psPad->m_nNumberOfTasks >= e_Goal_MaxNumber.");
            return;
        }
        // The new goal goes at the end, so the indices that players already use for the other
        // goals do not move.
        nGoalIndex = psPad->m_nNumberOfTasks++;
        psPad->m_asGoal[nGoalIndex] = SGoalSlot();
        psPad->m_asGoal[nGoalIndex].m_nGoal = p_nGoal;
    }
    SGoalSlot& rSlot = psPad->m_asGoal[nGoalIndex];
    const int nButtonNumber = rSlot.m_nButtonCount;
    if (nButtonNumber >= e_MaxButton_For_One_Goal)
    {
        InputError("CPaddleManager :: SetLink() - nButtonNumber >= e_MaxButton_For_One_Goal.");
        return;
    }
    for (int i = 0; i < nButtonNumber; ++i)
    {
        if (rSlot.m_asLink[i].m_eType == p_eType && rSlot.m_asLink[i].m_nCode == p_nButtonCode)
        {
            InputError("CPaddleManager :: SetLink() - This paddle also get a Button linked to this Goal.");
            break;
        }
    }
    // Written at the old count, which is the first free place; the count is raised only once the
    // link is complete.
    rSlot.m_asLink[nButtonNumber].m_eType = p_eType;
    rSlot.m_asLink[nButtonNumber].m_nCode = p_nButtonCode;
    rSlot.m_nButtonCount = nButtonNumber + 1;

    // Players hold copies of the links, so each one on this layout gets the new button too. Only
    // that button is linked, which leaves the press states of the goal's other buttons untouched.
    for (int nPlayer = 0; nPlayer < m_nNumberOfPlayers; ++nPlayer)
    {
        SPlayer& rPlayer = m_psPlayers[nPlayer];
        if (rPlayer.m_nLayoutId != p_nLayoutId)
            continue;
        CDevice* pDevice = nullptr;
        CSurface* pSurface = nullptr;
        FindDevice(p_eType, rPlayer.m_nDeviceIndex, pDevice, pSurface);
        SGoalEntry& rEntry = rPlayer.m_asGoal[nGoalIndex];
        rEntry.m_asButton[nButtonNumber].Link(p_eType, p_nButtonCode, pDevice, pSurface);
        rEntry.m_nGoal = p_nGoal;
        rEntry.m_nButtonCount = rSlot.m_nButtonCount;
        rPlayer.m_nGoalCount = psPad->m_nNumberOfTasks;
    }
}

// Finds the device of a type by its position among devices of that type, not among all
// peripherals. With keyboard, mouse, keyboard, keyboard index 1 is the third peripheral. If there
// is none at that position, one more device is created and returned. A negative index matches
// nothing and creates nothing, so both results stay null.
bool CPaddleManager::FindDevice(int p_eType, int p_nDeviceIndex, CDevice*& p_rpDevice, CSurface*& p_rpSurface)
{
    p_rpDevice = nullptr;
    p_rpSurface = nullptr;
    int nCount = 0;
    for (int i = 0; i < m_nNumberOfPeripherals; ++i)
    {
        if (m_apPeripheral[i]->GetType() != p_eType)
            continue;
        if (nCount == p_nDeviceIndex)
        {
            p_rpDevice = m_apPeripheral[i];
            p_rpSurface = m_apSurface[i];
            return true;
        }
        ++nCount;
    }
    if (p_nDeviceIndex < 0)
        return false;
    // CreatePeripheral returns nothing, so comparing the count before and after is how a refusal
    // is noticed.
    const int nBefore = m_nNumberOfPeripherals;
    CreatePeripheral(p_eType, nCount + 1);
    // Refused (full table): the button stays without a device.
    if (m_nNumberOfPeripherals == nBefore)
        return false;
    // A new device is added at the end, so the last entry is the one just created.
    p_rpDevice = m_apPeripheral[m_nNumberOfPeripherals - 1];
    p_rpSurface = m_apSurface[m_nNumberOfPeripherals - 1];
    return true;
}

// Gives a player a layout and a device number, then builds the player's buttons from the layout's
// links. The same device number is used for every type: number 1 means the second mouse, the
// second keyboard and so on. Devices that do not exist yet may be created on the way.
void CPaddleManager::SetPlayerPaddle(int p_nPlayer, int p_nLayoutId, int p_nDeviceIndex)
{
    if (p_nPlayer >= e_MaxPlayer)
    {
        InputError("CPaddleManager :: SetPlayerPaddle() - too many players");
        return;
    }
    if (p_nPlayer < 0)
    {
        InputError("CPaddleManager :: SetPlayerPaddle() - negative nb of players");
        return;
    }
    // Equal to the count is allowed, as that is the next new player. Beyond it ResetPlayer would
    // refuse the number and report it.
    if (p_nPlayer <= m_nNumberOfPlayers)
        ResetPlayer(p_nPlayer);
    SPlayer& rPlayer = m_psPlayers[p_nPlayer];
    // Stored before the layout is looked up. If the layout does not exist yet, a later SetLink
    // that creates it still finds this player by the id and links the button.
    rPlayer.m_nLayoutId = p_nLayoutId;
    rPlayer.m_nDeviceIndex = p_nDeviceIndex;
    // The count covers the highest player in use: setting player 2 first makes it 3, and Update
    // then walks players 0 and 1 as well.
    m_nNumberOfPlayers = std::max(m_nNumberOfPlayers, p_nPlayer + 1);

    SPaddleLayout* psPad = FindLayout(p_nLayoutId);
    if (psPad == nullptr)
    {
        InputError("CPaddleManager :: SetPlayerPaddle() - psPad == NULL");
        return;
    }
    for (int nGoal = 0; nGoal < psPad->m_nNumberOfTasks; ++nGoal)
    {
        const SGoalSlot& rSlot = psPad->m_asGoal[nGoal];
        SGoalEntry& rEntry = rPlayer.m_asGoal[nGoal];
        for (int nButton = 0; nButton < rSlot.m_nButtonCount; ++nButton)
        {
            CDevice* pDevice = nullptr;
            CSurface* pSurface = nullptr;
            FindDevice(rSlot.m_asLink[nButton].m_eType, p_nDeviceIndex, pDevice, pSurface);
            // Link also resets the button, so it starts up and inhibited and a key already down is
            // not taken as a press at once.
            rEntry.m_asButton[nButton].Link(rSlot.m_asLink[nButton].m_eType, rSlot.m_asLink[nButton].m_nCode, pDevice,
                                            pSurface);
        }
        rEntry.m_nGoal = rSlot.m_nGoal;
        rEntry.m_nButtonCount = rSlot.m_nButtonCount;
    }
    // Set even when a goal has no buttons, so such a goal is still found and reads as up.
    rPlayer.m_nGoalCount = psPad->m_nNumberOfTasks;
}

// Unlinks the player's buttons and forgets layout and device number. The goal count of 0 is what
// hides the old goals, since the entries keep their goal numbers. Whether input is enabled does
// not change.
void CPaddleManager::ResetPlayer(int p_nPlayer)
{
    if (p_nPlayer < 0 || p_nPlayer > m_nNumberOfPlayers || p_nPlayer >= e_MaxPlayer)
    {
        InputError("CPaddleManager :: ResetPlayer() - p_nPlayer<0 || p_nPlayer > m_nNumberOfPlayers");
        return;
    }
    SPlayer& rPlayer = m_psPlayers[p_nPlayer];
    for (SGoalEntry& rEntry : rPlayer.m_asGoal)
    {
        // All buttons are unlinked, not just those in use, so no entry keeps a pointer to a device
        // that may be destroyed next.
        for (CPaddleButton& rButton : rEntry.m_asButton)
            rButton.Link(0, -1, nullptr, nullptr);
        rEntry.m_nButtonCount = 0;
    }
    rPlayer.m_nLayoutId = -1;
    rPlayer.m_nDeviceIndex = -1;
    rPlayer.m_nActiveGoalCount = 0;
    rPlayer.m_nGoalCount = 0;
}

void CPaddleManager::ResetAllPlayers()
{
    // The number of players stays the same; the players remain, but without goals.
    for (int i = 0; i < m_nNumberOfPlayers; ++i)
        ResetPlayer(i);
}

// Empties a layout's goals. Without p_bForgetId the id stays, so FindLayout still finds the layout
// and new links can be added under it. Players keep the buttons they copied before.
void CPaddleManager::ClearLayout(int p_nLayout, bool p_bForgetId)
{
    if (p_nLayout < 0 || p_nLayout >= e_MaxPad)
        return;
    SPaddleLayout& rPad = m_psPaddles[p_nLayout];
    for (SGoalSlot& rSlot : rPad.m_asGoal)
        rSlot = SGoalSlot();
    rPad.m_nNumberOfTasks = 0;
    if (p_bForgetId)
        rPad.m_nId = -1;
}

void CPaddleManager::ClearAllLayouts()
{
    for (int i = 0; i < e_MaxPad; ++i)
        ClearLayout(i, true);
    m_nNumberOfPaddles = 0;
}

// Update passes over a disabled player, so its button states and active goal count keep the values
// of the last enabled update.
void CPaddleManager::SetPlayerInputEnabled(int p_nPlayer, bool p_bEnabled)
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer)
        return;
    m_psPlayers[p_nPlayer].m_bEnabled = p_bEnabled;
}

// Searches only the entries in use, because entries past the goal count can hold old goal numbers.
// Returns null for a bad player or a goal that is not there, without a report, which is left to
// the callers.
const CPaddleManager::SGoalEntry* CPaddleManager::FindGoal(int p_nPlayer, int p_nGoal) const
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer)
        return nullptr;
    const SPlayer& rPlayer = m_psPlayers[p_nPlayer];
    for (int i = 0; i < rPlayer.m_nGoalCount; ++i)
    {
        if (rPlayer.m_asGoal[i].m_nGoal == p_nGoal)
            return &rPlayer.m_asGoal[i];
    }
    return nullptr;
}

CPaddleManager::SGoalEntry* CPaddleManager::FindGoal(int p_nPlayer, int p_nGoal)
{
    // Shares the search of the const version; casting const away is valid here because this object
    // is not const.
    return const_cast<SGoalEntry*>(static_cast<const CPaddleManager*>(this)->FindGoal(p_nPlayer, p_nGoal));
}

bool CPaddleManager::HasGoal(int p_nPlayer, int p_nGoal) const
{
    return FindGoal(p_nPlayer, p_nGoal) != nullptr;
}

int CPaddleManager::GetPlayerDeviceIndex(int p_nPlayer) const
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer)
        return -1;
    return m_psPlayers[p_nPlayer].m_nDeviceIndex;
}

int CPaddleManager::GetActiveGoalCount(int p_nPlayer) const
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer)
        return 0;
    // A value counted in the last Update, not worked out at the time of the call.
    return m_psPlayers[p_nPlayer].m_nActiveGoalCount;
}

void CPaddleManager::Update(float p_fTimeStep)
{
    // The snapshot must come first because mouse and keyboard read from it, and the devices must
    // come before the buttons, which read the devices. Another order would make buttons react to
    // the frame before.
    CInputSnapshot::Get().BeginFrame();
    for (int i = 0; i < m_nNumberOfPeripherals; ++i)
        m_apPeripheral[i]->Update(p_fTimeStep);
    for (int nPlayer = 0; nPlayer < m_nNumberOfPlayers; ++nPlayer)
    {
        SPlayer& rPlayer = m_psPlayers[nPlayer];
        if (!rPlayer.m_bEnabled)
            continue;
        int nActive = 0;
        for (int nGoal = 0; nGoal < rPlayer.m_nGoalCount; ++nGoal)
        {
            // The entries are far apart (eight buttons each, most unused) and
            // seldom still cached from the frame before: the next ones are
            // asked for while this one's devices are read.
            if (nGoal + kGoalPrefetchAhead < rPlayer.m_nGoalCount)
                __builtin_prefetch(&rPlayer.m_asGoal[nGoal + kGoalPrefetchAhead], 1);
            SGoalEntry& rEntry = rPlayer.m_asGoal[nGoal];
            // A goal counts once however many of its buttons are active. Just released counts too,
            // so the total drops one update after the button is let go.
            bool bActive = false;
            for (int nButton = 0; nButton < rEntry.m_nButtonCount; ++nButton)
            {
                CPaddleButton& rButton = rEntry.m_asButton[nButton];
                rButton.Process(p_fTimeStep);
                const int nState = rButton.GetState();
                bActive = bActive || nState == CPaddleButton::e_State_JustPressed ||
                          nState == CPaddleButton::e_State_Held || nState == CPaddleButton::e_State_JustReleased;
            }
            if (bActive)
                ++nActive;
        }
        rPlayer.m_nActiveGoalCount = nActive;
    }
}

// Combines the buttons of a goal into the state that ranks highest in StateRank. A bad player or
// unknown goal is reported and gives 0, the same number as e_State_None.
int CPaddleManager::GetState(int p_nPlayer, int p_nGoal) const
{
    if (p_nPlayer < 0 || p_nPlayer > m_nNumberOfPlayers || p_nPlayer >= e_MaxPlayer)
    {
        InputError("CPaddleManager :: GetState() - p_nPlayer<0 || p_nPlayer > m_nNumberOfPlayers");
        return 0;
    }
    const SGoalEntry* pEntry = FindGoal(p_nPlayer, p_nGoal);
    if (pEntry == nullptr)
    {
        InputError("CPaddleManager :: GetState(,) - The goal is not found on the paddle used by player");
        return 0;
    }
    // A goal with no buttons is at rest rather than unknown, so it reads as up instead of the None
    // the loop would leave.
    if (pEntry->m_nButtonCount == 0)
        return CPaddleButton::e_State_Up;
    int nBest = CPaddleButton::e_State_None;
    for (int i = 0; i < pEntry->m_nButtonCount; ++i)
    {
        const int nState = pEntry->m_asButton[i].GetState();
        if (StateRank(nState) > StateRank(nBest))
            nBest = nState;
    }
    return nBest;
}

bool CPaddleManager::IsJustPressed(int p_nPlayer, int p_nGoal) const
{
    // A negative player stands for nobody and gives false without the report that GetState would
    // make.
    return p_nPlayer >= 0 && GetState(p_nPlayer, p_nGoal) == CPaddleButton::e_State_JustPressed;
}

bool CPaddleManager::IsDown(int p_nPlayer, int p_nGoal) const
{
    if (p_nPlayer < 0)
        return false;
    const int nState = GetState(p_nPlayer, p_nGoal);
    // Includes the update of the press itself, so the answer is true from the first pressed update
    // on.
    return nState == CPaddleButton::e_State_JustPressed || nState == CPaddleButton::e_State_Held;
}

bool CPaddleManager::IsJustReleased(int p_nPlayer, int p_nGoal) const
{
    return p_nPlayer >= 0 && GetState(p_nPlayer, p_nGoal) == CPaddleButton::e_State_JustReleased;
}

// Returns the strongest pressure among the goal's buttons, scaled so that a button's own maximum
// gives 1. A key at 1000 with a maximum of 1000 gives 1. The pressure comes straight from the
// devices, so the push threshold and inhibit time play no part here.
float CPaddleManager::GetPressure(int p_nPlayer, int p_nGoal) const
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer)
        return 0.0f;
    const SGoalEntry* pEntry = FindGoal(p_nPlayer, p_nGoal);
    if (pEntry == nullptr)
    {
        InputError("CPaddleManager :: GetPressure() - The goal is not found on the paddle used by player");
        return 0.0f;
    }
    // Starting at 0 means a goal without buttons gives 0.
    float fBest = 0.0f;
    for (int i = 0; i < pEntry->m_nButtonCount; ++i)
    {
        const CPaddleButton& rButton = pEntry->m_asButton[i];
        fBest = std::max(fBest, Remap(0.0f, rButton.GetMaxPressure(), 0.0f, 1.0f, rButton.GetPressure()));
    }
    return fBest;
}

// Asks for one movement of a surface rather than the combined state. The first surface button of
// the goal decides, and buttons of other devices are passed over. An unknown goal gives 6, while a
// missing surface or a goal without a surface button gives 0.
int CPaddleManager::GetState(int p_nPlayer, int p_nGoal, int p_nMovementIndex) const
{
    const SGoalEntry* pEntry = FindGoal(p_nPlayer, p_nGoal);
    if (pEntry == nullptr)
    {
        InputError("CPaddleManager :: GetState(,,) - The goal is not found on the paddle used by player");
        return 6;
    }
    for (int i = 0; i < pEntry->m_nButtonCount; ++i)
    {
        const CPaddleButton& rButton = pEntry->m_asButton[i];
        if (!CDevice::IsSurfaceTypeDevice(rButton.GetButtonType()))
            continue;
        const CSurface* pSurface = rButton.GetSurface();
        if (pSurface == nullptr)
            return 0;
        return pSurface->GetMovementStateAccordingToTouchAndMovement(rButton.GetButtonCode(), p_nMovementIndex);
    }
    InputError("CPaddleManager :: GetState() - this Pad doesn't get this surface movement");
    return 0;
}

bool CPaddleManager::IsJustPressed(int p_nPlayer, int p_nGoal, int p_nMovementIndex) const
{
    // Neither 0 nor 6, the values for failed lookups, equals 2, so those cases read as not
    // pressed.
    return GetState(p_nPlayer, p_nGoal, p_nMovementIndex) == 2;
}

bool CPaddleManager::IsJustReleased(int p_nPlayer, int p_nGoal, int p_nMovementIndex) const
{
    return GetState(p_nPlayer, p_nGoal, p_nMovementIndex) == 4;
}

// Sets the push threshold as a fraction of a pressure of 1000: 0.5 gives 500, the value a button
// starts with. It applies to the buttons linked now; one added to the goal later keeps the
// threshold it already has.
void CPaddleManager::SetMinPressureForPush(int p_nPlayer, int p_nGoal, float p_fFraction)
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer)
    {
        InputError("CPaddleManager :: SetMinPressureForPush() - p_nPlayer<0 || p_nPlayer >= e_MaxPlayer");
        return;
    }
    SGoalEntry* pEntry = FindGoal(p_nPlayer, p_nGoal);
    if (pEntry == nullptr)
    {
        InputError("CPaddleManager :: SetMinPressureForPush() - The goal is not found on the paddle used by player");
        return;
    }
    for (int i = 0; i < pEntry->m_nButtonCount; ++i)
        pEntry->m_asButton[i].SetMinPressureForPush(1000.0f * p_fFraction);
}
