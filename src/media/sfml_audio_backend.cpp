/*
 * Plays sounds and music through SFML from three fixed arrays of buffers, sounds and music
 * streams, which callers address by index. CreateArrays must succeed first; until then the index
 * checks fail and calls do nothing. LoadBuffer hands out a buffer index, a start call ties it to a
 * sound, and FreeBuffer detaches the sounds that use it. Each sound keeps its settings beside the
 * library object: some setters only store them, and ApplySound then passes position, volume and
 * minimum distance on. Sound volumes run from 0 to 100, while music volume is given as a fraction.
 */
#include "media/sfml_audio_backend.h"

#include <AL/alc.h>
#include <SFML/Audio.hpp>
#include <SFML/System/Err.hpp>

#include <cmath>
#include <cstring>
#include <streambuf>
#include <string>

#include "platform/log.h"

// Engine space is left-handed (x right, y up, z forward) while OpenAL is
// right-handed: z of every world position and of the listener direction is
// negated on the way in, else 3D sounds are heard on the wrong side.

struct CSfmlAudioBackend::SBuffer
{
    int m_nState = 0; // 2 once loaded
    // An sf::Sound keeps a pointer to its buffer, so this object must stay at its address while a
    // sound uses it. The fixed array sees to that.
    sf::SoundBuffer m_Buffer;
    int m_nChannels = 0;
    int m_nSampleRate = 0;
    size_t m_nByteSize = 0;
    bool m_bUsed = false;
};

struct CSfmlAudioBackend::SSound
{
    int m_n3D = 0;
    // Index of the buffer in use, -1 for none. FreeBuffer finds the sounds to detach by this
    // value.
    int m_nBuffer = -1;
    float m_fVolume = 100.0f;
    float m_fPan = 0.0f;
    float m_fMinDistance = 300.0f;
    float m_fMaxDistance = -1.0f;
    // Engine space for a 3D sound, but already the library's axes, relative to the listener, for a
    // 2D one. m_n3D tells which.
    float m_vPosition[3] = {};
    sf::Sound m_Sound;
};

struct CSfmlAudioBackend::SMusic
{
    char m_szPath[512] = {};
    int m_nState = -1;
    float m_fVolume = 100.0f;
    uint8_t m_bPaused = 0;
    uint8_t m_bOpened = 0;
    sf::Music m_Music;
};

namespace
{
// Sends the library's error text to the log, one line at a time.
class CLogLineBuffer final : public std::streambuf
{
protected:
    // No put area is set, so each character written to the stream arrives here. Text past 512
    // characters is dropped up to the next line break, and an unfinished line waits for its end.
    int overflow(int p_nChar) override
    {
        if (p_nChar == traits_type::eof())
            return 0;
        if (p_nChar == '\n')
        {
            if (!m_sLine.empty())
                LogPrint("SFML: %s", m_sLine.c_str());
            m_sLine.clear();
        }
        else if (m_sLine.size() < 512)
            m_sLine.push_back(static_cast<char>(p_nChar));
        return p_nChar;
    }

private:
    std::string m_sLine;
};

CLogLineBuffer g_LogLineBuffer;

// Whether an audio device can be opened at all (asked once per back end,
// before the library opens its own).
bool CanOpenAudioDevice()
{
    // Null asks for the default device. It is closed again at once, since the library opens its
    // own.
    ALCdevice* pDevice = alcOpenDevice(nullptr);
    if (pDevice == nullptr)
        return false;
    alcCloseDevice(pDevice);
    return true;
}
} // namespace

CSfmlAudioBackend::CSfmlAudioBackend()
{
    // The old stream buffer is kept so the destructor can put it back.
    m_pPreviousErr = sf::err().rdbuf(&g_LogLineBuffer);
}

