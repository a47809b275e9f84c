// Character descriptions ("Info.xml"): the authored character's file, the
// reader on fixtures (whole, damaged, over-long), the writer's round trip,
// and the statistics' multiplier.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "game/player/perso_info.h"
#include "platform/data_paths.h"
#include "platform/log.h"

namespace
{
// Builds character descriptions as XML text in memory, loads them into an SPersoInfo and checks
// the record's fields, the return value and the static LastReport. The text is nested from small
// builders: Finish makes one move, FinishBlock wraps moves with their animation files, and
// Description puts the block after player_info. The round-trip tests pass WriteText's output back
// through LoadFromText and expect the same text when it is written again. One test instead uses
// Load on a real folder, which needs the global data root switched and put back. The last test
// sets a stat directly and checks ComputeStatMultiplier without any XML.
constexpr const char* kFolder = "dlc/characters/test";

// One description with every player attribute; the blanks take extra
// attributes, children of player_info and the finish block.
std::string Description(const std::string& p_sPlayerAttributes = "",
                        const std::string& p_sPlayerChildren = "", const std::string& p_sFinish = "")
{
    // Tests cut or replace exact pieces of this text, such as bone_spine_name="SK_Spine" with its
    // quotes. Changing a value here means changing those searches too: a find that fails returns
    // npos, and erase or replace then throws.
    std::string s = "<?xml version=\"1.0\"?>\n<info_file>\n  <player_info char_name=\"Tess\" "
                    "mesh_file=\"Tess.msh\" anim_file=\"Tess.big\" mover_mesh_file=\"Mover.msh\" "
                    "mover_anim_mesh_file=\"Mover.big\" bone_spine_name=\"SK_Spine\" "
                    "bone_right_shoulder_name=\"SK_RShoulder\" bone_left_leg_name=\"SK_LLeg\" "
                    "bone_right_leg_name=\"SK_RLeg\" bone_aim_name=\"SK_Aim\" "
                    "bone_left_hand_props_name=\"SK_LHand\" bone_right_hand_props_name=\"SK_RHand\" "
                    "bone_left_rope_name=\"SK_LRope\" bone_right_rope_name=\"SK_RRope\" ";
    // A non-empty argument replaces all four stats instead of adding to them, so a case about one
    // bad stat must also pass the three good ones.
    s += p_sPlayerAttributes.empty()
             ? "stat_health=\"55\" stat_rush=\"60\" stat_aim=\"50\" stat_strength=\"45\""
             : p_sPlayerAttributes;
    // The children land inside player_info, while the finish block becomes its sibling under
    // info_file.
    s += ">" + p_sPlayerChildren + "</player_info>\n" + p_sFinish + "</info_file>\n";
    return s;
}

std::string FinishBlock(const std::string& p_sMoves, const std::string& p_sFiles = "")
{
    // As with the stats, a given list replaces all six file attributes. The missing-file case
    // relies on this to leave out only zombieB.
    const std::string sFiles =
        p_sFiles.empty() ? "perso_finish_anims_file=\"pf.big\" perso_finish_mover_anims_file=\"pfm.big\" "
                           "zombieA_finish_anims_file=\"za.big\" zombieB_finish_anims_file=\"zb.big\" "
                           "zombieC_finish_anims_file=\"zc.big\" zombie_finish_mover_anims_file=\"zm.big\""
                         : p_sFiles;
    return "  <finish_moves_infos " + sFiles + ">" + p_sMoves + "</finish_moves_infos>\n";
}

std::string Finish(const std::string& p_sOrientation = "FRONT", const std::string& p_sWeapon = "STAFF",
                   int p_nAnim = 3)
{
    // Only the orientation, weapon and anim number vary. The fixed numbers differ from the
    // record's defaults (interpol_time is 0.25 against 0.5, zombie_hit_anim 7 against -2), so a
    // value that was read can't be mistaken for one left untouched.
    return "<finish anim=\"" + std::to_string(p_nAnim) +
           "\" mover_anim=\"4\" zombie_anim=\"5\" zombie_mover_anim=\"6\" dist_min=\"10\" dist_max=\"90.5\" "
           "start_interpol_dist=\"80\" end_interpol_dist=\"20\" interpol_time=\"0.25\" zombie_hit_anim=\"7\" "
           "zombie_hitanim_start_time=\"0.1\" zombie_hitanim_end_time=\"0.9\" zombie_orientation=\"" +
           p_sOrientation + "\" weapon=\"" + p_sWeapon + "\" work_on_Helmet=\"2\" work_on_armor=\"0\"/>";
}

std::string Repeat(const std::string& p_sText, int p_nCount)
{
    std::string s;
    for (int i = 0; i < p_nCount; ++i)
        s += p_sText;
    return s;
}

// googletest builds a new fixture for each TEST_F, so every test starts with a fresh record. Tests
// that loop over cases load them all into that same record, one over the other.
class PersoInfoTest : public ::testing::Test
{
  protected:
    // The switch is global, not part of the record, so TearDown must turn it on again for tests
    // outside this fixture. TearDown also runs after a failed ASSERT.
    void SetUp() override { SetErrorBoxEnabled(false); }
    void TearDown() override { SetErrorBoxEnabled(true); }
    std::unique_ptr<SPersoInfo> m_pInfo = std::make_unique<SPersoInfo>();
};
} // namespace

