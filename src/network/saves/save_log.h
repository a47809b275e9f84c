#pragma once

#include <functional>
#include <string>

#include "platform/log.h"

// Lines of the save, statistics and leaderboard code: written to the log and
// handed to the listener when one is set (tests and the save tool).
namespace Saves
{
void SaveLog(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void SetSaveLogListener(std::function<void(const std::string&)> p_fnListener);
} // namespace Saves
