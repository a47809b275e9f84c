// The electric gun's chain: built through creatures in a line up to the
// weapon's propagation count, its damage ticks and ignition, a copy on
// another machine fed the owner's messages drawing the same chain, and its
// standby, searching and beam loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fx/character_fx.h"
#include "fx/electrogun_fx.h"
#include "fx/fx_manager.h"
#include "network/net_msg_damage.h"
#include "platform/game_clock.h"
#include "script/gameplay/loop_sound_table.h"
#include "support/fx_item_recorder.h"

namespace
{
// Runs the electric gun against a fake world where four creatures stand in a line and the damage,
// ignitions, messages and sounds it causes are recorded, not applied. The fixture fills the global
// character list and installs the world; Fire then steps a gun in 0.05 s frames, and the tests
// compare the gun's chain with the world's records. Those records also serve as input: what the
// owning gun sent to its replicas is replayed into a second gun. Ownership and shockability are
// switches on the world, flipped between steps to change sides or break a chain.
class CCreature : public IFxCharacter
{
  public:
    int32_t FindFxBone(const char*) const override { return -1; }
    SMatrix34 GetFxBoneMatrix(int32_t) const override { return {}; }
    SVector3 GetFxPosition() const override { return m_vAt; }
    const float* GetFxFollowedPoint() const override { return &m_vAt.x; }
    float GetFxHeight() const override { return 180.0f; }
    SVector3 GetFxChestPoint() const override { return {m_vAt.x, m_vAt.y + 120.0f, m_vAt.z}; }
    bool IsFxVisible() const override { return true; }
    int32_t GetFxInstanceId() const override { return m_nId; }
    SVector3 m_vAt = {0, 0, 0};
    int32_t m_nId = 0;
    // What KindOf reports; the damage test sets it to 32 on one creature in mid-fire.
    int32_t m_nKind = 10;
};

// Holds pointers to fixture members, so SetUp fills it and TearDown must empty it before they go.
std::vector<CCreature*> s_aList;
// Handed to the character list by address together with ListAt, so both reach their data through
// the global s_aList and not through the fixture.
int32_t ListCount()
{
    return int32_t(s_aList.size());
}
IFxCharacter* ListAt(int32_t i)
{
    return s_aList[size_t(i)];
}

// Queries answer from settings a test may change in mid-run, and actions only append to the
// records. Nothing feeds back: a creature that was ignited still reports that it is not burning,
// and damage never wears it down.
class CFakeWorld : public IFxElectroWorld
{
  public:
    bool IsOwnedHere(const IFxCharacter&) override { return m_bLocal; }
    SElectroTuning GetTuning(int32_t) override { return m_Tuning; }
    bool IsClear(const SVector3&, const SVector3&) override { return true; }
    void Damage(IFxCharacter& t, const SNetMsgDamage& d) override
    {
        m_aDamage.push_back({t.GetFxInstanceId(), d.m_fDamage, d.m_nDamageType});
    }
    void SendToTarget(IFxCharacter& t, int32_t m) override { m_aTargetMessages.push_back({t.GetFxInstanceId(), m}); }
    // Copies the payload, because the tests replay it long after this call has returned and the
    // sender's buffer may be gone.
    void SendToReplicas(int32_t m, const void* p, int32_t n) override
    {
        m_aReplica.push_back({m, std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n)});
    }
    void SendSound(int32_t p_nSound, float, const SVector3&) override { m_anSounds.push_back(p_nSound); }
    void Ignite(IFxCharacter& t, int32_t) override { m_aIgnited.push_back(t.GetFxInstanceId()); }
    // Looks ids up among the listed characters. An id nobody has, such as 99, gives null, which
    // the refused append messages depend on.
    IFxCharacter* CharacterAt(int32_t n) override
    {
        for (CCreature* p : s_aList)
            if (p->m_nId == n)
                return p;
        return nullptr;
    }
    // The cast holds only while every listed character is a CCreature.
    int32_t KindOf(IFxCharacter& t) override { return static_cast<CCreature&>(t).m_nKind; }
    int32_t CategoryOf(IFxCharacter&) override { return 3; }
    bool IsShockable(IFxCharacter&) override { return m_bShockable; }
    bool IsBurning(IFxCharacter&) override { return false; }
    void CreditIgnition(IFxCharacter&, const IFxCharacter&) override { ++m_nCredits; }

