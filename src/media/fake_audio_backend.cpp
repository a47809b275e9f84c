/*
 * Stands in for a real audio library by recording what it is told, without producing sound.
 * Interface calls write into arrays of buffers, sounds and music streams, and most music calls
 * also leave a line of text in m_aCalls. Time does not pass by itself: FinishSound ends a sound
 * and AdvanceMusic moves the streams on, after which the polling methods report the new state.
 * CreateArrays must succeed before buffers load or music opens.
 */
#include "media/fake_audio_backend.h"

CFakeAudioBackend* g_pFakeAudioBackend = nullptr;

namespace
{
bool InRange(int p_nIndex, int p_nCount)
{
    return p_nIndex >= 0 && p_nIndex < p_nCount;
}
} // namespace

// The caller owns the object; g_pFakeAudioBackend is a plain pointer to the latest one made, which
// gives access to the recorded state.
std::unique_ptr<CAudioBackend> CreateFakeAudioBackend()
{
    auto pFake = std::make_unique<CFakeAudioBackend>();
    g_pFakeAudioBackend = pFake.get();
    return pFake;
}

// m_bDeviceAvailable decides the outcome, so clearing it beforehand plays out a machine without an
// audio device.
bool CFakeAudioBackend::CreateArrays()
{
    m_bCreated = m_bDeviceAvailable;
    return m_bCreated;
}

// The samples are ignored and only their count and format are kept. The lowest free index is
// returned, so a freed index comes back before higher unused ones.
int CFakeAudioBackend::LoadBuffer(const int16_t*, size_t p_nSampleCount, int p_nChannels, int p_nSampleRate)
{
    if (!m_bCreated)
        return -1;
    for (int i = 0; i < k_nBufferCount; ++i)
        if (!m_aBuffers[i].m_bUsed)
        {
            m_aBuffers[i] = {true, p_nSampleCount, p_nChannels, p_nSampleRate};
            return i;
        }
    return -1;
}

void CFakeAudioBackend::FreeBuffer(int p_nBuffer)
{
    if (!InRange(p_nBuffer, k_nBufferCount))
        return;
    // Sounds on this buffer are stopped and detached first; otherwise they would seem to play
    // whatever is loaded next under the same index.
    for (SFakeSound& rSound : m_aSounds)
        if (rSound.m_nBuffer == p_nBuffer)
        {
            rSound.m_bPlaying = false;
            rSound.m_nBuffer = -1;
        }
    m_aBuffers[p_nBuffer] = {};
}

bool CFakeAudioBackend::IsSoundPlaying(int p_nSound)
{
    return InRange(p_nSound, k_nSoundCount) && m_aSounds[p_nSound].m_bPlaying;
}

void CFakeAudioBackend::StartSound3D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds, float p_fVolume,
                                     const float* p_pPosition, float p_fRolloff)
{
    if (!InRange(p_nSound, k_nSoundCount))
        return;
    SFakeSound& rSound = m_aSounds[p_nSound];
    // The start count is carried over the reset, so it covers every start of this sound while the
    // other fields describe the latest one.
    const int nStarts = rSound.m_nStarts;
    rSound = {};
    rSound.m_nStarts = nStarts + 1;
    rSound.m_bPlaying = true;
    rSound.m_bLoop = p_bLoop;
    rSound.m_b3D = true;
    rSound.m_nBuffer = p_nBuffer;
    rSound.m_fStartSeconds = p_fStartSeconds;
    // The starting volume counts as applied at once, without a call to ApplySound.
    rSound.m_fVolume = rSound.m_fApplied = p_fVolume;
    rSound.m_fRolloff = p_fRolloff;
    rSound.m_fMinDistance = 1.0f;
    for (int i = 0; i < 3; ++i)
        rSound.m_vPosition[i] = p_pPosition[i];
    ++m_nStarted;
}

