#include "media/game_sound.h"

#include "media/music_manager.h"
#include "media/play_sound.h"
#include "media/sound_bank.h"
#include "media/sound_controller.h"
#include "media/sound_view.h"
#include "platform/log.h"

namespace
{
CSoundManager* g_pOwnedManager = nullptr;
CVantorDefaultSoundController* g_pOwnedController = nullptr;
CMusicManager* g_pOwnedMusic = nullptr;
bool g_bSoundOn = false;
} // namespace

void InitGameSound(const SSoundOptions& p_rOptions, bool p_bSoundOn)
{
    if (g_pOwnedManager != nullptr)
        return;
    LogPrint("\nMainGame Init sound\n");
    g_pOwnedManager = new CSoundManager();
    g_pOwnedManager->Init(p_rOptions);
    g_pOwnedManager->CreatePools(150, 4);
    g_pOwnedController = new CVantorDefaultSoundController(-1);
    g_pOwnedManager->GetDevice()->SetBaseDirectory("/../../");
    g_pOwnedManager->OpenDevice();
    g_pOwnedManager->SetMusicTracks(g_apszMusicTracks, k_nGameMusicTrackCount);
    g_pOwnedManager->RegisterMusicTracks();
    g_pOwnedMusic = new CMusicManager();
    g_pOwnedMusic->Reset();
    // The sounds come with the resource banks: the type-0 reader is theirs.
    g_bSoundOn = p_bSoundOn;
    RegisterSoundResourceReader();
    // The loading screens switch the manager on; until they exist it runs
    // from the start.
    g_pOwnedManager->m_bEnabled = 1;
}

bool LoadGameSounds()
{
    if (!g_bSoundOn || g_pOwnedManager == nullptr || !g_pOwnedManager->GetDevice()->IsOpen())
        return false;
    return LoadSoundBankFile(k_pszGameSoundBankFile, 0);
}

void UpdateGameSound(int p_nFrameMode, float p_fDt)
{
    CSoundManager* pManager = g_pSoundManager;
    if (pManager == nullptr)
        return;
    UpdateSoundListeners(p_nFrameMode);
    if (g_pGameSoundBank != nullptr)
        g_pGameSoundBank->Update();
    if (pManager->m_bAnySound != 0)
        pManager->Update(p_fDt);
}

void SetGameSoundState(int p_nFrameMode)
{
    // Gameplay in mode 1, menus in modes 0 and 3; a video alone (mode 2)
    // leaves the state as it was.
    if (g_pSoundManager == nullptr || p_nFrameMode == 2)
        return;
    g_pSoundManager->m_nState = p_nFrameMode == 1 ? 0 : 1;
}

void ShutdownGameSound()
{
    if (g_pOwnedManager != nullptr)
    {
        g_pOwnedManager->StopAllStreams(true);
        g_pOwnedManager->StopAllSounds();
    }
    FreeAllSoundBanks();
    delete g_pOwnedMusic;
    g_pOwnedMusic = nullptr;
    delete g_pOwnedController;
    g_pOwnedController = nullptr;
    delete g_pOwnedManager;
    g_pOwnedManager = nullptr;
}
