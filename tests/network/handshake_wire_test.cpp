#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "network/handshake_wire.h"
#include "support/memory_stream.h"

using namespace Network::Handshake;
using QelbrinTest::CMemoryIn;
using QelbrinTest::CMemoryOut;

namespace {
SConfig Bytes(std::initializer_list<int> p_a)
{
    SConfig s;
    int i = 0;
    for (int v : p_a) s.m_anBytes[i++] = static_cast<uint8_t>(v);
    return s;
}
}  // namespace

TEST(HandshakeWire, MergeTakesEachSidesBytesAndRandomPicks)
{
    SConfig sPicks = Bytes({0, 7, 2, 0, 0, 3, 0, 1, 0});
    SConfig g = Merge(Bytes({1, 0, 2, 3, 9, 255, 4, 9, 9}), Bytes({1, 5, 1, 0, 2, 1, 7, 0, 6}), sPicks);
    EXPECT_EQ(g, Bytes({1, 5, 2, 3, 2, 3, 4, 0, 6}));
    // Both sides asking for random values get the picks.
    g = Merge(Bytes({0, 0, 0, 0, 0, 255, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0, 0, 255, 0}), sPicks);
    EXPECT_EQ(g.m_anBytes[1], 7);
    EXPECT_EQ(g.m_anBytes[2], 2);
    EXPECT_EQ(g.m_anBytes[5], 3);
    EXPECT_EQ(g.m_anBytes[7], 1);
}

TEST(HandshakeWire, EpochIsOnePastTheLarger)
{
    EXPECT_EQ(AgreedEpoch(7, 3), 8);
    EXPECT_EQ(AgreedEpoch(3, 7), 8);
}

TEST(HandshakeWire, HelloRecordsRoundTripAndConfigFieldIsSixteenBytes)
{
    SHostHello sHost;
    CopyUserName(sHost.m_szUserName, "Alpha");
    sHost.m_nEpoch = 7;
    sHost.m_nSeed = 1765500000;
    CMemoryOut sOut;
    WriteHostHello(sOut, sHost);
    EXPECT_EQ(sOut.m_aBytes.size(), 64u + 1u + 5u + 7u);
    CMemoryIn sIn(sOut.m_aBytes);
    SHostHello sRead;
    ASSERT_EQ(ReadHostHello(sIn, sRead), e_ReadOk);
    EXPECT_STREQ(sRead.m_szUserName, "Alpha");
    EXPECT_EQ(sRead.m_nEpoch, 7);
    EXPECT_EQ(sRead.m_nSeed, 1765500000);

    SPeerHello sPeer;
    sPeer.m_Config = Bytes({1, 5, 1, 0, 2, 1, 7, 0, 6});
    sPeer.m_Config.m_nFlags = 3;
    CopyUserName(sPeer.m_szUserName, std::string(100, 'x').c_str());   // cut to 63 and a zero
    CMemoryOut sPeerOut;
    WritePeerHello(sPeerOut, sPeer);
    EXPECT_EQ(sPeerOut.m_aBytes.size(), 16u + 64u + 1u + 7u);
    CMemoryIn sPeerIn(sPeerOut.m_aBytes);
    SPeerHello sPeerRead;
    ASSERT_EQ(ReadPeerHello(sPeerIn, sPeerRead), e_ReadOk);
    EXPECT_EQ(sPeerRead.m_Config, sPeer.m_Config);
    EXPECT_EQ(std::string(sPeerRead.m_szUserName).size(), 63u);
}

TEST(HandshakeWire, ReadersRefuseBadRecords)
{
    SHostHello sHost;
    CopyUserName(sHost.m_szUserName, "Alpha");
    CMemoryOut sOut;
    WriteHostHello(sOut, sHost);
    const std::vector<uint8_t> aGood = sOut.m_aBytes;
    struct SCase {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        int32_t m_nExpected;
    };
    std::vector<uint8_t> aTag = aGood;
    aTag[aTag.size() - 2] = aTag[aTag.size() - 2] == '9' ? '8' : '9';   // another version
    std::vector<uint8_t> aName = aGood;
    std::fill(aName.begin(), aName.begin() + 64, 'n');
    std::vector<uint8_t> aShort(aGood.begin(), aGood.end() - 3);
    std::vector<uint8_t> aClientTag = aGood;
    std::memcpy(aClientTag.data() + aClientTag.size() - 7, kClientTag, 7);
    for (const SCase& c : {SCase{"other version", aTag, e_ReadBadTag}, SCase{"name", aName, e_ReadBadName},
                           SCase{"short", aShort, e_ReadTruncated}, SCase{"empty", {}, e_ReadTruncated},
                           SCase{"client tag to host record", aClientTag, e_ReadBadTag}}) {
        CMemoryIn sIn(c.m_aBytes);
        SHostHello sRead;
        EXPECT_EQ(ReadHostHello(sIn, sRead), c.m_nExpected) << c.m_szName;
    }
    EXPECT_STREQ(DescribeReadResult(e_ReadBadTag), "incompatible version");

    CMemoryOut sClock;
    WriteClock(sClock, -1.0f);
    CMemoryIn sClockIn(sClock.m_aBytes);
    float fClock = 5.0f;
    EXPECT_EQ(ReadClock(sClockIn, fClock), e_ReadBadClock);
    EXPECT_EQ(fClock, 5.0f);
}

