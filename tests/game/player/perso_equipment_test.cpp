// The item in hand: the weapon class and the model's grip, fire and bow
// nodes by item type, the hand an item is held in, the long bow's raised
// muzzle, and when the bow string shows.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "game/npc/character_message.h"
#include "game/player/perso_equipment.h"
#include "game/player/personnage.h"
#include "scene/instances/sarvel_instance.h"
#include "script/object_descriptor.h"

namespace
{
class PersoEquipmentTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        CPersoEquipment& E = *m_pPlayer->GetEquipment();
        // A model's nodes by name (every weapon model of the test has all of
        // them but the ones the case leaves out).
        E.m_FindNode = [this](CSarvelInstance*, const char* p_szName) {
            const auto it = m_Nodes.find(p_szName);
            return it != m_Nodes.end() ? it->second : -1;
        };
        E.m_FindItem = [this](int32_t p_nItem) { return p_nItem == 7 ? &m_Item : nullptr; };
        m_Item.m_pMesh = &m_FakeModel;
        E.m_bOwnModels = false;
    }
    void TearDown() override
    {
        m_pPlayer.reset();
        ResetCharacterLists();
    }

    std::unique_ptr<CPersonnage> m_pPlayer;
    std::map<std::string, int32_t> m_Nodes;
    SObjectDescriptor m_Item;
    // A model without a mesh: found by the item, never drawn.
    CSarvelInstance m_FakeModel;
};
} // namespace

TEST_F(PersoEquipmentTest, EachItemTypeGivesItsClassAndItsModelsNodes)
{
    const char* aszNames[] = {"SK_Master_Gun",      "SK_Fire_Gun",      "SK_Master_AK47",   "SK_Fire_AK47",
                              "SK_Master_Mauser66", "SK_Fire_Mauser66", "SK_Arrow",         "SK_Master_Bat",
                              "SK_Master_Machete",  "SK_Master_Shotgun", "SK_Fire_Shotgun", "SK_Master_LongBow",
                              "SK_Master_Chainsaw", "SK_Fire_Chainsaw", "SK_Master_Boomerang", "SK_TopRope",
                              "SK_BottomRope"};
    for (int32_t i = 0; i < int32_t(std::size(aszNames)); ++i)
        m_Nodes[aszNames[i]] = 10 + i;
    auto N = [&](const char* p_szName) { return m_Nodes[p_szName]; };
    const struct
    {
        int32_t m_nType;
        int32_t m_nSubType;
        bool m_bCrossbow;
        int32_t m_nClass;
        int32_t m_nMaster;
        int32_t m_nFire;
        int32_t m_nArrow;
        bool m_bRopes;
    } aCases[] = {
        {e_ItemType_Gun, 0, false, 0, N("SK_Master_Gun"), N("SK_Fire_Gun"), -1, false},
        {e_ItemType_Ak47, 0, false, 1, N("SK_Master_AK47"), N("SK_Fire_AK47"), -1, false},
        {e_ItemType_Snipe, 0, false, 2, N("SK_Master_Mauser66"), N("SK_Fire_Mauser66"), N("SK_Arrow"), false},
        {e_ItemType_Snipe, 0, true, 2, N("SK_Master_Mauser66"), N("SK_Fire_Mauser66"), N("SK_Arrow"), true},
        {e_ItemType_Batte, 0, false, 3, N("SK_Master_Bat"), -1, -1, false},
        {e_ItemType_Batte, 1, false, 3, N("SK_Master_Machete"), -1, -1, false},
        {e_ItemType_Shotgun, 0, false, 4, N("SK_Master_Shotgun"), N("SK_Fire_Shotgun"), -1, false},
        {e_ItemType_Bow, 0, false, 5, N("SK_Master_LongBow"), N("SK_Master_LongBow"), -1, true},
        {e_ItemType_Chainsaw, 0, false, 6, N("SK_Master_Chainsaw"), N("SK_Fire_Chainsaw"), -1, false},
        {e_ItemType_Boomerang, 0, false, 7, N("SK_Master_Boomerang"), N("SK_Master_Boomerang"), -1, false},
        {e_ItemType_Flamethrower, 0, false, 8, N("SK_Master_Chainsaw"), N("SK_Fire_Chainsaw"), -1, false},
        {e_ItemType_Blower, 0, false, 9, N("SK_Master_Chainsaw"), N("SK_Fire_Chainsaw"), -1, false},
        {e_ItemType_Electrogun, 0, false, 10, N("SK_Master_Gun"), N("SK_Fire_Gun"), -1, false},
        {e_ItemType_Ressource, 0, false, -1, -1, -1, -1, false},
    };
    CPersoEquipment& E = *m_pPlayer->GetEquipment();
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_nType * 10 + C.m_nSubType);
        m_Item.m_nType = C.m_nType;
        m_Item.m_nSubType = C.m_nSubType;
        m_Item.m_bCrossbowSkill = C.m_bCrossbow;
        m_Item.m_nMagazineCapacity = 6;
        m_Item.m_fDamage = 40.0f;
        EXPECT_EQ(E.SetItem(7), 7);
        const SPersoHand& H = E.GetCurrentHand();
        EXPECT_EQ(H.m_nItem, 7);
        EXPECT_EQ(H.m_nHandClass, C.m_nClass);
        EXPECT_EQ(H.m_nMasterBone, C.m_nMaster);
        EXPECT_EQ(H.m_nFireBone, C.m_nFire);
        EXPECT_EQ(H.m_nArrowBone, C.m_nArrow);
        EXPECT_EQ(E.GetRopeBow().GetBowTop(), C.m_bRopes ? N("SK_TopRope") : -1);
        EXPECT_EQ(E.GetRopeBow().GetBowBottom(), C.m_bRopes ? N("SK_BottomRope") : -1);
        EXPECT_EQ(H.m_nCapacity, 6);
        EXPECT_EQ(H.m_nCapacityCopy, 6);
        EXPECT_FLOAT_EQ(H.m_fDamage, 40.0f);
    }
    // Only the blower turns a fan node.
    m_Nodes[kPersoBlowerFanNode] = 40;
    for (const int32_t nType : {e_ItemType_Blower, e_ItemType_Chainsaw, e_ItemType_Flamethrower})
    {
        m_Item.m_nType = nType;
        E.SetItem(7);
        EXPECT_EQ(E.GetCurrentHand().m_nFanNode, nType == e_ItemType_Blower ? 40 : -1) << nType;
    }
    // A bow model without its anchors gives no string anchors.
    m_Nodes.erase("SK_TopRope");
    m_Item.m_nType = e_ItemType_Bow;
    E.SetItem(7);
    EXPECT_EQ(E.GetRopeBow().GetBowTop(), -1);
    EXPECT_FALSE(CRopeBow::ShowsString(true, 5, &m_Item, E.GetRopeBow().GetBowTop(), E.GetRopeBow().GetBowBottom()));
}

