// The player's instance messages and its visible interface: which machine
// applies what, and what a peer's values may not do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "fx/blower_fx.h"
#include "fx/electrogun_fx.h"
#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/objects/instance_payloads.h"
#include "game/player/perso_equipment.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_save.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/object_manager.h"
#include "network/saves/saved_game_manager.h"
#include "platform/data_paths.h"
#include "scene/instances/sarvel_instance.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/network_loopback.h"
#include "support/perso_two_machines.h"
#include "support/perso_world_fake.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class PersoMessagesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        ResetPlayerMessageFlags();
        m_World.m_bGround = false;
        m_World.m_fStep = 0.5f;
        SetPersoWorld(&m_World);
        m_Player.InitPlayer(0);
    }
    void TearDown() override
    {
        SetPersoHandsWorld(nullptr);
        SetPersoWorld(nullptr);
        ResetCharacterLists();
        ResetPlayerMessageFlags();
    }
    CFakePersoWorld m_World;
    CPersonnage m_Player{kPersonnageKind};
};

std::vector<uint8_t> PointBytes(float x, float y, float z)
{
    std::vector<uint8_t> a(12);
    const float af[3] = {x, y, z};
    std::memcpy(a.data(), af, 12);
    return a;
}
} // namespace

TEST_F(PersoMessagesTest, FlagsAndPlacementApplyOnEveryMachine)
{
    m_Player.m_bLocallyOwned = false;
    m_Player.OnInstanceMessage(36, nullptr, 0);
    m_Player.OnInstanceMessage(153, nullptr, 0);
    m_Player.OnInstanceMessage(40, nullptr, 0);
    EXPECT_TRUE(IsPlayerReady(0));
    EXPECT_TRUE(IsPlayerWaiting(0));
    EXPECT_TRUE(m_Player.m_bShowWaitingText);
    EXPECT_TRUE(m_Player.m_bFishing);
    m_Player.OnInstanceMessage(41, nullptr, 0);
    EXPECT_FALSE(m_Player.m_bFishing);

    std::vector<uint8_t> a = PointBytes(30.0f, 2.0f, -70.0f);
    m_Player.OnInstanceMessage(165, a.data(), int32_t(a.size()));
    EXPECT_FLOAT_EQ(m_Player.m_vPosition.z, -70.0f);
    EXPECT_EQ(m_World.m_nCameraResets, 1);
    // A point outside the world, or a payload of the wrong size, moves nothing.
    a = PointBytes(kNaN, 0.0f, 0.0f);
    m_Player.OnInstanceMessage(165, a.data(), int32_t(a.size()));
    m_Player.OnInstanceMessage(165, a.data(), 8);
    EXPECT_FLOAT_EQ(m_Player.m_vPosition.x, 30.0f);
    EXPECT_EQ(m_World.m_nCameraResets, 1);
}

namespace
{
// Hands that record the waiting text drawn, in a game online or not.
class COverheadHands final : public IPersoHandsWorld
{
  public:
    bool IsOnlineGame() override { return m_bOnline; }
    void DrawOverheadText(float p_fX, float p_fY, int32_t p_nText) override
    {
        m_aDrawn.push_back({p_fX, p_fY, float(p_nText)});
    }
    bool m_bOnline = true;
    std::vector<std::array<float, 3>> m_aDrawn;
};
} // namespace

// A player told to wait (153) shows the waiting text over its head on the
// machine that plays it, in an online game only, while the point is in view.
TEST_F(PersoMessagesTest, AWaitingPlayerShowsItsTextOverItsHeadWhereItIsPlayedOnline)
{
    COverheadHands Hands;
    SetPersoHandsWorld(&Hands);
    CFakePersoLevelWorld Level;
    SetPersoWorld(&Level);
    m_Player.DrawOverheadText();
    EXPECT_TRUE(Hands.m_aDrawn.empty()) << "not waiting";
    m_Player.OnInstanceMessage(153, nullptr, 0);
    m_Player.DrawOverheadText();
    ASSERT_EQ(Hands.m_aDrawn.size(), 1u);
    EXPECT_FLOAT_EQ(Hands.m_aDrawn[0][0], 640.0f);
    EXPECT_FLOAT_EQ(Hands.m_aDrawn[0][2], float(kPersoTextWaiting));
    const struct
    {
        bool bOnline, bOwned, bOnScreen;
    } aNone[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& c : aNone)
    {
        Hands.m_bOnline = c.bOnline;
        m_Player.m_bLocallyOwned = c.bOwned;
        Level.m_bOnScreen = c.bOnScreen;
        m_Player.DrawOverheadText();
        EXPECT_EQ(Hands.m_aDrawn.size(), 1u) << c.bOnline << c.bOwned << c.bOnScreen;
    }
    SetPersoWorld(&m_World);
    SetPersoHandsWorld(nullptr);
}

TEST_F(PersoMessagesTest, OwnerMessagesAreIgnoredOnAReplicaAndUnknownItemsEverywhere)
{
    m_Player.m_fBurnTime = 0.0f;
    m_Player.m_bLocallyOwned = false;
    m_Player.OnInstanceMessage(113, nullptr, 0);
    EXPECT_FLOAT_EQ(m_Player.m_fBurnTime, 0.0f);
    m_Player.m_bLocallyOwned = true;
    m_Player.OnInstanceMessage(113, nullptr, 0);
    EXPECT_FLOAT_EQ(m_Player.m_fBurnTime, 4.0f);

    // Items a peer names outside the catalogue (none is loaded here) are not
    // given, the torch is not lit.
    const int32_t aPick[4] = {9999, 30, 0, 0};
    uint8_t b[13];
    std::memcpy(b, &aPick[3], 4);
    b[4] = 0;
    std::memcpy(b + 5, &aPick[1], 4);
    std::memcpy(b + 9, &aPick[0], 4);
    m_Player.OnInstanceMessage(57, b, sizeof(b));
    const int16_t nItem = -5;
    m_Player.OnInstanceMessage(28, &nItem, 2);
    EXPECT_FALSE(m_Player.m_bTorchLit);
}

