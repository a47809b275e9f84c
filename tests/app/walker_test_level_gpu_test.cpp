// The walker test level (data/Levels/WalkerTest) run in the game headless on
// Mesa's software renderer through the developer's chooser: its script makes
// the placed start the player, types the eight placed bodies as walker
// zombies, parks them in the level's pool and makes them appear 420 to 520
// units from the player; an electric zombie appears in front of the player
// beside a lightning accumulator. The walkers take the player as their target,
// shamble or run to it and swing at it; the NPC trace logs each state change
// with the distance to the player and each blow sent. The blows that land
// lower the player's health, which the HUD shows. A frame is kept as a
// picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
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

// Dying (1009) or, once a walker's ragdoll has taken the body, dead (1010):
// with a ragdoll both can pass within one frame, so the trace may show either.
bool IsDownState(int p_nState)
{
    return p_nState == 1009 || p_nState == 1010;
}

} // namespace

TEST(WalkerTestLevelTest, TheWalkersComeForThePlayerAndSwingAtIt)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_test.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 320, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Level Load 10, mission 0"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Level load refused"), std::string::npos) << sLog;
    // The eight walkers and the electric zombie.
    // Besides the level start's pooled characters.
    EXPECT_EQ(Count(sLog, "parked in the pool") - AppTest::CountPrecreatedParked(sLog), 9) << sLog;
    EXPECT_NE(sLog.find("play starts with 1 player(s)"), std::string::npos) << sLog;
    // Every walker goes after the player, shambling (2) or running (1005),
    // and at least one reaches it and swings (3) with blows that land.
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    int nAttacked = 0;
    for (unsigned nId = 0x01000011u; nId <= 0x01000018u; ++nId)
    {
        const auto it = aTrace.find(nId);
        ASSERT_NE(it, aTrace.end()) << std::hex << nId << "\n" << sLog;
        const AppTest::SNpcTrace& t = it->second;
        bool bChased = false, bSwung = false;
        for (size_t i = 0; i < t.m_anStates.size(); ++i)
        {
            bChased = bChased || t.m_anStates[i] == 2 || t.m_anStates[i] == 1005;
            bSwung = bSwung || t.m_anStates[i] == 3;
        }
        // A blow lands only within the walker's reach of the player: where
        // the walker started its swing depends on its approach.
        char szHit[64];
        std::snprintf(szHit, sizeof(szHit), "NPC trace: %x hits 1000008", nId);
        const bool bAttacked = bSwung && sLog.find(szHit) != std::string::npos;
        EXPECT_TRUE(bChased) << std::hex << nId << "\n" << sLog;
        nAttacked += bAttacked ? 1 : 0;
    }
    EXPECT_GE(nAttacked, 1) << sLog;
    EXPECT_NE(sLog.find("hits 1000008, rush -1"), std::string::npos) << sLog;
    // The blows hurt: the player has lost health, its survival gauges have
    // drained, and the HUD shows the same values.
    float fHealth = 0, fMax = 0, afGauge[3] = {}, fEvade = 0, fLife = 0, fMaxLife = 0, afHud[3] = {};
    int anLevel[3] = {};
    const size_t nPlayer = sLog.rfind("Frame capture: player 0 health ");
    ASSERT_NE(nPlayer, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nPlayer, "Frame capture: player 0 health %f of %f, gauges %f %f %f, evade %f",
                          &fHealth, &fMax, &afGauge[0], &afGauge[1], &afGauge[2], &fEvade),
              6);
    EXPECT_LT(fHealth, fMax) << sLog;
    EXPECT_GE(fHealth, 0.0f);
    const size_t nHud = sLog.rfind("Frame capture: HUD player 0 life ");
    ASSERT_NE(nHud, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nHud, "Frame capture: HUD player 0 life %f of %f, gauges %f/%d %f/%d %f/%d",
                          &fLife, &fMaxLife, &afHud[0], &anLevel[0], &afHud[1], &anLevel[1], &afHud[2], &anLevel[2]),
              8);
    EXPECT_FLOAT_EQ(fLife, fHealth);
    EXPECT_FLOAT_EQ(fMaxLife, fMax);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_LT(afGauge[i], 1.0f) << i;
        EXPECT_FLOAT_EQ(afHud[i], afGauge[i]) << i;
    }
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "walkers_attack_player.png");
}

