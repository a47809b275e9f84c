// Pickups on a fake level: who may take which kind from how far, the flight
// into the taker that ends at the latest when the pickup has shrunk away,
// hiding on taking (spares for ammunition and grenades), the bob and spin,
// and spares shown again at a drop point, rising then falling to the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/bonus_3d.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/perso_control_instance.h"
#include "game/objects/prop_services.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
class Pickups : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RegisterPhysicalPropBuilders();
        GetBonusServices().m_fnAddController = [this](CInstance_Game& p_rWho, CPersoControlInstance&, float)
        { m_apOffered.push_back(&p_rWho); };
    }
    void TearDown() override
    {
        m_Level.reset();
        GetBonusServices() = SBonusServices();
        ResetPropServices();
    }

    CBonus3D* Pickup(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        if (m_Level->AddInstance(p_nIndex, p_rAt) == nullptr)
            return nullptr;
        CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return dynamic_cast<CBonus3D*>(m_Level->Get(p_nIndex));
    }

    // A player character of the level with a character kind.
    CInstance_Game* Player(int32_t p_nIndex, const SVector3& p_rAt, uint32_t p_nKind)
    {
        m_Level->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), 0}));
        CInstance_Game* p = m_Level->GetGame(p_nIndex);
        p->m_nClassCode = MakeGameClassCode(e_CategoryPlayer, p_nKind);
        SPlayerList& rList = GetPlayerList();
        rList.m_apPlayers[rList.m_nCount++] = p;
        return p;
    }

    void Frames(CBonus3D& p_rPickup, int p_nCount, float p_fStep)
    {
        for (int i = 0; i < p_nCount; ++i)
        {
            m_Level->Frame(p_fStep);
            p_rPickup.Update();
        }
    }

    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_Level = std::make_unique<CFakeLevel>(32);
    std::vector<CInstance_Game*> m_apOffered;
};
} // namespace

TEST_F(Pickups, TheFactoryTypesGiveTheKinds)
{
    const struct
    {
        int32_t m_nType;
        int32_t m_nKind;
    } aCases[] = {{701, e_BonusAmmo}, {702, e_BonusGrenade}, {704, e_BonusMedicSmall},
                  {705, e_BonusMedicMedium}, {706, e_BonusMedicLarge}};
    int32_t nIndex = 2;
    for (const auto& c : aCases)
    {
        CBonus3D* p = Pickup(nIndex++, {0, 1, 0}, c.m_nType);
        ASSERT_NE(p, nullptr) << c.m_nType;
        EXPECT_EQ(p->GetBonusKind(), c.m_nKind) << c.m_nType;
        EXPECT_EQ(p->GetCategory(), e_CategoryPickup);
        EXPECT_EQ(p->GetState(), e_BonusAvailable);
    }
    EXPECT_EQ(CBonus3D::KindOfType(703), -1) << "there is no type 703";
}

