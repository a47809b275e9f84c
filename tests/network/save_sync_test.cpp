#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "network/crc32.h"
#include "network/save_sync.h"
#include "support/memory_stream.h"

using Network::CSaveSync;
using QelbrinTest::CMemoryIn;
using QelbrinTest::CMemoryOut;

namespace {

constexpr int32_t kLevelBytes = 184352;
constexpr int32_t kRecordBytes = 24592;

// One machine's registered entries: 2 level buffers and the host record.
struct SMachine {
    std::vector<uint8_t> m_aLevel0 = std::vector<uint8_t>(kLevelBytes);
    std::vector<uint8_t> m_aLevel1 = std::vector<uint8_t>(kLevelBytes);
    std::vector<uint8_t> m_aRecord = std::vector<uint8_t>(kRecordBytes);
    CSaveSync m_Sync{false};
    std::vector<std::vector<uint8_t>> m_aSent;   // object messages written by SendNow
    SMachine()
    {
        m_Sync.Register(0, m_aLevel0.data(), kLevelBytes);
        m_Sync.Register(1, m_aLevel1.data(), kLevelBytes);
        m_Sync.Register(7, m_aRecord.data(), kRecordBytes);
        m_Sync.m_fnSend = [this] {
            CMemoryOut sOut;
            m_Sync.WriteFields(sOut, false);
            m_aSent.push_back(sOut.m_aBytes);
        };
    }
};

// Runs frames until nothing moves, delivering each side's messages to the
// other (optionally changing them on the way); bounded in frames.
int RunFrames(SMachine& p_rHost, SMachine& p_rClient,
              const std::function<void(std::vector<uint8_t>&)>& p_fnTamper = nullptr)
{
    int nFrame = 0;
    for (; nFrame < 2000; ++nFrame) {
        p_rHost.m_Sync.Update(true);
        p_rClient.m_Sync.Update(true);
        bool bMoved = false;
        for (auto* pPair : {&p_rHost, &p_rClient}) {
            SMachine& rTo = pPair == &p_rHost ? p_rClient : p_rHost;
            for (auto& aMessage : pPair->m_aSent) {
                if (p_fnTamper && pPair == &p_rHost) p_fnTamper(aMessage);
                CMemoryIn sIn(aMessage);
                rTo.m_Sync.ReadFields(sIn, 0.0f, false);
                bMoved = true;
            }
            pPair->m_aSent.clear();
        }
        if (!bMoved && !p_rHost.m_Sync.IsActive() && !p_rClient.m_Sync.IsActive()) break;
    }
    return nFrame;
}

}  // namespace

TEST(SaveSync, StoryTransferArrivesWholeInSlicesAndEndsBothSides)
{
    SMachine sHost, sClient;
    std::iota(sHost.m_aLevel1.begin(), sHost.m_aLevel1.end(), uint8_t{3});
    std::iota(sHost.m_aRecord.begin(), sHost.m_aRecord.end(), uint8_t{9});
    sHost.m_Sync.BeginSend();
    ASSERT_TRUE(sHost.m_Sync.QueueData(1, nullptr));
    ASSERT_TRUE(sHost.m_Sync.QueueData(7, nullptr));
    EXPECT_FALSE(sHost.m_Sync.QueueData(5, nullptr));   // not registered
    sHost.m_Sync.EndSend();
    EXPECT_EQ(sHost.m_Sync.GetTotal(), 8u + (kLevelBytes + 8u) + (kRecordBytes + 8u) + 8u);
    sClient.m_Sync.BeginClientSend();   // the client's begin lets the host start

    RunFrames(sHost, sClient);
    for (const auto& a : sHost.m_aSent) EXPECT_LE(a.size(), 5120u);
    EXPECT_TRUE(sHost.m_Sync.IsFinished());
    EXPECT_TRUE(sClient.m_Sync.IsFinished());
    EXPECT_EQ(sClient.m_aLevel1, sHost.m_aLevel1);
    EXPECT_EQ(sClient.m_aRecord, sHost.m_aRecord);
    int32_t nId = -1;
    ASSERT_TRUE(sClient.m_Sync.PopReceived(&nId));
    EXPECT_EQ(nId, 1);
    ASSERT_TRUE(sClient.m_Sync.PopReceived(&nId));
    EXPECT_EQ(nId, 7);
    EXPECT_FALSE(sClient.m_Sync.PopReceived(&nId));
    EXPECT_TRUE(sClient.m_Sync.GetFailure().empty());
}