TEST_F(PersoMessagesTest, AHerbMarksItsHerbariumEntryOnceAndABadEntryNothing)
{
    std::fill(std::begin(Saves::g_SaveOptions.m_abHerbarium), std::end(Saves::g_SaveOptions.m_abHerbarium), 0);
    const uint8_t aEntry[1] = {3};
    m_Player.OnInstanceMessage(159, aEntry, 1);
    EXPECT_TRUE(Saves::g_SaveOptions.IsHerbariumEntryFound(3));
    EXPECT_EQ(m_Player.m_nMessageText, 131072 + 1600);
    // Found already, out of the herbarium, or not one byte: nothing at all.
    const uint8_t aOutside[2] = {20, 0};
    for (int32_t nSize : {1, 2})
    {
        m_Player.m_nMessageText = 0;
        m_Player.OnInstanceMessage(159, aEntry, 1);
        m_Player.OnInstanceMessage(159, aOutside, nSize);
        EXPECT_EQ(m_Player.m_nMessageText, 0);
    }
    const uint8_t aTwo[2] = {4, 4};
    m_Player.OnInstanceMessage(159, aTwo, 2);
    EXPECT_FALSE(Saves::g_SaveOptions.IsHerbariumEntryFound(4));
    EXPECT_FALSE(Saves::g_SaveOptions.IsHerbariumEntryFound(20));
    std::fill(std::begin(Saves::g_SaveOptions.m_abHerbarium), std::end(Saves::g_SaveOptions.m_abHerbarium), 0);
}

TEST(PersoVisibleStateTest, NinetyFiveBytesSentInReverseOrder)
{
    SPersoVisibleState s;
    EXPECT_EQ(s.GetDataSize(), kPersoVisibleStateSize);
    EXPECT_EQ(s.GetFieldCount(), 31);
    s.m_fLavaTime = 2.5f;
    s.m_fHealth = 77.0f;
    s.m_nHandItem = 12;
    uint8_t a[kPersoVisibleStateSize];
    ASSERT_EQ(s.Pack(a, sizeof(a)), int32_t(kPersoVisibleStateSize));
    float f;
    std::memcpy(&f, a, 4);
    EXPECT_FLOAT_EQ(f, 2.5f) << "the last field travels first";
    std::memcpy(&f, a + 91, 4);
    EXPECT_FLOAT_EQ(f, 77.0f) << "the first field travels last";
    SPersoVisibleState r;
    ASSERT_TRUE(r.Unpack(a, sizeof(a)));
    EXPECT_EQ(r.m_nHandItem, 12);
    SPersoVisibleState c(r);
    EXPECT_FLOAT_EQ(c.m_fLavaTime, 2.5f);
}

TEST(PersoVisibleStateTest, StatesNoOwnerPublishesAreRefused)
{
    const char* szReason = nullptr;
    EXPECT_TRUE(CheckPersoVisibleState(SPersoVisibleState(), 20, &szReason)) << szReason;
    const std::function<void(SPersoVisibleState&)> aCases[] = {
        [](SPersoVisibleState& s) { s.m_fHealth = kNaN; },
        [](SPersoVisibleState& s) { s.m_vAimPoint.y = kNaN; },
        [](SPersoVisibleState& s) { s.m_nState = 99; },
        [](SPersoVisibleState& s) { s.m_nHandItem = 20; },
        [](SPersoVisibleState& s) { s.m_nAmmoItem = -2; },
        [](SPersoVisibleState& s) { s.m_anWornItems[3] = 400; },
        [](SPersoVisibleState& s) { s.m_nLightKind = 3; },
        [](SPersoVisibleState& s) { s.m_anTimedEffect[1] = 101; },
        [](SPersoVisibleState& s) { s.m_nStatusIcon = 4; },
        [](SPersoVisibleState& s) { s.m_afGauges[2] = kNaN; },
        [](SPersoVisibleState& s) { s.m_fLavaTime = -1.0f; },
    };
    int nCase = 0;
    for (const auto& fnDamage : aCases)
    {
        SCOPED_TRACE(nCase++);
        SPersoVisibleState s;
        fnDamage(s);
        EXPECT_FALSE(CheckPersoVisibleState(s, 20, &szReason));
    }
}

TEST_F(PersoMessagesTest, VisibleInterfaceMessagesAndTheReplicasShownState)
{
    CNetLoopback Net;
    Network::CScopedContext Scope(&Net.m_Client);
    CPersonnage Replica(kPersonnageKind);
    Replica.InitPlayer(1);
    Replica.SetNetworkOwner(Network::kPeerHost);
    CPersoVisibleInterface* pVisible = Replica.GetVisibleInterface();
    ASSERT_NE(pVisible, nullptr);
    // Status table entries outside the table are not written.
    const uint8_t aEntry[2] = {9, 200}; // value, then index (reverse order)
    pVisible->OnInstanceMessage(24, aEntry, 2);
    const uint8_t aFar[2] = {9, 4};
    pVisible->OnInstanceMessage(24, aFar, 2);
    EXPECT_EQ(pVisible->GetStatus(4), 9);
    // The progress gauge runs for its duration.
    const float fDuration = 2.0f;
    int32_t aPair[2] = {7, 0};
    std::memcpy(&aPair[1], &fDuration, 4);
    pVisible->OnInstanceMessage(135, aPair, 8);
    EXPECT_EQ(pVisible->GetProgressValue(), 7);
    pVisible->UpdateEffects(0.5f);
    EXPECT_FLOAT_EQ(pVisible->GetProgressElapsed(), 0.5f);
    pVisible->OnInstanceMessage(136, nullptr, 0);
    EXPECT_LT(pVisible->GetProgressElapsed(), 0.0f);
    // The character's reset puts the gauge away and the three timed-effect
    // counters back to 2.
    pVisible->OnInstanceMessage(135, aPair, 8);
    pVisible->GetState().m_anTimedEffect[1] = 90;
    Replica.Reset();
    EXPECT_LT(pVisible->GetProgressElapsed(), 0.0f);
    for (uint8_t nEffect : pVisible->GetState().m_anTimedEffect)
        EXPECT_EQ(nEffect, kPersoTimedEffectAtReset);
    // A burn (message 15) puts on the description's texture alternatives,
    // and the player's save record keeps them on.
    EXPECT_FALSE(Replica.m_bTextureAlternatives);
    pVisible->OnInstanceMessage(15, nullptr, 0);
    EXPECT_TRUE(Replica.m_bTextureAlternatives);
    SPersoSaveRecord Record;
    Replica.SaveRecord(&Record);
    EXPECT_EQ(Record.m_nTextureAlternatives, 1);

    // A replica shows the owner's health and light.
    Net.m_Client.m_nLocalPeerId = Network::kPeerClient;
    Replica.UpdateNetworkSync(0.0f);
    ASSERT_FALSE(Replica.IsLocallyOwned());
    pVisible->GetState().m_fHealth = 33.0f;
    pVisible->GetState().m_nLightKind = 1;
    Replica.UpdatePresentation();
    EXPECT_FLOAT_EQ(Replica.m_fHealth, 33.0f);
    EXPECT_TRUE(Replica.m_bTorchLit);
}

