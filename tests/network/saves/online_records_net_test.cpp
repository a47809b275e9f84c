// Statistics, achievements and the tomb board over the online layer, with the
// players on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "network/saves/rank_board.h"
#include "network/saves/save_log.h"
#include "network/saves/stats_steam.h"
#include "network/steamworks_services.h"
#include "support/app_process.h"

using namespace Saves;

namespace
{
// Binds a UDP socket to port 0 so the system picks a free port, then reads the number back. The
// socket is closed before returning, so the port is free but not reserved. If bind or getsockname
// fails, the result is 0.
uint16_t FreeLoopbackPort()
{
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sAddress{};
    sAddress.sin_family = AF_INET;
    sAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(sAddress);
    uint16_t nPort = 0;
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&sAddress), sizeof(sAddress)) == 0 &&
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&sAddress), &nLength) == 0)
        nPort = ntohs(sAddress.sin_port);
    ::close(nSocket);
    // Ports near the top are moved down to leave room for the four discovery ports asked for in
    // Settings: 65010 becomes 40000 + 5010 = 45010.
    return nPort > 65000 ? static_cast<uint16_t>(40000 + nPort % 20000) : nPort;
}

// Players that should find each other need the same port but different folders and user ids.
// Discovery stays on the loopback address, and a search lasts half a second.
Online::SOnlineSettings Settings(const std::string& p_sFolder, Online::UserId p_nUser, const char* p_szName,
                                 uint16_t p_nPort)
{
    Online::SOnlineSettings s;
    s.m_sDataFolder = p_sFolder;
    s.m_nUserId = p_nUser;
    s.m_sPersonaName = p_szName;
    s.m_nDiscoveryAddress = Online::kLoopbackAddress;
    s.m_nDiscoveryPort = p_nPort;
    s.m_nDiscoveryPortCount = 4;
    s.m_fSearchSeconds = 0.5f;
    return s;
}

// Runs the callbacks until p_fnDone is true or the time is up, and returns false on a timeout. The
// second player has no thread of its own here, so it is pumped first in each round. The condition
// is called once per round after the callbacks, which lets callers put per-frame Update calls
// inside it.
template <class F> bool PumpUntil(F p_fnDone, Online::COnlineService* p_pOther = nullptr, double p_fSeconds = 10.0)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
    while (std::chrono::steady_clock::now() < tEnd)
    {
        if (p_pOther != nullptr)
            p_pOther->Pump();
        RunOnlineCallbacks();
        if (p_fnDone())
            return true;
        usleep(2000);
    }
    return false;
}

struct SLines
{
    std::vector<std::string> m_a;
    bool Has(const std::string& p_s) const
    {
        for (const std::string& s : m_a)
            if (s.find(p_s) != std::string::npos)
                return true;
        return false;
    }
};
} // namespace

