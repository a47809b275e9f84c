// Co-op session: time from connecting to both sides starting the game (two
// machines in one process over the in-process peer-to-peer service), and the
// save transfer's bytes per second through its object messages.
#include <chrono>
#include <thread>
#include <benchmark/benchmark.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "network/in_process_p2p.h"
#include "network/mirrodyne_connection.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/crc32.h"
#include "network/save_sync.h"
#include "network/socket_manager_steam.h"
#include "support/memory_stream.h"

using namespace Network;

namespace {

struct SMachine {
    SMachine(CInProcessP2PNetwork& p_rNetwork, uint64_t p_nUser)
        : m_pEndpoint(p_rNetwork.CreateEndpoint(p_nUser)), m_Manager(m_pEndpoint)
    {
        CScopedContext Scope(&m_Context);
        m_Context.m_Hooks.m_pfnGetFrameTime = [] { return 1.0f / 60.0f; };
        CreateObjectManager(kMaxPeerCount);
        m_Manager.Init();
        m_pConnection = std::make_unique<MirrodyneConnection>(&m_Manager);
    }
    ~SMachine()
    {
        CScopedContext Scope(&m_Context);
        m_pConnection.reset();
        DestroyObjectManager();
    }
    void Frame()
    {
        CScopedContext Scope(&m_Context);
        m_pEndpoint->RunCallbacks();
        m_Manager.Poll();
        m_pConnection->Update();
        Network::Update(true);
    }
    CNetworkContext m_Context;
    CInProcessP2PEndpoint* m_pEndpoint;
    SocketManagerSteam m_Manager;
    std::unique_ptr<MirrodyneConnection> m_pConnection;
};

void BM_JoinToGameStart(benchmark::State& p_rState)
{
    uint64_t nUser = 50000;
    for (auto _ : p_rState) {
        CInProcessP2PNetwork sNetwork;
        const uint64_t nA = ++nUser, nB = ++nUser;
        SMachine A(sNetwork, nA), B(sNetwork, nB);
        {
            CScopedContext Scope(&A.m_Context);
            A.m_pConnection->SetRoomCreator(true);
            A.m_pConnection->Connect(std::to_string(nB).c_str(), 0, 1, 0, 2);
        }
        {
            CScopedContext Scope(&B.m_Context);
            B.m_pConnection->Connect(std::to_string(nA).c_str(), 0, 1, 0, 2);
        }
        // Frames step 1/60 s of game time each: pace them so the connect
        // workers get real time before the handshake's game-time limit.
        int nFrames = 0;
        const auto tLimit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool bStarted = false;
        while (!(bStarted = A.m_pConnection->IsStarted() && B.m_pConnection->IsStarted()) &&
               std::chrono::steady_clock::now() < tLimit) {
            A.Frame();
            B.Frame();
            ++nFrames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!bStarted) p_rState.SkipWithError("the game did not start");
        p_rState.counters["frames"] = nFrames;
    }
}
BENCHMARK(BM_JoinToGameStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveTransfer(benchmark::State& p_rState)
{
    constexpr int32_t kLevel = 184352, kRecord = 24592;
    std::vector<std::vector<uint8_t>> aHost(8), aClient(8);
    for (int i = 0; i < 8; ++i) {
        aHost[i].assign(i < 7 ? kLevel : kRecord, static_cast<uint8_t>(i * 17));
        aClient[i].assign(aHost[i].size(), 0);
    }
    int64_t nBytes = 0;
    // Message buffers go back to the sender once read, as a network layer reuses its
    // send and receive buffers: no allocation per slice.
    std::vector<std::vector<uint8_t>> aToClient, aToHost, aSpare;
    const auto fnOut = [&aSpare] {
        QelbrinTest::CMemoryOut sOut;
        if (!aSpare.empty()) {
            sOut.m_aBytes = std::move(aSpare.back());
            aSpare.pop_back();
        }
        sOut.m_aBytes.reserve(kSaveSyncSliceBytes + kSaveSyncHeaderBytes);
        return sOut;
    };
    for (auto _ : p_rState) {
        CSaveSync sHost(false), sClient(false);
        for (int i = 0; i < 8; ++i) {
            const int32_t nId = i < 7 ? i : 7;
            sHost.Register(nId, aHost[i].data(), static_cast<int32_t>(aHost[i].size()));
            sClient.Register(nId, aClient[i].data(), static_cast<int32_t>(aClient[i].size()));
        }
        sHost.m_fnSend = [&] {
            QelbrinTest::CMemoryOut sOut = fnOut();
            sHost.WriteFields(sOut, false);
            aToClient.push_back(std::move(sOut.m_aBytes));
        };
        sClient.m_fnSend = [&] {
            QelbrinTest::CMemoryOut sOut = fnOut();
            sClient.WriteFields(sOut, false);
            aToHost.push_back(std::move(sOut.m_aBytes));
        };
        sHost.BeginSend();
        for (int i = 0; i < 8; ++i) sHost.QueueData(i < 7 ? i : 7, nullptr);
        sHost.EndSend();
        sClient.BeginClientSend();
        for (int nFrame = 0; nFrame < 2000 && (sHost.IsActive() || sClient.IsActive()); ++nFrame) {
            sHost.Update(true);
            sClient.Update(true);
            // Each side reads the message where it was written, as a receive
            // buffer is read where it was received (no copy on the way).
            for (auto& a : aToClient) {
                nBytes += static_cast<int64_t>(a.size());
                QelbrinTest::CMemoryIn sIn(std::move(a));
                sClient.ReadFields(sIn, 0.0f, false);
                aSpare.push_back(sIn.TakeBytes());
            }
            for (auto& a : aToHost) {
                QelbrinTest::CMemoryIn sIn(std::move(a));
                sHost.ReadFields(sIn, 0.0f, false);
                aSpare.push_back(sIn.TakeBytes());
            }
            aToClient.clear();
            aToHost.clear();
        }
        if (!sClient.IsFinished() || !sClient.GetFailure().empty()) {
            p_rState.SkipWithError("the transfer was not applied");
            break;
        }
    }
    if (aClient != aHost) p_rState.SkipWithError("the entries differ after the transfer");
    p_rState.SetBytesProcessed(nBytes);
}
// 100 transfers a repetition (~40 ms): with 3 (~1 ms) one preemption on a busy
// machine moved the median by a third, and with 30 a repetition still swung by a
// quarter. The peer below runs as many.
BENCHMARK(BM_SaveTransfer)->Unit(benchmark::kMillisecond)->Iterations(100);

// The peer of the transfer: copy the same entries and check them with the
// transfer's own checksum.
void BM_SaveTransferCopyAndCheck(benchmark::State& p_rState)
{
    constexpr int32_t kLevel = 184352, kRecord = 24592;
    std::vector<std::vector<uint8_t>> aHost(8), aClient(8);
    for (int i = 0; i < 8; ++i) {
        aHost[i].assign(i < 7 ? kLevel : kRecord, static_cast<uint8_t>(i * 17));
        aClient[i].assign(aHost[i].size(), 0);
    }
    int64_t nBytes = 0;
    for (auto _ : p_rState) {
        uint32_t nSent = 0, nReceived = 0;
        for (int i = 0; i < 8; ++i) {
            nSent = Crc32(aHost[i].data(), aHost[i].size(), nSent);
            std::memcpy(aClient[i].data(), aHost[i].data(), aHost[i].size());
            nReceived = Crc32(aClient[i].data(), aClient[i].size(), nReceived);
            nBytes += static_cast<int64_t>(aHost[i].size());
        }
        if (nSent != nReceived) p_rState.SkipWithError("checksums differ");
        benchmark::DoNotOptimize(aClient.data());
    }
    p_rState.SetBytesProcessed(nBytes);
}
BENCHMARK(BM_SaveTransferCopyAndCheck)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
