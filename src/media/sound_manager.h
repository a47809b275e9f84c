// The sound manager: a fixed pool of game sounds ("voices"), four listeners,
// 24 playback slots that bind a voice to a device voice, and the sound
// streams (music pair and file streams).
#pragma once

#include <cstdint>
#include <memory>

#include "media/audio_device.h"

class CVantorSoundController;
struct SSoundResource;
struct SPlaySlot;

constexpr int k_nSoundChannels = 4;
constexpr int k_nPlaySlotCount = 24;
constexpr int k_nMusicTrackCount = 15;
constexpr int k_nStreamNameSize = 256;
constexpr float k_fSoundQuickFade = 1.0f / 60.0f;
// Script-visible voice handles: base x (1 + the voice's generation) + its
// index, kept clear of the loop-sound slots 0..255. The generation moves each
// time the voice is freed, so a handle kept past its sound's end finds nothing
// instead of the next sound that takes the voice.
constexpr int32_t k_nScriptVoiceHandleBase = 0x10000;
constexpr int32_t k_nScriptVoiceGenerations = 0x7FFF;

struct SVoiceChannel
{
    float m_fPriority = 0.0f; // lower plays first
    float m_fVolume = 1.0f;
    float m_fPan = 0.0f;
    float m_fFadedVolume = 1.0f;
    float m_fDistanceGain = 1.0f;
    float m_fListenerPan = 0.0f;
    uint8_t m_bBlocked = 0;
    int32_t m_nState = 0; // 0 idle, 1 requested, 2 has a slot, 5 waiting
};

struct SSoundVoice
{
    // Flags: bit 0 one-shot, bit 1 loop, bits 2-5 the type.
    static constexpr int e_Flag_OneShot = 1;
    static constexpr int e_Flag_Loop = 2;
    static constexpr int e_Type_2D = 4;
    static constexpr int e_Type_3D = 8;
    static constexpr int e_Type_Param16 = 16;
    static constexpr int e_Type_Param32 = 32;
    static constexpr int e_TypeMask = 0x3C;

    int32_t m_nIndex = 0;
    int32_t m_nGeneration = 0; // 0 .. k_nScriptVoiceGenerations - 1, moved on each free
    int32_t m_nGroup = 0;
    int32_t m_nFlags = 0;
    uint8_t m_bSubmitted = 0;
    SSoundVoice* m_pNext = nullptr;
    SSoundVoice* m_pPrev = nullptr;
    SSoundVoice* m_pControllerNext = nullptr;
    CVantorSoundController* m_pController = nullptr;
    SSoundResource* m_pData = nullptr;
    SPlaySlot* m_apSlots[k_nSoundChannels] = {};
    double m_dStartTime = -1.0; // on the manager's clock
    float m_fDuration = 0.0f;
    float m_fLoopTime = 0.0f;
    int32_t m_nStartOffset = 0;
    int32_t m_nInitialMask = 0;
    uint8_t m_bFree = 1;
    uint8_t m_bEnded = 1;
    uint8_t m_bEnabled = 0;
    uint8_t m_bGroupActive = 0;
    int32_t m_nChannelMask = 0;
    float m_fPitch = 1.0f;
    float m_fFadeIn = 0.01f;
    float m_fFadeOut = 0.01f;
    int32_t m_nFrequency = 0;
    float m_fWantedDuration = 0.0f;
    float m_vPosition[3] = {};
    float m_fMinDistance = 100.0f;
    float m_fMaxDistance = 500.0f;
    float m_fCullDistance = 800.0f;
    float m_fRolloff = 1.5f;
    int32_t m_nParam16 = 0;
    int32_t m_nParam32 = 0;
    SVoiceChannel m_aChannels[k_nSoundChannels];

    int GetType() const { return m_nFlags & e_TypeMask; }
    bool IsLooping() const { return (m_nFlags & e_Flag_Loop) != 0; }
    bool Is3D() const { return GetType() == e_Type_3D; }
    bool HoldsSlot() const;

    // Binds the sample data (null when none) and works out duration, pitch
    // and frequency; calls the controller's validated slot.
    SSoundVoice* Validate(SSoundResource* p_pData);

