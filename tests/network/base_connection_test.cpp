// Connections over the peer-to-peer back end and the in-process service: two
// machines in one process, each with its own context and socket manager.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "network/base_connection.h"
#include "network/in_process_p2p.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/socket_manager_steam.h"
#include "support/network_loopback.h"
#include "support/scripted_socket.h"

using namespace Network;

namespace {
// Connect takes a user id as decimal text, so the literal "1002" in the later tests is kUserB.
constexpr uint64_t kUserA = 1001;
constexpr uint64_t kUserB = 1002;

// Turns each callback into a line of text, so a test can compare which notifications came and in
// what order. OnUpdate stays out of the log, which lets the tests compare the whole list exactly.
class CRecordingConnection : public BaseConnection {
public:
    CRecordingConnection(int32_t p_nPeers, ISocketManager* p_pManager) : BaseConnection(p_nPeers, p_pManager) {}
    ~CRecordingConnection() override = default;
    void OnPeerConnected(int32_t p_nPeer) override { m_aEvents.push_back("connected " + std::to_string(p_nPeer)); }
    void OnDisconnected() override { m_aEvents.push_back("disconnected"); }
    void OnClosed() override { m_aEvents.push_back("closed"); }
    void OnPeerAccepted(int32_t) override { m_aEvents.push_back("accepted"); }
    void OnPeerDisconnected(int32_t p_nPeer) override { m_aEvents.push_back("peer dropped " + std::to_string(p_nPeer)); }
    void OnUpdate() override {}
    void OnConnectFailed(int32_t p_nPeer) override { m_aEvents.push_back("connect failed " + std::to_string(p_nPeer)); }

    // Outlives the connection, so that a test sees what its destructor reported.
    std::shared_ptr<std::vector<std::string>> m_pLog = std::make_shared<std::vector<std::string>>();
    // Must stay below m_pLog: members are initialised in declaration order, and this reference is
    // bound by dereferencing that pointer.
    std::vector<std::string>& m_aEvents = *m_pLog;
};

// A peer-to-peer back end whose datagram connects fail.
class CFailingDatagramManager : public SocketManagerSteam {
public:
    using SocketManagerSteam::SocketManagerSteam;
    // Remembers the handle, because ConnectText gets only a handle and could not otherwise tell a
    // datagram socket from a stream socket.
    bool OpenDatagram(int32_t p_nHandle, uint16_t p_nPort) override
    {
        m_aDatagramHandles.insert(p_nHandle);
        return SocketManagerSteam::OpenDatagram(p_nHandle, p_nPort);
    }
    bool ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) override
    {
        // Stream handles take the normal path, so the peer's stream socket is really in use when
        // the datagram connect fails.
        if (m_aDatagramHandles.count(p_nHandle)) return false;
        return SocketManagerSteam::ConnectText(p_nHandle, p_szAddress, p_nPort);
    }
    std::set<int32_t> m_aDatagramHandles;
};

// One machine: its context, service endpoint, back end and connection.
struct SMachine {
    // The endpoint pointer comes from the network object, so the tests declare the network before
    // the machines and it is destroyed after them.
    SMachine(CInProcessP2PNetwork& p_rNetwork, uint64_t p_nUser, int32_t p_nPeers = 1)
        : m_pEndpoint(p_rNetwork.CreateEndpoint(p_nUser)), m_Manager(m_pEndpoint)
    {
        // The object manager functions take no context argument and work on the current one. This
        // scope gives each machine its own object manager although both live in one process.
        CScopedContext Scope(&m_Context);
        CreateObjectManager(kMaxPeerCount);
        m_Manager.Init();
        m_pConnection = std::make_unique<CRecordingConnection>(p_nPeers, &m_Manager);
    }
    // The connection goes first, while its context is current and the socket manager and object
    // manager still exist: the object manager's buffer table can point at the connection's input
    // buffers.
    ~SMachine()
    {
        CScopedContext Scope(&m_Context);
        m_pConnection.reset();
        DestroyObjectManager();
    }
    // One frame: callbacks, socket poll, connection update.
    void Frame()
    {
        // Each frame makes its own machine's context current, so two machines can be stepped in
        // turn on one thread.
        CScopedContext Scope(&m_Context);
        m_pEndpoint->RunCallbacks();
        m_Manager.Poll();
        m_pConnection->Update();
    }

    // The order of these members matters: m_Manager is built from m_pEndpoint, which must
    // therefore come first, and the context, declared at the top, is destroyed last.
    CNetworkContext m_Context;
    CInProcessP2PEndpoint* m_pEndpoint;
    SocketManagerSteam m_Manager;
    std::unique_ptr<CRecordingConnection> m_pConnection;
};