TEST(SaveSync, RecordOnlyTransferAnnouncesItsTotal)
{
    SMachine sHost;
    sHost.m_Sync.BeginSend();
    sHost.m_Sync.QueueData(7, nullptr);
    sHost.m_Sync.EndSend();
    EXPECT_EQ(sHost.m_Sync.GetTotal(), 24616u);
}

TEST(SaveSync, CorruptedTransferReplacesNothing)
{
    SMachine sHost, sClient;
    std::fill(sHost.m_aRecord.begin(), sHost.m_aRecord.end(), uint8_t{0x5A});
    std::fill(sClient.m_aRecord.begin(), sClient.m_aRecord.end(), uint8_t{0x11});
    const std::vector<uint8_t> aBefore = sClient.m_aRecord;
    sHost.m_Sync.BeginSend();
    sHost.m_Sync.QueueData(7, nullptr);
    sHost.m_Sync.EndSend();
    sClient.m_Sync.BeginClientSend();
    int nSlice = 0;
    RunFrames(sHost, sClient, [&](std::vector<uint8_t>& a) {
        if (++nSlice == 2 && a.size() > 100) a[100] ^= 0xFF;   // one byte of the payload
    });
    EXPECT_EQ(sClient.m_aRecord, aBefore);
    EXPECT_EQ(sClient.m_Sync.GetFailure(), "checksum mismatch");
    int32_t nId;
    EXPECT_FALSE(sClient.m_Sync.PopReceived(&nId));
    EXPECT_FALSE(sClient.m_Sync.IsActive());
}

TEST(SaveSync, ReaderRefusesBadHeaders)
{
    struct SCase {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        const char* m_szFailure;
    };
    auto Header = [](uint32_t t, uint32_t v) {
        std::vector<uint8_t> a(8);
        for (int i = 0; i < 4; ++i) {
            a[i] = static_cast<uint8_t>(t >> (8 * i));
            a[4 + i] = static_cast<uint8_t>(v >> (8 * i));
        }
        return a;
    };
    std::vector<uint8_t> aUnknownEntry = Header(1, 1000);
    auto aData = Header(2, 42);
    aUnknownEntry.insert(aUnknownEntry.end(), aData.begin(), aData.end());
    for (const SCase& c : {SCase{"size 0", Header(1, 0), "empty transfer"},
                           SCase{"oversized", Header(1, 0x7FFFFFFF), "transfer larger than the registered entries"},
                           SCase{"unknown entry", aUnknownEntry, "entry not registered"},
                           SCase{"split header", {1, 0, 0}, "split message header"}}) {
        SMachine sClient;
        CMemoryIn sIn(c.m_aBytes);
        sClient.m_Sync.ReadFields(sIn, 0.0f, false);
        EXPECT_EQ(sClient.m_Sync.GetFailure(), c.m_szFailure) << c.m_szName;
        EXPECT_FALSE(sClient.m_Sync.IsActive()) << c.m_szName;
        EXPECT_EQ(sClient.m_Sync.GetPercent(), 0) << c.m_szName;
    }
}

namespace {
struct SWarnings {
    static inline std::vector<std::string> s_aShown;
    static inline int s_nClosed = 0;
    static inline bool s_bSaving = false;
    static Network::SSaveSyncDisplay Display()
    {
        Network::SSaveSyncDisplay s;
        s.m_pfnIsNetworkGame = [] { return true; };
        s.m_pfnIsWarningShown = [](int32_t n) { return n == 1 && s_bSaving; };
        s.m_pfnShowWarning = [](int32_t n, const char* t) {
            if (n == 3) s_aShown.push_back(t);
        };
        s.m_pfnCloseWarning = [](int32_t n) {
            if (n == 3) ++s_nClosed;
        };
        s.m_pfnGetText = [](int32_t n) { return n == 138761 ? "Transfert" : "?"; };
        return s;
    }
};
}  // namespace

