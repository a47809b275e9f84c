// The generic NPCs' effect payloads as the other machine sends them (exact
// layouts, refused whole when a value is unusable) and what their handlers
// do: the kill with an impulse, the blood decal, the stuck arrow and the
// replica's position; and the death's statistic, burn rate and notice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fx/attached_fx.h"
#include "fx/fx_decal.h"
#include "fx/particle_pools.h"
#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/generic_npc_messages.h"
#include "game/npc/zombie_payloads.h"
#include "game/objects/forced_update_list.h"
#include "game/objects/level_object_factory.h"
#include "npc_generic.h"
#include "script/gameplay/bullet_network.h"
#include "script/gameplay/world_item_manager.h"
#include "npc_sandbox.h"
#include "support/memory_stream.h"

using namespace NpcSandbox;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

template <typename T> std::vector<uint8_t> Packed(const T& p_rMsg)
{
    std::vector<uint8_t> a(p_rMsg.GetDataSize());
    p_rMsg.Pack(a.data(), uint32_t(a.size()));
    return a;
}
template <typename V> V At(const std::vector<uint8_t>& a, size_t p_nOffset)
{
    V v{};
    std::memcpy(&v, a.data() + p_nOffset, sizeof(v));
    return v;
}

std::vector<int32_t> g_anStats;
void CountStat(int32_t n) { g_anStats.push_back(n); }
bool g_bFlag20 = false;
bool PlayerFlag(int32_t, int32_t p_nFlag) { return p_nFlag == 20 && g_bFlag20; }

class NpcEffects : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetSandboxTuning();
        ResetCharacterLists();
        ResetAttackSlotRings();
        m_World.Install();
        g_anStats.clear();
        g_bFlag20 = false;
        SetNpcStatCounter(&CountStat);
        SetNpcPlayerFlagQuery(&PlayerFlag);
        ClearAttachedFx();
    }
    void TearDown() override
    {
        SetNpcStatCounter(nullptr);
        SetNpcPlayerFlagQuery(nullptr);
        SetPlayers(nullptr, nullptr);
        ResetAttackSlotRings();
        ClearAttachedFx();
        ResetCharacterServices();
    }
    std::unique_ptr<CTestGenericNpc> Appeared(const SVector3& p)
    {
        auto n = std::make_unique<CTestGenericNpc>("npc", SVector3{0, 0, 30000});
        n->ParkInPool();
        n->m_vPosition = p;
        SendNpcScript(*n, 102, -1);
        n->Update();
        return n;
    }
    CWalkWorld m_World;
};
} // namespace

// The three layouts: sizes and the byte offsets of the fields, which follow
// in the reverse of their declaration order.
TEST_F(NpcEffects, PayloadLayoutsPutEveryFieldAtItsWireOffset)
{
    SNpcPointValueMsg Point;
    Point.m_vPoint = {1, 2, 3};
    Point.m_fValue = 4.5f;
    const std::vector<uint8_t> p = Packed(Point);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(At<float>(p, 0), 4.5f);
    EXPECT_EQ(At<float>(p, 4), 1.0f);
    EXPECT_EQ(At<float>(p, 12), 3.0f);

    SNetMsgDecal Decal;
    Decal.m_vPosition = {10, 20, 30};
    Decal.m_vNormal = {0, 1, 0};
    Decal.m_fRotation = 0.5f;
    Decal.m_nTexture = 65557;
    Decal.m_fSize = 40.0f;
    Decal.m_bFlag1 = 1;
    Decal.m_bFlag3 = 1;
    Decal.m_fValue1 = 2.0f;
    Decal.m_fValue2 = 3.0f;
    Decal.m_fValue3 = 60.0f;
    const std::vector<uint8_t> d = Packed(Decal);
    ASSERT_EQ(d.size(), 51u);
    EXPECT_EQ(At<float>(d, 39), 10.0f);
    EXPECT_EQ(At<float>(d, 31), 1.0f); // normal y
    EXPECT_EQ(At<float>(d, 23), 0.5f);
    EXPECT_EQ(At<int32_t>(d, 19), 65557);
    EXPECT_EQ(At<float>(d, 15), 40.0f);
    EXPECT_EQ(d[14], 1);
    EXPECT_EQ(d[13], 0);
    EXPECT_EQ(d[12], 1);
    EXPECT_EQ(At<float>(d, 8), 2.0f);
    EXPECT_EQ(At<float>(d, 4), 3.0f);
    EXPECT_EQ(At<float>(d, 0), 60.0f);

    SNetMsgArrow Arrow;
    Arrow.m_nItem = 321;
    Arrow.m_bAtBleedBone = 1;
    Arrow.m_vDirection = {0, 0, -1};
    Arrow.m_fSpread = 5.0f;
    Arrow.m_fHeightMin = -10.0f;
    Arrow.m_fHeightMax = 12.0f;
    const std::vector<uint8_t> a = Packed(Arrow);
    ASSERT_EQ(a.size(), 27u);
    EXPECT_EQ(At<int16_t>(a, 25), 321);
    EXPECT_EQ(a[24], 1);
    EXPECT_EQ(At<float>(a, 20), -1.0f); // direction z
    EXPECT_EQ(At<float>(a, 8), 5.0f);
    EXPECT_EQ(At<float>(a, 4), -10.0f);
    EXPECT_EQ(At<float>(a, 0), 12.0f);

    // Each reads back what it wrote.
    SNpcPointValueMsg Point2;
    SNetMsgDecal Decal2;
    SNetMsgArrow Arrow2;
    ASSERT_TRUE(Point2.UnpackChecked(p.data(), uint32_t(p.size())));
    ASSERT_TRUE(Decal2.UnpackChecked(d.data(), uint32_t(d.size())));
    ASSERT_TRUE(Arrow2.UnpackChecked(a.data(), uint32_t(a.size())));
    EXPECT_EQ(Packed(Point2), p);
    EXPECT_EQ(Packed(Decal2), d);
    EXPECT_EQ(Packed(Arrow2), a);
}

