/*
 * Turns the bytes of a ground map file into checked values and back, and puts such values into the
 * volume-fog map's CPU copy. LoadGroundMap joins the steps: ReadGroundMapFile checks and extracts,
 * then SetGroundMapValues replaces the copy, so a rejected file leaves the map as it was. The
 * first check that fails supplies the logged reason.
 */
#include "EngineExtensions/Frame/ground_map_file.h"

#include <cstring>

#include "EngineExtensions/Frame/frame_passes.h"
#include "platform/log.h"

namespace
{
const char kMagic[4] = {'Q', 'G', 'M', 'P'};
constexpr size_t kValueCount = size_t(kGroundMapFileSize) * kGroundMapFileSize;

uint32_t ReadU32(const uint8_t* p)
{
    // Built byte by byte, the result depends on neither the machine's byte order nor the pointer's
    // alignment: 00 01 00 00 gives 256.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(std::vector<uint8_t>& a, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        a.push_back(uint8_t(n >> (8 * i)));
}

bool Fail(std::string* p_pWhy, const char* p_szWhy)
{
    if (p_pWhy != nullptr)
        *p_pWhy = p_szWhy;
    return false;
}
} // namespace

bool ReadGroundMapFile(const uint8_t* p_pData, size_t p_nSize, std::vector<uint8_t>& p_rOut, std::string* p_pWhy)
{
    if (p_pData == nullptr || p_nSize < kGroundMapFileHeader)
        return Fail(p_pWhy, "ground map: shorter than its header");
    if (std::memcmp(p_pData, kMagic, 4) != 0)
        return Fail(p_pWhy, "ground map: not a ground map file");
    if (ReadU32(p_pData + 4) != kGroundMapFileVersion)
        return Fail(p_pWhy, "ground map: unknown version");
    if (ReadU32(p_pData + 8) != kGroundMapFileSize)
        return Fail(p_pWhy, "ground map: the map is not 256 x 256");
    // Only 12 + 65536 = 65548 bytes pass, so a cut file and one with trailing bytes are both
    // refused.
    if (p_nSize != kGroundMapFileHeader + kValueCount)
        return Fail(p_pWhy, "ground map: the values do not fill the file exactly");
    p_rOut.assign(p_pData + kGroundMapFileHeader, p_pData + p_nSize);
    return true;
}

std::vector<uint8_t> WriteGroundMapFile(const std::vector<uint8_t>& p_aValues)
{
    std::vector<uint8_t> a;
    if (p_aValues.size() != kValueCount)
        return a;
    a.reserve(kGroundMapFileHeader + kValueCount);
    a.insert(a.end(), kMagic, kMagic + 4);
    WriteU32(a, kGroundMapFileVersion);
    WriteU32(a, kGroundMapFileSize);
    a.insert(a.end(), p_aValues.begin(), p_aValues.end());
    return a;
}

void SetGroundMapValues(SVolumeFogMap& p_rMap, const std::vector<uint8_t>& p_aValues)
{
    if (p_aValues.size() != kValueCount)
        return;
    // The map owns its copy: m_pCopy must be null or come from new[].
    delete[] p_rMap.m_pCopy;
    p_rMap.m_nSize = int32_t(kGroundMapFileSize);
    // The value goes into byte 2, so a texel needs at least three bytes: a size of 3 or more is
    // kept, while 1 or 2 becomes 4.
    const size_t nTexel = size_t(p_rMap.m_nBytesPerTexel > 2 ? p_rMap.m_nBytesPerTexel : 4);
    p_rMap.m_nBytesPerTexel = int32_t(nTexel);
    // The empty parentheses zero the copy, which leaves 0 in the bytes around each value.
    p_rMap.m_pCopy = new uint8_t[kValueCount * nTexel]();
    for (size_t i = 0; i < kValueCount; ++i)
        p_rMap.m_pCopy[i * nTexel + 2] = p_aValues[i];
}

bool LoadGroundMap(const uint8_t* p_pData, size_t p_nSize, const char* p_szName)
{
    if (g_pVolumeFogMap == nullptr)
        return false;
    std::vector<uint8_t> aValues;
    std::string sWhy;
    if (!ReadGroundMapFile(p_pData, p_nSize, aValues, &sWhy))
    {
        LogPrint("%s: %s, nothing is sheltered\n", p_szName, sWhy.c_str());
        return false;
    }
    SetGroundMapValues(*g_pVolumeFogMap, aValues);
    int32_t nSheltered = 0;
    for (uint8_t n : aValues)
        nSheltered += n >= 80 ? 1 : 0;
    LogPrint("Ground map: %d sheltered texel(s)\n", nSheltered);
    return true;
}
