/*
 * Tests for a table of names and hexadecimal values read from the #define lines of a header. Each
 * test writes a header through its own folder scope, loads it by its path from the data root, then
 * looks names up and, in some tests, checks the reports caught meanwhile. A lookup gives -1 both
 * for an unknown name and for a name without a value, so entry counts tell the two apart. A filled
 * table ignores further loads, which is why one test makes a new table for each header.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/zun_file.h"
#include "script/define_table.h"
#include "support/data_file_writer.h"

namespace
{

using DataFileTest::CDataReportCapture;
using DataFileTest::WriteDataFile;

class DefineTableTest : public ::testing::Test
{
protected:
    // EXPECT_TRUE rather than ASSERT_TRUE because a fatal assertion needs a function returning
    // void; a failed write is recorded and the load still runs.
    bool Load(const std::string& p_sText, const char* p_pszFilter = "")
    {
        EXPECT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H", p_sText));
        return m_Table.Load("/Layer1/Common.H", p_pszFilter);
    }

    FilesTest::CFolderScope m_Scope;
    CDefineTable m_Table;
};

TEST_F(DefineTableTest, CrLfHeaderWithCommentsAndBlankLines)
{
    // The last line has no line end and must still be read; the lines without a #define give no
    // entry, which leaves 4.
    const std::string sText =
        "// Common ids\r\n"
        "#pragma once\r\n"
        "\r\n"
        "#define ICON_MEAT 0x00010200\r\n"
        "/* a block comment */\r\n"
        "#define TXT_MEAT 21000 // hexadecimal without 0x\r\n"
        "#define\tSND_TAKE\t0x81\r\n"
        "#define ZZZ_LAST 0xFFFFFFFF";
    ASSERT_TRUE(Load(sText));
    EXPECT_EQ(m_Table.GetCount(), 4);
    EXPECT_EQ(m_Table.FindValue("ICON_MEAT"), 0x00010200);
    EXPECT_EQ(m_Table.FindValue("TXT_MEAT"), 0x21000);
    EXPECT_EQ(m_Table.FindValue("SND_TAKE"), 0x81);
    EXPECT_EQ(m_Table.FindValue("ZZZ_LAST"), -1);  // 0xFFFFFFFF reads as -1
    EXPECT_EQ(m_Table.FindValue("ICON"), -1);
    EXPECT_EQ(m_Table.FindValue("pragma"), -1);
    // Sorted by name in byte order.
    for (int i = 1; i < m_Table.GetCount(); ++i)
        EXPECT_LT(m_Table.GetEntry(i - 1).m_oName, m_Table.GetEntry(i).m_oName);
}

TEST_F(DefineTableTest, MatchingRules)
{
    // The first character is never compared; spaces and tabs match anything.
    ASSERT_TRUE(Load("@define FIRST 0x1\n"
                     "#de ine SECOND 0x2\n"
                     "#undef THIRD 0x3\n"
                     "#define LONGVALUE 0x0000000123\n"
                     "#define NOVALUE\n"));
    EXPECT_EQ(m_Table.FindValue("FIRST"), 1);
    EXPECT_EQ(m_Table.FindValue("SECOND"), 2);
    EXPECT_EQ(m_Table.FindValue("THIRD"), -1);
    // Only the first 10 characters of a value are read.
    EXPECT_EQ(m_Table.FindValue("LONGVALUE"), 0x1);
    // A name without a value is kept with -1.
    EXPECT_EQ(m_Table.FindValue("NOVALUE"), -1);
    // Four of the five lines count, NOVALUE included; #undef differs from #define in letters that
    // are compared.
    EXPECT_EQ(m_Table.GetCount(), 4);
}

TEST_F(DefineTableTest, FilterIsSkippedInLookups)
{
    ASSERT_TRUE(Load("#define SND_A 0x10\n#define TXT_B 0x20\n#define SND_C 0x30\n", "SND_"));
    EXPECT_EQ(m_Table.GetCount(), 2);
    EXPECT_EQ(m_Table.FindValue("SND_A"), 0x10);
    EXPECT_EQ(m_Table.FindValue("XXXXC"), 0x30);  // the filter's length is skipped, not compared
    EXPECT_EQ(m_Table.FindValue("SND"), -1);     // shorter than the filter
    // Past its first four characters TXT_B is looked up as B, which the filter kept out of the
    // table.
    EXPECT_EQ(m_Table.FindValue("TXT_B"), -1);
}

TEST_F(DefineTableTest, SecondLoadReadsNothing)
{
    ASSERT_TRUE(Load("#define ONE 0x1\n"));
    ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H", "#define TWO 0x2\n"));
    // True here means the table is already filled, not that the file was read again.
    EXPECT_TRUE(m_Table.Load("/Layer1/Common.H", ""));
    EXPECT_EQ(m_Table.FindValue("ONE"), 1);
    EXPECT_EQ(m_Table.FindValue("TWO"), -1);
}