// Steps the machines in turn until the condition holds, or returns false once the time is up. The
// condition is tested before each round, so one that already holds costs no frame, and it may do
// work of its own, such as sending and receiving.
bool RunFrames(std::initializer_list<SMachine*> p_aMachines, const std::function<bool()>& p_fnDone, int p_nMilliseconds = 5000)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_nMilliseconds);
    while (!p_fnDone()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        for (SMachine* pMachine : p_aMachines) pMachine->Frame();
        // At a millisecond or more per round, the default limit of 5000 ms allows at most about
        // 5000 rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Both sides call Connect with the other's id; neither one listens. The function returns void
// because gtest's ASSERT macros leave it without a value.
void ConnectBoth(SMachine& p_rA, SMachine& p_rB)
{
    {
        CScopedContext Scope(&p_rA.m_Context);
        ASSERT_TRUE(p_rA.m_pConnection->Connect(std::to_string(kUserB).c_str(), 0, 1, 0, 2));
    }
    {
        CScopedContext Scope(&p_rB.m_Context);
        ASSERT_TRUE(p_rB.m_pConnection->Connect(std::to_string(kUserA).c_str(), 0, 1, 0, 2));
    }
    // Waits for both ends, since one machine can reach the connected state before the other.
    ASSERT_TRUE(RunFrames({&p_rA, &p_rB}, [&] {
        return p_rA.m_pConnection->GetPeerState(0) == e_PeerConnected &&
               p_rB.m_pConnection->GetPeerState(0) == e_PeerConnected;
    }));
}
}  // namespace

