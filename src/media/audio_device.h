// The audio device: 24 device voices (what really plays at once), the
// handles of the four back-end music streams, the registered music tracks
// and the listener, over the audio back end.
#pragma once

#include <cstdint>
#include <memory>

#include "media/audio_backend.h"

struct SSoundResource;
struct SPlaySlot;

struct SDeviceVoice
{
    int32_t m_nUsed = 0;
    int32_t m_nState = 0; // 0 free, 1 playing, 2 finished
    int32_t m_nStartOffset = 0;
    int32_t m_nLoop = 0;
    float m_fPitch = 1.0f;
    int32_t m_nVolume = 100; // 0..100
    float m_fPan = 0.0f;     // -100..100
    SSoundResource* m_pResource = nullptr;
    const SPlaySlot* m_p3D = nullptr; // null for 2D
    int32_t m_nBackendSound = -1;
};

// The handle of a back-end music stream.
struct SStreamHandle
{
    int32_t m_nInUse = 0;
    int32_t m_nTrack = -1; // -1 once stopped
    int32_t m_nMusic = 0;
};

class CAudioDevice
{
public:
    static constexpr int k_nVoiceCount = 24;
    static constexpr int k_nTrackCapacity = 128;
    static constexpr int k_nNameSize = 512;
    // Start flags.
    static constexpr int e_Start_Loop = 1;
    static constexpr int e_Start_Pending = 2;

    CAudioDevice();
    ~CAudioDevice();
    CAudioDevice(const CAudioDevice&) = delete;
    CAudioDevice& operator=(const CAudioDevice&) = delete;

    // Makes the back end and its arrays; false without an audio device.
    bool Open();
    bool IsOpen() const { return m_bOpen; }
    CAudioBackend* GetBackend() const { return m_pBackend.get(); }

    // Values handed over right before a device voice starts.
    void SetPending(float p_fPan, float p_fVolume, int32_t p_nFrequency, int32_t p_nStartOffset);
    // Starts a device voice; its index, -1 without a free back-end sound or
    // device, -2 without a free device voice.
    int StartVoice(SSoundResource* p_pResource, int p_nFlags, const SPlaySlot* p_p3D);
    // Frees the device voices whose sound ended and lists them (at most p_nMax).
    int CollectFinished(int* p_pnOut, int p_nMax);
    // Pushes every busy device voice's parameters to the back end.
    void PushAll();
    void SetVoicePitch(int p_nVoice, float p_fPitch);
    void SetVoicePan(int p_nVoice, float p_fPan);
    void SetVoiceVolume(int p_nVoice, float p_fVolume);
    void StopVoice(int p_nVoice);
    // Stops every device voice that plays this resource.
    void StopVoicesOf(const SSoundResource* p_pResource);
    void StopAllBackendSounds();
    int GetUsedVoiceCount() const;
    const SDeviceVoice& GetVoice(int p_nVoice) const { return m_aVoices[p_nVoice]; }

    // Music tracks and streams.
    void SetBaseDirectory(const char* p_szDir);
    bool RegisterTrack(const char* p_szName);
    void ClearTracks() { m_nTrackCount = 0; }
    int GetTrackCount() const { return m_nTrackCount; }
    // Plays a registered track on music stream 0 or 1; null when the name
    // is not registered, no stream is free or the file cannot be opened.
    SStreamHandle* PlayTrack(const char* p_szName, int p_nFlags);
    // Plays a file (relative to the base directory) on music stream 2 or 3.
    SStreamHandle* PlayFile(const char* p_szName, int p_nFlags, int p_nStream);
    void PauseStream(SStreamHandle* p_pHandle);
    void ResumeStream(SStreamHandle* p_pHandle);
    void StopStream(SStreamHandle* p_pHandle);
    void SetStreamVolume(SStreamHandle* p_pHandle, float p_fFraction);
    float GetStreamTimeLeft(SStreamHandle* p_pHandle);
    bool IsStreamPlaying(SStreamHandle* p_pHandle);
    void SetStreamParams(int p_nA, int p_nB);
    SStreamHandle* GetHandle(int p_nIndex) { return &m_aHandles[p_nIndex]; }

    void SetListener(const float* p_pPosition, const float* p_pDirection);

    int32_t m_nDeviceVolume = 100;

private:
    SStreamHandle* PlayOn(const char* p_szPath, int p_nFlags, int p_nFirst, int32_t p_nTrack);
    bool ResolvePath(const char* p_szName, char* p_szOut) const;

    std::unique_ptr<CAudioBackend> m_pBackend;
    bool m_bOpen = false;
    SDeviceVoice m_aVoices[k_nVoiceCount];
    SStreamHandle m_aHandles[CAudioBackend::k_nMusicCount];
    char m_aszTrackNames[k_nTrackCapacity][k_nNameSize] = {};
    char m_aszTrackPaths[k_nTrackCapacity][k_nNameSize] = {};
    int m_nTrackCount = 0;
    char m_szBaseDirectory[k_nNameSize] = {};
    float m_fPendingPan = 0.0f;
    float m_fPendingVolume = 100.0f;
    int32_t m_nPendingFrequency = 0;
    int32_t m_nPendingOffset = 0;
};
