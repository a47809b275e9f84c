/*
 * Keeps named files in one folder per user and reads, writes, sizes and deletes them there. Open
 * fixes m_sRoot and has to succeed first; each file operation then gets its path from PathOf,
 * which relies on CheckName to keep the name inside that folder. Writing goes through a helper
 * that replaces the file atomically, reading through plain system calls.
 */
#include "network/online/remote_storage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/online/online_identity.h"
#include "network/online/online_log.h"
#include "platform/outside_file.h"

namespace Online
{
// Tests one part between slashes at a time: "/a/b" gives "a/b", while "a//b", "a/" and "a/../b"
// fail. p_sRelative is written only on success.
bool COnlineStorage::CheckName(const char* p_szName, std::string& p_sRelative)
{
    if (p_szName == nullptr)
        return false;
    std::string sName = p_szName;
    if (!sName.empty() && sName[0] == '/')
        sName.erase(0, 1);
    if (sName.empty() || sName.size() > kStorageNameMax)
        return false;
    size_t nStart = 0;
    while (true)
    {
        const size_t nSlash = sName.find('/', nStart);
        const std::string sPart = sName.substr(nStart, nSlash == std::string::npos ? std::string::npos : nSlash - nStart);
        if (sPart.empty() || sPart == "." || sPart == "..")
            return false;
        // Unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative numbers.
        for (unsigned char c : sPart)
            if (c < 0x20 || c == 0x7F || c == '\\')
                return false;
        if (sPart.size() > 4 && sPart.compare(sPart.size() - 4, 4, ".tmp") == 0)
            return false; // the writer's own temporary names
        if (nSlash == std::string::npos)
            break;
        nStart = nSlash + 1;
    }
    p_sRelative = sName;
    return true;
}

bool COnlineStorage::Open(const std::string& p_sFolder, UserId p_nUser)
{
    m_sRoot = p_sFolder + "/remote/" + std::to_string(p_nUser);
    if (!MakeFolders(m_sRoot))
    {
        OnlineLog("Online storage: the folder \"%s\" cannot be created", m_sRoot.c_str());
        // With an empty root PathOf refuses each name, so a failed Open leaves the storage closed.
        m_sRoot.clear();
        return false;
    }
    return true;
}

bool COnlineStorage::PathOf(const char* p_szName, std::string& p_sPath) const
{
    std::string sRelative;
    if (m_sRoot.empty() || !CheckName(p_szName, sRelative))
    {
        OnlineLog("Online storage: the file name \"%s\" is refused", p_szName != nullptr ? p_szName : "(null)");
        return false;
    }
    p_sPath = m_sRoot + "/" + sRelative;
    return true;
}

bool COnlineStorage::FileWrite(const char* p_szName, const void* p_pData, int32_t p_nSize)
{
    std::string sPath;
    // Null data is accepted for size 0, an empty file. A negative size has to stop here, before
    // the cast to size_t.
    if (!PathOf(p_szName, sPath) || p_nSize < 0 || p_nSize > kStorageFileMax || (p_nSize > 0 && p_pData == nullptr))
        return false;
    // PathOf puts a "/" after the root, so one is found; the folders within the name are made
    // before the file.
    const size_t nSlash = sPath.rfind('/');
    if (!MakeFolders(sPath.substr(0, nSlash)) || !WriteFileAtomically(sPath, p_pData, static_cast<size_t>(p_nSize)))
    {
        OnlineLog("Online storage: \"%s\" cannot be written: %s", p_szName, std::strerror(errno));
        return false;
    }
    return true;
}

int32_t COnlineStorage::FileRead(const char* p_szName, void* p_pBuffer, int32_t p_nCapacity)
{
    std::string sPath;
    if (!PathOf(p_szName, sPath) || p_pBuffer == nullptr || p_nCapacity <= 0)
        return 0;
    const int nFile = OpenOutsideFile(sPath, O_RDONLY);
    if (nFile < 0)
    {
        if (errno != ENOENT)
            OnlineLog("Online storage: \"%s\" cannot be read: %s", p_szName, std::strerror(errno));
        return 0;
    }
    int32_t nDone = 0;
    // One read may return fewer bytes than asked. A file longer than p_nCapacity is cut there
    // without a sign.
    while (nDone < p_nCapacity)
    {
        const ssize_t nRead = ::read(nFile, static_cast<uint8_t*>(p_pBuffer) + nDone,
                                     static_cast<size_t>(p_nCapacity - nDone));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        nDone += static_cast<int32_t>(nRead);
    }
    ::close(nFile);
    return nDone;
}

bool COnlineStorage::FileExists(const char* p_szName)
{
    std::string sPath;
    struct stat sInfo{};
    return PathOf(p_szName, sPath) && ::stat(sPath.c_str(), &sInfo) == 0 && S_ISREG(sInfo.st_mode);
}

int32_t COnlineStorage::GetFileSize(const char* p_szName)
{
    std::string sPath;
    struct stat sInfo{};
    // The limit keeps the cast below within int32_t. An empty file also gives 0; FileExists tells
    // it from an absent one.
    if (!PathOf(p_szName, sPath) || ::stat(sPath.c_str(), &sInfo) != 0 || !S_ISREG(sInfo.st_mode) ||
        sInfo.st_size > kStorageFileMax)
        return 0;
    return static_cast<int32_t>(sInfo.st_size);
}

bool COnlineStorage::FileDelete(const char* p_szName)
{
    std::string sPath;
    return PathOf(p_szName, sPath) && ::unlink(sPath.c_str()) == 0;
}
} // namespace Online