CSfmlAudioBackend::~CSfmlAudioBackend()
{
    if (m_pSounds)
        for (int i = 0; i < k_nSoundCount; ++i)
            m_pSounds[i].m_Sound.stop();
    if (m_pMusics)
        for (int i = 0; i < k_nMusicCount; ++i)
            m_pMusics[i].m_Music.stop();
    // Sounds go before the buffers they play.
    m_pSounds.reset();
    m_pMusics.reset();
    m_pBuffers.reset();
    // Restored last, so errors reported while the sounds and streams shut down still reach the
    // log.
    sf::err().rdbuf(m_pPreviousErr);
}

// Can be called again: existing arrays are kept, and after a failure nothing is allocated, so a
// later call tries the device once more.
bool CSfmlAudioBackend::CreateArrays()
{
    if (m_pSounds)
        return true;
    if (!CanOpenAudioDevice())
    {
        LogPrint("Audio: no audio device could be opened, the game runs without sound");
        return false;
    }
    m_pBuffers = std::make_unique<SBuffer[]>(k_nBufferCount);
    m_pSounds = std::make_unique<SSound[]>(k_nSoundCount);
    m_pMusics = std::make_unique<SMusic[]>(k_nMusicCount);
    m_nFreeBuffers = 0;
    m_nNextBuffer = 0;
    return true;
}

// The sample count covers all channels together: one second of stereo at 44100 Hz is 88200 samples
// and 176400 bytes. Returns -1 without arrays or when every index is taken.
int CSfmlAudioBackend::LoadBuffer(const int16_t* p_pSamples, size_t p_nSampleCount, int p_nChannels, int p_nSampleRate)
{
    if (!m_pBuffers)
        return -1;
    int nIndex = -1;
    // Freed indices are used again first, the latest one first; m_nNextBuffer moves on only when
    // none is waiting.
    if (m_nFreeBuffers > 0)
        nIndex = m_anFreeBuffers[--m_nFreeBuffers];
    else if (m_nNextBuffer < k_nBufferCount)
        nIndex = m_nNextBuffer++;
    if (nIndex < 0)
        return -1;
    SBuffer& rBuffer = m_pBuffers[nIndex];
    rBuffer.m_bUsed = true;
    rBuffer.m_nChannels = p_nChannels;
    rBuffer.m_nSampleRate = p_nSampleRate;
    rBuffer.m_nByteSize = p_nSampleCount * 2;
    // A buffer that fails to load keeps its index; sounds on it play nothing.
    rBuffer.m_Buffer.loadFromSamples(p_pSamples, p_nSampleCount, static_cast<unsigned>(p_nChannels),
                                     static_cast<unsigned>(p_nSampleRate));
    rBuffer.m_nState = 2;
    return nIndex;
}

void CSfmlAudioBackend::FreeBuffer(int p_nBuffer)
{
    // The used flag stops a second free of the same index, which would put it on the free stack
    // twice and give one buffer to two loads.
    if (!m_pBuffers || p_nBuffer < 0 || p_nBuffer >= k_nBufferCount || !m_pBuffers[p_nBuffer].m_bUsed)
        return;
    // Sounds let go of the buffer before its samples are dropped, as they would otherwise point at
    // data that is gone. The sound array needs no check because all three arrays are created
    // together.
    for (int i = 0; i < k_nSoundCount; ++i)
        if (m_pSounds[i].m_nBuffer == p_nBuffer)
        {
            m_pSounds[i].m_Sound.stop();
            m_pSounds[i].m_Sound.resetBuffer();
            m_pSounds[i].m_nBuffer = -1;
        }
    SBuffer& rBuffer = m_pBuffers[p_nBuffer];
    rBuffer.m_Buffer = sf::SoundBuffer();
    rBuffer.m_nByteSize = 0;
    rBuffer.m_nState = 0;
    rBuffer.m_bUsed = false;
    m_anFreeBuffers[m_nFreeBuffers++] = p_nBuffer;
}

bool CSfmlAudioBackend::ValidSound(int p_nSound) const
{
    return m_pSounds && p_nSound >= 0 && p_nSound < k_nSoundCount;
}

bool CSfmlAudioBackend::ValidMusic(int p_nMusic) const
{
    return m_pMusics && p_nMusic >= 0 && p_nMusic < k_nMusicCount;
}

