/*
 * Formats the text once, cut to kZunLogBufferSize - 1 characters, so both outputs get the same
 * report.
 */
#include "scene/world/world_report.h"

#include <cstdarg>
#include <cstdio>

void WorldReport(const char* p_szFormat, ...)
{
    char szText[kZunLogBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    LogPrint("%s", szText);
    DebugOutput(szText);
}
