/*
 * Checks how names used by the program become real paths, how the user folders are chosen and how
 * the path options are taken out of the command line. Tests that touch the disk first create a
 * CFolderScope, which provides a data root and a user folder, and only then ask for folders or
 * resolve names. Reads look under the root and then in the cache, while writes go to the cache.
 * The root, the user folders and the working folder are settings kept between calls, so the order
 * of the calls within a test matters. Folder selection and option parsing work from tables, with
 * all input passed as arguments.
 */
#include "platform/data_paths.h"
#include "platform/path_options.h"
#include "platform/user_folders.h"
#include "support/gzip_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

using namespace FilesTest;

namespace
{
// False both for a missing path and for one that is not a folder; stat follows symbolic links.
bool IsFolder(const std::string& p_sPath)
{
    struct stat St;
    return stat(p_sPath.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}
} // namespace

TEST(DataPaths, ResolutionUnderTheRoot)
{
    CFolderScope Scope;
    const std::string sRoot = Scope.DataRoot();
    // The names mix upper and lower case on purpose: the expected results below must carry the
    // spelling on disk, not that of the request.
    for (const char* szFile :
         {"Video/0.mp4", "Layer1/Common_PC.eng.rck", "Lvl_Menu/Info.xml", "levels/L1/CODE"})
        ASSERT_TRUE(WriteBytesFile(sRoot + "/" + szFile, "x", 1));
    const std::string sState = GetUserFolder(e_UserFolderState);

    struct SCase
    {
        std::string m_sPath;
        std::string m_sExpected; // relative to the root unless it starts with '/'
    };
    // Each ".." removes one part but never climbs above the root: in "a/../../../Video/0.mp4" the
    // first cancels "a" and the other two do nothing. Backslashes separate like slashes, and
    // doubled ones count once. Parts that exist take their spelling from the disk and missing ones
    // keep the one given, so "LEVELS/l1/missing.txt" becomes "levels/L1/missing.txt". A path that
    // already begins with the root does not get it twice, and one inside a user folder is held
    // within that folder in the same way.
    const SCase aCases[] = {
        {"/../../Video/0.mp4", "Video/0.mp4"},
        {"\\Layer1\\Common_PC.eng.rck", "Layer1/Common_PC.eng.rck"},
        {"Layer1/COMMON_PC.ENG.RCK", "Layer1/Common_PC.eng.rck"},
        {"LAYER1\\\\common_pc.eng.rck", "Layer1/Common_PC.eng.rck"},
        {"lvl_menu/info.XML", "Lvl_Menu/Info.xml"},
        {"a/../../../Video/0.mp4", "Video/0.mp4"},
        {"./Video/./0.mp4", "Video/0.mp4"},
        {"/tmp/elsewhere/x", "tmp/elsewhere/x"},
        {sRoot + "/Video/../Video/0.mp4", "Video/0.mp4"},
        {sRoot + "/../../escape", "escape"},
        {"Missing/File.txt", "Missing/File.txt"},
        {"LEVELS/l1/missing.txt", "levels/L1/missing.txt"},
        {"/", "/"},
        {sState + "/sub/../Log.txt", sState + "/Log.txt"},
        {sState + "/../../x", sState + "/x"},
    };
    for (const SCase& Case : aCases)
    {
        std::string sOut;
        ASSERT_TRUE(ResolveDataPath(Case.m_sPath.c_str(), false, sOut)) << Case.m_sPath;
        // The size test keeps "/" from being taken for a full path; it becomes the root followed
        // by a slash. "escape" becomes a path under the root, and a path in the state folder is
        // compared as it stands.
        std::string sExpected = Case.m_sExpected.size() > 1 && Case.m_sExpected[0] == '/'
                                    ? Case.m_sExpected
                                    : sRoot + "/" + (Case.m_sExpected == "/" ? "" : Case.m_sExpected);
        EXPECT_EQ(sOut, sExpected) << Case.m_sPath;
    }

    // The working folder of this thread: relative names resolve in it.
    ASSERT_TRUE(SetDataWorkingFolder("LEVELS/l1"));
    // The working folder is stored with the spelling on disk, although it was set in another case.
    EXPECT_EQ(GetDataWorkingFolder(), sRoot + "/levels/L1");
    std::string sOut;
    ASSERT_TRUE(ResolveDataPath("code", false, sOut));
    EXPECT_EQ(sOut, sRoot + "/levels/L1/CODE");
    ASSERT_TRUE(ResolveDataPath("../../Video/0.mp4", false, sOut));
    EXPECT_EQ(sOut, sRoot + "/Video/0.mp4");
    // A leading slash starts at the data root, whatever the working folder is.
    ASSERT_TRUE(ResolveDataPath("/Video/0.mp4", false, sOut));
    EXPECT_EQ(sOut, sRoot + "/Video/0.mp4");
    // The working folder has to lie in the data tree; one inside a user folder is refused.
    EXPECT_FALSE(SetDataWorkingFolder((sState + "/x").c_str()));
    // Back to the root, so that relative names used later on this thread do not start in
    // levels/L1.
    ASSERT_TRUE(SetDataWorkingFolder("/"));
    EXPECT_EQ(GetDataWorkingFolder(), sRoot);
}

TEST(DataPaths, WritesGoToTheCacheAndAreReadBack)
{
    CFolderScope Scope;
    const std::string sCache = GetUserFolder(e_UserFolderCache);
    std::string sOut;
    // Asking for a write path creates the parent folder in the cache as well, so the caller can
    // open the file straight away.
    ASSERT_TRUE(ResolveDataPath("/Lvl_1/path.cache", true, sOut));
    EXPECT_EQ(sOut, sCache + "/Lvl_1/path.cache");
    EXPECT_TRUE(IsFolder(sCache + "/Lvl_1"));
    ASSERT_TRUE(WriteBytesFile(sOut, "p", 1));

    // There is no such file under the root yet, so the read falls through to the cache, where case
    // is ignored too.
    ASSERT_TRUE(ResolveDataPath("lvl_1/PATH.cache", false, sOut));
    EXPECT_EQ(sOut, sCache + "/Lvl_1/path.cache");

    // A data file wins over its cached copy.
    ASSERT_TRUE(WriteBytesFile(Scope.DataRoot() + "/Lvl_1/path.cache", "d", 1));
    ASSERT_TRUE(ResolveDataPath("Lvl_1/path.cache", false, sOut));
    EXPECT_EQ(sOut, Scope.DataRoot() + "/Lvl_1/path.cache");
}

TEST(UserFolders, Selection)
{
    struct SCase
    {
        const char* m_szName;
        SUserFolderEnv m_Env;
        const char* m_szUserDir;
        bool m_bOk;
        const char* m_aszExpected[e_UserFolderCount];
    };
    // The first value of m_Env is the home folder; the other four belong to the expected folders
    // in order. An empty or relative value counts as unset: with "rel/c", "", "s" and "/k" only
    // the last is used and the rest fall back to the home folder. The home folder is needed only
    // when something falls back to it, so "no home, all set" succeeds and "no home" fails. A user
    // dir replaces all four and gets no program name added; a relative one is joined to the
    // current folder, so "ud/../two" gives "/work/two".
    const SCase aCases[] = {
        {"defaults",
         {"/home/u", nullptr, nullptr, nullptr, nullptr},
         nullptr,
         true,
         {"/home/u/.config/qelbrin", "/home/u/.local/share/qelbrin", "/home/u/.local/state/qelbrin",
          "/home/u/.cache/qelbrin"}},
        {"absolute",
         {"/home/u", "/c", "/d/", "/s", "/k"},
         nullptr,
         true,
         {"/c/qelbrin", "/d/qelbrin", "/s/qelbrin", "/k/qelbrin"}},
        {"relative and empty",
         {"/home/u", "rel/c", "", "s", "/k"},
         nullptr,
         true,
         {"/home/u/.config/qelbrin", "/home/u/.local/share/qelbrin", "/home/u/.local/state/qelbrin",
          "/k/qelbrin"}},
        {"no home, all set",
         {nullptr, "/c", "/d", "/s", "/k"},
         nullptr,
         true,
         {"/c/qelbrin", "/d/qelbrin", "/s/qelbrin", "/k/qelbrin"}},
        {"no home", {nullptr, "/c", nullptr, "/s", "/k"}, nullptr, false, {"", "", "", ""}},
        {"relative home", {"home", nullptr, nullptr, nullptr, nullptr}, nullptr, false, {"", "", "", ""}},
        {"user dir",
         {"/home/u", "/c", "/d", "/s", "/k"},
         "/tmp/ud/",
         true,
         {"/tmp/ud", "/tmp/ud", "/tmp/ud", "/tmp/ud"}},
        {"relative user dir",
         {nullptr, nullptr, nullptr, nullptr, nullptr},
         "ud/../two",
         true,
         {"/work/two", "/work/two", "/work/two", "/work/two"}},
    };
    for (const SCase& Case : aCases)
    {
        SUserFolders Folders;
        // The current folder is passed in as "/work", so the results do not depend on where the
        // test is started.
        EXPECT_EQ(SelectUserFolders(Case.m_Env, Case.m_szUserDir, "/work", Folders), Case.m_bOk)
            << Case.m_szName;
        // After a refusal the folders are not looked at; the empty strings in those rows only fill
        // the table.
        if (!Case.m_bOk)
            continue;
        for (int i = 0; i < e_UserFolderCount; ++i)
            EXPECT_EQ(Folders.m_aFolders[i], Case.m_aszExpected[i]) << Case.m_szName << " folder " << i;
    }
}

TEST(UserFolders, CreatedOnDemand)
{
    CFolderScope Scope;
    std::string sPath;
    // Shows that the folder is not there beforehand, so its presence at the end is the work of
    // BuildUserFilePath.
    EXPECT_FALSE(IsFolder(Scope.UserDir()));
    ASSERT_TRUE(BuildUserFilePath(e_UserFolderSettings, "general.cfg", sPath));
    EXPECT_EQ(sPath, Scope.UserDir() + "/general.cfg");
    EXPECT_TRUE(IsFolder(Scope.UserDir()));
}

TEST(PathOptions, ExtractedFromTheCommandLine)
{
    struct SCase
    {
        std::vector<std::string> m_aArgs;
        bool m_bOk;
        std::vector<std::string> m_aLeft;
        std::string m_sData;
        std::string m_sUser;
    };
    // An option takes its value from the next argument or after "=". The name must match in full,
    // so "--database" is left alone. A missing or empty value is an error, yet the option is still
    // removed from the arguments.
    const SCase aCases[] = {
        {{"qelbrin", "--data", "D", "+connect_lobby", "5", "--user-dir=U"},
         true,
         {"qelbrin", "+connect_lobby", "5"},
         "D",
         "U"},
        {{"qelbrin", "--user-dir", "U", "--data=D"}, true, {"qelbrin"}, "D", "U"},
        {{"qelbrin", "--database", "x"}, true, {"qelbrin", "--database", "x"}, "", ""},
        {{"qelbrin", "--data"}, false, {"qelbrin"}, "", ""},
        {{"qelbrin", "--user-dir="}, false, {"qelbrin"}, "", ""},
        {{"qelbrin"}, true, {"qelbrin"}, "", ""},
    };
    for (const SCase& Case : aCases)
    {
        // The parser needs writable strings, so the row is copied. aArgv points into this copy,
        // which must stay unchanged in size while the pointers are in use.
        std::vector<std::string> aStore = Case.m_aArgs;
        std::vector<char*> aArgv;
        for (std::string& sArg : aStore)
            aArgv.push_back(sArg.data());
        aArgv.push_back(nullptr);
        int nArgc = static_cast<int>(aStore.size());
        SPathOptions Options;
        std::string sError;
        // nArgc goes in as the old count and comes back as the new one: 6 becomes 3 in the first
        // row. The label is the second argument, or the first when there is only one, since 1 % 1
        // is 0.
        EXPECT_EQ(ExtractPathOptions(nArgc, aArgv.data(), Options, sError), Case.m_bOk)
            << Case.m_aArgs[1 % Case.m_aArgs.size()];
        EXPECT_EQ(Options.m_sDataDir, Case.m_sData);
        EXPECT_EQ(Options.m_sUserDir, Case.m_sUser);
        ASSERT_EQ(nArgc, static_cast<int>(Case.m_aLeft.size()));
        for (int i = 0; i < nArgc; ++i)
            EXPECT_EQ(aArgv[i], Case.m_aLeft[i]);
        // The shortened list must end in a null pointer again, as argv does in main.
        EXPECT_EQ(aArgv[nArgc], nullptr);
        // The error text is filled exactly when the call fails.
        EXPECT_EQ(sError.empty(), Case.m_bOk);
    }
}

// Opening for a read finds the same file as the resolution, whether the name
// is written as on disk, in another case or only in the cache folder; only
// regular files open.
TEST(DataPaths, OpenForReadFindsWhatTheResolutionFinds)
{
    CFolderScope Scope;
    const std::string sRoot = Scope.DataRoot();
    const std::string sCache = GetUserFolder(e_UserFolderCache);
    ASSERT_TRUE(WriteBytesFile(sRoot + "/Textures/Stone.dds", "stone", 5));
    // Exists only in the cache and in lower case, while the table asks for "Cached.dds".
    ASSERT_TRUE(WriteBytesFile(sCache + "/Textures/cached.dds", "cache!", 6));
    ASSERT_TRUE(WriteBytesFile(sRoot + "/Empty/zero.dds", "", 0));
    ASSERT_TRUE(IsFolder(sRoot + "/Empty"));
    struct SCase
    {
        const char* m_szPath;
        int m_nSize; // -1: does not open
        int m_nError;
    };
    // An empty file opens with size 0, so a size of 0 is no sign of failure. A folder gives
    // EISDIR, and a name below a regular file is reported as ENOENT like any missing file.
    const SCase aCases[] = {
        {"/Textures/Stone.dds", 5, 0},     {"textures/STONE.DDS", 5, 0},     {"Textures\\Stone.dds", 5, 0},
        {"/Textures/Cached.dds", 6, 0},    {"Empty/zero.dds", 0, 0},         {"/Textures/missing.dds", -1, ENOENT},
        {"/Empty", -1, EISDIR},            {"/Textures/Stone.dds/x", -1, ENOENT},
    };
    for (const SCase& Case : aCases)
    {
        // No row expects 99, so a size that was never written shows up as a mismatch.
        uint64_t nSize = 99;
        std::string sOpened;
        // Cleared so that an error left by an earlier call cannot pass for the expected one.
        errno = 0;
        const int nFd = OpenDataFileForRead(Case.m_szPath, nSize, sOpened);
        if (Case.m_nSize < 0)
        {
            EXPECT_LT(nFd, 0) << Case.m_szPath;
            EXPECT_EQ(errno, Case.m_nError) << Case.m_szPath;
            continue;
        }
        ASSERT_GE(nFd, 0) << Case.m_szPath;
        ::close(nFd);
        std::string sResolved;
        // Resolved separately for the same name, so the two ways of finding a file are held to the
        // same answer.
        ASSERT_TRUE(ResolveDataPath(Case.m_szPath, false, sResolved));
        EXPECT_EQ(sOpened, sResolved) << Case.m_szPath;
        EXPECT_EQ(nSize, uint64_t(Case.m_nSize)) << Case.m_szPath;
    }
}

// A name opened again after the data root or the user folders changed is
// composed from the new ones, not taken from an earlier open of the same name.
TEST(DataPaths, OpenForReadFollowsTheRootAndTheUserFolders)
{
    CFolderScope Scope;
    const std::string sFirstRoot = Scope.DataRoot();
    const std::string sSecondRoot = Scope.Folder().Path() + "/other-data";
    // The two files share a name but differ in size, 3 and 5 bytes, so the size alone tells which
    // root was read.
    ASSERT_TRUE(WriteBytesFile(sFirstRoot + "/Same/file.txt", "aaa", 3));
    ASSERT_TRUE(WriteBytesFile(sSecondRoot + "/Same/file.txt", "bbbbb", 5));
    // Held in a string of its own, because the steps below change the user folders while the note
    // keeps its first location.
    const std::string sState = GetUserFolder(e_UserFolderState);
    const std::string sNote = sState + "/note.txt";
    ASSERT_TRUE(WriteBytesFile(sNote, "st", 2));

    // Reports only whether the file opened and closes it at once. Nothing is closed after a
    // failure, so errno still holds the error of the open when the caller checks it.
    auto Open = [](const std::string& p_sPath, uint64_t& p_rSize, std::string& p_rOpened) {
        const int nFd = OpenDataFileForRead(p_sPath.c_str(), p_rSize, p_rOpened);
        if (nFd >= 0)
            ::close(nFd);
        return nFd >= 0;
    };
    struct SStep
    {
        const char* m_szRoot; // "first", "second"
        bool m_bOtherUserDir;
        // Points at sSame or sNote, which are declared before the table and outlive it.
        const std::string* m_pPath;
        int m_nSize; // -1: does not open
        std::string m_sOpened;
    };
    const std::string sSame = "/Same/file.txt";
    // The first two steps open one name twice under the same settings, so that a remembered result
    // could come into play. The third changes only the root and must read 5 bytes instead of 3;
    // the fourth goes back and must read 3 again. The note then gets the same treatment with the
    // user folders.
    const SStep aSteps[] = {
        {"first", false, &sSame, 3, sFirstRoot + "/Same/file.txt"},
        {"first", false, &sSame, 3, sFirstRoot + "/Same/file.txt"},
        {"second", false, &sSame, 5, sSecondRoot + "/Same/file.txt"},
        {"first", false, &sSame, 3, sFirstRoot + "/Same/file.txt"},
        {"first", false, &sNote, 2, sNote},
        {"first", false, &sNote, 2, sNote},
        // The old state folder is no user folder any more: the name is read
        // under the root, where there is no such file.
        {"first", true, &sNote, -1, ""},
        {"first", false, &sNote, 2, sNote},
    };
    for (size_t i = 0; i < sizeof(aSteps) / sizeof(aSteps[0]); ++i)
    {
        const SStep& Step = aSteps[i];
        // Both settings are made anew in each step, even when they do not change, so a repeated
        // open also has to work after setting the same folders again.
        SetDataRoot(std::string(Step.m_szRoot) == "first" ? sFirstRoot.c_str() : sSecondRoot.c_str());
        SetupUserFolders(Step.m_bOtherUserDir ? (Scope.Folder().Path() + "/other-user").c_str()
                                              : Scope.UserDir().c_str());
        uint64_t nSize = 99;
        std::string sOpened;
        errno = 0;
        const bool bOpened = Open(*Step.m_pPath, nSize, sOpened);
        if (Step.m_nSize < 0)
        {
            // On a wrong success the message names the file that was opened, which tells whether
            // the old state folder was still in use.
            EXPECT_FALSE(bOpened) << "step " << i << " opened " << sOpened;
            EXPECT_EQ(errno, ENOENT) << "step " << i;
            continue;
        }
        ASSERT_TRUE(bOpened) << "step " << i;
        EXPECT_EQ(nSize, uint64_t(Step.m_nSize)) << "step " << i;
        EXPECT_EQ(sOpened, Step.m_sOpened) << "step " << i;
    }
}
