// The respawn schedule's save record from any bytes: a record is taken
// whole with a count of 0..512, indices of 24 bits and finite due times, or
// refused leaving the schedule as it was; a taken one saves back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/npc/npc_repop_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    CNpcRepopManager Manager;
    // Small inputs stand for the record's head and count: spread them over a
    // whole record so that both paths are reached.
    std::vector<uint8_t> aRecord(p_pData, p_pData + p_nSize);
    if (p_nSize >= 8 && p_nSize < size_t(kRepopSaveSize))
    {
        aRecord.resize(kRepopSaveSize, 0);
        std::memcpy(aRecord.data() + 4100, p_pData, 4);
    }
    const int32_t nRead = Manager.Restore(aRecord.data(), uint32_t(aRecord.size()));
    if (nRead == 0)
    {
        if (Manager.GetCount() != 0)
            std::abort();
        return 0;
    }
    if (Manager.GetCount() < 0 || Manager.GetCount() > kRepopCapacity)
        std::abort();
    for (int32_t i = 0; i < Manager.GetCount(); ++i)
        if (Manager.GetEntry(i).m_nNpcIndex < 0 || Manager.GetEntry(i).m_nNpcIndex > 0xFFFFFF ||
            !std::isfinite(Manager.GetEntry(i).m_fDueTime))
            std::abort();
    std::vector<uint8_t> aSaved(kRepopSaveSize);
    if (Manager.Save(aSaved.data(), uint32_t(aSaved.size())) != kRepopSaveSize)
        std::abort();
    CNpcRepopManager Again;
    if (Again.Restore(aSaved.data(), uint32_t(aSaved.size())) != kRepopSaveSize || Again.GetCount() != Manager.GetCount())
        std::abort();
    for (int32_t i = 0; i < Manager.GetCount(); ++i)
        if (Again.GetEntry(i).m_nNpcIndex != Manager.GetEntry(i).m_nNpcIndex ||
            Again.GetEntry(i).m_fDueTime != Manager.GetEntry(i).m_fDueTime)
            std::abort();
    return 0;
}
