#include "platform/os/process.h"

#include <cerrno>
#include <climits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Os
{
int RunProgramAndWait(const std::string& p_sPath, const std::vector<std::string>& p_aArgs)
{
    std::vector<char*> apArgv;
    apArgv.push_back(const_cast<char*>(p_sPath.c_str()));
    for (const std::string& sArg : p_aArgs)
        apArgv.push_back(const_cast<char*>(sArg.c_str()));
    apArgv.push_back(nullptr);
    pid_t nPid = 0;
    if (::posix_spawn(&nPid, p_sPath.c_str(), nullptr, nullptr, apArgv.data(), environ) != 0)
        return -1;
    int nStatus = 0;
    pid_t nResult;
    do
        nResult = ::waitpid(nPid, &nStatus, 0);
    while (nResult < 0 && errno == EINTR);
    if (nResult < 0 || !WIFEXITED(nStatus))
        return -1;
    return WEXITSTATUS(nStatus);
}

std::string GetExecutableFolder()
{
    char acPath[PATH_MAX];
    const ssize_t nLength = ::readlink("/proc/self/exe", acPath, sizeof(acPath) - 1);
    if (nLength <= 0)
        return std::string();
    acPath[nLength] = '\0';
    std::string sPath(acPath);
    const size_t nSlash = sPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : sPath.substr(0, nSlash);
}
} // namespace Os
