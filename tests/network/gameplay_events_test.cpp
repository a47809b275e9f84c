// Gameplay traffic between a host and a client: projectiles, host-decided
// hits, control takeover, thrown items and the small events, each checked
// on both machines and against what a peer may not send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "script/gameplay/bullet_network.h"
#include "network/hit_events.h"
#include "network/network_instance.h"
#include "network/object_manager.h"
#include "network/perso_control.h"
#include "script/gameplay/thrown_items.h"
#include "network/wire_io.h"
#include "script/item_wear_counter.h"
#include "support/gameplay_event_fakes.h"
#include "support/network_memory_stream.h"

using namespace Network;

namespace {

// Fills a record with values that differ from one another, so a field lost or swapped on the way
// shows up when the whole record is compared. The loop gives 100, 201, 302, 403 and 504; the third
// is then replaced.
SCharacterHitRecord MakeHit(int32_t p_nAttacker)
{
    SCharacterHitRecord Record;
    Record.m_nAttacker = p_nAttacker;
    Record.m_afA[0] = 1.5f;
    Record.m_afB[2] = -2.0f;
    for (int i = 0; i < 5; ++i) Record.m_anValue[i] = 100 * (i + 1) + i;
    // The value is negative and too large for 16 bits, so a packing that lost the sign or the
    // upper bits would change it.
    Record.m_anValue[2] = -70000;   // packed on the wire
    return Record;
}

// Pushes a forged message from the client into the host's input.
void ForgeFromClient(CGameplayPair& p_rPair, int32_t p_nIndex, const std::vector<uint8_t>& p_aFields, uint8_t p_nSequence = 1)
{
    // The bytes go straight into the pipe the host reads for kPeerClient, so none of the client's
    // own sending code runs and the host's checks stand alone. Tests that push several messages
    // give each a new sequence number.
    const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(p_nIndex), kPeerClient, 0.0f, 0, p_nSequence, p_aFields);
    p_rPair.m_Net.m_Link.GetPipe(kPeerClient, 0).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
}

// Joins the parts in the order given, which is how the tests below put together the field bytes of
// a message or replace one field in the middle of a good one.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> p_aParts)
{
    std::vector<uint8_t> a;
    for (const auto& r : p_aParts) a.insert(a.end(), r.begin(), r.end());
    return a;
}

}  // namespace

// --- Hits ------------------------------------------------------------------------------

TEST(HitEvents, AClientHitOnAHostNpcIsRequestedAndAppliedOnceOnBothSides)
{
    // The hit makes a round trip: OnImpact on the client only sends a request, the host applies it
    // and broadcasts, and the client applies the broadcast. Three steps are enough for both legs.
    CGameplayPair Pair;
    CFakeHitCharacter HostNpc(5), ClientNpc(5);
    Pair.m_HostWorld.m_aCharacters[5] = &HostNpc;
    Pair.m_ClientWorld.m_aCharacters[5] = &ClientNpc;
    for (CFakeHitWorld* p : {&Pair.m_HostWorld, &Pair.m_ClientWorld}) p->m_aKinds[7] = 2;   // the client's player

    const SCharacterHitRecord Hit = MakeHit(7);
    Pair.OnClient([&] { ClientNpc.OnImpact(Hit); });
    Pair.OnClient([&] { EXPECT_EQ(GetHitEvents().m_RequestHit.m_nSentCount, 1); });
    EXPECT_EQ(ClientNpc.m_nApplied, 0);   // not before the host decides
    Pair.m_Net.Steps(3);
    EXPECT_EQ(HostNpc.m_nApplied, 1);
    EXPECT_EQ(ClientNpc.m_nApplied, 1);
    EXPECT_EQ(HostNpc.m_Last, Hit);
    EXPECT_EQ(ClientNpc.m_Last, Hit);
    // Three more steps give a repeated request or broadcast time to arrive; the counts have to
    // stay at one.
    Pair.m_Net.Steps(3);
    EXPECT_EQ(HostNpc.m_nApplied, 1);
    EXPECT_EQ(ClientNpc.m_nApplied, 1);
    EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped + Pair.m_Net.m_Client.m_Drops.m_nDropped, 0u);
}

// Runs the same hit through OnImpact under four combinations of machine and kind. Offline it
// applies at once. The host broadcasts a hit by an NPC but does nothing for one by the client's
// player, which has to come as that client's request. A client stays silent about NPC hits.
TEST(HitEvents, TheGateByMachineAndAttacker)
{
    struct SCase {
        const char* m_pszName;
        bool m_bOffline;
        bool m_bOnClient;
        int32_t m_nAttackerKind;
        int32_t m_nHostApplied;
        int32_t m_nClientApplied;
    };
    const SCase aCases[] = {
        {"offline applies once", true, false, 2, 1, 0},
        {"host, client player's hit not forwarded: nothing", false, false, 2, 0, 0},
        {"host, NPC attacker: broadcast", false, false, 20, 1, 1},
        {"client, NPC attacker: nothing until the host says", false, true, 20, 0, 0},
    };
    for (const SCase& r : aCases) {
        SCOPED_TRACE(r.m_pszName);
        // Offline there is no second machine, so this case sets up its own context, world and
        // events and leaves m_nClientApplied unused. No network step is run: the hit has to be
        // applied inside OnImpact itself.
        if (r.m_bOffline) {
            CNetworkContext Offline;
            CScopedContext Scope(&Offline);
            CFakeHitWorld World;
            CFakeHitCharacter Npc(5);
            World.m_aCharacters[5] = &Npc;
            World.m_aKinds[7] = r.m_nAttackerKind;
            RegisterHitEvents(kPeerHost, kPeerClient);
            SetHitWorld(&World);
            Npc.OnImpact(MakeHit(7));
            EXPECT_EQ(Npc.m_nApplied, r.m_nHostApplied);
            // The events are destroyed while Scope still makes the offline context current, before
            // the locals they refer to go away.
            DestroyHitEvents();
            continue;
        }
        CGameplayPair Pair;
        CFakeHitCharacter HostNpc(5), ClientNpc(5);
        Pair.m_HostWorld.m_aCharacters[5] = &HostNpc;
        Pair.m_ClientWorld.m_aCharacters[5] = &ClientNpc;
        Pair.m_HostWorld.m_aKinds[7] = Pair.m_ClientWorld.m_aKinds[7] = r.m_nAttackerKind;
        if (r.m_bOnClient)
            Pair.OnClient([&] { ClientNpc.OnImpact(MakeHit(7)); });
        else
            Pair.OnHost([&] { HostNpc.OnImpact(MakeHit(7)); });
        // The same number of steps carries a full request and broadcast in the test above, so a
        // zero here means that nothing was sent, not that it is still on its way.
        Pair.m_Net.Steps(3);
        EXPECT_EQ(HostNpc.m_nApplied, r.m_nHostApplied);
        EXPECT_EQ(ClientNpc.m_nApplied, r.m_nClientApplied);
    }
}

// A client's physics hit used to be read by the host and dropped, so it took
// effect on neither machine.
TEST(HitEvents, AClientPhysicsHitIsAppliedByTheHostOnBothMachines)
{
    CGameplayPair Pair;
    CFakePhysicsObject HostCrate(9), ClientCrate(9);
    Pair.m_HostWorld.m_aPhysics[9] = &HostCrate;
    Pair.m_ClientWorld.m_aPhysics[9] = &ClientCrate;
    Pair.m_HostWorld.m_aKinds[7] = Pair.m_ClientWorld.m_aKinds[7] = 2;
    SPhysicHitRecord Hit;
    Hit.m_nAttacker = 7;
    Hit.m_aBody[0] = 0x5A;
    // One application on each machine rules out two errors at once: a hit that gets lost, and a
    // client that applies its own hit and then the host's broadcast as well.
    Pair.OnClient([&] { ClientCrate.OnPhysicHit(Hit); });
    Pair.m_Net.Steps(3);
    EXPECT_EQ(HostCrate.m_nApplied, 1);
    EXPECT_EQ(ClientCrate.m_nApplied, 1);
}

