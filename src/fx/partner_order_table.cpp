/*
 * Chooses among timed orders in a fixed table by priority and start time, and resets those whose
 * life has run out.
 */
#include "fx/partner_order_table.h"

#include <cstring>

#include "platform/game_clock.h"
#include "platform/log.h"

namespace
{
// Without a clock the time is 0.
float Now()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
} // namespace

void SPartnerOrder::Reset()
{
    m_nKind = -1;
    m_fPriority = 0.0f;
    // Far in the past, so a new order that leaves it alone is due at once.
    m_fStartTime = -99999.9f;
    m_fLife = 0.0f;
    m_bCanBeReplaced = 1;
    std::memset(m_aData, 0, sizeof m_aData);
}

void CPartnerOrderTable::ResetAll()
{
    for (SPartnerOrder& r : m_aOrders)
        r.Reset();
}

SPartnerOrder* CPartnerOrderTable::SelectBest()
{
    const float fNow = Now();
    float fBest = -999999.0f;
    SPartnerOrder* pChoice = nullptr;
    // The strict comparison keeps the earlier entry on a tie.
    for (SPartnerOrder& r : m_aOrders)
        if (r.m_nKind >= 0 && r.m_fPriority > fBest && r.m_fStartTime <= fNow)
        {
            pChoice = &r;
            fBest = r.m_fPriority;
        }
    return pChoice;
}

void CPartnerOrderTable::UpdateAndPrint()
{
    const float fNow = Now();
    for (SPartnerOrder& r : m_aOrders)
    {
        // An order started at 10 with life 5 still stands at 15 and goes just after.
        if (r.m_nKind >= 0 && fNow > r.m_fStartTime + r.m_fLife)
            r.Reset();
        if (r.m_nKind >= 0)
            AddDebugText("Order %d, Start %f, Life %f, Priority %f, CanBeReplaced? %s", r.m_nKind,
                         double(r.m_fStartTime), double(r.m_fLife), double(r.m_fPriority),
                         r.m_bCanBeReplaced ? "true" : "false");
    }
}
