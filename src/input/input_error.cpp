/*
 * Formats an input error once, then hands the same text to the observer, if one is set, and to the
 * error box.
 */
#include "input/input_error.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"

namespace
{
InputErrorObserver g_pfnInputErrorObserver = nullptr;
}

void InputError(const char* p_szFormat, ...)
{
    char acText[1024];
    va_list pArgs;
    va_start(pArgs, p_szFormat);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(acText, sizeof(acText), p_szFormat, pArgs);
    va_end(pArgs);
    if (g_pfnInputErrorObserver != nullptr)
        g_pfnInputErrorObserver(acText);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format.
    ErrorBox("%s", acText);
}

void SetInputErrorObserver(InputErrorObserver p_pfnObserver)
{
    g_pfnInputErrorObserver = p_pfnObserver;
}
