// Start-up resources: the resource banks and the text globals, the
// rasterizer and the 2D sprite list, and the loading screen that shows
// while the rest of the initialisation runs.

#include <cstring>
#include <string>

#include "app/main_game.h"
#include "app/game_settings.h"
#include "media/game_sound.h"
#include "app/loading_thread.h"
#include "app/render_frame.h"
#include "app/text_tags.h"
#include "EngineExtensions/2D/sprite_list.h"
#include "platform/log.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/vantor_mesh_manager.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture2d.h"
#include "render/raster/texture_bank.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"

namespace
{
constexpr int32_t kRasterCommands = 512;
constexpr int32_t kRasterPoolBytes = 51200;
constexpr int32_t kGlobalBank = 0;
constexpr int32_t kStartupBank = 15;
constexpr uint32_t kFirstClassTextId = 0x20001;
} // namespace

void MainGame::ShowStartupScreen()
{
    ResetResourceBanks();
    InstallResourceReaders(kStartupBank, false);
    SetKeepGlyphColours(true);
    if (!LoadResourceFile("/Layer1/Logo", ".rck", 0xFFFFFFFFu, -1))
        LogPrint("MainGame: no start-up bank\n");

    // The start-up screen draws through the 2D techniques, whose shaders the
    // drawing thread loads; the list's own shaders are only made should those
    // be missing (see C2DSpriteList::Draw).
    if (g_p2DSpriteList == nullptr)
        g_p2DSpriteList = new C2DSpriteList();
    if (g_pVantorRasterizer == nullptr)
    {
        CreatePCRasterizer(kRasterCommands, kRasterPoolBytes);
        g_pVantorRasterizer->SetProjectionMode(1);
    }
    // The start-up screen shows while the rest loads.
    StartLoaderThread(true);
}

void MainGame::InitResourcesAndLanguage()
{
    // The sound reader of bank 0 only when sound is on.
    InstallResourceReaders(kGlobalBank, m_pSettings != nullptr && m_pSettings->m_nSoundEnabled != 0);

    const std::string sSuffix = m_szLanguageSuffix[0] != 0 ? std::string(m_szLanguageSuffix) : std::string(".eng");
    if (!LoadResourceFile("/Layer1/Common_PC", sSuffix.c_str(), 0xFFFFFFFFu, kGlobalBank))
        LogPrint("MainGame: no global bank \"Layer1/Common_PC%s\"\n", sSuffix.c_str());
    SetDigitsTextId(0x20000);
    for (int32_t nClass = 0; nClass < kCharacterClassCount; ++nClass)
        SetCharacterTextId(nClass, kFirstClassTextId + uint32_t(nClass));
    // The inline tags of game text (escape code, button pictures, key names).
    const int32_t nTags = InitGameTextTags();
    if (nTags < kGameTextTagCount - 1)
        LogPrint("MainGame: %d of %d text tags complete\n", nTags, kGameTextTagCount - 1);
    if (GetResource(0x30000) == nullptr)
        LogPrint("MainGame: the global bank has no font\n");
    // The game's sounds after the global bank (its load resets the sound slot).
    LoadGameSounds();
}

void MainGame::ReleaseResources()
{
    FinishLoaderThread();
    DestroyLoaderThread();
    DestroyLevelLoadingScreen();
    // The tag names live in the global bank.
    ReleaseGameTextTags();
    for (int32_t nBank = 0; nBank < kResourceBankCount; ++nBank)
        FreeResourceBank(nBank, 0xFFFFFFFFu);
    delete g_pVantorMeshManager;
    g_DebugOverlay.ReleaseFont();
    delete g_pVantorRasterizer;
    ReleaseBuiltinTextures();
    ReleaseKeptBankBuiltins();
    delete g_p2DSpriteList;
    g_p2DSpriteList = nullptr;
}
