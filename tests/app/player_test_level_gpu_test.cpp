// The player test level (data/Levels/PlayerTest) and the sample level run in
// the game headless on Mesa's software renderer: their scripts make the
// placed start the player character, the level start counts it, and the
// keyboard walks it. A key let go first hands player 0 the keyboard (it
// starts on a game pad), then the forward key is held for two seconds; the
// captured frame tells where the player and the game camera are. The menus'
// new-game road ends with the chosen character standing on the first island.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
using SPoint = AppTest::SLoggedPoint;
using AppTest::ReadLoggedPoint;

// The captured player's state and character: "..., state S, FOLDER".
bool ReadCapturedPlayer(const std::string& p_sLog, int& p_rState, std::string& p_rFolder)
{
    const size_t nAt = p_sLog.rfind("Frame capture: player 0 at ");
    if (nAt == std::string::npos)
        return false;
    const size_t nState = p_sLog.find("), state ", nAt);
    const size_t nEnd = p_sLog.find('\n', nAt);
    if (nState == std::string::npos || nState > nEnd)
        return false;
    char acFolder[128] = {};
    if (std::sscanf(p_sLog.c_str() + nState, "), state %d, %127[^\n]", &p_rState, acFolder) != 2)
        return false;
    p_rFolder = acFolder;
    return true;
}

// Pixels of the player's green jacket (green well over red and above blue,
// unlike the sky and the olive ground) in the middle of the picture, from
// about a third down to the bottom edge.
int CountJacketPixels(const AppTest::SCapturedImage& p_rImage)
{
    int n = 0;
    for (int y = 160; y < 480; y += 4)
        for (int x = 280; x < 500; x += 4)
        {
            const unsigned char* p = p_rImage.At(x, y);
            n += p[1] > p[0] + 30 && p[1] > p[2] && p[2] > p[0] ? 1 : 0;
        }
    return n;
}
} // namespace

TEST(PlayerTestLevelTest, TheKeyboardWalksThePlayerAndTheGameCameraFollowsFromBehind)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    const std::string sFrame = Folder.File("player_walk.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 560, "13");
    // K is let go three times (any one after the level has started hands
    // player 0 the keyboard), then W is held for 50 frames: two seconds at
    // the fixed 25 frames a second, after the title card.
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=150:K,250:K,350:K,400:W:50");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("play starts with 1 player(s)"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Controls: player 0 plays on the keyboard and mouse"), std::string::npos) << sLog;
    SPoint Player, Eye;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Player)) << sLog;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: camera 0 mode 1 at ", Eye)) << sLog;
    // It started at (0, 1, -800) facing +z, the way it walked.
    EXPECT_GT(Player.z, -800.0f + 300.0f) << sLog;
    EXPECT_LT(std::fabs(Player.x), 150.0f) << sLog;
    EXPECT_NEAR(Player.y, 0.0f, 5.0f) << sLog;
    // The game camera stands behind it (on the side it came from) and above.
    EXPECT_LT(Eye.z, Player.z - 100.0f) << sLog;
    EXPECT_GT(Eye.y, Player.y + 50.0f) << sLog;
    AppTest::SCapturedImage Image;
    if (AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image))
        AppTest::KeepCapturedImage(Image, "player_test_level_walked.png");
}

