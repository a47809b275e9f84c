// Gas canisters and switch-destructible props on a fake level: a canister
// without health blows up at its first damaging hit, one given health leaks
// gas until it runs out, its blast strikes the NPCs in reach and pushes the
// crates within 500, and the gameplay command changes only what it may.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/prop_services.h"
#include "game/objects/switch_destructible.h"
#include "scene/model/level_model.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Types gas canisters and a plain switch destructible through the level object factory and checks
// what hits, script messages and the gameplay command do to them. The fixture registers the
// builders, creates the physics engine and fills the prop services with lambdas that record jets
// and impacts and serve the characters from a list. Make and AddCharacter place an instance and
// type it by message; the tests then act on it and compare its own state with what the lambdas
// collected. Builders must be registered before an instance is typed, and time passes only where a
// test advances it.
constexpr int32_t kSwitchTestType = 9061; // a builder of this test only

class GasCanisters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Typing an instance picks its class from these builders, so they come before any call of
        // Make or AddCharacter.
        RegisterPhysicalProps();
        RegisterPhysicalPropBuilders();
        RegisterLevelObjectBuilder(kSwitchTestType, kSwitchTestType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CSwitchDestructible(); });
        m_pEngine.reset(SarvelEngine::CreateLevelPhysics());
        SPropServices& s = GetPropServices();
        s.m_fnGasJetFx = [this](const SVector3&, const SVector3& p_rDirection, const uint8_t*)
        { m_avJets.push_back(p_rDirection); };
        // The count and the getter read m_aCharacters when called, so characters added after SetUp
        // are found too. The getter does not check its index and relies on it being below the
        // count.
        s.m_fnCharacterCount = [this] { return static_cast<int32_t>(m_aCharacters.size()); };
        s.m_fnGetCharacter = [this](int32_t i, SBlastCharacter* p_pOut)
        {
            *p_pOut = m_aCharacters[size_t(i)];
            return true;
        };
        s.m_fnImpact = [this](CInstance_Game& p_rWho, const SVector3&, const SVector3&, float p_fForce)
        {
            // Checked inside the service, so the force of 8 is verified for each impact of every
            // test, not just those that look at m_apImpacts.
            EXPECT_FLOAT_EQ(p_fForce, 8.0f);
            m_apImpacts.push_back(&p_rWho);
        };
    }
    void TearDown() override
    {
        // The order is deliberate: the engine is declared after the level, so plain member
        // destruction would drop it first, while the level's props still hold bodies. The services
        // go last because their lambdas capture this fixture.
        m_Level.reset();
        m_pEngine.reset();
        ResetPropServices();
    }

    // Adds a bare instance, gives it a model and sends the type message, whose builder makes a new
    // object. The result is therefore fetched again by index instead of using the first pointer.
    // It is null if the object is not a T, so callers assert it.
    template <class T> T* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        CInstance_Polygonal* p = m_Level->AddInstance(p_nIndex, p_rAt);
        auto pModel = std::make_shared<SLevelModel>();
        // Two corners of a box 60 wide and 120 high around the origin: a canister placed at y 60
        // reaches from 0 to 120.
        pModel->m_avPositions = {{-30, -60, -30}, {30, 60, 30}};
        p->m_pModel = pModel;
        CreateLevelObject(
            Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return dynamic_cast<T*>(m_Level->Get(p_nIndex));
    }

    // A character of the level: an NPC unless told, placed in the world.
    CInstance_Game* AddCharacter(int32_t p_nIndex, const SVector3& p_rAt, bool p_bPlayer)
    {
        CInstance_Polygonal* p = m_Level->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), 0}));
        auto* pGame = m_Level->GetGame(p_nIndex);
        (void)p;
        SBlastCharacter c;
        c.m_pInstance = pGame;
        // One point serves as position and ground point, so the height difference is the same
        // whichever of the two the blast measures.
        c.m_vPosition = c.m_vGroundPoint = p_rAt;
        // With the blast's 400 this gives a horizontal reach of 460, the distance the blast test
        // is built around.
        c.m_fRadius = 60.0f;
        c.m_bPlayer = p_bPlayer;
        c.m_bGenericNpc = !p_bPlayer;
        m_aCharacters.push_back(c);
        return pGame;
    }

    static SPropHit Hit(const SVector3& p_rAt, float p_fDamage)
    {
        SPropHit h;
        h.m_vPoint = p_rAt;
        h.m_fDamage = p_fDamage;
        return h;
    }

    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_Level = std::make_unique<CFakeLevel>(32);
    std::unique_ptr<SarvelEngine::CPhysicsEngine> m_pEngine;
    std::vector<SVector3> m_avJets;
    std::vector<SBlastCharacter> m_aCharacters;
    std::vector<CInstance_Game*> m_apImpacts;
};
} // namespace