    struct SDamage
    {
        int32_t m_nId;
        float m_fDamage;
        uint8_t m_nType;
    };
    struct SMessage
    {
        int32_t m_nType;
        std::vector<uint8_t> m_aData;
    };
    bool m_bLocal = true;
    bool m_bShockable = true;
    std::vector<int32_t> m_anSounds;
    // The 10 gives the 2.0 damage a tick the damage test expects, and the 2 is the propagation
    // count, which makes a chain of three with the aimed creature.
    SElectroTuning m_Tuning = {10.0f, 2, 500.0f, 3.0f};
    std::vector<SDamage> m_aDamage;
    std::vector<std::pair<int32_t, int32_t>> m_aTargetMessages;
    std::vector<SMessage> m_aReplica;
    std::vector<int32_t> m_aIgnited;
    int m_nCredits = 0;
};

class ElectrogunFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The owner at the origin; four creatures in a line ahead, 300 apart.
        m_Owner.m_nId = 1;
        for (int i = 0; i < 4; ++i)
        {
            m_aCreatures[i].m_nId = 10 + i;
            m_aCreatures[i].m_vAt = {0.0f, 0.0f, 300.0f * float(i + 1)};
        }
        // Deliberately out of line order and with the owner included, so a chain that comes out as
        // 0, 1, 2 was ordered by position and not by the list, and the owner has to be left out by
        // the gun.
        s_aList = {&m_Owner, &m_aCreatures[2], &m_aCreatures[0], &m_aCreatures[3], &m_aCreatures[1]};
        GetFxCharacterList() = {&ListCount, &ListAt};
        g_pFxElectroWorld = &m_World;
        m_Gun.m_pOwner = &m_Owner;
    }
    void TearDown() override
    {
        g_pFxElectroWorld = nullptr;
        GetFxCharacterList() = {};
        s_aList.clear();
        g_fFxTimeStep = 0.0f;
    }
    // Updates a gun for the given time, rounded to whole frames: 0.4 s is 8 updates. Zero seconds
    // runs no update but still sets the time step, which tests use before stepping a gun by hand.
    // The clock moves after each update, so the first one sees the time unchanged.
    void Fire(CFX_Electrogun& g, float p_fSeconds)
    {
        g_fFxTimeStep = 0.05f;
        for (int i = 0; i < int(std::lround(p_fSeconds / 0.05f)); ++i)
        {
            // Only the fixture's gun is aimed here. A replica must get its chain from messages
            // alone, and other local guns are aimed by their test.
            if (&g == &m_Gun)
                g.SetAimedTarget(&m_aCreatures[0]);
            g.Update({0, 100, 0}, {0, 0, 1}, true, 5, false);
            m_Clock.m_fGameTime += 0.05f;
        }
    }
    CGameClock m_Clock{0, 0, 4, nullptr};
    CCreature m_Owner;
    CCreature m_aCreatures[4];
    CFakeWorld m_World;
    // Declared after the owner, creatures and world it points to, so it is destroyed before them.
    CFX_Electrogun m_Gun;
    FxTest::CItemRecorder m_Recorder;
};

TEST_F(ElectrogunFxTest, TheChainRunsThroughTheLineUpToThePropagationCount)
{
    Fire(m_Gun, 0.05f);
    ASSERT_EQ(m_Gun.m_nCount, 3); // 2 propagations + the aimed one
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Gun.m_aChain[i].m_pTarget, &m_aCreatures[i]);
    EXPECT_EQ(m_Gun.m_nShown, 1);
    // One link more every 0.15 s.
    Fire(m_Gun, 0.4f);
    // Nine updates in all, enough for the second link at 0.15 s and the third at 0.3 s; the
    // chain's count of 3 then stops the growth.
    EXPECT_EQ(m_Gun.m_nShown, 3);
    // Propagations 0 and 30: the aimed one alone, all four.
    for (const auto& c : {std::pair{0, 1}, std::pair{30, 4}})
    {
        // A count of 30 would allow 31 links, but only four creatures stand in the line, so the
        // chain ends at 4.
        m_World.m_Tuning.m_nPropagations = c.first;
        CFX_Electrogun Gun;
        Gun.m_pOwner = &m_Owner;
        Fire(Gun, 0.0f);
        Gun.SetAimedTarget(&m_aCreatures[0]);
        Gun.Update({0, 100, 0}, {0, 0, 1}, true, 5, false);
        EXPECT_EQ(Gun.m_nCount, c.second);
    }
}

