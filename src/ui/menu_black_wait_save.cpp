/*
 * Covers the picture in black between levels, waits for the save manager and then requests the
 * next level. Open sets one of two flags: in the menu level the screen closes as soon as saves are
 * ready, elsewhere Update first deals with the level's save. Both paths end in Close(0), and
 * OnClosed picks the request from the loaded level, the game type and the menus that led here. The
 * requests name this menu's own id when a playable level follows, and another menu's id when the
 * game returns to the menu level.
 */
#include "ui/menu_black_wait_save.h"

#include <algorithm>
#include <cmath>

#include "fx/screen_fx.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "script/gameplay/level_session.h"
#include "ui/game_menu_services.h"
#include "ui/menu_draw.h"
#include "ui/menu_list_game.h"
#include "ui/menu_local.h"

CMenuBlackWaitSave* g_pMenuBlackWaitSave = nullptr;

namespace
{
// This table and the next are read with the same index and must stay in step: challenge 3 is level
// 6 of kind 2.
constexpr int k_anChallengeLevels[CMenuBlackWaitSave::k_nChallengeCount] = {8, 9, 9, 6, 7, 8, 7, 8, 6};
constexpr int k_anChallengeKinds[CMenuBlackWaitSave::k_nChallengeCount] = {24, 21, 20, 2, 21, 3, 4, 7, 3};
constexpr int k_nLevelTableSize = 24;
constexpr int k_nMenuLevel = 1;

bool IsResultsMenu(int p_nMenu)
{
    return p_nMenu == 50 || p_nMenu == 51;
}

// The story level of a record, or -1 when it names none the table has (a
// damaged or transferred record starts no level outside the table).
int StoryLevelOf(const Saves::SPlayerRecord& p_rRecord)
{
    const int nLevel = p_rRecord.m_nLevelIndex;
    // Levels 2 to 23 pass; level 1 is the menu level and counts as no story.
    return nLevel > k_nMenuLevel && nLevel < k_nLevelTableSize ? nLevel : -1;
}
} // namespace

CMenuBlackWaitSave::CMenuBlackWaitSave()
{
    g_pMenuBlackWaitSave = this;
    // A fade this short ends almost at once, so the black appears and goes without a visible
    // blend.
    SetFadeTimes(0.01f, 0.01f);
    Init(0);
}

CMenuBlackWaitSave::~CMenuBlackWaitSave()
{
    // Cleared only if it still points here, so that destroying an older screen does not drop a
    // newer one.
    if (g_pMenuBlackWaitSave == this)
        g_pMenuBlackWaitSave = nullptr;
}

bool CMenuBlackWaitSave::GetChallengeLevel(int p_nIndex, int& p_rLevel, int& p_rKind)
{
    // On false the two outputs are left untouched.
    if (p_nIndex < 0 || p_nIndex >= k_nChallengeCount)
        return false;
    p_rLevel = k_anChallengeLevels[p_nIndex];
    p_rKind = k_anChallengeKinds[p_nIndex];
    return true;
}

bool CMenuBlackWaitSave::StartChallenge(int p_nIndex)
{
    int nLevel = 0, nKind = 0;
    if (!GetChallengeLevel(p_nIndex, nLevel, nKind))
        return false;
    IGameMenuServices& rServices = GetGameMenuServices();
    rServices.ResetQuestTable();
    // The challenge index travels as the last argument; requests that are not for a challenge pass
    // -1 there.
    rServices.RequestLevelChange(0.0f, nLevel, nKind, 1, k_nMenuId, -1, 0, p_nIndex);
    return true;
}

void CMenuBlackWaitSave::StartOneShotIsland()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    const int nIndex = rServices.GetEscapeIslandIndex();
    rServices.RequestLevelChange(0.0f, rServices.GetEscapeIsland(nIndex), k_nEscapeKind, 1, k_nMenuId, -1, 0, -1);
}

