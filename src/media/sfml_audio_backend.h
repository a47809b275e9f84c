// The game's audio back end over the SFML audio and system modules.
#pragma once

#include <memory>
#include <streambuf>

#include "media/audio_backend.h"

namespace sf
{
// Forward declarations suffice because this header holds no SFML object by value, so code that
// includes it does not need the SFML headers.
class SoundBuffer;
class Sound;
class Music;
} // namespace sf

class CSfmlAudioBackend final : public CAudioBackend
{
public:
    CSfmlAudioBackend();
    // Defined outside the header because SBuffer, SSound and SMusic are incomplete here: deleting
    // the unique_ptr arrays needs the complete types, and an inline default destructor would not
    // compile.
    ~CSfmlAudioBackend() override;
    CSfmlAudioBackend(const CSfmlAudioBackend&) = delete;
    CSfmlAudioBackend& operator=(const CSfmlAudioBackend&) = delete;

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

private:
    struct SBuffer;
    struct SSound;
    struct SMusic;
    bool ValidSound(int p_nSound) const;
    bool ValidMusic(int p_nMusic) const;
    void SetRelativePosition(int p_nSound);

    // Members are destroyed in reverse order of declaration, so the musics go first, then the
    // sounds, and the buffers last. An SFML sound refers to its buffer without owning it, which
    // makes this order worth keeping.
    std::unique_ptr<SBuffer[]> m_pBuffers;
    std::unique_ptr<SSound[]> m_pSounds;
    std::unique_ptr<SMusic[]> m_pMusics;
    int m_anFreeBuffers[k_nBufferCount] = {};
    int m_nFreeBuffers = 0;
    int m_nNextBuffer = 0;
    // A plain pointer that starts as null; destroying the back end does not by itself delete what
    // it points to.
    std::streambuf* m_pPreviousErr = nullptr;
};
