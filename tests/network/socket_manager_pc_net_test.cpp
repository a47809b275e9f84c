// The BSD-socket back end on 127.0.0.1 with ports the system chose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "network/socket_manager_pc.h"

using namespace Network;

namespace {
constexpr uint32_t kLoopback = 0x7F000001u;

// Every test gets a fresh, initialised manager, so handle numbers start over and no socket is
// carried from one test to the next.
class SocketManagerPCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Manager.SetBindAddress(kLoopback);
        ASSERT_TRUE(m_Manager.Init());
    }

    // A listening stream socket and a client connected to it, accepted as a server socket.
    void ConnectPair(int32_t& p_rClient, int32_t& p_rServer)
    {
        const int32_t nListener = m_Manager.CreateSocket(nullptr);
        // Port 0 lets the system choose a free port, which is read back below for the client to
        // connect to.
        ASSERT_TRUE(m_Manager.OpenStream(nListener, 0));
        ASSERT_TRUE(m_Manager.Listen(nListener));
        EXPECT_EQ(m_Manager.GetState(nListener), e_SocketListening);
        const uint16_t nPort = m_Manager.GetLocalPort(nListener);
        ASSERT_NE(nPort, 0);
        p_rClient = m_Manager.CreateSocket(nullptr);
        ASSERT_TRUE(m_Manager.OpenStream(p_rClient, 0));
        ASSERT_TRUE(m_Manager.ConnectText(p_rClient, "127.0.0.1", nPort));
        EXPECT_EQ(m_Manager.GetState(p_rClient), e_SocketActive);
        // Accept fills a handle that already exists, so the server's handle is created first.
        p_rServer = m_Manager.CreateSocket(nullptr);
        bool bAccepted = false;
        // Accept may find nothing yet, so it is retried with a pause of 1 ms, which gives the
        // connection at least two seconds to show up.
        for (int i = 0; i < 2000 && !bAccepted; ++i) {
            bAccepted = m_Manager.Accept(nListener, p_rServer);
            if (!bAccepted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(bAccepted);
        // The accepted connection has its own socket and lives on without the listener.
        m_Manager.DestroySocket(nListener);
    }

    // A datagram port that was free a moment ago.
    uint16_t FreeDatagramPort()
    {
        const int32_t nProbe = m_Manager.CreateSocket(nullptr);
        m_Manager.OpenDatagram(nProbe, 0);
        const uint16_t nPort = m_Manager.GetLocalPort(nProbe);
        // Released so that the caller can bind the port itself. Nothing reserves it in between.
        m_Manager.DestroySocket(nProbe);
        return nPort;
    }

    SocketManagerPC m_Manager;
};
}  // namespace

TEST_F(SocketManagerPCTest, The65thSocketGetsNoHandle)
{
    // Handles are given out in rising order from 0, which holds because the fixture has created no
    // socket before.
    for (int32_t i = 0; i < kSocketRecordCount; ++i) EXPECT_EQ(m_Manager.CreateSocket(nullptr), i);
    EXPECT_EQ(m_Manager.CreateSocket(nullptr), kInvalidSocketHandle);
    // With all records taken, the freed one is the only candidate, so the next handle must be 17
    // again.
    m_Manager.DestroySocket(17);
    EXPECT_EQ(m_Manager.CreateSocket(nullptr), 17);
}

TEST_F(SocketManagerPCTest, InitKeepsTheHandlesThatSocketsHold)
{
    const int32_t nHeld = m_Manager.CreateSocket(nullptr);
    ASSERT_TRUE(m_Manager.OpenDatagram(nHeld, 0));
    // SetUp has already called Init once. This second call must leave a record in use alone, or
    // the next CreateSocket could hand out the same handle twice.
    ASSERT_TRUE(m_Manager.Init());
    EXPECT_TRUE(m_Manager.IsOpen(nHeld));
    EXPECT_NE(m_Manager.CreateSocket(nullptr), nHeld);
}

TEST_F(SocketManagerPCTest, ConnectOutsideTheCreatedStateAndCloseOfAnAllocatedSocketChangeNothing)
{
    const int32_t nHandle = m_Manager.CreateSocket(nullptr);
    // The handle has no open socket yet, so the call returns true without connecting. True
    // therefore does not mean connected; the state tells.
    EXPECT_TRUE(m_Manager.ConnectText(nHandle, "127.0.0.1", 9));
    EXPECT_EQ(m_Manager.GetState(nHandle), e_SocketAllocated);
    EXPECT_TRUE(m_Manager.Close(nHandle));
    EXPECT_EQ(m_Manager.GetState(nHandle), e_SocketAllocated);
    EXPECT_FALSE(m_Manager.IsOpen(nHandle));
}

