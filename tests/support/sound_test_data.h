// Test writers for sound data: sound bank images with type-0 items (valid or
// deliberately broken), and a reader of the WAV files OpenAL's wave output
// writes, with per-channel RMS over time windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SSoundItemSpec
{
    uint32_t m_nDataSize = 0; // as written in the header
    uint32_t m_nRate = 22050;
    uint32_t m_nBits = 16;
    uint32_t m_nChannels = 1;
    std::vector<uint8_t> m_aData; // the bytes actually written
};

// A mono 16-bit tone item of the given length.
SSoundItemSpec MakeToneItem(double p_dSeconds, double p_dFrequency = 440.0, uint32_t p_nRate = 22050);
// A bank image of bank p_nBank with these type-0 items.
std::vector<uint8_t> MakeSoundBankImage(const std::vector<SSoundItemSpec>& p_rItems, int p_nBank = 0);

struct SWavData
{
    int m_nChannels = 0;
    int m_nRate = 0;
    std::vector<float> m_aSamples; // interleaved, -1..1
    int Frames() const { return m_nChannels > 0 ? static_cast<int>(m_aSamples.size()) / m_nChannels : 0; }
};

// Reads 16-bit PCM or 32-bit float WAV files (also the extensible format).
bool ReadWavFile(const std::string& p_sPath, SWavData& p_rOut);
// RMS of one channel over [p_fFrom, p_fTo) seconds.
float ChannelRms(const SWavData& p_rWav, int p_nChannel, float p_fFrom, float p_fTo);
// Seconds from the start to the first frame louder than p_fLevel (-1: none).
float FirstSoundTime(const SWavData& p_rWav, float p_fLevel);