TEST(SaveSync, ProgressWarningShowsThePercentAndClosesWhenTheTransferEnds)
{
    SMachine sHost, sClient;
    sClient.m_Sync.m_Display = SWarnings::Display();
    sHost.m_Sync.BeginSend();
    sHost.m_Sync.QueueData(0, nullptr);
    sHost.m_Sync.QueueData(7, nullptr);
    sHost.m_Sync.EndSend();
    sClient.m_Sync.BeginClientSend();
    RunFrames(sHost, sClient);
    ASSERT_GT(SWarnings::s_aShown.size(), 10u);
    EXPECT_EQ(SWarnings::s_aShown.front(), "Transfert   0%");
    EXPECT_EQ(SWarnings::s_aShown[SWarnings::s_aShown.size() / 2].substr(0, 10), "Transfert ");
    EXPECT_EQ(SWarnings::s_aShown.back(), "Transfert  100%");
    EXPECT_EQ(SWarnings::s_nClosed, 1);
    EXPECT_FALSE(sClient.m_Sync.IsProgressShown());

    // While a save shows its own warning, the progress is not shown.
    SWarnings::s_aShown.clear();
    SWarnings::s_bSaving = true;
    SMachine sOther;
    sOther.m_Sync.m_Display = SWarnings::Display();
    sOther.m_Sync.BeginClientSend();
    sOther.m_Sync.Update(true);
    EXPECT_TRUE(SWarnings::s_aShown.empty());
    SWarnings::s_bSaving = false;
}

// A refused transfer is asked for again: the sender hears the request and
// sends once more, and the second copy arrives whole. Requests are bounded:
// after kSaveSyncResendMax refusals in a row the receiver gives up.
TEST(SaveSync, ARefusedTransferIsAskedForAgainABoundedNumberOfTimes)
{
    SMachine sHost, sClient;
    std::iota(sHost.m_aRecord.begin(), sHost.m_aRecord.end(), uint8_t{5});
    auto Send = [&] {
        sHost.m_Sync.BeginSend();
        sHost.m_Sync.QueueData(7, nullptr);
        sHost.m_Sync.EndSend();
    };
    auto Corrupt = [](std::vector<uint8_t>& a) {
        if (a.size() > 100) a[100] ^= 0xFF;
    };
    Send();
    sClient.m_Sync.BeginClientSend();
    for (int nAttempt = 0; nAttempt < Network::kSaveSyncResendMax; ++nAttempt) {
        SCOPED_TRACE(nAttempt);
        RunFrames(sHost, sClient, Corrupt);
        ASSERT_EQ(sClient.m_Sync.GetFailure(), "checksum mismatch");
        ASSERT_TRUE(sClient.m_Sync.RequestResend());
        EXPECT_TRUE(sClient.m_Sync.GetFailure().empty());
        RunFrames(sHost, sClient);
        ASSERT_TRUE(sHost.m_Sync.TakeResendRequest());
        EXPECT_FALSE(sHost.m_Sync.TakeResendRequest());
        EXPECT_FALSE(sClient.m_Sync.IsFinished());   // nothing arrived yet
        Send();
    }
    RunFrames(sHost, sClient, Corrupt);
    EXPECT_EQ(sClient.m_Sync.GetFailure(), "checksum mismatch");
    EXPECT_FALSE(sClient.m_Sync.RequestResend());

    // A good transfer makes the count start again.
    SMachine sHost2, sClient2;
    std::iota(sHost2.m_aRecord.begin(), sHost2.m_aRecord.end(), uint8_t{5});
    sHost2.m_Sync.BeginSend();
    sHost2.m_Sync.QueueData(7, nullptr);
    sHost2.m_Sync.EndSend();
    sClient2.m_Sync.BeginClientSend();
    RunFrames(sHost2, sClient2, Corrupt);
    ASSERT_TRUE(sClient2.m_Sync.RequestResend());
    RunFrames(sHost2, sClient2);
    ASSERT_TRUE(sHost2.m_Sync.TakeResendRequest());
    sHost2.m_Sync.BeginSend();
    sHost2.m_Sync.QueueData(7, nullptr);
    sHost2.m_Sync.EndSend();
    RunFrames(sHost2, sClient2);
    EXPECT_TRUE(sClient2.m_Sync.IsFinished());
    EXPECT_TRUE(sClient2.m_Sync.GetFailure().empty());
    EXPECT_EQ(sClient2.m_aRecord, sHost2.m_aRecord);
}