// Each case changes one thing about a good request, and the host has to drop it, count it once and
// leave the NPC alone. Sending the unchanged request at the end shows that the refusals came from
// the changes and not from the template.
TEST(HitEvents, WhatAClientMayNotSendIsRefusedAndCounted)
{
    CGameplayPair Pair;
    CFakeHitCharacter HostNpc(5);
    Pair.m_HostWorld.m_aCharacters[5] = &HostNpc;
    Pair.m_HostWorld.m_aKinds[7] = 2;   // the client's player
    int32_t nBroadcast = -1, nRequest = -1;
    // The indexes are read from the registered events rather than written as numbers, so the
    // messages built below reach the right event whatever the registration order.
    Pair.OnHost([&] {
        nBroadcast = GetHitEvents().m_NewHit.GetIndex();
        nRequest = GetHitEvents().m_RequestHit.GetIndex();
    });
    // The target id is at offset 0, the attacker id at 4, a zero word at 8 and 24 bytes of vectors
    // at 12 to 35; two single bytes and two words follow, 46 bytes in all. The cases below cut and
    // splice at these offsets, so a change of layout has to be carried over to them.
    const std::vector<uint8_t> aGood = Concat({LeBytes(5), LeBytes(7), LeBytes(0), std::vector<uint8_t>(24, 0),
                                               {0x00}, {0x00}, LeBytes(0), LeBytes(0)});
    struct SCase {
        const char* m_pszName;
        int32_t m_nIndex;
        std::vector<uint8_t> m_aFields;
    };
    // The short request ends at byte 10, inside the word at offset 8. 0x01000000 is the first
    // value that needs a 25th bit, 0xFFFFFFFE reads as -2, and 0x7FC00000 is a NaN put in place of
    // the four bytes at offset 12. Id 6 is in range but has no character in the host's world.
    const std::vector<SCase> aCases = {
        {"a broadcast written by the client", nBroadcast, aGood},
        {"a request cut short", nRequest, std::vector<uint8_t>(aGood.begin(), aGood.begin() + 10)},
        {"a target id beyond 24 bits", nRequest, Concat({LeBytes(0x01000000), std::vector<uint8_t>(aGood.begin() + 4, aGood.end())})},
        {"an attacker id below -1", nRequest, Concat({LeBytes(5), LeBytes(0xFFFFFFFEu), std::vector<uint8_t>(aGood.begin() + 8, aGood.end())})},
        {"a vector that is not a number", nRequest, Concat({std::vector<uint8_t>(aGood.begin(), aGood.begin() + 12), LeBytes(0x7FC00000u),
                                                             std::vector<uint8_t>(aGood.begin() + 16, aGood.end())})},
        {"a target this machine does not have", nRequest, Concat({LeBytes(6), std::vector<uint8_t>(aGood.begin() + 4, aGood.end())})},
    };
    uint8_t nSequence = 1;
    uint32_t nExpected = 0;
    for (const SCase& r : aCases) {
        SCOPED_TRACE(r.m_pszName);
        ForgeFromClient(Pair, r.m_nIndex, r.m_aFields, nSequence++);
        Pair.m_Net.Steps(2);
        // The drop counter runs on through the cases, so it has to grow by exactly one each time;
        // the host's last reason is printed when it does not.
        EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped, ++nExpected) << Pair.m_Net.m_Host.m_Drops.m_szLastReason;
        EXPECT_EQ(HostNpc.m_nApplied, 0);
    }
    // The well-formed request is taken.
    ForgeFromClient(Pair, nRequest, aGood, nSequence++);
    Pair.m_Net.Steps(2);
    EXPECT_EQ(HostNpc.m_nApplied, 1);
    EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped, nExpected);
}

// The host decides hits: a client may ask only for the hits of its own
// player character, never in the name of another attacker.
TEST(HitEvents, ARequestInAnotherAttackersNameIsRefusedAndCounted)
{
    struct SCase {
        const char* m_pszName;
        int32_t m_nAttacker;
        bool m_bPhysics;
        int32_t m_nApplied;
    };
    // The last column holds for both machines: a request is either applied once on each or not at
    // all. Only id 7, the client's own player, gets through, for character and physics hits alike.
    const SCase aCases[] = {
        {"an NPC as attacker", 5, false, 0},
        {"the host's player as attacker", 3, false, 0},
        {"no attacker", -1, false, 0},
        {"the client's own player", 7, false, 1},
        {"a physics hit by an NPC", 5, true, 0},
        {"a physics hit by the client's player", 7, true, 1},
    };
    for (const SCase& r : aCases) {
        SCOPED_TRACE(r.m_pszName);
        CGameplayPair Pair;
        CFakeHitCharacter HostPlayer(3), ClientPlayer(3);
        CFakePhysicsObject HostCrate(9), ClientCrate(9);
        // Both worlds get the same kinds, but the host's decide, since it judges the request. Kind
        // 1 stands for the host's player and 2 for the client's; 20 is an NPC.
        for (CFakeHitWorld* p : {&Pair.m_HostWorld, &Pair.m_ClientWorld}) {
            p->m_aKinds[3] = 1;   // the host's player
            p->m_aKinds[5] = 20;  // an NPC
            p->m_aKinds[7] = 2;   // the client's player
        }
        Pair.m_HostWorld.m_aCharacters[3] = &HostPlayer;
        Pair.m_ClientWorld.m_aCharacters[3] = &ClientPlayer;
        Pair.m_HostWorld.m_aPhysics[9] = &HostCrate;
        Pair.m_ClientWorld.m_aPhysics[9] = &ClientCrate;
        SCharacterHitRecord Hit = MakeHit(r.m_nAttacker);
        // A very large value that still fits 32 bits. The request of the client's own player is
        // applied with it too, so it is the named attacker that decides these cases and not the
        // size of the hit.
        Hit.m_anValue[0] = 2000000000;
        SPhysicHitRecord PhysicHit;
        PhysicHit.m_nAttacker = r.m_nAttacker;
        // Sent the way a client could, whatever its own gate would do.
        Pair.OnClient([&] {
            if (r.m_bPhysics)
                GetHitEvents().m_RequestPhysicHit.Send(9, PhysicHit);
            else
                GetHitEvents().m_RequestHit.Send(3, Hit);
        });
        Pair.m_Net.Steps(3);
        // A physics case is aimed at the crate with id 9 and the others at character 3, so the
        // count is read from whichever object was the target.
        const int32_t nHostApplied = r.m_bPhysics ? HostCrate.m_nApplied : HostPlayer.m_nApplied;
        const int32_t nClientApplied = r.m_bPhysics ? ClientCrate.m_nApplied : ClientPlayer.m_nApplied;
        EXPECT_EQ(nHostApplied, r.m_nApplied);
        EXPECT_EQ(nClientApplied, r.m_nApplied);
        int32_t nRefused = 0;
        Pair.OnHost([&] {
            nRefused = r.m_bPhysics ? GetHitEvents().m_RequestPhysicHit.m_nRefusedCount
                                    : GetHitEvents().m_RequestHit.m_nRefusedCount;
        });
        // m_nApplied is 0 or 1, so one minus it is the number of refusals expected: 1 for a
        // request turned down, 0 for one taken. The event's own counter and the host's drop
        // counter have to agree on it.
        EXPECT_EQ(nRefused, 1 - r.m_nApplied);
        EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped, static_cast<uint32_t>(1 - r.m_nApplied));
    }
}

// --- Control takeover ---------------------------------------------------------------------

namespace {

// Holds one control object per machine, each created and destroyed with its own machine's context
// current, because the events inside it belong to that context. The destructor resets them by
// hand: left to the members' own destruction, they would go while neither context had been made
// current.
struct SControlPair {
    CGameplayPair m_Pair;
    std::unique_ptr<CFakeControl> m_pHost;
    std::unique_ptr<CFakeControl> m_pClient;
    SControlPair()
    {
        m_Pair.OnHost([&] { m_pHost = std::make_unique<CFakeControl>(); });
        m_Pair.OnClient([&] { m_pClient = std::make_unique<CFakeControl>(); });
    }
    ~SControlPair()
    {
        m_Pair.OnHost([&] { m_pHost.reset(); });
        m_Pair.OnClient([&] { m_pClient.reset(); });
    }
};

}  // namespace

TEST(PersoControl, AClientRequestIsGrantedByTheHostWithThePlayerIndexEchoed)
{
    SControlPair Controls;
    // The first call sends a request and sets the pending flag; the second finds the flag set and
    // sends nothing, so the sent count stays at 1.
    Controls.m_Pair.OnClient([&] {
        Controls.m_pClient->TakeControl(7, 1);
        Controls.m_pClient->TakeControl(7, 1);   // asked twice before the answer: one request
    });
    EXPECT_EQ(Controls.m_pClient->m_RequestEvent.m_nSentCount, 1);
    EXPECT_EQ(Controls.m_pClient->m_RequestEvent.m_bRequestPending, 1);
    // The client does not take control on its own: activation waits for the host's grant, which
    // arrives during the steps below.
    EXPECT_EQ(Controls.m_pClient->m_nActivated, 0);
    Controls.m_Pair.m_Net.Steps(3);
    EXPECT_EQ(Controls.m_pHost->m_nActivated, 1);
    EXPECT_EQ(Controls.m_pClient->m_nActivated, 1);
    // The host saw only the request, so the player index and user it activates with come from
    // there, and the grant carries them back. Player 1 differs from a default of 0, which makes a
    // lost index visible.
    EXPECT_EQ(Controls.m_pHost->m_nLastPlayer, 1);
    EXPECT_EQ(Controls.m_pClient->m_nLastPlayer, 1);
    EXPECT_EQ(Controls.m_pClient->m_nLastUser, 7);
    // The grant also clears the pending flag, which would otherwise hold back the client's next
    // request.
    EXPECT_EQ(Controls.m_pClient->m_RequestEvent.m_bRequestPending, 0);
}

