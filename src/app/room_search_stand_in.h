#pragma once

// The room list's stand-in: searches rooms, searches again each time a
// search ends empty, joins the first room found, and gives up once its time
// budget, counted from its first step, has run out (the caller tells the
// player). Time, not frames: a loaded machine's frames can be seconds long,
// an idle one's a millisecond.

#include <cstdint>

class CRoomSearchStandIn
{
public:
    enum EStep
    {
        e_Step_Wait,
        e_Step_Search, // start a search (servers, worlds, then rooms)
        e_Step_Join,   // a room was found: join the first one
        e_Step_GiveUp, // the budget ran out without a room
    };

    explicit CRoomSearchStandIn(double p_dSecondsBudget) : m_dSecondsBudget(p_dSecondsBudget) {}
    void Begin()
    {
        m_bActive = true;
        m_bRunning = false;
        m_bStepped = false;
    }
    double GetSecondsBudget() const { return m_dSecondsBudget; }
    bool IsActive() const { return m_bActive; }
    // One frame: the session's link, its search state (4, 5 and 6: a search
    // may start; 6: the last one ended), whether the search is busy and how
    // many rooms it found, and a clock in seconds.
    EStep Step(bool p_bConnected, int32_t p_nState, bool p_bBusy, int32_t p_nResults, double p_dNow);

private:
    double m_dSecondsBudget;
    double m_dStart = 0.0;
    bool m_bStepped = false;
    bool m_bActive = false;
    bool m_bRunning = false;
};
