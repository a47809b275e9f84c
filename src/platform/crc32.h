#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 with the polynomial 0x04C11DB7, most significant bit first, no reflection
// and no final XOR; message bytes enter at the low end of the register. Inputs of
// fewer than 4 bytes leave the value unchanged.

// Start value of network frames and file digests.
constexpr uint32_t CRC32_START_VALUE = 0x5145424Cu;
// Crc32File's answer for a file that cannot be opened.
constexpr uint32_t CRC32_FILE_ERROR = 0xFFFFFFFFu;
constexpr int CRC32_FILE_CHUNK = 0x4000;

void Crc32BuildTable();
const uint32_t* Crc32GetTable();
uint32_t Crc32(const void* p_pData, size_t p_nLength, uint32_t p_nStart);
// The same register as Crc32, but every byte counts, however short the input: calls over
// consecutive runs of a message, of any lengths, chain to the message's value, which is
// Crc32's whenever the message has 4 bytes or more.
uint32_t Crc32Continue(const void* p_pData, size_t p_nLength, uint32_t p_nCrc);
// Copies p_nLength bytes (the ranges must not overlap) and returns Crc32Continue of them, in
// one pass that reads each source byte once.
uint32_t Crc32Copy(void* p_pDestination, const void* p_pSource, size_t p_nLength, uint32_t p_nCrc);

// Crc32Continue over consecutive runs of one message, kept up run by run: where the carry-less
// multiply path is in use the folding carries from run to run (bytes short of a 64-byte block
// wait for the next run), so a message cut into many runs costs about what one call over it
// costs. Value() is Crc32Continue of every byte added so far, chained from the start value.
class CCrc32Stream
{
  public:
    explicit CCrc32Stream(uint32_t p_nStart = 0);
    void Add(const void* p_pData, size_t p_nLength);
    // Copies p_nLength bytes (the ranges must not overlap) and adds them, in one pass.
    void Copy(void* p_pDestination, const void* p_pSource, size_t p_nLength);
    uint32_t Value() const;

  private:
    void Take(const uint8_t* p_pBytes, uint8_t* p_pCopy, size_t p_nLength);
    void Fold(const uint8_t* p_pBytes, uint8_t* p_pCopy, size_t p_nLength);

    uint32_t m_nCrc;             // the register, while no block is folded (always, on the table path)
    bool m_bClmul;
    bool m_bFolding = false;     // m_anAcc holds the folded blocks (m_nCrc went into the first)
    uint32_t m_nPending = 0;     // bytes in m_aPending, short of a block
    alignas(16) uint64_t m_anAcc[8] = {};
    uint8_t m_aPending[64] = {};
};

// Allows or forbids the carry-less multiply path (on by default where the CPU has it); returns
// whether it is now in use. The digests are the same either way.
bool Crc32SetAcceleration(bool p_bAllow);
uint32_t Crc32File(const char* p_pszPath);
