/*
 * Connects the menu manager to the running main game. CreateGameMenus binds two adapters, one
 * answering the menus' requests for text, sound, levels and saves, the other letting the game-flow
 * sequences open and close menus, and only then builds the manager. Each menu frame updates it and
 * then draws it, with the text system switched to the menu screen for the drawing.
 * DestroyGameMenus removes the manager before the adapters it calls. While tracing is on, text ids
 * are remembered at lookup and matched again at drawing to log how many glyph quads were queued.
 */
#include "app/game_menus.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/game_flow.h"
#include "app/main_game.h"
#include "input/mouse.h"
#include "input/paddle_manager.h"
#include "media/play_sound.h"
#include "network/game_online.h"
#include "network/online/online_service.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/save_sync.h"
#include "network/save_sync_data.h"
#include "network/saves/account_manager.h"
#include "network/saves/saved_game_manager.h"
#include "media/sound_manager.h"
#include "platform/log.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "script/platform_variant.h"
#include "ui/game_menu_services.h"
#include "ui/menu_list_game.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"

namespace
{
// Text quads of the menus that reached the draw list (counted only while the
// menu text trace is on).
int g_nQueuedTextQuads = 0;

// Passes each quad on to the normal draw list and counts it only when an item came back and the
// technique is the font one, so refused quads and plain sprites stay out of the trace figures.
SarvelEngine::SDrawItem* CountingOverlaySink(const SOverlayQuad& p_Quad, void* p_pUser)
{
    SarvelEngine::SDrawItem* pItem = QueueOverlayQuadOnDrawList(p_Quad, p_pUser);
    if (pItem != nullptr && p_Quad.m_nTechnique == e_2DTechnique_FontAlpha)
        ++g_nQueuedTextQuads;
    return pItem;
}

// The menus' strings are game text already (the bank's texts, and 8-bit
// strings converted through the bank's character map by ConvertCodePage):
// their values are the fonts' glyph codes.
std::vector<TextCode> ToCodes(const std::u16string& p_sText)
{
    std::vector<TextCode> aCodes(p_sText.begin(), p_sText.end());
    // The font calls receive a bare pointer without a length, so the closing zero is what ends the
    // text. An empty string becomes a single zero.
    aCodes.push_back(0);
    return aCodes;
}

// The main game's answers to the menus: game text and fonts from the resource
// banks, sounds through the sound manager. What it does not have yet keeps
// the menus' defaults (level changes, the online session and saves).
class CMainGameMenuServices final : public IGameMenuServices
{
public:
    explicit CMainGameMenuServices(MainGame& p_rGame) : m_rGame(p_rGame)
    {
        const char* szTrace = std::getenv("QELBRIN_MENU_TEXT_TRACE");
        // Only the first character is looked at, so "1" and "10" both switch the trace on, while
        // an unset or empty variable leaves it off. It is read once, when the services are built.
        m_bTrace = szTrace != nullptr && szTrace[0] == '1';
    }

    bool IsTracing() const { return m_bTrace; }

    int PlaySoundOutsideGameplay(int p_nId, float p_fVolume, float p_fPitch) override
    {
        // The menus hold sounds as integers, so the voice pointer is turned into a script handle
        // that StopGameSound can later resolve.
        return HandleOf(::PlaySoundOutsideGameplay(p_nId, p_fVolume, p_fPitch, 0.0f));
    }
    void PlayGameSound2D(int p_nId, float p_fVolume, float p_fPan, float p_fPitch) override
    {
        ::PlayGameSound2D(p_nId, p_fVolume, p_fPan, p_fPitch);
    }
    void StopGameSound(int p_nVoice) override
    {
        // The handle carries the voice's generation: one whose sound has
        // ended stops nothing.
        if (g_pSoundManager == nullptr || p_nVoice < 0)
            return;
        if (SSoundVoice* pVoice = g_pSoundManager->GetVoiceFromScriptHandle(p_nVoice))
            ::StopGameSound(pVoice, 0.0f);
    }
    // With no sound manager the answer is true, the same as for a manager in any state but 0.
    bool IsSoundOutsideGameplay() const override { return g_pSoundManager == nullptr || g_pSoundManager->m_nState != 0; }

