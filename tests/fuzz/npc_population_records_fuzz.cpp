// Level-save records of spawn volumes and NPC waves as a save file holds
// them: the first byte picks the object (a wave, or a volume and its slot
// count), the rest is the record. A refused record leaves the object as it
// was; an accepted one writes back to the same bytes (the bytes the format
// leaves unwritten aside).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/objects/level_object_services.h"
#include "game/objects/npc_wave.h"
#include "game/objects/virtual_npc_spawner.h"

namespace
{
bool SameExcept(const std::vector<uint8_t>& a, const uint8_t* b, std::initializer_list<size_t> p_anSkipped)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        bool bSkipped = false;
        for (size_t n : p_anSkipped)
            bSkipped = bSkipped || n == i;
        if (!bSkipped && a[i] != b[i])
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize == 0)
        return 0;
    GetLevelObjectServices().m_fnReport = [](const std::string&) {};
    const uint8_t* pRecord = p_pData + 1;
    const uint32_t nRecord = static_cast<uint32_t>(p_nSize - 1);
    if (p_pData[0] & 1)
    {
        CVirtualNpcWave Wave;
        Wave.m_nState = e_WaveWaiting;
        if (Wave.Restore(pRecord, nRecord) == 0)
        {
            if (Wave.m_nState != e_WaveWaiting || Wave.m_nSentTotal != 0)
                std::abort();
            return 0;
        }
        if (Wave.m_nState < e_WaveWaiting || Wave.m_nState > e_WaveFinished || nRecord < kWaveSaveSize)
            std::abort();
        std::vector<uint8_t> aOut(kWaveSaveSize);
        if (Wave.Save(aOut.data(), kWaveSaveSize) != kWaveSaveSize || !SameExcept(aOut, pRecord, {6, 7, 18, 19}))
            std::abort();
        return 0;
    }
    CVirtualNpcSpawner Volume;
    Volume.m_aSlots.assign(size_t(p_pData[0] >> 1) % 16, SSpawnSlot());
    if (Volume.Restore(pRecord, nRecord) == 0)
    {
        for (const SSpawnSlot& s : Volume.m_aSlots)
            if (s.m_pNpc != nullptr || s.m_nState != e_SlotFree)
                std::abort();
        return 0;
    }
    // The record is the buffer's first bytes: a level save hands over the rest.
    std::vector<uint8_t> aOut(size_t(Volume.GetSaveSize()));
    if (aOut.size() > nRecord || Volume.Save(aOut.data(), uint32_t(aOut.size())) != int32_t(aOut.size()) ||
        !SameExcept(aOut, pRecord, {2, 3}))
        std::abort();
    return 0;
}
