// Sound manager update time per frame with 200 active 3D sounds spread
// around the listener, on the recording back end (no device time counted).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/game_settings.h"
#include "media/audio_backend.h"
#include "media/fake_audio_backend.h"
#include "media/play_sound.h"
#include "media/sound_bank.h"
#include "media/sound_controller.h"
#include "media/sound_manager.h"
#include "media/sound_resource.h"

namespace
{
// Writes the lowest byte first, so the image is little-endian whatever the host: 22050 (0x5622)
// becomes 22 56 00 00.
void PutU32(std::vector<uint8_t>& p_rOut, uint32_t p_nValue)
{
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(static_cast<uint8_t>(p_nValue >> (8 * i)));
}

// A bank of one 1 s mono item.
std::vector<uint8_t> OneItemBank()
{
    std::vector<uint8_t> aOut = {'R', 'K', 'E', 'T'};
    PutU32(aOut, 0);
    PutU32(aOut, 0x01234567);
    aOut.insert(aOut.end(), 12, 0);
    PutU32(aOut, 0);
    PutU32(aOut, 0);
    PutU32(aOut, 1);
    aOut.insert(aOut.end(), 20, 0);
    // One second: 22050 samples of 2 bytes make 44100 bytes.
    const uint32_t nData = 44100;
    PutU32(aOut, 16 + nData);
    aOut.insert(aOut.end(), {'S', 'N', 'D', ' '});
    PutU32(aOut, nData);
    PutU32(aOut, 22050);
    PutU32(aOut, 16);
    PutU32(aOut, 1);
    aOut.insert(aOut.end(), nData, 0);
    return aOut;
}
} // namespace

static void BM_SoundManagerUpdate200Voices3D(benchmark::State& p_rState)
{
    SetAudioBackendFactory(&CreateFakeAudioBackend);
    CGameSettings sSettings;
    sSettings.m_nSoundEnabled = 1;
    CSoundManager sManager;
    sManager.Init(SSoundOptions());
    sManager.CreatePools(200, 4);
    CVantorDefaultSoundController sController(-1);
    sManager.OpenDevice();
    sManager.m_bEnabled = 1;
    sManager.GetListener(0)->m_bWantedActive = 1;
    const std::vector<uint8_t> aBank = OneItemBank();
    LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 0);
    for (int i = 0; i < 200; ++i)
    {
        // A grid of 20 by 10 at 150 units: x runs from -1500 to 1350 and z from -700 to 650. Sound
        // 25 stands at x = -750, z = -550.
        const float v[3] = {static_cast<float>((i % 20) * 150 - 1500), 0.0f, static_cast<float>((i / 20) * 150 - 700)};
        PlayGameSoundAtLooped(0, nullptr, 300.0f, 1.0f, 1.0f, -1.0f, v, 1.5f);
    }
    // The listener walks so that priorities and slots keep changing.
    float fX = 0.0f;
    for (auto _ : p_rState)
    {
        // Goes up 25 a frame and jumps back once past the limit: 1500, 1525, then -1500.
        fX = fX > 1500.0f ? -1500.0f : fX + 25.0f;
        sManager.GetListener(0)->m_vPosition[0] = fX;
        sManager.Update(1.0f / 60.0f);
    }
    // Read after the loop, so it shows the slots of the last update, not an average.
    p_rState.counters["busy_slots"] = static_cast<double>(sManager.m_nBusySlots);
    FreeAllSoundBanks();
    // sSettings is a local, so the global must not keep pointing at it. The manager and its
    // controller are destroyed after this, with the pointer already null.
    g_pGameSettings = nullptr;
    SetAudioBackendFactory(nullptr);
}
BENCHMARK(BM_SoundManagerUpdate200Voices3D);
