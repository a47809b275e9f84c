#pragma once

namespace Os
{
// Makes ShowMessageBox (platform/log.h) also show an SDL box when a display
// exists; the log and stderr get every box in any case.
void InstallMessageBoxHook();
// One modal box with an OK button, only when a display exists.
void ShowSystemMessageBox(const char* p_szTitle, const char* p_szText);
} // namespace Os
