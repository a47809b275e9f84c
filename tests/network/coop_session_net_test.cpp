// Two game processes meet on 127.0.0.1: the host creates a room, the other
// finds it by search or follows "+connect_lobby <id>"; both agree on the seed,
// the level epoch and the game configuration and start the game; the host's
// story state (its character's world and the level saves it has visited)
// lands in the joiner's storage through its save manager, the level saves
// byte for byte; killing the joiner makes the host drop it and keep its room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "network/online/online_wire.h"
#include "network/online/remote_storage.h"
#include "network/saves/save_records.h"
#include "support/app_process.h"
#include "support/faulty_join_way.h"
#include "support/udp_relay.h"

namespace {

std::string GamePath()
{
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin";
}

// A discovery port of this test process alone, so that pairs of other runs
// on the machine never see its rooms.
std::string DiscoveryPort()
{
    static const int s_nPort = 30000 + static_cast<int>(::getpid() % 1000) * 32;
    return std::to_string(s_nPort);
}

std::vector<std::string> Environment(const char* p_szUser, const char* p_szPersona, const std::string& p_sDiscovery = "")
{
    return {"QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + (p_sDiscovery.empty() ? DiscoveryPort() : p_sDiscovery) + ":1",
            std::string("QELBRIN_USER_ID=") + p_szUser,
            std::string("QELBRIN_PERSONA=") + p_szPersona, "QELBRIN_QUIT_AFTER_FRAMES=4000"};
}

// The first capture of the pattern in the log, "" when absent.
std::string Find(const std::string& p_sLog, const char* p_szPattern)
{
    std::smatch sMatch;
    return std::regex_search(p_sLog, sMatch, std::regex(p_szPattern)) ? sMatch[1].str() : std::string();
}

struct SClockSample {
    double m_fClock;
    double m_fWall;
};

// The network clock samples of a log, with the wall time each was taken at.
std::vector<SClockSample> ClockSamples(const std::string& p_sLog)
{
    std::vector<SClockSample> aSamples;
    const std::regex sPattern("GameOnline: network clock ([0-9.]+) at ([0-9.]+)");
    for (auto it = std::sregex_iterator(p_sLog.begin(), p_sLog.end(), sPattern); it != std::sregex_iterator(); ++it)
        aSamples.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    return aSamples;
}

// The lines of the online side and the connection, without the clock's.
std::string OnlineLines(const std::string& p_sLog)
{
    std::string sLines;
    size_t nStart = 0;
    while (nStart < p_sLog.size()) {
        size_t nEnd = p_sLog.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = p_sLog.size();
        const std::string sLine = p_sLog.substr(nStart, nEnd - nStart);
        if ((sLine.find("Online") != std::string::npos || sLine.find("Mirrodyne") != std::string::npos ||
             sLine.find("Game ::") != std::string::npos || sLine.find("story") != std::string::npos ||
             sLine.find("Network") != std::string::npos) &&
            sLine.find("network clock") == std::string::npos)
            sLines += sLine + "\n";
        nStart = nEnd + 1;
    }
    return sLines;
}

// Waits (bounded) until the file holds the text.
bool WaitFor(const std::string& p_sPath, const char* p_szText, double p_fSeconds)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(p_fSeconds * 1000));
    while (std::chrono::steady_clock::now() < Deadline) {
        if (AppTest::ReadTextFile(p_sPath).find(p_szText) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Stop(pid_t p_nPid, int p_nSignal)
{
    if (p_nPid <= 0) return;
    ::kill(p_nPid, p_nSignal);
    int nStatus = 0;
    ::waitpid(p_nPid, &nStatus, 0);
}

// A level save file of the given pattern.
std::vector<uint8_t> LevelFile(uint8_t p_nSeed)
{
    auto pRecord = std::make_unique<Saves::CLevelSaveRecord>();
    for (size_t i = 0; i < Saves::kLevelSaveDataSize; ++i) pRecord->m_aData[i] = static_cast<uint8_t>((i * p_nSeed) ^ (i >> 9));
    pRecord->m_nObjectCount = p_nSeed;
    pRecord->m_bValid = 1;
    pRecord->m_fClockTotal1 = 100.0 + p_nSeed;
    return Saves::WriteLevelSaveFile(*pRecord);
}

// The stored files of a player (character entry 0, "Maren", in its remote storage).
struct SStorage {
    Online::COnlineStorage m_Storage;
    SStorage(const std::string& p_sFolder, const char* p_szUser) { m_Storage.Open(p_sFolder, std::stoull(p_szUser)); }
    void Write(const char* p_szName, const std::vector<uint8_t>& p_aBytes)
    {
        ASSERT_TRUE(m_Storage.FileWrite(p_szName, p_aBytes.data(), static_cast<int32_t>(p_aBytes.size())));
    }
    std::vector<unsigned char> Read(const char* p_szName) const
    {
        return AppTest::ReadBinaryFile(m_Storage.GetRoot() + "/" + p_szName);
    }
};

struct SPair {
    AppTest::CTempFolder m_Host;
    AppTest::CTempFolder m_Joiner;
    pid_t m_nHost = -1;
    pid_t m_nJoiner = -1;
    std::unique_ptr<SStorage> m_pHostFiles;
    std::unique_ptr<SStorage> m_pJoinerFiles;
    std::vector<unsigned char> m_aJoinerLevel4;
    SPair(const char* p_szHostUser, const char* p_szJoinerUser)
    {
        AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
        m_pHostFiles = std::make_unique<SStorage>(m_Host.Path(), p_szHostUser);
        m_pJoinerFiles = std::make_unique<SStorage>(m_Joiner.Path(), p_szJoinerUser);
        // The host's character has been on levels 2 and 16 (entries 0 and 5).
        Saves::SPlayerRecord sHost;
        sHost.m_abVisited[2] = 1;
        sHost.m_abVisited[16] = 1;
        sHost.m_bHasWorldState = 1;
        sHost.m_nLevelIndex = 16;
        sHost.m_nDay = 41;
        sHost.m_nExperience = 900;
        m_pHostFiles->Write("Maren/SaveChar.sav", Saves::WriteCharacterFile(sHost));
        m_pHostFiles->Write("Maren/Level_02.sav", LevelFile(7));
        m_pHostFiles->Write("Maren/Level_16.sav", LevelFile(13));
        // The joiner's own character and a level the host has not visited.
        Saves::SPlayerRecord sJoiner;
        sJoiner.m_nExperience = 250;
        m_pJoinerFiles->Write("Maren/SaveChar.sav", Saves::WriteCharacterFile(sJoiner));
        m_pJoinerFiles->Write("Maren/Level_04.sav", LevelFile(29));
        m_aJoinerLevel4 = m_pJoinerFiles->Read("Maren/Level_04.sav");
    }
    ~SPair()
    {
        Stop(m_nJoiner, SIGKILL);
        Stop(m_nHost, SIGKILL);
    }
    std::string m_sHostDiscovery;     // the host's discovery port ("" the test's own)
    std::string m_sJoinerDiscovery;   // where the joiner's searches go
    std::vector<std::string> m_aHostEnvironment;   // more for the host
    void StartHost(const char* p_szUser)
    {
        std::vector<std::string> aEnv = Environment(p_szUser, "Alpha", m_sHostDiscovery);
        aEnv.push_back("QELBRIN_ONLINE_HOST=1");
        aEnv.insert(aEnv.end(), m_aHostEnvironment.begin(), m_aHostEnvironment.end());
        m_nHost = AppTest::StartProcess(GamePath(), {"--user-dir", m_Host.Path()}, aEnv, m_Host.File("stderr.txt"));
    }
    void StartJoiner(const char* p_szUser, const std::vector<std::string>& p_aArgs, bool p_bSearch)
    {
        std::vector<std::string> aEnv = Environment(p_szUser, "Beta", m_sJoinerDiscovery);
        if (p_bSearch) aEnv.push_back("QELBRIN_ONLINE_SEARCH=1");
        std::vector<std::string> aArgs = {"--user-dir", m_Joiner.Path()};
        aArgs.insert(aArgs.end(), p_aArgs.begin(), p_aArgs.end());
        m_nJoiner = AppTest::StartProcess(GamePath(), aArgs, aEnv, m_Joiner.File("stderr.txt"));
    }
    void ExpectSameGame()
    {
        // Generous waits: two games starting under the sanitizers on a busy
        // machine take minutes; each wait ends as soon as its line appears.
        ASSERT_TRUE(WaitFor(m_Joiner.File("Log.txt"), "received story state stored", 300.0))
            << "joiner never stored the story state\nhost:\n"
            << OnlineLines(AppTest::ReadTextFile(m_Host.File("Log.txt"))) << "joiner:\n"
            << OnlineLines(AppTest::ReadTextFile(m_Joiner.File("Log.txt")));
        ASSERT_TRUE(WaitFor(m_Host.File("Log.txt"), "StartGame (peer id 0)", 10.0));
        const std::string sHost = AppTest::ReadTextFile(m_Host.File("Log.txt"));
        const std::string sJoiner = AppTest::ReadTextFile(m_Joiner.File("Log.txt"));
        for (const char* szPattern : {"MirrodyneConnection: seed (-?[0-9]+)", "MirrodyneConnection: level epoch ([0-9]+)",
                                      "MirrodyneConnection: game configuration ([0-9 ]+)"}) {
            const std::string sValue = Find(sHost, szPattern);
            EXPECT_FALSE(sValue.empty()) << szPattern;
            EXPECT_EQ(sValue, Find(sJoiner, szPattern)) << szPattern;
        }
        EXPECT_NE(sJoiner.find("StartGame (peer id 1)"), std::string::npos);
        EXPECT_NE(sHost.find("story state of entry 0 queued (2 level saves, 393336 bytes)"), std::string::npos);
        // The level saves the host sent arrive unchanged; the joiner's own save
        // of a level the host never visited stays; its character takes the
        // host's world and keeps its own experience.
        for (const char* szLevel : {"Maren/Level_02.sav", "Maren/Level_16.sav"}) {
            const std::vector<unsigned char> aHost = m_pHostFiles->Read(szLevel);
            EXPECT_EQ(aHost.size(), Saves::kLevelSaveFileSize) << szLevel;
            EXPECT_EQ(m_pJoinerFiles->Read(szLevel), aHost) << szLevel;
        }
        EXPECT_EQ(m_pJoinerFiles->Read("Maren/Level_04.sav"), m_aJoinerLevel4);
        const std::vector<unsigned char> aCharacter = m_pJoinerFiles->Read("Maren/SaveChar.sav");
        Saves::SPlayerRecord sStored;
        std::string sError;
        ASSERT_TRUE(Saves::ReadCharacterFile(aCharacter.data(), aCharacter.size(), sStored, sError)) << sError;
        EXPECT_EQ(sStored.m_nDay, 41);
        EXPECT_EQ(sStored.m_nLevelIndex, 16);
        EXPECT_EQ(sStored.m_abVisited[2], 1);
        EXPECT_EQ(sStored.m_nExperience, 250);
        ExpectClocksAgree();
    }
    // The joiner's network clock against the host's at the same moments: the
    // host's clock at a joiner sample's wall time is interpolated between the
    // two host samples around it. A clock answer is only as exact as half its
    // round trip: each joiner sample is held to the answer in force when it
    // was taken (the one with the shortest round trip so far), so a slow
    // answer that did not set the clock loosens nothing.
    void ExpectClocksAgree()
    {
        std::vector<SClockSample> aHost, aJoiner;
        std::vector<double> aLatency;   // of the answer in force at each joiner sample
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < Deadline) {
            aHost = ClockSamples(AppTest::ReadTextFile(m_Host.File("Log.txt")));
            JoinerClockSamples(AppTest::ReadTextFile(m_Joiner.File("Log.txt")), aJoiner, aLatency);
            if (aHost.size() >= 10 && aJoiner.size() >= 8) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_GE(aJoiner.size(), 8u);
        int nPairs = 0;
        double fWorst = 0.0, fWorstOver = -1.0;
        // The sample logged with the first answer may precede its effect.
        for (size_t i = 1; i < aJoiner.size(); ++i) {
            const SClockSample& rJoiner = aJoiner[i];
            for (size_t h = 1; h < aHost.size(); ++h) {
                const SClockSample& rBefore = aHost[h - 1];
                const SClockSample& rAfter = aHost[h];
                if (rBefore.m_fWall > rJoiner.m_fWall || rAfter.m_fWall < rJoiner.m_fWall) continue;
                const double fSpan = rAfter.m_fWall - rBefore.m_fWall;
                if (fSpan <= 0.0 || fSpan > 2.0) break;
                const double fHost = rBefore.m_fClock + (rAfter.m_fClock - rBefore.m_fClock) *
                                                             (rJoiner.m_fWall - rBefore.m_fWall) / fSpan;
                const double fError = std::fabs(rJoiner.m_fClock - fHost);
                const double fBound = std::max(0.050, aLatency[i] * 0.5 + 0.020);
                fWorst = std::max(fWorst, fError);
                fWorstOver = std::max(fWorstOver, fError - fBound);
                ++nPairs;
                break;
            }
        }
        std::printf("clock error: %d pairs, worst %.1f ms, worst against its bound %+.1f ms, answer in force "
                    "at the end %.1f ms\n",
                    nPairs, fWorst * 1000.0, fWorstOver * 1000.0, aLatency.back() * 1000.0);
        EXPECT_GE(nPairs, 3);
        EXPECT_LE(fWorstOver, 0.0);
    }
    // The joiner's samples after its first clock answer (before it the clock
    // runs on its own), each with the round trip of the answer then in force.
    static void JoinerClockSamples(const std::string& p_sLog, std::vector<SClockSample>& p_rSamples,
                                   std::vector<double>& p_rLatency)
    {
        p_rSamples.clear();
        p_rLatency.clear();
        const std::regex sPattern(
            "GameOnline: network clock ([0-9.]+) at ([0-9.]+)|clock set to [-0-9.]+ \\(latency ([0-9.]+)\\)");
        double fInForce = -1.0;
        for (auto it = std::sregex_iterator(p_sLog.begin(), p_sLog.end(), sPattern); it != std::sregex_iterator(); ++it) {
            if ((*it)[3].matched) {
                fInForce = std::stod((*it)[3].str());
            } else if (fInForce >= 0.0) {
                p_rSamples.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
                p_rLatency.push_back(fInForce);
            }
        }
    }
};

// The joiner's way to the host through the two faulty relays; the joiner
// searches through SPair::m_sJoinerDiscovery, set here.
struct SFaultyWay : SFaultyJoinWay {
    using SFaultyJoinWay::SFaultyJoinWay;
    bool Start(SPair& p_rPair, const CUdpRelay::SFaults& p_Members, const CUdpRelay::SFaults& p_Search)
    {
        // Said on the debugger output (stderr) before the log opens.
        const std::string sPort = Find(AppTest::ReadTextFile(p_rPair.m_Host.File("stderr.txt")), "member port ([0-9]+)");
        if (sPort.empty() || !SFaultyJoinWay::Start(static_cast<uint16_t>(std::stoi(sPort)),
                                                    static_cast<uint16_t>(std::stoi(p_rPair.m_sHostDiscovery)),
                                                    p_Members, p_Search))
            return false;
        p_rPair.m_sJoinerDiscovery = std::to_string(GetSearchPort());
        return true;
    }
};

}  // namespace

TEST(CoopSession, PlayersMeetThroughSearchAndTheHostKeepsItsRoomWhenTheJoinerDies)
{
    SPair sPair("7101", "7102");
    sPair.StartHost("7101");
    ASSERT_TRUE(WaitFor(sPair.m_Host.File("Log.txt"), "Game :: Join", 240.0));
    sPair.StartJoiner("7102", {}, true);
    sPair.ExpectSameGame();

    Stop(sPair.m_nJoiner, SIGKILL);
    sPair.m_nJoiner = -1;
    ASSERT_TRUE(WaitFor(sPair.m_Host.File("Log.txt"), "Game :: MemberLeft", 60.0));
    ASSERT_TRUE(WaitFor(sPair.m_Host.File("Log.txt"), "MirrodyneConnection: disconnected", 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string sHost = AppTest::ReadTextFile(sPair.m_Host.File("Log.txt"));
    // On the menu level the room's creator stays in its room for a new player.
    EXPECT_EQ(sHost.find("Game :: Leave"), std::string::npos);
    EXPECT_EQ(sHost.find("Game :: RoomDestroyed"), std::string::npos);
}

TEST(CoopSession, APlayerFollowsConnectLobbyToTheHostsRoom)
{
    SPair sPair("7201", "7202");
    sPair.StartHost("7201");
    ASSERT_TRUE(WaitFor(sPair.m_Host.File("Log.txt"), "Game :: Join", 240.0));
    const std::string sLobby = Find(AppTest::ReadTextFile(sPair.m_Host.File("Log.txt")), "Online: lobby ([0-9]+) created");
    ASSERT_FALSE(sLobby.empty());
    sPair.StartJoiner("7202", {"+connect_lobby", sLobby}, false);
    sPair.ExpectSameGame();
    EXPECT_NE(AppTest::ReadTextFile(sPair.m_Joiner.File("Log.txt")).find("GameOnline: joining lobby " + sLobby),
              std::string::npos);
}

// The joiner reaches the host only through a relay on 127.0.0.1 that drops,
// duplicates, reorders and flips bits in datagrams (its searches through a
// second relay that points the room's answer at the first). The handshake
// completes, the story state lands byte for byte, and nothing damaged reaches
// either game. Each run of the test draws other faults.
TEST(CoopSession, ThroughAFaultyRelayThePlayersStillShareOneWorld)
{
    static uint32_t s_nRun = 0;
    const uint32_t nSeed = 101 + 7 * s_nRun++;
    SPair sPair("7301", "7302");
    sPair.m_sHostDiscovery = std::to_string(std::stoi(DiscoveryPort()) + 2);
    sPair.StartHost("7301");
    ASSERT_TRUE(WaitFor(sPair.m_Host.File("Log.txt"), "Game :: Join", 240.0));
    SFaultyWay sWay(nSeed);
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.05;
    sFaults.m_fDuplicate = 0.05;
    sFaults.m_fReorder = 0.05;
    sFaults.m_fCorrupt = 0.02;
    ASSERT_TRUE(sWay.Start(sPair, sFaults, CUdpRelay::SFaults()));
    sPair.StartJoiner("7302", {}, true);
    sPair.ExpectSameGame();
    sWay.Stop();

    const CUdpRelay::SCounts sCounts = sWay.m_Members.GetCounts();
    std::printf("relay seed %u: %u forwarded, %u dropped, %u duplicated, %u reordered, %u corrupted\n", nSeed,
                sCounts.m_nForwarded, sCounts.m_nDropped, sCounts.m_nDuplicated, sCounts.m_nReordered,
                sCounts.m_nCorrupted);
    EXPECT_GT(sCounts.m_nCorrupted, 0u);
    for (const AppTest::CTempFolder* pFolder : {&sPair.m_Host, &sPair.m_Joiner}) {
        const std::string sLog = AppTest::ReadTextFile(pFolder->File("Log.txt"));
        EXPECT_EQ(sLog.find("bad frame"), std::string::npos);
        EXPECT_EQ(sLog.find("handshake timed out"), std::string::npos);
    }
}

// Ten starts, each through relays that drop 10 %, send twice 5 % and hold
// back 10 % of the datagrams both ways, searches included: every joiner finds
// the room, joins, stores the host's saves byte for byte and keeps the host's
// clock. The starts run two at a time. Not run by default: the ten starts
// take about 14 minutes under the sanitizers on a loaded machine; run it by
// hand with --gtest_also_run_disabled_tests.
TEST(CoopSession, DISABLED_TenStartsThroughFaultyRelaysAllJoinTheSameWorld)
{
    constexpr int kStarts = 10;
    constexpr int kAtOnce = 2;
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.10;
    sFaults.m_fDuplicate = 0.05;
    sFaults.m_fReorder = 0.10;
    int nJoined = 0;
    for (int nFirst = 0; nFirst < kStarts; nFirst += kAtOnce) {
        std::vector<std::unique_ptr<SPair>> aPairs;
        std::vector<std::unique_ptr<SFaultyWay>> aWays;
        std::vector<std::string> aUsers;
        for (int k = nFirst; k < nFirst + kAtOnce && k < kStarts; ++k) {
            const std::string sHost = std::to_string(7701 + 2 * k), sJoiner = std::to_string(7702 + 2 * k);
            aUsers.push_back(sJoiner);
            aPairs.push_back(std::make_unique<SPair>(sHost.c_str(), sJoiner.c_str()));
            aPairs.back()->m_sHostDiscovery = std::to_string(std::stoi(DiscoveryPort()) + 8 + k);
            aPairs.back()->StartHost(sHost.c_str());
            aWays.push_back(std::make_unique<SFaultyWay>(static_cast<uint32_t>(1000 + 17 * k)));
        }
        for (size_t i = 0; i < aPairs.size(); ++i) {
            ASSERT_TRUE(WaitFor(aPairs[i]->m_Host.File("Log.txt"), "Game :: Join", 240.0));
            ASSERT_TRUE(aWays[i]->Start(*aPairs[i], sFaults, sFaults));
            aPairs[i]->StartJoiner(aUsers[i].c_str(), {}, true);
        }
        for (size_t i = 0; i < aPairs.size(); ++i) {
            const int nStart = nFirst + static_cast<int>(i);
            SCOPED_TRACE("start " + std::to_string(nStart));
            aPairs[i]->ExpectSameGame();
            const std::string sJoiner = AppTest::ReadTextFile(aPairs[i]->m_Joiner.File("Log.txt"));
            if (sJoiner.find("received story state stored") != std::string::npos &&
                aPairs[i]->m_pJoinerFiles->Read("Maren/Level_16.sav") == aPairs[i]->m_pHostFiles->Read("Maren/Level_16.sav"))
                ++nJoined;
            const CUdpRelay::SCounts sCounts = aWays[i]->m_Members.GetCounts();
            const CUdpRelay::SCounts sSearch = aWays[i]->m_Search.GetCounts();
            std::printf("start %d: members %u forwarded, %u dropped, %u duplicated, %u reordered; "
                        "searches %u forwarded, %u dropped\n",
                        nStart, sCounts.m_nForwarded, sCounts.m_nDropped, sCounts.m_nDuplicated,
                        sCounts.m_nReordered, sSearch.m_nForwarded, sSearch.m_nDropped);
        }
        for (auto& pWay : aWays) pWay->Stop();
    }
    EXPECT_EQ(nJoined, kStarts);
}

// The host's story state arrives damaged (the host's game makes its copies
// so): the joiner refuses it and asks for it again. After one damaged copy
// the next is stored byte for byte; when every copy is damaged, the joiner
// stops the online game with a message after asking three times.
// Not run by default yet: the two pairs of games take about 7 minutes, and
// on a heavily loaded machine the handshake of one pair can run past its
// 20 s; run it by hand with --gtest_also_run_disabled_tests.
TEST(CoopSession, DISABLED_ARefusedStoryStateIsAskedForAgainAndEndlessRefusalsStopTheGame)
{
    SPair sOnce("7501", "7502");
    SPair sAlways("7601", "7602");
    sOnce.m_sHostDiscovery = sOnce.m_sJoinerDiscovery = std::to_string(std::stoi(DiscoveryPort()) + 5);
    sAlways.m_sHostDiscovery = sAlways.m_sJoinerDiscovery = std::to_string(std::stoi(DiscoveryPort()) + 6);
    sOnce.m_aHostEnvironment = {"QELBRIN_DAMAGED_STORY_COPIES=1"};
    sAlways.m_aHostEnvironment = {"QELBRIN_DAMAGED_STORY_COPIES=100"};
    sOnce.StartHost("7501");
    sAlways.StartHost("7601");
    ASSERT_TRUE(WaitFor(sOnce.m_Host.File("Log.txt"), "Game :: Join", 240.0));
    ASSERT_TRUE(WaitFor(sAlways.m_Host.File("Log.txt"), "Game :: Join", 240.0));
    sOnce.StartJoiner("7502", {}, true);
    sAlways.StartJoiner("7602", {}, true);

    sOnce.ExpectSameGame();
    const std::string sJoiner = AppTest::ReadTextFile(sOnce.m_Joiner.File("Log.txt"));
    EXPECT_NE(sJoiner.find("the host's story state was refused (checksum mismatch); it is asked for again"),
              std::string::npos);
    EXPECT_NE(AppTest::ReadTextFile(sOnce.m_Host.File("Log.txt")).find("refused the story state; it is sent again"),
              std::string::npos);

    ASSERT_TRUE(WaitFor(sAlways.m_Joiner.File("Log.txt"), "too often; the online game stops", 600.0))
        << "the joiner never gave up";
    const std::string sStopped = AppTest::ReadTextFile(sAlways.m_Joiner.File("Log.txt"));
    size_t nAsked = 0;
    for (size_t n = sStopped.find("it is asked for again"); n != std::string::npos;
         n = sStopped.find("it is asked for again", n + 1))
        ++nAsked;
    EXPECT_EQ(nAsked, 3u);
    EXPECT_NE(sStopped.find("The online game has stopped: the host's game could not be received."), std::string::npos);
    EXPECT_EQ(sStopped.find("received story state stored"), std::string::npos);
    // Nothing of the host's world was written; the joiner's own save stays.
    EXPECT_TRUE(sAlways.m_pJoinerFiles->Read("Maren/Level_02.sav").empty());
    EXPECT_EQ(sAlways.m_pJoinerFiles->Read("Maren/Level_04.sav"), sAlways.m_aJoinerLevel4);
}

// Following "+connect_lobby" to a lobby nobody holds: the matchmaking error
// reaches the log (no display shows it yet) instead of vanishing.
TEST(CoopSession, AMissingLobbyIsReportedInTheLog)
{
    SPair sPair("7401", "7402");
    sPair.m_sJoinerDiscovery = std::to_string(std::stoi(DiscoveryPort()) + 4);
    sPair.StartJoiner("7402", {"+connect_lobby", "123456789"}, false);
    EXPECT_TRUE(WaitFor(sPair.m_Joiner.File("Log.txt"), "Network error 0x00060002", 90.0))
        << AppTest::ReadTextFile(sPair.m_Joiner.File("Log.txt"));
}
