// The main game's online side: started at the end of start-up, stepped at
// the start of each frame, and the pending lobby join. The online menus are
// not there yet; until they are, small stand-ins driven by the environment
// do what they would: QELBRIN_ONLINE_HOST=1 creates a public room (the lobby
// menu's "create"), QELBRIN_ONLINE_SEARCH=1 searches rooms and joins the
// first found (the room list menu), and QELBRIN_ONLINE_SEND_SAVE=<file> makes
// the host send that story save of its data folder once the game starts (the
// game-setup menu), which the client stores under the same name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_game.h"
#include "network/game_online.h"
#include "network/match_making.h"
#include "network/saves/account_manager.h"
#include "network/steamworks_services.h"
#include "platform/log.h"
#include "platform/user_folders.h"

namespace {

constexpr int32_t kStoryEntry = 7;
constexpr size_t kStorySaveBytes = 24592;   // the character record
constexpr int32_t kSearchFramesMax = 60 * 30;

// Not destroyed at exit: it unregisters callbacks, which needs the dispatcher.
Network::CGameOnline* g_pOnline = nullptr;
std::vector<uint8_t> g_aStoryBuffer(kStorySaveBytes);
std::string g_sSendSave;
bool g_bSearchJoin = false;
bool g_bSearchRunning = false;
bool g_bSaveSent = false;
int32_t g_nSearchFrames = 0;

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
void AcceptInvite()
{
    if (g_pMainGame) g_pMainGame->HandlePendingInvite();
}

// A save name from the environment: a plain file name, nothing that leaves the folder.
bool IsPlainName(const std::string& p_sName)
{
    return !p_sName.empty() && p_sName.size() < 128 && p_sName.find('/') == std::string::npos &&
           p_sName.find('\\') == std::string::npos && p_sName != "." && p_sName != "..";
}

void SendStorySave(Network::CGameOnline& p_rOnline)
{
    std::string sPath;
    if (!BuildUserFilePath(e_UserFolderData, g_sSendSave.c_str(), sPath)) return;
    std::ifstream sFile(sPath, std::ios::binary);
    std::vector<uint8_t> aBytes((std::istreambuf_iterator<char>(sFile)), std::istreambuf_iterator<char>());
    if (!sFile.good() && !sFile.eof()) return;
    if (aBytes.empty() || aBytes.size() > kStorySaveBytes) {
        LogPrint("GameOnline: story save %s refused (%zu bytes)", g_sSendSave.c_str(), aBytes.size());
        return;
    }
    aBytes.resize(kStorySaveBytes, 0);
    Network::CSaveSync* pSync = p_rOnline.GetSaveSync();
    pSync->BeginSend();
    pSync->QueueData(kStoryEntry, aBytes.data());
    pSync->EndSend();
    LogPrint("GameOnline: story save queued (%u bytes)", pSync->GetTotal());
}

void StoreReceived(Network::CSaveSync& p_rSync)
{
    int32_t nId = -1;
    while (p_rSync.PopReceived(&nId)) {
        if (nId != kStoryEntry || g_sSendSave.empty()) continue;
        std::string sPath;
        if (!BuildUserFilePath(e_UserFolderData, g_sSendSave.c_str(), sPath)) continue;
        const std::string sTemporary = sPath + ".part";
        {
            std::ofstream sOut(sTemporary, std::ios::binary | std::ios::trunc);
            sOut.write(reinterpret_cast<const char*>(g_aStoryBuffer.data()),
                       static_cast<std::streamsize>(g_aStoryBuffer.size()));
            if (!sOut) {
                LogPrint("GameOnline: received story save could not be written");
                continue;
            }
        }
        if (std::rename(sTemporary.c_str(), sPath.c_str()) == 0)
            LogPrint("GameOnline: received story save stored (%zu bytes)", g_aStoryBuffer.size());
    }
    p_rSync.Reset();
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
    sHooks.m_pfnIsMenuLevel = IsMenuLevel;
    sHooks.m_pfnAcceptLobbyInvite = AcceptInvite;
    if (!g_pOnline->Start(sHooks)) {
        delete g_pOnline;
        g_pOnline = nullptr;
        return;
    }
    Network::SetGameOnline(g_pOnline);
    g_pOnline->GetSaveSync()->Register(kStoryEntry, g_aStoryBuffer.data(), static_cast<int32_t>(kStorySaveBytes));
    if (const char* sz = EnvText("QELBRIN_ONLINE_SEND_SAVE")) {
        if (IsPlainName(sz))
            g_sSendSave = sz;
        else
            LogPrint("GameOnline: QELBRIN_ONLINE_SEND_SAVE must be a plain file name");
    }
    if (!AreOnlineServicesRunning()) return;
    if (EnvText("QELBRIN_ONLINE_HOST")) {
        LogPrint("GameOnline: hosting a room");
        g_pOnline->HostRoom(1, 0, 2, 0, 1, 2, false);
    } else if (EnvText("QELBRIN_ONLINE_SEARCH")) {
        LogPrint("GameOnline: searching rooms");
        g_bSearchJoin = true;
        g_pOnline->SearchRooms(1, 0, 2, 0);
    }
}

void MainGame::UpdateOnline()
{
    if (!g_pOnline) return;
    g_pOnline->Frame();
    COnlineSession* pSession = g_pOnline->GetSession();
    if (g_bSearchJoin && ++g_nSearchFrames < kSearchFramesMax && pSession->IsConnected()) {
        MatchMaking::Room::SearchRoom* pSearch = pSession->GetRoomSearch();
        const int32_t nState = pSession->GetSearchState();
        if (!g_bSearchRunning && (nState == 4 || nState == 5 || nState == 6)) {
            // Servers, then worlds, then rooms with the filters.
            pSession->SearchWorlds();
            pSession->SearchRooms(1, 0, 2, 0);
            g_bSearchRunning = true;
        } else if (g_bSearchRunning && nState == 6 && !pSearch->IsBusy()) {
            g_bSearchRunning = false;
            if (pSearch->GetResultCount() > 0) {
                uint64_t nLobby = 0;
                pSearch->GetResult(0)->GetId(&nLobby);
                g_bSearchJoin = false;
                LogPrint("GameOnline: found room %llu", static_cast<unsigned long long>(nLobby));
                g_pOnline->JoinLobby(nLobby, Network::Handshake::SConfig());
            }
        }
    }
    Network::MirrodyneConnection* pConnection = g_pOnline->GetConnection();
    Network::CSaveSync* pSync = g_pOnline->GetSaveSync();
    if (pConnection->IsStarted() && pConnection->IsRoomCreator() && !g_sSendSave.empty() && !g_bSaveSent) {
        g_bSaveSent = true;
        SendStorySave(*g_pOnline);
    }
    if (pConnection->IsStarted() && !pConnection->IsRoomCreator() && !g_sSendSave.empty() && !g_bSaveSent) {
        g_bSaveSent = true;
        pSync->BeginClientSend();   // lets the host's transfer flow
    }
    if (pSync->IsFinished()) {
        if (!pConnection->IsRoomCreator()) StoreReceived(*pSync);
        else pSync->Reset();
    }
    if (!pConnection->IsPeerConnected()) g_bSaveSent = false;
}

void MainGame::StopOnline()
{
    if (!g_pOnline) return;
    Network::SetGameOnline(nullptr);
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
    g_pOnline->JoinLobby(nLobby, Network::Handshake::SConfig());
}
