/*
 * Supplies what appears over the game: warnings, network and save messages, subtitles and the HUD,
 * along with the choice of level music. CreateGameOverlays plugs callbacks into the warning,
 * subtitle, network, save and control modules; those that need the game or a manager check for
 * null and fall back to a default. OpenLevelOverlays and CloseLevelOverlays work per level within
 * that span, because the HUD is built on the session object made at creation. The per-frame
 * functions do nothing while their object is absent.
 */
#include "app/game_overlays.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/game_control_bindings.h"
#include "app/game_menus.h"
#include "app/main_game.h"
#include "fx/day_night_clock.h"
#include "game/player/personnage.h"
#include "media/play_sound.h"
#include "media/sound_manager.h"
#include "network/network_error_line.h"
#include "network/save_sync.h"
#include "network/saves/account_manager.h"
#include "network/saves/control_bindings.h"
#include "network/saves/saved_game_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "render/resources/resource_banks.h"
#include "script/define_table.h"
#include "ui/day_title_card.h"
#include "ui/hud.h"
#include "ui/hud_widgets.h"
#include "ui/menu_list_game.h"
#include "ui/music_selector.h"
#include "ui/sprite2d.h"
#include "ui/subtitle_player.h"
#include "ui/warnings.h"

namespace
{
// Set by CreateGameOverlays and cleared by DestroyGameOverlays. It is not owned, and its readers
// check it for null.
MainGame* s_pGame = nullptr;

float TimeStep()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : CGameClock::INITIAL_TIME_STEP;
}

// ---- the warnings' host ----

class CGameWarningHost final : public ErrorViewer::IWarningHost
{
public:
    void SetBusyFlag(bool p_bBusy) override
    {
        if (s_pGame == nullptr)
            return;
        if (p_bBusy)
            s_pGame->m_nStateFlags |= MainGame::e_State_Busy;
        else
            s_pGame->m_nStateFlags &= static_cast<uint8_t>(~MainGame::e_State_Busy);
    }
    bool IsInGameLayout() const override
    {
        // The menu frame mode still counts as in-game while the in-game tab is open.
        return s_pGame != nullptr && (s_pGame->GetFrameMode() != MainGame::e_FrameMode_Menu || s_pGame->m_bInGameTab != 0);
    }
};
CGameWarningHost s_WarningHost;

// ---- network errors and the save transfer on screen ----

// A game text the bank holds with at least one character (the bank keeps
// empty texts in the slots nobody has written yet).
bool IsTextAuthored(int32_t p_nTextId)
{
    // Id 0 means no text and is answered without a bank lookup.
    const auto* pText = p_nTextId != 0 ? static_cast<const TextCode*>(GetResource(uint32_t(p_nTextId))) : nullptr;
    return pText != nullptr && pText[0] != 0;
}

bool IsWarningShown(int32_t p_nWarning)
{
    ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager();
    return pWarnings != nullptr && pWarnings->GetShownWarning(p_nWarning) != nullptr;
}

void ShowWarningText(int32_t p_nWarning, const char* p_szText)
{
    ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager();
    if (pWarnings == nullptr)
        return;
    // Only the custom warning uses the given text; any other number shows its own message and
    // p_szText is ignored. Those are asked to close as soon as they are shown, so no later call is
    // needed.
    if (p_nWarning == ErrorViewer::e_Warning_Custom)
        pWarnings->ShowCustomAscii(p_szText);
    else
        pWarnings->ShowAndRequestClose(p_nWarning);
}

void CloseWarning(int32_t p_nWarning)
{
    if (ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager())
        pWarnings->RequestClose(p_nWarning);
}

// 8-bit text of a game text: each glyph code back to the printable
// character that the character classes turn into it ('?' for others).
const char* TextForNetwork(int32_t p_nTextId)
{
    // The returned pointer refers to this per-thread buffer and is overwritten by the next call on
    // the same thread, so a caller that needs two texts at once must copy the first.
    static thread_local std::string s_sText;
    s_sText.clear();
    const auto* pText = static_cast<const TextCode*>(GetResource(uint32_t(p_nTextId)));
    if (pText == nullptr)
        return s_sText.c_str();
    for (const TextCode* p = pText; *p != 0; ++p)
    {
        char cFound = '?';
        // There is no reverse table, so each of the 95 printable characters is converted in turn
        // until one gives this glyph code. The lowest match wins: if 'A' and 'a' shared a glyph,
        // the result would be 'A'.
        for (char c = ' '; c <= '~'; ++c)
        {
            const char szOne[2] = {c, 0};
            TextCode aCode[2] = {};
            ConvertAsciiToText(szOne, aCode);
            if (aCode[0] == *p && aCode[0] != 0)
            {
                cFound = c;
                break;
            }
        }
        s_sText.push_back(cFound);
    }
    return s_sText.c_str();
}