TEST(PersoControl, ARefusalClearsThePendingFlagAndTakesNothing)
{
    SControlPair Controls;
    // The host's control is told to refuse; the client knows nothing of it and sends its request
    // as usual.
    Controls.m_pHost->m_bAllow = false;
    Controls.m_Pair.OnClient([&] { Controls.m_pClient->TakeControl(7, 1); });
    Controls.m_Pair.m_Net.Steps(3);
    // A refusal has to be answered too. Were the request just dropped, the flag would stay set and
    // the client could not ask again.
    EXPECT_EQ(Controls.m_pClient->m_RequestEvent.m_bRequestPending, 0);
    EXPECT_EQ(Controls.m_pHost->m_nActivated + Controls.m_pClient->m_nActivated, 0);
    // An index of -1 shows that the host never filled in a grant for a player.
    EXPECT_EQ(Controls.m_pHost->m_ActivateEvent.m_nPlayerIndex, -1);
}

TEST(PersoControl, OfflineARequestActivatesAtOnce)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CFakeControl Control;
    // No step follows: with no host to ask, Send has to activate before it returns, and it still
    // counts as one sent request.
    Control.m_RequestEvent.Send(3, 0);
    EXPECT_EQ(Control.m_nActivated, 1);
    EXPECT_EQ(Control.m_RequestEvent.m_nSentCount, 1);
}

TEST(PersoControl, AGrantFromTheClientOrAnIndexOutOfRangeIsRefused)
{
    SControlPair Controls;
    const int32_t nActivate = Controls.m_pHost->m_ActivateEvent.GetIndex();
    const int32_t nRequest = Controls.m_pHost->m_RequestEvent.GetIndex();
    // The indexes come from the host's objects and each message has its own sequence number. All
    // three are queued before the first step, so the drop count of 3 below means that one refusal
    // did not keep the next message from being checked.
    ForgeFromClient(Controls.m_Pair, nActivate, Concat({LeBytes(7), {0x01, 0x01}}), 1);    // client grants player 1
    ForgeFromClient(Controls.m_Pair, nRequest, Concat({LeBytes(7), {0x81, 0x02}}), 2);     // code -2
    ForgeFromClient(Controls.m_Pair, nRequest, Concat({LeBytes(0x02000000), {0x00}}), 3);  // id beyond 24 bits
    Controls.m_Pair.m_Net.Steps(3);
    EXPECT_EQ(Controls.m_Pair.m_Net.m_Host.m_Drops.m_nDropped, 3u);
    EXPECT_EQ(Controls.m_pHost->m_nActivated, 0);
}

// Checks the distance, height and facing tests one at a time. A limit of 0 switches the distance
// or height test off, and the distance limit itself still counts as inside.
TEST(PersoControl, ActivationRange)
{
    const SVector3 vAt{0, 0, 0};
    const SVector3 vFacing{0, 0, 1};
    struct SCase {
        SVector3 m_vUser;
        float m_fMaxDistance;
        float m_fMaxHeight;
        SVector3 m_vUserFacing;
        bool m_bIn;
    };
    // In the last row the facing is (0.5, 3, 1). Without its vertical part the cosine to (0, 0, 1)
    // is 1 / sqrt(1.25), about 0.89 or 27 degrees, and passes. With it the cosine would be about
    // 0.31 or 72 degrees, beyond the 45 allowed.
    const SCase aCases[] = {
        {{100, 0, 0}, 100, 0, {0, 0, 1}, true},     // exactly at the distance
        {{100.5f, 0, 0}, 100, 0, {0, 0, 1}, false},
        {{5000, 0, 0}, 0, 0, {0, 0, 1}, true},      // no distance test
        {{0, 80, 0}, 0, 50, {0, 0, 1}, false},
        {{0, 80, 0}, 0, 0, {0, 0, 1}, true},        // no height test
        {{0, 0, 0}, 0, 0, {1, 0, 0}, false},        // facing away beyond 45 degrees
        {{0, 0, 0}, 0, 0, {0.5f, 3, 1}, true},      // vertical part ignored
    };
    for (const SCase& r : aCases) {
        // Neither start value can be a real result: a distance is not negative and a cosine is not
        // below -1. An output that was left alone can therefore be told from one that was written.
        float fDistance = -1.0f, fDot = -2.0f;
        EXPECT_EQ(CPersoControl::IsInActivationRange(vAt, r.m_vUser, r.m_fMaxDistance, r.m_fMaxHeight, vFacing, r.m_vUserFacing,
                                                     45.0f, &fDistance, &fDot),
                  r.m_bIn);
        if (r.m_fMaxDistance == 0.0f) EXPECT_EQ(fDistance, -1.0f);   // not reported without the test
    }
}

TEST(SmallEvents, PickupEventsRunOnTheSenderAndTheReceiver)
{
    // Records calls instead of acting on them. The vectors keep the number of calls as well as
    // their values, so comparing with a one-element vector also catches a repeat.
    struct SPickup : IPickupTarget {
        void ShowAt(const SVector3& p_r) override { m_aShown.push_back(p_r.x); }
        void OnTaken(int32_t p_n) override { m_aTakers.push_back(p_n); }
        std::vector<float> m_aShown;
        std::vector<int32_t> m_aTakers;
    };
    CGameplayPair Pair;
    SPickup HostPickup, ClientPickup;
    std::unique_ptr<DisplayBonusEvent> pHostBonus, pClientBonus;
    std::unique_ptr<GetEvent> pHostGet, pClientGet;
    // The events are created in their machine's context, in the same order on both sides, and both
    // copies name the host as owner, which is the machine that sends below.
    Pair.OnHost([&] {
        pHostBonus = std::make_unique<DisplayBonusEvent>();
        pHostGet = std::make_unique<GetEvent>();
        pHostBonus->SetOwner(kPeerHost);
        pHostGet->SetOwner(kPeerHost);
    });
    Pair.OnClient([&] {
        pClientBonus = std::make_unique<DisplayBonusEvent>();
        pClientGet = std::make_unique<GetEvent>();
        pClientBonus->SetOwner(kPeerHost);
        pClientGet->SetOwner(kPeerHost);
    });
    // The targets are locals declared before the events, so they outlive them. Each machine's
    // copies point at that machine's own pickup, which keeps the two sets of calls apart.
    pHostBonus->m_pTarget = pHostGet->m_pTarget = &HostPickup;
    pClientBonus->m_pTarget = pClientGet->m_pTarget = &ClientPickup;
    Pair.OnHost([&] {
        pHostBonus->Send({12.0f, 0, 0});
        pHostGet->Send(77);
    });
    Pair.m_Net.Steps(2);
    // The host's pickup has its entries although only the client received anything over the link:
    // Send also runs the event on the machine that sends it.
    EXPECT_EQ(HostPickup.m_aShown, std::vector<float>{12.0f});
    EXPECT_EQ(ClientPickup.m_aShown, std::vector<float>{12.0f});
    EXPECT_EQ(HostPickup.m_aTakers, std::vector<int32_t>{77});
    EXPECT_EQ(ClientPickup.m_aTakers, std::vector<int32_t>{77});
    // The events are released inside their own context. Left to the end of the test, they would be
    // destroyed with neither context made current.
    Pair.OnHost([&] { pHostBonus.reset(); pHostGet.reset(); });
    Pair.OnClient([&] { pClientBonus.reset(); pClientGet.reset(); });
}

// --- Projectiles ----------------------------------------------------------------------------

namespace {

// Two bullet managers over one linked pair, each with a world of its own. Launches made through
// one manager show up in the other once the network has stepped.
struct SBulletPair {
    CGameplayPair m_Pair;
    CFakeBulletWorld m_HostWorld{11};
    CFakeBulletWorld m_ClientWorld{22};
    std::unique_ptr<CBulletNetworkManager> m_pHost;
    std::unique_ptr<CBulletNetworkManager> m_pClient;
    int32_t m_nShotgun = -1;
    int32_t m_nShells = -1;
    SBulletPair()
    {
        // Both worlds get the same items in the same order, so an index means the same item on
        // either machine. The second pass writes the same two numbers again.
        for (CFakeBulletWorld* p : {&m_HostWorld, &m_ClientWorld}) {
            m_nShotgun = p->AddItem(6, 0.0f, 20.0f);
            m_nShells = p->AddItem(15, 12.0f);
        }
        m_Pair.OnHost([&] { m_pHost = std::make_unique<CBulletNetworkManager>(&m_HostWorld); });
        m_Pair.OnClient([&] { m_pClient = std::make_unique<CBulletNetworkManager>(&m_ClientWorld); });
    }
    // In each context the manager goes first, then the registry and the instance event, so nothing
    // registered is left behind for the next test.
    ~SBulletPair()
    {
        m_Pair.OnHost([&] { m_pHost.reset(); CNetworkInstance::ClearRegistry(); DestroyInstanceEvent(); });
        m_Pair.OnClient([&] { m_pClient.reset(); CNetworkInstance::ClearRegistry(); DestroyInstanceEvent(); });
    }
};

// The launch point stays at its default and the shot flies along x at 3000, which lets the tests
// place targets and walls by their x alone. Spread is on; tests that need an exact line switch it
// off.
SBulletLaunch ShotAlongX(int32_t p_nShooter, int32_t p_nWeapon, int32_t p_nAmmo)
{
    SBulletLaunch Launch;
    Launch.m_vVelocity = {3000.0f, 0.0f, 0.0f};
    Launch.m_vVisualVelocity = Launch.m_vVelocity;
    Launch.m_bCounted = 1;
    Launch.m_bSpread = 1;
    Launch.m_nShooter = p_nShooter;
    Launch.m_fLifetime = 2.0f;
    Launch.m_nWeapon = p_nWeapon;
    Launch.m_nAmmo = p_nAmmo;
    return Launch;
}

}  // namespace