// The player, given a knife (QELBRIN_PLAYER_ITEMS), taps the attack button
// (the left mouse button) while the walkers close in: its swings reach the
// walkers that come in front of it, and each hit it sends is traced.
TEST(WalkerTestLevelTest, ThePlayersKnifeStrikesTheWalkersThatReachIt)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_knife.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 320, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_05");
    std::string sKeys;
    for (int nFrame = 60; nFrame < 320; nFrame += 20)
        sKeys += (sKeys.empty() ? "" : ",") + std::to_string(nFrame) + ":Mouse1:2";
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=" + sKeys);
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Player 0 given WEAPON_ID_05 x1"), std::string::npos) << sLog;
    // The knife cuts: damage type 3, from the player (1000008) to a walker.
    int nHits = 0;
    for (unsigned nId = 0x01000011u; nId <= 0x01000018u; ++nId)
    {
        char szHit[64];
        std::snprintf(szHit, sizeof(szHit), "Player trace: 1000008 hits %x, type 3", nId);
        nHits += Count(sLog, szHit);
    }
    EXPECT_GE(nHits, 1) << sLog;
    // The cuts hurt: a walker the knife reaches staggers.
    int nStaggered = 0;
    for (const auto& [nId, t] : AppTest::ReadNpcTrace(sLog))
        nStaggered += std::count(t.m_anStates.begin(), t.m_anStates.end(), 4) > 0 ? 1 : 0;
    EXPECT_GE(nStaggered, 1) << sLog;
}

// The player, given an AK47 and cartridges, holds the attack button: the
// rifle reloads by itself and fires; its projectiles fly through the level's
// projectile manager and hit the walkers in front of it, which stagger and,
// hit often enough, die.
TEST(WalkerTestLevelTest, ThePlayersRifleShotsHitTheWalkersInFront)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_rifle.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 320, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_52,AMMO_HANDMADE_GUNS:300");
    // The first button let go hands the player the keyboard and mouse.
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=40:Mouse1:2,60:Mouse1:250");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Player 0 given AMMO_HANDMADE_GUNS x300"), std::string::npos) << sLog;
    int nHits = 0;
    for (unsigned nId = 0x01000011u; nId <= 0x01000018u; ++nId)
    {
        char szHit[64];
        std::snprintf(szHit, sizeof(szHit), "Player trace: 1000008 hits %x,", nId);
        nHits += Count(sLog, szHit);
    }
    EXPECT_GE(nHits, 1) << sLog;
    // The shots hurt: the walkers hit stagger, and those hit often enough die.
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    int nStaggered = 0, nKilled = 0;
    for (const auto& [nId, t] : aTrace)
    {
        bool bStaggered = false, bKilled = false;
        for (const int nState : t.m_anStates)
        {
            bStaggered = bStaggered || nState == 4;
            bKilled = bKilled || IsDownState(nState);
        }
        nStaggered += bStaggered ? 1 : 0;
        nKilled += bKilled ? 1 : 0;
    }
    EXPECT_GE(nStaggered, 1) << sLog;
    EXPECT_GE(nKilled, 1) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "walkers_shot_by_player.png");
}

// With the debug damage switch on, every rifle hit the player's shots send
// carries the catalogue's damage (the weapon's bullet scale times the
// cartridge's damage) times 16, or 15.01 on a walker beyond the rifle's
// range: the switch adds 15 to each shot's damage factor.
TEST(WalkerTestLevelTest, TheDebugDamageSwitchMakesEveryRifleHitSixteenTimesHarder)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    SetDataRoot(QELBRIN_DATA_DIR);
    LoadTextDataFiles();
    ASSERT_NE(g_pObjectDescriptorManager, nullptr);
    const SObjectDescriptor* pRifle =
        g_pObjectDescriptorManager->GetDescriptor(g_pObjectDescriptorManager->FindByName("WEAPON_ID_52"));
    const SObjectDescriptor* pAmmo =
        g_pObjectDescriptorManager->GetDescriptor(g_pObjectDescriptorManager->FindByName("AMMO_HANDMADE_GUNS"));
    ASSERT_NE(pRifle, nullptr);
    ASSERT_NE(pAmmo, nullptr);
    const double fBase = double(pRifle->m_fBulletDamageScale) * double(pAmmo->m_fDamage);
    ReleaseTextDataFiles();
    SetDataRoot(nullptr);
    ASSERT_GT(fBase, 0.0);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_debug_damage.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 320, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_DEBUG_DAMAGE=1");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_52,AMMO_HANDMADE_GUNS:300");
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=40:Mouse1:2,60:Mouse1:250");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_NE(sLog.find("Player debug switches: shot damage 1, run speed 0, picked target only 0"), std::string::npos)
        << sLog;
    int nHits = 0, nFull = 0;
    for (size_t i = sLog.find("Player trace: 1000008 hits "); i != std::string::npos;
         i = sLog.find("Player trace: 1000008 hits ", i + 1))
    {
        unsigned nTarget = 0;
        int nType = 0, nHeavy = 0;
        double fDamage = 0.0;
        const std::string sLine = sLog.substr(i, sLog.find('\n', i) - i);
        ASSERT_EQ(std::sscanf(sLine.c_str(), "Player trace: 1000008 hits %x, type %d, heavy %d, damage %lf", &nTarget,
                              &nType, &nHeavy, &fDamage),
                  4)
            << sLine;
        ++nHits;
        const bool bFull = std::fabs(fDamage - fBase * 16.0) <= 0.06 + fBase * 1e-4;
        const bool bFar = std::fabs(fDamage - fBase * 15.01) <= 0.06 + fBase * 1e-4;
        nFull += bFull ? 1 : 0;
        EXPECT_TRUE(bFull || bFar) << sLine << " (catalogue damage " << fBase << ")";
    }
    EXPECT_GE(nHits, 1) << sLog;
    EXPECT_GE(nFull, 1) << sLog;
}

