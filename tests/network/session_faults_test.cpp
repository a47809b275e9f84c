// The handshake and the save transfer under delayed, lost and vanished
// traffic: they finish, or they end with their message, within bounded frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "network/in_process_p2p.h"
#include "network/mirrodyne_connection.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/save_sync.h"
#include "network/socket_manager_steam.h"

using namespace Network;

namespace {

// Holds each outgoing packet for a few frames, drops a share of the
// unreliable ones, or (black hole) drops everything.
class CFaultyTransport : public IPeerToPeerTransport {
public:
    // The inner transport is borrowed and must outlive this object. A fixed seed lets the same run
    // of sends draw the same losses and delays again.
    CFaultyTransport(IPeerToPeerTransport* p_pInner, uint32_t p_nSeed) : m_pInner(p_pInner), m_Random(p_nSeed) {}
    bool SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength, int32_t p_nSendType,
                       int32_t p_nChannel) override
    {
        // The lock covers the queue, the random engine and the frame counter, which Tick uses too.
        // Tick forwards while holding it, so an inner transport that called back into this method
        // would deadlock.
        std::lock_guard<std::mutex> Lock(m_Mutex);
        // The sender is told the packet went out, as a real network would not report the loss
        // either. Reliable packets vanish here too.
        if (m_bBlackHole) return true;
        const bool bReliable = p_nSendType == e_P2PSendReliable || p_nSendType == e_P2PSendReliableWithBuffering;
        if (!bReliable && std::uniform_real_distribution<double>(0.0, 1.0)(m_Random) < m_fUnreliableLoss) return true;
        const uint8_t* p = static_cast<const uint8_t*>(p_pData);
        // Delays keep the order of one kind (the service delivers reliable packets in order).
        const uint64_t nDue = std::max(m_nLastDue, m_nFrame + std::uniform_int_distribution<uint64_t>(0, m_nMaxDelay)(m_Random));
        // One m_nLastDue serves all kinds and remotes, so m_aHeld stays sorted by due frame. At
        // frame 10 with a last due of 14, a draw of 2 gives 12, which is raised to 14.
        m_nLastDue = nDue;
        // The bytes are copied because the caller's buffer need not live until the packet is due.
        m_aHeld.push_back({nDue, p_nRemote, std::vector<uint8_t>(p, p + p_nLength), p_nSendType, p_nChannel});
        return true;
    }
    bool IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel) override
    {
        // Reading passes straight through: faults apply to outgoing traffic only, so disturbing
        // both directions takes one wrapper on each side.
        return m_pInner->IsP2PPacketAvailable(p_pSize, p_nChannel);
    }
    bool ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize, uint64_t* p_pRemote,
                       int32_t p_nChannel) override
    {
        return m_pInner->ReadP2PPacket(p_pDestination, p_nCapacity, p_pSize, p_pRemote, p_nChannel);
    }
    bool CloseP2PSessionWithUser(uint64_t p_nRemote) override { return m_pInner->CloseP2PSessionWithUser(p_nRemote); }
    void SetListener(IPeerToPeerListener* p_pListener) override { m_pInner->SetListener(p_pListener); }
    // One frame: forwards what is due.
    void Tick()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        // The frame advances before the comparison. A packet sent in frame 5 with delay 0 is due
        // at 5 and leaves in the Tick that makes it 6, the same one as with delay 1.
        ++m_nFrame;
        while (!m_aHeld.empty() && m_aHeld.front().m_nDue <= m_nFrame) {
            SHeld& r = m_aHeld.front();
            m_pInner->SendP2PPacket(r.m_nRemote, r.m_aData.data(), static_cast<uint32_t>(r.m_aData.size()), r.m_nType,
                                    r.m_nChannel);
            // The entry is removed only after the send, since r and its data pointer refer into
            // it.
            m_aHeld.pop_front();
        }
    }
    void SetBlackHole(bool p_b)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        // Affects later sends only; packets already held are still forwarded by Tick.
        m_bBlackHole = p_b;
    }
    double m_fUnreliableLoss = 0.3;
    // Inclusive upper end of the draw, in frames. A packet can wait longer when an earlier one has
    // a later due frame.
    uint64_t m_nMaxDelay = 6;