// With the game's item catalogue: the torch picked up, items given, the
// replica's hand following the owner's weapon.
class PersoCatalogueMessagesTest : public PersoMessagesTest
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        ASSERT_NE(g_pObjectDescriptorManager, nullptr);
        PersoMessagesTest::SetUp();
    }
    void TearDown() override
    {
        PersoMessagesTest::TearDown();
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
    }
    static std::vector<uint8_t> Pick(int32_t p_nItem, int32_t p_nCount)
    {
        // Fields travel last declared first: value, flag, count, item.
        std::vector<uint8_t> a(13, 0);
        std::memcpy(&a[5], &p_nCount, 4);
        std::memcpy(&a[9], &p_nItem, 4);
        return a;
    }
};

TEST_F(PersoCatalogueMessagesTest, ATorchPickedUpBurnsForItsCountAndPutsTheLampOut)
{
    const int32_t nTorch = g_pObjectDescriptorManager->FindByName("TORCH");
    ASSERT_GE(nTorch, 0);
    m_Player.SetLampOn(true);
    std::vector<uint8_t> a = Pick(nTorch, 30);
    m_Player.OnInstanceMessage(57, a.data(), int32_t(a.size()));
    EXPECT_TRUE(m_Player.m_bTorchLit);
    EXPECT_FLOAT_EQ(m_Player.m_fTorchTime, 30.0f);
    EXPECT_FALSE(m_Player.m_bLampOn);
    // Another item goes into the inventory; a negative count gives nothing.
    CInventory* pInventory = m_Player.GetWeapons().GetInventory();
    ASSERT_NE(pInventory, nullptr);
    const int32_t nItem = g_pObjectDescriptorManager->FindByName("WEAPON_ID_35");
    ASSERT_GE(nItem, 0);
    a = Pick(nItem, -3);
    m_Player.OnInstanceMessage(57, a.data(), int32_t(a.size()));
    EXPECT_LT(pInventory->FindItem(nItem), 0);
    a = Pick(nItem, 1);
    m_Player.OnInstanceMessage(57, a.data(), int32_t(a.size()));
    EXPECT_GE(pInventory->FindItem(nItem), 0);
}

namespace
{
// Hands whose messages go straight to the player they name, as on one machine.
class CDeliveringHands final : public IPersoHandsWorld
{
  public:
    void Send(CNetworkInstance& p_rTarget, uint16_t p_nMessage, const CNetworkEventData* p_pPayload) override
    {
        m_anSent.push_back(p_nMessage);
        uint8_t aBuffer[64] = {};
        const int32_t nSize = p_pPayload != nullptr ? p_pPayload->Pack(aBuffer, sizeof(aBuffer)) : 0;
        if (auto* p = dynamic_cast<CPersonnage*>(&p_rTarget))
            p->OnInstanceMessage(p_nMessage, nSize > 0 ? aBuffer : nullptr, nSize);
    }
    std::vector<uint16_t> m_anSent;
};
} // namespace

TEST_F(PersoCatalogueMessagesTest, AnItemHandedToThePartnerLeavesOnlyWhenThePartnerTakesIt)
{
    CDeliveringHands Hands;
    SetPersoHandsWorld(&Hands);
    m_Player.m_nId = 0x01000001;
    CPersonnage Partner(kPersonnageKind);
    Partner.m_nId = 0x01000002;
    Partner.InitPlayer(1);
    CInventory* pGiver = m_Player.GetWeapons().GetInventory();
    CInventory* pTaker = Partner.GetWeapons().GetInventory();
    ASSERT_NE(pGiver, nullptr);
    ASSERT_NE(pTaker, nullptr);
    const int32_t nGun = g_pObjectDescriptorManager->FindByName("WEAPON_ID_35");
    ASSERT_TRUE(pGiver->AddItem(nGun, 1));
    pGiver->SetSelectedSlot(pGiver->FindItem(nGun));
    ASSERT_TRUE(pGiver->OfferToPartner());
    EXPECT_GE(pTaker->FindItem(nGun), 0);
    EXPECT_LT(pGiver->FindItem(nGun), 0);
    EXPECT_FALSE(pGiver->IsOfferPending());
    EXPECT_EQ(Hands.m_anSent, (std::vector<uint16_t>{e_PersoHandsHandOver, e_PersoHandsHandOverTaken}));

    // What the partner refuses, the giver keeps, and is told so: an item
    // outside the catalogue, no count, too many, a value that is no number.
    // The giver's index is its own machine's numbering: whatever it names,
    // the answer goes to the session's other player.
    struct SCase
    {
        const char* m_szName;
        int32_t m_nGiver;
        int32_t m_nItem;
        int32_t m_nCount;
        float m_fValue;
    };
    const SCase aCases[] = {
        {"an item outside the catalogue", 1, g_pObjectDescriptorManager->GetCount(), 1, 0.0f},
        {"no count", 0x10, nGun, 0, 0.0f},
        {"too many", 1, nGun, 10001, 0.0f},
        {"a value that is no number", 2, nGun, 1, kNaN},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        if (const int32_t nSlot = pTaker->FindItem(nGun); nSlot >= 0)
            pTaker->ClearSlot(nSlot);
        Hands.m_anSent.clear();
        SNetMsgHandOver Offer;
        Offer.m_nGiver = c.m_nGiver;
        Offer.m_nItem = c.m_nItem;
        Offer.m_nCount = c.m_nCount;
        std::memcpy(&Offer.m_nValueBits, &c.m_fValue, 4);
        uint8_t aBuffer[16];
        ASSERT_EQ(Offer.Pack(aBuffer, sizeof(aBuffer)), 16);
        Partner.OnInstanceMessage(e_PersoHandsHandOver, aBuffer, 16);
        EXPECT_LT(pTaker->FindItem(nGun), 0);
        EXPECT_EQ(Hands.m_anSent, std::vector<uint16_t>{e_PersoHandsHandOverRefused});
    }
    // A payload of the wrong size is no offer: no answer.
    Hands.m_anSent.clear();
    uint8_t aShort[15] = {};
    Partner.OnInstanceMessage(e_PersoHandsHandOver, aShort, 15);
    EXPECT_TRUE(Hands.m_anSent.empty());
}

