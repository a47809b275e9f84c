// The game connection's handshake between two machines in one process, over
// the peer-to-peer back end and the in-process service.
#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/in_process_p2p.h"
#include "network/mirrodyne_connection.h"
#include "network/network_context.h"
#include "network/network_frame.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/socket_manager_steam.h"
#include "support/scripted_socket.h"

using namespace Network;

namespace {
constexpr uint64_t kUserA = 2001;
constexpr uint64_t kUserB = 2002;

int32_t g_nSeeds[2] = {0, 0};
int g_nSeedCalls[2] = {0, 0};
int g_nSeedMachine = 0;
void RecordSeed(int32_t p_nSeed)
{
    g_nSeeds[g_nSeedMachine] = p_nSeed;
    ++g_nSeedCalls[g_nSeedMachine];
}

// A machine's transport with faults on what it receives: the reliable
// channel held back for a while (as behind a long transfer queued ahead),
// the unreliable channel dropped, and a text in the messages rewritten (as a
// peer of another protocol version writes its handshake record).
class CFaultyTransport : public IPeerToPeerTransport {
public:
    explicit CFaultyTransport(IPeerToPeerTransport* p_pInner) : m_pInner(p_pInner) {}
    bool SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength, int32_t p_nSendType,
                       int32_t p_nChannel) override
    {
        return m_pInner->SendP2PPacket(p_nRemote, p_pData, p_nLength, p_nSendType, p_nChannel);
    }
    bool IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel) override
    {
        Pull(p_nChannel);
        const std::deque<SPacket>& rQueue = m_aQueues[p_nChannel & 1];
        if (rQueue.empty() || m_nFrame < rQueue.front().m_nReadyFrame) return false;
        if (p_pSize) *p_pSize = static_cast<uint32_t>(rQueue.front().m_aBytes.size());
        return true;
    }
    bool ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize, uint64_t* p_pRemote,
                       int32_t p_nChannel) override
    {
        if (!IsP2PPacketAvailable(nullptr, p_nChannel)) return false;
        std::deque<SPacket>& rQueue = m_aQueues[p_nChannel & 1];
        const SPacket& rPacket = rQueue.front();
        const uint32_t nCopy = std::min<uint32_t>(p_nCapacity, static_cast<uint32_t>(rPacket.m_aBytes.size()));
        std::memcpy(p_pDestination, rPacket.m_aBytes.data(), nCopy);
        if (p_pSize) *p_pSize = nCopy;
        if (p_pRemote) *p_pRemote = rPacket.m_nFrom;
        rQueue.pop_front();
        return true;
    }
    bool CloseP2PSessionWithUser(uint64_t p_nRemote) override { return m_pInner->CloseP2PSessionWithUser(p_nRemote); }
    void SetListener(IPeerToPeerListener* p_pListener) override { m_pInner->SetListener(p_pListener); }

    // Counted in the machine's frames, not in wall time: the clock's cadence
    // is counted in frames too, so a slow machine holds the channel for the
    // same part of it.
    uint64_t m_nHoldReliableFrames = 0;
    uint64_t m_nFrame = 0;   // advanced by the machine's frame
    bool m_bDropUnreliable = false;
    std::string m_sRewriteFrom, m_sRewriteTo;   // of one length
    int m_nRewritten = 0;

