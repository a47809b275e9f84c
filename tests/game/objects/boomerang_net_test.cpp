// Boomerangs between two machines (two network peers in one process): a
// throw on either machine starts the flight on both with one flight id, and
// both machines fly the same curve out to the turning point and back to the
// thrower's hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/objects/boomerang_manager.h"
#include "game/objects/level_object_factory.h"
#include "network/network_context.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Frame time for the whole flight: 200 frames of 1/30 s give the loop below about 6.7 s to finish
// a throw.
constexpr float kStep = 1.0f / 30.0f;

// Scans the flight slots from 0 upwards and returns the lowest one in flight, or -1 when there is
// none. Callers must check for -1 before passing the result to GetFlight.
int32_t FirstFlying(const CBoomerangManager& p_rManager)
{
    for (int32_t i = 0; i < kBoomerangFlightCount; ++i)
        if (p_rManager.GetFlight(i).IsFlying())
            return i;
    return -1;
}
} // namespace

TEST(BoomerangTwoPeers, AThrowOnEitherMachineFliesTheSameCurveOnBoth)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 1}));
    ASSERT_EQ(Level.GetGame(0)->GetCategory(), e_CategoryPlayer);

    CTwoPeers Peers;
    std::unique_ptr<CBoomerangManager> pHost, pClient;
    {
        // Each manager is built, called and destroyed with its own peer's context in scope,
        // because both peers share one process.
        Network::CScopedContext Scope(&Peers.Host());
        pHost = std::make_unique<CBoomerangManager>();
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient = std::make_unique<CBoomerangManager>();
    }
    ASSERT_EQ(pHost->GetInstanceRef(), pClient->GetInstanceRef());

    // The host throws first, then the client, on the same two managers, so the first flight has to
    // be over before the second pass starts.
    for (const bool bFromClient : {false, true})
    {
        {
            Network::CScopedContext Scope(bFromClient ? &Peers.Client() : &Peers.Host());
            CBoomerangManager& rThrower = bFromClient ? *pClient : *pHost;
            ASSERT_TRUE(rThrower.Throw({0, 100, 0}, {1, 0, 0}, nullptr, {600, 100, 300}, -1, 0, 0));
        }
        // The throw needs network steps to reach the other peer. Slots are then looked up
        // separately on each side, since only the flight id has to match, not the slot index.
        Peers.Step(4);
        const int32_t nHost = FirstFlying(*pHost), nClient = FirstFlying(*pClient);
        ASSERT_GE(nHost, 0) << bFromClient;
        ASSERT_GE(nClient, 0) << bFromClient;
        const int32_t nId = pHost->GetFlight(nHost).m_nFlightId;
        EXPECT_EQ(pClient->GetFlight(nClient).m_nFlightId, nId);
        EXPECT_EQ(nId >= kBoomerangClientFlightBase, bFromClient) << "a client's ids never meet the host's";

        // Both machines fly it frame by frame: the same point each frame,
        // through the turn and back to the hand.
        std::vector<int32_t> anStates = {e_BoomerangOutbound};
        SVector3 vAtTurn = {0, 0, 0};
        for (int32_t i = 0; i < 200 && pHost->GetFlight(nHost).m_nState != e_BoomerangFree; ++i)
        {
            // The level clock advances once for both managers. The peers are not stepped in this
            // loop, so the matching curve comes from each machine's own calculation.
            Level.Frame(kStep);
            {
                Network::CScopedContext Scope(&Peers.Host());
                pHost->UpdateFlights();
            }
            {
                Network::CScopedContext Scope(&Peers.Client());
                pClient->UpdateFlights();
            }
            const SBoomerangFlight& h = pHost->GetFlight(nHost);
            const SBoomerangFlight& c = pClient->GetFlight(nClient);
            ASSERT_EQ(h.m_nState, c.m_nState) << "frame " << i;
            // Compared without tolerance: a difference in the last bit on any axis fails at that
            // frame.
            ASSERT_TRUE(h.m_vPos.x == c.m_vPos.x && h.m_vPos.y == c.m_vPos.y && h.m_vPos.z == c.m_vPos.z)
                << "frame " << i;
            // Only changes of state are recorded. The list already starts with the outbound state,
            // so the first frame does not add it twice.
            if (h.m_nState != anStates.back())
            {
                anStates.push_back(h.m_nState);
                if (h.m_nState == e_BoomerangTurning)
                    vAtTurn = h.m_vPos;
            }
        }
        // The closing 0 is the free state that ends the loop. A flight still going after 200
        // frames lacks it and fails here instead of hanging.
        EXPECT_EQ(anStates, (std::vector<int32_t>{1, 2, 3, 4, 5, 0})) << bFromClient;
        EXPECT_NEAR(vAtTurn.x, 600.0f, 1e-3f);
        EXPECT_NEAR(vAtTurn.z, 300.0f, 1e-3f);
        EXPECT_FALSE(pHost->IsAnyInFlight());
        EXPECT_FALSE(pClient->IsAnyInFlight());
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient.reset();
    }
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost.reset();
    }
}
