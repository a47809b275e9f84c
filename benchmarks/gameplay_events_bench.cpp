// Gameplay events: how fast the hit and launch messages are encoded and
// decoded, and the bytes on the wire while 30 projectiles are kept in
// flight between a host and a client.
#include <benchmark/benchmark.h>

#include <memory>

#include "script/gameplay/bullet_network.h"
#include "network/hit_events.h"
#include "network/loopback_buffer.h"
#include "network/network_update.h"
#include "support/gameplay_event_fakes.h"
#include "support/network_memory_stream.h"

namespace {

// A character hit written by one event and read back by another.
void BM_HitEventEncodeDecode(benchmark::State& p_rState)
{
    Network::CNetworkContext Context;
    Network::CScopedContext Scope(&Context);
    Network::NewHitEvent Writer;
    Network::NewHitEvent Reader;
    Writer.m_nTarget = 12;
    Writer.m_Record.m_nAttacker = 3;
    Writer.m_Record.m_anValue[2] = 4000;
    int64_t nBytes = 0;
    for (auto _ : p_rState) {
        CMemoryBufferOut Out;
        Writer.WriteFields(Out, false);
        CMemoryBufferIn In(Out.GetBytes());
        benchmark::DoNotOptimize(Reader.ReadFields(In, 0.0f, false));
        nBytes += static_cast<int64_t>(Out.GetBytes().size());
    }
    p_rState.SetItemsProcessed(p_rState.iterations());
    p_rState.SetBytesProcessed(nBytes);
    Network::DestroyHitEvents();
}
BENCHMARK(BM_HitEventEncodeDecode);

// The 75-byte launch payload packed and unpacked.
void BM_LaunchMessageEncodeDecode(benchmark::State& p_rState)
{
    SBulletLaunchMsg Out;
    Out.m_nExtraPellets = 5;
    Out.m_afVelocity[0] = 3000.0f;
    SBulletLaunchMsg In;
    uint8_t aBytes[128];
    for (auto _ : p_rState) {
        const int32_t nSize = Out.Pack(aBytes, sizeof(aBytes));
        benchmark::DoNotOptimize(In.Unpack(aBytes, static_cast<uint32_t>(nSize)));
    }
    p_rState.SetItemsProcessed(p_rState.iterations());
}
BENCHMARK(BM_LaunchMessageEncodeDecode);

// 30 projectiles kept in flight (each lives 0.5 s, so 60 launches a second):
// the host's wire bytes per simulated second, and frames per second of the
// two managers' flights.
void BM_ThirtyProjectilesInFlight(benchmark::State& p_rState)
{
    CGameplayPair Pair;
    CFakeBulletWorld HostWorld(1), ClientWorld(2);
    for (CFakeBulletWorld* p : {&HostWorld, &ClientWorld}) {
        p->AddItem(3, 0.0f, 4.0f);
        p->AddItem(14, 20.0f);
    }
    std::unique_ptr<CBulletNetworkManager> pHost, pClient;
    Pair.OnHost([&] { pHost = std::make_unique<CBulletNetworkManager>(&HostWorld); });
    Pair.OnClient([&] { pClient = std::make_unique<CBulletNetworkManager>(&ClientWorld); });
    SBulletLaunch Launch;
    Launch.m_vVelocity = {3000.0f, 0.0f, 0.0f};
    Launch.m_vVisualVelocity = Launch.m_vVelocity;
    Launch.m_fLifetime = 0.5f;
    Launch.m_nWeapon = 0;
    Launch.m_nAmmo = 1;
    int64_t nFrames = 0;
    uint64_t nBytes = 0;
    for (auto _ : p_rState) {
        Pair.OnHost([&] {
            while (pHost->GetCount() < 30) pHost->Launch(Launch, 0);
        });
        // What the host's frame put on the reliable stream (framing
        // included), read by the client in its own frame.
        Network::Update(Pair.m_Net.m_Host, true);
        nBytes += Pair.m_Net.m_Link.GetPipe(Network::kPeerHost, 0).Available();
        Network::Update(Pair.m_Net.m_Client, true);
        pHost->UpdateAll();
        pClient->UpdateAll();
        ++nFrames;
    }
    const double fSeconds = static_cast<double>(nFrames) * CNetLoopback::kFrameTime;
    p_rState.counters["wire_bytes_per_game_second"] = fSeconds > 0.0 ? static_cast<double>(nBytes) / fSeconds : 0.0;
    p_rState.counters["client_in_flight"] = static_cast<double>(pClient->GetCount());
    p_rState.SetItemsProcessed(nFrames);
    Pair.OnHost([&] { pHost.reset(); CNetworkInstance::ClearRegistry(); ::DestroyInstanceEvent(); });
    Pair.OnClient([&] { pClient.reset(); CNetworkInstance::ClearRegistry(); ::DestroyInstanceEvent(); });
}
BENCHMARK(BM_ThirtyProjectilesInFlight);

}  // namespace
