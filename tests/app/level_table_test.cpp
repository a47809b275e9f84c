#include <gtest/gtest.h>

#include <filesystem>

#include "app/level_table.h"
#include "network/saves/save_records.h"

TEST(LevelTable, RequestsResolveToTheLevelThatLoads)
{
    struct SCase
    {
        int32_t m_nLevel, m_nKind;
        bool m_bRestart;
        int32_t m_nWantLevel, m_nWantPart;
    };
    const SCase aCases[] = {
        {16, 10, false, 5, 2},  // a story request for 15-17 goes to level 5, part 2
        {15, 10, false, 5, 2},
        {17, 10, false, 5, 2},
        {18, 10, false, 18, -1},
        {16, 10, true, 16, -1}, // the story restart keeps the level
        {16, 27, false, 16, -1},
        {1, 10, false, 1, -1},
    };
    for (const SCase& c : aCases)
    {
        const SLevelRequest r = ResolveLevelRequest(c.m_nLevel, c.m_nKind, c.m_bRestart, -1);
        EXPECT_EQ(r.m_nLevel, c.m_nWantLevel) << c.m_nLevel << " kind " << c.m_nKind;
        EXPECT_EQ(r.m_nIslandPart, c.m_nWantPart) << c.m_nLevel << " kind " << c.m_nKind;
    }
}

TEST(LevelTable, StoryDifficultyPicksTheSecondEntriesOfTheSameFiles)
{
    EXPECT_EQ(ResolveDifficultyLevel(3, 10, 3), 12);
    EXPECT_EQ(std::string(GetLevelTableEntry(12)), GetLevelTableEntry(3));
    EXPECT_EQ(ResolveDifficultyLevel(2, 10, 2), 11);
    EXPECT_EQ(ResolveDifficultyLevel(5, 10, 4), 14);
    EXPECT_EQ(ResolveDifficultyLevel(6, 10, 3), 6);
    EXPECT_EQ(ResolveDifficultyLevel(3, 10, 1), 3);
    EXPECT_EQ(ResolveDifficultyLevel(3, 27, 3), 3);
    EXPECT_EQ(MakeLevelDataPath(1), "/../../Lvl_Menu/WldExportation/Layer1/Lvl_Menu.gel");
    EXPECT_EQ(MakeLevelDataPath(24), "");
    EXPECT_EQ(MakeLevelDataPath(-1), "");
}

// A story level plays on its own world once built; until then on the first
// island's, which a fresh record's story level (a new game) therefore starts.
TEST(LevelTable, AStoryLevelWithoutItsWorldPlaysOnTheFirstIsland)
{
    const std::string sIsland = "/../../Island_01/WldExportation/Layer1/Island_01.gel";
    // Built: the table's files present in the game's data folder.
    const auto fnBuilt = [](const std::string& p_sPath)
    { return std::filesystem::is_regular_file(std::string(QELBRIN_DATA_DIR) + "/" + p_sPath.substr(7)); };
    ASSERT_TRUE(fnBuilt(MakeLevelDataPath(kStoryStandInLevel)));
    const int32_t nNewGame = Saves::SPlayerRecord().m_nLevelIndex;
    struct SCase
    {
        int32_t m_nLevel, m_nKind, m_nDifficulty;
        std::string m_sWant;
        bool m_bStandIn;
    };
    const SCase aCases[] = {
        {nNewGame, kStoryLevelKind, 0, sIsland, true},
        {nNewGame, kStoryLevelKind, 4, sIsland, true}, // its harder variant is not built either
        {2, kStoryLevelKind, 0, sIsland, false},
        {2, kStoryLevelKind, 3, sIsland, false},
        {3, kStoryLevelKind, 1, sIsland, true},
        {nNewGame, 27, 0, MakeLevelDataPath(nNewGame), false}, // other kinds load what the table names
        {kMenuLevel, 1, 0, MakeLevelDataPath(kMenuLevel), false},
        {kLevelTableSize, kStoryLevelKind, 0, "", false},
    };
    for (const SCase& c : aCases)
    {
        bool bStandIn = !c.m_bStandIn;
        EXPECT_EQ(ResolveLevelDataPath(c.m_nLevel, c.m_nKind, c.m_nDifficulty, fnBuilt, bStandIn), c.m_sWant)
            << c.m_nLevel << " kind " << c.m_nKind << " difficulty " << c.m_nDifficulty;
        EXPECT_EQ(bStandIn, c.m_bStandIn) << c.m_nLevel << " kind " << c.m_nKind;
    }
}

TEST(LevelTable, TheChoosersPathMatchesByFileName)
{
    // The first entry of that name among 0 to 18 (10 skipped), else the chooser level.
    EXPECT_EQ(MatchChosenLevel("C:\\work\\Island_03.gel"), 4);
    EXPECT_EQ(MatchChosenLevel("/elsewhere/Island_01.gel"), 2);
    EXPECT_EQ(MatchChosenLevel("Lvl_Menu.gel"), 0);
    EXPECT_EQ(MatchChosenLevel("Levels/Sample/Sample.gel"), 10);
    EXPECT_EQ(MatchChosenLevel("Levels/Island_03/"), 10);
    EXPECT_EQ(MatchChosenLevel(""), 10);
    EXPECT_EQ(MatchChosenLevel("island_03.gel"), 10); // names compare exactly
}

TEST(LevelTable, ALevelPathSplitsIntoFolderBaseAndCommonFolder)
{
    const SLevelPaths s = SplitLevelPath("/../../Island_01/WldExportation/Layer1/Island_01.gel", "/data");
    EXPECT_EQ(s.m_sFolder, "/../../Island_01/WldExportation/Layer1/");
    EXPECT_EQ(s.m_sBase, "/../../Island_01/WldExportation/Layer1/Island_01");
    EXPECT_EQ(s.m_sCommonFolder, "/data/Layer1/");
    const SLevelPaths t = SplitLevelPath("Levels\\v1.2\\Sample", "");
    EXPECT_EQ(t.m_sBase, "Levels\\v1.2\\Sample"); // a dot in a folder is no extension
    EXPECT_EQ(t.m_sCommonFolder, "/v1.2/");
}
