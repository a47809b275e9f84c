/*
 * Starts a child executable, waits for it under a time limit and gathers its exit state and
 * output. RunProcess chains the whole path: it makes two temporary files, StartProcess sends the
 * child's output into them, and WaitProcess reaps the child and reads its stderr back. A caller
 * that acts while the child runs calls StartProcess itself and ends the pid with WaitProcess or
 * StopCopy. The two setters write globals that ChildEnvironment reads at each start, so they reach
 * only children started afterwards. The file, folder and log helpers serve the tests around such a
 * run.
 */
#include "support/app_process.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace AppTest
{
namespace
{
std::string g_sSuppressions;
bool g_bCheckLeaks = false;

// Filters the inherited entries first, then appends the fixed ones, the sanitizer options and the
// extras. The sanitizer strings are collected on the way and pushed after the loop, so the
// inherited and the added options end up in one entry.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& p_aExtra)
{
    std::vector<std::string> aEnv;
    // Leak checks need full stacks to match the third-party suppressions.
    const char* szLeaks = g_bCheckLeaks ? ":fast_unwind_on_malloc=0" : ":detect_leaks=0";
    // The + 1 skips the leading colon, needed only when joining to an inherited value: alone this
    // gives "ASAN_OPTIONS=detect_leaks=0", while an inherited "ASAN_OPTIONS=verbosity=1" becomes
    // "ASAN_OPTIONS=verbosity=1:detect_leaks=0" below.
    std::string sAsan = std::string("ASAN_OPTIONS=") + (szLeaks + 1);
    std::string sLsan = g_sSuppressions.empty() ? std::string() : "LSAN_OPTIONS=suppressions=" + g_sSuppressions;
    for (char** pEntry = environ; *pEntry != nullptr; ++pEntry)
    {
        const std::string sEntry = *pEntry;
        // An extra entry replaces the inherited one of the same name.
        bool bReplaced = false;
        for (const std::string& sExtra : p_aExtra)
        {
            const size_t nEqual = sExtra.find('=');
            // The comparison takes in the "=": for "HOME=/x" it covers five characters, so
            // "HOME=/root" is replaced and "HOMEDIR=/y" stays. ASAN_OPTIONS is exempt because its
            // extras are merged, not substituted.
            if (nEqual != std::string::npos && sExtra.rfind("ASAN_OPTIONS=", 0) != 0 &&
                sEntry.compare(0, nEqual + 1, sExtra, 0, nEqual + 1) == 0)
                bReplaced = true;
        }
        if (bReplaced)
            continue;
        // The tester's own display, sound and game settings must not change a run; a test passes
        // the game settings it wants as extras.
        if (sEntry.rfind("SDL_VIDEODRIVER=", 0) == 0 || sEntry.rfind("SDL_AUDIODRIVER=", 0) == 0 ||
            sEntry.rfind("QELBRIN_", 0) == 0)
            continue;
        if (sEntry.rfind("ASAN_OPTIONS=", 0) == 0)
        {
            sAsan = sEntry + szLeaks;
            continue;
        }
        if (sEntry.rfind("LSAN_OPTIONS=", 0) == 0)
        {
            // An inherited entry that names suppressions wins over the path set here; one without
            // them is dropped.
            if (sEntry.find("suppressions=") != std::string::npos)
                sLsan = sEntry;
            continue;
        }
        aEnv.push_back(sEntry);
    }
    aEnv.push_back("SDL_VIDEODRIVER=offscreen");
    aEnv.push_back("SDL_AUDIODRIVER=dummy");
    // An extra ASAN_OPTIONS entry adds its options to the ones above.
    for (const std::string& sExtra : p_aExtra)
        if (sExtra.rfind("ASAN_OPTIONS=", 0) == 0)
            sAsan += ":" + sExtra.substr(std::strlen("ASAN_OPTIONS="));
    aEnv.push_back(sAsan);
    // Full stacks on every allocation deadlock llvmpipe's code generator (its
    // unwind-table registration allocates inside the unwinder's lock): a
    // leak-checked game draws with the softpipe renderer instead.
    if (g_bCheckLeaks)
        aEnv.push_back("GALLIUM_DRIVER=softpipe");
    if (!sLsan.empty())
        aEnv.push_back(sLsan);
    for (const std::string& sExtra : p_aExtra)
        if (sExtra.rfind("ASAN_OPTIONS=", 0) != 0)
            aEnv.push_back(sExtra);
    return aEnv;
}
} // namespace

void SetLeakSuppressions(const std::string& p_sPath)
{
    g_sSuppressions = p_sPath;
}

void SetCheckLeaks(bool p_bCheck)
{
    g_bCheckLeaks = p_bCheck;
}

pid_t StartProcess(const std::string& p_sPath, const std::vector<std::string>& p_aArgs,
                   const std::vector<std::string>& p_aEnv, const std::string& p_sStderrPath,
                   const std::string& p_sStdoutPath, const std::string& p_sWorkDir)
{
    // posix_spawn takes null-terminated pointer arrays. The pointers lead into p_sPath, p_aArgs
    // and aEnv, which must stay alive and unchanged until the call returns.
    std::vector<char*> apArgv;
    apArgv.push_back(const_cast<char*>(p_sPath.c_str()));
    for (const std::string& sArg : p_aArgs)
        apArgv.push_back(const_cast<char*>(sArg.c_str()));
    apArgv.push_back(nullptr);
    const std::vector<std::string> aEnv = ChildEnvironment(p_aEnv);
    std::vector<char*> apEnv;
    for (const std::string& sEntry : aEnv)
        apEnv.push_back(const_cast<char*>(sEntry.c_str()));
    apEnv.push_back(nullptr);

    posix_spawn_file_actions_t sActions;
    posix_spawn_file_actions_init(&sActions);
    posix_spawn_file_actions_addopen(&sActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (p_sStdoutPath.empty())
        posix_spawn_file_actions_addopen(&sActions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&sActions, STDOUT_FILENO, p_sStdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&sActions, STDERR_FILENO, p_sStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so relative output paths are opened from the
    // parent's folder, before the child changes its own.
    if (!p_sWorkDir.empty())
        posix_spawn_file_actions_addchdir_np(&sActions, p_sWorkDir.c_str());
    pid_t nPid = -1;
    // Failure comes back as the return value, and nPid may then hold anything, so it is set to -1,
    // which WaitProcess and StopCopy both accept.
    if (posix_spawn(&nPid, p_sPath.c_str(), &sActions, nullptr, apArgv.data(), apEnv.data()) != 0)
        nPid = -1;
    posix_spawn_file_actions_destroy(&sActions);
    return nPid;
}

SProcessResult WaitProcess(pid_t p_nPid, double p_fTimeoutSeconds, const std::string& p_sStderrPath)
{
    SProcessResult sResult;
    // waitpid takes -1 as "any child" and 0 as "any child of the group", so a failed start must
    // stop here; its result keeps the defaults, neither exited nor signalled.
    if (p_nPid <= 0)
        return sResult;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fTimeoutSeconds);
    int nStatus = 0;
    for (;;)
    {
        const pid_t nDone = ::waitpid(p_nPid, &nStatus, WNOHANG);
        if (nDone == p_nPid)
            break;
        // Reached for instance when the pid was already reaped; the status is unknown, so the
        // defaults are returned without stderr. An interrupted call just polls again.
        if (nDone < 0 && errno != EINTR)
            return sResult;
        if (std::chrono::steady_clock::now() > tEnd)
        {
            // SIGKILL cannot be caught, so the blocking wait ends and leaves no zombie. The status
            // is still decoded below: a timed-out child normally shows SIGKILL as its signal too,
            // or an exit code if it finished just before the kill.
            sResult.m_bTimedOut = true;
            ::kill(p_nPid, SIGKILL);
            ::waitpid(p_nPid, &nStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(nStatus))
    {
        sResult.m_bExited = true;
        sResult.m_nExitCode = WEXITSTATUS(nStatus);
    }
    else if (WIFSIGNALED(nStatus))
        sResult.m_nSignal = WTERMSIG(nStatus);
    sResult.m_sStderr = ReadTextFile(p_sStderrPath);
    return sResult;
}

SProcessResult RunProcess(const std::string& p_sPath, const std::vector<std::string>& p_aArgs,
                          const std::vector<std::string>& p_aEnv, double p_fTimeoutSeconds,
                          const std::string& p_sWorkDir)
{
    const char* szBase = std::getenv("TMPDIR");
    const std::string sBase = szBase != nullptr && szBase[0] == '/' ? szBase : "/tmp";
    std::string sStderr = sBase + "/qelbrin-stderr-XXXXXX";
    std::string sStdout = sBase + "/qelbrin-stdout-XXXXXX";
    for (std::string* pPath : {&sStderr, &sStdout})
    {
        // mkstemp writes the final name over the X's in place and creates the file, which reserves
        // the name against parallel runs. Only the name is needed, as the child opens the path
        // itself.
        const int nFd = ::mkstemp(pPath->data());
        if (nFd >= 0)
            ::close(nFd);
    }
    SProcessResult sResult =
        WaitProcess(StartProcess(p_sPath, p_aArgs, p_aEnv, sStderr, sStdout, p_sWorkDir), p_fTimeoutSeconds, sStderr);
    // WaitProcess knows only the stderr path, so stdout is read here, after the child's end and
    // before the file is unlinked.
    sResult.m_sStdout = ReadTextFile(sStdout);
    ::unlink(sStderr.c_str());
    ::unlink(sStdout.c_str());
    return sResult;
}

std::string ReadTextFile(const std::string& p_sPath)
{
    const std::vector<unsigned char> aData = ReadBinaryFile(p_sPath);
    return std::string(aData.begin(), aData.end());
}

// A file that cannot be opened reads as empty, the same as an empty one; WaitForText relies on
// this while a log does not exist yet.
std::vector<unsigned char> ReadBinaryFile(const std::string& p_sPath)
{
    std::vector<unsigned char> aData;
    FILE* pFile = std::fopen(p_sPath.c_str(), "rb");
    if (pFile == nullptr)
        return aData;
    unsigned char aChunk[4096];
    size_t nRead;
    while ((nRead = std::fread(aChunk, 1, sizeof(aChunk), pFile)) > 0)
        aData.insert(aData.end(), aChunk, aChunk + nRead);
    std::fclose(pFile);
    return aData;
}

bool WriteBinaryFile(const std::string& p_sPath, const std::vector<unsigned char>& p_aData)
{
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bWritten = std::fwrite(p_aData.data(), 1, p_aData.size(), pFile) == p_aData.size();
    // fclose flushes the buffer, so its result counts as well. It stands first so that the file is
    // closed even after a short write.
    return std::fclose(pFile) == 0 && bWritten;
}

CTempFolder::CTempFolder()
{
    const char* szBase = std::getenv("TMPDIR");
    std::string sTemplate = std::string(szBase != nullptr && szBase[0] == '/' ? szBase : "/tmp") + "/qelbrin-app-XXXXXX";
    // On failure m_sPath stays empty, which tells the destructor to remove nothing.
    if (::mkdtemp(sTemplate.data()) != nullptr)
        m_sPath = sTemplate;
}

CTempFolder::~CTempFolder()
{
    if (m_sPath.empty())
        return;
    // Folders the game made (remote/<id>/...) go too; a folder left without
    // write access by a test is opened up first.
    std::error_code oError;
    for (auto oIt = std::filesystem::recursive_directory_iterator(
             m_sPath, std::filesystem::directory_options::skip_permission_denied, oError);
         !oError && oIt != std::filesystem::recursive_directory_iterator(); oIt.increment(oError))
    {
        // Access is added before the increment, which is when the iterator enters the folder.
        // Links are passed over because permissions() would change their target, outside this
        // folder.
        if (oIt->is_directory(oError) && !oIt->is_symlink(oError))
            std::filesystem::permissions(oIt->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, oError);
    }
    std::filesystem::remove_all(m_sPath, oError);
}

bool MakeLinkedDataFolder(const std::string& p_sSource, const std::string& p_sDest,
                          const std::vector<std::string>& p_aOwn)
{
    namespace fs = std::filesystem;
    std::error_code oError;
    // Relative folders that must be real, and the names left out.
    std::vector<std::string> aReal{""};
    for (const std::string& sOwn : p_aOwn)
    {
        // Collects each parent, outermost first: "a/b/c.dat" adds "a" and "a/b". The root then
        // links all but "a", "a" all but "a/b", and "a/b" all but "c.dat".
        for (size_t nSlash = sOwn.find('/'); nSlash != std::string::npos; nSlash = sOwn.find('/', nSlash + 1))
            if (std::find(aReal.begin(), aReal.end(), sOwn.substr(0, nSlash)) == aReal.end())
                aReal.push_back(sOwn.substr(0, nSlash));
    }
    auto Contains = [](const std::vector<std::string>& p_aList, const std::string& p_sName) {
        for (const std::string& sItem : p_aList)
            if (sItem == p_sName)
                return true;
        return false;
    };
    for (const std::string& sFolder : aReal)
    {
        const fs::path oFrom = sFolder.empty() ? fs::path(p_sSource) : fs::path(p_sSource) / sFolder;
        const fs::path oTo = sFolder.empty() ? fs::path(p_sDest) : fs::path(p_sDest) / sFolder;
        fs::create_directories(oTo, oError);
        if (oError)
            return false;
        for (const fs::directory_entry& oEntry : fs::directory_iterator(oFrom, oError))
        {
            const std::string sName = oEntry.path().filename().string();
            const std::string sRel = sFolder.empty() ? sName : sFolder + "/" + sName;
            if (Contains(aReal, sRel) || Contains(p_aOwn, sRel))
                continue;
            // Fails when the name already exists, so the destination must not hold these entries
            // beforehand.
            fs::create_symlink(oEntry.path(), oTo / sName, oError);
            if (oError)
                return false;
        }
        // Catches a source folder that cannot be opened: the iterator is then empty and the loop
        // above never ran.
        if (oError)
            return false;
    }
    return true;
}

std::vector<std::string> LinesStarting(const std::string& p_sLog, const std::string& p_sPrefix)
{
    std::vector<std::string> aLines;
    // For the log "ab\nab" and the prefix "ab" the hits are 0 and 3. The last line has no newline,
    // so the length becomes npos - 3, which substr cuts to the end of the log.
    for (size_t i = p_sLog.find(p_sPrefix); i != std::string::npos; i = p_sLog.find(p_sPrefix, i + 1))
        if (i == 0 || p_sLog[i - 1] == '\n')
            aLines.push_back(p_sLog.substr(i, p_sLog.find('\n', i) - i));
    return aLines;
}

bool WaitForText(const std::string& p_sPath, const char* p_szText, double p_fSeconds)
{
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(p_fSeconds * 1000));
    // The time is checked before each read, so a wait of zero seconds returns false without
    // looking at the file.
    while (std::chrono::steady_clock::now() < Deadline)
    {
        if (ReadTextFile(p_sPath).find(p_szText) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void StopCopy(pid_t p_nPid)
{
    // kill() with -1 would signal every process the user may signal, and with 0 the test's own
    // group.
    if (p_nPid <= 0)
        return;
    ::kill(p_nPid, SIGKILL);
    int nStatus = 0;
    ::waitpid(p_nPid, &nStatus, 0);
}

} // namespace AppTest