TEST(HandshakeWire, ClockFollowsTheFastestReply)
{
    SClockSync s;
    EXPECT_TRUE(s.Tick(0.016f));   // the first tick asks at once
    s.OnAsked(10.0f);
    EXPECT_FALSE(s.Tick(1.5f));    // no new question while one is open
    float fSet = 0.0f;
    ASSERT_TRUE(s.OnReply(10.2f, 100.0f, 10.0f, fSet));
    EXPECT_NEAR(fSet, 100.1f, 1e-4);
    // A slower reply with the clocks in step changes nothing.
    s.OnAsked(100.1f);
    EXPECT_FALSE(s.OnReply(100.4f, 100.35f, 100.1f, fSet));
    // A slower reply with the clocks further apart than it took sets the clock again.
    s.OnAsked(100.4f);
    ASSERT_TRUE(s.OnReply(100.7f, 101.5f, 100.4f, fSet));
    EXPECT_NEAR(fSet, 101.65f, 1e-4);
    // A reply nobody asked for is ignored.
    EXPECT_FALSE(s.OnReply(102.0f, 500.0f, 100.4f, fSet));
}

// The questions and answers travel unreliably: an unanswered question is
// given up after its wait and the next goes at once; an answer to an earlier
// question that comes while a later one is open is not taken for it.
TEST(HandshakeWire, ALostClockQuestionIsAskedAgainAndLateAnswersAreIgnored)
{
    SClockSync s;
    ASSERT_TRUE(s.Tick(1.1f));
    s.OnAsked(20.0f);
    float fWaited = 0.0f;
    int nFrames = 0;
    while (!s.Tick(0.1f) && nFrames < 100) {
        fWaited += 0.1f;
        ++nFrames;
    }
    EXPECT_NEAR(fWaited, kClockAnswerWaitSeconds, 0.15f);
    EXPECT_EQ(s.m_nLost, 1u);
    float fSet = 0.0f;
    // The lost question's answer arriving now, before the next question goes.
    EXPECT_FALSE(s.OnReply(22.1f, 21.0f, 20.0f, fSet));
    s.OnAsked(22.1f);
    // ... or after it: the first answer would make the clock about 1 s late.
    EXPECT_FALSE(s.OnReply(22.15f, 21.0f, 20.0f, fSet));
    EXPECT_TRUE(s.m_bAwaiting);
    ASSERT_TRUE(s.OnReply(22.2f, 23.0f, 22.1f, fSet));
    EXPECT_NEAR(fSet, 23.05f, 1e-4);
    EXPECT_NEAR(s.m_fLastLatency, 0.1f, 1e-4);

    CMemoryOut sReply;
    WriteClockReply(sReply, 42.5f, 7.25f);
    CMemoryIn sReplyIn(sReply.m_aBytes);
    float fClock = 0.0f, fAsked = 0.0f;
    ASSERT_EQ(ReadClockReply(sReplyIn, fClock, fAsked), e_ReadOk);
    EXPECT_EQ(fClock, 42.5f);
    EXPECT_EQ(fAsked, 7.25f);
    const std::vector<uint8_t> aShort(sReply.m_aBytes.begin(), sReply.m_aBytes.end() - 1);
    CMemoryIn sShort(aShort);
    EXPECT_EQ(ReadClockReply(sShort, fClock, fAsked), e_ReadTruncated);
    CMemoryOut sBad;
    WriteClockReply(sBad, 1.0f, std::nanf(""));
    CMemoryIn sBadIn(sBad.m_aBytes);
    EXPECT_EQ(ReadClockReply(sBadIn, fClock, fAsked), e_ReadBadClock);
}
