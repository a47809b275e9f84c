#pragma once

#include <string>
#include <vector>

namespace Os
{
// Runs a program (no shell) and waits for it; its exit code, or -1 when it
// could not be started or did not exit normally.
int RunProgramAndWait(const std::string& p_sPath, const std::vector<std::string>& p_aArgs);
// The folder of the running executable ("" when unknown).
std::string GetExecutableFolder();
} // namespace Os
