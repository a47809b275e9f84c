// The whole-file writer clears what killed writes of the same file left.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/whole_file.h"
#include "support/app_process.h"

namespace
{
// A file of the given age in seconds.
void MakeFile(const std::string& p_sPath, time_t p_nAge)
{
    ASSERT_TRUE(AppTest::WriteBinaryFile(p_sPath, std::vector<unsigned char>(1000, 'x')));
    const timespec aTimes[2] = {{std::time(nullptr) - p_nAge, 0}, {std::time(nullptr) - p_nAge, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p_sPath.c_str(), aTimes, 0), 0);
}

bool Exists(const std::string& p_sPath)
{
    struct stat sInfo{};
    return ::lstat(p_sPath.c_str(), &sInfo) == 0;
}
} // namespace

TEST(WholeFile, AWriteRemovesTheOldTemporariesOfItsOwnFileOnly)
{
    AppTest::CTempFolder Temp;
    const std::string sPath = Temp.File("Checkpoint.sav");
    // Left by killed writes of this file, two minutes ago.
    MakeFile(sPath + ".a1B2c3", 120);
    MakeFile(sPath + ".ZZZZZZ", 3600);
    // Kept: a write that may still run, other files, other names.
    MakeFile(sPath + ".q9W8e7", 5);
    MakeFile(Temp.File("Other.sav.a1B2c3"), 120);
    MakeFile(sPath + ".a1B2c", 120);
    MakeFile(sPath + ".a1B2c34", 120);
    MakeFile(sPath + ".a1-2c3", 120);
    MakeFile(Temp.File("Target"), 120);
    ASSERT_EQ(::symlink(Temp.File("Target").c_str(), (sPath + ".L1nk00").c_str()), 0);

    const std::vector<unsigned char> aBytes = {1, 2, 3, 4};
    ASSERT_TRUE(WriteWholeFile(sPath.c_str(), aBytes.data(), aBytes.size()));
    std::vector<uint8_t> aRead;
    ASSERT_TRUE(ReadWholeFile(sPath.c_str(), aRead, 100));
    EXPECT_EQ(aRead, std::vector<uint8_t>(aBytes.begin(), aBytes.end()));

    EXPECT_FALSE(Exists(sPath + ".a1B2c3"));
    EXPECT_FALSE(Exists(sPath + ".ZZZZZZ"));
    for (const std::string& sKept : {sPath + ".q9W8e7", Temp.File("Other.sav.a1B2c3"), sPath + ".a1B2c",
                                     sPath + ".a1B2c34", sPath + ".a1-2c3", sPath + ".L1nk00", Temp.File("Target")})
        EXPECT_TRUE(Exists(sKept)) << sKept;
}
