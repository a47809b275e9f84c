/*
 * Turns the polled session state into one action per call, alternating between starting a search
 * and judging its result until a join or timeout.
 */
#include "app/room_search_stand_in.h"

CRoomSearchStandIn::EStep CRoomSearchStandIn::Step(bool p_bConnected, int32_t p_nState, bool p_bBusy, int32_t p_nResults,
                                                   double p_dNow)
{
    if (!m_bActive)
        return e_Step_Wait;
    if (!m_bStepped)
    {
        m_bStepped = true;
        m_dStart = p_dNow;
    }
    // Checked before the link, so a session that never connects still gives up.
    if (p_dNow - m_dStart >= m_dSecondsBudget)
    {
        m_bActive = false;
        return e_Step_GiveUp;
    }
    if (!p_bConnected)
        return e_Step_Wait;
    if (!m_bRunning && (p_nState == 4 || p_nState == 5 || p_nState == 6))
    {
        m_bRunning = true;
        return e_Step_Search;
    }
    if (m_bRunning && p_nState == 6 && !p_bBusy)
    {
        // With no rooms found, this lets the next call search again.
        m_bRunning = false;
        if (p_nResults > 0)
        {
            m_bActive = false;
            return e_Step_Join;
        }
    }
    return e_Step_Wait;
}
