// The texture bundle and replay readers against the writers of tests/support.
#include <gtest/gtest.h>

#include <cstring>

#include "app/level_files.h"
#include "support/level_file_writer.h"

namespace
{
std::vector<SBundleEntrySource> ThreeTextures()
{
    return {{"Textures\\Wall.dds", {1, 2, 3, 4, 5}},
            {"Levels/Sample/Door.dds", {}},
            {"Plain.dds", std::vector<uint8_t>(300, 9)}};
}
} // namespace

TEST(TextureBundle, EntriesReadBackWithTheirNamesAndData)
{
    const std::vector<uint8_t> ab = WriteTextureBundleFile(ThreeTextures());
    std::vector<SBundleTexture> a;
    std::string sWhy;
    ASSERT_TRUE(ReadTextureBundle(ab.data(), ab.size(), a, sWhy)) << sWhy;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].m_sName, "Wall.dds");
    EXPECT_EQ(a[1].m_sName, "Door.dds");
    EXPECT_EQ(a[2].m_sName, "Plain.dds");
    EXPECT_EQ(a[0].m_nOffset, 8 + 3 * 1028u);
    EXPECT_EQ(a[1].m_nSize, 0u);
    EXPECT_EQ(a[2].m_nOffset, 8 + 3 * 1028u + 5);
    EXPECT_EQ(0, std::memcmp(ab.data() + a[2].m_nOffset, ThreeTextures()[2].m_aData.data(), 300));
    // An empty bundle holds nothing and is not an error.
    const std::vector<uint8_t> abEmpty = WriteTextureBundleFile({});
    EXPECT_TRUE(ReadTextureBundle(abEmpty.data(), abEmpty.size(), a, sWhy));
    EXPECT_TRUE(a.empty());
}

TEST(TextureBundle, DamagedBundlesAreRefusedKeepingTheEntriesBeforeTheFault)
{
    const std::vector<uint8_t> ab = WriteTextureBundleFile(ThreeTextures());
    std::vector<SBundleTexture> a;
    std::string sWhy;
    // Cut inside the last entry's data: the first two are kept.
    ASSERT_FALSE(ReadTextureBundle(ab.data(), ab.size() - 1, a, sWhy));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_NE(sWhy.find("entry 2"), std::string::npos) << sWhy;
    // A count whose table passes the end, and a huge count (no allocation from it).
    for (uint32_t nCount : {4u, 0xFFFFFFFFu})
    {
        std::vector<uint8_t> abBad = ab;
        std::memcpy(abBad.data() + 4, &nCount, 4);
        EXPECT_FALSE(ReadTextureBundle(abBad.data(), abBad.size(), a, sWhy)) << nCount;
        EXPECT_TRUE(a.empty());
    }
    // A size past the end.
    std::vector<uint8_t> abSize = ab;
    const uint32_t nHuge = 0xFFFFFFF0u;
    std::memcpy(abSize.data() + 8 + 1024, &nHuge, 4);
    EXPECT_FALSE(ReadTextureBundle(abSize.data(), abSize.size(), a, sWhy));
    EXPECT_TRUE(a.empty());
    // Header cut short.
    EXPECT_FALSE(ReadTextureBundle(ab.data(), 7, a, sWhy));
}

TEST(TextureBundle, AnUnterminatedPathIsCutInsideItsField)
{
    const std::vector<uint8_t> ab = WriteTextureBundleFile({{std::string(1024, 'x'), {7}}});
    std::vector<SBundleTexture> a;
    std::string sWhy;
    ASSERT_TRUE(ReadTextureBundle(ab.data(), ab.size(), a, sWhy)) << sWhy;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_sName.size(), 1023u);
    EXPECT_EQ(a[0].m_nSize, 1u);
}

TEST(ReplayFile, RecordsRoundTripAndZeroRecordsPlayNothing)
{
    for (uint32_t nCount : {0u, 1u, 37u, kReplayMaxRecords})
    {
        const std::vector<uint8_t> aRecords = MakeReplayRecords(nCount);
        const std::vector<uint8_t> ab = MakeReplayFile(aRecords.data(), nCount);
        EXPECT_EQ(ab, WriteReplayFileBytes(nCount, aRecords));
        std::vector<uint8_t> aBack;
        uint32_t nBack = 99;
        std::string sWhy;
        ASSERT_TRUE(ReadReplayFile(ab.data(), ab.size(), aBack, nBack, sWhy)) << sWhy;
        EXPECT_EQ(nBack, nCount);
        EXPECT_EQ(aBack, aRecords);
    }
}