private:
    struct SHeld {
        uint64_t m_nDue;
        uint64_t m_nRemote;
        std::vector<uint8_t> m_aData;
        int32_t m_nType;
        int32_t m_nChannel;
    };
    IPeerToPeerTransport* m_pInner;
    std::mt19937 m_Random;
    std::mutex m_Mutex;
    std::deque<SHeld> m_aHeld;
    uint64_t m_nFrame = 0;
    uint64_t m_nLastDue = 0;
    bool m_bBlackHole = false;
};

// One peer with a context, transport and connection of its own, so that two can run in one
// process. The members from m_pEndpoint to m_Manager are initialised in declaration order and each
// takes the one before it, so that order must stay.
struct SMachine {
    SMachine(CInProcessP2PNetwork& p_rNetwork, uint64_t p_nUser, uint32_t p_nSeed)
        : m_pEndpoint(p_rNetwork.CreateEndpoint(p_nUser)), m_Faulty(m_pEndpoint, p_nSeed), m_Manager(&m_Faulty)
    {
        // The free functions below take no context argument, so each entry point first makes this
        // machine's context the current one.
        CScopedContext Scope(&m_Context);
        m_Context.m_Hooks.m_pfnGetFrameTime = [] { return 0.1f; };   // 10 frames a second of game time
        CreateObjectManager(kMaxPeerCount);
        m_Manager.Init();
        // Built here and not in the initialiser list, so that it comes after the object manager
        // and Init and inside the scope.
        m_pConnection = std::make_unique<MirrodyneConnection>(&m_Manager);
    }
    ~SMachine()
    {
        CScopedContext Scope(&m_Context);
        // Reset by hand, because the member's own destruction would come after this body, with the
        // object manager gone and the scope closed.
        m_pConnection.reset();
        DestroyObjectManager();
    }
    void Frame()
    {
        CScopedContext Scope(&m_Context);
        // Due packets go out before anything is polled. Whatever the later calls send in this
        // frame waits for the next Tick at the earliest.
        m_Faulty.Tick();
        m_pEndpoint->RunCallbacks();
        m_Manager.Poll();
        m_pConnection->Update();
        Network::Update(true);
    }
    CNetworkContext m_Context;
    CInProcessP2PEndpoint* m_pEndpoint;
    CFaultyTransport m_Faulty;
    SocketManagerSteam m_Manager;
    std::unique_ptr<MirrodyneConnection> m_pConnection;
};

void ConnectPair(SMachine& A, SMachine& B, uint64_t p_nUserA, uint64_t p_nUserB)
{
    {
        CScopedContext Scope(&A.m_Context);
        // Only A is the room creator. The inner block closes A's scope before B's is opened.
        A.m_pConnection->SetRoomCreator(true);
        ASSERT_TRUE(A.m_pConnection->Connect(std::to_string(p_nUserB).c_str(), 0, 1, 0, 2));
    }
    CScopedContext Scope(&B.m_Context);
    ASSERT_TRUE(B.m_pConnection->Connect(std::to_string(p_nUserA).c_str(), 0, 1, 0, 2));
}

// Runs at most p_nFrames frames (with a short pause each) until done.
bool RunFrames(SMachine& A, SMachine& B, int p_nFrames, const std::function<bool()>& p_fnDone)
{
    for (int i = 0; i < p_nFrames; ++i) {
        // Checked before each frame, so a condition that already holds costs no frame. The check
        // after the loop counts the effect of the last one.
        if (p_fnDone()) return true;
        A.Frame();
        B.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p_fnDone();
}

}  // namespace

