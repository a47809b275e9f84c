/*
 * Checks how named float variables are read from a text file into one global table, looked up by
 * index. Each test writes a small data file into a temporary folder, loads it, then compares
 * values, found flags and captured reports. A line is a name, a colon and a number, and it sets
 * every variable whose name begins with the written one. The table and the expected digests
 * outlive a test, so the fixture resets them.
 */
#include <gtest/gtest.h>

#include <string>

#include "network/crc32.h"
#include "script/data_file_digests.h"
#include "script/general_vars.h"
#include "support/data_file_writer.h"

namespace
{

using DataFileTest::CDataReportCapture;
using DataFileTest::VarFileText;
using DataFileTest::WriteDataFile;

class GeneralVarsTest : public ::testing::Test
{
protected:
    // The table is global, so values left by a test from elsewhere in the same program would
    // otherwise pass for defaults.
    void SetUp() override { ResetGeneralVars(); }
    void TearDown() override
    {
        ResetGeneralVars();
        ResetExpectedDataDigests();
    }

    // Writes the text as the data file and reads it. The table is not reset first, so a test that
    // needs defaults before a second load calls ResetGeneralVars itself.
    void Load(const std::string& p_sText)
    {
        ASSERT_TRUE(WriteDataFile(m_Scope, "GeneralVars2.dat", p_sText));
        LoadGeneralVars("GeneralVars2.dat");
    }

    FilesTest::CFolderScope m_Scope;
};

// The cases sit on both sides of each change of default, such as 120 and 121 where 100 becomes
// 600. Valid indices run from 0 to 403; an index outside them gives 1 instead of reading past the
// table.
TEST_F(GeneralVarsTest, DefaultsByIndexBeforeAnyFile)
{
    const struct
    {
        int m_nIndex;
        float m_fValue;
    } aCases[] = {{0, 100.0f}, {120, 100.0f}, {121, 600.0f}, {122, 600.0f}, {123, 25.0f}, {125, 25.0f}, {126, 600.0f},
                  {151, 600.0f}, {152, 100.0f}, {153, 100.0f}, {154, 600.0f}, {375, 600.0f}, {376, 0.0f}, {403, 0.0f}};
    for (const auto& oCase : aCases)
        EXPECT_FLOAT_EQ(GetGeneralVar(oCase.m_nIndex), oCase.m_fValue) << oCase.m_nIndex;
    EXPECT_FLOAT_EQ(GetGeneralVar(-1), 1.0f);
    EXPECT_FLOAT_EQ(GetGeneralVar(404), 1.0f);
    EXPECT_STREQ(GetGeneralVarName(126), "Zombie vie");
    EXPECT_STREQ(GetGeneralVarName(403), "Uzi recover X");
}

TEST_F(GeneralVarsTest, LineSetsItsVariableAndMissingOnesKeepDefaultsAndAreReported)
{
    CDataReportCapture oCapture;
    Load("# comment line without the separator\nZombie vie: 250\nheure aube:   6.5\n");

    EXPECT_FLOAT_EQ(GetGeneralVar(126), 250.0f);
    EXPECT_TRUE(IsGeneralVarFound(126));
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 6.5f);
    // The log prints the value with six decimals, whatever the file's own spelling.
    EXPECT_NE(oCapture.AllLog().find("File Var : Zombie vie, Updated = 250.000000"), std::string::npos);

    // Every other variable keeps its default and is reported once.
    EXPECT_FLOAT_EQ(GetGeneralVar(1), 100.0f);
    EXPECT_FALSE(IsGeneralVarFound(1));
    EXPECT_TRUE(oCapture.HasReport("Var \"heure crepuscule\" not found"));
    // Two lines set one variable each, so all but two are reported as missing. The comment line
    // has no colon and sets nothing.
    EXPECT_EQ(oCapture.CountReports("not found"), k_nGeneralVarCount - 2);
    EXPECT_FALSE(oCapture.HasReport("Var \"Zombie vie\" not found"));
}

