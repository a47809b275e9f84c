// Two game processes meet on 127.0.0.1 on the first island: the host plays
// it through the developer's chooser, the joining copy starts on the title
// screen and loads the level the host tells it. Both players land on the
// path up from the beach, where the village's walkers come. Each copy
// captures a frame a while after the other machine's player is here, and
// goes on playing until the test ends it: on both screens the other player
// stands on the island in view, the walkers the host runs chase a player
// (their replicas on the joining copy too), and no record of either machine
// is refused. Each copy plays a character of its own (the host Ivana, the
// joining copy Brody), and each shows the other machine's player in the other
// machine's character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/coop_copies.h"
#include "support/game_frame_capture.h"

namespace
{
constexpr const char* kIslandLevel = "Island_01/WldExportation/Layer1/Island_01.gel";

std::string FrameOf(const AppTest::CCoopCopy& p_rCopy)
{
    return p_rCopy.File("coop.ppm");
}

using AppTest::WaitForText;

// Both land on the path up from the beach, below the village; each copy
// captures its frame 120 frames after the other player is here.
std::vector<std::string> CopyEnvironment(const AppTest::CCoopCopy& p_rCopy, int p_nCharacter)
{
    return {"QELBRIN_LANDING_POINT=3",
            "QELBRIN_START_HOUR=10",
            "QELBRIN_NPC_TRACE=1",
            "QELBRIN_CAPTURE_FRAME=" + FrameOf(p_rCopy),
            "QELBRIN_CAPTURE_AFTER=120",
            "QELBRIN_CAPTURE_WITH_PARTNER=1",
            "QELBRIN_ONLINE_CHARACTER=" + std::to_string(p_nCharacter)};
}

// "Frame capture: player 1 in view at (x, y)".
bool ReadViewPoint(const std::string& p_sLog, float& p_rX, float& p_rY)
{
    const char* szPrefix = "Frame capture: player 1 in view at (";
    const size_t nAt = p_sLog.rfind(szPrefix);
    return nAt != std::string::npos &&
           std::sscanf(p_sLog.c_str() + nAt + std::char_traits<char>::length(szPrefix), "%f, %f", &p_rX, &p_rY) == 2;
}

// The NPCs the capture lists with a target in a chasing or swinging state
// (shambling 2, running 1005, swinging 3).
int ComingForThePlayersAtCapture(const std::string& p_sLog)
{
    int n = 0;
    for (size_t i = p_sLog.find("Frame capture: NPC "); i != std::string::npos;
         i = p_sLog.find("Frame capture: NPC ", i + 1))
    {
        unsigned nId = 0;
        int nState = 0;
        float fDistance = 0.0f;
        const std::string sLine = p_sLog.substr(i, p_sLog.find('\n', i) - i);
        if (std::sscanf(sLine.c_str(), "Frame capture: NPC %x state %d, %f from player 0", &nId, &nState,
                        &fDistance) != 3)
            continue;
        // Chasing or striking a target, or already feeding at the players
        // (the walkers' blows bring a player down).
        if (((nState == 2 || nState == 1005 || nState == 3) && sLine.find(", with a target") != std::string::npos) ||
            (nState == 8 && fDistance < 400.0f))
            ++n;
    }
    return n;
}
} // namespace

