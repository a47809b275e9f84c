/*
 * Works out where the four per-user folders live, keeps the paths in one lock-guarded state object
 * and creates the folders on demand. Setup resolves the paths from the environment and, when no
 * usable home is found, falls back to a private folder that is checked first. The readers of the
 * paths run the setup themselves if nobody has yet, and a later setup replaces the paths and
 * raises the version. A refused fallback is still recorded and returned as a path, but
 * EnsureUserFolder and BuildUserFilePath then fail.
 */
#include "platform/user_folders.h"

#include "platform/data_paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const kAppFolder = "qelbrin";

struct SUserFolderState
{
    std::mutex m_Lock;
    bool m_bSet = false;
    bool m_bRefused = false; // the fallback folder was not private
    SUserFolders m_Folders;
    std::atomic<uint64_t> m_nVersion{0}; // raised under the lock each time the folders are set
};

SUserFolderState& State()
{
    // Built on the first call, so code that runs during static initialisation can use it too.
    static SUserFolderState s_State;
    return s_State;
}

bool IsAbsolute(const char* p_sz)
{
    return p_sz && p_sz[0] == '/';
}

std::string JoinAbsolute(const char* p_szCwd, const char* p_szPath)
{
    if (IsAbsolute(p_szPath))
        return NormalizePathLexically(p_szPath);
    // A missing working folder counts as the root: "saves" becomes "/saves", while with "/opt/x"
    // it becomes "/opt/x/saves".
    std::string sCwd = (p_szCwd && p_szCwd[0]) ? p_szCwd : "/";
    return NormalizePathLexically(sCwd + "/" + p_szPath);
}

} // namespace

bool SelectUserFolders(const SUserFolderEnv& p_Env, const char* p_szUserDir, const char* p_szCwd,
                       SUserFolders& p_Out)
{
    if (p_szUserDir && p_szUserDir[0])
    {
        // The given folder is used as it is, without kAppFolder added.
        std::string sDir = JoinAbsolute(p_szCwd, p_szUserDir);
        for (std::string& sFolder : p_Out.m_aFolders)
            sFolder = sDir;
        return true;
    }
    const char* aszVars[e_UserFolderCount] = {p_Env.m_szConfigHome, p_Env.m_szDataHome, p_Env.m_szStateHome,
                                              p_Env.m_szCacheHome};
    const char* aszDefaults[e_UserFolderCount] = {".config", ".local/share", ".local/state", ".cache"};
    // Filled apart from p_Out, so a failure halfway leaves the caller's folders untouched.
    SUserFolders Result;
    for (int i = 0; i < e_UserFolderCount; ++i)
    {
        std::string sBase;
        // With HOME "/home/u" and no config variable, the settings folder is
        // "/home/u/.config/qelbrin". HOME matters only for the variables that are not absolute, so
        // four absolute ones work without it.
        if (IsAbsolute(aszVars[i]))
            sBase = aszVars[i];
        else if (IsAbsolute(p_Env.m_szHome))
            sBase = std::string(p_Env.m_szHome) + "/" + aszDefaults[i];
        else
            return false;
        Result.m_aFolders[i] = NormalizePathLexically(sBase + "/" + kAppFolder);
    }
    p_Out = Result;
    return true;
}

bool SetupUserFolders(const char* p_szUserDir)
{
    SUserFolderEnv Env;
    Env.m_szHome = std::getenv("HOME");
    Env.m_szConfigHome = std::getenv("XDG_CONFIG_HOME");
    Env.m_szDataHome = std::getenv("XDG_DATA_HOME");
    Env.m_szStateHome = std::getenv("XDG_STATE_HOME");
    Env.m_szCacheHome = std::getenv("XDG_CACHE_HOME");

    // Env only borrows its strings: this one must live until SetupUserFoldersFrom returns.
    std::string sHome;
    if (!IsAbsolute(Env.m_szHome))
    {
        // HOME unset or unusable: the password database's home folder.
        std::vector<char> aBuf(16384);
        passwd Entry{};
        passwd* pFound = nullptr;
        if (getpwuid_r(getuid(), &Entry, aBuf.data(), aBuf.size(), &pFound) == 0 && pFound &&
            IsAbsolute(pFound->pw_dir))
            sHome = pFound->pw_dir;
        Env.m_szHome = sHome.empty() ? nullptr : sHome.c_str();
    }
    return SetupUserFoldersFrom(Env, p_szUserDir, std::getenv("XDG_RUNTIME_DIR"));
}

