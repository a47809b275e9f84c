// The worn armour: which bones each piece binds and when the tables are
// bound again, a piece's node on its bone at the node's own bind scale, the
// antenna point and the leg piece's glow.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/npc/character_message.h"
#include "game/player/perso_armour.h"
#include "game/player/personnage.h"
#include "platform/data_paths.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/shader_semantics.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "scene/instances/sarvel_instance.h"
#include "script/object_descriptor.h"

namespace
{
class PersoArmourTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The character's skeleton lacks the right forearm's armour bone.
        m_Bones = {{"SK_HeadArmor", 40},     {"SK_RightArm_Armor", 41}, {"SK_LeftArm_Armor", 43},
                   {"SK_LeftForeArm_Armor", 44}, {"SK_ChestArmor", 45},  {"SK_LeftLegArmor", 46},
                   {"SK_RightLegArmor", 47}};
        // Every model has every node (the leg model lacks its right leg's).
        m_Nodes = {{"SK_HeadArmor", 1},      {"SK_RightArm_Armor", 2}, {"SK_RightForeArm_Armor", 3},
                   {"SK_LeftArm_Armor", 4},  {"SK_LeftForeArm_Armor", 5}, {"SK_ChestArmor", 6},
                   {"SK_LeftLegArmor", 7},   {"SK_Antenna", 9}};
        m_aItems[kHelmet].m_nType = e_ItemType_ArmureTete;
        m_aItems[kHelmet].m_bCatchesLightning = true;
        m_aItems[kPlainHelmet].m_nType = e_ItemType_ArmureTete;
        m_aItems[kArms].m_nType = e_ItemType_ArmureBras;
        m_aItems[kLegs].m_nType = e_ItemType_ArmureJambe;
        m_aItems[kGun].m_nType = e_ItemType_Gun;
        A.m_FindBone = [this](const char* p_szName) {
            const auto it = m_Bones.find(p_szName);
            return it != m_Bones.end() ? it->second : -1;
        };
        A.m_FindNode = [this](CSarvelInstance*, const char* p_szName) {
            const auto it = m_Nodes.find(p_szName);
            return it != m_Nodes.end() ? it->second : -1;
        };
        A.m_FindItem = [this](int32_t p_nItem) {
            return p_nItem >= 0 && p_nItem < kItems ? &m_aItems[p_nItem] : nullptr;
        };
        A.m_GetModel = [this](int32_t, const SObjectDescriptor*) { return &m_Model; };
    }

    static constexpr int32_t kHelmet = 0, kPlainHelmet = 1, kArms = 2, kLegs = 3, kGun = 4, kItems = 5;
    std::map<std::string, int32_t> m_Bones;
    std::map<std::string, int32_t> m_Nodes;
    SObjectDescriptor m_aItems[kItems];
    CSarvelInstance m_Model;
    CPersoArmour A;
};

SMatrix34 Matrix(float a, float b, float c, float d, float e, float f, float g, float h, float i, float x, float y,
                 float z)
{
    return {{{a, b, c, x}, {d, e, f, y}, {g, h, i, z}}};
}
} // namespace

