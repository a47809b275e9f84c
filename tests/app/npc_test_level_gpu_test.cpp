// The generic NPC test level (data/Levels/NpcTest) run in the game headless
// on Mesa's software renderer through the developer's chooser: its script
// makes the placed start the player, types the four placed bodies as NPCs
// of the minimal generic kind, parks them in the level's pool and makes
// them appear; one walks the spawner's polyline. The NPCs then take the
// player as their target and come for it. The log tells each step and, with
// the NPC trace, each state change with the distance to the player; a frame
// is kept as a picture, and the bodies must show in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
int Count(const std::string& p_sText, const std::string& p_sWhat)
{
    int n = 0;
    for (size_t i = p_sText.find(p_sWhat); i != std::string::npos; i = p_sText.find(p_sWhat, i + 1))
        ++n;
    return n;
}

const int kRush[] = {1028, 1029, 1030};


// Per NPC in play at the capture: its distance to the player then.
std::map<unsigned, double> ReadCapturedDistances(const std::string& p_sLog)
{
    std::map<unsigned, double> aDistance;
    std::istringstream In(p_sLog);
    std::string sLine;
    while (std::getline(In, sLine))
    {
        const size_t nAt = sLine.find("Frame capture: NPC ");
        unsigned nId = 0;
        int nState = 0;
        double fDistance = 0.0;
        if (nAt != std::string::npos &&
            std::sscanf(sLine.c_str() + nAt, "Frame capture: NPC %x state %d, %lf from player 0", &nId, &nState,
                        &fDistance) == 3)
            aDistance[nId] = fDistance;
    }
    return aDistance;
}
} // namespace

TEST(NpcTestLevelTest, TheScriptMakesTheTestNpcsAppearAndTheyWalkToThePlayer)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/NpcTest/NpcTest.gel", sData));
    const std::string sFrame = Folder.File("npc_test.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 260, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
    // Besides the level start's pooled characters.
    EXPECT_EQ(Count(sLog, "parked in the pool") - AppTest::CountPrecreatedParked(sLog), 4) << sLog;
    EXPECT_EQ(Count(sLog, "appears at (-300, 0, 500)"), 3) << sLog;
    EXPECT_EQ(Count(sLog, "appears at (600, 0, 1000)"), 1) << sLog;
    EXPECT_EQ(sLog.find("le spawner n'a pas de polyline"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("play starts with 1 player(s)"), std::string::npos) << sLog;
    // The NPCs at the marker, 570 units from the player, take it as their
    // target: each goes for an attack slot round it and ends nearer to it
    // than where it appeared. The one on the inner slot rushes and reaches
    // the player; the others wait on the outer ring.
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    const std::map<unsigned, double> aAtCapture = ReadCapturedDistances(sLog);
    int nRushedHome = 0, nWaited = 0;
    for (const unsigned nId : {0x01000001u, 0x01000002u, 0x01000003u})
    {
        const auto it = aTrace.find(nId);
        ASSERT_NE(it, aTrace.end()) << std::hex << nId << "\n" << sLog;
        const AppTest::SNpcTrace& t = it->second;
        ASSERT_FALSE(t.m_anStates.empty());
        EXPECT_EQ(t.m_anStates.front(), 1000) << std::hex << nId;
        EXPECT_NEAR(t.m_afDistances.front(), 570.0, 2.0) << std::hex << nId;
        const auto itSlot = std::find(t.m_anStates.begin(), t.m_anStates.end(), 1007);
        EXPECT_NE(itSlot, t.m_anStates.end()) << std::hex << nId << ": never went for a slot\n" << sLog;
        ASSERT_EQ(aAtCapture.count(nId), 1u) << std::hex << nId << "\n" << sLog;
        EXPECT_LT(aAtCapture.at(nId), t.m_afDistances.front() - 20.0) << std::hex << nId << "\n" << sLog;
        nWaited += std::count(t.m_anStates.begin(), t.m_anStates.end(), 1008) > 0 ? 1 : 0;
        // A rush runs wind-up, dash and recovery in that order.
        const auto itRush = std::search(t.m_anStates.begin(), t.m_anStates.end(), std::begin(kRush), std::end(kRush));
        if (itRush != t.m_anStates.end() && itRush > itSlot && aAtCapture.at(nId) < 150.0)
            ++nRushedHome;
    }
    EXPECT_GE(nRushedHome, 1) << sLog;
    EXPECT_GE(nWaited, 1) << sLog;
    EXPECT_NE(sLog.find("hits 1000008, rush"), std::string::npos) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "npcs_walk_to_player.png");
    // Below the wall only the ground (a dull green) shows, and the bodies,
    // near white in their material.
    int nBright = 0;
    for (int y = Image.m_nHeight * 47 / 100; y < Image.m_nHeight; ++y)
        for (int x = 0; x < Image.m_nWidth; ++x)
        {
            const unsigned char* p = Image.At(x, y);
            nBright += p[0] >= 200 && p[1] >= 200 && p[2] >= 200 ? 1 : 0;
        }
    EXPECT_GT(nBright, 200) << "bright pixels on the ground: " << nBright;
}

