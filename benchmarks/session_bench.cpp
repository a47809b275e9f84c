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
#include "network/network_buffer.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/crc32.h"
#include "network/save_sync.h"
#include "network/socket_manager_steam.h"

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

// The save transfer's in-memory link: messages go into kept buffers (never
// cleared first) and are read where they were written, as a network layer
// fills its send pages and reads its receive pages in place.
struct SSlice {
    std::unique_ptr<uint8_t[]> m_pBytes;
    uint32_t m_nSize = 0;
};

class CSliceOut : public INetworkBufferOut {
public:
    explicit CSliceOut(SSlice& p_rSlice) : m_rSlice(p_rSlice) { m_rSlice.m_nSize = 0; }
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return m_rSlice.m_nSize; }
    bool ToggleSection() override { return true; }
    void Flush() override {}
    uint32_t GetMaxMessageSize() override { return kCapacity; }
    uint32_t Write(const void* p_pSource, uint32_t p_nCount) override
    {
        uint8_t* pTo = WriteInPlace(p_nCount);
        if (!pTo) return 0;
        if (p_nCount > 0) std::memcpy(pTo, p_pSource, p_nCount);
        return p_nCount;
    }
    uint8_t* WriteInPlace(uint32_t p_nCount) override
    {
        if (p_nCount > kCapacity - m_rSlice.m_nSize) return nullptr;
        uint8_t* pTo = m_rSlice.m_pBytes.get() + m_rSlice.m_nSize;
        m_rSlice.m_nSize += p_nCount;
        return pTo;
    }
    void EndMessage() override {}
    bool HasRoom() override { return true; }
    static constexpr uint32_t kCapacity = kSaveSyncSliceBytes + kSaveSyncHeaderBytes;

private:
    SSlice& m_rSlice;
};

class CSliceIn : public INetworkBufferIn {
public:
    explicit CSliceIn(const SSlice& p_rSlice) : m_pBytes(p_rSlice.m_pBytes.get()), m_nSize(p_rSlice.m_nSize) {}
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return m_nSize - m_nPos; }
    bool ToggleSection() override { return true; }
    uint32_t Read(void* p_pDestination, uint32_t p_nCount) override
    {
        const uint8_t* pFrom = ReadInPlace(p_nCount);
        if (!pFrom) return 0;
        if (p_nCount > 0) std::memcpy(p_pDestination, pFrom, p_nCount);
        return p_nCount;
    }
    const uint8_t* ReadInPlace(uint32_t p_nCount) override
    {
        if (p_nCount > m_nSize - m_nPos) return nullptr;
        const uint8_t* pFrom = m_pBytes + m_nPos;
        m_nPos += p_nCount;
        return pFrom;
    }
    uint32_t EndMessage() override
    {
        const uint32_t n = m_nSize - m_nPos;
        m_nPos = m_nSize;
        return n;
    }
    bool ToggleDiscard() override { return true; }
    bool IsBad() override { return false; }
    bool NoMessageReady() override { return m_nPos == m_nSize; }

private:
    const uint8_t* m_pBytes;
    uint32_t m_nSize;
    uint32_t m_nPos = 0;
};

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
    std::vector<SSlice> aToClient, aToHost, aSpare;
    const auto fnSlice = [&aSpare] {
        SSlice Slice;
        if (!aSpare.empty()) {
            Slice = std::move(aSpare.back());
            aSpare.pop_back();
        } else {
            Slice.m_pBytes = std::make_unique_for_overwrite<uint8_t[]>(CSliceOut::kCapacity);
        }
        return Slice;
    };
    for (auto _ : p_rState) {
        CSaveSync sHost(false), sClient(false);
        for (int i = 0; i < 8; ++i) {
            const int32_t nId = i < 7 ? i : 7;
            sHost.Register(nId, aHost[i].data(), static_cast<int32_t>(aHost[i].size()));
            sClient.Register(nId, aClient[i].data(), static_cast<int32_t>(aClient[i].size()));
        }
        sHost.m_fnSend = [&] {
            SSlice Slice = fnSlice();
            CSliceOut sOut(Slice);
            sHost.WriteFields(sOut, false);
            aToClient.push_back(std::move(Slice));
        };
        sClient.m_fnSend = [&] {
            SSlice Slice = fnSlice();
            CSliceOut sOut(Slice);
            sClient.WriteFields(sOut, false);
            aToHost.push_back(std::move(Slice));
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
            for (SSlice& rSlice : aToClient) {
                nBytes += rSlice.m_nSize;
                CSliceIn sIn(rSlice);
                sClient.ReadFields(sIn, 0.0f, false);
                aSpare.push_back(std::move(rSlice));
            }
            for (SSlice& rSlice : aToHost) {
                CSliceIn sIn(rSlice);
                sHost.ReadFields(sIn, 0.0f, false);
                aSpare.push_back(std::move(rSlice));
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
