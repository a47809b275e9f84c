// The level's world opened and closed again and again: every level-scoped
// object of every module is gone after each close, also after a refused load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/level_flow.h"
#include "support/app_process.h"
#include "support/render_resources_fixture.h"

namespace
{
const char* const k_apszSampleFiles[] = {"Sample.gel", "Sample.vis", "Sample.mb2", "Sample.ins", "Sample.col",
                                         "Sample.lit", "Sample.li2", "Sample.rlk", "Sample.pfd", "CODE"};

int32_t CountOf(const char* p_szModule)
{
    for (const SLevelObjectCount& r : CountLevelObjects())
        if (std::string(r.m_szModule) == p_szModule)
            return r.m_nCount;
    return -1;
}

class LevelWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        std::filesystem::create_directories(m_Scope.Data("Levels/Sample"));
        for (const char* psz : k_apszSampleFiles)
            std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/" + psz,
                                       m_Scope.Data(std::string("Levels/Sample/") + psz));
    }
    void TearDown() override { CloseLevelWorld(); }
    ResourceTest::CResourceScope m_Scope;
};
} // namespace

TEST_F(LevelWorldTest, EveryModulesObjectsGoWithEachClose)
{
    std::string sWhy;
    ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << sWhy;
    ASSERT_EQ(CountAllLevelObjects(), 0);
    for (int n = 0; n < 3; ++n)
    {
        ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample"));
        EXPECT_GT(CountOf("world"), 1);        // the world and its placed instances
        EXPECT_GT(CountOf("model store"), 1);  // the store and its models
        EXPECT_GT(CountOf("light system"), 1); // the system and its lights
        EXPECT_EQ(CountOf("texture bank"), 1);
        EXPECT_EQ(CountOf("physics"), 1);
        EXPECT_EQ(CountOf("animation files"), 1);
        EXPECT_EQ(CountOf("game instances"), 1);
        CloseLevelWorld();
        for (const SLevelObjectCount& r : CountLevelObjects())
            EXPECT_EQ(r.m_nCount, 0) << r.m_szModule << " after close " << n;
    }
}

TEST_F(LevelWorldTest, ARefusedFileIsNamedAndWhatWasMadeIsSwept)
{
    // A visibility file cut short passes the file check (it needs the world)
    // and is refused by the world; the rest is swept by the close.
    std::vector<unsigned char> ab = AppTest::ReadBinaryFile(m_Scope.Data("Levels/Sample/Sample.vis"));
    ab.resize(3);
    ASSERT_TRUE(AppTest::WriteBinaryFile(m_Scope.Data("Levels/Sample/Sample.vis"), ab));
    EXPECT_FALSE(OpenLevelWorld("Levels/Sample/Sample"));
    CloseLevelWorld();
    EXPECT_EQ(CountAllLevelObjects(), 0);
    // The file check names each damaged or missing file.
    const struct
    {
        const char* m_szFile;
        bool m_bMissing;
    } aCases[] = {{"Sample.gel", true}, {"Sample.vis", true}, {"Sample.gel", false}, {"Sample.ins", false},
                  {"Sample.col", false}, {"Sample.lit", false}, {"Sample.rlk", false}, {"CODE", false}};
    for (const auto& c : aCases)
    {
        const std::string sPath = m_Scope.Data(std::string("Levels/Sample/") + c.m_szFile);
        const std::vector<unsigned char> abKept = AppTest::ReadBinaryFile(sPath);
        if (c.m_bMissing)
            std::filesystem::remove(sPath);
        else
            ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        std::string sWhy;
        EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sWhy)) << c.m_szFile;
        EXPECT_NE(sWhy.find(std::string("Levels/Sample/") + c.m_szFile), std::string::npos) << sWhy;
        ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, abKept));
    }
}
