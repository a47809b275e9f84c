#include "platform/thread_report.h"

#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

void ReportThreadError(const char* p_szFormat, ...)
{
    char l_szText[512];
    va_list l_Args;
    va_start(l_Args, p_szFormat);
    vsnprintf(l_szText, sizeof(l_szText), p_szFormat, l_Args);
    va_end(l_Args);
    // The log may not be open yet: the debugger output always gets it.
    DebugPrintLine("%s", l_szText);
    LogPrint("%s", l_szText);
}
