#include <gtest/gtest.h>

#include <string>

#include "platform/data_paths.h"
#include "script/data_file_digests.h"
#include "script/define_table.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"
#include "script/recipe_book.h"
#include "script/text_data_files.h"
#include "support/data_file_writer.h"

namespace
{

using DataFileTest::CDataReportCapture;

// The data folder the build produced.
class ShippedDataFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sPreviousRoot = GetDataRoot();
        SetDataRoot(QELBRIN_DATA_DIR);
    }
    void TearDown() override
    {
        ReleaseTextDataFiles();
        SetDataRoot(m_sPreviousRoot.c_str());
    }

    std::string m_sPreviousRoot;
};

TEST_F(ShippedDataFilesTest, LoadCleanlyWithMatchingDigests)
{
    CDataReportCapture oCapture;
    LoadTextDataFiles();
    for (const std::string& sReport : oCapture.Reports())
        ADD_FAILURE() << sReport;

    for (int i = 0; i < k_nGeneralVarCount; ++i)
        EXPECT_TRUE(IsGeneralVarFound(i)) << GetGeneralVarName(i);
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 6.0f);   // heure aube
    EXPECT_FLOAT_EQ(GetGeneralVar(1), 20.0f);  // heure crepuscule
    EXPECT_FLOAT_EQ(GetGeneralVar(200), 400.0f);
    EXPECT_FLOAT_EQ(GetGeneralVar(201), 60.0f);
    for (int i = 298; i <= 310; ++i)  // experience per rank grows
        EXPECT_GT(GetGeneralVar(i), GetGeneralVar(i - 1));

    ASSERT_NE(g_pDefineTable, nullptr);
    ASSERT_NE(g_pObjectDescriptorManager, nullptr);
    ASSERT_NE(g_pRecipeBook, nullptr);
    EXPECT_EQ(g_pDefineTable->FindValue("SND_TAKE"), 0x81);

    // Items that code elsewhere names.
    for (const char* pszName :
         {"WEAPON_ID_01", "TORCH", "LAMP", "FISHING_ROD", "MONKEY_BAG", "MOLOTOV", "BOMB", "COGWHEEL", "BOTTLE_EMPTY",
          "QUEST_PACKAGE", "JERRYCAN_EMPTY", "JERRYCAN_FULL_GASOLINE", "JERRYCAN_66_PERCENT_GASOLINE",
          "JERRYCAN_33_PERCENT_GASOLINE", "AMMO_BOW_STD", "AMMO_BOW_FIRE", "AMMO_HANDMADE_GUNS", "FRESH_MEAT",
          "COOKED_MEAT", "ELECTROGUN", "FLAMETHROWER", "BLOWER", "SHOTGUN", "TURRET", "BARRICADE_WOOD", "FABRIC",
          "ARMOR_PART_JACKET", "MEDIKIT", "WEAPON_ID_49", "ENGINE_STARTER", "BELT", "FERTILIZER"})
        EXPECT_GE(g_pObjectDescriptorManager->FindByName(pszName), 0) << pszName;
    // One item of each weapon type 3 to 13, ammunition of both kinds, armour of each kind.
    for (int nType = 3; nType <= 27; ++nType)
    {
        bool bFound = false;
        for (int i = 0; i < g_pObjectDescriptorManager->GetCount(); ++i)
            bFound = bFound || g_pObjectDescriptorManager->GetDescriptor(i)->m_nType == nType;
        EXPECT_TRUE(bFound) << "type " << nType;
    }

    EXPECT_GT(g_pRecipeBook->GetCount(), 50);
    const int nMeat = g_pObjectDescriptorManager->FindByName("FRESH_MEAT");
    const SRecipe* pCook = g_pRecipeBook->Find(e_RecipeToken_Fire, nMeat);
    ASSERT_NE(pCook, nullptr);
    EXPECT_EQ(pCook->m_nC, g_pObjectDescriptorManager->FindByName("COOKED_MEAT"));

    EXPECT_TRUE(AreDataFilesUnmodified());
    EXPECT_TRUE(CheckDataFilesAtStartup());
}