// Ammunition within 200 horizontally and 200 vertically is taken by walking
// into it, by kind-3 characters only; a medical kit needs 100 and the
// character's activation, and accepts any player character.
TEST_F(Pickups, WhoMayTakeWhichKindFromHowFar)
{
    CBonus3D* pAmmo = Pickup(2, {0, 1, 0}, 701);
    CBonus3D* pKit = Pickup(3, {1000, 1, 0}, 704);
    ASSERT_TRUE(pAmmo && pKit);
    const struct
    {
        CBonus3D* m_pPickup;
        SVector3 m_vAt;
        uint32_t m_nKind;
        bool m_bAccepted;
    } aCases[] = {
        {pAmmo, {199, 1, 0}, 3, true},    {pAmmo, {201, 1, 0}, 3, false}, {pAmmo, {0, 202, 0}, 3, false},
        {pAmmo, {100, 1, 0}, 2, false},   {pKit, {1099, 1, 0}, 2, true},  {pKit, {1101, 1, 0}, 3, false},
    };
    int32_t nIndex = 10;
    for (const auto& c : aCases)
    {
        CInstance_Game* pWho = Player(nIndex++, c.m_vAt, c.m_nKind);
        float q = -1.0f;
        EXPECT_EQ(c.m_pPickup->CanActivate(pWho, &q, nullptr, nullptr), c.m_bAccepted)
            << c.m_vAt.x << ", " << c.m_vAt.y << " kind " << c.m_nKind;
        GetPlayerList() = SPlayerList();
    }

    // In a frame: ammunition starts its flight at once, a kit offers itself.
    CInstance_Game* pWalker = Player(20, {50, 1, 0}, 3);
    CInstance_Game* pNearKit = Player(21, {1050, 1, 0}, 3);
    ASSERT_TRUE(pWalker && pNearKit);
    Frames(*pAmmo, 1, 0.01f);
    EXPECT_EQ(pAmmo->GetState(), e_BonusCollecting);
    EXPECT_EQ(pAmmo->GetTaker(), pWalker);
    Frames(*pKit, 1, 0.01f);
    EXPECT_EQ(pKit->GetState(), e_BonusAvailable);
    ASSERT_EQ(m_apOffered.size(), 1u);
    EXPECT_EQ(m_apOffered[0], pNearKit);
    pKit->Activate(pNearKit, kBonusUseCode);
    EXPECT_EQ(pKit->GetState(), e_BonusCollecting);
    pKit->Activate(pWalker, kBonusUseCode);
    EXPECT_EQ(pKit->GetTaker(), pNearKit) << "a second character cannot take it";
}

// The flight ends when the pickup has shrunk away (1/3 s), even if the
// taker runs off; taking hides it, and ammunition becomes a spare.
TEST_F(Pickups, TheFlightEndsByAThirdOfASecondAndTakingHidesIt)
{
    CBonus3D* pAmmo = Pickup(2, {0, 1, 0}, 701);
    CBonus3D* pKit = Pickup(3, {500, 1, 0}, 705);
    ASSERT_TRUE(pAmmo && pKit);
    CInstance_Game* pTaker = Player(10, {100, 1, 0}, 3);
    pAmmo->Activate(pTaker, kBonusUseCode);
    pKit->Activate(pTaker, kBonusUseCode);
    pTaker->m_vPosition = {100000, 1, 0}; // runs off
    Frames(*pAmmo, 3, 0.1f);
    EXPECT_EQ(pAmmo->GetState(), e_BonusCollecting) << "0.3 s";
    Frames(*pAmmo, 1, 0.04f);
    EXPECT_EQ(pAmmo->GetState(), e_BonusTaken);
    EXPECT_LT(pAmmo->m_nPlacementCell, 0) << "out of the world";
    EXPECT_TRUE(pAmmo->IsSpare());
    Frames(*pKit, 4, 0.1f);
    EXPECT_EQ(pKit->GetState(), e_BonusTaken);
    EXPECT_LT(pKit->m_nPlacementCell, 0);
    EXPECT_FALSE(pKit->IsSpare()) << "a taken kit is not flagged a spare there";
}

