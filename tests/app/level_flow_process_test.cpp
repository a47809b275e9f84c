// The game run headless through its level flow: the menu level at start,
// the sample level through the developer's chooser, repeated level changes,
// and levels whose files are missing or damaged.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/level_chooser.h"
#include "script/gameplay/pathfinding_file.h"
#include "script/gameplay/pathfinding_graph.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
const char* const k_apszSampleFiles[] = {"Sample.gel", "Sample.vis", "Sample.mb2", "Sample.ins", "Sample.col",
                                         "Sample.lit", "Sample.li2", "Sample.rlk", "Sample.pfd", "Sample.cin",
                                         "Sample.cli", "Sample.std", "Sample.mat", "CODE"};

// How often the text holds the line.
size_t CountOf(const std::string& p_sText, const std::string& p_sLine)
{
    size_t n = 0;
    for (size_t nAt = p_sText.find(p_sLine); nAt != std::string::npos; nAt = p_sText.find(p_sLine, nAt + 1))
        ++n;
    return n;
}

// Each line found after the previous one; the first missing is returned.
std::string FirstOutOfOrder(const std::string& p_sLog, size_t p_nFrom, const std::vector<std::string>& p_aLines)
{
    size_t nAt = p_nFrom;
    for (const std::string& sLine : p_aLines)
    {
        nAt = p_sLog.find(sLine, nAt);
        if (nAt == std::string::npos)
            return sLine;
        nAt += sLine.size();
    }
    return std::string();
}

// The resident memory (kB) logged after each load of the level, in order.
std::vector<long long> ResidentAfterLoads(const std::string& p_sLog, int p_nLevel)
{
    std::vector<long long> aKb;
    const std::regex Line("Level " + std::to_string(p_nLevel) + " loaded, resident memory (-?[0-9]+) kB");
    for (auto it = std::sregex_iterator(p_sLog.begin(), p_sLog.end(), Line); it != std::sregex_iterator(); ++it)
        aKb.push_back(std::stoll((*it)[1].str()));
    return aKb;
}

const std::vector<std::string> k_aLoadSteps = {
    "MainGame load begin",      "MainGame Core Load",         "MainGame load physics",
    "Level Load",               "MainGame load LoadLights",   "MainGame load Volume Fog",
    "MainGame load SafeRoom",   "MainGame load CheckpointSave", "MainGame GenerateRandomMission",
    "MainGame load End",        "MainGame CoreLoad: end",     "MainGame load CheckAvailableSize",
    "MainGame resetlevel",      "MainGame load end"};

class LevelFlowProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
        AppTest::SetCheckLeaks(false);
        ASSERT_TRUE(AppTest::WriteBinaryFile(m_Folder.File("general.cfg"), AppTest::SmallWindowConfig()));
        // The chooser's first slot: the sample level.
        std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
        const std::string sSample = "Levels/Sample/Sample.gel";
        std::copy(sSample.begin(), sSample.end(), aNames.begin());
        ASSERT_TRUE(AppTest::WriteBinaryFile(m_Folder.File("level.nam"), aNames));
    }
    // A data folder whose menu level is authored from the sample level's
    // files; the sample's own files are listed in p_aOwn to be replaced.
    std::string MakeData(const std::vector<std::string>& p_aOwnSample)
    {
        namespace fs = std::filesystem;
        const std::string sData = m_Folder.File("data");
        std::vector<std::string> aOwn;
        for (const std::string& s : p_aOwnSample)
            aOwn.push_back("Levels/Sample/" + s);
        // The built menu level's folder is this folder's own, with none of
        // its files: the copies below must never write through a link into
        // the built data.
        const std::string sMenuFolder = "Lvl_Menu/WldExportation/Layer1/";
        std::error_code oError;
        for (const fs::directory_entry& oEntry :
             fs::directory_iterator(std::string(QELBRIN_DATA_DIR) + "/" + sMenuFolder, oError))
            aOwn.push_back(sMenuFolder + oEntry.path().filename().string());
        aOwn.push_back(sMenuFolder + "Lvl_Menu.gel");
        EXPECT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, aOwn));
        const std::string sSample = std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/";
        const std::string sMenu = sData + "/Lvl_Menu/WldExportation/Layer1/";
        fs::create_directories(sMenu);
        for (const char* psz : k_apszSampleFiles)
        {
            std::string sName = psz;
            if (sName.rfind("Sample.", 0) == 0)
                sName = "Lvl_Menu" + sName.substr(6);
            fs::copy_file(sSample + psz, sMenu + sName, fs::copy_options::overwrite_existing);
        }
        return sData;
    }
    AppTest::SProcessResult Run(const std::string& p_sData, const std::vector<std::string>& p_aEnv,
                                double p_fSeconds = 400.0)
    {
        return AppTest::RunProcess(AppTest::GameExecutablePath(), {"--user-dir", m_Folder.Path(), "--data", p_sData}, p_aEnv,
                                   p_fSeconds);
    }
    std::string Log() { return AppTest::ReadTextFile(m_Folder.File("Log.txt")); }

    AppTest::CTempFolder m_Folder;
};
} // namespace