// A written name matches every variable that starts with it, so "Zombie" reaches "Zombie vie" and
// all its relatives at once.
TEST_F(GeneralVarsTest, KeyThatBeginsSeveralNamesSetsThemAll)
{
    Load("Zombie: 42\n");
    for (int i : {126, 127, 145, 148, 200, 201, 237})
        EXPECT_FLOAT_EQ(GetGeneralVar(i), 42.0f) << GetGeneralVarName(i);
    EXPECT_FLOAT_EQ(GetGeneralVar(87), 100.0f);  // "Tapir vie"
    // A longer name written after its prefix name overrides it.
    Load("Zombie Vulcano vie: 400\nZombie Vulcano vie bouteille: 60\n");
    // Lines apply in file order. The first sets both 200 and 201 to 400, since its name begins
    // both; the second then sets 201 alone to 60. In the opposite order 201 would end at 400.
    EXPECT_FLOAT_EQ(GetGeneralVar(200), 400.0f);
    EXPECT_FLOAT_EQ(GetGeneralVar(201), 60.0f);
}

TEST_F(GeneralVarsTest, CrLfLinesReadLikeLfLines)
{
    Load(VarFileText({{"heure aube", "5.25"}, {"Uzi recover X", "-3"}}, "\r\n"));
    // The two names are the first and the last of the table, and the second value shows that
    // negative numbers are taken.
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 5.25f);
    EXPECT_FLOAT_EQ(GetGeneralVar(403), -3.0f);
}

TEST_F(GeneralVarsTest, LastLineWithoutLineFeedIsNotRead)
{
    CDataReportCapture oCapture;
    Load("heure aube: 7\nheure crepuscule: 21");
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 7.0f);
    // The unfinished line is dropped whole, so its variable keeps the default and counts as
    // missing.
    EXPECT_FLOAT_EQ(GetGeneralVar(1), 100.0f);
    EXPECT_TRUE(oCapture.HasReport("Var \"heure crepuscule\" not found"));
}

TEST_F(GeneralVarsTest, OverLongLineEndsTheReadingAndIsReported)
{
    CDataReportCapture oCapture;
    // 15 characters of name and separator plus 600 digits make 615, well over the limit of 511.
    const std::string sLong = "heure du jour: " + std::string(600, '1') + "\n";
    Load("heure aube: 7\n" + sLong + "heure crepuscule: 21\n");
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 7.0f);
    // This variable's line is well formed but comes after the long one, so it is never reached.
    EXPECT_FLOAT_EQ(GetGeneralVar(1), 100.0f);
    EXPECT_FLOAT_EQ(GetGeneralVar(3), 100.0f);
    EXPECT_TRUE(oCapture.HasReport("line 2 longer than 511 characters"));
    EXPECT_TRUE(oCapture.HasReport("Var \"heure crepuscule\" not found"));

    // 511 characters are still a line.
    ResetGeneralVars();
    std::string sFits = "heure du jour: 12";
    // Pads with 494 spaces to exactly 511 characters, the line feed not counted. The trailing
    // spaces do not spoil the number.
    sFits += std::string(511 - sFits.size(), ' ');
    Load(sFits + "\n");
    EXPECT_FLOAT_EQ(GetGeneralVar(3), 12.0f);
}

TEST_F(GeneralVarsTest, ValueThatDoesNotParseIsReportedAndNotTaken)
{
    CDataReportCapture oCapture;
    Load("Zombie vie: beaucoup\nZombie degats: 1,5\n");
    EXPECT_FLOAT_EQ(GetGeneralVar(126), 600.0f);
    EXPECT_FALSE(IsGeneralVarFound(126));
    EXPECT_TRUE(oCapture.HasReport("Var \"Zombie vie\" : bad value"));
    // A refused value leaves the variable unfound, so it gets a second report at the end of the
    // load.
    EXPECT_TRUE(oCapture.HasReport("Var \"Zombie vie\" not found"));
    // The C locale reads "1,5" as 1.
    EXPECT_FLOAT_EQ(GetGeneralVar(127), 1.0f);
}

TEST_F(GeneralVarsTest, LineWithoutANameSetsEveryVariableAndIsReported)
{
    CDataReportCapture oCapture;
    Load(": 5\n");
    // An empty name is the beginning of every name, so the prefix rule makes this line match the
    // whole table.
    EXPECT_FLOAT_EQ(GetGeneralVar(126), 5.0f);
    EXPECT_EQ(oCapture.CountReports("a line without a name sets every variable"), 1);
}

