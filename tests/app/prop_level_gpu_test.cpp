// The sample level's crates are physical props in the running game: each
// gets a body around its model and the boards model it breaks into, the
// middle one rests on the floor, a crate told to blow up and to hide its
// pieces breaks and is no longer drawn, and one blown up without hiding them
// shows its boards scattered where it stood. Run headless on Mesa's software renderer from the level script's
// start camera, which looks at the crate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"
#include "support/script_assembly.h"

namespace
{
using SImage = AppTest::SCapturedImage;

// The sample level's script with lines added at the end of its set-up.
std::vector<unsigned char> SampleScriptWithSetUp(const std::string& p_sSetUp)
{
    std::string sSource = ReadSourceFile("data/Levels/Sample/door_volume.zsa");
    const std::string sEnd = "    stop\nb0_run:";
    const size_t nAt = sSource.find(sEnd);
    EXPECT_NE(nAt, std::string::npos);
    if (nAt == std::string::npos)
        return {};
    sSource.insert(nAt, p_sSetUp);
    const std::vector<uint8_t> ab = AssembleScript(sSource);
    return std::vector<unsigned char>(ab.begin(), ab.end());
}

int ColourDistance(const unsigned char* a, const unsigned char* b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

struct SRun
{
    std::string m_sLog;
    SImage m_Image;
};

bool RunSample(const std::string& p_sSetUp, const char* p_szShot, SRun* p_pOut)
{
    AppTest::CTempFolder Folder;
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sLevel = "Levels/Sample/Sample.gel";
    std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
    const std::string sData = Folder.File("data");
    if (!AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()) ||
        !AppTest::WriteBinaryFile(Folder.File("level.nam"), aNames) ||
        !AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {"Levels/Sample/CODE"}))
        return false;
    const std::vector<unsigned char> abCode = SampleScriptWithSetUp(p_sSetUp);
    if (abCode.empty() || !AppTest::WriteBinaryFile(sData + "/Levels/Sample/CODE", abCode))
        return false;
    const std::string sFrame = Folder.File("frame.ppm");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(
        Folder, sData,
        {"QELBRIN_LEVEL=10", "QELBRIN_CAPTURE_FRAME=" + sFrame, "QELBRIN_CAPTURE_AFTER=200",
         "QELBRIN_REPLAY_MODE=2", "QELBRIN_SCRIPT_CAMERA=1", "QELBRIN_START_HOUR=13"});
    EXPECT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    p_pOut->m_sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    if (!AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), p_pOut->m_Image))
        return false;
    AppTest::KeepCapturedImage(p_pOut->m_Image, p_szShot);
    return true;
}
} // namespace

TEST(PropLevelTest, TheSampleCratesArePhysicalPropsAndABrokenOneIsNoLongerDrawn)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    SRun Whole, Broken;
    ASSERT_TRUE(RunSample("", "prop_level_whole.png", &Whole));
    // The crate: destructible, dynamic, its pieces hidden, then blown up by its script.
    const std::string sBreak = "    push 348\n    push CRATE_INSTANCE\n    post 2\n"
                               "    push 475\n    push CRATE_INSTANCE\n    push 1\n    push 1\n    post 4\n"
                               "    push 340\n    push CRATE_INSTANCE\n    post 2\n";
    ASSERT_TRUE(RunSample(sBreak, "prop_level_broken.png", &Broken));
    SRun Pieces;
    const std::string sScatter = "    push 348\n    push CRATE_INSTANCE\n    post 2\n"
                                 "    push 340\n    push CRATE_INSTANCE\n    post 2\n";
    ASSERT_TRUE(RunSample(sScatter, "prop_level_pieces.png", &Pieces));

    // Both crates of the level get their body (the far one lies outside the world).
    EXPECT_NE(Whole.m_sLog.find("Physical prop 1000006: a body of 1 part(s)"), std::string::npos) << Whole.m_sLog;
    EXPECT_NE(Whole.m_sLog.find("Physical prop 1000005: a body of 1 part(s)"), std::string::npos) << Whole.m_sLog;
    // Both get the twelve boards they break into.
    EXPECT_NE(Whole.m_sLog.find("Physical prop 1000006: a pieces model of 12 part(s)"), std::string::npos)
        << Whole.m_sLog;
    EXPECT_NE(Whole.m_sLog.find("Physical prop 1000005: a pieces model of 12 part(s)"), std::string::npos)
        << Whole.m_sLog;
    EXPECT_EQ(Whole.m_sLog.find("explodes"), std::string::npos) << Whole.m_sLog;
    EXPECT_NE(Broken.m_sLog.find("Physical prop 1000006 explodes (force 5)"), std::string::npos) << Broken.m_sLog;

    // Resting on the floor after 200 frames, the whole crate still stands
    // out of the floor below it; the broken one is gone from its place.
    const SImage& w = Whole.m_Image;
    const SImage& b = Broken.m_Image;
    ASSERT_EQ(w.m_nWidth, b.m_nWidth);
    EXPECT_GT(ColourDistance(w.At(320, 247), w.At(320, 300)), 60) << "the crate on the floor";
    int nChanged = 0;
    for (int y = 235; y < 262; ++y)
        for (int x = 305; x < 335; ++x)
            nChanged += ColourDistance(w.At(x, y), b.At(x, y)) > 60 ? 1 : 0;
    // From the camera the crate covers about a hundred pixels.
    EXPECT_GT(nChanged, 60) << "the broken crate is not drawn";

    // Not hidden, the boards lie about where the crate stood: around it the
    // view differs from the run whose pieces are hidden.
    const SImage& p = Pieces.m_Image;
    ASSERT_EQ(p.m_nWidth, b.m_nWidth);
    EXPECT_NE(Pieces.m_sLog.find("Physical prop 1000006 explodes (force 5)"), std::string::npos) << Pieces.m_sLog;
    int nBoards = 0;
    for (int y = 200; y < 300; ++y)
        for (int x = 240; x < 400; ++x)
            nBoards += ColourDistance(p.At(x, y), b.At(x, y)) > 60 ? 1 : 0;
    EXPECT_GT(nBoards, 20) << "the boards are not drawn";
}
