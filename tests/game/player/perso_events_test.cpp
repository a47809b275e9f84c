// The player's one-shot events: their payload layouts, what a receiver
// refuses, the order both machines register them in, and events fired on
// the host's player played by its replica over loopback streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "game/player/perso_events.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/byte_stream.h"
#include "network/network_update.h"
#include "support/network_loopback.h"
#include "support/perso_two_machines.h"
#include "support/network_memory_stream.h"
#include "support/perso_world_fake.h"

namespace
{
// Encodes one integer with the game's own packed writer. Expected bytes built from it pin the
// order of the fields and which of them are packed, while the packed format itself is taken as
// given.
std::vector<uint8_t> Packed(int32_t p_nValue)
{
    CMemoryBufferOut Out;
    Network::WritePackedInt(&Out, &p_nValue);
    return Out.GetBytes();
}

// Joins byte runs in the order listed. The list holds copies, so a caller may pass the very vector
// it assigns the result to, as the activate test does when it grows aExpected.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> p_aParts)
{
    std::vector<uint8_t> a;
    for (const auto& r : p_aParts)
        a.insert(a.end(), r.begin(), r.end());
    return a;
}

// Gives the four raw bytes of an integer, the form in which the activate list travels, unlike its
// packed count. On a little-endian machine 700 (0x2BC) becomes BC 02 00 00.
std::vector<uint8_t> Le32(int32_t p_nValue)
{
    std::vector<uint8_t> a(4);
    std::memcpy(a.data(), &p_nValue, 4);
    return a;
}

// Puts a test in a session of two players over a fake world. The character lists and the world
// pointer are global, so they are set before the test and cleared after it; otherwise players of
// one test could still be listed in the next.
class PersoEventsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        m_World.m_nPlayers = 2;
        SetPersoWorld(&m_World);
    }
    void TearDown() override
    {
        SetPersoWorld(nullptr);
        ResetCharacterLists();
    }
    CFakePersoWorld m_World;
};
} // namespace

TEST(PersoEventPayloadsTest, LayoutsAreByteExactAndReadBack)
{
    SPersoActivatePayload Activate;
    Activate.m_nCount = 2;
    Activate.m_anList[0] = 3;
    Activate.m_anList[1] = 700;
    Activate.m_anList[9] = 77; // unused entries travel as they are
    CMemoryBufferOut A;
    WritePersoActivatePayload(A, Activate);
    // The expected bytes run through the ten entries, not the first m_nCount: a count of 2 still
    // sends 40 bytes after the packed count, ten entries of four.
    std::vector<uint8_t> aExpected = Packed(2);
    for (int32_t n : Activate.m_anList)
        aExpected = Cat({aExpected, Le32(n)});
    EXPECT_EQ(A.GetBytes(), aExpected);
    EXPECT_EQ(A.GetBytes().size(), Packed(2).size() + 40u);

    CMemoryBufferOut C;
    // The fields are the respawn instance, the kind-2 cost and the kind-3 cost, in that order;
    // three different values make a swap of two fields show.
    WritePersoContinuePayload(C, {0x000123, 50, 70000});
    EXPECT_EQ(C.GetBytes(), Cat({Packed(0x000123), Packed(50), Packed(70000)}));

    CMemoryBufferOut R;
    WritePersoRespawnPayload(R, {-1, -5});
    EXPECT_EQ(R.GetBytes(), Cat({Packed(-1), Packed(-5)}));

    const char* szReason = nullptr;
    SPersoActivatePayload a2;
    CMemoryBufferIn InA(A.GetBytes());
    ASSERT_TRUE(ReadPersoActivatePayload(InA, &a2, &szReason));
    EXPECT_EQ(a2.m_nCount, 2);
    EXPECT_EQ(a2.m_anList[1], 700);
    EXPECT_EQ(a2.m_anList[9], 77);
    SPersoContinuePayload c2;
    CMemoryBufferIn InC(C.GetBytes());
    ASSERT_TRUE(ReadPersoContinuePayload(InC, &c2, &szReason));
    EXPECT_EQ(c2.m_nRespawnInstance, 0x123);
    EXPECT_EQ(c2.m_nCostKind3, 70000);
    SPersoRespawnPayload r2;
    CMemoryBufferIn InR(R.GetBytes());
    ASSERT_TRUE(ReadPersoRespawnPayload(InR, &r2, &szReason));
    EXPECT_EQ(r2.m_nValue, -5);
}

