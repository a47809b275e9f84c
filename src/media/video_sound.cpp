/*
 * Feeds sound blocks to one OpenAL source and works out which moment of the video is being heard.
 * The inherited ring holds a start time for each queued buffer, in the order of the source's own
 * queue, so an unqueue is paired with a pop. After Init and a successful SetFormat, Queue fills
 * unused buffers first and then recycles processed ones. GetClock adds the source's position to
 * the front time, under the lock that recycling takes.
 */
#include "media/video_sound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/log.h"

bool CVideoSoundOutput::Init(int32_t p_nBufferCount)
{
    // m_anBuffers has a fixed size, so any other count is refused, as is a second Init without a
    // Destroy between.
    if (p_nBufferCount != k_nBufferCount || m_bBuffersMade)
        return false;
    // The video never makes its own context: it would take the process's
    // current one away from the sound manager.
    if (alcGetCurrentContext() == nullptr)
    {
        DebugPrint("Video: no audio context, the video plays without sound\n");
        return false;
    }
    alGetError();
    alGenBuffers(p_nBufferCount, m_anBuffers);
    if (alGetError() != AL_NO_ERROR)
        return false;
    ALuint nSource = 0;
    alGenSources(1, &nSource);
    if (alGetError() != AL_NO_ERROR)
    {
        // Destroy returns early while m_bBuffersMade is false, so the buffers must be given back
        // here.
        alDeleteBuffers(p_nBufferCount, m_anBuffers);
        return false;
    }
    m_nSource = nSource;
    m_bBuffersMade = true;
    m_nQueued = 0;
    m_fHeardClock = -1.0f;
    m_fShownClock = -1.0e30f;
    Create(p_nBufferCount + 1);
    SetVolume(m_fVolume);
    return true;
}

bool CVideoSoundOutput::SetFormat(int32_t p_nBits, int32_t p_nChannels, int32_t p_nSampleRate)
{
    m_nSampleRate = p_nSampleRate;
    static const struct
    {
        int32_t m_nChannels;
        const char* m_sz8;
        const char* m_sz16;
    } s_aFormats[] = {
        {1, "AL_FORMAT_MONO8", "AL_FORMAT_MONO16"},   {2, "AL_FORMAT_STEREO8", "AL_FORMAT_STEREO16"},
        {4, "AL_FORMAT_QUAD8", "AL_FORMAT_QUAD16"},   {6, "AL_FORMAT_51CHN8", "AL_FORMAT_51CHN16"},
        {7, "AL_FORMAT_61CHN8", "AL_FORMAT_61CHN16"}, {8, "AL_FORMAT_71CHN8", "AL_FORMAT_71CHN16"},
    };
    m_nFormat = 0;
    if (p_nBits == 8 || p_nBits == 16)
        for (const auto& sFormat : s_aFormats)
            if (sFormat.m_nChannels == p_nChannels)
                m_nFormat = alGetEnumValue(p_nBits == 8 ? sFormat.m_sz8 : sFormat.m_sz16);
    // A failed name lookup can leave an error behind, which Queue's check after its unqueue would
    // take for its own.
    alGetError();
    return m_nFormat != 0;
}

bool CVideoSoundOutput::HasFreeBuffer()
{
    // m_nQueued counts first uses and does not fall when a buffer is unqueued; once it reaches
    // ten, room comes from processed buffers alone.
    if (m_nQueued < k_nBufferCount)
        return true;
    ALint nProcessed = 0;
    alGetSourcei(m_nSource, AL_BUFFERS_PROCESSED, &nProcessed);
    return nProcessed > 0;
}

void CVideoSoundOutput::Queue(const void* p_pData, int32_t p_nBytes, float p_fTimestamp)
{
    if (!m_bBuffersMade)
        return;
    if (m_nQueued < k_nBufferCount)
    {
        const ALuint nBuffer = m_anBuffers[m_nQueued];
        alBufferData(nBuffer, m_nFormat, p_pData, p_nBytes, m_nSampleRate);
        alSourceQueueBuffers(m_nSource, 1, &nBuffer);
        ++m_nQueued;
        Push(p_fTimestamp);
    }
    else
    {
        // The buffer and its time leave together for the clock's reader.
        std::lock_guard<std::mutex> Lock(m_ClockLock);
        ALuint nBuffer = 0;
        alSourceUnqueueBuffers(m_nSource, 1, &nBuffer);
        // With nothing processed the unqueue fails and the block is dropped, so HasFreeBuffer has
        // to be asked first.
        if (alGetError() == AL_NO_ERROR)
        {
            Pop();
            alBufferData(nBuffer, m_nFormat, p_pData, p_nBytes, m_nSampleRate);
            alSourceQueueBuffers(m_nSource, 1, &nBuffer);
            Push(p_fTimestamp);
        }
    }
    m_fLastTimestamp = p_fTimestamp;
}