private:
    struct SPacket {
        uint64_t m_nFrom = 0;
        std::vector<uint8_t> m_aBytes;
        uint64_t m_nReadyFrame = 0;
    };
    void Pull(int32_t p_nChannel)
    {
        uint32_t nSize = 0;
        while (m_pInner->IsP2PPacketAvailable(&nSize, p_nChannel)) {
            SPacket sPacket;
            sPacket.m_aBytes.resize(nSize);
            uint32_t nRead = 0;
            if (!m_pInner->ReadP2PPacket(sPacket.m_aBytes.data(), nSize, &nRead, &sPacket.m_nFrom, p_nChannel)) break;
            sPacket.m_aBytes.resize(nRead);
            if (p_nChannel == 1 && m_bDropUnreliable) continue;
            if (!m_sRewriteFrom.empty()) Rewrite(sPacket.m_aBytes);
            sPacket.m_nReadyFrame = m_nFrame + (p_nChannel == 0 ? m_nHoldReliableFrames : 0);
            m_aQueues[p_nChannel & 1].push_back(std::move(sPacket));
        }
    }
    // One packet is one batch of framed messages: opened, changed, framed and packed again.
    void Rewrite(std::vector<uint8_t>& p_rBatch)
    {
        if (p_rBatch.size() < kBatchHeaderBytes) return;
        std::vector<uint8_t> aRun(kOutputPageSize);
        lzo_uint nRun = aRun.size();
        if (lzo1x_decompress_safe(p_rBatch.data() + kBatchHeaderBytes, ReadLE32(p_rBatch.data()), aRun.data(), &nRun,
                                  nullptr) != LZO_E_OK)
            return;
        std::vector<uint8_t> aFrames;
        bool bChanged = false;
        for (size_t nPos = 0; nPos + kFrameHeaderBytes <= nRun;) {
            const uint32_t nLength = ReadLE32(aRun.data() + nPos);
            std::vector<uint8_t> aPayload(aRun.begin() + static_cast<std::ptrdiff_t>(nPos + kFrameHeaderBytes),
                                          aRun.begin() + static_cast<std::ptrdiff_t>(nPos + kFrameHeaderBytes + nLength));
            auto it = std::search(aPayload.begin(), aPayload.end(), m_sRewriteFrom.begin(), m_sRewriteFrom.end());
            if (it != aPayload.end()) {
                std::copy(m_sRewriteTo.begin(), m_sRewriteTo.end(), it);
                bChanged = true;
            }
            const std::vector<uint8_t> aFrame = NetTest::Frame(aPayload);
            aFrames.insert(aFrames.end(), aFrame.begin(), aFrame.end());
            nPos += kFrameHeaderBytes + nLength;
        }
        if (!bChanged) return;
        ++m_nRewritten;
        p_rBatch = NetTest::Batch(aFrames);
    }

    IPeerToPeerTransport* m_pInner;
    std::deque<SPacket> m_aQueues[2];
};

struct SMachine {
    SMachine(CInProcessP2PNetwork& p_rNetwork, uint64_t p_nUser, int p_nIndex, const char* p_szName)
        : m_pEndpoint(p_rNetwork.CreateEndpoint(p_nUser)),
          m_Transport(m_pEndpoint),
          m_Manager(&m_Transport),
          m_nIndex(p_nIndex),
          m_sName(p_szName)
    {
        CScopedContext Scope(&m_Context);
        m_Context.m_Hooks.m_pfnGetFrameTime = [] { return 1.0f / 60.0f; };
        CreateObjectManager(kMaxPeerCount);
        m_Manager.Init();
        m_pConnection = std::make_unique<MirrodyneConnection>(&m_Manager);
        SConnectionGameHooks sHooks = m_pConnection->GetHooks();
        sHooks.m_pfnSetRandomSeed = RecordSeed;
        m_pConnection->SetHooks(sHooks);
    }
    ~SMachine()
    {
        CScopedContext Scope(&m_Context);
        m_pConnection.reset();
        DestroyObjectManager();
    }
    void Frame()
    {
        CScopedContext Scope(&m_Context);
        g_nSeedMachine = m_nIndex;
        ++m_Transport.m_nFrame;
        m_pEndpoint->RunCallbacks();
        m_Manager.Poll();
        m_pConnection->Update();
        Network::Update(true);
    }
    CNetworkContext m_Context;
    CInProcessP2PEndpoint* m_pEndpoint;
    CFaultyTransport m_Transport;
    SocketManagerSteam m_Manager;
    std::unique_ptr<MirrodyneConnection> m_pConnection;
    int m_nIndex;
    std::string m_sName;
};

