#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Os
{
// Runs a program (no shell) and waits for it; its exit code, or -1 when it
// could not be started or did not exit normally.
int RunProgramAndWait(const std::string& p_sPath, const std::vector<std::string>& p_aArgs);
// The folder of the running executable ("" when unknown).
std::string GetExecutableFolder();

// The resident set of the running process in kB, read from /proc/self/statm;
// -1 when it cannot be read.
int64_t GetResidentMemoryKb();
// The resident set in kB from the text of a statm file (its second number,
// in pages of p_nPageBytes); -1 when the text does not hold it.
int64_t ParseStatmResidentKb(const char* p_pText, size_t p_nSize, int64_t p_nPageBytes);
} // namespace Os