void ShowSaveNotice(bool p_bWriting)
{
    ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager();
    if (pWarnings == nullptr)
        return;
    // The notice stays at least its shown time, then closes.
    if (p_bWriting)
        pWarnings->ShowAndRequestClose(ErrorViewer::e_Warning_SaveInProgress);
}

void ShowSaveFailure(const char* p_szText)
{
    if (ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager())
        pWarnings->ShowCustomAscii(p_szText);
}

// ---- the error line's font ----

float MeasureErrorLine(const char* p_szText, float p_fSize, void*)
{
    // Uses the same conversion as DrawErrorLine, so the measured width belongs to the glyphs that
    // are drawn. The height is measured too but not returned.
    const std::basic_string<TextCode> sText = AsciiToGameText(p_szText);
    float w = 0.0f, h = 0.0f;
    MeasureHudText(sText.c_str(), p_fSize, w, h);
    return w;
}

void DrawErrorLine(const char* p_szText, float p_fX, float p_fY, float p_fSize, uint32_t p_nColor, int32_t p_nMode,
                   void*)
{
    const std::basic_string<TextCode> sText = AsciiToGameText(p_szText);
    // The layer above the menus keeps the line readable while a menu is open.
    DrawHudText(sText.c_str(), p_fX, p_fY, p_fSize, p_nColor, p_nMode, kListAboveMenus);
}

Network::SErrorLineFont s_ErrorLineFont;

// ---- the controls record for the prompts ----

CGameControlBindings s_Bindings;

// ---- the level session as the HUD and the music see it ----

// The level session as the HUD sees it: the level's player characters.
class CLevelHudSession final : public IHudSession
{
public:
    int32_t GetPlayerCount() const override { return GetPersonnageCount(); }
    bool GetPlayer(int32_t p_nIndex, SHudPlayer& p_rPlayer) const override
    {
        CPersonnage* pPlayer = GetPersonnage(p_nIndex);
        if (pPlayer == nullptr)
            return false;
        // Starts from default values, so nothing remains from the player the caller may have
        // filled in before.
        p_rPlayer = SHudPlayer();
        // Tests the character's own player index, not its place in the list, so p_nIndex 0 need
        // not be local slot 0.
        p_rPlayer.m_bLocalSlot0 = pPlayer->m_nPlayerIndex == 0;
        p_rPlayer.m_bLocallyOwned = pPlayer->IsLocallyOwned();
        p_rPlayer.m_bDayIntroOver = pPlayer->IsDayIntroOver();
        p_rPlayer.m_fLife = pPlayer->m_fHealth;
        p_rPlayer.m_fMaxLife = pPlayer->m_fHealthMax;
        for (int32_t i = 0; i < 3; ++i)
        {
            p_rPlayer.m_afGaugeFill[i] = pPlayer->GetGauge(i);
            p_rPlayer.m_anGaugeState[i] = pPlayer->GetPublishedGaugeLevel(i);
            p_rPlayer.m_abGaugeUnlocked[i] = pPlayer->IsGaugeUnlocked(i);
        }
        p_rPlayer.m_fDodge = pPlayer->m_fEvadeGauge;
        // A torch time below zero is shown as zero: -0.5 becomes 0.
        p_rPlayer.m_fTorchTime = std::max(0.0f, pPlayer->GetTorchTime());
        p_rPlayer.m_bKeyboardMouse = pPlayer->UsesKeyboardMouse();
        p_rPlayer.m_bDead = pPlayer->IsDead();
        return true;
    }
    float GetClockTime() const override { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; }
    float GetTimeStep() const override { return TimeStep(); }
    // Without a game the HUD is told mode 1, gameplay, and not the menu mode.
    int32_t GetFrameMode() const override { return s_pGame != nullptr ? s_pGame->GetFrameMode() : 1; }
    // The players' panels wait for the day title card.
    bool IsTitleCardFinished() const override { return g_pDayTitleCard == nullptr || g_pDayTitleCard->IsFinished(); }
    void PlaySound2D(int32_t p_nId, float p_fVolume, float p_fPitch) override
    {
        ::PlayGameSound2D(p_nId, p_fVolume, 0.0f, p_fPitch);
    }
    int32_t GetTopMenu() const override
    {
        const CMenuListGame* pMenus = GetGameMenus();
        // -1 stands for no menu and is also the answer while the menus are not built.
        return pMenus != nullptr ? pMenus->GetTopMenu() : -1;
    }
};

