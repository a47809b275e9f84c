/*
 * Turns sound items from a resource bank into back-end sample buffers and takes them down again.
 * ReadSoundItem checks the item header and passes the rest to ReadSoundPayload, which checks the
 * four fields, converts the samples to 16 bits and loads them into a buffer. FreeSoundItem
 * reverses this: it stops the playback, releases the buffer and detaches the voices before the
 * record goes. All of it works through the global sound manager, which also keeps the running
 * total of loaded bytes.
 */
#include "media/sound_resource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/sound_manager.h"
#include "platform/log.h"

namespace
{
// Built byte by byte, so neither the host's byte order nor the alignment of p_pData matters: 44 AC
// 00 00 (hex) gives 44100.
uint32_t ReadU32(const uint8_t* p_pData)
{
    return static_cast<uint32_t>(p_pData[0]) | (static_cast<uint32_t>(p_pData[1]) << 8) |
           (static_cast<uint32_t>(p_pData[2]) << 16) | (static_cast<uint32_t>(p_pData[3]) << 24);
}

void ReportBadItem(const char* p_szWhat, uint32_t p_nValue)
{
    ErrorBox("Sound item refused: %s (%u)", p_szWhat, p_nValue);
    LogPrint("Sound item refused: %s (%u)", p_szWhat, p_nValue);
}
} // namespace

SSoundResource* ReadSoundItem(const uint8_t* p_pData, size_t p_nSize, size_t* p_pnItemSize)
{
    // Zeroed first, so that every early return leaves the caller with "no next item".
    if (p_pnItemSize != nullptr)
        *p_pnItemSize = 0;
    if (p_pData == nullptr || p_nSize < k_nSoundItemHeaderSize)
    {
        ReportBadItem("item header past the end of the file", static_cast<uint32_t>(p_nSize));
        return nullptr;
    }
    const uint32_t nItemSize = ReadU32(p_pData);
    // The subtraction cannot wrap, since the size was checked against the header just above.
    if (nItemSize > p_nSize - k_nSoundItemHeaderSize)
    {
        ReportBadItem("item size past the end of the file", nItemSize);
        return nullptr;
    }
    // Set before the payload is looked at, so a reader can step over a refused item: a payload of
    // 100 bytes gives 108.
    if (p_pnItemSize != nullptr)
        *p_pnItemSize = k_nSoundItemHeaderSize + nItemSize;
    return ReadSoundPayload(p_pData + k_nSoundItemHeaderSize, nItemSize);
}

