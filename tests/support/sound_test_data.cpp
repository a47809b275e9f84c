/*
 * Builds sound bank images in memory and measures WAV files, so that a test can make a sound and
 * check a recording. MakeToneItem fills an item spec with samples and MakeSoundBankImage wraps
 * such specs in bank and item headers. ReadWavFile turns a file into interleaved floats in an
 * SWavData, which ChannelRms and FirstSoundTime then scan frame by frame. Multi-byte values are
 * put together byte by byte, low byte first, so the host's byte order doesn't matter.
 */
#include "support/sound_test_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
void PutU32(std::vector<uint8_t>& p_rOut, uint32_t p_nValue)
{
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(static_cast<uint8_t>(p_nValue >> (8 * i)));
}

// Does no bounds check: the caller makes sure that p_nAt + 4 bytes exist.
uint32_t GetU32(const std::vector<uint8_t>& p_rData, size_t p_nAt)
{
    return static_cast<uint32_t>(p_rData[p_nAt]) | (static_cast<uint32_t>(p_rData[p_nAt + 1]) << 8) |
           (static_cast<uint32_t>(p_rData[p_nAt + 2]) << 16) | (static_cast<uint32_t>(p_rData[p_nAt + 3]) << 24);
}

uint16_t GetU16(const std::vector<uint8_t>& p_rData, size_t p_nAt)
{
    return static_cast<uint16_t>(p_rData[p_nAt] | (p_rData[p_nAt + 1] << 8));
}
} // namespace

// The frame count is cut to a whole number: 0.5 s at 22050 Hz gives 11025 frames and so 22050 data
// bytes. Bits and channels keep the spec's defaults, which match the mono 16-bit samples written
// here.
SSoundItemSpec MakeToneItem(double p_dSeconds, double p_dFrequency, uint32_t p_nRate)
{
    SSoundItemSpec sItem;
    sItem.m_nRate = p_nRate;
    const int nFrames = static_cast<int>(p_dSeconds * p_nRate);
    for (int i = 0; i < nFrames; ++i)
    {
        // The peak of 12000 stays well inside the int16_t range, so nothing clips; read back as a
        // float it is about 0.37.
        const auto nSample = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * p_dFrequency * i / p_nRate)));
        sItem.m_aData.push_back(static_cast<uint8_t>(nSample & 0xFF));
        sItem.m_aData.push_back(static_cast<uint8_t>((nSample >> 8) & 0xFF));
    }
    sItem.m_nDataSize = static_cast<uint32_t>(sItem.m_aData.size());
    return sItem;
}

// The bank header takes 56 bytes, with the bank number at offset 13 and the item count at offset
// 32. The items follow directly, with no padding between them.
std::vector<uint8_t> MakeSoundBankImage(const std::vector<SSoundItemSpec>& p_rItems, int p_nBank)
{
    std::vector<uint8_t> aOut = {'R', 'K', 'E', 'T'};
    PutU32(aOut, 0);
    PutU32(aOut, 0x01234567);
    aOut.push_back(0);
    aOut.push_back(static_cast<uint8_t>(p_nBank));
    aOut.insert(aOut.end(), 10, 0);
    PutU32(aOut, 0);
    PutU32(aOut, 0);
    PutU32(aOut, static_cast<uint32_t>(p_rItems.size()));
    for (int i = 0; i < 3; ++i)
        PutU32(aOut, 0);
    aOut.insert(aOut.end(), 8, 0);
    for (const SSoundItemSpec& rItem : p_rItems)
    {
        // Counts the four 32-bit fields after the tag plus the bytes really present, but not this
        // word or the tag: 100 data bytes give 116.
        PutU32(aOut, static_cast<uint32_t>(16 + rItem.m_aData.size()));
        aOut.insert(aOut.end(), {'S', 'N', 'D', ' '});
        // Comes from the spec and not from the vector's size, so a test can make the header
        // disagree with the data.
        PutU32(aOut, rItem.m_nDataSize);
        PutU32(aOut, rItem.m_nRate);
        PutU32(aOut, rItem.m_nBits);
        PutU32(aOut, rItem.m_nChannels);
        aOut.insert(aOut.end(), rItem.m_aData.begin(), rItem.m_aData.end());
    }
    return aOut;
}