// The sample agrees with how the inventory and the weapons read it.
TEST_F(ShippedDataFilesTest, SampleItemsFitTheirReaders)
{
    CDataReportCapture oCapture;
    LoadTextDataFiles();
    const CObjectDescriptorManager& oCatalogue = *g_pObjectDescriptorManager;
    int nFuelWeapons = 0;
    int nSplitting = 0;
    for (int i = 0; i < oCatalogue.GetCount(); ++i)
    {
        const SObjectDescriptor& oItem = *oCatalogue.GetDescriptor(i);
        SCOPED_TRACE(oItem.GetName());
        // Fuel weapons hold their fuel units in the magazine capacity (a
        // third of a jerrycan each, up to three jerrycans) and show no liquid
        // gauge.
        if (oItem.IsFuelWeapon())
        {
            ++nFuelWeapons;
            EXPECT_GE(oItem.m_nMagazineCapacity, 3);
            EXPECT_LE(oItem.m_nMagazineCapacity, 9);
            EXPECT_FALSE(oItem.HasLiquidGauge());
        }
        // Fire intervals are seconds between shots, with a tapping interval of
        // their own (the default 2 s would make every tap wait).
        if (oItem.IsRangedWeapon())
        {
            EXPECT_GE(oItem.m_fFireRate, 0.05f);
            EXPECT_LE(oItem.m_fFireRate, 3.0f);
            EXPECT_GE(oItem.m_fFireRateSpam, 0.05f);
            EXPECT_LE(oItem.m_fFireRateSpam, 1.5f);
        }
        if (oItem.m_nType == 4)
            EXPECT_LE(oItem.m_fFireRate, 0.2f); // an automatic rifle
        // Items that fall apart when dropped are made by a recipe and are no
        // weapons, but for a fuel weapon that is dismantled into its tanks.
        if (oItem.m_bSplitWhenDropped)
        {
            ++nSplitting;
            EXPECT_TRUE(!oItem.IsWeapon() || oItem.IsFuelWeapon());
            EXPECT_NE(g_pRecipeBook->FindByResult(i, true), nullptr);
        }
    }
    EXPECT_EQ(nFuelWeapons, 11);
    EXPECT_GE(nSplitting, 1);
    EXPECT_NE(g_pRecipeBook->Find(oCatalogue.FindByName("LAMP"), e_RecipeToken_Electricity), nullptr);
    for (const std::string& sReport : oCapture.Reports())
        ADD_FAILURE() << sReport;
}

TEST_F(ShippedDataFilesTest, ChangedFileFailsTheStartUpCheck)
{
    FilesTest::CFolderScope oScope;
    for (const char* pszFile : {"GeneralVars2.dat", "ItemVars2.dat", "GeneralReceipes2.dat", "Layer1/Common.H"})
    {
        const std::vector<uint8_t> aBytes = FilesTest::ReadBytesFile(std::string(QELBRIN_DATA_DIR) + "/" + pszFile);
        std::string sBytes(aBytes.begin(), aBytes.end());
        if (std::string(pszFile) == "ItemVars2.dat")
            sBytes += "\n# changed by hand\n";
        ASSERT_TRUE(DataFileTest::WriteDataFile(oScope, pszFile, sBytes));
    }
    CDataReportCapture oCapture;
    LoadTextDataFiles();
    EXPECT_TRUE(IsGeneralVarsDataCheckPassed());
    EXPECT_TRUE(g_pRecipeBook->IsDataCheckPassed());
    EXPECT_FALSE(g_pObjectDescriptorManager->IsDataCheckPassed());
    EXPECT_TRUE(IsDataModified());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckDataFilesAtStartup());
    const std::string sErr = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(sErr.find("FAIL CRC Check"), std::string::npos);
    EXPECT_NE(sErr.find("Please undo your changes to play again."), std::string::npos);
}

} // namespace
