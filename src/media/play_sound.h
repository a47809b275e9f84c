// The play functions that gameplay, menus and effects call: each fills a
// voice, hands it to the default controller and starts it, and returns the
// voice (null when nothing plays). Also the game's sound bank CSound /
// CSoundGameElts and the screen pan-and-gain rule.
#pragma once

#include <cstdint>

class ISoundOwner;
struct SSoundVoice;

// Whether the settings' sound-on flag is set (gates every play function).
bool IsGameSoundOn();
// The game settings' sound switch, installed by the settings object; null
// (no settings) keeps the game's sounds off.
using PFN_GameSoundOn = bool (*)();
void SetGameSoundSwitch(PFN_GameSoundOn p_pfnSwitch);

SSoundVoice* PlayGameSound(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fReferenceDistance, float p_fVolume,
                           float p_fPitch, float p_fLoop, int32_t p_nGroup, const float* p_pPosition, float p_fPan,
                           int p_nKind, int32_t p_nKindValue, float p_fRolloff);
SSoundVoice* PlaySoundOutsideGameplay(int32_t p_nId, float p_fVolume, float p_fPitch, float p_fPan);
SSoundVoice* PlayGameSound2D(int32_t p_nId, float p_fVolume, float p_fPan, float p_fPitch);
SSoundVoice* PlayGameSound2DLooped(int32_t p_nId, float p_fVolume, float p_fPan, float p_fPitch, float p_fLoop);
SSoundVoice* PlayGameSoundAt(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fReferenceDistance, float p_fVolume,
                             float p_fPitch, const float* p_pPosition, float p_fRolloff);
SSoundVoice* PlayGameSoundAtLooped(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fReferenceDistance,
                                   float p_fVolume, float p_fPitch, float p_fLoop, const float* p_pPosition,
                                   float p_fRolloff);
SSoundVoice* PlayGameSound3D(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fVolume, float p_fPitch,
                             const float* p_pPosition, float p_fReferenceDistance, float p_fRolloff);
SSoundVoice* PlayMenuSound(int32_t p_nId, int32_t p_nKindValue, float p_fVolume, float p_fPitch, float p_fPan);
void SetGameSoundVolume(SSoundVoice* p_pVoice, float p_fVolume);
void SetGameSoundPan(SSoundVoice* p_pVoice, float p_fPan);
int StopGameSound(SSoundVoice* p_pVoice, float p_fFadeTime);

// Pan (-1..1) and gain (0..1) of a world point heard from view 0.
void ComputeScreenPanAndGain(const float* p_pPosition, float* p_pPan, float* p_pGain);

struct SSoundElement
{
    int32_t m_nSoundId = 0;
    float m_fVolumePercent = 25.0f;
    float m_fPitch = 1.0f;    // negative: wanted duration in seconds
    float m_fLoopTime = 0.0f; // above 0: loops for that long
    int32_t m_nUnusedA = -1;
    int32_t m_nUnusedB = 0;
    float m_fReferenceDistance = 0.75f; // metres
};

// The sound bank base: queued element requests become play records, which
// the per-frame update starts.
class CSound
{
public:
    CSound(int p_nRequests, int p_nRecords);
    virtual ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;
    virtual const SSoundElement* GetElement(int p_nElement) const = 0;

    // Queues an element; false when the request list is full.
    bool Request(int p_nElement, const ISoundOwner* p_pOwner, SSoundVoice** p_ppTarget);
    void Update();
    // Releases every voice of the default controller (level teardown).
    void StopAll();

    float m_fPitchOverride = 1.0f;

private:
    struct SRequest
    {
        int32_t m_nElement;
        const ISoundOwner* m_pOwner;
        SSoundVoice** m_ppTarget;
    };
    struct SPlayRecord
    {
        int32_t m_nElement;
        const SSoundElement* m_pElement;
        int32_t m_nZero;
        const ISoundOwner* m_pOwner;
        SSoundVoice** m_ppTarget;
    };
    int m_nRequestCapacity;
    int m_nRecordCapacity;
    int m_nRequestCount = 0;
    int m_nRecordCount = 0;
    SRequest* m_pRequests;
    SPlayRecord* m_pRecords;
};

class CSoundGameElts final : public CSound
{
public:
    CSoundGameElts();
    ~CSoundGameElts() override;
    const SSoundElement* GetElement(int p_nElement) const override;
};

extern CSound* g_pGameSoundBank;