TEST_F(PersoCatalogueMessagesTest, TheReplicasHandFollowsTheOwnersWeaponAndUnknownItemsAreRefused)
{
    CNetLoopback Net;
    Network::CScopedContext Scope(&Net.m_Client);
    Net.m_Client.m_nLocalPeerId = Network::kPeerClient;
    CPersonnage Replica(kPersonnageKind);
    Replica.InitPlayer(1);
    Replica.SetNetworkOwner(Network::kPeerHost);
    Replica.UpdateNetworkSync(0.0f);
    CPersoVisibleInterface* pVisible = Replica.GetVisibleInterface();
    const int32_t nGun = g_pObjectDescriptorManager->FindByName("WEAPON_ID_35");
    ASSERT_GE(nGun, 0);
    pVisible->GetState().m_nHandItem = int16_t(nGun);
    Replica.UpdatePresentation();
    EXPECT_EQ(Replica.m_nHandClass,
              GetHandClassOfItemType(g_pObjectDescriptorManager->GetDescriptor(nGun)->m_nType));
    pVisible->GetState().m_nHandItem = -1;
    Replica.UpdatePresentation();
    EXPECT_EQ(Replica.m_nHandClass, e_HandNone);

    // The replica's hand holds the owner's weapon (its model and fire node
    // copied into the proxy), the torch while one burns, and nothing for -1;
    // its own empty inventory does not empty it again.
    CPersoEquipment& rHand = *Replica.GetEquipment();
    CSarvelInstance FakeModel;
    SObjectDescriptor Item;
    rHand.m_bOwnModels = false;
    rHand.m_FindItem = [&](int32_t p_nItem) -> const SObjectDescriptor* {
        const SObjectDescriptor* p = g_pObjectDescriptorManager->GetDescriptor(p_nItem);
        if (p == nullptr)
            return nullptr;
        Item.m_nType = p->m_nType;
        Item.m_pMesh = &FakeModel;
        return &Item;
    };
    rHand.m_FindNode = [](CSarvelInstance*, const char* p_szName) {
        return std::string(p_szName).rfind("SK_Fire_", 0) == 0 ? 4 : 1;
    };
    const int32_t nTorch = g_pObjectDescriptorManager->FindByName("TORCH");
    ASSERT_GE(nTorch, 0);
    const struct
    {
        int32_t m_nPublished;
        uint8_t m_nLight;
        int32_t m_nHeld;
    } aHands[] = {{nGun, 0, nGun}, {nGun, 0, nGun}, {nGun, 1, nTorch}, {-1, 0, -1}, {nGun, 0, nGun}};
    for (const auto& H : aHands)
    {
        pVisible->GetState().m_nHandItem = int16_t(H.m_nPublished);
        pVisible->GetState().m_nLightKind = H.m_nLight;
        Replica.UpdatePresentation();
        const SPersoHand& Held = rHand.GetCurrentHand();
        SCOPED_TRACE(H.m_nHeld);
        if (H.m_nHeld < 0)
        {
            EXPECT_EQ(Held.m_pModel, nullptr);
            EXPECT_EQ(Held.m_nHandClass, e_HandNone);
            EXPECT_EQ(pVisible->GetHandModel(), nullptr);
            continue;
        }
        EXPECT_EQ(Held.m_nItem, H.m_nHeld);
        EXPECT_EQ(Held.m_pModel, &FakeModel);
        EXPECT_EQ(pVisible->GetHandModel(), &FakeModel);
        EXPECT_EQ(pVisible->GetHandFireBone(), Held.m_nFireBone);
    }
    EXPECT_EQ(rHand.GetCurrentHand().m_nFireBone, 4);
    // Nothing was placed this frame: the fire node is not set.
    EXPECT_FALSE(pVisible->PlaceFireBone());

    SPersoVisibleState s;
    s.m_nHandItem = int16_t(g_pObjectDescriptorManager->GetCount());
    EXPECT_FALSE(CheckPersoVisibleState(s, g_pObjectDescriptorManager->GetCount(), nullptr));
}

TEST_F(PersoCatalogueMessagesTest, ARefusedSnapshotBlockKeepsTheInventory)
{
    CInventory* pInventory = m_Player.GetWeapons().GetInventory();
    ASSERT_NE(pInventory, nullptr);
    const int32_t nGun = g_pObjectDescriptorManager->FindByName("WEAPON_ID_35");
    ASSERT_TRUE(pInventory->AddItem(nGun, 1));
    SPersoSnapshotBlock Block;
    m_Player.WriteSnapshotBlock(&Block);
    Block.m_aInventory[0] = 0x7F; // hand slots no inventory has
    Block.m_aInventory[1] = 0x7F;
    Block.m_aInventory[2] = 0x7F;
    Block.m_aInventory[3] = 0x7F;
    EXPECT_FALSE(m_Player.ApplySnapshotBlock(Block));
    EXPECT_GE(pInventory->FindItem(nGun), 0);
    EXPECT_EQ(m_Player.m_nRefusedRecords, 1);
}

