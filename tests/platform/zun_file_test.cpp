/*
 * Exercises the data file object against a temporary data root: reading plain files, reading a
 * gzip twin (the same name plus .gz) while the compressed-data switch is on, and writing into the
 * user's cache folder. The fixture plants files directly on disk, opens them by data path, and
 * captures the debug output so that the reports can be compared. The switch and the output hook
 * are process-wide, so the fixture resets them around each of its tests. Path building and file
 * modes are tested on their own, and the cases that may exit or hang run in child processes.
 */
#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "support/gzip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using namespace FilesTest;

namespace
{
std::mutex g_CaptureLock;
std::string g_sCaptured;

// The hook is a plain function with no context argument, so the text collects in globals. It
// appends, so a test that needs the output of one step must clear the string first.
void CaptureDebugOutput(const char* p_szText)
{
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    g_sCaptured += p_szText;
}

// The folder scope is a member, so the data root exists before SetUp runs and outlives TearDown.
class ZunFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_sCaptured.clear();
        SetDebugOutputHook(CaptureDebugOutput);
        SetZunCompressedData(false);
    }
    void TearDown() override
    {
        SetZunCompressedData(false);
        SetDebugOutputHook(nullptr);
    }

    // Gives the real location on disk, for planting files without going through the file object
    // under test.
    std::string Data(const std::string& p_sName) const { return m_Scope.DataRoot() + "/" + p_sName; }

    // Reads the whole file in pieces of the given size; stops on a 0 read.
    static std::vector<uint8_t> ReadInPieces(CZunFile& p_File, size_t p_nPiece, size_t p_nLimit)
    {
        std::vector<uint8_t> aOut;
        std::vector<uint8_t> aPiece(p_nPiece);
        // Runs on while no more than the limit is held, so a reader that never reports its end
        // still stops and then shows up as a size mismatch. A caller passing the exact content
        // size also gets the final read that returns 0.
        while (aOut.size() <= p_nLimit)
        {
            size_t n = p_File.ReadBytes(aPiece.data(), p_nPiece);
            if (n == 0)
                break;
            aOut.insert(aOut.end(), aPiece.begin(), aPiece.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return aOut;
    }

    CFolderScope m_Scope;
};
} // namespace

TEST_F(ZunFileTest, GzipTwinReadsEqualWholeAndInPieces)
{
    // The twin and the plain file differ in length and content, so the size alone tells which one
    // was opened.
    const std::vector<uint8_t> aContent = MakeTestContent(150000);
    const std::vector<uint8_t> aOther = MakeTestContent(1000, 7);
    ASSERT_TRUE(WriteGzipFile(Data("Lvl/a.bin.gz"), aContent.data(), aContent.size()));
    ASSERT_TRUE(WriteBytesFile(Data("Lvl/a.bin"), aOther.data(), aOther.size()));

    // Switch off: the plain file only.
    {
        CZunFile File;
        ASSERT_TRUE(File.Open("Lvl/a.bin", e_ZunFileRead | e_ZunFileBinary, false));
        EXPECT_FALSE(File.IsCompressed());
        EXPECT_EQ(File.GetSize(), aOther.size());
    }

    SetZunCompressedData(true);
    // 0 stands for a single read of the whole content. 7 and 4096 do not divide 150000, so the
    // last piece is short (4 and 2544 bytes).
    for (size_t nPiece : {size_t(0), size_t(1), size_t(7), size_t(4096)})
    {
        SCOPED_TRACE(nPiece);
        CZunFile File;
        ASSERT_TRUE(File.Open("Lvl/a.bin", e_ZunFileRead | e_ZunFileBinary, false));
        EXPECT_TRUE(File.IsCompressed());
        // The size is that of the unpacked content, so callers can size a buffer without knowing
        // about the twin.
        EXPECT_EQ(File.GetSize(), aContent.size());
        std::vector<uint8_t> aRead;
        if (nPiece == 0)
        {
            aRead.resize(aContent.size());
            EXPECT_EQ(File.ReadBytes(aRead.data(), aRead.size()), aContent.size());
        }
        else
            aRead = ReadInPieces(File, nPiece, aContent.size());
        EXPECT_TRUE(aRead == aContent);
        uint8_t nByte;
        EXPECT_EQ(File.ReadBytes(&nByte, 1), 0u);
    }
    // Reaching the end of an intact stream must not be reported as truncation or damage.
    EXPECT_EQ(g_sCaptured.find("Compressed file"), std::string::npos);
}

