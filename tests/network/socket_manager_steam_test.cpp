// The peer-to-peer back end over the in-process service.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "network/in_process_p2p.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/socket_manager_steam.h"

using namespace Network;

namespace {
constexpr uint64_t kUserA = 76561198000000001ull;
// ConnectTextReadsTheUserIdAndIgnoresThePort spells this id out again as text, so the two must
// change together.
constexpr uint64_t kUserB = 76561198000000002ull;

// A plain global, because the reporter is a bare function pointer with no place for a context
// argument. Nothing resets it between tests, so a test that reads it has to cause its own report
// first.
int32_t g_nLastErrorCode = 0;
void RecordError(const char*, int32_t p_nCode) { g_nLastErrorCode = p_nCode; }

// Two managers, one for each user, joined by one in-process network, so a test can play both ends.
// m_Network is declared first and therefore destroyed last, after the managers that were given its
// endpoints.
class SocketManagerSteamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pA = m_Network.CreateEndpoint(kUserA);
        m_pB = m_Network.CreateEndpoint(kUserB);
        m_ManagerA.SetTransport(m_pA);
        m_ManagerB.SetTransport(m_pB);
        m_ManagerA.Init();
        m_ManagerB.Init();
        SetReadWriteEnabled(true, false);   // Poll fetches only while reading is on
    }
    void TearDown() override
    {
        SetReadWriteEnabled(false, false);
        // The reporter is set on the class and not on one manager, so it would otherwise stay
        // installed after the fixture is gone.
        SocketManagerSteam::SetErrorReporter(nullptr);
    }

    // A handle of the manager opened on a channel and connected to a user.
    int32_t Open(SocketManagerSteam& p_rManager, int32_t p_nChannel, uint64_t p_nUser)
    {
        // Channel 0 opens a stream and any other channel a datagram; the user id travels as
        // decimal text. The checks are EXPECT because a fatal ASSERT cannot be used in a function
        // that returns a value, so a failed step is recorded and the handle is still returned.
        const int32_t nHandle = p_rManager.CreateSocket(nullptr);
        EXPECT_TRUE(p_nChannel == 0 ? p_rManager.OpenStream(nHandle, 0) : p_rManager.OpenDatagram(nHandle, 0));
        EXPECT_TRUE(p_rManager.ConnectText(nHandle, std::to_string(p_nUser).c_str(), 0));
        return nHandle;
    }

    CInProcessP2PNetwork m_Network;
    CInProcessP2PEndpoint* m_pA = nullptr;
    CInProcessP2PEndpoint* m_pB = nullptr;
    SocketManagerSteam m_ManagerA;
    SocketManagerSteam m_ManagerB;
};
}  // namespace

TEST_F(SocketManagerSteamTest, ConnectTextReadsTheUserIdAndIgnoresThePort)
{
    const int32_t nHandle = m_ManagerA.CreateSocket(nullptr);
    ASSERT_TRUE(m_ManagerA.OpenStream(nHandle, 4444));
    // Opening alone does not make the handle count as open; it also needs the remote user that
    // ConnectText sets.
    EXPECT_FALSE(m_ManagerA.IsOpen(nHandle));
    EXPECT_TRUE(m_ManagerA.ConnectText(nHandle, "76561198000000002", 9999));
    EXPECT_EQ(m_ManagerA.GetRemoteUser(nHandle), kUserB);
    EXPECT_TRUE(m_ManagerA.IsOpen(nHandle));
    EXPECT_TRUE(m_ManagerA.IsWritable(nHandle));
    EXPECT_EQ(m_ManagerA.GetMaxPacketSize(nHandle), kP2PReliablePacketSize);
    // Not a user id: refused instead of connecting to user 0.
    const int32_t nOther = m_ManagerA.CreateSocket(nullptr);
    ASSERT_TRUE(m_ManagerA.OpenDatagram(nOther, 0));
    EXPECT_EQ(m_ManagerA.GetMaxPacketSize(nOther), kP2PUnreliablePacketSize);
    // The text starts with digits on purpose: a parser that stopped at the first letter would
    // accept it as user 12.
    EXPECT_FALSE(m_ManagerA.ConnectText(nOther, "12ab", 0));
    EXPECT_FALSE(m_ManagerA.IsOpen(nOther));
}