// The owner's inventory reaches its replica on the other machine: when the
// owner is asked for it (30, answered with 32, not restored on the owner
// itself) and when it sends it to every machine (33). A damaged record is
// refused whole and counted, and leaves the player's synced flag down.
TEST_F(PersoCatalogueMessagesTest, TheOwnersInventoryReachesItsReplicaAndDamagedRecordsAreRefused)
{
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    ASSERT_TRUE(pHost->IsLocallyOwned());
    ASSERT_FALSE(pReplica->IsLocallyOwned());
    CInventory* pOwned = pHost->GetWeapons().GetInventory();
    CInventory* pShown = pReplica->GetWeapons().GetInventory();
    ASSERT_NE(pOwned, nullptr);
    ASSERT_NE(pShown, nullptr);
    const int32_t nGun = g_pObjectDescriptorManager->FindByName("WEAPON_ID_47");
    const int32_t nAmmo = g_pObjectDescriptorManager->FindByName("AMMO_HANDMADE_GUNS");
    const int32_t nFabric = g_pObjectDescriptorManager->FindByName("FABRIC");
    ASSERT_TRUE(pOwned->AddItem(nGun, 1));
    ASSERT_TRUE(pOwned->AddItem(nAmmo, 40));
    ASSERT_TRUE(pOwned->AddItem(nFabric, 3));
    ASSERT_NE(pShown->FormatGrid(), pOwned->FormatGrid());

    // Asked for its inventory, the owner answers with 32: every machine
    // raises the player's flag, only the other one takes the record.
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->OnInstanceMessage(e_PersoMsgSendInventory, nullptr, 0);
        // A replica is never asked.
        Network::CScopedContext Client(&Net.m_Client);
        pReplica->OnInstanceMessage(e_PersoMsgSendInventory, nullptr, 0);
    }
    EXPECT_TRUE(IsPlayerInventorySynced(0));
    Net.Steps(3);
    EXPECT_TRUE(IsPlayerInventorySynced(1));
    EXPECT_EQ(pShown->FormatGrid(), pOwned->FormatGrid());
    EXPECT_EQ(pShown->GetSlot(0).m_nLinkedSlot, 1);

    // Sent to every machine (33) after a change.
    ResetPlayerMessageFlags();
    ASSERT_GE(pOwned->RemoveFromSlot(pOwned->FindItem(nFabric), 2), 1);
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->SendInventory(false, false);
    }
    Net.Steps(3);
    EXPECT_EQ(pShown->FormatGrid(), pOwned->FormatGrid());
    EXPECT_TRUE(IsPlayerInventorySynced(1));
    EXPECT_EQ(pReplica->m_nRefusedRecords, 0);

    // Damaged records: a slot count no inventory has, an item past the
    // catalogue, a record cut short.
    const std::string sShown = pShown->FormatGrid();
    SInventoryBackup Record;
    pOwned->Backup(&Record);
    SNetMsgInventory Good;
    InventoryBackupToBytes(Record, Good.m_aRecord);
    struct SShort : CNetworkEventData
    {
        uint8_t m_aBytes[600] = {};
        SShort() { AddField(m_aBytes, sizeof(m_aBytes)); }
    };
    SNetMsgInventory BadCount = Good, BadItem = Good;
    BadCount.m_aRecord[1216] = 61;
    const int32_t nPast = g_pObjectDescriptorManager->GetCount();
    std::memcpy(BadItem.m_aRecord, &nPast, 4);
    SShort Short;
    const CNetworkEventData* apBad[] = {&BadCount, &BadItem, &Short};
    int32_t nRefused = 0;
    for (const CNetworkEventData* pBad : apBad)
    {
        ResetPlayerMessageFlags();
        {
            Network::CScopedContext Scope(&Net.m_Host);
            ASSERT_TRUE(SendInstanceMessage(pHost->GetInstanceRef(), e_PersoMsgInventory, pBad));
        }
        Net.Steps(3);
        EXPECT_EQ(pReplica->m_nRefusedRecords, ++nRefused);
        EXPECT_EQ(pShown->FormatGrid(), sShown);
        EXPECT_FALSE(IsPlayerInventorySynced(1));
    }
}

// A save asked for (162) waits for the inventory of every player of the
// session and then saves once, on the machine that plays the asking player;
// a record arriving without a request saves nothing.
TEST_F(PersoCatalogueMessagesTest, ASaveRequestSavesOnceEveryInventoryHasArrived)
{
    static int32_t s_nSaves = 0;
    s_nSaves = 0;
    SPersoHandsHooks& rHooks = GetPersoHandsHooks();
    const auto pfnSaved = rHooks.m_pfnSaveGame;
    rHooks.m_pfnSaveGame = [](int32_t) {
        ++s_nSaves;
        return true;
    };
    ASSERT_TRUE(m_Player.IsLocallyOwned());
    CInventory* pInventory = m_Player.GetWeapons().GetInventory();
    ASSERT_NE(pInventory, nullptr);
    ASSERT_TRUE(pInventory->AddItem(g_pObjectDescriptorManager->FindByName("FABRIC"), 3));
    const std::string sGrid = pInventory->FormatGrid();

    // With a second player whose record has not arrived, nothing is saved.
    CPersonnage Partner(kPersonnageKind);
    Partner.InitPlayer(1);
    Partner.m_bLocallyOwned = false; // played on the other machine
    m_Player.OnInstanceMessage(162, nullptr, 0);
    EXPECT_TRUE(IsPlayerInventorySynced(0));
    EXPECT_FALSE(IsPlayerInventorySynced(1));
    EXPECT_EQ(s_nSaves, 0);
    // The partner's record arrives: the save follows, once.
    SInventoryBackup Empty;
    SNetMsgInventory Record;
    InventoryBackupToBytes(Empty, Record.m_aRecord);
    uint8_t aBytes[kInventoryBackupSize];
    ASSERT_EQ(Record.Pack(aBytes, sizeof(aBytes)), kInventoryBackupSize);
    Partner.OnInstanceMessage(e_PersoMsgInventoryForSave, aBytes, kInventoryBackupSize);
    EXPECT_EQ(s_nSaves, 1);
    Partner.OnInstanceMessage(e_PersoMsgInventoryForSave, aBytes, kInventoryBackupSize);
    m_Player.SendInventory(true, true);
    EXPECT_EQ(s_nSaves, 1);
    EXPECT_EQ(pInventory->FormatGrid(), sGrid);
    // A request for the player the other machine plays is that machine's
    // to save.
    Partner.OnInstanceMessage(162, nullptr, 0);
    Partner.OnInstanceMessage(e_PersoMsgInventoryForSave, aBytes, kInventoryBackupSize);
    EXPECT_TRUE(IsPlayerInventorySynced(0));
    EXPECT_TRUE(IsPlayerInventorySynced(1));
    EXPECT_EQ(s_nSaves, 1);
    rHooks.m_pfnSaveGame = pfnSaved;
}

// A creature (category 3, kind 12) the electric gun can chain.
struct CCreature final : public CCharacterMessage
{
    CCreature(const SVector3& p, uint32_t p_nId) : CCharacterMessage(true)
    {
        m_vPosition = p;
        m_nId = p_nId;
        SetGameCategory(*this, 3);
        SetGameKind(*this, 12);
    }
    void SetPosition(const SVector3& p, bool) override { m_vPosition = p; }
    void GetMoveDirection(SVector3* o) override { *o = {0, 0, 1}; }
    void SetMoveDirection(const SVector3&) override {}
    float GetRadius() override { return 45.0f; }
    float GetHeight() override { return 180.0f; }
    bool QueryStateFlag() override { return true; }
    void GetLookAtPoint(SVector3* o) override { *o = m_vPosition; }
};

