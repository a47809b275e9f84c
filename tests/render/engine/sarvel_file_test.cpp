/*
 * Exercises CFile on real files in a data folder that belongs to one test at a time. A test writes
 * known bytes below that folder, opens them by relative name and compares what comes back, how
 * many bytes are buffered and what was logged. Log text reaches the tests through a debug output
 * hook that appends to one shared string, so a test that checks a second message clears the string
 * first or searches inside it. The hook, the compressed data switch and the data working folder
 * are process-wide state: the fixture resets the first two around each test, and destroying a
 * CFile gives back the third.
 */
#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/engine/sarvel_file.h"
#include "support/gzip_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace FilesTest;
using SarvelEngine::CFile;

namespace
{
std::mutex g_CaptureLock;
std::string g_sCaptured;

void CaptureDebugOutput(const char* p_szText)
{
    // The lock keeps two appends from interleaving should the hook be called from several threads.
    std::lock_guard<std::mutex> Guard(g_CaptureLock);
    g_sCaptured += p_szText;
}

class SarvelFileTest : public ::testing::Test
{
  protected:
    // Clears the text before the hook goes in, so a test can compare the whole string with one
    // expected message. Compressed lookup starts switched off; a test that wants it turns it on
    // itself.
    void SetUp() override
    {
        g_sCaptured.clear();
        SetDebugOutputHook(CaptureDebugOutput);
        SetZunCompressedData(false);
    }
    // Runs even when an ASSERT leaves the test body early, so neither the switch nor the hook
    // leaks into the next test.
    void TearDown() override
    {
        SetZunCompressedData(false);
        SetDebugOutputHook(nullptr);
    }
    std::string Data(const std::string& p_sName) const { return m_Scope.DataRoot() + "/" + p_sName; }