// A body of the wrong size or with one unusable value is refused whole: the
// record keeps what it held.
TEST_F(NpcEffects, PayloadsWithAnUnusableValueAreRefusedWhole)
{
    struct SCase
    {
        const char* m_szWhat;
        void (*m_fnSpoil)(SNetMsgDecal&, SNetMsgArrow&, SNpcPointValueMsg&);
    };
    const SCase aCases[] = {
        {"point NaN", [](SNetMsgDecal&, SNetMsgArrow&, SNpcPointValueMsg& m) { m.m_vPoint.y = kNaN; }},
        {"point beyond reach", [](SNetMsgDecal&, SNetMsgArrow&, SNpcPointValueMsg& m) { m.m_vPoint.x = 1e9f; }},
        {"value infinite", [](SNetMsgDecal&, SNetMsgArrow&, SNpcPointValueMsg& m) { m.m_fValue = kInf; }},
        {"decal normal zero", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_vNormal = {0, 0, 0}; }},
        {"decal texture negative", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_nTexture = -5; }},
        {"decal size zero", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_fSize = 0.0f; }},
        {"decal size huge", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_fSize = 1e8f; }},
        {"decal flag 2", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_bFlag2 = 2; }},
        {"decal life NaN", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_fValue3 = kNaN; }},
        {"decal life negative", [](SNetMsgDecal& d, SNetMsgArrow&, SNpcPointValueMsg&) { d.m_fValue3 = -1.0f; }},
        {"arrow item negative", [](SNetMsgDecal&, SNetMsgArrow& a, SNpcPointValueMsg&) { a.m_nItem = -1; }},
        {"arrow flag 7", [](SNetMsgDecal&, SNetMsgArrow& a, SNpcPointValueMsg&) { a.m_bAtBleedBone = 7; }},
        {"arrow direction NaN", [](SNetMsgDecal&, SNetMsgArrow& a, SNpcPointValueMsg&) { a.m_vDirection.x = kNaN; }},
        {"arrow spread negative", [](SNetMsgDecal&, SNetMsgArrow& a, SNpcPointValueMsg&) { a.m_fSpread = -1.0f; }},
        {"arrow heights crossed",
         [](SNetMsgDecal&, SNetMsgArrow& a, SNpcPointValueMsg&)
         {
             a.m_fHeightMin = 5.0f;
             a.m_fHeightMax = 1.0f;
         }},
    };
    for (const SCase& c : aCases)
    {
        SNetMsgDecal Decal;
        Decal.m_nTexture = 1;
        Decal.m_fSize = 10.0f;
        SNetMsgArrow Arrow;
        Arrow.m_nItem = 3;
        SNpcPointValueMsg Point;
        c.m_fnSpoil(Decal, Arrow, Point);
        SNetMsgDecal DecalIn;
        SNetMsgArrow ArrowIn;
        SNpcPointValueMsg PointIn;
        PointIn.m_fValue = 77.0f;
        const std::vector<uint8_t> d = Packed(Decal), a = Packed(Arrow), p = Packed(Point);
        const bool bDecal = DecalIn.UnpackChecked(d.data(), uint32_t(d.size()));
        const bool bArrow = ArrowIn.UnpackChecked(a.data(), uint32_t(a.size()));
        const bool bPoint = PointIn.UnpackChecked(p.data(), uint32_t(p.size()));
        // Each case spoils one of the three; the other two stay usable.
        EXPECT_EQ(int(bDecal) + int(bArrow) + int(bPoint), 2) << c.m_szWhat;
        if (!bPoint)
            EXPECT_EQ(PointIn.m_fValue, 77.0f) << c.m_szWhat;
    }
    // Wrong sizes.
    SNpcPointValueMsg Point;
    const std::vector<uint8_t> p = Packed(Point);
    EXPECT_FALSE(Point.UnpackChecked(p.data(), 15));
    EXPECT_FALSE(Point.UnpackChecked(nullptr, 16));
    SNetMsgArrow Arrow;
    std::vector<uint8_t> a = Packed(Arrow);
    a.push_back(0);
    EXPECT_FALSE(Arrow.UnpackChecked(a.data(), uint32_t(a.size())));
}