TEST_F(SocketManagerSteamTest, AReliablePageIsOnePacketAndArrivesOnTheMatchingHandle)
{
    const int32_t nSend = Open(m_ManagerA, 0, kUserB);
    const int32_t nReceive = Open(m_ManagerB, 0, kUserA);
    // Same user as nReceive but the other channel, to show that a packet is matched by channel as
    // well as by sender.
    const int32_t nUnreliable = Open(m_ManagerB, 1, kUserA);
    std::vector<uint8_t> aPage(kP2PReliablePacketSize, 7);
    EXPECT_EQ(m_ManagerA.Send(nSend, aPage.data(), static_cast<int32_t>(aPage.size())), kP2PReliablePacketSize);
    uint32_t nSize = 0;
    // Asked of the endpoint before Poll takes the packet away. Had the page been split, the size
    // of the first packet would be smaller than the page.
    ASSERT_TRUE(m_pB->IsP2PPacketAvailable(&nSize, 0));
    EXPECT_EQ(nSize, static_cast<uint32_t>(kP2PReliablePacketSize));
    m_ManagerB.Poll();
    EXPECT_EQ(m_ManagerB.GetQueuedPackets(nReceive), 1);
    EXPECT_EQ(m_ManagerB.GetQueuedPackets(nUnreliable), 0);
    EXPECT_EQ(m_ManagerB.IsReadable(nReceive), kP2PReliablePacketSize);
    std::vector<uint8_t> aIn(kP2PReliablePacketSize + 10);
    EXPECT_EQ(m_ManagerB.Receive(nReceive, aIn.data(), 60000), 60000);   // a packet may be read in parts
    // Asks for 60000 bytes again but gets only what the first read left over, so the two results
    // add up to exactly one page.
    EXPECT_EQ(m_ManagerB.Receive(nReceive, aIn.data() + 60000, 60000), kP2PReliablePacketSize - 60000);
    EXPECT_EQ(std::vector<uint8_t>(aIn.begin(), aIn.begin() + kP2PReliablePacketSize), aPage);
    EXPECT_EQ(m_ManagerB.IsReadable(nReceive), 0);
}

TEST_F(SocketManagerSteamTest, NothingIsFetchedWhileAQueueIsNotDrained)
{
    const int32_t nSend = Open(m_ManagerA, 1, kUserB);
    const int32_t nReceive = Open(m_ManagerB, 1, kUserA);
    const uint8_t aOne[3] = {1, 1, 1};
    const uint8_t aTwo[2] = {2, 2};
    m_ManagerA.SendDatagram(nSend, aOne, 3);
    m_ManagerB.Poll();
    m_ManagerA.SendDatagram(nSend, aTwo, 2);
    m_ManagerB.Poll();   // the first packet is still queued: nothing more is fetched
    EXPECT_EQ(m_ManagerB.GetQueuedPackets(nReceive), 1);
    uint8_t aBuffer[16];
    EXPECT_EQ(m_ManagerB.ReceiveDatagram(nReceive, aBuffer, sizeof(aBuffer)), 3);
    // The 3-byte packet has been read and the queue is empty, so this Poll may fetch the second
    // one. The sizes 3 and then 2 also show that packets are not merged, although the buffer has
    // room for both.
    m_ManagerB.Poll();
    EXPECT_EQ(m_ManagerB.ReceiveDatagram(nReceive, aBuffer, sizeof(aBuffer)), 2);
    EXPECT_EQ(aBuffer[0], 2);
}

TEST_F(SocketManagerSteamTest, PacketsFromAUserWithNoHandleOfThatChannelAreDropped)
{
    CInProcessP2PEndpoint* pStranger = m_Network.CreateEndpoint(99);
    const int32_t nReceive = Open(m_ManagerB, 0, kUserA);
    const uint8_t aBytes[4] = {9, 9, 9, 9};
    // Both packets are sent straight through the endpoints, so no sending handle is needed. The
    // first fails to match by user, the second by channel.
    pStranger->SendP2PPacket(kUserB, aBytes, 4, e_P2PSendReliable, 0);
    m_pA->SendP2PPacket(kUserB, aBytes, 4, e_P2PSendUnreliableNoDelay, 1);   // no channel-1 handle for A
    m_ManagerB.Poll();
    EXPECT_EQ(m_ManagerB.GetQueuedPackets(nReceive), 0);
    uint32_t nSize = 0;
    // An empty endpoint shows that Poll took the packets out and discarded them, instead of
    // leaving them waiting on their channels.
    EXPECT_FALSE(m_pB->IsP2PPacketAvailable(&nSize, 0));
    EXPECT_FALSE(m_pB->IsP2PPacketAvailable(&nSize, 1));
}