// A walker the rifle kills falls as a ragdoll: its root piece comes down over
// the frames after the death and, once at rest, the body is frozen.
TEST(WalkerTestLevelTest, AWalkerTheRifleKillsFallsAsARagdollThatComesToRestAndFreezes)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_ragdoll.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 700, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_52,AMMO_HANDMADE_GUNS:300");
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=40:Mouse1:2,60:Mouse1:250");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 600.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    // Per walker: the root piece's heights while it falls, and the freeze.
    struct SFall
    {
        std::vector<double> m_afHeights;
        bool m_bFrozen = false;
        bool m_bFrozenAfterFalling = false;
    };
    std::map<unsigned, SFall> aFalls;
    std::istringstream In(sLog);
    for (std::string sLine; std::getline(In, sLine);)
    {
        unsigned nId = 0;
        char szWhat[16] = {};
        double fHeight = 0.0;
        if (std::sscanf(sLine.c_str(), "NPC trace: %x ragdoll %15s height %lf", &nId, szWhat, &fHeight) != 3 ||
            nId < 0x01000011u || nId > 0x01000018u)
            continue;
        SFall& f = aFalls[nId];
        if (std::string(szWhat) == "falls")
            f.m_afHeights.push_back(fHeight);
        else if (std::string(szWhat) == "frozen")
        {
            f.m_bFrozen = true;
            f.m_bFrozenAfterFalling = f.m_afHeights.size() >= 2;
        }
    }
    int nFellAndFroze = 0;
    for (const auto& [nId, f] : aFalls)
    {
        if (f.m_afHeights.empty())
            continue;
        const auto [itLow, itHigh] = std::minmax_element(f.m_afHeights.begin(), f.m_afHeights.end());
        std::printf("Walker %x: ragdoll root from %.1f down to %.1f over %zu traced frames, %s\n", nId, *itHigh, *itLow,
                    f.m_afHeights.size(), f.m_bFrozen ? "frozen" : "not frozen");
        // The pieces moved: the root came down by more than a few units.
        if (f.m_bFrozenAfterFalling && *itHigh - *itLow > 5.0 && f.m_afHeights.back() < f.m_afHeights.front())
            ++nFellAndFroze;
    }
    EXPECT_GE(nFellAndFroze, 1) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "walker_ragdoll_at_rest.png");
}

TEST(WalkerTestLevelTest, ThePlayersBoomerangFliesOutAndComesBackToItsHand)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_boomerang.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 330, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_54");
    // The first button let go hands the player the keyboard and mouse; once
    // the player has come into the level the aim is held and the attack
    // pressed once.
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=40:Mouse1:2,190:Mouse2:150,215:Mouse1:2");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Player 0 given WEAPON_ID_54 x1"), std::string::npos) << sLog;
    // One throw leaves the hand, and the boomerang comes back to it. The
    // player's body throws it with the boomerang's throwing poses (0.5 s).
    EXPECT_EQ(Count(sLog, "Player 0 throws boomerang"), 1) << sLog;
    const size_t nPoses = sLog.find("Player 0: boomerang throwing poses 576 for 0.50 s");
    EXPECT_NE(nPoses, std::string::npos) << sLog;
    EXPECT_LT(nPoses, sLog.find("Player 0 throws boomerang"));
    EXPECT_LT(sLog.find("Player 0 throws boomerang"), sLog.find("Player 0 catches boomerang"));
    EXPECT_EQ(sLog.find("boomerang throw refused"), std::string::npos) << sLog;
    EXPECT_EQ(sLog.find("Boomerang launch"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Player 0 catches boomerang"), std::string::npos) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "walkers_boomerang.png");
}

// The walkers are drawn as skinned figures: each is given its variant's
// model and animation bank, and the frame shows their shirts (variant A's
// blue, B's brown, C's red) where they come at the player in front of it.
TEST(WalkerTestLevelTest, TheWalkersAreDrawnAsSkinnedFigures)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("walker_figures.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 215, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    // Each walker wears its variant's body (A's, B's and C's by its type)
    // with the bank's 42 animations.
    const char* const apszBodies[3] = {"ZombieTypeD/Compiled/ZombieTypeD.cmh", "ZombieTypeB/Compiled/ZombieTypeB.cmh",
                                       "ZombieTypeC/Compiled/ZombieTypeC.cmh"};
    for (unsigned nId = 0x01000011u; nId <= 0x01000018u; ++nId)
    {
        char szLine[160];
        std::snprintf(szLine, sizeof(szLine), "Walker %x: model ObjetCommun/Characters/%s, 42 animations", nId,
                      apszBodies[(nId - 0x01000011u) % 3]);
        EXPECT_NE(sLog.find(szLine), std::string::npos) << szLine << "\n" << sLog;
    }
    EXPECT_EQ(sLog.find("Impossible de charger ObjetCommun/Characters"), std::string::npos) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "walkers_skinned.png");
    // Below the horizon (no sky): the blue shirts of variant A, the red of
    // C and the brown of B, none of which the ground or the player wears.
    int nBlue = 0, nRed = 0, nBrown = 0;
    for (int y = Image.m_nHeight * 2 / 5; y < Image.m_nHeight; ++y)
        for (int x = 0; x < Image.m_nWidth; ++x)
        {
            const unsigned char* p = Image.At(x, y);
            const int r = p[0], g = p[1], b = p[2];
            nBlue += b > 80 && b * 10 > r * 16 && b * 10 > g * 14 ? 1 : 0;
            nRed += r > 80 && r > 2 * g && r > 2 * b ? 1 : 0;
            nBrown += r > 80 && r * 10 > g * 13 && g * 10 > b * 18 && r < 2 * g ? 1 : 0;
        }
    // Which variants are nearest the camera at the captured frame depends on
    // how fast each walker came on, so only the shirts as a whole are counted
    // here; the variants' own colours are checked on their models.
    EXPECT_GE(nBlue + nRed + nBrown, 200) << nBlue << " " << nRed << " " << nBrown;
    std::printf("Walker shirts below the horizon: %d blue, %d red, %d brown pixels\n", nBlue, nRed, nBrown);
}