TEST_F(ElectrogunFxTest, TicksCarryNoDamageFirstThenAFifthEveryFifthSecondThenIgnite)
{
    // Twenty updates, at times 0 to 0.95 s.
    Fire(m_Gun, 1.0f);
    ASSERT_FALSE(m_World.m_aDamage.empty());
    EXPECT_EQ(m_World.m_aDamage[0].m_fDamage, 0.0f);
    for (const auto& d : m_World.m_aDamage)
        EXPECT_EQ(d.m_nType, kFxElectroDamageType);
    // Ticks at 0, 0.2, ..., 0.8 s: five on the first creature.
    int nFirst = 0;
    for (const auto& d : m_World.m_aDamage)
        if (d.m_nId == 10)
        {
            ++nFirst;
            // The first tick carries 0; the later ones carry a fifth of the tuning's 10, which is
            // 2.
            if (nFirst > 1)
                EXPECT_FLOAT_EQ(d.m_fDamage, 2.0f);
        }
    // Four is accepted as well as five, since the summed 0.05 s steps may put a tick one frame
    // late.
    EXPECT_GE(nFirst, 4);
    EXPECT_LE(nFirst, 5);
    EXPECT_TRUE(m_World.m_aIgnited.empty());
    // Creature 11 is an electric zombie: told, not set on fire.
    m_aCreatures[1].m_nKind = 32;
    // 42 more updates bring the total to 3.1 s, just past the 3.0 in the tuning. The third link,
    // which shows only from 0.3 s, is expected to ignite within the same time.
    Fire(m_Gun, 2.1f);
    EXPECT_EQ(m_World.m_aIgnited, (std::vector<int32_t>{10, 12}));
    int nTold = 0;
    // Other message types may be among these, so only the ignition ones are counted: three told,
    // of which creatures 10 and 12 were also ignited and credited.
    for (const auto& m : m_World.m_aTargetMessages)
        nTold += m.second == kFxMsgElectroIgnition;
    EXPECT_EQ(nTold, 3);
    EXPECT_EQ(m_World.m_nCredits, 2);
}