void CFakeAudioBackend::StartSound2D(int p_nSound, int p_nBuffer, bool p_bLoop, float p_fStartSeconds, float p_fVolume,
                                     float p_fPan)
{
    if (!InRange(p_nSound, k_nSoundCount))
        return;
    SFakeSound& rSound = m_aSounds[p_nSound];
    const int nStarts = rSound.m_nStarts;
    rSound = {};
    rSound.m_nStarts = nStarts + 1;
    rSound.m_bPlaying = true;
    rSound.m_bLoop = p_bLoop;
    rSound.m_nBuffer = p_nBuffer;
    rSound.m_fStartSeconds = p_fStartSeconds;
    rSound.m_fVolume = rSound.m_fApplied = p_fVolume;
    rSound.m_fPan = p_fPan;
    rSound.m_fMinDistance = 1.0f;
    rSound.m_fMaxDistance = 10000.0f;
    ++m_nStarted;
}

// The rolloff given at the start is replaced by 1.0, the fixed attenuation that the interface sets
// for this call.
void CFakeAudioBackend::SetSound3D(int p_nSound, const float* p_pPosition, float p_fMinDistance, float p_fMaxDistance)
{
    if (!InRange(p_nSound, k_nSoundCount))
        return;
    SFakeSound& rSound = m_aSounds[p_nSound];
    rSound.m_b3D = true;
    rSound.m_fRolloff = 1.0f;
    rSound.m_fMinDistance = p_fMinDistance;
    rSound.m_fMaxDistance = p_fMaxDistance;
    for (int i = 0; i < 3; ++i)
        rSound.m_vPosition[i] = p_pPosition[i];
}

void CFakeAudioBackend::SetSound2D(int p_nSound, float p_fPan)
{
    if (!InRange(p_nSound, k_nSoundCount))
        return;
    m_aSounds[p_nSound].m_b3D = false;
    m_aSounds[p_nSound].m_fPan = p_fPan;
}

// Changes only the stored volume; m_fApplied keeps its old value until ApplySound, so a forgotten
// ApplySound shows up as a difference between the two.
void CFakeAudioBackend::SetSoundVolume(int p_nSound, float p_fVolume)
{
    if (InRange(p_nSound, k_nSoundCount))
        m_aSounds[p_nSound].m_fVolume = p_fVolume;
}

void CFakeAudioBackend::SetSoundPitch(int p_nSound, float p_fPitch)
{
    if (InRange(p_nSound, k_nSoundCount))
        m_aSounds[p_nSound].m_fPitch = p_fPitch;
}

void CFakeAudioBackend::ApplySound(int p_nSound)
{
    if (InRange(p_nSound, k_nSoundCount))
        m_aSounds[p_nSound].m_fApplied = m_aSounds[p_nSound].m_fVolume;
}

void CFakeAudioBackend::StopSound(int p_nSound)
{
    if (InRange(p_nSound, k_nSoundCount))
        m_aSounds[p_nSound].m_bPlaying = false;
}

void CFakeAudioBackend::StopAllSounds()
{
    for (SFakeSound& rSound : m_aSounds)
        rSound.m_bPlaying = false;
}

// Sounds have no running clock here, so this is the start offset however long the sound has been
// playing.
float CFakeAudioBackend::GetSoundOffset(int p_nSound)
{
    return InRange(p_nSound, k_nSoundCount) ? m_aSounds[p_nSound].m_fStartSeconds : 0.0f;
}

// The call is logged before the path is looked up, so failed attempts show in m_aCalls too. A path
// opens only if it matches a key of m_Files exactly, and the mapped value becomes the duration in
// seconds. Opening also resets the stream's offset and volume history.
bool CFakeAudioBackend::MusicOpen(int p_nMusic, const char* p_szPath)
{
    if (!m_bCreated || !InRange(p_nMusic, k_nMusicCount) || p_szPath == nullptr)
        return false;
    m_aCalls.push_back("open " + std::to_string(p_nMusic) + " " + p_szPath);
    SFakeMusic& rMusic = m_aMusics[p_nMusic];
    rMusic = {};
    rMusic.m_sPath = p_szPath;
    const auto it = m_Files.find(p_szPath);
    rMusic.m_bOpened = it != m_Files.end();
    rMusic.m_fDuration = rMusic.m_bOpened ? it->second : 0.0f;
    return rMusic.m_bOpened;
}

