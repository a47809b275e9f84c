// Level objects between two machines (two network peers in one process):
// SendSound on one machine plays on both, a payload of the wrong size is
// dropped on both, and a character control asked for on the client is
// decided by the host and run on both, each machine reading a player named
// by the machine that plays it.
#include <gtest/gtest.h>

#include <memory>

#include "game/objects/instance_game_visible.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/perso_control_instance.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// A level object with its visible interface, made in a peer's context.
std::unique_ptr<CInstance_Game> MakeSoundingObject()
{
    auto p = std::make_unique<CInstance_Game>(true);
    auto pInterface = std::make_unique<CInstance_Game_VisibleInterface>(-1);
    pInterface->SetOwnerOverride(p.get());
    p->m_pVisibleInterface = std::move(pInterface);
    return p;
}

class CTestControl : public CPersoControlInstance
{
  public:
    int32_t GetControlType() override { return 6; }
    void Activate(CInstance_Game* p_pCharacter, int32_t p_nUseCode) override
    {
        m_pUser = p_pCharacter;
        m_nCode = p_nUseCode;
        ++m_nActivations;
    }
    bool CanActivate(CInstance_Game* p_pCharacter, float*, float*, float*) override
    {
        return m_bFree && p_pCharacter != nullptr;
    }
    float GetUseCost(CInstance_Game*) override { return 2.0f; }
    bool IsExclusive(CInstance_Game*) override { return false; }

    bool m_bFree = true;
    CInstance_Game* m_pUser = nullptr;
    int32_t m_nCode = -1;
    int m_nActivations = 0;
};
} // namespace

TEST(InstanceGameTwoPeers, SendSoundOnOneMachineIsLoggedOnBoth)
{
    CServiceRecorder Services;
    CTwoPeers Peers;
    std::unique_ptr<CInstance_Game> pHost, pClient;
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost = MakeSoundingObject();
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient = MakeSoundingObject();
    }
    ASSERT_EQ(pHost->m_pVisibleInterface->GetInstanceRef(), pClient->m_pVisibleInterface->GetInstanceRef());
    {
        Network::CScopedContext Scope(&Peers.Host());
        Services.m_sLogName = "host: ";
        pHost->SendSound(42, 0.5f, 300);
        pHost->SendSound(43, 0.0f, 150); // volume 0 is sent
        pHost->SendSound(44, -1.0f, 300);
        pHost->SendSound(-1, 1.0f, 300);
    }
    Services.m_sLogName = "client: ";
    Peers.Step(2);
    const std::vector<std::string> kExpected = {
        "host: sound 42 volume 0.50 distance 300", "host: sound 43 volume 0.00 distance 150",
        "client: sound 42 volume 0.50 distance 300", "client: sound 43 volume 0.00 distance 150"};
    EXPECT_EQ(Services.m_asSoundLog, kExpected);
    ASSERT_EQ(Services.m_aSounds.size(), 4u);
    EXPECT_EQ(Services.m_aSounds[2].m_fRolloff, 1.5f);
    EXPECT_EQ(Services.m_aSounds[2].m_fPitch, 1.0f);

    // A sound message of the wrong size plays nowhere.
    {
        Network::CScopedContext Scope(&Peers.Host());
        SNetMsgIntPair Wrong;
        SendInstanceMessage(pHost->m_pVisibleInterface->GetInstanceRef(), e_InstMsgSound, &Wrong);
    }
    Peers.Step(2);
    EXPECT_EQ(Services.m_aSounds.size(), 4u);
}