// Two machines (two network peers in one process, sharing one fake world):
// the client's player walks into an ammunition box. The client asks the
// host, which starts the flight for its copy of that player; both fly it,
// the host decides the take, and the box leaves both worlds, taken by the
// player of machine 1 on each. Instance 0 is each machine's own player,
// instance 1 the other machine's.
TEST_F(Pickups, TheClientsPlayerWalkingIntoAmmunitionTakesItOnBothMachines)
{
    for (int i = 0; i < 2; ++i)
        m_Level->AddInstance(i, {i * 20.0f, 1, 0});
    for (int i = 0; i < 2; ++i)
        CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(i)), 0}));
    CInstance_Game* pOwn = m_Level->GetGame(0);
    CInstance_Game* pOther = m_Level->GetGame(1);
    for (CInstance_Game* p : {pOwn, pOther})
        p->m_nClassCode = MakeGameClassCode(e_CategoryPlayer, 3);
    CTwoMachinePlayers Players(pOwn, pOther);
    std::vector<std::pair<std::string, CInstance_Game*>> aGiven;
    GetBonusServices().m_fnGive = [&](CInstance_Game& p_rWho, int32_t)
    { aGiven.emplace_back(Network::GetLocalPeerId() == Network::kPeerHost ? "host" : "client", &p_rWho); };

    CTwoPeers Peers;
    // The boxes die with the level, before the peers their events live in.
    struct SLevelGuard
    {
        std::unique_ptr<CFakeLevel>& m_rLevel;
        ~SLevelGuard() { m_rLevel.reset(); }
    } LevelGuard{m_Level};
    CBonus3D* pHost = nullptr;
    CBonus3D* pClient = nullptr;
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost = Pickup(2, {10, 1, 0}, 701);
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient = Pickup(3, {10, 1, 0}, 701);
    }
    ASSERT_TRUE(pHost && pClient);
    // Each machine watches its own players only: the host's is elsewhere.
    auto Update = [&]
    {
        m_Level->Frame(0.05f);
        {
            Network::CScopedContext Scope(&Peers.Host());
            GetPlayerList() = SPlayerList();
            pHost->Update();
        }
        {
            Network::CScopedContext Scope(&Peers.Client());
            SPlayerList& rList = GetPlayerList();
            rList = SPlayerList();
            rList.m_apPlayers[rList.m_nCount++] = pOwn;
            pClient->Update();
        }
    };
    auto Frame = [&]
    {
        Update();
        Peers.Step();
    };
    Update();
    EXPECT_EQ(pClient->GetState(), e_BonusAvailable) << "the client waits for the host's answer";
    EXPECT_EQ(pClient->GetRequestEvent().m_nSentCount, 1);
    Peers.Step();
    for (int i = 0; i < 2; ++i)
        Frame();
    EXPECT_EQ(pHost->GetState(), e_BonusCollecting);
    EXPECT_EQ(pHost->GetTaker(), pOther);
    EXPECT_EQ(pClient->GetState(), e_BonusCollecting);
    EXPECT_EQ(pClient->GetTaker(), pOwn);
    for (int i = 0; i < 20; ++i)
        Frame();
    for (CBonus3D* p : {pHost, pClient})
    {
        const bool bHost = p == pHost;
        EXPECT_EQ(p->GetState(), e_BonusTaken) << (bHost ? "host" : "client");
        EXPECT_LT(p->m_nPlacementCell, 0) << (bHost ? "host" : "client") << ": out of the world";
        EXPECT_TRUE(p->IsSpare());
    }
    const std::vector<std::pair<std::string, CInstance_Game*>> aExpected = {{"host", pOther}, {"client", pOwn}};
    EXPECT_EQ(aGiven, aExpected) << "each machine gives it once, to that machine's copy of the client's player";
    EXPECT_TRUE(m_Services.m_asReports.empty());
}

