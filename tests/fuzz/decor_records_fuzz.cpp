// The records the decor objects read from outside: a boomerang flight's
// snapshot (the network's boomerang creation event, 176 bytes) and a
// bramble thicket's 16-byte save record. The first byte picks the reader,
// the rest is the record. A record is refused whole or taken with values
// that are numbers; nothing reads past it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/objects/boomerang_manager.h"
#include "game/objects/ronces.h"
#include "network/network_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1)
        return 0;
    const uint8_t nKind = p_pData[0];
    std::vector<uint8_t> aRecord(p_pData + 1, p_pData + p_nSize);
    if (nKind & 1)
    {
        aRecord.resize(Network::kBoomerangStateSize, 0);
        CBoomerangManager Manager;
        const int32_t anIds[3] = {-1, -1, -1};
        Manager.CreateFromRecord(int32_t(nKind >> 1) % (kBoomerangFlightCount + 2) - 1, aRecord.data(), anIds,
                                 false);
        // Without a world there is no thrower: no record may start a flight.
        if (Manager.IsAnyInFlight())
            std::abort();
        return 0;
    }
    CRonces Thicket;
    const uint32_t nSize = static_cast<uint32_t>(aRecord.size());
    const int32_t nRead = Thicket.Restore(aRecord.empty() ? nullptr : aRecord.data(), nSize);
    // No interface without Init: every record is refused.
    if (nRead != 0 || Thicket.m_fHealth != kRoncesHealth)
        std::abort();
    return 0;
}
