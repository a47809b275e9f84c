#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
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

// Every file the game reads goes through the file layer: the data files
// through CZunFile or OpenDataFileForRead, the files a player or a peer can
// place through OpenOutsideFile / OpenOutsideStream, and the libraries that
// open by name behind CheckOutsideFile. A plain open under src/ is one of the
// few places below, each for its reason.
TEST(OutsideFile, ReadersUnderSrcGoThroughTheFileLayer)
{
    const std::filesystem::path Root = std::filesystem::path(QELBRIN_SOURCE_DIR) / "src";
    const char* const aszCalls[] = {"fopen(", "ifstream", "fstream", "::open(", " open(",
                                    "sqlite3_open", "avformat_open_input", "SDL_RWFromFile"};
    const char* const aszAllowed[] = {
        "platform/zun_file.cpp",              // the file layer itself
        "platform/data_paths.cpp",            // the data files' reader
        "platform/outside_file.cpp",          // the outside files' reader
        "platform/os/single_instance.cpp",    // the lock file, opened for the lock only
        "platform/os/crash_handler.cpp",      // the crash dump, written without following links
        "platform/vantor_thread.cpp",         // a thread's name, written to /proc
        "network/online/online_identity.cpp", // its new file, made exclusively beside the old one
        "network/online/stats_store.cpp",     // SQLite, behind CheckOutsideFile
        "media/video_player.cpp",             // FFmpeg, reading through OpenResolvedFile
        "media/ffmpeg_library.h",             // FFmpeg's function table: named, called by the player above
        "platform/whole_file.cpp",            // a save's folder, opened only to flush the rename
    };
    std::vector<std::string> aFound;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root))
    {
        const std::string sExtension = Entry.path().extension().string();
        if (!Entry.is_regular_file() || (sExtension != ".cpp" && sExtension != ".h" && sExtension != ".c"))
            continue;
        const std::string sRelative = std::filesystem::relative(Entry.path(), Root).generic_string();
        bool bAllowed = false;
        for (const char* szAllowed : aszAllowed)
            bAllowed = bAllowed || sRelative == szAllowed;
        if (bAllowed)
            continue;
        std::ifstream File(Entry.path());
        std::string sLine;
        for (int nLine = 1; std::getline(File, sLine); ++nLine)
        {
            const size_t nComment = sLine.find("//");
            const std::string sCode = nComment == std::string::npos ? sLine : sLine.substr(0, nComment);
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
    EXPECT_TRUE(aFound.empty()) << "open these through platform/outside_file.h or the data file layer:\n"
                                << ::testing::PrintToString(aFound);
}