TEST_F(ZunFileTest, GzipTwinWholeItemsAndSeek)
{
    const std::vector<uint8_t> aContent = MakeTestContent(20000);
    ASSERT_TRUE(WriteGzipFile(Data("b.bin.gz"), aContent.data(), aContent.size()));
    SetZunCompressedData(true);
    CZunFile File;
    ASSERT_TRUE(File.Open("b.bin", e_ZunFileRead | e_ZunFileBinary, false));

    uint32_t aItems[3];
    // Read takes a count and then an item size and returns whole items: 3 items of 4 bytes move
    // the position to 12.
    EXPECT_EQ(File.Read(aItems, 3, 4), 3u);
    EXPECT_EQ(std::memcmp(aItems, aContent.data(), 12), 0);

    struct SCase
    {
        long m_nOffset;
        int m_nOrigin;
        size_t m_nExpected;
    };
    // The rows depend on their order. The second seeks to 10 and reads 4 bytes, so the third
    // starts at 14 and lands on 114. The end is that of the unpacked content: 20000 - 8 = 19992.
    // Going from 5000 back to 10 also covers a backward seek.
    const SCase aCases[] = {
        {5000, SEEK_SET, 5000}, {10, SEEK_SET, 10}, {100, SEEK_CUR, 114}, {-8, SEEK_END, 19992}};
    for (const SCase& Case : aCases)
    {
        ASSERT_EQ(File.Seek(Case.m_nOffset, Case.m_nOrigin), 0);
        uint8_t aBytes[4];
        ASSERT_EQ(File.ReadBytes(aBytes, 4), 4u);
        EXPECT_EQ(std::memcmp(aBytes, aContent.data() + Case.m_nExpected, 4), 0) << Case.m_nExpected;
    }
    // A target before the start is refused rather than clamped to 0.
    EXPECT_EQ(File.Seek(-1, SEEK_SET), -1);
}

TEST_F(ZunFileTest, DamagedGzipTwinIsReportedNotCrashing)
{
    const std::vector<uint8_t> aContent = MakeTestContent(60000);
    const std::vector<uint8_t> aGood = GzipBytes(aContent.data(), aContent.size());
    ASSERT_GT(aGood.size(), 100u);

    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        const char* m_szReport;
    };
    std::vector<SCase> aCases;
    // Cuts the stream in the middle of the compressed data.
    aCases.push_back(
        {"half", std::vector<uint8_t>(aGood.begin(), aGood.begin() + aGood.size() / 2), "truncated"});
    // Ten bytes are the fixed gzip header, so nothing of the compressed data follows.
    aCases.push_back({"header", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 10), "truncated"});
    // The last 8 bytes are the CRC and the length. Without them all compressed data is there, yet
    // the file must count as truncated and must not deliver its full content.
    aCases.push_back({"no trailer", std::vector<uint8_t>(aGood.begin(), aGood.end() - 8), "truncated"});
    std::vector<uint8_t> aCorrupt = aGood;
    for (size_t i = aCorrupt.size() / 3; i < aCorrupt.size() / 3 + 16; ++i)
        aCorrupt[i] ^= 0x5A;
    aCases.push_back({"corrupt", aCorrupt, "damaged"});
    std::vector<uint8_t> aBadCrc = aGood;
    // The CRC takes the first 4 of the last 8 bytes, so this flips a byte of the checksum and
    // leaves the data intact.
    aBadCrc[aBadCrc.size() - 6] ^= 0xFF;
    aCases.push_back({"crc", aBadCrc, "damaged"});
    const char kText[] = "this is not gzip at all";
    aCases.push_back({"plain", std::vector<uint8_t>(kText, kText + sizeof(kText)), "damaged"});

    SetZunCompressedData(true);
    for (const SCase& Case : aCases)
    {
        SCOPED_TRACE(Case.m_szName);
        // Every case reuses the same file name, so an earlier report would otherwise satisfy the
        // check below.
        g_sCaptured.clear();
        ASSERT_TRUE(WriteBytesFile(Data("c.bin.gz"), Case.m_aBytes.data(), Case.m_aBytes.size()));
        CZunFile File;
        // Opening succeeds even for a damaged twin; the trouble comes out while reading.
        ASSERT_TRUE(File.Open("c.bin", e_ZunFileRead | e_ZunFileBinary, false));
        std::vector<uint8_t> aRead = ReadInPieces(File, 4096, aContent.size());
        // A cut stream gives a true prefix; damaged data may decode to garbage
        // before the damage is found.
        if (std::string(Case.m_szReport) == "truncated")
        {
            ASSERT_LT(aRead.size(), aContent.size());
            EXPECT_TRUE(std::equal(aRead.begin(), aRead.end(), aContent.begin()));
        }
        uint8_t nByte;
        // After a failure the object must keep returning 0, or a caller that loops until 0 would
        // get bytes from beyond the break.
        EXPECT_EQ(File.ReadBytes(&nByte, 1), 0u);
        EXPECT_NE(
            g_sCaptured.find(std::string("Compressed file ") + File.GetPath() + " is " + Case.m_szReport),
            std::string::npos)
            << g_sCaptured;
    }
}

