/*
 * Formats a line, cut to 1023 characters, and passes it first to the log, then to the listener if
 * one is set.
 */
#include "network/saves/save_log.h"

#include <cstdarg>
#include <cstdio>

namespace Saves
{
namespace
{
std::function<void(const std::string&)>& Listener()
{
    static std::function<void(const std::string&)> s_fnListener;
    return s_fnListener;
}
} // namespace

void SaveLog(const char* p_szFormat, ...)
{
    char szLine[1024];
    va_list args;
    va_start(args, p_szFormat);
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, args);
    va_end(args);
    // Passed through %s so that a percent sign in the finished line is not read as a format.
    LogPrint("%s", szLine);
    if (Listener())
        Listener()(szLine);
}

void SetSaveLogListener(std::function<void(const std::string&)> p_fnListener)
{
    Listener() = std::move(p_fnListener);
}
} // namespace Saves
