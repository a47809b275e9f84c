// The sample level's safe room in the running game: its model gives the
// door, the save point and the beds; a player started at the landing point
// in front of its door uses the door, which starts the room's siege (red
// beacon), the room is secured once nobody is threatened (green beacon), and
// the player saves at its save point; a new start of the game continues the
// level from that room, secured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/level_chooser.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"
#include "support/sample_level_capture.h"
#include "support/script_assembly.h"

namespace
{
std::string RunSample(AppTest::CTempFolder& p_rFolder, const std::vector<std::string>& p_aEnv, const char* p_szShot)
{
    std::vector<unsigned char> aNames(kLevelNameFileSize, 0);
    const std::string sLevel = "Levels/Sample/Sample.gel";
    std::copy(sLevel.begin(), sLevel.end(), aNames.begin());
    const std::string sData = p_rFolder.File("data");
    if (!AppTest::WriteBinaryFile(p_rFolder.File("general.cfg"), AppTest::SmallWindowConfig()) ||
        !AppTest::WriteBinaryFile(p_rFolder.File("level.nam"), aNames) ||
        (!std::filesystem::exists(sData) && !AppTest::MakeLinkedDataFolder(QELBRIN_DATA_DIR, sData, {})))
        return "";
    // A story level (saves are made there), at 1 p.m.
    std::vector<std::string> aEnv = {"QELBRIN_LEVEL=10", "QELBRIN_LEVEL_KIND=10",
                                     "QELBRIN_CAPTURE_FRAME=" + p_rFolder.File("frame.ppm"),
                                     "QELBRIN_CAPTURE_AFTER=200", "QELBRIN_REPLAY_MODE=2", "QELBRIN_START_HOUR=13"};
    // The test's own settings come first: the first of two same names is the one read.
    aEnv.insert(aEnv.begin(), p_aEnv.begin(), p_aEnv.end());
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(p_rFolder, sData, aEnv);
    EXPECT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    AppTest::SCapturedImage Image;
    if (AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(p_rFolder.File("frame.ppm")), Image))
        AppTest::KeepCapturedImage(Image, p_szShot);
    const std::string sLog = AppTest::ReadTextFile(p_rFolder.File("Log.txt"));
    std::remove(p_rFolder.File("Log.txt").c_str());
    return sLog;
}

// The sample level seen from the decor camera point, looking at the safe
// room 150 above its foot; the captured frame (false when there is none).
bool CaptureFromCameraPoint(const char* p_szShot, AppTest::SCapturedImage* p_pOut, std::string* p_pLog)
{
    const std::string sSource = AppTest::AimSampleScriptCamera(ReadSourceFile("data/Levels/Sample/door_volume.zsa"),
                                                               "DECOR_CAMERA", "SAFEROOM_INSTANCE", 150);
    return !sSource.empty() && AppTest::CaptureSampleLevelWithScript(sSource, p_szShot, p_pOut, p_pLog);
}

size_t Find(const std::string& p_sLog, const std::string& p_sText, size_t p_nFrom = 0)
{
    return p_sLog.find(p_sText, p_nFrom);
}
} // namespace

TEST(SafeRoomLevelTest, TheFirstDoorUseStartsTheSiegeAndASaveThereIsWhereTheNextStartContinues)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    const std::string sLog =
        RunSample(Folder, {"QELBRIN_SAFE_ROOM_USE=1", "QELBRIN_LANDING_POINT=2"}, "safe_room_siege.png");
    // The room's model gives its door and its save point.
    EXPECT_NE(Find(sLog, "Safe room 1000080: door found"), std::string::npos) << sLog;
    EXPECT_EQ(Find(sLog, "save point (0, -1000000, 0)"), std::string::npos) << sLog;
    // The first use of the door starts the siege: the beacon turns red; with
    // no wave and nobody threatened the room is then secured (green).
    const size_t nDoor = Find(sLog, "Player 0 uses the door of safe room 1000080 (closed)");
    ASSERT_NE(nDoor, std::string::npos) << sLog;
    const size_t nSiege = Find(sLog, "Safe room 1000080: state 1 (red beacon)", nDoor);
    ASSERT_NE(nSiege, std::string::npos) << sLog;
    EXPECT_NE(Find(sLog, "Safe room 1000080: door opened", nDoor), std::string::npos) << sLog;
    const size_t nSecured = Find(sLog, "Safe room 1000080: state 2 (green beacon)", nSiege);
    ASSERT_NE(nSecured, std::string::npos) << sLog;
    // The player saves at the room's save point.
    const size_t nSave = Find(sLog, "Player 0 saves at safe room 1000080", nSecured);
    ASSERT_NE(nSave, std::string::npos) << sLog;
    EXPECT_NE(Find(sLog, "Checkpoint taken", nSave), std::string::npos) << sLog;
    ASSERT_TRUE(std::filesystem::exists(Folder.File("Checkpoint.sav")));

    // A new start of the game: the level continues from the room, which
    // stays secured (no second siege).
    const std::string sNext = RunSample(Folder, {"QELBRIN_CONTINUE=1"}, "safe_room_continue.png");
    EXPECT_NE(Find(sNext, "Checkpoint read from"), std::string::npos) << sNext;
    EXPECT_NE(Find(sNext, "Safe room 1000080: state 2 (green beacon)"), std::string::npos) << sNext;
    const size_t nAt = Find(sNext, "The players continue at safe room 1000080 (");
    ASSERT_NE(nAt, std::string::npos) << sNext;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(sNext.c_str() + nAt, "The players continue at safe room 1000080 (%f, %f, %f)", &x, &y, &z),
              3);
    // The room stands at (1650, 1, -1750), 400 units wide.
    EXPECT_NEAR(x, 1650.0f, 200.0f);
    EXPECT_NEAR(z, -1750.0f, 200.0f);
    EXPECT_EQ(Find(sNext, "state 1 (red beacon)"), std::string::npos) << sNext;
}