TEST_F(LevelFlowProcessTest, TheMenuLevelLoadsAtStartAndTheChooserLoadsTheSampleLevel)
{
    const std::string sData = MakeData({});
    const AppTest::SProcessResult r = Run(sData, {"QELBRIN_LEVEL=10"});
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = Log();
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
    // The menu level during start-up, in the load's order.
    const size_t nMenu = sLog.find("MainGame Load Menu");
    ASSERT_NE(nMenu, std::string::npos) << sLog;
    EXPECT_EQ(FirstOutOfOrder(sLog, nMenu, k_aLoadSteps), "") << sLog;
    EXPECT_NE(sLog.find("Level Load 1, mission 0"), std::string::npos);
    EXPECT_LT(sLog.find("Level Load 1,"), sLog.find("MainGame End Init"));
    // Then the chooser's level: the menu level closed whole, the sample loaded.
    const size_t nChange = sLog.find("Level change 1 of 1 requested: level 10");
    ASSERT_NE(nChange, std::string::npos) << sLog;
    const size_t nClosed = sLog.find("Level closed: 0 level objects left\n", nChange);
    ASSERT_NE(nClosed, std::string::npos) << sLog;
    EXPECT_EQ(FirstOutOfOrder(sLog, nClosed, k_aLoadSteps), "") << sLog;
    EXPECT_NE(sLog.find("Level Load 10, mission 0", nClosed), std::string::npos) << sLog;
    // Every checked file goes to its loader: none is read a second time.
    std::smatch Taken;
    const std::string sAfter = sLog.substr(nClosed);
    ASSERT_TRUE(std::regex_search(sAfter, Taken,
                                  std::regex("Level files: ([0-9]+) checked files taken by their loaders, 0 not taken")))
        << sLog;
    EXPECT_GE(std::stoi(Taken[1].str()), 11) << Taken[0];
    // The loading screen: its thread starts for the change (the start-up
    // screen covers the first load), and draws through the load and its
    // fades (1.33 s at least).
    EXPECT_EQ(CountOf(sLog, "MainGame launch loading thread"), 1u) << sLog;
    const size_t nLaunch = sLog.find("MainGame launch loading thread");
    EXPECT_GT(nLaunch, nClosed);
    EXPECT_LT(nLaunch, sLog.find("MainGame Core Load", nClosed));
    std::smatch Frames;
    ASSERT_TRUE(std::regex_search(sAfter, Frames,
                                  std::regex("Loading screen: ([0-9]+) frames drawn while loading, ([0-9]+) in all")))
        << sLog;
    // A busy machine draws few frames of the software renderer in 1.33 s.
    EXPECT_GE(std::stoi(Frames[2].str()), 3) << Frames[0];
    EXPECT_LT(sLog.find("Loading screen: ", nClosed), sLog.find("MainGame resetlevel", nClosed));
    EXPECT_NE(sLog.find("Level chooser: no terminal, level \"Levels/Sample/Sample.gel\" kept"), std::string::npos);
    // The level closes once more when the game quits.
    EXPECT_EQ(CountOf(sLog, "Level closed: 0 level objects left\n"), 2u) << sLog;
    // Each load logs what the process holds.
    const std::vector<long long> aResident = ResidentAfterLoads(sLog, 10);
    ASSERT_EQ(aResident.size(), 1u) << sLog;
    EXPECT_GT(aResident[0], 10 * 1024) << sLog;
}