TEST_F(PersoInfoTest, AWholeDescriptionFillsTheRecordWithPathsInsideTheFolder)
{
    const std::string sText =
        Description("", "<texture_alternative source=\"Body\" new_file=\"Body_Red.dds\"/>",
                    FinishBlock(Finish("BACK", "SWORD")));
    // The last argument is only a label for reports; the text itself comes from memory and no such
    // file is opened.
    ASSERT_TRUE(m_pInfo->LoadFromText(kFolder, sText, "test/Info.xml"));
    const SPersoInfo& I = *m_pInfo;
    EXPECT_STREQ(I.m_szCharName, "Tess");
    // File names gain the folder as a prefix, whereas the character name, the bone names and a
    // texture's source stay as written.
    EXPECT_STREQ(I.m_szMeshFile, "dlc/characters/test/Tess.msh");
    EXPECT_STREQ(I.m_szAnimFile, "dlc/characters/test/Tess.big");
    EXPECT_STREQ(I.m_szMoverAnimFile, "dlc/characters/test/Mover.big");
    EXPECT_STREQ(I.m_szBoneAim, "SK_Aim");
    EXPECT_STREQ(I.m_szBoneRightRope, "SK_RRope");
    EXPECT_EQ(I.m_anStats[e_PersoStatHealth], 55);
    EXPECT_EQ(I.m_anStats[e_PersoStatStrength], 45);
    ASSERT_EQ(I.m_nTextureAlternativeCount, 1);
    EXPECT_STREQ(I.m_aszTextureSource[0], "Body");
    EXPECT_STREQ(I.m_aszTextureNewFile[0], "dlc/characters/test/Body_Red.dds");
    // Index 2 is zombieC: the files of A, B and C are stored in that order.
    EXPECT_STREQ(I.m_aszZombieFinishAnimFile[2], "dlc/characters/test/zc.big");
    ASSERT_EQ(I.m_nFinishMoveCount, 1);
    const SPersoFinishMove& M = I.m_aFinishMoves[0];
    EXPECT_EQ(M.m_nZombieOrientation, e_FinishBack);
    EXPECT_EQ(M.m_nWeapon, e_FinishSword);
    EXPECT_FLOAT_EQ(M.m_fDistMax, 90.5f);
    EXPECT_EQ(M.m_nZombieHitAnim, 7);
    EXPECT_EQ(M.m_bWorkOnHelmet, 1) << "any integer but 0 is on";
    EXPECT_EQ(M.m_bWorkOnArmor, 0);
    EXPECT_TRUE(SPersoInfo::LastReport().empty());
}

TEST_F(PersoInfoTest, WithoutFinishMovesTheCountIsZeroAndFinishMovesKeepTheirDefaults)
{
    ASSERT_TRUE(m_pInfo->LoadFromText(kFolder, Description(), "test/Info.xml"));
    EXPECT_EQ(m_pInfo->m_nFinishMoveCount, 0);
    EXPECT_FALSE(m_pInfo->m_bHasFinishMoves);
    EXPECT_EQ(m_pInfo->m_szPersoFinishAnimFile[0], '\0');
    // The entry is read although the count is 0, to show that an unused slot holds defaults and
    // not leftovers.
    const SPersoFinishMove& D = m_pInfo->m_aFinishMoves[0];
    EXPECT_FLOAT_EQ(D.m_fInterpolTime, 0.5f);
    EXPECT_EQ(D.m_nZombieHitAnim, -2);
    EXPECT_FLOAT_EQ(D.m_fDistMin, -1.0f);
}

