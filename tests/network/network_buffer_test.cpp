// Threaded buffers over scripted sockets: framing, compression and CRC,
// the cut of pages to a packet limit, the page hand-over, and the checks of
// everything the input side receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "network/loopback_buffer.h"
#include "network/network_buffer_in.h"
#include "network/network_buffer_out2.h"
#include "support/scripted_socket.h"

using namespace Network;

namespace {

// Good messages in order of arrival. Bad ones are only counted, but they count towards the number
// waited for.
struct SReadResult {
    std::vector<std::vector<uint8_t>> m_aMessages;
    uint32_t m_nBad = 0;
};

// Reads whole messages until p_nWant arrived or the time is up.
// The sender's output buffer, when given, is flushed on every pass, as a frame would.
SReadResult ReadMessages(NetworkBufferIn& p_rIn, size_t p_nWant, int p_nMilliseconds, NetworkBufferOut2* p_pOut = nullptr)
{
    SReadResult Result;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_nMilliseconds);
    while (Result.m_aMessages.size() + Result.m_nBad < p_nWant && std::chrono::steady_clock::now() < Deadline) {
        if (p_pOut) p_pOut->Flush();
        if (p_rIn.NoMessageReady()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        p_rIn.BeginMessage();
        // A bad message has to be ended like a good one before the next can begin; its payload is
        // not read.
        if (p_rIn.IsBad()) {
            p_rIn.EndMessage();
            Result.m_nBad += 1;
            continue;
        }
        // GetMessageSize gives the bytes still unread, so it is asked before the first Read, when
        // that is the whole payload.
        std::vector<uint8_t> aPayload(p_rIn.GetMessageSize());
        if (!aPayload.empty()) {
            EXPECT_EQ(p_rIn.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size())), aPayload.size());
        }
        // EndMessage is expected to return 0 here because the payload has been read to its last
        // byte.
        EXPECT_EQ(p_rIn.EndMessage(), 0u);
        Result.m_aMessages.push_back(std::move(aPayload));
    }
    return Result;
}

// p_bInPlace: the payload's first bytes are written, the rest filled in place.
void WriteMessage(NetworkBufferOut2& p_rOut, const std::vector<uint8_t>& p_aPayload, bool p_bInPlace = false)
{
    p_rOut.BeginMessage();
    const uint32_t nSize = static_cast<uint32_t>(p_aPayload.size());
    // With p_bInPlace, a payload of 100 bytes is written as 3 copied bytes and 97 filled in
    // through the pointer. A payload of 3 bytes or fewer is copied whole.
    const uint32_t nWritten = p_bInPlace ? std::min<uint32_t>(nSize, 3) : nSize;
    p_rOut.Write(p_aPayload.data(), nWritten);
    if (nWritten < nSize) {
        uint8_t* pTo = p_rOut.WriteInPlace(nSize - nWritten);
        EXPECT_NE(pTo, nullptr);
        if (pTo) std::copy(p_aPayload.begin() + nWritten, p_aPayload.end(), pTo);
    }
    p_rOut.EndMessage();
}