namespace {

// A receive stream that keeps no bytes to lend: every read is a copy.
struct SCopyingIn : CMemoryIn {
    using CMemoryIn::CMemoryIn;
    const uint8_t* ReadInPlace(uint32_t) override { return nullptr; }
};

// A send stream that lends no room: every write is a copy.
struct SCopyingOut : CMemoryOut {
    uint8_t* WriteInPlace(uint32_t) override { return nullptr; }
};

// A host and a client with entries of the given sizes (ids 0, 1, ...); the
// host's entries hold a pattern, the client's start at 0xEE.
struct SSizedPair {
    std::vector<std::vector<uint8_t>> m_aHost, m_aClient;
    CSaveSync m_Host{false}, m_Client{false};
    explicit SSizedPair(const std::vector<int32_t>& p_aSizes, uint8_t p_nSeed = 1)
    {
        for (size_t i = 0; i < p_aSizes.size(); ++i) {
            m_aHost.emplace_back(static_cast<size_t>(p_aSizes[i]));
            std::iota(m_aHost.back().begin(), m_aHost.back().end(), static_cast<uint8_t>(p_nSeed + 31 * i));
            m_aClient.emplace_back(static_cast<size_t>(p_aSizes[i]), uint8_t{0xEE});
        }
        for (size_t i = 0; i < p_aSizes.size(); ++i) {
            m_Host.Register(static_cast<int32_t>(i), m_aHost[i].data(), p_aSizes[i]);
            m_Client.Register(static_cast<int32_t>(i), m_aClient[i].data(), p_aSizes[i]);
        }
    }
    // Every byte the host sends for a transfer of all its entries, in order.
    // p_bWriteInPlace: the send stream lends room for the bytes (WriteInPlace);
    // otherwise it only takes copies (Write). p_fnAfterFrame runs after each
    // frame's message.
    std::vector<uint8_t> HostStream(bool p_bWriteInPlace = true, const std::function<void()>& p_fnAfterFrame = nullptr)
    {
        std::vector<uint8_t> aStream;
        m_Host.m_fnSend = [&] {
            SCopyingOut sCopying;
            CMemoryOut sLending;
            CMemoryOut& sOut = p_bWriteInPlace ? sLending : sCopying;
            m_Host.WriteFields(sOut, false);
            aStream.insert(aStream.end(), sOut.m_aBytes.begin(), sOut.m_aBytes.end());
            if (p_fnAfterFrame) p_fnAfterFrame();
        };
        // The client's begin message lets the host's updates send.
        const std::vector<uint8_t> aBegin(8, 0);
        CMemoryIn sBegin(aBegin);
        m_Host.ReadFields(sBegin, 0.0f, false);
        m_Host.BeginSend();
        for (size_t i = 0; i < m_aHost.size(); ++i) m_Host.QueueData(static_cast<int32_t>(i), nullptr);
        m_Host.EndSend();
        for (int nFrame = 0; nFrame < 10000 && m_Host.GetQueuedCount() > 0; ++nFrame) m_Host.Update(true);
        return aStream;
    }
    // Hands the client the stream (a size header, each entry's header and
    // bytes, an end header) with each entry's bytes cut into messages of the
    // given sizes, in turn. A message holds whole headers only, as the
    // sender's do: a header goes with the bytes after it.
    // p_bInPlace: the receive stream lends its bytes (ReadInPlace), as the
    // network's does; otherwise it only copies them out (Read).
    void Deliver(const std::vector<uint8_t>& p_aStream, const std::vector<size_t>& p_aCuts, bool p_bInPlace = true)
    {
        size_t nPos = 0, nCut = 0;
        auto Send = [&](size_t n) {
            if (p_bInPlace) {
                CMemoryIn sIn(p_aStream.data() + nPos, n);
                m_Client.ReadFields(sIn, 0.0f, false);
            } else {
                SCopyingIn sIn(p_aStream.data() + nPos, n);
                m_Client.ReadFields(sIn, 0.0f, false);
            }
            nPos += n;
        };
        Send(8);
        for (const auto& aEntry : m_aHost) {
            size_t nHeader = 8;
            for (size_t nLeft = aEntry.size(); nLeft > 0;) {
                const size_t n = std::min(p_aCuts[nCut++ % p_aCuts.size()], nLeft);
                Send(nHeader + n);
                nHeader = 0;
                nLeft -= n;
            }
        }
        Send(p_aStream.size() - nPos);
    }
};

}  // namespace

