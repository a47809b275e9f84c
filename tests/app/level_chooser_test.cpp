/*
 * Checks the level chooser's names, kept in global slots with the newest or selected one in slot
 * 0, and the list of used slots built over them. The tests share these globals, so each begins
 * with Fill, which resets the slots and rebuilds the list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/level_chooser.h"
#include "support/app_process.h"

namespace
{
// An empty name leaves a gap at its position. Pass no more names than there are slots, since nSlot
// is not checked.
void Fill(std::initializer_list<const char*> p_aNames)
{
    for (auto& aSlot : g_aLevelNames)
        aSlot[0] = '\0';
    int nSlot = 0;
    for (const char* szName : p_aNames)
        std::snprintf(g_aLevelNames[nSlot++], kLevelNameSize, "%s", szName);
    FillLevelList();
}
} // namespace

TEST(LevelChooser, AddingAnEleventhNameDropsTheOldest)
{
    Fill({});
    for (int i = 0; i < 11; ++i)
        AddLevelName(("level" + std::to_string(i) + ".gel").c_str());
    EXPECT_EQ(g_nLevelNameCount, 10);
    EXPECT_STREQ(g_aLevelNames[0], "level10.gel");
    EXPECT_STREQ(g_aLevelNames[9], "level1.gel");
}

TEST(LevelChooser, SelectionSwapsWithSlotZero)
{
    Fill({"a.gel", "", "c.gel", "d.gel"});
    EXPECT_EQ(g_nLevelNameCount, 3);
    // The list skips the empty slot 1, so its entry 1 is slot 2.
    EXPECT_EQ(GetShownSlot(1), 2);
    SelectLevelName(1);
    EXPECT_STREQ(g_aLevelNames[0], "c.gel");
    EXPECT_STREQ(g_aLevelNames[2], "a.gel");
    SelectLevelName(7); // no such entry
    EXPECT_STREQ(g_aLevelNames[0], "c.gel");
    // The slots now hold c, empty, a, d. The gap takes the shifted c, so a and d stay in place.
    AddLevelName("e.gel");
    EXPECT_STREQ(g_aLevelNames[0], "e.gel");
    EXPECT_STREQ(g_aLevelNames[1], "c.gel");
    EXPECT_STREQ(g_aLevelNames[2], "a.gel");
    EXPECT_STREQ(g_aLevelNames[3], "d.gel");
}

TEST(LevelChooser, FileRoundTripAndShortFile)
{
    AppTest::CTempFolder sFolder;
    const std::string sPath = sFolder.File("level.nam");
    Fill({"/levels/one.gel", "/levels/two.gel"});
    ASSERT_TRUE(WriteLevelNames(sPath.c_str()));
    EXPECT_EQ(AppTest::ReadBinaryFile(sPath).size(), kLevelNameFileSize);
    // Emptied so that the names checked next can only come from the file.
    Fill({});
    ASSERT_TRUE(ReadLevelNames(sPath.c_str()));
    EXPECT_STREQ(g_aLevelNames[1], "/levels/two.gel");
    EXPECT_EQ(FillLevelList(), 2);

    // A slot without its terminator stays a bounded string; a short file is no list.
    std::vector<unsigned char> aFile(kLevelNameFileSize, 'x');
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, aFile));
    ASSERT_TRUE(ReadLevelNames(sPath.c_str()));
    EXPECT_EQ(std::string(g_aLevelNames[0]).size(), size_t(kLevelNameSize - 1));
    aFile.resize(5000);
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, aFile));
    EXPECT_FALSE(ReadLevelNames(sPath.c_str()));
    // The failed read also leaves none of the names read just before.
    EXPECT_EQ(FillLevelList(), 0);
}
