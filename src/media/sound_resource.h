// Sound resources: the type-0 items of the resource banks, each turned into
// one back-end sample buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct SWaveFormat
{
    uint16_t m_nFormatTag = 1; // PCM
    uint16_t m_nChannels = 0;
    uint32_t m_nSamplesPerSec = 0;
    uint32_t m_nAvgBytesPerSec = 0; // rate x block align
    uint16_t m_nBlockAlign = 0;     // channels x bits / 8
    uint16_t m_nBitsPerSample = 0;
    uint16_t m_nSize = 18;
};

struct SSoundResource
{
    SWaveFormat m_Format;
    int32_t m_nDataSize = 0; // bytes of 16-bit samples held by the back end
    int32_t m_nBuffer = -1;  // back-end buffer index
    int32_t m_nRefCount = 0; // voices bound to it
};

// Sound item of a resource bank (little-endian): the 8-byte item header
// (byte size, tag), then data size, sample rate, bits per sample and channel
// count (u32 each), then the interleaved PCM data.
constexpr size_t k_nSoundItemHeaderSize = 8;
constexpr size_t k_nSoundItemFieldsSize = 16;
constexpr uint32_t k_nSoundItemMaxChannels = 8;
constexpr uint32_t k_nSoundItemMaxRate = 192000;

// Reads one sound item from p_pData (p_nSize bytes available) and makes its
// resource and back-end buffer. Every header field is checked against what
// is there: a bad item is reported and gives null. p_pnItemSize receives the
// whole item's size when its header could be read (0 otherwise), so that a
// reader can go on with the next item.
SSoundResource* ReadSoundItem(const uint8_t* p_pData, size_t p_nSize, size_t* p_pnItemSize);
// The same from an item's payload (what follows its 8-byte header), as the
// resource banks hand it over.
SSoundResource* ReadSoundPayload(const uint8_t* p_pFields, size_t p_nSize);
// Stops every device voice that plays it, frees its buffer and the record.
void FreeSoundItem(SSoundResource* p_pResource);
// Bank end hook: with a sound manager, stops every back-end sound.
void EndSoundBank();