// Data messages cut at any byte: the checksum is the CRC of each whole entry,
// however the entry arrived (Crc32 leaves inputs under 4 bytes out, so the
// cut must not change what it covers). Entries of 1 to 5 bytes included; of
// those, only the ones of 4 bytes and more are covered at all.
TEST(SaveSync, AnEntryCutIntoMessagesOfAnySizeIsCheckedAsAWhole)
{
    const std::vector<int32_t> aSizes = {1, 3, 4, 5, 9000, 2, 20000};
    struct SCase {
        const char* m_szName;
        std::vector<size_t> m_aCuts;
    };
    for (const bool bInPlace : {true, false})
    for (const SCase& c : {SCase{"as sent", {5120}},
                           SCase{"1-3 bytes", {1, 2, 3, 3, 1}},
                           SCase{"odd sizes", {13, 4, 7, 1000, 3, 4093}},
                           SCase{"5 bytes", {5}}}) {
        SCOPED_TRACE(bInPlace ? "bytes read in place" : "bytes copied out");
        SSizedPair Pair(aSizes);
        const std::vector<uint8_t> aStream = Pair.HostStream();
        Pair.Deliver(aStream, c.m_aCuts, bInPlace);
        EXPECT_TRUE(Pair.m_Client.GetFailure().empty()) << c.m_szName << ": " << Pair.m_Client.GetFailure();
        EXPECT_EQ(Pair.m_aClient, Pair.m_aHost) << c.m_szName;

        // One byte changed anywhere in a short entry or a long one is still refused.
        for (size_t nEntry : {size_t{2}, size_t{3}, size_t{6}}) {
            SSizedPair Bad(aSizes);
            std::vector<uint8_t> aTampered = Bad.HostStream();
            // The entry's last byte: the stream is headers and entries in order.
            size_t nAt = 8 + 8;   // the size header, then the first data header
            for (size_t i = 0; i < nEntry; ++i) nAt += static_cast<size_t>(aSizes[i]) + 8;
            nAt += static_cast<size_t>(aSizes[nEntry]) - 1;
            aTampered[nAt] ^= 0x40;
            Bad.Deliver(aTampered, c.m_aCuts, bInPlace);
            EXPECT_EQ(Bad.m_Client.GetFailure(), "checksum mismatch") << c.m_szName << ", entry " << nEntry;
            for (const auto& a : Bad.m_aClient) EXPECT_EQ(a, std::vector<uint8_t>(a.size(), 0xEE)) << c.m_szName;
        }
    }
}

