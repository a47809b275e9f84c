/*
 * Puts an instance made during play into the world's table, at the index held in its id.
 */
#include "scene/world/run_time_instances.h"

#include <algorithm>

#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

bool AddRunTimeInstance(CVantorWorld& p_rWorld, CVantorInstance* p_pInstance)
{
    if (p_pInstance == nullptr || p_pInstance->m_nId == kVantorInstanceNoId)
        return false;
    const size_t nIndex = p_pInstance->m_nId & kVantorInstanceIndexMask;
    const size_t nFirst = size_t(std::max(p_rWorld.m_nInstanceCapacity, 0));
    std::vector<CVantorInstance*>& rTable = p_rWorld.m_apInstances;
    // With a capacity of 100, indices 100 to 1123 are accepted.
    if (nIndex < nFirst || nIndex >= nFirst + size_t(kWorldRunTimeInstances) || !p_rWorld.m_apReserved.empty() ||
        (nIndex < rTable.size() && rTable[nIndex] != nullptr))
        return false;
    if (nIndex >= rTable.size())
    {
        // The count and both activity arrays grow with the table, so that one index fits them all.
        // Index 103 in a table of 100 leaves 100 to 102 null.
        rTable.resize(nIndex + 1, nullptr);
        p_rWorld.m_nInstanceCount = static_cast<int32_t>(rTable.size());
        p_rWorld.m_anActivity.resize(rTable.size(), 0);
        p_rWorld.m_anPreviousActivity.resize(rTable.size(), 0);
    }
    rTable[nIndex] = p_pInstance;
    return true;
}
