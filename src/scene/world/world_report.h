#pragma once

#include "platform/log.h"

// A world or collision report: a line in "Log.txt" and on the debugger output.
void WorldReport(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