bool CSfmlAudioBackend::IsSoundPlaying(int p_nSound)
{
    return ValidSound(p_nSound) && m_pSounds[p_nSound].m_Sound.getStatus() == sf::SoundSource::Playing;
}

void CSfmlAudioBackend::StartSound3D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds,
                                     float p_fVolume, const float* p_pPosition, float p_fRolloff)
{
    if (!ValidSound(p_nSound) || p_nBuffer < 0 || p_nBuffer >= k_nBufferCount)
        return;
    SSound& rSound = m_pSounds[p_nSound];
    rSound.m_nBuffer = p_nBuffer;
    rSound.m_n3D = 1;
    rSound.m_fVolume = p_fVolume;
    rSound.m_fMinDistance = 1.0f;
    // Stored with the engine's sign of z. ApplySound negates it on each call, so storing the
    // negated value would flip it back.
    for (int i = 0; i < 3; ++i)
        rSound.m_vPosition[i] = p_pPosition[i];
    sf::Sound& rAl = rSound.m_Sound;
    rAl.setBuffer(m_pBuffers[p_nBuffer].m_Buffer);
    rAl.setRelativeToListener(false);
    rAl.setPosition(p_pPosition[0], p_pPosition[1], -p_pPosition[2]);
    rAl.setVolume(p_fVolume);
    rAl.setMinDistance(1.0f);
    rAl.setAttenuation(p_fRolloff);
    // Set after the buffer, since the offset belongs to the attached samples, and before play, so
    // the sound starts there.
    rAl.setPlayingOffset(sf::seconds(p_fStartSeconds));
    rAl.setLoop(p_bLoop);
    rAl.play();
}

// Does not check the index; the callers have done so.
void CSfmlAudioBackend::SetRelativePosition(int p_nSound)
{
    // Listener-relative, in front of the listener at the pan's angle: a pan
    // in between gives a position in between, not a hard side.
    SSound& rSound = m_pSounds[p_nSound];
    // The clamp also keeps the square root below real: a pan of 1.5 would ask for the root of
    // -1.25.
    float fPan = rSound.m_fPan;
    if (fPan > 1.0f)
        fPan = 1.0f;
    if (fPan < -1.0f)
        fPan = -1.0f;
    rSound.m_vPosition[0] = fPan;
    rSound.m_vPosition[1] = 0.0f;
    // Places the sound on a unit circle, with negative z in front as in OpenAL. Pan 0.6 gives x
    // 0.6 and z -0.8, at distance 1, so a minimum distance of 1 leaves the volume undimmed.
    rSound.m_vPosition[2] = -std::sqrt(1.0f - fPan * fPan);
    // OpenAL positions only mono buffers by default, so a pan set this way is not heard on a
    // stereo one.
    rSound.m_Sound.setRelativeToListener(true);
    rSound.m_Sound.setPosition(rSound.m_vPosition[0], rSound.m_vPosition[1], rSound.m_vPosition[2]);
}

void CSfmlAudioBackend::StartSound2D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds,
                                     float p_fVolume, float p_fPan)
{
    if (!ValidSound(p_nSound) || p_nBuffer < 0 || p_nBuffer >= k_nBufferCount)
        return;
    SSound& rSound = m_pSounds[p_nSound];
    rSound.m_nBuffer = p_nBuffer;
    rSound.m_n3D = 0;
    rSound.m_fPan = p_fPan;
    rSound.m_fMinDistance = 1.0f;
    rSound.m_fMaxDistance = 10000.0f;
    rSound.m_fVolume = p_fVolume;
    sf::Sound& rAl = rSound.m_Sound;
    rAl.setBuffer(m_pBuffers[p_nBuffer].m_Buffer);
    // Uses the pan stored above, so m_fPan has to be set first.
    SetRelativePosition(p_nSound);
    rAl.setMinDistance(1.0f);
    rAl.setVolume(p_fVolume);
    rAl.setPlayingOffset(sf::seconds(p_fStartSeconds));
    rAl.setLoop(p_bLoop);
    rAl.play();
}

