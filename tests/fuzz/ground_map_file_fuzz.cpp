// libFuzzer target: the level's ground map file on arbitrary bytes. An
// accepted file holds exactly 256 x 256 values and writes back to the same
// bytes; a refused one leaves the output untouched and says why.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/ground_map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    std::vector<uint8_t> aValues = {42};
    std::string sWhy;
    if (!ReadGroundMapFile(p_pData, p_nSize, aValues, &sWhy))
    {
        if (aValues.size() != 1 || aValues[0] != 42 || sWhy.empty())
            __builtin_trap();
        return 0;
    }
    if (aValues.size() != size_t(kGroundMapFileSize) * kGroundMapFileSize)
        __builtin_trap();
    const std::vector<uint8_t> aBack = WriteGroundMapFile(aValues);
    if (aBack.size() != p_nSize || std::memcmp(aBack.data(), p_pData, p_nSize) != 0)
        __builtin_trap();
    return 0;
}
