// Replicated field updates through the loopback streams: a host and a client
// context in one process, each object changing every frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "network/loopback_buffer.h"
#include "network/network_object.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/wire_io.h"
#include "platform/log.h"

namespace {

// Runs a host and a client network context side by side, joined by a loopback link, and counts the
// object updates that reach the client. SBenchPair creates matching objects in both contexts, and
// its Frame changes the host's objects, updates the host and then updates the client. One
// benchmark has no byte limit and walks the objects on every frame; the other keeps a byte budget
// and a walk interval. Time is simulated: this function reports 1/60 s per frame, however long the
// frame really takes.
float BenchFrameTime()
{
    return 1.0f / 60.0f;
}

// A position and a heading, changed every frame.
class CBenchObject : public Network::NetworkObject {
public:
    explicit CBenchObject(int32_t p_nChannel) : NetworkObject(true, Network::kPeerHost), m_nChannel(p_nChannel) {}

    int32_t GetChannel() override { return m_nChannel; }
    // Always true, so no object is passed over for having nothing new.
    bool HasDataToSend() override { return true; }
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "CBenchObject"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float, bool) override
    {
        // Read into a local array first. When the stream runs out, the object keeps its old values
        // and the update is not counted.
        float afValues[4];
        for (float& rValue : afValues)
            if (!Network::WireReadF32(p_rStream, &rValue)) return false;
        for (int i = 0; i < 4; ++i) m_afValues[i] = afValues[i];
        ++m_nReads;
        return true;
    }
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool) override
    {
        // Four values in the order ReadFields takes them. Both must change together.
        for (float fValue : m_afValues) Network::WireWriteF32(p_rStream, fValue);
    }

    int32_t m_nChannel;
    float m_afValues[4] = {};
    // Updates applied in full. Received adds these up over the client's objects.
    int64_t m_nReads = 0;
};

// The two contexts, the link and both sets of objects. The contexts are declared first, so they
// outlive the objects registered with them.
struct SBenchPair {
    explicit SBenchPair(int p_nObjects, int32_t p_nChannel, int32_t p_nRate)
    {
        for (Network::CNetworkContext* pContext : {&m_Host, &m_Client}) {
            // Makes this context the current one for the calls below. The objects must be created
            // inside the scope too, so that they belong to it.
            Network::CScopedContext Scope(pContext);
            Network::SNetworkHooks Hooks;
            Hooks.m_pfnGetFrameTime = &BenchFrameTime;
            Network::SetNetworkHooks(Hooks);
            Network::Start(2);
            Network::SetReadWriteEnabled(true, true);
            // No wait between walks, so each frame sends. The budgeted benchmark raises this after
            // construction.
            Network::SetUpdateDelta(0.0f);
            Network::SetMaxBytesPerSecond(p_nRate);
            std::vector<std::unique_ptr<CBenchObject>>& rObjects = pContext == &m_Host ? m_apHost : m_apClient;
            // Same number, channel and order on both sides, so each host object has its
            // counterpart on the client.
            for (int i = 0; i < p_nObjects; ++i) rObjects.push_back(std::make_unique<CBenchObject>(p_nChannel));
            Network::SetAllObjectsSynchronised();
        }
        m_Link.Connect(m_Host, m_Client);
    }
    ~SBenchPair()
    {
        // The link is cut first, so nothing can arrive for an object that is being destroyed.
        m_Link.Disconnect();
        m_apHost.clear();
        m_apClient.clear();
    }

    void Frame()
    {
        for (auto& pObject : m_apHost) pObject->m_afValues[0] += 1.0f;
        // The host goes first, so the client can apply in this frame what the host has just
        // written.
        Network::Update(m_Host, true);
        Network::Update(m_Client, true);
    }

    int64_t Received() const
    {
        int64_t nTotal = 0;
        for (const auto& pObject : m_apClient) nTotal += pObject->m_nReads;
        return nTotal;
    }

    Network::CNetworkContext m_Host;
    Network::CNetworkContext m_Client;
    Network::CLoopbackLink m_Link;
    std::vector<std::unique_ptr<CBenchObject>> m_apHost;
    std::vector<std::unique_ptr<CBenchObject>> m_apClient;
};

// Every object is written and applied once per frame (no byte limit).
void BM_ReplicationFrame(benchmark::State& p_rState)
{
    const int nObjects = static_cast<int>(p_rState.range(0));
    const int32_t nChannel = static_cast<int32_t>(p_rState.range(1));
    SBenchPair Pair(nObjects, nChannel, 0);
    uint64_t nBytes = 0;
    for (auto _ : p_rState) {
        Pair.Frame();
        nBytes += static_cast<uint64_t>(Pair.m_Host.m_Clock.m_anBytesWritten[static_cast<size_t>(nChannel)]);
    }
    // Counted where updates are applied, not where they are sent, so a lost or cut update does not
    // raise the rate.
    const int64_t nUpdates = Pair.Received();
    p_rState.counters["updates_per_s"] = benchmark::Counter(static_cast<double>(nUpdates), benchmark::Counter::kIsRate);
    p_rState.counters["wire_bytes_per_update"] =
        nUpdates > 0 ? static_cast<double>(nBytes) / static_cast<double>(nUpdates) : 0.0;
    p_rState.SetItemsProcessed(nUpdates);
}
BENCHMARK(BM_ReplicationFrame)
    ->ArgNames({"objects", "channel"})
    ->Args({1, 1})
    ->Args({64, 1})
    ->Args({512, 1})
    ->Args({512, 0});

// The default budget (65536 B/s, a walk every 0.05 s): what reaches the
// client per simulated second.
void BM_BudgetedReplication(benchmark::State& p_rState)
{
    // Only the rate is passed in. The constructor leaves the delta at 0, so it is set afterwards,
    // once in each context.
    SBenchPair Pair(static_cast<int>(p_rState.range(0)), 1, 65536);
    {
        Network::CScopedContext Scope(&Pair.m_Host);
        Network::SetUpdateDelta(0.05f);
    }
    {
        Network::CScopedContext Scope(&Pair.m_Client);
        Network::SetUpdateDelta(0.05f);
    }
    // The empty hook takes these messages, so printing them does not slow the timed loop. It is
    // removed again below.
    SetDebugOutputHook([](const char*) {});   // the walk reports each cut
    int64_t nFrames = 0;
    for (auto _ : p_rState) {
        Pair.Frame();
        ++nFrames;
    }
    SetDebugOutputHook(nullptr);
    // Simulated seconds, using the same 60 frames a second as BenchFrameTime: 600 frames count as
    // 10 s, whatever the real time was.
    const double fSeconds = static_cast<double>(nFrames) / 60.0;
    p_rState.counters["updates_per_sim_s"] = fSeconds > 0 ? static_cast<double>(Pair.Received()) / fSeconds : 0.0;
    p_rState.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(nFrames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BudgetedReplication)->ArgNames({"objects"})->Arg(512);

}  // namespace