// The debug kill takes the NPC nearest to the player 3 s into the level:
// it plays one death animation, dies (1009) and stays dying 16 to 17 s,
// the host drops its loot once (or logs that the draw dropped nothing);
// the level's quick-corpse flag then lets the body dissolve over 3 s and
// it leaves the world.
TEST(NpcTestLevelTest, ADebugKillShowsTheDeathTheLootOnceAndTheDissolve)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/NpcTest/NpcTest.gel", sData));
    const std::string sFrame = Folder.File("npc_death.ppm");
    // 26 s of game time at 25 frames a second.
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 650, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=3");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 900.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    unsigned nKilled = 0;
    const size_t nKill = sLog.find("Debug: killing generic NPC ");
    ASSERT_NE(nKill, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nKill, "Debug: killing generic NPC %x", &nKilled), 1);
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nKilled);
    const std::string sNpc = std::string("NPC trace: ") + szId;
    EXPECT_EQ(Count(sLog, sNpc + " death animation 300"), 1) << sLog;
    EXPECT_EQ(Count(sLog, sNpc + " loot item ") + Count(sLog, std::string("Generic NPC ") + szId + ": loot draw"), 1)
        << sLog;
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    ASSERT_EQ(aTrace.count(nKilled), 1u) << sLog;
    const std::vector<int>& anStates = aTrace.at(nKilled).m_anStates;
    ASSERT_FALSE(anStates.empty());
    EXPECT_EQ(anStates.back(), 1009) << "the last state it changed to";
    // The dissolve: progress up to 1, then the opacity down to 0, over 3 s.
    std::istringstream In(sLog);
    std::string sLine;
    int nDissolveFrames = 0;
    double fProgress = 0.0, fOpacity = 1.0;
    while (std::getline(In, sLine))
    {
        const size_t nAt = sLine.find(sNpc + " dissolve ");
        double p = 0.0, o = 0.0;
        if (nAt == std::string::npos ||
            std::sscanf(sLine.c_str() + nAt + sNpc.size(), " dissolve %lf opacity %lf", &p, &o) != 2)
            continue;
        EXPECT_GE(p, fProgress) << sLine;
        EXPECT_LE(o, fOpacity) << sLine;
        fProgress = p;
        fOpacity = o;
        ++nDissolveFrames;
    }
    EXPECT_NEAR(nDissolveFrames, 75, 3) << sLog;
    EXPECT_DOUBLE_EQ(fProgress, 1.0);
    EXPECT_LE(fOpacity, 0.05);
    // Gone from the world at the capture.
    EXPECT_EQ(sLog.find(std::string("Frame capture: NPC ") + szId + " "), std::string::npos) << sLog;
}