// The sample level's start, beside the door on the door wall's far side,
// looking east along the wall: the player stands on the ground (its feet at
// 0) in its normal state, the game camera behind and above it; two
// seconds of the forward key walk it east, past the doorway.
TEST(PlayerTestLevelTest, TheSampleLevelsPlayerStandsBesideTheDoorAndWalksAlongTheWall)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/Sample/Sample.gel", sData));
    for (const bool bWalk : {false, true})
    {
        SCOPED_TRACE(bWalk ? "after two seconds of the forward key" : "at its start");
        const std::string sFrame = Folder.File(bWalk ? "walked.ppm" : "stands.ppm");
        std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, bWalk ? 560 : 200, "13");
        if (bWalk)
            aEnv.push_back("QELBRIN_TEST_GAME_KEYS=150:K,250:K,350:K,400:W:50");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_NE(sLog.find("play starts with 1 player(s)"), std::string::npos) << sLog;
        SPoint Player, Eye;
        ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Player)) << sLog;
        ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: camera 0 mode 1 at ", Eye)) << sLog;
        int nState = -1;
        std::string sFolder;
        ASSERT_TRUE(ReadCapturedPlayer(sLog, nState, sFolder)) << sLog;
        EXPECT_EQ(nState, 0) << "the normal state";
        EXPECT_NEAR(Player.y, 0.0f, 5.0f) << sLog;
        // Between the door wall (z 810) and the open ground, west of the
        // doorway at the start (x -80..80) and east of it after the walk.
        EXPECT_GT(Player.z, 850.0f) << sLog;
        EXPECT_LT(Player.z, 1150.0f) << sLog;
        if (bWalk)
        {
            EXPECT_GT(Player.x, -300.0f + 300.0f) << sLog;
            EXPECT_NE(sLog.find("Controls: player 0 plays on the keyboard and mouse"), std::string::npos) << sLog;
        }
        else
            EXPECT_NEAR(Player.x, -300.0f, 5.0f) << sLog;
        // The game camera stands behind it (west) and above.
        EXPECT_LT(Eye.x, Player.x - 100.0f) << sLog;
        EXPECT_GT(Eye.y, Player.y + 50.0f) << sLog;
        AppTest::SCapturedImage Image;
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
        AppTest::KeepCapturedImage(Image, bWalk ? "sample_level_player_walked.png" : "sample_level_player_stands.png");
        // The player in the middle of the picture, in front of the camera:
        // its character's green jacket over the sky and the ground.
        EXPECT_GT(CountJacketPixels(Image), 150) << "the player's body";
    }
}

// The new-game road walked with the keyboard as a player would: the title,
// the main menu's local game, the story, the character selection stepped
// once to the right (from the first character offered), the difficulty and
// the black level start (a last Return there changes nothing). A fresh
// record's story level is not built yet, so the first island stands in: the
// chosen character stands at its start on the south beach, on the ground.
TEST(PlayerTestLevelTest, TheNewGameRoadEndsWithTheChosenCharacterStandingOnTheIsland)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    ASSERT_TRUE(AppTest::WriteBinaryFile(Folder.File("general.cfg"), AppTest::SmallWindowConfig()));
    const std::string sFrame = Folder.File("road_level.ppm");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(
        Folder, QELBRIN_DATA_DIR,
        {"QELBRIN_REPLAY_MODE=2", "QELBRIN_TEST_MENU_KEYS=150:Return,250:Return,350:Return,450:Right,550:Return,650:Return,750:Return",
         "QELBRIN_CAPTURE_FRAME=" + sFrame, "QELBRIN_CAPTURE_AFTER=200", "QELBRIN_QUIT_AFTER_FRAMES=3000"},
        1200.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Menus: level change to 4 (kind 10"), std::string::npos) << sLog;
    const size_t nLevel = sLog.find("Level Load 4, mission 10");
    ASSERT_NE(nLevel, std::string::npos) << sLog;
    // Level 4, or its harder variant 13, has no world: the island's loads.
    const size_t nStandIn = sLog.rfind("has no world yet: the first island stands in", nLevel);
    EXPECT_NE(nStandIn, std::string::npos) << sLog;
    EXPECT_GT(nStandIn, sLog.rfind("Menus: level change to 4 (kind 10", nLevel)) << sLog;
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
    // The character the menus named is the one placed and captured.
    const size_t nNamed = sLog.rfind("Player 0's character: ", nLevel);
    ASSERT_NE(nNamed, std::string::npos) << sLog;
    const size_t nNameAt = nNamed + std::strlen("Player 0's character: ");
    const std::string sChosen = sLog.substr(nNameAt, sLog.find('\n', nNameAt) - nNameAt);
    EXPECT_EQ(sChosen.rfind("dlc/characters/", 0), 0u) << sChosen;
    // Placed at the island's start on the beach (Island_01.level.toml: a unit
    // above the sand at (0, 61.2, -12600)).
    SPoint Placed;
    ASSERT_TRUE(ReadLoggedPoint(sLog.substr(nLevel), "Player 0 (" + sChosen + ") placed at ", Placed)) << sLog;
    EXPECT_NEAR(Placed.x, 0.0f, 1.0f) << sLog;
    EXPECT_NEAR(Placed.z, -12600.0f, 1.0f) << sLog;
    EXPECT_NE(sLog.find("play starts with 1 player(s)", nLevel), std::string::npos) << sLog;
    int nState = -1;
    std::string sFolder;
    ASSERT_TRUE(ReadCapturedPlayer(sLog, nState, sFolder)) << sLog;
    EXPECT_EQ(sFolder, sChosen);
    EXPECT_EQ(nState, 0) << "standing in its normal state";
    // Standing on the beach's sand, about 60 above the sea.
    SPoint Player;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Player)) << sLog;
    EXPECT_NEAR(Player.x, 0.0f, 30.0f) << sLog;
    EXPECT_NEAR(Player.z, -12600.0f, 30.0f) << sLog;
    EXPECT_NEAR(Player.y, 60.2f, 5.0f) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "new_game_road_level.png");
}