TEST(PersoEventPayloadsTest, DamagedPayloadsAreRefused)
{
    // Builds an activate payload of full length: the packed count, the first entry, then 36 zero
    // bytes for the nine other entries. A refusal is then not due to missing bytes.
    auto Activate = [](int32_t p_nCount, int32_t p_nFirst)
    {
        std::vector<uint8_t> a = Cat({Packed(p_nCount), Le32(p_nFirst)});
        a.resize(a.size() + 36, 0);
        return a;
    };
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        // The readers fill different payload types, so they are wrapped to one signature; the
        // wrappers drop what was read, as just the answer and the reason count here.
        std::function<bool(CMemoryBufferIn&, const char**)> m_fnRead;
    };
    auto ReadActivate = [](CMemoryBufferIn& In, const char** r)
    {
        SPersoActivatePayload p;
        return ReadPersoActivatePayload(In, &p, r);
    };
    auto ReadContinue = [](CMemoryBufferIn& In, const char** r)
    {
        SPersoContinuePayload p;
        return ReadPersoContinuePayload(In, &p, r);
    };
    auto ReadRespawn = [](CMemoryBufferIn& In, const char** r)
    {
        SPersoRespawnPayload p;
        return ReadPersoRespawnPayload(In, &p, r);
    };
    auto ReadHelp = [](CMemoryBufferIn& In, const char** r)
    {
        int32_t n = 0;
        return ReadPersoHelpPayload(In, &n, r);
    };
    auto ReadBool = [](CMemoryBufferIn& In, const char** r)
    {
        bool b = false;
        return ReadPersoBoolPayload(In, &b, r);
    };
    // One entry is used and it is complete, yet the payload holds 39 of the 40 list bytes: the
    // reader has to ask for ten entries whatever the count says.
    std::vector<uint8_t> aShortList = Activate(1, 0);
    aShortList.pop_back();
    // Values sit at the edge where they can: 11 is one above the ten entries,
    // kPersoActivateEntryLimit is itself already out of range, and 0x1000000 is the first number
    // that needs 25 bits. The other fields of a row are kept valid, so one fault explains the
    // refusal.
    const SCase aCases[] = {
        {"activate count above ten", Activate(11, 0), ReadActivate},
        {"activate count negative", Activate(-1, 0), ReadActivate},
        {"activate entry negative", Activate(1, -4), ReadActivate},
        {"activate entry past the candidates", Activate(1, kPersoActivateEntryLimit), ReadActivate},
        {"activate list truncated", aShortList, ReadActivate},
        {"continue with no respawn instance", Cat({Packed(-1), Packed(1), Packed(1)}), ReadContinue},
        {"continue instance past 24 bits", Cat({Packed(0x1000000), Packed(1), Packed(1)}), ReadContinue},
        {"continue negative kind-2 cost", Cat({Packed(4), Packed(-10), Packed(1)}), ReadContinue},
        {"continue negative kind-3 cost", Cat({Packed(4), Packed(1), Packed(-10)}), ReadContinue},
        {"continue truncated", Cat({Packed(4), Packed(1)}), ReadContinue},
        {"respawn instance out of range", Cat({Packed(-7), Packed(0)}), ReadRespawn},
        {"help with no instance", Packed(-1), ReadHelp},
        {"help truncated", {}, ReadHelp},
        {"boolean of 2", {2}, ReadBool},
        {"boolean truncated", {}, ReadBool},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        CMemoryBufferIn In(c.m_aBytes);
        const char* szReason = nullptr;
        EXPECT_FALSE(c.m_fnRead(In, &szReason));
        EXPECT_NE(szReason, nullptr);
    }
}

TEST_F(PersoEventsTest, OfflineHelpLinksThePartnerAndAFailedHelpUndoesBothLinks)
{
    CPersonnage First(kPersonnageKind), Second(kPersonnageKind);
    First.InitPlayer(0);
    Second.InitPlayer(1);
    // The help event carries the id without its top byte: 0x42 finds the player whose id is
    // 0x01000042.
    Second.m_nId = 0x01000042u;
    First.FireHelp(0x42);
    EXPECT_EQ(First.m_pReviver, &Second);
    // The link back is set by hand, so that FireHelpFail has two links to undo.
    Second.m_pReviver = &First;
    First.FireHelpFail();
    EXPECT_EQ(First.m_pReviver, nullptr);
    EXPECT_EQ(Second.m_pReviver, nullptr);
    EXPECT_EQ(First.GetState(), e_PersoNormal);
    // An id that names no player makes no link.
    First.FireHelp(0x43);
    EXPECT_EQ(First.m_pReviver, nullptr);
}

