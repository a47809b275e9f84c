// The level the host plays, told to the joining machine: it arrives with its
// kind, runs the handler there only, and a level or kind out of range is
// refused whole and counted.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/byte_stream.h"
#include "network/level_start_event.h"
#include "support/network_loopback.h"
#include "support/network_memory_stream.h"

namespace
{
// Both machines' events call the same handler and share this list, so its size tells how many of
// them heard the level.
std::vector<std::pair<int32_t, int32_t>> g_aHeard;
void Heard(int32_t p_nLevel, int32_t p_nKind) { g_aHeard.emplace_back(p_nLevel, p_nKind); }

// Writes any number of values with the stream's own packing, so a test can also make a record that
// is too short.
std::vector<uint8_t> Packed(std::initializer_list<int32_t> p_anValues)
{
    CMemoryBufferOut Out;
    for (int32_t n : p_anValues)
        Network::WritePackedInt(&Out, &n);
    return Out.GetBytes();
}
} // namespace

TEST(LevelStartEvent, TheHostsLevelReachesTheJoinerAndBadOnesAreRefused)
{
    // The list is global and would keep its entries if the test ran again in the same process.
    g_aHeard.clear();
    CNetLoopback Net;
    std::unique_ptr<Network::CLevelStartEvent> pHostEvent, pClientEvent;
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHostEvent = std::make_unique<Network::CLevelStartEvent>();
        pHostEvent->Register(Network::kPeerHost);
        pHostEvent->SetHandler(Heard);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pClientEvent = std::make_unique<Network::CLevelStartEvent>();
        pClientEvent->Register(Network::kPeerHost);
        pClientEvent->SetHandler(Heard);
    }
    Network::CLevelStartEvent& HostEvent = *pHostEvent;
    Network::CLevelStartEvent& ClientEvent = *pClientEvent;
    // The slots must match, since the host's message finds the client's event by its index.
    ASSERT_EQ(HostEvent.GetIndex(), ClientEvent.GetIndex());
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        HostEvent.Send(10, 27);
    }
    Net.Steps(3);
    ASSERT_EQ(g_aHeard.size(), 1u); // the joiner only
    EXPECT_EQ(g_aHeard[0], std::make_pair(10, 27));
    EXPECT_EQ(ClientEvent.GetLevel(), 10);

    // Two levels out of range, two kinds out of range beside a good level, and one record that
    // ends before its kind.
    const std::vector<uint8_t> aBad[] = {Packed({-1, 0}), Packed({256, 0}), Packed({10, -3}), Packed({10, 1001}),
                                         Packed({10})};
    Network::CScopedContext Scope(&Net.m_Client);
    for (const std::vector<uint8_t>& a : aBad)
    {
        // Feeds the bytes directly to the reader, without the link.
        CMemoryBufferIn In(a);
        EXPECT_FALSE(ClientEvent.ReadFields(In, 0.0f, false));
    }
    EXPECT_EQ(ClientEvent.GetRefusedCount(), 5);
    // Neither -1 nor 256 has replaced the level that the host sent.
    EXPECT_EQ(ClientEvent.GetLevel(), 10);
    pClientEvent.reset();
    pHostEvent.reset();
}