TEST_F(DefineTableTest, LoneCarriageReturnsEndLines)
{
    // Lines ended by a lone CR: every matching line becomes one entry.
    std::string sText;
    for (int i = 0; i < 50; ++i)
        sText += "#define N" + std::to_string(i) + " 0x" + std::to_string(i) + "\r";
    // The last CR and this LF form an ordinary CRLF end, so the 50 names and LAST give 51 entries.
    sText += "\n#define LAST 0x7\n";
    ASSERT_TRUE(Load(sText));
    EXPECT_EQ(m_Table.GetCount(), 51);
    EXPECT_EQ(m_Table.FindValue("N49"), 0x49);
    EXPECT_EQ(m_Table.FindValue("LAST"), 7);
}

TEST_F(DefineTableTest, OverLongLineEndsTheScan)
{
    CDataReportCapture oCapture;
    ASSERT_TRUE(Load("#define BEFORE 0x1\n// " + std::string(300, 'x') + "\n#define AFTER 0x2\n"));
    EXPECT_EQ(m_Table.FindValue("BEFORE"), 1);
    EXPECT_EQ(m_Table.FindValue("AFTER"), -1);
    EXPECT_TRUE(oCapture.HasReport("line 2 longer than 255 characters"));
}

TEST_F(DefineTableTest, ReportsNameTheirLineInCrLfAndLfHeaders)
{
    for (const char* pszEol : {"\n", "\r\n", "\r"})
    {
        SCOPED_TRACE(pszEol[0] == '\n' ? "LF" : (pszEol[1] == '\n' ? "CRLF" : "CR"));
        CDataReportCapture oCapture;
        // A new table for each line end, as a filled one would not read the next header.
        CDefineTable oTable;
        const std::string sEol = pszEol;
        // The fourth line has 256 characters, one more than fits.
        ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H",
                                  "// ids" + sEol + "#define A 0x1" + sEol + "#define NOVALUE" + sEol +
                                      std::string(256, 'x') + sEol + "#define B 0x2" + sEol));
        ASSERT_TRUE(oTable.Load("/Layer1/Common.H", ""));
        EXPECT_TRUE(oCapture.HasReport("line 3 : #define NOVALUE has no value"));
        EXPECT_TRUE(oCapture.HasReport("line 4 longer than 255 characters"));
    }
    // 255 characters still fit.
    CDataReportCapture oCapture;
    CDefineTable oTable;
    // 2 + 253 = 255 characters, with the CR and LF not counted.
    ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H", "//" + std::string(253, 'x') + "\r\n#define C 0x3\r\n"));
    ASSERT_TRUE(oTable.Load("/Layer1/Common.H", ""));
    EXPECT_EQ(oTable.FindValue("C"), 3);
    EXPECT_TRUE(oCapture.Reports().empty());
}

TEST_F(DefineTableTest, MissingFileAndNoMatchingLine)
{
    CDataReportCapture oCapture;
    EXPECT_FALSE(m_Table.Load("/Layer1/Common.H", ""));
    EXPECT_TRUE(oCapture.HasReport("Le fichier '/Layer1/Common.H' est introuvable"));
    EXPECT_EQ(m_Table.FindValue("ANY"), -1);

    CDefineTable oOther;
    ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Other.H", "// nothing here\n"));
    // The file exists, but a load that keeps no entry fails too, with a report of its own.
    EXPECT_FALSE(oOther.Load("/Layer1/Other.H", "ICON_"));
    EXPECT_TRUE(oCapture.HasReport("Aucune ligne de trouv\xC3\xA9 avec le filtre 'ICON_'"));
}

TEST_F(DefineTableTest, CompressedTwinIsNeverReadAndTheSwitchIsRestored)
{
    ASSERT_TRUE(WriteDataFile(m_Scope, "Layer1/Common.H", "#define PLAIN 0x1\n"));
    const std::string sTwin = "#define TWIN 0x2\n";
    ASSERT_TRUE(FilesTest::WriteGzipFile(m_Scope.Folder().Make("data/Layer1/Common.H.gz"), sTwin.data(), sTwin.size()));
    // The setter gives back the old value, which is restored below so that the switch does not
    // leak into other tests. The different names in the two files show which one was read.
    const bool bPrevious = SetZunCompressedData(true);
    EXPECT_TRUE(m_Table.Load("/Layer1/Common.H", ""));
    EXPECT_TRUE(GetZunCompressedData());
    SetZunCompressedData(bPrevious);
    EXPECT_EQ(m_Table.FindValue("PLAIN"), 1);
    EXPECT_EQ(m_Table.FindValue("TWIN"), -1);
}

} // namespace
