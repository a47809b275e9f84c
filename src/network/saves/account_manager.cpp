/*
 * Holds three independent services: the table of controllers per player slot, the list of content
 * packs, and the path from a network error code to a message. The first two are reached through
 * global pointers, one created on demand and the other set by whichever manager was constructed
 * last. For errors, Report passes the code to the installed handler, which looks up a text, logs
 * it and hands it to the display callback. Nothing is reported until ErrorHandler::Install has
 * run.
 */
#include "network/saves/account_manager.h"

#include <cstdio>
#include <cstring>

#include "network/saves/control_bindings.h"
#include "network/saves/saved_game_manager.h"
#include "platform/log.h"

namespace Saves
{
namespace
{
IAccountManager* g_pAccountManager = nullptr;
CDLCManager* g_pDLCManager = nullptr;

const char* const k_aszPackNames[kContentPackCount] = {
    "DLC/Characters/Maren/DLC_01", "DLC/Characters/Brody/DLC_01", "DLC/Characters/Idris/DLC_01",
    "DLC/Characters/Ivana", "e_BrankelSurvival", "e_StoryExtension", "e_Roguelike", "e_Endless", "e_PreOrder"};
} // namespace

// Starts as the identity, slot i on controller i. Swap only exchanges entries, so each controller
// stays in exactly one slot.
CAccountManager::CAccountManager()
{
    for (int i = 0; i < kAccountSlots; ++i)
        m_anController[i] = i;
}

// On a fresh table Swap(0, 3) leaves slot 0 with controller 3 and slot 3 with controller 0. Equal
// slots change nothing in the table but still switch player 0 to the pad and write the bindings.
void CAccountManager::Swap(int p_nSlotA, int p_nSlotB)
{
    if (p_nSlotA < 0 || p_nSlotA >= kAccountSlots || p_nSlotB < 0 || p_nSlotB >= kAccountSlots)
        return;
    const int n = m_anController[p_nSlotA];
    m_anController[p_nSlotA] = m_anController[p_nSlotB];
    m_anController[p_nSlotB] = n;
    GetControlBindings().m_anUsePad[0] = 1;
    // The pad flag is set before this so that the file contains it. Without a save manager the
    // change is only applied in memory.
    if (CSavedGameManagerSteam* pManager = GetSavedGameManagerSteam())
        pManager->WriteControls("/Controls.dat");
    ApplyControlBindings();
}

int CAccountManager::IndexOf(int p_nController) const
{
    for (int i = 0; i < kAccountSlots; ++i)
        if (m_anController[i] == p_nController)
            return i;
    // An unknown controller also gives 0, so callers cannot tell it from a match in slot 0.
    return 0;
}

int CAccountManager::Get(int p_nSlot) const
{
    return p_nSlot >= 0 && p_nSlot < kAccountSlots ? m_anController[p_nSlot] : 0;
}

// A repeated call keeps the existing object and its swapped slots, but runs Init again and puts
// player 0 back on the pad.
IAccountManager* CreateAccountManager()
{
    if (g_pAccountManager == nullptr)
        g_pAccountManager = new CAccountManager();
    g_pAccountManager->Init();
    GetControlBindings().m_anUsePad[0] = 1;
    ApplyControlBindings();
    return g_pAccountManager;
}

IAccountManager* GetAccountManager()
{
    return g_pAccountManager;
}

// Pointers obtained earlier from GetAccountManager dangle after this; a second call is harmless
// because deleting null does nothing.
void DestroyAccountManager()
{
    delete g_pAccountManager;
    g_pAccountManager = nullptr;
}

CDLCManager::CDLCManager()
{
    // The latest manager replaces an earlier one, which is not deleted.
    g_pDLCManager = this;
}

CDLCManager::~CDLCManager()
{
    // A replaced manager must not clear the pointer to its successor.
    if (g_pDLCManager == this)
        g_pDLCManager = nullptr;
}

// Has to run once before the pack data is of use: until then names are empty and the availability
// flags are 0.
void CDLCManager::Refresh()
{
    for (int i = 0; i < kContentPackCount; ++i)
    {
        std::snprintf(m_aPacks[i].m_szName, sizeof(m_aPacks[i].m_szName), "%s", k_aszPackNames[i]);
        m_aPacks[i].m_bAvailable = 1;
    }
}

// Packs 3, 6 and 7 have fixed answers that override the flag set by Refresh; the others follow
// that flag. Pack 3 is therefore available even before Refresh.
bool CDLCManager::IsAvailable(int p_nPack) const
{
    if (!IsReady() || p_nPack < 0 || p_nPack >= kContentPackCount)
        return false;
    if (p_nPack == 3)
        return true;
    if (p_nPack == 6 || p_nPack == 7)
        return false;
    return m_aPacks[p_nPack].m_bAvailable != 0;
}

void CDLCManager::GetPackName(char* p_szOut, size_t p_nSize, int p_nPack) const
{
    if (p_szOut == nullptr || p_nSize == 0)
        return;
    // Terminated first, so an unknown pack gives an empty string. A name longer than the buffer is
    // cut to p_nSize - 1 characters.
    p_szOut[0] = '\0';
    if (p_nPack >= 0 && p_nPack < kContentPackCount)
        std::snprintf(p_szOut, p_nSize, "%s", m_aPacks[p_nPack].m_szName);
}

CDLCManager* GetDLCManager()
{
    return g_pDLCManager;
}
} // namespace Saves

