// libFuzzer target: the decal store's reader of a level save record on
// arbitrary bytes. A record it takes holds 0..100 finite decals and writes
// back to the same bytes for the live slots; the store then updates without
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fx/fx_decal.h"
#include "fx/fx_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    // The record holds each decal's time left, re-based on the clock when
    // read and written: on a clock standing at 0 the bytes come back as read
    // (on a running clock the float sums may round in the last bit).
    GetFxDecalEnvironment().m_pfnSessionTime = [] { return 0.0f; };
    CFX_Decal store;
    if (!store.ReadSave(p_pData, p_nSize))
    {
        if (store.GetCount() != 0)
            std::abort();
        return 0;
    }
    const int32_t n = store.GetCount();
    if (n < 0 || n > kFxDecalCapacity)
        std::abort();
    std::vector<uint8_t> aOut(kFxDecalSaveSize);
    store.WriteSave(aOut.data());
    for (int32_t i = 0; i < n; ++i)
    {
        // The padding byte is written as 0; the rest comes back as read.
        const uint8_t* pOut = aOut.data() + i * kFxDecalRecordBytes;
        const uint8_t* pIn = p_pData + i * kFxDecalRecordBytes;
        if (std::memcmp(pOut, pIn, 31) != 0 || pOut[31] != 0 || std::memcmp(pOut + 32, pIn + 32, 20) != 0)
            std::abort();
    }
    g_fFxTimeStep = 1.0f / 60.0f;
    store.Update();
    store.Add({0, 0, 0}, {0, 1, 0}, 0.5f, 1, 10, true, false, true, 5, 1, 3);
    return 0;
}
