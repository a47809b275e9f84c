// The player character's built content: the model made from
// Sources/Maren.gltf carries every bone its description names (and the
// armour, foot, splash and mover bones the body binds by name), and its
// animation store holds an animation for every id the action table and the
// aim sets ask for, with the walk and run cycles the layers blend.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "game/player/perso_info.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "support/model_dump.h"

namespace
{
using ModelDump::Dump;
using ModelDump::HasNode;
// Full path, ready for Dump, while SPersoInfo::Load is given the same folder relative to the data
// root.
const std::string kFolder = std::string(QELBRIN_DATA_DIR) + "/dlc/characters/maren/";

} // namespace

// The bone names come from the loaded Info.xml, so renaming a bone there without rebuilding the
// model fails here. The literal names in the list are the ones that file is not asked for.
TEST(PlayerModelTest, TheModelHasEveryBoneItsDescriptionNames)
{
    SetErrorBoxEnabled(false);
    // Kept as a string of its own, so the old root can be put back after the root has changed.
    const std::string sRoot = GetDataRoot();
    SetDataRoot(QELBRIN_DATA_DIR);
    auto pInfo = std::make_unique<SPersoInfo>();
    // The result is held instead of asserted on the spot: a failed ASSERT returns from the test at
    // once and would leave the data root changed for the tests that follow.
    const bool bLoaded = pInfo->Load("dlc/characters/maren", "Info.xml");
    SetDataRoot(sRoot.c_str());
    ASSERT_TRUE(bLoaded);
    const std::string sModel = Dump(kFolder + "Maren.msh");
    ASSERT_NE(sModel.find("chunk PRN1"), std::string::npos) << sModel;
    // The explicit string type turns the description's names and the literals into one list.
    // EXPECT in the loop lets a single run report every missing bone.
    for (const std::string sBone : std::initializer_list<std::string>{pInfo->m_szBoneSpine,
                                                                      pInfo->m_szBoneRightShoulder,
                                                                      pInfo->m_szBoneLeftLeg,
                                                                      pInfo->m_szBoneRightLeg,
                                                                      pInfo->m_szBoneAim,
                                                                      pInfo->m_szBoneLeftHandProps,
                                                                      pInfo->m_szBoneRightHandProps,
                                                                      pInfo->m_szBoneLeftRope,
                                                                      pInfo->m_szBoneRightRope,
                                                                      "SK_Mover",
                                                                      "SK_Head_Maren",
                                                                      "SK_LeftShoulder_Maren",
                                                                      "SK_LeftForeArm_Maren",
                                                                      "SK_RightArm_Maren",
                                                                      "SK_LeftFoot_Maren",
                                                                      "SK_RightFoot_Maren",
                                                                      "SK_HeadArmor",
                                                                      "SK_ChestArmor",
                                                                      "SK_RightArm_Armor",
                                                                      "SK_LeftForeArm_Armor",
                                                                      "SK_LeftLegArmor",
                                                                      "SK_RightLegArmor"})
        EXPECT_TRUE(HasNode(sModel, sBone)) << sBone;
    // About 1.8 m tall: the bounding sphere's centre half way up.
    float afCentre[3] = {}, fRadius = 0.0f;
    // The search result is checked before use because npos added to the text's start would point
    // outside it. The scan must then convert all four numbers.
    const size_t nAt = sModel.find("centre ");
    ASSERT_NE(nAt, std::string::npos);
    ASSERT_EQ(std::sscanf(sModel.c_str() + nAt, "centre %f %f %f radius %f", &afCentre[0], &afCentre[1],
                          &afCentre[2], &fRadius),
              4);
    // The third coordinate is the height. At 1.8 m the figure is 180 units tall, which puts the
    // centre at 90 and makes the radius slightly more than that half height.
    EXPECT_NEAR(afCentre[2], 90.0f, 5.0f);
    EXPECT_NEAR(fRadius, 92.0f, 6.0f);
}