// Message 66 on the owner kills with the impulse and spin it carries; an
// unusable spin kills nobody.
TEST_F(NpcEffects, KillWithImpulseTakesTheImpulseAndRefusesAWildSpin)
{
    auto n = Appeared({0, 0, 0});
    SNpcPointValueMsg Msg;
    Msg.m_vPoint = {150, 0, -40};
    for (const float fSpin : {kNaN, 1e6f})
    {
        Msg.m_fValue = fSpin;
        std::vector<uint8_t> b(16);
        std::memcpy(b.data() + 4, &Msg.m_vPoint, 12);
        std::memcpy(b.data(), &fSpin, 4);
        n->OnInstanceMessage(e_NpcMsgKillWithImpulse, b.data(), 16);
        EXPECT_FALSE(n->IsDead()) << fSpin;
    }
    Msg.m_fValue = 6.0f;
    const std::vector<uint8_t> b = Packed(Msg);
    n->OnInstanceMessage(e_NpcMsgKillWithImpulse, b.data(), int32_t(b.size()));
    EXPECT_TRUE(n->IsDead());
    EXPECT_EQ(n->m_nState, e_NpcStateDying);
    EXPECT_EQ(n->m_vDeathImpulse.x, 150.0f);
    EXPECT_EQ(n->m_fDeathSpin, 6.0f);
}

// Message 108 lays a blood decal of one of four textures at the spot; the
// decal message 7 reaches the store unchanged and a bad one lays nothing.
TEST_F(NpcEffects, BloodDecalAndDecalMessagesLayDecalsInTheStore)
{
    CFX_Decal Store;
    auto n = Appeared({0, 0, 0});
    SNpcPointValueMsg Spot;
    Spot.m_vPoint = {35, 0, 0};
    Spot.m_fValue = 0.0f;
    const std::vector<uint8_t> s = Packed(Spot);
    n->OnInstanceMessage(e_NpcMsgBloodDecal, s.data(), int32_t(s.size()));
    ASSERT_EQ(Store.GetCount(), 1);
    const SFxDecal& rBlood = Store.GetDecal(0);
    EXPECT_EQ(rBlood.m_afPosition[0], 35.0f);
    EXPECT_GE(rBlood.m_nTextureId, 65556);
    EXPECT_LE(rBlood.m_nTextureId, 65559);
    EXPECT_GE(rBlood.m_fSize, 56.0f);
    EXPECT_LE(rBlood.m_fSize, 96.0f);

    SNetMsgDecal Decal;
    Decal.m_vPosition = {5, 6, 7};
    Decal.m_nTexture = 65552;
    Decal.m_fSize = 10.0f;
    Decal.m_bFlag2 = 1;
    Decal.m_fValue3 = 30.0f;
    std::vector<uint8_t> d = Packed(Decal);
    n->OnInstanceMessage(e_NpcMsgDecal, d.data(), int32_t(d.size()));
    ASSERT_EQ(Store.GetCount(), 2);
    EXPECT_EQ(Store.GetDecal(1).m_nTextureId, 65552);
    EXPECT_EQ(Store.GetDecal(1).m_bFlipA, 1);
    d[14] = 9; // first flag out of range
    n->OnInstanceMessage(e_NpcMsgDecal, d.data(), int32_t(d.size()));
    EXPECT_EQ(Store.GetCount(), 2);
}

