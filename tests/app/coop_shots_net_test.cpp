// The host's shots and hits through a faulty way: two game processes on
// 127.0.0.1 on the walker test level, the joining copy reaching the host only
// through relays that lose, repeat and reorder datagrams. Once the other
// machine's player is here, the host's player holds the rifle's trigger down
// at the walkers coming for it. The players take no hit: the host waits
// minutes for the joiner among the walkers' blows and must still stand and
// fire when its keys come. Each copy logs every projectile launch it flies
// and every hit message a walker receives: the joiner must see the host's
// launches and hits each exactly once, in the host's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_process.h"
#include "support/coop_copies.h"
#include "support/faulty_join_way.h"

namespace
{

using AppTest::WaitForText;

// The launches a log holds, each without its last part (which machine fired
// it, or sent it here).
std::vector<std::string> Launches(const std::string& p_sLog)
{
    std::vector<std::string> aLines;
    std::istringstream In(p_sLog);
    for (std::string sLine; std::getline(In, sLine);)
    {
        const size_t nAt = sLine.find("Projectile trace: launch by ");
        if (nAt == std::string::npos)
            continue;
        const std::string sTraced = sLine.substr(nAt);
        aLines.push_back(sTraced.substr(0, std::min(sTraced.find(", fired here"), sTraced.find(", sent by"))));
    }
    return aLines;
}
std::vector<std::string> Hits(const std::string& p_sLog)
{
    // The walker's id, the attacker, the kind and the damage.
    std::vector<std::string> aHits;
    const std::regex Hit("NPC trace: [0-9a-f]+ hit by [0-9a-f]+, type -?[0-9]+, damage [-0-9.]+");
    std::smatch Match;
    std::istringstream In(p_sLog);
    for (std::string sLine; std::getline(In, sLine);)
        if (std::regex_search(sLine, Match, Hit))
            aHits.push_back(Match.str());
    return aHits;
}

std::string Lines(const std::vector<std::string>& p_aLines)
{
    std::string s;
    for (const std::string& r : p_aLines)
        s += "  " + r + "\n";
    return s;
}

} // namespace