TEST_F(SocketManagerPCTest, ADatagramSocketLikeAnotherWithEqualPortsBindsTheNextPort)
{
    const int32_t nSource = m_Manager.CreateSocket(nullptr);
    ASSERT_TRUE(m_Manager.OpenStream(nSource, 0));
    // Gives the source a remote address without connecting it. Only the address is carried over:
    // the port checked at the end is nPort, not 9.
    ASSERT_TRUE(m_Manager.SetRemoteIp(nSource, kLoopback, 9));
    uint16_t nPort = 0;
    int32_t nHandle = -1;
    for (int nTry = 0; nTry < 20; ++nTry) {
        nPort = FreeDatagramPort();
        // Port 65535 has no next port, and 0 means that the probe got none.
        if (nPort == 0 || nPort == 65535) continue;
        nHandle = m_Manager.CreateSocket(nullptr);
        // This returns true even when the next port is taken; a local port of 0 shows that case,
        // and the loop tries another port.
        ASSERT_TRUE(m_Manager.OpenDatagramLike(nSource, nHandle, nPort, nPort));
        if (m_Manager.GetLocalPort(nHandle) != 0) break;   // the next port was free too
        m_Manager.DestroySocket(nHandle);
        // Back to -1, so that the check after the loop fails if no try succeeded.
        nHandle = -1;
    }
    ASSERT_GE(nHandle, 0);
    EXPECT_EQ(m_Manager.GetState(nHandle), e_SocketActive);
    // With equal ports the local one moves up and the remote one stays: 50000 for both gives local
    // 50001 and remote 50000.
    EXPECT_EQ(m_Manager.GetLocalPort(nHandle), nPort + 1);
    uint32_t nAddress = 0;
    uint16_t nRemotePort = 0;
    ASSERT_TRUE(m_Manager.GetRemote(nHandle, &nAddress, &nRemotePort));
    EXPECT_EQ(nAddress, kLoopback);
    EXPECT_EQ(nRemotePort, nPort);
}

TEST_F(SocketManagerPCTest, AStreamCarriesBytesAndItsEndIsSeenByTheReceiver)
{
    int32_t nClient = -1;
    int32_t nServer = -1;
    ConnectPair(nClient, nServer);
    // A stream has no packet limit to report, so the answer is 0, unlike a connected datagram
    // socket.
    EXPECT_EQ(m_Manager.GetMaxPacketSize(nServer), 0);
    // Both ends give up on a peer that stops answering.
    EXPECT_EQ(m_Manager.GetDeadPeerTimeout(nClient), kDeadPeerMilliseconds);
    EXPECT_EQ(m_Manager.GetDeadPeerTimeout(nServer), kDeadPeerMilliseconds);

    std::vector<uint8_t> aData(300000);
    // Since 13 is odd, the pattern runs through all 256 byte values before it repeats; i = 20
    // gives 260, stored as 4. Lost or swapped bytes would show in the comparison.
    for (size_t i = 0; i < aData.size(); ++i) aData[i] = static_cast<uint8_t>(i * 13);
    // Sent from a second thread, because Send can block once the system's buffers are full, and
    // this thread has to empty them.
    std::thread Sender([&] { EXPECT_EQ(m_Manager.Send(nClient, aData.data(), static_cast<int32_t>(aData.size())), 300000); });
    std::vector<uint8_t> aReceived;
    uint8_t aChunk[65536];
    while (aReceived.size() < aData.size()) {
        // A stream keeps no message borders, so each read may return any part of the data, and the
        // loop collects until the total is reached.
        const int32_t nRead = m_Manager.Receive(nServer, aChunk, sizeof(aChunk));
        ASSERT_GT(nRead, 0);
        aReceived.insert(aReceived.end(), aChunk, aChunk + nRead);
    }
    Sender.join();
    EXPECT_EQ(aReceived, aData);

    m_Manager.Poll();
    EXPECT_TRUE(m_Manager.IsWritable(nServer));
    EXPECT_TRUE(m_Manager.Close(nClient));
    // 0 is an orderly end and a negative value an error; either one tells the receiver that the
    // peer is gone.
    EXPECT_LE(m_Manager.Receive(nServer, aChunk, sizeof(aChunk)), 0);
    // Sending to a peer that is gone fails instead of ending the process.
    int32_t nResult = 1;
    // The first sends may still succeed, as the system accepts bytes before it learns that the
    // other end is closed. The loop stops at the first failure.
    for (int i = 0; i < 100 && nResult > 0; ++i) nResult = m_Manager.Send(nServer, aChunk, 1024);
    EXPECT_LE(nResult, 0);
}