// Message 86 throws dust up at the NPC's feet on the machine that gets it:
// one second-long burst record there; a payload it never carries is refused.
TEST_F(NpcEffects, TheDustMessageThrowsUpDustAtTheNpcsFeet)
{
    CFxParticlePools& rPools = GetFxParticlePools();
    rPools.MakeCurrent();
    rPools.Clear();
    auto n = Appeared({120, 0, -40});
    const uint8_t nStray = 1;
    n->OnInstanceMessage(e_NpcVisPointFx, &nStray, 1);
    EXPECT_EQ(rPools.GetLiveCount(e_FxPool_Timed), 0);
    n->OnInstanceMessage(e_NpcVisPointFx, nullptr, 0);
    ASSERT_EQ(rPools.GetLiveCount(e_FxPool_Timed), 1);
    const SFxTimedEffect& rBurst = *rPools.GetTimedEffect(0);
    EXPECT_FLOAT_EQ(rBurst.m_vPosition.x, 120.0f);
    EXPECT_FLOAT_EQ(rBurst.m_vPosition.z, -40.0f);
    EXPECT_FLOAT_EQ(rBurst.m_fLifeTime, 1.0f);
    rPools.Clear();
}

// Message 69 shows the arrow stuck in the body; 67 takes the normal arrows
// off again. A refused arrow shows nothing.
TEST_F(NpcEffects, ArrowMessagesAddAndRemoveTheStuckArrows)
{
    auto n = Appeared({100, 0, 0});
    SNetMsgArrow Arrow;
    Arrow.m_nItem = 12;
    Arrow.m_vDirection = {0, 0, 3};
    Arrow.m_fSpread = 2.0f;
    Arrow.m_fHeightMin = -5.0f;
    Arrow.m_fHeightMax = 5.0f;
    std::vector<uint8_t> a = Packed(Arrow);
    n->OnInstanceMessage(e_NpcMsgArrowStuck, a.data(), int32_t(a.size()));
    n->OnInstanceMessage(e_NpcMsgArrowStuck, a.data(), int32_t(a.size()));
    EXPECT_EQ(CountAttachedFx(&n->m_AttachOwner, 12), 2);
    a[24] = 3; // the bleed-bone flag out of range
    n->OnInstanceMessage(e_NpcMsgArrowStuck, a.data(), int32_t(a.size()));
    EXPECT_EQ(CountAttachedFx(&n->m_AttachOwner, 12), 2);
    n->OnInstanceMessage(e_NpcMsgRemoveArrows, nullptr, 0);
    EXPECT_EQ(CountAttachedFx(&n->m_AttachOwner, 12), 0);
}

// The place message 91 moves a replica only; the owner keeps its position.
TEST_F(NpcEffects, ThePlaceMessageMovesOnlyAReplica)
{
    auto n = Appeared({0, 0, 0});
    SPointMsg Place;
    Place.m_vPoint = {400, 0, 250};
    const std::vector<uint8_t> b = Packed(Place);
    n->OnInstanceMessage(e_NpcMsgPlace, b.data(), int32_t(b.size()));
    EXPECT_EQ(n->m_vPosition.x, 0.0f);
    GetCharacterServices().m_fnIsHostOrOffline = [] { return false; };
    n->OnInstanceMessage(e_NpcMsgPlace, b.data(), int32_t(b.size()));
    EXPECT_EQ(n->m_vPosition.x, 400.0f);
    SPointMsg Far;
    Far.m_vPoint = {kNaN, 0, 0};
    const std::vector<uint8_t> f = Packed(Far);
    n->OnInstanceMessage(e_NpcMsgPlace, f.data(), int32_t(f.size()));
    EXPECT_EQ(n->m_vPosition.x, 400.0f);
}

// A kill by an NPC of kind 23 counts statistic 48 (a player's or another
// kind's does not); a player instigator with player flag 20 makes the fire
// burn 1.5 times faster; the death notice flag is used once.
TEST_F(NpcEffects, KillStatisticHotterFireAndTheDeathNotice)
{
    CSandboxCharacter Player("player", e_CategoryPlayer, e_KindPlayer, {0, 0, -500}, {0, 0, 1});
    SetPlayers(&Player, nullptr);
    CSandboxCharacter Other("other", e_CategoryGenericNpc, 22, {0, 0, 500}, {0, 0, 1});
    CSandboxCharacter Kind23("kind23", e_CategoryGenericNpc, 23, {0, 0, 500}, {0, 0, 1});
    auto a = Appeared({0, 0, 0});
    auto b = Appeared({50, 0, 0});
    auto c = Appeared({-50, 0, 0});
    a->Die(&Player, 0);
    b->Die(&Other, 0);
    EXPECT_TRUE(g_anStats.empty());
    c->m_bNotifyOnDeath = true;
    c->Die(&Kind23, 0);
    EXPECT_EQ(g_anStats, std::vector<int32_t>{48});
    EXPECT_FALSE(c->m_bNotifyOnDeath);

    auto d = Appeared({0, 0, 100});
    d->m_Tuning.m_fBurnRate = 4.0f;
    d->m_pInstigator = &Player;
    EXPECT_FLOAT_EQ(d->GetBurnRate(), 4.0f);
    g_bFlag20 = true;
    EXPECT_FLOAT_EQ(d->GetBurnRate(), 6.0f);
    d->m_pInstigator = nullptr;
    EXPECT_FLOAT_EQ(d->GetBurnRate(), 4.0f);
}