TEST(OnlineRecords, KillsProgressAchievementsAndPendingChanges)
{
    AppTest::CTempFolder sFolder;
    // Callbacks still queued from an earlier test would otherwise be delivered to this one.
    Online::CCallbackDispatcher::Get().ClearQueue();
    const Online::SOnlineSettings sSettings = Settings(sFolder.Path(), 1001, "Alpha", FreeLoopbackPort());
    ASSERT_TRUE(StartOnlineServices(&sSettings));
    SLines sLines;
    SetSaveLogListener([&sLines](const std::string& s) { sLines.m_a.push_back(s); });
    CStatsSteam* pStats = CreateStatsSteam();
    // Before the first read: kept and put back over what the read brings.
    pStats->AddInt(47, 250);
    EXPECT_TRUE(sLines.Has("Achievement: Kill_Zombie_1000 [250 / 1000]"));
    EXPECT_FALSE(sLines.Has("Kill_Zombie_2000"));
    EXPECT_FALSE(pStats->Store()); // before the first read: skipped, still dirty
    EXPECT_FALSE(pStats->IsReceived());
    ASSERT_TRUE(PumpUntil([&] { return pStats->IsReceived(); }));
    // The 250 added before the read survives it and has also reached the service, as the next
    // check shows.
    EXPECT_EQ(pStats->GetInt(47), 250);
    int32_t nStored = 0;
    ASSERT_TRUE(SteamUserStats()->GetStat("nbKills_NPC", &nStored));
    EXPECT_EQ(nStored, 250);

    sLines.m_a.clear();
    pStats->AddInt(48, 5);
    EXPECT_TRUE(sLines.Has("Achievement: Kill_Zombie_By_Deer_20 [5 / 20]"));
    // Emptied so that the line count below covers the second AddInt alone: 5 + 15 reaches 20.
    sLines.m_a.clear();
    pStats->AddInt(48, 15);
    EXPECT_TRUE(sLines.Has("[20 / 20]"));
    EXPECT_EQ(sLines.m_a.size(), 1u + (sLines.Has("StoreStats") ? 1u : 0u));

    UnlockAchievement(0);
    // Unlocking achievement 0 sets both its mirror statistic 51 and the achievement in the
    // service.
    EXPECT_EQ(pStats->GetInt(51), 1);
    bool bAchieved = false;
    ASSERT_TRUE(SteamUserStats()->GetAchievement("FirstInstantKill", &bAchieved));
    EXPECT_TRUE(bAchieved);
    UnlockAchievement(18); // no mirror statistic
    EXPECT_EQ(pStats->GetInt(kNoStat), 0);

    SSystemDescription sSystem;
    sSystem.m_nProcessorArchitecture = 9;
    sSystem.m_nMemoryMegabytes = 2048;
    WriteSystemReport(pStats, sSystem);
    EXPECT_EQ(pStats->GetInt(117), 1);
    EXPECT_EQ(pStats->GetInt(103), 1);
    EXPECT_EQ(pStats->GetInt(115), 1);
    // A second report has to clear what the first one set: 117 goes back to 0 when 123 is set.
    sSystem.m_nMemoryMegabytes = 0;
    WriteSystemReport(pStats, sSystem);
    EXPECT_EQ(pStats->GetInt(123), 1); // unknown, no longer reported as 2 GB
    EXPECT_EQ(pStats->GetInt(117), 0);

    // The listener holds a reference to the local sLines, so it is removed first; the statistics
    // object then goes before the services.
    SetSaveLogListener(nullptr);
    DestroyStatsSteam();
    StopOnlineServices();
}

TEST(OnlineRecords, DeathPackingAndBoardMapping)
{
    float x = 0, y = 0, z = 0;
    // Here x and z come back exactly, while the height does not: -20 in, 10 out.
    UnpackDeathPosition(PackDeathPosition(-100.0f, -20.0f, 70000.0f), x, y, z);
    EXPECT_EQ(x, -100.0f);
    EXPECT_EQ(y, 10.0f);
    EXPECT_EQ(z, 70000.0f);
    // Level 1 has no death board and gives -1. The offset is not the level number minus a
    // constant: 5 gives 3, but 16 gives 5.
    EXPECT_EQ(GetDeathBoardOffset(1), -1);
    EXPECT_EQ(GetDeathBoardOffset(5), 3);
    EXPECT_EQ(GetDeathBoardOffset(16), 5);
    // Without the services every request fails at once and boards past the table are ignored.
    CRankBoardManagerSteam sManager(g_aszRankBoardNames, kRankBoardCount, 8);
    sManager.FindAll();
    sManager.DownloadGlobal(30, 1);
    EXPECT_EQ(sManager.GetEntries(30), nullptr);
    sManager.DownloadGlobal(9, 1);
    EXPECT_EQ(sManager.GetState(), e_RankFailed);
    GetTombBoard().RegisterDeath(1, 0, 0, 0); // the menu level: nothing
    EXPECT_EQ(GetTombBoard().GetState(), CTombBoard::e_Idle);
}