// A machine that loads the level after the host changed it (it joins a game
// under way) is told, once its player is heard, which pickups are out of the
// world and which spare lies at a drop point; the others stay as they are.
TEST_F(Pickups, AMachineThatLoadsTheLevelLaterIsToldWhatWasTakenOrMoved)
{
    m_Level->AddInstance(0, {0, 1, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(0)), 0}));
    CInstance_Game* pTaker = m_Level->GetGame(0);
    pTaker->m_nClassCode = MakeGameClassCode(e_CategoryPlayer, 3);
    CTwoPeers Peers;
    struct SLevelGuard
    {
        std::unique_ptr<CFakeLevel>& m_rLevel;
        ~SLevelGuard() { m_rLevel.reset(); }
    } LevelGuard{m_Level};
    // The other machine is not there yet.
    Peers.m_Net.m_Link.Disconnect();
    const SVector3 vDrop = {3000, 1, 0};
    const SVector3 avAt[3] = {{10, 1, 0}, {500, 1, 0}, {900, 1, 0}};
    CBonus3D* apHost[3] = {};
    CBonus3D* apLater[3] = {};
    {
        Network::CScopedContext Scope(&Peers.Host());
        for (int i = 0; i < 3; ++i)
            apHost[i] = Pickup(2 + i, avAt[i], i == 0 ? 701 : 705);
        ASSERT_TRUE(apHost[0] && apHost[1] && apHost[2]);
        EXPECT_EQ(CBonus3D::TellStateToPeers(), 0) << "nothing changed yet";
        apHost[0]->Activate(pTaker, kBonusUseCode);
        for (int i = 0; i < 10; ++i)
        {
            m_Level->Frame(0.05f);
            apHost[0]->Update();
        }
        ASSERT_EQ(apHost[0]->GetState(), e_BonusTaken);
        apHost[1]->MakeSpare();
        ASSERT_EQ(CBonus3D::PlaceDrop(e_BonusMedicMedium, vDrop), apHost[1]);
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        for (int i = 0; i < 3; ++i)
            apLater[i] = Pickup(5 + i, avAt[i], i == 0 ? 701 : 705);
        ASSERT_TRUE(apLater[0] && apLater[1] && apLater[2]);
        EXPECT_EQ(CBonus3D::TellStateToPeers(), 0) << "only the host tells";
    }
    Peers.m_Net.m_Link.Connect(Peers.Host(), Peers.Client());
    {
        Network::CScopedContext Scope(&Peers.Host());
        EXPECT_EQ(CBonus3D::TellStateToPeers(), 2);
    }
    Peers.Step(2);
    EXPECT_LT(apLater[0]->m_nPlacementCell, 0) << "the taken box is out of the later world";
    EXPECT_GE(apLater[1]->m_nPlacementCell, 0);
    EXPECT_FLOAT_EQ(apLater[1]->GetBasePosition().x, vDrop.x) << "the spare lies at the drop point";
    EXPECT_FLOAT_EQ(apLater[1]->GetBasePosition().z, vDrop.z);
    EXPECT_GE(apLater[2]->m_nPlacementCell, 0);
    EXPECT_FLOAT_EQ(apLater[2]->GetBasePosition().x, 900.0f) << "an untouched kit stays";
    EXPECT_GE(apHost[1]->m_nPlacementCell, 0) << "telling does not hide or move anything on the host";
    EXPECT_FLOAT_EQ(apHost[1]->GetBasePosition().x, vDrop.x);
    EXPECT_EQ(apHost[2]->GetState(), e_BonusAvailable);
}

// The taker's point is where it stands (the game's ground point), and the
// flight aims 160 above it; a ground point that is not a number is not taken.
TEST_F(Pickups, TheFlightAimsAboveTheTakersGroundPoint)
{
    GetBonusServices().m_fnGroundPoint = [](CInstance_Game& p_rWho)
    {
        if (p_rWho.m_vPosition.z > 0.0f)
            return SVector3{NAN, 0.0f, 0.0f};
        return SVector3{p_rWho.m_vPosition.x, p_rWho.m_vPosition.y - 90.0f, p_rWho.m_vPosition.z};
    };
    CBonus3D* pKit = Pickup(3, {500, 1, 0}, 705);
    ASSERT_TRUE(pKit != nullptr);
    CInstance_Game* pTaker = Player(10, {100, 91, 0}, 3);
    SVector3 v;
    pKit->GetCharacterPoint(&v, pTaker);
    EXPECT_FLOAT_EQ(v.y, 1.0f) << "the ground point";
    pTaker->m_vPosition.z = 1.0f;
    pKit->GetCharacterPoint(&v, pTaker);
    EXPECT_FLOAT_EQ(v.y, 91.0f) << "a bad ground point gives the position";
    pTaker->m_vPosition.z = 0.0f;

    pKit->Activate(pTaker, kBonusUseCode);
    const SVector3 vFrom = pKit->m_vPosition;
    Frames(*pKit, 1, 0.1f);
    ASSERT_EQ(pKit->GetState(), e_BonusCollecting);
    const SVector3 vTo = pKit->m_vPosition;
    // Along the line to (100, 161, 0), not to the position's (100, 251, 0).
    const float fSlope = (vTo.y - vFrom.y) / (vTo.x - vFrom.x);
    EXPECT_NEAR(fSlope, (161.0f - vFrom.y) / (100.0f - vFrom.x), 1e-3f);
}

TEST_F(Pickups, AnAvailablePickupBobsAndSpins)
{
    CBonus3D* p = Pickup(2, {0, 1, 0}, 706);
    ASSERT_NE(p, nullptr);
    const float fBase = p->GetBasePosition().y;
    m_Level->m_pClock->m_fGameTime = 0.25f - 0.01f;
    Frames(*p, 1, 0.01f); // t = 0.25: top of the bob
    EXPECT_NEAR(p->m_vPosition.y, fBase + 30.0f * (std::sin(6.28f * 0.25f) + 1.0f), 1e-3f);
    EXPECT_NEAR(p->m_aafRotation[0][0], std::cos(0.75f), 1e-4f);
}

