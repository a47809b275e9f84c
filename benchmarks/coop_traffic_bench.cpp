// Co-op traffic (tests/support/coop_traffic.h): the bytes each machine puts
// on the wire per second with two players moving and 30 NPCs in view
// replicated by the host. The argument is the game's send interval in
// milliseconds: 50 is the floor its adaptive interval settles on, 250 where
// it starts. Goal: at most 8 KB/s per peer on the wire. The host's written
// bytes are also counted by the class of the object each message carries.
#include <benchmark/benchmark.h>

#include "support/coop_traffic.h"

namespace
{
void BM_CoopTraffic(benchmark::State& p_rState)
{
    QelbrinTest::SCoopTraffic r;
    {
        QelbrinTest::CCoopTrafficRun Run(static_cast<int32_t>(p_rState.range(0)));
        for (auto _ : p_rState)
            Run.Frame();
        r = Run.Result();
    }
    p_rState.counters["host_written_bytes_per_second"] = r.m_fHostWritten;
    p_rState.counters["client_written_bytes_per_second"] = r.m_fClientWritten;
    p_rState.counters["host_wire_bytes_per_second"] = r.m_fHostWire;
    p_rState.counters["client_wire_bytes_per_second"] = r.m_fClientWire;
    p_rState.counters["peer_bytes_per_second"] = r.PeerWire();
    p_rState.counters["replica_refused"] = static_cast<double>(r.m_nReplicaRefused);
    // What the host's bytes are made of, by the class of the object
    // written (the table prints the shares).
    for (const auto& [sClass, fBytes] : r.m_aHostWrittenByClass)
        p_rState.counters["host_written_by_" + sClass] = fBytes;
    p_rState.SetItemsProcessed(p_rState.iterations());
}
BENCHMARK(BM_CoopTraffic)->Arg(50)->Arg(250)->Iterations(600);
} // namespace