// The player test level's player gets its body from its character's
// description (Maren: the default character): it stands in its idle before
// any key, and while the forward key is held it walks with the run blended
// over the walk; its jacket shows in the middle of the picture both times.
TEST(PlayerTestLevelTest, ThePlayersDescribedBodyStandsIdleThenWalksAnimated)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    for (const bool bWalk : {false, true})
    {
        SCOPED_TRACE(bWalk ? "walking" : "standing");
        const std::string sFrame = Folder.File(bWalk ? "body_walks.ppm" : "body_stands.ppm");
        std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, bWalk ? 440 : 300, "13");
        aEnv.push_back("QELBRIN_TEST_GAME_KEYS=150:K,250:K,350:K,400:W:50");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_NE(sLog.find("Player 0 is Maren (dlc/characters/maren/Maren.msh)"), std::string::npos) << sLog;
        const size_t nAt = sLog.rfind("Frame capture: player 0 body Maren, layer 0 anim ");
        ASSERT_NE(nAt, std::string::npos) << sLog;
        int nBase = -1, nRun = -1;
        float fSpeed = 0.0f, fRunWeight = 0.0f;
        ASSERT_EQ(std::sscanf(sLog.c_str() + nAt,
                              "Frame capture: player 0 body Maren, layer 0 anim %d speed %f, layer 1 anim %d weight %f",
                              &nBase, &fSpeed, &nRun, &fRunWeight),
                  4)
            << sLog;
        if (bWalk)
        {
            EXPECT_EQ(nBase, 1) << "the walk on the base layer";
            EXPECT_GT(fSpeed, 0.5f);
            EXPECT_EQ(nRun, 11) << "the run over it at the keyboard's speed";
            EXPECT_GT(fRunWeight, 0.0f);
        }
        else
        {
            EXPECT_EQ(nBase, 0) << "the idle";
            EXPECT_EQ(nRun, -1);
        }
        AppTest::SCapturedImage Image;
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
        AppTest::KeepCapturedImage(Image, bWalk ? "player_body_walks.png" : "player_body_stands.png");
        EXPECT_GT(CountJacketPixels(Image), 150) << "the jacket in front of the camera";
    }
}

// Mean brightness of the picture's middle, around the player.
static double MiddleBrightness(const AppTest::SCapturedImage& p_rImage)
{
    double f = 0.0;
    int n = 0;
    for (int y = p_rImage.m_nHeight / 4; y < p_rImage.m_nHeight * 3 / 4; y += 2)
        for (int x = p_rImage.m_nWidth / 4; x < p_rImage.m_nWidth * 3 / 4; x += 2)
        {
            const unsigned char* p = p_rImage.At(x, y);
            f += (int(p[0]) + int(p[1]) + int(p[2])) / 3.0;
            ++n;
        }
    return n > 0 ? f / n : 0.0;
}