TEST(BulletNetwork, AShotgunLaunchWithFiveExtraPelletsFliesSixOnBothSides)
{
    SBulletPair Bullets;
    // The last argument counts the pellets beyond the first, so 5 gives six projectiles.
    Bullets.m_Pair.OnHost([&] { Bullets.m_pHost->Launch(ShotAlongX(-1, Bullets.m_nShotgun, Bullets.m_nShells), 5); });
    // One step is enough from host to client. The other direction needs two, because the client
    // writes after the host has read.
    Bullets.m_Pair.m_Net.Step();
    for (CBulletNetworkManager* pManager : {Bullets.m_pHost.get(), Bullets.m_pClient.get()}) {
        ASSERT_EQ(pManager->GetCount(), 6);
        int32_t nCounted = 0;
        for (int32_t i = 0; i < 6; ++i) {
            // The six pellets divide the shot between them, a sixth each, so that all of them
            // together make up one whole shot.
            EXPECT_FLOAT_EQ(pManager->GetBullet(i).m_Launch.m_fShare, 1.0f / 6.0f);
            nCounted += pManager->GetBullet(i).m_Launch.m_bCounted;
        }
        // Only the first pellet keeps the counted mark, so the shot is counted once and not six
        // times.
        EXPECT_EQ(nCounted, 1);
        EXPECT_EQ(pManager->GetBullet(0).m_Launch.m_bCounted, 1);
    }
}

// Sends launches with one bad field each, past the checks in Launch, and expects both machines to
// refuse them. At the end the largest legal count is sent, to show that the limit itself still
// passes.
TEST(BulletNetwork, LaunchesWithCountsOrItemsOutOfRangeOrNumbersNotFiniteAreRefused)
{
    SBulletPair Bullets;
    struct SCase {
        int32_t m_nPellets;
        int32_t m_nWeapon;
        int32_t m_nAmmo;
        float m_fX = 0.0f;        // the launch point's first coordinate
        float m_fFactor = 1.0f;   // the damage factor
    };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // A count of 128 extra pellets is one too many, and 0x7FFFFFFF would overflow if one were
    // added to it before the check. Each world has only two items, numbered 0 and 1, so weapon 2
    // and ammunition 900 name nothing. The last three rows put a NaN or an infinity into the
    // position or the damage factor.
    const SCase aCases[] = {{128, 0, 1},          {0x7FFFFFFF, 0, 1}, {-3, 0, 1},           {0, 2, 1},
                            {0, 0, 900},          {0, -7, 1},         {0, 0, 1, kNaN},      {0, 0, 1, -kInf},
                            {0, 0, 1, 0.0f, kNaN}};
    for (const SCase& r : aCases) {
        SBulletLaunchMsg Msg;
        Msg.m_nExtraPellets = r.m_nPellets;
        Msg.m_nWeapon = r.m_nWeapon;
        Msg.m_nAmmo = r.m_nAmmo;
        Msg.m_afPosition[0] = r.m_fX;
        Msg.m_fDamageFactor = r.m_fFactor;
        // A valid lifetime, so that a launch is refused for the field its row changes and not for
        // this one.
        Msg.m_fLifetime = 1.0f;
        // Sent as the raw message, the way a peer could.
        Bullets.m_Pair.OnHost([&] { SendInstanceMessage(Bullets.m_pHost->GetInstanceRef(), 123, &Msg); });
    }
    Bullets.m_Pair.m_Net.Step();
    // The host's table stays empty too: the sending machine puts its own message through the same
    // checks.
    EXPECT_EQ(Bullets.m_pHost->GetCount(), 0);
    EXPECT_EQ(Bullets.m_pClient->GetCount(), 0);
    EXPECT_EQ(Bullets.m_pClient->GetRefusedLaunches(), 9);
    EXPECT_EQ(Bullets.m_Pair.m_Net.m_Client.m_Drops.m_nDropped, 9u);
    // The largest pellet count still flies.
    Bullets.m_Pair.OnHost([&] { Bullets.m_pHost->Launch(ShotAlongX(-1, 0, 1), 127); });
    Bullets.m_Pair.m_Net.Step();
    // 127 extra pellets and the first make 128, exactly what the table holds.
    EXPECT_EQ(Bullets.m_pClient->GetCount(), 128);
}

// Pins the byte layout, which both machines have to share. The fields are packed last to first,
// but the three numbers of a vector keep their order, so the visual velocity fills bytes 0 to 11
// and its third component is at 8.
TEST(BulletNetwork, LaunchWireLayoutIsSeventyFiveBytesInReverseOrder)
{
    SBulletLaunchMsg Msg;
    Msg.m_afPosition[0] = 1.0f;
    Msg.m_nExtraPellets = 5;
    Msg.m_afVisualVelocity[2] = 9.0f;
    uint8_t a[128] = {};
    ASSERT_EQ(Msg.Pack(a, sizeof(a)), 75);
    // The values are copied out with memcpy because the fields are packed without padding; the
    // position, for one, starts at the odd offset 63.
    float f = 0.0f;
    std::memcpy(&f, a + 8, 4);
    EXPECT_EQ(f, 9.0f);   // visual velocity first
    int32_t n = 0;
    // The visual position takes bytes 12 to 23, which puts the pellet count at 24.
    std::memcpy(&n, a + 24, 4);
    EXPECT_EQ(n, 5);      // then visual position, then the pellets
    // The position fills bytes 63 to 74 and so ends the 75-byte message.
    std::memcpy(&f, a + 63, 4);
    EXPECT_EQ(f, 1.0f);   // position last
    SBulletExplodeMsg Explode;
    EXPECT_EQ(Explode.GetDataSize(), 24u);
    SNetMsgDamage Damage;
    EXPECT_EQ(Damage.GetDataSize(), 49u);
}

// A peer's launches: a flight no weapon gives is refused, a full table is
// reported once, every record ends within the longest flight, and more
// launches in a second than a weapon fires are refused; all counted.
TEST(BulletNetwork, APeerCannotHoldTheTableForGoodOrFloodTheLog)
{
    // Goes through the limits in turn on one session: bad flights, a full table, the table
    // emptying again, and too many launches in a second. The counters run on from part to part, so
    // the order of the parts matters.
    SBulletPair Bullets;
    SBulletLaunchMsg Msg;
    // At this speed a projectile hardly moves, so it meets nothing and only its lifetime can end
    // it.
    Msg.m_afVelocity[0] = Msg.m_afVisualVelocity[0] = 0.001f;   // crawling
    Msg.m_nWeapon = Bullets.m_nShotgun;
    Msg.m_nAmmo = Bullets.m_nShells;
    Msg.m_nExtraPellets = 127;
    auto FromClient = [&](const SBulletLaunchMsg& p_rMsg) {
        Bullets.m_Pair.OnClient([&] { SendInstanceMessage(Bullets.m_pClient->GetInstanceRef(), 123, &p_rMsg); });
    };
    struct SCase {
        const char* m_pszName;
        float m_fLifetime;
        float m_fSpeed;
    };
    const SCase aRefused[] = {{"a flight that never ends", 1e30f, 0.001f},
                              {"a negative lifetime", -1.0f, 0.001f},
                              {"a speed beyond any weapon", 1.0f, 1e9f}};
    int32_t nRefused = 0;
    // Each case starts from a copy of the same message and sets only the lifetime and one velocity
    // component. The refusal count runs on, reaching 3 after the loop.
    for (const SCase& r : aRefused) {
        SCOPED_TRACE(r.m_pszName);
        SBulletLaunchMsg Bad = Msg;
        Bad.m_fLifetime = r.m_fLifetime;
        Bad.m_afVelocity[0] = r.m_fSpeed;
        FromClient(Bad);
        Bullets.m_Pair.m_Net.Steps(2);   // the client writes after the host has read
        EXPECT_EQ(Bullets.m_pHost->GetCount(), 0);
        EXPECT_EQ(Bullets.m_pHost->GetRefusedLaunches(), ++nRefused);
        EXPECT_EQ(Bullets.m_Pair.m_Net.m_Host.m_Drops.m_nDropped, static_cast<uint32_t>(nRefused));
    }

    // Three full launches of 128: the table fills and says so once per machine.
    Msg.m_fLifetime = 5.0f;
    // The capture has to cover sending as well as stepping, because the client fills its own
    // table, and reports it, while it sends.
    testing::internal::CaptureStderr();
    // Three launches of 128 make 384 projectiles. The first fills the table and the other 256 are
    // dropped, which is a separate count from the refused launches.
    for (int i = 0; i < 3; ++i) FromClient(Msg);
    Bullets.m_Pair.m_Net.Steps(2);   // the client writes after the host has read
    const std::string sErrors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Bullets.m_pHost->GetCount(), 128);
    EXPECT_EQ(Bullets.m_pHost->GetDroppedBullets(), 256);
    int32_t nLines = 0;
    // Each search starts one character past the last match, so every occurrence is counted. Two
    // are expected: one for each machine, however many projectiles it dropped.
    for (size_t n = sErrors.find("trop de BulletNetwork"); n != std::string::npos;
         n = sErrors.find("trop de BulletNetwork", n + 1))
        ++nLines;
    EXPECT_EQ(nLines, 2);

    // Within the longest flight the table is free again for the host's own shots.
    for (int i = 0; i < 330; ++i) Bullets.m_pHost->UpdateAll();
    EXPECT_EQ(Bullets.m_pHost->GetCount(), 0);
    Bullets.m_Pair.OnHost([&] { Bullets.m_pHost->Launch(ShotAlongX(-1, 0, 1), 0); });
    EXPECT_EQ(Bullets.m_pHost->GetCount(), 1);
    // The host's own shot is flown to its end as well, so that the count below holds nothing but
    // the client's launches.
    for (int i = 0; i < 330; ++i) Bullets.m_pHost->UpdateAll();

    // More launches in one second than a weapon fires.
    Bullets.m_Pair.m_Net.Steps(61);   // a new second of the network clock
    Msg.m_nExtraPellets = 0;
    // The loop runs up to and including the limit, so it sends exactly one launch too many.
    for (int i = 0; i <= CBulletNetworkManager::kMaxPeerLaunchesPerSecond; ++i) FromClient(Msg);
    Bullets.m_Pair.m_Net.Steps(2);   // the client writes after the host has read
    EXPECT_EQ(Bullets.m_pHost->GetCount(), CBulletNetworkManager::kMaxPeerLaunchesPerSecond);
    // Three refusals from the bad flights and one for the launch over the limit. The 256
    // projectiles dropped from the full table are not among them.
    EXPECT_EQ(Bullets.m_pHost->GetRefusedLaunches(), nRefused + 1);
}

