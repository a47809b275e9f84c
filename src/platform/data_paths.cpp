#include "platform/data_paths.h"

#include "platform/os/process.h"

#include "platform/user_folders.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory_resource>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct SDataRootState
{
    std::mutex m_Lock;
    std::string m_sRoot; // absolute, normalised; empty until first use
    std::atomic<uint64_t> m_nVersion{0}; // raised under the lock each time the root is set
};

SDataRootState& RootState()
{
    static SDataRootState s_State;
    return s_State;
}

// Relative to the root, '/'-separated. A plain array: it stays usable while the
// thread's other locals are being destroyed.
const size_t kWorkingFolderCapacity = 1024;
thread_local char t_szWorkingFolder[kWorkingFolderCapacity];

std::vector<std::string> SplitPath(const std::string& p_sPath)
{
    std::vector<std::string> aParts;
    std::string sPart;
    for (char c : p_sPath)
    {
        if (c == '/' || c == '\\')
        {
            if (!sPart.empty())
                aParts.push_back(sPart);
            sPart.clear();
        }
        else
            sPart += c;
    }
    if (!sPart.empty())
        aParts.push_back(sPart);
    return aParts;
}

// Applies "." and ".." to a list of parts; never climbs above its start.
std::vector<std::string> ResolveDots(const std::vector<std::string>& p_aParts)
{
    std::vector<std::string> aOut;
    for (const std::string& sPart : p_aParts)
    {
        if (sPart == ".")
            continue;
        if (sPart == "..")
        {
            if (!aOut.empty())
                aOut.pop_back();
            continue;
        }
        aOut.push_back(sPart);
    }
    return aOut;
}

std::string JoinParts(const std::vector<std::string>& p_aParts)
{
    std::string sOut;
    for (const std::string& sPart : p_aParts)
    {
        if (!sOut.empty())
            sOut += '/';
        sOut += sPart;
    }
    return sOut;
}

std::string DefaultDataRoot()
{
    const std::string sExeFolder = Os::GetExecutableFolder();
    return NormalizePathLexically((sExeFolder.empty() ? CurrentDirectory() : sExeFolder) + "/data");
}

bool Exists(const std::string& p_sPath)
{
    struct stat St;
    return lstat(p_sPath.c_str(), &St) == 0;
}

// Walks the parts below an existing folder, taking a case-insensitive match
// where the exact name is missing. p_bFound tells whether the whole path exists.
std::string MatchCase(const std::string& p_sBase, const std::vector<std::string>& p_aParts, bool& p_bFound)
{
    std::string sCur = p_sBase;
    p_bFound = true;
    for (size_t i = 0; i < p_aParts.size(); ++i)
    {
        std::string sExact = sCur + "/" + p_aParts[i];
        if (p_bFound && !Exists(sExact))
        {
            std::string sMatch;
            if (DIR* pDir = opendir(sCur.c_str()))
            {
                while (dirent* pEntry = readdir(pDir))
                {
                    if (strcasecmp(pEntry->d_name, p_aParts[i].c_str()) == 0)
                    {
                        sMatch = pEntry->d_name;
                        break;
                    }
                }
                closedir(pDir);
            }
            if (sMatch.empty())
                p_bFound = false;
            else
                sExact = sCur + "/" + sMatch;
        }
        sCur = sExact;
    }
    return sCur;
}

// Length of the folder's parts when p_aPath starts with them, else 0.
size_t PrefixParts(const std::vector<std::string>& p_aPath, const std::string& p_sFolder)
{
    std::vector<std::string> aFolder = SplitPath(p_sFolder);
    if (aFolder.empty() || aFolder.size() > p_aPath.size())
        return 0;
    for (size_t i = 0; i < aFolder.size(); ++i)
        if (aFolder[i] != p_aPath[i])
            return 0;
    return aFolder.size();
}

std::string ParentOf(const std::string& p_sPath)
{
    size_t nSlash = p_sPath.find_last_of('/');
    return nSlash == std::string::npos || nSlash == 0 ? std::string("/") : p_sPath.substr(0, nSlash);
}
} // namespace