bool RunFrames(SMachine& p_rA, SMachine& p_rB, const std::function<bool()>& p_fnDone, int p_nMilliseconds = 8000)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_nMilliseconds);
    while (!p_fnDone()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        p_rA.Frame();
        p_rB.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// As above, bounded by frames (a sixtieth of a second of the game's clock
// each) rather than by wall time: for checks against the clock's own cadence,
// which a loaded machine would otherwise stretch past a wall-time deadline.
// The pause lets the receiving threads unpack what came in.
bool RunGameFrames(SMachine& p_rA, SMachine& p_rB, const std::function<bool()>& p_fnDone, int p_nFrames)
{
    for (int i = 0; !p_fnDone(); ++i) {
        if (i >= p_nFrames) return false;
        p_rA.Frame();
        p_rB.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
}  // namespace

TEST(MirrodyneConnection, HandshakeAgreesOnSeedEpochAndConfigurationThenStartsBoth)
{
    CInProcessP2PNetwork sNetwork;
    SMachine A(sNetwork, kUserA, 0, "host");
    SMachine B(sNetwork, kUserB, 1, "client");
    MirrodyneConnection::SConfig sHost, sClient;
    const uint8_t aHost[9] = {1, 0, 2, 3, 9, 255, 4, 9, 9};
    const uint8_t aClient[9] = {1, 5, 1, 0, 2, 1, 7, 0, 6};
    std::memcpy(sHost.m_anBytes, aHost, 9);
    std::memcpy(sClient.m_anBytes, aClient, 9);
    {
        CScopedContext Scope(&A.m_Context);
        A.m_pConnection->SetRoomCreator(true);
        A.m_pConnection->PrepareGameConfig(sHost);
        SetLevelEpoch(7);
        ASSERT_TRUE(A.m_pConnection->Connect(std::to_string(kUserB).c_str(), 0, 1, 0, 2));
    }
    {
        CScopedContext Scope(&B.m_Context);
        B.m_pConnection->PrepareGameConfig(sClient);
        SetLevelEpoch(3);
        SetTime(500.0f);   // far from the host's clock
        ASSERT_TRUE(B.m_pConnection->Connect(std::to_string(kUserA).c_str(), 0, 1, 0, 2));
    }
    ASSERT_TRUE(RunFrames(A, B, [&] {
        MirrodyneConnection::SConfig s;
        return A.m_pConnection->IsStarted() && B.m_pConnection->IsStarted() && B.m_pConnection->GetGameConfig(&s);
    }));
    MirrodyneConnection::SConfig sAgreedA, sAgreedB;
    ASSERT_TRUE(A.m_pConnection->GetGameConfig(&sAgreedA));
    ASSERT_TRUE(B.m_pConnection->GetGameConfig(&sAgreedB));
    EXPECT_EQ(sAgreedA, sAgreedB);
    EXPECT_EQ(sAgreedA.m_anBytes[1], 5);
    EXPECT_EQ(sAgreedA.m_anBytes[7], 0);
    EXPECT_NE(g_nSeeds[0], 0);
    EXPECT_EQ(g_nSeeds[0], g_nSeeds[1]);
    uint8_t nEpochA, nEpochB;
    {
        CScopedContext Scope(&A.m_Context);
        nEpochA = GetLevelEpoch();
        EXPECT_EQ(GetLocalPeerId(), kPeerHost);
    }
    {
        CScopedContext Scope(&B.m_Context);
        nEpochB = GetLevelEpoch();
        EXPECT_EQ(GetLocalPeerId(), kPeerClient);
    }
    // One past the larger of the two epochs the sides had on connecting.
    EXPECT_EQ(nEpochA, nEpochB);
    EXPECT_EQ(nEpochA, 8);
    EXPECT_TRUE(A.m_pConnection->GetConfigPeer(0).IsAuthenticated());
    EXPECT_TRUE(B.m_pConnection->GetConfigHost(0).IsAuthenticated());
    EXPECT_TRUE(A.m_pConnection->GetRefusal().empty());

    // The client's clock follows the host's within a reply's latency.
    ASSERT_TRUE(RunFrames(A, B, [&] { return B.m_pConnection->GetSendClock(0).m_Sync.m_fLastLatency > 0.0f; }));
    float fHost, fClient;
    {
        CScopedContext Scope(&A.m_Context);
        fHost = GetTime();
    }
    {
        CScopedContext Scope(&B.m_Context);
        fClient = GetTime();
    }
    EXPECT_LT(std::fabs(fHost - fClient), 0.05f);

    // Dropping the connection stops the online game on that side.
    CScopedContext Scope(&A.m_Context);
    A.m_pConnection->Disconnect();
    EXPECT_FALSE(A.m_pConnection->IsPeerConnected());
    EXPECT_FALSE(A.m_pConnection->IsStarted());
    EXPECT_EQ(GetLocalPeerId(), kPeerNone);
    EXPECT_FALSE(A.m_pConnection->GetGameConfig(nullptr));
}

namespace {

// The host (A) connects to the client (B); true once both have started.
bool Meet(SMachine& p_rA, SMachine& p_rB)
{
    g_nSeedCalls[0] = g_nSeedCalls[1] = 0;
    {
        CScopedContext Scope(&p_rA.m_Context);
        p_rA.m_pConnection->SetRoomCreator(true);
        p_rA.m_pConnection->PrepareGameConfig(MirrodyneConnection::SConfig());
        if (!p_rA.m_pConnection->Connect(std::to_string(kUserB).c_str(), 0, 1, 0, 2)) return false;
    }
    {
        CScopedContext Scope(&p_rB.m_Context);
        p_rB.m_pConnection->PrepareGameConfig(MirrodyneConnection::SConfig());
        if (!p_rB.m_pConnection->Connect(std::to_string(kUserA).c_str(), 0, 1, 0, 2)) return false;
    }
    return RunFrames(p_rA, p_rB, [&] { return p_rA.m_pConnection->IsStarted() && p_rB.m_pConnection->IsStarted(); });
}

float TimeOf(SMachine& p_rMachine)
{
    CScopedContext Scope(&p_rMachine.m_Context);
    return GetTime();
}

uint8_t EpochOf(SMachine& p_rMachine)
{
    CScopedContext Scope(&p_rMachine.m_Context);
    return GetLevelEpoch();
}

}  // namespace

// The clock's question and answer do not wait behind the reliable channel
// (a story transfer queued there holds everything after it for seconds),
// and a question whose answer is lost is given up and asked again.
TEST(MirrodyneConnection, TheClockIsNotHeldBehindTheReliableChannelAndALostQuestionIsAskedAgain)
{
    CInProcessP2PNetwork sNetwork;
    SMachine A(sNetwork, kUserA, 0, "host");
    SMachine B(sNetwork, kUserB, 1, "client");
    ASSERT_TRUE(Meet(A, B));
    const Handshake::SClockSync& rSync = B.m_pConnection->GetSendClock(0).m_Sync;
    ASSERT_TRUE(RunFrames(A, B, [&] { return rSync.m_fLastLatency > 0.0f; }));

    // The reliable channel held for 3 s of the game's clock. A question goes
    // every second; its answer, were it sent reliably, would wait out the hold.
    // The bounds leave room for the receiving threads of a loaded machine.
    A.m_Transport.m_nHoldReliableFrames = B.m_Transport.m_nHoldReliableFrames = 180;
    const float fHeldFrom = TimeOf(B);
    EXPECT_TRUE(RunGameFrames(A, B, [&] { return rSync.m_fAskTime > fHeldFrom && !rSync.m_bAwaiting; }, 170))
        << "no answer while the reliable channel is held back";
    // A question may still be lost on a loaded machine (the channel is
    // unreliable, and one asked while the sides met may go unanswered): what
    // counts is that an answer came within a second while the hold lasted.
    EXPECT_LT(rSync.m_fLastLatency, 1.0f);
    EXPECT_LT(std::fabs(TimeOf(A) - TimeOf(B)), 0.25f);

    A.m_Transport.m_nHoldReliableFrames = B.m_Transport.m_nHoldReliableFrames = 0;
    const uint32_t nLostBefore = rSync.m_nLost;
    B.m_Transport.m_bDropUnreliable = true;
    ASSERT_TRUE(RunGameFrames(A, B, [&] { return rSync.m_nLost > nLostBefore; }, 400))
        << "the unanswered question was never given up";
    B.m_Transport.m_bDropUnreliable = false;
    const float fAgainFrom = TimeOf(B);
    EXPECT_TRUE(RunGameFrames(A, B, [&] { return rSync.m_fAskTime > fAgainFrom && !rSync.m_bAwaiting; }, 200))
        << "no question answered after the losses";
    EXPECT_EQ(rSync.m_nLost, nLostBefore + 1);
    EXPECT_LT(std::fabs(TimeOf(A) - TimeOf(B)), 0.25f);
}

// A peer of another protocol version (its handshake record carries another
// tag) is refused by either side, with the reason kept, and nothing starts.
TEST(MirrodyneConnection, APeerWritingAnotherProtocolTagIsRefused)
{
    for (const bool bHostHears : {true, false}) {
        SCOPED_TRACE(bHostHears ? "the host hears an older client" : "the client hears an older host");
        CInProcessP2PNetwork sNetwork;
        SMachine A(sNetwork, kUserA, 0, "host");
        SMachine B(sNetwork, kUserB, 1, "client");
        SMachine& rHearer = bHostHears ? A : B;
        std::string sTag = bHostHears ? Handshake::kClientTag : Handshake::kHostTag;
        rHearer.m_Transport.m_sRewriteFrom = sTag;
        sTag.back() = sTag.back() == '1' ? '2' : '1';
        rHearer.m_Transport.m_sRewriteTo = sTag;
        EXPECT_FALSE(Meet(A, B));
        EXPECT_GT(rHearer.m_Transport.m_nRewritten, 0);
        EXPECT_EQ(rHearer.m_pConnection->GetRefusal(), Handshake::kIncompatibleVersion);
        EXPECT_FALSE(rHearer.m_pConnection->IsPeerConnected());
        EXPECT_FALSE(A.m_pConnection->IsStarted());
        EXPECT_FALSE(bHostHears ? A.m_pConnection->GetConfigPeer(0).IsAuthenticated()
                                : B.m_pConnection->GetConfigHost(0).IsAuthenticated());
    }
}

// A new session on the same connection (a level change): both sides advance
// their level epoch alike, the clocks start over and the client's is set
// again through the new epoch. Offline it only starts the game.
TEST(MirrodyneConnection, ARestartedSessionAdvancesBothEpochsAndSetsTheClockAgain)
{
    CInProcessP2PNetwork sNetwork;
    SMachine A(sNetwork, kUserA, 0, "host");
    SMachine B(sNetwork, kUserB, 1, "client");
    ASSERT_TRUE(Meet(A, B));
    const Handshake::SClockSync& rSync = B.m_pConnection->GetSendClock(0).m_Sync;
    ASSERT_TRUE(RunFrames(A, B, [&] { return rSync.m_fLastLatency > 0.0f; }));
    const uint8_t nEpoch = EpochOf(A);
    ASSERT_EQ(EpochOf(B), nEpoch);
    for (SMachine* p : {&A, &B}) {
        CScopedContext Scope(&p->m_Context);
        p->m_pConnection->RestartSession();
    }
    EXPECT_EQ(EpochOf(A), static_cast<uint8_t>(nEpoch + 1));
    EXPECT_EQ(EpochOf(B), static_cast<uint8_t>(nEpoch + 1));
    EXPECT_EQ(rSync.m_fLastLatency, 0.0f);
    EXPECT_TRUE(A.m_pConnection->IsStarted());
    EXPECT_TRUE(B.m_pConnection->IsStarted());
    ASSERT_TRUE(RunFrames(A, B, [&] { return rSync.m_fLastLatency > 0.0f; })) << "no clock answer in the new epoch";
    EXPECT_LT(std::fabs(TimeOf(A) - TimeOf(B)), 0.05f);

    SMachine C(sNetwork, 2003, 0, "alone");
    const uint8_t nAlone = EpochOf(C);
    {
        CScopedContext Scope(&C.m_Context);
        C.m_pConnection->RestartSession();
    }
    EXPECT_EQ(EpochOf(C), nAlone);
    EXPECT_FALSE(C.m_pConnection->IsStarted());   // no peer
}

// Both switches A set (one by each player) make the host run the handshake
// again: a new seed reaches both, both start again and each clears its own
// switch. One switch alone restarts nothing.
TEST(MirrodyneConnection, BothSwitchesARunTheHandshakeAgain)
{
    CInProcessP2PNetwork sNetwork;
    SMachine A(sNetwork, kUserA, 0, "host");
    SMachine B(sNetwork, kUserB, 1, "client");
    ASSERT_TRUE(Meet(A, B));
    ASSERT_EQ(g_nSeedCalls[0], 1);
    ASSERT_EQ(g_nSeedCalls[1], 1);
    {
        CScopedContext Scope(&A.m_Context);
        A.m_pConnection->GetSwitchA(0).Set(true);
    }
    RunFrames(A, B, [] { return false; }, 300);
    EXPECT_EQ(g_nSeedCalls[0], 1);
    EXPECT_TRUE(A.m_pConnection->IsStarted());
    {
        CScopedContext Scope(&B.m_Context);
        B.m_pConnection->GetSwitchA(1).Set(true);
    }
    auto AllClear = [&] {
        for (SMachine* p : {&A, &B})
            for (int32_t i = 0; i < 2; ++i)
                if (p->m_pConnection->GetSwitchA(i).Get()) return false;
        return true;
    };
    EXPECT_TRUE(RunFrames(A, B, [&] {
        return g_nSeedCalls[0] == 2 && g_nSeedCalls[1] == 2 && A.m_pConnection->IsStarted() &&
               B.m_pConnection->IsStarted() && AllClear();
    })) << "host seeds " << g_nSeedCalls[0] << ", client seeds " << g_nSeedCalls[1];
    EXPECT_EQ(g_nSeeds[0], g_nSeeds[1]);
    EXPECT_TRUE(A.m_pConnection->GetConfigPeer(0).IsAuthenticated());
    EXPECT_TRUE(B.m_pConnection->GetConfigHost(0).IsAuthenticated());
    EXPECT_TRUE(A.m_pConnection->GetRefusal().empty());
}