// At night a torch in the player's hand lights the ground around it; a lamp
// in the inventory switches itself on and lights the ground ahead.
TEST(PlayerTestLevelTest, ATorchLightsThePlayerAtNight)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    double afBrightness[3] = {0.0, 0.0, 0.0};
    for (const int nLight : {0, 1, 2})
    {
        const bool bTorch = nLight == 1;
        const bool bLamp = nLight == 2;
        SCOPED_TRACE(bTorch ? "torch" : bLamp ? "lamp" : "no light");
        const std::string sFrame = Folder.File(bTorch ? "torch.ppm" : bLamp ? "lamp.ppm" : "dark.ppm");
        std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 300, "23");
        if (bTorch)
            aEnv.push_back("QELBRIN_PLAYER_TORCH=600");
        if (bLamp)
            aEnv.push_back("QELBRIN_PLAYER_ITEMS=LAMP:1");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        const size_t nAt = sLog.rfind("Frame capture: player 0 health ");
        ASSERT_NE(nAt, std::string::npos) << sLog;
        const std::string sLine = sLog.substr(nAt, sLog.find('\n', nAt) - nAt);
        float fHealth = 0, fMax = 0, afGauge[3] = {}, fEvade = 0, fTorch = 0;
        ASSERT_EQ(std::sscanf(sLine.c_str(),
                              "Frame capture: player 0 health %f of %f, gauges %f %f %f, evade %f, torch %f",
                              &fHealth, &fMax, &afGauge[0], &afGauge[1], &afGauge[2], &fEvade, &fTorch),
                  7)
            << sLine;
        if (bTorch)
        {
            EXPECT_NE(sLog.find("Run option: player 0 lights a torch for 600 s"), std::string::npos) << sLog;
            EXPECT_LT(fTorch, 600.0f) << "the torch burns down";
            EXPECT_GT(fTorch, 500.0f);
            EXPECT_NE(sLine.find("torch light on"), std::string::npos) << sLine;
        }
        else
            EXPECT_FLOAT_EQ(fTorch, -1.0f);
        int nSpecial = 0, nSteps = 0, nLamp = -1;
        float fLava = 0.0f;
        const size_t nLampAt = sLog.rfind("Frame capture: player 0 ground special ");
        ASSERT_NE(nLampAt, std::string::npos) << sLog;
        ASSERT_EQ(std::sscanf(sLog.c_str() + nLampAt,
                              "Frame capture: player 0 ground special %d, lava %f s, foot dust steps %d, lamp %d",
                              &nSpecial, &fLava, &nSteps, &nLamp),
                  4);
        EXPECT_EQ(nLamp, bLamp ? 1 : 0) << "a lamp held at night comes on by itself";
        AppTest::SCapturedImage Image;
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
        AppTest::KeepCapturedImage(Image, bTorch  ? "player_torch_night.png"
                                          : bLamp ? "player_lamp_night.png"
                                                  : "player_no_torch_night.png");
        afBrightness[nLight] = MiddleBrightness(Image);
    }
    EXPECT_GT(afBrightness[1], afBrightness[0] + 3.0) << "the torch lights the ground";
    EXPECT_GT(afBrightness[2], afBrightness[0] + 1.0) << "the lamp lights the ground";
}

// Armour put on at level start is drawn on the player's bones: a golden
// helmet on its head shows above its green jacket in the camera's view
// from behind.
TEST(PlayerTestLevelTest, AWornHelmetIsDrawnOnThePlayersHead)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    const std::string sFrame = Folder.File("player_helmet.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 200, "13");
    aEnv.push_back("QELBRIN_PLAYER_WEAR=ARMOR_SPECIAL_02");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_NE(sLog.find("Player 0 wears ARMOR_SPECIAL_02"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Player 0 shows 1 armour piece(s) on 1 bone(s)"), std::string::npos) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "player_test_level_helmet.png");
    // The helmet's gold (red over green well over blue) above the jacket.
    int nGold = 0;
    for (int y = 60; y < 480; y += 2)
        for (int x = 240; x < 540; x += 2)
        {
            const unsigned char* p = Image.At(x, y);
            nGold += p[0] > 120 && p[0] > p[1] + 20 && p[1] > p[2] + 50 ? 1 : 0;
        }
    EXPECT_GT(nGold, 10) << "no helmet in view";
    EXPECT_GT(CountJacketPixels(Image), 20) << "no player in view";
}

// The way ahead of the start crosses a patch of lava ground (surface
// material 512): walking onto it, the ground probe's face material makes it
// the special ground, the walk's footstep keys raise dust at the feet there
// and the lava burns the player.
TEST(PlayerTestLevelTest, WalkingOverTheLavaPatchRaisesDustAtThePlayersFeet)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    const std::string sFrame = Folder.File("foot_dust.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 425, "13");
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=150:K,250:K,350:K,400:W:50");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    SPoint Player;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Player)) << sLog;
    const size_t nAt = sLog.rfind("Frame capture: player 0 ground special ");
    ASSERT_NE(nAt, std::string::npos) << sLog;
    int nSpecial = -1, nSteps = -1;
    float fLava = -1.0f;
    int nLamp = -1;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nAt,
                          "Frame capture: player 0 ground special %d, lava %f s, foot dust steps %d, lamp %d",
                          &nSpecial, &fLava, &nSteps, &nLamp),
              4)
        << sLog;
    // On the patch (z -700 to -350), on its top face.
    EXPECT_GT(Player.z, -700.0f) << sLog;
    EXPECT_LT(Player.z, -350.0f) << sLog;
    EXPECT_EQ(nSpecial, 1) << sLog;
    EXPECT_GT(fLava, 0.0f) << "the lava burns";
    EXPECT_GE(nSteps, 1) << "dust rose at a footstep";
    float fHealth = 0.0f, fMax = 0.0f;
    const size_t nHealth = sLog.rfind("Frame capture: player 0 health ");
    ASSERT_NE(nHealth, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nHealth, "Frame capture: player 0 health %f of %f", &fHealth, &fMax), 2);
    EXPECT_LT(fHealth, fMax) << "the lava took some health";
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "player_foot_dust_on_lava.png");
}

