// The player's replicated fields: the wire layout, what a replica refuses,
// the received layer time, the replica's smoothing and a host's player
// followed by its replica over loopback streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "game/npc/character_message.h"
#include "game/player/perso_anim_layers.h"
#include "game/player/perso_equipment.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_network.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "scene/instances/sarvel_instance.h"
#include "script/object_descriptor.h"
#include "support/network_loopback.h"
#include "support/perso_two_machines.h"
#include "support/perso_world_fake.h"
#include "support/network_memory_stream.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

SPersoNetFields SampleFields()
{
    SPersoNetFields f;
    f.m_vPosition = {100.0f, 5.0f, -40.0f};
    f.m_vMoveDirection = {0.0f, 0.0f, 1.0f};
    f.m_vVelocity = {30.0f, 0.0f, 0.0f};
    f.m_fHealthMax = 150.0f;
    f.m_bHasLayers = true;
    f.m_aLayers[0].m_Current = {12, true, 1.0f, 1.5f, -1, 0.25f};
    f.m_aLayers[0].m_Next = {13, false, 0.5f, 1.0f, 2, 0.0f};
    f.m_aLayers[3].m_Current = {40, false, 0.75f, 1.0f, 7, 1.0f};
    return f;
}

std::vector<uint8_t> Encode(const SPersoNetFields& p_rFields)
{
    CMemoryBufferOut Out;
    WritePersoNetFields(Out, p_rFields);
    return Out.GetBytes();
}

bool Decode(std::vector<uint8_t> p_aBytes, bool p_bFirst, SPersoNetFields* p_pOut, const char** p_pReason)
{
    CMemoryBufferIn In(std::move(p_aBytes));
    return ReadPersoNetFields(In, p_bFirst, p_pOut, p_pReason);
}

void PutFloat(std::vector<uint8_t>& a, size_t p_nOffset, float f) { std::memcpy(&a[p_nOffset], &f, 4); }

// Animation layers that remember what was asked of them.
class CFakeLayers final : public IPersoAnimLayers
{
  public:
    struct SLayer
    {
        int32_t m_nAnim = -1, m_nNext = -1;
        bool m_bLoop = false;
        float m_fWeight = 0, m_fSpeed = 0, m_fTime = -1;
        int32_t m_nStarts = 0;
    };
    int32_t GetLayerAnim(int32_t l) const override { return m_a[l].m_nAnim; }
    bool IsLayerLooping(int32_t l) const override { return m_a[l].m_bLoop; }
    void PlayLooped(int32_t a, float s, int32_t l, float w) override { Start(a, s, l, w, true); }
    void PlayOnce(int32_t a, float s, int32_t l, float w) override { Start(a, s, l, w, false); }
    void QueueLooped(int32_t a, float, int32_t l, float) override { m_a[l].m_nNext = a; }
    void QueueOnce(int32_t a, float, int32_t l, float) override { m_a[l].m_nNext = a; }
    int32_t GetNextQueuedAnim(int32_t l) const override { return m_a[l].m_nNext; }
    void ResetLayer(int32_t l) override { m_a[l] = SLayer(); }
    float GetLayerWeight(int32_t l) const override { return m_a[l].m_fWeight; }
    void SetLayerWeight(int32_t l, float w) override { m_a[l].m_fWeight = w; }
    float GetLayerSpeed(int32_t l) const override { return m_a[l].m_fSpeed; }
    void SetLayerSpeed(int32_t l, float s) override { m_a[l].m_fSpeed = s; }
    float GetLayerPhase(int32_t) const override { return 0.0f; }
    void SetLayerPhase(int32_t, float) override {}
    void SetLayerTime(int32_t l, float t) override { m_a[l].m_fTime = t; }
    float GetAnimDuration(int32_t a) const override { return a == 12 || a == 13 || a == 40 ? 2.0f : 0.0f; }

    SLayer m_a[kPersoNetLayerCount];

