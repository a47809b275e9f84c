// The player test level run in the game headless on Mesa's software
// renderer with a pistol in the player's hand: the keyboard is handed to
// player 0, then the right mouse button (the aim trigger) is held and the
// left one (the attack) pressed once while aiming. The aim trace gives the
// aim camera of each frame; the captured frame shows the pistol in the hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
struct SAimFrame
{
    float m_fTime = 0.0f;
    int m_nAiming = 0;
    float m_fBlend = 0.0f;
    float m_fDistance = 0.0f;
    float m_fLateral = 0.0f;
    float m_fPitch = 0.0f;
    float m_fYaw = 0.0f;
    float m_fFov = 0.0f;
    int m_nKick = 0;
};

std::vector<SAimFrame> ReadAimTrace(const std::string& p_sLog)
{
    std::vector<SAimFrame> aFrames;
    std::istringstream In(p_sLog);
    std::string sLine;
    while (std::getline(In, sLine))
    {
        const size_t nAt = sLine.find("Aim trace: ");
        if (nAt == std::string::npos)
            continue;
        SAimFrame F;
        if (std::sscanf(sLine.c_str() + nAt,
                        "Aim trace: time %f aiming %d blend %f distance %f lateral %f pitch %f yaw %f field of view %f "
                        "kick %d",
                        &F.m_fTime, &F.m_nAiming, &F.m_fBlend, &F.m_fDistance, &F.m_fLateral, &F.m_fPitch, &F.m_fYaw,
                        &F.m_fFov, &F.m_nKick) == 9)
            aFrames.push_back(F);
    }
    return aFrames;
}

// "(x, y, z)" after the label.
bool ReadPointAfter(const std::string& p_sLine, const std::string& p_sLabel, float p_afOut[3])
{
    const size_t nAt = p_sLine.find(p_sLabel);
    return nAt != std::string::npos &&
           std::sscanf(p_sLine.c_str() + nAt + p_sLabel.size(), " (%f, %f, %f)", &p_afOut[0], &p_afOut[1],
                       &p_afOut[2]) == 3;
}

float Distance(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The player test level with a pistol and its rounds given at the start; the
// keys hand player 0 the keyboard first. The log, and the captured frame in
// the test images under the name given.
void RunWithPistol(const std::string& p_sKeys, int p_nAfter, const char* p_szImage, std::string& p_rLog)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/PlayerTest/PlayerTest.gel", sData));
    const std::string sFrame = Folder.File("player_pistol.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, p_nAfter, "13");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_35,AMMO_HANDMADE_GUNS:30");
    aEnv.push_back("QELBRIN_AIM_TRACE=1");
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=150:K,250:K,350:K" + p_sKeys);
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    p_rLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(p_rLog.find("Controls: player 0 plays on the keyboard and mouse"), std::string::npos) << p_rLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, p_szImage);
}
} // namespace

// Standing, the pistol hangs in the right hand, pointing down the arm.
TEST(PlayerAimTest, ThePistolHangsInTheRightHandOfTheStandingPlayer)
{
    std::string sLog;
    ASSERT_NO_FATAL_FAILURE(RunWithPistol("", 380, "player_holds_pistol.png", sLog));
    const size_t nHold = sLog.rfind("Frame capture: player 0 holds item ");
    ASSERT_NE(nHold, std::string::npos) << sLog;
    const std::string sHold = sLog.substr(nHold, sLog.find('\n', nHold) - nHold);
    EXPECT_NE(sHold.find("class 0, placed this frame"), std::string::npos) << sHold;
    float afHand[3], afModel[3], afMuzzle[3];
    ASSERT_TRUE(ReadPointAfter(sHold, "hand", afHand)) << sHold;
    ASSERT_TRUE(ReadPointAfter(sHold, "model", afModel)) << sHold;
    ASSERT_TRUE(ReadPointAfter(sHold, "muzzle", afMuzzle)) << sHold;
    EXPECT_LT(Distance(afHand, afModel), 1.0f) << sHold;
    EXPECT_NEAR(Distance(afHand, afMuzzle), 17.3f, 2.0f) << sHold;
    // The hand hangs by the hip; the muzzle points down from it.
    EXPECT_LT(afHand[1], 110.0f) << sHold;
    EXPECT_LT(afMuzzle[1], afHand[1] - 10.0f) << sHold;
    EXPECT_EQ(sLog.find("Aim trace: "), std::string::npos) << "no aim without the trigger";
}