// A spare of the kind is shown at the drop point: hidden spares first, then
// the farthest; it rises, falls at 1000 units/s² and lands on the ground.
TEST_F(Pickups, ASpareIsShownAtADropPointAndFallsToTheGround)
{
    CBonus3D* pNear = Pickup(2, {0, 1, 0}, 704);
    CBonus3D* pFar = Pickup(3, {3000, 1, 0}, 704);
    CBonus3D* pOther = Pickup(4, {0, 1, 500}, 701);
    ASSERT_TRUE(pNear && pFar && pOther);
    EXPECT_EQ(CBonus3D::PlaceDrop(e_BonusMedicSmall, {0, 300, 0}), nullptr) << "no spares yet";
    for (CBonus3D* p : {pNear, pFar, pOther})
        p->OnScriptMessage(Message(kBonusMsgMakeSpare, {static_cast<int32_t>(p->m_nId)}));
    EXPECT_LT(pNear->m_nPlacementCell, 0) << "a spare waits hidden";

    CBonus3D* pShown = CBonus3D::PlaceDrop(e_BonusMedicSmall, {100, 300, 0});
    ASSERT_NE(pShown, nullptr);
    EXPECT_TRUE(pShown == pNear || pShown == pFar);
    EXPECT_FALSE(pShown->IsSpare());
    EXPECT_GE(pShown->m_nPlacementCell, 0) << "in the world again";
    EXPECT_FLOAT_EQ(pShown->GetVelocity().y, 200.0f);
    EXPECT_FLOAT_EQ(pShown->GetBasePosition().y, 310.0f);

    // Every spare shown: the farthest from the new point moves.
    CBonus3D* pSecond = CBonus3D::PlaceDrop(e_BonusMedicSmall, {0, 300, 0});
    ASSERT_NE(pSecond, nullptr);
    EXPECT_NE(pSecond, pShown) << "the other hidden one first";
    EXPECT_EQ(CBonus3D::PlaceDrop(e_BonusMedicSmall, {3000, 300, 0}), pNear) << "the farthest of the shown";
    EXPECT_EQ(CBonus3D::PlaceDropOfType(701, {0, 300, 0}), pOther);
    EXPECT_EQ(CBonus3D::PlaceDropOfType(9999, {0, 300, 0}), pOther) << "any other type is ammunition";

    // Up at 200 units/s, then down at 1000 units/s² to at most 1000 units/s
    // (the fake level has no ground to land on).
    float fTop = pOther->GetBasePosition().y;
    for (int i = 0; i < 300; ++i)
    {
        m_Level->Frame(0.01f);
        pOther->Update();
        fTop = std::max(fTop, pOther->GetBasePosition().y);
    }
    EXPECT_NEAR(fTop, 310.0f + 20.0f, 1.0f) << "it rose first (200^2 / 2000)";
    EXPECT_FLOAT_EQ(pOther->GetVelocity().y, -1000.0f);
    EXPECT_FLOAT_EQ(pOther->GetVelocity().x, 0.0f);
}