    void RequestQuit(float p_fDelay) override { m_rGame.RequestQuit(p_fDelay); }
    // Leaving to a menu: the menu level loads and opens that menu afterwards.
    void RequestMenuLevel(int p_nMenu) override { m_rGame.RequestLevelChange(0.0f, 1, 0, 0, p_nMenu, -1, 0, 1); }
    void SetFrameMode(int p_nMode) override { m_rGame.SetFrameMode(p_nMode); }
    bool IsMenuLevel() const override { return m_rGame.GetCurrentLevel() == 1; }
    int GetLoadedLevel() const override { return m_rGame.GetCurrentLevel(); }
    void RequestLevelChange(float p_fDelay, int p_nLevel, int p_nKind, int p_nFrameMode, int p_nMenu, int p_nA,
                            int p_nFlag, int p_nExtra) override
    {
        LogPrint("Menus: level change to %d (kind %d, frame mode %d, menu %d, flag %d, extra %d)\n", p_nLevel, p_nKind,
                 p_nFrameMode, p_nMenu, p_nFlag, p_nExtra);
        // The flag is narrowed to eight bits on the way: 1 stays 1, but 256 would arrive as 0.
        m_rGame.RequestLevelChange(p_fDelay, p_nLevel, p_nKind, p_nFrameMode, p_nMenu, p_nA, uint8_t(p_nFlag),
                                   p_nExtra);
    }
    void PlayVideo(int p_nIndex) override { m_rGame.PlayVideo(p_nIndex, 0.0f, 1.0f, 1.0f, -1); }
    int GetGameType() const override { return m_rGame.m_nNewGameKind; }
    void SetGameType(int p_nType) override { m_rGame.m_nNewGameKind = p_nType; }
    bool GetTwoPlayerFlag() const override { return m_rGame.m_bTwoPlayerStart != 0; }
    void SetTwoPlayerFlag(bool p_bOn) override { m_rGame.m_bTwoPlayerStart = p_bOn ? 1 : 0; }
    int GetLanguage() const override { return m_rGame.m_nLanguage; }
    void SetDifficulty(int p_nDifficulty) override { m_rGame.m_nDifficulty = p_nDifficulty; }
    bool IsOneShotEscapeLevel() const override { return m_rGame.IsOneShotEscapeLevel(); }
    bool IsTowerDefenseLevel() const override { return m_rGame.IsTowerDefenseLevel(); }
    bool IsStoryLevel() const override { return m_rGame.IsStoryLevel(); }
    // A level played over the network (the menu level never is).
    bool GetOnlineGameFlag() const override { return m_rGame.GetCurrentLevel() != 1 && Network::IsStarted(); }
    void ResetCharactersForNewGame() override { ::ResetCharactersForNewGame(); }
    void ResetQuestTable() override { m_rGame.ResetQuests(); }
    void SwapControllers(int p_nPad, int p_nPlayer) override
    {
        if (Saves::IAccountManager* pAccounts = Saves::GetAccountManager())
        {
            // Finds the slot that now holds the pad's account. A negative index means no account
            // has this pad, and an equal one means it is already in place; both leave the accounts
            // alone. For a pad found in slot 1 and player 0, slots 1 and 0 change places.
            const int nSlot = pAccounts->IndexOf(p_nPad);
            if (nSlot >= 0 && nSlot != p_nPlayer)
                pAccounts->Swap(nSlot, p_nPlayer);
        }
    }
    bool IsSaveManagerReady() const override
    {
        // No save manager counts as ready, so a menu that waits for this answer does not wait
        // forever.
        return Saves::g_pSavedGameManager == nullptr || Saves::g_pSavedGameManager->IsReady();
    }
    void LoadSaves(bool p_bCharacters, int p_nLevel, bool p_bChallenge) override
    {
        if (Saves::g_pSavedGameManager != nullptr)
            Saves::g_pSavedGameManager->LoadSaves(p_bCharacters, p_nLevel, p_bChallenge);
    }
    void ReloadOptionsAndCharacters() override
    {
        // The options are read first, then the characters are loaded through LoadSaves with level
        // -1 and no challenge. Each step checks its own manager pointer and is skipped when that
        // is null.
        if (Saves::CSavedGameManagerSteam* pSaves = Saves::GetSavedGameManagerSteam())
            pSaves->ReadOptions();
        LoadSaves(true, -1, false);
    }
    void ResetLevelSaveBuffer() override { Saves::GetLevelFileBuffer().Reset(); }
    bool IsHostOrOffline() const override { return Network::IsHostOrOffline(); }
    bool IsSaveTransferActive() const override
    {
        Network::CGameOnline* pOnline = Network::GetGameOnline();
        // The save sync object hangs off the online game, so both pointers are checked before it
        // is asked. Without either, no transfer is active.
        return pOnline != nullptr && pOnline->GetSaveSync() != nullptr && pOnline->GetSaveSync()->IsActive();
    }
    bool IsSaveTransferFinished() const override
    {
        Network::CGameOnline* pOnline = Network::GetGameOnline();
        return pOnline != nullptr && pOnline->GetSaveSync() != nullptr && pOnline->GetSaveSync()->IsFinished();
    }
    // The client's level save of a story slot, as the host sent it.
    void CopyReceivedLevelSave(int p_nSlot) override
    {
        CSaveSyncData* pData = GetSaveSyncData();
        const int32_t nEntry = CSaveSyncData::GetLevelEntry(p_nSlot);
        // Without received data, or for a slot that has no level entry, the file buffer is emptied
        // so that an earlier level save cannot pass for the host's.
        if (pData == nullptr || nEntry < 0)
        {
            Saves::GetLevelFileBuffer().Reset();
            return;
        }
        // The received save is assigned to both the file buffer and the checkpoint record, so that
        // the two agree.
        Saves::GetLevelFileBuffer() = pData->GetLevelBuffer(nEntry);
        Saves::GetCheckpointRecord() = pData->GetLevelBuffer(nEntry);
    }
    void ShowAchievementsOverlay() override { LogPrint("Overlay: Achievements\n"); }
    // The options alone: no character or level save.
    int GetPlatformUserStatus() const override
    {
        const Online::COnlineService* pService = Online::COnlineService::Get();
        // Gives 3 for a user who is logged on, and 0 both for one who is not and for a missing
        // online service.
        return pService != nullptr && pService->IsLoggedOn() ? 3 : 0;
    }
    void SaveOptions() override
    {
        // Only the last flag is set: characters and level saves are left out, and both slot
        // arguments are -1.
        if (Saves::g_pSavedGameManager != nullptr)
            Saves::g_pSavedGameManager->WriteSaves(false, -1, -1, false, false, true);
    }
    void SetPointerSensitivity(float p_fFactor) override
    {
        if (g_pPaddleManager == nullptr)
            return;
        // The peripheral list mixes device types, so the cast picks out the mice; for other
        // devices it gives null and they are skipped. Every mouse gets the same factor.
        for (int i = 0; i < g_pPaddleManager->GetNumberOfPeripherals(); ++i)
            if (auto* pMouse = dynamic_cast<CMouseNexGen*>(g_pPaddleManager->GetPeripheral(i)))
                pMouse->GetCursor().SetSensibility(p_fFactor);
    }
    int GetFrameMode() const override { return m_rGame.GetFrameMode(); }

