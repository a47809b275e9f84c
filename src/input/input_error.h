#pragma once

// The input layer's error report: an error box during early start-up,
// nothing afterwards.
void InputError(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));

// Test hook: receives every report (formatted), whether or not a box shows.
using InputErrorObserver = void (*)(const char* p_szMessage);
void SetInputErrorObserver(InputErrorObserver p_pfnObserver);
