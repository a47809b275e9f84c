// Host-decided hits between two machines whose traffic crosses a relay on
// 127.0.0.1 that drops, duplicates and reorders datagrams: each machine's
// network stream rides the online service's reliable peer-to-peer packets,
// and every hit is applied exactly once on both sides.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "network/hit_events.h"
#include "network/loopback_buffer.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "support/app_process.h"
#include "support/gameplay_event_fakes.h"
#include "support/udp_relay.h"

using namespace Online;

namespace {

uint16_t FreeLoopbackPort()
{
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sAddress{};
    sAddress.sin_family = AF_INET;
    sAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(sAddress);
    uint16_t nPort = 0;
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&sAddress), sizeof(sAddress)) == 0 &&
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&sAddress), &nLength) == 0)
        nPort = ntohs(sAddress.sin_port);
    ::close(nSocket);
    return nPort > 65000 ? static_cast<uint16_t>(40000 + nPort % 20000) : nPort;
}

struct SRecorder {
    LobbyId m_nCreated = 0;
    void OnCreated(SLobbyCreated* p_pRecord, bool) { m_nCreated = p_pRecord->m_nLobby; }
};

// Moves what one side's loopback pipe holds into reliable packets of its
// service, and what the other service receives into the other side's pipe.
void Carry(COnlineService* p_pFrom, UserId p_nTo, Network::CLoopbackPipe& p_rOutgoing)
{
    constexpr size_t kPiece = 1000;
    while (p_rOutgoing.Available() > 0) {
        const size_t n = p_rOutgoing.Available() < kPiece ? p_rOutgoing.Available() : kPiece;
        ASSERT_TRUE(p_pFrom->SendP2PPacket(p_nTo, p_rOutgoing.Peek(), static_cast<uint32_t>(n), e_SendReliable, 0));
        p_rOutgoing.Consume(n);
    }
}

void Deliver(COnlineService* p_pTo, Network::CLoopbackPipe& p_rIncoming)
{
    uint8_t aBuffer[2048];
    uint32_t nSize = 0;
    UserId nFrom = 0;
    while (p_pTo->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0)) p_rIncoming.Push(aBuffer, nSize);
}

}  // namespace

