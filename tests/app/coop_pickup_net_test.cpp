// Two game processes meet on 127.0.0.1 in the sample level: the host plays
// it through the developer's chooser, the joining copy loads the level the
// host tells it. Some seconds into its level the joining copy's player is
// put on the medical kit and presses interact: the host grants the pickup to
// that player, the kit flies to it and leaves the world on both machines,
// and only the joining machine, which owns that player, gives it the kit's
// health — once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/app_process.h"
#include "support/coop_copies.h"
#include "support/script_assembly.h"

namespace
{
constexpr const char* kSampleLevel = "Levels/Sample/Sample.gel";
// The sample script's player start and its medium medical kit (kind 2).
constexpr const char* kPlayerStart = "0x01000019";
constexpr const char* kKit = "0x01000073";

using AppTest::CountText;
using AppTest::WaitForText;

// The level runs until the capture frame: long enough to meet.
std::vector<std::string> CopyEnvironment(const AppTest::CCoopCopy& p_rCopy, bool p_bHost)
{
    std::vector<std::string> aEnv = {"QELBRIN_CAPTURE_FRAME=" + p_rCopy.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=100000"};
    if (!p_bHost)
    {
        // Its level starts once the host's runs: 5 s in, its player is put
        // on the kit (the script's teleport, camera reset), then it presses
        // interact a few times (a press before the host has the player's new
        // place is refused).
        aEnv.push_back(std::string("QELBRIN_SCRIPT_MESSAGE_AT=5:311,") + kPlayerStart + "," + kKit + ",0");
        aEnv.push_back("QELBRIN_PLAYER_INTERACT_AT=8,10,12,14,16");
    }
    return aEnv;
}
} // namespace

TEST(CoopPickup, TheJoinersPlayerTakesTheKitOnceAndItLeavesBothWorlds)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const std::string sPort = AppTest::CoopDiscoveryPort(30028);
    AppTest::CCoopCopy Host, Joiner;
    ASSERT_TRUE(Host.Start(kSampleLevel, sPort, "7421", "Alpha", true, CopyEnvironment(Host, true)));
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Game :: Join", 300.0)) << Host.Log();
    ASSERT_TRUE(Joiner.Start(kSampleLevel, sPort, "7422", "Beta", false, CopyEnvironment(Joiner, false)));
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 300.0))
        << Joiner.Log();
    // The take, as each machine runs it: the host names the taker as the
    // player of the joining machine (machine 1).
    const std::string sTaken = "Pickup 1000073 (kind 2): taken by ffff01";
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "Pickup 1000073 leaves the world", 400.0))
        << Joiner.Log() << "\n******** host\n" << Host.Log();
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Pickup 1000073 leaves the world", 60.0)) << Host.Log();
    const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
    EXPECT_NE(sJoiner.find("controle 1000073 active (genre 17)"), std::string::npos) << sJoiner;
    int nMachine = 0;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        const char* szWho = nMachine++ == 0 ? "host" : "joiner";
        EXPECT_NE(p->find("Network game: the other machine's player joins the level"), std::string::npos) << szWho;
        EXPECT_EQ(CountText(*p, "Pickup 1000073 (kind 2): taken by "), 1) << szWho << "\n" << *p;
        EXPECT_EQ(CountText(*p, sTaken), 1) << szWho << "\n" << *p;
        EXPECT_EQ(p->find("does not unpack"), std::string::npos) << szWho << ": a record was refused\n" << *p;
    }
    // Both machines number the level's objects and the players' alike.
    EXPECT_EQ(AppTest::CompareLevelRegistrations(sHost, sJoiner, "Level Load 10, "), "");
    // Once the joining machine's player is heard, the host tells it what
    // changed in the level before it came: nothing, here.
    EXPECT_EQ(CountText(sHost, "Network game: the other machine is told of 0 pickups changed in this level"), 1)
        << sHost;
    // The joining machine owns the taker: it alone gives the kit, once.
    EXPECT_EQ(CountText(sJoiner, "CPersonnage 0 : prend le bonus 2"), 1) << sJoiner;
    EXPECT_EQ(CountText(sJoiner, "prend le bonus"), 1) << sJoiner;
    EXPECT_EQ(CountText(sHost, "prend le bonus"), 0) << sHost;
}