TEST(CoopIsland, BothPlayersShareTheIslandAndItsWalkers)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const std::string sPort = AppTest::CoopDiscoveryPort(30024);
    AppTest::CCoopCopy Host, Joiner;
    // The character list's entries: 0 Maren, 1 Brody, 2 Idris, 3 Ivana.
    ASSERT_TRUE(Host.Start(kIslandLevel, sPort, "7411", "Alpha", true, CopyEnvironment(Host, 3)));
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Game :: Join", 300.0)) << Host.Log();
    ASSERT_TRUE(Joiner.Start(kIslandLevel, sPort, "7412", "Beta", false, CopyEnvironment(Joiner, 1)));
    // The chooser's level 10 is the first story level, the island's number 2.
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "GameOnline: the host plays level 2 (kind 0); it loads here", 300.0))
        << Joiner.Log();
    // Each copy captures 120 frames after the other player is here.
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "Frame capture: camera 0 mode", 400.0)) << Joiner.Log();
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Frame capture: camera 0 mode", 200.0)) << Host.Log();
    // Both machines number the level's objects and the players' alike.
    EXPECT_EQ(AppTest::CompareLevelRegistrations(Host.Log(), Joiner.Log(), "Level Load 2, "), "");
    int nMachine = 0;
    for (const AppTest::CCoopCopy* p : {&Host, &Joiner})
    {
        const char* szWho = nMachine == 0 ? "host" : "joiner";
        // Each machine's own player wears its own choice, the other player
        // the other machine's.
        const char* szOwn = nMachine == 0 ? "Player 0 is Ivana (" : "Player 0 is Brody (";
        const char* szOther = nMachine == 0 ? "Player 1 is Brody (" : "Player 1 is Ivana (";
        ++nMachine;
        const std::string sLog = p->Log();
        EXPECT_NE(sLog.find(szOwn), std::string::npos) << szWho << "\n" << sLog;
        EXPECT_NE(sLog.find(szOther), std::string::npos) << szWho << "\n" << sLog;
        EXPECT_EQ(sLog.find("has no usable Info.xml"), std::string::npos) << szWho << "\n" << sLog;
        // Both play the island (its level table entry, its files' folder).
        EXPECT_NE(sLog.find("Level Load 2, "), std::string::npos) << szWho << "\n" << sLog;
        EXPECT_NE(sLog.find("Island_01/WldExportation/Layer1/Island_01"), std::string::npos) << szWho << "\n" << sLog;
        EXPECT_NE(sLog.find("Network game: the other machine's player joins the level"), std::string::npos)
            << szWho << "\n" << sLog;
        EXPECT_EQ(sLog.find("does not unpack"), std::string::npos) << szWho << ": a record was refused\n" << sLog;
        // The other player stands on the island, in view.
        AppTest::SLoggedPoint Partner, Own;
        ASSERT_TRUE(AppTest::ReadLoggedPoint(sLog, "Frame capture: player 1 at ", Partner)) << szWho << "\n" << sLog;
        ASSERT_TRUE(AppTest::ReadLoggedPoint(sLog, "Frame capture: player 0 at ", Own)) << szWho << "\n" << sLog;
        // The other player is drawn with its body (its render instance takes
        // an entry kept for objects made while the level runs).
        const size_t nPartnerLine = sLog.find("Frame capture: player 1 at (");
        const std::string sPartnerLine =
            nPartnerLine != std::string::npos ? sLog.substr(nPartnerLine, sLog.find('\n', nPartnerLine) - nPartnerLine)
                                              : std::string();
        EXPECT_TRUE(sPartnerLine.ends_with(", with its body")) << szWho << ": " << sPartnerLine;
        EXPECT_EQ(sLog.find("CreateForInstance: instance "), std::string::npos) << szWho << "\n" << sLog;
        EXPECT_LT(std::hypot(Partner.x - Own.x, Partner.z - Own.z), 3000.0f) << szWho;
        EXPECT_GT(Partner.y, 0.0f) << szWho << ": the other player is below the sea";
        float fX = -1.0f, fY = -1.0f;
        ASSERT_TRUE(ReadViewPoint(sLog, fX, fY)) << szWho << "\n" << sLog;
        EXPECT_TRUE(fX > 0.0f && fX < 1.0f && fY > 0.0f && fY < 1.0f) << szWho << " " << fX << ", " << fY;
        // The walkers come for the players on both screens.
        EXPECT_GE(ComingForThePlayersAtCapture(sLog), 1) << szWho << "\n" << sLog;
        AppTest::SCapturedImage Image;
        ASSERT_TRUE(AppTest::ReadCapturedPpm(AppTest::ReadBinaryFile(FrameOf(*p)), Image)) << szWho;
        AppTest::KeepCapturedImage(Image, std::string("coop_island_") + szWho + ".png");
    }
    // The host runs the walkers: they leave the pool and go after a player.
    const std::map<unsigned, AppTest::SNpcTrace> aTrace = AppTest::ReadNpcTrace(Host.Log());
    int nComing = 0;
    for (const auto& [nId, Trace] : aTrace)
        nComing += std::any_of(Trace.m_anStates.begin(), Trace.m_anStates.end(),
                               [](int n) { return n == 2 || n == 1005; })
                       ? 1
                       : 0;
    EXPECT_GE(nComing, 1) << Host.Log();
}
