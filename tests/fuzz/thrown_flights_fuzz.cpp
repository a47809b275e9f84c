// libFuzzer target: the thrown bottles' reader of a level save record on
// arbitrary bytes. A record it takes writes back to the same bytes, and its
// flights then fly to their end (at most 2 s each) in bounded steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fx/attached_fx.h"
#include "fx/fx_manager.h"
#include "fx/molotov_fx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SetFxSegmentTest([](const SVector3&, const SVector3&) { return -1.0f; });
    CFX_Molotov Flights;
    if (!Flights.ReadSave(p_pData, p_nSize))
    {
        if (Flights.GetFlyingCount() != 0)
            std::abort();
        return 0;
    }
    uint8_t aOut[kFxMolotovSaveSize];
    Flights.WriteSave(aOut);
    if (std::memcmp(aOut, p_pData, kFxMolotovSaveSize) != 0)
        std::abort();
    g_fFxTimeStep = 0.1f;
    for (int i = 0; i < 25; ++i)
        Flights.Update();
    if (Flights.GetFlyingCount() != 0)
        std::abort();
    return 0;
}