// Damaged descriptions: refused without a message, or with the message of
// the missing finish file.
TEST_F(PersoInfoTest, DamagedDescriptionsAreRefused)
{
    std::string sWithoutAim = Description();
    // The erased length includes the blank after the attribute, so the remaining text is still
    // well-formed and the refusal comes from the missing bone alone.
    sWithoutAim.erase(sWithoutAim.find("bone_aim_name"), std::string("bone_aim_name=\"SK_Aim\" ").size());
    const struct
    {
        const char* m_szWhat;
        std::string m_sText;
        // The exact report expected after the refusal; an empty string means the description is
        // refused silently.
        const char* m_szReport;
    } aCases[] = {
        {"not XML", "<info_file><player_info", ""},
        {"no info_file", "<other/>", ""},
        {"no player_info", "<info_file/>", ""},
        {"a missing bone", sWithoutAim, ""},
        {"a stat that is not an integer",
         Description("stat_health=\"5x\" stat_rush=\"60\" stat_aim=\"50\" stat_strength=\"45\""), ""},
        {"a stat of 0",
         Description("stat_health=\"55\" stat_rush=\"60\" stat_aim=\"0\" stat_strength=\"45\""), ""},
        {"a stat beyond a byte",
         Description("stat_health=\"300\" stat_rush=\"60\" stat_aim=\"50\" stat_strength=\"45\""), ""},
        {"a negative stat",
         Description("stat_health=\"-1\" stat_rush=\"60\" stat_aim=\"50\" stat_strength=\"45\""), ""},
        {"an alternative without its new file", Description("", "<texture_alternative source=\"Body\"/>"),
         ""},
        {"a missing finish file",
         Description(
             "", "",
             FinishBlock("", "perso_finish_anims_file=\"pf.big\" perso_finish_mover_anims_file=\"pfm.big\" "
                             "zombieA_finish_anims_file=\"za.big\" zombieC_finish_anims_file=\"zc.big\" "
                             "zombie_finish_mover_anims_file=\"zm.big\"")),
         "file test/Info.xml, zombieB_finish_anims_file manquant"},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_szWhat);
        EXPECT_FALSE(m_pInfo->LoadFromText(kFolder, C.m_sText, "test/Info.xml"));
        EXPECT_EQ(SPersoInfo::LastReport(), C.m_szReport);
    }
}

TEST_F(PersoInfoTest, AlternativesStopAtFourAndFinishMovesAtFortyEight)
{
    const std::string sAlternative = "<texture_alternative source=\"S\" new_file=\"N.dds\"/>";
    // One more than each limit: five alternatives for four places and 49 moves for 48. The surplus
    // is dropped and the load still succeeds.
    ASSERT_TRUE(m_pInfo->LoadFromText(
        kFolder, Description("", Repeat(sAlternative, 5), FinishBlock(Repeat(Finish(), 49))),
        "test/Info.xml"));
    EXPECT_EQ(m_pInfo->m_nTextureAlternativeCount, 4);
    EXPECT_EQ(m_pInfo->m_nFinishMoveCount, 48);
    EXPECT_TRUE(SPersoInfo::LastReport().empty()) << "the 49th is ignored silently";
}

TEST_F(PersoInfoTest, ABadFinishEndsTheListButTheDescriptionLoads)
{
    const struct
    {
        const char* m_szWhat;
        std::string m_sBad;
    } aCases[] = {
        {"an orientation in lower case", Finish("front")},
        {"an unknown weapon", Finish("FRONT", "AXE")},
        {"a distance that is not a number", "<finish anim=\"1\"/>"},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_szWhat);
        // Nine good moves, the bad one, then another good one. The count must stay at 9, which
        // shows that reading stops at the bad move instead of skipping it. The report also says 9
        // because moves are numbered from 0.
        const std::string sMoves = Repeat(Finish(), 9) + C.m_sBad + Finish();
        ASSERT_TRUE(
            m_pInfo->LoadFromText(kFolder, Description("", "", FinishBlock(sMoves)), "test/Info.xml"));
        EXPECT_EQ(m_pInfo->m_nFinishMoveCount, 9);
        EXPECT_EQ(SPersoInfo::LastReport(), "file test/Info.xml, pb Info Finish Anim num 9");
    }
}