// The owner's messages fed to a copy give the same chain; a bad message is
// refused whole.
TEST_F(ElectrogunFxTest, AReplicaFedTheMessagesDrawsTheSameChain)
{
    Fire(m_Gun, 0.5f);
    ASSERT_EQ(m_Gun.m_nShown, 3);
    CFX_Electrogun Replica;
    Replica.m_pOwner = &m_Owner;
    // Must come before the replay, as a gun whose owner is local refuses chain messages. The
    // switch answers for every character at once.
    m_World.m_bLocal = false;
    // Replayed in the order sent. The loop walks the world's own record, so the replica must send
    // nothing while it takes a message, or the vector would change underneath it.
    for (const auto& m : m_World.m_aReplica)
        EXPECT_TRUE(Replica.OnNetworkMessage(m.m_nType, m.m_aData.data(), int32_t(m.m_aData.size())));
    ASSERT_EQ(Replica.m_nCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Replica.m_aChain[i].m_pTarget, m_Gun.m_aChain[i].m_pTarget);
    // Drops what the owner's gun drew, so the items counted below are the replica's.
    m_Recorder.m_aItems.clear();
    Fire(Replica, 0.5f);
    EXPECT_EQ(Replica.m_nShown, 3);
    EXPECT_TRUE(m_World.m_aIgnited.empty()); // copies neither damage nor ignite
    EXPECT_GT(m_Recorder.m_aItems.size(), 0u);

    const int16_t nNobody = 99, nNegative = -3;
    // Creature 11, already the second link: a valid id that must be refused as a duplicate.
    const int16_t nLinked = int16_t(m_Gun.m_aChain[1].m_pTarget->GetFxInstanceId());
    const int8_t nTooMany = 5, nBelow = -1, nTwo = 2;
    // Each entry breaks one rule: an unknown or negative id, a payload of the wrong size, a count
    // of 5 or -1 against a chain of 3, a type that is no chain message, a creature already linked,
    // or a clear that carries data.
    const struct
    {
        int32_t m_nType;
        const void* m_pData;
        int32_t m_nSize;
    } aRefused[] = {{kFxMsgElectroAppend, &nNobody, 2},   {kFxMsgElectroAppend, &nNegative, 2},
                    {kFxMsgElectroAppend, &nNobody, 1},   {kFxMsgElectroCount, &nTooMany, 1},
                    {kFxMsgElectroCount, &nBelow, 1},     {kFxMsgElectroCount, &nTwo, 4},
                    {kFxMsgElectroIgnition, nullptr, 0},  {kFxMsgElectroAppend, &nLinked, 2},
                    {kFxMsgElectroClear, &nTwo, 1}};
    for (const auto& m : aRefused)
    {
        EXPECT_FALSE(Replica.OnNetworkMessage(m.m_nType, m.m_pData, m.m_nSize)) << m.m_nType;
        EXPECT_EQ(Replica.m_nCount, 3);
    }
    // A valid count sets the links shown, here from 3 down to 2.
    EXPECT_TRUE(Replica.OnNetworkMessage(kFxMsgElectroCount, &nTwo, 1));
    EXPECT_EQ(Replica.m_nShown, 2);
    // The owner's machine takes no chain from outside.
    m_World.m_bLocal = true;
    EXPECT_FALSE(m_Gun.OnNetworkMessage(kFxMsgElectroClear, nullptr, 0));
}
} // namespace

TEST_F(ElectrogunFxTest, TheGunHumsIdleSearchesWithoutATargetAndFadesItsBeamIn)
{
    CLoopSoundTable Loops;
    CLoopSoundTable* pSaved = g_pLoopSoundTable;
    g_pLoopSoundTable = &Loops;
    // A gun's loop index is -1 when nothing plays, so the table is asked only for valid slots.
    auto Key = [&](int32_t p_nSlot) { return p_nSlot >= 0 ? Loops.GetSlot(p_nSlot).m_nKey : -1; };
    {
        // The inner block ends the gun's life while the table is still installed, so its last loop
        // can be released and counted below.
        CFX_Electrogun Gun;
        Gun.m_pOwner = &m_Owner;
        auto FireAtFirst = [&](int p_nFrames)
        {
            for (int i = 0; i < p_nFrames; ++i)
            {
                Gun.SetAimedTarget(&m_aCreatures[0]);
                Gun.Update({0, 100, 0}, {0, 0, 1}, true, 5, false);
                m_Clock.m_fGameTime += 0.05f;
            }
        };
        g_fFxTimeStep = 0.05f;
        // Held, trigger up: the standby hum; with its charge used up, silence.
        Gun.Update({0, 100, 0}, {0, 0, 1}, false, 5, false);
        EXPECT_EQ(Key(Gun.m_nStandbyLoop), 1043);
        EXPECT_FLOAT_EQ(Loops.GetSlot(Gun.m_nStandbyLoop).m_fVolume, 0.3f);
        Gun.Update({0, 100, 0}, {0, 0, 1}, false, 5, true);
        EXPECT_EQ(Gun.m_nStandbyLoop, -1);
        // Firing at nothing: the searching loop alone.
        Gun.Update({0, 100, 0}, {0, 0, 1}, true, 5, false);
        EXPECT_EQ(Key(Gun.m_nNoTargetLoop), 1045);
        EXPECT_EQ(Gun.m_nBeamLoop, -1);
        EXPECT_EQ(Gun.m_nStandbyLoop, -1);
        // A chain: the beam loop fades in over 0.3 s and the searching loop stops.
        FireAtFirst(2);
        ASSERT_EQ(Key(Gun.m_nBeamLoop), 1047);
        EXPECT_EQ(Gun.m_nNoTargetLoop, -1);
        // Two frames of 0.05 s are 0.1 s of the 0.3 s fade, a volume of about 0.33. Eight more
        // make 0.5 s, where it must hold at 1.
        EXPECT_NEAR(Loops.GetSlot(Gun.m_nBeamLoop).m_fVolume, 0.1f / 0.3f, 1e-4f);
        FireAtFirst(8);
        EXPECT_FLOAT_EQ(Loops.GetSlot(Gun.m_nBeamLoop).m_fVolume, 1.0f);
        // Released: the beam stops and the standby hum is back.
        Gun.Update({0, 100, 0}, {0, 0, 1}, false, 5, false);
        EXPECT_EQ(Gun.m_nBeamLoop, -1);
        EXPECT_EQ(Key(Gun.m_nStandbyLoop), 1043);
        Gun.StopSounds();
        EXPECT_EQ(Gun.m_nStandbyLoop, -1);
        EXPECT_EQ(Loops.CountUsed(), 0);
        // A gun that goes leaves no loop following its muzzle.
        Gun.Update({0, 100, 0}, {0, 0, 1}, false, 5, false);
        EXPECT_EQ(Loops.CountUsed(), 1);
    }
    EXPECT_EQ(Loops.CountUsed(), 0);
    g_pLoopSoundTable = pSaved;
}