    // The platform table's glyph pictures are the prompt glyph regions; its
    // glyph texts are game text.
    int GetPlatformTextId(int p_nRow) const override { return ::GetPlatformTextId(p_nRow); }
    // Goes from the row to its text id, then from that id to the picture region that shows it.
    int GetPlatformGlyph(int p_nRow) const override { return PromptGlyphRegion(uint32_t(::GetPlatformTextId(p_nRow))); }
    std::u16string GetPlatformGlyphText(int p_nRow) const override
    {
        const int32_t nText = ::GetPlatformTextId(p_nRow);
        // Id 0 means the row has no text, so the bank is not asked for it.
        return nText != 0 ? GetText(nText) : std::u16string();
    }

    std::u16string GetText(int p_nTextId) const override
    {
        const auto* pText = static_cast<const TextCode*>(GetResource(uint32_t(p_nTextId)));
        if (pText == nullptr)
            return {};
        std::u16string sText(pText, pText + TextLength(pText));
        // DrawTextOutlined receives only the string, so the id is remembered here by content.
        // emplace keeps the first entry: when two ids hold the same text, the trace reports the
        // one looked up first.
        if (m_bTrace)
            m_TraceIds.emplace(sText, p_nTextId);
        return sText;
    }

    void MeasureText(int p_nFont, const std::u16string& p_sText, float p_fSize, float& p_rWidth,
                     float& p_rHeight) const override
    {
        CZunFont* pFont = Font(p_nFont);
        if (pFont == nullptr)
        {
            // The base class still gives a size when the font is not in the bank, so the out
            // parameters are filled on this path too.
            IGameMenuServices::MeasureText(p_nFont, p_sText, p_fSize, p_rWidth, p_rHeight);
            return;
        }
        const std::vector<TextCode> aCodes = ToCodes(p_sText);
        // The font object keeps its height between calls and is shared by its users, so the height
        // must be set before measuring or the previous user's size would apply.
        pFont->SetHeight(p_fSize);
        pFont->MeasureText(aCodes.data(), &p_rWidth, &p_rHeight);
    }

