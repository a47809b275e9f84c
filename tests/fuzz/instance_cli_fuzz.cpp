// libFuzzer target: the instance light file reader on arbitrary bytes; every
// light of an accepted file is read whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/instances/instance_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    const std::vector<uint8_t> aBytes(p_pData, p_pData + p_nSize);
    SCliFile File;
    std::string sWhy;
    if (!ReadCliFile(aBytes, File, sWhy))
        return 0;
    uint64_t nSum = 0;
    for (const SCliLight& L : File.m_aLights)
        nSum += L.m_nType + L.m_nInstanceId + L.m_nLightId;
    return nSum == 1 ? 0 : 0;
}
