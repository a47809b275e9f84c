/*
 * Builds the test files in memory as byte vectors with little-endian numbers. Counts and sizes
 * come ahead of the bytes they describe, and the replay's count is stored unchecked so that a test
 * can make it disagree with its records.
 */
#include "support/level_file_writer.h"

#include <algorithm>

namespace
{
void PutU32(std::vector<uint8_t>& r, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        r.push_back(uint8_t(n >> (8 * i)));
}
} // namespace

std::vector<uint8_t> WriteTextureBundleFile(const std::vector<SBundleEntrySource>& p_aEntries)
{
    std::vector<uint8_t> a;
    PutU32(a, 0);
    PutU32(a, uint32_t(p_aEntries.size()));
    for (const SBundleEntrySource& r : p_aEntries)
    {
        // The field starts zeroed, so a short path is zero-padded and a table entry stays 1028
        // bytes.
        std::vector<uint8_t> aPath(1024, 0);
        std::copy_n(r.m_sPath.begin(), std::min<size_t>(r.m_sPath.size(), 1024), aPath.begin());
        a.insert(a.end(), aPath.begin(), aPath.end());
        PutU32(a, uint32_t(r.m_aData.size()));
    }
    for (const SBundleEntrySource& r : p_aEntries)
        a.insert(a.end(), r.m_aData.begin(), r.m_aData.end());
    return a;
}

std::vector<uint8_t> WriteReplayFileBytes(uint32_t p_nStoredCount, const std::vector<uint8_t>& p_aRecords)
{
    std::vector<uint8_t> a;
    PutU32(a, p_nStoredCount);
    a.insert(a.end(), p_aRecords.begin(), p_aRecords.end());
    return a;
}

std::vector<uint8_t> MakeReplayRecords(uint32_t p_nCount)
{
    std::vector<uint8_t> a(size_t(p_nCount) * 16);
    // Byte 3 of record 2 is 2 * 7 + 3 = 17; larger sums wrap at 256.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = uint8_t(i / 16 * 7 + i % 16);
    return a;
}