// The drawn flag and the animation layer: what is written reads back, a
// layer with one unusable value refuses the group whole.
TEST_F(NpcEffects, AnimationLayersRoundTripAndBadLayersAreRefused)
{
    Network::SNpcAnimFields f;
    f.m_bDrawn = true;
    f.m_aLayers[0].m_nAnim = 3001;
    f.m_aLayers[0].m_bLooped = true;
    f.m_aLayers[0].m_nBlend = 3;
    f.m_aLayers[0].m_fTime = 0.25f;
    f.m_aLayers[0].m_fSpeed = 1.5f;
    QelbrinTest::CMemoryOut Out;
    Network::WriteNpcAnimFields(Out, f);
    QelbrinTest::CMemoryIn In(Out.m_aBytes);
    Network::SNpcAnimFields g;
    ASSERT_TRUE(Network::ReadNpcAnimFields(In, &g, nullptr));
    EXPECT_TRUE(g.m_bDrawn);
    EXPECT_EQ(g.m_aLayers[0].m_nAnim, 3001);
    EXPECT_TRUE(g.m_aLayers[0].m_bLooped);
    EXPECT_EQ(g.m_aLayers[0].m_nBlend, 3);
    EXPECT_EQ(g.m_aLayers[0].m_fTime, 0.25f);
    EXPECT_EQ(g.m_aLayers[0].m_fSpeed, 1.5f);

    // Not drawn: the flag alone.
    QelbrinTest::CMemoryOut Hidden;
    Network::WriteNpcAnimFields(Hidden, Network::SNpcAnimFields());
    EXPECT_EQ(Hidden.m_aBytes.size(), 1u);

    struct SCase
    {
        const char* m_szWhat;
        void (*m_fnSpoil)(Network::SNpcAnimLayer&);
    };
    const SCase aCases[] = {
        {"time NaN", [](Network::SNpcAnimLayer& l) { l.m_fTime = kNaN; }},
        {"time negative", [](Network::SNpcAnimLayer& l) { l.m_fTime = -1.0f; }},
        {"speed infinite", [](Network::SNpcAnimLayer& l) { l.m_fSpeed = kInf; }},
        {"weight above 10", [](Network::SNpcAnimLayer& l) { l.m_fWeight = 11.0f; }},
        {"blend negative", [](Network::SNpcAnimLayer& l) { l.m_nBlend = -4; }},
        {"id below -1", [](Network::SNpcAnimLayer& l) { l.m_nAnim = -7; }},
    };
    for (const SCase& c : aCases)
    {
        Network::SNpcAnimFields Bad = f;
        c.m_fnSpoil(Bad.m_aLayers[0]);
        QelbrinTest::CMemoryOut o;
        // The writer turns every negative id into -1: write the bad id by hand.
        if (Bad.m_aLayers[0].m_nAnim < -1)
        {
            o.ToggleSection();
            const uint8_t aBytes[] = {1, 0xF9, 0xFF};
            o.Write(aBytes, 3);
            o.ToggleSection();
        }
        else
            Network::WriteNpcAnimFields(o, Bad);
        QelbrinTest::CMemoryIn i(o.m_aBytes);
        Network::SNpcAnimFields h;
        h.m_aLayers[0].m_nAnim = 55;
        const char* szReason = nullptr;
        EXPECT_FALSE(Network::ReadNpcAnimFields(i, &h, &szReason)) << c.m_szWhat;
        EXPECT_NE(szReason, nullptr) << c.m_szWhat;
        EXPECT_EQ(h.m_aLayers[0].m_nAnim, 55) << c.m_szWhat;
    }
    // Truncated.
    std::vector<uint8_t> aShort = Out.m_aBytes;
    aShort.pop_back();
    QelbrinTest::CMemoryIn Short(aShort);
    EXPECT_FALSE(Network::ReadNpcAnimFields(Short, &g, nullptr));
}

namespace
{
// A kind whose model holds no animation 3050.
class CPartialAnimNpc : public CTestGenericNpc
{
  public:
    CPartialAnimNpc() : CTestGenericNpc("partial", {0, 0, 30000}) {}
    int32_t RemapAnimationId(int32_t p_nAnim) override { return p_nAnim == 3050 ? -1 : p_nAnim; }
};
} // namespace

