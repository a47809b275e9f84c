// libFuzzer target: the world geometry (".gel") and visibility (".vis")
// readers on arbitrary bytes; the first byte picks the reader (and, for
// visibility, the placement cell and zone counts it is read against). What a
// reader accepts is written back and read again to the same sizes, and
// written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/world/world_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1)
        return 0;
    const uint8_t nPick = p_pData[0];
    const std::vector<uint8_t> aBytes(p_pData + 1, p_pData + p_nSize);
    std::string sWhy;
    if (nPick % 2 == 0)
    {
        SWorldGeometryFile File;
        if (ReadWorldGeometryFile(aBytes, File, sWhy) && CheckWorldGeometry(File, sWhy))
        {
            SWorldGeometryFile Again;
            const std::vector<uint8_t> aWritten = WriteWorldGeometryFile(File);
            if (!ReadWorldGeometryFile(aWritten, Again, sWhy) || Again.m_aFaces.size() != File.m_aFaces.size() ||
                WriteWorldGeometryFile(Again) != aWritten)
                __builtin_trap();
        }
    }
    else
    {
        const int32_t nCells = (nPick >> 1) % 16, nZones = (nPick >> 5) % 8;
        SVisibilityFile File;
        if (ReadVisibilityFile(aBytes, nCells, nZones, File, sWhy))
        {
            SVisibilityFile Again;
            const std::vector<uint8_t> aWritten = WriteVisibilityFile(File);
            if (!ReadVisibilityFile(aWritten, nCells, nZones, Again, sWhy) || WriteVisibilityFile(Again) != aWritten)
                __builtin_trap();
        }
    }
    return 0;
}