namespace MatchMaking::Error
{
namespace
{
IHandler* g_pHandler = nullptr;
}

void SetHandler(IHandler* p_pHandler)
{
    g_pHandler = p_pHandler;
}

IHandler* GetHandler()
{
    return g_pHandler;
}

// False when no handler is installed, otherwise the handler's own answer.
bool Report(int32_t p_nCode)
{
    return g_pHandler != nullptr && g_pHandler->Handle(p_nCode);
}
} // namespace MatchMaking::Error

namespace Network
{
namespace
{
// Searched by the first field, so a code may appear only once. A text id of 0 would send the code
// down the generic path in Handle.
const MatchMaking::Error::SEntry k_aEntries[] = {
    {0xF, 36, "", nullptr, 138003, 4},      {0x10, 36, "", nullptr, 138713, 1},
    {0x11, 36, "", nullptr, 138714, 1},     {0x15, 36, "", nullptr, 138719, 1},
    {0x3, 36, "", nullptr, 138719, 1},      {0x60002, 36, "", nullptr, 138715, 1},
    {0x60003, 36, "", nullptr, 138003, 4},  {0x60004, 36, "", nullptr, 138716, 1},
    {0x60006, 36, "", nullptr, 138714, 1},  {0x6000A, 36, "", nullptr, 138717, 1},
    {0x6000B, 36, "", nullptr, 138717, 1},  {0x70004, 36, "", nullptr, 138713, 1},
};
int (*g_pfnTopMenu)() = nullptr;
void (*g_pfnShow)(const SErrorDisplay&) = nullptr;
constexpr int kOnlineMenu = 40;
} // namespace

const MatchMaking::Error::SEntry* CBaseErrorHandler::GetEntry(int32_t p_nCode) const
{
    for (const MatchMaking::Error::SEntry& rEntry : k_aEntries)
        if (rEntry.m_nCode == p_nCode)
            return &rEntry;
    return nullptr;
}

// Code 0x15 gives text id 138719 and kind 1. A code not in the table, such as 0x12, gives the text
// "An error occurred. 0x00000012" with id and kind left at 0.
bool CBaseErrorHandler::Handle(int32_t p_nCode)
{
    SErrorDisplay sDisplay;
    sDisplay.m_nCode = p_nCode;
    const MatchMaking::Error::SEntry* pEntry = GetEntry(p_nCode);
    if (pEntry != nullptr && pEntry->m_nTextId != 0)
    {
        sDisplay.m_nTextId = pEntry->m_nTextId;
        sDisplay.m_nKind = pEntry->m_nKind;
    }
    else
    {
        char szText[256];
        std::snprintf(szText, sizeof(szText), "%s 0x%08x", ErrorHandler::GetGenericText(),
                      static_cast<unsigned>(p_nCode));
        sDisplay.m_sText = szText;
    }
    sDisplay.m_bOnOnlineMenu = g_pfnTopMenu != nullptr && g_pfnTopMenu() == kOnlineMenu;
    // Every error goes to the log, shown on screen or not.
    char szLine[320];
    if (sDisplay.m_nTextId != 0)
        std::snprintf(szLine, sizeof(szLine), "Network error 0x%08X: message %d", static_cast<unsigned>(p_nCode),
                      sDisplay.m_nTextId);
    else
        std::snprintf(szLine, sizeof(szLine), "Network error 0x%08X: %s", static_cast<unsigned>(p_nCode),
                      sDisplay.m_sText.c_str());
    LogPrint("%s", szLine);
    DebugPrint("%s", szLine);
    // The display is optional, and the result is true with or without it.
    if (g_pfnShow != nullptr)
        g_pfnShow(sDisplay);
    return true;
}

void ErrorHandler::Install()
{
    // Created on the first call and reused afterwards, so installing twice sets the same handler.
    static ErrorHandler s_Handler;
    MatchMaking::Error::SetHandler(&s_Handler);
}

void ErrorHandler::SetTopMenuQuery(int (*p_pfnTopMenu)())
{
    g_pfnTopMenu = p_pfnTopMenu;
}

void ErrorHandler::SetDisplay(void (*p_pfnShow)(const SErrorDisplay&))
{
    g_pfnShow = p_pfnShow;
}

const char* ErrorHandler::GetGenericText()
{
    return "An error occurred.";
}
} // namespace Network