TEST(PlayerModelTest, TheAnimationStoreCoversTheTableWithItsCycles)
{
    const std::string sStore = Dump(kFolder + "Maren.big");
    EXPECT_NE(sStore.find("635 animations"), std::string::npos) << sStore.substr(0, 200);
    // Numbered from 0, 635 animations end at id 634, so the cases take both ends of the store and
    // some ids between.
    const struct
    {
        int m_nId;
        float m_fDuration;
    } aCases[] = {{0, 2.0f}, {1, 1.0f}, {11, 0.66f}, {207, 1.3f}, {208, 0.9f}, {533, 1.0f}, {634, 0.6f}};
    for (const auto& C : aCases)
    {
        const std::string sKey = "animation " + std::to_string(C.m_nId) + ": ";
        // The line break ties the key to the start of a line, and the colon after the number keeps
        // id 1 from matching "animation 11: ".
        const size_t nAt = sStore.find("\n" + sKey);
        ASSERT_NE(nAt, std::string::npos) << C.m_nId;
        float fDuration = 0.0f;
        // nAt is at the line break, so 1 more skips it and the key's length leads to the duration:
        // for id 11 the key has 14 characters and the number starts at nAt + 15. Only the %f
        // counts in the result, hence 1.
        ASSERT_EQ(std::sscanf(sStore.c_str() + nAt + 1 + sKey.size(), "%f s", &fDuration), 1);
        EXPECT_NEAR(fDuration, C.m_fDuration, 0.02f) << C.m_nId;
    }
}

// Every character's mover: the one bone "SK_Mover" and the hit reactions'
// motions in order (0 the step back, 1 knocked down, 2 and 3 thrown, 4
// shoved), each as long as the body's clip it is played with.
TEST(PlayerModelTest, EachCharacterHasAMoverWithTheReactionsMotions)
{
    SetErrorBoxEnabled(false);
    const std::string sRoot = GetDataRoot();
    SetDataRoot(QELBRIN_DATA_DIR);
    // Folder and file name are listed separately because their capitals differ: maren holds
    // Maren.big, but Ivana holds Ivana.big. On a case-sensitive file system both must match
    // exactly.
    const std::pair<const char*, const char*> aCharacters[] = {
        {"maren", "Maren"}, {"brody", "Brody"}, {"idris", "Idris"}, {"Ivana", "Ivana"}};
    for (const auto& [szFolder, szName] : aCharacters)
    {
        SCOPED_TRACE(szFolder);
        auto pInfo = std::make_unique<SPersoInfo>();
        ASSERT_TRUE(pInfo->Load((std::string("dlc/characters/") + szFolder).c_str(), "Info.xml"));
        const std::string sFolder = std::string(QELBRIN_DATA_DIR) + "/dlc/characters/" + szFolder + "/";
        // The description must name the mover in the character's own folder, relative to the data
        // root. Both sides are strings, so the text is compared and not the pointers.
        EXPECT_EQ(std::string(pInfo->m_szMoverMeshFile), std::string("dlc/characters/") + szFolder + "/Mover.msh");
        const std::string sModel = Dump(sFolder + "Mover.msh");
        EXPECT_TRUE(HasNode(sModel, "SK_Mover")) << sModel;
        const std::string sStore = Dump(sFolder + "Mover.big");
        EXPECT_NE(sStore.find("5 animations"), std::string::npos) << sStore.substr(0, 200);
        const std::string sBody = Dump(sFolder + szName + ".big");
        // The body clips do not follow from the motion number by a fixed offset (3 goes with 528,
        // 4 with 530), so each pair is written out. Motion 0 has no pair and is covered only by
        // the count of five.
        const struct
        {
            int m_nMotion;
            int m_nBodyClip;
        } aCases[] = {{1, 378}, {2, 527}, {3, 528}, {4, 530}};
        for (const auto& C : aCases)
        {
            float fMover = 0.0f, fBody = 0.0f;
            // Both dumps go through the same lookup, each row naming the text, the id and where
            // the duration is stored. A missing animation ends the test, so the starting zeros are
            // never compared with each other.
            const std::tuple<const std::string*, int, float*> aLooks[] = {{&sStore, C.m_nMotion, &fMover},
                                                                          {&sBody, C.m_nBodyClip, &fBody}};
            for (const auto& [pDump, nId, pf] : aLooks)
            {
                const std::string& sDump = *pDump;
                const std::string sKey = "animation " + std::to_string(nId) + ": ";
                const size_t nAt = sDump.find("\n" + sKey);
                ASSERT_NE(nAt, std::string::npos) << nId;
                ASSERT_EQ(std::sscanf(sDump.c_str() + nAt + 1 + sKey.size(), "%f s", pf), 1);
            }
            // The lengths are compared with each other and not with fixed numbers: retiming a body
            // clip is fine as long as its mover motion is retimed with it.
            EXPECT_NEAR(fMover, fBody, 0.02f) << "motion " << C.m_nMotion;
        }
    }
    SetDataRoot(sRoot.c_str());
}