TEST_F(PersoInfoTest, OverLongTextsAreCutToTheirFields)
{
    // 400 characters exceed every limit checked below: 31, 63 and 255.
    const std::string sLong(400, 'x');
    std::string sText =
        Description("", "<texture_alternative source=\"" + sLong + "\" new_file=\"" + sLong + "\"/>");
    for (const char* szName :
         {"char_name=\"Tess\"", "bone_spine_name=\"SK_Spine\"", "mesh_file=\"Tess.msh\""})
    {
        const std::string sName = szName;
        const size_t nAt = sText.find(sName);
        // Keeps the key with its equals sign: for char_name="Tess" the sign is at index 9, so the
        // first 10 characters remain and the long value follows in new quotes.
        const std::string sKey = sName.substr(0, sName.find('=') + 1);
        sText.replace(nAt, sName.size(), sKey + "\"" + sLong + "\"");
    }
    ASSERT_TRUE(m_pInfo->LoadFromText(kFolder, sText, "test/Info.xml"));
    EXPECT_EQ(std::string(m_pInfo->m_szCharName), sLong.substr(0, 31));
    EXPECT_EQ(std::string(m_pInfo->m_szBoneSpine), sLong.substr(0, 63));
    EXPECT_EQ(std::string(m_pInfo->m_aszTextureSource[0]), sLong.substr(0, 63));
    // The 255 characters include the folder prefix, so the kept part of the name is shorter and
    // only the total length is compared.
    EXPECT_EQ(std::string(m_pInfo->m_szMeshFile).size(), 255u);
    EXPECT_EQ(std::string(m_pInfo->m_aszTextureNewFile[0]).size(), 255u);
}

// A bone name cut to its 63 bytes ends on a whole character (as the XML
// reader steps through UTF-8: a lead byte's sequence, or one byte), so the
// written description reads back; a split character swallowed the closing
// quote and the description was refused.
TEST_F(PersoInfoTest, ACutNeverSplitsACharacterSoTheWrittenDescriptionReadsBack)
{
    // Characters of two and three bytes, then a lead byte that announces three bytes but stands
    // alone.
    const std::string sEacute = "\xC3\xA9", sEuro = "\xE2\x82\xAC", sLead = "\xEA";
    const struct
    {
        std::string sName;
        // Bytes expected to survive the 63-byte limit. "SK" and 30 two-byte characters make 62,
        // and the next would end at 64. Twenty-one three-byte characters make exactly 63, but
        // after one "x" only 20 fit, giving 61. A lone lead byte is counted with the two bytes
        // after it, so 99 of them are also cut at 63, or at 62 after "ab".
        size_t nKept;
    } aCases[] = {
        {"SK" + Repeat(sEacute, 40), 62},   // two-byte characters: the 63rd byte would split one
        {Repeat(sEuro, 30), 63},            // three-byte characters ending on the cut
        {"x" + Repeat(sEuro, 30), 61},
        {Repeat(sLead, 99), 63},            // lead bytes without their continuations
        {"ab" + Repeat(sLead, 99), 62},
        {Repeat("x", 62) + sEacute, 62},
    };
    for (const auto& c : aCases)
    {
        std::string sText = Description();
        const std::string sOld = "bone_spine_name=\"SK_Spine\"";
        sText.replace(sText.find(sOld), sOld.size(), "bone_spine_name=\"" + c.sName + "\"");
        auto pInfo = std::make_unique<SPersoInfo>();
        ASSERT_TRUE(pInfo->LoadFromText(kFolder, sText, "a")) << c.nKept;
        EXPECT_EQ(std::string(pInfo->m_szBoneSpine), c.sName.substr(0, c.nKept));
        const std::string sWritten = pInfo->WriteText(kFolder);
        auto pAgain = std::make_unique<SPersoInfo>();
        // This is the real check of the cut: half a character before the closing quote would make
        // the reader refuse the text.
        ASSERT_TRUE(pAgain->LoadFromText(kFolder, sWritten, "b")) << sWritten;
        EXPECT_STREQ(pAgain->m_szBoneSpine, pInfo->m_szBoneSpine);
        EXPECT_EQ(pAgain->WriteText(kFolder), sWritten);
    }
}