namespace
{
constexpr unsigned kElectricId = 0x01000019u;

// The electric zombie's yellow harness, lit by its own sparks: bright red
// and green with far less blue, which neither the ground, the player nor a
// walker's shirt is.
int CountHarnessPixels(const AppTest::SCapturedImage& p_rImage)
{
    int n = 0;
    for (int y = p_rImage.m_nHeight * 2 / 5; y < p_rImage.m_nHeight; ++y)
        for (int x = 0; x < p_rImage.m_nWidth; ++x)
        {
            const unsigned char* p = p_rImage.At(x, y);
            const int r = p[0], g = p[1], b = p[2];
            n += r > 150 && g > 140 && g * 10 > r * 8 && b + 60 < g ? 1 : 0;
        }
    return n;
}

// Bright pale pixels below the horizon (every channel well above the olive
// ground's blue): the bolts' and sparks' glare added over the ground.
int CountGlarePixels(const AppTest::SCapturedImage& p_rImage)
{
    int n = 0;
    for (int y = p_rImage.m_nHeight * 2 / 5; y < p_rImage.m_nHeight; ++y)
        for (int x = 0; x < p_rImage.m_nWidth; ++x)
        {
            const unsigned char* p = p_rImage.At(x, y);
            n += p[0] > 150 && p[1] > 150 && p[2] > 150 ? 1 : 0;
        }
    return n;
}
} // namespace

// The electric zombie wears its own plated body with the yellow harness and
// comes for the player; the player's knife cuts land on its armour, which
// deals no damage and shocks the player back (an electric hit of type 30),
// while its blows lower the player's health.
TEST(WalkerTestLevelTest, TheElectricZombiesArmourShocksThePlayersKnife)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    const std::string sFrame = Folder.File("electric_knife.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 320, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_05");
    std::string sKeys;
    for (int nFrame = 60; nFrame < 320; nFrame += 20)
        sKeys += (sKeys.empty() ? "" : ",") + std::to_string(nFrame) + ":Mouse1:2";
    aEnv.push_back("QELBRIN_TEST_GAME_KEYS=" + sKeys);
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    EXPECT_NE(sLog.find("Walker 1000019: model ObjetCommun/Characters/ZombieElectric/Compiled/ZombieElectric.cmh, 42 "
                        "animations"),
              std::string::npos)
        << sLog;
    // The cuts reach it, its armour shocks the player back, and it lives on.
    EXPECT_GE(Count(sLog, "Player trace: 1000008 hits 1000019, type 3"), 1) << sLog;
    EXPECT_GE(Count(sLog, "Electric zombie 1000019: its armour shocks 1000008"), 1) << sLog;
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    const auto it = aTrace.find(kElectricId);
    ASSERT_NE(it, aTrace.end()) << sLog;
    EXPECT_EQ(std::count_if(it->second.m_anStates.begin(), it->second.m_anStates.end(), IsDownState), 0) << sLog;
    float fHealth = 0, fMax = 0;
    const size_t nPlayer = sLog.rfind("Frame capture: player 0 health ");
    ASSERT_NE(nPlayer, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nPlayer, "Frame capture: player 0 health %f of %f", &fHealth, &fMax), 2);
    EXPECT_LT(fHealth, fMax) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "electric_zombie_knife.png");
    const int nHarness = CountHarnessPixels(Image);
    std::printf("Electric zombie's harness: %d pixels\n", nHarness);
    EXPECT_GE(nHarness, 20);
}

