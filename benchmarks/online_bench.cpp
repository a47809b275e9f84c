// The online layer on the loopback: lobby discovery time, peer-to-peer round
// trip, and leaderboard writes and top-100 reads with 100,000 scores. Every
// socket is on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "network/online/callback_dispatcher.h"
#include "network/online/discovery_socket.h"
#include "network/online/online_service.h"
#include "network/online/stats_store.h"

using namespace Online;

namespace
{
// Each benchmark builds its state in a temporary folder, then times the main loop alone, since
// Google Benchmark starts the clock at the loop's first step. The network benchmarks run their
// services in this one process and move them forward by polling through PumpUntil, so a measured
// trip includes the pumping on both ends. The leaderboard ones work directly on a filled
// COnlineStats with no service round it. Results of asynchronous calls come through the shared
// CCallbackDispatcher: setup code runs the callbacks to obtain a handle, while timed code and
// teardown empty the queue.
std::string MakeFolder()
{
    char szTemplate[] = "/tmp/qelbrin-online-bench-XXXXXX";
    const char* szFolder = ::mkdtemp(szTemplate);
    return szFolder != nullptr ? szFolder : "/tmp";
}

// The prefix test matters because MakeFolder falls back to plain "/tmp" when mkdtemp fails. That
// string does not match, so the shared directory is left alone.
void RemoveFolder(const std::string& p_sFolder)
{
    if (p_sFolder.rfind("/tmp/qelbrin-online-bench-", 0) == 0)
        std::system(("rm -rf '" + p_sFolder + "'").c_str());
}

SOnlineSettings LoopbackSettings(const std::string& p_sFolder, UserId p_nUser, uint16_t p_nPort)
{
    SOnlineSettings sSettings;
    sSettings.m_sDataFolder = p_sFolder;
    sSettings.m_nUserId = p_nUser;
    sSettings.m_sPersonaName = "Bench" + std::to_string(p_nUser);
    sSettings.m_nDiscoveryAddress = kLoopbackAddress;
    sSettings.m_nDiscoveryPort = p_nPort;
    sSettings.m_nDiscoveryPortCount = 2;
    return sSettings;
}

// Pumps until p_fnDone or 5 s.
template <class F> bool PumpUntil(std::vector<COnlineService*> p_aServices, F p_fnDone)
{
    // The condition is tested before the first pump and then once a round, so it may have side
    // effects such as receiving a packet. The deadline is looked at only after a pump, and a
    // timeout returns false without testing the condition again.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!p_fnDone())
    {
        for (COnlineService* pService : p_aServices)
            pService->Pump();
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
    }
    return true;
}

void BM_Online_LobbyDiscovery(benchmark::State& p_rState)
{
    const std::string sFolder = MakeFolder();
    // The operators group as (pid % 1000) * 2, which gives even base ports from 47000 to 48998.
    // Process 12345 gets 47000 + 345 * 2 = 47690. The step of two matches the port count of 2 in
    // the settings, and the round-trip benchmark starts at 49000, so their base ports do not meet.
    const uint16_t nPort = static_cast<uint16_t>(47000 + ::getpid() % 1000 * 2);
    const SOnlineSettings sSettings = LoopbackSettings(sFolder + "/a", 1001, nPort);
    COnlineService* pOwner = COnlineService::CreateInstance(sSettings);
    CDiscoverySocket sSearcher;
    if (pOwner == nullptr || !sSearcher.OpenSearcher(sSettings))
    {
        p_rState.SkipWithError("the services cannot start");
        return;
    }
    pOwner->CreateLobby(e_LobbyPublic, 2);
    pOwner->Pump();
    uint8_t aBuffer[kDiscoveryDatagramMax];
    uint64_t nNonce = 1;
    for (auto _ : p_rState)
    {
        SDiscoveryQuery sQuery;
        // A fresh nonce for each query, the first being 2, lets the loop below tell this answer
        // from a late one to an earlier query.
        sQuery.m_nNonce = ++nNonce;
        sSearcher.SendToTargets(EncodeDiscoveryQuery(sQuery));
        bool bFound = false;
        const bool bOk = PumpUntil({pOwner}, [&] {
            sockaddr_in sFrom{};
            SDiscoveryReply sReply;
            const int nSize = sSearcher.Receive(aBuffer, sizeof(aBuffer), sFrom);
            // The size test comes first, so an empty or failed receive is never cast to size_t or
            // decoded. A datagram with another nonce is dropped and the polling goes on.
            bFound = nSize > 0 && DecodeDiscoveryReply(aBuffer, static_cast<size_t>(nSize), sReply) &&
                     sReply.m_nNonce == nNonce;
            return bFound;
        });
        if (!bOk)
        {
            // SkipWithError does not leave a range-based loop by itself, so the break is needed.
            p_rState.SkipWithError("no answer");
            break;
        }
    }
    COnlineService::DestroyInstance(pOwner);
    CCallbackDispatcher::Get().ClearQueue();
    RemoveFolder(sFolder);
}

void BM_Online_P2PRoundTrip(benchmark::State& p_rState)
{
    const std::string sFolder = MakeFolder();
    const uint16_t nPort = static_cast<uint16_t>(49000 + ::getpid() % 1000 * 2);
    COnlineService* pA = COnlineService::CreateInstance(LoopbackSettings(sFolder + "/a", 1001, nPort));
    COnlineService* pB = COnlineService::CreateInstance(LoopbackSettings(sFolder + "/b", 1002, nPort));
    if (pA == nullptr || pB == nullptr)
    {
        p_rState.SkipWithError("the services cannot start");
        return;
    }
    // Receives the result of CreateLobby. The id stays 0 until the callback has run, and the test
    // below takes 0 as failure before it starts to pump.
    struct SCreated
    {
        LobbyId m_nLobby = 0;
        void On(SLobbyCreated* p_pRecord, bool) { m_nLobby = p_pRecord->m_nLobby; }
    } sCreated;
    CCallResult<SLobbyCreated, SCreated> sCall;
    sCall.Set(pA->CreateLobby(e_LobbyPublic, 2), &sCreated, &SCreated::On);
    CCallbackDispatcher::Get().RunCallbacks();
    pB->JoinLobby(sCreated.m_nLobby);
    // Both services must be pumped for the join to pass between them. Waiting until B itself
    // counts two members keeps the join out of the timing.
    if (sCreated.m_nLobby == 0 || !PumpUntil({pA, pB}, [&] { return pB->GetNumLobbyMembers(sCreated.m_nLobby) == 2; }))
    {
        p_rState.SkipWithError("no lobby");
        COnlineService::DestroyInstance(pB);
        COnlineService::DestroyInstance(pA);
        return;
    }
    pA->AcceptP2PSessionWithUser(1002);
    char aPing[64] = "ping", aBuffer[256];
    uint32_t nSize = 0;
    UserId nFrom = 0;
    for (auto _ : p_rState)
    {
        pB->SendP2PPacket(1001, aPing, sizeof(aPing), e_SendReliable, 0);
        // One round lets A echo what it has read and then lets B look for the echo. Both reads
        // share aBuffer, nSize and nFrom, so A's reply has to be sent before B's read can
        // overwrite them.
        const bool bOk = PumpUntil({pA, pB}, [&] {
            if (pA->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0))
                pA->SendP2PPacket(nFrom, aBuffer, nSize, e_SendReliable, 0);
            return pB->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0);
        });
        if (!bOk)
        {
            p_rState.SkipWithError("no answer");
            break;
        }
    }
    COnlineService::DestroyInstance(pB);
    COnlineService::DestroyInstance(pA);
    CCallbackDispatcher::Get().ClearQueue();
    RemoveFolder(sFolder);
}