TEST_F(GeneralVarsTest, NonFiniteValuesAreReportedAndNotTaken)
{
    CDataReportCapture oCapture;
    Load("Zombie vie: nan\nPerso vie: -inf\nheure aube: 1e999\nVehicule vie: inf\n");
    // "1e999" is written as a finite number but is too large for a float, so it is refused like
    // the spelled-out nan and -inf.
    for (const char* pszName : {"Zombie vie", "Perso vie", "heure aube"})
        EXPECT_TRUE(oCapture.HasReport(std::string("Var \"") + pszName + "\" : bad value")) << pszName;
    EXPECT_FALSE(IsGeneralVarFound(126));
    EXPECT_FALSE(IsGeneralVarFound(0));
    EXPECT_FLOAT_EQ(GetGeneralVar(126), 600.0f);
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 100.0f);
}

TEST_F(GeneralVarsTest, ByteOrderMarkIsSkippedAndUtf16IsReported)
{
    {
        CDataReportCapture oCapture;
        Load("\xEF\xBB\xBFZombie vie: 250\n");
        // If the three mark bytes stayed in the line they would be part of the name, and it would
        // match nothing.
        EXPECT_TRUE(IsGeneralVarFound(126));
        EXPECT_FLOAT_EQ(GetGeneralVar(126), 250.0f);
        EXPECT_FALSE(oCapture.HasReport("NUL bytes"));
    }
    ResetGeneralVars();
    CDataReportCapture oCapture;
    std::string sWide = "\xFF\xFE";
    // Each character is followed by a zero byte, which gives the little-endian UTF-16 form of the
    // same line.
    for (char c : std::string("Zombie vie: 250\n"))
    {
        sWide += c;
        sWide += '\0';
    }
    Load(sWide);
    EXPECT_FALSE(IsGeneralVarFound(126));
    // The text holds 16 NUL bytes but gives a single report.
    EXPECT_EQ(oCapture.CountReports("NUL bytes"), 1);
}

TEST_F(GeneralVarsTest, KeyInAnotherEncodingMatchesNothing)
{
    CDataReportCapture oCapture;
    // After the byte-order mark, a UTF-16 key names no variable (and its NUL
    // bytes are reported).
    static const char k_acUtf16Line[] = "Z\0o\0m\0b\0i\0e\0 \0v\0i\0e\0:\0 \0" "5\0\n";
    // The length is passed because a plain C string would end at the first NUL; the - 1 leaves out
    // the terminator. The literal above is split before the 5, since "\05" would be read as one
    // octal escape.
    Load(std::string("\xEF\xBB\xBFheure aube: 3\n") + std::string(k_acUtf16Line, sizeof(k_acUtf16Line) - 1));
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 3.0f);
    EXPECT_FALSE(IsGeneralVarFound(126));
    EXPECT_TRUE(oCapture.HasReport("Var \"Zombie vie\" not found"));
    EXPECT_EQ(oCapture.CountReports("not found"), k_nGeneralVarCount - 1);
    EXPECT_EQ(oCapture.CountReports("NUL bytes"), 1);
}

TEST_F(GeneralVarsTest, MissingFileKeepsDefaultsWithOneReport)
{
    CDataReportCapture oCapture;
    LoadGeneralVars("GeneralVars2.dat");
    EXPECT_TRUE(oCapture.HasReport("Can't open file : /GeneralVars2.dat"));
    // Without a file the per-variable reports are skipped, so the one message about opening it is
    // not buried under hundreds of others.
    EXPECT_EQ(oCapture.CountReports("not found"), 0);
    EXPECT_FALSE(IsGeneralVarsDataCheckPassed());
}

TEST_F(GeneralVarsTest, DigestCheckComparesWithTheExpectedValue)
{
    const std::string sText = "heure aube: 6\n";
    ASSERT_TRUE(WriteDataFile(m_Scope, "GeneralVars2.dat", sText));
    const uint32_t nDigest = Crc32File("/GeneralVars2.dat");
    // The digest covers the file's raw bytes, so the same CRC over the text in memory gives the
    // same number.
    EXPECT_EQ(nDigest, Crc32(sText.data(), sText.size(), CRC32_START_VALUE));

    SetExpectedDataDigest(e_DataFile_GeneralVars, nDigest);
    LoadGeneralVars("GeneralVars2.dat");
    EXPECT_TRUE(IsGeneralVarsDataCheckPassed());

    // Flipping one bit yields a value sure to differ from the real digest.
    SetExpectedDataDigest(e_DataFile_GeneralVars, nDigest ^ 1u);
    LoadGeneralVars("GeneralVars2.dat");
    EXPECT_FALSE(IsGeneralVarsDataCheckPassed());
    // The mismatch does not stop the reading.
    EXPECT_FLOAT_EQ(GetGeneralVar(0), 6.0f);
}

} // namespace
