/*
 * Opens or checks files by path and accepts only regular ones. OpenOutsideFile examines the
 * descriptor it has just opened, so the file tested is the file returned, while CheckOutsideFile
 * can only examine the name. OpenOutsideStream leaves its work to OpenResolvedFile.
 */
#include "platform/outside_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zun_file.h"

namespace
{
int NotRegularError(const struct stat& p_rStat)
{
    return S_ISDIR(p_rStat.st_mode) ? EISDIR : EINVAL;
}
} // namespace

int OpenOutsideFile(const std::string& p_sPath, int p_nFlags, unsigned p_nMode)
{
    // Truncation waits until the file is known to be a regular one.
    const bool bTruncate = (p_nFlags & O_TRUNC) != 0;
    const int nFd = ::open(p_sPath.c_str(), (p_nFlags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, p_nMode);
    if (nFd < 0)
        return -1;
    struct stat St{};
    int nError = 0;
    if (::fstat(nFd, &St) != 0)
        nError = errno;
    else if (!S_ISREG(St.st_mode))
        nError = NotRegularError(St);
    else
    {
        const int nStatus = ::fcntl(nFd, F_GETFL);
        // Stops at the first failure, so the file is emptied only once the descriptor is back in
        // blocking mode.
        if (nStatus < 0 || ::fcntl(nFd, F_SETFL, nStatus & ~O_NONBLOCK) != 0 || (bTruncate && ::ftruncate(nFd, 0) != 0))
            nError = errno;
    }
    if (nError != 0)
    {
        ::close(nFd);
        errno = nError;
        return -1;
    }
    return nFd;
}

FILE* OpenOutsideStream(const std::string& p_sPath, const char* p_szMode)
{
    std::string sResolved;
    return OpenResolvedFile(p_sPath.c_str(), p_szMode != nullptr ? p_szMode : "rb", false, true, sResolved);
}

bool CheckOutsideFile(const std::string& p_sPath, bool p_bMissingIsFine)
{
    struct stat St{};
    // stat follows links: a link to a regular file passes, and a dangling one counts as missing.
    if (::stat(p_sPath.c_str(), &St) != 0)
        return p_bMissingIsFine && errno == ENOENT;
    if (S_ISREG(St.st_mode))
        return true;
    errno = NotRegularError(St);
    return false;
}
