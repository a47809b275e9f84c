// The playable characters' built models (Maren, Brody, Idris and Ivana) load as the player's
// body does: every bone their description, the foot dust, the rain splashes
// and the armour name is in the skeleton, and the animation store holds
// every animation id the player plays, with the gaits' footstep keys.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/player/perso_info.h"
#include "game/player/personnage.h"
#include "render/engine/engine_view.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{
struct SBuiltCharacter
{
    const char* m_szFolder;
    const char* m_szName;
    int32_t m_nCharacterNumber;
};

// Copies a built character folder's description, model and store under the
// scope's data root, with each of its materials in the test library's
// "default" type.
bool CopyCharacter(const ResourceTest::CResourceScope& p_rScope, const std::string& p_sFolder)
{
    const std::filesystem::path From = std::filesystem::path(QELBRIN_DATA_DIR) / p_sFolder;
    std::filesystem::create_directories(p_rScope.Data(p_sFolder));
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "default";
    bool bOk = true;
    for (const auto& e : std::filesystem::directory_iterator(From))
    {
        const std::string sExt = e.path().extension().string();
        const std::string sTo = p_rScope.Data(p_sFolder + "/" + e.path().filename().string());
        if (e.is_regular_file() && (sExt == ".xml" || sExt == ".msh" || sExt == ".big"))
            std::filesystem::copy_file(e.path(), sTo);
        else if (e.is_regular_file() && sExt == ".mat")
            bOk = MaterialTest::WriteTextFile(sTo, MaterialTest::MaterialXmlText(Xml)) && bOk;
    }
    return bOk;
}

float HeadHeight(CSarvelInstanceGame& p_rBody, int32_t p_nHead)
{
    EngineUpdate(true);
    p_rBody.UpdateVisual(kVisualEvaluatePose);
    const SSarvelRenderRecord& R = p_rBody.GetRenderRecord();
    return p_nHead >= 0 && size_t(p_nHead) < R.m_aNodeMatrices.size() ? R.m_aNodeMatrices[size_t(p_nHead)].m_af[1][3]
                                                                      : -1.0f;
}
} // namespace

TEST(CharacterModelsTest, EachPlayableModelHasThePlayersBonesAndClips)
{
    const SBuiltCharacter aCharacters[] = {{"dlc/characters/maren", "Maren", 0},
                                           {"dlc/characters/brody", "Brody", 1},
                                           {"dlc/characters/idris", "Idris", 2},
                                           {"dlc/characters/Ivana", "Ivana", 3}};
    for (const SBuiltCharacter& c : aCharacters)
        if (!std::filesystem::exists(std::filesystem::path(QELBRIN_DATA_DIR) / c.m_szFolder / (std::string(c.m_szName) + ".big")))
            GTEST_SKIP() << "the data build made no " << c.m_szName << " (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    CreateColladaFileManager();
    float afHead[std::size(aCharacters)] = {};
    {
        CSarvelInstanceGameManager Manager;
        for (size_t i = 0; i < std::size(aCharacters); ++i)
        {
            const SBuiltCharacter& c = aCharacters[i];
            SCOPED_TRACE(c.m_szName);
            ASSERT_TRUE(CopyCharacter(Scope, c.m_szFolder));
            SPersoInfo Info;
            ASSERT_TRUE(Info.Load(c.m_szFolder, "Info.xml"));
            EXPECT_STREQ(Info.m_szCharName, c.m_szName);
            CSarvelInstanceGame* pBody = Manager.LoadMesh(Info.m_szMeshFile, kPersoRenderLayers, kPersoRenderQueue, nullptr);
            ASSERT_NE(pBody, nullptr);
            ASSERT_GE(pBody->GetModel(), 0);
            ASSERT_TRUE(Manager.LoadAnimFileFor(pBody, Info.m_szAnimFile, 0));

            // The bones: the description's, the mover, the feet of the dust,
            // the rain splashes' (by the character number), the armour's and
            // the lamp's (one name for every body).
            const char* szSuffix = GetCharacterBoneSuffix(c.m_nCharacterNumber);
            ASSERT_NE(szSuffix, nullptr);
            const char* szLeftFoot = nullptr;
            const char* szRightFoot = nullptr;
            ASSERT_TRUE(GetFootDustBoneNames(c.m_nCharacterNumber, &szLeftFoot, &szRightFoot));
            std::vector<std::string> aBones = {Info.m_szBoneSpine,         Info.m_szBoneRightShoulder,
                                               Info.m_szBoneLeftLeg,       Info.m_szBoneRightLeg,
                                               Info.m_szBoneAim,           Info.m_szBoneLeftHandProps,
                                               Info.m_szBoneRightHandProps, Info.m_szBoneLeftRope,
                                               Info.m_szBoneRightRope,     "SK_Mover",
                                               szLeftFoot,                 szRightFoot,
                                               "SK_HeadArmor",             "SK_ChestArmor",
                                               "SK_LeftArm_Armor",         "SK_LeftForeArm_Armor",
                                               "SK_RightArm_Armor",        "SK_RightForeArm_Armor",
                                               "SK_LeftLegArmor",          "SK_RightLegArmor",
                                               "SK_TorchLight_Idris"};
            for (const char* szRain : {"SK_Head", "SK_LeftShoulder", "SK_LeftArm", "SK_LeftForeArm", "SK_RightShoulder",
                                       "SK_RightArm", "SK_RightForeArm"})
                aBones.push_back(std::string(szRain) + szSuffix);
            const int32_t h = GetPolygonalHierarchy(pBody->GetModel());
            for (const std::string& sBone : aBones)
                EXPECT_GE(FindHierarchyNode(h, FindName(sBone.c_str())), 0) << sBone;

            // Every id up to the last throw has a clip; the gaits are their own
            // lengths and carry the footstep keys.
            CSarvelAnimPlayer* pPlayer = pBody->GetAnimPlayer();
            ASSERT_NE(pPlayer, nullptr);
            for (int32_t nAnim = 0; nAnim <= kPersoAnimWaterSplash; ++nAnim)
                ASSERT_NE(pPlayer->FindAnimSet(nAnim), nullptr) << nAnim;
            // The splash of stepping into water carries its splash key.
            EXPECT_FLOAT_EQ(pPlayer->GetAnimDuration(kPersoAnimWaterSplash), 0.6f);
            EXPECT_FLOAT_EQ(pPlayer->GetAnimDuration(1), 1.0f);    // walk
            EXPECT_FLOAT_EQ(pPlayer->GetAnimDuration(11), 0.66f);  // run
            EXPECT_FLOAT_EQ(pPlayer->GetAnimDuration(207), 1.3f);  // wounded walk
            ASSERT_NE(pPlayer->GetBaseStore(), nullptr);
            EXPECT_TRUE(pPlayer->GetBaseStore()->m_bHasKeys);
            EXPECT_NE(pPlayer->GetBaseStore()->GetKeyBlock(kPersoAnimWaterSplash), nullptr);

            // Standing upright: the head well above the ground.
            afHead[i] = HeadHeight(*pBody, FindHierarchyNode(h, FindName((std::string("SK_Head") + szSuffix).c_str())));
            EXPECT_GT(afHead[i], 140.0f);
            EXPECT_LT(afHead[i], 180.0f);
        }
    }
    DestroyColladaFileManager();
    // Idris and Brody stand taller than Maren, Ivana smaller.
    EXPECT_GT(afHead[2], afHead[0] + 4.0f);
    EXPECT_GT(afHead[1], afHead[0] + 3.0f);
    EXPECT_LT(afHead[3], afHead[0] - 4.0f);
}
