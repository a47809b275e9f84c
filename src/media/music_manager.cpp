/*
 * Turns a music mode into a track, either fixed or counted from a track base, and asks the sound
 * manager for a cross-fade, a start or a swap. SetMusicMode compares the request with the track
 * the manager reports and with the remembered mode, so a repeated request does not restart music
 * that is playing. A separate fixed-size table collects ambient sound events and is emptied
 * together with its voice.
 */
#include "media/music_manager.h"

#include "media/sound_manager.h"
#include "render/engine/random.h"

CMusicManager* g_pMusicManager = nullptr;
CAmbientEvents* g_pAmbientEvents = nullptr;

const char* const g_apszMusicTracks[k_nGameMusicTrackCount] = {
    "Musics/menu.wav",       "Musics/Ambient_Night.wav", "Musics/Giant.wav",      "Musics/ambient_01.wav",
    "Musics/ambient_02.wav", "Musics/ambient_03.wav",    "Musics/ambient_04.wav", "Musics/ambient_05.wav",
    "Musics/ambient_06.wav", "Musics/action_01.wav",     "Musics/action_02.wav",  "Musics/action_03.wav",
    "Musics/action_04.wav",  "Musics/action_05.wav",     "Musics/GameOver.wav"};

CMusicManager::CMusicManager()
{
    g_pMusicManager = this;
}

CMusicManager::~CMusicManager()
{
    // A newer instance may have taken the global, so only its current holder clears it.
    if (g_pMusicManager == this)
        g_pMusicManager = nullptr;
}

void CMusicManager::Reset()
{
    m_nMode = 4;
    m_nPreviousMode = 4;
    m_fTimer = 0.0f;
    m_fTimerConstantA = 2.0f;
    m_fTimerConstantB = 3.0f;
}

void CMusicManager::SetTimer(bool p_bFlag, float p_fValue)
{
    m_fTimer = 0.0f;
    if (p_bFlag)
    {
        m_fTimerConstantA = 0.0f;
        m_fTimerValue = p_fValue;
    }
    else
    {
        m_fTimerConstantA = 3.0f;
        m_fTimerValue = 0.0f;
    }
}

int CMusicManager::SetMusicMode(int p_nMode)
{
    CSoundManager* pManager = g_pSoundManager;
    if (pManager == nullptr)
        return -1;
    const int t = m_nTrackBase + p_nMode;
    const int nPlaying = pManager->GetMusicTrack();
    if (nPlaying != -1)
    {
        // The wanted track already plays under another mode, so only the modes are updated and the
        // music runs on.
        if (p_nMode != m_nMode && t == nPlaying)
        {
            m_nPreviousMode = m_nMode;
            m_nMode = p_nMode;
            return nPlaying;
        }
        if (p_nMode == m_nMode)
            return nPlaying;
    }
    else
    {
        // Nothing plays: the mode is forgotten and the request becomes a
        // change, once (a mode without a track changes nothing).
        m_nMode = 4;
        if (t == -1)
            return -1;
    }
    m_fTimer = 0.0f;
    if (m_nMode == 0 && p_nMode == 1)
    {
        // Going from mode 0 to 1, a base + 1 track that is still fading on stream 1 is swapped
        // back in instead of starting track 5.
        const int nBack = m_nTrackBase + 1;
        if (pManager->GetPreviousMusicTrack() == nBack && nBack != -1 && pManager->IsMusicStreamFading(1))
            pManager->SwapMusic(8.0f);
        else
        {
            pManager->StopMusic(2.0f, 2);
            pManager->PlayMusic(5, false, 0.5f, false, 2);
        }
    }
    else if (p_nMode == 2)
        pManager->CrossfadeMusic(3, true, 2.0f, 2);
    else if (p_nMode == 3)
    {
        // Besides the timer reset above, mode 3 also sets m_fTimerConstantA to 0.
        SetTimer(true, 0.0f);
        pManager->PlayMusic(4, true, 2.0f, true, 2);
    }
    else if (t == 4)
        pManager->PlayMusic(4, true, 8.0f, true, 2);
    else
        pManager->CrossfadeMusic(t, true, 8.0f, 2);
    // After a request made in silence this stores 4, since the mode was forgotten above.
    m_nPreviousMode = m_nMode;
    m_nMode = p_nMode;
    return pManager->GetMusicTrack();
}

CAmbientEvents::CAmbientEvents()
{
    g_pAmbientEvents = this;
}

CAmbientEvents::~CAmbientEvents()
{
    if (g_pAmbientEvents == this)
        g_pAmbientEvents = nullptr;
}

bool CAmbientEvents::AddEvent(int32_t p_nSoundId, float p_fVolume, float p_fMaxFactor, float p_fValue)
{
    if (m_nCount >= k_nSlotCount)
        return false;
    SEvent& rEvent = m_aEvents[m_nCount++];
    rEvent.m_nSoundId = p_nSoundId;
    rEvent.m_fVolume = p_fVolume;
    rEvent.m_fMaxFactor = p_fMaxFactor;
    // Spreads the factor between 1 and p_fMaxFactor: a draw of 0.5 with a maximum of 3 gives 0.5 *
    // 2 + 1 = 2.
    rEvent.m_fFactor = RandomUnit() * (p_fMaxFactor - 1.0f) + 1.0f;
    rEvent.m_fValue = p_fValue;
    rEvent.m_fTimer = 0.0f;
    return true;
}

void CAmbientEvents::Clear()
{
    // Old slots need no wiping, because AddEvent writes each field of the slot it takes.
    m_nCount = 0;
    if (m_pVoice != nullptr && g_pSoundManager != nullptr)
        g_pSoundManager->StopSound(m_pVoice, 0.0f);
    m_pVoice = nullptr;
}
