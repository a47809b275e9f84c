// The main game's online side: started at the end of start-up, stepped at
// the start of each frame, and the pending lobby join. The online menus are
// not there yet; until they are, small stand-ins driven by the environment
// do what they would: QELBRIN_ONLINE_HOST=1 creates a public room (the lobby
// menu's "create"), QELBRIN_ONLINE_SEARCH=1 searches rooms and joins the
// first found (the room list menu). When the game starts, the host loads the
// level saves its character has visited and sends its story state (the
// game-setup menu's part), the client sends its character record; each side
// applies what it received and the client writes it to its own storage
// through the save manager (the level session's part). The host tells the
// joining copy the level it plays (once the two play together, and again on
// each level it loads), and the joining copy loads it, so that both players
// meet in it (the game-setup menu's launch). Each side's character travels
// in the game configuration; once the two agree, the character menu's two
// choices become this player's and the other machine's, as the lobby's
// launch makes them (QELBRIN_ONLINE_CHARACTER=n stands for the online menu's
// character slot: the character list's entry n).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/game_overlays.h"
#include "app/level_table.h"
#include "app/main_game.h"
#include "app/online_characters.h"
#include "app/room_search_stand_in.h"
#include "network/game_online.h"
#include "network/level_start_event.h"
#include "network/match_making.h"
#include "network/network_error_line.h"
#include "network/save_sync.h"
#include "network/save_sync_data.h"
#include "network/saves/account_manager.h"
#include "network/saves/saved_game_manager.h"
#include "network/socket_manager_pc.h"
#include "network/steamworks_services.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "script/general_vars.h"
#include "script/zun_script.h"
#include "ui/menu_character.h"

