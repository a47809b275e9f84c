/*
 * Feeds synthetic keyboard and mouse input through SDL's own event queue and captures the messages
 * the input layer reports. A push only queues an event; the snapshot sees it once PumpIntoSnapshot
 * drains the queue, so tests push first and pump before they check state.
 */
#include "support/input_events.h"

#include "input/input_error.h"
#include "input/input_snapshot.h"

namespace InputTest
{
namespace
{
// Shared by all recorders, because the observer is a plain function without an object to write to.
std::vector<std::string> g_aReports;

void Record(const char* p_szMessage)
{
    g_aReports.emplace_back(p_szMessage);
}
} // namespace

void PushKey(SDL_Scancode p_eScancode, bool p_bDown)
{
    SDL_Event sEvent{};
    sEvent.type = p_bDown ? SDL_KEYDOWN : SDL_KEYUP;
    sEvent.key.state = p_bDown ? SDL_PRESSED : SDL_RELEASED;
    sEvent.key.keysym.scancode = p_eScancode;
    SDL_PushEvent(&sEvent);
}

void PushMouseButton(Uint8 p_nButton, bool p_bDown, int p_nX, int p_nY)
{
    SDL_Event sEvent{};
    sEvent.type = p_bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    sEvent.button.button = p_nButton;
    sEvent.button.state = p_bDown ? SDL_PRESSED : SDL_RELEASED;
    sEvent.button.x = p_nX;
    sEvent.button.y = p_nY;
    SDL_PushEvent(&sEvent);
}

void PushMouseMotion(int p_nX, int p_nY, int p_nRelX, int p_nRelY)
{
    SDL_Event sEvent{};
    sEvent.type = SDL_MOUSEMOTION;
    sEvent.motion.x = p_nX;
    sEvent.motion.y = p_nY;
    sEvent.motion.xrel = p_nRelX;
    sEvent.motion.yrel = p_nRelY;
    SDL_PushEvent(&sEvent);
}

void PumpIntoSnapshot()
{
    SDL_Event sEvent;
    // Drains in queue order, so a press pushed before its release also reaches the snapshot first.
    while (SDL_PollEvent(&sEvent) != 0)
        CInputSnapshot::Get().HandleEvent(sEvent);
}

CReportRecorder::CReportRecorder()
{
    // Drops reports left by an earlier recorder before listening starts.
    g_aReports.clear();
    SetInputErrorObserver(&Record);
}

CReportRecorder::~CReportRecorder()
{
    SetInputErrorObserver(nullptr);
}

const std::vector<std::string>& CReportRecorder::Reports() const
{
    // Refers to the live list: later reports and Clear change what the caller sees.
    return g_aReports;
}

bool CReportRecorder::Contains(const char* p_szText) const
{
    for (const std::string& sReport : g_aReports)
    {
        if (sReport.find(p_szText) != std::string::npos)
            return true;
    }
    return false;
}

void CReportRecorder::Clear()
{
    g_aReports.clear();
}
} // namespace InputTest