// Explosions carry consequences: they are taken only from the machine that
// runs the shooter (the host for all but the client's player) and within the
// damage a weapon can do.
TEST(BulletNetwork, ExplosionsComeOnlyFromTheMachineThatRunsTheShooter)
{
    // Sends explosion messages directly from one machine or the other and counts the explosions on
    // both. The sender runs its own message as well, which is why the client can show an explosion
    // that the host refuses.
    SBulletPair Bullets;
    SFakeBulletCharacter aHost[3], aClient[3];
    const int32_t anIds[3] = {3, 5, 7};   // the host's player, an NPC, the client's player
    // Both worlds know the same three characters but disagree on which are local: the host runs
    // ids 3 and 5, the client only id 7. The players have category 1 and the NPC category 2.
    for (int i = 0; i < 3; ++i) {
        aHost[i].m_nId = aClient[i].m_nId = anIds[i];
        aHost[i].m_nCategory = aClient[i].m_nCategory = i == 1 ? 2 : 1;
        aHost[i].m_bLocal = i != 2;
        aClient[i].m_bLocal = i == 2;
        Bullets.m_HostWorld.m_aCharacters.push_back(&aHost[i]);
        Bullets.m_ClientWorld.m_aCharacters.push_back(&aClient[i]);
    }
    struct SCase {
        const char* m_pszName;
        bool m_bFromClient;
        int32_t m_nShooter;
        float m_fDamage;
        int32_t m_nHostExplosions;
        int32_t m_nClientExplosions;
    };
    // The damage of 3e38 is still a finite float, so it is the limit on damage that stops it, and
    // it does so on both machines. In the last row the roles are turned round: the client refuses
    // the host's word about the client's own player.
    const SCase aCases[] = {
        {"the client names a shooter nobody has", true, 999, 10.0f, 0, 1},
        {"the client's player, with damage beyond any weapon", true, 7, 3e38f, 0, 0},
        {"the client's player", true, 7, 50.0f, 1, 1},
        {"the client names the host's player", true, 3, 50.0f, 0, 1},
        {"the client names an NPC", true, 5, 50.0f, 0, 1},
        {"the host names an NPC", false, 5, 50.0f, 1, 1},
        {"the host names the client's player", false, 7, 50.0f, 1, 0},
    };
    for (const SCase& r : aCases) {
        SCOPED_TRACE(r.m_pszName);
        // The explosion counts start afresh for each case. The drop counter is not reset, so its
        // value before the case is kept and the difference compared.
        Bullets.m_HostWorld.m_nExplosions = Bullets.m_ClientWorld.m_nExplosions = 0;
        const uint32_t nHostDrops = Bullets.m_Pair.m_Net.m_Host.m_Drops.m_nDropped;
        SBulletExplodeMsg Msg;
        Msg.m_nShooter = r.m_nShooter;
        Msg.m_fDamage = r.m_fDamage;
        Msg.m_nTarget = 0;
        if (r.m_bFromClient)
            Bullets.m_Pair.OnClient([&] { SendInstanceMessage(Bullets.m_pClient->GetInstanceRef(), 83, &Msg); });
        else
            Bullets.m_Pair.OnHost([&] { SendInstanceMessage(Bullets.m_pHost->GetInstanceRef(), 83, &Msg); });
        Bullets.m_Pair.m_Net.Steps(2);
        EXPECT_EQ(Bullets.m_HostWorld.m_nExplosions, r.m_nHostExplosions);
        EXPECT_EQ(Bullets.m_ClientWorld.m_nExplosions, r.m_nClientExplosions);
        // The drop check looks at the host's side and so applies only to messages that came from
        // the client.
        if (r.m_bFromClient) {
            EXPECT_EQ(Bullets.m_Pair.m_Net.m_Host.m_Drops.m_nDropped - nHostDrops,
                      static_cast<uint32_t>(1 - r.m_nHostExplosions));
        }
    }
    // Four cases are refused by the host: the unknown shooter, the excessive damage, the host's
    // player and the NPC. The host's message about the client's player is refused on the other
    // machine and not counted here.
    EXPECT_EQ(Bullets.m_pHost->GetRefusedExplosions(), 4);
}

// Each machine plays its own player at the level's player instance and the
// other machine's at an id of its own, so one id names a different player on
// each: a shot travels with its shooter named as the player of its machine,
// and each machine flies it as that player's. A client may not shoot in the
// host's player's name.
TEST(BulletNetwork, APlayersShotIsThatPlayersOnBothMachinesThoughEachNumbersThePlayersItsOwnWay)
{
    // Follows one shot each way and checks the shooter's id on both machines, then sends a launch
    // that claims the other machine's player. Ids have to be translated on sending and again on
    // arrival, since 8 is the local player on either side.
    SBulletPair Bullets;
    constexpr int32_t kOwn = 8, kOther = 40;
    SFakeBulletCharacter HostOwn, HostOther, ClientOwn, ClientOther;
    for (SFakeBulletCharacter* p : {&HostOwn, &HostOther, &ClientOwn, &ClientOther}) p->m_nCategory = 1;
    HostOwn.m_nId = ClientOwn.m_nId = kOwn;
    HostOther.m_nId = ClientOther.m_nId = kOther;
    HostOther.m_bLocal = ClientOther.m_bLocal = false;
    // Out of the shots' way: nobody is hit.
    for (SFakeBulletCharacter* p : {&HostOwn, &HostOther, &ClientOwn, &ClientOther}) p->m_vPosition = {0, 0, 5000};
    Bullets.m_HostWorld.m_aCharacters = {&HostOwn, &HostOther};
    Bullets.m_ClientWorld.m_aCharacters = {&ClientOwn, &ClientOther};
    // The tables are indexed by machine, the host first. On the host that gives 8 for itself and
    // 40 for the client; on the client it is 40 for the host and 8 for itself.
    Bullets.m_HostWorld.m_anPlayerOfMachine = {kOwn, kOther};
    Bullets.m_ClientWorld.m_anPlayerOfMachine = {kOther, kOwn};

    Bullets.m_Pair.OnHost([&] { Bullets.m_pHost->Launch(ShotAlongX(kOwn, Bullets.m_nShotgun, Bullets.m_nShells), 0); });
    Bullets.m_Pair.m_Net.Step();
    ASSERT_EQ(Bullets.m_pHost->GetCount(), 1);
    ASSERT_EQ(Bullets.m_pClient->GetCount(), 1);
    EXPECT_EQ(Bullets.m_pHost->GetBullet(0).m_Launch.m_nShooter, kOwn);
    // The host's 8 travels as the player of the host's machine, and the client looks up that
    // machine in its own table and gets 40. Sent as a plain 8, the shot would have become the
    // client's own player's.
    EXPECT_EQ(Bullets.m_pClient->GetBullet(0).m_Launch.m_nShooter, kOther) << "the host's player as the client has it";

    Bullets.m_Pair.OnClient([&] { Bullets.m_pClient->Launch(ShotAlongX(kOwn, Bullets.m_nShotgun, Bullets.m_nShells), 0); });
    Bullets.m_Pair.m_Net.Steps(2);
    ASSERT_EQ(Bullets.m_pHost->GetCount(), 2);
    ASSERT_EQ(Bullets.m_pClient->GetCount(), 2);
    EXPECT_EQ(Bullets.m_pHost->GetBullet(1).m_Launch.m_nShooter, kOther) << "the client's player as the host has it";
    EXPECT_EQ(Bullets.m_pClient->GetBullet(1).m_Launch.m_nShooter, kOwn);
    // Ordinary shots in both directions pass the check on the shooter's name, so the one refusal
    // further down belongs to the message built by hand.
    EXPECT_EQ(Bullets.m_pHost->GetRefusedLaunches() + Bullets.m_pClient->GetRefusedLaunches(), 0);

    // Forged by the client in the name of the host's player.
    SBulletLaunchMsg Forged;
    Forged.m_afVelocity[0] = Forged.m_afVisualVelocity[0] = 3000.0f;
    Forged.m_nWeapon = Bullets.m_nShotgun;
    Forged.m_nAmmo = Bullets.m_nShells;
    Forged.m_fLifetime = 1.0f;
    // This is the form a player's id has on the wire: a base value plus the number of the machine.
    // Naming kPeerHost in a message from the client is what the host has to refuse.
    Forged.m_nShooter = CFakeBulletWorld::kPlayerOfMachine + kPeerHost;
    Bullets.m_Pair.OnClient([&] { SendInstanceMessage(Bullets.m_pClient->GetInstanceRef(), 123, &Forged); });
    Bullets.m_Pair.m_Net.Steps(2);
    // Still the two projectiles from before: the refused launch added none to the host's table.
    EXPECT_EQ(Bullets.m_pHost->GetCount(), 2);
    EXPECT_EQ(Bullets.m_pHost->GetRefusedLaunches(), 1);
}

