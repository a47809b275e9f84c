// libFuzzer target: the level texture bundle reader on arbitrary bytes. Every
// entry it places lies inside the bytes, and its name has no separator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/level_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    std::vector<SBundleTexture> a;
    std::string sWhy;
    ReadTextureBundle(p_pData, p_nSize, a, sWhy);
    uint64_t nSum = 0;
    for (const SBundleTexture& r : a)
    {
        if (r.m_nOffset > p_nSize || r.m_nSize > p_nSize - r.m_nOffset || r.m_sName.size() >= kBundlePathSize ||
            r.m_sName.find_first_of("/\\") != std::string::npos)
            __builtin_trap();
        if (r.m_nSize > 0)
            nSum += p_pData[r.m_nOffset] + p_pData[r.m_nOffset + r.m_nSize - 1];
    }
    return nSum == 1 ? 0 : 0;
}