// Position and distances are only stored here and are heard after ApplySound. The switch to world
// space and the attenuation act at once.
void CSfmlAudioBackend::SetSound3D(int p_nSound, const float* p_pPosition, float p_fMinDistance, float p_fMaxDistance)
{
    if (!ValidSound(p_nSound))
        return;
    SSound& rSound = m_pSounds[p_nSound];
    rSound.m_n3D = 1;
    for (int i = 0; i < 3; ++i)
        rSound.m_vPosition[i] = p_pPosition[i];
    rSound.m_fMinDistance = p_fMinDistance;
    rSound.m_fMaxDistance = p_fMaxDistance; // the library has no maximum distance
    rSound.m_Sound.setRelativeToListener(false);
    // Replaces the rolloff that StartSound3D was given.
    rSound.m_Sound.setAttenuation(1.0f);
}

void CSfmlAudioBackend::SetSound2D(int p_nSound, float p_fPan)
{
    if (!ValidSound(p_nSound))
        return;
    m_pSounds[p_nSound].m_n3D = 0;
    m_pSounds[p_nSound].m_fPan = p_fPan;
    SetRelativePosition(p_nSound);
}

void CSfmlAudioBackend::SetSoundVolume(int p_nSound, float p_fVolume)
{
    if (!ValidSound(p_nSound))
        return;
    m_pSounds[p_nSound].m_fVolume = p_fVolume;
    m_pSounds[p_nSound].m_Sound.setVolume(p_fVolume);
}

void CSfmlAudioBackend::SetSoundPitch(int p_nSound, float p_fPitch)
{
    // A pitch of zero or less is ignored and the previous one stays.
    if (ValidSound(p_nSound) && p_fPitch > 0.0f)
        m_pSounds[p_nSound].m_Sound.setPitch(p_fPitch);
}

void CSfmlAudioBackend::ApplySound(int p_nSound)
{
    if (!ValidSound(p_nSound))
        return;
    SSound& rSound = m_pSounds[p_nSound];
    // A 2D position already has the library's axes, so only the 3D one has its z negated.
    if (rSound.m_n3D != 0)
        rSound.m_Sound.setPosition(rSound.m_vPosition[0], rSound.m_vPosition[1], -rSound.m_vPosition[2]);
    else
        rSound.m_Sound.setPosition(rSound.m_vPosition[0], rSound.m_vPosition[1], rSound.m_vPosition[2]);
    // Clamps a local copy: a stored 130 plays at 100 but stays 130 in m_fVolume.
    float fVolume = rSound.m_fVolume;
    if (fVolume < 0.0f)
        fVolume = 0.0f;
    if (fVolume > 100.0f)
        fVolume = 100.0f;
    rSound.m_Sound.setVolume(fVolume);
    // The library forbids a minimum distance of 0, so zero and negative values become 0.01.
    rSound.m_Sound.setMinDistance(rSound.m_fMinDistance > 0.0f ? rSound.m_fMinDistance : 0.01f);
}

void CSfmlAudioBackend::StopSound(int p_nSound)
{
    if (ValidSound(p_nSound))
        m_pSounds[p_nSound].m_Sound.stop();
}

void CSfmlAudioBackend::StopAllSounds()
{
    if (!m_pSounds)
        return;
    for (int i = 0; i < k_nSoundCount; ++i)
        m_pSounds[i].m_Sound.stop();
}

float CSfmlAudioBackend::GetSoundOffset(int p_nSound)
{
    return ValidSound(p_nSound) ? m_pSounds[p_nSound].m_Sound.getPlayingOffset().asSeconds() : 0.0f;
}

bool CSfmlAudioBackend::MusicOpen(int p_nMusic, const char* p_szPath)
{
    if (!ValidMusic(p_nMusic) || p_szPath == nullptr)
        return false;
    SMusic& rMusic = m_pMusics[p_nMusic];
    std::strncpy(rMusic.m_szPath, p_szPath, sizeof(rMusic.m_szPath) - 1);
    // strncpy writes no terminator when the path fills the array. Longer paths are cut to 511
    // characters, and the cut path is the one opened.
    rMusic.m_szPath[sizeof(rMusic.m_szPath) - 1] = '\0';
    rMusic.m_bOpened = rMusic.m_Music.openFromFile(rMusic.m_szPath) ? 1 : 0;
    rMusic.m_nState = -1;
    return rMusic.m_bOpened != 0;
}