// No health message is sent here, so even 0.1 damage is enough, while a hit of 0 must leave the
// canister whole.
TEST_F(GasCanisters, ACanisterWithoutHealthBlowsUpAtItsFirstDamagingHit)
{
    auto* pCanister = Make<CGazContainer>(2, {0, 60, 0}, kGasCanisterFactoryType);
    ASSERT_NE(pCanister, nullptr);
    EXPECT_STREQ(GetInstanceClassName(pCanister), "CGazContainer");
    EXPECT_EQ(pCanister->GetKind(), kSwitchDestructibleKind);
    EXPECT_TRUE(pCanister->IsDestructible());
    pCanister->OnHit(Hit({30, 60, 0}, 0.0f));
    EXPECT_FALSE(pCanister->IsBroken()) << "no damage, no blast";
    pCanister->OnHit(Hit({30, 60, 0}, 0.1f));
    EXPECT_TRUE(pCanister->HasExploded());
    EXPECT_EQ(pCanister->GetHits(), 0) << "back to 0 after the blast";
    // The fatal hit goes straight to the blast without starting a leak first.
    EXPECT_TRUE(m_avJets.empty());
}

// Given health, each hit that leaves it standing starts a gas jet pointing
// out from the canister toward the hit; hits are counted up to three.
TEST_F(GasCanisters, ACanisterGivenHealthLeaksOnHitsUntilItsHealthRunsOut)
{
    auto* pCanister = Make<CGazContainer>(2, {0, 60, 0}, kGasCanisterFactoryType);
    ASSERT_NE(pCanister, nullptr);
    // The message carries the target's id, then the health.
    pCanister->OnScriptMessage(Message(kPropMsgHealth, {static_cast<int32_t>(pCanister->m_nId), 50}));
    // Four hits take 48 of the 50, so 2 health remains and the canister stands. All four leak, but
    // the hit count stops at its maximum.
    for (int i = 0; i < 4; ++i)
        pCanister->OnHit(Hit({0, 60, -30}, 12.0f));
    EXPECT_FALSE(pCanister->HasExploded());
    EXPECT_EQ(pCanister->GetLeaks(), 4);
    EXPECT_EQ(pCanister->GetHits(), kGasCanisterMaxHits);
    ASSERT_FALSE(m_avJets.empty());
    // From the canister at (0, 60, 0) to the hit at (0, 60, -30) is (0, 0, -30), which normalised
    // is (0, 0, -1).
    EXPECT_NEAR(m_avJets[0].z, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_avJets[0].y, 0.0f);
    pCanister->OnHit(Hit({0, 60, -30}, 12.0f));
    EXPECT_TRUE(pCanister->HasExploded()) << "50 - 5 x 12 is below 0";
}