// The beam fizzles out (sound 1042) the frame its chain is lost while the
// beam loop plays: the aim leaves the creature, or the first creature can no
// longer be shocked. Not again the next frame, not without the loop.
TEST_F(ElectrogunFxTest, TheBeamFizzlesOnceWhenItsChainIsLostWhileItsLoopPlays)
{
    CLoopSoundTable Loops;
    CLoopSoundTable* pSaved = g_pLoopSoundTable;
    auto Fizzles = [&] { return std::count(m_World.m_anSounds.begin(), m_World.m_anSounds.end(), 1042); };
    // Four cases share one table, so each resets the sounds and shockability the last one changed
    // and stops its own loops at the end.
    for (const bool bWithLoops : {true, false})
        for (const bool bAimLeaves : {true, false})
        {
            SCOPED_TRACE(testing::Message() << bWithLoops << bAimLeaves);
            g_pLoopSoundTable = bWithLoops ? &Loops : nullptr;
            m_World.m_anSounds.clear();
            m_World.m_bShockable = true;
            {
                CFX_Electrogun Gun;
                Gun.m_pOwner = &m_Owner;
                Fire(Gun, 0.0f);
                for (int i = 0; i < 10; ++i)
                {
                    Gun.SetAimedTarget(&m_aCreatures[0]);
                    Gun.Update({0, 100, 0}, {0, 0, 1}, true, 5, false);
                    m_Clock.m_fGameTime += 0.05f;
                }
                // The beam's start sound plays once over ten frames, with or without a loop table.
                ASSERT_EQ(std::count(m_World.m_anSounds.begin(), m_World.m_anSounds.end(), 1048), 1);
                ASSERT_GT(Gun.m_nShown, 0);
                EXPECT_EQ(Fizzles(), 0);
                // The first frame loses the chain; the two after it show that the fizzle is not
                // repeated. With the aim kept, that first frame sets no new aim, so Update itself
                // has to drop the chain.
                for (int i = 0; i < 3; ++i)
                {
                    // The creature turns unshockable between the aim and
                    // the chain's upkeep; from then on the aim refuses it.
                    if (bAimLeaves)
                        Gun.SetAimedTarget(nullptr);
                    else if (i == 0)
                        m_World.m_bShockable = false;
                    else
                        Gun.SetAimedTarget(&m_aCreatures[0]);
                    Gun.Update({0, 100, 0}, {0, 0, 1}, true, 5, false);
                    m_Clock.m_fGameTime += 0.05f;
                    EXPECT_EQ(Gun.m_nShown, 0);
                }
                EXPECT_EQ(Fizzles(), bWithLoops ? 1 : 0);
                Gun.StopSounds();
            }
        }
    g_pLoopSoundTable = pSaved;
}