// In lasting rain the debug command sets the NPC nearest to the player on
// fire 3 s into the level: the rain puts it out after more than 2 s of
// burning, and the NPC lives on.
TEST(NpcTestLevelTest, RainPutsOutABurningNpcAfterTwoSeconds)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/NpcTest/NpcTest.gel", sData));
    const std::string sFrame = Folder.File("npc_fire.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 200, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=3");
    aEnv.push_back("QELBRIN_NPC_IGNITE=1");
    aEnv.push_back("QELBRIN_RAIN=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 600.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    unsigned nLit = 0;
    const size_t nAt = sLog.find("Debug: igniting generic NPC ");
    ASSERT_NE(nAt, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nAt, "Debug: igniting generic NPC %x", &nLit), 1);
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nLit);
    const std::string sNpc = std::string("NPC trace: ") + szId + " fire ";
    double fLit = -1.0, fOut = -1.0;
    const size_t nBurning = sLog.find(sNpc + "burning at ");
    const size_t nOut = sLog.find(sNpc + "put out at ");
    ASSERT_NE(nBurning, std::string::npos) << sLog;
    ASSERT_NE(nOut, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nBurning + sNpc.size(), "burning at %lf", &fLit), 1);
    ASSERT_EQ(std::sscanf(sLog.c_str() + nOut + sNpc.size(), "put out at %lf", &fOut), 1);
    EXPECT_GT(fOut - fLit, 2.0) << sLog;
    EXPECT_LT(fOut - fLit, 2.5) << sLog;
    EXPECT_EQ(Count(sLog, sNpc + "put out"), 1) << sLog;
    EXPECT_EQ(Count(sLog, std::string("NPC trace: ") + szId + " death animation"), 0) << sLog;
}

// With "refill" set the level's script sets up the automatic spawn manager
// of the generic kind (gameplay command 1195: three in play at least, waves
// of one). The debug kill brings the NPCs in play down to three: the
// manager starts a wave and asks the spawner, within its distance band, for
// one; once the dead body has left the world the spawner takes it from the
// pool and it walks in from the spawner again.
TEST(NpcTestLevelTest, TheAutomaticSpawnManagerRefillsTheKindThroughTheSpawner)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/NpcTest/NpcTest.gel", sData));
    const std::string sFrame = Folder.File("npc_refill.ppm");
    // 34 s of game time at 25 frames a second.
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 850, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=3");
    aEnv.push_back("QELBRIN_SCRIPT_VARIABLE=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 1200.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_EQ(sLog.find("automatic spawners"), std::string::npos) << "command 1195 refused\n" << sLog;
    const size_t nKill = sLog.find("Debug: killing generic NPC ");
    ASSERT_NE(nKill, std::string::npos) << sLog;
    unsigned nKilled = 0;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nKill, "Debug: killing generic NPC %x", &nKilled), 1);
    // No wave while four are in play; waves (each one request) once the
    // kill leaves three, until the refill is in play.
    const size_t nWave = sLog.find("Automatic spawn manager (kind 5): 3 in play, a wave of 1");
    ASSERT_NE(nWave, std::string::npos) << sLog;
    EXPECT_GT(nWave, nKill);
    const size_t nAsked = sLog.find("Automatic spawn: spawner 0 at (600, ");
    ASSERT_NE(nAsked, std::string::npos) << sLog;
    EXPECT_GT(nAsked, nWave);
    // The spawner's NPC and the refill both appear at the spawner.
    EXPECT_EQ(Count(sLog, "appears at (600, "), 2) << sLog;
    EXPECT_GT(sLog.rfind("appears at (600, "), nAsked) << sLog;
    // Back in play at the capture.
    char szId[16];
    std::snprintf(szId, sizeof(szId), "%x", nKilled);
    EXPECT_NE(sLog.find(std::string("Frame capture: NPC ") + szId + " "), std::string::npos) << sLog;
}