void CFakeAudioBackend::MusicPlay(int p_nMusic, bool p_bLoop)
{
    if (!InRange(p_nMusic, k_nMusicCount))
        return;
    m_aCalls.push_back("play " + std::to_string(p_nMusic));
    SFakeMusic& rMusic = m_aMusics[p_nMusic];
    // A stream whose open failed stays silent even when told to play.
    rMusic.m_bPlaying = rMusic.m_bOpened;
    rMusic.m_bPaused = false;
    rMusic.m_bLoop = p_bLoop;
}

void CFakeAudioBackend::MusicSetVolume(int p_nMusic, float p_fFraction)
{
    if (!InRange(p_nMusic, k_nMusicCount))
        return;
    m_aMusics[p_nMusic].m_fVolume = p_fFraction;
    // Volumes go into a history of their own rather than m_aCalls, so a fade can be checked step
    // by step.
    m_aMusics[p_nMusic].m_aVolumes.push_back(p_fFraction);
}

// Logged even when the stream is already paused, so repeated pauses can be counted; MusicResume
// logs only when there is a pause to end.
void CFakeAudioBackend::MusicPause(int p_nMusic)
{
    if (!InRange(p_nMusic, k_nMusicCount))
        return;
    m_aCalls.push_back("pause " + std::to_string(p_nMusic));
    m_aMusics[p_nMusic].m_bPaused = true;
}

void CFakeAudioBackend::MusicResume(int p_nMusic)
{
    if (!InRange(p_nMusic, k_nMusicCount) || !m_aMusics[p_nMusic].m_bPaused)
        return;
    m_aCalls.push_back("resume " + std::to_string(p_nMusic));
    m_aMusics[p_nMusic].m_bPaused = false;
}

void CFakeAudioBackend::MusicStop(int p_nMusic)
{
    if (!InRange(p_nMusic, k_nMusicCount))
        return;
    m_aCalls.push_back("stop " + std::to_string(p_nMusic));
    m_aMusics[p_nMusic].m_bPlaying = false;
    m_aMusics[p_nMusic].m_bPaused = false;
}

// A paused stream still counts as playing, so MusicTimeLeft keeps returning its remaining time.
bool CFakeAudioBackend::MusicIsPlaying(int p_nMusic)
{
    return InRange(p_nMusic, k_nMusicCount) && m_aMusics[p_nMusic].m_bPlaying;
}

float CFakeAudioBackend::MusicTimeLeft(int p_nMusic)
{
    if (!MusicIsPlaying(p_nMusic))
        return 0.0f;
    return m_aMusics[p_nMusic].m_fDuration - m_aMusics[p_nMusic].m_fOffset;
}

void CFakeAudioBackend::SetListener(const float* p_pPosition, const float* p_pDirection)
{
    for (int i = 0; i < 3; ++i)
    {
        m_vListenerPosition[i] = p_pPosition[i];
        m_vListenerDirection[i] = p_pDirection[i];
    }
}

// Plays out a sound reaching its end: the next IsSoundPlaying is false, which is what the device's
// CollectFinished looks for.
void CFakeAudioBackend::FinishSound(int p_nSound)
{
    if (InRange(p_nSound, k_nSoundCount))
        m_aSounds[p_nSound].m_bPlaying = false;
}

// Paused and stopped streams do not move. A stream that does not loop stops on reaching its
// duration, even exactly.
void CFakeAudioBackend::AdvanceMusic(float p_fSeconds)
{
    for (SFakeMusic& rMusic : m_aMusics)
    {
        if (!rMusic.m_bPlaying || rMusic.m_bPaused)
            continue;
        rMusic.m_fOffset += p_fSeconds;
        if (rMusic.m_fOffset >= rMusic.m_fDuration)
        {
            // A loop wraps as often as needed: 8 s into a 10 s stream, a step of 25 gives 33 and
            // ends at 3. The duration must be above 0, as subtracting 0 would never end the inner
            // loop.
            if (rMusic.m_bLoop && rMusic.m_fDuration > 0.0f)
                while (rMusic.m_fOffset >= rMusic.m_fDuration)
                    rMusic.m_fOffset -= rMusic.m_fDuration;
            else
                rMusic.m_bPlaying = false;
        }
    }
}

int CFakeAudioBackend::CountPlayingSounds() const
{
    int nCount = 0;
    for (const SFakeSound& rSound : m_aSounds)
        nCount += rSound.m_bPlaying ? 1 : 0;
    return nCount;
}