TEST_F(ZunFileTest, PlainFileRules)
{
    const char kTen[] = "0123456789";
    ASSERT_TRUE(WriteBytesFile(Data("ten.bin"), kTen, 10));

    uint32_t aItems[3];
    CZunFile File;
    ASSERT_TRUE(File.Open("ten.bin", e_ZunFileRead | e_ZunFileBinary, false));
    // Ten bytes hold two whole 4-byte items; the 2 bytes left over are not counted.
    EXPECT_EQ(File.Read(aItems, 3, 4), 2u);
    // The same object is opened again below, so Close must leave it ready for another file.
    File.Close();
    EXPECT_FALSE(File.IsOpen());

    // Switch on, no twin: the plain file, also through a trailing separator.
    SetZunCompressedData(true);
    ASSERT_TRUE(File.Open("ten.bin/", e_ZunFileRead | e_ZunFileBinary, false));
    EXPECT_EQ(File.GetSize(), 10u);
    File.Close();
    EXPECT_TRUE(ZunFileExists("ten.bin"));
    EXPECT_FALSE(ZunFileExists("eleven.bin"));

    // A missing file: false, closed, reported.
    g_sCaptured.clear();
    EXPECT_FALSE(File.Open("missing.bin", e_ZunFileRead | e_ZunFileBinary, false));
    EXPECT_FALSE(File.IsOpen());
    // The report gives the full path under the data root, not the name that was passed in.
    EXPECT_NE(g_sCaptured.find("Can't open file " + m_Scope.DataRoot() + "/missing.bin\n"),
              std::string::npos);
}

// The open for a file that may be missing finds what Open finds (the plain
// file, its twin while the switch is on) and says nothing about what it
// cannot open.
TEST_F(ZunFileTest, OpenIfPresentIsOpenWithoutTheReport)
{
    const char kTen[] = "0123456789";
    ASSERT_TRUE(WriteBytesFile(Data("ten.bin"), kTen, 10));
    ASSERT_TRUE(WriteGzipFile(Data("zipped.bin.gz"), kTen, 10));
    ASSERT_EQ(::mkdir(Data("folder.bin").c_str(), 0755), 0);
    // Longer than the longest path BuildDataPath accepts, 1023 characters.
    const std::string sLong(1500, 'n');
    struct SCase
    {
        const char* m_szPath;
        bool m_bSwitch;
        bool m_bOpens;
        bool m_bCompressed;
    };
    // "zipped.bin" exists only as a twin, so it opens with the switch on and is missing with it
    // off. A folder exists on disk but must not open as a file.
    const SCase aCases[] = {
        {"ten.bin", false, true, false},      {"ten.bin", true, true, false},
        {"zipped.bin", true, true, true},     {"zipped.bin", false, false, false},
        {"missing.bin", false, false, false}, {"missing.bin", true, false, false},
        {"folder.bin", false, false, false},  {sLong.c_str(), false, false, false},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(std::string(c.m_szPath).substr(0, 40) + (c.m_bSwitch ? " (switch on)" : ""));
        SetZunCompressedData(c.m_bSwitch);
        g_sCaptured.clear();
        CZunFile File;
        EXPECT_EQ(File.OpenIfPresent(c.m_szPath, e_ZunFileRead | e_ZunFileBinary), c.m_bOpens);
        EXPECT_EQ(File.IsOpen(), c.m_bOpens);
        // Checked before Open runs on the same path, so the report found further down can only
        // come from Open.
        EXPECT_EQ(g_sCaptured, "");
        if (c.m_bOpens)
        {
            EXPECT_EQ(File.IsCompressed(), c.m_bCompressed);
            // Pieces of 4 over ten bytes come back as 4, 4 and 2.
            EXPECT_EQ(ReadInPieces(File, 4, 100), std::vector<uint8_t>(kTen, kTen + 10));
        }
        // Open agrees on what opens, and reports what does not.
        CZunFile Other;
        EXPECT_EQ(Other.Open(c.m_szPath, e_ZunFileRead | e_ZunFileBinary, false), c.m_bOpens);
        EXPECT_EQ(g_sCaptured.find("Can't open file") != std::string::npos, !c.m_bOpens);
    }
}