// A real host may read the client from its first buffer slot: the checks
// name the machine behind the slot, so that client is still held to the
// launch limit and may not explode in the name of the host's NPC.
TEST(BulletNetwork, AClientReadFromTheHostsFirstSlotIsCheckedAsTheClient)
{
    SBulletPair Bullets;
    CNetLoopback& rNet = Bullets.m_Pair.m_Net;
    // The pair comes already connected, so the link is taken down and set up again with the host
    // reading the client from the slot numbered kPeerHost.
    rNet.m_Link.Disconnect();
    rNet.m_Link.Connect(rNet.m_Host, rNet.m_Client, kPeerHost);
    // Slot number and machine now differ. A check that took the slot number for the sender would
    // treat this client as the host and let both messages below through.
    ASSERT_EQ(rNet.m_Host.GetSlotPeerId(kPeerHost), kPeerClient);
    SFakeBulletCharacter HostNpc, ClientNpc;
    HostNpc.m_nId = ClientNpc.m_nId = 5;
    ClientNpc.m_bLocal = false;
    Bullets.m_HostWorld.m_aCharacters.push_back(&HostNpc);
    Bullets.m_ClientWorld.m_aCharacters.push_back(&ClientNpc);
    // Takes the type number and any message, so that explosions and launches can both be sent
    // without the checks of the manager's own calls.
    auto FromClient = [&](uint16_t p_nType, const auto& p_rMsg) {
        Bullets.m_Pair.OnClient([&] { SendInstanceMessage(Bullets.m_pClient->GetInstanceRef(), p_nType, &p_rMsg); });
    };

    SBulletExplodeMsg Explode;
    Explode.m_nShooter = 5;
    Explode.m_fDamage = 50.0f;
    Explode.m_nTarget = 0;
    FromClient(83, Explode);
    rNet.Steps(2);
    EXPECT_EQ(Bullets.m_HostWorld.m_nExplosions, 0) << "the client has no say over the host's NPC";
    EXPECT_EQ(Bullets.m_pHost->GetRefusedExplosions(), 1);

    SBulletLaunchMsg Launch;
    Launch.m_afVelocity[0] = Launch.m_afVisualVelocity[0] = 3000.0f;
    Launch.m_nWeapon = Bullets.m_nShotgun;
    Launch.m_nAmmo = Bullets.m_nShells;
    Launch.m_fLifetime = 0.5f;
    // One launch more than the limit, as in the flood test: the host has to fly the permitted
    // number and refuse exactly one.
    for (int i = 0; i <= CBulletNetworkManager::kMaxPeerLaunchesPerSecond; ++i) FromClient(123, Launch);
    rNet.Steps(2);
    EXPECT_EQ(Bullets.m_pHost->GetCount(), CBulletNetworkManager::kMaxPeerLaunchesPerSecond);
    EXPECT_EQ(Bullets.m_pHost->GetRefusedLaunches(), 1);
}

TEST(BulletNetwork, AFullTableDropsTheNewProjectile)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CFakeBulletWorld World;
    World.AddItem(3, 0.0f);
    CBulletNetworkManager Manager(&World);
    // AddBullet is called directly, so the table is filled one projectile at a time. The 129th
    // finds all 128 places taken and is not added.
    for (int i = 0; i < 129; ++i) Manager.AddBullet(ShotAlongX(-1, 0, -1));
    EXPECT_EQ(Manager.GetCount(), 128);
    CNetworkInstance::ClearRegistry();
}

// Damage to a category-11 object used to be sent by every machine that flew
// the projectile, so online it was applied twice.
TEST(BulletNetwork, DamageToACategoryElevenObjectIsSentByTheAuthoritativeMachineOnly)
{
    // Both machines fly the same projectile into the same object, but only the one that runs the
    // shooter may report the hit. Were both to send it, the object would take the damage twice.
    SBulletPair Bullets;
    SFakeBulletCharacter HostShooter, ClientShooter;
    HostShooter.m_nId = ClientShooter.m_nId = 3;
    HostShooter.m_nCategory = ClientShooter.m_nCategory = 1;   // the host's player
    HostShooter.m_bLocal = true;
    ClientShooter.m_bLocal = false;
    // The shooter stands far behind the launch point, out of the path of its own shot.
    HostShooter.m_vPosition = ClientShooter.m_vPosition = {-5000, 0, 0};
    Bullets.m_HostWorld.m_aCharacters.push_back(&HostShooter);
    Bullets.m_ClientWorld.m_aCharacters.push_back(&ClientShooter);
    // The wall stands in for the object: at x = 400 the projectile meets instance 60 with category
    // 11 in either world.
    for (CFakeBulletWorld* p : {&Bullets.m_HostWorld, &Bullets.m_ClientWorld}) {
        p->m_fWallX = 400.0f;
        p->m_nWallInstance = 60;
        p->m_nWallCategory = 11;
    }
    Bullets.m_Pair.OnHost([&] { Bullets.m_pHost->Launch(ShotAlongX(3, 0, 1), 0); });
    Bullets.m_Pair.m_Net.Step();
    // At 60 updates a second a speed of 3000 covers 50 an update, so the wall at 400 is reached
    // after about eight; 30 leave room.
    for (int i = 0; i < 30; ++i) {
        Bullets.m_pHost->UpdateAll();
        Bullets.m_pClient->UpdateAll();
    }
    // Both tables being empty shows that the client's projectile flew and ended too, so its zero
    // messages below are not just a shot still in the air.
    EXPECT_EQ(Bullets.m_pHost->GetCount() + Bullets.m_pClient->GetCount(), 0);
    EXPECT_EQ(Bullets.m_HostWorld.CountSent(1), 1);
    EXPECT_EQ(Bullets.m_ClientWorld.CountSent(1), 0);
    EXPECT_EQ(Bullets.m_HostWorld.CountSent(29), 1);   // the hit report, from the host only
    EXPECT_EQ(Bullets.m_ClientWorld.CountSent(29), 0);
}