// Walks the RIFF chunks and stops at the first data chunk. Samples are appended, so p_rOut should
// come in empty; after a false result it may already hold channels and rate.
bool ReadWavFile(const std::string& p_sPath, SWavData& p_rOut)
{
    FILE* pFile = std::fopen(p_sPath.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    std::vector<uint8_t> aData;
    uint8_t aChunk[65536];
    size_t nRead = 0;
    while ((nRead = std::fread(aChunk, 1, sizeof(aChunk), pFile)) > 0)
        aData.insert(aData.end(), aChunk, aChunk + nRead);
    std::fclose(pFile);
    if (aData.size() < 12 || std::memcmp(aData.data(), "RIFF", 4) != 0 || std::memcmp(aData.data() + 8, "WAVE", 4) != 0)
        return false;
    int nFormat = 0;
    int nBits = 0;
    size_t nAt = 12;
    while (nAt + 8 <= aData.size())
    {
        const uint32_t nSize = GetU32(aData, nAt + 4);
        const size_t nBody = nAt + 8;
        if (std::memcmp(aData.data() + nAt, "fmt ", 4) == 0 && nBody + 16 <= aData.size())
        {
            nFormat = GetU16(aData, nBody);
            p_rOut.m_nChannels = GetU16(aData, nBody + 2);
            p_rOut.m_nRate = static_cast<int>(GetU32(aData, nBody + 4));
            nBits = GetU16(aData, nBody + 14);
            if (nFormat == 0xFFFE && nBody + 26 <= aData.size())
                nFormat = GetU16(aData, nBody + 24); // sub-format GUID's first word
        }
        else if (std::memcmp(aData.data() + nAt, "data", 4) == 0)
        {
            // The wave output may leave the size unset until the device closes.
            size_t nEnd = nSize == 0 || nBody + nSize > aData.size() ? aData.size() : nBody + nSize;
            // The format is known only if the "fmt " chunk came earlier; otherwise both values are
            // still 0 and the file is refused. A partial sample at the end is left out.
            if (nFormat == 1 && nBits == 16)
                for (size_t i = nBody; i + 2 <= nEnd; i += 2)
                    p_rOut.m_aSamples.push_back(static_cast<int16_t>(GetU16(aData, i)) / 32768.0f);
            else if (nFormat == 3 && nBits == 32)
                for (size_t i = nBody; i + 4 <= nEnd; i += 4)
                {
                    const uint32_t nWord = GetU32(aData, i);
                    float fValue;
                    // Copies the bit pattern; a cast would convert the integer's value instead.
                    std::memcpy(&fValue, &nWord, sizeof(fValue));
                    p_rOut.m_aSamples.push_back(fValue);
                }
            else
                return false;
            return p_rOut.m_nChannels > 0;
        }
        // RIFF chunks are padded to an even length that the size leaves out: a body of 5 bytes
        // moves on by 6.
        nAt = nBody + nSize + (nSize & 1);
    }
    return false;
}

// The window is clamped to the recording, and an empty one gives 0. p_nChannel must be below the
// channel count, as it goes straight into the sample index.
float ChannelRms(const SWavData& p_rWav, int p_nChannel, float p_fFrom, float p_fTo)
{
    const int nFrom = std::max(0, static_cast<int>(p_fFrom * p_rWav.m_nRate));
    const int nTo = std::min(p_rWav.Frames(), static_cast<int>(p_fTo * p_rWav.m_nRate));
    if (nTo <= nFrom)
        return 0.0f;
    double dSum = 0.0;
    for (int i = nFrom; i < nTo; ++i)
    {
        const float fValue = p_rWav.m_aSamples[static_cast<size_t>(i) * p_rWav.m_nChannels + p_nChannel];
        dSum += static_cast<double>(fValue) * fValue;
    }
    return static_cast<float>(std::sqrt(dSum / (nTo - nFrom)));
}

// A frame counts as soon as one of its channels is strictly above the level in either direction.
// At 22050 Hz, frame 2205 gives 0.1 s.
float FirstSoundTime(const SWavData& p_rWav, float p_fLevel)
{
    for (int i = 0; i < p_rWav.Frames(); ++i)
        for (int c = 0; c < p_rWav.m_nChannels; ++c)
            if (std::fabs(p_rWav.m_aSamples[static_cast<size_t>(i) * p_rWav.m_nChannels + c]) > p_fLevel)
                return static_cast<float>(i) / p_rWav.m_nRate;
    return -1.0f;
}