    // Setters.
    void SetGroup(int32_t p_nGroup) { m_nGroup = p_nGroup; }
    void SetChannelMask(int32_t p_nMask);
    void SetChannelVolume(int p_nChannel, float p_fVolume);
    void SetChannelPan(int p_nChannel, float p_fPan);
    void SetChannelPriority(int p_nChannel, float p_fPriority);
    void SetPitch(float p_fPitch) { m_fPitch = p_fPitch; }
    void SetWantedDuration(float p_fSeconds) { m_fWantedDuration = p_fSeconds; }
    void SetLoopTime(float p_fSeconds) { m_fLoopTime = p_fSeconds; }
    void SetFadeIn(float p_fSeconds) { m_fFadeIn = p_fSeconds; }
    void SetFadeOut(float p_fSeconds) { m_fFadeOut = p_fSeconds; }
    void SetMinDistance(float p_fDistance) { m_fMinDistance = p_fDistance; }
    void SetMaxDistance(float p_fDistance) { m_fMaxDistance = p_fDistance; }
    void SetCullDistance(float p_fDistance) { m_fCullDistance = p_fDistance; }
    void SetRolloff(float p_fRolloff) { m_fRolloff = p_fRolloff; }
    void SetLoop() { m_nFlags |= e_Flag_Loop; }
    void Set3D(const float* p_pPosition);
    void SetAllPans(float p_fPan);
    void SetTypeParam(int p_nType, int32_t p_nParam);
    // Pitch after validation: frequency and duration follow.
    void SetPitchValidated(float p_fPitch);
};

struct SPlaySlot
{
    int32_t m_nState = 0; // 0 free .. 8, see the manager
    SSoundVoice* m_pVoice = nullptr;
    int32_t m_nChannel = -1;
    SPlaySlot* m_pNext = nullptr;
    SPlaySlot* m_pPrev = nullptr;
    float m_vPosition[3] = {}; // metres
    float m_fMaxDistance = 1.0e9f;
    float m_fMinDistance = 1.0f;
    float m_fRolloff = 1.0f;
    int32_t m_nDeviceVoice = -1;
    uint8_t m_bFree = 1;
    float m_fFadeDuration = 0.0f;
    float m_fFadeLeft = 0.0f;
    uint8_t m_bSorted = 0;
    float m_fPriority = 0.0f;
};

struct SSoundListener
{
    float m_vPosition[3] = {};
    float m_aOrientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // rows; the third is forward
    float m_aInverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint8_t m_bActive = 0;
    uint8_t m_bWantedActive = 0;
};

struct SSoundStream
{
    SStreamHandle* m_pHandle = nullptr;
    float m_fKillTime = 0.0f;
    float m_fKillTimer = 0.0f;
    float m_fPauseTime = 0.0f;
    float m_fPauseTimer = 0.0f;
    float m_fUserVolume = 0.0f;
    float m_fWantedVolume = 0.0f;
    float m_fRealVolume = 0.0f;
    double m_dFadeStart = 0.0; // on the stream clock
    float m_fFadeDuration = 0.0f;
    float m_fFadeTarget = 0.0f;
    uint8_t m_bActive = 0;
    uint8_t m_bPaused = 0;
    uint8_t m_bKill = 0;
    uint8_t m_bPausing = 0;
    int32_t m_nFadeKind = 0; // 0 none, 1 out, 2 in
    int32_t m_nFadeCurve = 0;
    float m_fStartVolume = 0.0f;
};

// Sound options copied from the game's options when the manager starts.
struct SSoundOptions
{
    int32_t m_nEffectsOn = 1;
    int32_t m_nMusicOn = 1;
    int32_t m_nVideoSound = 1;
    int32_t m_nMirror = 0;
    int32_t m_nEffectsVolume = 100;
    int32_t m_nMusicVolume = 100;
    int32_t m_nStreamVolume = 100;
    int32_t m_nVideoVolume = 100;
};

class CSoundManager
{
public:
    // Slot states.
    enum
    {
        e_Slot_Free = 0,
        e_Slot_FadedToWait = 1,
        e_Slot_Playing = 2,
        e_Slot_FadingIn = 3,
        e_Slot_FadingToWait = 4,
        e_Slot_FadingToStop = 5,
        e_Slot_FadingByController = 6,
        e_Slot_FadedToStop = 7,
        e_Slot_StoppedByController = 8,
    };

    CSoundManager();
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    void Init(const SSoundOptions& p_rOptions);
    bool CreatePools(int p_nVoices, int p_nStreams);
    bool OpenDevice();
    CAudioDevice* GetDevice() const { return m_pDevice.get(); }

