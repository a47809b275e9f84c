// Linked into every test executable: before any test runs, the process's user
// folders (HOME and the XDG folders) point into a fresh temporary folder, so
// that nothing a test does (a log opened lazily, a folder reset to the
// defaults) reaches the developer's own folders. The folder goes at exit,
// with the temporary folders the run made (TMPDIR points inside it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_folders.h"

namespace
{
class CPinnedUserFolders : public ::testing::Environment
{
  public:
    CPinnedUserFolders()
    {
        // A child test process (death tests, re-run binaries) shares its parent's folder.
        const char* szInherited = std::getenv("QELBRIN_TEST_HOME");
        std::string sTemplate;
        if (szInherited != nullptr && szInherited[0] == '/')
            sTemplate = szInherited;
        else
        {
            const char* szBase = std::getenv("TMPDIR");
            sTemplate =
                std::string(szBase != nullptr && szBase[0] == '/' ? szBase : "/tmp") + "/qelbrin-home-XXXXXX";
            if (::mkdtemp(sTemplate.data()) == nullptr)
            {
                // No temporary folder: no folder at all rather than the real ones.
                sTemplate = "/nonexistent/qelbrin-test-home";
            }
            else
            {
                // Removed at exit whatever ends the run (listing the tests
                // runs no environment tear-down).
                OwnedRoot() = sTemplate;
                OwnerProcess() = ::getpid();
                std::atexit(&RemoveOwnedRoot);
                // Temporary folders go inside it too: a death test's child
                // ends without its destructors, and what it made goes with
                // the parent's folder.
                const std::string sTemp = sTemplate + "/tmp";
                if (::mkdir(sTemp.c_str(), 0700) == 0)
                    ::setenv("TMPDIR", sTemp.c_str(), 1);
            }
            ::setenv("QELBRIN_TEST_HOME", sTemplate.c_str(), 1);
        }
        ::setenv("HOME", sTemplate.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (sTemplate + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (sTemplate + "/data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (sTemplate + "/state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (sTemplate + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", sTemplate.c_str(), 1);
        SetupUserFolders(nullptr);
    }

  private:
    static std::string& OwnedRoot()
    {
        static std::string* s_pRoot = new std::string;
        return *s_pRoot;
    }
    static pid_t& OwnerProcess()
    {
        static pid_t s_nOwner = 0;
        return s_nOwner;
    }
    static void RemoveOwnedRoot()
    {
        // A death test's forked child runs the exit handlers too: only the
        // process that made the folder removes it.
        if (OwnedRoot().empty() || OwnerProcess() != ::getpid())
            return;
        std::error_code Error;
        std::filesystem::remove_all(OwnedRoot(), Error);
    }
};

// gtest owns and deletes the environment after the last test.
[[maybe_unused]] ::testing::Environment* const g_pPinned =
    ::testing::AddGlobalTestEnvironment(new CPinnedUserFolders);
} // namespace