// Staging memory outlives the objects: a later transfer (new objects) reads
// into buffers an earlier one gave back, and still applies only its own bytes.
// What is kept stays bounded.
TEST(SaveSync, StagingBuffersAreKeptForLaterTransfersWithinABound)
{
    {
        SSizedPair First({kLevelBytes, kRecordBytes}, 7);
        First.Deliver(First.HostStream(), {5120});
        ASSERT_EQ(First.m_aClient, First.m_aHost);
    }
    const size_t nKept = Network::GetKeptSaveSyncStagingBytes();
    EXPECT_GE(nKept, size_t(kLevelBytes) + kRecordBytes);
    {
        // Shorter entries this time: taken from the kept (larger) buffers; the
        // bytes past each entry in them are never applied.
        SSizedPair Second({kRecordBytes, 100}, 99);
        Second.Deliver(Second.HostStream(), {4096});
        EXPECT_EQ(Network::GetKeptSaveSyncStagingBytes(), nKept);   // nothing new was made
        EXPECT_TRUE(Second.m_Client.GetFailure().empty());
        EXPECT_EQ(Second.m_aClient, Second.m_aHost);
    }
    {
        SSizedPair Large({7 << 20, 7 << 20, 7 << 20});
        Large.Deliver(Large.HostStream(), {1 << 20});
        EXPECT_EQ(Large.m_aClient, Large.m_aHost);
    }
    EXPECT_LE(Network::GetKeptSaveSyncStagingBytes(), size_t(16) << 20);
    EXPECT_GE(Network::GetKeptSaveSyncStagingBytes(), size_t(14) << 20);
}