void CMenuBlackWaitSave::StartStoryLevel()
{
    const Saves::SPlayerRecord& rRecord = GetLocalPlayerRecord(0);
    // Taken from the record's flag alone. It is passed on as such and also picks the fourth
    // argument, 1 for a started story and 3 for a new one.
    const uint8_t bStarted = rRecord.m_bHasWorldState != 0 ? 1 : 0;
    int nLevel = StoryLevelOf(rRecord);
    if (nLevel < 0)
        nLevel = Saves::SPlayerRecord().m_nLevelIndex; // a fresh record's first story level
    GetGameMenuServices().RequestLevelChange(0.0f, nLevel, k_nStoryKind, bStarted != 0 ? 1 : 3, k_nMenuId, -1,
                                             bStarted, -1);
}

void CMenuBlackWaitSave::Open()
{
    CBaseMenuGame::Open();
    IGameMenuServices& rServices = GetGameMenuServices();
    rServices.SetFrameMode(0);
    m_bLevelSavePending = 0;
    m_bCloseWhenReady = 0;
    m_fWaitTime = 0.0f;
    // Open clears the close mode, so SetCloseMode has to be called after it. m_bHold is not
    // touched here and carries over from before.
    m_nCloseMode = 0;
    if (rServices.GetLoadedLevel() == k_nMenuLevel)
        m_bCloseWhenReady = 1;
    else
        m_bLevelSavePending = 1;
}

void CMenuBlackWaitSave::Close(int p_nResult)
{
    // Other results are dropped, so the back key or a button code cannot end the wait.
    if (p_nResult != 0)
        return;
    CBaseMenuGame::Close(p_nResult);
}

void CMenuBlackWaitSave::Update(float p_fTimeStep)
{
    CBaseMenuGame::Update(p_fTimeStep);
    m_fWaitTime += p_fTimeStep;
    if (m_nState != e_State_Open)
        return;
    IGameMenuServices& rServices = GetGameMenuServices();
    const auto* pMenus = dynamic_cast<const CMenuListGame*>(m_pOwner);
    // Coming from a results menu, the screen closes without waiting for the save manager.
    if (pMenus != nullptr && IsResultsMenu(pMenus->m_nPreviousMenu))
    {
        Close(0);
        return;
    }
    if (m_bCloseWhenReady != 0 && rServices.IsSaveManagerReady())
    {
        Close(0);
        return;
    }
    // The request stays pending while the hold is set or a save transfer is active or finished but
    // not yet cleared.
    if (m_bLevelSavePending != 0 && m_bHold == 0 && rServices.IsSaveManagerReady() &&
        !rServices.IsSaveTransferActive() && !rServices.IsSaveTransferFinished())
    {
        m_bLevelSavePending = 0;
        // The ready check sits above this block, so the close comes at the earliest on the next
        // Update, after the load below has been asked for.
        m_bCloseWhenReady = 1;
        if (!rServices.IsOneShotEscapeLevel() && !rServices.IsTowerDefenseLevel())
        {
            const int nSlot = rServices.GetStorySlot();
            const Saves::SPlayerRecord& rRecord = GetLocalPlayerRecord(0);
            // The slot is checked before it indexes m_abVisited. A level without a visit gets an
            // empty buffer instead of the previous level's data.
            const bool bSaved = nSlot >= 0 && nSlot < Saves::kVisitedLevels && rRecord.m_abVisited[nSlot] != 0;
            if (!bSaved)
                rServices.ResetLevelSaveBuffer();
            else if (rServices.IsHostOrOffline())
                rServices.LoadSaves(false, nSlot, false);
            else
                rServices.CopyReceivedLevelSave(nSlot);
        }
    }
}

void CMenuBlackWaitSave::Render()
{
    if (m_nCloseMode == 1)
    {
        // The level-end overlay, then the picture turns black over 0.7 s.
        if (m_fWaitTime < 0.7f)
        {
            DrawScrollingOverlay(m_fWaitTime / 0.7f);
            return;
        }
        DrawScrollingOverlay(1.0f);
        // At 0.875 s the factor is 0.25 and the alpha 64. Full black comes at 1.4 s, before the
        // 1.5 s that OnClosed waits for.
        const float fBlack = std::clamp((m_fWaitTime - 0.7f) / 0.7f, 0.0f, 1.0f);
        GetMenuDraw()->DrawSprite(0.0f, 0.0f, 0, 1280.0f, 720.0f, (uint32_t(std::lround(255.0f * fBlack)) << 24), true,
                                  1, m_nDrawLayer, false);
        return;
    }
    GetMenuDraw()->DrawSprite(0.0f, 0.0f, 0, 1280.0f, 720.0f, 0xFF000000u, true, 1, m_nDrawLayer, false);
}

