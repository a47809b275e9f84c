// libFuzzer target: the scenery instance file reader on arbitrary bytes. An
// accepted file holds as many instances per group as its count says, and
// every block area is whole 16-byte blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/instances/instance_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    const std::vector<uint8_t> aBytes(p_pData, p_pData + p_nSize);
    SCinFile File;
    std::string sWhy;
    if (!ReadCinFile(aBytes, File, sWhy))
        return 0;
    uint64_t nSum = File.m_nHeader;
    for (const SCinGroup& G : File.m_aGroups)
    {
        if (G.m_aInstances.size() != size_t(G.m_nCount > 0 ? G.m_nCount : 0))
            __builtin_trap();
        nSum += G.m_sName.size();
        for (const SCinInstance& I : G.m_aInstances)
        {
            if (I.m_abBlocks.size() % 16 != 0)
                __builtin_trap();
            for (uint8_t b : I.m_abBlocks)
                nSum += b;
            for (uint32_t n : I.m_anScriptIds)
                nSum += n;
            nSum += I.m_nId;
        }
    }
    return nSum == 1 ? 0 : 0;
}
