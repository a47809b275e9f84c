// The walker zombies' built content (tools/walker-model/make_walker.py's
// sources through qelbrin-mesh): each variant's first body, at the path the
// walker loads, carries the bones the walker binds and the part materials it
// hides by id, and its pieces that come off are built; each variant's animation bank holds the walker's animation
// ids with the lengths its states count on; the tall zombie is the taller.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/npc/zombie_electric.h"
#include "game/npc/zombie_simple.h"
#include "support/model_dump.h"

namespace
{
using ModelDump::Dump;
using ModelDump::ReadText;
float Radius(const std::string& p_sDump)
{
    float afCentre[3] = {}, fRadius = 0.0f;
    const size_t nAt = p_sDump.find("centre ");
    if (nAt == std::string::npos ||
        std::sscanf(p_sDump.c_str() + nAt, "centre %f %f %f radius %f", &afCentre[0], &afCentre[1], &afCentre[2],
                    &fRadius) != 4)
        return 0.0f;
    return fRadius;
}
} // namespace

TEST(WalkerModelTest, EachVariantsBodyHasTheBonesAndPartMaterialsTheWalkerUses)
{
    const std::string sData = std::string(QELBRIN_DATA_DIR) + "/";
    const char* const apszSuffix[kZombieSimpleVariants] = {"ZombieTypeA", "ZombieTypeB", "ZombieTypeC", "TallZombie"};
    float afRadius[kZombieSimpleVariants] = {};
    for (int32_t v = 0; v < kZombieSimpleVariants; ++v)
    {
        const std::string sBody = CZombieSimple::GetBodyModelPath(v, 0);
        const std::string sModel = Dump(sData + sBody);
        ASSERT_NE(sModel.find("chunk PRN1"), std::string::npos) << sBody << "\n" << sModel;
        const std::string s = apszSuffix[v];
        std::vector<std::string> aBones = {"SK_Neck_" + s, "SK_Head_" + s, "SK_RightForeArm_" + s,
                                           "SK_RightArm_" + s, "SK_LeftForeArm_" + s, "SK_LeftArm_" + s,
                                           "SK_LeftLeg_" + s, "SK_RightLeg_" + s};
        if (v == kZombieTallVariant)
            for (const char* p : {"SK_Spine_", "SK_Spine1_", "SK_Spine2_", "SK_Spine3_", "SK_LeftUpLeg_",
                                  "SK_RightUpLeg_"})
                aBones.push_back(p + s);
        else
            for (const char* p : {"SK_Spine_", "SK_RightFoot_", "SK_LeftFoot_"})
                aBones.push_back(p + s);
        for (const std::string& sBone : aBones)
            EXPECT_NE(sModel.find(" " + sBone + " parent "), std::string::npos) << sBody << " " << sBone;
        // Each part's material carries the id the walker hides it by.
        const std::string sFolder = sData + sBody.substr(0, sBody.rfind('/') + 1);
        const struct
        {
            const char* m_pszName;
            int32_t m_nId;
        } aMaterials[] = {{"walker_head", kWalkerPartMaterial[e_WalkerPartHead]},
                          {"walker_rightarm", kWalkerPartMaterial[e_WalkerPartRightArm]},
                          {"walker_leftarm", kWalkerPartMaterial[e_WalkerPartLeftArm]},
                          {"walker_chest", kWalkerPartMaterial[e_WalkerPartChest]},
                          {"walker_jacket", kWalkerJacketMaterial},
                          {"walker_helmet", kWalkerPartMaterial[e_WalkerPartHelmet]}};
        for (const auto& M : aMaterials)
        {
            EXPECT_NE(sModel.find(std::string(" ") + M.m_pszName + "\n"), std::string::npos) << sBody << " "
                                                                                            << M.m_pszName;
            const std::string sMat = ReadText(sFolder + M.m_pszName + ".mat");
            EXPECT_NE(sMat.find("\"ENGINE_MAT_ID_FROM_MAT_FILE\"><float>" + std::to_string(M.m_nId) + "</float>"),
                      std::string::npos)
                << sFolder << M.m_pszName << "\n"
                << sMat;
        }
        afRadius[v] = Radius(sModel);
        // The pieces that come off: arms, chest and head for the three
        // variants, the helmet for C's; none for the tall zombie.
        for (int32_t nPart = 0; nPart < 5; ++nPart)
        {
            const std::string sPart = CZombieSimple::GetPartModelPath(v, nPart);
            const bool bExpected = v != kZombieTallVariant && (nPart != e_WalkerPartHelmet || v == 2);
            EXPECT_EQ(!sPart.empty(), bExpected) << v << " " << nPart;
            if (!sPart.empty())
            {
                EXPECT_NE(Dump(sData + sPart).find("material"), std::string::npos) << sPart;
            }
        }
    }
    // The three variants are told apart by their shirts (the chest's colour).
    std::vector<std::string> aShirts;
    for (int32_t v = 0; v < kZombieTallVariant; ++v)
    {
        const std::string sBody = CZombieSimple::GetBodyModelPath(v, 0);
        const std::string sMat = ReadText(sData + sBody.substr(0, sBody.rfind('/') + 1) + "walker_chest.mat");
        const size_t nAt = sMat.find("\"DIFFUSE\"><float4>");
        ASSERT_NE(nAt, std::string::npos) << sBody;
        aShirts.push_back(sMat.substr(nAt, sMat.find('<', nAt + 18) - nAt));
        for (size_t i = 0; i + 1 < aShirts.size(); ++i)
            EXPECT_NE(aShirts[i], aShirts.back()) << i << " " << v;
    }
    // About 1.8 m for the three variants; the tall zombie stands well above them.
    for (int32_t v = 0; v < kZombieTallVariant; ++v)
        EXPECT_NEAR(afRadius[v], 90.0f, 10.0f) << v;
    EXPECT_GT(afRadius[kZombieTallVariant], afRadius[0] * 1.2f);
}