// A store with 100,000 scores and the handle of its board. Google Benchmark may call a benchmark
// function several times while it settles the iteration count, and each call builds this anew
// outside the timed loop.
struct SBoardFixture
{
    std::string m_sFolder;
    COnlineStats m_Stats;
    LeaderboardHandle m_nBoard = 0;
    SBoardFixture()
    {
        m_sFolder = MakeFolder();
        m_Stats.Open(m_sFolder + "/stats.db", 1, "Bench", 1);
        std::vector<SScoreRecord> aScores(100000);
        uint32_t nState = 1;
        for (size_t i = 0; i < aScores.size(); ++i)
        {
            // A linear congruential step that wraps at 32 bits, with a fixed seed so that each run
            // gets the same scores. The shift leaves 24 bits, so a score is never negative: the
            // first state is 2745024 and the first score 10722.
            nState = nState * 214013u + 2531011u;
            aScores[i].m_nUser = 1000 + i;
            aScores[i].m_nScore = static_cast<int32_t>(nState >> 8);
            aScores[i].m_aDetails = {static_cast<int32_t>(i), 2};
        }
        m_Stats.InsertScoresForTest("Solo - Total Rank", aScores);
        struct SFind
        {
            LeaderboardHandle m_nBoard = 0;
            void On(SLeaderboardFindResult* p_pRecord, bool) { m_nBoard = p_pRecord->m_nBoard; }
        } sFind;
        CCallResult<SLeaderboardFindResult, SFind> sCall;
        sCall.Set(m_Stats.FindLeaderboard("Solo - Total Rank"), &sFind, &SFind::On);
        // Delivers the find result to sFind, so the handle can be copied only after this call.
        CCallbackDispatcher::Get().RunCallbacks();
        m_nBoard = sFind.m_nBoard;
    }
    ~SBoardFixture()
    {
        // The store is closed before the folder that holds its database file is removed.
        m_Stats.Close();
        RemoveFolder(m_sFolder);
    }
};

void BM_Online_LeaderboardWrites(benchmark::State& p_rState)
{
    SBoardFixture sFixture;
    int32_t aDetails[2] = {1, 2};
    int32_t nScore = 0;
    for (auto _ : p_rState)
    {
        // The rising score makes each upload carry a new value.
        sFixture.m_Stats.UploadScore(sFixture.m_nBoard, e_UploadForceUpdate, ++nScore, aDetails, 2);
        CCallbackDispatcher::Get().ClearQueue();
    }
    p_rState.SetItemsProcessed(static_cast<int64_t>(p_rState.iterations()));
}

void BM_Online_LeaderboardTop100(benchmark::State& p_rState)
{
    SBoardFixture sFixture;
    for (auto _ : p_rState)
    {
        sFixture.m_Stats.DownloadEntries(sFixture.m_nBoard, e_EntriesGlobal, 1, 100);
        // No handler is set for the download, so its queued result is dropped here to keep the
        // queue from growing with the iterations. This clearing is part of the measured time.
        CCallbackDispatcher::Get().ClearQueue();
    }
    p_rState.SetItemsProcessed(static_cast<int64_t>(p_rState.iterations()));
}
} // namespace

BENCHMARK(BM_Online_LobbyDiscovery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Online_P2PRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Online_LeaderboardWrites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Online_LeaderboardTop100)->Unit(benchmark::kMicrosecond);