TEST_F(LevelFlowProcessTest, FiftyLevelChangesLeaveNoLevelObjectAndNoLeak)
{
    const std::string sData = MakeData({});
    AppTest::SetCheckLeaks(true);
    // Each change shows the loading screen for its fades (1.33 s at least).
    // The address checker's quarantine holds freed blocks back up to its
    // size: kept small, it does not pass for memory the game keeps.
    const AppTest::SProcessResult r =
        Run(sData, {"QELBRIN_LEVEL=10", "QELBRIN_LEVEL_CYCLES=50", "ASAN_OPTIONS=quarantine_size_mb=16"}, 2300.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_EQ(r.m_sStderr.find("Sanitizer"), std::string::npos) << r.m_sStderr;
    const std::string sLog = Log();
    EXPECT_EQ(CountOf(sLog, "Level Load 10, mission 0"), 50u);
    // Every close (the 50 changes and the quit) leaves nothing of any module.
    EXPECT_EQ(CountOf(sLog, "Level closed: 0 level objects left\n"), 51u) << sLog;
    EXPECT_FALSE(std::regex_search(sLog, std::regex("Level closed: [1-9]"))) << sLog;
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos);
    // What the process holds after the 50th load is within 5 % of what it
    // held after the first.
    const std::vector<long long> aResident = ResidentAfterLoads(sLog, 10);
    ASSERT_EQ(aResident.size(), 50u) << sLog;
    ASSERT_GT(aResident.front(), 0);
    EXPECT_LE(aResident.back(), aResident.front() * 105 / 100)
        << "after the 1st load " << aResident.front() << " kB, after the 50th " << aResident.back() << " kB";
}

// Each level file missing or cut short: one game run each, so that a busy
// machine runs them side by side.
struct SDamagedLevelFile
{
    const char* m_szFile;
    bool m_bMissing;
};

class LevelFileRefusedTest : public LevelFlowProcessTest, public ::testing::WithParamInterface<SDamagedLevelFile>
{
};

