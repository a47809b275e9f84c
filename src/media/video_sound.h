// The sound of a video: one OpenAL source fed with a ring of buffers, in the
// audio context the sound manager opened. The timestamps of the queued
// buffers give the video its clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "media/video_queue.h"

class CVideoSoundOutput : public SQueue<float, LockingPolicyMutex>
{
public:
    static constexpr int32_t k_nBufferCount = 10;

    CVideoSoundOutput() = default;
    ~CVideoSoundOutput() override { Destroy(); }

    // Makes the buffers and the source; false when OpenAL has no current
    // context or refuses them (the video then plays without sound).
    bool Init(int32_t p_nBufferCount);
    // Chooses the OpenAL format by name; false when the depth or channel
    // count has none.
    bool SetFormat(int32_t p_nBits, int32_t p_nChannels, int32_t p_nSampleRate);
    bool HasFormat() const { return m_nFormat != 0; }
    bool HasFreeBuffer();
    void Queue(const void* p_pData, int32_t p_nBytes, float p_fTimestamp);
    void PlayIfStopped();
    void UnqueueOne();
    int32_t GetProcessedCount();
    bool IsPlaying();
    // Buffers queued to the source and not taken back yet.
    int32_t GetQueuedCount() const { return Count(); }
    // The time being heard: the oldest queued buffer's time plus the source's
    // position in its queue, run on with real time between the device's
    // mixing periods; it never goes back unless the sound starts over.
    float GetClock();
    // The volume in percent (0..100); applied as a gain of percent / 100, also
    // when it was given before the source existed.
    void SetVolume(float p_fVolume);
    // Stops the source: every queued buffer counts as processed afterwards.
    void StopSource();
    void Destroy();

    int32_t m_nBufferCountWanted = k_nBufferCount;
    int32_t m_nSampleRate = 0;
    int32_t m_nFormat = 0;
    int32_t m_nQueued = 0;
    float m_fVolume = 100.0f;
    std::atomic<float> m_fLastTimestamp{0.0f}; // written by the audio worker, read by the game thread
    uint32_t m_nSource = 0xFFFFFFFFu; // none
    uint32_t m_anBuffers[k_nBufferCount] = {};
    bool m_bBuffersMade = false;
    std::mutex m_ClockLock; // a buffer's unqueue and its time's pop, against GetClock
    // GetClock's smoothing (the game thread's).
    static constexpr float k_fClockRunOn = 0.1f;
    static constexpr float k_fClockRewind = 0.5f;
    float m_fHeardClock = -1.0f;
    float m_fShownClock = -1.0e30f;
    std::chrono::steady_clock::time_point m_HeardAt;
};