namespace {

// A search that finds no room stops after two minutes counted from its
// first step.
constexpr double kSearchSecondsMax = 120.0;
constexpr int32_t kLevelTableStandInSize = 24;
constexpr int kFreshHealthVariable = 92;

// Not destroyed at exit: it unregisters callbacks, which needs the dispatcher.
Network::CGameOnline* g_pOnline = nullptr;
// The transfer buffers live for the whole run, like the save manager.
CSaveSyncData* g_pSaveData = nullptr;
// The main game's two local player records (until the level session keeps them).
Saves::SPlayerRecord g_aPlayerRecords[2];
CRoomSearchStandIn g_RoomSearch(kSearchSecondsMax);
bool g_bSaveSent = false;      // this game's transfer is started
bool g_bSetupLoading = false;  // the host reads its visited level saves, one a frame
int32_t g_nSetupPair = 0;
bool g_bStoreWanted = false;
int32_t g_nResendsSent = 0;    // the host's answers to requests to send again
bool g_bStopWanted = false;    // the online game stops at the end of the frame
// The level the host plays, told to the joining copy.
Network::CLevelStartEvent* g_pLevelStart = nullptr;
int32_t g_nLevelChangesTold = -1;  // the host's level change last told (-1: none)
// The network error line: drawn under the screen's centre, its texts also
// written to the log.
Network::CNetworkErrorLine g_ErrorLine;
// The agreed configuration's characters are in the character menu.
bool g_bCharactersAgreed = false;

const char* EnvText(const char* p_szName)
{
    const char* sz = std::getenv(p_szName);
    return sz && sz[0] ? sz : nullptr;
}

void SetSeed(int32_t p_nSeed)
{
    if (g_pMainGame) g_pMainGame->SetRandomSeed(p_nSeed);
}

const char* UserName()
{
    if (Online::COnlineService* p = SteamFriends()) return p->GetLocalPersonaName();
    const char* sz = std::getenv("USER");
    return sz ? sz : "";
}

bool IsMenuLevel() { return g_pMainGame && g_pMainGame->GetCurrentLevel() == 1; }
bool HasScript() { return true; }
// An invitation (only players this user shares a lobby with, or chose to
// hear, get through the online layer). In a room it is set aside: leaving a
// game for another is the player's choice, made on the menus.
void AcceptInvite()
{
    if (Network::GetGame().IsInRoom() || Network::GetGame().GetRoom() != nullptr) {
        LogPrint("GameOnline: an invitation to lobby %llu is set aside while in a room",
                 static_cast<unsigned long long>(Network::Invite::GetState().m_nPendingLobby));
        Network::Invite::GetState().m_nPendingLobby = 0;
        return;
    }
    if (g_pMainGame) g_pMainGame->HandlePendingInvite();
}

int32_t CurrentLevel() { return g_pMainGame ? g_pMainGame->GetCurrentLevel() : -1; }
float FreshHealth() { return GetGeneralVar(kFreshHealthVariable); }

int32_t CharacterEntry() { return Saves::CSavedGameManagerSteam::GetLocalPlayerEntry(); }

// Until the game has its level table, level saves are named after stand-in
// world files "Level_00.gel" ... "Level_23.gel".
void EnsureLevelTable()
{
    if (Saves::CSavedGameManagerSteam::GetLevelTableSize() > 0) return;
    std::vector<std::string> aFiles;
    char szName[32];
    for (int32_t i = 0; i < kLevelTableStandInSize; ++i) {
        std::snprintf(szName, sizeof(szName), "Level_%02d.gel", i);
        aFiles.push_back(szName);
    }
    Saves::CSavedGameManagerSteam::SetLevelTable(aFiles);
}

// The game-setup step of the host: one visited level save a frame into its
// level buffer, then the story state goes out.
void StepHostSetup(CSaveSyncData& p_rData)
{
    const int32_t nEntry = CharacterEntry();
    const Saves::SPlayerRecord& rSlot = Saves::GetCharacterSaveSlot(nEntry);
    while (g_nSetupPair < kSaveSyncLevelEntryCount) {
        const int32_t nLevel = CSaveSyncData::GetLevelIndexOfEntry(g_nSetupPair++);
        if (nLevel >= 0 && rSlot.m_abVisited[nLevel] != 0) {
            p_rData.LoadLevelBuffer(nEntry, nLevel);
            return;
        }
    }
    g_bSetupLoading = false;
    p_rData.SendStoryState(nEntry);
}

// The transfer's part of a frame: start this side's send once the game runs,
// apply a finished transfer, store on a client what it received.
void StepSaveTransfer(Network::MirrodyneConnection& p_rConnection)
{
    if (!g_pSaveData) return;
    CSaveSyncData& rData = *g_pSaveData;
    const bool bHost = p_rConnection.IsRoomCreator();
    if (p_rConnection.IsStarted() && !g_bSaveSent) {
        g_bSaveSent = true;
        rData.Reset();
        const int32_t nEntry = CharacterEntry();
        g_aPlayerRecords[bHost ? 0 : 1] = Saves::GetCharacterSaveSlot(nEntry);
        if (bHost) {
            g_bSetupLoading = true;
            g_nSetupPair = 0;
        } else {
            rData.SendCharacterSave(nEntry);   // also lets the host's transfer flow
        }
    }
    Network::CSaveSync& rSync = *g_pOnline->GetSaveSync();
    if (!bHost && rData.GetStoreReceived()) rData.PollStore();
    if (!bHost && rData.IsTransferFinished() && !rSync.GetFailure().empty()) {
        // Nothing was applied: ask for it again, and after a few refusals stop
        // rather than play on in a world other than the host's.
        const std::string sWhy = rSync.GetFailure();
        if (rSync.RequestResend()) {
            LogPrint("GameOnline: the host's story state was refused (%s); it is asked for again", sWhy.c_str());
        } else {
            LogPrint("GameOnline: the host's story state was refused (%s) too often; the online game stops", sWhy.c_str());
            ShowMessageBox("Qelbrin", "The online game has stopped: the host's game could not be received.");
            g_bStopWanted = true;
        }
        return;
    }
    if (rData.IsTransferFinished()) {
        rData.ApplyReceived(g_aPlayerRecords[1].m_nCharacterIndex, kSaveSyncGameModeStory, false);
        g_bStoreWanted = !bHost;
    }
    // After the apply, which resets the transfer object: a send queued in
    // this frame is not cleared by it.
    if (bHost && rSync.TakeResendRequest() && !g_bSetupLoading && g_nResendsSent < Network::kSaveSyncResendMax) {
        ++g_nResendsSent;
        LogPrint("GameOnline: the other player refused the story state; it is sent again");
        g_bSetupLoading = true;
        g_nSetupPair = 0;
    }
    if (g_bSetupLoading) StepHostSetup(rData);
    if (g_bStoreWanted && rData.GetStoreReceived() && !rData.IsStorePending()) {
        g_bStoreWanted = false;
        rData.StoreReceived(g_aPlayerRecords[1].m_nCharacterIndex);
    }
    if (!p_rConnection.IsPeerConnected()) {
        g_bSaveSent = false;
        g_bSetupLoading = false;
        g_nResendsSent = 0;
    }
}

// The character this player takes into the online game: the one chosen in
// the character menu, or the stand-in's.
SOnlineCharacter OwnCharacter()
{
    SOnlineCharacter s;
    if (!g_pMenuCharacter) return s;
    if (const char* sz = EnvText("QELBRIN_ONLINE_CHARACTER")) {
        const int n = std::atoi(sz);
        if (n >= 0 && n < g_pMenuCharacter->GetCount()) {
            g_pMenuCharacter->m_anPlayerCharacter[0] = n;
            g_pMenuCharacter->m_anPlayerOutfitPack[0] = -1;
        } else {
            LogPrint("GameOnline: character %d is not in the list of %d; the chosen one is played", n,
                     g_pMenuCharacter->GetCount());
        }
    }
    s.m_nCharacter = g_pMenuCharacter->m_anPlayerCharacter[0];
    s.m_nPack = g_pMenuCharacter->m_anPlayerOutfitPack[0];
    return s;
}

// The joining player's configuration: its character and pack in its bytes.
Network::Handshake::SConfig JoinConfig()
{
    Network::Handshake::SConfig sConfig;
    WriteOwnCharacter(sConfig, false, OwnCharacter());
    return sConfig;
}

// Once the two machines agree on the configuration: player 0 plays this
// machine's character and player 1 the other machine's (a character that is
// not in this machine's list leaves the choice as it was).
void StepAgreedCharacters(Network::MirrodyneConnection& p_rConnection)
{
    Network::Handshake::SConfig sAgreed;
    if (!p_rConnection.IsPeerConnected() || !p_rConnection.GetGameConfig(&sAgreed)) {
        g_bCharactersAgreed = false;
        return;
    }
    if (g_bCharactersAgreed) return;
    g_bCharactersAgreed = true;
    if (!g_pMenuCharacter) return;
    SOnlineCharacter aChosen[2];
    ReadAgreedCharacters(sAgreed, p_rConnection.IsRoomCreator(), g_pMenuCharacter->GetCount(), aChosen);
    for (int p = 0; p < 2; ++p) {
        if (aChosen[p].m_nCharacter < 0) continue;
        g_pMenuCharacter->m_anPlayerCharacter[p] = aChosen[p].m_nCharacter;
        g_pMenuCharacter->m_anPlayerOutfitPack[p] = aChosen[p].m_nPack;
    }
    char acOther[80] = {};
    GetPlayerCharacterFolder(acOther, sizeof(acOther), 1);
    LogPrint("GameOnline: this player plays character %d, the other player character %d (%s)",
             int(aChosen[0].m_nCharacter), int(aChosen[1].m_nCharacter), acOther);
}

// The other machine's character, for its player joining a running level.
bool PartnerCharacter(std::string* p_pFolder, int32_t* p_pNumber)
{
    const Network::MirrodyneConnection* pConnection = g_pOnline ? g_pOnline->GetConnection() : nullptr;
    if (pConnection && pConnection->IsPeerConnected() && !g_bCharactersAgreed) return false;
    char acFolder[80] = {};
    GetPlayerCharacterFolder(acFolder, sizeof(acFolder), 1);
    *p_pFolder = acFolder;
    *p_pNumber = GetPlayerCharacterNumber(1);
    return true;
}

}  // namespace