// The whole-file read of a plain file gives the bytes the file object reads
// to its end, at sizes around the read sizes the readers use, and under a
// name in another case; with the compressed-data switch on, or nothing it
// could open, it gives false, says nothing and leaves the output as it was.
TEST_F(ZunFileTest, WholePlainReadsGiveTheFileObjectsBytes)
{
    for (size_t nSize : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(65536),
                         size_t(65537), size_t(262144), size_t(262145), size_t(600000)})
    {
        SCOPED_TRACE(nSize);
        const std::vector<uint8_t> aContent = MakeTestContent(nSize, uint32_t(nSize) + 3);
        ASSERT_TRUE(WriteBytesFile(Data("Lvl/Plain.BIN"), aContent.data(), aContent.size()));
        CZunFile File;
        ASSERT_TRUE(File.Open("Lvl/Plain.BIN", e_ZunFileRead | e_ZunFileBinary, false));
        const std::vector<uint8_t> aObject = ReadInPieces(File, 65536, SIZE_MAX);
        ASSERT_EQ(aObject, aContent);
        // The second name differs only in case, and both must reach the same file even where the
        // file system tells case apart.
        for (const char* szName : {"Lvl/Plain.BIN", "lvl/plain.bin"})
        {
            // Starts with two bytes in it to show that a successful read replaces the content and
            // does not append; for size 0 the result must be empty.
            std::vector<uint8_t> aRead = {7, 7};
            ASSERT_TRUE(ReadWholePlainZunFile(szName, aRead)) << szName;
            EXPECT_TRUE(aRead == aObject) << szName << " " << aRead.size();
        }
        // A descriptor read asked for more than the file holds gives what it holds.
        uint64_t nStated = 0;
        // Returns a raw descriptor that the caller has to close, and gives the file's size through
        // the second argument.
        const int nFd = OpenPlainZunFileForRead("Lvl/Plain.BIN", nStated);
        ASSERT_GE(nFd, 0);
        EXPECT_EQ(nStated, nSize);
        // Asks for 100 bytes more than exist, so the return value and not the buffer size tells
        // how much is valid.
        std::vector<uint8_t> aSome(nSize + 100, 0);
        EXPECT_EQ(ReadZunDescriptor(nFd, aSome.data(), aSome.size()), nSize);
        EXPECT_TRUE(std::equal(aContent.begin(), aContent.end(), aSome.begin()));
        ::close(nFd);
    }
    ASSERT_TRUE(WriteGzipFile(Data("zipped.bin.gz"), "0123456789", 10));
    ASSERT_EQ(::mkdir(Data("folder.bin").c_str(), 0755), 0);
    const std::string sLong(1500, 'n');
    // The first row names a readable plain file that is refused only because the switch is on,
    // since a twin might then take its place. The others run with the switch off and have nothing
    // to open.
    const std::pair<const char*, bool> aRefused[] = {
        {"Lvl/Plain.BIN", true}, {"zipped.bin", false}, {"missing.bin", false},
        {"folder.bin", false},   {sLong.c_str(), false}, {nullptr, false},
    };
    for (const auto& [szPath, bSwitch] : aRefused)
    {
        // A std::string must not be built from a null pointer, so the null row gets its own label.
        SCOPED_TRACE(szPath ? std::string(szPath).substr(0, 40) : std::string("(null)"));
        SetZunCompressedData(bSwitch);
        g_sCaptured.clear();
        std::vector<uint8_t> aRead = {7, 7};
        EXPECT_FALSE(ReadWholePlainZunFile(szPath, aRead));
        // A caller may rely on its buffer being untouched after false, for instance to try another
        // way of reading.
        EXPECT_EQ(aRead, std::vector<uint8_t>({7, 7}));
        EXPECT_EQ(g_sCaptured, "");
    }
}