bool SetupUserFoldersFrom(const SUserFolderEnv& p_Env, const char* p_szUserDir, const char* p_szRuntimeDir)
{
    SUserFolders Folders;
    std::string sCwd = CurrentDirectory();
    bool bRefused = false;
    if (!SelectUserFolders(p_Env, p_szUserDir, sCwd.c_str(), Folders))
    {
        // Last resort so that logs still have a place: a private one.
        const std::string sFallback = SelectFallbackUserFolder(p_szRuntimeDir, getuid());
        std::string sReason;
        if (!PreparePrivateFolder(sFallback, sReason))
        {
            std::fprintf(stderr, "The folder %s is refused: %s\n", sFallback.c_str(), sReason.c_str());
            bRefused = true;
        }
        for (std::string& sFolder : Folders.m_aFolders)
            sFolder = sFallback;
    }
    // The lock is taken only now, so the file system work above never holds up readers.
    SUserFolderState& S = State();
    std::lock_guard<std::mutex> Guard(S.m_Lock);
    S.m_Folders = Folders;
    S.m_bSet = true;
    S.m_bRefused = bRefused;
    // Pairs with the acquire load in GetUserFoldersVersion.
    S.m_nVersion.fetch_add(1, std::memory_order_release);
    return !bRefused;
}

std::string SelectFallbackUserFolder(const char* p_szRuntimeDir, unsigned p_nUid)
{
    if (IsAbsolute(p_szRuntimeDir))
        return NormalizePathLexically(std::string(p_szRuntimeDir) + "/" + kAppFolder);
    return std::string("/tmp/") + kAppFolder + "-" + std::to_string(p_nUid);
}

bool PreparePrivateFolder(const std::string& p_sDir, std::string& p_sReason)
{
    // An existing entry is no error here; the checks below decide whether it is acceptable. Only
    // the last level is made, so the parent must exist.
    if (::mkdir(p_sDir.c_str(), 0700) != 0 && errno != EEXIST)
    {
        p_sReason = std::strerror(errno);
        return false;
    }
    struct stat St{};
    // lstat describes a link itself, where stat would follow it and report the folder behind it.
    if (::lstat(p_sDir.c_str(), &St) != 0)
    {
        p_sReason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(St.st_mode))
    {
        p_sReason = S_ISLNK(St.st_mode) ? "it is a link" : "it is not a folder";
        return false;
    }
    if (St.st_uid != ::geteuid())
    {
        p_sReason = "it belongs to user " + std::to_string(St.st_uid);
        return false;
    }
    // Any group or other bit refuses the folder: 0755 leaves 055, while 0700 leaves 0.
    if ((St.st_mode & 077) != 0)
    {
        char szMode[8];
        std::snprintf(szMode, sizeof(szMode), "%04o", static_cast<unsigned>(St.st_mode & 07777));
        p_sReason = std::string("other users can use it (mode ") + szMode + ")";
        return false;
    }
    return true;
}

std::string GetUserFolder(EUserFolder p_eFolder)
{
    if (p_eFolder < 0 || p_eFolder >= e_UserFolderCount)
        return std::string();
    SUserFolderState& S = State();
    {
        std::lock_guard<std::mutex> Guard(S.m_Lock);
        if (S.m_bSet)
            return S.m_Folders.m_aFolders[p_eFolder];
    }
    // Called with the lock released, because the setup takes the same non-recursive mutex. Two
    // threads may both get here on first use; each then sets the folders and raises the version.
    SetupUserFolders(nullptr);
    std::lock_guard<std::mutex> Guard(S.m_Lock);
    return S.m_Folders.m_aFolders[p_eFolder];
}

void VisitUserFolders(void (*p_pfnVisit)(void* p_pContext, EUserFolder p_eFolder, const std::string& p_sPath),
                      void* p_pContext)
{
    SUserFolderState& S = State();
    // One lock when the folders are set (every call after the first).
    std::unique_lock<std::mutex> Guard(S.m_Lock);
    if (!S.m_bSet)
    {
        // The setup locks this mutex itself, so holding it here would deadlock.
        Guard.unlock();
        SetupUserFolders(nullptr);
        Guard.lock();
    }
    for (int i = 0; i < e_UserFolderCount; ++i)
        p_pfnVisit(p_pContext, static_cast<EUserFolder>(i), S.m_Folders.m_aFolders[i]);
}

uint64_t GetUserFoldersVersion()
{
    return State().m_nVersion.load(std::memory_order_acquire);
}

bool EnsureUserFolder(EUserFolder p_eFolder)
{
    // Comes before the refusal check, since this call may run the first setup, which decides
    // m_bRefused.
    std::string sFolder = GetUserFolder(p_eFolder);
    {
        SUserFolderState& S = State();
        std::lock_guard<std::mutex> Guard(S.m_Lock);
        if (S.m_bRefused)
        {
            errno = EACCES;
            return false;
        }
    }
    return !sFolder.empty() && MakeDirectories(sFolder);
}

bool BuildUserFilePath(EUserFolder p_eFolder, const char* p_szName, std::string& p_sOut)
{
    if (!EnsureUserFolder(p_eFolder))
        return false;
    p_sOut = GetUserFolder(p_eFolder);
    // With a null or empty name the result is the folder itself, without a trailing slash.
    if (p_szName && p_szName[0])
        p_sOut += std::string("/") + p_szName;
    return true;
}