TEST(WalkerModelTest, EachVariantsBankHoldsTheWalkersAnimationsWithTheirLengths)
{
    // The lengths the walker's states count on (attack loop, step, getting
    // up, burning start, collapses; a hit reaction and the others 1 s or
    // more) and the animations their names say.
    const struct
    {
        int m_nId;
        float m_fDuration;
        const char* m_pszName;
    } aCases[] = {{0, 2.4f, "idle"},       {1, 1.4f, "shamble"},           {2, 0.7f, "run"},
                  {6, 1.9f, "attack"},     {7, 2.0f, "feed"},              {8, 1.2f, "step"},
                  {9, 1.0f, "hit_back"},   {14, 2.0f, "lying"},            {15, 1.5f, "get_up"},
                  {16, 1.5f, "get_up_from_lying"}, {17, 1.4f, "burning"}, {26, 2.0f, "collapse_forward"},
                  {27, 2.0f, "collapse_sideways"}, {30, 1.0f, "hit_spin_right"}, {33, 0.3f, "shock_3"}};
    for (int32_t v = 0; v < kZombieSimpleVariants; ++v)
    {
        const std::string sBank = CZombieSimple::GetAnimBankPath(v);
        const std::string sStore = Dump(std::string(QELBRIN_DATA_DIR) + "/" + sBank);
        EXPECT_NE(sStore.find("42 animations"), std::string::npos) << sBank << "\n" << sStore.substr(0, 300);
        for (const auto& C : aCases)
        {
            const std::string sKey = "animation " + std::to_string(C.m_nId) + ": ";
            const size_t nAt = sStore.find("\n" + sKey);
            ASSERT_NE(nAt, std::string::npos) << sBank << " " << sKey;
            float fDuration = 0.0f;
            ASSERT_EQ(std::sscanf(sStore.c_str() + nAt + 1 + sKey.size(), "%f s", &fDuration), 1);
            EXPECT_NEAR(fDuration, C.m_fDuration, 0.02f) << sBank << " " << C.m_nId << " " << C.m_pszName;
        }
    }
}