// A replica plays the owner's layer with the time advanced by the message's
// age; an animation it does not hold, a dead body and a layer not drawn on
// the owner leave its animation as it is.
TEST_F(NpcEffects, AReplicaPlaysTheOwnersLayerUnlessItCannot)
{
    CPartialAnimNpc n;
    n.ParkInPool();
    n.m_vPosition = {0, 0, 0};
    SendNpcScript(n, 102, -1);
    Network::SNpcAnimFields f;
    f.m_bDrawn = true;
    f.m_aLayers[0].m_nAnim = 3024; // 0.5 s long
    f.m_aLayers[0].m_bLooped = true;
    f.m_aLayers[0].m_fTime = 0.1f;
    f.m_aLayers[0].m_fSpeed = 1.0f;
    const float fNow = CharacterNow();
    n.ApplyReplicatedAnims(f, fNow - 0.6f); // 0.1 + 0.6 wraps to 0.2
    EXPECT_EQ(n.m_nCurrentAnim, 3024);
    EXPECT_NEAR(n.m_fAnimClock, 0.2f, 1e-3f);
    f.m_aLayers[0].m_bLooped = false;
    n.ApplyReplicatedAnims(f, fNow - 0.6f); // held at the end
    EXPECT_NEAR(n.m_fAnimClock, 0.5f, 1e-3f);

    f.m_aLayers[0].m_nAnim = 3050;
    n.ApplyReplicatedAnims(f, fNow);
    EXPECT_EQ(n.m_nCurrentAnim, 3024) << "an animation the model lacks";
    f.m_aLayers[0].m_nAnim = 3001;
    f.m_bDrawn = false;
    n.ApplyReplicatedAnims(f, fNow);
    EXPECT_EQ(n.m_nCurrentAnim, 3024) << "not drawn on the owner";
    f.m_bDrawn = true;
    n.m_nState = e_NpcStateDead;
    n.ApplyReplicatedAnims(f, fNow);
    EXPECT_EQ(n.m_nCurrentAnim, 3024) << "the dead body keeps its pose";
}

// Arrow hits are counted and shown on every machine; 1 s into the death the
// owner drops them once as a pick-up. A new life starts with none.
TEST_F(NpcEffects, StuckArrowsAreCountedShownAndDroppedOnce)
{
    const int32_t nStandardArrow = g_nStandardArrowItem;
    g_nStandardArrowItem = 12;
    auto n = Appeared({0, 0, 0});
    n->StickProjectile(12, false, {0, 0, 1}, 2.0f, -5.0f, 5.0f, -1);
    n->StickProjectile(12, true, {1, 0, 0}, 2.0f, 0.0f, 0.0f, -1);
    n->StickProjectile(-3, false, {1, 0, 0}, 2.0f, 0.0f, 0.0f, -1); // no item: nothing
    EXPECT_EQ(n->m_nArrowsStuck, 2);
    EXPECT_EQ(CountAttachedFx(&n->m_AttachOwner, 12), 2);
    n->Die(nullptr, 0);
    EXPECT_FALSE(n->m_bArrowsDropped);
    for (int32_t i = 0; i < 90; ++i)
    {
        m_World.Step();
        n->Update();
    }
    EXPECT_TRUE(n->m_bArrowsDropped);
    n->Restart();
    EXPECT_EQ(n->m_nArrowsStuck, 0);
    EXPECT_FALSE(n->m_bArrowsDropped);
    g_nStandardArrowItem = nStandardArrow;
}

namespace
{
struct SReleaseTrace : SGenericNpcObserver
{
    std::vector<std::pair<int32_t, bool>> m_aReleased;
    void OnAttachedItemReleased(CGenericNpc&, int32_t p_nId, bool p_bFire) override
    {
        m_aReleased.emplace_back(p_nId, p_bFire);
    }
};
} // namespace

