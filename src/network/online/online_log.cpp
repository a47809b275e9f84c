/*
 * Formats a message into a 1024-byte line, cutting longer text, and hands it to LogPrint and
 * DebugPrint.
 */
#include "network/online/online_log.h"

#include <cstdarg>
#include <cstdio>

namespace Online
{
void OnlineLog(const char* p_szFormat, ...)
{
    char szLine[1024];
    va_list args;
    va_start(args, p_szFormat);
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, args);
    va_end(args);
    LogPrint("%s", szLine);
    DebugPrint("%s", szLine);
}
} // namespace Online