TEST(PersoArmourTableTest, EachPieceBindsTheBonesOfItsPlaceAndArmourTypesGiveThePiece)
{
    const struct
    {
        int32_t m_nPiece;
        std::vector<std::string> m_aNames;
    } aCases[] = {
        {e_ArmourHead, {"SK_HeadArmor"}},
        {e_ArmourArms, {"SK_RightArm_Armor", "SK_RightForeArm_Armor", "SK_LeftArm_Armor", "SK_LeftForeArm_Armor"}},
        {e_ArmourChest, {"SK_ChestArmor"}},
        {e_ArmourLegs, {"SK_LeftLegArmor", "SK_RightLegArmor"}},
    };
    for (const auto& c : aCases)
    {
        int32_t n = -1;
        const char* const* pp = GetArmourBoneNames(c.m_nPiece, &n);
        ASSERT_EQ(n, int32_t(c.m_aNames.size())) << c.m_nPiece;
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(pp[i], c.m_aNames[size_t(i)]) << c.m_nPiece;
    }
    int32_t n = 7;
    EXPECT_EQ(GetArmourBoneNames(4, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(GetArmourPieceOfItemType(e_ItemType_ArmureTete), e_ArmourHead);
    EXPECT_EQ(GetArmourPieceOfItemType(e_ItemType_ArmureBras), e_ArmourArms);
    EXPECT_EQ(GetArmourPieceOfItemType(e_ItemType_ArmureTorse), e_ArmourChest);
    EXPECT_EQ(GetArmourPieceOfItemType(e_ItemType_ArmureJambe), e_ArmourLegs);
    EXPECT_EQ(GetArmourPieceOfItemType(e_ItemType_Gun), -1);
}

TEST_F(PersoArmourTest, BindingPairsBonesWithNodesSkipsMissingOnesAndFindsTheAntenna)
{
    const int16_t anWorn[4] = {kHelmet, kArms, -1, kLegs};
    EXPECT_TRUE(A.Bind(anWorn));
    EXPECT_EQ(A.GetBindCount(), 1);
    const SArmourPiece& Head = A.GetPiece(e_ArmourHead);
    ASSERT_EQ(Head.m_nPairs, 1);
    EXPECT_EQ(Head.m_aPairs[0].m_nBone, 40);
    EXPECT_EQ(Head.m_aPairs[0].m_nNode, 1);
    EXPECT_EQ(Head.m_nAntennaNode, 9);
    // The right forearm's bone is not in the skeleton: three pairs.
    const SArmourPiece& Arms = A.GetPiece(e_ArmourArms);
    ASSERT_EQ(Arms.m_nPairs, 3);
    EXPECT_EQ(Arms.m_aPairs[0].m_nBone, 41);
    EXPECT_EQ(Arms.m_aPairs[1].m_nBone, 43);
    EXPECT_EQ(Arms.m_aPairs[2].m_nBone, 44);
    EXPECT_EQ(Arms.m_nAntennaNode, -1);
    EXPECT_EQ(A.GetPiece(e_ArmourChest).m_nItem, -1);
    EXPECT_EQ(A.GetPiece(e_ArmourChest).m_nPairs, 0);
    // The leg model has no right leg node: one pair.
    ASSERT_EQ(A.GetPiece(e_ArmourLegs).m_nPairs, 1);
    EXPECT_EQ(A.GetPiece(e_ArmourLegs).m_aPairs[0].m_nNode, 7);
}

TEST_F(PersoArmourTest, AnItemThatIsNotArmourBindsNoPiece)
{
    const int16_t anWorn[4] = {kGun, -1, -1, kLegs};
    EXPECT_TRUE(A.Bind(anWorn));
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nItem, -1);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_pModel, nullptr);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nPairs, 0);
    EXPECT_EQ(A.GetPiece(e_ArmourLegs).m_nItem, kLegs);
}

TEST_F(PersoArmourTest, TablesAreBoundAgainOnlyWhenTheWornItemsChange)
{
    const int16_t anFirst[4] = {kHelmet, -1, -1, kLegs};
    ASSERT_TRUE(A.Bind(anFirst));
    // The same items: nothing is bound again, even after the look-ups change.
    m_Bones["SK_HeadArmor"] = 99;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(A.Bind(anFirst));
    EXPECT_EQ(A.GetBindCount(), 1);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_aPairs[0].m_nBone, 40);
    // Another helmet (without the lightning flag): every table is made again
    // and the antenna goes.
    const int16_t anSecond[4] = {kPlainHelmet, -1, -1, -1};
    EXPECT_TRUE(A.Bind(anSecond));
    EXPECT_EQ(A.GetBindCount(), 2);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nItem, kPlainHelmet);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_aPairs[0].m_nBone, 99);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nAntennaNode, -1);
    EXPECT_EQ(A.GetPiece(e_ArmourLegs).m_nPairs, 0);
    // An index outside the catalogue binds nothing; taking everything off clears.
    const int16_t anUnknown[4] = {kItems + 5, -1, -1, -1};
    EXPECT_TRUE(A.Bind(anUnknown));
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nItem, -1);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nPairs, 0);
    const int16_t anNone[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(A.Bind(anNone));
    EXPECT_FALSE(A.Bind(anNone));
    // A piece without a model binds no pairs.
    A.m_GetModel = [](int32_t, const SObjectDescriptor*) { return nullptr; };
    EXPECT_TRUE(A.Bind(anFirst));
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nPairs, 0);
    EXPECT_EQ(A.GetPiece(e_ArmourHead).m_nAntennaNode, -1);
}

