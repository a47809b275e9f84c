// Host-decided hits between two machines whose traffic crosses a relay on
// 127.0.0.1 that drops, duplicates and reorders datagrams: each machine's
// network stream rides the online service's reliable peer-to-peer packets,
// and every hit is applied exactly once on both sides. The host player's
// shots (projectile launches) and hits cross a relay that loses a tenth of
// the datagrams and are seen once each on the other machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "network/hit_events.h"
#include "network/loopback_buffer.h"
#include "network/network_update.h"
#include "network/network_instance.h"
#include "network/object_manager.h"
#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "script/gameplay/bullet_network.h"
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

// Two online services in one lobby, the joining one reaching the host through
// a relay on 127.0.0.1 with the faults given, and a gameplay pair whose
// reliable streams ride the services' reliable packets through it.
class CRelayedPair {
public:
    CRelayedPair(uint32_t p_nSeed, UserId p_nHostUser, const CUdpRelay::SFaults& p_rFaults) : m_Relay(p_nSeed)
    {
        CCallbackDispatcher::Get().ClearQueue();
        const uint16_t nDiscovery = FreeLoopbackPort();
        auto MakePlayer = [&](UserId p_nUser, const char* p_pszName) {
            SOnlineSettings sSettings;
            sSettings.m_sDataFolder = m_Folder.Path() + "/" + std::to_string(p_nUser);
            sSettings.m_nUserId = p_nUser;
            sSettings.m_sPersonaName = p_pszName;
            sSettings.m_nDiscoveryAddress = kLoopbackAddress;
            sSettings.m_nDiscoveryPort = nDiscovery;
            sSettings.m_nDiscoveryPortCount = 4;
            sSettings.m_fSearchSeconds = 0.5f;
            return COnlineService::CreateInstance(sSettings);
        };
        m_nHostUser = p_nHostUser;
        m_nClientUser = p_nHostUser + 1;
        m_pHost = MakePlayer(m_nHostUser, "Host");
        m_pClient = MakePlayer(m_nClientUser, "Client");
        m_tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        if (!m_pHost || !m_pClient || !m_Relay.Start(m_pHost->GetMemberPort())) return;
        m_Relay.SetFaults(p_rFaults);
        SRecorder sRec;
        CCallResult<SLobbyCreated, SRecorder> sCreated;
        sCreated.Set(m_pHost->CreateLobby(e_LobbyPublic, 2), &sRec, &SRecorder::OnCreated);
        while (sRec.m_nCreated == 0 && !TimedOut()) Pump();
        if (sRec.m_nCreated == 0) return;
        m_pClient->JoinLobbyAt(kLoopbackAddress, m_Relay.GetPort(), sRec.m_nCreated);
        while ((m_pHost->GetNumLobbyMembers(sRec.m_nCreated) != 2 || m_pClient->GetNumLobbyMembers(sRec.m_nCreated) != 2) &&
               !TimedOut())
            Pump();
        if (m_pHost->GetNumLobbyMembers(sRec.m_nCreated) != 2 || !m_pHost->AcceptP2PSessionWithUser(m_nClientUser) ||
            !m_pClient->AcceptP2PSessionWithUser(m_nHostUser))
            return;
        // The reliable channel runs over the services: each side writes into
        // a pipe of its own and reads from another, and the pair carries the
        // bytes between them through the relay.
        m_Pair.OnHost([&] { Network::SetPeerBuffers(Network::kPeerClient, 0, &m_HostReader, &m_HostWriter); });
        m_Pair.OnClient([&] { Network::SetPeerBuffers(Network::kPeerHost, 0, &m_ClientReader, &m_ClientWriter); });
        m_bReady = true;
    }
    ~CRelayedPair()
    {
        if (m_bReady) {
            m_Pair.OnHost([&] { Network::SetPeerBuffers(Network::kPeerClient, 0, nullptr, nullptr); });
            m_Pair.OnClient([&] { Network::SetPeerBuffers(Network::kPeerHost, 0, nullptr, nullptr); });
        }
        if (m_pClient) COnlineService::DestroyInstance(m_pClient);
        if (m_pHost) COnlineService::DestroyInstance(m_pHost);
        CCallbackDispatcher::Get().ClearQueue();
    }
    bool IsReady() const { return m_bReady; }
    bool TimedOut() const { return std::chrono::steady_clock::now() >= m_tEnd; }
    void Pump()
    {
        m_Relay.Pump();
        m_pHost->Pump();
        m_pClient->Pump();
        CCallbackDispatcher::Get().RunCallbacks();
        usleep(1000);
    }
    // One frame of both machines' networks, the relay between them.
    void Frame()
    {
        Network::Update(m_Pair.m_Net.m_Host, true);
        Carry(m_pHost, m_nClientUser, m_HostOut);
        Network::Update(m_Pair.m_Net.m_Client, true);
        Carry(m_pClient, m_nHostUser, m_ClientOut);
        Pump();
        Deliver(m_pClient, m_ClientIn);
        Deliver(m_pHost, m_HostIn);
    }