TEST_F(PersoInfoTest, AWrittenDescriptionReadsBackAsTheSameRecord)
{
    // The two moves differ in orientation, weapon and anim number, so swapped or duplicated
    // entries would show up in the comparison.
    const std::string sText =
        Description("", "<texture_alternative source=\"Body\" new_file=\"Body_Red.dds\"/>",
                    FinishBlock(Finish("LEFT", "SWORD", 12) + Finish("RIGHT", "STAFF", 13)));
    ASSERT_TRUE(m_pInfo->LoadFromText(kFolder, sText, "a"));
    const std::string sWritten = m_pInfo->WriteText(kFolder);
    auto pAgain = std::make_unique<SPersoInfo>();
    ASSERT_TRUE(pAgain->LoadFromText(kFolder, sWritten, "b")) << sWritten;
    EXPECT_STREQ(pAgain->m_szMeshFile, m_pInfo->m_szMeshFile);
    EXPECT_STREQ(pAgain->m_aszTextureNewFile[0], m_pInfo->m_aszTextureNewFile[0]);
    EXPECT_STREQ(pAgain->m_szZombieFinishMoverAnimFile, m_pInfo->m_szZombieFinishMoverAnimFile);
    for (int i = 0; i < kPersoStatCount; ++i)
        EXPECT_EQ(pAgain->m_anStats[i], m_pInfo->m_anStats[i]);
    ASSERT_EQ(pAgain->m_nFinishMoveCount, 2);
    EXPECT_TRUE(pAgain->m_aFinishMoves[0] == m_pInfo->m_aFinishMoves[0]);
    EXPECT_TRUE(pAgain->m_aFinishMoves[1] == m_pInfo->m_aFinishMoves[1]);
    // Comparing the whole text also covers what is not compared field by field above, such as the
    // character and bone names.
    EXPECT_EQ(pAgain->WriteText(kFolder), sWritten);
    // The reader puts the folder in front of each file name, so the writer has to take it off;
    // otherwise every round trip would add the prefix once more.
    EXPECT_NE(sWritten.find("mesh_file=\"Tess.msh\""), std::string::npos)
        << "paths are written inside the folder";
}

TEST_F(PersoInfoTest, TheAuthoredCharacterLoadsFromItsFolderInTheDataFolder)
{
    // The data root is shared by the whole process. It is copied before the change and restored
    // before the first ASSERT, since a failed ASSERT leaves the test at once and would skip the
    // restore.
    const std::string sRoot = GetDataRoot();
    SetDataRoot(QELBRIN_DATA_DIR);
    const bool bLoaded = m_pInfo->Load("dlc/characters/maren", "Info.xml");
    // Loads into a temporary record, so the failed attempt can't disturb the one checked below.
    const bool bMissing = SPersoInfo().Load("dlc/characters/maren", "Missing.xml");
    SetDataRoot(sRoot.c_str());
    ASSERT_TRUE(bLoaded);
    EXPECT_STREQ(m_pInfo->m_szCharName, "Maren");
    EXPECT_STREQ(m_pInfo->m_szMeshFile, "dlc/characters/maren/Maren.msh");
    EXPECT_STREQ(m_pInfo->m_szBoneRightHandProps, "SK_RightPropsHand_Maren");
    // Her jacket's map and its scorched alternative, in her folder.
    ASSERT_EQ(m_pInfo->m_nTextureAlternativeCount, 1);
    EXPECT_STREQ(m_pInfo->m_aszTextureSource[0], "perso_cloth.png");
    EXPECT_STREQ(m_pInfo->m_aszTextureNewFile[0], "dlc/characters/maren/perso_cloth_scorched.png");
    EXPECT_FALSE(bMissing) << "a missing file";
}

TEST(PersoStatTest, TheMultiplierGrowsWithTheLevelBonuses)
{
    auto pInfo = std::make_unique<SPersoInfo>();
    // With a base of 56, level 1 adds nothing and gives 56/70. Level 2 gives 58 and level 11 gives
    // 76, two points for each level after the first. At that rate level 15 would reach 84, but 80
    // is expected there and at level 40 alike, so the growth has stopped by then.
    pInfo->m_anStats[e_PersoStatRush] = 56;
    const struct
    {
        int m_nLevel;
        float m_fExpected;
    } aCases[] = {{1, 56.0f / 70.0f},
                  {2, 58.0f / 70.0f},
                  {11, 76.0f / 70.0f},
                  {15, 80.0f / 70.0f},
                  {40, 80.0f / 70.0f}};
    for (const auto& C : aCases)
        EXPECT_FLOAT_EQ(ComputeStatMultiplier(*pInfo, e_PersoStatRush, C.m_nLevel), C.m_fExpected)
            << C.m_nLevel;
}