class CLevelMusicSituation final : public IMusicSituation
{
public:
    explicit CLevelMusicSituation(int32_t p_nLevel) : m_nLevel(p_nLevel) {}
    int32_t GetPlayerCount() const override { return GetPersonnageCount(); }
    bool IsPlayerDead(int32_t p_nIndex) const override
    {
        CPersonnage* pPlayer = GetPersonnage(p_nIndex);
        // A player missing from the list counts as alive, so a gap in the list does not read as a
        // death.
        return pPlayer != nullptr && pPlayer->IsDead();
    }
    bool IsMenuLevel() const override { return m_nLevel == 1; }
    // One is added to the high bound because the engine's upper end is excluded while the
    // interface's is included: a request for 0 to 3 is passed on as 0 and 4.
    int32_t RandomRange(int32_t p_nLow, int32_t p_nHigh) override { return ::RandomRange(p_nLow, p_nHigh + 1); }
    void SwitchMusic(int32_t p_nTrack, bool p_bLoop, float p_fFade) override
    {
        // Tracks outside 0 to k_nMusicTrackCount - 1 are ignored, so the music that is playing
        // goes on.
        if (g_pSoundManager != nullptr && p_nTrack >= 0 && p_nTrack < k_nMusicTrackCount)
            g_pSoundManager->CrossfadeMusic(p_nTrack, p_bLoop, p_fFade, 2);
    }

private:
    int32_t m_nLevel;
};

// A raw owning pointer, created by CreateGameOverlays and deleted by DestroyGameOverlays. The HUD
// only borrows it.
CLevelHudSession* s_pHudSession = nullptr;
std::unique_ptr<CLevelMusicSituation> s_pMusicSituation;
std::unique_ptr<CGameMusicSelector> s_pMusic;
std::unique_ptr<CHud> s_pHud;
} // namespace

void ShowNetworkError(const Network::SErrorDisplay& p_Display)
{
    ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager();
    if (pWarnings == nullptr)
        return;
    // The online screen shows its own messages; until it exists they go to
    // the warning too.
    if (IsTextAuthored(p_Display.m_nTextId))
        pWarnings->ShowCustomTextId(uint32_t(p_Display.m_nTextId));
    else if (!p_Display.m_sText.empty())
        pWarnings->ShowCustomAscii(p_Display.m_sText.c_str());
    else
    {
        char szText[96];
        // The code is printed as eight hex digits, so 42 ends the line as 0x0000002a. snprintf
        // cuts a longer text at 95 characters.
        std::snprintf(szText, sizeof(szText), "%s 0x%08x", Network::ErrorHandler::GetGenericText(),
                      static_cast<unsigned>(p_Display.m_nCode));
        pWarnings->ShowCustomAscii(szText);
    }
}

void ShowNoRoomFound()
{
    if (ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager())
        pWarnings->ShowCustomAscii("No game to join was found.");
}

