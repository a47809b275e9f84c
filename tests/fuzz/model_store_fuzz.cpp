// libFuzzer target: the level model store's file readers (".ins", ".mb2",
// ".col"). The first byte picks the reader. Whatever a reader accepts must
// write back to bytes that read the same again. The ".ins" bytes are also
// handed over to the reader (at an address the first byte picks): it must
// give the same answer, message, instances and written bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/model/model_store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    const std::vector<uint8_t> aBody(p_pData + 1, p_pData + p_nSize);
    std::string sWhy;
    switch (p_pData[0] % 3)
    {
    case 0:
    {
        SInsFile f;
        const bool bRead = ReadInsFile(aBody, f, sWhy);
        {
            const size_t nFirst = (p_pData[0] / 3) % 4;
            std::vector<uint8_t> abOwned(nFirst);
            abOwned.insert(abOwned.end(), aBody.begin(), aBody.end());
            SInsFile o;
            std::string sWhyOwned;
            if (ReadInsFile(COwnedBytes(std::move(abOwned), nFirst), o, sWhyOwned) != bRead ||
                o.m_aModels.size() != f.m_aModels.size() || (!bRead && sWhyOwned != sWhy))
                __builtin_trap();
            for (size_t j = 0; j < f.m_aModels.size(); ++j)
            {
                const auto& a = o.m_aModels[j].m_aInstances;
                const auto& b = f.m_aModels[j].m_aInstances;
                if (a.size() != b.size() || (!a.empty() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) != 0))
                    __builtin_trap();
            }
            if (bRead && WriteInsFile(o) != WriteInsFile(f))
                __builtin_trap();
        }
        if (bRead)
        {
            // What it writes reads again and writes the same bytes.
            const std::vector<uint8_t> ab = WriteInsFile(f);
            SInsFile g;
            if (!ReadInsFile(ab, g, sWhy) || WriteInsFile(g) != ab)
                __builtin_trap();
        }
        break;
    }
    case 1:
    {
        SMeshBlockFile f;
        if (ReadMeshBlockFile(aBody, f, sWhy))
        {
            SMeshBlockFile g;
            if (!ReadMeshBlockFile(WriteMeshBlockFile(f), g, sWhy) || g != f)
                __builtin_trap();
        }
        break;
    }
    default:
    {
        SStaticReferences a;
        const int32_t nCells = aBody.empty() ? 0 : aBody[0] % 8;
        if (ReadStaticReferenceFile(aBody, nCells, a, sWhy))
        {
            // Read back from its bytes, and as one list per cell, it is the same.
            SStaticReferences b;
            std::vector<std::vector<uint32_t>> aLists;
            if (!ReadStaticReferenceFile(WriteStaticReferenceFile(a), nCells, b, sWhy) || a != b ||
                !ReadStaticReferenceFile(aBody, nCells, aLists, sWhy) || aLists != a.Cells())
                __builtin_trap();
        }
        break;
    }
    }
    return 0;
}
