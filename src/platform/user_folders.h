#pragma once

#include <cstdint>
#include <string>

// The player's own folders, following the XDG base directories:
// settings, kept data, state (logs, dumps, lock) and cache.
enum EUserFolder
{
    e_UserFolderSettings = 0,
    e_UserFolderData,
    e_UserFolderState,
    e_UserFolderCache,
    e_UserFolderCount
};

// Environment values the selection reads (null = unset).
struct SUserFolderEnv
{
    const char* m_szHome = nullptr;
    const char* m_szConfigHome = nullptr;
    const char* m_szDataHome = nullptr;
    const char* m_szStateHome = nullptr;
    const char* m_szCacheHome = nullptr;
};

struct SUserFolders
{
    std::string m_aFolders[e_UserFolderCount];
};

// Chooses the four folders. An XDG variable that is unset, empty or relative
// falls back to its default under the home folder; a non-empty user dir puts all
// four in that folder (a relative one is taken from p_szCwd). Returns false when
// a folder needs the home folder and it is unset or relative.
bool SelectUserFolders(const SUserFolderEnv& p_Env, const char* p_szUserDir, const char* p_szCwd,
                       SUserFolders& p_Out);

// Chooses the folders from the process environment (and the password database
// when HOME is unusable) and keeps them. Folders are created on demand.
bool SetupUserFolders(const char* p_szUserDir);
// The same from given values (HOME already looked up): without a home
// folder, all four are the private fallback folder of SelectFallbackUserFolder,
// checked by PreparePrivateFolder; a refused one fails here and in every
// later EnsureUserFolder.
bool SetupUserFoldersFrom(const SUserFolderEnv& p_Env, const char* p_szUserDir, const char* p_szRuntimeDir);

// The folder's absolute path (set up from the environment on first use).
std::string GetUserFolder(EUserFolder p_eFolder);

// Calls p_pfnVisit with each folder's path in turn, under the folders' lock
// (set up from the environment on first use): no copy of the paths is made.
// The visitor must not call back into the user folders.
void VisitUserFolders(void (*p_pfnVisit)(void* p_pContext, EUserFolder p_eFolder, const std::string& p_sPath),
                      void* p_pContext);

// Goes up each time the folders are set, and is 0 until they first are: what
// a caller derived from the folders stays valid while this number stays.
uint64_t GetUserFoldersVersion();

// Creates the folder (and its parents) when missing.
bool EnsureUserFolder(EUserFolder p_eFolder);

// Folder + "/" + name, the folder created first. False when it cannot be created.
bool BuildUserFilePath(EUserFolder p_eFolder, const char* p_szName, std::string& p_sOut);

// The folder used when no home folder can be found: "qelbrin" in the session's
// runtime folder when it is set (absolute), else "qelbrin-<uid>" in /tmp.
std::string SelectFallbackUserFolder(const char* p_szRuntimeDir, unsigned p_nUid);

// Makes the folder (mode 0700) or accepts an existing one only when it is a real
// folder (not a link), owned by this user and closed to everyone else. On
// refusal p_sReason says why; a shared folder such as /tmp must never hold
// files another user could have placed there.
bool PreparePrivateFolder(const std::string& p_sDir, std::string& p_sReason);
