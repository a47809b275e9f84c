#pragma once

#include "platform/log.h"

// Reports of the online layer: the log file and the debugger output.
namespace Online
{
void OnlineLog(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
}