  private:
    void Start(int32_t a, float s, int32_t l, float w, bool p_bLoop)
    {
        m_a[l].m_nAnim = a;
        m_a[l].m_fSpeed = s;
        m_a[l].m_fWeight = w;
        m_a[l].m_bLoop = p_bLoop;
        ++m_a[l].m_nStarts;
    }
};
} // namespace

TEST(PersoNetFieldsTest, RoundTripAndEmptyLayersTakeOnlyTheirEndMarker)
{
    const SPersoNetFields f = SampleFields();
    const std::vector<uint8_t> a = Encode(f);
    // Rotation 36, position, direction, velocity 12 each, maximum health 4.
    float fX = 0.0f;
    std::memcpy(&fX, &a[36], 4);
    EXPECT_FLOAT_EQ(fX, 100.0f);
    std::memcpy(&fX, &a[72], 4);
    EXPECT_FLOAT_EQ(fX, 150.0f);

    CMemoryBufferOut EndMarker;
    const int32_t nEnd = -1;
    Network::WritePackedInt(&EndMarker, &nEnd);
    SPersoNetFields Empty = SampleFields();
    for (SPersoNetLayer& l : Empty.m_aLayers)
        l = SPersoNetLayer();
    EXPECT_EQ(Encode(Empty).size(), 76u + kPersoNetLayerCount * EndMarker.GetBytes().size());

    SPersoNetFields r;
    const char* szReason = nullptr;
    ASSERT_TRUE(Decode(a, false, &r, &szReason)) << szReason;
    EXPECT_FLOAT_EQ(r.m_vVelocity.x, 30.0f);
    EXPECT_EQ(r.m_aLayers[0].m_Current.m_nAnim, 12);
    EXPECT_TRUE(r.m_aLayers[0].m_Current.m_bLoop);
    EXPECT_FLOAT_EQ(r.m_aLayers[0].m_Current.m_fTime, 0.25f);
    EXPECT_EQ(r.m_aLayers[0].m_Next.m_nAnim, 13);
    EXPECT_EQ(r.m_aLayers[0].m_Next.m_nBlend, 2);
    EXPECT_EQ(r.m_aLayers[1].m_Current.m_nAnim, -1);
    EXPECT_EQ(r.m_aLayers[3].m_Current.m_nBlend, 7);
    EXPECT_EQ(r.m_aLayers[3].m_Next.m_nAnim, -1);
    // A first update carries no layers for the reader.
    ASSERT_TRUE(Decode(a, true, &r, &szReason));
    EXPECT_FALSE(r.m_bHasLayers);
}

TEST(PersoNetFieldsTest, DamagedRecordsAreRefusedWhole)
{
    const std::vector<uint8_t> aGood = Encode(SampleFields());
    // Layer 0's current entry starts at 76: packed id (2 bytes), loop, weight, speed.
    const std::function<void(std::vector<uint8_t>&)> aCases[] = {
        [](std::vector<uint8_t>& a) { PutFloat(a, 0, kNaN); },          // rotation
        [](std::vector<uint8_t>& a) { PutFloat(a, 4, 50.0f); },         // rotation
        [](std::vector<uint8_t>& a) { PutFloat(a, 36, kInf); },         // position
        [](std::vector<uint8_t>& a) { PutFloat(a, 40, 5.0e6f); },       // position
        [](std::vector<uint8_t>& a) { PutFloat(a, 48, kNaN); },         // move direction
        [](std::vector<uint8_t>& a) { PutFloat(a, 60, 1.0e9f); },       // velocity
        [](std::vector<uint8_t>& a) { PutFloat(a, 72, 0.0f); },         // maximum health
        [](std::vector<uint8_t>& a) { PutFloat(a, 72, kNaN); },         // maximum health
        [](std::vector<uint8_t>& a) { a[78] = 2; },                     // loop flag
        [](std::vector<uint8_t>& a) { PutFloat(a, 79, kNaN); },         // weight
        [](std::vector<uint8_t>& a) { PutFloat(a, 83, 1.0e6f); },       // speed
        [](std::vector<uint8_t>& a) { a.resize(70); },                  // truncated fields
        [](std::vector<uint8_t>& a) { a.resize(a.size() - 3); },        // truncated layers
    };
    int nCase = 0;
    for (const auto& fnDamage : aCases)
    {
        SCOPED_TRACE(nCase++);
        std::vector<uint8_t> a = aGood;
        fnDamage(a);
        SPersoNetFields r;
        const char* szReason = nullptr;
        EXPECT_FALSE(Decode(a, false, &r, &szReason));
        EXPECT_NE(szReason, nullptr);
    }
}