TEST_F(PersoEquipmentTest, AnItemWithoutModelOrANegativeItemLeavesTheHandEmpty)
{
    CPersoEquipment& E = *m_pPlayer->GetEquipment();
    m_Item.m_nType = e_ItemType_Gun;
    E.SetItem(7);
    ASSERT_EQ(E.GetCurrentHand().m_nHandClass, 0);
    EXPECT_EQ(E.SetItem(-3), -3);
    EXPECT_EQ(E.GetCurrentHand().m_nHandClass, -1);
    EXPECT_EQ(E.GetCurrentHand().m_pModel, nullptr);
    m_Item.m_pMesh = nullptr;
    EXPECT_EQ(E.SetItem(7), 7);
    EXPECT_EQ(E.GetCurrentHand().m_nHandClass, -1);
    EXPECT_EQ(E.GetCurrentHand().m_nItem, 0);
    // An empty hand's muzzle lies far below the world.
    SMatrix34 M;
    E.GetMuzzleMatrix(&M);
    EXPECT_FLOAT_EQ(M.m_af[1][3], -10000.0f);
    EXPECT_FALSE(E.PlaceHand(3, 4));
}

TEST_F(PersoEquipmentTest, TheBowIsHeldInTheLeftHandAndItsMuzzleSitsSevenHigher)
{
    CPersoEquipment& E = *m_pPlayer->GetEquipment();
    m_Item.m_nType = e_ItemType_Bow;
    E.SetItem(7);
    EXPECT_TRUE(E.IsLeftHanded());
    E.GetCurrentHand().m_Muzzle.m_af[1][3] = 120.0f;
    SMatrix34 M;
    E.GetMuzzleMatrix(&M);
    EXPECT_FLOAT_EQ(M.m_af[1][3], 127.0f);
    m_Item.m_nType = e_ItemType_Gun;
    E.SetItem(7);
    EXPECT_FALSE(E.IsLeftHanded());
    E.GetCurrentHand().m_Muzzle.m_af[1][3] = 120.0f;
    E.GetMuzzleMatrix(&M);
    EXPECT_FLOAT_EQ(M.m_af[1][3], 120.0f);
}

