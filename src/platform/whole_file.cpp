#include "platform/whole_file.h"

#include "platform/outside_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr time_t kStaleTemporarySeconds = 60;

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
// The temporary name of a write is the file's own name, a dot and six
// letters or digits (mkstemp's pattern).
bool IsTemporaryOf(const std::string& p_sEntry, const std::string& p_sName)
{
    if (p_sEntry.size() != p_sName.size() + 7 || p_sEntry.compare(0, p_sName.size(), p_sName) != 0 ||
        p_sEntry[p_sName.size()] != '.')
        return false;
    return std::all_of(p_sEntry.begin() + static_cast<std::ptrdiff_t>(p_sName.size()) + 1, p_sEntry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A write that was killed leaves its temporary file: the next write of the
// same file removes those of its kind that have not changed for a minute (a
// write in progress elsewhere is younger than that).
void RemoveStaleTemporaries(const std::string& p_sFolder, const std::string& p_sName)
{
    DIR* pFolder = ::opendir(p_sFolder.c_str());
    if (pFolder == nullptr)
        return;
    const int nFolder = ::dirfd(pFolder);
    const time_t nNow = ::time(nullptr);
    while (const dirent* pEntry = ::readdir(pFolder))
    {
        const std::string sEntry = pEntry->d_name;
        if (!IsTemporaryOf(sEntry, p_sName))
            continue;
        struct stat sInfo{};
        if (::fstatat(nFolder, sEntry.c_str(), &sInfo, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sInfo.st_mode) ||
            sInfo.st_uid != ::geteuid() || nNow - sInfo.st_mtime < kStaleTemporarySeconds)
            continue;
        ::unlinkat(nFolder, sEntry.c_str(), 0);
    }
    ::closedir(pFolder);
}
} // namespace

bool WriteWholeFile(const char* p_szPath, const void* p_pData, size_t p_nSize)
{
    if (p_szPath == nullptr || p_szPath[0] == '\0' || (p_pData == nullptr && p_nSize != 0))
    {
        errno = EINVAL;
        return false;
    }
    std::string sFolder = p_szPath;
    const size_t nSlash = sFolder.rfind('/');
    const std::string sName = nSlash == std::string::npos ? sFolder : sFolder.substr(nSlash + 1);
    sFolder = nSlash == std::string::npos ? std::string(".") : nSlash == 0 ? std::string("/") : sFolder.substr(0, nSlash);
    RemoveStaleTemporaries(sFolder, sName);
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
        return false;
    }
    // The rename lives in the folder's own data: flushed as well. A folder
    // that cannot be flushed (some file systems refuse) does not undo the save.
    const int nFolder = ::open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // outside-file: a save's folder, opened only to flush the rename
    if (nFolder >= 0)
    {
        while (::fsync(nFolder) != 0 && errno == EINTR)
        {
        }
        ::close(nFolder);
    }
    return true;
}

bool ReadWholeFile(const char* p_szPath, std::vector<uint8_t>& p_rOut, size_t p_nMaxSize)
{
    if (p_szPath == nullptr || p_szPath[0] == '\0')
    {
        errno = EINVAL;
        return false;
    }
    // Regular files only, opened without waiting (a FIFO would block until a
    // writer comes) and without following a link at the name.
    const int nFd = OpenOutsideFile(p_szPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (nFd < 0)
        return false;
    struct stat sInfo{};
    int nError = 0;
    if (::fstat(nFd, &sInfo) != 0)
        nError = errno;
    else if (!S_ISREG(sInfo.st_mode))
        nError = S_ISDIR(sInfo.st_mode) ? EISDIR : EINVAL;
    else if (static_cast<uint64_t>(sInfo.st_size) > p_nMaxSize)
        nError = EFBIG;
    std::vector<uint8_t> aData;
    if (nError == 0)
    {
        // Read to the end, never past the bound (the file may grow meanwhile).
        aData.resize(static_cast<size_t>(sInfo.st_size) + 1);
        size_t nDone = 0;
        while (nError == 0)
        {
            if (nDone == aData.size())
            {
                if (aData.size() > p_nMaxSize)
                {
                    nError = EFBIG;
                    break;
                }
                aData.resize(std::min(aData.size() * 2, p_nMaxSize + 1));
            }
            const ssize_t nRead = ::read(nFd, aData.data() + nDone, aData.size() - nDone);
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead < 0)
                nError = errno;
            else if (nRead == 0)
                break;
            else
                nDone += static_cast<size_t>(nRead);
        }
        if (nError == 0 && nDone > p_nMaxSize)
            nError = EFBIG;
        aData.resize(nDone);
    }
    ::close(nFd);
    if (nError != 0)
    {
        errno = nError;
        return false;
    }
    p_rOut = std::move(aData);
    return true;
}
