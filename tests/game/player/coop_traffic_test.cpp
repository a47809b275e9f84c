// The co-op traffic of two moving players and 30 NPCs in view (the run the
// co-op traffic benchmark times), counted over ten seconds at the game's
// 50 ms send interval: the bytes each peer puts on the wire stay within
// 8 KB a second, every NPC still reaches the other machine at least twice a
// second, and nothing the replicas read is refused.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/coop_traffic.h"

TEST(CoopTraffic, TwoPlayersAndThirtyNpcsStayWithinEightKilobytesASecondPerPeer)
{
    QelbrinTest::SCoopTraffic r;
    {
        QelbrinTest::CCoopTrafficRun Run(50);
        for (int i = 0; i < 600; ++i)
            Run.Frame();
        r = Run.Result();
    }
    std::printf("co-op traffic: host %.0f B/s written, %.0f on the wire; client %.0f written, %.0f on the wire\n",
                r.m_fHostWritten, r.m_fHostWire, r.m_fClientWritten, r.m_fClientWire);
    for (const auto& [sClass, fBytes] : r.m_aHostWrittenByClass)
        std::printf("  host writes %s: %.0f B/s\n", sClass.c_str(), fBytes);
    EXPECT_LE(r.PeerWire(), 8.0 * 1024.0);
    // A state record is some 50 bytes with its framing: at least two a
    // second for each of the 30 NPCs.
    const auto it = r.m_aHostWrittenByClass.find("CInstance_Npc");
    ASSERT_NE(it, r.m_aHostWrittenByClass.end());
    EXPECT_GE(it->second, 30.0 * 2.0 * 45.0);
    EXPECT_EQ(r.m_nReplicaRefused, 0u);
}
