// The music manager turns the level script's music modes into cross-fades,
// plain starts or swaps back on the sound manager's music pair; and the
// table of ambient sound events that scripts fill.
#pragma once

#include <cstdint>

struct SSoundVoice;

// The game's 15 music tracks, in the order of their track numbers.
extern const char* const g_apszMusicTracks[];
constexpr int k_nGameMusicTrackCount = 15;

class CMusicManager
{
public:
    CMusicManager();
    ~CMusicManager();
    CMusicManager(const CMusicManager&) = delete;
    CMusicManager& operator=(const CMusicManager&) = delete;

    void Reset();
    void ClearTrackBase() { m_nTrackBase = -1; }
    void SetTimer(bool p_bFlag, float p_fValue);
    // Returns the track on music stream 0 (-1 when none).
    int SetMusicMode(int p_nMode);
    void Update(float) {}

    int32_t m_nTrackBase = -1;
    int32_t m_nMode = 4;
    int32_t m_nPreviousMode = 4;
    float m_fTimer = 0.0f;
    float m_fTimerValue = 0.0f;
    float m_fTimerConstantA = 2.0f;
    float m_fTimerConstantB = 3.0f;
};

extern CMusicManager* g_pMusicManager;

class CAmbientEvents
{
public:
    static constexpr int k_nSlotCount = 32;
    struct SEvent
    {
        int32_t m_nSoundId = 0;
        float m_fVolume = 0.0f;
        float m_fMaxFactor = 1.0f;
        float m_fFactor = 1.0f;
        float m_fValue = 0.0f;
        float m_fTimer = 0.0f;
    };

    CAmbientEvents();
    ~CAmbientEvents();
    CAmbientEvents(const CAmbientEvents&) = delete;
    CAmbientEvents& operator=(const CAmbientEvents&) = delete;

    // False when the table is full (the event is ignored).
    bool AddEvent(int32_t p_nSoundId, float p_fVolume, float p_fMaxFactor, float p_fValue);
    void Clear();

    SEvent m_aEvents[k_nSlotCount];
    int32_t m_nCount = 0;
    SSoundVoice* m_pVoice = nullptr;
};

extern CAmbientEvents* g_pAmbientEvents;