TEST_F(SocketManagerPCTest, CloseDoesNotWaitForAPeerThatNeverCloses)
{
    int32_t nClient = -1;
    int32_t nServer = -1;
    ConnectPair(nClient, nServer);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_Manager.Close(nServer));
    // nClient stays open throughout, so a Close that waited for the peer's end would run past this
    // limit. The steady clock is not affected by changes to the system time.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(), 2.0);
    EXPECT_FALSE(m_Manager.IsOpen(nServer));
}

TEST_F(SocketManagerPCTest, CloseWakesAThreadBlockedInReceive)
{
    int32_t nClient = -1;
    int32_t nServer = -1;
    ConnectPair(nClient, nServer);
    std::thread Reader([&] {
        uint8_t aByte[16];
        EXPECT_LE(m_Manager.Receive(nServer, aByte, sizeof(aByte)), 0);
    });
    // Gives the reader time to block in Receive. Without the pause the close could come first, and
    // there would be nothing to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_Manager.Close(nServer);
    // Returns only if Close ended the blocked Receive; otherwise the test would hang here.
    Reader.join();
}

TEST_F(SocketManagerPCTest, AConnectToAClosedPortFailsAndKeepsTheError)
{
    const uint16_t nPort = FreeDatagramPort();   // nothing listens there on the stream side either
    const int32_t nHandle = m_Manager.CreateSocket(nullptr);
    ASSERT_TRUE(m_Manager.OpenStream(nHandle, 0));
    // Cleared first, so that a non-zero error afterwards must come from the failed connect.
    m_Manager.SetLastError(0);
    EXPECT_FALSE(m_Manager.ConnectText(nHandle, "127.0.0.1", nPort));
    EXPECT_NE(m_Manager.GetLastError(), 0);
    // A failed connect leaves the socket in the created state, the one in which ConnectText does
    // attempt a connection.
    EXPECT_EQ(m_Manager.GetState(nHandle), e_SocketCreated);
    char szText[256];
    SocketManagerPC::GetErrorText(m_Manager.GetLastError(), szText, sizeof(szText));
    EXPECT_GT(std::strlen(szText), 0u);
    EXPECT_FALSE(m_Manager.ConnectText(nHandle, "not an address", nPort));
}

TEST_F(SocketManagerPCTest, ADatagramReceiveThatMeetsARefusedEarlierDatagramIsRetried)
{
    const uint16_t nPeerPort = FreeDatagramPort();
    const int32_t nSocket = m_Manager.CreateSocket(nullptr);
    ASSERT_TRUE(m_Manager.OpenDatagram(nSocket, 0));
    // Connecting a datagram socket fixes its peer, which lets the system report that peer's
    // refusal to this socket.
    ASSERT_TRUE(m_Manager.ConnectText(nSocket, "127.0.0.1", nPeerPort));
    EXPECT_EQ(m_Manager.GetMaxPacketSize(nSocket), kDatagramMaxPacketSize);
    // Nobody listens yet: the system answers with a refusal, kept for the next receive.
    const uint8_t aLost[4] = {1, 2, 3, 4};
    // The send counts as complete although nobody receives it; the refusal comes back only later,
    // hence the pause.
    EXPECT_EQ(m_Manager.SendDatagram(nSocket, aLost, 4), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const int32_t nPeer = m_Manager.CreateSocket(nullptr);
    // The peer must take the very port that nSocket is connected to, as a connected datagram
    // socket accepts datagrams from that address and port only.
    ASSERT_TRUE(m_Manager.OpenDatagram(nPeer, nPeerPort));
    const uint8_t aHello[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(m_Manager.SendToIp(nPeer, kLoopback, m_Manager.GetLocalPort(nSocket), aHello, 5), 5);
    uint8_t aBuffer[16] = {};
    // A single call must get past the stored refusal and still return the 5 bytes of the greeting.
    EXPECT_EQ(m_Manager.ReceiveDatagram(nSocket, aBuffer, sizeof(aBuffer)), 5);
    EXPECT_EQ(std::memcmp(aBuffer, aHello, 5), 0);

    uint32_t nFrom = 0;
    uint16_t nFromPort = 0;
    EXPECT_EQ(m_Manager.SendDatagram(nSocket, aHello, 5), 5);
    // Getting 5 bytes and not 4 also shows that the datagram sent before the peer was bound is not
    // delivered late.
    EXPECT_EQ(m_Manager.ReceiveFrom(nPeer, &nFrom, &nFromPort, aBuffer, sizeof(aBuffer)), 5);
    EXPECT_EQ(nFrom, kLoopback);
    EXPECT_EQ(nFromPort, m_Manager.GetLocalPort(nSocket));
}
