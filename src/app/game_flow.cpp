// The main game's moves between game and menus, and the record resets.
#include "app/game_flow.h"

#include "app/game_settings.h"
#include "app/main_game.h"
#include "input/paddle_manager.h"
#include "media/sound_manager.h"
#include "network/network_update.h"
#include "network/steamworks_services.h"
#include "platform/log.h"
#include "ui/day_title_card.h"

// The header's extern declaration gives this const pointer external linkage; without it a const at
// namespace scope would stay private to its translation unit and other users would not link.
const char* const k_szAddOnStorePage = "https://store.qelbrin.example/addons";

namespace
{
IGameFlowServices g_DefaultServices;
// Never null: SetGameFlowServices falls back to the defaults, so GetGameFlowServices dereferences
// this without a check.
IGameFlowServices* g_pServices = &g_DefaultServices;

bool IsCharacterSlot(int32_t p_nSlot)
{
    return p_nSlot >= 0 && p_nSlot < k_nCharacterSlotCount;
}

// The first session player whose character this machine owns; -1 for none.
int32_t FindLocallyOwnedPlayer(IGameFlowServices& p_rServices)
{
    const int32_t nCount = p_rServices.GetSessionPlayerCount();
    for (int32_t i = 0; i < nCount; ++i)
    {
        // The loop runs over places in the session order, while ownership is asked by player
        // index, so each place is translated first.
        const int32_t nPlayer = p_rServices.GetSessionPlayer(i);
        if (p_rServices.IsPlayerLocallyOwned(nPlayer))
            return nPlayer;
    }
    return -1;
}

// A character copy written over the slot it names, when that is a slot.
int32_t CopyCharacterToItsSlot(IGameFlowServices& p_rServices, int32_t p_nPlayer)
{
    // The copy names its own target, and a copy that names none answers -1. Only 0 to 7 may reach
    // CopyCharacterToSlot; anything else is logged and reported to the caller as -1.
    const int32_t nSlot = p_rServices.GetCharacterSaveSlot(p_nPlayer);
    if (!IsCharacterSlot(nSlot))
    {
        LogPrint("Challenge results: player %d names no character slot (%d), not saved\n", p_nPlayer, nSlot);
        return -1;
    }
    p_rServices.CopyCharacterToSlot(p_nPlayer, nSlot);
    return nSlot;
}

// A player's record, the quests, its character copy and the slot its record names.
void ResetCharacterOf(IGameFlowServices& p_rServices, int32_t p_nPlayer)
{
    p_rServices.ResetPlayerRecord(p_nPlayer);
    p_rServices.ResetQuestTable();
    p_rServices.ResetCharacterCopy(p_nPlayer);
    // The slot is read after the record was reset, so this relies on the services keeping the slot
    // number through a reset. An answer of -1 leaves the character slots alone.
    const int32_t nSlot = p_rServices.GetPlayerRecordSlot(p_nPlayer);
    if (IsCharacterSlot(nSlot))
        p_rServices.ResetCharacterSlot(nSlot);
}

// Frame mode 0 and the sound manager's menu state, nothing else of a frame-mode change.
void SetMenuFrameMode(MainGame& p_rGame)
{
    // The field is written directly, not through MainGame::SetFrameMode, so whatever else that
    // setter does is not triggered here.
    p_rGame.m_nFrameMode = MainGame::e_FrameMode_Menu;
    if (g_pSoundManager != nullptr)
    {
        g_pSoundManager->m_nState = 1;
        // Missing settings count as sound on. With sound switched off, m_bEnabled keeps its value;
        // it is not cleared.
        if (p_rGame.m_pSettings == nullptr || p_rGame.m_pSettings->m_nSoundEnabled != 0)
            g_pSoundManager->m_bEnabled = 1;
    }
}
} // namespace

IGameFlowServices& GetGameFlowServices()
{
    return *g_pServices;
}

void SetGameFlowServices(IGameFlowServices* p_pServices)
{
    // The object is borrowed, not owned: whoever installs one must pass null here before
    // destroying it, as DestroyGameMenus does.
    g_pServices = p_pServices != nullptr ? p_pServices : &g_DefaultServices;
}

void MainGame::ShowGameOver(int32_t /*p_nIgnored*/)
{
    IGameFlowServices& rServices = GetGameFlowServices();
    const int32_t nPlayer = FindLocallyOwnedPlayer(rServices);
    // Without a locally owned player no tomb or statistics are stored, but the menu below still
    // opens.
    if (nPlayer >= 0)
    {
        float afPosition[3];
        rServices.GetPlayerPosition(nPlayer, afPosition);
        rServices.RecordTomb(m_nCurrentLevel, afPosition[0], afPosition[1], afPosition[2]);
        rServices.StoreStats();
    }
    rServices.ResetInGameStatsMenu(7);
    if (rServices.GetSessionPlayerCount() > 1)
        rServices.ResetInGameStatsMenu(8);
    SetMenuFrameMode(*this);
    // Closing has to come before OpenMenu, or the game-over menu would be closed along with the
    // others.
    if (m_bLevelChangeExtra != 0)
        rServices.CloseAllMenus();
    rServices.OpenMenu(1, 1, 0);
}

void MainGame::OpenPauseMenu()
{
    IGameFlowServices& rServices = GetGameFlowServices();
    SetMenuFrameMode(*this);
    rServices.CentrePointers(320.0f, 240.0f);
    rServices.OpenMenu(14, 1, 0);
}

namespace
{
bool PadPausePressed(int32_t p_nPlayer)
{
    return g_pPaddleManager != nullptr && g_pPaddleManager->IsJustPressed(p_nPlayer, k_nPauseGoal);
}
} // namespace

