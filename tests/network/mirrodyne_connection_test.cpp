// The game connection's handshake between two machines in one process, over
// the peer-to-peer back end and the in-process service.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "network/in_process_p2p.h"
#include "network/mirrodyne_connection.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/socket_manager_steam.h"

using namespace Network;

namespace {
constexpr uint64_t kUserA = 2001;
constexpr uint64_t kUserB = 2002;

int32_t g_nSeeds[2] = {0, 0};
int g_nSeedMachine = 0;
void RecordSeed(int32_t p_nSeed) { g_nSeeds[g_nSeedMachine] = p_nSeed; }

struct SMachine {
    SMachine(CInProcessP2PNetwork& p_rNetwork, uint64_t p_nUser, int p_nIndex, const char* p_szName)
        : m_pEndpoint(p_rNetwork.CreateEndpoint(p_nUser)), m_Manager(m_pEndpoint), m_nIndex(p_nIndex), m_sName(p_szName)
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
        m_pEndpoint->RunCallbacks();
        m_Manager.Poll();
        m_pConnection->Update();
        Network::Update(true);
    }
    CNetworkContext m_Context;
    CInProcessP2PEndpoint* m_pEndpoint;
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