TEST_F(PersoArmourTest, EachNodeFollowsItsBoneAtTheNodesOwnBindScale)
{
    // A bone turned a quarter about y, at (10, 150, -3).
    const SMatrix34 Bone = Matrix(0, 0, 1, 0, 1, 0, -1, 0, 0, 10, 150, -3);
    // A bind pose scaled 2, 0.5 and 1 along its axes (and turned about z):
    // its axis lengths are what count.
    const SMatrix34 Bind = Matrix(0, -0.5f, 0, 2, 0, 0, 0, 0, 1, 4, 5, 6);
    const SMatrix34 M = PlaceArmourNode(Bone, Bind);
    const float afScale[3] = {2.0f, 0.5f, 1.0f};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(M.m_af[r][c], Bone.m_af[r][c] * afScale[c]) << r << " " << c;
        EXPECT_FLOAT_EQ(M.m_af[r][3], Bone.m_af[r][3]) << r;
    }

    // The frame's placement of a piece: each bound node on its own bone,
    // with its own bind scale; a bone matrix that is not finite places nothing.
    const int16_t anWorn[4] = {-1, kArms, -1, -1};
    ASSERT_TRUE(A.Bind(anWorn));
    A.m_GetBindMatrix = [](CSarvelInstance*, int32_t p_nNode) {
        const float s = float(p_nNode);
        return Matrix(s, 0, 0, 0, s, 0, 0, 0, s, 0, 0, 0);
    };
    std::pair<int32_t, SMatrix34> aOut[kPersoArmourBonesMax];
    const auto Bones = [](int32_t p_nBone) {
        if (p_nBone == 43)
            return Matrix(NAN, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);
        return Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1, float(p_nBone), 0, 0);
    };
    ASSERT_EQ(A.PlacePiece(e_ArmourArms, Bones, aOut), 2);
    EXPECT_EQ(aOut[0].first, 2);
    EXPECT_FLOAT_EQ(aOut[0].second.m_af[0][0], 2.0f);
    EXPECT_FLOAT_EQ(aOut[0].second.m_af[0][3], 41.0f);
    EXPECT_EQ(aOut[1].first, 5);
    EXPECT_FLOAT_EQ(aOut[1].second.m_af[2][2], 5.0f);
    EXPECT_FLOAT_EQ(aOut[1].second.m_af[0][3], 44.0f);
    EXPECT_EQ(A.PlacePiece(e_ArmourChest, Bones, aOut), 0);
}

TEST(PersoArmourRulesTest, AntennaPointAndLegGlow)
{
    const SVector3 P = {5, 20, -7};
    const SVector3 Default = GetArmourAntennaPoint(P, nullptr);
    EXPECT_FLOAT_EQ(Default.x, 5.0f);
    EXPECT_FLOAT_EQ(Default.y, 120.0f);
    EXPECT_FLOAT_EQ(Default.z, -7.0f);
    const SVector3 Node = {6, 210, -8};
    const SVector3 FromItem = GetArmourAntennaPoint(P, &Node);
    EXPECT_FLOAT_EQ(FromItem.y, 210.0f);
    EXPECT_FLOAT_EQ(FromItem.x, 6.0f);

    const struct
    {
        float m_fLava;
        float m_fProtection;
        float m_fGlow;
        float m_fScale;
    } aCases[] = {
        {0.0f, 10.0f, 0.0f, 0.0f},  {2.0f, 10.0f, 0.2f, 0.4f}, {4.0f, 10.0f, 0.4f, 0.8f},
        {5.0f, 10.0f, 0.5f, 1.0f},  {30.0f, 10.0f, 0.5f, 1.0f}, // capped
        {3.0f, 0.0f, 0.0f, 0.0f},   {3.0f, -1.0f, 0.0f, 0.0f},  // no protection: no glow
        {NAN, 10.0f, 0.0f, 0.0f},   {3.0f, INFINITY, 0.0f, 0.0f},
    };
    for (const auto& c : aCases)
    {
        const float fGlow = GetLegArmourGlow(c.m_fLava, c.m_fProtection);
        EXPECT_FLOAT_EQ(fGlow, c.m_fGlow) << c.m_fLava << " / " << c.m_fProtection;
        EXPECT_FLOAT_EQ(GetLegArmourGlowScale(fGlow), c.m_fScale) << c.m_fLava << " / " << c.m_fProtection;
    }
}