TEST_F(PersoEventsTest, TheHostsEventsReachItsReplicaAndDamagedOnesAreCounted)
{
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    // Both machines give every member the same slot.
    SPersoNetEvents& h = *pHost->GetNetEvents();
    SPersoNetEvents& r = *pReplica->GetNetEvents();
    EXPECT_EQ(h.m_Activate.GetIndex(), r.m_Activate.GetIndex());
    EXPECT_EQ(h.m_Continue.GetIndex(), r.m_Continue.GetIndex());
    EXPECT_EQ(h.m_Dead.m_aEvents[1].GetIndex(), r.m_Dead.m_aEvents[1].GetIndex());
    // The dead pair is registered after the activate event, so its slot is higher. Moving it ahead
    // would fail here even though both machines still agreed with each other.
    EXPECT_GT(h.m_Dead.m_aEvents[1].GetIndex(), h.m_Activate.GetIndex());
    Net.StartGame();

    // Points are given to the replica alone, so the 900 below shows the received event at work:
    // 1000 less the kind-3 cost of 100. Applied again on a later frame, it would leave 800.
    pReplica->m_nPoints = 1000;
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->SendContinue(0x55, 0, 100);
        const int32_t aList[2] = {4, 1};
        pHost->SendActivateList(aList, 2);
    }
    for (int i = 0; i < 4; ++i)
    {
        Net.Step();
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateLogic(true);
    }
    // The replica's machine applied the continue once: its kind-3 players paid.
    EXPECT_EQ(pReplica->m_nPoints, 900);
    EXPECT_EQ(r.m_Activate.m_Payload.m_nCount, 2);
    EXPECT_EQ(r.m_Activate.m_Payload.m_anList[0], 4);
    EXPECT_EQ(pReplica->GetNetEventRefusedCount(), 0);

    // A continue whose cost is negative is refused whole: the last payload stays.
    CMemoryBufferIn Bad(Cat({Packed(0x66), Packed(-100), Packed(0)}));
    Network::CScopedContext Scope(&Net.m_Client);
    EXPECT_FALSE(r.m_Continue.ReadFields(Bad, 0.0f, false));
    // The instance 0x66 stood first in the refused bytes and was valid, so a reader that stored
    // fields as it went would have left it here.
    EXPECT_EQ(r.m_Continue.m_Payload.m_nRespawnInstance, 0x55);
    EXPECT_EQ(pReplica->GetNetEventRefusedCount(), 1);
}

TEST_F(PersoEventsTest, TheDeadPairEndsTheDownedStateOnceAndIsReset)
{
    CNetLoopback Net;
    Network::CScopedContext Scope(&Net.m_Host);
    CPersonnage Player(kPersonnageKind);
    Player.InitPlayer(0);
    Player.SetNetworkOwner(Network::kPeerHost);
    SPersoNetEvents& e = *Player.GetNetEvents();
    // The arrival flags are set by hand, so this checks the consuming side of the pair alone:
    // UpdateNetworkSync acts when both are set and then clears both.
    e.m_Dead.m_aEvents[0].m_bArrived = 1;
    Player.UpdateNetworkSync(1.0f / 60.0f);
    EXPECT_EQ(e.m_Dead.m_aEvents[0].m_bArrived, 1); // one half is not enough
    e.m_Dead.m_aEvents[1].m_bArrived = 1;
    Player.UpdateNetworkSync(1.0f / 60.0f);
    EXPECT_EQ(e.m_Dead.m_aEvents[0].m_bArrived, 0);
    EXPECT_EQ(e.m_Dead.m_aEvents[1].m_bArrived, 0);
    // The second half belongs to the client even though the host owns this player.
    EXPECT_EQ(e.m_Dead.m_aEvents[1].GetOwner(), Network::kPeerClient);
}

TEST_F(PersoEventsTest, BothMachinesHalvesOfTheDeadPairEndTheOwnersDownedStateInDeath)
{
    // One player on two machines: the host plays it, the client holds its
    // replica. Both see every player of the session down.
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(1.0f / 60.0f);
        pHost->FireGoDowned(true);
        ASSERT_EQ(pHost->GetState(), e_PersoDowned);
    }
    Net.Steps(2);
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(1.0f / 60.0f);
    }
    // The published state is written directly, so the client's half does not depend on when the
    // host's state arrives over the network.
    pReplica->m_nPublishedState = e_PersoDowned;
    SPersoNetEvents& h = *pHost->GetNetEvents();
    SPersoNetEvents& r = *pReplica->GetNetEvents();
    // Each machine sends its own half once, however many frames pass.
    for (int i = 0; i < 3; ++i)
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(1.0f / 60.0f);
    }
    // Index 0 is the host's half and index 1 the client's, so the host alone cannot complete the
    // pair.
    EXPECT_EQ(h.m_Dead.m_aEvents[0].m_bSent, 1);
    EXPECT_EQ(pHost->GetState(), e_PersoDowned); // half a pair is not enough
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(1.0f / 60.0f);
    }
    EXPECT_EQ(r.m_Dead.m_aEvents[1].m_bSent, 1);
    for (int i = 0; i < 4 && pHost->GetState() != e_PersoDead; ++i)
    {
        Net.Step();
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(1.0f / 60.0f);
    }
    // The owner ended the downed state: the player is dead, the pair reset.
    EXPECT_EQ(pHost->GetState(), e_PersoDead);
    EXPECT_LE(pHost->m_fHealth, 0.0f);
    EXPECT_EQ(h.m_Dead.m_aEvents[0].m_bArrived, 0);
    EXPECT_EQ(pHost->GetNetEventRefusedCount(), 0);
    EXPECT_EQ(pReplica->GetNetEventRefusedCount(), 0);
}