    SSoundVoice* AllocSound();
    float PlaySound(SSoundVoice* p_pVoice);
    void StopSound(SSoundVoice* p_pVoice, float p_fTime);
    void FreeSound(SSoundVoice* p_pVoice);
    void ReleaseAllSounds();
    void StopAllSounds();
    bool IsValidSound(const void* p_pPointer) const;
    bool IsChannelAudible(const SSoundVoice* p_pVoice, int p_nChannel, int p_nTypeFilter) const;
    // Controller stop of a voice (its slots fade out, state 6).
    void ControllerStop(SSoundVoice* p_pVoice);

    // Script handles of voices: index based, validated by index and state.
    int32_t GetScriptHandle(const SSoundVoice* p_pVoice) const;
    SSoundVoice* GetVoiceFromScriptHandle(int32_t p_nHandle) const;

    SSoundListener* GetListener(int p_nListener);
    // Stores the camera orientation (rows; the third is forward) into
    // listener 0 and sets the device listener from it.
    void SetListenerFromCamera(const float* p_pOrientation);

    void SetEffectsVolume(int32_t p_nPercent);
    void SetVideoVolume(int32_t p_nPercent);
    int32_t GetVideoVolume() const { return m_nVideoVolume; }
    int32_t GetStreamVolume() const { return m_nStreamVolume; }
    int32_t GetMusicVolume() const { return m_nMusicVolume; }
    float GetEffectsFraction() const { return m_fEffectsVolume; }

    void Update(float p_fDt);
    void UpdateSounds();
    void UpdateSound(SSoundVoice* p_pVoice);
    void SortSlots();
    void GrantSlots();
    SPlaySlot* AcquireSlot(SSoundVoice* p_pVoice, int p_nChannel);

    // Streams (music pair 0 and 1; file streams 2 and up, given as n = stream - 2).
    void SetMusicTracks(const char* const* p_ppNames, int p_nCount);
    void RegisterMusicTracks();
    int PlayMusic(int p_nTrack, bool p_bLoop, float p_fTime, bool p_bKeepCurrent, int p_nCurve);
    void CrossfadeMusic(int p_nTrack, bool p_bLoop, float p_fTime, int p_nCurve);
    bool SwapMusic(float p_fTime);
    void StopMusic(float p_fTime, int p_nCurve);
    void PauseMusic(float p_fTime, int p_nCurve);
    void PauseStream(float p_fTime, int p_nCurve, int p_nStream);
    void ResumeMusic(float p_fTime, int p_nCurve);
    void ResumeStream(float p_fTime, int p_nCurve, int p_nStream);
    int ReserveStream(int p_nTrack, int p_nUnused, int p_nStream);
    int SetStreamFile(const char* p_szName, int p_nUnused, int p_nStream);
    void PlayReservedTrack(int32_t* p_pOut, bool p_bLoop, int p_nStream);
    void PlayStreamFile(int32_t* p_pOut, bool p_bLoop, int p_nStream);
    void StopStream(float p_fTime, int p_nCurve, int p_nStream);
    void StopAllStreams(bool p_bAll);
    void SetMusicVolume(int32_t p_nPercent);
    void SetStreamVolume(int32_t p_nPercent);
    void SetOneStreamVolume(int32_t p_nPercent, int p_nStream);
    void SetMusicFadeTarget(float p_fTarget, float p_fTime);
    void SetStreamFadeTarget(float p_fTarget, float p_fTime, int p_nStream);
    int GetMusicTrack() const;
    int GetPreviousMusicTrack() const;
    float GetStreamTimeLeft(bool p_bMusic, int p_nStream);
    void SetMusicParam(int p_nA, int p_nB);
    SSoundStream* GetStream(int p_nIndex);
    bool IsMusicStreamFading(int p_nIndex) const;

