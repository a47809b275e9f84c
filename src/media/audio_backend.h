// The audio back end: a thin layer of sample buffers, sounds, music streams
// and the listener under the audio device. The game runs on the SFML
// implementation; tests run on a recording fake with explicit steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CAudioBackend
{
public:
    // The program's sound-buffer, sound and music limits.
    static constexpr int k_nBufferCount = 2048;
    static constexpr int k_nSoundCount = 50;
    static constexpr int k_nMusicCount = 4;
    static constexpr int k_nFormatCount = 4;

    struct SStreamFormat
    {
        int m_nChannels = 0;
        int m_nBits = 0;
        int m_nSampleRate = 0;
    };

    virtual ~CAudioBackend() = default;

    // Creates every buffer, sound and music object. False when no audio
    // device can be opened: the game then runs silent.
    virtual bool CreateArrays() = 0;

    // Registers a stream format (kept, read by nothing); false when the
    // table of four is full.
    bool RegisterStreamFormat(int p_nChannels, int p_nBits, int p_nSampleRate);
    int GetStreamFormatCount() const { return m_nFormatCount; }

    // Sample buffers: 16-bit interleaved samples. Returns the buffer index,
    // or -1 when every buffer is in use. Freed indexes are handed out again.
    virtual int LoadBuffer(const int16_t* p_pSamples, size_t p_nSampleCount, int p_nChannels, int p_nSampleRate) = 0;
    virtual void FreeBuffer(int p_nBuffer) = 0;

    // Sounds (0..49). Positions are engine coordinates in metres (x right,
    // y up, z where the camera looks); the back end converts them.
    virtual bool IsSoundPlaying(int p_nSound) = 0;
    virtual void StartSound3D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds, float p_fVolume,
                              const float* p_pPosition, float p_fRolloff) = 0;
    // 2D sounds sit relative to the listener; pan -1 (left) .. 1 (right).
    virtual void StartSound2D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds, float p_fVolume,
                              float p_fPan) = 0;
    // 3D mode with the placement of this frame (not relative, attenuation 1.0).
    virtual void SetSound3D(int p_nSound, const float* p_pPosition, float p_fMinDistance, float p_fMaxDistance) = 0;
    virtual void SetSound2D(int p_nSound, float p_fPan) = 0;
    virtual void SetSoundVolume(int p_nSound, float p_fVolume) = 0; // 0..100
    virtual void SetSoundPitch(int p_nSound, float p_fPitch) = 0;
    // Hands the stored position, volume and min distance to the library.
    virtual void ApplySound(int p_nSound) = 0;
    virtual void StopSound(int p_nSound) = 0;
    virtual void StopAllSounds() = 0;
    // Playing offset of a sound in seconds (for checks).
    virtual float GetSoundOffset(int p_nSound) = 0;

    // Music streams (0..3).
    virtual bool MusicOpen(int p_nMusic, const char* p_szPath) = 0;
    virtual void MusicPlay(int p_nMusic, bool p_bLoop) = 0;
    virtual void MusicSetVolume(int p_nMusic, float p_fFraction) = 0;
    virtual void MusicPause(int p_nMusic) = 0;
    virtual void MusicResume(int p_nMusic) = 0;
    virtual void MusicStop(int p_nMusic) = 0;
    virtual bool MusicIsPlaying(int p_nMusic) = 0;
    // Seconds left; 0 when stopped.
    virtual float MusicTimeLeft(int p_nMusic) = 0;
    // Two values the manager writes and nothing reads.
    void MusicSetParams(int p_nMusic, int p_nA, int p_nB);

    // Listener in engine coordinates (metres) and its forward direction.
    virtual void SetListener(const float* p_pPosition, const float* p_pDirection) = 0;

protected:
    SStreamFormat m_aFormats[k_nFormatCount];
    int m_nFormatCount = 0;
    int m_anMusicParams[k_nMusicCount][2] = {};
};

// The back end the audio device makes when it opens; the game's default
// makes the SFML back end. Tests install their own.
using PFN_CreateAudioBackend = std::unique_ptr<CAudioBackend> (*)();
void SetAudioBackendFactory(PFN_CreateAudioBackend p_pfnFactory);
std::unique_ptr<CAudioBackend> CreateAudioBackend();

extern CAudioBackend* g_pAudioBackend;
