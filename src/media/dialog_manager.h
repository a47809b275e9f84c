// The dialogue voice queue: spoken lines played one after another on sound
// stream 2, each with its caption; it also pauses the dialogue stream and
// the voice stream (stream 3) while the game is paused.
#pragma once

#include <cstdint>

// Draws a caption (text id, line count, button icon, y, alpha); installed
// by the HUD once it exists, null until then.
using PFN_DrawDialogCaption = void (*)(int32_t p_nTextId, int p_nLines, int p_nIcon, float p_fY, float p_fAlpha);
extern PFN_DrawDialogCaption g_pfnDrawDialogCaption;
// True while the game's screen hides dialogue captions; installed by the main
// game, null (captions shown) until then.
using PFN_DialogCaptionsHidden = bool (*)();
extern PFN_DialogCaptionsHidden g_pfnDialogCaptionsHidden;

class CDialogManager
{
public:
    static constexpr int k_nQueueSize = 128;
    static constexpr int k_nNameSize = 256;

    struct SEntry
    {
        int32_t m_nTextId = -1;
        char m_szFile[k_nNameSize] = {}; // a copy: the caller's text may not outlive the queue
    };

    CDialogManager();
    ~CDialogManager();
    CDialogManager(const CDialogManager&) = delete;
    CDialogManager& operator=(const CDialogManager&) = delete;

    // False (with the message) when the queue is full.
    bool QueueVoice(int32_t p_nTextId, const char* p_szFile);
    void Clear();
    void PlayLine(int p_nEntry);
    // p_fDt: the game's time step, 0 or less while paused.
    void Update(float p_fDt);
    bool IsPlaying() const { return m_nPlaying != 0; }

    SEntry m_aEntries[k_nQueueSize];
    float m_fLineTimer = 0.0f;
    float m_fLineDuration = -1.0f;
    int32_t m_nCurrent = 0;
    int32_t m_nCount = 0;
    int32_t m_nPlaying = 0;
    int32_t m_nCaptionLines = 0;
    int32_t m_nScriptVariable = -1;
    float m_fElapsed = 0.0f;
    uint8_t m_bDialogPaused = 0;
    uint8_t m_bVoicePaused = 0;
    // The subtitles option.
    uint8_t m_bSubtitles = 1;
    // Alpha of the caption of the last update (-1: none shown).
    float m_fCaptionAlpha = -1.0f;
};

extern CDialogManager* g_pDialogManager;