TEST(GameplayEventsOverUdp, EveryHitIsAppliedExactlyOnceUnderLossDuplicationAndReordering)
{
    CCallbackDispatcher::Get().ClearQueue();
    AppTest::CTempFolder Folder;
    const uint16_t nDiscovery = FreeLoopbackPort();
    auto MakePlayer = [&](UserId p_nUser, const char* p_pszName) {
        SOnlineSettings sSettings;
        sSettings.m_sDataFolder = Folder.Path() + "/" + std::to_string(p_nUser);
        sSettings.m_nUserId = p_nUser;
        sSettings.m_sPersonaName = p_pszName;
        sSettings.m_nDiscoveryAddress = kLoopbackAddress;
        sSettings.m_nDiscoveryPort = nDiscovery;
        sSettings.m_nDiscoveryPortCount = 4;
        sSettings.m_fSearchSeconds = 0.5f;
        return COnlineService::CreateInstance(sSettings);
    };
    COnlineService* pHostService = MakePlayer(5101, "Host");
    COnlineService* pClientService = MakePlayer(5102, "Client");
    ASSERT_TRUE(pHostService && pClientService);
    CUdpRelay Relay(51);
    ASSERT_TRUE(Relay.Start(pHostService->GetMemberPort()));
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.1;
    sFaults.m_fDuplicate = 0.1;
    sFaults.m_fReorder = 0.1;
    Relay.SetFaults(sFaults);

    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto Pump = [&] {
        Relay.Pump();
        pHostService->Pump();
        pClientService->Pump();
        CCallbackDispatcher::Get().RunCallbacks();
        usleep(1000);
    };
    SRecorder sRec;
    CCallResult<SLobbyCreated, SRecorder> sCreated;
    sCreated.Set(pHostService->CreateLobby(e_LobbyPublic, 2), &sRec, &SRecorder::OnCreated);
    while (sRec.m_nCreated == 0 && std::chrono::steady_clock::now() < tEnd) Pump();
    ASSERT_NE(sRec.m_nCreated, 0u);
    pClientService->JoinLobbyAt(kLoopbackAddress, Relay.GetPort(), sRec.m_nCreated);
    while ((pHostService->GetNumLobbyMembers(sRec.m_nCreated) != 2 || pClientService->GetNumLobbyMembers(sRec.m_nCreated) != 2) &&
           std::chrono::steady_clock::now() < tEnd)
        Pump();
    ASSERT_EQ(pHostService->GetNumLobbyMembers(sRec.m_nCreated), 2);
    ASSERT_TRUE(pHostService->AcceptP2PSessionWithUser(5102));
    ASSERT_TRUE(pClientService->AcceptP2PSessionWithUser(5101));

    {
        CGameplayPair Pair;
        CFakeHitCharacter HostNpc(5), ClientNpc(5);
        Pair.m_HostWorld.m_aCharacters[5] = &HostNpc;
        Pair.m_ClientWorld.m_aCharacters[5] = &ClientNpc;
        Pair.m_HostWorld.m_aKinds[7] = Pair.m_ClientWorld.m_aKinds[7] = 2;
        // The reliable channel runs over the services: each side writes into
        // a pipe of its own and reads from another, and the test carries
        // the bytes between them through the relay.
        Network::CLoopbackPipe HostOut, HostIn, ClientOut, ClientIn;
        Network::CLoopbackBufferOut HostWriter(&HostOut), ClientWriter(&ClientOut);
        Network::CLoopbackBufferIn HostReader(&HostIn), ClientReader(&ClientIn);
        Pair.OnHost([&] { Network::SetPeerBuffers(Network::kPeerClient, 0, &HostReader, &HostWriter); });
        Pair.OnClient([&] { Network::SetPeerBuffers(Network::kPeerHost, 0, &ClientReader, &ClientWriter); });
        auto Frame = [&] {
            Network::Update(Pair.m_Net.m_Host, true);
            Carry(pHostService, 5102, HostOut);
            Network::Update(Pair.m_Net.m_Client, true);
            Carry(pClientService, 5101, ClientOut);
            Pump();
            Deliver(pClientService, ClientIn);
            Deliver(pHostService, HostIn);
        };
        constexpr int kHits = 40;
        for (int i = 0; i < kHits; ++i) {
            SCharacterHitRecord Hit;
            Hit.m_nAttacker = 7;
            Hit.m_anValue[0] = i;
            Pair.OnClient([&] { ClientNpc.OnImpact(Hit); });
            Frame();
        }
        while ((HostNpc.m_nApplied < kHits || ClientNpc.m_nApplied < kHits) && std::chrono::steady_clock::now() < tEnd) Frame();
        for (int i = 0; i < 30; ++i) Frame();   // nothing arrives twice afterwards
        EXPECT_EQ(HostNpc.m_nApplied, kHits);
        EXPECT_EQ(ClientNpc.m_nApplied, kHits);
        EXPECT_EQ(ClientNpc.m_Last.m_anValue[0], kHits - 1);
        EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped + Pair.m_Net.m_Client.m_Drops.m_nDropped, 0u);
        Pair.OnHost([&] { Network::SetPeerBuffers(Network::kPeerClient, 0, nullptr, nullptr); });
        Pair.OnClient([&] { Network::SetPeerBuffers(Network::kPeerHost, 0, nullptr, nullptr); });
    }
    const CUdpRelay::SCounts sCounts = Relay.GetCounts();
    EXPECT_GT(sCounts.m_nDropped + sCounts.m_nDuplicated + sCounts.m_nReordered, 0u);
    COnlineService::DestroyInstance(pClientService);
    COnlineService::DestroyInstance(pHostService);
    CCallbackDispatcher::Get().ClearQueue();
}