bool IsOnlinePartnerCharacterKnown()
{
    std::string sFolder;
    int32_t nNumber = -1;
    return PartnerCharacter(&sFolder, &nNumber);
}

namespace {

// The joining copy: the host plays this level; it loads here unless it runs already.
void OnHostLevel(int32_t p_nLevel, int32_t p_nKind)
{
    if (!g_pMainGame) return;
    if (p_nLevel >= kLevelTableSize || p_nLevel == kMenuLevel) {
        LogPrint("GameOnline: the host's level %d is not one this game has; it is not loaded", p_nLevel);
        return;
    }
    if (g_pMainGame->GetCurrentLevel() == p_nLevel && !g_pMainGame->IsLevelClosing()) {
        LogPrint("GameOnline: the host plays level %d, which runs here already", p_nLevel);
        return;
    }
    LogPrint("GameOnline: the host plays level %d (kind %d); it loads here", p_nLevel, p_nKind);
    g_pMainGame->RequestLevelChange(0.0f, p_nLevel, p_nKind, MainGame::e_FrameMode_Gameplay, 0, -1, 0, 1);
}

// The host: once the two copies play together, each level it plays (the menu
// level aside) is told to the other copy when it is running.
void StepLevelStart(Network::MirrodyneConnection& p_rConnection)
{
    if (!g_pLevelStart || !g_pMainGame) return;
    if (!p_rConnection.IsStarted() || !p_rConnection.IsPeerConnected()) {
        g_nLevelChangesTold = -1;
        return;
    }
    if (!p_rConnection.IsRoomCreator()) return;
    const int32_t nLevel = g_pMainGame->GetCurrentLevel();
    if (nLevel < 0 || nLevel == kMenuLevel || g_pMainGame->IsLevelClosing() ||
        g_pMainGame->GetFrameMode() != MainGame::e_FrameMode_Gameplay ||
        g_nLevelChangesTold == g_pMainGame->GetLevelChangeCount())
        return;
    g_nLevelChangesTold = g_pMainGame->GetLevelChangeCount();
    LogPrint("GameOnline: level %d (kind %d) is told to the other player", nLevel, g_pMainGame->m_nLevelKind);
    g_pLevelStart->Send(nLevel, g_pMainGame->m_nLevelKind);
}

}  // namespace