// The electric gun's chain and the blower, decided by the player's owner and
// shown by its replica on the other machine.
TEST_F(PersoCatalogueMessagesTest, TheReplicaShowsTheOwnersElectricChainAndRunningBlower)
{
    // One process holds both machines: the creatures are active on both.
    CCreature First({300, 0, 0}, 0x01000050u);
    CCreature Second({500, 0, 0}, 0x01000051u);
    SwapCharacterFrameLists();
    First.RegisterActive();
    Second.RegisterActive();
    SwapCharacterFrameLists();

    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    ASSERT_TRUE(pHost->IsLocallyOwned());
    ASSERT_FALSE(pReplica->IsLocallyOwned());

    // The owner's gun builds a chain of two and broadcasts it.
    CFX_Electrogun& rGun = pHost->m_Electrogun;
    {
        Network::CScopedContext Scope(&Net.m_Host);
        // The owner's own gun ignores the chain messages it sends.
        EXPECT_FALSE(pHost->ReceiveElectrogunMessage(kFxMsgElectroClear, nullptr, 0));
        rGun.m_aChain[0] = {&First.m_FxOwner, First.GetPosition()};
        rGun.m_aChain[1] = {&Second.m_FxOwner, Second.GetPosition()};
        rGun.m_nCount = 2;
        rGun.m_nShown = 1;
        rGun.BroadcastChain();
    }
    Net.Steps(2);
    const CFX_Electrogun& rShown = pReplica->m_Electrogun;
    ASSERT_EQ(rShown.m_nCount, 2);
    EXPECT_EQ(rShown.m_nShown, 1);
    EXPECT_EQ(rShown.m_aChain[0].m_pTarget, &First.m_FxOwner);
    EXPECT_EQ(rShown.m_aChain[1].m_pTarget, &Second.m_FxOwner);
    EXPECT_EQ(rGun.m_nCount, 2) << "the owner's chain is its own";

    // A stretched link cuts the chain to one; then the chain is cleared.
    {
        Network::CScopedContext Scope(&Net.m_Host);
        const int8_t nLength = 1;
        pHost->SendElectrogunMessage(kFxMsgElectroCount, &nLength, 1);
    }
    Net.Steps(2);
    EXPECT_EQ(rShown.m_nCount, 1);
    EXPECT_EQ(rShown.m_nShown, 1);
    {
        Network::CScopedContext Scope(&Net.m_Host);
        rGun.m_nCount = rGun.m_nShown = 0;
        rGun.BroadcastChain();
        // What no copy reads is not sent: a wrong size, another message.
        const int16_t nIndex = 0x50;
        pHost->SendElectrogunMessage(kFxMsgElectroAppend, &nIndex, 1);
        pHost->SendElectrogunMessage(kFxMsgElectroIgnition, nullptr, 0);
    }
    Net.Steps(2);
    EXPECT_EQ(rShown.m_nCount, 0);
    EXPECT_EQ(rShown.m_nShown, 0);
    EXPECT_EQ(rShown.m_aChain[0].m_pTarget, nullptr);

    // The owner's blower and flamethrower run: the replica shows them from
    // the published state, and stops when the owner does.
    const int32_t nBlower = g_pObjectDescriptorManager->FindByName("BLOWER");
    const int32_t nFlamer = g_pObjectDescriptorManager->FindByName("FLAMETHROWER");
    ASSERT_GE(nBlower, 0);
    ASSERT_GE(nFlamer, 0);
    const struct
    {
        int32_t nItem;
        uint8_t nFlame, nBits;
        bool bBlowing, bFlaming;
    } aCases[] = {{nBlower, 0, kPersoToolBlowerRunning, true, false},
                  {nBlower, 0, 0, false, false},
                  {nFlamer, 1, 0, false, true}};
    for (const auto& c : aCases)
    {
        {
            Network::CScopedContext Scope(&Net.m_Host);
            SPersoVisibleState& s = pHost->GetVisibleInterface()->GetState();
            s.m_nHandItem = int16_t(c.nItem);
            s.m_nFlamethrower = c.nFlame;
            s.m_nToolBits = c.nBits;
            pHost->GetVisibleInterface()->SetDirty(true);
        }
        Net.Steps(3);
        Network::CScopedContext Scope(&Net.m_Client);
        ASSERT_EQ(pReplica->GetVisibleInterface()->GetState().m_nHandItem, c.nItem);
        ASSERT_EQ(pReplica->GetVisibleInterface()->GetState().m_nToolBits, c.nBits);
        pReplica->m_FlamethrowerFx.m_vDirection = {0, 0, 1};
        pReplica->UpdatePresentation();
        EXPECT_EQ(!pReplica->m_BlowerFx.IsStopped(), c.bBlowing) << c.nItem << " " << int(c.nBits);
        EXPECT_EQ(pReplica->m_FlamethrowerFx.m_vDirection.y < 0.0f, c.bFlaming) << c.nItem;
    }
    SwapCharacterFrameLists();
    SwapCharacterFrameLists();
}

// The replica hears the owner's chainsaw (idle while it has fuel, the roar
// while it runs, a golden saw's own loops), sees its blade strike, and hears
// a torch the owner holds lit.
TEST_F(PersoCatalogueMessagesTest, TheReplicaHearsTheOwnersChainsawAndTorch)
{
    CLoopSoundTable Loops;
    CLoopSoundTable* pSavedLoops = g_pLoopSoundTable;
    g_pLoopSoundTable = &Loops;
    auto Count = [&Loops](int32_t p_nKey) {
        int32_t n = 0;
        for (int32_t i = 0; i < CLoopSoundTable::kSlots; ++i)
            n += Loops.GetSlot(i).m_nKey == p_nKey ? 1 : 0;
        return n;
    };
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    ASSERT_FALSE(pReplica->IsLocallyOwned());
    const int32_t nSaw = g_pObjectDescriptorManager->FindByName("WEAPON_ID_67");
    ASSERT_GE(nSaw, 0);
    SObjectDescriptor* pSaw = g_pObjectDescriptorManager->GetDescriptor(nSaw);
    const bool bGolden = pSaw->m_bGolden;
    const struct
    {
        bool m_bGolden;
        uint8_t m_nRunning, m_nEmpty, m_nHit, m_nLight;
        int32_t m_nLoop; // the chainsaw loop heard, -1 none
        bool m_bStruck, m_bTorch;
    } aCases[] = {
        {false, 0, 0, 0, 0, kPersoSoundChainsawIdleLoop, false, false},
        {false, 1, 0, 1, 0, kPersoSoundChainsawRunLoop, true, false},
        {true, 1, 0, 0, 0, kPersoSoundGoldenChainsawRunLoop, false, false},
        {true, 0, 0, 0, 0, kPersoSoundGoldenChainsawIdleLoop, false, false},
        {false, 0, 1, 0, 1, -1, false, true},
    };
    for (const auto& c : aCases)
    {
        pSaw->m_bGolden = c.m_bGolden;
        {
            Network::CScopedContext Scope(&Net.m_Host);
            SPersoVisibleState& s = pHost->GetVisibleInterface()->GetState();
            s.m_nHandItem = int16_t(nSaw);
            s.m_nChainsawRunning = c.m_nRunning;
            s.m_nChainsawEmpty = c.m_nEmpty;
            s.m_nChainsawHit = c.m_nHit;
            s.m_nChainsawBlood = c.m_nHit;
            s.m_nLightKind = c.m_nLight;
            pHost->GetVisibleInterface()->SetDirty(true);
        }
        Net.Steps(3);
        Network::CScopedContext Scope(&Net.m_Client);
        ASSERT_EQ(pReplica->GetVisibleInterface()->GetState().m_nChainsawRunning, c.m_nRunning);
        pReplica->UpdatePresentation();
        for (int32_t nLoop : {kPersoSoundChainsawIdleLoop, kPersoSoundChainsawRunLoop, kPersoSoundGoldenChainsawIdleLoop,
                              kPersoSoundGoldenChainsawRunLoop})
            EXPECT_EQ(Count(nLoop), nLoop == c.m_nLoop ? 1 : 0) << nLoop << " golden " << c.m_bGolden;
        EXPECT_EQ(pReplica->m_fChainsawHitTimer == kPersoChainsawHitPeriod, c.m_bStruck) << "a strike this frame";
        EXPECT_EQ(Count(kPersoSoundTorchLoop), c.m_bTorch ? 1 : 0);
    }
    pSaw->m_bGolden = bGolden;
    pHost.reset();
    pReplica.reset();
    EXPECT_EQ(Loops.CountUsed(), 0);
    g_pLoopSoundTable = pSavedLoops;
}

