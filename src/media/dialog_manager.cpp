/*
 * Plays queued lines in order, timing each by its stream's remaining time and working out the
 * caption's opacity. QueueVoice starts the first line itself; from then on Update, called once per
 * frame, advances the timers and calls PlayLine for the next entry. Streams are reached through
 * g_pSoundManager, and without it neither playback nor captions run.
 */
#include "media/dialog_manager.h"

#include <algorithm>
#include <cstdio>

#include "media/sound_manager.h"
#include "platform/log.h"

CDialogManager* g_pDialogManager = nullptr;
PFN_DrawDialogCaption g_pfnDrawDialogCaption = nullptr;
PFN_DialogCaptionsHidden g_pfnDialogCaptionsHidden = nullptr;

namespace
{
constexpr int k_nDialogStream = 0; // stream 2
constexpr int k_nVoiceStream = 1;  // stream 3
constexpr float k_fCaptionFade = 0.3f;
constexpr float k_fUnknownWait = 3.0f;
} // namespace

CDialogManager::CDialogManager()
{
    g_pDialogManager = this;
    m_nScriptVariable = -1;
    m_bVoicePaused = 0;
    Clear();
}

CDialogManager::~CDialogManager()
{
    if (g_pDialogManager == this)
        g_pDialogManager = nullptr;
}

// Played entries are not removed, so the 128 places count all lines queued since the last Clear.
// Only the first entry starts here; file names are cut at 255 characters.
bool CDialogManager::QueueVoice(int32_t p_nTextId, const char* p_szFile)
{
    if (m_nCount > k_nQueueSize - 1)
    {
        ErrorBox("CDialogManager : Trop de voix a jouer a la suite");
        return false;
    }
    SEntry& rEntry = m_aEntries[m_nCount];
    rEntry.m_nTextId = p_nTextId;
    std::snprintf(rEntry.m_szFile, sizeof(rEntry.m_szFile), "%s", p_szFile != nullptr ? p_szFile : "");
    ++m_nCount;
    if (m_nCount == 1)
    {
        m_nCurrent = 0;
        PlayLine(0);
    }
    return true;
}

void CDialogManager::Clear()
{
    m_nCurrent = 0;
    m_fLineTimer = 0.0f;
    m_nCount = 0;
    m_nPlaying = 0;
    m_nCaptionLines = 0;
    m_fElapsed = 0.0f;
}

void CDialogManager::PlayLine(int p_nEntry)
{
    CSoundManager* pManager = g_pSoundManager;
    if (pManager == nullptr || p_nEntry < 0 || p_nEntry >= m_nCount)
        return;
    m_nPlaying = 1;
    m_fLineTimer = 0.0f;
    m_fElapsed = 0.0f;
    const char* szFile = m_aEntries[p_nEntry].m_szFile;
    pManager->SetStreamFile(szFile, 0, k_nDialogStream);
    pManager->PlayStreamFile(nullptr, false, k_nDialogStream);
    const SSoundStream* pStream = pManager->GetStream(2 + k_nDialogStream);
    if (pStream != nullptr && pStream->m_pHandle != nullptr)
    {
        m_fLineDuration = pManager->GetStreamTimeLeft(false, k_nDialogStream);
        if (pManager->m_bAnySound == 0 && m_fLineDuration < 0.0f)
            m_fLineDuration = 4.0f;
        m_bDialogPaused = 0;
        return;
    }
    ErrorBox("Le fichier son du dialogue est introuvable '%s'", szFile);
    LogPrint("Le fichier son du dialogue est introuvable '%s'\n", szFile);
    // A length of 0 makes the next Update move past the missing line instead of stalling the
    // queue.
    m_fLineDuration = 0.0f;
}

// The alpha is set to -1 first so that every early return reports no caption. The two paused flags
// make pause and resume go out once per change, not on every frame.
void CDialogManager::Update(float p_fDt)
{
    CSoundManager* pManager = g_pSoundManager;
    m_fCaptionAlpha = -1.0f;
    if (pManager == nullptr)
        return;
    if (p_fDt > 0.0f && m_bVoicePaused != 0)
    {
        pManager->ResumeStream(1.0f, 0, k_nVoiceStream);
        m_bVoicePaused = 0;
    }
    else if (p_fDt <= 0.0f && m_bVoicePaused == 0)
    {
        pManager->PauseStream(0.1f, 0, k_nVoiceStream);
        m_bVoicePaused = 1;
    }
    if (m_nPlaying == 0)
        return;
    const float fStep = std::max(p_fDt, 0.0f);
    m_fLineTimer += fStep;
    m_fElapsed += fStep;
    if (p_fDt > 0.0f && m_bDialogPaused != 0)
    {
        pManager->ResumeStream(2.0f, 0, k_nDialogStream);
        m_bDialogPaused = 0;
    }
    else if (p_fDt <= 0.0f && m_bDialogPaused == 0)
    {
        pManager->PauseStream(2.0f, 0, k_nDialogStream);
        m_bDialogPaused = 1;
    }
    // A negative length means not known yet, so it is asked for again on each update. The line
    // timer restarts at 0 because the answer counts from now; m_fElapsed runs on and ends the wait
    // after 3 seconds.
    if (m_fLineDuration < 0.0f && m_fElapsed < k_fUnknownWait)
    {
        m_fLineTimer = 0.0f;
        m_fLineDuration = pManager->GetStreamTimeLeft(false, k_nDialogStream);
    }
    else if (m_fLineTimer >= m_fLineDuration || (m_fLineDuration < 0.0f && m_fElapsed >= k_fUnknownWait))
    {
        if (m_nCurrent + 1 < m_nCount)
        {
            ++m_nCurrent;
            PlayLine(m_nCurrent);
        }
        else
            m_nPlaying = 0;
    }
    if (m_nPlaying == 0 || m_bSubtitles == 0 || m_aEntries[m_nCurrent].m_nTextId == -1)
        return;
    if (g_pfnDialogCaptionsHidden != nullptr && g_pfnDialogCaptionsHidden())
        return;
    // Only the first line fades in and only the last fades out: 0.15 s into the first gives 0.5.
    // The clamp covers a last line of unknown length, where -1 / 0.3 would be negative.
    float fAlpha = 1.0f;
    if (m_nCurrent == 0 && m_fLineTimer < k_fCaptionFade)
        fAlpha = m_fLineTimer / k_fCaptionFade;
    else if (m_nCurrent == m_nCount - 1 && m_fLineDuration - m_fLineTimer < k_fCaptionFade)
        fAlpha = std::max((m_fLineDuration - m_fLineTimer) / k_fCaptionFade, 0.0f);
    m_fCaptionAlpha = fAlpha;
    if (g_pfnDrawDialogCaption != nullptr)
        g_pfnDrawDialogCaption(m_aEntries[m_nCurrent].m_nTextId, 3, 0, 585.0f, fAlpha);
}
