/*
 * Runs a host and a client context in one process and checks that object fields pass between them
 * as the protocol demands. Most tests build the same objects on both sides, start the game, then
 * either change the host's value and step the loopback, or push a handmade message into a pipe and
 * update one side. Results are read from the object's value and counters, its table entry and the
 * context's drop statistics. The free functions act on the context chosen by CScopedContext, and
 * creation order matters because a message names its object by table index alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "network/network_update.h"
#include "network/object_manager.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "support/app_process.h"
#include "support/network_loopback.h"

using namespace Network;

namespace {

// Builds one test object on each side, in the same order, owned by the host.
struct SPair {
    std::unique_ptr<CTestFieldObject> m_pHost;
    std::unique_ptr<CTestFieldObject> m_pClient;
};

// Each object registers with the context that is current while it is built, so each side gets its
// own scope. The owner is set on both sides, since ownership is not agreed on until messages flow.
SPair MakePair(CNetLoopback& p_rNet, int32_t p_nChannel, int16_t p_nOwner = kPeerHost)
{
    SPair Pair;
    {
        CScopedContext Scope(&p_rNet.m_Host);
        Pair.m_pHost = std::make_unique<CTestFieldObject>(p_nChannel);
        Pair.m_pHost->SetOwner(p_nOwner);
    }
    {
        CScopedContext Scope(&p_rNet.m_Client);
        Pair.m_pClient = std::make_unique<CTestFieldObject>(p_nChannel);
        Pair.m_pClient->SetOwner(p_nOwner);
    }
    return Pair;
}

// The object must be registered, as the entry is dereferenced unchecked. The reference leads into
// the live table, so tests can also set sequence numbers through it.
SObjectEntry& EntryOf(CNetworkContext& p_rContext, const NetworkObject& p_rObject)
{
    return *GetObjectEntry(p_rContext, p_rObject.GetIndex());
}

}  // namespace

TEST(ObjectTable, SameCreationOrderGivesSameIndices)
{
    CNetLoopback Net;
    SPair A = MakePair(Net, 0);
    SPair B = MakePair(Net, 1);
    EXPECT_EQ(A.m_pHost->GetIndex(), A.m_pClient->GetIndex());
    EXPECT_EQ(B.m_pHost->GetIndex(), B.m_pClient->GetIndex());
    EXPECT_NE(A.m_pHost->GetIndex(), B.m_pHost->GetIndex());

    CScopedContext Scope(&Net.m_Host);
    // With false the object does not register itself: its index stays -1 until Register gives it a
    // slot, which then waits for a first synchronisation.
    CTestFieldObject Late(0, false);
    EXPECT_EQ(Late.GetIndex(), -1);
    const int32_t nIndex = Late.Register(kPeerNone);
    EXPECT_EQ(Late.GetIndex(), nIndex);
    EXPECT_EQ(GetObjectEntry(nIndex)->m_nState, e_ObjectAwaitingSync);
    Late.Unregister();
    EXPECT_EQ(GetObjectEntry(nIndex)->m_nState, e_ObjectFree);
    EXPECT_EQ(GetObjectEntry(nIndex)->m_pObject, nullptr);
}

TEST(ObjectTable, DestroyedObjectFreesItsSlot)
{
    CNetLoopback Net;
    CScopedContext Scope(&Net.m_Host);
    // Kept outside the block because the slot is inspected after the object has gone. The
    // destructor must clear the entry, or the table would keep a pointer to a dead object.
    int32_t nIndex;
    {
        CTestFieldObject Object(0, false);
        nIndex = Object.Register(kPeerHost);   // taken late and never given back
    }
    EXPECT_EQ(GetObjectEntry(nIndex)->m_pObject, nullptr);
    EXPECT_EQ(GetObjectEntry(nIndex)->m_nState, e_ObjectFree);
}

TEST(Replication, FieldChangeReachesClientOnBothChannelsWithinBudget)
{
    for (int32_t nChannel : {0, 1}) {
        SCOPED_TRACE(nChannel);
        CNetLoopback Net;
        SPair Pair = MakePair(Net, nChannel);
        Net.StartGame();
        Pair.m_pHost->SetValue(1234);
        // "Delta between updates" is 0.05 s: the walk runs on the third frame.
        Net.Steps(2);
        // At 60 frames a second two frames make about 0.033 s, short of the delta; the third
        // reaches 0.05 s.
        EXPECT_EQ(Pair.m_pClient->m_nValue, 0);
        Net.Step();
        EXPECT_EQ(Pair.m_pClient->m_nValue, 1234);
        EXPECT_EQ(Pair.m_pClient->m_nRead, 1);
        EXPECT_EQ(Pair.m_pHost->m_nWritten, 1);
        // Header (10) + field (4) + frame header (8).
        EXPECT_EQ(Net.m_Host.m_Clock.m_anBytesWritten[static_cast<size_t>(nChannel)], 22);
        EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 0u);
    }
}

TEST(Replication, SequenceRulesOnUnreliableChannel)
{
    // The distance is taken modulo 256. From 250 to 3 it is 9, so the message is newer; from 10 to
    // 137 it is 127, the largest accepted; from 10 to 138 it is 128 and refused. A distance of 0
    // is a repeat and is refused too.
    struct SCase {
        uint8_t m_nLast;
        uint8_t m_nReceived;
        bool m_bApplied;
    };
    // Serial-number order: newer means less than half the window ahead.
    const SCase aCases[] = {{250, 251, true},  {250, 3, true},   {250, 250, false}, {250, 200, false},
                            {10, 200, false},  {255, 0, true},   {0, 255, false},   {10, 137, true},
                            {10, 138, false}};
    for (const SCase& rCase : aCases) {
        SCOPED_TRACE(testing::Message() << int(rCase.m_nLast) << " then " << int(rCase.m_nReceived));
        // A fresh pair of contexts for each case keeps one case's sequence and value out of the
        // next.
        CNetLoopback Net;
        SPair Pair = MakePair(Net, 1);
        Net.StartGame();
        SObjectEntry& rEntry = EntryOf(Net.m_Client, *Pair.m_pClient);
        rEntry.m_nLastSequence = rCase.m_nLast;
        // A pipe is named by its sender, so the client reads this one. The 14 bytes pushed are the
        // 10 byte header and the 4 byte value.
        Net.m_Link.GetPipe(kPeerHost, 1).PushFrame(
            BuildObjectMessage(static_cast<uint16_t>(Pair.m_pClient->GetIndex()), kPeerHost, 0.0f, 0, rCase.m_nReceived,
                               LeBytes(77))
                .data(),
            14);
        Update(Net.m_Client, true);
        EXPECT_EQ(Pair.m_pClient->m_nValue, rCase.m_bApplied ? 77 : 0);
        // A refused message must leave the stored sequence alone, otherwise a stale one would move
        // the window back.
        EXPECT_EQ(rEntry.m_nLastSequence, rCase.m_bApplied ? rCase.m_nReceived : rCase.m_nLast);
    }
}

TEST(Replication, ReliableChannelAndResendAcceptAnySequence)
{
    CNetLoopback Net;
    SPair Reliable = MakePair(Net, 0);
    SPair Unreliable = MakePair(Net, 1);
    Net.StartGame();
    EntryOf(Net.m_Client, *Reliable.m_pClient).m_nLastSequence = 200;
    EntryOf(Net.m_Client, *Unreliable.m_pClient).m_nLastSequence = 200;
    {
        CScopedContext Scope(&Net.m_Client);
        // Acts on the client only and puts its entries back to awaiting synchronisation, the state
        // in which the next message is taken whatever its sequence.
        MarkAllObjectsForResend();
    }
    EXPECT_EQ(EntryOf(Net.m_Client, *Unreliable.m_pClient).m_nState, e_ObjectAwaitingSync);
    // Puts a message from the host into the pipe the client reads, with a sequence chosen by the
    // test instead of the host's counter.
    auto Push = [&](SPair& rPair, int32_t nChannel, uint8_t nSequence, uint32_t nValue) {
        const auto aMessage =
            BuildObjectMessage(static_cast<uint16_t>(rPair.m_pClient->GetIndex()), kPeerHost, 0.0f, 0, nSequence, LeBytes(nValue));
        Net.m_Link.GetPipe(kPeerHost, nChannel).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
    };
    Push(Unreliable, 1, 0, 5);
    Push(Reliable, 0, 0, 6);
    Update(Net.m_Client, true);
    EXPECT_EQ(Unreliable.m_pClient->m_nValue, 5);
    EXPECT_EQ(Reliable.m_pClient->m_nValue, 6);
    // Channel 0 applies even a repeated sequence once synchronised.
    Push(Reliable, 0, 0, 7);
    Update(Net.m_Client, true);
    EXPECT_EQ(Reliable.m_pClient->m_nValue, 7);
}

TEST(Replication, WriteClaimsOwnerAndReceiverAdoptsIt)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0, kPeerNone);
    // A shared object is the contrast: writing it does not make the writer its owner, on either
    // side.
    SPair Shared = MakePair(Net, 0, kPeerShared);
    Net.StartGame();
    Pair.m_pHost->SetValue(1);
    Shared.m_pHost->SetValue(1);
    Net.Steps(3);
    // The first message carried owner -1: the writer claims the object, the
    // receiver does not adopt -1.
    EXPECT_EQ(EntryOf(Net.m_Host, *Pair.m_pHost).m_nOwner, kPeerHost);
    EXPECT_EQ(EntryOf(Net.m_Client, *Pair.m_pClient).m_nOwner, kPeerNone);
    EXPECT_EQ(EntryOf(Net.m_Host, *Shared.m_pHost).m_nOwner, kPeerShared);
    // The host now owns the object, so this second message carries the host as owner and the
    // client can adopt it.
    Pair.m_pHost->SetValue(2);
    Net.Steps(3);
    EXPECT_EQ(EntryOf(Net.m_Client, *Pair.m_pClient).m_nOwner, kPeerHost);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 2);
    EXPECT_EQ(EntryOf(Net.m_Client, *Shared.m_pClient).m_nOwner, kPeerShared);
}

TEST(Replication, ClientWriteToHostOwnedObjectIsRefused)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0, kPeerHost);
    Net.StartGame();
    // Set directly on the field and not through SetValue, because the host has nothing to send
    // here; 10 only has to survive the client's message.
    Pair.m_pHost->m_nValue = 10;
    // The client claims the host's object in a crafted message.
    const auto aMessage =
        BuildObjectMessage(static_cast<uint16_t>(Pair.m_pHost->GetIndex()), kPeerClient, 0.0f, 0, 1, LeBytes(666));
    Net.m_Link.GetPipe(kPeerClient, 0).PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
    Update(Net.m_Host, true);
    EXPECT_EQ(Pair.m_pHost->m_nValue, 10);
    // Zero reads shows that the refusal comes before the object sees any of the payload.
    EXPECT_EQ(Pair.m_pHost->m_nRead, 0);
    EXPECT_EQ(EntryOf(Net.m_Host, *Pair.m_pHost).m_nOwner, kPeerHost);
    EXPECT_EQ(Net.m_Host.m_Drops.m_nDropped, 1u);

    // An owner claimed in the header is adopted only from the sender itself.
    SPair Unowned = MakePair(Net, 0, kPeerNone);
    Net.StartGame();
    const auto aForeign =
        BuildObjectMessage(static_cast<uint16_t>(Unowned.m_pHost->GetIndex()), kPeerHost, 0.0f, 0, 2, LeBytes(3));
    Net.m_Link.GetPipe(kPeerClient, 0).PushFrame(aForeign.data(), static_cast<uint32_t>(aForeign.size()));
    Update(Net.m_Host, true);
    // The false owner does not make the message invalid: the value is applied, and only the
    // ownership claim is ignored.
    EXPECT_EQ(Unowned.m_pHost->m_nValue, 3);
    EXPECT_EQ(EntryOf(Net.m_Host, *Unowned.m_pHost).m_nOwner, kPeerNone);
}

// Each case puts one faulty frame in the pipe and expects one drop and an unchanged value, then
// sends a good message to show that the reader has found the next frame boundary.
TEST(Replication, BadMessagesAreDroppedAndReported)
{
    struct SCase {
        const char* m_szName;
        std::vector<uint8_t> m_aFrameBytes;   // raw bytes put in the pipe
        uint32_t m_nDrops;
    };
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0);
    Net.StartGame();
    const uint16_t nIndex = static_cast<uint16_t>(Pair.m_pClient->GetIndex());

    // Passes the payload through a scratch pipe to get a correct frame header, so the fault under
    // test is the only one. The bytes are copied out before the pipe dies.
    auto Frame = [](const std::vector<uint8_t>& aPayload) {
        CLoopbackPipe Pipe;
        Pipe.PushFrame(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
        std::vector<uint8_t> aBytes(Pipe.Peek(), Pipe.Peek() + Pipe.Available());
        return aBytes;
    };
    std::vector<uint8_t> aGood = BuildObjectMessage(nIndex, kPeerHost, 0.0f, 0, 1, LeBytes(9));
    std::vector<uint8_t> aBadCrc = Frame(aGood);
    // Flips one bit in the last payload byte; the length still fits, but the checksum in the frame
    // header no longer does.
    aBadCrc.back() ^= 0x01;
    // Five of the ten header bytes.
    std::vector<uint8_t> aTruncatedHeader(aGood.begin(), aGood.begin() + 5);
    // The whole header and two of the four field bytes, so the index is valid and the read fails
    // inside the field.
    std::vector<uint8_t> aTruncatedField(aGood.begin(), aGood.begin() + 12);

    const SCase aCases[] = {
        {"truncated header", Frame(aTruncatedHeader), 1},
        {"truncated field", Frame(aTruncatedField), 1},
        {"index 8192", Frame(BuildObjectMessage(8192, kPeerHost, 0.0f, 0, 1, LeBytes(9))), 1},
        {"index 65535", Frame(BuildObjectMessage(65535, kPeerHost, 0.0f, 0, 1, LeBytes(9))), 1},
        {"index never registered", Frame(BuildObjectMessage(static_cast<uint16_t>(nIndex + 1), kPeerHost, 0.0f, 0, 1, LeBytes(9))), 1},
        {"bad crc", aBadCrc, 1},
    };
    for (const SCase& rCase : aCases) {
        SCOPED_TRACE(rCase.m_szName);
        // The drop count runs on through all cases, so each case compares the difference.
        const uint32_t nDropsBefore = Net.m_Client.m_Drops.m_nDropped;
        CLoopbackPipe& rPipe = Net.m_Link.GetPipe(kPeerHost, 0);
        // Push adds the bytes as they are, whereas PushFrame would wrap them in a second frame
        // header.
        rPipe.Push(rCase.m_aFrameBytes.data(), rCase.m_aFrameBytes.size());
        Update(Net.m_Client, true);
        EXPECT_EQ(Pair.m_pClient->m_nValue, 0);
        EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped - nDropsBefore, rCase.m_nDrops);
        // The next message of the same buffer is still read.
        const auto aNext = BuildObjectMessage(nIndex, kPeerHost, 0.0f, 0, 1, LeBytes(42));
        rPipe.PushFrame(aNext.data(), static_cast<uint32_t>(aNext.size()));
        Update(Net.m_Client, true);
        EXPECT_EQ(Pair.m_pClient->m_nValue, 42);
        // The next case checks for 0 to prove that its bad message was not applied.
        Pair.m_pClient->m_nValue = 0;
    }
}

namespace {
// Global because the hook is a plain function that receives only the peer; -1 means that no peer
// was dropped.
int32_t g_nDroppedPeer = -1;
void RememberDroppedPeer(int32_t p_nPeer) { g_nDroppedPeer = p_nPeer; }

// The game's Log.txt in a temporary user folder for the test's length;
// Lines() closes it and counts the lines that hold a text.
class CRealLog {
public:
    CRealLog()
    {
        // The user folder has to be set before the log is opened, since that is where Log.txt is
        // created.
        SetupUserFolders(m_Folder.Path().c_str());
        OpenLogFile(&m_File);
    }
    ~CRealLog()
    {
        // Runs before the members are destroyed: the log lets go of m_File while the file object
        // and its folder still exist.
        CloseLogFile();
        DetachLogFile(&m_File);
        SetupUserFolders(nullptr);
    }
    size_t Lines(const char* p_szText)
    {
        // Closing first puts everything written so far on disk. Call this once the test has
        // finished logging.
        CloseLogFile();
        const std::string sLog = AppTest::ReadTextFile(m_Folder.File("Log.txt"));
        size_t nCount = 0;
        // Counts occurrences, which equals the number of lines as long as the text stands once in
        // a line.
        for (size_t nAt = sLog.find(p_szText); nAt != std::string::npos; nAt = sLog.find(p_szText, nAt + 1)) ++nCount;
        return nCount;
    }

private:
    AppTest::CTempFolder m_Folder;
    CZunFile m_File;
};
}  // namespace

// Every refused message is counted; the log takes a few a second per peer
// and a summary of the rest.
TEST(Replication, RefusalsAreCountedAndTheirLogIsBounded)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0);
    Net.StartGame();
    // Swallows the debug output, which would otherwise carry the log lines of 1,800 refusals.
    SetDebugOutputHook([](const char*) {});
    CRealLog Log;
    CLoopbackPipe& rPipe = Net.m_Link.GetPipe(kPeerHost, 0);
    const auto aBad = BuildObjectMessage(9000, kPeerHost, 0.0f, 0, 1, {});
    const int kSeconds = 3;
    const int kPerFrame = 10;   // 600 a second: under the limit
    for (int nFrame = 0; nFrame < kSeconds * 60; ++nFrame) {
        for (int i = 0; i < kPerFrame; ++i) rPipe.PushFrame(aBad.data(), static_cast<uint32_t>(aBad.size()));
        Net.Step();
    }
    // 61 frames are just over a second, so the last window ends and its summary is written.
    Net.Steps(61);   // the last second's summary
    SetDebugOutputHook(nullptr);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, static_cast<uint32_t>(kSeconds * 60 * kPerFrame));
    // Each second may log kDropLogLinesPerSecond lines and one summary. The upper bound allows a
    // fourth window, because the windows need not start with the test's first frame.
    EXPECT_GE(Net.m_Client.m_Drops.m_nLogLines, static_cast<uint32_t>(kSeconds * (kDropLogLinesPerSecond + 1)));
    EXPECT_LE(Net.m_Client.m_Drops.m_nLogLines, static_cast<uint32_t>((kSeconds + 1) * (kDropLogLinesPerSecond + 1)));
    EXPECT_FALSE(Net.m_Client.IsPeerDropped(kPeerHost));
    EXPECT_EQ(Net.m_Client.m_Drops.m_aPeers[kPeerHost].m_nTotal, static_cast<uint32_t>(kSeconds * 60 * kPerFrame));
    // What the log really holds: a few lines and a summary a second.
    const size_t nLines = Log.Lines("Network: ");
    EXPECT_GE(nLines, size_t(kSeconds) * (kDropLogLinesPerSecond + 1));
    EXPECT_LE(nLines, size_t(kSeconds + 1) * (kDropLogLinesPerSecond + 1));
}

// A peer past its refusal limit within one second is dropped: the
// connection layer is told and its input is no longer read.
TEST(Replication, PeerPastTheRefusalLimitIsDropped)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0);
    Net.StartGame();
    // Another test may have left a peer here, so the value is cleared before the hook is set.
    g_nDroppedPeer = -1;
    Net.m_Client.m_Hooks.m_pfnDropPeer = &RememberDroppedPeer;
    CRealLog Log;
    CLoopbackPipe& rPipe = Net.m_Link.GetPipe(kPeerHost, 0);
    const auto aBad = BuildObjectMessage(9000, kPeerHost, 0.0f, 0, 1, {});
    for (int i = 0; i < 5000; ++i) rPipe.PushFrame(aBad.data(), static_cast<uint32_t>(aBad.size()));
    Update(Net.m_Client, true);
    // The refusal that passes the limit is still counted, then reading stops. The rest of the
    // 5,000 frames never reach the counter.
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, kPeerRefusalLimitPerSecond + 1);
    EXPECT_LE(Net.m_Client.m_Drops.m_nLogLines, kDropLogLinesPerSecond + 1);
    EXPECT_TRUE(Net.m_Client.IsPeerDropped(kPeerHost));
    EXPECT_EQ(g_nDroppedPeer, kPeerHost);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nPeersDropped, 1u);
    // Its later messages, good ones included, are not read.
    const auto aGood = BuildObjectMessage(static_cast<uint16_t>(Pair.m_pClient->GetIndex()), kPeerHost, 0.0f, 0, 1, LeBytes(42));
    rPipe.PushFrame(aGood.data(), static_cast<uint32_t>(aGood.size()));
    // Two seconds outlast the one second window, which shows that a dropped peer stays dropped
    // when the refusal count starts anew.
    Net.Steps(120);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 0);
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, kPeerRefusalLimitPerSecond + 1);
    // Takes the test's function out of the context again once the drop has been seen.
    Net.m_Client.m_Hooks.m_pfnDropPeer = nullptr;
    // 5,000 refusals in one frame: the first few lines, the drop and one summary.
    EXPECT_LE(Log.Lines("Network: "), size_t(kDropLogLinesPerSecond) + 2);
}

TEST(Replication, FrameLongerThanItsDataWaitsAndOversizedFrameIsDiscarded)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0);
    Net.StartGame();
    CLoopbackPipe& rPipe = Net.m_Link.GetPipe(kPeerHost, 0);
    const auto aMessage = BuildObjectMessage(static_cast<uint16_t>(Pair.m_pClient->GetIndex()), kPeerHost, 0.0f, 0, 1, LeBytes(5));

    // A length field that exceeds the bytes present: nothing is read yet.
    std::vector<uint8_t> aHeader = LeBytes(100);
    const auto aCrc = LeBytes(0);
    aHeader.insert(aHeader.end(), aCrc.begin(), aCrc.end());
    aHeader.insert(aHeader.end(), aMessage.begin(), aMessage.end());
    rPipe.Push(aHeader.data(), aHeader.size());
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 0);
    EXPECT_EQ(Pair.m_pClient->m_nRead, 0);

    // A length over the frame limit is a protocol error: the stream is discarded.
    rPipe.Clear();
    // 0x40001 is 262,145, one byte past 0x40000.
    std::vector<uint8_t> aHuge = LeBytes(0x40001);
    aHuge.insert(aHuge.end(), aCrc.begin(), aCrc.end());
    aHuge.insert(aHuge.end(), aMessage.begin(), aMessage.end());
    rPipe.Push(aHuge.data(), aHuge.size());
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nRead, 0);
    // One drop for the whole test, so the waiting frame above was not counted as a refusal.
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 1u);
    // Without a believable length the next frame cannot be found, so the bytes behind the header
    // are thrown away with it.
    EXPECT_EQ(rPipe.Available(), 0u);
}

TEST(Replication, ForeignEpochAndUpdatesOffAreNotApplied)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 0);
    Net.StartGame();
    const uint16_t nIndex = static_cast<uint16_t>(Pair.m_pClient->GetIndex());
    CLoopbackPipe& rPipe = Net.m_Link.GetPipe(kPeerHost, 0);

    // The epoch is 1 here and 0 in the messages the other tests get applied; everything else about
    // the message is valid.
    const auto aOtherEpoch = BuildObjectMessage(nIndex, kPeerHost, 0.0f, 1, 1, LeBytes(5));
    rPipe.PushFrame(aOtherEpoch.data(), static_cast<uint32_t>(aOtherEpoch.size()));
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 0);

    {
        CScopedContext Scope(&Net.m_Client);
        DisableObjectUpdates();
    }
    // Epoch and sequence are good this time, which leaves the disabled updates as the only reason
    // not to apply it.
    const auto aMessage = BuildObjectMessage(nIndex, kPeerHost, 0.0f, 0, 2, LeBytes(6));
    rPipe.PushFrame(aMessage.data(), static_cast<uint32_t>(aMessage.size()));
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 0);
    EXPECT_EQ(rPipe.Available(), 0u);   // consumed, not applied

    // With updates off SendNow writes nothing but still runs OnWritten.
    {
        CScopedContext Scope(&Net.m_Host);
        DisableObjectUpdates();
        Pair.m_pHost->SendNow(kAllPeers);
    }
    Net.Step();
    // The written callback runs although no bytes leave, so code that waits for it is not left
    // hanging.
    EXPECT_EQ(Pair.m_pHost->m_nWritten, 1);
    EXPECT_EQ(Net.m_Link.GetPipe(kPeerHost, 0).Available(), 0u);
    // Messages skipped for their epoch or for disabled updates are ignored, not refused, and do
    // not count towards a peer's limit.
    EXPECT_EQ(Net.m_Client.m_Drops.m_nDropped, 0u);
}

TEST(Replication, UnreliableUpdatesSurviveManyOtherObjects)
{
    // 256 objects written in turn: with one message counter shared by every
    // object, each object's next message would carry the sequence of its
    // last one and be dropped as stale.
    CNetLoopback Net;
    std::vector<SPair> aPairs;
    for (int i = 0; i < 256; ++i) aPairs.push_back(MakePair(Net, 1));
    Net.StartGame();
    // One frame has to carry all 256 messages, 256 times 22 or 5,632 bytes, so the byte budget is
    // lifted and the delta set to 0 to let the walk run every frame.
    for (CNetworkContext* pContext : {&Net.m_Host, &Net.m_Client}) {
        CScopedContext Scope(pContext);
        SetMaxBytesPerSecond(0);
        SetUpdateDelta(0.0f);
    }
    // The first round alone would not show the fault: a repeated sequence can only appear from an
    // object's second message on.
    for (int nRound = 1; nRound <= 3; ++nRound) {
        for (SPair& rPair : aPairs) rPair.m_pHost->SetValue(nRound);
        Net.Step();
        for (SPair& rPair : aPairs) ASSERT_EQ(rPair.m_pClient->m_nValue, nRound);
    }
}

TEST(Replication, ReorderedOrLostUnreliableMessagesKeepTheNewestValue)
{
    CNetLoopback Net;
    SPair Pair = MakePair(Net, 1);
    Net.StartGame();
    {
        CScopedContext Scope(&Net.m_Host);
        SetMaxBytesPerSecond(0);
        SetUpdateDelta(0.0f);
    }
    CLoopbackPipe& rPipe = Net.m_Link.GetPipe(kPeerHost, 1);
    Pair.m_pHost->SetValue(1);
    // Only the host is updated, so both messages wait in the pipe where their order can be
    // changed.
    Update(Net.m_Host, true);
    Pair.m_pHost->SetValue(2);
    Update(Net.m_Host, true);
    ASSERT_EQ(rPipe.CountFrames(), 2u);
    ASSERT_TRUE(rPipe.SwapLastTwoFrames());
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 2);   // the older message came last and was stale
    // One read means that the stale message was dropped before the object saw it, not applied and
    // then overwritten.
    EXPECT_EQ(Pair.m_pClient->m_nRead, 1);

    Pair.m_pHost->SetValue(3);
    Update(Net.m_Host, true);
    // The gap in the sequence must not hold up the message that follows; nothing is sent again on
    // this channel.
    ASSERT_TRUE(rPipe.DropFrame());   // lost on the way
    Pair.m_pHost->SetValue(4);
    Update(Net.m_Host, true);
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 4);

    // The same swap across the counter's wrap: messages 255 and 0.
    EntryOf(Net.m_Host, *Pair.m_pHost).m_nNextSequence = 255;
    EntryOf(Net.m_Client, *Pair.m_pClient).m_nLastSequence = 254;
    Pair.m_pHost->SetValue(5);
    Update(Net.m_Host, true);
    Pair.m_pHost->SetValue(6);
    Update(Net.m_Host, true);
    ASSERT_TRUE(rPipe.SwapLastTwoFrames());
    Update(Net.m_Client, true);
    EXPECT_EQ(Pair.m_pClient->m_nValue, 6) << "the stale message 255 was applied after 0";
    EXPECT_EQ(EntryOf(Net.m_Client, *Pair.m_pClient).m_nLastSequence, 0);
}