    // Batched text on the menu screen, on the given draw layer.
    void DrawText(int p_nFont, const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize,
                  uint32_t p_nColor, int p_nMode, int p_nLayer) override
    {
        // An outline width of 0 makes this the plain case of the outlined drawing, so both share
        // one path for layer handling and tracing.
        DrawTextOutlined(p_nFont, p_sText, p_fX, p_fY, p_fSize, p_nColor, 0.0f, 0, p_nMode, p_nLayer);
    }

    void DrawTextOutlined(int p_nFont, const std::u16string& p_sText, float p_fX, float p_fY, float p_fSize,
                          uint32_t p_nColor, float p_fOutline, uint32_t p_nOutlineColor, int p_nMode,
                          int p_nLayer) override
    {
        CZunFont* pFont = Font(p_nFont);
        if (pFont == nullptr || p_sText.empty())
            return;
        const std::vector<TextCode> aCodes = ToCodes(p_sText);
        // The text layer is global state. It is saved here and put back after the drawing, so that
        // text drawn later by others does not land on this menu's layer.
        const int32_t nPreviousLayer = Get2DTextLayer();
        Set2DTextLayer(p_nLayer);
        const int nBefore = g_nQueuedTextQuads;
        pFont->SetHeight(p_fSize);
        pFont->SetColor(p_nColor);
        // The font takes the position by pointer and may move it, so it works on copies.
        float fX = p_fX, fY = p_fY;
        pFont->DrawTextBatched(&fX, &fY, aCodes.data(), p_fOutline, p_nOutlineColor, false, p_nMode);
        Set2DTextLayer(nPreviousLayer);
        if (m_bTrace)
        {
            // Strings that did not come from GetText are not in the map and get id -1.
            const auto It = m_TraceIds.find(p_sText);
            const int nId = It != m_TraceIds.end() ? It->second : -1;
            // insert reports true only for a new id, so each id is logged once, on its first
            // drawing. All strings without an id share -1 and so share one log line. The figure is
            // the counter's growth during this call.
            if (m_Traced.insert(nId).second)
                LogPrint("Menu text %d: %d glyph quads queued\n", nId, g_nQueuedTextQuads - nBefore);
        }
    }

private:
    // The cast is unchecked: the id must name a font resource, since any other kind would be used
    // as a font without warning.
    static CZunFont* Font(int p_nFont) { return static_cast<CZunFont*>(GetResource(uint32_t(p_nFont))); }
    static int HandleOf(SSoundVoice* p_pVoice)
    {
        if (p_pVoice == nullptr || g_pSoundManager == nullptr)
            return -1;
        const int32_t nHandle = g_pSoundManager->GetScriptHandle(p_pVoice);
        // The sound manager's 0 for no handle becomes -1, the value that StopGameSound ignores.
        return nHandle != 0 ? nHandle : -1;
    }