// Message 10 makes three blood sprays on every machine; a hit record that is
// short or holds a point that is not finite shows nothing and is counted.
// SendBloodSpray sends one for a bone of 0 or more only.
TEST_F(NpcEffects, BloodSpraysComeInThreesAndABadHitRecordIsRefused)
{
    auto n = Appeared({0, 0, 0});
    CGenericNpcVisibleInterface& v = n->GetNpcVisible();
    SHitMessage Hit;
    Hit.m_vPoint = {0, 100, 0};
    Hit.m_vDirection = {1, 0, 0};
    std::vector<uint8_t> h = Packed(Hit);
    n->OnInstanceMessage(e_NpcMsgBloodSpray, h.data(), int32_t(h.size()));
    EXPECT_EQ(v.GetBloodSpraysShown(), 3);
    n->OnInstanceMessage(e_NpcMsgBloodSpray, h.data(), int32_t(h.size()) - 1);
    Hit.m_vPoint = {kNaN, 0, 0};
    h = Packed(Hit);
    n->OnInstanceMessage(e_NpcMsgBloodSpray, h.data(), int32_t(h.size()));
    EXPECT_EQ(v.GetBloodSpraysShown(), 3);
    EXPECT_EQ(v.GetRefusedCount(), 2);

    SHitMessage Record;
    Record.m_nBone = -1;
    n->SendBloodSpray(Record, {0, 0, 1}, 10.0f, 5.0f, false);
    EXPECT_EQ(v.GetBloodSpraysShown(), 3);
    Record.m_nBone = 2;
    n->SendBloodSpray(Record, {0, 0, 4}, 10.0f, 5.0f, false);
    EXPECT_EQ(v.GetBloodSpraysShown(), 6);
    EXPECT_FLOAT_EQ(Record.m_vDirection.z, 1.0f);
    EXPECT_LE(std::fabs(Record.m_vPoint.x), 5.0f);
    n->SendBloodSpray(Record, {0, 0, 4}, 10.0f, 5.0f, true);
    EXPECT_EQ(Record.m_vDirection.y, 1.0f);
    EXPECT_EQ(v.GetBloodSpraysShown(), 9);
}

// Message 80 starts a directed effect (an arrow glancing off); a record of
// the wrong size, a point beyond the world, a velocity without direction or
// an item outside the catalogue shows nothing and is counted.
TEST_F(NpcEffects, ADirectedEffectStartsFromAGoodSegmentRecordOnly)
{
    GetFxParticlePools().MakeCurrent();
    GetFxParticlePools().Clear();
    auto n = Appeared({0, 0, 0});
    CGenericNpcVisibleInterface& v = n->GetNpcVisible();
    const int32_t nRefused = v.GetRefusedCount();
    SSegmentIdMsg Msg;
    Msg.m_afPoint[1] = 100.0f;
    Msg.m_afVelocity[0] = -80.0f;
    std::vector<uint8_t> b = Packed(Msg);
    n->OnInstanceMessage(e_NpcVisDirectedFx, b.data(), int32_t(b.size()));
    EXPECT_EQ(v.GetDirectedEffectsShown(), 1);

    struct SCase { float fPointX; float fVelocityX; int16_t nId; int32_t nCut; };
    const SCase aCases[] = {{0.0f, -80.0f, -1, 1}, {kNaN, -80.0f, -1, 0}, {1e9f, -80.0f, -1, 0},
                            {0.0f, 0.0f, -1, 0},   {0.0f, kNaN, -1, 0},   {0.0f, -80.0f, 30000, 0}};
    for (const SCase& c : aCases)
    {
        SSegmentIdMsg Bad;
        Bad.m_afPoint[0] = c.fPointX;
        Bad.m_afVelocity[0] = c.fVelocityX;
        Bad.m_nId = c.nId;
        b = Packed(Bad);
        n->OnInstanceMessage(e_NpcVisDirectedFx, b.data(), int32_t(b.size()) - c.nCut);
    }
    EXPECT_EQ(v.GetDirectedEffectsShown(), 1);
    EXPECT_EQ(v.GetRefusedCount(), nRefused + 6);
    EXPECT_EQ(GetFxParticlePools().GetLiveCount(e_FxPool_Timed), 1);
    GetFxParticlePools().Clear();
}

// Message 92 lights the shock light for 0.35 to 0.45 s; another one while it
// holds changes nothing; the light goes out once its time has run, and a
// message with a payload is refused. Message 104 tags the NPC and puts it
// on the forced-update list.
TEST_F(NpcEffects, TheShockLightHoldsItsTimeAndTheTagForcesUpdates)
{
    auto n = Appeared({0, 0, 0});
    CGenericNpcVisibleInterface& v = n->GetNpcVisible();
    EXPECT_EQ(v.GetShockLightTimer(), -1.0f);
    n->OnInstanceMessage(e_NpcVisShockLight, nullptr, 0);
    const float fFirst = v.GetShockLightTimer();
    EXPECT_GE(fFirst, 0.35f);
    EXPECT_LE(fFirst, 0.45f);
    v.Update(0.1f);
    n->OnInstanceMessage(e_NpcVisShockLight, nullptr, 0);
    EXPECT_FLOAT_EQ(v.GetShockLightTimer(), fFirst - 0.1f);
    v.Update(0.5f);
    EXPECT_LE(v.GetShockLightTimer(), 0.0f);
    const uint8_t b = 1;
    n->OnInstanceMessage(e_NpcVisShockLight, &b, 1);
    EXPECT_LE(v.GetShockLightTimer(), 0.0f);
    EXPECT_EQ(v.GetRefusedCount(), 1);
    n->OnInstanceMessage(e_NpcVisShockLight, nullptr, 0);
    EXPECT_GE(v.GetShockLightTimer(), 0.35f);

    GetForcedUpdateList().Clear();
    n->OnInstanceMessage(e_NpcVisTag, nullptr, 0);
    EXPECT_TRUE(n->m_bTagged);
    EXPECT_GE(GetForcedUpdateList().Find(n.get()), 0);
    GetForcedUpdateList().Clear();
}