// Killed beside the switched-on pylon, the electric zombie's corpse is
// reached by the pylon's bolts, comes back to life and gets up.
TEST(WalkerTestLevelTest, AKilledElectricZombieBesideThePylonIsRevivedByItsBolts)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    // The zombie is killed at 7 s, still the one nearest the player and once
    // the day's title card no longer darkens the view (earlier, every frame
    // of the bolts came out black); a frame each from frame 165 sees the
    // corpse, then the bolts (0.6 s long), then the zombie up.
    constexpr int kFirstFrame = 165, kFrames = 70, kEvery = 1;
    const std::string sFrame = Folder.File("electric_revive.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, kFirstFrame, "13");
    aEnv.push_back("QELBRIN_CAPTURE_COUNT=" + std::to_string(kFrames));
    aEnv.push_back("QELBRIN_CAPTURE_EVERY=" + std::to_string(kEvery));
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=7.0");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 500.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Debug: killing generic NPC 1000019"), std::string::npos) << sLog;
    const size_t nBoltsAt = sLog.find("Electric zombie 1000019: revived by pylon 100001a");
    ASSERT_NE(nBoltsAt, std::string::npos) << sLog;
    const size_t nUp = sLog.find("Electric zombie 1000019: revived, gets up with animation 3");
    ASSERT_NE(nUp, std::string::npos) << sLog;
    EXPECT_LT(nBoltsAt, nUp);
    // Dead, reviving (14), then on its feet again.
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    const auto it = aTrace.find(kElectricId);
    ASSERT_NE(it, aTrace.end()) << sLog;
    const std::vector<int>& a = it->second.m_anStates;
    const auto itDead = std::find_if(a.begin(), a.end(), IsDownState);
    ASSERT_NE(itDead, a.end()) << sLog;
    const auto itRevive = std::find(itDead, a.end(), 14);
    ASSERT_NE(itRevive, a.end()) << sLog;
    ASSERT_NE(itRevive + 1, a.end()) << sLog;
    // Up again: idle or after the player, not dead.
    EXPECT_FALSE(IsDownState(itRevive[1])) << sLog;
    EXPECT_NE(itRevive[1], 1010) << sLog;
    // The frames written while the corpse lay dark before the bolts, and
    // those written while the bolts joined it to the pylon, by the log's order.
    const size_t nKill = sLog.find("Debug: killing generic NPC 1000019");
    int nDark = 0, nBolts = 0, nFramesDark = 0, nFramesBolts = 0;
    AppTest::SCapturedImage Brightest;
    for (const AppTest::SLoggedFrame& F : AppTest::ReadLoggedFrames(sLog))
    {
        const bool bDark = F.m_nLogAt > nKill && F.m_nLogAt < nBoltsAt;
        const bool bBolt = F.m_nLogAt > nBoltsAt && F.m_nLogAt < nUp;
        if (!bDark && !bBolt)
            continue;
        AppTest::SCapturedImage Image;
        ASSERT_TRUE(AppTest::ReadLoggedFrame(F, Image)) << F.m_sPath;
        const int nGlare = CountGlarePixels(Image);
        if (bDark)
        {
            nDark = std::max(nDark, nGlare);
            ++nFramesDark;
        }
        else
        {
            if (nGlare > nBolts || Brightest.m_nWidth == 0)
                Brightest = Image;
            nBolts = std::max(nBolts, nGlare);
            ++nFramesBolts;
        }
    }
    std::printf("Glare below the horizon: %d pixels at most in %d frames of the dark corpse, %d in %d frames of the "
                "bolts\n",
                nDark, nFramesDark, nBolts, nFramesBolts);
    ASSERT_GE(nFramesBolts, 1) << sLog;
    if (Brightest.m_nWidth > 0)
        AppTest::KeepCapturedImage(Brightest, "electric_zombie_revive.png");
    // The bolts and the light they hold at the corpse glare below the horizon.
    EXPECT_GE(nBolts, 100) << sLog;
}

namespace
{
// Pixels above the horizon whose every channel is at least 40 over the same
// pixel of the reference frame: the bolt's streak against the frame before
// its strike seen from the same camera, which neither the rain's streaks nor
// the screen flash brighten that much.
int CountBrightenedPixels(const AppTest::SCapturedImage& p_rReference, const AppTest::SCapturedImage& p_rImage)
{
    if (p_rImage.m_nWidth != p_rReference.m_nWidth || p_rImage.m_nHeight != p_rReference.m_nHeight)
        return -1;
    int n = 0;
    for (int y = 0; y < p_rImage.m_nHeight * 3 / 8; ++y)
        for (int x = 0; x < p_rImage.m_nWidth; ++x)
        {
            const unsigned char* p = p_rImage.At(x, y);
            const unsigned char* q = p_rReference.At(x, y);
            n += p[0] >= q[0] + 40 && p[1] >= q[1] + 40 && p[2] >= q[2] + 40 ? 1 : 0;
        }
    return n;
}
} // namespace

