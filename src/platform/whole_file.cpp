#include "platform/whole_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool WriteAll(int p_nFd, const unsigned char* p_pData, size_t p_nSize)
{
    while (p_nSize > 0)
    {
        const ssize_t nWritten = ::write(p_nFd, p_pData, p_nSize);
        if (nWritten < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (nWritten == 0)
        {
            errno = EIO;
            return false;
        }
        p_pData += nWritten;
        p_nSize -= static_cast<size_t>(nWritten);
    }
    return true;
}
} // namespace

bool WriteWholeFile(const char* p_szPath, const void* p_pData, size_t p_nSize)
{
    if (p_szPath == nullptr || p_szPath[0] == '\0' || (p_pData == nullptr && p_nSize != 0))
    {
        errno = EINVAL;
        return false;
    }
    std::string sTemp = std::string(p_szPath) + ".XXXXXX";
    // Created new (never through a planted link), readable by the user only.
    const int nFd = ::mkstemp(sTemp.data());
    if (nFd < 0)
        return false;
    bool bOk = WriteAll(nFd, static_cast<const unsigned char*>(p_pData), p_nSize);
    while (bOk && ::fsync(nFd) != 0)
    {
        if (errno != EINTR)
            bOk = false;
    }
    int nError = bOk ? 0 : errno;
    if (::close(nFd) != 0 && bOk)
    {
        bOk = false;
        nError = errno;
    }
    if (bOk && ::rename(sTemp.c_str(), p_szPath) != 0)
    {
        bOk = false;
        nError = errno;
    }
    if (!bOk)
    {
        ::unlink(sTemp.c_str());
        errno = nError;
    }
    return bOk;
}