// Message 59 on the owner: arrows' items apart, others in three slots. A
// fourth item lets the third one fall instead of forgetting it, and the
// killed event lets every item go once. The replica and bad payloads leave
// the slots alone.
TEST_F(NpcEffects, AttachedItemsAreKeptAndAFourthLetsTheThirdFall)
{
    const int32_t nStandardArrow = g_nStandardArrowItem;
    g_nStandardArrowItem = 12;
    SReleaseTrace Trace;
    SetGenericNpcObserver(&Trace);
    auto n = Appeared({0, 0, 0});
    auto Send = [&](int32_t p_nItem, int32_t p_nId)
    {
        SNpcIntPairMsg Msg;
        Msg.m_nA = p_nItem;
        Msg.m_nB = p_nId;
        const std::vector<uint8_t> b = Packed(Msg);
        n->OnInstanceMessage(e_NpcMsgAttachedItem, b.data(), int32_t(b.size()));
        return b;
    };
    const std::vector<uint8_t> b = Send(40, 7);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(At<int32_t>(b, 0), 7); // the second value first on the wire
    Send(12, 100);
    Send(41, 8);
    Send(42, 9);
    EXPECT_TRUE(Trace.m_aReleased.empty());
    Send(43, 10);
    ASSERT_EQ(Trace.m_aReleased.size(), 1u);
    EXPECT_EQ(Trace.m_aReleased[0].first, 9);
    EXPECT_EQ(n->m_anAttachedItems[0], 7);
    EXPECT_EQ(n->m_anAttachedItems[2], 10);
    EXPECT_EQ(n->m_nArrowItem, 100);

    Send(44, -5);       // no world item
    Send(70000, 11);    // no item of the catalogue
    const uint8_t aShort[4] = {};
    n->OnInstanceMessage(e_NpcMsgAttachedItem, aShort, 4);
    GetCharacterServices().m_fnIsHostOrOffline = [] { return false; };
    Send(45, 12);
    GetCharacterServices().m_fnIsHostOrOffline = [] { return true; };
    EXPECT_EQ(n->m_anAttachedItems[2], 10);
    EXPECT_EQ(Trace.m_aReleased.size(), 1u);
    EXPECT_EQ(n->GetNpcVisible().GetRefusedCount(), 3);

    n->ReleaseAttachedItems();
    n->ReleaseAttachedItems();
    ASSERT_EQ(Trace.m_aReleased.size(), 5u);
    EXPECT_EQ(Trace.m_aReleased[4].first, 100);
    EXPECT_EQ(n->m_anAttachedItems[0], -1);
    SetGenericNpcObserver(nullptr);
    g_nStandardArrowItem = nStandardArrow;
}

// While dead, an arrows' item the world-item manager no longer knows (the
// arrows were picked up from the body) takes the shown arrows off the body.
TEST_F(NpcEffects, ArrowsPickedUpFromADeadBodyLeaveIt)
{
    const int32_t nStandardArrow = g_nStandardArrowItem;
    g_nStandardArrowItem = 12;
    auto n = Appeared({0, 0, 0});
    SNetMsgArrow Arrow;
    Arrow.m_nItem = 12;
    const std::vector<uint8_t> a = Packed(Arrow);
    n->OnInstanceMessage(e_NpcMsgArrowStuck, a.data(), int32_t(a.size()));
    n->RememberAttachedItem(12, 100);
    n->Die(nullptr, 0);
    m_World.Step();
    n->Update();
    EXPECT_EQ(CountAttachedFx(&n->m_AttachOwner, 12), 1); // no manager: nothing known, nothing done
    {
        CWorldItemManager Manager(false);
        m_World.Step();
        n->Update();
        EXPECT_EQ(n->m_nArrowItem, -1);
        EXPECT_EQ(CountAttachedFx(&n->m_AttachOwner, 12), 0);
    }
    g_nStandardArrowItem = nStandardArrow;
}
