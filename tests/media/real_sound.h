// The game's sound set-up on the real (SFML) back end for the audio tests,
// with OpenAL Soft's null output or its wave-file output chosen before the
// first audio object of the process exists.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "sound_switch.h"
#include "media/game_sound.h"
#include "media/play_sound.h"
#include "media/sound_bank.h"
#include "media/sound_controller.h"
#include "media/sound_manager.h"
#include "media/sound_view.h"
#include "support/sound_test_data.h"

namespace RealSoundTest
{
// OpenAL reads its configuration once per process: a test that needs its own
// output must be the first audio user of its process (ctest runs each test
// in a process of its own).
inline bool& AudioUsed()
{
    static bool s_bUsed = false;
    return s_bUsed;
}

inline bool UseNullOutput()
{
    if (AudioUsed())
        return true; // whatever this process opened first
    AudioUsed() = true;
    setenv("ALSOFT_DRIVERS", "null", 1);
    return true;
}

// Returns the WAV path, or empty when this process already opened audio.
inline std::string UseWaveOutput(const char* p_szName)
{
    if (AudioUsed())
        return std::string();
    AudioUsed() = true;
    const std::string sPath = std::string("/tmp/qelbrin_wave_") + p_szName + "_" + std::to_string(getpid()) + ".wav";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", QELBRIN_SOURCE_DIR "/tests/media/alsoft-wave.conf", 1);
    setenv("WAVEOUT", sPath.c_str(), 1);
    return sPath;
}

// The game's sound start-up on the SFML back end (InitGameSound), with the
// built sound bank and music, stepped in real time.
class CRealSound
{
public:
    CRealSound()
    {
        SetAudioBackendFactory(nullptr);
        ResetSoundViews();
        m_pSettings = new STestSoundSettings();
        UseTestSoundSettings(m_pSettings);
        InitGameSound(SSoundOptions(), true);
        LoadGameSounds();
        m_Start = std::chrono::steady_clock::now();
    }
    ~CRealSound() { Close(); }
    // Ends every audio object: the wave output is complete afterwards.
    void Close()
    {
        if (m_pSettings == nullptr)
            return;
        ShutdownGameSound();
        delete m_pSettings;
        m_pSettings = nullptr;
        UseTestSoundSettings(nullptr);
    }
    CSoundManager& Manager() { return *g_pSoundManager; }
    // Seconds since the device opened (the wave file's time, roughly).
    float Now() const
    {
        return std::chrono::duration<float>(std::chrono::steady_clock::now() - m_Start).count();
    }
    // Runs frames for a while; p_rFrame runs after each manager update.
    void RunFor(float p_fSeconds, const std::function<void(float)>& p_rFrame = {})
    {
        const float fEnd = Now() + p_fSeconds;
        float fLast = Now();
        while (Now() < fEnd)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const float fNow = Now();
            const float fDt = fNow - fLast;
            fLast = fNow;
            UpdateGameSound(1, fDt);
            if (p_rFrame)
                p_rFrame(fDt);
        }
    }

private:
    STestSoundSettings* m_pSettings = nullptr;
    std::chrono::steady_clock::time_point m_Start;
};
} // namespace RealSoundTest
