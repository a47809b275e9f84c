// CPU time read from a /proc stat file, shared by the benchmarks that watch a game process.
#pragma once

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace BenchProc
{

// utime + stime of the stat file at that path (a process's "/proc/P/stat" or a thread's
// "/proc/P/task/T/stat"), in seconds; -1 when it cannot be read.
inline double CpuSecondsFromStat(const std::string& p_sStatPath)
{
    std::ifstream File(p_sStatPath);
    std::string sLine;
    std::getline(File, sLine);
    // The command name (field 2) may hold spaces and brackets: the fields start after its last ')'.
    const size_t nClose = sLine.rfind(')');
    if (nClose == std::string::npos || nClose + 2 > sLine.size())
        return -1.0;
    std::istringstream Fields(sLine.substr(nClose + 2));
    std::string sField;
    double dTicks = 0.0;
    int nRead = 0;
    // From the state (field 3) on: utime is field 14, stime field 15.
    for (int nIndex = 3; nIndex <= 15 && (Fields >> sField); ++nIndex)
        if (nIndex == 14 || nIndex == 15)
        {
            dTicks += std::stod(sField);
            ++nRead;
        }
    if (nRead != 2)
        return -1.0;
    return dTicks / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace BenchProc