    AppTest::CTempFolder m_Folder;
    CUdpRelay m_Relay;
    COnlineService* m_pHost = nullptr;
    COnlineService* m_pClient = nullptr;
    UserId m_nHostUser = 0;
    UserId m_nClientUser = 0;
    CGameplayPair m_Pair;
    Network::CLoopbackPipe m_HostOut, m_HostIn, m_ClientOut, m_ClientIn;
    Network::CLoopbackBufferOut m_HostWriter{&m_HostOut}, m_ClientWriter{&m_ClientOut};
    Network::CLoopbackBufferIn m_HostReader{&m_HostIn}, m_ClientReader{&m_ClientIn};

private:
    std::chrono::steady_clock::time_point m_tEnd;
    bool m_bReady = false;
};

}  // namespace

TEST(GameplayEventsOverUdp, EveryHitIsAppliedExactlyOnceUnderLossDuplicationAndReordering)
{
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.1;
    sFaults.m_fDuplicate = 0.1;
    sFaults.m_fReorder = 0.1;
    CRelayedPair Session(51, 5101, sFaults);
    ASSERT_TRUE(Session.IsReady());
    CGameplayPair& Pair = Session.m_Pair;
    CFakeHitCharacter HostNpc(5), ClientNpc(5);
    Pair.m_HostWorld.m_aCharacters[5] = &HostNpc;
    Pair.m_ClientWorld.m_aCharacters[5] = &ClientNpc;
    Pair.m_HostWorld.m_aKinds[7] = Pair.m_ClientWorld.m_aKinds[7] = 2;
    constexpr int kHits = 40;
    for (int i = 0; i < kHits; ++i) {
        SCharacterHitRecord Hit;
        Hit.m_nAttacker = 7;
        Hit.m_anValue[0] = i;
        Pair.OnClient([&] { ClientNpc.OnImpact(Hit); });
        Session.Frame();
    }
    while ((HostNpc.m_nApplied < kHits || ClientNpc.m_nApplied < kHits) && !Session.TimedOut()) Session.Frame();
    for (int i = 0; i < 30; ++i) Session.Frame();   // nothing arrives twice afterwards
    EXPECT_EQ(HostNpc.m_nApplied, kHits);
    EXPECT_EQ(ClientNpc.m_nApplied, kHits);
    EXPECT_EQ(ClientNpc.m_Last.m_anValue[0], kHits - 1);
    EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped + Pair.m_Net.m_Client.m_Drops.m_nDropped, 0u);
    const CUdpRelay::SCounts sCounts = Session.m_Relay.GetCounts();
    EXPECT_GT(sCounts.m_nDropped + sCounts.m_nDuplicated + sCounts.m_nReordered, 0u);
}

