#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/outside_file.h"
#include "support/app_process.h"

// A FIFO, a folder and a link to a FIFO are refused at once, with the reason;
// a regular file opens in blocking mode; a write is never led by a link.
TEST(OutsideFileDeathTest, OnlyRegularFilesOpenAndNothingWaits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AppTest::CTempFolder Temp;
    ASSERT_FALSE(Temp.Path().empty());
    const std::string sFifo = Temp.File("pipe");
    const std::string sLinkToFifo = Temp.File("link");
    const std::string sFolder = Temp.File("folder");
    const std::string sFile = Temp.File("file");
    ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(sFifo.c_str(), sLinkToFifo.c_str()), 0);
    ASSERT_EQ(::mkdir(sFolder.c_str(), 0700), 0);
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFile, {'a', 'b'}));
    // A hang ends the child with SIGALRM instead of the expected code.
    EXPECT_EXIT(
        {
            ::alarm(5);
            int nWrong = 0;
            for (const std::string& sPath : {sFifo, sLinkToFifo})
            {
                nWrong += OpenOutsideFile(sPath, O_RDONLY) >= 0 || errno != EINVAL ? 1 : 0;
                // A FIFO without a reader refuses a writer itself (ENXIO).
                nWrong += OpenOutsideFile(sPath, O_WRONLY | O_CREAT | O_TRUNC) >= 0 ? 1 : 0;
                nWrong += OpenOutsideStream(sPath, "rb") != nullptr || errno != EINVAL ? 1 : 0;
                nWrong += CheckOutsideFile(sPath, true) || errno != EINVAL ? 1 : 0;
            }
            nWrong += OpenOutsideFile(sFolder, O_RDONLY) >= 0 || errno != EISDIR ? 1 : 0;
            nWrong += CheckOutsideFile(sFolder, true) || errno != EISDIR ? 1 : 0;
            // The child made its own folder above and ends without destructors.
            std::error_code Error;
            std::filesystem::remove_all(Temp.Path(), Error);
            std::_Exit(nWrong == 0 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    struct stat St{};
    ASSERT_EQ(::stat(sFifo.c_str(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));

    // A regular file: read in blocking mode, truncated only when asked.
    const int nFd = OpenOutsideFile(sFile, O_RDONLY);
    ASSERT_GE(nFd, 0);
    EXPECT_EQ(::fcntl(nFd, F_GETFL) & O_NONBLOCK, 0);
    ::close(nFd);
    FILE* pStream = OpenOutsideStream(sFile, "rb");
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(std::fgetc(pStream), 'a');
    std::fclose(pStream);
    EXPECT_TRUE(CheckOutsideFile(sFile, false));
    EXPECT_TRUE(CheckOutsideFile(Temp.File("missing"), true));
    EXPECT_FALSE(CheckOutsideFile(Temp.File("missing"), false));
    EXPECT_EQ(errno, ENOENT);
}

// Every file the game and the tools read goes through the file layer: the
// data files through CZunFile or OpenDataFileForRead, the files a player or a
// peer can place through OpenOutsideFile / OpenOutsideStream, and the
// libraries that open by name behind CheckOutsideFile. Only the file layer's
// own sources open freely; anywhere else a plain open is allowed on its own
// line when that line's comment says why after "outside-file:".
namespace
{
std::vector<std::string> PlainOpensUnder(const std::filesystem::path& p_Root, const char* p_szPrefix)
{
    const char* const aszCalls[] = {"fopen(", "ifstream", "fstream", "::open(", " open(",
                                    "sqlite3_open", "avformat_open_input(", "SDL_RWFromFile"};
    const char* const aszLayer[] = {
        "src/platform/zun_file.cpp",     // the file layer itself
        "src/platform/data_paths.cpp",   // the data files' reader
        "src/platform/outside_file.cpp", // the outside files' reader
    };
    std::vector<std::string> aFound;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(p_Root))
    {
        const std::string sExtension = Entry.path().extension().string();
        if (!Entry.is_regular_file() || (sExtension != ".cpp" && sExtension != ".h" && sExtension != ".c"))
            continue;
        const std::string sRelative =
                p_szPrefix + std::filesystem::relative(Entry.path(), p_Root).generic_string();
        bool bLayer = false;
        for (const char* szLayer : aszLayer)
            bLayer = bLayer || sRelative == szLayer;
        if (bLayer)
            continue;
        std::ifstream File(Entry.path());
        std::string sLine;
        for (int nLine = 1; std::getline(File, sLine); ++nLine)
        {
            const size_t nComment = sLine.find("//");
            const std::string sCode = nComment == std::string::npos ? sLine : sLine.substr(0, nComment);
            const size_t nFirst = sCode.find_first_not_of(" \t");
            if (nFirst != std::string::npos && sCode.compare(nFirst, 8, "#include") == 0)
                continue;
            // The reason must say something: the marker alone allows nothing.
            const size_t nMarker = nComment == std::string::npos ? std::string::npos : sLine.find("outside-file:", nComment);
            if (nMarker != std::string::npos && sLine.find_first_not_of(' ', nMarker + 13) != std::string::npos)
                continue;
            for (const char* szCall : aszCalls)
            {
                if (sCode.find(szCall) != std::string::npos)
                {
                    aFound.push_back(sRelative + ":" + std::to_string(nLine) + ": " + sLine);
                    break;
                }
            }
        }
    }
    return aFound;
}
} // namespace

TEST(OutsideFile, ReadersUnderSrcAndToolsGoThroughTheFileLayer)
{
    const std::filesystem::path Source(QELBRIN_SOURCE_DIR);
    std::vector<std::string> aFound = PlainOpensUnder(Source / "src", "src/");
    const std::vector<std::string> aTools = PlainOpensUnder(Source / "tools", "tools/");
    aFound.insert(aFound.end(), aTools.begin(), aTools.end());
    EXPECT_TRUE(aFound.empty()) << "open these through platform/outside_file.h or the data file layer, or say why "
                                   "on the line after \"outside-file:\":\n"
                                << ::testing::PrintToString(aFound);

    // A plain open in a file that has allowed lines of its own is still found.
    AppTest::CTempFolder Temp;
    ASSERT_TRUE(std::filesystem::create_directories(Temp.File("src/network/online")));
    const std::string sProbe = "src/network/online/online_identity.cpp";
    std::string sText = "    const int nFolder = ::open(sFolder.c_str(), O_RDONLY);  // outside-file: a folder, to flush it\n"
                        "    FILE* pFile = std::fopen(p_sPath.c_str(), \"rb\");\n"
                        "    FILE* pOther = std::fopen(p_sPath.c_str(), \"rb\");  // outside-file:\n";
    ASSERT_TRUE(AppTest::WriteBinaryFile(Temp.File(sProbe.c_str()), std::vector<unsigned char>(sText.begin(), sText.end())));
    const std::vector<std::string> aProbe = PlainOpensUnder(Temp.File("src"), "src/");
    ASSERT_EQ(aProbe.size(), 2u) << ::testing::PrintToString(aProbe);
    EXPECT_EQ(aProbe[0].rfind(sProbe + ":2: ", 0), 0u) << aProbe[0];
    EXPECT_EQ(aProbe[1].rfind(sProbe + ":3: ", 0), 0u) << aProbe[1];
}