// Message 45 carries the owner's fire flag to the replica, which fires its
// copy of the gun from it (and aims it where the owner aims); a message of
// the wrong size or value is refused whole and counted.
TEST_F(PersoCatalogueMessagesTest, TheGunsModeMessageFiresTheReplicaWhereTheOwnerAims)
{
    CLoopSoundTable Loops;
    CLoopSoundTable* pSavedLoops = g_pLoopSoundTable;
    g_pLoopSoundTable = &Loops;
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(CNetLoopback::kFrameTime);
        pHost->SendVisibleMessage(e_PersoVisElectrogunMode, 1.0f);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    Net.Steps(2);
    ASSERT_FALSE(pReplica->IsLocallyOwned());
    EXPECT_TRUE(pReplica->m_bShownElectroFiring);

    // Refused whole: no payload, two bytes, a value that is no flag.
    const uint8_t aTwo[2] = {0, 0};
    const uint8_t nBad = 2;
    const struct
    {
        const void* pData;
        int32_t nSize;
    } aRefused[] = {{nullptr, 0}, {aTwo, 2}, {&nBad, 1}};
    for (const auto& c : aRefused)
    {
        const int32_t nBefore = pReplica->GetRefusedVisibleMessages();
        EXPECT_TRUE(pReplica->ReceiveVisibleMessage(e_PersoVisElectrogunMode, c.pData, c.nSize));
        EXPECT_EQ(pReplica->GetRefusedVisibleMessages(), nBefore + 1) << c.nSize;
        EXPECT_TRUE(pReplica->m_bShownElectroFiring) << c.nSize;
    }

    // With the gun in the owner's hand: firing hums the search loop; idle,
    // the standby loop unless the charge is used up (bit 2).
    const int32_t nGun = g_pObjectDescriptorManager->FindByName("ELECTROGUN");
    ASSERT_GE(nGun, 0);
    const struct
    {
        uint8_t nMode, nBits;
        bool bSearching, bStandby;
    } aCases[] = {{1, 0, true, false}, {0, 0, false, true}, {0, kPersoToolElectrogunEmpty, false, false}};
    for (const auto& c : aCases)
    {
        {
            Network::CScopedContext Scope(&Net.m_Host);
            SPersoVisibleState& s = pHost->GetVisibleInterface()->GetState();
            s.m_nHandItem = int16_t(nGun);
            s.m_nToolBits = c.nBits;
            s.m_vAimPoint = {pHost->GetPosition().x + 1000.0f, pHost->GetPosition().y + 120.0f,
                             pHost->GetPosition().z};
            pHost->GetVisibleInterface()->SetDirty(true);
            pHost->SendVisibleMessage(e_PersoVisElectrogunMode, float(c.nMode));
        }
        Net.Steps(3);
        Network::CScopedContext Scope(&Net.m_Client);
        ASSERT_EQ(pReplica->m_bShownElectroFiring, c.nMode != 0);
        pReplica->SetPosition(pHost->GetPosition(), true);
        pReplica->UpdatePresentation();
        const CFX_Electrogun& rGun = pReplica->m_Electrogun;
        EXPECT_EQ(rGun.m_nNoTargetLoop >= 0, c.bSearching) << int(c.nMode) << " " << int(c.nBits);
        EXPECT_EQ(rGun.m_nStandbyLoop >= 0, c.bStandby) << int(c.nMode) << " " << int(c.nBits);
        // The muzzle points at the owner's aim point, not along the facing.
        EXPECT_GT(rGun.m_vDirection.x, 0.99f);
    }
    pReplica.reset();
    pHost.reset();
    g_pLoopSoundTable = pSavedLoops;
}