// Without the stand-in: the player's own context action offers the door of
// the room it stands in front of (once the day's title card has gone), and
// the interact goal uses it.
TEST(SafeRoomLevelTest, ThePlayersInteractGoalUsesTheDoorItIsOffered)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    const std::string sLog =
        RunSample(Folder, {"QELBRIN_LANDING_POINT=2", "QELBRIN_PLAYER_INTERACT_AT=9", "QELBRIN_CAPTURE_AFTER=300"},
                  "safe_room_door_by_hand.png");
    EXPECT_NE(Find(sLog, "Safe room 1000080: door found"), std::string::npos) << sLog;
    EXPECT_NE(Find(sLog, "Safe room 1000080: state 1 (red beacon)"), std::string::npos) << sLog;
}

// The room's house is drawn where the room stands: seen from a camera point
// facing it, the middle of the view is the house, not the ground or the sky
// beyond it.
TEST(SafeRoomLevelTest, TheHouseIsSeenWhereTheRoomStands)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::SCapturedImage Image;
    std::string sLog;
    ASSERT_TRUE(CaptureFromCameraPoint("safe_room_house.png", &Image, &sLog));
    EXPECT_NE(Find(sLog, "Safe room 1000080: door found"), std::string::npos) << sLog;
    // The sky high above the room, and the middle of the view, where the
    // house's front wall stands.
    const int cx = Image.m_nWidth / 2, cy = Image.m_nHeight / 2;
    const unsigned char* pSky = Image.At(cx, Image.m_nHeight / 8);
    int nSky = 0;
    for (int y = cy - 10; y < cy + 10; ++y)
        for (int x = cx - 10; x < cx + 10; ++x)
        {
            const unsigned char* p = Image.At(x, y);
            nSky += std::abs(p[0] - pSky[0]) + std::abs(p[1] - pSky[1]) + std::abs(p[2] - pSky[2]) < 30 ? 1 : 0;
        }
    EXPECT_LT(nSky, 20) << "the middle of the view shows the sky: the house is not drawn";
}

// The bed: once the player has saved in the secured room it goes to bed 1,
// and its visible message sends it to rest there, in the room's bed (which the
// room records as used), until it gets up.
TEST(SafeRoomLevelTest, APlayerPutToBedInTheSecuredRoomRestsInItsBedAndGetsUp)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    const std::string sLog =
        RunSample(Folder, {"QELBRIN_SAFE_ROOM_USE=2", "QELBRIN_LANDING_POINT=2", "QELBRIN_CAPTURE_AFTER=800"},
                  "safe_room_rested.png");
    const size_t nSave = Find(sLog, "Player 0 saves at safe room 1000080");
    ASSERT_NE(nSave, std::string::npos) << sLog;
    const size_t nBed = Find(sLog, "Player 0 goes to bed in safe room 1000080", nSave);
    ASSERT_NE(nBed, std::string::npos) << sLog;
    const size_t nUsed = Find(sLog, "Safe room 1000080: bed 1 used", nBed);
    ASSERT_NE(nUsed, std::string::npos) << "the room records the bed as used\n" << sLog;
    const size_t nRest = Find(sLog, "Player 0 rests in a safe room's bed", nUsed);
    ASSERT_NE(nRest, std::string::npos) << sLog;
    // (The story level keeps its gauges locked, so the sleep gauge stays where the lock holds it.)
    EXPECT_NE(Find(sLog, "Player 0 gets up: health", nRest), std::string::npos) << sLog;
}