namespace
{
// The sample level's script with its pickup made an ammunition box (type
// 701) in place of the medical kit: the same instance at the same place,
// so the level's objects and their numbering do not change.
std::vector<unsigned char> ScriptWithAmmunitionBox()
{
    std::string sSource = ReadSourceFile("data/Levels/Sample/door_volume.zsa");
    const std::string sKit = "    push TYPE_MEDIC_PICKUP\n";
    const size_t nAt = sSource.find(sKit);
    EXPECT_NE(nAt, std::string::npos);
    if (nAt == std::string::npos)
        return {};
    sSource.replace(nAt, sKit.size(), "    push 701\n");
    const std::vector<uint8_t> ab = AssembleScript(sSource);
    return std::vector<unsigned char>(ab.begin(), ab.end());
}
} // namespace

// The same meeting with the pickup an ammunition box: 5 s into its level the
// joining copy's player is put on the box and, without pressing anything,
// walks into its reach. The host grants it to that player once, it leaves
// both worlds, and only the joining machine gives its player the arrows.
TEST(CoopPickup, TheJoinersPlayerWalkingIntoAnAmmunitionBoxTakesItOnceOnBothMachines)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const std::vector<unsigned char> abScript = ScriptWithAmmunitionBox();
    ASSERT_FALSE(abScript.empty());
    const std::vector<std::pair<std::string, std::vector<unsigned char>>> aOwn = {
        {"Levels/Sample/CODE", abScript}};
    const std::string sPort = AppTest::CoopDiscoveryPort(30030);
    AppTest::CCoopCopy Host, Joiner;
    std::vector<std::string> aHostEnv = {"QELBRIN_CAPTURE_FRAME=" + Host.File("frame.ppm"),
                                         "QELBRIN_CAPTURE_AFTER=100000"};
    std::vector<std::string> aJoinerEnv = {
        "QELBRIN_CAPTURE_FRAME=" + Joiner.File("frame.ppm"), "QELBRIN_CAPTURE_AFTER=100000",
        std::string("QELBRIN_SCRIPT_MESSAGE_AT=5:311,") + kPlayerStart + "," + kKit + ",0"};
    ASSERT_TRUE(Host.Start(kSampleLevel, sPort, "7431", "Alpha", true, aHostEnv, aOwn));
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Game :: Join", 300.0)) << Host.Log();
    ASSERT_TRUE(Joiner.Start(kSampleLevel, sPort, "7432", "Beta", false, aJoinerEnv, aOwn));
    ASSERT_TRUE(
        WaitForText(Joiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 300.0))
        << Joiner.Log();
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "Pickup 1000073 leaves the world", 400.0))
        << Joiner.Log() << "\n******** host\n"
        << Host.Log();
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Pickup 1000073 leaves the world", 60.0)) << Host.Log();
    // A little longer: a second take would show now.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
    int nMachine = 0;
    for (const std::string* p : {&sHost, &sJoiner})
    {
        const char* szWho = nMachine++ == 0 ? "host" : "joiner";
        EXPECT_NE(p->find("Network game: the other machine's player joins the level"), std::string::npos)
            << szWho;
        EXPECT_EQ(CountText(*p, "Pickup 1000073 (kind 0): taken by "), 1) << szWho << "\n" << *p;
        EXPECT_EQ(CountText(*p, "Pickup 1000073 (kind 0): taken by ffff01"), 1) << szWho << "\n" << *p;
        EXPECT_EQ(CountText(*p, "Pickup 1000073 leaves the world"), 1) << szWho << "\n" << *p;
        EXPECT_EQ(p->find("does not unpack"), std::string::npos) << szWho << ": a record was refused\n" << *p;
    }
    // The joining machine owns the taker: it alone gives the arrows, once.
    EXPECT_EQ(CountText(sJoiner, "CPersonnage 0 : prend le bonus 0"), 1) << sJoiner;
    EXPECT_EQ(CountText(sJoiner, "prend le bonus"), 1) << sJoiner;
    EXPECT_EQ(CountText(sHost, "prend le bonus"), 0) << sHost;
}
