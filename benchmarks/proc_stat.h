// CPU time read from a /proc stat file, shared by the benchmarks that watch a game process.
#pragma once

#include <dirent.h>
#include <sys/types.h>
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

// utime + stime of one thread of a process, in seconds (-1 when unread).
inline double ThreadCpuSeconds(pid_t p_nPid, pid_t p_nThread)
{
    return CpuSecondsFromStat("/proc/" + std::to_string(p_nPid) + "/task/" + std::to_string(p_nThread) + "/stat");
}

// The thread of the process with that name, or -1.
inline pid_t FindThread(pid_t p_nPid, const char* p_szName)
{
    const std::string sTasks = "/proc/" + std::to_string(p_nPid) + "/task";
    DIR* pDir = ::opendir(sTasks.c_str());
    if (pDir == nullptr)
        return -1;
    pid_t nFound = -1;
    while (const dirent* pEntry = ::readdir(pDir))
    {
        if (pEntry->d_name[0] < '0' || pEntry->d_name[0] > '9')
            continue;
        std::ifstream File(sTasks + "/" + pEntry->d_name + "/comm");
        std::string sName;
        std::getline(File, sName);
        if (sName == p_szName)
        {
            nFound = static_cast<pid_t>(std::stol(pEntry->d_name));
            break;
        }
    }
    ::closedir(pDir);
    return nFound;
}

}  // namespace BenchProc