void CVideoSoundOutput::PlayIfStopped()
{
    ALint nState = 0;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &nState);
    // A source stops by itself when its queue runs dry and needs a new start; starting one that
    // already plays would rewind it to the front of its queue.
    if (nState != AL_PLAYING)
        alSourcePlay(m_nSource);
}

void CVideoSoundOutput::UnqueueOne()
{
    std::lock_guard<std::mutex> Lock(m_ClockLock);
    ALuint nBuffer = 0;
    alSourceUnqueueBuffers(m_nSource, 1, &nBuffer);
    if (alGetError() == AL_NO_ERROR && Count() > 0)
        Pop();
}

int32_t CVideoSoundOutput::GetProcessedCount()
{
    if (!m_bBuffersMade)
        return 0;
    ALint nProcessed = 0;
    alGetSourcei(m_nSource, AL_BUFFERS_PROCESSED, &nProcessed);
    return nProcessed;
}

bool CVideoSoundOutput::IsPlaying()
{
    if (!m_bBuffersMade)
        return false;
    ALint nState = 0;
    alGetSourcei(m_nSource, AL_SOURCE_STATE, &nState);
    return nState == AL_PLAYING;
}

float CVideoSoundOutput::GetClock()
{
    std::lock_guard<std::mutex> Lock(m_ClockLock);
    if (Count() == 0)
        return m_fLastTimestamp.load();
    // The oldest queued buffer's time moves only when a buffer is taken back
    // (in steps of a buffer's length); the source's position inside its queue
    // gives the time in between.
    bool bPlaying = false;
    float fOffset = 0.0f;
    if (m_bBuffersMade)
    {
        ALint nState = 0;
        alGetSourcei(m_nSource, AL_SOURCE_STATE, &nState);
        bPlaying = nState == AL_PLAYING;
        if (nState == AL_PLAYING || nState == AL_PAUSED)
        {
            ALfloat fSeconds = 0.0f;
            alGetSourcef(m_nSource, AL_SEC_OFFSET, &fSeconds);
            if (alGetError() == AL_NO_ERROR && fSeconds > 0.0f)
                fOffset = fSeconds;
        }
    }
    // The offset counts from the start of the oldest buffer still queued. A front time of 2.0 with
    // offset 0.15 gives 2.15; once a 0.1 s buffer is taken back, 2.1 plus 0.05 gives the same.
    const float fHeard = Peek(0) + fOffset;
    // The position itself moves once per mixing period of the device (tens
    // of milliseconds): while it stands still the clock runs on with real
    // time, for at most a period's worth, and never goes back.
    const auto Now = std::chrono::steady_clock::now();
    if (fHeard != m_fHeardClock)
    {
        // A drop of more than half a second counts as a new start and resets the shown clock;
        // smaller ones are hidden by the max below.
        const bool bRewound = fHeard < m_fHeardClock - k_fClockRewind;
        m_fHeardClock = fHeard;
        m_HeardAt = Now;
        if (bRewound)
            m_fShownClock = fHeard;
    }
    float fClock = fHeard;
    // If the heard time stays at 12.30, the clock reads 12.34 after 40 ms and stops at 12.40; a
    // next heard time of 12.32 still shows the later value.
    if (bPlaying)
        fClock += std::min(std::chrono::duration<float>(Now - m_HeardAt).count(), k_fClockRunOn);
    m_fShownClock = std::max(m_fShownClock, fClock);
    return m_fShownClock;
}

void CVideoSoundOutput::SetVolume(float p_fVolume)
{
    m_fVolume = p_fVolume;
    if (m_bBuffersMade)
        alSourcef(m_nSource, AL_GAIN, std::clamp(p_fVolume, 0.0f, 100.0f) / 100.0f);
}

void CVideoSoundOutput::StopSource()
{
    if (m_bBuffersMade)
        alSourceStop(m_nSource);
}

void CVideoSoundOutput::Destroy()
{
    if (!m_bBuffersMade)
        return;
    alSourceStop(m_nSource);
    // The source goes first because OpenAL refuses to delete buffers that are still attached to
    // one.
    alDeleteSources(1, &m_nSource);
    alDeleteBuffers(k_nBufferCount, m_anBuffers);
    alGetError();
    m_bBuffersMade = false;
    m_nSource = 0xFFFFFFFFu;
    m_nQueued = 0;
    SQueue::Destroy();
}