// The marker shows to a player between 400 and 4000 units away, fading in
// and out at 6 a second, only once the script has run a second and only
// while the pickup is available.
TEST_F(Pickups, TheMarkerShowsToAPlayerNearButNotTooNear)
{
    CBonus3D* p = Pickup(2, {0, 1, 0}, 705);
    ASSERT_NE(p, nullptr);
    float fScriptTime = 0.5f;
    std::vector<float> afDrawn;
    SBonusServices& s = GetBonusServices();
    s.m_fnScriptTime = [&] { return fScriptTime; };
    s.m_fnDrawMarker = [&](const SVector3&, float p_fAlpha) { afDrawn.push_back(p_fAlpha); };
    CInstance_Game* pPlayer = Player(10, {1000, 1, 0}, 3);
    auto Step = [&](int p_nFrames)
    {
        for (int i = 0; i < p_nFrames; ++i)
        {
            m_Level->Frame(0.05f);
            p->UpdateVisual(kVisualSubmit);
        }
    };
    Step(2);
    EXPECT_FLOAT_EQ(p->GetMarkerAlpha(), 0.0f) << "the script's first second";
    fScriptTime = 2.0f;
    Step(1);
    EXPECT_NEAR(p->GetMarkerAlpha(), 0.3f, 1e-5f);
    Step(5);
    EXPECT_FLOAT_EQ(p->GetMarkerAlpha(), 1.0f);
    ASSERT_FALSE(afDrawn.empty());
    EXPECT_FLOAT_EQ(afDrawn.back(), 1.0f);
    p->UpdateVisual(kVisualEvaluatePose);
    EXPECT_FLOAT_EQ(p->GetMarkerAlpha(), 1.0f) << "only the submitting pass draws it";

    pPlayer->m_vPosition = {300, 1, 0}; // too near
    Step(2);
    EXPECT_NEAR(p->GetMarkerAlpha(), 0.4f, 1e-5f);
    pPlayer->m_vPosition = {5000, 1, 0}; // too far
    Step(3);
    EXPECT_FLOAT_EQ(p->GetMarkerAlpha(), 0.0f);

    pPlayer->m_vPosition = {1000, 1, 0};
    p->Activate(pPlayer, kBonusUseCode);
    Step(1);
    EXPECT_FLOAT_EQ(p->GetMarkerAlpha(), 0.0f) << "not while it flies";
}

// The grenade hint: said once by the kind-2 character that comes within 200
// while the kind-3 one is farther, unless a dialog line is playing; a taker
// who had no hint hears comment 11.
TEST_F(Pickups, TheGrenadeHintIsSaidOnceToTheCharacterThatCannotTakeIt)
{
    CBonus3D* p = Pickup(2, {0, 1, 0}, 702);
    ASSERT_NE(p, nullptr);
    std::vector<std::pair<CInstance_Game*, int32_t>> aSaid;
    bool bDialog = true;
    SBonusServices& s = GetBonusServices();
    s.m_fnVoiceComment = [&](CInstance_Game& p_rWho, int32_t p_nComment) { aSaid.emplace_back(&p_rWho, p_nComment); };
    s.m_fnDialogPlaying = [&] { return bDialog; };
    CInstance_Game* pKind2 = Player(10, {150, 1, 0}, 2);
    CInstance_Game* pKind3 = Player(11, {150, 1, 0}, 3);
    Frames(*p, 1, 0.01f);
    EXPECT_TRUE(aSaid.empty()) << "the one who can take it is as near";
    pKind3->m_vPosition = {0, 1, 1000};
    Frames(*p, 1, 0.01f);
    EXPECT_TRUE(aSaid.empty()) << "a dialog line is playing";
    bDialog = false;
    Frames(*p, 3, 0.01f);
    ASSERT_EQ(aSaid.size(), 1u);
    EXPECT_EQ(aSaid[0].first, pKind2);
    EXPECT_EQ(aSaid[0].second, 48);

    // Taken by the kind-3 character: the hint was given, nothing more is said.
    pKind3->m_vPosition = {50, 1, 0};
    Frames(*p, 1, 0.01f);
    ASSERT_FALSE(m_apOffered.empty());
    EXPECT_EQ(m_apOffered.back(), pKind3);
    p->Activate(pKind3, kBonusUseCode);
    Frames(*p, 10, 0.05f);
    EXPECT_EQ(p->GetState(), e_BonusTaken);
    EXPECT_EQ(aSaid.size(), 1u);

    // A second grenade taken without a hint: comment 11 for its taker.
    CBonus3D* pOther = Pickup(3, {0, 1, 3000}, 702);
    ASSERT_NE(pOther, nullptr);
    pOther->Activate(pKind3, kBonusUseCode);
    Frames(*pOther, 10, 0.05f);
    ASSERT_EQ(aSaid.size(), 2u);
    EXPECT_EQ(aSaid[1].first, pKind3);
    EXPECT_EQ(aSaid[1].second, 11);
}