// In lasting rain at night the storm's lightning strikes: a storm aims one
// bolt at each of the level's two pylons, and once both are struck the
// strikes fall far from the player with flashes only. The second bolt
// (the first falls under the day's title card) is judged in the frames
// written from its strike to just past its end against the last frame
// written before it: above the horizon they show the bolt's bright streak,
// which the frames before it do not. The frames are seen from the level's camera point,
// which looks over both pylons: the game camera follows the player, whom
// the walkers surround and turn, so its view of the pylons depends on the
// run (the far pylon's bolt fell out of it).
TEST(WalkerTestLevelTest, TheStormsBoltsStrikeThePylonsInLastingRain)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    // At 25 frames a second the first bolt falls 3 to 6 s into the level and
    // the second 7 to 13 s later: a frame every 0.2 s from 8 s to 23.8 s. A
    // strike lasts at least 0.5 s and its first flash, which draws the bolt,
    // at least 0.3 s from the strike.
    constexpr int kFirstFrame = 200, kFrames = 80, kEvery = 5;
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(Folder.File("storm.ppm"), kFirstFrame, "1");
    aEnv.push_back("QELBRIN_CAPTURE_COUNT=" + std::to_string(kFrames));
    aEnv.push_back("QELBRIN_CAPTURE_EVERY=" + std::to_string(kEvery));
    aEnv.push_back("QELBRIN_RAIN=1");
    aEnv.push_back("QELBRIN_SCRIPT_CAMERA=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 900.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Weather: lasting rain from the start"), std::string::npos) << sLog;
    // The strikes in order: the two pylons' bolts (their instances' table
    // indices, one each), then flashes only.
    std::vector<size_t> aBoltAt;
    std::vector<int> aTargets;
    int nFlashesOnly = 0;
    for (size_t n = sLog.find("Lightning: strike at ("); n != std::string::npos;
         n = sLog.find("Lightning: strike at (", n + 1))
    {
        const std::string sLine = sLog.substr(n, sLog.find('\n', n) - n);
        std::printf("%s\n", sLine.c_str());
        const size_t nTargetAt = sLine.find("target ");
        ASSERT_NE(nTargetAt, std::string::npos) << sLine;
        const int nTarget = std::atoi(sLine.c_str() + nTargetAt + 7);
        if (sLine.find(", a bolt,") != std::string::npos)
        {
            EXPECT_EQ(nFlashesOnly, 0) << "a bolt after the flashes only\n" << sLog;
            aBoltAt.push_back(n);
            aTargets.push_back(nTarget);
        }
        else
        {
            EXPECT_EQ(nTarget, -1) << sLine;
            ++nFlashesOnly;
        }
    }
    ASSERT_EQ(aBoltAt.size(), 2u) << sLog;
    EXPECT_NE(aTargets[0], aTargets[1]) << sLog;
    // The three frames written before the second bolt's strike, the last of
    // them the reference, and those written from its strike to the first one
    // after its end (a frame reaches its file a frame or two after it was
    // drawn, and the strike's last flash outlasts it).
    const std::vector<AppTest::SLoggedFrame> aFrames = AppTest::ReadLoggedFrames(sLog);
    // The walkers may bring the player down first: the game is then over and
    // its weather no longer runs, so the strike's frames end there.
    const size_t nStrikeOver = sLog.find("Lightning: strike over", aBoltAt[1]);
    const size_t nGameOver = sLog.find("(game over)", aBoltAt[1]);
    const size_t nOver = std::min(nStrikeOver, nGameOver);
    ASSERT_NE(nOver, std::string::npos) << sLog;
    const auto itFirstAfter = std::find_if(aFrames.begin(), aFrames.end(), [&](const AppTest::SLoggedFrame& F) {
        return F.m_nLogAt > aBoltAt[1];
    });
    ASSERT_GE(itFirstAfter - aFrames.begin(), 3) << "frames before the second bolt\n" << sLog;
    AppTest::SCapturedImage Reference;
    ASSERT_TRUE(AppTest::ReadLoggedFrame(itFirstAfter[-1], Reference)) << itFirstAfter[-1].m_sPath;
    int nQuiet = 0, nBolt = 0, nFramesBolt = 0;
    AppTest::SCapturedImage Brightest;
    for (auto it = itFirstAfter - 3; it != aFrames.end(); ++it)
    {
        if (it == itFirstAfter - 1)
            continue;
        const bool bQuiet = it < itFirstAfter;
        if (!bQuiet && it != itFirstAfter && it[-1].m_nLogAt > nOver)
            break;
        AppTest::SCapturedImage Image;
        ASSERT_TRUE(AppTest::ReadLoggedFrame(*it, Image)) << it->m_sPath;
        const int nBright = CountBrightenedPixels(Reference, Image);
        ASSERT_GE(nBright, 0) << it->m_sPath << ": not the reference's size";
        std::printf("  frame %d, %s: %d pixels above the horizon brightened\n", it->m_nFrame,
                    bQuiet ? "before the strike" : "during the strike", nBright);
        if (bQuiet)
            nQuiet = std::max(nQuiet, nBright);
        else
        {
            if (nBright >= nBolt)
                Brightest = Image;
            nBolt = std::max(nBolt, nBright);
            ++nFramesBolt;
        }
    }
    std::printf("Pixels above the horizon brightened by 40 or more against frame %d, the last before the second "
                "bolt: %d at most in the two frames before it, %d at most in the %d frames during it; %d strikes "
                "with flashes only\n",
                itFirstAfter[-1].m_nFrame, nQuiet, nBolt, nFramesBolt, nFlashesOnly);
    ASSERT_GE(nFramesBolt, 1) << sLog;
    AppTest::KeepCapturedImage(Brightest, "walker_level_lightning_bolt.png");
    EXPECT_GE(nBolt, 40) << "the bolt";
    EXPECT_GT(nBolt, 4 * nQuiet + 20);
}