TEST(SessionFaults, HandshakeCompletesUnderDelayAndLoss)
{
    for (uint32_t nSeed : {1u, 2u, 3u}) {
        CInProcessP2PNetwork sNetwork;
        // The offset gives the two sides different random sequences, for example 1 and 101. The
        // network is declared first and so is destroyed after both machines.
        SMachine A(sNetwork, 3001, nSeed), B(sNetwork, 3002, nSeed + 100);
        ConnectPair(A, B, 3001, 3002);
        EXPECT_TRUE(RunFrames(A, B, 2000, [&] { return A.m_pConnection->IsStarted() && B.m_pConnection->IsStarted(); }))
            << "seed " << nSeed;
        MirrodyneConnection::SConfig sA, sB;
        // The configuration gets a wait of its own, so the test does not depend on it being there
        // the moment both sides report started.
        EXPECT_TRUE(RunFrames(A, B, 500, [&] { return B.m_pConnection->GetGameConfig(&sB); }));
        A.m_pConnection->GetGameConfig(&sA);
        EXPECT_EQ(sA, sB);
    }
}

TEST(SessionFaults, AHandshakeThatGetsNoAnswerEndsWithItsMessage)
{
    CInProcessP2PNetwork sNetwork;
    SMachine A(sNetwork, 3101, 7), B(sNetwork, 3102, 8);
    // Set before connecting, so even B's first packet is lost. B can still receive what A sends.
    B.m_Faulty.SetBlackHole(true);   // the client's answers never arrive
    ConnectPair(A, B, 3101, 3102);
    // 20 s of game time at 0.1 s a frame, plus slack: bounded.
    ASSERT_TRUE(RunFrames(A, B, 600, [&] { return A.m_pConnection->GetRefusal() == "handshake timed out"; }));
    EXPECT_TRUE(RunFrames(A, B, 50, [&] { return !A.m_pConnection->IsPeerConnected(); }));
    EXPECT_FALSE(A.m_pConnection->IsStarted());
}

TEST(SessionFaults, ASaveTransferWhosePeerVanishesEndsInsteadOfWaiting)
{
    // Declared before sHost, so the registered memory outlives it.
    std::vector<uint8_t> aRecord(24592, 0x33);
    CSaveSync sHost(false);
    sHost.Register(7, aRecord.data(), static_cast<int32_t>(aRecord.size()));
    int nSends = 0;
    // Sends are only counted and nothing is delivered, so the peer gives no further answer. It is
    // set before BeginSend so that no send is missed.
    sHost.m_fnSend = [&] { ++nSends; };
    sHost.BeginSend();
    sHost.QueueData(7, nullptr);
    sHost.EndSend();
    std::vector<uint8_t> aBegin(8, 0);   // the client's begin message
    // A minimal reader over a byte vector. Only the size and Read follow the data; the other
    // methods give fixed answers.
    struct SIn : INetworkBufferIn {
        std::vector<uint8_t> m_a;
        size_t m_n = 0;
        void BeginMessage() override {}
        uint32_t GetMessageSize() override { return static_cast<uint32_t>(m_a.size() - m_n); }
        bool ToggleSection() override { return true; }
        uint32_t Read(void* p, uint32_t c) override
        {
            // A read is all or nothing: when fewer than c bytes are left, it returns 0 and the
            // position stays put.
            if (GetMessageSize() < c) return 0;
            std::memcpy(p, m_a.data() + m_n, c);
            m_n += c;
            return c;
        }
        uint32_t EndMessage() override { return 0; }
        bool ToggleDiscard() override { return true; }
        bool IsBad() override { return false; }
        bool NoMessageReady() override { return false; }
    } sIn;
    sIn.m_a = aBegin;
    sHost.ReadFields(sIn, 0.0f, false);
    for (int i = 0; i < 3; ++i) sHost.Update(true);
    // The total since BeginSend, including any send that ReadFields might cause.
    EXPECT_EQ(nSends, 3);
    EXPECT_TRUE(sHost.IsActive());
    sHost.Update(false);   // the online game is gone
    // Both states are checked, so code waiting for either one is released.
    EXPECT_FALSE(sHost.IsActive());
    EXPECT_TRUE(sHost.IsFinished());
}