    // Held by reference, so the main game must outlive these services; DestroyGameMenus ends them.
    MainGame& m_rGame;
    bool m_bTrace = false;
    // Mutable because GetText is const yet records ids while tracing.
    mutable std::map<std::u16string, int> m_TraceIds;
    std::set<int> m_Traced;
};

// The game-flow sequences' menu and pointer calls, answered by the game
// menus; the level session, saves and statistics keep their defaults.
class CMainGameFlowServices final : public IGameFlowServices
{
public:
    void CloseAllMenus() override
    {
        if (CMenuListGame* pMenus = GetGameMenus())
            pMenus->CloseAllMenus();
    }
    void OpenMenu(int32_t p_nMenu, int32_t p_nResetFocus, int32_t p_nForce) override
    {
        // The flow interface passes integers; any value but 0 counts as true. Before the menus are
        // built, and after they are destroyed, the call does nothing.
        if (CMenuListGame* pMenus = GetGameMenus())
            pMenus->OpenMenu(p_nMenu, p_nResetFocus != 0, p_nForce != 0);
    }
    // Every mouse cursor goes to the middle of the pointer space (the only
    // place the sequences ask for).
    void CentrePointers(float, float) override { ::CentrePointers(); }
};

std::unique_ptr<CMainGameMenuServices> g_pServices;
std::unique_ptr<CMainGameFlowServices> g_pFlowServices;
// Declared last and therefore destroyed first at program exit, so the menus go before the services
// above even if DestroyGameMenus was not called.
std::unique_ptr<CMenuListGame> g_pMenus;
} // namespace

void CreateGameMenus(MainGame& p_rGame)
{
    g_pServices = std::make_unique<CMainGameMenuServices>(p_rGame);
    // Both sets of services are bound before the manager is constructed, so that its screens and
    // the opening of the title menu already find the game's text, fonts and sounds.
    SetGameMenuServices(g_pServices.get());
    g_pFlowServices = std::make_unique<CMainGameFlowServices>();
    SetGameFlowServices(g_pFlowServices.get());
    if (g_pServices->IsTracing())
        SetOverlayQuadSink(CountingOverlaySink, nullptr);
    g_pMenus = std::make_unique<CMenuListGame>();
    // The manager is opened only after g_pMenus holds it, so code reached from OpenMenu can
    // already find it through GetGameMenus.
    g_pMenus->OpenMenu(CMenuListGame::k_nTitleMenu, true, false);
}

void UpdateGameMenus(float p_fTimeStep)
{
    if (g_pMenus)
        g_pMenus->Update(p_fTimeStep);
}

void RenderGameMenus()
{
    if (!g_pMenus)
        return;
    // Menu text is placed on the 960 x 720 menu screen and its glyph quads go
    // to the draw list with the menus' sprites.
    SetTextCoordinateSpace(1);
    // Space and sink are global, so everything set here is undone after Render. The values put
    // back are fixed (1280 x 720, space 0, no sink), not the ones found on entry: a caller with
    // other settings has to set them again.
    SetWideTextSpace(960.0f, 720.0f);
    SetDirectTextQuadSink(SubmitHudTextQuad, nullptr);
    g_pMenus->Render();
    SetDirectTextQuadSink(nullptr, nullptr);
    SetWideTextSpace(1280.0f, 720.0f);
    SetTextCoordinateSpace(0);
}

void RunGameMenus(float p_fTimeStep)
{
    UpdateGameMenus(p_fTimeStep);
    RenderGameMenus();
}

CMenuListGame* GetGameMenus()
{
    // A borrowed pointer that is null again after DestroyGameMenus, so callers should fetch it on
    // each use and not store it.
    return g_pMenus.get();
}

void DestroyGameMenus()
{
    // The menus go first, while their services are still bound and alive. Then the global pointers
    // are cleared, and only after that are the service objects freed, so no global is left
    // pointing at a dead object.
    g_pMenus.reset();
    SetGameMenuServices(nullptr);
    SetGameFlowServices(nullptr);
    // The sink is taken back only if tracing installed it, and this must be asked before
    // g_pServices is reset.
    if (g_pServices && g_pServices->IsTracing())
        SetOverlayQuadSink(nullptr, nullptr);
    g_pServices.reset();
    g_pFlowServices.reset();
}
