/*
 * Parses texture bundles and converts replay files and their input records between bytes and
 * structures. Everything works on memory buffers in little-endian order. The two file readers
 * check stored counts and sizes against the buffer before using them, and explain a refusal in
 * p_rWhy. Replay data passes through two layers: ReadReplayFile and MakeReplayFile handle the
 * count and the raw records, while EncodeReplayInput and DecodeReplayInput handle the contents of
 * one record.
 */
#include "app/level_files.h"

#include <cstring>

#include "input/key_index.h"

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& r, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        r.push_back(uint8_t(n >> (8 * i)));
}
} // namespace

bool ReadTextureBundle(const uint8_t* p_pData, size_t p_nSize, std::vector<SBundleTexture>& p_rOut,
                       std::string& p_rWhy)
{
    p_rOut.clear();
    if (p_pData == nullptr || p_nSize < kBundleHeaderSize)
    {
        p_rWhy = "header cut short (" + std::to_string(p_nSize) + " bytes)";
        return false;
    }
    // Held in 64 bits so that a huge count cannot wrap the table size and slip under the check
    // below.
    const uint64_t nCount = ReadU32(p_pData + 4);
    const uint64_t nTableEnd = kBundleHeaderSize + nCount * kBundleEntrySize;
    if (nTableEnd > p_nSize)
    {
        p_rWhy = std::to_string(nCount) + " entries pass the end of the file (" + std::to_string(p_nSize) + " bytes)";
        return false;
    }
    // No offsets are stored: the textures follow the table back to back. Sizes of 100 and 50 put
    // the third texture 150 bytes after the table's end.
    uint64_t nOffset = nTableEnd;
    for (uint64_t n = 0; n < nCount; ++n)
    {
        const uint8_t* pEntry = p_pData + kBundleHeaderSize + n * kBundleEntrySize;
        const char* pszPath = reinterpret_cast<const char*>(pEntry);
        // The path field may lack a terminator, so the length stops one byte before the field's
        // end.
        const size_t nLength = strnlen(pszPath, kBundlePathSize - 1);
        const uint32_t nSize = ReadU32(pEntry + kBundlePathSize);
        // On this failure the entries already accepted stay in p_rOut, so the caller must check
        // the result.
        if (nOffset + nSize > p_nSize)
        {
            p_rWhy = "entry " + std::to_string(n) + " (" + std::to_string(nSize) + " bytes) passes the end of the file";
            return false;
        }
        const std::string sPath(pszPath, nLength);
        // Both separators count: "tex\wall.dds" and "tex/wall.dds" both give "wall.dds". A path
        // without one is kept whole.
        const size_t nCut = sPath.find_last_of("/\\");
        SBundleTexture sTexture;
        sTexture.m_sName = nCut == std::string::npos ? sPath : sPath.substr(nCut + 1);
        sTexture.m_nOffset = size_t(nOffset);
        sTexture.m_nSize = nSize;
        p_rOut.push_back(std::move(sTexture));
        nOffset += nSize;
    }
    return true;
}

bool ReadReplayFile(const uint8_t* p_pData, size_t p_nSize, std::vector<uint8_t>& p_rRecords, uint32_t& p_rCount,
                    std::string& p_rWhy)
{
    p_rRecords.clear();
    p_rCount = 0;
    if (p_pData == nullptr || p_nSize < 4)
    {
        p_rWhy = "record count cut short";
        return false;
    }
    const uint32_t nStored = ReadU32(p_pData);
    // The division rounds down, so a partial record at the end is not counted.
    const uint64_t nWhole = (p_nSize - 4) / kReplayRecordSize;
    // The stored count is cut first to the limit, then to what the file holds. A count of 5 with 3
    // whole records returns those 3 records and false. If both cuts apply, p_rWhy gives the second
    // reason.
    uint64_t nTake = nStored;
    bool bGood = true;
    if (nTake > kReplayMaxRecords)
    {
        p_rWhy = std::to_string(nStored) + " records above the limit of " + std::to_string(kReplayMaxRecords);
        nTake = kReplayMaxRecords;
        bGood = false;
    }
    if (nTake > nWhole)
    {
        p_rWhy = std::to_string(nStored) + " records but " + std::to_string(nWhole) + " in the file";
        nTake = nWhole;
        bGood = false;
    }
    p_rCount = uint32_t(nTake);
    p_rRecords.assign(p_pData + 4, p_pData + 4 + nTake * kReplayRecordSize);
    return bGood;
}