// Holding the aim trigger (the right mouse button) frames over the shoulder
// in a seventh of a second with the pistol's field of view; one shot (the
// left button) while aiming kicks the camera and it comes back.
TEST(PlayerAimTest, AimingFramesOverTheShoulderAndAShotKicksTheCamera)
{
    std::string sLog;
    ASSERT_NO_FATAL_FAILURE(RunWithPistol(",400:Mouse2:200,420:Mouse1:2", 470, "player_aims_pistol.png", sLog));

    // Aiming, the arm raises the pistol: its muzzle ahead of the hand at
    // about chest height.
    const size_t nHold = sLog.rfind("Frame capture: player 0 holds item ");
    ASSERT_NE(nHold, std::string::npos) << sLog;
    const std::string sHold = sLog.substr(nHold, sLog.find('\n', nHold) - nHold);
    float afHand[3], afMuzzle[3];
    ASSERT_TRUE(ReadPointAfter(sHold, "hand", afHand)) << sHold;
    ASSERT_TRUE(ReadPointAfter(sHold, "muzzle", afMuzzle)) << sHold;
    EXPECT_GT(afMuzzle[1], 100.0f) << sHold;
    EXPECT_LT(std::fabs(afMuzzle[1] - afHand[1]), 8.0f) << sHold;

    const std::vector<SAimFrame> aTrace = ReadAimTrace(sLog);
    ASSERT_GT(aTrace.size(), 10u) << sLog;
    // From the first aiming frame the blend is full within a seventh of a
    // second (four frames at 25 a second), at the aim framing and the
    // pistol's field of view.
    size_t nFirst = 0;
    while (nFirst < aTrace.size() && aTrace[nFirst].m_nAiming == 0)
        ++nFirst;
    ASSERT_LT(nFirst, aTrace.size());
    size_t nFull = nFirst;
    while (nFull < aTrace.size() && aTrace[nFull].m_fBlend < 1.0f)
        ++nFull;
    ASSERT_LT(nFull, aTrace.size());
    EXPECT_LE(aTrace[nFull].m_fTime - aTrace[nFirst].m_fTime + 0.04f, 1.0f / 7.0f + 0.041f);
    EXPECT_GT(aTrace[nFull].m_fTime - aTrace[nFirst].m_fTime + 0.04f, 0.1f);
    EXPECT_LT(aTrace[nFirst].m_fDistance, 300.0f);
    EXPECT_GT(aTrace[nFirst].m_fDistance, 130.0f);
    EXPECT_FLOAT_EQ(aTrace[nFull].m_fDistance, 130.0f);
    EXPECT_FLOAT_EQ(aTrace[nFull].m_fLateral, -65.0f);
    EXPECT_NEAR(aTrace[nFull].m_fFov, 46.0f, 0.1f);

    // The shot: the pitch rises (falls in degrees) while the kick runs, then
    // comes back to where it was.
    size_t nKick = nFull;
    while (nKick < aTrace.size() && aTrace[nKick].m_nKick == 0)
        ++nKick;
    ASSERT_LT(nKick, aTrace.size()) << "no kick";
    const float fBefore = aTrace[nKick - 1].m_fPitch;
    float fLowest = fBefore;
    size_t nEnd = nKick;
    while (nEnd < aTrace.size() && aTrace[nEnd].m_nKick != 0)
        fLowest = std::min(fLowest, aTrace[nEnd++].m_fPitch);
    ASSERT_LT(nEnd, aTrace.size()) << "the kick never ended";
    EXPECT_LT(fLowest, fBefore - 2.0f);
    EXPECT_NEAR(aTrace[nEnd].m_fPitch, fBefore, 0.05f);
}
