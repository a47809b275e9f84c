/*
 * Checks the per-user folder that holds a player's saves. Names are validated first, since they
 * become paths below the storage root; reads and writes then go through a store that Open has tied
 * to a folder and a user id. The tests compare what the store reports with what is really on disk,
 * using plain file system calls. They also place a FIFO and a symbolic link at save names to see
 * that neither is treated as a save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "network/online/remote_storage.h"
#include "support/app_process.h"

using namespace Online;

TEST(OnlineStorage, NamesAreChecked)
{
    struct SCase
    {
        const char* m_szName;
        const char* m_szPath; // null: refused
    };
    // One leading slash is dropped, so "/SaveOptions.dat" becomes "SaveOptions.dat". After that no
    // part between slashes may be empty, "." or "..": "/" leaves nothing, and "//x" still begins
    // with an empty part.
    const SCase aCases[] = {
        {"game.sav", "game.sav"},
        {"/SaveOptions.dat", "SaveOptions.dat"},
        {"Entry_1/SaveChar.sav", "Entry_1/SaveChar.sav"},
        {"", nullptr},
        {"/", nullptr},
        {"//x", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../b", nullptr},
        {"a/./b", nullptr},
        {"a//b", nullptr},
        {"a/", nullptr},
        {"a\\b", nullptr},
        {"a\nb", nullptr},
        {"x.tmp", nullptr},
    };
    for (const SCase& rCase : aCases)
    {
        std::string sPath;
        EXPECT_EQ(COnlineStorage::CheckName(rCase.m_szName, sPath), rCase.m_szPath != nullptr) << rCase.m_szName;
        if (rCase.m_szPath != nullptr)
        {
            EXPECT_EQ(sPath, rCase.m_szPath);
        }
    }
    std::string sPath;
    EXPECT_FALSE(COnlineStorage::CheckName(nullptr, sPath));
    // One character above the limit. The temporary string lives until the end of the full
    // expression, so its c_str() stays valid during the call.
    EXPECT_FALSE(COnlineStorage::CheckName(std::string(kStorageNameMax + 1, 'a').c_str(), sPath));
}

TEST(OnlineStorage, ReadReturnsTheBytesWrittenLast)
{
    AppTest::CTempFolder sFolder;
    COnlineStorage sStorage;
    ASSERT_TRUE(sStorage.Open(sFolder.Path(), 1001));
    // The first content is the longer one, so a rewrite that left the old tail in place would show
    // up as a size other than 100. The two patterns also differ at every index they share, so no
    // old byte can pass for a new one.
    std::vector<uint8_t> aFirst(3712), aSecond(100);
    for (size_t i = 0; i < aFirst.size(); ++i)
        aFirst[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < aSecond.size(); ++i)
        aSecond[i] = static_cast<uint8_t>(255 - i);
    EXPECT_FALSE(sStorage.FileExists("game.sav"));
    std::vector<uint8_t> aRead(8192);
    // A missing file reads as 0 bytes.
    EXPECT_EQ(sStorage.FileRead("game.sav", aRead.data(), static_cast<int32_t>(aRead.size())), 0);
    ASSERT_TRUE(sStorage.FileWrite("game.sav", aFirst.data(), static_cast<int32_t>(aFirst.size())));
    ASSERT_TRUE(sStorage.FileWrite("game.sav", aSecond.data(), static_cast<int32_t>(aSecond.size())));
    EXPECT_TRUE(sStorage.FileExists("game.sav"));
    EXPECT_EQ(sStorage.GetFileSize("game.sav"), 100);
    ASSERT_EQ(sStorage.FileRead("game.sav", aRead.data(), static_cast<int32_t>(aRead.size())), 100);
    EXPECT_TRUE(std::equal(aSecond.begin(), aSecond.end(), aRead.begin()));
    // A smaller buffer gets the start only.
    EXPECT_EQ(sStorage.FileRead("game.sav", aRead.data(), 10), 10);

    // The folder Entry_2 does not exist yet, so the write has to create it. Written with a leading
    // slash and looked up without one, the name must mean the same file.
    ASSERT_TRUE(sStorage.FileWrite("/Entry_2/SaveChar.sav", aFirst.data(), static_cast<int32_t>(aFirst.size())));
    EXPECT_EQ(sStorage.GetFileSize("Entry_2/SaveChar.sav"), 3712);
    EXPECT_FALSE(sStorage.FileWrite("../escape.sav", aFirst.data(), 10));
    EXPECT_FALSE(AppTest::ReadBinaryFile(sFolder.Path() + "/remote/escape.sav").size() > 0);

    // No temporary file is left beside the saves.
    DIR* pDir = opendir(sStorage.GetRoot().c_str());
    ASSERT_NE(pDir, nullptr);
    std::vector<std::string> aNames;
    while (dirent* pEntry = readdir(pDir))
        aNames.push_back(pEntry->d_name);
    closedir(pDir);
    // readdir returns entries in no fixed order and includes "." and "..", so the list is sorted
    // and both are expected.
    std::sort(aNames.begin(), aNames.end());
    EXPECT_EQ(aNames, (std::vector<std::string>{".", "..", "Entry_2", "game.sav"}));

    // Another user of the same folder has its own files.
    COnlineStorage sOther;
    ASSERT_TRUE(sOther.Open(sFolder.Path(), 1002));
    EXPECT_FALSE(sOther.FileExists("game.sav"));
}

// What the player's own storage folder may hold besides saves: a FIFO named
// like a save is not waited on, a link planted at a save's name is neither
// read through nor written through.
TEST(OnlineStorage, OnlyRegularFilesAreReadAndLinksAreNotFollowed)
{
    AppTest::CTempFolder sFolder;
    COnlineStorage sStorage;
    ASSERT_TRUE(sStorage.Open(sFolder.Path(), 1001));
    const std::string sRoot = sStorage.GetRoot();
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here;
    // the read must return 0 instead of hanging.
    ASSERT_EQ(::mkfifo((sRoot + "/SaveOptions.dat").c_str(), 0600), 0);
    std::vector<uint8_t> aRead(64);
    EXPECT_EQ(sStorage.FileRead("SaveOptions.dat", aRead.data(), 64), 0);
    EXPECT_FALSE(sStorage.FileExists("SaveOptions.dat"));

    const std::string sOutside = sFolder.File("outside.txt");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sOutside, std::vector<unsigned char>{'s', 'e', 'c', 'r', 'e', 't'}));
    ASSERT_EQ(::symlink(sOutside.c_str(), (sRoot + "/game.sav").c_str()), 0);
    EXPECT_EQ(sStorage.FileRead("game.sav", aRead.data(), 64), 0);
    EXPECT_FALSE(sStorage.FileExists("game.sav"));
    EXPECT_EQ(sStorage.GetFileSize("game.sav"), 0);
    const uint8_t aSave[3] = {1, 2, 3};
    // The write succeeds by putting a regular file in place of the link, so the outside file keeps
    // its six bytes and the save reads back as 3.
    ASSERT_TRUE(sStorage.FileWrite("game.sav", aSave, 3));
    EXPECT_EQ(AppTest::ReadBinaryFile(sOutside), (std::vector<unsigned char>{'s', 'e', 'c', 'r', 'e', 't'}));
    ASSERT_EQ(sStorage.FileRead("game.sav", aRead.data(), 64), 3);
    struct stat sInfo{};
    // lstat looks at the entry itself; stat would follow a link and report its target as a regular
    // file.
    ASSERT_EQ(::lstat((sRoot + "/game.sav").c_str(), &sInfo), 0);
    EXPECT_TRUE(S_ISREG(sInfo.st_mode));
}