    // Fields (in the manager's order).
    uint8_t m_bEnabled = 0;
    int32_t m_nState = 0;
    int32_t m_nVoiceCount = -1;
    int32_t m_nUsedVoices = 0;
    std::unique_ptr<SSoundVoice[]> m_pVoices;
    std::unique_ptr<SPlaySlot[]> m_pSlots;
    SSoundVoice* m_pActiveVoices = nullptr;
    SSoundVoice* m_pFreeVoices = nullptr;
    SPlaySlot* m_pBusySlots = nullptr;
    SPlaySlot* m_pFreeSlots = nullptr;
    SPlaySlot* m_pStealCandidate = nullptr;
    int32_t m_nAllocCount = 0;
    int32_t m_nBusySlots = 0;
    double m_dClock = 0.0; // seconds since start; a double keeps 1/60 s steps after days
    float m_fLastDt = 0.0f;
    uint8_t m_bSoftware3D = 0;
    SSoundListener m_aListeners[k_nSoundChannels];
    float m_vListenerPosition[3] = {};
    float m_vListenerRight[3] = {1, 0, 0};
    float m_vListenerUp[3] = {0, 1, 0};
    float m_vListenerForward[3] = {0, 0, 1};
    struct SRequest
    {
        SSoundVoice* m_pVoice;
        int32_t m_nChannel;
    };
    std::unique_ptr<SRequest[]> m_pRequests;
    int32_t m_nRequests = 0;
    float m_fDefMinDistance = 100.0f;
    float m_fDefMaxDistance = 500.0f;
    float m_fDefCullDistance = 800.0f;
    float m_fDefFadeIn = 0.01f;
    float m_fDefFadeOut = 0.01f;
    int32_t m_nDefGroup = 0;
    int32_t m_nDefChannelMask = 0;
    float m_fDefPriority = 0.0f;
    float m_fDefVolume = 1.0f;
    float m_fDefPan = 0.0f;
    std::unique_ptr<CAudioDevice> m_pDevice;
    int32_t m_bEffectsOn = 0;
    int32_t m_bMusicOn = 0;
    int32_t m_bVideoSound = 0;
    int32_t m_bMirror = 0;
    uint8_t m_bAnySound = 0;
    int32_t m_nEffectsVolume = 100;
    float m_fEffectsVolume = 1.0f;
    int32_t m_nMusicVolume = 100;
    float m_fMusicVolume = 1.0f;
    int32_t m_nStreamVolume = 100;
    float m_fStreamVolume = 1.0f;
    int32_t m_nVideoVolume = 100;
    float m_fVideoVolume = 1.0f;
    const char* const* m_ppMusicTracks = nullptr;
    int32_t m_nMusicTrackCount = 0;
    int32_t m_nReservedTrack = -1;
    char m_szStreamFile[k_nStreamNameSize] = {};
    std::unique_ptr<SSoundStream[]> m_pStreams;
    int32_t m_nStreamCount = 0;
    // Running total of loaded sample bytes.
    int64_t m_nLoadedSampleBytes = 0;
    // Stream time: advanced by the frame time given to Update.
    double m_dStreamNow = 0.0;
    float m_fStreamStep = 0.0f;

private:
    void FreeSlot(SPlaySlot* p_pSlot);
    void UnlinkBusy(SPlaySlot* p_pSlot);
    void ReleaseByController(SSoundVoice* p_pVoice);
    void LinkActive(SSoundVoice* p_pVoice);
    void UnlinkVoice(SSoundVoice* p_pVoice);
    void StartSlotFade(SPlaySlot* p_pSlot, int p_nState, float p_fTime);
    float ListenerDistance(const SSoundVoice* p_pVoice, int p_nChannel) const;
    void PushChannel(SSoundVoice* p_pVoice, int p_nChannel);
    // Streams.
    void StartStreamFade(SSoundStream& p_rStream, float p_fTime, int p_nKind, int p_nCurve);
    void FadeOutStreamToKill(SSoundStream& p_rStream, float p_fTime, int p_nCurve);
    void FadeOutStreamToPause(SSoundStream& p_rStream, float p_fTime, int p_nCurve);
    void ApplyStreamFade(SSoundStream& p_rStream);
    void UpdateStream(SSoundStream& p_rStream);
    void SetStreamUserVolume(SSoundStream& p_rStream, float p_fFraction);
    void StopStreamNow(SSoundStream& p_rStream);
    void ClearStream(SSoundStream& p_rStream);
    int ChooseFileStream(int p_nStream) const;
    void PauseOne(SSoundStream& p_rStream, float p_fTime, int p_nCurve);
    void ResumeOne(SSoundStream& p_rStream, float p_fTime, int p_nCurve, bool p_bMusic);
};

extern CSoundManager* g_pSoundManager;