TEST_P(LevelFileRefusedTest, TheLevelIsRefusedAndTheMenuLevelComesBack)
{
    const SDamagedLevelFile& c = GetParam();
    const std::string sData = MakeData({c.m_szFile});
    if (!c.m_bMissing)
    {
        // Cut to its first 5 bytes.
        std::vector<unsigned char> ab = AppTest::ReadBinaryFile(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/" + c.m_szFile);
        ab.resize(5, 0xEE);
        ASSERT_TRUE(AppTest::WriteBinaryFile(sData + "/Levels/Sample/" + c.m_szFile, ab));
    }
    const AppTest::SProcessResult r = Run(sData, {"QELBRIN_LEVEL=10"});
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_EQ(r.m_sStderr.find("Sanitizer"), std::string::npos) << r.m_sStderr;
    const std::string sLog = Log();
    // One line naming the file, then the menu level again.
    ASSERT_EQ(CountOf(sLog, "Level load refused: "), 1u) << sLog;
    const size_t nRefused = sLog.find("Level load refused: ");
    const std::string sLine = sLog.substr(nRefused, sLog.find('\n', nRefused) - nRefused);
    EXPECT_NE(sLine.find(std::string("Levels/Sample/") + c.m_szFile), std::string::npos) << sLine;
    EXPECT_NE(r.m_sStderr.find(sLine), std::string::npos) << r.m_sStderr;
    const size_t nBack = sLog.find("Back to the menu level", nRefused);
    ASSERT_NE(nBack, std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Level Load 1, mission 0", nBack), std::string::npos) << sLog;
    // The refused level never finished loading.
    const size_t nChange = sLog.find("Level change 1 of 1 requested");
    ASSERT_NE(nChange, std::string::npos);
    EXPECT_GT(sLog.find("MainGame load End", nChange), nBack) << sLog;
    EXPECT_FALSE(std::regex_search(sLog, std::regex("Level closed: [1-9]"))) << sLog;
    // The menu level that replaces the refused one loads under the same
    // loading screen, which ends once.
    EXPECT_EQ(CountOf(sLog, "MainGame launch loading thread"), 1u) << sLog;
    EXPECT_EQ(CountOf(sLog, "Loading screen: "), 1u) << sLog;
}

INSTANTIATE_TEST_SUITE_P(
    EachLevelFile, LevelFileRefusedTest,
    ::testing::Values(SDamagedLevelFile{"Sample.gel", true}, SDamagedLevelFile{"Sample.gel", false},
                      SDamagedLevelFile{"Sample.vis", true}, SDamagedLevelFile{"Sample.vis", false},
                      SDamagedLevelFile{"Sample.mb2", false}, SDamagedLevelFile{"Sample.ins", false},
                      SDamagedLevelFile{"Sample.col", false}, SDamagedLevelFile{"Sample.lit", false},
                      SDamagedLevelFile{"Sample.li2", false}, SDamagedLevelFile{"Sample.rlk", false},
                      SDamagedLevelFile{"CODE", false}, SDamagedLevelFile{"Sample.cin", false},
                      SDamagedLevelFile{"Sample.cli", false}, SDamagedLevelFile{"Sample.std", true},
                      SDamagedLevelFile{"Sample_PC.RCK", false}),
    [](const ::testing::TestParamInfo<SDamagedLevelFile>& p_rInfo) {
        std::string sName = p_rInfo.param.m_szFile;
        for (char& c : sName)
            if (c == '.')
                c = '_';
        return sName + (p_rInfo.param.m_bMissing ? "_Missing" : "_Cut");
    });

// A damaged pathfinding graph does not refuse its level: one line says so,
// the graph is built again and written whole to the user's folder. A cut
// copy there (a write killed half-way) is replaced the same way. The graph
// built again has the nodes of the shipped one (the level script registers
// the route it is made from), and a way leads from its first node to its last.
TEST_F(LevelFlowProcessTest, ADamagedPathfindingGraphIsBuiltAgainAndTheLevelPlays)
{
    namespace fs = std::filesystem;
    const std::string sData = MakeData({"Sample.pfd"});
    const std::string sShipped = sData + "/Levels/Sample/Sample.pfd";
    std::vector<unsigned char> ab = AppTest::ReadBinaryFile(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/Sample.pfd");
    SPathFile Shipped;
    ASSERT_TRUE(ParsePathfindingFile(ab.data(), ab.size(), Shipped, nullptr));
    ASSERT_GT(Shipped.m_aNodes.size(), 1u);
    ASSERT_GT(ab.size(), 1000u);
    ab.resize(1000);
    ASSERT_TRUE(AppTest::WriteBinaryFile(sShipped, ab));
    // The user's copy: the one file of that name outside the data folder.
    auto UserCopy = [&]() -> std::string
    {
        std::error_code oError;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(m_Folder.Path(), oError))
            if (e.path().filename() == "Sample.pfd" && e.path().string().rfind(sData, 0) != 0)
                return e.path().string();
        return std::string();
    };
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        SCOPED_TRACE(nRun == 0 ? "shipped graph cut" : "user's copy cut, none shipped");
        std::filesystem::remove(m_Folder.File("Log.txt"));
        const AppTest::SProcessResult r = Run(sData, {"QELBRIN_LEVEL=10"});
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = Log();
        EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
        const size_t nLoad = sLog.find("Level Load 10, mission 0");
        ASSERT_NE(nLoad, std::string::npos) << sLog;
        EXPECT_NE(sLog.find("MainGame load End", nLoad), std::string::npos) << sLog;
        EXPECT_EQ(CountOf(sLog, "Pathfinding : fichier Levels/Sample/Sample.pfd refuse"), 1u) << sLog;
        // Written whole where the game keeps what it builds.
        const std::string sCopy = UserCopy();
        ASSERT_FALSE(sCopy.empty());
        const std::vector<unsigned char> abCopy = AppTest::ReadBinaryFile(sCopy);
        SPathFile File;
        std::string sWhy;
        EXPECT_TRUE(ParsePathfindingFile(abCopy.data(), abCopy.size(), File, &sWhy)) << sWhy;
        // The shipped graph's nodes, and the sample ladder's, which the game
        // adds while it builds (the level tool does not run the objects).
        ASSERT_EQ(File.m_aNodes.size(), Shipped.m_aNodes.size() + 1);
        auto Where = [](const SPathFile& p_rFile, size_t i, int k) {
            float f = 0.0f;
            std::memcpy(&f, &p_rFile.m_aNodes[i].m_anWhere[k], 4);
            return f;
        };
        for (size_t i = 0; i < Shipped.m_aNodes.size(); ++i)
        {
            bool bFound = false;
            for (size_t j = 0; j < File.m_aNodes.size() && !bFound; ++j)
                bFound = std::fabs(Where(File, j, 0) - Where(Shipped, i, 0)) < 0.01f &&
                         std::fabs(Where(File, j, 1) - Where(Shipped, i, 1)) < 0.01f &&
                         std::fabs(Where(File, j, 2) - Where(Shipped, i, 2)) < 0.01f;
            EXPECT_TRUE(bFound) << "shipped node " << i << " not in the built graph";
        }
        CPathfindingGraph Graph;
        ASSERT_TRUE(Graph.LoadFromImage(abCopy.data(), abCopy.size()));
        const float fWay = Graph.GetNodePathLength(0, int32_t(File.m_aNodes.size()) - 1);
        EXPECT_GT(fWay, 0.0f);
        EXPECT_LT(fWay, 1.0e16f);
        // The next start finds only the user's copy, cut as a killed write leaves it.
        fs::remove(sShipped);
        fs::resize_file(sCopy, 10);
    }
}

TEST_F(LevelFlowProcessTest, WithoutAMenuLevelTheTitleStandsAloneAndALevelChangeStillCompletes)
{
    // The built data as it stands, without a menu level: the refused menu
    // level leaves no level loaded, and the next change must end its request
    // (a close left pending would close again at every frame).
    const std::string sData = m_Folder.File("data");
    ASSERT_TRUE(AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {"Lvl_Menu"}));
    const AppTest::SProcessResult r = Run(sData, {"QELBRIN_LEVEL=10"});
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = Log();
    EXPECT_NE(sLog.find("Level load refused: /../../Lvl_Menu/WldExportation/Layer1/Lvl_Menu.gel: missing"),
              std::string::npos)
        << sLog;
    EXPECT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Quit at frame"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("End.mp4"), std::string::npos) << sLog;
}