// Each jet hisses at its hit point: a new hit's jet ends the earlier hiss
// with a short fade, and the blast ends the last one.
TEST_F(GasCanisters, TheLeakHissesUntilTheNextHitOrTheBlast)
{
    struct SLoop
    {
        SVector3 m_vAt;
        bool m_bStopped = false;
        // Stays at -1 until the loop is stopped, so it can't be mistaken for a real fade time.
        float m_fFade = -1.0f;
    };
    std::vector<SLoop> aLoops;
    SPropServices& s = GetPropServices();
    s.m_fnStartLeakSound = [&](const SVector3& p_rAt)
    {
        aLoops.push_back({p_rAt});
        // The slot is the loop's index in aLoops, which lets the test compare m_nLeakSound with 0
        // and 1 directly.
        return static_cast<int32_t>(aLoops.size() - 1);
    };
    s.m_fnStopLoopSound = [&](int32_t p_nSlot, float p_fFade)
    {
        // Rejects a stop without a running hiss, whose slot would be -1. A failed ASSERT leaves
        // only this lambda; the test itself goes on.
        ASSERT_GE(p_nSlot, 0);
        ASSERT_LT(size_t(p_nSlot), aLoops.size());
        EXPECT_FALSE(aLoops[size_t(p_nSlot)].m_bStopped) << "stopped once";
        aLoops[size_t(p_nSlot)].m_bStopped = true;
        aLoops[size_t(p_nSlot)].m_fFade = p_fFade;
    };
    auto* pCanister = Make<CGazContainer>(2, {0, 60, 0}, kGasCanisterFactoryType);
    ASSERT_NE(pCanister, nullptr);
    pCanister->OnScriptMessage(Message(kPropMsgHealth, {static_cast<int32_t>(pCanister->m_nId), 50}));
    pCanister->OnHit(Hit({0, 60, -30}, 12.0f));
    ASSERT_EQ(aLoops.size(), 1u);
    EXPECT_FLOAT_EQ(aLoops[0].m_vAt.z, -30.0f);
    m_Level->Frame(0.1f);
    pCanister->Update();
    EXPECT_FALSE(aLoops[0].m_bStopped) << "the hiss goes on while nothing else happens";
    EXPECT_EQ(pCanister->m_nLeakSound, 0);

    // Brings the damage to 24 of 50, so the canister still leaks.
    pCanister->OnHit(Hit({30, 60, 0}, 12.0f));
    ASSERT_EQ(aLoops.size(), 2u);
    // Checked before the next Update: the hit itself ends the old hiss.
    EXPECT_TRUE(aLoops[0].m_bStopped);
    EXPECT_FLOAT_EQ(aLoops[0].m_fFade, 0.1f);
    m_Level->Frame(0.1f);
    pCanister->Update();
    EXPECT_FALSE(aLoops[1].m_bStopped);
    EXPECT_EQ(pCanister->m_nLeakSound, 1);

    pCanister->OnHit(Hit({0, 60, 30}, 30.0f)); // 50 - 54 is below 0
    ASSERT_TRUE(pCanister->HasExploded());
    m_Level->Frame(0.1f);
    pCanister->Update();
    EXPECT_TRUE(aLoops[1].m_bStopped) << "the blast ends the hiss";
    EXPECT_EQ(aLoops.size(), 2u) << "the blast starts none";
    // The slot is given back as -1, so later updates have nothing left to stop.
    EXPECT_EQ(pCanister->m_nLeakSound, -1);
}