void CMenuBlackWaitSave::BackToMenus()
{
    IGameMenuServices& rServices = GetGameMenuServices();
    const int nMenu = rServices.IsOnline() ? 40 : 25;
    if (m_pOwner != nullptr)
        m_pOwner->CloseAllMenus();
    rServices.RequestLevelChange(0.0f, k_nMenuLevel, 1, 0, nMenu, -1, 0, -1);
}

void CMenuBlackWaitSave::OnClosed()
{
    // The level-end overlay holds the screen for at least 1.5 s.
    if (m_nCloseMode == 1 && m_fWaitTime < 1.5f)
        return;
    // Kept in a local because the base call takes the menu off its list, and the code below still
    // needs the owner.
    CEIHM_MenuList* pOwner = m_pOwner;
    CBaseMenuGame::OnClosed();
    Render();
    IGameMenuServices& rServices = GetGameMenuServices();
    const auto* pMenus = dynamic_cast<const CMenuListGame*>(pOwner);
    const int nLaunch = pMenus != nullptr ? pMenus->m_nLaunchMenu : -1;
    const int nPrevious = pMenus != nullptr ? pMenus->m_nPreviousMenu : -1;
    const int nType = rServices.GetGameType();
    const int nChallenge = g_pMenuChallenge != nullptr ? g_pMenuChallenge->m_nIndex : 0;
    if (rServices.GetLoadedLevel() == k_nMenuLevel)
    {
        // The online byte counts from 1, so 1 means challenge 0. A byte of 0 becomes -1, which
        // StartChallenge refuses.
        if (nType == 1)
            StartChallenge(nLaunch == 41 ? rServices.GetOnlineChallengeByte() - 1 : nChallenge);
        else if (nType == 2)
            StartOneShotIsland();
        else if (nType == 3)
            rServices.RequestLevelChange(0.0f, 23, 27, 1, k_nMenuId, -1, 0, -1);
        else if (IsResultsMenu(nPrevious))
            rServices.RequestLevelChange(0.0f, k_nMenuLevel, 1, 0, 29, -1, 0, -1);
        else
            StartStoryLevel();
        return;
    }
    if (nType == 2)
    {
        // Islands 1 and 2 lead on to a further island level, while index 3 plays a video instead
        // of requesting a level.
        const int nIndex = rServices.GetEscapeIslandIndex();
        if (nIndex == 3)
            rServices.PlayVideo(15);
        else if (nIndex == 1 || nIndex == 2)
            rServices.RequestLevelChange(0.0f, rServices.GetEscapeIsland(nIndex), k_nEscapeKind, 1, k_nMenuId, -1, 0,
                                         -1);
        else
        {
            BackToMenus();
        }
        return;
    }
    if (nType == 3 || rServices.IsTowerDefenseLevel())
    {
        // BackToMenus closes the other menus through m_pOwner, so the saved owner is put back
        // first.
        m_pOwner = pOwner;
        BackToMenus();
        return;
    }
    if (nLaunch == 29)
        StartChallenge(nChallenge);
    else if (IsResultsMenu(nPrevious))
        rServices.RequestLevelChange(0.0f, k_nMenuLevel, 1, 0, rServices.IsOnline() ? 40 : 29, -1, 0, -1);
    else
    {
        const int nSlot = rServices.GetStorySlot();
        // The slot has to name a story level, 2 to 23; the menu level or a bad slot goes back to
        // the menus.
        if (nSlot > k_nMenuLevel && nSlot < k_nLevelTableSize)
            rServices.RequestLevelChange(0.0f, nSlot, k_nStoryKind, 1, k_nMenuId, -1, 1, -1);
        else
        {
            BackToMenus();
        }
    }
}
