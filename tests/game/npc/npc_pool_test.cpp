// The NPC pool, the id ring buffers and the shuffled decks.
#include <gtest/gtest.h>

#include <set>

#include "game/npc/character_message.h"
#include "game/npc/npc_pool.h"
#include "game/objects/level_object_services.h"
#include "npc_generic.h"

using namespace NpcSandbox;
using Npc::CBoolDeck;
using Npc::CIndexDeck;
using Npc::CPercentDeck;

namespace
{
class NpcPool : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        m_World.Install();
        m_Camera.Install();
    }
    void TearDown() override
    {
        GetLevelObjectServices() = SLevelObjectServices();
        ResetCharacterServices();
    }
    // A walker zombie of a variant, parked.
    std::unique_ptr<CTestGenericNpc> Walker(int32_t p_nVariant, int32_t p_nAppearance = 0)
    {
        auto p = std::make_unique<CTestGenericNpc>("w", SVector3{0, 0, 0});
        SetGameKind(*p, e_KindWalkerZombie);
        p->m_TuningOwner.m_nVariant = p_nVariant;
        p->m_TuningOwner.m_nAppearanceSet = p_nAppearance;
        p->ParkInPool();
        return p;
    }
    // In play, dead, standing where the camera sees it at (x, y) of the
    // screen (0..1 inside).
    void DeadAtScreen(CTestGenericNpc& p_rNpc, float x, float y)
    {
        p_rNpc.m_vPosition = {m_Camera.m_vEye.x + (x - 0.5f) * 2.0f * 1000.0f,
                              m_Camera.m_vEye.y - (y - 0.5f) * 2.0f * 1000.0f * 360.0f / 640.0f,
                              m_Camera.m_vEye.z + 1000.0f};
        p_rNpc.ReturnToWorld();
        p_rNpc.m_fHealth = 0.0f;
    }
    CWalkWorld m_World;
    SSandboxCamera m_Camera;
    CNpcPool m_Pool;
};
} // namespace

TEST_F(NpcPool, TakesAFreeNpcOfTheKindAndVariantThreeOnlyWhenAsked)
{
    auto pStrong = Walker(3);
    auto pPlain = Walker(1, 2);
    EXPECT_EQ(g_pNpcPool, &m_Pool);
    EXPECT_EQ(m_Pool.GetCount(), 2);
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, -1, -1, false), pPlain.get());
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, 3, -1, false), pStrong.get());
    // No free NPC of appearance set 1: the second pass takes a dead one of
    // the variant whatever its set (a parked NPC counts as dead).
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, 1, 1, false), pPlain.get());
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, 1, 2, false), pPlain.get());
    EXPECT_EQ(m_Pool.Take(e_KindBear, -1, -1, false), nullptr);
    // Parked twice: listed once.
    pPlain->ParkInPool();
    EXPECT_EQ(m_Pool.GetCount(), 2);
    // Destroyed: the entry goes.
    pStrong.reset();
    EXPECT_EQ(m_Pool.GetCount(), 1);
}

TEST_F(NpcPool, WithoutAFreeNpcTheDeadOneFarthestFromTheScreenCentreIsTaken)
{
    auto pNear = Walker(1);
    auto pOff = Walker(1);
    auto pCentre = Walker(1);
    DeadAtScreen(*pNear, 0.5f, 0.6f);
    DeadAtScreen(*pOff, 1.4f, 0.5f);
    DeadAtScreen(*pCentre, 0.5f, 0.5f);
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, -1, -1, false), pOff.get());
    // Off the screen only: the on-screen one never, the centre one never.
    pOff->m_fHealth = 1.0f;
    pOff->m_nState = e_NpcStateIdle;
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, -1, -1, true), nullptr);
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, -1, -1, false), pNear.get());
    pNear->m_fHealth = 1.0f;
    pNear->m_nState = e_NpcStateIdle;
    EXPECT_EQ(m_Pool.Take(e_KindWalkerZombie, -1, -1, false), nullptr);
}

TEST(NpcRingBuffer, KeepsTheLastIdsAndACopyFromALargerOneStaysInBounds)
{
    CShortRingBuffer a;
    a.Init(3);
    for (int16_t n : {1, 2, 3, 4, 5})
        a.Push(n);
    EXPECT_EQ(a.GetEntry(0), 4);
    EXPECT_EQ(a.GetEntry(1), 5);
    EXPECT_EQ(a.GetEntry(2), 3);
    int32_t nIndex = -1;
    EXPECT_TRUE(a.Contains(5, &nIndex));
    EXPECT_EQ(nIndex, 1);
    EXPECT_FALSE(a.Contains(2));

    // A 16-entry source with 10 ids into a 4-entry buffer: the four most
    // recent, and count and head within the buffer.
    CShortRingBuffer big, small;
    big.Init16();
    for (int16_t n = 1; n <= 10; ++n)
        big.Push(n);
    small.Init(4);
    small.CopyFrom(big);
    EXPECT_EQ(small.GetCount(), 4);
    EXPECT_LT(small.GetHead(), 4);
    for (int16_t n : {7, 8, 9, 10})
        EXPECT_TRUE(small.Contains(n)) << n;
    small.Push(11); // overwrites the oldest (7)
    EXPECT_FALSE(small.Contains(7));
    EXPECT_TRUE(small.Contains(11));
    // From a smaller source: a plain copy.
    CShortRingBuffer c;
    c.Init(8);
    c.CopyFrom(a);
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_TRUE(c.Contains(4) && c.Contains(5) && c.Contains(3));

    CShortRing6 r;
    for (int16_t n = 1; n <= 8; ++n)
        r.Push(n);
    EXPECT_EQ(r.m_anIds[0], 7);
    EXPECT_EQ(r.m_anIds[1], 8);
    EXPECT_TRUE(r.Contains(6));
    EXPECT_FALSE(r.Contains(1));
}

TEST(NpcDecks, EachValueOncePerRoundAndAnEmptyBoolDeckDrawsFalse)
{
    CPercentDeck p;
    for (int32_t nRound = 0; nRound < 2; ++nRound)
    {
        std::set<int32_t> seen;
        for (int32_t i = 0; i < 100; ++i)
            seen.insert(p.Draw());
        EXPECT_EQ(seen.size(), 100u);
        EXPECT_EQ(*seen.begin(), 1);
        EXPECT_EQ(*seen.rbegin(), 100);
    }
    CBoolDeck b;
    b.Init(100, 30);
    int32_t nTrue = 0;
    for (int32_t i = 0; i < 100; ++i)
        nTrue += b.Draw() ? 1 : 0;
    EXPECT_EQ(nTrue, 30);
    b.SetTrueCount(150); // more than the size: all true
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_TRUE(b.Draw());
    CBoolDeck empty;
    empty.Init(0, 5);
    EXPECT_FALSE(empty.Draw());
    EXPECT_EQ(empty.GetSize(), 0);

    CIndexDeck d;
    d.Init(7);
    std::set<int32_t> seen;
    for (int32_t i = 0; i < 7; ++i)
        seen.insert(d.Draw());
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    CIndexDeck none;
    none.Init(0);
    EXPECT_EQ(none.Draw(), 0);

    SIdTriple t;
    t.m_anIds[1] = 4;
    t.m_nValue = 9;
    t.Reset();
    EXPECT_EQ(t.m_anIds[1], -1);
    EXPECT_EQ(t.m_nValue, 0);
}
