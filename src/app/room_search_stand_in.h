#pragma once

// The room list's stand-in: searches rooms, searches again each time a
// search ends empty, joins the first room found, and gives up once its frame
// budget has run out (the caller tells the player).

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

    explicit CRoomSearchStandIn(int32_t p_nFrameBudget) : m_nFrameBudget(p_nFrameBudget) {}
    void Begin()
    {
        m_bActive = true;
        m_bRunning = false;
        m_nFrames = 0;
    }
    bool IsActive() const { return m_bActive; }
    // One frame: the session's link, its search state (4, 5 and 6: a search
    // may start; 6: the last one ended), whether the search is busy and how
    // many rooms it found.
    EStep Step(bool p_bConnected, int32_t p_nState, bool p_bBusy, int32_t p_nResults);

private:
    int32_t m_nFrameBudget;
    int32_t m_nFrames = 0;
    bool m_bActive = false;
    bool m_bRunning = false;
};