TEST(PersoRopeBowTest, TheStringShowsOnlyOnAShownLongBowOrCrossbowWithBothAnchors)
{
    SObjectDescriptor Bow, Rifle, Crossbow;
    Bow.m_nType = e_ItemType_Bow;
    Rifle.m_nType = e_ItemType_Snipe;
    Crossbow.m_nType = e_ItemType_Snipe;
    Crossbow.m_bCrossbowSkill = true;
    const struct
    {
        bool m_bShown;
        int32_t m_nClass;
        const SObjectDescriptor* m_pItem;
        int32_t m_nTop;
        int32_t m_nBottom;
        bool m_bString;
    } aCases[] = {
        {true, 5, &Bow, 3, 4, true},       {true, 2, &Crossbow, 3, 4, true}, {true, 2, &Rifle, 3, 4, false},
        {false, 5, &Bow, 3, 4, false},     {true, 5, &Bow, -1, 4, false},    {true, 5, &Bow, 3, -1, false},
        {true, 5, nullptr, 3, 4, false},   {true, 0, &Bow, 3, 4, false},
    };
    for (const auto& C : aCases)
        EXPECT_EQ(CRopeBow::ShowsString(C.m_bShown, C.m_nClass, C.m_pItem, C.m_nTop, C.m_nBottom), C.m_bString)
            << C.m_nClass << " " << C.m_bShown << " " << C.m_nTop << " " << C.m_nBottom;
}

TEST_F(PersoEquipmentTest, AThrownItemIsInTheRightHandUntilItLeavesIt)
{
    CPersoEquipment& E = *m_pPlayer->GetEquipment();
    E.SetHandPropsBones(5, 6);
    CPersoAnimLayerLogic& rThrow = m_pPlayer->GetAnimLayerLogic();
    m_pPlayer->m_fDeltaTime = 0.04f;
    m_pPlayer->DrawHeldItem();
    EXPECT_EQ(E.GetPlacedThrownItem(), -1) << "nothing thrown";
    ASSERT_TRUE(rThrow.RequestThrow(7));
    int nHeldFrames = 0;
    for (int i = 0; i < 60 && rThrow.HoldsThrownItem(); ++i)
    {
        m_pPlayer->DrawHeldItem();
        EXPECT_EQ(E.GetPlacedThrownItem(), 7);
        ++nHeldFrames;
        m_pPlayer->UpdateThrowWithoutBody();
    }
    EXPECT_FALSE(rThrow.HoldsThrownItem());
    EXPECT_GE(nHeldFrames, 1);
    m_pPlayer->DrawHeldItem();
    EXPECT_EQ(E.GetPlacedThrownItem(), -1) << "let go";
    // An item the catalogue does not know is never placed; nor is any item
    // without the right-hand bone.
    EXPECT_FALSE(E.PlaceThrownItem(8));
    E.SetHandPropsBones(-1, 6);
    EXPECT_FALSE(E.PlaceThrownItem(7));
}

TEST(PersoEquipmentPlaces, TheCrossbowsBoltIsFittedInTheRightHandThenSitsOnTheString)
{
    // Shot animation of 1 s: time left, fuel-layer stage and its played time.
    const struct
    {
        float m_fLeft;
        float m_fDuration;
        int32_t m_nStage;
        float m_fPlayed;
        bool m_bInHand;
    } aCases[] = {
        {0.9f, 1.0f, 0, 0.0f, true},  {0.66f, 1.0f, 0, 0.0f, true}, {0.65f, 1.0f, 0, 0.0f, false},
        {0.0f, 1.0f, 0, 0.0f, false}, {0.0f, 1.0f, 2, 0.3f, true},  {0.0f, 1.0f, 2, 0.37f, false},
        {0.0f, 1.0f, 1, 0.1f, false}, {0.5f, 0.0f, 2, 0.0f, false},
    };
    for (const auto& C : aCases)
        EXPECT_EQ(IsBoltInRightHand(C.m_fLeft, C.m_fDuration, C.m_nStage, C.m_fPlayed), C.m_bInHand)
            << C.m_fLeft << " of " << C.m_fDuration << ", stage " << C.m_nStage << " played " << C.m_fPlayed;
    // Shown while loaded, except at the start of a shot (the bolt just left).
    EXPECT_TRUE(IsBoltShown(0.0f, 1.0f, 1));
    EXPECT_TRUE(IsBoltShown(0.7f, 1.0f, 1));
    EXPECT_FALSE(IsBoltShown(0.9f, 1.0f, 1));
    EXPECT_FALSE(IsBoltShown(0.0f, 1.0f, 0));
    EXPECT_TRUE(IsBoltShown(0.0f, 0.0f, 2)) << "never shot";
    // Shooting in the hand's second mode (layer 10's stage 2): the bolt is
    // gone for the first fifth of that shot, whatever the aim-shoot time.
    EXPECT_FALSE(IsBoltShown(0.0f, 1.0f, 1, 2, 0.1f));
    EXPECT_TRUE(IsBoltShown(0.0f, 1.0f, 1, 2, 0.25f));
    EXPECT_TRUE(IsBoltShown(0.0f, 1.0f, 1, 1, 0.1f)) << "another stage";
    EXPECT_FALSE(IsBoltShown(0.9f, 1.0f, 1, 2, 0.5f));
}

