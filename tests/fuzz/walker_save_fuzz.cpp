// Any bytes as a walker's saved record: the reader either refuses them or
// gives a record that writes back to bytes it reads again identically.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/npc/zombie_simple_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SWalkerSaveRecord r;
    if (!ReadWalkerSaveRecord(p_pData, uint32_t(p_nSize), &r, nullptr))
        return 0;
    uint8_t a[kWalkerSaveSize], b[kWalkerSaveSize];
    WriteWalkerSaveRecord(r, a);
    SWalkerSaveRecord s;
    if (!ReadWalkerSaveRecord(a, sizeof(a), &s, nullptr))
        std::abort();
    WriteWalkerSaveRecord(s, b);
    if (std::memcmp(a, b, sizeof(a)) != 0)
        std::abort();
    return 0;
}
