#include <gtest/gtest.h>

#include <dirent.h>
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
    EXPECT_FALSE(COnlineStorage::CheckName(std::string(kStorageNameMax + 1, 'a').c_str(), sPath));
}

TEST(OnlineStorage, ReadReturnsTheBytesWrittenLast)
{
    AppTest::CTempFolder sFolder;
    COnlineStorage sStorage;
    ASSERT_TRUE(sStorage.Open(sFolder.Path(), 1001));
    std::vector<uint8_t> aFirst(3712), aSecond(100);
    for (size_t i = 0; i < aFirst.size(); ++i)
        aFirst[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < aSecond.size(); ++i)
        aSecond[i] = static_cast<uint8_t>(255 - i);
    EXPECT_FALSE(sStorage.FileExists("game.sav"));
    std::vector<uint8_t> aRead(8192);
    EXPECT_EQ(sStorage.FileRead("game.sav", aRead.data(), static_cast<int32_t>(aRead.size())), 0);
    ASSERT_TRUE(sStorage.FileWrite("game.sav", aFirst.data(), static_cast<int32_t>(aFirst.size())));
    ASSERT_TRUE(sStorage.FileWrite("game.sav", aSecond.data(), static_cast<int32_t>(aSecond.size())));
    EXPECT_TRUE(sStorage.FileExists("game.sav"));
    EXPECT_EQ(sStorage.GetFileSize("game.sav"), 100);
    ASSERT_EQ(sStorage.FileRead("game.sav", aRead.data(), static_cast<int32_t>(aRead.size())), 100);
    EXPECT_TRUE(std::equal(aSecond.begin(), aSecond.end(), aRead.begin()));
    // A smaller buffer gets the start only.
    EXPECT_EQ(sStorage.FileRead("game.sav", aRead.data(), 10), 10);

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
    for (const std::string& rName : aNames)
        EXPECT_EQ(rName.find(".tmp"), std::string::npos) << rName;

    // Another user of the same folder has its own files.
    COnlineStorage sOther;
    ASSERT_TRUE(sOther.Open(sFolder.Path(), 1002));
    EXPECT_FALSE(sOther.FileExists("game.sav"));
}