void CreateGameOverlays(MainGame& p_rGame)
{
    // Must be set before the host is installed, because the host's answers read it.
    s_pGame = &p_rGame;
    ErrorViewer::CreateWarningManager();
    ErrorViewer::GetWarningManager()->SetHost(&s_WarningHost);

    SSubtitleServices Subtitles;
    // This lambda and the two below capture nothing, so they convert to plain function pointers
    // and leave no object to keep alive. Without a define table no name is found and the answer is
    // -1.
    Subtitles.m_pfnFindTextId = [](const char* p_szName) {
        return g_pDefineTable != nullptr ? g_pDefineTable->FindValue(p_szName) : -1;
    };
    Subtitles.m_pfnSubtitlesOn = [] {
        // Subtitles count as on until a save manager exists to say otherwise.
        return Saves::g_pSavedGameManager == nullptr || Saves::g_pSavedGameManager->GetSubtitles();
    };
    Subtitles.m_pfnStopVoiceStream = [] {
        if (g_pSoundManager != nullptr)
            g_pSoundManager->StopStream(0.0f, 0, 0);
    };
    SetSubtitleServices(Subtitles);

    Network::ErrorHandler::SetDisplay(ShowNetworkError);
    Saves::CSavedGameManager::SetWriteNotice(ShowSaveNotice);
    s_ErrorLineFont.m_pfnMeasure = MeasureErrorLine;
    s_ErrorLineFont.m_pfnDraw = DrawErrorLine;
    SetControlBindings(&s_Bindings);
    // The check keeps a second call from leaking the first session or changing the pointer that an
    // open HUD holds.
    if (s_pHudSession == nullptr)
        s_pHudSession = new CLevelHudSession();
}

void DestroyGameOverlays()
{
    // The HUD goes first because it holds s_pHudSession, which is deleted below. The callbacks are
    // then unhooked before the warning manager and the session they lead to are gone.
    CloseLevelOverlays();
    SetControlBindings(nullptr);
    Saves::CSavedGameManager::SetWriteNotice(nullptr);
    Network::ErrorHandler::SetDisplay(nullptr);
    SetSubtitleServices(SSubtitleServices());
    ErrorViewer::DestroyWarningManager();
    delete s_pHudSession;
    s_pHudSession = nullptr;
    s_pGame = nullptr;
}

void OpenLevelOverlays(int32_t p_nLevel)
{
    // Closing first lets one level follow another without an explicit close, and clears the HUD's
    // shared state before the new HUD is built.
    CloseLevelOverlays();
    // CreateGameOverlays must have run, or the HUD would receive a null session.
    s_pHud = std::make_unique<CHud>(s_pHudSession, p_nLevel == 0);
    s_pMusicSituation = std::make_unique<CLevelMusicSituation>(p_nLevel);
    s_pMusic = std::make_unique<CGameMusicSelector>(*s_pMusicSituation);
}

void CloseLevelOverlays()
{
    // The selector works on the situation object, so it has to be destroyed before it. Repeated
    // calls are harmless: reset on an empty pointer does nothing.
    s_pMusic.reset();
    s_pMusicSituation.reset();
    s_pHud.reset();
    ReleaseHud();
    ReleaseFloatingIndicators();
}

void UpdateWarnings(float p_fTimeStep)
{
    if (ErrorViewer::CWarningManager* pWarnings = ErrorViewer::GetWarningManager())
        pWarnings->UpdateAll(p_fTimeStep, 1);
}

void UpdateLevelMusic()
{
    if (s_pMusic)
        s_pMusic->Update(TimeStep());
}

void DrawLevelHud()
{
    if (!s_pHud)
        return;
    s_pHud->Draw();
    s_pHud->DrawTowerDefenseStatus();
    // Drawn last, so the cursor is submitted after the HUD panels.
    DrawMouseCursor(s_pHudSession);
}

const Network::SErrorLineFont& GetErrorLineFont()
{
    return s_ErrorLineFont;
}

IHudSession* GetHudSession()
{
    // Null before CreateGameOverlays and after DestroyGameOverlays; the caller does not own it.
    return s_pHudSession;
}

void FillSaveSyncDisplay(Network::SSaveSyncDisplay& p_rDisplay)
{
    // Answers true unconditionally, so this display should be filled in only for a network game.
    p_rDisplay.m_pfnIsNetworkGame = [] { return true; };
    p_rDisplay.m_pfnIsWarningShown = IsWarningShown;
    p_rDisplay.m_pfnShowWarning = ShowWarningText;
    p_rDisplay.m_pfnCloseWarning = CloseWarning;
    // The text comes from TextForNetwork's shared buffer, so it must be used or copied before the
    // next request.
    p_rDisplay.m_pfnGetText = TextForNetwork;
    p_rDisplay.m_pfnReportFailure = ShowSaveFailure;
}