TEST(PersoNetFieldsTest, ReceivedLayerTimeAdvancesByTheMessageAgeAndNeverLoopsForever)
{
    struct SCase
    {
        float m_fTime, m_fSpeed;
        bool m_bLoop;
        float m_fAge, m_fDuration;
        bool m_bApplied;
        float m_fExpected;
    };
    const SCase aCases[] = {
        {0.0f, 1.0f, true, 0.5f, 2.0f, false, 0.0f},    // exactly 0: left alone
        {0.5f, 2.0f, true, 0.25f, 2.0f, true, 1.0f},    // advanced by age x speed
        {1.5f, 1.0f, true, 1.0f, 2.0f, true, 0.5f},     // wrapped
        {1.5f, 1.0f, false, 1.0f, 2.0f, true, 2.0f},    // held at the end
        {0.5f, 1.0f, true, -3.0f, 2.0f, true, 0.5f},    // a message from the future adds nothing
        {1.0f, 100.0f, true, 1.0e30f, 2.0f, true, 0.0f}, // huge age: no endless wrap
        {1.0f, 1.0f, true, 0.5f, 0.0f, true, 0.0f},     // no length
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_fTime << " " << c.m_fAge << " " << c.m_fDuration);
        SPersoNetLayerEntry e;
        e.m_nAnim = 1;
        e.m_fTime = c.m_fTime;
        e.m_fSpeed = c.m_fSpeed;
        e.m_bLoop = c.m_bLoop;
        float t = -1.0f;
        EXPECT_EQ(AdvanceReceivedLayerTime(e, c.m_fAge, c.m_fDuration, &t), c.m_bApplied);
        if (c.m_bApplied)
        {
            EXPECT_NEAR(t, c.m_fExpected, 1e-4f);
        }
    }
}

TEST(PersoNetFieldsTest, ReceivedLayersStartChangedAnimationsAndDropUnknownOnes)
{
    CFakeLayers Layers;
    Layers.m_a[5].m_nAnim = 40; // playing, then not sent: reset
    SPersoNetFields f = SampleFields();
    f.m_aLayers[2].m_Current = {999, true, 1.0f, 1.0f, -1, 0.5f}; // not held by the character
    ApplyPersoNetLayers(Layers, f, 0.0f);
    EXPECT_EQ(Layers.m_a[0].m_nAnim, 12);
    EXPECT_TRUE(Layers.m_a[0].m_bLoop);
    EXPECT_FLOAT_EQ(Layers.m_a[0].m_fTime, 0.25f);
    EXPECT_EQ(Layers.m_a[0].m_nNext, 13);
    EXPECT_EQ(Layers.m_a[2].m_nAnim, -1);
    EXPECT_EQ(Layers.m_a[3].m_nAnim, 40);
    EXPECT_FALSE(Layers.m_a[3].m_bLoop);
    EXPECT_EQ(Layers.m_a[5].m_nAnim, -1);
    // The same animation again is not restarted; its speed and weight follow.
    f.m_aLayers[0].m_Current.m_fSpeed = 0.5f;
    ApplyPersoNetLayers(Layers, f, 0.0f);
    EXPECT_EQ(Layers.m_a[0].m_nStarts, 1);
    EXPECT_FLOAT_EQ(Layers.m_a[0].m_fSpeed, 0.5f);
}