TEST(PersoEquipmentPlaces, ABurningItemSmokesBehindTheHandAndATorchBurnsLowInItsLastQuarter)
{
    // A hand bone at (100, 150, -20) whose second axis points along z: the
    // smoke is 80 back down that axis and 10 lower.
    const SMatrix34 Bone = {{{1, 0, 0, 100}, {0, 0, -1, 150}, {0, 1, 0, -20}}};
    const SVector3 P = HeldBurnPoint(Bone);
    EXPECT_FLOAT_EQ(P.x, 100.0f);
    EXPECT_FLOAT_EQ(P.y, 140.0f);
    EXPECT_FLOAT_EQ(P.z, -100.0f);
    // The arrow's tip: 85 along its first axis.
    const SVector3 T = ArrowTip(Bone);
    EXPECT_FLOAT_EQ(T.x, 185.0f);
    EXPECT_FLOAT_EQ(T.y, 150.0f);
    EXPECT_FLOAT_EQ(T.z, -20.0f);
    const struct
    {
        float m_fLeft;
        float m_fDuration;
        bool m_bLow;
    } aCases[] = {{100.0f, 180.0f, false}, {45.0f, 180.0f, false}, {44.9f, 180.0f, true},
                  {0.0f, 180.0f, false},   {-1.0f, 180.0f, false}, {10.0f, 0.0f, false}};
    for (const auto& C : aCases)
        EXPECT_EQ(IsTorchBurningLow(C.m_fLeft, C.m_fDuration), C.m_bLow) << C.m_fLeft << " of " << C.m_fDuration;
}

TEST_F(PersoEquipmentTest, AFireNodeMatrixIsTakenOnlyForAModelPlacedThisFrame)
{
    CPersoEquipment& E = *m_pPlayer->GetEquipment();
    m_Nodes = {{"SK_Master_Gun", 1}, {"SK_Fire_Gun", 2}};
    m_Item.m_nType = e_ItemType_Gun;
    ASSERT_EQ(E.SetItem(7), 7);
    const SMatrix34 Given = {{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}}};
    // The fake model is never placed: the hand keeps its muzzle.
    EXPECT_FALSE(E.SetFireBoneMatrix(Given));
    SMatrix34 M;
    E.GetMuzzleMatrix(&M);
    EXPECT_FLOAT_EQ(M.m_af[1][3], -10000.0f);
}

TEST(PersoEquipmentPlaces, TheFireNodeFollowsTheHandBoneThatHoldsTheGrip)
{
    // A model gripped 5 units along its z and firing from 40 units along it,
    // the fire node turned a quarter about y.
    const SMatrix34 Master = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 5}}};
    const SMatrix34 Fire = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 40}}};
    const struct
    {
        SMatrix34 m_Bone;
        SVector3 m_vAt;     // the fire node's position
        SVector3 m_vFirst;  // its first axis
    } aCases[] = {
        // The bone at the origin: 35 along z from the grip.
        {kPersoIdentity34, {0, 0, 35}, {0, 0, -1}},
        // Moved: the fire node moves with it.
        {{{{1, 0, 0, 100}, {0, 1, 0, 150}, {0, 0, 1, -20}}}, {100, 150, 15}, {0, 0, -1}},
        // Turned a quarter about y (z goes to x) and moved.
        {{{{0, 0, 1, 10}, {0, 1, 0, 0}, {-1, 0, 0, 0}}}, {45, 0, 0}, {-1, 0, 0}},
    };
    for (const auto& C : aCases)
    {
        const SMatrix34 M = FireNodeOnHand(C.m_Bone, &Master, Fire);
        EXPECT_NEAR(M.m_af[0][3], C.m_vAt.x, 1e-4f);
        EXPECT_NEAR(M.m_af[1][3], C.m_vAt.y, 1e-4f);
        EXPECT_NEAR(M.m_af[2][3], C.m_vAt.z, 1e-4f);
        EXPECT_NEAR(M.m_af[0][0], C.m_vFirst.x, 1e-5f);
        EXPECT_NEAR(M.m_af[1][0], C.m_vFirst.y, 1e-5f);
        EXPECT_NEAR(M.m_af[2][0], C.m_vFirst.z, 1e-5f);
    }
    // Without a grip node the model sits on the bone itself.
    const SMatrix34 Bare = FireNodeOnHand(kPersoIdentity34, nullptr, Fire);
    EXPECT_FLOAT_EQ(Bare.m_af[2][3], 40.0f);
}
