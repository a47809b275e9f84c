/*
 * Computes a 32-bit CRC, most significant bit first, over a memory block or a whole file, with a
 * 256-entry table built on first use. Crc32 takes the running value as its start, so Crc32File can
 * carry the checksum from chunk to chunk.
 */
#include "network/crc32.h"

#include "platform/zun_file.h"

#include <memory>
#include <mutex>

namespace
{
uint32_t s_anCrcTable[256];
std::once_flag s_CrcTableBuilt;

void BuildTable()
{
    for (uint32_t i = 0; i < 256; ++i)
    {
        // The index sits in the top eight bits because bits leave the register from the top: i = 1
        // starts as 0x01000000 and ends, after eight shifts, as 0x04C11DB7.
        uint32_t r = i << 24;
        for (int b = 0; b < 8; ++b)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        s_anCrcTable[i] = r;
    }
}
} // namespace

void Crc32BuildTable()
{
    // Threads that race here wait until the table is complete.
    std::call_once(s_CrcTableBuilt, BuildTable);
}

const uint32_t* Crc32GetTable()
{
    Crc32BuildTable();
    return s_anCrcTable;
}

uint32_t Crc32(const void* p_pData, size_t p_nLength, uint32_t p_nStart)
{
    Crc32BuildTable();
    if (!p_pData || p_nLength < 4)
        return p_nStart;
    const uint8_t* l_pBytes = static_cast<const uint8_t*>(p_pData);
    uint32_t l_nCrc = p_nStart;
    for (size_t i = 0; i < p_nLength; ++i)
        l_nCrc = ((l_nCrc << 8) | l_pBytes[i]) ^ s_anCrcTable[l_nCrc >> 24];
    return l_nCrc;
}

uint32_t Crc32File(const char* p_pszPath)
{
    if (!p_pszPath)
        return CRC32_FILE_ERROR;
    CZunFile l_File;
    if (!l_File.Open(p_pszPath, e_ZunFileRead | e_ZunFileBinary, false))
        return CRC32_FILE_ERROR;
    std::unique_ptr<uint8_t[]> l_pBuffer = std::make_unique<uint8_t[]>(CRC32_FILE_CHUNK);
    uint32_t l_nCrc = CRC32_START_VALUE;
    for (;;)
    {
        // Always a full chunk: a short read before the end must not shrink later chunks.
        const size_t l_nRead = l_File.ReadBytes(l_pBuffer.get(), CRC32_FILE_CHUNK);
        if (l_nRead == 0)
            break;
        l_nCrc = Crc32(l_pBuffer.get(), l_nRead, l_nCrc);
    }
    l_File.Close();
    return l_nCrc;
}