// Polls the condition each millisecond, testing it once even before the deadline is looked at.
// Several callers flush an output buffer inside the condition, so that each poll also pushes the
// sending on.
bool WaitFor(const std::function<bool()>& p_fnCondition, int p_nMilliseconds = 3000)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_nMilliseconds);
    while (!p_fnCondition()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

// One kind of channel. A packet limit of 0 stands for a stream, for which the batch sizes are not
// checked.
struct SRoundTripCase {
    const char* m_szName;
    int32_t m_nMaxPacket;
    bool m_bDatagram;
    uint32_t m_nMaxPayload;
};

class BufferRoundTrip : public ::testing::TestWithParam<SRoundTripCase> {};

TEST_P(BufferRoundTrip, MessagesOfRandomSizesArriveInOrderWithValidCrc)
{
    const SRoundTripCase& rCase = GetParam();
    // The sockets are declared before the buffers, so the buffers and their threads go first at
    // the end of the test and do not outlive the sockets they use.
    CScriptedSocket Sender(rCase.m_nMaxPacket);
    CScriptedSocket Receiver(rCase.m_nMaxPacket);
    Sender.RouteTo(&Receiver);
    NetworkBufferOut2 Out;
    NetworkBufferIn In(rCase.m_bDatagram);
    Out.Bind(&Sender);
    In.Bind(&Receiver);

    constexpr uint32_t kCount = 3000;
    std::mt19937 Random(22);
    // The lower bound of 4 leaves at least one byte to fill in place, as WriteMessage copies the
    // first three. The fixed seed above repeats the same sizes on each run.
    std::uniform_int_distribution<uint32_t> Size(4, rCase.m_nMaxPayload);
    for (uint32_t i = 0; i < kCount; ++i) {
        // Every other message filled in place: it moves to the next page as a written one does.
        WriteMessage(Out, NetTest::Payload(i, Size(Random)), i % 2 == 1);
        if (i % 50 == 49) Out.Flush();
    }
    Out.Flush();

    // A flush may leave a page filling while the sending thread is busy, so the one above need not
    // send the last page. The output buffer is passed on and flushed until the messages are in.
    const SReadResult Result = ReadMessages(In, kCount, 10000, &Out);
    ASSERT_EQ(Result.m_aMessages.size(), kCount) << "sent " << Out.GetStats().m_nMessages << " framed, "
                                                 << Out.GetStats().m_nRawBytes << " raw bytes, received "
                                                 << In.GetStats().m_nDecompressedBytes << ", fill " << Out.GetPageFill();
    EXPECT_EQ(Result.m_nBad, 0u);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(NetTest::PayloadSequence(Result.m_aMessages[i]), i);
        ASSERT_TRUE(NetTest::CheckPayload(Result.m_aMessages[i]));
    }
    const SOutputBufferStats OutStats = Out.GetStats();
    EXPECT_EQ(OutStats.m_nRefused, 0u);
    EXPECT_LT(OutStats.m_nSentBytes, OutStats.m_nRawBytes);   // the payloads compress
    if (rCase.m_nMaxPacket > 0) {
        for (const auto& rBatch : Sender.TakeSent()) EXPECT_LE(rBatch.size(), static_cast<size_t>(rCase.m_nMaxPacket));
    }
}

// The largest datagram payload, 1000 bytes, makes a frame of 1008 with its 8 byte header and so
// stays under the limit of 1200.
INSTANTIATE_TEST_SUITE_P(Channels, BufferRoundTrip,
                         ::testing::Values(SRoundTripCase{"Stream", 0, false, 4000},
                                           SRoundTripCase{"ReliablePages", 102400, false, 4000},
                                           SRoundTripCase{"Datagrams", 1200, true, 1000}),
                         [](const auto& p_rInfo) { return std::string(p_rInfo.param.m_szName); });

// --- Crafted input ---------------------------------------------------------------

namespace {
// The first vector is taken by value: the copy is extended and the caller's bytes stay as they
// were.
std::vector<uint8_t> Concat(std::vector<uint8_t> p_aA, const std::vector<uint8_t>& p_aB)
{
    p_aA.insert(p_aA.end(), p_aB.begin(), p_aB.end());
    return p_aA;
}

// Builds a frame whose length field is free to disagree with its size: a length of 500 with 64
// bytes gives 72 bytes in all that claim 500. The rest of the header keeps the filler value.
std::vector<uint8_t> FrameWithLength(uint32_t p_nLength, size_t p_nBytes)
{
    std::vector<uint8_t> aFrame(8 + p_nBytes, 0x41);
    WriteLE32(aFrame.data(), p_nLength);
    return aFrame;
}
}  // namespace

struct SCraftedCase {
    const char* m_szName;
    std::vector<uint8_t> m_aDatagram;
};