// Burnt (a hit of damage type 20), the player puts on her description's
// texture alternative: her jacket's white map gives way to the scorched
// jacket, so where the unburnt run shows its green the burnt run shows dull
// charred grey (the same frame of the same replay).
TEST(PlayerTestLevelTest, ABurntPlayersJacketTurnsToItsScorchedAlternative)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    AppTest::SCapturedImage aImages[2];
    for (const bool bBurnt : {false, true})
    {
        SCOPED_TRACE(bBurnt ? "burnt" : "unburnt");
        const std::string sFrame = Folder.File(bBurnt ? "burnt.ppm" : "unburnt.ppm");
        std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 250, "13");
        if (bBurnt)
            aEnv.push_back("QELBRIN_HIT_AT=5:0x01000001,20,1");
        const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
        ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
        EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
        const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
        EXPECT_EQ(sLog.find("Cannot find texture"), std::string::npos) << sLog;
        EXPECT_EQ(sLog.find("Run option: object 1000001 hit (type 20") != std::string::npos, bBurnt) << sLog;
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), aImages[bBurnt]));
        AppTest::KeepCapturedImage(aImages[bBurnt], bBurnt ? "player_jacket_scorched.png" : "player_jacket_unburnt.png");
    }
    ASSERT_EQ(aImages[0].m_nWidth, aImages[1].m_nWidth);
    ASSERT_EQ(aImages[0].m_nHeight, aImages[1].m_nHeight);
    // The jacket's green pixels of the unburnt frame, and how many of them
    // the burnt frame shows dull grey and darker (measured: green about
    // (128, 176, 169), scorched about (89, 102, 104)).
    int nJacket = 0, nScorched = 0, nGreenBurnt = 0;
    for (int y = 160; y < 480; y += 4)
        for (int x = 280; x < 500; x += 4)
        {
            const unsigned char* p = aImages[0].At(x, y);
            const unsigned char* q = aImages[1].At(x, y);
            nGreenBurnt += q[1] > q[0] + 30 && q[1] > q[2] && q[2] > q[0] ? 1 : 0;
            if (!(p[1] > p[0] + 30 && p[1] > p[2] && p[2] > p[0]))
                continue;
            ++nJacket;
            nScorched += p[1] > q[1] + 40 && std::abs(int(q[1]) - int(q[2])) < 20 && q[1] < q[0] + 30 ? 1 : 0;
        }
    std::printf("Jacket pixels: %d green unburnt, %d of them scorched grey when burnt; %d green when burnt\n", nJacket,
                nScorched, nGreenBurnt);
    EXPECT_GT(nJacket, 150) << "the green jacket";
    EXPECT_GT(nScorched, nJacket * 3 / 4) << "the scorched jacket";
    EXPECT_LT(nGreenBurnt, nJacket / 10);
}

// Shoved (a hit of damage type 27), the player is carried back by her
// mover: its motion 4 plays with the reaction's clip and its bone travels
// 1.2 m, so she ends about that far from where she stood (the mover's log
// line gives that place).
TEST(PlayerTestLevelTest, AShovedPlayerIsCarriedBackByHerMover)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    const std::string sFrame = Folder.File("shoved.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 300, "13");
    aEnv.push_back("QELBRIN_HIT_AT=3:0x01000001,27,1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_EQ(sLog.find("has no mover"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Run option: object 1000001 hit (type 27"), std::string::npos) << sLog;
    SPoint Start, Player;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Player 0 carried by mover motion 4 from ", Start)) << sLog;
    ASSERT_TRUE(ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Player)) << sLog;
    const float fCarried = std::hypot(Player.x - Start.x, Player.z - Start.z);
    std::printf("Carried %.1f units by the mover (its bone travels 120)\n", double(fCarried));
    EXPECT_GT(fCarried, 80.0f) << sLog;
    EXPECT_LT(fCarried, 160.0f) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "player_shoved_by_mover.png");
}