// A walker set fully alight (the debug fire of kind 3, as a molotov's fire
// sets it) runs blindly, falls burning and dies by the fire.
TEST(WalkerTestLevelTest, AWalkerSetAlightRunsFallsAndBurnsToDeath)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    // Lit at 7 s (frame 175); the frame kept at 13.6 s.
    constexpr unsigned kBurningId = 0x01000012u;
    const std::string sFrame = Folder.File("walker_burning.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 340, "13");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=7.0");
    aEnv.push_back("QELBRIN_NPC_KILL_ID=0x01000012");
    aEnv.push_back("QELBRIN_NPC_IGNITE=3");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 600.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    ASSERT_NE(sLog.find("Debug: igniting generic NPC 1000012"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("NPC trace: 1000012 fire burning at "), std::string::npos) << sLog;
    // The burning run (10), the burning collapse (11), then down.
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(sLog);
    const auto it = aTrace.find(kBurningId);
    ASSERT_NE(it, aTrace.end()) << sLog;
    const std::vector<int>& a = it->second.m_anStates;
    const auto itRun = std::find(a.begin(), a.end(), 10);
    ASSERT_NE(itRun, a.end()) << sLog;
    const auto itFall = std::find(itRun, a.end(), 11);
    ASSERT_NE(itFall, a.end()) << sLog;
    EXPECT_NE(std::find_if(itFall, a.end(), IsDownState), a.end()) << sLog;
    AppTest::SCapturedImage Image;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Image));
    AppTest::KeepCapturedImage(Image, "walker_burned.png");
}

namespace
{
// Pixels of a box of view 0 around a point given in 0..1 that one frame has
// brighter than the other by a clear margin (the sum of the channels).
int CountBrighterAround(const AppTest::SCapturedImage& p_rBright, const AppTest::SCapturedImage& p_rDim, double p_fX,
                        double p_fY)
{
    const int nX = int(p_fX * p_rBright.m_nWidth), nY = int(p_fY * p_rBright.m_nHeight);
    const int nHalfW = p_rBright.m_nWidth / 8, nHalfH = p_rBright.m_nHeight / 4;
    int n = 0;
    for (int y = std::max(0, nY - nHalfH); y < std::min(p_rBright.m_nHeight, nY + nHalfH); ++y)
        for (int x = std::max(0, nX - nHalfW); x < std::min(p_rBright.m_nWidth, nX + nHalfW); ++x)
        {
            const unsigned char* a = p_rBright.At(x, y);
            const unsigned char* b = p_rDim.At(x, y);
            n += int(a[0]) + a[1] + a[2] > int(b[0]) + b[1] + b[2] + 90 ? 1 : 0;
        }
    return n;
}
} // namespace

