/*
 * Runs a child program to its end and reads facts about the running process from /proc. Failures
 * come back as -1 or an empty string, with nothing logged. GetResidentMemoryKb fetches the text
 * and the page size, and ParseStatmResidentKb does the arithmetic without touching a file.
 */
#include "platform/os/process.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/whole_file.h"

extern char** environ;

namespace Os
{
int RunProgramAndWait(const std::string& p_sPath, const std::vector<std::string>& p_aArgs)
{
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn
    // returns; argv[0] is the path itself.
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
    // A signal can interrupt the wait; without the retry the child would be reported as failed
    // while still running.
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
    // readlink writes no terminator, so one byte is kept back for it.
    const ssize_t nLength = ::readlink("/proc/self/exe", acPath, sizeof(acPath) - 1);
    if (nLength <= 0)
        return std::string();
    acPath[nLength] = '\0';
    std::string sPath(acPath);
    const size_t nSlash = sPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : sPath.substr(0, nSlash);
}

// Text "9000 500 120" with 4096-byte pages gives 500 * 4096 / 1024 = 2000.
int64_t ParseStatmResidentKb(const char* p_pText, size_t p_nSize, int64_t p_nPageBytes)
{
    if (p_pText == nullptr || p_nPageBytes <= 0)
        return -1;
    // "size resident shared text lib data dt", in pages.
    size_t nAt = 0;
    int64_t anField[2] = {0, 0};
    for (int nField = 0; nField < 2; ++nField)
    {
        while (nAt < p_nSize && p_pText[nAt] == ' ')
            ++nAt;
        const size_t nStart = nAt;
        int64_t nValue = 0;
        while (nAt < p_nSize && p_pText[nAt] >= '0' && p_pText[nAt] <= '9')
        {
            // Keeps nValue * 10 + 9 within int64_t, whatever the next digit is.
            if (nValue > (INT64_MAX - 9) / 10)
                return -1;
            nValue = nValue * 10 + (p_pText[nAt] - '0');
            ++nAt;
        }
        if (nAt == nStart)
            return -1;
        if (nAt < p_nSize && p_pText[nAt] != ' ' && p_pText[nAt] != '\n')
            return -1;
        anField[nField] = nValue;
    }
    // Tested by division, because the product itself could overflow.
    if (anField[1] > INT64_MAX / p_nPageBytes)
        return -1;
    return anField[1] * p_nPageBytes / 1024;
}

int64_t GetResidentMemoryKb()
{
    std::vector<uint8_t> aText;
    if (!ReadWholeFile("/proc/self/statm", aText, 4096))
        return -1;
    const long nPage = ::sysconf(_SC_PAGESIZE);
    return ParseStatmResidentKb(reinterpret_cast<const char*>(aText.data()), aText.size(), nPage > 0 ? nPage : 4096);
}
} // namespace Os