// The electric gun's one-shot sounds (the chain's start 1048, a break or
// fizzle 1042, the ignition 1044) go as message 5 to the owner's player and
// are heard on both machines; the published aim point is read on both.
TEST_F(PersoCatalogueMessagesTest, TheGunsSoundsAreHeardOnBothMachinesAndTheAimPointReadOnBoth)
{
    std::vector<std::pair<int32_t, SVector3>> aPlayed;
    GetCharacterServices().m_fnPlaySoundAt = [&aPlayed](int32_t n, const SVector3& p, float, float, float, float) {
        aPlayed.push_back({n, p});
    };
    CNetLoopback Net;
    std::unique_ptr<CPersonnage> pHost, pReplica;
    MakePlayerOnTwoMachines(Net, Network::kPeerHost, &pHost, &pReplica);
    Net.StartGame();
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    {
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->UpdateNetworkSync(CNetLoopback::kFrameTime);
    }
    ASSERT_FALSE(pReplica->IsLocallyOwned());
    {
        Network::CScopedContext Scope(&Net.m_Host);
        pHost->ReceiveElectrogunMessage(kFxMsgElectroClear, nullptr, 0); // the gun's world is the owner's
        ASSERT_NE(g_pFxElectroWorld, nullptr);
        for (const int32_t nSound : {1048, 1042, 1044})
            g_pFxElectroWorld->SendSound(nSound, 0.5f, {100.0f, 20.0f, -40.0f});
        SPersoVisibleState& s = pHost->GetVisibleInterface()->GetState();
        s.m_vAimPoint = {900.0f, 150.0f, 30.0f};
        pHost->GetVisibleInterface()->SetDirty(true);
    }
    Net.Steps(3);
    for (const int32_t nSound : {1048, 1042, 1044})
    {
        const auto nHeard = std::count_if(aPlayed.begin(), aPlayed.end(), [&](const auto& e) {
            return e.first == nSound && e.second.x == 100.0f && e.second.z == -40.0f;
        });
        EXPECT_EQ(nHeard, 2) << "sound " << nSound << " on each machine once";
    }
    EXPECT_EQ(aPlayed.size(), 6u);
    {
        Network::CScopedContext Scope(&Net.m_Client);
        SVector3 vAim;
        pReplica->GetAimPoint(&vAim);
        EXPECT_FLOAT_EQ(vAim.x, 900.0f);
        EXPECT_FLOAT_EQ(vAim.y, 150.0f);
    }
    {
        Network::CScopedContext Scope(&Net.m_Host);
        SVector3 vAim;
        pHost->GetAimPoint(&vAim);
        EXPECT_FLOAT_EQ(vAim.x, pHost->GetWeapons().GetAimPoint().x) << "the owner reads its own";
    }

    // A sound message no machine sends is not played: a point outside the
    // world, a volume out of range, no sound, a wrong size.
    aPlayed.clear();
    const struct
    {
        int32_t nSound;
        float fVolume;
        float fX;
        int32_t nSize;
    } aRefused[] = {{1042, 1.0f, kNaN, 20}, {1042, 50.0f, 0.0f, 20}, {-1, 1.0f, 0.0f, 20}, {1042, 1.0f, 0.0f, 16}};
    for (const auto& c : aRefused)
    {
        SNetMsgSoundAtPos Sound;
        Sound.m_nSoundId = c.nSound;
        Sound.m_fVolume = c.fVolume;
        Sound.m_vPosition = {c.fX, 0.0f, 0.0f};
        uint8_t aBytes[20];
        ASSERT_EQ(Sound.Pack(aBytes, sizeof(aBytes)), 20);
        Network::CScopedContext Scope(&Net.m_Client);
        pReplica->OnInstanceMessage(e_InstMsgSoundAtPos, aBytes, c.nSize);
    }
    EXPECT_TRUE(aPlayed.empty());
    g_pFxElectroWorld = nullptr;
    pReplica.reset();
    pHost.reset();
    ResetCharacterServices();
}

// The character's reset puts the tools back to rest: the gun's chain and
// fire flag, its and the blower's sound times, the fan, the flamethrower's loops.
TEST_F(PersoCatalogueMessagesTest, AResetPutsTheToolsToRest)
{
    CCreature First({300, 0, 0}, 0x01000050u);
    CFX_Electrogun& rGun = m_Player.m_Electrogun;
    rGun.m_aChain[0] = {&First.m_FxOwner, First.GetPosition()};
    rGun.m_nCount = rGun.m_nShown = 1;
    rGun.m_bActive = 1;
    rGun.m_bFirstTick = 0;
    rGun.m_fLastStartSound = rGun.m_fLastFizzleSound = rGun.m_fLastBreakSound = 5.0f;
    m_Player.m_BlowerFx.m_fLastStartSound = m_Player.m_BlowerFx.m_fLastStopSound = 5.0f;
    m_Player.UpdateBlowerFan(true, 0.5f);
    m_Player.GetWeapons().m_bElectrogunFiring = true;
    m_Player.m_bShownElectroFiring = true;
    m_Player.Reset();
    EXPECT_EQ(rGun.m_nCount, 0);
    EXPECT_EQ(rGun.m_nShown, 0);
    EXPECT_EQ(rGun.m_aChain[0].m_pTarget, nullptr);
    EXPECT_EQ(rGun.m_bActive, 0);
    EXPECT_EQ(rGun.m_bFirstTick, 1);
    EXPECT_FLOAT_EQ(rGun.m_fLastStartSound, -100.0f);
    EXPECT_FLOAT_EQ(rGun.m_fLastFizzleSound, -100.0f);
    EXPECT_FLOAT_EQ(rGun.m_fLastBreakSound, -100.0f);
    EXPECT_FLOAT_EQ(m_Player.m_BlowerFx.m_fLastStartSound, -100.0f);
    EXPECT_FLOAT_EQ(m_Player.m_BlowerFx.m_fLastStopSound, -100.0f);
    EXPECT_FLOAT_EQ(m_Player.GetBlowerFanSpeed(), 0.0f);
    // The owner's gun told every machine it stopped (here: this one).
    EXPECT_FALSE(m_Player.GetWeapons().m_bElectrogunFiring);
    EXPECT_FALSE(m_Player.m_bShownElectroFiring);
}

// A chain held for the ignition time credits the owner's statistic 49 for
// each creature it sets on fire.
TEST_F(PersoCatalogueMessagesTest, AnIgnitionByTheGunCountsTheOwnersStatistic)
{
    static std::vector<int32_t> s_anStats;
    s_anStats.clear();
    const SPersoLifeHooks Saved = GetPersoLifeHooks();
    GetPersoLifeHooks().m_pfnCountStat = [](int32_t n) { s_anStats.push_back(n); };
    CCreature First({300, 0, 0}, 0x01000050u);
    CCreature Second({500, 0, 0}, 0x01000051u);
    CFX_Electrogun& rGun = m_Player.m_Electrogun;
    m_Player.ReceiveElectrogunMessage(kFxMsgElectroClear, nullptr, 0); // the gun's world is this player's
    rGun.m_nItem = g_pObjectDescriptorManager->FindByName("ELECTROGUN");
    rGun.m_aChain[0] = {&First.m_FxOwner, First.GetPosition()};
    rGun.m_aChain[1] = {&Second.m_FxOwner, Second.GetPosition()};
    rGun.m_nCount = rGun.m_nShown = 2;
    rGun.m_fChainTime = 1000.0f;
    rGun.ApplyShockAndIgnite();
    EXPECT_EQ(s_anStats, (std::vector<int32_t>{49, 49}));
    EXPECT_EQ(rGun.m_nCount, 0);
    GetPersoLifeHooks() = Saved;
}