TEST(BulletNetwork, APiercingShotHitsTheFirstTargetThenTheOneBehind)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CFakeBulletWorld World;
    const int32_t nRifle = World.AddItem(5, 0.0f, 0.0f, true);
    const int32_t nRounds = World.AddItem(16, 50.0f);
    SFakeBulletCharacter Shooter, Near, Far;
    Shooter.m_nId = 1;
    Shooter.m_vPosition = {-100, 0, 0};
    Near.m_nId = 2;
    Near.m_vPosition = {300, 0, 0};
    Far.m_nId = 4;
    Far.m_vPosition = {900, 0, 0};
    // Far is listed before Near on purpose, so the first target has to be found by distance and
    // not by its place in the list.
    World.m_aCharacters = {&Shooter, &Far, &Near};
    CBulletNetworkManager Manager(&World);
    SBulletLaunch Launch = ShotAlongX(1, nRifle, nRounds);
    // Spread is switched off so that the shot keeps to the x axis, where both targets stand.
    Launch.m_bSpread = 0;
    Manager.Launch(Launch, 0);
    ASSERT_EQ(Manager.GetCount(), 1);
    EXPECT_EQ(Manager.GetBullet(0).m_pFirstTarget, &Near);
    // The loop ends when the projectile is gone; the limit of 200 keeps a shot that never ends
    // from hanging the test.
    for (int i = 0; i < 200 && Manager.GetCount() > 0; ++i) Manager.UpdateAll();
    std::vector<int32_t> aDamaged;
    for (const SSentMessage& r : World.m_aSent)
        if (r.m_nType == 1) aDamaged.push_back(r.m_nTarget);
    // The damage messages are compared in the order they were sent: id 2 at x = 300 before id 4 at
    // x = 900.
    EXPECT_EQ(aDamaged, (std::vector<int32_t>{2, 4}));
    ASSERT_EQ(World.CountSent(29), 1);
    // Characters hit then share on the wire.
    int32_t nHit = 0;
    float fShare = 0.0f;
    for (const SSentMessage& r : World.m_aSent)
        if (r.m_nType == 29) {
            std::memcpy(&nHit, r.m_aPayload.data(), 4);
            std::memcpy(&fShare, r.m_aPayload.data() + 4, 4);
        }
    // There is a single hit report for the whole flight, and it counts both characters. The share
    // is 1 because the shot had no extra pellets to divide it with.
    EXPECT_EQ(nHit, 2);
    EXPECT_EQ(fShare, 1.0f);
    CNetworkInstance::ClearRegistry();
    DestroyInstanceEvent();
}

namespace {

// A wear context with fixed answers: instance 1 is player 0, the hard difficulty is on, and flag
// 36 follows m_bSturdy. The percentage draw always gives 100, so no chance enters and the arrow
// breaks on the same shot in each run.
class CHardDifficulty : public IItemWearContext {
public:
    bool IsBrankelDifficulty() const override { return true; }
    int GetPlayerIndexOfInstance(int32_t p_nId) const override { return p_nId == 1 ? 0 : -1; }
    int GetSelectedCharacterEntry(int) const override { return 1; }
    bool HasPlayerFlag(int, int p_nFlag) const override { return m_bSturdy && p_nFlag == 36; }
    int DrawPercent() override { return 100; }
    bool m_bSturdy = false;
};

}  // namespace

TEST(BulletNetwork, OnAHardDifficultyArrowsOfTenUsesBreakOnTheTenthOrTwelfthWithFlag36)
{
    for (bool bSturdy : {false, true}) {
        SCOPED_TRACE(bSturdy);
        CHardDifficulty Difficulty;
        Difficulty.m_bSturdy = bSturdy;
        // The context set here points at a local and is not tied to the network context, so the
        // previous one is kept and put back before Difficulty goes away.
        IItemWearContext* pPrevious = SetItemWearContext(&Difficulty);
        CNetworkContext Offline;
        CScopedContext Scope(&Offline);
        CFakeBulletWorld World;
        const int32_t nBow = World.AddItem(10, 20.0f);
        const int32_t nArrow = World.AddItem(18, 0.0f);
        // The counter belongs to the arrow item and not to one projectile, so its wear adds up
        // over the shots of the loop.
        World.m_aItems[static_cast<size_t>(nArrow)]->m_pWear = std::make_unique<SItemWearCounter>(10, 10);
        World.m_fWallX = 200.0f;   // every arrow sticks in the level
        SFakeBulletCharacter Archer;
        Archer.m_nId = 1;
        Archer.m_nCategory = 1;
        Archer.m_vPosition = {-500, 0, 0};
        World.m_aCharacters = {&Archer};
        CBulletNetworkManager Manager(&World);
        int32_t nBrokeOn = 0;
        // Shoots until an arrow breaks, at most twelve times. Each arrow is flown to its end
        // before the next is launched, so the break can be tied to one shot.
        for (int nShot = 1; nShot <= 12 && nBrokeOn == 0; ++nShot) {
            SBulletLaunch Launch = ShotAlongX(1, nBow, nArrow);
            Launch.m_bCounted = 0;
            Launch.m_bSpread = 0;
            Manager.Launch(Launch, 0);
            for (int i = 0; i < 30 && Manager.GetCount() > 0; ++i) Manager.UpdateAll();
            // The sparks are the sign that an arrow broke; the first shot that shows them ends the
            // loop.
            if (World.m_nSparks > 0) nBrokeOn = nShot;
        }
        EXPECT_EQ(nBrokeOn, bSturdy ? 12 : 10);
        // Each arrow that did not break leaves one message of type 52: nine when the tenth breaks,
        // eleven when the twelfth does.
        EXPECT_EQ(World.CountSent(52), nBrokeOn - 1);   // the others lie in the level as world items
        CNetworkInstance::ClearRegistry();
        DestroyInstanceEvent();
        SetItemWearContext(pPrevious);
    }
}

// --- Thrown items and boomerangs --------------------------------------------------------------

TEST(ThrownItems, ABaitThrownOnTheClientSpawnsNothing)
{
    CGameplayPair Pair;
    CFakeThrownWorld World;
    // One world serves both machines here, so whatever either of them spawns or sends ends up in
    // the same lists.
    SetThrownItemWorld(&World);
    Pair.OnClient([&] { LaunchThrownItem(2, 12, {0, 0, 0}, {0, 100, 300}); });   // FRESH_MEAT
    EXPECT_TRUE(World.m_aTaken.empty());
    EXPECT_TRUE(World.m_aSent.empty());
    EXPECT_EQ(World.m_aSounds.size(), 1u);   // only the throw sound
    Pair.OnHost([&] { LaunchThrownItem(1, 13, {0, 0, 0}, {0, 100, 300}); });     // EXPLOSIVE_FRESH_MEAT
    // The host does what the client left out: the item is taken from thrower 1 and one message
    // goes out to create the bait.
    EXPECT_EQ(World.m_aTaken, std::vector<int32_t>{1});
    ASSERT_EQ(World.m_aSent.size(), 1u);
    EXPECT_EQ(World.m_aSent[0].m_nType, 110);
    // The world is a local, so the pointer to it is cleared before it goes out of scope.
    SetThrownItemWorld(nullptr);
}

TEST(ThrownItems, AMolotovLandingBurnsWithinItsReach)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CFakeThrownWorld World;
    SetThrownItemWorld(&World);
    // Landing is called directly, without a flight, to look at the effects alone: one ignition
    // with a reach of 300, one message and one fire.
    EXPECT_TRUE(LandThrownItem(1, 10, {0, 0, 0}));
    EXPECT_EQ(World.m_aIgnited, std::vector<float>{300.0f});
    ASSERT_EQ(World.m_aSent.size(), 1u);
    EXPECT_EQ(World.m_aSent[0].m_nType, 116);   // the fire, to player 0
    EXPECT_EQ(World.m_aSent[0].m_nTarget, 1);
    EXPECT_EQ(World.m_aFires, std::vector<float>{6.0f});
    SetThrownItemWorld(nullptr);
}

// Bad items and points are tried both for landing and for launching, with a NaN and with an
// infinity. The refusal has to come before the first effect, so at the end every list in the world
// is still empty.
TEST(ThrownItems, AnUnknownItemOrAPointThatIsNotFiniteIsRefused)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CFakeThrownWorld World;
    SetThrownItemWorld(&World);
    const float fNan = std::nanf("");
    EXPECT_FALSE(LandThrownItem(1, 999, {0, 0, 0}));
    EXPECT_FALSE(LandThrownItem(1, -1, {0, 0, 0}));
    EXPECT_FALSE(LandThrownItem(1, 10, {fNan, 0, 0}));
    EXPECT_FALSE(LandThrownItem(1, 10, {0, INFINITY, 0}));
    EXPECT_FALSE(LaunchThrownItem(1, 10, {0, fNan, 0}, {0, 100, 300}));
    EXPECT_FALSE(LaunchThrownItem(1, 10, {0, 0, 0}, {0, 100, -INFINITY}));
    EXPECT_TRUE(World.m_aIgnited.empty());
    EXPECT_TRUE(World.m_aSent.empty());
    EXPECT_TRUE(World.m_aFlights.empty());
    // Not even the throw sound is played, unlike the client's bait above, which is a valid throw
    // and is heard.
    EXPECT_TRUE(World.m_aSounds.empty());
    SetThrownItemWorld(nullptr);
}