TEST_F(SocketManagerSteamTest, CloseWakesABlockedReaderAndNeverWaitsForAnAbsentOne)
{
    const int32_t nReceive = Open(m_ManagerB, 0, kUserA);
    // Nothing is ever sent to this handle, so Receive can return only because of the close, and it
    // then answers -1.
    std::thread Reader([&] {
        uint8_t aBuffer[16];
        EXPECT_EQ(m_ManagerB.Receive(nReceive, aBuffer, sizeof(aBuffer)), -1);
    });
    // Gives the reader time to block inside Receive; without the pause the close could come first
    // and the wake-up would not be exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(m_ManagerB.Close(nReceive));
    Reader.join();
    // Close ends the connection but keeps the handle allocated.
    EXPECT_EQ(m_ManagerB.GetState(nReceive), e_P2PAllocated);

    // No thread reads from this handle, so its close has nobody to wait for and must finish well
    // inside the limit below.
    const int32_t nIdle = Open(m_ManagerB, 1, kUserA);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_ManagerB.Close(nIdle));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(), 0.4);
}

TEST_F(SocketManagerSteamTest, ASessionFailureClosesTheReliableHandleAndIsReported)
{
    SocketManagerSteam::SetErrorReporter(&RecordError);
    const int32_t nReliable = Open(m_ManagerA, 0, kUserB);
    const int32_t nUnreliable = Open(m_ManagerA, 1, kUserB);
    const uint8_t aByte[1] = {1};
    EXPECT_EQ(m_ManagerA.Send(nReliable, aByte, 1), 1);
    m_Network.RemoveEndpoint(kUserB);
    EXPECT_EQ(m_ManagerA.Send(nReliable, aByte, 1), 0);   // a failed send answers 0
    // The handles are checked only after the endpoint has run its callbacks, since the failed send
    // by itself just answers 0.
    m_pA->RunCallbacks();
    EXPECT_FALSE(m_ManagerA.IsOpen(nReliable));
    // The datagram handle to the same lost user stays open; the failure closes the stream handle
    // alone.
    EXPECT_TRUE(m_ManagerA.IsOpen(nUnreliable));
    // The reported code is the session error added to a base, which keeps the kind of failure
    // readable from the number.
    EXPECT_EQ(g_nLastErrorCode, kP2PConnectFailErrorBase + CInProcessP2PNetwork::kErrorTimeout);
}

TEST(SocketManagerSelection, KindOneSelectsThePeerToPeerBackEndAndAnyOtherTheSocketOne)
{
    SelectSocketManager(e_SocketManagerSteam);
    EXPECT_EQ(GetSocketManager(), &GetSocketManagerSteam());
    {
        Socket Stream;
        EXPECT_EQ(Stream.GetManager(), &GetSocketManagerSteam());
        EXPECT_GE(Stream.GetHandle(), 0);
        EXPECT_TRUE(Stream.Open(0));
        EXPECT_EQ(Stream.GetMaxPacketSize(), kP2PReliablePacketSize);
    }
    // 7 stands for any kind other than the peer-to-peer one; an unknown number is not refused but
    // selects the socket back end.
    SelectSocketManager(7);
    EXPECT_NE(GetSocketManager(), static_cast<ISocketManager*>(&GetSocketManagerSteam()));

    CNetworkContext Context;
    AttachSocketManager(Context);
    EXPECT_NE(Context.m_Hooks.m_pfnSocketInit, nullptr);
    EXPECT_NE(Context.m_Hooks.m_pfnSocketPoll, nullptr);
    EXPECT_NE(Context.m_Hooks.m_pfnSocketShutdown, nullptr);
    EXPECT_TRUE(Context.m_Hooks.m_pfnSocketInit());
    SetSocketManager(nullptr);
}
