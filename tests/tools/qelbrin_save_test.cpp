/*
 * Runs the built save tool as a child process on files written to a temporary folder, then checks
 * its exit code, its output and the files it leaves behind. The fixtures write old or current
 * layouts, the tool dumps or upgrades them, and the result is read back through the game's own
 * options reader or by size. Refused input must give a failing exit code.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "network/saves/save_records.h"
#include "support/app_process.h"
#include "support/save_file_writer.h"

using namespace Saves;

namespace
{
std::string ToolPath()
{
    // The tool is expected beside the data folder: "/b/data" gives "/b/qelbrin-save". The macro
    // must not end in a slash, or just that slash would be cut off.
    const std::string sData = QELBRIN_DATA_DIR;
    return sData.substr(0, sData.rfind('/')) + "/qelbrin-save";
}

AppTest::SProcessResult RunTool(const std::vector<std::string>& p_aArgs)
{
    AppTest::SetLeakSuppressions(std::string(QELBRIN_SOURCE_DIR) + "/tests/lsan.supp");
    return AppTest::RunProcess(ToolPath(), p_aArgs, {}, 30.0);
}
} // namespace

TEST(QelbrinSave, PrintsAndUpgradesOldFiles)
{
    AppTest::CTempFolder sFolder;
    SSaveOptions sOld;
    sOld.m_nMusicVolume = 42;
    // 77 is a marker that must not survive: after the upgrade from the V3 layout this field reads
    // 0, while the music volume of 42 is carried over.
    sOld.m_aTowerDefense[0].m_nSolo = 77;
    const std::vector<uint8_t> aOld = SaveFixtures::WriteOptionsVersion(sOld, kOptionsTagV3);
    const std::string sOptions = sFolder.File("SaveOptions.dat");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sOptions, std::vector<unsigned char>(aOld.begin(), aOld.end())));
    AppTest::SProcessResult r = RunTool({"--dump", sOptions});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_NE(r.m_sStdout.find("music 42"), std::string::npos);
    EXPECT_NE(r.m_sStdout.find("older version 0x140318"), std::string::npos);

    r = RunTool({"--upgrade", sOptions});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    // Without --output the upgrade rewrites its input, so the same path is read back and must now
    // count as current.
    std::vector<unsigned char> aNew = AppTest::ReadBinaryFile(sOptions);
    ASSERT_EQ(aNew.size(), kOptionsFileSize);
    SSaveOptions sRead;
    std::string sError;
    ASSERT_EQ(ReadOptionsFile(aNew.data(), aNew.size(), sRead, sError), e_OptionsCurrent);
    EXPECT_EQ(sRead.m_nMusicVolume, 42);
    EXPECT_EQ(sRead.m_aTowerDefense[0].m_nSolo, 0);

    SPlayerRecord sRecord = SaveFixtures::MakeFilledRecord(4);
    const std::vector<uint8_t> aCharacter = SaveFixtures::WriteCharacterOld(sRecord);
    const std::string sCharacter = sFolder.File("SaveChar.sav");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sCharacter, std::vector<unsigned char>(aCharacter.begin(), aCharacter.end())));
    r = RunTool({"--upgrade", sCharacter, "--output", sFolder.File("new.sav")});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_EQ(AppTest::ReadBinaryFile(sFolder.File("new.sav")).size(), kCharacterFileSize);
    r = RunTool({"--dump", sFolder.File("new.sav")});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_NE(r.m_sStdout.find("character file version 0x140704"), std::string::npos);

    SControlBindings sBindings;
    const std::vector<uint8_t> aControls = WriteControlsFile(sBindings);
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFolder.File("Controls.dat"),
                                         std::vector<unsigned char>(aControls.begin(), aControls.end())));
    r = RunTool({"--dump", sFolder.File("Controls.dat")});
    ASSERT_EQ(r.m_nExitCode, 0) << r.m_sStderr;
    EXPECT_NE(r.m_sStdout.find("player 1: game pad"), std::string::npos);
}

TEST(QelbrinSave, DamagedFilesAreRefusedAndLeftAlone)
{
    AppTest::CTempFolder sFolder;
    std::vector<uint8_t> a = SaveFixtures::WriteOptionsVersion(SSaveOptions(), kOptionsTagV2);
    // A wrong length is what makes this file damaged. The same 1000 later shows that the refused
    // upgrade did not resize the file.
    a.resize(1000);
    const std::string sPath = sFolder.File("SaveOptions.dat");
    ASSERT_TRUE(AppTest::WriteBinaryFile(sPath, std::vector<unsigned char>(a.begin(), a.end())));
    AppTest::SProcessResult r = RunTool({"--upgrade", sPath});
    EXPECT_NE(r.m_nExitCode, 0);
    EXPECT_NE(r.m_sStderr.find(sPath), std::string::npos);
    EXPECT_NE(r.m_sStderr.find("damaged"), std::string::npos);
    EXPECT_EQ(AppTest::ReadBinaryFile(sPath).size(), 1000u);
    EXPECT_NE(RunTool({"--dump", sFolder.File("missing.sav")}).m_nExitCode, 0);

    // A FIFO is refused at once rather than waited on; a file larger than any
    // save is refused without being read.
    const std::string sFifo = sFolder.File("fifo.sav");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // tool that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
    r = RunTool({"--dump", sFifo});
    EXPECT_EQ(r.m_nExitCode, 1);
    EXPECT_NE(r.m_sStderr.find(sFifo), std::string::npos);
    const std::string sHuge = sFolder.File("huge.sav");
    // One byte over the limit is the smallest size that must be refused.
    ASSERT_TRUE(AppTest::WriteBinaryFile(sHuge, std::vector<unsigned char>(kLargestSaveFileSize + 1, 0)));
    r = RunTool({"--dump", sHuge});
    EXPECT_EQ(r.m_nExitCode, 1);
    EXPECT_NE(r.m_sStderr.find("too large"), std::string::npos) << r.m_sStderr;
}