// The malformed inputs, run by both tests below. RawBatch puts a chosen length in front of the
// bytes, while Batch packs its content properly, so that the fault lies in the frames inside. A
// name beginning with "Truncated" matters: the stream test expects another outcome for it.
std::vector<SCraftedCase> CraftedCases()
{
    const std::vector<uint8_t> aGood = NetTest::Batch(NetTest::Frame(NetTest::Payload(7, 100)));
    std::vector<uint8_t> aTruncated = aGood;
    // The header still promises the full length, so the batch is exactly one byte short.
    aTruncated.pop_back();
    std::vector<uint8_t> aGarbage(200);
    for (size_t i = 0; i < aGarbage.size(); ++i) aGarbage[i] = static_cast<uint8_t>(i * 37 + 11);
    // The lengths probe the arithmetic as well as the limits: adding 4 to 0xFFFFFFFC gives 0 in 32
    // bits, so a check on the sum alone would let it pass. The long run of zeros in the last row
    // packs small but unpacks past the input area.
    return {
        {"LengthAllOnes", NetTest::RawBatch(0xFFFFFFFFu, {1, 2, 3})},
        {"LengthThatWraps", NetTest::RawBatch(0xFFFFFFFCu, {1, 2, 3})},
        {"LengthZero", NetTest::RawBatch(0, {1, 2, 3})},
        {"LengthPastTheArea", NetTest::RawBatch(kMaxBatchLength + 1, {1, 2, 3})},
        {"TruncatedHeader", {0x10, 0x00}},
        {"TruncatedBatch", aTruncated},
        {"GarbageCompression", NetTest::RawBatch(static_cast<uint32_t>(aGarbage.size()), aGarbage)},
        {"HugeFrameLength", NetTest::Batch(FrameWithLength(0x40001, 64))},
        {"FrameLongerThanBatch", NetTest::Batch(FrameWithLength(500, 64))},
        {"PartialFrameHeader", NetTest::Batch(Concat(NetTest::Frame(NetTest::Payload(1, 10)), {1, 2, 3}))},
        {"DecompressesPastStaging", NetTest::Batch(std::vector<uint8_t>(kInputAreaSize + 4096, 0))},
    };
}

class CraftedBatch : public ::testing::TestWithParam<SCraftedCase> {};

TEST_P(CraftedBatch, OnAStreamIsAProtocolErrorThatClosesTheSocket)
{
    CScriptedSocket Socket;
    NetworkBufferIn In(false);
    In.Bind(&Socket);
    Socket.Push(GetParam().m_aDatagram);
    // rfind from position 0 is a test for a prefix, so this branch takes TruncatedHeader and
    // TruncatedBatch.
    if (std::string(GetParam().m_szName).rfind("Truncated", 0) == 0) {
        // On a stream the rest of a batch may still come: it is held, not decompressed.
        ASSERT_TRUE(Socket.WaitDrained(3000));
        // WaitDrained shows that the bytes were taken, not that the thread has finished with them.
        // The pause gives a wrong reaction time to show before the checks that nothing happened.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(In.GetStats().m_nBatches, 0u);
        EXPECT_TRUE(In.NoMessageReady());
        EXPECT_TRUE(Socket.IsOpen());
        return;
    }
    ASSERT_TRUE(Socket.WaitClosed(3000));
    // The thread may still be on its way out when the socket closes, so its end is waited for
    // separately.
    EXPECT_TRUE(WaitFor([&] { return In.IsFinished(); }));
    EXPECT_TRUE(In.GetStats().m_bProtocolError);
    EXPECT_TRUE(In.NoMessageReady());
}