TEST_F(PersoEventsTest, WithoutANetworkGameEveryPlayerDownEndsTheDownedState)
{
    CPersonnage First(kPersonnageKind), Second(kPersonnageKind);
    First.InitPlayer(0);
    Second.InitPlayer(1);
    First.FireGoDowned(true);
    ASSERT_EQ(First.GetState(), e_PersoDowned);
    // The partner stands: the downed player waits for its help.
    First.UpdateNetworkSync(1.0f / 60.0f);
    EXPECT_EQ(First.GetState(), e_PersoDowned);
    Second.FireGoDowned(true);
    First.UpdateNetworkSync(1.0f / 60.0f);
    EXPECT_EQ(First.GetState(), e_PersoDead);
    EXPECT_TRUE(First.IsDead());
    // The first player is already dead by now, and still counts as down for the second.
    Second.UpdateNetworkSync(1.0f / 60.0f);
    EXPECT_EQ(Second.GetState(), e_PersoDead);
}

TEST_F(PersoEventsTest, OnlyTheHostSendsTheActivateListAndOnlyEntriesInRange)
{
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    // The player belongs to the client here, so pReplica is the client's own player and pHost the
    // host's copy: the names tell the machine, not the owner.
    MakePlayerOnTwoMachines(Net, Network::kPeerClient, &pHost, &pReplica);
    Net.StartGame();
    const int32_t aBad[1] = {kPersoActivateEntryLimit};
    const int32_t aGood[1] = {6};
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->SendActivateList(aGood, 1); // the client's player: not the client's to send
    }
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->SendActivateList(aBad, 1);
    }
    for (int i = 0; i < 3; ++i)
        Net.Step();
    // Neither the client's valid list nor the host's out-of-range one has left a trace. The valid
    // list that the host sends next does arrive, which shows that the connection worked.
    EXPECT_EQ(pReplica->GetNetEvents()->m_Activate.m_Payload.m_nCount, 0);
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->SendActivateList(aGood, 1);
    }
    for (int i = 0; i < 3; ++i)
        Net.Step();
    EXPECT_EQ(pReplica->GetNetEvents()->m_Activate.m_Payload.m_nCount, 1);
    EXPECT_EQ(pReplica->GetNetEvents()->m_Activate.m_Payload.m_anList[0], 6);
}

TEST_F(PersoEventsTest, InANetworkGameTheHelpLinksTheOtherPlayerWhateverIdItCarries)
{
    // The machines do not share the players' instance ids: the host's own
    // player helps the client's, named by an id the host alone gave it.
    CNetLoopback Net;
    Network::CScopedContext Scope(&Net.m_Host);
    CPersonnage Helper(kPersonnageKind), Partner(kPersonnageKind);
    Helper.InitPlayer(0);
    Partner.InitPlayer(1);
    Helper.SetNetworkOwner(Network::kPeerHost);
    Partner.SetNetworkOwner(Network::kPeerClient);
    Net.StartGame();
    Helper.UpdateNetworkSync(1.0f / 60.0f);
    Partner.UpdateNetworkSync(1.0f / 60.0f);
    // No player here was given the id 0xFFFFFF, which offline would make no link. In a network
    // game the other of the two players is linked instead, and both links are set at once.
    Helper.FireHelp(0xFFFFFF);
    EXPECT_EQ(Helper.m_pReviver, &Partner);
    EXPECT_EQ(Partner.m_pReviver, &Helper);
    // The success is the partner's owner's to act on: the host leaves the
    // replica as it is.
    Partner.m_nPublishedState = e_PersoDowned;
    Helper.FireHelpSuccess();
    // The local state was normal before the success and stays so; the published state alone says
    // downed.
    EXPECT_EQ(Partner.GetState(), e_PersoNormal);
    Helper.FireHelpFail();
    EXPECT_EQ(Helper.m_pReviver, nullptr);
    EXPECT_EQ(Partner.m_pReviver, nullptr);
}