void CSfmlAudioBackend::MusicPlay(int p_nMusic, bool p_bLoop)
{
    if (!ValidMusic(p_nMusic))
        return;
    SMusic& rMusic = m_pMusics[p_nMusic];
    rMusic.m_nState = 1;
    rMusic.m_bPaused = 0;
    rMusic.m_Music.play();
    // Applies the stored volume, so one set before the stream was started holds for it.
    rMusic.m_Music.setVolume(rMusic.m_fVolume);
    rMusic.m_Music.setLoop(p_bLoop);
}

void CSfmlAudioBackend::MusicSetVolume(int p_nMusic, float p_fFraction)
{
    if (!ValidMusic(p_nMusic))
        return;
    // 0.25 becomes 25 and 1.5 is held at 100.
    float fVolume = p_fFraction * 100.0f;
    if (fVolume < 0.0f)
        fVolume = 0.0f;
    if (fVolume > 100.0f)
        fVolume = 100.0f;
    m_pMusics[p_nMusic].m_fVolume = fVolume;
    m_pMusics[p_nMusic].m_Music.setVolume(fVolume);
}

void CSfmlAudioBackend::MusicPause(int p_nMusic)
{
    if (!ValidMusic(p_nMusic))
        return;
    m_pMusics[p_nMusic].m_Music.pause();
    m_pMusics[p_nMusic].m_bPaused = 1;
}

void CSfmlAudioBackend::MusicResume(int p_nMusic)
{
    // Only a stream marked as paused is resumed, because play on a running sf::Music starts it
    // again from the beginning.
    if (!ValidMusic(p_nMusic) || m_pMusics[p_nMusic].m_bPaused == 0)
        return;
    m_pMusics[p_nMusic].m_Music.play();
    m_pMusics[p_nMusic].m_bPaused = 0;
}

void CSfmlAudioBackend::MusicStop(int p_nMusic)
{
    if (!ValidMusic(p_nMusic))
        return;
    SMusic& rMusic = m_pMusics[p_nMusic];
    if (rMusic.m_Music.getStatus() != sf::SoundSource::Stopped)
        rMusic.m_Music.stop();
    // Cleared so that a later MusicResume does not start the stopped stream.
    rMusic.m_bPaused = 0;
    rMusic.m_nState = -1;
}

bool CSfmlAudioBackend::MusicIsPlaying(int p_nMusic)
{
    // A paused stream still counts as playing: it has not ended.
    return ValidMusic(p_nMusic) && m_pMusics[p_nMusic].m_Music.getStatus() != sf::SoundSource::Stopped;
}

float CSfmlAudioBackend::MusicTimeLeft(int p_nMusic)
{
    if (!ValidMusic(p_nMusic))
        return 0.0f;
    sf::Music& rMusic = m_pMusics[p_nMusic].m_Music;
    // Zero stands for a stopped stream as well as a bad index; a paused one still reports its
    // rest, such as 120 for a 180 second track halted at 60.
    if (rMusic.getStatus() == sf::SoundSource::Stopped)
        return 0.0f;
    return (rMusic.getDuration() - rMusic.getPlayingOffset()).asSeconds();
}

void CSfmlAudioBackend::SetListener(const float* p_pPosition, const float* p_pDirection)
{
    if (!m_pSounds)
        return;
    // With z negated, an engine listener facing (0, 0, 1) faces (0, 0, -1), which is forward in
    // OpenAL.
    sf::Listener::setPosition(p_pPosition[0], p_pPosition[1], -p_pPosition[2]);
    sf::Listener::setDirection(p_pDirection[0], p_pDirection[1], -p_pDirection[2]);
}