std::vector<uint8_t> MakeReplayFile(const uint8_t* p_pRecords, uint32_t p_nCount)
{
    if (p_nCount > kReplayMaxRecords)
        p_nCount = kReplayMaxRecords;
    // Null records give a file of just the 4-byte count, set to 0.
    if (p_pRecords == nullptr)
        p_nCount = 0;
    std::vector<uint8_t> aOut;
    aOut.reserve(4 + p_nCount * kReplayRecordSize);
    PutU32(aOut, p_nCount);
    aOut.insert(aOut.end(), p_pRecords, p_pRecords + size_t(p_nCount) * kReplayRecordSize);
    return aOut;
}

// Fills 16 bytes: frame at 0, kind at 4, a zero at 5, code at 6 and the two deltas at 8 and 12.
// Values are not checked here; DecodeReplayInput does that.
void EncodeReplayInput(const SReplayInput& p_rInput, uint8_t* p_pRecord)
{
    auto Put = [&](size_t p_nAt, uint32_t p_nValue)
    {
        for (size_t i = 0; i < 4; ++i)
            p_pRecord[p_nAt + i] = uint8_t(p_nValue >> (8 * i));
    };
    Put(0, p_rInput.m_nFrame);
    p_pRecord[4] = p_rInput.m_nKind;
    p_pRecord[5] = 0;
    p_pRecord[6] = uint8_t(p_rInput.m_nCode);
    p_pRecord[7] = uint8_t(p_rInput.m_nCode >> 8);
    // A negative delta travels as its unsigned bit pattern: -1 becomes four 0xFF bytes, and the
    // decoder's cast restores it.
    Put(8, uint32_t(p_rInput.m_nDeltaX));
    Put(12, uint32_t(p_rInput.m_nDeltaY));
}

// p_rOut is filled before the checks, so it holds the raw values even when the result is false.
bool DecodeReplayInput(const uint8_t* p_pRecord, SReplayInput& p_rOut)
{
    p_rOut = SReplayInput();
    p_rOut.m_nFrame = ReadU32(p_pRecord);
    p_rOut.m_nKind = p_pRecord[4];
    p_rOut.m_nCode = uint16_t(p_pRecord[6] | (p_pRecord[7] << 8));
    p_rOut.m_nDeltaX = int32_t(ReadU32(p_pRecord + 8));
    p_rOut.m_nDeltaY = int32_t(ReadU32(p_pRecord + 12));
    const bool bMove = p_rOut.m_nKind == e_ReplayMouseMove;
    // This range test relies on key down being the lowest kind and mouse move the highest.
    if (p_pRecord[5] != 0 || p_rOut.m_nKind < e_ReplayKeyDown || p_rOut.m_nKind > e_ReplayMouseMove)
        return false;
    if ((p_rOut.m_nKind == e_ReplayKeyDown || p_rOut.m_nKind == e_ReplayKeyUp) &&
        p_rOut.m_nCode >= e_KeyIndexNone)
        return false;
    // Button codes run from 0 to 4.
    if ((p_rOut.m_nKind == e_ReplayButtonDown || p_rOut.m_nKind == e_ReplayButtonUp) && p_rOut.m_nCode > 4)
        return false;
    // Fields a kind does not use must be zero: a move has no code and both deltas within the
    // limit, while keys and buttons have no deltas.
    if (bMove ? (p_rOut.m_nCode != 0 || p_rOut.m_nDeltaX < -kReplayMaxMouseMove ||
                 p_rOut.m_nDeltaX > kReplayMaxMouseMove || p_rOut.m_nDeltaY < -kReplayMaxMouseMove ||
                 p_rOut.m_nDeltaY > kReplayMaxMouseMove)
              : (p_rOut.m_nDeltaX != 0 || p_rOut.m_nDeltaY != 0))
        return false;
    return true;
}