TEST(InstanceGameTwoPeers, AControlAskedForOnTheClientIsDecidedByTheHost)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    Level.AddInstance(1, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 1}));
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(1)), 0}));
    CInstance_Game* pPlayer = Level.GetGame(0);
    CInstance_Game* pNotPlayer = Level.GetGame(1);
    ASSERT_EQ(pPlayer->GetCategory(), e_CategoryPlayer);

    CTwoPeers Peers;
    std::unique_ptr<CTestControl> pHost, pClient;
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost = std::make_unique<CTestControl>();
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient = std::make_unique<CTestControl>();
    }
    EXPECT_TRUE(pHost->IsController());
    EXPECT_EQ(pClient->GetControlId(), pHost->GetControlId() + 1);
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient->TakeControl(pPlayer, 20);
    }
    Peers.Step(4);
    EXPECT_EQ(pHost->m_nActivations, 1);
    EXPECT_EQ(pClient->m_nActivations, 1);
    EXPECT_EQ(pClient->m_pUser, pPlayer);
    EXPECT_EQ(pClient->m_nCode, 20);
    EXPECT_EQ(pHost->m_nCode, 20);

    // A refusal (taken) and a requester that is no player run nothing.
    // The client's own check passes a non-player by, the host's does not.
    pHost->m_bFree = false;
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient->TakeControl(pPlayer, 22);
    }
    Peers.Step(4);
    EXPECT_EQ(pClient->m_RequestEvent.m_bRequestPending, 0);
    pHost->m_bFree = true;
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient->m_RequestEvent.Send(int32_t(pNotPlayer->GetIndex()), 20);
    }
    Peers.Step(4);
    EXPECT_EQ(pClient->m_RequestEvent.m_bRequestPending, 0);
    EXPECT_EQ(pHost->m_ActivateEvent.m_nPlayerIndex, -1);
    EXPECT_EQ(pHost->m_nActivations, 1);
    EXPECT_EQ(pClient->m_nActivations, 1);

    // On the host a use starts at once, on both machines; a non-player gets nothing.
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost->TakeControl(pNotPlayer, 20);
        pHost->TakeControl(pPlayer, 22);
    }
    Peers.Step(4);
    EXPECT_EQ(pHost->m_nActivations, 2);
    EXPECT_EQ(pClient->m_nActivations, 2);
    EXPECT_EQ(pClient->m_nCode, 22);
}

// Each machine plays its own player at the level's player instance, so one
// world index names a different character on each machine: a player is
// named across the network as the player of the machine that plays it. In
// this one-process fake, instance 0 is each machine's own player and
// instance 1 the other machine's.
TEST(InstanceGameTwoPeers, EachMachineReadsAPlayerNamedByItsMachineAsTheCharacterThatMachinePlays)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    for (int i = 0; i < 3; ++i)
        Level.AddInstance(i, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 1}));
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(1)), 0}));
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(2)), 0}));
    CInstance_Game* pOwn = Level.GetGame(0);
    // The level makes one player; the other machine's stands beside it.
    CInstance_Game* pOther = Level.GetGame(1);
    pOther->m_nClassCode = MakeGameClassCode(e_CategoryPlayer, 0);
    ASSERT_EQ(pOwn->GetCategory(), e_CategoryPlayer);
    CTwoMachinePlayers Players(pOwn, pOther);

    CTwoPeers Peers;
    std::unique_ptr<CTestControl> pHost, pClient;
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost = std::make_unique<CTestControl>();
        EXPECT_EQ(ControlIdOf(pOwn), kPlayerOfMachineId + 0);
        EXPECT_EQ(FindControlCharacter(kPlayerOfMachineId + 1), pOther);
        // Not a machine of this game, past the machines, not a player.
        EXPECT_EQ(FindControlCharacter(kPlayerOfMachineId + 2), nullptr);
        EXPECT_EQ(FindControlCharacter(kPlayerOfMachineId + kPlayerOfMachineCount), nullptr);
        EXPECT_EQ(ControlIdOf(Level.GetGame(2)), int32_t(Level.GetGame(2)->GetIndex()));
        EXPECT_EQ(ControlIdOf(nullptr), -1);
    }
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient = std::make_unique<CTestControl>();
    }
    // The client's own player asks: the host runs the use for its copy of
    // that player, the client for its own.
    {
        Network::CScopedContext Scope(&Peers.Client());
        pClient->TakeControl(pOwn, 17);
    }
    Peers.Step(4);
    EXPECT_EQ(pHost->m_nActivations, 1);
    EXPECT_EQ(pClient->m_nActivations, 1);
    EXPECT_EQ(pHost->m_pUser, pOther);
    EXPECT_EQ(pClient->m_pUser, pOwn);
    // The host's own player: the client's copy of it.
    {
        Network::CScopedContext Scope(&Peers.Host());
        pHost->TakeControl(pOwn, 17);
    }
    Peers.Step(4);
    EXPECT_EQ(pHost->m_pUser, pOwn);
    EXPECT_EQ(pClient->m_pUser, pOther);
    // Offline a player is its world index, as before.
    EXPECT_EQ(Network::GetLocalPeerId(), Network::kPeerNone);
    EXPECT_EQ(ControlIdOf(pOwn), int32_t(pOwn->GetIndex()));
}