// Reach: within radius + 400 horizontally (inclusive) and 400 vertically;
// players ignore the impact. Crates within 500 are pushed away.
TEST_F(GasCanisters, TheBlastStrikesNpcsInReachAndPushesCratesWithin500)
{
    auto* pCanister = Make<CGazContainer>(2, {0, 60, 0}, kGasCanisterFactoryType);
    auto* pNearCrate = Make<CPhysicInstance>(3, {400, 30, 0}, kPhysicInstanceFactoryType);
    auto* pFarCrate = Make<CPhysicInstance>(4, {600, 30, 0}, kPhysicInstanceFactoryType);
    ASSERT_TRUE(pCanister && pNearCrate && pFarCrate);
    // Stands exactly at the limit, 400 + 60 = 460, which still counts as in reach.
    CInstance_Game* pInReach = AddCharacter(5, {0, 60, 460}, false);
    // Directly overhead but 560 - 60 = 500 above the canister, beyond the vertical 400.
    CInstance_Game* pAbove = AddCharacter(6, {0, 560, 0}, false);
    CInstance_Game* pBeyond = AddCharacter(7, {0, 60, -461}, false);
    // Only 100 away, so being the player is the one thing that spares it.
    CInstance_Game* pPlayer = AddCharacter(8, {100, 60, 0}, true);
    ASSERT_TRUE(pInReach && pAbove && pBeyond && pPlayer);

    pCanister->OnHit(Hit({30, 60, 0}, 1.0f));
    ASSERT_TRUE(pCanister->HasExploded());
    ASSERT_EQ(m_apImpacts.size(), 1u);
    EXPECT_EQ(m_apImpacts[0], pInReach);

    // The step is so short that hardly anything but the blast's push can change the velocities
    // read below.
    m_pEngine->BeginStep(1.0e-4f); // body changes wait for the next step
    m_pEngine->EndStep();
    SVector3 v;
    pNearCrate->GetBody()->GetLinearVelocity(0, v);
    // The crate stands at x 400 and the canister at 0, so away means a positive x.
    EXPECT_NEAR(v.x, 500.0f * SarvelEngine::kPhysicsVelocityScale, 1.0f) << "thrown away from the canister";
    pFarCrate->GetBody()->GetLinearVelocity(0, v);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
}

TEST_F(GasCanisters, TheGameplayCommandSetsHealthAndVariableButACanisterKeepsItsHealth)
{
    auto* pCanister = Make<CGazContainer>(2, {0, 60, 0}, kGasCanisterFactoryType);
    auto* pSwitch = Make<CSwitchDestructible>(3, {500, 60, 0}, kSwitchTestType);
    auto* pCrate = Make<CPhysicInstance>(4, {900, 30, 0}, kPhysicInstanceFactoryType);
    ASSERT_TRUE(pCanister && pSwitch && pCrate);
    EXPECT_EQ(pSwitch->GetKind(), kSwitchDestructibleKind);
    EXPECT_TRUE(pSwitch->IsDestructible());

    // The command succeeds although the health of 40 is ignored: the result tells that the target
    // was accepted, not that every value was applied.
    EXPECT_TRUE(ConfigureSwitchDestructible(static_cast<int32_t>(pCanister->m_nId), 40.0f, 12));
    EXPECT_FLOAT_EQ(pCanister->GetHealth(), 0.0f);
    EXPECT_EQ(pCanister->GetSwitchVariable(), 12);

    EXPECT_TRUE(ConfigureSwitchDestructible(static_cast<int32_t>(pSwitch->m_nId), 40.0f, 13));
    EXPECT_FLOAT_EQ(pSwitch->GetHealth(), 40.0f);
    EXPECT_EQ(pSwitch->GetSwitchVariable(), 13);
    // A health of 0 means none given, so the 40 from the call before must survive.
    EXPECT_TRUE(ConfigureSwitchDestructible(static_cast<int32_t>(pSwitch->m_nId), 0.0f, 14));
    EXPECT_FLOAT_EQ(pSwitch->GetHealth(), 40.0f) << "no health given keeps it";

    EXPECT_FALSE(ConfigureSwitchDestructible(static_cast<int32_t>(pCrate->m_nId), 40.0f, 15)) << "kind 58";
    // No instance was placed at index 20, so the id leads to nothing and the command must fail
    // without a target.
    EXPECT_FALSE(ConfigureSwitchDestructible(static_cast<int32_t>(CFakeLevel::IdOf(20)), 40.0f, 15));
}
