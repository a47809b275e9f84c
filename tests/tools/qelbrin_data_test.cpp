/*
 * Runs qelbrin-data through a shell and searches its combined output for expected text. One test
 * reads the shipped data; the other two build a small data root in a scratch folder, one with an
 * altered file and one with a faulty item. The fixture skips them all when the program is absent.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/data_file_writer.h"

namespace
{

struct SRun
{
    // -1 means no exit code was obtained; a real one lies between 0 and 255.
    int m_nExit = -1;
    std::string m_sOut;
};

// The shell splits p_sArguments, so one string can hold several arguments, and a path with spaces
// needs quoting by the caller. Errors are merged into m_sOut, where the tests look for them.
SRun RunTool(const std::string& p_sArguments)
{
    SRun oRun;
    const std::string sCommand = std::string(QELBRIN_DATA_DIR) + "/../qelbrin-data " + p_sArguments + " 2>&1";
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (pPipe == nullptr)
        return oRun;
    char acBuffer[4096];
    size_t n = 0;
    // Reads to the end before pclose, so the child can finish writing. The buffer has no
    // terminating zero, hence the explicit length.
    while ((n = fread(acBuffer, 1, sizeof(acBuffer), pPipe)) > 0)
        oRun.m_sOut.append(acBuffer, n);
    const int nStatus = pclose(pPipe);
    // pclose gives a wait status, not the exit code, so it has to be unpacked before a test can
    // compare it with 0 or 1.
    oRun.m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return oRun;
}

class QelbrinDataToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (access((std::string(QELBRIN_DATA_DIR) + "/../qelbrin-data").c_str(), X_OK) != 0)
            GTEST_SKIP() << "qelbrin-data is not built";
    }
};

TEST_F(QelbrinDataToolTest, PrintsTheShippedData)
{
    const SRun oRun = RunTool(QELBRIN_DATA_DIR);
    EXPECT_EQ(oRun.m_nExit, 0) << oRun.m_sOut;
    for (const char* pszPart : {"File Var : heure aube, Updated = 6.000000", "404 of 404 variables found",
                                "Uzi recover X", " --- Recettes:\nFRESH_MEAT + FIRE = COOKED_MEAT\n",
                                "AMMO_BOW_STD + JERRYCAN_FULL_GASOLINE = AMMO_BOW_FIRE + JERRYCAN_EMPTY", "FRESH_MEAT",
                                "CRC Check OK"})
        EXPECT_NE(oRun.m_sOut.find(pszPart), std::string::npos) << pszPart;
    EXPECT_EQ(oRun.m_sOut.find("not found"), std::string::npos);
}

TEST_F(QelbrinDataToolTest, ReportsAFileChangedAfterTheBuild)
{
    FilesTest::CFolderScope oScope;
    for (const char* pszFile : {"GeneralVars2.dat", "ItemVars2.dat", "GeneralReceipes2.dat", "Layer1/Common.H"})
    {
        const std::vector<uint8_t> aBytes = FilesTest::ReadBytesFile(std::string(QELBRIN_DATA_DIR) + "/" + pszFile);
        std::string sBytes(aBytes.begin(), aBytes.end());
        // Only this file gains a line; the other three keep their contents, so the reported change
        // has a single cause.
        if (std::string(pszFile) == "GeneralReceipes2.dat")
            sBytes = "# one line more\n" + sBytes;
        ASSERT_TRUE(DataFileTest::WriteDataFile(oScope, pszFile, sBytes));
    }
    const SRun oRun = RunTool("--data " + oScope.DataRoot());
    EXPECT_EQ(oRun.m_nExit, 1);
    EXPECT_NE(oRun.m_sOut.find("GeneralReceipes2.dat"), std::string::npos);
    EXPECT_NE(oRun.m_sOut.find("CHANGED"), std::string::npos);
    EXPECT_NE(oRun.m_sOut.find("FAIL CRC Check"), std::string::npos);
}

TEST_F(QelbrinDataToolTest, FatalCatalogueErrorIsPrintedAndEndsWithCodeOne)
{
    FilesTest::CFolderScope oScope;
    ASSERT_TRUE(DataFileTest::WriteDataFile(oScope, "Layer1/Common.H", DataFileTest::TestDefineHeader()));
    DataFileTest::SItemRecord oGun;
    // The record sets just a name and a type, which draws the message about a weapon without a
    // mesh. GeneralVars2.dat is left out on purpose of the last check, which expects it to be
    // reported as unopenable.
    oGun.m_sName = "WEAPON_ID_35";
    oGun.m_sType = "GUN";
    ASSERT_TRUE(DataFileTest::WriteDataFile(oScope, "ItemVars2.dat", DataFileTest::ItemRecordText(oGun)));
    const SRun oRun = RunTool(oScope.DataRoot());
    EXPECT_EQ(oRun.m_nExit, 1);
    EXPECT_NE(oRun.m_sOut.find("ItemVars.dat : arme sans mesh3D -- \"WEAPON_ID_35\""), std::string::npos) << oRun.m_sOut;
    EXPECT_NE(oRun.m_sOut.find("Can't open file : /GeneralVars2.dat"), std::string::npos);
}

} // namespace