// The electric zombie wears its own body on the A skeleton with the five arc
// bones its crackle binds, its pieces (no helmet), a harness colour no
// walker's shirt has, and its own bank whose get-up clips last as long as
// the reviving state waits.
TEST(WalkerModelTest, TheElectricZombieHasItsOwnBodyArcBonesPiecesAndGetUps)
{
    CZombieElectric Zombie(false);
    const std::string sData = std::string(QELBRIN_DATA_DIR) + "/";
    const std::string sBody = Zombie.GetOwnBodyModelPath();
    EXPECT_NE(sBody, CZombieSimple::GetBodyModelPath(0, 0));
    const std::string sModel = Dump(sData + sBody);
    ASSERT_NE(sModel.find("chunk PRN1"), std::string::npos) << sBody << "\n" << sModel;
    for (const char* p : {"SK_Spine_ZombieTypeA", "SK_Head_ZombieTypeA", "SK_Arc_Head_ZombieTypeA",
                          "SK_Arc_TorsoRight_ZombieTypeA", "SK_Arc_TorsoLeft_ZombieTypeA",
                          "SK_Arc_HandRight_ZombieTypeA", "SK_Arc_HandLeft_ZombieTypeA"})
        EXPECT_NE(sModel.find(std::string(" ") + p + " parent "), std::string::npos) << p;
    for (int32_t nPart = 0; nPart < 5; ++nPart)
    {
        const std::string sPart = Zombie.GetOwnPartModelPath(nPart);
        EXPECT_EQ(sPart.empty(), nPart == e_WalkerPartHelmet) << nPart;
        if (!sPart.empty())
        {
            EXPECT_NE(Dump(sData + sPart).find("material"), std::string::npos) << sPart;
        }
    }
    const std::string sHarness =
        ReadText(sData + sBody.substr(0, sBody.rfind('/') + 1) + "walker_chest.mat");
    for (int32_t v = 0; v < kZombieTallVariant; ++v)
    {
        const std::string sWalker = CZombieSimple::GetBodyModelPath(v, 0);
        EXPECT_NE(ReadText(sData + sWalker.substr(0, sWalker.rfind('/') + 1) + "walker_chest.mat"), sHarness) << v;
    }
    const std::string sStore = Dump(sData + Zombie.GetOwnAnimBankPath());
    EXPECT_NE(sStore.find("42 animations"), std::string::npos) << sStore.substr(0, 300);
    for (int nId = 34; nId <= 39; ++nId)
    {
        const std::string sKey = "\nanimation " + std::to_string(nId) + ": ";
        const size_t nAt = sStore.find(sKey);
        ASSERT_NE(nAt, std::string::npos) << nId;
        float fDuration = 0.0f;
        ASSERT_EQ(std::sscanf(sStore.c_str() + nAt + sKey.size(), "%f s", &fDuration), 1);
        EXPECT_NEAR(fDuration, 1.4f + 0.2f * float((nId - 34) % 3), 0.02f) << nId;
    }
}

// Appearance sets 1-3 of the three variants: each body is built on its
// variant's skeleton with a shirt of its own, and each of its pieces is built.
TEST(WalkerModelTest, EachAppearanceSetHasItsBodyOnTheVariantsSkeletonAndItsPieces)
{
    const std::string sData = std::string(QELBRIN_DATA_DIR) + "/";
    const char* const apszSuffix[3] = {"ZombieTypeA", "ZombieTypeB", "ZombieTypeC"};
    for (int32_t v = 0; v < kZombieTallVariant; ++v)
    {
        std::vector<std::string> aShirts;
        for (int32_t nSet = 0; nSet <= 3; ++nSet)
        {
            const std::string sBody = CZombieSimple::GetBodyModelPath(v, nSet);
            const std::string sModel = Dump(sData + sBody);
            ASSERT_NE(sModel.find("chunk PRN1"), std::string::npos) << sBody << "\n" << sModel;
            EXPECT_NE(sModel.find(std::string(" SK_Spine_") + apszSuffix[v] + " parent "), std::string::npos)
                << sBody;
            const std::string sMat = ReadText(sData + sBody.substr(0, sBody.rfind('/') + 1) + "walker_chest.mat");
            const size_t nAt = sMat.find("\"DIFFUSE\"><float4>");
            ASSERT_NE(nAt, std::string::npos) << sBody;
            aShirts.push_back(sMat.substr(nAt, sMat.find('<', nAt + 18) - nAt));
            for (int32_t nPart = 0; nPart < 5; ++nPart)
            {
                const std::string sPart = CZombieSimple::GetPartModelPath(v, nPart, nSet);
                if (!sPart.empty())
                {
                    EXPECT_NE(Dump(sData + sPart).find("material"), std::string::npos) << sPart;
                }
            }
        }
        // The mutilated set is the only one sharing its colours across variants.
        for (size_t i = 0; i + 1 < aShirts.size(); ++i)
            for (size_t k = i + 1; k < aShirts.size(); ++k)
                EXPECT_NE(aShirts[i], aShirts[k]) << v << " " << i << " " << k;
    }
}