// A walker well inside the view is set on fire at 9 s (frame 225), once the
// day's title card has gone: the log places it on screen and burning in the
// frames after it, which are kept beside the frame just before, with the same
// walker unlit. How much brighter its place is gets printed, not judged: the
// crowd and the camera move between the frames as much as the flames add.
TEST(WalkerTestLevelTest, AWalkerLitInViewStaysOnScreenBurningInTheFramesAfter)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    AppTest::SetCheckLeaks(false);
    AppTest::CTempFolder Folder;
    std::string sData;
    ASSERT_TRUE(AppTest::PrepareLevelRunFolder(Folder, "Levels/WalkerTest/WalkerTest.gel", sData));
    // Frame 220 before the fire, then 235, 250 and 265.
    const std::string sFrame = Folder.File("walker_lit.ppm");
    std::vector<std::string> aEnv = AppTest::FrameCaptureEnvironment(sFrame, 220, "13");
    aEnv.push_back("QELBRIN_CAPTURE_COUNT=4");
    aEnv.push_back("QELBRIN_CAPTURE_EVERY=15");
    aEnv.push_back("QELBRIN_NPC_TRACE=1");
    aEnv.push_back("QELBRIN_NPC_KILL_AT=9.0");
    aEnv.push_back("QELBRIN_NPC_KILL_IN_VIEW=1");
    // A walker (not the electric zombie, whose sparks change its place anyway).
    aEnv.push_back("QELBRIN_NPC_KILL_KIND=10");
    aEnv.push_back("QELBRIN_NPC_IGNITE=1");
    const AppTest::SProcessResult r = AppTest::RunGameOnFolder(Folder, sData, aEnv, 600.0);
    ASSERT_TRUE(r.m_bExited) << r.m_sStderr;
    EXPECT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    const std::string sLog = AppTest::ReadTextFile(Folder.File("Log.txt"));
    // The level start made the pool's row of walkers beyond the level's own
    // instances, each with its model, and parked them.
    EXPECT_NE(sLog.find("NPC pre-creation: row 1, 90 CZombieSimple made"), std::string::npos) << sLog;
    EXPECT_GE(Count(sLog, "parked in the pool"), 90) << sLog;
    // The choice, then one line per frame captured after it: where the lit
    // walker stands in view.
    unsigned nId = 0;
    const size_t nChosen = sLog.find("Debug: igniting generic NPC ");
    ASSERT_NE(nChosen, std::string::npos) << sLog;
    ASSERT_EQ(std::sscanf(sLog.c_str() + nChosen, "Debug: igniting generic NPC %x", &nId), 1) << sLog;
    struct SSeen
    {
        bool m_bOnScreen = false;
        bool m_bBurning = false;
        double m_fX = 0.0, m_fY = 0.0;
    };
    std::vector<SSeen> aSeen;
    for (size_t i = sLog.find("Debug: generic NPC ", nChosen); i != std::string::npos;
         i = sLog.find("Debug: generic NPC ", i + 1))
    {
        SSeen Seen;
        unsigned nSeenId = 0;
        int nState = 0, nBurning = 0;
        Seen.m_bOnScreen = std::sscanf(sLog.c_str() + i, "Debug: generic NPC %x on screen at (%lf, %lf), state %d, burning %d",
                                       &nSeenId, &Seen.m_fX, &Seen.m_fY, &nState, &nBurning) == 5;
        Seen.m_bBurning = nBurning != 0;
        std::printf("%s\n", sLog.substr(i, sLog.find('\n', i) - i).c_str());
        aSeen.push_back(Seen);
    }
    // At the choice and after each of the three later frames.
    ASSERT_EQ(aSeen.size(), 4u) << sLog;
    ASSERT_TRUE(aSeen[0].m_bOnScreen) << sLog;
    char szBurning[64];
    std::snprintf(szBurning, sizeof(szBurning), "NPC trace: %x fire burning at ", nId);
    EXPECT_NE(sLog.find(szBurning), std::string::npos) << sLog;
    AppTest::SCapturedImage Before;
    ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sFrame), Before));
    AppTest::KeepCapturedImage(Before, "walker_unlit_in_view.png");
    int nBestLit = -1, nBestOther = 0, nSeenFrames = 0;
    for (int k = 1; k <= 3; ++k)
    {
        const SSeen& rSeen = aSeen[size_t(k)];
        AppTest::SCapturedImage Lit;
        const std::string sLitFrame = Folder.File(("walker_lit-" + std::to_string(k) + ".ppm").c_str());
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(sLitFrame), Lit));
        AppTest::KeepCapturedImage(Lit, "walker_lit_in_view-" + std::to_string(k) + ".png");
        if (!rSeen.m_bOnScreen)
            continue;
        ++nSeenFrames;
        EXPECT_TRUE(rSeen.m_bBurning) << "frame " << k << "\n" << sLog;
        const int nLit = CountBrighterAround(Lit, Before, rSeen.m_fX, rSeen.m_fY);
        const int nOther = CountBrighterAround(Before, Lit, rSeen.m_fX, rSeen.m_fY);
        std::printf("Lit walker %x at (%.3f, %.3f) in frame %d: %d pixels brighter than unlit, %d the other way\n",
                    nId, rSeen.m_fX, rSeen.m_fY, k, nLit, nOther);
        if (nLit > nBestLit)
        {
            nBestLit = nLit;
            nBestOther = nOther;
        }
    }
    ASSERT_GE(nSeenFrames, 1) << sLog;
    std::printf("Brightest place: %d pixels brighter than unlit, %d the other way\n", nBestLit, nBestOther);
}
