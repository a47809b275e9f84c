/*
 * Checks which folders may hold the user's files and that links cannot redirect writes. One test
 * covers the choice of the fallback path, one the rules for a private folder, and the last two the
 * whole setup with real files. The chosen folders are state of the whole process, so each test
 * that sets them calls SetupUserFolders(nullptr) at its end, as later tests would otherwise use a
 * deleted temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "support/app_process.h"

TEST(UserFolders, FallbackIsTheRuntimeFolderOrAPerUserOneInTmp)
{
    EXPECT_EQ(SelectFallbackUserFolder("/run/user/1000", 1000), "/run/user/1000/qelbrin");
    EXPECT_EQ(SelectFallbackUserFolder(nullptr, 1000), "/tmp/qelbrin-1000");
    EXPECT_EQ(SelectFallbackUserFolder("", 7), "/tmp/qelbrin-7");
    // A relative path would depend on the working directory, so it counts as unset.
    EXPECT_EQ(SelectFallbackUserFolder("relative", 7), "/tmp/qelbrin-7");
}

TEST(UserFolders, OnlyAPrivateFolderOfTheUserIsAccepted)
{
    AppTest::CTempFolder sTemp;
    ASSERT_FALSE(sTemp.Path().empty());
    std::string sReason;

    // Made by us: mode 0700.
    const std::string sNew = sTemp.File("new");
    ASSERT_TRUE(PreparePrivateFolder(sNew, sReason)) << sReason;
    struct stat St
    {
    };
    ASSERT_EQ(::stat(sNew.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    // A second call accepts the folder that the first one made.
    EXPECT_TRUE(PreparePrivateFolder(sNew, sReason)) << sReason;

    // Pre-created open to others: refused.
    const std::string sOpen = sTemp.File("open");
    ASSERT_EQ(::mkdir(sOpen.c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask, so chmod sets the open bits exactly.
    ASSERT_EQ(::chmod(sOpen.c_str(), 0777), 0);
    EXPECT_FALSE(PreparePrivateFolder(sOpen, sReason));
    EXPECT_EQ(sReason, "other users can use it (mode 0777)");

    // A link planted in its place, even to a private folder: refused.
    const std::string sLink = sTemp.File("link");
    // The target has just been accepted, so the refusal can come from the link alone.
    ASSERT_EQ(::symlink(sNew.c_str(), sLink.c_str()), 0);
    EXPECT_FALSE(PreparePrivateFolder(sLink, sReason));
    EXPECT_EQ(sReason, "it is a link");

    // Someone else's folder: refused (needs the right to give it away).
    const std::string sForeign = sTemp.File("foreign");
    ASSERT_EQ(::mkdir(sForeign.c_str(), 0700), 0);
    // Giving a folder away normally needs root, so for an ordinary user chown fails and this part
    // is skipped.
    if (::chown(sForeign.c_str(), 65534, 65534) == 0)
    {
        EXPECT_FALSE(PreparePrivateFolder(sForeign, sReason));
        EXPECT_EQ(sReason, "it belongs to user 65534");
    }
}

TEST(UserFolders, WritesNeverFollowAPlantedLink)
{
    AppTest::CTempFolder sTemp;
    ASSERT_FALSE(sTemp.Path().empty());
    ASSERT_TRUE(SetupUserFolders(sTemp.Path().c_str()));
    const std::string sVictim = sTemp.File("victim.txt");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sVictim, {'k', 'e', 'e', 'p'}));
    // The link has the very name that is opened next, inside the folder just set up. Following it
    // would truncate the victim, which is why its text is read back.
    ASSERT_EQ(::symlink(sVictim.c_str(), sTemp.File("Log.txt").c_str()), 0);
    CZunFile sFile;
    EXPECT_FALSE(sFile.Open("Log.txt", e_ZunFileWrite | e_ZunFileText, false));
    EXPECT_EQ(AppTest::ReadTextFile(sVictim), "keep");
    SetupUserFolders(nullptr);
}

TEST(UserFolders, WithoutAHomeFolderOnlyAPrivateFallbackIsUsed)
{
    AppTest::CTempFolder sTemp;
    ASSERT_FALSE(sTemp.Path().empty());
    const std::string sRuntime = sTemp.Path();
    const std::string sFallback = sTemp.File("qelbrin");
    const SUserFolderEnv sNoHome; // HOME and the XDG variables unset
    std::string sLogPath;

    // Made private when missing, and every folder is that one.
    ASSERT_TRUE(SetupUserFoldersFrom(sNoHome, nullptr, sRuntime.c_str()));
    for (int i = 0; i < e_UserFolderCount; ++i)
        EXPECT_EQ(GetUserFolder(static_cast<EUserFolder>(i)), sFallback);
    struct stat St{};
    // lstat looks at the entry itself, so a link would not pass for the folder.
    ASSERT_EQ(::lstat(sFallback.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    EXPECT_TRUE(BuildUserFilePath(e_UserFolderState, "Log.txt", sLogPath));

    // Opened to others, or a link in its place: refused, and nothing is written there.
    ASSERT_EQ(::chmod(sFallback.c_str(), 0755), 0);
    // Mode 0755 lets others read but not write, and that is already too open.
    EXPECT_FALSE(SetupUserFoldersFrom(sNoHome, nullptr, sRuntime.c_str()));
    // The earlier success must not linger: after a refused setup no path is handed out.
    EXPECT_FALSE(BuildUserFilePath(e_UserFolderState, "Log.txt", sLogPath));
    ASSERT_EQ(::rmdir(sFallback.c_str()), 0);
    const std::string sElsewhere = sTemp.File("elsewhere");
    ASSERT_EQ(::mkdir(sElsewhere.c_str(), 0700), 0);
    // The target is private with mode 0700, so again the link alone causes the refusal.
    ASSERT_EQ(::symlink(sElsewhere.c_str(), sFallback.c_str()), 0);
    EXPECT_FALSE(SetupUserFoldersFrom(sNoHome, nullptr, sRuntime.c_str()));
    EXPECT_FALSE(EnsureUserFolder(e_UserFolderSettings));
    SetupUserFolders(nullptr);
}
