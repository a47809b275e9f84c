#include "script/item_wear_counter.h"

#include <climits>

#include "render/engine/random.h"
#include "script/object_descriptor.h"

namespace
{

IItemWearContext* g_pItemWearContext = nullptr;

}  // namespace

IItemWearContext* SetItemWearContext(IItemWearContext* p_pContext)
{
    IItemWearContext* pPrevious = g_pItemWearContext;
    g_pItemWearContext = p_pContext;
    return pPrevious;
}

SItemWearCounter::SItemWearCounter(int32_t p_nMinimum, int32_t p_nMaximum)
    : m_nMinimum(p_nMinimum)
    , m_nMaximum(p_nMaximum)
{
    DrawLimit();
}

void SItemWearCounter::DrawLimit()
{
    // Every draw takes one number of the shared sequence, even when the range
    // holds one value; a maximum below the minimum gives the minimum. The
    // bounds are authored data: no overflow at the top of the int range.
    const int32_t nEnd = m_nMaximum < INT32_MAX ? m_nMaximum + 1 : INT32_MAX;
    m_nLimit = RandomRange(m_nMinimum, nEnd);
    m_nUses = 0;
}

bool SItemWearCounter::RegisterUse(int32_t p_nUserInstanceId, const SObjectDescriptor& p_oEntry)
{
    IItemWearContext* pContext = g_pItemWearContext;
    if (pContext == nullptr || !pContext->IsBrankelDifficulty())
        return false;

    const int nPlayer = p_nUserInstanceId >= 0 ? pContext->GetPlayerIndexOfInstance(p_nUserInstanceId) : -1;
    const bool bPlayer = (nPlayer == 0 || nPlayer == 1);

    if (p_oEntry.m_nType == k_nBatType && bPlayer)
    {
        const int nEntry = pContext->GetSelectedCharacterEntry(nPlayer);
        if (nEntry >= 0)
        {
            // The deck is drawn for every selected entry; only entries 0 and 2
            // have a chance to spare the use.
            const int nChance = (nEntry == 0) ? 33 : (nEntry == 2 ? 20 : 0);
            if (pContext->DrawPercent() <= nChance)
                return false;
        }
    }

    int64_t nLimitUsed = m_nLimit;
    if (bPlayer && pContext->HasPlayerFlag(nPlayer, k_nSturdyPlayerFlag))
        nLimitUsed += nLimitUsed * 25 / 100;

    ++m_nUses;
    // At or above the limit: a limit that shrank between two uses still wears
    // the item out at the next use.
    if (m_nUses >= nLimitUsed)
    {
        DrawLimit();
        return true;
    }
    return false;
}