bool UpdatePauseRequest(MainGame& p_rGame, bool (*p_pfnPressed)(int32_t p_nPlayer))
{
    // Level 1 is the menu level and cannot be paused. The time limit is inclusive: at 1.9 s the
    // press is ignored, at 2.0 s it counts.
    if (p_rGame.GetFrameMode() != MainGame::e_FrameMode_Gameplay || p_rGame.GetCurrentLevel() == 1 ||
        p_rGame.GetLevelTime() < k_fPauseAfterLevelTime)
        return false;
    if (g_pDayTitleCard != nullptr && !g_pDayTitleCard->IsFinished())
        return false;
    bool (*pfnPressed)(int32_t) = p_pfnPressed != nullptr ? p_pfnPressed : &PadPausePressed;
    const int32_t nPlayers = p_rGame.m_bTwoPlayerStart != 0 ? 2 : 1;
    bool bPressed = false;
    // Stops at the first press found, so player 1 is not asked when player 0 has already pressed.
    for (int32_t p = 0; p < nPlayers && !bPressed; ++p)
        bPressed = pfnPressed(p);
    if (!bPressed)
        return false;
    if (p_rGame.m_bTwoPlayerStart != 0 && !Network::IsStarted())
        GetGameFlowServices().CloseAllMenus();
    p_rGame.OpenPauseMenu();
    return true;
}

void MainGame::ShowChallengeResults()
{
    // SetMenuFrameMode below sets this very mode, so a second call before gameplay resumes returns
    // here and the challenge is not recorded twice.
    if (m_nFrameMode == e_FrameMode_Menu)
        return;
    IGameFlowServices& rServices = GetGameFlowServices();
    SetMenuFrameMode(*this);
    const int32_t nPlayers = rServices.GetSessionPlayerCount();
    rServices.RecordChallenge(rServices.ComputeScore(), m_anLevelChangeExtras[1], rServices.GetDifficulty(), nPlayers);
    rServices.TakeCheckpoint();
    // With the flag set, only the character owned by this machine is ranked, copied and saved;
    // otherwise each session player's character is copied to its slot and up to two slots are
    // named in the save.
    if (m_bLevelChangeExtra != 0)
    {
        const int32_t nPlayer = FindLocallyOwnedPlayer(rServices);
        if (nPlayer >= 0)
        {
            rServices.SetRank(nPlayer, rServices.GetChallengeMedalTotal());
            const int32_t nSlot = CopyCharacterToItsSlot(rServices, nPlayer);
            // nSlot is -1 when the copy named no valid slot; the request still goes out, with the
            // options flag set.
            rServices.RequestSave(0, nSlot, -1, 0, 0, 1);
        }
    }
    else
    {
        for (int32_t i = 0; i < nPlayers; ++i)
            CopyCharacterToItsSlot(rServices, rServices.GetSessionPlayer(i));
        const int32_t nSlotA = rServices.GetCharacterSaveSlot(0);
        const int32_t nSlotB = nPlayers > 1 ? rServices.GetCharacterSaveSlot(1) : -1;
        // Slots outside 0 to 7 are turned into -1 before the request, so an answer of 9 is passed
        // on as none.
        rServices.RequestSave(0, IsCharacterSlot(nSlotA) ? nSlotA : -1, IsCharacterSlot(nSlotB) ? nSlotB : -1, 0, 0,
                              1);
    }
    // Any count other than one takes menu 51, including the 0 that the default services answer.
    const int32_t nMenu = nPlayers == 1 ? 50 : 51;
    rServices.OpenMenu(nMenu, 1, 0);
}

void MainGame::ReturnToMenuScene(int32_t /*p_nIgnored*/)
{
    GetGameFlowServices().ActivateFirstInputReceiver();
    SetMenuFrameMode(*this);
}

void ResetCharactersForNewGame()
{
    ResetCharacterOf(GetGameFlowServices(), 0);
}

void MainGame::ResetPlayerCharacter(int32_t p_nLocalPlayer)
{
    // Only indices 0 and 1 have a player record; others are logged and change nothing.
    if (p_nLocalPlayer < 0 || p_nLocalPlayer >= k_nPlayerRecordCount)
    {
        LogPrint("ResetPlayerCharacter: no local player %d\n", p_nLocalPlayer);
        return;
    }
    ResetCharacterOf(GetGameFlowServices(), p_nLocalPlayer);
}

void MainGame::ResetAllCharacters()
{
    IGameFlowServices& rServices = GetGameFlowServices();
    for (int32_t i = 0; i < k_nCharacterSlotCount; ++i)
        rServices.ResetCharacterSlot(i);
    // Copies and player records are separate sets from the slots, so each gets its own loop; the
    // quest table is shared and is reset once, after them.
    for (int32_t i = 0; i < k_nCharacterCopyCount; ++i)
        rServices.ResetCharacterCopy(i);
    for (int32_t i = 0; i < k_nPlayerRecordCount; ++i)
        rServices.ResetPlayerRecord(i);
    rServices.ResetQuestTable();
}

void MainGame::ResetAllSaves()
{
    IGameFlowServices& rServices = GetGameFlowServices();
    rServices.ResetOptionsSave();
    rServices.ResetLevelSave(0);
    rServices.ResetLevelSave(1);
    ResetAllCharacters();
}

void MainGame::ResetQuests()
{
    GetGameFlowServices().ResetQuestTable();
}

bool MainGame::OpenAddOnStorePage()
{
    Online::COnlineService* pUtils = SteamUtils();
    if (pUtils != nullptr && pUtils->IsOverlayEnabled())
    {
        if (Online::COnlineService* pFriends = SteamFriends())
            pFriends->ActivateOverlayToWebPage(k_szAddOnStorePage);
    }
    // The result is false whether or not the overlay was asked to open the page, so a caller
    // cannot read success from it.
    return false;
}
