// Threaded buffers: messages and megabytes per second through an output and
// an input buffer joined by an in-memory stream, with payloads that compress
// well and with random ones, and the latency the two buffer threads add to
// one small message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <lzo/lzo1x.h>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "network/network_buffer_in.h"
#include "network/network_buffer_out2.h"
#include "network/socket_manager.h"

namespace {

// A byte stream in memory with the socket interface.
class CPipeSocket : public Network::ISocket {
public:
    int32_t GetHandle() const override { return 0; }
    void Reserved(int32_t) override {}
    bool OpenLike(Network::ISocket*, uint16_t, uint16_t) override { return true; }
    bool Open(uint16_t, uint16_t = 0) override { return true; }
    bool IsOpen() override { return m_bOpen; }
    bool Close() override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_bOpen = false;
        m_Changed.notify_all();
        return true;
    }
    bool Connect(const Network::SAddressRecord&) override { return true; }
    bool ConnectIp(uint32_t, uint16_t) override { return true; }
    bool ConnectText(const char*, uint16_t) override { return true; }
    int32_t Receive(void* p_pBuffer, int32_t p_nSize) override
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        m_Changed.wait(Lock, [&] { return !m_bOpen || !m_aBytes.empty(); });
        if (m_aBytes.empty()) return 0;
        const size_t nCopy = std::min(m_aBytes.size(), static_cast<size_t>(p_nSize));
        std::copy(m_aBytes.begin(), m_aBytes.begin() + static_cast<std::ptrdiff_t>(nCopy), static_cast<uint8_t*>(p_pBuffer));
        m_aBytes.erase(m_aBytes.begin(), m_aBytes.begin() + static_cast<std::ptrdiff_t>(nCopy));
        return static_cast<int32_t>(nCopy);
    }
    int32_t Send(const void* p_pData, int32_t p_nLength) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (!m_bOpen) return -1;
        const uint8_t* pBytes = static_cast<const uint8_t*>(p_pData);
        m_aBytes.insert(m_aBytes.end(), pBytes, pBytes + p_nLength);
        m_Changed.notify_all();
        return p_nLength;
    }
    int32_t IsReadable() override { return 0; }
    bool IsWritable() override { return true; }
    int32_t GetMaxPacketSize() override { return 0; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<uint8_t> m_aBytes;
    std::atomic<bool> m_bOpen{true};
};

struct SPair {
    SPair()
    {
        lzo_init();
        Out.Bind(&Pipe);
        In.Bind(&Pipe);
    }
    ~SPair()
    {
        Out.StopAndJoin();
        Pipe.Close();
        In.StopAndJoin();
    }
    CPipeSocket Pipe;
    Network::NetworkBufferOut2 Out;
    Network::NetworkBufferIn In{false};
};

// Reads every ready message; returns the count.
int64_t DrainMessages(Network::NetworkBufferIn& p_rIn, std::vector<uint8_t>& p_rScratch)
{
    int64_t nCount = 0;
    while (!p_rIn.NoMessageReady()) {
        p_rIn.BeginMessage();
        const uint32_t nSize = p_rIn.GetMessageSize();
        p_rScratch.resize(nSize);
        if (nSize) p_rIn.Read(p_rScratch.data(), nSize);
        p_rIn.EndMessage();
        ++nCount;
    }
    return nCount;
}

// Messages of 200 bytes; argument 0: compressible payloads, 1: random ones.
void BM_BufferPairThroughput(benchmark::State& p_rState)
{
    SPair Pair;
    const bool bRandom = p_rState.range(0) != 0;
    constexpr uint32_t kSize = 200;
    constexpr int64_t kPerFrame = 400;
    std::mt19937 Random(3);
    // More distinct payloads than a page holds, so that random ones find no repeats.
    std::vector<std::vector<uint8_t>> aPayloads(1024, std::vector<uint8_t>(kSize));
    for (size_t n = 0; n < aPayloads.size(); ++n)
        for (size_t i = 0; i < kSize; ++i)
            aPayloads[n][i] = bRandom ? static_cast<uint8_t>(Random()) : static_cast<uint8_t>((n + i / 16) & 0xFF);
    std::vector<uint8_t> aScratch;
    int64_t nMessages = 0;
    for (auto _ : p_rState) {
        for (int64_t i = 0; i < kPerFrame; ++i) {
            const std::vector<uint8_t>& rPayload = aPayloads[static_cast<size_t>(i) % aPayloads.size()];
            Pair.Out.BeginMessage();
            Pair.Out.Write(rPayload.data(), kSize);
            Pair.Out.EndMessage();
        }
        int64_t nRead = 0;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (nRead < kPerFrame && std::chrono::steady_clock::now() < Deadline) {
            Pair.Out.Flush();
            nRead += DrainMessages(Pair.In, aScratch);
        }
        nMessages += nRead;
    }
    p_rState.SetItemsProcessed(nMessages);
    p_rState.SetBytesProcessed(nMessages * kSize);
    const Network::SOutputBufferStats Stats = Pair.Out.GetStats();
    p_rState.counters["wire/raw"] = Stats.m_nRawBytes ? static_cast<double>(Stats.m_nSentBytes) / static_cast<double>(Stats.m_nRawBytes) : 0.0;
}
BENCHMARK(BM_BufferPairThroughput)->Arg(0)->Arg(1)->ArgNames({"random"})->UseRealTime();

// Time from the end of one 64-byte message on the main thread to it being
// ready on the input side (two thread hand-overs, compression and CRC).
void BM_BufferThreadLatency(benchmark::State& p_rState)
{
    SPair Pair;
    std::vector<uint8_t> aPayload(64, 5);
    std::vector<uint8_t> aScratch;
    for (auto _ : p_rState) {
        Pair.Out.BeginMessage();
        Pair.Out.Write(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
        Pair.Out.EndMessage();
        Pair.Out.Flush();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Pair.In.NoMessageReady() && std::chrono::steady_clock::now() < Deadline) {
            Pair.Out.Flush();   // the page stays while the thread is still busy with the last one
        }
        DrainMessages(Pair.In, aScratch);
    }
}
BENCHMARK(BM_BufferThreadLatency)->UseRealTime();

}  // namespace