TEST(ReplayFile, CountsAboveTheLimitOrPastTheFileKeepWhatIsWhole)
{
    struct SCase
    {
        uint32_t m_nStored;
        uint32_t m_nWritten;
        uint32_t m_nWant;
    };
    const SCase aCases[] = {
        {kReplayMaxRecords + 1, kReplayMaxRecords + 1, kReplayMaxRecords}, // clamped to the limit
        {0xFFFFFFFFu, 3, 3},                                               // a lying count
        {10, 4, 4},                                                        // cut short
    };
    for (const SCase& c : aCases)
    {
        const std::vector<uint8_t> aRecords = MakeReplayRecords(c.m_nWritten);
        std::vector<uint8_t> ab = WriteReplayFileBytes(c.m_nStored, aRecords);
        ab.push_back(0xAB); // a partial record is never taken
        std::vector<uint8_t> aBack;
        uint32_t nBack = 0;
        std::string sWhy;
        EXPECT_FALSE(ReadReplayFile(ab.data(), ab.size(), aBack, nBack, sWhy)) << c.m_nStored;
        EXPECT_EQ(nBack, c.m_nWant) << c.m_nStored;
        EXPECT_EQ(aBack.size(), size_t(c.m_nWant) * kReplayRecordSize);
        EXPECT_FALSE(sWhy.empty());
    }
    std::vector<uint8_t> aBack;
    uint32_t nBack = 0;
    std::string sWhy;
    const uint8_t abShort[3] = {1, 0, 0};
    EXPECT_FALSE(ReadReplayFile(abShort, sizeof(abShort), aBack, nBack, sWhy));
    EXPECT_EQ(nBack, 0u);
    // The writer never writes more than the limit.
    const std::vector<uint8_t> aMany = MakeReplayRecords(kReplayMaxRecords + 5);
    EXPECT_EQ(MakeReplayFile(aMany.data(), kReplayMaxRecords + 5).size(), 4 + size_t(kReplayMaxRecords) * 16);
}

// Each kind of input record comes back as written; a record the input layer
// could not play (an unknown kind, a key or button out of range, a movement
// beyond the limit or on a press, a byte that must be 0) is refused.
TEST(ReplayFile, InputRecordsReadBackAndUnplayableOnesAreRefused)
{
    struct SCase
    {
        SReplayInput m_In;
        bool m_bGood;
    };
    const SCase aCases[] = {
        {{0, e_ReplayKeyDown, 16, 0, 0}, true},
        {{4000000000u, e_ReplayKeyUp, 143, 0, 0}, true},
        {{7, e_ReplayButtonDown, 0, 0, 0}, true},
        {{7, e_ReplayButtonUp, 4, 0, 0}, true},
        {{9, e_ReplayMouseMove, 0, -kReplayMaxMouseMove, kReplayMaxMouseMove}, true},
        {{1, 0, 16, 0, 0}, false},
        {{1, 6, 16, 0, 0}, false},
        {{1, e_ReplayKeyDown, 144, 0, 0}, false},
        {{1, e_ReplayButtonDown, 5, 0, 0}, false},
        {{1, e_ReplayMouseMove, 0, kReplayMaxMouseMove + 1, 0}, false},
        {{1, e_ReplayMouseMove, 3, 1, 1}, false},
        {{1, e_ReplayKeyDown, 16, 1, 0}, false},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.m_In.m_nKind) << " code " << c.m_In.m_nCode);
        uint8_t ab[kReplayRecordSize];
        EncodeReplayInput(c.m_In, ab);
        SReplayInput Back;
        EXPECT_EQ(DecodeReplayInput(ab, Back), c.m_bGood);
        EXPECT_EQ(Back.m_nFrame, c.m_In.m_nFrame);
        EXPECT_EQ(Back.m_nKind, c.m_In.m_nKind);
        EXPECT_EQ(Back.m_nCode, c.m_In.m_nCode);
        EXPECT_EQ(Back.m_nDeltaX, c.m_In.m_nDeltaX);
        EXPECT_EQ(Back.m_nDeltaY, c.m_In.m_nDeltaY);
    }
    uint8_t ab[kReplayRecordSize];
    EncodeReplayInput({3, e_ReplayKeyDown, 16, 0, 0}, ab);
    ab[5] = 1;
    SReplayInput Back;
    EXPECT_FALSE(DecodeReplayInput(ab, Back));
}
