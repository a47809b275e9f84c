// libFuzzer target: the island map's save block on arbitrary bytes. Only a
// 256-byte block is accepted; an accepted block writes back to one that
// reads the same, and every revealed cell comes back lifting.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/gameplay/island_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    CIslandMap Map;
    const bool bAccepted = ReadIslandMapBlock(Map, p_pData, p_nSize);
    if (bAccepted != (p_nSize == kIslandMapSaveSize))
        __builtin_trap();
    if (!bAccepted)
        return 0;
    uint8_t abOut[kIslandMapSaveSize];
    WriteIslandMapBlock(Map, abOut);
    CIslandMap Again;
    if (!ReadIslandMapBlock(Again, abOut, sizeof(abOut)))
        __builtin_trap();
    uint8_t abAgain[kIslandMapSaveSize];
    WriteIslandMapBlock(Again, abAgain);
    if (std::memcmp(abOut, abAgain, sizeof(abOut)) != 0)
        __builtin_trap();
    for (int32_t i = 0; i < static_cast<int32_t>(kIslandMapSaveSize); ++i)
    {
        const int32_t r = i / kIslandMapCells;
        const int32_t c = i % kIslandMapCells;
        if ((p_pData[i] != 0) != Map.IsRevealed(r, c) || abOut[i] > 1)
            __builtin_trap();
        if (Map.IsRevealed(r, c) && Map.GetCornerValue(r, c) != 0.01f)
            __builtin_trap();
    }
    return 0;
}
