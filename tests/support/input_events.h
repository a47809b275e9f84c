#pragma once

#include <SDL.h>

#include <string>
#include <vector>

// SDL events injected into the input snapshot, and the input layer's reports.
namespace InputTest
{
void PushKey(SDL_Scancode p_eScancode, bool p_bDown);
void PushMouseButton(Uint8 p_nButton, bool p_bDown, int p_nX, int p_nY);
void PushMouseMotion(int p_nX, int p_nY, int p_nRelX, int p_nRelY);
// Hands every queued SDL event to the input snapshot.
void PumpIntoSnapshot();

// Records the input layer's reports while alive.
class CReportRecorder
{
public:
    CReportRecorder();
    ~CReportRecorder();
    const std::vector<std::string>& Reports() const;
    bool Contains(const char* p_szText) const;
    void Clear();
};
} // namespace InputTest
