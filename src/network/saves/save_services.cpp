/*
 * Brings up the save side first and the online side second, then ticks the online side once per
 * frame. Options and character slots are read inside the first stage's calls, so code that runs
 * between the two stages can already use them.
 */
#include "network/saves/save_services.h"

#include "network/saved_object.h"
#include "network/saves/account_manager.h"
#include "network/saves/rank_board.h"
#include "network/saves/saved_game_manager.h"
#include "network/saves/stats_steam.h"
#include "platform/log.h"

namespace Saves
{
void CreateSaveManagers()
{
    // The manager's constructor registers itself in g_pSavedGameManager, so a second call stops
    // here and neither replaces the manager nor reloads the slots.
    if (g_pSavedGameManager != nullptr)
        return;
    CSavedGameManager* pManager = new CSavedGameManagerSteam();
    pManager->Start();
    pManager->LoadSaves(true, -1, false);
    // Reads finish inside the calls: IsReadDone is already true here.
    if (g_pCurrentGameSaveRecord != nullptr)
        pManager->GetGameSaveRecord(0, g_pCurrentGameSaveRecord->m_aData);
}

void CreateAccountAndOnlineRecords()
{
    CreateAccountManager();
    if (GetDLCManager() == nullptr)
        (new CDLCManager())->Refresh();
    CreateStatsSteam();
    if (CRankBoardManagerSteam* pBoards = CreateRankBoardManager())
        if (pBoards->IsAvailable())
            pBoards->FindAll();
    Network::ErrorHandler::Install();
}

void UpdateSaveServices(float p_fFrameTime)
{
    if (CStatsSteam* pStats = GetStatsSteam())
        pStats->Update(p_fFrameTime);
    CRankBoardManagerSteam* pBoards = GetRankBoardManager();
    if (pBoards != nullptr && pBoards->IsAvailable())
        pBoards->Update(p_fFrameTime);
    GetTombBoard().Update();
    if (CDLCManager* pPacks = GetDLCManager())
        pPacks->Frame();
}
} // namespace Saves