TEST(ThrownItems, BoomerangEventsCheckTheFlightIndex)
{
    // A table of 8 flights, so the indexes 0 to 7 are valid. It keeps one byte of the state and
    // the third id, enough to see that both blocks of the record arrived.
    struct SFlights : IBoomerangFlights {
        int32_t GetFlightCapacity() override { return 8; }
        void CreateFromRecord(int32_t p_nIndex, const uint8_t* p_pState, const int32_t* p_pIds, bool) override
        {
            m_aCreated.push_back(p_nIndex);
            m_nFirstByte = p_pState[0];
            m_nThirdId = p_pIds[2];
        }
        void Remove(int32_t p_nIndex) override { m_aRemoved.push_back(p_nIndex); }
        std::vector<int32_t> m_aCreated, m_aRemoved;
        uint8_t m_nFirstByte = 0;
        int32_t m_nThirdId = 0;
    };
    CGameplayPair Pair;
    SFlights HostFlights, ClientFlights;
    Pair.OnHost([&] { RegisterBoomerangEvents(&HostFlights); });
    Pair.OnClient([&] { RegisterBoomerangEvents(&ClientFlights); });
    Pair.OnHost([&] {
        // The record is filled in on the event itself and then sent with Fire; Remove takes its
        // index through Send.
        BulletCreateEvent& rCreate = GetBoomerangEvents().m_Create;
        rCreate.m_nIndex = 3;
        rCreate.m_aState[0] = 0xAB;
        rCreate.m_anInstanceIds[2] = 44;
        rCreate.Fire(kAllPeers);
        GetBoomerangEvents().m_Remove.Send(3);
    });
    Pair.m_Net.Steps(2);
    EXPECT_EQ(ClientFlights.m_aCreated, std::vector<int32_t>{3});
    EXPECT_EQ(ClientFlights.m_nFirstByte, 0xAB);
    EXPECT_EQ(ClientFlights.m_nThirdId, 44);
    EXPECT_EQ(ClientFlights.m_aRemoved, std::vector<int32_t>{3});
    // The host's own table has the removal as well, since Send runs on the sending machine too.
    EXPECT_EQ(HostFlights.m_aRemoved, std::vector<int32_t>{3});
    // An index beyond the table, sent as the host would.
    Pair.OnHost([&] {
        // 8 is the first index past the table and -1 the last one before it, so both ends of the
        // range are tried.
        GetBoomerangEvents().m_Create.m_nIndex = 8;
        GetBoomerangEvents().m_Create.Fire(kAllPeers);
        GetBoomerangEvents().m_Remove.m_nIndex = -1;
        GetBoomerangEvents().m_Remove.Fire(kAllPeers);
    });
    Pair.m_Net.Steps(2);
    // Both lists keep their one entry from before: neither index reached the client's table, and
    // each was counted as a drop.
    EXPECT_EQ(ClientFlights.m_aCreated.size(), 1u);
    EXPECT_EQ(ClientFlights.m_aRemoved.size(), 1u);
    EXPECT_EQ(Pair.m_Net.m_Client.m_Drops.m_nDropped, 2u);
}

TEST(ThrownItems, PlayerDeathEventsPendingAndTheBooleanEvent)
{
    CGameplayPair Pair;
    std::unique_ptr<PersoDeadEvent::SPair> pHost, pClient;
    std::unique_ptr<BoolEvent> pHostBool, pClientBool;
    Pair.OnHost([&] {
        pHost = std::make_unique<PersoDeadEvent::SPair>();
        PersoDeadEvent::Reset(*pHost);
        pHostBool = std::make_unique<BoolEvent>();
        pHostBool->SetOwner(kPeerHost);
    });
    Pair.OnClient([&] {
        pClient = std::make_unique<PersoDeadEvent::SPair>();
        PersoDeadEvent::Reset(*pClient);
        pClientBool = std::make_unique<BoolEvent>();
        pClientBool->SetOwner(kPeerHost);
    });
    int32_t nIndex = -1;
    // Only the second of the two events is marked as arrived. FirstPending stops at the first that
    // is not, so the index is 0 and the result false.
    pClient->m_aEvents[1].m_bArrived = 1;
    EXPECT_FALSE(PersoDeadEvent::FirstPending(*pClient, &nIndex));
    EXPECT_EQ(nIndex, 0);
    Pair.OnClient([&] { pClient->m_aEvents[1].Fire(kAllPeers); });
    Pair.OnHost([&] {
        pHost->m_aEvents[0].Fire(kAllPeers);
        pHostBool->Fire(true);
    });
    Pair.m_Net.Steps(3);
    // With both events in, no pending one is left: the index comes out as 2, one past the last,
    // and the result is true. A true result thus means that nothing is pending.
    EXPECT_TRUE(PersoDeadEvent::FirstPending(*pClient, &nIndex));
    EXPECT_EQ(nIndex, 2);
    EXPECT_TRUE(PersoDeadEvent::FirstPending(*pHost, &nIndex));
    EXPECT_TRUE(pClientBool->m_bValue);
    // As with the other events, each machine's objects are released while its own context is
    // current.
    Pair.OnHost([&] { pHost.reset(); pHostBool.reset(); });
    Pair.OnClient([&] { pClient.reset(); pClientBool.reset(); });
}

TEST(BulletNetwork, TurretsRainLifetimeAndExplosions)
{
    CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CFakeBulletWorld World;
    const int32_t nGun = World.AddItem(3, 0.0f);
    const int32_t nRounds = World.AddItem(14, 10.0f);
    const int32_t nRockets = World.AddItem(17, 80.0f);
    World.m_aItems[static_cast<size_t>(nRockets)]->m_bExplosive = true;
    const int32_t nFire = World.AddItem(14, 10.0f);
    World.m_aItems[static_cast<size_t>(nFire)]->m_bIncendiary = true;
    CBulletNetworkManager Manager(&World);
    // Flies one shot to its end and leaves only that shot's messages and explosions in the world,
    // so the checks after it need not subtract earlier ones. The limit of 200 updates stops a
    // flight that does not end.
    auto Fly = [&](const SBulletLaunch& p_rLaunch) {
        World.m_aSent.clear();
        World.m_nExplosions = 0;
        Manager.Launch(p_rLaunch, 0);
        for (int i = 0; i < 200 && Manager.GetCount() > 0; ++i) Manager.UpdateAll();
    };

    // A turret's shot passes the barricade and spares players and turrets.
    SFakeBulletCharacter Turret, Player, OtherTurret, Zombie;
    Turret.m_nId = 1;
    Turret.m_nKind = 33;
    Turret.m_vPosition = {-100, 0, 0};
    Player.m_nId = 2;
    Player.m_nKind = 3;
    Player.m_vPosition = {600, 0, 0};
    OtherTurret.m_nId = 3;
    OtherTurret.m_nKind = 33;
    OtherTurret.m_vPosition = {700, 0, 0};
    Zombie.m_nId = 4;
    Zombie.m_vPosition = {900, 0, 0};
    // All of them stand on the line of fire. The shot meets the barricade at 300, the player at
    // 600 and the other turret at 700 before it gets to the zombie at 900.
    World.m_aCharacters = {&Turret, &Player, &OtherTurret, &Zombie};
    World.m_fWallX = 300.0f;
    World.m_nWallInstance = 70;
    World.m_nWallKind = 56;
    SBulletLaunch Shot = ShotAlongX(1, nGun, nRounds);
    Shot.m_bSpread = 0;
    Fly(Shot);
    // One damage message in all, and it names the zombie: had anything in front stopped or taken
    // the shot, the count or the target would differ.
    ASSERT_EQ(World.CountSent(1), 1);
    EXPECT_EQ(World.m_aSent[0].m_nTarget, 4);

    // Lifetime 0 ends at once: nothing is tested or sent.
    World.m_aCharacters = {&Turret, &Zombie};
    Shot.m_fLifetime = 0.0f;
    Fly(Shot);
    EXPECT_TRUE(World.m_aSent.empty());

    // An explosive shot into the level: one explosion message from the
    // authoritative machine, no projectile stuck.
    Zombie.m_nKind = 20;
    // With the zombie gone and the wall no longer an instance of its own, the rocket can only end
    // on the level.
    World.m_aCharacters = {&Turret};
    World.m_nWallInstance = -1;
    World.m_nWallKind = 0;
    SBulletLaunch Rocket = ShotAlongX(1, nGun, nRockets);
    Rocket.m_bSpread = 0;
    Fly(Rocket);
    EXPECT_EQ(World.m_nExplosions, 1);

    // Heavy rain puts out incendiary rounds: no fire flag in the damage.
    World.m_fWallX = 0.0f;
    // The zombie is back and the wall is out of the way, so the burning round reaches a character
    // and sends damage that can be read.
    World.m_aCharacters = {&Turret, &Zombie};
    // The dry run comes first and expects the fire flag to be set; without it a flag that was
    // never set would pass the rain case.
    for (float fRain : {0.0f, 0.8f}) {
        World.m_fRain = fRain;
        SBulletLaunch Burning = ShotAlongX(1, nGun, nFire);
        Burning.m_bSpread = 0;
        Fly(Burning);
        ASSERT_EQ(World.CountSent(1), 1);
        SNetMsgDamage Damage;
        // The payload has to decode before its fields mean anything, so a failure here stops the
        // test instead of comparing default values.
        ASSERT_TRUE(Damage.Unpack(World.m_aSent[0].m_aPayload.data(), static_cast<uint32_t>(World.m_aSent[0].m_aPayload.size())));
        EXPECT_EQ(Damage.m_bFlag2, fRain > 0.5f ? 0 : 1);
        EXPECT_EQ(Damage.m_nDamageType, 4);   // a GUN
        EXPECT_FLOAT_EQ(Damage.m_fDamage, 10.0f);
    }
    // Clean-up runs while the offline context is still current, so the registrations made in it do
    // not outlast the test.
    CNetworkInstance::ClearRegistry();
    DestroyInstanceEvent();
}