TEST_F(ZunFileTest, WritesNeverUseTwinsAndNeverTouchTheDataRoot)
{
    SetZunCompressedData(true);
    const char kText[] = "saved";
    {
        // The inner block destroys the writer before the file is read back, so buffered bytes have
        // reached the disk by then.
        CZunFile File;
        ASSERT_TRUE(File.Open("Saves/w.bin", e_ZunFileWrite | e_ZunFileBinary, false));
        EXPECT_FALSE(File.IsCompressed());
        // Counts items of one byte, so the result is 5 and not 1.
        EXPECT_EQ(File.Write(kText, 5, 1), 5u);
    }
    // A relative data path opened for writing lands in the cache folder under the same relative
    // name.
    EXPECT_EQ(ReadTextFile(GetUserFolder(e_UserFolderCache) + "/Saves/w.bin"), "saved");
    EXPECT_TRUE(ReadBytesFile(Data("Saves/w.bin")).empty());
    EXPECT_TRUE(ReadBytesFile(Data("Saves/w.bin.gz")).empty());

    // Read back through the same data path.
    CZunFile File;
    // Reading finds the file in the user folder although the data root has none, and both the
    // leading slash and the different case are accepted.
    ASSERT_TRUE(File.Open("/Saves/W.BIN", e_ZunFileRead | e_ZunFileBinary, false));
    // Six zeroed bytes leave a terminator after the five that are read.
    char szBack[6] = {};
    EXPECT_EQ(File.ReadBytes(szBack, 5), 5u);
    EXPECT_STREQ(szBack, "saved");
}

TEST_F(ZunFileTest, IgnoreRootTakesThePathAsGiven)
{
    // Lies in the scope's temporary folder but not under the data root, so only the untouched path
    // can reach it.
    std::string sPath = m_Scope.Folder().Make("outside/x.txt");
    ASSERT_TRUE(WriteBytesFile(sPath, "x", 1));
    CZunFile File;
    EXPECT_FALSE(File.Open(sPath.c_str(), e_ZunFileRead, false)); // a data path: under the root
    // Must be set before Open, which is where the path is resolved; the earlier failed open leaves
    // the object usable.
    File.SetIgnoreRoot(true);
    EXPECT_TRUE(File.Open(sPath.c_str(), e_ZunFileRead, false));
}

TEST(ZunFilePaths, BuildDataPathFoldsSeparatorsAndRefusesOverLongPaths)
{
    struct SCase
    {
        std::string m_sPath;
        const char* m_szRoot;
        bool m_bOk;
        std::string m_sExpected;
    };
    // Runs of either separator fold into one slash. With a root the path's leading separator is
    // dropped, without one it stays as a single slash, and a null root acts like an empty one. The
    // longest result is 1023 characters plus the terminator, so 1020 characters behind "root/"
    // (1025) are refused.
    const SCase aCases[] = {
        {"a//b\\\\c", "", true, "a/b/c"},
        {"a//b\\\\c", nullptr, true, "a/b/c"},
        {"/x.bin", "root\\", true, "root/x.bin"},
        {"\\\\Layer1\\Logo.rck", nullptr, true, "/Layer1/Logo.rck"},
        {std::string(1023, 'a'), nullptr, true, std::string(1023, 'a')},
        {std::string(1024, 'a'), nullptr, false, ""},
        {std::string(1020, 'a'), "root/", false, ""},
    };
    for (const SCase& Case : aCases)
    {
        char szOut[kZunPathCapacity];
        EXPECT_EQ(BuildDataPath(szOut, Case.m_sPath.c_str(), Case.m_szRoot), Case.m_bOk) << Case.m_sPath;
        // A refused path leaves an empty string, so the buffer is terminated in either case.
        EXPECT_EQ(szOut, Case.m_sExpected);
    }

    struct SMode
    {
        uint32_t m_nFlags;
        const char* m_szMode;
    };
    // The rows show the bits: 1 reads, 2 writes, 4 is binary and 8 is text. 5 is 4 + 1, hence
    // "rb", and 10 is 8 + 2, hence "wt". With neither 4 nor 8 set, as in the last row, the mode is
    // binary.
    for (const SMode& Mode :
         {SMode{5, "rb"}, SMode{6, "wb"}, SMode{10, "wt"}, SMode{9, "rt"}, SMode{1, "rb"}})
    {
        // Room for two letters and the terminator.
        char szMode[3];
        BuildZunFileMode(Mode.m_nFlags, szMode);
        EXPECT_STREQ(szMode, Mode.m_szMode) << Mode.m_nFlags;
    }
}