class PersoReplicaTest : public ::testing::Test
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

TEST_F(PersoReplicaTest, AReplicaMovesHalfWayAndSnapsBeyondFourHundredUnits)
{
    CNetLoopback Net;
    Network::CScopedContext Scope(&Net.m_Client);
    Net.m_Client.m_nLocalPeerId = Network::kPeerClient;
    CPersonnage Replica(kPersonnageKind);
    Replica.InitPlayer(1);
    Replica.SetNetworkOwner(Network::kPeerHost);
    struct SCase
    {
        float m_fDistance;
        int32_t m_nState;
        float m_fExpected;
    };
    const SCase aCases[] = {{399.0f * 2.0f, e_PersoNormal, 399.0f},
                            {401.0f * 2.0f, e_PersoNormal, 802.0f},
                            // attached to a control: put on the received position, not smoothed
                            {100.0f, e_PersoControlled, 100.0f}};
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_fDistance);
        Replica.m_nState = c.m_nState;
        Replica.m_vPosition = {0, 0, 0};
        Replica.m_vNetPos = {c.m_fDistance, 0, 0};
        Replica.m_vNetVel = {0, 0, 0};
        const int32_t nResets = m_World.m_nCameraResets;
        Replica.UpdateLogic(true);
        EXPECT_FALSE(Replica.m_bLocallyOwned);
        EXPECT_NEAR(Replica.m_vPosition.x, c.m_fExpected, 0.01f);
        EXPECT_EQ(m_World.m_nCameraResets - nResets, c.m_fExpected > 400.0f ? 1 : 0);
    }
    // Dead reckoning carries the received position along the velocity.
    Replica.m_nState = e_PersoNormal;
    Replica.m_vPosition = {0, 0, 0};
    Replica.m_vNetPos = {0, 0, 0};
    Replica.m_vNetVel = {60.0f, 0, 0};
    Replica.UpdateLogic(true);
    EXPECT_NEAR(Replica.m_vNetPos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(Replica.m_vPosition.x, 0.5f, 1e-4f);
}

// The other machine's player holds the item its owner publishes, whatever
// this machine's copy of its inventory selects (here none): a change of the
// owner's weapon changes the model in the replica's hand, and an empty hand
// empties it. The owner itself holds what its inventory selects.
TEST_F(PersoReplicaTest, AReplicasHandHoldsTheItemItsOwnerPublishes)
{
    CNetLoopback Net;
    Network::CScopedContext Scope(&Net.m_Client);
    Net.m_Client.m_nLocalPeerId = Network::kPeerClient;
    CPersonnage Replica(kPersonnageKind);
    Replica.InitPlayer(1);
    Replica.SetNetworkOwner(Network::kPeerHost);
    Replica.m_bLocallyOwned = false;
    ASSERT_NE(Replica.GetVisibleInterface(), nullptr);
    CSarvelInstance Model;
    SObjectDescriptor Gun, Rifle;
    Gun.m_nType = e_ItemType_Gun;
    Rifle.m_nType = e_ItemType_Ak47;
    Gun.m_pMesh = Rifle.m_pMesh = &Model;
    CPersoEquipment& E = *Replica.GetEquipment();
    E.m_bOwnModels = false;
    E.m_FindNode = [](CSarvelInstance*, const char*) { return 1; };
    E.m_FindItem = [&](int32_t p_nItem) { return p_nItem == 7 ? &Gun : p_nItem == 9 ? &Rifle : nullptr; };
    for (const int16_t nPublished : {int16_t(7), int16_t(9), int16_t(-1), int16_t(7)})
    {
        SCOPED_TRACE(nPublished);
        Replica.GetVisibleInterface()->GetState().m_nHandItem = nPublished;
        Replica.GetVisibleInterface()->ApplyVisibleState();
        // The frame's refresh from the replica's own (empty) inventory
        // leaves the hand as its owner publishes it.
        Replica.RefreshEquipment();
        const SPersoHand& H = E.GetCurrentHand();
        EXPECT_EQ(H.m_pModel != nullptr ? H.m_nItem : -1, nPublished);
        EXPECT_EQ(H.m_nHandClass, nPublished == 7 ? e_HandGun : nPublished == 9 ? e_HandAK47 : e_HandNone);
    }
    // Owned here, the same published item is not what the hand shows: the
    // player's own inventory (none) decides.
    Replica.m_bLocallyOwned = true;
    Replica.RefreshEquipment();
    EXPECT_EQ(E.GetCurrentHand().m_pModel, nullptr);
}