TEST(CoopShots, TheHostsShotsAndHitsAreSeenOnceEachOnTheOtherCopyThroughAFaultyWay)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    const std::string sPort = AppTest::CoopDiscoveryPort(30036);
    AppTest::CCoopCopy Host, Joiner;
    const std::vector<std::string> aCommon = {"QELBRIN_START_HOUR=13", "QELBRIN_NPC_TRACE=1",
                                              // The level runs until the test ends it.
                                              "QELBRIN_CAPTURE_FRAME=" + Host.File("frame.ppm"),
                                              "QELBRIN_CAPTURE_AFTER=100000", "QELBRIN_PLAYERS_UNHURT=1"};
    std::vector<std::string> aHost = aCommon;
    // The rifle, drawn, then its trigger held for 300 frames, counted from
    // the other player's arrival (the controls and the day's title card
    // come after it).
    aHost.push_back("QELBRIN_PLAYER_ITEMS=WEAPON_ID_52,AMMO_HANDMADE_GUNS:300");
    aHost.push_back("QELBRIN_TEST_GAME_KEYS=120:Mouse1:2,150:Mouse1:300");
    aHost.push_back("QELBRIN_AFTER_PARTNER=1");
    aHost.push_back("QELBRIN_AIM_TRACE=1");
    ASSERT_TRUE(Host.Start("Levels/WalkerTest/WalkerTest.gel", sPort, "7451", "Alpha", true, aHost));
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Game :: Join", 300.0)) << Host.Log();
    EXPECT_NE(Host.Log().find("Player debug switches: the players take no hit"), std::string::npos);
    std::smatch Match;
    const std::string sErr = AppTest::ReadTextFile(Host.File("stderr.txt"));
    ASSERT_TRUE(std::regex_search(sErr, Match, std::regex("member port ([0-9]+)"))) << sErr;

    CUdpRelay::SFaults Faults;
    Faults.m_fDrop = 0.10;
    Faults.m_fDuplicate = 0.05;
    Faults.m_fReorder = 0.10;
    SFaultyJoinWay Way(4511);
    ASSERT_TRUE(Way.Start(static_cast<uint16_t>(std::stoi(Match[1].str())), static_cast<uint16_t>(std::stoi(sPort)),
                          Faults, Faults));
    std::vector<std::string> aJoiner = aCommon;
    aJoiner[2] = "QELBRIN_CAPTURE_FRAME=" + Joiner.File("frame.ppm");
    ASSERT_TRUE(Joiner.Start("Levels/WalkerTest/WalkerTest.gel", std::to_string(Way.GetSearchPort()), "7452", "Beta",
                             false, aJoiner));
    ASSERT_TRUE(WaitForText(Joiner.LogPath(), "GameOnline: the host plays level 10 (kind 0); it loads here", 400.0))
        << Joiner.Log();

    // The host fires; then the launches and hits the joiner has stop
    // changing, or match the host's, which have stopped changing.
    ASSERT_TRUE(WaitForText(Host.LogPath(), "Projectile trace: launch by ", 500.0)) << Host.Log();
    size_t nHostLaunches = 0, nJoinerLaunches = 0, nHostHits = 0, nJoinerHits = 0;
    int nSteady = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(400);
    while (std::chrono::steady_clock::now() < Deadline && nSteady < 30)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
        const size_t aNow[4] = {Launches(sHost).size(), Launches(sJoiner).size(), Hits(sHost).size(),
                                Hits(sJoiner).size()};
        const bool bSame = aNow[0] == nHostLaunches && aNow[1] == nJoinerLaunches && aNow[2] == nHostHits &&
                           aNow[3] == nJoinerHits;
        nSteady = bSame ? nSteady + 1 : 0;
        nHostLaunches = aNow[0];
        nJoinerLaunches = aNow[1];
        nHostHits = aNow[2];
        nJoinerHits = aNow[3];
        if (bSame && nHostLaunches == nJoinerLaunches && nHostHits == nJoinerHits && nSteady >= 10)
            break;
    }
    Way.Stop();
    const CUdpRelay::SCounts Counts = Way.m_Members.GetCounts();
    std::printf("relay: %u forwarded, %u dropped, %u duplicated, %u reordered\n", Counts.m_nForwarded,
                Counts.m_nDropped, Counts.m_nDuplicated, Counts.m_nReordered);
    const std::string sHost = Host.Log(), sJoiner = Joiner.Log();
    const std::vector<std::string> aHostLaunches = Launches(sHost), aJoinerLaunches = Launches(sJoiner);
    const std::vector<std::string> aHostHits = Hits(sHost), aJoinerHits = Hits(sJoiner);
    std::printf("host: %zu launches, %zu hits; joiner: %zu launches, %zu hits of the host's\n", aHostLaunches.size(),
                aHostHits.size(), aJoinerLaunches.size(), aJoinerHits.size());
    EXPECT_GT(Counts.m_nDropped, 0u);
    // A hit names its walker by the slot both machines gave it.
    EXPECT_EQ(AppTest::CompareLevelRegistrations(sHost, sJoiner, "Level Load 10, "), "");
    ASSERT_GE(aHostLaunches.size(), 5u) << sHost;
    ASSERT_GE(aHostHits.size(), 1u) << sHost;
    // The joiner fired nothing itself: every launch it flew is the host's.
    EXPECT_EQ(AppTest::CountText(sJoiner, ", fired here by machine"), 0);
    EXPECT_EQ(aJoinerLaunches, aHostLaunches) << "host:\n" << Lines(aHostLaunches) << "joiner:\n"
                                              << Lines(aJoinerLaunches);
    EXPECT_EQ(aJoinerHits, aHostHits) << "host:\n" << Lines(aHostHits) << "joiner:\n" << Lines(aJoinerHits);
    // Each machine took its hits in its own way: the host on its walkers,
    // the joiner left them to the host.
    EXPECT_EQ(AppTest::CountText(sJoiner, ", taken here"), 0);
    EXPECT_EQ(AppTest::CountText(sHost, ", the host's to take"), 0);
}
