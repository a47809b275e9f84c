// libFuzzer target: the level light file reader on arbitrary bytes. An
// accepted file holds as many lights as its count says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/instances/instance_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    const std::vector<uint8_t> aBytes(p_pData, p_pData + p_nSize);
    SLi2File File;
    std::string sWhy;
    if (!ReadLi2File(aBytes, File, sWhy))
        return 0;
    if (File.m_aLights.size() != size_t(File.m_nCount > 0 ? File.m_nCount : 0))
        __builtin_trap();
    uint64_t nSum = 0;
    for (const SLi2Light& L : File.m_aLights)
    {
        nSum += L.m_sName.size() + L.m_nType;
        for (uint8_t b : L.m_abUnused)
            nSum += b;
    }
    return nSum == 1 ? 0 : 0;
}