std::string CurrentDirectory()
{
    std::vector<char> aBuf(4096);
    if (getcwd(aBuf.data(), aBuf.size()))
        return aBuf.data();
    return "/";
}

std::string NormalizePathLexically(const std::string& p_sPath)
{
    bool bAbsolute = !p_sPath.empty() && (p_sPath[0] == '/' || p_sPath[0] == '\\');
    std::string sJoined = JoinParts(ResolveDots(SplitPath(p_sPath)));
    return bAbsolute ? "/" + sJoined : sJoined;
}

bool MakeDirectories(const std::string& p_sDir)
{
    std::vector<std::string> aParts = SplitPath(p_sDir);
    std::string sCur = (!p_sDir.empty() && p_sDir[0] == '/') ? "" : ".";
    for (const std::string& sPart : aParts)
    {
        sCur += "/" + sPart;
        if (mkdir(sCur.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat St;
    if (stat(p_sDir.c_str(), &St) != 0)
        return false;
    if (!S_ISDIR(St.st_mode))
    {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

void SetDataRoot(const char* p_szDir)
{
    std::string sRoot;
    if (!p_szDir || !p_szDir[0])
        sRoot = DefaultDataRoot();
    else if (p_szDir[0] == '/')
        sRoot = NormalizePathLexically(p_szDir);
    else
        sRoot = NormalizePathLexically(CurrentDirectory() + "/" + p_szDir);
    SDataRootState& S = RootState();
    std::lock_guard<std::mutex> Guard(S.m_Lock);
    S.m_sRoot = sRoot;
    S.m_nVersion.fetch_add(1, std::memory_order_release);
}

std::string GetDataRoot()
{
    SDataRootState& S = RootState();
    std::lock_guard<std::mutex> Guard(S.m_Lock);
    if (S.m_sRoot.empty())
    {
        S.m_sRoot = DefaultDataRoot();
        S.m_nVersion.fetch_add(1, std::memory_order_release);
    }
    return S.m_sRoot;
}

namespace
{
// GetDataRoot into a string of the caller's memory.
void CopyDataRoot(std::pmr::string& p_sOut)
{
    SDataRootState& S = RootState();
    std::lock_guard<std::mutex> Guard(S.m_Lock);
    if (S.m_sRoot.empty())
    {
        S.m_sRoot = DefaultDataRoot();
        S.m_nVersion.fetch_add(1, std::memory_order_release);
    }
    p_sOut.assign(S.m_sRoot);
}
} // namespace

bool SetDataWorkingFolder(const char* p_szFolder)
{
    std::string sRoot = GetDataRoot();
    std::string sPath = p_szFolder ? p_szFolder : "";
    std::vector<std::string> aParts = SplitPath(sPath);
    bool bLeading = !sPath.empty() && (sPath[0] == '/' || sPath[0] == '\\');
    std::vector<std::string> aRel;
    if (size_t nRoot = bLeading ? PrefixParts(aParts, sRoot) : 0)
        aRel.assign(aParts.begin() + static_cast<std::ptrdiff_t>(nRoot), aParts.end());
    else
    {
        for (int i = 0; i < e_UserFolderCount; ++i)
            if (bLeading && PrefixParts(aParts, GetUserFolder(static_cast<EUserFolder>(i))))
                return false;
        if (!bLeading)
            aRel = SplitPath(t_szWorkingFolder);
        aRel.insert(aRel.end(), aParts.begin(), aParts.end());
    }
    aRel = ResolveDots(aRel);
    bool bFound = false;
    std::string sMatched = MatchCase(sRoot, aRel, bFound);
    std::string sRel = sMatched.size() > sRoot.size() ? sMatched.substr(sRoot.size() + 1) : std::string();
    if (sRel.size() >= kWorkingFolderCapacity)
        return false;
    std::memcpy(t_szWorkingFolder, sRel.c_str(), sRel.size() + 1);
    return true;
}

std::string GetDataWorkingFolder()
{
    std::string sRoot = GetDataRoot();
    return t_szWorkingFolder[0] ? sRoot + "/" + t_szWorkingFolder : sRoot;
}

namespace
{
// The parts of a path as views into the text they come from ('/' and '\\'
// both separate, empty parts dropped). A path of a few parts stays in the
// caller's stack buffer.
using CPartViews = std::pmr::vector<std::string_view>;

void SplitPathViews(std::string_view p_sPath, CPartViews& p_aOut)
{
    size_t nStart = 0;
    for (size_t i = 0; i <= p_sPath.size(); ++i)
    {
        if (i == p_sPath.size() || p_sPath[i] == '/' || p_sPath[i] == '\\')
        {
            if (i > nStart)
                p_aOut.push_back(p_sPath.substr(nStart, i - nStart));
            nStart = i + 1;
        }
    }
}

// PrefixParts over views: the folder's parts are walked in place.
size_t PrefixPartViews(const CPartViews& p_aPath, std::string_view p_sFolder)
{
    size_t nParts = 0;
    size_t nStart = 0;
    for (size_t i = 0; i <= p_sFolder.size(); ++i)
    {
        if (i == p_sFolder.size() || p_sFolder[i] == '/' || p_sFolder[i] == '\\')
        {
            if (i > nStart)
            {
                if (nParts >= p_aPath.size() || p_aPath[nParts] != p_sFolder.substr(nStart, i - nStart))
                    return 0;
                ++nParts;
            }
            nStart = i + 1;
        }
    }
    return nParts;
}

// A data path split into the folder it is anchored in and the parts below it
// (dots resolved), before any name is matched against the disk. The parts are
// views into the path given and this thread's working folder.
struct SComposedPath
{
    explicit SComposedPath(std::pmr::memory_resource* p_pMemory) : m_sAnchor(p_pMemory), m_aRel(p_pMemory) {}
    std::pmr::string m_sAnchor;
    CPartViews m_aRel;
    bool m_bInUserFolder = false;
    bool m_bTrailing = false;
};

struct SUserAnchor
{
    const CPartViews* m_pParts;
    std::pmr::string* m_pAnchor;
    size_t* m_pAnchorParts;
    bool* m_pInUserFolder;
};

void ComposeDataPath(const char* p_szPath, SComposedPath& p_rOut)
{
    const std::string_view sPath = p_szPath;
    bool bLeading = !sPath.empty() && (sPath[0] == '/' || sPath[0] == '\\');
    p_rOut.m_bTrailing = !sPath.empty() && (sPath.back() == '/' || sPath.back() == '\\');
    std::byte aStack[512];
    std::pmr::monotonic_buffer_resource Memory(aStack, sizeof(aStack));
    CPartViews aParts(&Memory);
    SplitPathViews(sPath, aParts);

    std::pmr::string sRoot(p_rOut.m_sAnchor.get_allocator());
    CopyDataRoot(sRoot);
    std::pmr::string& sAnchor = p_rOut.m_sAnchor;
    size_t nAnchorParts = 0;
    bool& bInUserFolder = p_rOut.m_bInUserFolder;
    if (bLeading)
    {
        // An absolute path already inside one of our folders stays there (the
        // most specific folder wins).
        if (size_t n = PrefixPartViews(aParts, sRoot))
        {
            sAnchor = sRoot;
            nAnchorParts = n;
        }
        SUserAnchor Anchor{&aParts, &sAnchor, &nAnchorParts, &bInUserFolder};
        VisitUserFolders(
            [](void* p_pContext, EUserFolder, const std::string& p_sFolder)
            {
                SUserAnchor& A = *static_cast<SUserAnchor*>(p_pContext);
                const size_t n = PrefixPartViews(*A.m_pParts, p_sFolder);
                if (n > *A.m_pAnchorParts)
                {
                    *A.m_pAnchor = p_sFolder;
                    *A.m_pAnchorParts = n;
                    *A.m_pInUserFolder = true;
                }
            },
            &Anchor);
    }

    // Dots resolved as the parts come: never climbs above the anchor.
    CPartViews& aRel = p_rOut.m_aRel;
    aRel.clear();
    auto Add = [&aRel](std::string_view p_sPart)
    {
        if (p_sPart == ".")
            return;
        if (p_sPart == "..")
        {
            if (!aRel.empty())
                aRel.pop_back();
            return;
        }
        aRel.push_back(p_sPart);
    };
    if (!nAnchorParts)
    {
        sAnchor = std::move(sRoot);
        if (!bLeading)
        {
            CPartViews aWorking(&Memory);
            SplitPathViews(t_szWorkingFolder, aWorking);
            for (std::string_view sPart : aWorking)
                Add(sPart);
        }
    }
    for (size_t i = nAnchorParts; i < aParts.size(); ++i)
        Add(aParts[i]);
}
} // namespace

bool ResolveDataPath(const char* p_szPath, bool p_bWrite, std::string& p_sOut)
{
    if (!p_szPath)
        return false;
    SComposedPath sComposed(std::pmr::get_default_resource());
    ComposeDataPath(p_szPath, sComposed);
    std::string sAnchor(sComposed.m_sAnchor);
    const std::vector<std::string> aRel(sComposed.m_aRel.begin(), sComposed.m_aRel.end());
    bool bInUserFolder = sComposed.m_bInUserFolder;
    const bool bTrailing = sComposed.m_bTrailing;

    bool bFound = false;
    if (!bInUserFolder && p_bWrite)
    {
        // The data root is never written to: its files are mirrored in the cache.
        sAnchor = GetUserFolder(e_UserFolderCache);
        bInUserFolder = true;
    }
    std::string sResolved = MatchCase(sAnchor, aRel, bFound);
    if (!bFound && !bInUserFolder)
    {
        bool bCached = false;
        std::string sCached = MatchCase(GetUserFolder(e_UserFolderCache), aRel, bCached);
        if (bCached)
            sResolved = sCached;
    }
    if (p_bWrite && bInUserFolder && !aRel.empty() && !MakeDirectories(ParentOf(sResolved)))
        return false;
    if (bTrailing)
        sResolved += '/';
    p_sOut = sResolved;
    return true;
}

void StripTrailingSeparators(std::string& p_sPath)
{
    while (!p_sPath.empty() && (p_sPath.back() == '/' || p_sPath.back() == '\\'))
        p_sPath.pop_back();
}

namespace
{
// The names composed for the last few paths from the root opened on this
// thread (a level's loads go back and forth between a few files), kept while
// the data root and the user folders stay as they were. A path not from the
// root also depends on the working folder and is composed each time. Plain
// arrays: usable while the thread's other locals are being destroyed.
struct SKeptComposedName
{
    uint64_t m_nRootVersion = 0;
    uint64_t m_nFoldersVersion = 0;
    size_t m_nPath = 0;
    size_t m_nName = 0;
    char m_acPath[256];
    char m_acName[512];
};
constexpr size_t kKeptComposedNames = 4;
thread_local SKeptComposedName t_aKeptComposedNames[kKeptComposedNames];
thread_local size_t t_nNextKeptComposedName = 0;

// The name of a data path as composed (anchor, parts below it, the trailing
// separator), ending in a '\0': one of this thread's kept names when it is
// there (valid until the next composition on this thread), else built in p_sOut.
std::string_view ComposedName(const char* p_szPath, std::pmr::string& p_sOut)
{
    const size_t nPath = std::strlen(p_szPath);
    const bool bLeading = nPath > 0 && (p_szPath[0] == '/' || p_szPath[0] == '\\');
    // Read before composing: a change made meanwhile is seen at the next open.
    const uint64_t nRootVersion = RootState().m_nVersion.load(std::memory_order_acquire);
    const uint64_t nFoldersVersion = GetUserFoldersVersion();
    const bool bKeepable = bLeading && nRootVersion != 0 && nFoldersVersion != 0 &&
                           nPath < sizeof(SKeptComposedName::m_acPath);
    if (bKeepable)
        for (const SKeptComposedName& Kept : t_aKeptComposedNames)
            if (Kept.m_nPath == nPath && Kept.m_nRootVersion == nRootVersion &&
                Kept.m_nFoldersVersion == nFoldersVersion && std::memcmp(Kept.m_acPath, p_szPath, nPath) == 0)
                return std::string_view(Kept.m_acName, Kept.m_nName);

    // Its parts are built in stack memory.
    std::byte aStack[512];
    std::pmr::monotonic_buffer_resource Memory(aStack, sizeof(aStack));
    SComposedPath sComposed(&Memory);
    ComposeDataPath(p_szPath, sComposed);
    size_t nLength = sComposed.m_sAnchor.size() + 1;
    for (std::string_view sPart : sComposed.m_aRel)
        nLength += sPart.size() + 1;
    p_sOut.clear();
    p_sOut.reserve(nLength);
    p_sOut = sComposed.m_sAnchor;
    for (std::string_view sPart : sComposed.m_aRel)
    {
        p_sOut += '/';
        p_sOut += sPart;
    }
    if (sComposed.m_bTrailing)
        p_sOut += '/';
    if (bKeepable && p_sOut.size() < sizeof(SKeptComposedName::m_acName))
    {
        SKeptComposedName& Kept = t_aKeptComposedNames[t_nNextKeptComposedName];
        t_nNextKeptComposedName = (t_nNextKeptComposedName + 1) % kKeptComposedNames;
        Kept.m_nRootVersion = nRootVersion;
        Kept.m_nFoldersVersion = nFoldersVersion;
        Kept.m_nPath = nPath;
        std::memcpy(Kept.m_acPath, p_szPath, nPath);
        Kept.m_nName = p_sOut.size();
        std::memcpy(Kept.m_acName, p_sOut.c_str(), p_sOut.size() + 1);
    }
    return p_sOut;
}

int OpenForRead(const char* p_szPath, uint64_t& p_rSize, std::string* p_pResolved)
{
    if (!p_szPath)
    {
        errno = EINVAL;
        return -1;
    }
    // The name as composed first: when it opens, the case-insensitive walk
    // would have found exactly this file (every part exists as written).
    std::byte aStack[1024];
    std::pmr::monotonic_buffer_resource Memory(aStack, sizeof(aStack));
    std::pmr::string sBuilt(&Memory);
    std::string_view sPath = ComposedName(p_szPath, sBuilt);
    // Opened without waiting (a FIFO would block the open); only a regular
    // file is kept.
    const int nFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int nFd = ::open(sPath.data(), nFlags);
    if (nFd < 0 && (errno == ENOENT || errno == ENOTDIR))
    {
        // A name in another case, or a file of the cache folder.
        std::string sFull;
        if (!ResolveDataPath(p_szPath, false, sFull))
            return -1;
        if (std::string_view(sFull) == sPath)
        {
            errno = ENOENT;
            return -1;
        }
        sBuilt.assign(sFull);
        sPath = sBuilt;
        nFd = ::open(sPath.data(), nFlags);
    }
    if (nFd < 0)
        return -1;
    struct stat St{};
    if (::fstat(nFd, &St) != 0 || !S_ISREG(St.st_mode))
    {
        const int nError = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
        ::close(nFd);
        errno = nError;
        return -1;
    }
    p_rSize = static_cast<uint64_t>(St.st_size);
    if (p_pResolved != nullptr)
        p_pResolved->assign(sPath);
    return nFd;
}
} // namespace

int OpenDataFileForRead(const char* p_szPath, uint64_t& p_rSize, std::string& p_sResolved)
{
    return OpenForRead(p_szPath, p_rSize, &p_sResolved);
}

int OpenDataFileForRead(const char* p_szPath, uint64_t& p_rSize)
{
    return OpenForRead(p_szPath, p_rSize, nullptr);
}
