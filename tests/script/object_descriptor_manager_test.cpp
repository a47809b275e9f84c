/*
 * Writes small item files, builds a catalogue from each and checks what it stored, reported or
 * stopped on. The catalogue reads ItemVars2.dat in its constructor, so a test must first write the
 * file, register any expected digest and open a report capture. The fixture loads a define table
 * before that, because words in the records, such as icons and ammunition, become numbers through
 * the global table. Some faults only give a report and reading goes on or ends early; structural
 * errors end the process with exit code 1, and those run as death tests in a child process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/crc32.h"
#include "script/data_file_digests.h"
#include "script/define_table.h"
#include "script/object_descriptor_manager.h"
#include "support/data_file_writer.h"

namespace
{

using DataFileTest::CDataReportCapture;
using DataFileTest::ItemRecordText;
using DataFileTest::SItemRecord;
using DataFileTest::WriteDataFile;

class ObjectDescriptorManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // In this style the child process starts the test program again and runs the test up to
        // the death statement, so SetUp runs in the child too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H", DataFileTest::TestDefineHeader()));
        ASSERT_TRUE(m_Defines.Load("/Layer1/Common.H", ""));
        m_pPreviousDefines = g_pDefineTable;
        // The table has to be in place before a catalogue is constructed, since define words are
        // resolved while the file is read.
        g_pDefineTable = &m_Defines;
    }
    void TearDown() override
    {
        g_pDefineTable = m_pPreviousDefines;
        // Expected digests are global; without the reset, one set by a test would still be
        // compared in the tests that follow.
        ResetExpectedDataDigests();
    }

    void Write(const std::string& p_sText) { ASSERT_TRUE(WriteDataFile(m_Scope, "ItemVars2.dat", p_sText)); }

    FilesTest::CFolderScope m_Scope;
    CDefineTable m_Defines;
    CDefineTable* m_pPreviousDefines = nullptr;
};

// A record that loads as a firearm without complaint: a weapon must have a mesh, and the
// ammunition word resolves to 19.
SItemRecord Weapon(const std::string& p_sName)
{
    SItemRecord oRecord;
    oRecord.m_sName = p_sName;
    oRecord.m_sType = "GUN";
    oRecord.m_sMesh = "Models/Items/Pistol.cmh";
    oRecord.m_aLines = {"Arme type munitions: AMMO_HANDMADE_GUN"};
    return oRecord;
}

// Keeps the defaults of SItemRecord apart from the name. It loads as a resource, which needs no
// mesh.
SItemRecord Resource(const std::string& p_sName)
{
    SItemRecord oRecord;
    oRecord.m_sName = p_sName;
    return oRecord;
}

TEST_F(ObjectDescriptorManagerTest, ItemCodeIsTheCrcOfTheWholeName)
{
    const char* const apszNames[] = {"FRESH_MEAT", "FRES", "WEAPON_ID_01", "WEAPON_ID_02"};
    // The cast makes the comparison unsigned on both sides; a CRC with its top bit set would be
    // negative as a signed code.
    for (const char* pszName : apszNames)
        EXPECT_EQ(static_cast<uint32_t>(ItemNameCode(pszName)), Crc32(pszName, std::strlen(pszName), CRC32_START_VALUE))
            << pszName;
    // Not the first four characters: names sharing them differ.
    EXPECT_NE(ItemNameCode("WEAPON_ID_01"), ItemNameCode("WEAPON_ID_02"));

    CDataReportCapture oCapture;
    // A name under four characters is not hashed: its code is the bare CRC start value, and the
    // problem is reported.
    EXPECT_EQ(static_cast<uint32_t>(ItemNameCode("BOW")), CRC32_START_VALUE);
    EXPECT_TRUE(oCapture.HasReport("Nom de code d'objet trop court, au moins 4 caracteres : BOW"));
}

TEST_F(ObjectDescriptorManagerTest, ReadsRecordsAndLooksThemUp)
{
    SItemRecord oMeat = Resource("FRESH_MEAT");
    oMeat.m_aLines = {"Effet bonus faim: 12.5", std::string(DataFileTest::k_szKeyThrowable) + ": 1",
                      "nb utilisations max: 3", "Son prendre: SND_TEST", "Arme Zombie2 pourcentage(1-100)Hit sans finish: 300"};
    Write("text before the first record: ignored\n" + ItemRecordText(oMeat) + "; a comment line\n" +
          ItemRecordText(Weapon("WEAPON_ID_01")));
    CObjectDescriptorManager oCatalogue;
    ASSERT_EQ(oCatalogue.GetCount(), 2);
    // The constructor also publishes the catalogue through the global pointer.
    EXPECT_EQ(g_pObjectDescriptorManager, &oCatalogue);

    const SObjectDescriptor* pMeat = oCatalogue.GetDescriptor(0);
    ASSERT_NE(pMeat, nullptr);
    EXPECT_STREQ(pMeat->GetName(), "FRESH_MEAT");
    EXPECT_EQ(pMeat->m_nType, e_ItemType_Ressource);
    EXPECT_EQ(pMeat->m_nIcon, 0x10001);
    EXPECT_EQ(pMeat->m_nDescription, 0x20001);
    EXPECT_EQ(pMeat->m_nSoundTake, 0x81);
    EXPECT_FLOAT_EQ(pMeat->m_fHungerBonus, 12.5f);
    EXPECT_EQ(pMeat->m_nThrowable, 1);
    // The field is one signed byte, so 300 (0x12C) keeps only its low byte 0x2C, that is 44.
    // "Zombie2" goes to index 1, as the array counts from zero.
    EXPECT_EQ(pMeat->m_anHitNoFinish[1], static_cast<int8_t>(300 & 0xFF));
    EXPECT_TRUE(pMeat->HasFoodEffect());
    ASSERT_NE(pMeat->m_pWear, nullptr);  // "nb utilisations max" above 0
    EXPECT_EQ(pMeat->m_pWear->m_nMaximum, 3);

    EXPECT_EQ(oCatalogue.FindByName("FRESH_MEAT"), 0);
    EXPECT_EQ(oCatalogue.FindByName("WEAPON_ID_01"), 1);
    EXPECT_EQ(oCatalogue.FindByName("NOT_AN_ITEM"), -1);
    EXPECT_EQ(oCatalogue.FindByCode(pMeat->m_nCode), 0);
    EXPECT_EQ(oCatalogue.FindByIcon(0x10001), 0);
    EXPECT_EQ(oCatalogue.FindByIcon(0x12345), -1);
    // Both ends are checked: with two records the valid indexes are 0 and 1, and anything outside
    // gives null instead of reading past the array.
    EXPECT_EQ(oCatalogue.GetDescriptor(-1), nullptr);
    EXPECT_EQ(oCatalogue.GetDescriptor(2), nullptr);

    const SObjectDescriptor* pGun = oCatalogue.GetDescriptor(1);
    EXPECT_TRUE(pGun->IsWeapon());
    EXPECT_TRUE(pGun->IsFirearm());
    EXPECT_TRUE(pGun->UsesAmmo(19));
    EXPECT_STREQ(pGun->m_pszMesh, "Models/Items/Pistol.cmh");
    // The record has no "nb utilisations max" line, so no wear counter is made for it.
    EXPECT_EQ(pGun->m_pWear, nullptr);
}

// The text before the colon only has to be the beginning of a known key, and the first such key
// wins. The plain fire rate key therefore has to be tried before its longer "spam" form. With "
// spam" added, the text no longer begins the plain key and goes on to the longer one.
TEST_F(ObjectDescriptorManagerTest, KeysMatchTheFirstKnownKeyTheyBegin)
{
    SItemRecord oGun = Weapon("WEAPON_ID_35");
    oGun.m_aLines.push_back(std::string(DataFileTest::k_szKeyDamage) + ": 40");
    oGun.m_aLines.push_back(std::string(DataFileTest::k_szKeyFireRate) + ": 2.5");  // not the "spam" key
    oGun.m_aLines.push_back(std::string(DataFileTest::k_szKeyFireRate) + " spam: 3.5");
    oGun.m_aLines.push_back("Arme Zombie1 pourcentage(1-100)Hit finish au sol: 20");
    oGun.m_aLines.push_back("Type particulier: BATTE_TRANCHANTE");
    oGun.m_aLines.push_back("Type: NOT_A_TYPE");  // leaves the type as it was
    oGun.m_aLines.push_back("Arme mode AutoFire: oui");  // an unreadable bool is false
    Write(ItemRecordText(oGun));
    CObjectDescriptorManager oCatalogue;
    ASSERT_EQ(oCatalogue.GetCount(), 1);
    const SObjectDescriptor& oItem = *oCatalogue.GetDescriptor(0);
    EXPECT_FLOAT_EQ(oItem.m_fDamage, 40.0f);
    EXPECT_FLOAT_EQ(oItem.m_fFireRate, 2.5f);
    EXPECT_FLOAT_EQ(oItem.m_fFireRateSpam, 3.5f);
    EXPECT_EQ(oItem.m_nSubType, 1);
    // Weapon() had already set GUN, and the unknown word further down did not clear it.
    EXPECT_EQ(oItem.m_nType, e_ItemType_Gun);
    EXPECT_FALSE(oItem.m_bAutoFire);
    EXPECT_EQ(oItem.m_nAmmoType, 19);
}

TEST_F(ObjectDescriptorManagerTest, NameOfSeveralWordsAndLastLineWithoutLineFeed)
{
    SItemRecord oItem = Resource("ROPE_COIL and more words");
    std::string sText = ItemRecordText(oItem);
    sText += "limite Stack: 7";  // no line feed at the end
    Write(sText);
    CObjectDescriptorManager oCatalogue;
    ASSERT_EQ(oCatalogue.GetCount(), 1);
    // The name ends at the first space; the other words are dropped without an error.
    EXPECT_STREQ(oCatalogue.GetDescriptor(0)->GetName(), "ROPE_COIL");
    // The end of the file closes both the last line and the record, so the value 7 is not lost.
    EXPECT_EQ(oCatalogue.GetDescriptor(0)->m_nStackLimit, 7);
}

TEST_F(ObjectDescriptorManagerTest, CrLfFileReadsLikeLf)
{
    SItemRecord oGun = Weapon("WEAPON_ID_35");
    oGun.m_aLines.push_back(std::string(DataFileTest::k_szKeyDamage) + ": 40");
    Write(ItemRecordText(oGun, "\r\n"));
    CObjectDescriptorManager oCatalogue;
    ASSERT_EQ(oCatalogue.GetCount(), 1);
    // A carriage return left on the line would become part of the path, and this comparison would
    // fail.
    EXPECT_STREQ(oCatalogue.GetDescriptor(0)->m_pszMesh, "Models/Items/Pistol.cmh");
    EXPECT_FLOAT_EQ(oCatalogue.GetDescriptor(0)->m_fDamage, 40.0f);
}

TEST_F(ObjectDescriptorManagerTest, TwoNamesWithOneCodeAreBothStoredAndLookupsFindTheFirst)
{
    // Two names whose CRC-32 is the same.
    ASSERT_EQ(ItemNameCode("VIXXCUFXPR"), ItemNameCode("XSCDHCAYAB"));
    Write(ItemRecordText(Resource("VIXXCUFXPR")) + ItemRecordText(Resource("XSCDHCAYAB")));
    CObjectDescriptorManager oCatalogue;
    ASSERT_EQ(oCatalogue.GetCount(), 2);
    EXPECT_STREQ(oCatalogue.GetDescriptor(1)->GetName(), "XSCDHCAYAB");
    EXPECT_EQ(oCatalogue.FindByName("VIXXCUFXPR"), 0);
    // Lookup by name goes through the code, so the second name yields the first item. The second
    // record can still be reached by its index.
    EXPECT_EQ(oCatalogue.FindByName("XSCDHCAYAB"), 0);
}

TEST_F(ObjectDescriptorManagerTest, CatalogueLimitDropsThe513thItem)
{
    std::string sText;
    // Writes 513 records, ITEM_0 to ITEM_512. The first 512 fill the indexes 0 to 511 and the last
    // one is refused with a report.
    for (int i = 0; i < CObjectDescriptorManager::k_nMaxDescriptors + 1; ++i)
        sText += ItemRecordText(Resource("ITEM_" + std::to_string(i)));
    Write(sText);
    CDataReportCapture oCapture;
    CObjectDescriptorManager oCatalogue;
    EXPECT_EQ(oCatalogue.GetCount(), 512);
    EXPECT_TRUE(oCapture.HasReport("Trop de description d'objets, limite = 512"));
    EXPECT_EQ(oCatalogue.FindByName("ITEM_511"), 511);
    EXPECT_EQ(oCatalogue.FindByName("ITEM_512"), -1);
}

TEST_F(ObjectDescriptorManagerTest, HitPercentagesAreCheckedWithoutStopping)
{
    SItemRecord oGood = Weapon("WEAPON_DEFAULTS");  // 0 + 80 + 20 and headshot 25 pass
    SItemRecord oBad = Weapon("WEAPON_BAD_HITS");
    // The literal is split after \xE9 because the next letter, e, is itself a hex digit and would
    // be taken into the escape. E9 is the accented e in Windows-1252, the encoding of the keys.
    oBad.m_aLines.push_back("Arme Zombie3 pourcentage(1-100)Headshot Mel\xE9" "e: 120");
    // Replaces the 0 of the default percentages, so the sum for this zombie type becomes 10 + 80 +
    // 20 = 110.
    oBad.m_aLines.push_back("Arme Zombie1 pourcentage(1-100)Hit sans finish: 10");
    CDataReportCapture oCapture;
    Write(ItemRecordText(oGood) + ItemRecordText(oBad));
    CObjectDescriptorManager oCatalogue;
    EXPECT_EQ(oCatalogue.GetCount(), 2);
    // Exactly two reports: the good weapon gives none, and the bad headshot value does not keep
    // the sum from being checked.
    ASSERT_EQ(oCapture.Reports().size(), 2u);
    EXPECT_TRUE(oCapture.HasReport("headshots non compris entre 0 et 100 : WEAPON_BAD_HITS, zombie type=3, valeur=120"));
    EXPECT_TRUE(oCapture.HasReport("somme des % hits differente de 100 : WEAPON_BAD_HITS, zombie type=1, valeur=110"));
}

TEST_F(ObjectDescriptorManagerTest, OverLongLineStopsTheReadingAndKeepsWhatCameBefore)
{
    CDataReportCapture oCapture;
    // The 602 characters exceed the limit of 511 even though the line is only a comment. The item
    // before it is complete and stays; the one after it is never read.
    Write(ItemRecordText(Resource("FIRST_ITEM")) + "# " + std::string(600, '-') + "\n" +
          ItemRecordText(Resource("SECOND_ITEM")));
    CObjectDescriptorManager oCatalogue;
    EXPECT_EQ(oCatalogue.GetCount(), 1);
    EXPECT_EQ(oCatalogue.FindByName("SECOND_ITEM"), -1);
    EXPECT_TRUE(oCapture.HasReport("longer than 511 characters"));
}

TEST_F(ObjectDescriptorManagerTest, MissingFileLeavesAnEmptyCatalogue)
{
    CDataReportCapture oCapture;
    CObjectDescriptorManager oCatalogue;
    // A missing file is not a structural error: the program goes on with no items, a report and a
    // failed data check.
    EXPECT_EQ(oCatalogue.GetCount(), 0);
    EXPECT_TRUE(oCapture.HasReport("Can't open file : /ItemVars2.dat"));
    EXPECT_FALSE(oCatalogue.IsDataCheckPassed());
}

TEST_F(ObjectDescriptorManagerTest, DigestCheckFlag)
{
    Write(ItemRecordText(Resource("FRESH_MEAT")));
    // The digest is taken from the file just written and registered before the constructor
    // compares it.
    SetExpectedDataDigest(e_DataFile_ItemVars, Crc32File("/ItemVars2.dat"));
    {
        CObjectDescriptorManager oCatalogue;
        EXPECT_TRUE(oCatalogue.IsDataCheckPassed());
    }
    // One more line feed changes the digest but no record. The check then fails, yet the item is
    // still loaded: the digest sets a flag and does not block reading.
    Write(ItemRecordText(Resource("FRESH_MEAT")) + "\n");
    CObjectDescriptorManager oCatalogue;
    EXPECT_FALSE(oCatalogue.IsDataCheckPassed());
    EXPECT_EQ(oCatalogue.GetCount(), 1);
}

TEST_F(ObjectDescriptorManagerTest, ReleaseMeshesDrawsNewWearLimits)
{
    SItemRecord oRod = Resource("FISHING_ROD");
    oRod.m_sMesh = "Models/Items/FishingRod.cmh";
    // Equal bounds make the redrawn limit predictable, whatever the random generator gives.
    oRod.m_aLines = {"nb utilisations min: 4", "nb utilisations max: 4"};
    Write(ItemRecordText(oRod));
    CObjectDescriptorManager oCatalogue;
    // The loader is a lambda without captures, so that it can serve as a plain function; it can
    // reach these two only because they are static. The address of s_nMesh stands in for a loaded
    // mesh.
    static int s_nLoads = 0;
    static int s_nMesh = 0;
    SetItemMeshLoader([](const char* p_pszMesh) -> void* {
        ++s_nLoads;
        return std::strcmp(p_pszMesh, "Models/Items/FishingRod.cmh") == 0 ? &s_nMesh : nullptr;
    });
    oCatalogue.ResolveMeshes();
    // The loader is needed only during ResolveMeshes; the item keeps the pointer it was given.
    SetItemMeshLoader(nullptr);
    SObjectDescriptor& oItem = *oCatalogue.GetDescriptor(0);
    EXPECT_EQ(oItem.m_pMesh, &s_nMesh);
    EXPECT_EQ(s_nLoads, 1);
    ASSERT_NE(oItem.m_pWear, nullptr);
    // Three of four uses are spent, so the 0 expected after the release shows that the count
    // restarts along with the new limit.
    oItem.m_pWear->m_nUses = 3;
    oCatalogue.ReleaseMeshes();
    EXPECT_EQ(oItem.m_pMesh, nullptr);
    EXPECT_EQ(oItem.m_pWear->m_nUses, 0);
    EXPECT_EQ(oItem.m_pWear->m_nLimit, 4);
}

// Structural errors stop the program with exit code 1 after their message.
struct SFatalCase
{
    const char* m_pszLabel;
    std::string m_sFile;
    // Plain text, not a pattern; the test that uses it escapes it first.
    const char* m_pszMessage;
};

// Apart from the nameless and truncated files, the cases start from Weapon or Resource records,
// which load as they are, and spoil one thing. The expected message can then only come from that
// change.
std::vector<SFatalCase> FatalCases()
{
    SItemRecord oNoMesh = Weapon("WEAPON_ID_35");
    oNoMesh.m_sMesh.clear();
    SItemRecord oEmptyMesh = Weapon("WEAPON_ID_35");
    oEmptyMesh.m_sMesh.clear();
    // A value of spaces counts as empty, so the weapon is refused just as if the line were absent.
    oEmptyMesh.m_aLines.push_back("Mesh:   ");
    SItemRecord oShort = Resource("BOW");
    SItemRecord oTwoNames = Resource("FRESH_MEAT");
    oTwoNames.m_aLines = {"Nom Objet: OTHER_NAME"};
    SItemRecord oTwoMeshes = Weapon("WEAPON_ID_35");
    oTwoMeshes.m_aLines.push_back("Mesh: Models/Items/Other.cmh");
    SItemRecord oArme = Weapon("WEAPON_ID_35");
    oArme.m_aLines.push_back("Arme: 3");  // begins "Arme type munitions": an invalid ammunition word
    SItemRecord oUnknownKey = Resource("FRESH_MEAT");
    oUnknownKey.m_aLines = {"Couleur: rouge"};
    SItemRecord oUtf8Key = Resource("FRESH_MEAT");
    // UTF-8 writes the accented letter as two bytes, C3 A9, where the known key has the single
    // byte E9, so the text begins no known key.
    oUtf8Key.m_aLines = {"Arme d\xC3\xA9gats: 40"};  // the key in UTF-8, not Windows-1252
    SItemRecord oBadNumber = Resource("FRESH_MEAT");
    oBadNumber.m_aLines = {"limite Stack: dix"};
    SItemRecord oBadDefine = Resource("FRESH_MEAT");
    oBadDefine.m_sIcon = "ICON_MISSING";
    SItemRecord oNoType = Resource("FRESH_MEAT");
    // An unknown type word is no error on its own line. The type simply stays unset, and the check
    // at the end of the record finds it missing.
    oNoType.m_sType = "NOT_A_TYPE";
    SItemRecord oNoIcon = Resource("FRESH_MEAT");
    oNoIcon.m_sIcon.clear();
    SItemRecord oNoText = Resource("FRESH_MEAT");
    SItemRecord oMeshAfterEmpty = Weapon("WEAPON_ID_35");
    oMeshAfterEmpty.m_sMesh.clear();
    // Even an empty Mesh line counts as the one allowed, so the valid path after it is refused as
    // a second mesh.
    oMeshAfterEmpty.m_aLines.push_back("Mesh:");
    oMeshAfterEmpty.m_aLines.push_back("Mesh: Models/Items/Pistol.cmh");
    SItemRecord oNotANumber = Resource("FRESH_MEAT");
    // The usual C number parsers accept nan and inf, and turn 1e999 into infinity. The three cases
    // require such values to be refused like unreadable text.
    oNotANumber.m_aLines = {std::string(DataFileTest::k_szKeyDamage) + ": nan"};
    SItemRecord oInfinite = Resource("FRESH_MEAT");
    oInfinite.m_aLines = {std::string(DataFileTest::k_szKeyDamage) + ": -inf"};
    SItemRecord oHuge = Resource("FRESH_MEAT");
    oHuge.m_aLines = {std::string(DataFileTest::k_szKeyFireRate) + ": 1e999"};
    oNoText.m_sText.clear();
    // The file stops in the middle of a name. The end of the file still closes the record, which
    // has a name, "CUT_ITE", but no type, hence the message about the type.
    const std::string sTruncated = ItemRecordText(Resource("FRESH_MEAT")) + "[\nNom Objet: CUT_ITE";

    return {
        {"weapon without mesh", ItemRecordText(oNoMesh), "ItemVars.dat : arme sans mesh3D -- \"WEAPON_ID_35\""},
        {"weapon whose mesh is empty", ItemRecordText(oEmptyMesh), "ItemVars.dat : arme sans mesh3D -- \"WEAPON_ID_35\""},
        {"short name", ItemRecordText(oShort), "ItemVars: Nom Objet trop court, minimum 4 caracteres : \"Nom Objet: BOW\""},
        {"name twice", ItemRecordText(oTwoNames), "ItemVars, Objet possede deux fois -Nom Objet-"},
        {"mesh twice", ItemRecordText(oTwoMeshes), "ItemVars, Objet possede deux fois -Mesh-"},
        {"Arme alone", ItemRecordText(oArme), "ItemVars, Arme type munitions invalide, objet WEAPON_ID_35"},
        {"unknown key", ItemRecordText(oUnknownKey), "ItemsVars.dat : parametre illisible, objet \"FRESH_MEAT\""},
        {"key in UTF-8", ItemRecordText(oUtf8Key), "ItemsVars.dat : parametre illisible, objet \"FRESH_MEAT\""},
        {"number that does not parse", ItemRecordText(oBadNumber), "parametre illisible, objet \"FRESH_MEAT\", ligne \"limite Stack: dix\""},
        {"unknown define", ItemRecordText(oBadDefine), "ItemsVars.dat : Ressource non trouvée : objet FRESH_MEAT"},
        {"no type", ItemRecordText(oNoType), "ItemVars.dat : objet sans type -- \"FRESH_MEAT\""},
        {"no icon", ItemRecordText(oNoIcon), "ItemVars.dat : objet sans icone inventaire -- \"FRESH_MEAT\""},
        {"no description", ItemRecordText(oNoText), "ItemVars.dat : objet sans description -- \"FRESH_MEAT\""},
        {"record without a name", "[\nType: PLANTE\n", "ItemVars.dat : objet sans nom"},
        {"truncated file", sTruncated, "ItemVars.dat : objet sans type -- \"CUT_ITE\""},
        {"mesh after an empty mesh", ItemRecordText(oMeshAfterEmpty), "ItemVars, Objet possede deux fois -Mesh-"},
        {"nan", ItemRecordText(oNotANumber), "parametre illisible, objet \"FRESH_MEAT\""},
        {"-inf", ItemRecordText(oInfinite), "parametre illisible, objet \"FRESH_MEAT\""},
        {"1e999", ItemRecordText(oHuge), "parametre illisible, objet \"FRESH_MEAT\""},
    };
}

// A predicate must hold exactly where its letter appears in the string of the type. Type 9, "MF",
// is melee and fuel at once; type 13, "RE", is ranged and electrogun; an empty string means none
// of the six.
TEST(ObjectDescriptor, KindPredicatesOverEveryType)
{
    // Per type 0..27: ranged, melee, fuel, electrogun, ammunition, armour.
    const char* const k_pszKinds[28] = {
        "", "", "", "R", "R", "R", "R", "M", "R", "MF", "R", "RF", "RF", "RE", "A", "A", "A", "A", "A", "A",
        "H", "H", "H", "H", "", "", "", ""};
    for (int nType = 0; nType < 28; ++nType)
    {
        SObjectDescriptor oItem;
        oItem.m_nType = nType;
        const std::string sKinds = k_pszKinds[nType];
        SCOPED_TRACE(nType);
        EXPECT_EQ(oItem.IsRangedWeapon(), sKinds.find('R') != std::string::npos);
        EXPECT_EQ(oItem.IsMeleeWeapon(), sKinds.find('M') != std::string::npos);
        EXPECT_EQ(oItem.IsFuelWeapon(), sKinds.find('F') != std::string::npos);
        EXPECT_EQ(oItem.IsElectrogun(), sKinds.find('E') != std::string::npos);
        EXPECT_EQ(oItem.IsAmmo(), sKinds.find('A') != std::string::npos);
        EXPECT_EQ(oItem.IsArmour(), sKinds.find('H') != std::string::npos);
        // The gauge depends on the gasoline maximum and not on the type, so a bare item of any
        // type has none.
        EXPECT_FALSE(oItem.HasLiquidGauge());
        EXPECT_EQ(oItem.IsPlainHandmadeAmmo(), nType == 19);
    }
    SObjectDescriptor oAmmo;
    oAmmo.m_nType = 19;
    // Type 19 alone is not enough: the incendiary flag takes the ammunition out of the plain kind.
    oAmmo.m_bIncendiary = true;
    EXPECT_FALSE(oAmmo.IsPlainHandmadeAmmo());
    SObjectDescriptor oJerrycan;
    oJerrycan.m_nGasolineMax = 3;
    EXPECT_TRUE(oJerrycan.HasLiquidGauge());
}

TEST_F(ObjectDescriptorManagerTest, ByteOrderMarkIsSkippedAndOtherEncodingsReported)
{
    CDataReportCapture oCapture;
    // The mark stands directly before the first record, so finding FRESH_MEAT shows that the mark
    // did not spoil it.
    Write("\xEF\xBB\xBF" + ItemRecordText(Resource("FRESH_MEAT")) + ItemRecordText(Resource("COOKED_MEAT")));
    {
        CObjectDescriptorManager oCatalogue;
        EXPECT_EQ(oCatalogue.GetCount(), 2);
        EXPECT_GE(oCatalogue.FindByName("FRESH_MEAT"), 0);
        EXPECT_TRUE(oCapture.Reports().empty());
    }
    // The same file in UTF-16: NUL bytes everywhere, reported, nothing read.
    const std::string sText = ItemRecordText(Resource("FRESH_MEAT"));
    std::string sWide = "\xFF\xFE";
    for (char c : sText)
    {
        // Low byte first, then a zero byte: the UTF-16 little-endian form of an ASCII character,
        // in line with the FF FE mark.
        sWide += c;
        sWide += '\0';
    }
    Write(sWide);
    CObjectDescriptorManager oCatalogue;
    EXPECT_EQ(oCatalogue.GetCount(), 0);
    EXPECT_TRUE(oCapture.HasReport("NUL bytes"));
}

TEST_F(ObjectDescriptorManagerTest, StructuralErrorsExitWithCodeOneAfterTheirMessage)
{
    for (const SFatalCase& oCase : FatalCases())
    {
        SCOPED_TRACE(oCase.m_pszLabel);
        Write(oCase.m_sFile);
        std::string sPattern;
        // EXPECT_EXIT takes a regular expression, so special characters get a backslash:
        // "ItemVars.dat" becomes "ItemVars\.dat". Otherwise a dot would match any character, and
        // brackets or plus signs would change the meaning.
        for (const char* p = oCase.m_pszMessage; *p != '\0'; ++p)
        {
            if (std::strchr("\\^$.|?*+()[]{}", *p) != nullptr)
                sPattern += '\\';
            sPattern += *p;
        }
        // The constructor runs in the child process, so its exit does not end the test run. The
        // exit code and the text on the error stream are both compared.
        EXPECT_EXIT({ CObjectDescriptorManager oCatalogue; }, ::testing::ExitedWithCode(1), sPattern);
    }
}

} // namespace