// The host player fires a two-pellet shot a frame and hits the host's NPC
// with each, through a relay that loses a tenth of the datagrams each way:
// the other machine flies every shot's pellets once and applies every hit
// once, in order, and refuses nothing.
TEST(GameplayEventsOverUdp, TheHostPlayersShotsAndHitsAreSeenOnceEachThroughATenthLost)
{
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.1;
    CRelayedPair Session(88, 5201, sFaults);
    ASSERT_TRUE(Session.IsReady());
    CGameplayPair& Pair = Session.m_Pair;
    // The host's player: its engine id names it as a shooter, its index in
    // the world's instance table as the attacker of a hit.
    constexpr int32_t kHostPlayer = 0x01000008;
    constexpr int32_t kHostPlayerIndex = kHostPlayer & 0xFFFFFF;
    CFakeHitCharacter HostNpc(5), ClientNpc(5);
    Pair.m_HostWorld.m_aCharacters[5] = &HostNpc;
    Pair.m_ClientWorld.m_aCharacters[5] = &ClientNpc;
    Pair.m_HostWorld.m_aKinds[kHostPlayerIndex] = Pair.m_ClientWorld.m_aKinds[kHostPlayerIndex] = 1;
    CFakeBulletWorld HostBullets(11), ClientBullets(22);
    int32_t nShotgun = -1, nShells = -1;
    for (CFakeBulletWorld* p : {&HostBullets, &ClientBullets}) {
        nShotgun = p->AddItem(6, 0.0f, 20.0f);
        nShells = p->AddItem(15, 12.0f);
    }
    std::unique_ptr<CBulletNetworkManager> pHostManager, pClientManager;
    Pair.OnHost([&] { pHostManager = std::make_unique<CBulletNetworkManager>(&HostBullets); });
    Pair.OnClient([&] { pClientManager = std::make_unique<CBulletNetworkManager>(&ClientBullets); });
    constexpr int kShots = 30;
    for (int i = 0; i < kShots; ++i) {
        SBulletLaunch Launch;
        Launch.m_vPosition = {float(i), 100.0f, 0.0f};
        Launch.m_vVelocity = {0.0f, 0.0f, 3000.0f};
        Launch.m_vVisualPosition = Launch.m_vPosition;
        Launch.m_vVisualVelocity = Launch.m_vVelocity;
        Launch.m_nShooter = kHostPlayer;
        Launch.m_fLifetime = 2.0f;
        Launch.m_nWeapon = nShotgun;
        Launch.m_nAmmo = nShells;
        SCharacterHitRecord Hit;
        Hit.m_nAttacker = kHostPlayerIndex;
        Hit.m_anValue[0] = i;
        Pair.OnHost([&] {
            pHostManager->Launch(Launch, 1);
            HostNpc.OnImpact(Hit);
        });
        Session.Frame();
    }
    while ((pClientManager->GetCount() < 2 * kShots || ClientNpc.m_nApplied < kShots) && !Session.TimedOut())
        Session.Frame();
    for (int i = 0; i < 30; ++i) Session.Frame();   // nothing arrives twice afterwards
    // Each shot's two pellets, once each, on both machines.
    for (CBulletNetworkManager* pManager : {pHostManager.get(), pClientManager.get()}) {
        ASSERT_EQ(pManager->GetCount(), 2 * kShots);
        std::map<int, int> aPellets;
        for (int32_t i = 0; i < pManager->GetCount(); ++i) ++aPellets[int(pManager->GetBullet(i).m_Launch.m_vPosition.x)];
        ASSERT_EQ(aPellets.size(), size_t(kShots));
        for (const auto& [nShot, nCount] : aPellets) EXPECT_EQ(nCount, 2) << "shot " << nShot;
    }
    EXPECT_EQ(pClientManager->GetRefusedLaunches(), 0);
    EXPECT_EQ(HostNpc.m_nApplied, kShots);
    EXPECT_EQ(ClientNpc.m_nApplied, kShots);
    EXPECT_EQ(ClientNpc.m_Last.m_anValue[0], kShots - 1);
    EXPECT_EQ(ClientNpc.m_Last.m_nAttacker, kHostPlayerIndex);
    EXPECT_EQ(Pair.m_Net.m_Host.m_Drops.m_nDropped + Pair.m_Net.m_Client.m_Drops.m_nDropped, 0u);
    EXPECT_GT(Session.m_Relay.GetCounts().m_nDropped, 0u) << "the path lost datagrams";
    Pair.OnHost([&] { pHostManager.reset(); CNetworkInstance::ClearRegistry(); DestroyInstanceEvent(); });
    Pair.OnClient([&] { pClientManager.reset(); CNetworkInstance::ClearRegistry(); DestroyInstanceEvent(); });
}