TEST_F(ZunFileTest, OverLongPathFailsTheOpenWithTheUsualReport)
{
    std::string sLong(1500, 'n');
    CZunFile File;
    EXPECT_FALSE(File.Open(sLong.c_str(), e_ZunFileRead | e_ZunFileBinary, false));
    EXPECT_FALSE(File.IsOpen());
    // The over-long path is reported whole and as it was passed, without the data root in front,
    // because no full path could be built.
    EXPECT_NE(g_sCaptured.find("Can't open file " + sLong), std::string::npos);
}

TEST(ZunFileDeathTest, FatalOpenExitsWithCodeOne)
{
    // The threadsafe style starts the test program anew for the child instead of only forking,
    // which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CFolderScope Scope;
    // The last argument of Open makes a failure fatal, so the process ends inside the call with
    // code 1. The pattern is matched against the child's error output.
    EXPECT_EXIT(
        {
            CZunFile File;
            File.Open("no/such/file.cfg", e_ZunFileRead | e_ZunFileBinary, true);
        },
        ::testing::ExitedWithCode(1), "Can't open file .*no/such/file.cfg");
}

// Opening a FIFO normally blocks until the other end is opened, so each open has to refuse it
// without waiting. The child counts the opens that succeed and exits with 7 only if there were
// none; 7 cannot be confused with the code 1 of a fatal open.
TEST(ZunFileDeathTest, NonRegularFilesAreRefusedPromptly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CFolderScope Scope;
    const std::string sFifo = Scope.DataRoot() + "/pipe.dat";
    ASSERT_EQ(::mkfifo(sFifo.c_str(), 0600), 0);
    // Writes go to the cache folder, so this FIFO sits exactly where the write of "general.cfg"
    // would land.
    const std::string sUserFifo = GetUserFolder(e_UserFolderCache) + "/general.cfg";
    // The folder must exist before mkfifo can create an entry in it.
    ASSERT_TRUE(EnsureUserFolder(e_UserFolderCache));
    ASSERT_EQ(::mkfifo(sUserFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((Scope.DataRoot() + "/folder.dat").c_str(), 0700), 0);
    // A hang ends the child with SIGALRM instead of the expected code.
    EXPECT_EXIT(
        {
            ::alarm(5);
            CZunFile File;
            int nOpened = 0;
            nOpened += File.Open("pipe.dat", e_ZunFileRead | e_ZunFileBinary, false) ? 1 : 0;
            nOpened += File.Open("folder.dat", e_ZunFileRead | e_ZunFileBinary, false) ? 1 : 0;
            nOpened += File.Open("general.cfg", e_ZunFileWrite | e_ZunFileBinary, false) ? 1 : 0;
            File.SetIgnoreRoot(true);
            nOpened += File.Open(sUserFifo.c_str(), e_ZunFileRead | e_ZunFileBinary, false) ? 1 : 0;
            nOpened += ZunFileExists("pipe.dat") ? 1 : 0;
            std::_Exit(nOpened == 0 ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    // The FIFO is still a FIFO (not replaced by a regular file).
    struct stat St{};
    // Looks at the file from the parent after the child has ended, to show that the refused write
    // left the entry in place.
    ASSERT_EQ(::stat(sUserFifo.c_str(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));
}