// A death uploaded by one player shows as a tomb named after them in the
// other player's download.
TEST(OnlineRecords, TombOfOnePlayerInTheOthersDownload)
{
    AppTest::CTempFolder sFolder;
    Online::CCallbackDispatcher::Get().ClearQueue();
    const uint16_t nPort = FreeLoopbackPort();
    const Online::SOnlineSettings sAlpha = Settings(sFolder.Path() + "/a", 2001, "Alpha", nPort);
    const Online::SOnlineSettings sBeta = Settings(sFolder.Path() + "/b", 2002, "Beta", nPort);
    {
        ASSERT_TRUE(StartOnlineServices(&sAlpha));
        // Alpha runs as the process's own services and Beta as a second instance, which advances
        // only when this test pumps it.
        Online::COnlineService* pBeta = Online::COnlineService::CreateInstance(sBeta);
        ASSERT_NE(pBeta, nullptr);
        auto pManager = std::make_unique<CRankBoardManagerSteam>(g_aszRankBoardNames, kRankBoardCount, kRankPageSize);
        pManager->FindAll();
        // The upload below needs board 9, so it has to be found first.
        ASSERT_TRUE(PumpUntil([&] { return pManager->GetBoard(9)->GetState() == e_RankReady; }, pBeta));
        GetTombBoard().RegisterDeath(2, -100.0f, -20.0f, 70000.0f);
        EXPECT_EQ(GetTombBoard().GetState(), CTombBoard::e_Uploading);
        // The tomb board notices the finished upload in its own Update, so the condition has to
        // call it.
        ASSERT_TRUE(PumpUntil([&] {
            GetTombBoard().Update();
            return GetTombBoard().GetState() == CTombBoard::e_Idle;
        }, pBeta));
        EXPECT_EQ(pManager->GetBoard(9)->GetState(), e_RankUploaded);

        // The two meet in a lobby; each hands the other its scores.
        struct SCreated
        {
            Online::LobbyId m_nLobby = 0;
            void On(LobbyCreated_t* p, bool) { m_nLobby = p->m_nLobby; }
        } sCreated;
        Online::CCallResult<LobbyCreated_t, SCreated> sResult;
        sResult.Set(SteamMatchmaking()->CreateLobby(Online::e_LobbyPublic, 2), &sCreated, &SCreated::On);
        ASSERT_TRUE(PumpUntil([&] { return sCreated.m_nLobby != 0; }, pBeta));
        pBeta->JoinLobby(sCreated.m_nLobby);
        // Beta knowing Alpha's name shows that the exchange between the two has begun.
        ASSERT_TRUE(PumpUntil([&] { return std::string(pBeta->GetStats()->GetKnownName(2001)) == "Alpha"; }, pBeta));
        // 50 rounds of at least 2 ms give the remaining scores about a tenth of a second to
        // arrive.
        for (int i = 0; i < 50; ++i)
        {
            pBeta->Pump();
            RunOnlineCallbacks();
            usleep(2000);
        }
        // Beta's instance must be gone before the services are started again on the same folder
        // and user id.
        pManager.reset();
        Online::COnlineService::DestroyInstance(pBeta);
        StopOnlineServices();
    }
    // Beta's own game: the tomb board of level 2 downloads Alpha's death.
    ASSERT_TRUE(StartOnlineServices(&sBeta));
    auto pManager = std::make_unique<CRankBoardManagerSteam>(g_aszRankBoardNames, kRankBoardCount, kRankPageSize);
    pManager->FindAll();
    ASSERT_TRUE(PumpUntil([&] { return pManager->GetBoard(9)->GetState() == e_RankReady; }));
    CTombBoard& rTombs = GetTombBoard();
    rTombs.RequestLevel(2);
    rTombs.RequestLevel(3); // busy: remembered, replaces nothing yet
    ASSERT_TRUE(PumpUntil([&] {
        pManager->Update(0.016f);
        rTombs.Update();
        return rTombs.GetState() == CTombBoard::e_Idle && rTombs.GetTombCount() > 0;
    }));
    ASSERT_EQ(rTombs.GetTombCount(), 1); // a friend and in the global page: one tomb
    const STomb* apVisible[kTombCapacity];
    ASSERT_EQ(rTombs.CollectVisible(2, apVisible, kTombCapacity), 1);
    EXPECT_STREQ(apVisible[0]->m_szName, "Alpha");
    EXPECT_EQ(apVisible[0]->m_nOwner, 2001u);
    EXPECT_EQ(apVisible[0]->m_afPosition[0], -100.0f);
    EXPECT_EQ(apVisible[0]->m_afPosition[2], 70000.0f);
    EXPECT_EQ(rTombs.CollectVisible(0, apVisible, kTombCapacity), 0);
    // The remembered request of level 3 runs next.
    rTombs.Update();
    EXPECT_EQ(rTombs.GetState(), CTombBoard::e_Friends);
    // The manager goes away while the level 3 request is under way, and Update then runs once
    // without it.
    pManager.reset();
    rTombs.Update();
    rTombs.Forget();
    StopOnlineServices();
}
