/*
 * Loads the local player's id and persona name from a small key=value text file, or makes them up
 * on first use, and saves the file when something changed. LoadOrCreateIdentity drives it: it
 * makes the folder, reads through ReadIdentityFile, fills gaps, applies the caller's overrides and
 * writes the result back. A file that exists but cannot be opened stops the load, while a failed
 * write is logged and the identity still used.
 */
#include "network/online/online_identity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "network/online/online_settings.h"
#include "network/online/online_wire.h"
#include "network/online/online_log.h"
#include "platform/whole_file.h"
#include "platform/outside_file.h"

namespace Online
{
uint64_t RandomNonZero64()
{
    std::random_device sDevice;
    uint64_t nValue = 0;
    // Two 32-bit draws fill the high and low halves; a zero result is drawn again, since 0 stands
    // for no user, no lobby and no token elsewhere.
    while (nValue == 0)
        nValue = (static_cast<uint64_t>(sDevice()) << 32) ^ sDevice();
    return nValue;
}

bool MakeFolders(const std::string& p_sFolder)
{
    if (p_sFolder.empty())
        return false;
    std::string sPath;
    size_t nPos = 0;
    while (nPos != std::string::npos)
    {
        // Searching from nPos + 1 steps over a leading slash: "/a/b" yields "/a" and then "/a/b",
        // the last round taking the whole path.
        nPos = p_sFolder.find('/', nPos + 1);
        sPath = p_sFolder.substr(0, nPos);
        if (sPath.empty())
            continue;
        if (::mkdir(sPath.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes back for a plain file of that name, so the end result is checked to be a
    // folder.
    struct stat sInfo{};
    return ::stat(p_sFolder.c_str(), &sInfo) == 0 && S_ISDIR(sInfo.st_mode);
}

namespace
{
// p_rOpenError: 0 once opened, else why the file could not be opened.
bool ReadIdentityFile(const std::string& p_sPath, SOnlineIdentity& p_Out, int& p_rOpenError)
{
    FILE* pFile = OpenOutsideStream(p_sPath, "rb");
    p_rOpenError = pFile == nullptr ? errno : 0;
    if (pFile == nullptr)
        return false;
    char szLine[256];
    SOnlineIdentity sIdentity;
    while (std::fgets(szLine, sizeof(szLine), pFile) != nullptr)
    {
        size_t nLength = std::strlen(szLine);
        while (nLength > 0 && (szLine[nLength - 1] == '\n' || szLine[nLength - 1] == '\r'))
            szLine[--nLength] = '\0';
        // Lines with other keys are skipped, and a persona name that fails the check is ignored
        // rather than failing the file.
        if (std::strncmp(szLine, "user_id=", 8) == 0)
            ParseUserId(szLine + 8, sIdentity.m_nUserId);
        else if (std::strncmp(szLine, "persona=", 8) == 0 && IsValidPersonaName(szLine + 8))
            sIdentity.m_sPersonaName = szLine + 8;
    }
    std::fclose(pFile);
    // Without a non-zero id the file counts as unread; p_rOpenError is 0 then, so the caller makes
    // a new identity and overwrites it.
    if (sIdentity.m_nUserId == 0)
        return false;
    if (sIdentity.m_sPersonaName.empty())
        sIdentity.m_sPersonaName = "Player";
    p_Out = sIdentity;
    return true;
}
} // namespace

bool LoadOrCreateIdentity(const std::string& p_sFolder, UserId p_nIdOverride, const std::string& p_sNameOverride,
                          SOnlineIdentity& p_Out)
{
    if (!MakeFolders(p_sFolder))
    {
        OnlineLog("Online: the folder \"%s\" cannot be created", p_sFolder.c_str());
        return false;
    }
    const std::string sPath = p_sFolder + "/" + kIdentityFileName;
    SOnlineIdentity sIdentity;
    int nOpenError = 0;
    const bool bRead = ReadIdentityFile(sPath, sIdentity, nOpenError);
    // One that is there but cannot be opened (no access, a FIFO) is kept
    // as it is; the online layer stays off.
    if (nOpenError != 0 && nOpenError != ENOENT)
    {
        OnlineLog("Online: the identity file \"%s\" cannot be read: %s", sPath.c_str(), std::strerror(nOpenError));
        return false;
    }
    if (!bRead)
    {
        sIdentity.m_nUserId = RandomNonZero64();
        sIdentity.m_sPersonaName = "Player";
    }
    bool bChanged = !bRead;
    if (p_nIdOverride != 0 && p_nIdOverride != sIdentity.m_nUserId)
    {
        sIdentity.m_nUserId = p_nIdOverride;
        bChanged = true;
    }
    // An invalid override is passed over silently and the name from the file stays.
    if (!p_sNameOverride.empty() && IsValidPersonaName(p_sNameOverride) && p_sNameOverride != sIdentity.m_sPersonaName)
    {
        sIdentity.m_sPersonaName = p_sNameOverride;
        bChanged = true;
    }
    if (bChanged)
    {
        char szText[512];
        const int nLength = std::snprintf(szText, sizeof(szText), "user_id=%llu\npersona=%s\n",
                                          static_cast<unsigned long long>(sIdentity.m_nUserId),
                                          sIdentity.m_sPersonaName.c_str());
        if (nLength <= 0 || !WriteWholeFile(sPath.c_str(), szText, static_cast<size_t>(nLength)))
            OnlineLog("Online: the identity file \"%s\" cannot be written", sPath.c_str());
    }
    p_Out = sIdentity;
    return true;
}
} // namespace Online