TEST(PersoFootDustTest, TheCharacterNumberNamesTheFootBonesAndOthersBindNone)
{
    const struct
    {
        int32_t m_nCharacter;
        const char* m_szLeft;
        const char* m_szRight;
    } aCases[] = {
        {0, "SK_LeftFoot_Maren", "SK_RightFoot_Maren"},
        {1, "SK_LeftFoot_Idris", "SK_RightFoot_Idris"},
        {2, "SK_LeftFoot_Idris", "SK_RightFoot_Idris"},
        {3, "SK_LeftFoot_Maren", "SK_RightFoot_Maren"},
        {4, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const auto& c : aCases)
    {
        const char* szLeft = nullptr;
        const char* szRight = nullptr;
        EXPECT_EQ(GetFootDustBoneNames(c.m_nCharacter, &szLeft, &szRight), c.m_szLeft != nullptr) << c.m_nCharacter;
        EXPECT_STREQ(szLeft, c.m_szLeft) << c.m_nCharacter;
        EXPECT_STREQ(szRight, c.m_szRight) << c.m_nCharacter;
    }
    // A character number of 4 leaves the dust unbound; 0 binds it.
    ResetCharacterLists();
    {
        CPersonnage Player(kPersonnageKind);
        Player.m_nCharacterNumber = 4;
        Player.InitFootDust();
        EXPECT_EQ(Player.m_FootDust.m_pOwner, nullptr);
        Player.m_nCharacterNumber = 0;
        Player.InitFootDust();
        EXPECT_NE(Player.m_FootDust.m_pOwner, nullptr);
        // Without a model the bones are unknown: the dust raises nothing.
        EXPECT_FALSE(Player.m_FootDust.Emit(Player.m_FootDust.m_aFeet[0].m_nBone, -100.0f));
    }
    ResetCharacterLists();
}

// The body's render values stay with its world instance: the stencil value
// 2 (engine semantic 8) that keeps decals off it, and no glow, its colour
// and scale set for when it glows.
TEST(PersoBodyTest, TheBodyKeepsItsStencilValueAndNoGlow)
{
    RegisterGameSemantics();
    SarvelEngine::CMixedAllocator* pSavedPool = SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = nullptr;
    ASSERT_TRUE(SarvelEngine::CreateLevelPool(64 * 1024));
    SarvelEngine::SetSemanticListProviders(&GetInstanceSemanticList, nullptr, nullptr);
    CreateMaterialOverrideTable(8);
    ResetCharacterLists();
    {
        CPersonnage Player(kPersonnageKind);
        Player.m_nId = 3;
        Player.SetBodyRenderValues();
        const void* pStencil = SarvelEngine::GetInstanceSemanticValue(kPersoStencilSemantic, 3);
        ASSERT_NE(pStencil, nullptr);
        EXPECT_EQ(*static_cast<const int32_t*>(pStencil), kPersoBodyStencilValue);
        EXPECT_EQ(*static_cast<const float*>(SarvelEngine::GetInstanceSemanticValue(
                      GameSemantic(e_GameSemantic_DaridLightPercent), 3)),
                  0.0f);
        EXPECT_EQ(*static_cast<const float*>(SarvelEngine::GetInstanceSemanticValue(
                      GameSemantic(e_GameSemantic_DaridLightBloomPercent), 3)),
                  1.0f);
        const auto* pColour = static_cast<const float*>(
            SarvelEngine::GetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightColor), 3));
        ASSERT_NE(pColour, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pColour[i], kPersoBodyGlowColour[i]) << i;
        // Another instance keeps none.
        EXPECT_EQ(SarvelEngine::GetInstanceSemanticValue(kPersoStencilSemantic, 4), nullptr);
    }
    ResetCharacterLists();
    DestroyMaterialOverrideTable();
    SarvelEngine::SetSemanticListProviders(nullptr, nullptr, nullptr);
    delete SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = pSavedPool;
}

// The character number chosen in the menus stays with a character whose
// folder has its own body; a character played with the default body (its
// folder has no usable description) takes the default's number, so that the
// bones its effects name and its voice are the body's.
TEST(PersoBodyTest, TheDefaultBodyBringsTheDefaultCharacterNumber)
{
    if (!std::filesystem::exists(std::string(QELBRIN_DATA_DIR) + "/dlc/characters/idris/Info.xml"))
        GTEST_SKIP() << "no built data";
    SetDataRoot(QELBRIN_DATA_DIR);
    ResetCharacterLists();
    const struct
    {
        const char* m_szFolder;
        int32_t m_nChosen;
        int32_t m_nPlayed;
        const char* m_szName;
    } aCases[] = {
        {"dlc/characters/idris", 2, 2, "Idris"},
        {"dlc/characters/maren", 0, 0, "Maren"},
        {"dlc/characters/brody", 1, 1, "Brody"},
        {"dlc/characters/Ivana", 3, 3, "Ivana"},
        {"dlc/characters/none", 3, kPersoDefaultCharacterNumber, "Maren"},
    };
    for (const auto& c : aCases)
    {
        CPersonnage Player(kPersonnageKind);
        Player.SetCharacterFolder(c.m_szFolder);
        Player.SetCharacterNumber(c.m_nChosen);
        Player.LoadCharacterBody(); // no render instances here: the description only
        EXPECT_EQ(Player.GetCharacterNumber(), c.m_nPlayed) << c.m_szFolder;
        ASSERT_NE(Player.GetPersoInfo(), nullptr) << c.m_szFolder;
        EXPECT_STREQ(Player.GetPersoInfo()->m_szCharName, c.m_szName) << c.m_szFolder;
    }
    ResetCharacterLists();
    SetDataRoot(nullptr);
}