void MainGame::StartOnline()
{
    StopOnline();
    // Matchmaking errors go to the network error handler made at start-up.
    MatchMaking::SetErrorReportHook(&MatchMaking::Error::Report);
    g_pOnline = new Network::CGameOnline();
    Network::SGameOnlineHooks sHooks;
    sHooks.m_Connection.m_pfnSetRandomSeed = SetSeed;
    sHooks.m_Connection.m_pfnGetUserName = UserName;
    sHooks.m_Connection.m_pfnHasScriptMachine = HasScript;
    sHooks.m_Connection.m_pfnFreezeScript = ZunScript::SetFreeze;
    sHooks.m_Connection.m_pfnResetScriptSync = ZunScript::ResetNetworkSync;
    sHooks.m_Connection.m_pfnSetScriptStackActive = ZunScript::SetStackActive;
    sHooks.m_Connection.m_pfnLeaveScriptDirectMode = ZunScript::LeaveDirectMode;
    sHooks.m_Connection.m_pfnSetScriptPeerSynced = ZunScript::SetPeerSynced;
    sHooks.m_pfnIsMenuLevel = IsMenuLevel;
    sHooks.m_pfnAcceptLobbyInvite = AcceptInvite;
    if (!g_pOnline->Start(sHooks)) {
        delete g_pOnline;
        g_pOnline = nullptr;
        return;
    }
    Network::SetGameOnline(g_pOnline);
    // Registered right after the online layer's own events, on both machines.
    g_pLevelStart = new Network::CLevelStartEvent();
    g_pLevelStart->Register(Network::kPeerHost);
    g_pLevelStart->SetHandler(OnHostLevel);
    g_nLevelChangesTold = -1;
    g_bCharactersAgreed = false;
    SetPartnerCharacterSource(PartnerCharacter);
    EnsureLevelTable();
    if (!g_pSaveData) g_pSaveData = new CSaveSyncData();
    SSaveSyncGame sGame;
    sGame.m_apPlayerRecords[0] = &g_aPlayerRecords[0];
    sGame.m_apPlayerRecords[1] = &g_aPlayerRecords[1];
    sGame.m_pfnGetCurrentLevel = CurrentLevel;
    sGame.m_pfnGetFreshHealth = FreshHealth;
    g_pSaveData->SetGame(sGame);
    g_pSaveData->Attach(*g_pOnline->GetSaveSync());
    // The transfer's progress and refusals show on the warnings.
    FillSaveSyncDisplay(g_pOnline->GetSaveSync()->m_Display);
    // For the tests of the refused transfer: this side's next transfers arrive
    // as damaged copies would.
    if (const char* szDamaged = EnvText("QELBRIN_DAMAGED_STORY_COPIES"))
        g_pOnline->GetSaveSync()->DamageNextTransfers(std::atoi(szDamaged));
    if (!AreOnlineServicesRunning()) return;
    if (EnvText("QELBRIN_ONLINE_HOST")) {
        LogPrint("GameOnline: hosting a room");
        const SOnlineCharacter sOwn = OwnCharacter();
        g_pOnline->HostRoom(1, 0, 2, 0, sOwn.m_nCharacter >= 0 ? sOwn.m_nCharacter : 255,
                            sOwn.m_nPack >= 0 ? sOwn.m_nPack : 255, false);
    } else if (EnvText("QELBRIN_ONLINE_SEARCH")) {
        LogPrint("GameOnline: searching rooms");
        g_RoomSearch.Begin();
        g_pOnline->SearchRooms(1, 0, 2, 0);
    }
}