    CFolderScope m_Scope;
};

// Collects the file by repeated reads until one returns 0. The limit is tested before a piece is
// added, so a reader that never reports its end still stops once more than p_nLimit bytes are
// held. p_pLast receives the count of the final read: 0 means the end was met, not the limit.
std::vector<uint8_t> ReadInPieces(CFile& p_File, size_t p_nPiece, size_t p_nLimit, size_t* p_pLast = nullptr)
{
    std::vector<uint8_t> aOut;
    std::vector<uint8_t> aPiece(p_nPiece);
    for (;;)
    {
        size_t n = p_File.Read(aPiece.data(), p_nPiece);
        if (p_pLast)
            *p_pLast = n;
        if (n == 0 || aOut.size() > p_nLimit)
            break;
        aOut.insert(aOut.end(), aPiece.begin(), aPiece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return aOut;
}
} // namespace

TEST_F(SarvelFileTest, BufferedReadsMatchOneWholeRead)
{
    const std::vector<uint8_t> aContent = MakeTestContent(100000);
    ASSERT_TRUE(WriteBytesFile(Data("m/file.bin"), aContent.data(), aContent.size()));

    // Sizes below, equal to and above the 65536-byte buffer. 1000 divides the content exactly, so
    // the end shows only as an extra read of 0; 70001 gives 70001, then 29999, then 0.
    for (size_t nPiece : {size_t(1000), size_t(1), size_t(65536), size_t(70001)})
    {
        CFile File("m/file.bin", 5, false);
        ASSERT_TRUE(File.IsOpen());
        EXPECT_EQ(File.GetSize(), aContent.size());
        // Starts at a value other than 0, so the check below proves that the last read reported
        // the end.
        size_t nLast = 99;
        EXPECT_TRUE(ReadInPieces(File, nPiece, aContent.size(), &nLast) == aContent) << nPiece;
        EXPECT_EQ(nLast, 0u);
    }

    CFile File("m/file.bin", 5, false);
    std::vector<uint8_t> aWhole(aContent.size());
    EXPECT_EQ(File.Read(aWhole.data(), aWhole.size()), aContent.size());
    EXPECT_TRUE(aWhole == aContent);
}

TEST_F(SarvelFileTest, LargeReadsGoStraightToTheStream)
{
    const std::vector<uint8_t> aContent = MakeTestContent(300000);
    ASSERT_TRUE(WriteBytesFile(Data("big.bin"), aContent.data(), aContent.size()));
    CFile File("big.bin", 5, false);
    std::vector<uint8_t> aRead(200000);
    EXPECT_EQ(File.Read(aRead.data(), 200000), 200000u);
    // A request larger than the buffer must leave nothing in it.
    EXPECT_EQ(File.GetBufferedCount(), 0u);
    EXPECT_TRUE(std::equal(aRead.begin(), aRead.end(), aContent.begin()));
    // After a small read the rest comes from the buffer and the stream.
    EXPECT_EQ(File.Read(aRead.data(), 10), 10u);
    EXPECT_EQ(File.GetBufferedCount(), 65536u - 10u);
    // 99990 bytes remain: 65526 from the buffer and 34464 from the stream. The request is for
    // more, so the count comes back short.
    EXPECT_EQ(File.ReadEx(aRead.data(), 200000, 0), 300000u - 200010u);
}

TEST_F(SarvelFileTest, ModesAndProbe)
{
    ASSERT_TRUE(WriteBytesFile(Data("mode.txt"), "abc", 3));
    struct SCase
    {
        uint32_t m_nFlags;
        const char* m_szMode;
        bool m_bProbe;
    };
    // In these cases 1 reads, 2 writes, 4 adds "b", 8 adds "t" and 16 probes. Reading and writing
    // together give "r" with a plus sign, not "w": 1 | 2 | 4 becomes "rb+".
    const SCase aCases[] = {{1 | 2 | 4, "rb+", false}, {2 | 8, "wt", false}, {16, "r", true},
                            {5, "rb", false},          {9, "rt", false},     {2, "w", false},
                            {1 | 2 | 8, "rt+", false}};
    for (const SCase& Case : aCases)
    {
        // Just enough for the longest mode, three characters and the terminator.
        char szMode[4];
        bool bProbe = false;
        SarvelEngine::BuildFileMode(Case.m_nFlags, szMode, &bProbe);
        EXPECT_STREQ(szMode, Case.m_szMode) << Case.m_nFlags;
        EXPECT_EQ(bProbe, Case.m_bProbe) << Case.m_nFlags;
    }

    // A probe opens the file and knows its size, but moves no bytes either way.
    CFile Probe("mode.txt", 16, false);
    EXPECT_TRUE(Probe.IsOpen());
    EXPECT_TRUE(Probe.IsProbe());
    char aBytes[4];
    EXPECT_EQ(Probe.Read(aBytes, 3), 0u);
    EXPECT_EQ(Probe.ReadLimited(aBytes, 3, 3), 0u);
    EXPECT_EQ(Probe.Write("x", 1), 0u);
    EXPECT_EQ(Probe.GetSize(), 3u);
}

TEST_F(SarvelFileTest, AFileOpenedToReadTakesNoWritesAndItsEndStays)
{
    ASSERT_TRUE(WriteBytesFile(Data("end.bin"), "abcdef", 6));
    CFile File("end.bin", 5, false);
    ASSERT_TRUE(File.IsOpen());
    EXPECT_EQ(File.Write("x", 1), 0u);
    // Printf reports failure as -1, where Write returns 0.
    EXPECT_EQ(File.Printf("%d", 1), -1);
    char aBytes[16] = {};
    EXPECT_EQ(File.Read(aBytes, sizeof(aBytes)), 6u);
    EXPECT_EQ(std::string(aBytes, 6), "abcdef");
    // Once the end was met, bytes added after it are not read (as a stream
    // reads); a new open reads them.
    ASSERT_TRUE(WriteBytesFile(Data("end.bin"), "abcdefgh", 8));
    EXPECT_EQ(File.Read(aBytes, sizeof(aBytes)), 0u);
    File.Close();
    EXPECT_FALSE(File.IsOpen());
    EXPECT_EQ(File.Read(aBytes, sizeof(aBytes)), 0u);
    ASSERT_TRUE(File.Open("end.bin", 5, false));
    EXPECT_EQ(File.GetSize(), 8u);
    EXPECT_EQ(File.Read(aBytes, sizeof(aBytes)), 8u);
    EXPECT_EQ(std::string(aBytes, 8), "abcdefgh");
}

TEST_F(SarvelFileTest, WritingPrintfAndTheCacheFolder)
{
    {
        // Opened for writing, a relative name lands below the user cache folder and not below the
        // data root. The inner block destroys the object before the file is read back.
        CFile File("out/level.log", 2, false);
        ASSERT_TRUE(File.IsOpen());
        EXPECT_EQ(File.Printf("Level Load %d, mission %d\n", 3, 4), 24);
        EXPECT_EQ(File.Write("!", 1), 1u);
    }
    EXPECT_EQ(ReadTextFile(GetUserFolder(e_UserFolderCache) + "/out/level.log"),
              "Level Load 3, mission 4\n!");
    EXPECT_TRUE(ReadBytesFile(Data("out/level.log")).empty());
}

TEST_F(SarvelFileTest, ChangeDirectoryLastsUntilTheObjectIsDestroyed)
{
    ASSERT_TRUE(WriteBytesFile(Data("dir/sub/file.txt"), "f", 1));
    ASSERT_TRUE(WriteBytesFile(Data("dir/sub/other.txt"), "o", 1));
    ASSERT_TRUE(WriteBytesFile(Data("top.txt"), "t", 1));
    {
        // The third argument moves the data working folder to the file's own folder, which is why
        // the bare name "other.txt" opens below. Close does not move it back; only the destructor
        // does.
        auto pFile = std::make_unique<CFile>("dir/sub/file.txt", 5, true);
        ASSERT_TRUE(pFile->IsOpen());
        EXPECT_EQ(GetDataWorkingFolder(), m_Scope.DataRoot() + "/dir/sub");
        CFile Other("other.txt", 5, false);
        EXPECT_TRUE(Other.IsOpen());
        pFile->Close();
        EXPECT_EQ(GetDataWorkingFolder(), m_Scope.DataRoot() + "/dir/sub");
    }
    EXPECT_EQ(GetDataWorkingFolder(), m_Scope.DataRoot());
    {
        CFile File("top.txt", 5, true);
        EXPECT_TRUE(File.IsOpen());
        EXPECT_EQ(GetDataWorkingFolder(), m_Scope.DataRoot());
    }
}

TEST_F(SarvelFileTest, FailuresAreReported)
{
    CFile File;
    // A null name fails without a message, unlike a missing file.
    EXPECT_FALSE(File.Open(nullptr, 5, false));
    EXPECT_FALSE(File.IsOpen());
    EXPECT_EQ(g_sCaptured, "");

    EXPECT_FALSE(File.Open("nothing.bin", 5, false));
    EXPECT_EQ(g_sCaptured, "File " + m_Scope.DataRoot() + "/nothing.bin not found in FileANSI\n");
    char aBytes[4];
    EXPECT_EQ(File.Read(aBytes, 4), 0u);
    EXPECT_EQ(File.GetSize(), 0u);

    // An over-long joined path is refused, never cut.
    g_sCaptured.clear();
    std::string sLong(2000, 'q');
    EXPECT_FALSE(File.Open(sLong.c_str(), 5, false));
    EXPECT_NE(g_sCaptured.find("File " + sLong + " not found in FileANSI"), std::string::npos);
    char szOut[SarvelEngine::kFilePathCapacity];
    EXPECT_FALSE(SarvelEngine::JoinPathNormalized(szOut, sLong.c_str(), nullptr));
    EXPECT_TRUE(SarvelEngine::JoinPathNormalized(szOut, "", ""));
    EXPECT_STREQ(szOut, "");
    // Backslashes become slashes and runs of separators shrink to one, also where base and name
    // meet.
    EXPECT_TRUE(SarvelEngine::JoinPathNormalized(szOut, "b\\\\c", "a//"));
    EXPECT_STREQ(szOut, "a/b/c");
    // Without a base, the join writes what the data path builder writes, the
    // length limit included.
    for (const std::string& sPath : {std::string("/a/b.msh"), std::string("a//b"), std::string("//a"),
                                     std::string("a\\b"), std::string("a/"), std::string("/"), std::string(""),
                                     std::string(1023, 'a'), std::string(1024, 'a'), "/" + std::string(1023, 'a')})
        for (const char* szBase : {static_cast<const char*>(nullptr), ""})
        {
            // The buffers start with different text, so they can match only if both functions
            // write their output, even when they refuse a path.
            char szJoined[SarvelEngine::kFilePathCapacity] = "x", szBuilt[kZunPathCapacity] = "y";
            EXPECT_EQ(SarvelEngine::JoinPathNormalized(szJoined, sPath.c_str(), szBase),
                      BuildDataPath(szBuilt, sPath.c_str(), szBase))
                << sPath;
            EXPECT_STREQ(szJoined, szBuilt) << sPath;
        }
}

// Loaders that try several folders open the first file there in one go: a
// miss says nothing, names still match whatever their case, and a plain
// open's miss still names the path the search settled on.
TEST_F(SarvelFileTest, OpenIfPresentIsQuietAndNamesMatchWithoutCase)
{
    ASSERT_TRUE(WriteBytesFile(Data("Dir/Mixed.BIN"), "abc", 3));
    CFile File;
    EXPECT_FALSE(File.OpenIfPresent("Dir/none.bin", 5, false));
    EXPECT_FALSE(File.OpenIfPresent("Dir", 5, false));
    EXPECT_FALSE(File.IsOpen());
    EXPECT_EQ(g_sCaptured, "");
    for (const char* szName : {"Dir/Mixed.BIN", "dir/mixed.bin", "DIR/MIXED.bin"})
    {
        ASSERT_TRUE(File.OpenIfPresent(szName, 5, false)) << szName;
        // The path reported is the spelling on disk, not the one asked for.
        EXPECT_EQ(File.GetPath(), Data("Dir/Mixed.BIN")) << szName;
        EXPECT_EQ(File.GetSize(), 3u);
        // Zeroed and one byte longer than the file, so the three bytes read end in a terminator.
        char aBytes[4] = {};
        EXPECT_EQ(File.Read(aBytes, 4), 3u);
        EXPECT_STREQ(aBytes, "abc");
        File.Close();
    }
    EXPECT_FALSE(File.Open("dir/none.bin", 5, false));
    // The existing folder takes its spelling from disk, "dir" becoming "Dir", while the missing
    // name stays as it was asked for.
    EXPECT_EQ(g_sCaptured, "File " + Data("Dir/none.bin") + " not found in FileANSI\n");
    // A miss leaves no path behind, quiet or reported.
    EXPECT_EQ(File.GetPath(), "");
    EXPECT_FALSE(File.OpenIfPresent("Dir/none.bin", 5, false));
    EXPECT_EQ(File.GetPath(), "");
    EXPECT_TRUE(SarvelEngine::FileExists("dir/MIXED.BIN"));
    EXPECT_FALSE(SarvelEngine::FileExists("dir"));
}

TEST_F(SarvelFileTest, GzipTwinInPiecesAndDamage)
{
    const std::vector<uint8_t> aContent = MakeTestContent(140000);
    const std::vector<uint8_t> aGz = GzipBytes(aContent.data(), aContent.size());
    ASSERT_TRUE(WriteBytesFile(Data("Vars.dat.gz"), aGz.data(), aGz.size()));
    // The .gz twin stands in for the plain name only while the switch is on.
    EXPECT_FALSE(SarvelEngine::FileExists("Vars.dat"));
    SetZunCompressedData(true);
    EXPECT_TRUE(SarvelEngine::FileExists("Vars.dat"));
    {
        // A probe finds the twin like any reading open, and still reads nothing.
        CFile Probe("Vars.dat", 16, false);
        ASSERT_TRUE(Probe.IsOpen());
        // The size is that of the unpacked content, not of the .gz file.
        EXPECT_EQ(Probe.GetSize(), aContent.size());
        char aBytes[4];
        EXPECT_EQ(Probe.Read(aBytes, 4), 0u);
        EXPECT_EQ(Probe.ReadLimited(aBytes, 4, 4), 0u);
    }

    for (size_t nPiece : {size_t(1), size_t(7), size_t(4096), size_t(140000)})
    {
        CFile File("Vars.dat", 9, false);
        ASSERT_TRUE(File.IsCompressed());
        EXPECT_EQ(File.GetSize(), aContent.size());
        EXPECT_TRUE(ReadInPieces(File, nPiece, aContent.size()) == aContent) << nPiece;
    }

    // Half of the gzip stream: reading must yield a correct but shorter start of the content, then
    // end with 0 and a logged message.
    std::vector<uint8_t> aCut(aGz.begin(), aGz.begin() + static_cast<std::ptrdiff_t>(aGz.size() / 2));
    ASSERT_TRUE(WriteBytesFile(Data("Cut.dat.gz"), aCut.data(), aCut.size()));
    CFile File("Cut.dat", 5, false);
    std::vector<uint8_t> aRead = ReadInPieces(File, 4096, aContent.size());
    EXPECT_LT(aRead.size(), aContent.size());
    EXPECT_TRUE(std::equal(aRead.begin(), aRead.end(), aContent.begin()));
    EXPECT_NE(g_sCaptured.find("Compressed file " + File.GetPath() + " is truncated"), std::string::npos);
}