SSoundResource* ReadSoundPayload(const uint8_t* p_pFields, size_t p_nSize)
{
    if (p_pFields == nullptr || p_nSize < k_nSoundItemFieldsSize)
    {
        ReportBadItem("item too short for its header", static_cast<uint32_t>(p_nSize));
        return nullptr;
    }
    const uint32_t nItemSize = static_cast<uint32_t>(std::min<size_t>(p_nSize, UINT32_MAX));
    const uint8_t* pFields = p_pFields;
    const uint32_t nDataSize = ReadU32(pFields);
    const uint32_t nRate = ReadU32(pFields + 4);
    const uint32_t nBits = ReadU32(pFields + 8);
    const uint32_t nChannels = ReadU32(pFields + 12);
    // Both sizes are at least 16 here, so the subtraction cannot wrap either.
    if (nDataSize > nItemSize - k_nSoundItemFieldsSize)
    {
        ReportBadItem("sample data runs past the item", nDataSize);
        return nullptr;
    }
    if (nChannels < 1 || nChannels > k_nSoundItemMaxChannels)
    {
        ReportBadItem("channel count", nChannels);
        return nullptr;
    }
    if (nRate == 0 || nRate > k_nSoundItemMaxRate)
    {
        ReportBadItem("sample rate", nRate);
        return nullptr;
    }
    if (nBits != 8 && nBits != 16)
    {
        ReportBadItem("bits per sample", nBits);
        return nullptr;
    }
    // Bytes of one frame over all channels: 16-bit stereo gives 4, so 10 bytes of data are refused
    // because they end inside a frame.
    const uint32_t nBlock = nChannels * nBits / 8;
    if (nDataSize == 0 || nDataSize % nBlock != 0)
    {
        ReportBadItem("sample data size", nDataSize);
        return nullptr;
    }
    // Null without a report: the item is good, there is just no back end to hold it.
    if (g_pSoundManager == nullptr || g_pSoundManager->GetDevice() == nullptr ||
        g_pSoundManager->GetDevice()->GetBackend() == nullptr)
        return nullptr;

    // The back end takes 16-bit samples: 8-bit data (unsigned) is widened.
    const uint8_t* pSamples = pFields + k_nSoundItemFieldsSize;
    // Counts samples over all channels, not frames.
    const size_t nSampleCount = nBits == 16 ? nDataSize / 2 : nDataSize;
    std::vector<int16_t> aSamples(nSampleCount);
    // Unsigned 8-bit data has its silence at 128, so 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    if (nBits == 16)
        for (size_t i = 0; i < nSampleCount; ++i)
            aSamples[i] = static_cast<int16_t>(static_cast<uint16_t>(pSamples[2 * i] | (pSamples[2 * i + 1] << 8)));
    else
        for (size_t i = 0; i < nSampleCount; ++i)
            aSamples[i] = static_cast<int16_t>((static_cast<int>(pSamples[i]) - 128) * 256);

    auto* pResource = new SSoundResource();
    pResource->m_Format.m_nFormatTag = 1;
    pResource->m_Format.m_nChannels = static_cast<uint16_t>(nChannels);
    pResource->m_Format.m_nSamplesPerSec = nRate;
    // The format describes the widened samples handed to the back end, not the item's own bit
    // depth.
    pResource->m_Format.m_nBitsPerSample = 16;
    pResource->m_Format.m_nBlockAlign = static_cast<uint16_t>(nChannels * 2);
    pResource->m_Format.m_nAvgBytesPerSec = nRate * nChannels * 2;
    pResource->m_nDataSize = static_cast<int32_t>(nSampleCount * 2);
    pResource->m_nBuffer = g_pSoundManager->GetDevice()->GetBackend()->LoadBuffer(
        aSamples.data(), nSampleCount, static_cast<int>(nChannels), static_cast<int>(nRate));
    // A negative index means no buffer was made; the record goes before the byte total is touched.
    if (pResource->m_nBuffer < 0)
    {
        ErrorBox("Sound item refused: every sound buffer is in use (%d)", CAudioBackend::k_nBufferCount);
        LogPrint("Sound item refused: every sound buffer is in use (%d)", CAudioBackend::k_nBufferCount);
        delete pResource;
        return nullptr;
    }
    g_pSoundManager->m_nLoadedSampleBytes += pResource->m_nDataSize;
    return pResource;
}

void FreeSoundItem(SSoundResource* p_pResource)
{
    if (p_pResource == nullptr)
        return;
    if (g_pSoundManager != nullptr)
    {
        g_pSoundManager->m_nLoadedSampleBytes -= p_pResource->m_nDataSize;
        if (CAudioDevice* pDevice = g_pSoundManager->GetDevice(); pDevice != nullptr)
        {
            // Device voices stop before the buffer is freed, so none is left playing from it.
            pDevice->StopVoicesOf(p_pResource);
            if (pDevice->GetBackend() != nullptr)
                pDevice->GetBackend()->FreeBuffer(p_pResource->m_nBuffer);
        }
        // Voices still bound to it forget it (they end at the next update).
        if (p_pResource->m_nRefCount > 0 && g_pSoundManager->m_pVoices)
            for (int i = 0; i < g_pSoundManager->m_nVoiceCount; ++i)
            {
                SSoundVoice& rVoice = g_pSoundManager->m_pVoices[i];
                if (rVoice.m_pData == p_pResource)
                {
                    // Cleared before the delete below, so no voice keeps a pointer to freed
                    // memory.
                    rVoice.m_pData = nullptr;
                    rVoice.m_bEnabled = 0;
                }
            }
    }
    delete p_pResource;
}

void EndSoundBank()
{
    if (g_pSoundManager != nullptr && g_pSoundManager->GetDevice() != nullptr)
        g_pSoundManager->GetDevice()->StopAllBackendSounds();
}