void MainGame::UpdateOnline()
{
    const bool bSocketError = Network::GetSocketManagerPC().GetLastError() != 0;
    g_ErrorLine.UpdateFromSockets(GetInputFrameTime(), GetErrorLineFont());
    g_ErrorLine.Draw(GetInputFrameTime(), GetErrorLineFont());
    if (bSocketError) {
        const Network::SErrorLineSlot& rSlot = g_ErrorLine.GetSlot(g_ErrorLine.GetCurrent());
        LogPrint("Network error %d: %s", rSlot.m_nCode, rSlot.m_szText);
    }
    if (!g_pOnline) return;
    g_pOnline->Frame();
    COnlineSession* pSession = g_pOnline->GetSession();
    if (g_RoomSearch.IsActive()) {
        MatchMaking::Room::SearchRoom* pSearch = pSession->GetRoomSearch();
        switch (g_RoomSearch.Step(pSession->IsConnected(), pSession->GetSearchState(), pSearch->IsBusy(),
                                  pSearch->GetResultCount(),
                                  std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                                      .count())) {
        case CRoomSearchStandIn::e_Step_Search:
            // Servers, then worlds, then rooms with the filters.
            pSession->SearchWorlds();
            pSession->SearchRooms(1, 0, 2, 0);
            break;
        case CRoomSearchStandIn::e_Step_Join: {
            uint64_t nLobby = 0;
            pSearch->GetResult(0)->GetId(&nLobby);
            LogPrint("GameOnline: found room %llu", static_cast<unsigned long long>(nLobby));
            g_pOnline->JoinLobby(nLobby, JoinConfig());
            break;
        }
        case CRoomSearchStandIn::e_Step_GiveUp:
            LogPrint("GameOnline: no room found in %.0f s; the search stops", kSearchSecondsMax);
            ShowNoRoomFound();
            break;
        default:
            break;
        }
    }
    StepAgreedCharacters(*g_pOnline->GetConnection());
    StepSaveTransfer(*g_pOnline->GetConnection());
    StepLevelStart(*g_pOnline->GetConnection());
    if (g_bStopWanted) {
        g_bStopWanted = false;
        StopOnline();
    }
}

void MainGame::StopOnline()
{
    if (!g_pOnline) return;
    if (g_pSaveData) g_pSaveData->Detach();
    if (g_pLevelStart) {
        g_pLevelStart->Unregister();
        delete g_pLevelStart;
        g_pLevelStart = nullptr;
    }
    Network::SetGameOnline(nullptr);
    SetPartnerCharacterSource(nullptr);
    g_pOnline->Stop();
    delete g_pOnline;
    g_pOnline = nullptr;
}

void MainGame::HandlePendingInvite()
{
    Network::Invite::SetPending(false);
    uint64_t nLobby = g_nPendingLobbyJoin;
    if (nLobby == 0) nLobby = Network::Invite::GetState().m_nPendingLobby;
    if (nLobby == 0 || !g_pOnline || !AreOnlineServicesRunning()) return;
    Network::Invite::SetPendingLobby(nLobby, 0);
    g_nPendingLobbyJoin = 0;
    Network::Invite::GetState().m_nPendingLobby = 0;
    g_pOnline->JoinLobby(nLobby, JoinConfig());
}