TEST_F(LevelFlowProcessTest, TheLevelStartTakesTheFirstCheckpointAfterOneAndAHalfSeconds)
{
    // The sample level (with its player) kept for 25 frames of 0.1 s: its first checkpoint
    // comes with the level start, not with the automatic one two minutes on.
    const std::string sData = MakeData({});
    const AppTest::SProcessResult r =
        Run(sData, {"QELBRIN_LEVEL=10", "QELBRIN_LOG_TIME_STEPS=1", "QELBRIN_CAPTURE_AFTER=25",
                    "QELBRIN_CAPTURE_FRAME=" + m_Folder.File("frame.ppm")});
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = Log();
    const size_t nLoad = sLog.find("Level Load 10, mission 0");
    ASSERT_NE(nLoad, std::string::npos) << sLog;
    const size_t nTaken = sLog.find("Checkpoint taken (1 player(s))", nLoad);
    ASSERT_NE(nTaken, std::string::npos) << sLog;
    EXPECT_EQ(CountOf(sLog, "Checkpoint taken"), 1u) << sLog;
    // The frame it was taken in ends past 1.5 s of the level's game clock.
    const std::string sBefore = sLog.substr(nLoad, nTaken - nLoad);
    const std::regex Frame("Frame [0-9]+ time step [0-9.]+ total ([0-9.]+)");
    double dLast = -1.0;
    for (auto it = std::sregex_iterator(sBefore.begin(), sBefore.end(), Frame); it != std::sregex_iterator(); ++it)
        dLast = std::stod((*it)[1].str());
    EXPECT_GE(dLast, 1.4) << sLog;
    EXPECT_LE(dLast, 2.0) << sLog;
    EXPECT_EQ(AppTest::ReadBinaryFile(m_Folder.File("Checkpoint.sav")).size(), 233552u);
}
