// A recording audio back end for tests and benchmarks: keeps what every
// sound and music stream was told, plays nothing, and moves only when the
// test says so (sounds end with FinishSound, music time with AdvanceMusic).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "media/audio_backend.h"

class CFakeAudioBackend final : public CAudioBackend
{
public:
    struct SFakeBuffer
    {
        bool m_bUsed = false;
        size_t m_nSampleCount = 0;
        int m_nChannels = 0;
        int m_nSampleRate = 0;
    };
    struct SFakeSound
    {
        bool m_bPlaying = false;
        bool m_bLoop = false;
        bool m_b3D = false;
        int m_nBuffer = -1;
        int m_nStarts = 0;
        float m_fStartSeconds = 0.0f;
        float m_fVolume = 0.0f;   // stored volume (0..100)
        float m_fApplied = 0.0f;  // volume handed to the library by the last apply
        float m_fPan = 0.0f;
        float m_fPitch = 1.0f;
        float m_fRolloff = 0.0f;
        float m_fMinDistance = 0.0f;
        float m_fMaxDistance = 0.0f;
        float m_vPosition[3] = {};
    };
    struct SFakeMusic
    {
        std::string m_sPath;
        bool m_bOpened = false;
        bool m_bPlaying = false;
        bool m_bPaused = false;
        bool m_bLoop = false;
        float m_fVolume = 1.0f; // fraction
        float m_fDuration = 0.0f;
        float m_fOffset = 0.0f;
        std::vector<float> m_aVolumes; // every volume set, in order
    };

    // When false, CreateArrays fails as with no audio device.
    bool m_bDeviceAvailable = true;
    // Known music files and their durations; any other path fails to open.
    std::map<std::string, float> m_Files;

    bool CreateArrays() override;
    int LoadBuffer(const int16_t* p_pSamples, size_t p_nSampleCount, int p_nChannels, int p_nSampleRate) override;
    void FreeBuffer(int p_nBuffer) override;
    bool IsSoundPlaying(int p_nSound) override;
    void StartSound3D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds, float p_fVolume,
                      const float* p_pPosition, float p_fRolloff) override;
    void StartSound2D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds, float p_fVolume,
                      float p_fPan) override;
    void SetSound3D(int p_nSound, const float* p_pPosition, float p_fMinDistance, float p_fMaxDistance) override;
    void SetSound2D(int p_nSound, float p_fPan) override;
    void SetSoundVolume(int p_nSound, float p_fVolume) override;
    void SetSoundPitch(int p_nSound, float p_fPitch) override;
    void ApplySound(int p_nSound) override;
    void StopSound(int p_nSound) override;
    void StopAllSounds() override;
    float GetSoundOffset(int p_nSound) override;
    bool MusicOpen(int p_nMusic, const char* p_szPath) override;
    void MusicPlay(int p_nMusic, bool p_bLoop) override;
    void MusicSetVolume(int p_nMusic, float p_fFraction) override;
    void MusicPause(int p_nMusic) override;
    void MusicResume(int p_nMusic) override;
    void MusicStop(int p_nMusic) override;
    bool MusicIsPlaying(int p_nMusic) override;
    float MusicTimeLeft(int p_nMusic) override;
    void SetListener(const float* p_pPosition, const float* p_pDirection) override;

    // Test controls.
    void FinishSound(int p_nSound);
    // Moves every playing, unpaused music stream on; a stream that is not
    // looping stops at its end.
    void AdvanceMusic(float p_fSeconds);
    int CountPlayingSounds() const;

    SFakeBuffer m_aBuffers[k_nBufferCount];
    SFakeSound m_aSounds[k_nSoundCount];
    SFakeMusic m_aMusics[k_nMusicCount];
    float m_vListenerPosition[3] = {};
    float m_vListenerDirection[3] = {0.0f, 0.0f, 1.0f};
    int m_nStarted = 0;
    std::vector<std::string> m_aCalls; // music calls, "open 0 path", "play 0", ...

private:
    bool m_bCreated = false;
};

// The last fake made by the factory below (null when none lives).
extern CFakeAudioBackend* g_pFakeAudioBackend;
// Factory for SetAudioBackendFactory.
std::unique_ptr<CAudioBackend> CreateFakeAudioBackend();