// Unlike a stream, a datagram has its own boundaries, so a bad one can be dropped without losing
// the place of the next. The truncated rows are dropped here too, as no later datagram completes
// them.
TEST_P(CraftedBatch, OnADatagramChannelIsDroppedAndTheNextDatagramIsRead)
{
    CScriptedSocket Socket(1200);
    NetworkBufferIn In(true);
    In.Bind(&Socket);
    Socket.Push(GetParam().m_aDatagram);
    Socket.Push(NetTest::Batch(NetTest::Frame(NetTest::Payload(42, 300))));
    const SReadResult Result = ReadMessages(In, 1, 3000);
    ASSERT_EQ(Result.m_aMessages.size(), 1u);
    // In the PartialFrameHeader row the bad datagram begins with a valid frame of sequence 1.
    // Reading 42 first shows that the whole datagram was dropped, not just its broken end.
    EXPECT_EQ(NetTest::PayloadSequence(Result.m_aMessages[0]), 42u);
    EXPECT_EQ(In.GetStats().m_nDroppedDatagrams, 1u);
    EXPECT_FALSE(In.GetStats().m_bProtocolError);
    EXPECT_TRUE(Socket.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, CraftedBatch, ::testing::ValuesIn(CraftedCases()),
                         [](const auto& p_rInfo) { return std::string(p_rInfo.param.m_szName); });

// --- Edge cases ------------------------------------------------------------------

TEST(NetworkBufferIn, AFrameWithOneFlippedBitIsBadAndTheNextIsReadNormally)
{
    CScriptedSocket Socket;
    NetworkBufferIn In(false);
    In.Bind(&Socket);
    std::vector<uint8_t> aFlipped = NetTest::Frame(NetTest::Payload(1, 64));
    // The frame header takes 8 bytes, so index 20 is byte 12 of the payload. The length field
    // stays intact, which is why the reader can still find the frame behind it.
    aFlipped[20] ^= 0x04;
    Socket.Push(NetTest::Batch(Concat(aFlipped, NetTest::Frame(NetTest::Payload(2, 64)))));
    // Two are waited for because the bad frame counts as one of them.
    const SReadResult Result = ReadMessages(In, 2, 3000);
    EXPECT_EQ(Result.m_nBad, 1u);
    ASSERT_EQ(Result.m_aMessages.size(), 1u);
    EXPECT_EQ(NetTest::PayloadSequence(Result.m_aMessages[0]), 2u);
    EXPECT_EQ(In.GetStats().m_nBadFrames, 1u);
    EXPECT_TRUE(Socket.IsOpen());
}

TEST(NetworkBufferIn, ABatchSplitAcrossTwoReceivesIsDecompressedOnlyWhenWhole)
{
    CScriptedSocket Socket;
    NetworkBufferIn In(false);
    In.Bind(&Socket);
    const std::vector<uint8_t> aBatch = NetTest::Batch(NetTest::Frame(NetTest::Payload(5, 2000)));
    // The cut falls inside the compressed bytes, well past the header, so the receiver knows the
    // length but lacks the rest.
    const size_t nHalf = aBatch.size() / 2;
    Socket.Push(std::vector<uint8_t>(aBatch.begin(), aBatch.begin() + static_cast<std::ptrdiff_t>(nHalf)));
    ASSERT_TRUE(Socket.WaitDrained(3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(In.GetStats().m_nBatches, 0u);
    EXPECT_TRUE(In.NoMessageReady());
    Socket.Push(std::vector<uint8_t>(aBatch.begin() + static_cast<std::ptrdiff_t>(nHalf), aBatch.end()));
    const SReadResult Result = ReadMessages(In, 1, 3000);
    ASSERT_EQ(Result.m_aMessages.size(), 1u);
    EXPECT_TRUE(NetTest::CheckPayload(Result.m_aMessages[0]));
    // Two receives, but one batch: the count goes up on unpacking, not on receiving.
    EXPECT_EQ(In.GetStats().m_nBatches, 1u);
}

// A reader may take a message's bytes where the buffer holds them: they are the
// message's own, in order with the copying reads, and never past its end.
// p_rIn has just begun a message of p_aPayload.
void CheckReadInPlace(INetworkBufferIn& p_rIn, const std::vector<uint8_t>& p_aPayload)
{
    // Works on the interface, so the threaded and the loopback buffer are held to the same rules.
    // The reads cover the message without a gap: 10 copied, 1000 in place and 990 in place make
    // 2000.
    ASSERT_FALSE(p_rIn.IsBad());
    ASSERT_EQ(p_aPayload.size(), 2000u);
    std::vector<uint8_t> aHead(10);
    ASSERT_EQ(p_rIn.Read(aHead.data(), 10), 10u);
    const uint8_t* pMiddle = p_rIn.ReadInPlace(1000);
    ASSERT_NE(pMiddle, nullptr);
    EXPECT_TRUE(std::equal(pMiddle, pMiddle + 1000, p_aPayload.begin() + 10));
    EXPECT_EQ(p_rIn.GetMessageSize(), 990u);
    // More than is left, or a discarding reader: nothing lent, nothing consumed.
    EXPECT_EQ(p_rIn.ReadInPlace(991), nullptr);
    p_rIn.ToggleDiscard();
    EXPECT_EQ(p_rIn.ReadInPlace(1), nullptr);
    // The second toggle ends the discarding; the unchanged size below shows that the refused
    // requests took nothing.
    p_rIn.ToggleDiscard();
    EXPECT_EQ(p_rIn.GetMessageSize(), 990u);
    const uint8_t* pTail = p_rIn.ReadInPlace(990);
    ASSERT_NE(pTail, nullptr);
    EXPECT_TRUE(std::equal(pTail, pTail + 990, p_aPayload.begin() + 1010));
    EXPECT_EQ(p_rIn.EndMessage(), 0u);
}

TEST(NetworkBufferIn, BytesReadInPlaceFollowTheCopiedOnesAndStayInsideTheMessage)
{
    const std::vector<uint8_t> aPayload = NetTest::Payload(3, 2000);
    {
        CScriptedSocket Socket;
        NetworkBufferIn In(false);
        In.Bind(&Socket);
        // The second message shows that reading in place leaves the buffer at the start of the
        // next frame.
        Socket.Push(NetTest::Batch(Concat(NetTest::Frame(aPayload), NetTest::Frame(NetTest::Payload(4, 64)))));
        ASSERT_TRUE(WaitFor([&] { return !In.NoMessageReady(); }));
        In.BeginMessage();
        CheckReadInPlace(In, aPayload);
        const SReadResult Next = ReadMessages(In, 1, 3000);
        ASSERT_EQ(Next.m_aMessages.size(), 1u);
        EXPECT_EQ(NetTest::PayloadSequence(Next.m_aMessages[0]), 4u);
    }
    {
        CLoopbackPipe Pipe;
        CLoopbackBufferIn In(&Pipe);
        Pipe.PushFrame(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
        // The pushed frame has to be ready at once here, with no wait as for the threaded buffer
        // above.
        ASSERT_FALSE(In.NoMessageReady());
        In.BeginMessage();
        CheckReadInPlace(In, aPayload);
    }
}

TEST(NetworkBufferIn, AReceiveOfZeroClosesTheSocketAndEndsTheThread)
{
    CScriptedSocket Socket;
    NetworkBufferIn In(false);
    In.Bind(&Socket);
    // A receive of zero bytes is how a stream socket reports that the other side has closed.
    Socket.PushEnd();
    EXPECT_TRUE(Socket.WaitClosed(3000));
    EXPECT_TRUE(WaitFor([&] { return In.IsFinished(); }));
    EXPECT_FALSE(In.IsRunning());
}

TEST(NetworkBufferOut2, MessagesOf700And600BytesOnA1200ByteChannelGoOutAsTwoBatches)
{
    CScriptedSocket Socket(1200);
    NetworkBufferOut2 Out;
    Out.Bind(&Socket);
    // With the 8 byte header the frames are 700 and 600 bytes. Together they make 1300, over the
    // limit of 1200, so the second must go to a page of its own.
    WriteMessage(Out, NetTest::Payload(1, 692));
    WriteMessage(Out, NetTest::Payload(2, 592));
    ASSERT_TRUE(WaitFor([&] {
        Out.Flush();
        return Socket.SentCount() == 2;
    }));
    CScriptedSocket Receiver(1200);
    NetworkBufferIn In(true);
    In.Bind(&Receiver);
    // The captured batches are played into a second socket by hand, as the first one is not routed
    // to a receiver.
    for (const auto& rBatch : Socket.TakeSent()) Receiver.Push(rBatch);
    const SReadResult Result = ReadMessages(In, 2, 3000);
    ASSERT_EQ(Result.m_aMessages.size(), 2u);
    EXPECT_EQ(Result.m_aMessages[0].size(), 692u);
    EXPECT_EQ(Result.m_aMessages[1].size(), 592u);
    EXPECT_EQ(In.GetStats().m_nBatches, 2u);
}

TEST(NetworkBufferOut2, FlushOfAnEmptyPageSendsNothingAndABusyThreadLetsThePageFill)
{
    CScriptedSocket Socket;
    NetworkBufferOut2 Out;
    Out.Bind(&Socket);
    Out.Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Socket.SentCount(), 0u);

    // With its send held back, the thread stays busy on the first page for as long as the test
    // needs.
    Socket.HoldSends(true);
    WriteMessage(Out, NetTest::Payload(1, 100));
    // Busy with an empty page means that the first message has been handed over and the next one
    // starts a fresh page.
    ASSERT_TRUE(WaitFor([&] {
        Out.Flush();
        return Out.IsBusy() && Out.GetPageFill() == 0;
    }));
    WriteMessage(Out, NetTest::Payload(2, 100));
    Out.Flush();   // the thread is busy and the page has room: it keeps filling
    // 100 bytes of payload and 8 of frame header: the second message alone, still waiting.
    EXPECT_EQ(Out.GetPageFill(), 108u);
    Socket.HoldSends(false);
    EXPECT_TRUE(WaitFor([&] {
        Out.Flush();
        return Socket.SentCount() == 2;
    }));
}

TEST(NetworkBufferOut2, AMessageLargerThanThePacketLimitOrThePageIsRefused)
{
    CScriptedSocket Socket(1200);
    NetworkBufferOut2 Out;
    Out.Bind(&Socket);
    WriteMessage(Out, NetTest::Payload(1, 1300));
    // The refused message leaves nothing behind, not even its frame header.
    EXPECT_EQ(Out.GetPageFill(), 0u);
    EXPECT_EQ(Out.GetStats().m_nRefused, 1u);

    CScriptedSocket Stream;
    NetworkBufferOut2 Big;
    Big.Bind(&Stream);
    // The payload alone is as large as a page, so there is no room left for the frame header.
    const std::vector<uint8_t> aHuge(kOutputPageSize, 1);
    Big.BeginMessage();
    EXPECT_EQ(Big.Write(aHuge.data(), static_cast<uint32_t>(aHuge.size())), 0u);
    Big.EndMessage();
    EXPECT_EQ(Big.GetPageFill(), 0u);
    EXPECT_EQ(Big.GetStats().m_nRefused, 1u);
    // Room asked for in place is refused the same way, and so is all that follows in the message.
    Big.BeginMessage();
    EXPECT_EQ(Big.WriteInPlace(kOutputPageSize), nullptr);
    EXPECT_EQ(Big.WriteInPlace(1), nullptr);
    EXPECT_EQ(Big.Write(aHuge.data(), 1), 0u);
    Big.EndMessage();
    EXPECT_EQ(Big.GetPageFill(), 0u);
    // Refusals are counted by message, not by call: the three failed calls above add one to the
    // count.
    EXPECT_EQ(Big.GetStats().m_nRefused, 2u);
}

TEST(NetworkBufferOut2, IncompressiblePagesAreCutToThePacketLimit)
{
    CScriptedSocket Socket(1200);
    NetworkBufferOut2 Out;
    Out.Bind(&Socket);
    std::mt19937 Random(5);
    for (uint32_t i = 0; i < 40; ++i) {
        std::vector<uint8_t> aNoise(560);
        // Random bytes do not shrink when packed, so the raw size has to respect the limit by
        // itself. Frames are 568 bytes: two make 1136, a third would make 1704.
        for (uint8_t& rByte : aNoise) rByte = static_cast<uint8_t>(Random());
        WriteMessage(Out, aNoise);
    }
    ASSERT_TRUE(WaitFor([&] {
        Out.Flush();
        // The sum is reached once the 40 frames have gone out of the page: 40 times 568 is 22720
        // bytes.
        return Out.GetStats().m_nRawBytes == 40u * 568u;
    }));
    for (const auto& rBatch : Socket.TakeSent()) EXPECT_LE(rBatch.size(), 1200u);
    EXPECT_EQ(Out.GetStats().m_nRefused, 0u);
}

TEST(NetworkBufferOut2, AFailedSendClosesTheSocketAndEndsTheThread)
{
    CScriptedSocket Socket;
    // Set before the buffer is bound, so the very first send fails.
    Socket.FailSends();
    NetworkBufferOut2 Out;
    Out.Bind(&Socket);
    WriteMessage(Out, NetTest::Payload(1, 100));
    ASSERT_TRUE(WaitFor([&] {
        Out.Flush();
        return !Socket.IsOpen();
    }));
    EXPECT_TRUE(WaitFor([&] { return Out.IsFinished(); }));
    // Later pages are dropped instead of waiting for a thread that is gone.
    WriteMessage(Out, NetTest::Payload(2, 100));
    Out.Flush();
    // An empty page shows that the message was discarded; a page kept for the ended thread would
    // still hold 108 bytes.
    EXPECT_EQ(Out.GetPageFill(), 0u);
}