TEST(BaseConnectionP2P, TwentyThousandMessagesOnBothChannelsArriveInOrder)
{
    CInProcessP2PNetwork Network;
    SMachine A(Network, kUserA);
    SMachine B(Network, kUserB);
    ConnectBoth(A, B);
    // The peer is announced once, not once per channel.
    EXPECT_EQ(A.m_pConnection->m_aEvents, std::vector<std::string>{"connected 0"});
    {
        CScopedContext Scope(&B.m_Context);
        // Connecting switches reading on in B's context and enters the connection's input buffer
        // in B's object manager.
        EXPECT_TRUE(IsReadEnabled());
        EXPECT_EQ(GetObjectManager()->m_aBuffers[0][0].m_pIn, B.m_pConnection->GetInput(0, 0));
    }

    constexpr uint32_t kCount = 20000;
    // The fixed seed gives the same message sizes on each run.
    std::mt19937 Random(4);
    std::uniform_int_distribution<uint32_t> ReliableSize(4, 2000);
    std::uniform_int_distribution<uint32_t> UnreliableSize(4, 1000);
    uint32_t nSent = 0;
    std::array<uint32_t, 2> anReceived{};
    std::array<uint32_t, 2> anBad{};
    const bool bDone = RunFrames({&A, &B}, [&] {
        // Queues up to 200 sequence numbers per round, each on both channels, so a round sends at
        // most 400 messages and all 20000 numbers need at least 100 rounds.
        for (uint32_t i = 0; i < 200 && nSent < kCount; ++i, ++nSent) {
            for (int32_t c = 0; c < 2; ++c) {
                NetworkBufferOut2& rOut = *A.m_pConnection->GetOutput(0, c);
                const std::vector<uint8_t> aPayload = NetTest::Payload(nSent, c == 0 ? ReliableSize(Random) : UnreliableSize(Random));
                rOut.BeginMessage();
                rOut.Write(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
                rOut.EndMessage();
            }
        }
        for (int32_t c = 0; c < 2; ++c) {
            // Runs in each round, also after the last message was queued, so nothing is left
            // waiting for a fuller batch.
            A.m_pConnection->GetOutput(0, c)->Flush();
            NetworkBufferIn& rIn = *B.m_pConnection->GetInput(0, c);
            while (!rIn.NoMessageReady()) {
                rIn.BeginMessage();
                std::vector<uint8_t> aPayload(rIn.GetMessageSize());
                if (!rIn.IsBad() && !aPayload.empty()) rIn.Read(aPayload.data(), static_cast<uint32_t>(aPayload.size()));
                rIn.EndMessage();
                // The sequence number must equal the count received so far, which catches loss,
                // repeats and swaps. If message 5 were lost, message 6 would be compared with 5
                // and counted as bad, and so would those after it.
                if (rIn.IsBad() || !NetTest::CheckPayload(aPayload) || NetTest::PayloadSequence(aPayload) != anReceived[c])
                    anBad[c] += 1;
                // Bad messages count too, so the loop can finish and report how many there were.
                anReceived[c] += 1;
            }
        }
        return anReceived[0] == kCount && anReceived[1] == kCount;
    }, 60000);
    EXPECT_TRUE(bDone) << anReceived[0] << " reliable, " << anReceived[1] << " unreliable";
    EXPECT_EQ(anBad[0], 0u);
    EXPECT_EQ(anBad[1], 0u);
    const SOutputBufferStats Stats = A.m_pConnection->GetOutput(0, 1)->GetStats();
    EXPECT_EQ(Stats.m_nRefused, 0u);
    // The ratio is printed and not checked, so a change in compression does not fail the test.
    std::printf("compression ratio %.2f\n", static_cast<double>(Stats.m_nRawBytes) / static_cast<double>(Stats.m_nSentBytes));
}

TEST(BaseConnectionP2P, AThirdConnectOnATwoPeerConnectionIsRefused)
{
    CInProcessP2PNetwork Network;
    SMachine A(Network, kUserA, 2);
    Network.CreateEndpoint(kUserB);
    CScopedContext Scope(&A.m_Context);
    // Nobody has the id 1003, yet the second call succeeds as well: the result says that a peer
    // slot was taken, not that the other side answered.
    EXPECT_TRUE(A.m_pConnection->Connect("1002", 0, 1, 0, 2));
    EXPECT_TRUE(A.m_pConnection->Connect("1003", 0, 1, 0, 2));
    EXPECT_FALSE(A.m_pConnection->Connect("1004", 0, 1, 0, 2));
    // No frame has run yet, so this count includes peers that are still connecting.
    EXPECT_EQ(A.m_pConnection->GetConnectedCount(), 2);
    EXPECT_TRUE(A.m_pConnection->IsPeerActive(0));
    EXPECT_TRUE(A.m_pConnection->IsPeerActive(1));
}

TEST(BaseConnectionP2P, AFailedDatagramConnectClosesTheStreamSocketAndFreesTheBlock)
{
    CInProcessP2PNetwork Network;
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    // SMachine holds a plain SocketManagerSteam by value, so this test puts the parts together by
    // hand. The connection is declared last and is destroyed while its manager and context still
    // exist.
    CFailingDatagramManager Manager(Network.CreateEndpoint(kUserA));
    CRecordingConnection Connection(1, &Manager);
    // The datagram failure does not show in this result; it arrives as an OnConnectFailed
    // notification.
    ASSERT_TRUE(Connection.Connect("1002", 0, 1, 0, 2));
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stops at the first event. If none comes within five seconds, the comparison below fails on
    // an empty log.
    while (Connection.m_aEvents.empty() && std::chrono::steady_clock::now() < Deadline) {
        Connection.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Connection.m_aEvents, std::vector<std::string>{"connect failed 0"});
    EXPECT_FALSE(Connection.GetStreamSocket(0)->IsOpen());
    EXPECT_FALSE(Connection.IsPeerActive(0));
    EXPECT_EQ(Connection.GetConnectedCount(), 0);
}

TEST(BaseConnectionP2P, AClosedStreamSocketDropsThePeerAndSwitchesReadingOff)
{
    CInProcessP2PNetwork Network;
    SMachine A(Network, kUserA);
    SMachine B(Network, kUserB);
    ConnectBoth(A, B);
    A.m_pConnection->GetStreamSocket(0)->Close();
    // One frame of A is enough, and B is not stepped: A learns of the drop from its own closed
    // socket.
    A.Frame();
    EXPECT_EQ(A.m_pConnection->m_aEvents.back(), "peer dropped 0");
    EXPECT_FALSE(A.m_pConnection->IsPeerActive(0));
    CScopedContext Scope(&A.m_Context);
    EXPECT_FALSE(IsReadEnabled());
    // The entry must be cleared, or the object manager would keep pointing at the input buffer of
    // a dropped peer.
    EXPECT_EQ(GetObjectManager()->m_aBuffers[0][0].m_pIn, nullptr);
}

TEST(BaseConnectionP2P, APeerWhoseProcessIsGoneIsDropped)
{
    CInProcessP2PNetwork Network;
    SMachine A(Network, kUserA);
    SMachine B(Network, kUserB);
    ConnectBoth(A, B);
    // Traffic opens the sessions; then B's process vanishes.
    NetworkBufferOut2& rOut = *A.m_pConnection->GetOutput(0, 0);
    rOut.BeginMessage();
    rOut.Write("ping", 4);
    rOut.EndMessage();
    rOut.Flush();
    // Waits until B holds the message, which proves that traffic has passed before the endpoint is
    // removed.
    ASSERT_TRUE(RunFrames({&A, &B}, [&] { return !B.m_pConnection->GetInput(0, 0)->NoMessageReady(); }));
    Network.RemoveEndpoint(kUserB);
    // Only A is stepped from here on, because B's endpoint has left the network.
    EXPECT_TRUE(RunFrames({&A}, [&] { return !A.m_pConnection->IsPeerActive(0); }, 2000));
    EXPECT_EQ(A.m_pConnection->m_aEvents.back(), "peer dropped 0");
}

TEST(BaseConnectionP2P, NotificationsOfDisconnectCloseAndDestruction)
{
    CInProcessP2PNetwork Network;
    SMachine A(Network, kUserA);
    SMachine B(Network, kUserB);
    ConnectBoth(A, B);
    {
        CScopedContext Scope(&A.m_Context);
        // Removes the "connected 0" left by ConnectBoth, so the next comparison sees only what
        // Disconnect reports.
        A.m_pConnection->m_aEvents.clear();
        A.m_pConnection->Disconnect();
        EXPECT_EQ(A.m_pConnection->m_aEvents, std::vector<std::string>{"disconnected"});
        EXPECT_EQ(A.m_pConnection->GetConnectedCount(), 0);
    }
    {
        CScopedContext Scope(&B.m_Context);
        B.m_pConnection->m_aEvents.clear();
        // B has not been stepped since A disconnected, so its peer is still active. Close reports
        // that peer as dropped first, then the closing itself; Disconnect reported no single peer.
        B.m_pConnection->Close();
        EXPECT_EQ(B.m_pConnection->m_aEvents, (std::vector<std::string>{"peer dropped 0", "closed"}));
    }
    // A connects again (the slot is free), and its destruction tells nobody.
    {
        CScopedContext Scope(&A.m_Context);
        EXPECT_TRUE(A.m_pConnection->Connect("1002", 0, 1, 0, 2));
        ASSERT_TRUE(RunFrames({&A}, [&] { return A.m_pConnection->IsPeerActive(0) && A.m_pConnection->GetPeerState(0) == e_PeerConnected; }));
        A.m_pConnection->m_aEvents.clear();
    }
    // This copy of the shared pointer keeps the log alive after the connection is destroyed.
    const std::shared_ptr<std::vector<std::string>> pLog = A.m_pConnection->m_pLog;
    {
        CScopedContext Scope(&A.m_Context);
        // Done with A's context current, as in ~SMachine, which later finds the pointer empty and
        // has nothing to reset.
        A.m_pConnection.reset();
    }
    EXPECT_TRUE(pLog->empty());
}

// The object manager drops a peer that sends more refused messages in one
// second than the limit: its connection ends as if its sockets had closed.
TEST(BaseConnectionP2P, APeerPastItsRefusalLimitIsDisconnected)
{
    CInProcessP2PNetwork Network;
    SMachine A(Network, kUserA);
    SMachine B(Network, kUserB);
    ConnectBoth(A, B);
    EXPECT_NE(B.m_Context.m_Hooks.m_pfnDropPeer, nullptr);
    // Messages for an object that does not exist, past the limit.
    const auto aBad = BuildObjectMessage(9000, 0, 0.0f, 0, 1, {});
    NetworkBufferOut2& rOut = *A.m_pConnection->GetOutput(0, 0);
    for (uint32_t i = 0; i < kPeerRefusalLimitPerSecond + 20; ++i) {
        rOut.BeginMessage();
        rOut.Write(aBad.data(), static_cast<uint32_t>(aBad.size()));
        rOut.EndMessage();
        // The test also holds at 0, so the first message leaves alone and the following ones in
        // batches of 100.
        if (i % 100 == 0) rOut.Flush();
    }
    rOut.Flush();
    // A thousand refusals, each logged, take seconds on a busy machine under
    // the sanitizers: the wait ends as soon as the peer is gone.
    ASSERT_TRUE(RunFrames({&A, &B}, [&] {
        // Frame only brings the messages in; this update lets B's object manager read and refuse
        // them. The local variable named Network does not get in the way, because a name before ::
        // is looked up only among namespaces and types.
        Network::Update(B.m_Context, true);
        return !B.m_pConnection->IsPeerActive(0);
    }, 60000));
    EXPECT_EQ(B.m_pConnection->m_aEvents.back(), "peer dropped 0");
    // The messages sent beyond the limit must not count the same peer twice.
    EXPECT_EQ(B.m_Context.m_Drops.m_nPeersDropped, 1u);
}