// The entries of a good transfer land as if applied in the order they came: an entry sent twice
// keeps its later bytes, and of two registrations sharing bytes the later entry's bytes win.
TEST(SaveSync, CommittedEntriesLandInTheOrderTheyCame)
{
    auto Put32 = [](std::vector<uint8_t>& a, uint32_t v) {
        for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    struct SEntry {
        uint32_t m_nId;
        uint8_t m_nFill;
    };
    struct SCase {
        const char* m_szName;
        std::vector<SEntry> m_aEntries;
        std::vector<uint8_t> m_aExpected;   // the shared buffer afterwards, 8 bytes a value
        std::vector<int32_t> m_aReceived;
    };
    // Entry 1 covers bytes 0-15 of the buffer, entry 2 bytes 8-23, entry 3 bytes 24-31.
    const std::vector<SCase> aCases = {
        {"apart", {{3, 0xC1}, {1, 0xA1}}, {0xA1, 0xA1, 0, 0xC1}, {3, 1}},
        {"sent twice", {{1, 0xA1}, {3, 0xC1}, {1, 0xA2}}, {0xA2, 0xA2, 0, 0xC1}, {1, 3, 1}},
        {"later overlaps", {{1, 0xA1}, {2, 0xB1}, {3, 0xC1}}, {0xA1, 0xB1, 0xB1, 0xC1}, {1, 2, 3}},
        {"earlier overlaps", {{3, 0xC1}, {2, 0xB1}, {1, 0xA1}}, {0xA1, 0xA1, 0xB1, 0xC1}, {3, 2, 1}},
    };
    for (const SCase& c : aCases) {
        std::vector<uint8_t> aBuffer(32, 0);
        CSaveSync sClient(false);
        ASSERT_TRUE(sClient.Register(1, aBuffer.data(), 16));
        ASSERT_TRUE(sClient.Register(2, aBuffer.data() + 8, 16));
        ASSERT_TRUE(sClient.Register(3, aBuffer.data() + 24, 8));
        std::vector<uint8_t> aData;
        uint32_t nChecksum = 0;
        for (const SEntry& e : c.m_aEntries) {
            const std::vector<uint8_t> aBytes(e.m_nId == 3 ? 8 : 16, e.m_nFill);
            nChecksum = Crc32(aBytes.data(), aBytes.size(), nChecksum);
            Put32(aData, Network::e_SaveSyncData);
            Put32(aData, e.m_nId);
            aData.insert(aData.end(), aBytes.begin(), aBytes.end());
        }
        std::vector<uint8_t> aMessage;
        Put32(aMessage, Network::e_SaveSyncSize);
        Put32(aMessage, static_cast<uint32_t>(aData.size()) + 16);
        aMessage.insert(aMessage.end(), aData.begin(), aData.end());
        Put32(aMessage, Network::e_SaveSyncEnd);
        Put32(aMessage, nChecksum);
        CMemoryIn sIn(aMessage);
        sClient.ReadFields(sIn, 0.0f, false);
        ASSERT_EQ(sClient.GetFailure(), "") << c.m_szName;
        std::vector<uint8_t> aExpected;
        for (uint8_t n : c.m_aExpected) aExpected.insert(aExpected.end(), 8, n);
        EXPECT_EQ(aBuffer, aExpected) << c.m_szName;
        std::vector<int32_t> aReceived;
        for (int32_t nId = 0; sClient.PopReceived(&nId);) aReceived.push_back(nId);
        EXPECT_EQ(aReceived, c.m_aReceived) << c.m_szName;
    }
}

// The end message carries the checksum of the bytes as they went out: entries
// changed after queueing, even halfway through being sent, arrive as sent and
// are applied, and a byte changed on the way is still refused. With and
// without room lent by the send stream.
TEST(SaveSync, EntriesChangedAfterQueueingGoOutWithTheChecksumOfWhatWasSent)
{
    auto Put32 = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                    static_cast<uint8_t>(v >> 24)};
    };
    const std::vector<int32_t> aSizes = {1, 3, 4, 5, 9000, 2, 20000};
    for (const bool bInPlace : {true, false}) {
        SCOPED_TRACE(bInPlace ? "room lent by the send stream" : "bytes copied into the send stream");
        SSizedPair Pair(aSizes);
        const std::vector<uint8_t> aOriginal4 = Pair.m_aHost[4];
        // The first message holds the first four entries and the start of entry 4;
        // then every entry from 4 on changes (3 bytes and 1 stay as queued).
        int nFrame = 0;
        const std::vector<uint8_t> aStream = Pair.HostStream(bInPlace, [&] {
            if (++nFrame != 1) return;
            for (size_t i = 4; i < Pair.m_aHost.size(); ++i) std::fill(Pair.m_aHost[i].begin(), Pair.m_aHost[i].end(), uint8_t{0x77});
        });
        // The stream: size header, each entry's header and bytes, end header.
        std::vector<std::vector<uint8_t>> aSent;
        uint32_t nChecksum = 0;
        size_t nAt = 8;
        for (int32_t nSize : aSizes) {
            ASSERT_LE(nAt + 8 + static_cast<size_t>(nSize), aStream.size());
            aSent.emplace_back(aStream.begin() + static_cast<ptrdiff_t>(nAt + 8),
                               aStream.begin() + static_cast<ptrdiff_t>(nAt + 8 + static_cast<size_t>(nSize)));
            nChecksum = Crc32(aSent.back().data(), aSent.back().size(), nChecksum);
            nAt += 8 + static_cast<size_t>(nSize);
        }
        ASSERT_EQ(aStream.size(), nAt + 8);
        std::vector<uint8_t> aEnd = Put32(Network::e_SaveSyncEnd);
        const std::vector<uint8_t> aValue = Put32(nChecksum);
        aEnd.insert(aEnd.end(), aValue.begin(), aValue.end());
        EXPECT_EQ(std::vector<uint8_t>(aStream.end() - 8, aStream.end()), aEnd);
        // Entry 4 went out half as queued, half as changed; entry 6 all changed.
        EXPECT_EQ(aSent[4].front(), aOriginal4.front());
        EXPECT_EQ(aSent[4].back(), 0x77);
        EXPECT_EQ(aSent[6], Pair.m_aHost[6]);

        Pair.Deliver(aStream, {5120});
        EXPECT_EQ(Pair.m_Client.GetFailure(), "");
        EXPECT_EQ(Pair.m_aClient, aSent);

        SSizedPair Bad(aSizes);
        std::vector<uint8_t> aTampered = Bad.HostStream(bInPlace);
        aTampered[aTampered.size() - 8 - 100] ^= 0x01;   // in entry 6
        Bad.Deliver(aTampered, {5120});
        EXPECT_EQ(Bad.m_Client.GetFailure(), "checksum mismatch");
        for (const auto& a : Bad.m_aClient) EXPECT_EQ(a, std::vector<uint8_t>(a.size(), 0xEE));
    }
}