TEST_F(PersoReplicaTest, TheOwnerSendsNoVelocityOnAFrozenFrameOrAJump)
{
    CPersonnage Owner(kPersonnageKind);
    Owner.InitPlayer(0);
    Owner.SetNetworkOwner(Network::kPeerHost);
    Owner.m_vNetPos = {0, 0, 0};
    Owner.m_vPosition = {10, 0, 0};
    Owner.UpdateNetworkSync(0.0f);
    EXPECT_FLOAT_EQ(Owner.m_vNetSentVelocity.x, 0.0f);
    Owner.m_vPosition = {20, 0, 0};
    Owner.UpdateNetworkSync(0.5f);
    EXPECT_FLOAT_EQ(Owner.m_vNetSentVelocity.x, 20.0f);
    // A jump beyond the snap distance (a teleport) sends no velocity: the
    // replica snaps to the new place and does not carry on past it.
    Owner.m_vPosition = {20.0f + 401.0f, 0, 0};
    Owner.UpdateNetworkSync(0.5f);
    EXPECT_FLOAT_EQ(Owner.m_vNetSentVelocity.x, 0.0f);
    Owner.m_vPosition = {20.0f + 401.0f + 399.0f, 0, 0};
    Owner.UpdateNetworkSync(0.5f);
    EXPECT_FLOAT_EQ(Owner.m_vNetSentVelocity.x, 798.0f);
}

TEST_F(PersoReplicaTest, TheHostsPlayerIsFollowedByItsReplicaAndABadRecordIsRefused)
{
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    ASSERT_EQ(pHost->GetNetworkPart()->GetIndex(), pReplica->GetNetworkPart()->GetIndex());
    Net.StartGame();
    pHost->m_fHealthMax = 140.0f;
    for (int i = 0; i < 40; ++i)
    {
        pHost->m_vPosition = {float(i) * 5.0f, 0.0f, 0.0f};
        {
            Network::CScopedContext Scope(&Net.m_Host);
            pHost->UpdateNetworkSync(CNetLoopback::kFrameTime);
        }
        Net.Step();
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateLogic(true);
    }
    EXPECT_FALSE(pReplica->m_bLocallyOwned);
    EXPECT_TRUE(pHost->m_bLocallyOwned);
    EXPECT_FLOAT_EQ(pReplica->m_fHealthMax, 140.0f);
    EXPECT_NEAR(pReplica->m_vPosition.x, pHost->m_vPosition.x, 30.0f);
    EXPECT_GT(pReplica->m_vPosition.x, 150.0f);

    // A record with a position outside the world is dropped and counted.
    const SVector3 vBefore = pReplica->m_vNetPos;
    SPersoNetFields Bad = SampleFields();
    Bad.m_vPosition = {kNaN, 0, 0};
    CMemoryBufferIn In(Encode(Bad));
    Network::CScopedContext Scope(&Net.m_Client);
    EXPECT_FALSE(pReplica->GetNetworkPart()->ReadFields(In, 0.0f, false));
    EXPECT_EQ(pReplica->GetNetworkPart()->GetRefusedCount(), 1);
    EXPECT_FLOAT_EQ(pReplica->m_vNetPos.x, vBefore.x);
}
