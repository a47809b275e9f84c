// Several players held by one process, on 127.0.0.1: what the lobby does when
// members come, set data and the owner goes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <enet/enet.h>
#include <memory>
#include <mutex>
#include <random>
#include <sqlite3.h>

#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "network/online/online_wire.h"
#include "platform/log.h"
#include "support/app_process.h"
#include "support/udp_relay.h"

using namespace Online;

namespace
{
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

struct SRecorder
{
    std::vector<SLobbyChatUpdate> m_aChat;
    std::vector<SLobbyDataUpdate> m_aData;
    std::vector<SLobbyEnter> m_aEnter;
    std::vector<SP2PSessionRequest> m_aRequests;
    std::vector<SP2PSessionConnectFail> m_aFails;
    std::vector<SGameLobbyJoinRequested> m_aInvites;
    void OnRequest(SP2PSessionRequest* p_pRecord) { m_aRequests.push_back(*p_pRecord); }
    void OnFail(SP2PSessionConnectFail* p_pRecord) { m_aFails.push_back(*p_pRecord); }
    void OnInvite(SGameLobbyJoinRequested* p_pRecord) { m_aInvites.push_back(*p_pRecord); }
    LobbyId m_nCreated = 0;
    uint32_t m_nListed = ~0u;
    void OnChat(SLobbyChatUpdate* p_pRecord) { m_aChat.push_back(*p_pRecord); }
    void OnData(SLobbyDataUpdate* p_pRecord) { m_aData.push_back(*p_pRecord); }
    void OnEnter(SLobbyEnter* p_pRecord) { m_aEnter.push_back(*p_pRecord); }
    void OnCreated(SLobbyCreated* p_pRecord, bool) { m_nCreated = p_pRecord->m_nLobby; }
    void OnList(SLobbyMatchList* p_pRecord, bool) { m_nListed = p_pRecord->m_nLobbiesMatching; }
    bool HasChat(UserId p_nUser, uint32_t p_nFlag) const
    {
        for (const SLobbyChatUpdate& rChat : m_aChat)
            if (rChat.m_nUserChanged == p_nUser && (rChat.m_nChangeFlags & p_nFlag) != 0)
                return true;
        return false;
    }
};

class OnlineLobby : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CCallbackDispatcher::Get().ClearQueue();
        m_nPort = FreeLoopbackPort();
    }
    void TearDown() override
    {
        for (COnlineService* pService : m_aServices)
            COnlineService::DestroyInstance(pService);
        CCallbackDispatcher::Get().ClearQueue();
    }
    COnlineService* Player(UserId p_nUser, const char* p_szName, float p_fHoldSeconds = 10.0f)
    {
        SOnlineSettings sSettings;
        sSettings.m_sDataFolder = m_Folder.Path() + "/" + std::to_string(p_nUser);
        sSettings.m_nUserId = p_nUser;
        sSettings.m_sPersonaName = p_szName;
        sSettings.m_nDiscoveryAddress = kLoopbackAddress;
        sSettings.m_nDiscoveryPort = m_nPort;
        sSettings.m_nDiscoveryPortCount = 4;
        sSettings.m_fSearchSeconds = 0.5f;
        sSettings.m_fHoldSeconds = p_fHoldSeconds;
        sSettings.m_nPeerTimeoutMs = m_nPeerTimeoutMs;
        COnlineService* pService = COnlineService::CreateInstance(sSettings);
        if (pService != nullptr)
            m_aServices.push_back(pService);
        return pService;
    }
    // A relay in front of a member port, pumped with the players.
    CUdpRelay* Relay(uint16_t p_nTarget, uint32_t p_nSeed)
    {
        m_aRelays.push_back(std::make_unique<CUdpRelay>(p_nSeed));
        return m_aRelays.back()->Start(p_nTarget) ? m_aRelays.back().get() : nullptr;
    }
    template <class F> bool PumpUntil(F p_fnDone, double p_fSeconds = 10.0)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            for (auto& pRelay : m_aRelays)
                pRelay->Pump();
            for (COnlineService* pService : m_aServices)
                pService->Pump();
            CCallbackDispatcher::Get().RunCallbacks();
            if (p_fnDone())
                return true;
            usleep(2000);
        }
        return false;
    }

    // The owner makes a public lobby for two; its id, or 0 when none came.
    LobbyId NewLobby(COnlineService* p_pOwner)
    {
        SRecorder sRec;
        CCallResult<SLobbyCreated, SRecorder> sCreated;
        sCreated.Set(p_pOwner->CreateLobby(e_LobbyPublic, 2), &sRec, &SRecorder::OnCreated);
        return PumpUntil([&] { return sRec.m_nCreated != 0; }) ? sRec.m_nCreated : 0;
    }
    // The member joins the lobby at p_nPort (the owner's member port or a
    // relay in front of it); true once both sides count two members.
    bool JoinAsSecond(COnlineService* p_pOwner, COnlineService* p_pMember, uint16_t p_nPort, LobbyId p_nLobby,
                      double p_fSeconds = 10.0)
    {
        p_pMember->JoinLobbyAt(kLoopbackAddress, p_nPort, p_nLobby);
        return PumpUntil(
            [&] { return p_pOwner->GetNumLobbyMembers(p_nLobby) == 2 && p_pMember->GetNumLobbyMembers(p_nLobby) == 2; },
            p_fSeconds);
    }

    AppTest::CTempFolder m_Folder;
    uint16_t m_nPort = 0;
    uint32_t m_nPeerTimeoutMs = SOnlineSettings().m_nPeerTimeoutMs;
    std::vector<COnlineService*> m_aServices;
    std::vector<std::unique_ptr<CUdpRelay>> m_aRelays;
};

// The online layer's log lines, as they reach the debugger output.
std::mutex g_LogLock;
std::vector<std::string> g_aLog;
void CaptureLog(const char* p_szText)
{
    std::lock_guard<std::mutex> sGuard(g_LogLock);
    g_aLog.emplace_back(p_szText);
}
size_t CountLog(const char* p_szText)
{
    std::lock_guard<std::mutex> sGuard(g_LogLock);
    size_t nCount = 0;
    for (const std::string& rLine : g_aLog)
        nCount += rLine.find(p_szText) != std::string::npos ? 1 : 0;
    return nCount;
}

// A bare ENet connection that speaks the lobby protocol by hand, as a hostile
// program on the network would.
class CRawPeer
{
public:
    explicit CRawPeer(uint16_t p_nPort)
    {
        m_pHost = enet_host_create(nullptr, 1, 1 + kP2PChannelCount, 0, 0);
        if (m_pHost == nullptr)
            return;
        m_pHost->checksum = enet_crc32;
        ENetAddress sAddress{};
        sAddress.host = htonl(kLoopbackAddress);
        sAddress.port = p_nPort;
        m_pPeer = enet_host_connect(m_pHost, &sAddress, 1 + kP2PChannelCount, 0);
    }
    ~CRawPeer()
    {
        if (m_pPeer != nullptr)
            enet_peer_reset(m_pPeer);
        if (m_pHost != nullptr)
            enet_host_destroy(m_pHost);
    }
    void Service()
    {
        ENetEvent sEvent;
        while (m_pHost != nullptr && enet_host_service(m_pHost, &sEvent, 0) > 0)
        {
            if (sEvent.type == ENET_EVENT_TYPE_CONNECT)
                m_bConnected = true;
            else if (sEvent.type == ENET_EVENT_TYPE_DISCONNECT)
                m_bConnected = false;
            else if (sEvent.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(sEvent.packet);
        }
    }
    void Send(uint8_t p_nChannel, const std::vector<uint8_t>& p_aData)
    {
        ENetPacket* pPacket = enet_packet_create(p_aData.data(), p_aData.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(m_pPeer, p_nChannel, pPacket) != 0)
            enet_packet_destroy(pPacket);
        enet_host_flush(m_pHost);
    }
    void SendMessage(const SLobbyMessage& p_Message) { Send(0, EncodeLobbyMessage(p_Message)); }
    bool m_bConnected = false;

private:
    ENetHost* m_pHost = nullptr;
    ENetPeer* m_pPeer = nullptr;
};

int CountRows(const std::string& p_sDatabase, const char* p_szQuery)
{
    sqlite3* pDb = nullptr;
    int nCount = -1;
    if (sqlite3_open_v2(p_sDatabase.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* pStatement = nullptr;
        if (sqlite3_prepare_v2(pDb, p_szQuery, -1, &pStatement, nullptr) == SQLITE_OK &&
            sqlite3_step(pStatement) == SQLITE_ROW)
            nCount = sqlite3_column_int(pStatement, 0);
        sqlite3_finalize(pStatement);
    }
    sqlite3_close(pDb);
    return nCount;
}
int CountBoards(const std::string& p_sDatabase)
{
    return CountRows(p_sDatabase, "SELECT count(*) FROM boards");
}
} // namespace

TEST_F(OnlineLobby, MembersDataAndTheOwnerLeaving)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    COnlineService* pC = Player(1003, "Gamma");
    ASSERT_TRUE(pA && pB && pC);
    SRecorder sRec;
    CCallback<SLobbyChatUpdate, SRecorder> sChat(&sRec, &SRecorder::OnChat);
    CCallback<SLobbyDataUpdate, SRecorder> sData(&sRec, &SRecorder::OnData);
    CCallback<SLobbyEnter, SRecorder> sEnter(&sRec, &SRecorder::OnEnter);
    CCallResult<SLobbyCreated, SRecorder> sCreated;
    sCreated.Set(pA->CreateLobby(e_LobbyPublic, 3), &sRec, &SRecorder::OnCreated);
    // Nothing arrives inside the call that asked.
    EXPECT_EQ(sRec.m_nCreated, 0u);
    EXPECT_TRUE(sRec.m_aEnter.empty());
    ASSERT_TRUE(PumpUntil([&] { return sRec.m_nCreated != 0; }));
    const LobbyId nLobby = sRec.m_nCreated;
    ASSERT_EQ(sRec.m_aEnter.size(), 1u); // the creator's own entry
    EXPECT_EQ(sRec.m_aEnter[0].m_nLobby, nLobby);
    EXPECT_TRUE(pA->SetLobbyData(nLobby, "Int_0", "007"));
    EXPECT_FALSE(pA->SetLobbyData(nLobby, "", "1"));
    EXPECT_FALSE(pA->SetLobbyMemberLimit(nLobby, 0));

    pB->JoinLobby(nLobby);
    pC->JoinLobby(nLobby);
    ASSERT_TRUE(PumpUntil([&] {
        return pA->GetNumLobbyMembers(nLobby) == 3 && pB->GetNumLobbyMembers(nLobby) == 3 &&
               pC->GetNumLobbyMembers(nLobby) == 3;
    }));
    EXPECT_STREQ(pC->GetLobbyData(nLobby, "Int_0"), "007");
    EXPECT_EQ(pB->GetLobbyOwner(nLobby), 1001u);
    EXPECT_FALSE(pB->SetLobbyData(nLobby, "Int_0", "1")); // only the owner sets lobby data
    EXPECT_STREQ(pC->GetPersonaName(1002), "Beta");

    pB->SetLobbyMemberData(nLobby, "ready", "1");
    ASSERT_TRUE(PumpUntil([&] {
        return std::string(pA->GetLobbyMemberData(nLobby, 1002, "ready")) == "1" &&
               std::string(pC->GetLobbyMemberData(nLobby, 1002, "ready")) == "1";
    }));
    bool bMemberUpdate = false;
    for (const SLobbyDataUpdate& rUpdate : sRec.m_aData)
        bMemberUpdate = bMemberUpdate || rUpdate.m_nMember == 1002;
    EXPECT_TRUE(bMemberUpdate);

    // The owner goes: the member who came first holds the lobby and the other follows.
    sRec.m_aChat.clear();
    pA->LeaveLobby(nLobby);
    ASSERT_TRUE(PumpUntil([&] {
        return pB->GetLobbyOwner(nLobby) == 1002u && pC->GetLobbyOwner(nLobby) == 1002u &&
               pB->GetNumLobbyMembers(nLobby) == 2 && pC->GetNumLobbyMembers(nLobby) == 2;
    }));
    EXPECT_TRUE(sRec.HasChat(1001, e_MemberLeft));
    EXPECT_EQ(pA->GetNumLobbyMembers(nLobby), 0);
    EXPECT_STREQ(pC->GetLobbyData(nLobby, "Int_0"), "007");
    EXPECT_TRUE(pB->SetLobbyData(nLobby, "Int_4", "15"));
    ASSERT_TRUE(PumpUntil([&] { return std::string(pC->GetLobbyData(nLobby, "Int_4")) == "15"; }));

    // The new owner answers searches.
    COnlineService* pD = Player(1004, "Delta");
    ASSERT_NE(pD, nullptr);
    pD->AddNumericalFilter("Int_4", 15, e_CompareEqual);
    CCallResult<SLobbyMatchList, SRecorder> sList;
    sList.Set(pD->RequestLobbyList(), &sRec, &SRecorder::OnList);
    ASSERT_TRUE(PumpUntil([&] { return sRec.m_nListed != ~0u; }));
    ASSERT_EQ(sRec.m_nListed, 1u);
    EXPECT_EQ(pD->GetLobbyByIndex(0), nLobby);
    EXPECT_EQ(pD->GetLobbyOwner(nLobby), 1002u);
    EXPECT_EQ(pD->GetNumLobbyMembers(nLobby), 2);
    EXPECT_EQ(pD->GetLobbyMemberLimit(nLobby), 3);
    EXPECT_EQ(pD->GetLobbyByIndex(1), 0u);

    // A member leaving is "left" for the others, once.
    sRec.m_aChat.clear();
    pC->LeaveLobby(nLobby);
    ASSERT_TRUE(PumpUntil([&] { return pB->GetNumLobbyMembers(nLobby) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return sRec.HasChat(1003, e_MemberLeft); }, 1.0));
    int nLeft = 0;
    for (const SLobbyChatUpdate& rChat : sRec.m_aChat)
        nLeft += rChat.m_nUserChanged == 1003 ? 1 : 0;
    EXPECT_EQ(nLeft, 1);
}

TEST_F(OnlineLobby, JoiningANonexistentLobbyFailsAfterTheSearch)
{
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_NE(pB, nullptr);
    SRecorder sRec;
    CCallback<SLobbyEnter, SRecorder> sEnter(&sRec, &SRecorder::OnEnter);
    pB->JoinLobby(123456789);
    EXPECT_TRUE(sRec.m_aEnter.empty());
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aEnter.empty(); }, 15.0));
    EXPECT_EQ(sRec.m_aEnter[0].m_nResponse, static_cast<uint32_t>(e_EnterDoesNotExist));
    // Peer-to-peer to nobody, and packet calls with bad arguments.
    const char aData[4] = {1, 2, 3, 4};
    EXPECT_FALSE(pB->SendP2PPacket(42, aData, sizeof(aData), e_SendReliable, 0));
    EXPECT_FALSE(pB->SendP2PPacket(1002, aData, sizeof(aData), e_SendReliable, 0));
    EXPECT_FALSE(pB->SendP2PPacket(42, aData, kUnreliablePacketMax + 1, e_SendUnreliableNoDelay, 0));
    EXPECT_FALSE(pB->SendP2PPacket(42, aData, sizeof(aData), e_SendReliable, kP2PChannelCount));
    EXPECT_FALSE(pB->IsP2PPacketAvailable(nullptr, -1));
    EXPECT_FALSE(pB->AcceptP2PSessionWithUser(42));
}

// A session nobody accepts is dropped after the hold time and the sender hears
// of it; an accepted one delivers, in order, on its channel.
TEST_F(OnlineLobby, SessionsAreHeldUntilAcceptedAndInvitesCarryTheToken)
{
    COnlineService* pA = Player(1001, "Alpha", 0.5f);
    COnlineService* pB = Player(1002, "Beta", 0.5f);
    COnlineService* pC = Player(1003, "Gamma", 0.5f);
    ASSERT_TRUE(pA && pB && pC);
    SRecorder sRec;
    CCallback<SP2PSessionRequest, SRecorder> sRequest(&sRec, &SRecorder::OnRequest);
    CCallback<SP2PSessionConnectFail, SRecorder> sFail(&sRec, &SRecorder::OnFail);
    CCallback<SGameLobbyJoinRequested, SRecorder> sInvite(&sRec, &SRecorder::OnInvite);
    CCallResult<SLobbyCreated, SRecorder> sCreated;
    sCreated.Set(pA->CreateLobby(e_LobbyPrivate, 3), &sRec, &SRecorder::OnCreated);
    ASSERT_TRUE(PumpUntil([&] { return sRec.m_nCreated != 0; }));
    const LobbyId nLobby = sRec.m_nCreated;
    const uint64_t nToken = pA->GetLobbyInviteToken(nLobby, 1002);
    ASSERT_NE(nToken, 0u);
    EXPECT_EQ(pB->GetLobbyInviteToken(nLobby, 1003), 0u);
    pB->JoinLobby(nLobby, nToken);
    ASSERT_TRUE(PumpUntil([&] { return pB->GetNumLobbyMembers(nLobby) == 2; }));

    const char szFirst[] = "first";
    ASSERT_TRUE(pB->SendP2PPacket(1001, szFirst, sizeof(szFirst), e_SendReliable, 1));
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aFails.empty(); }));
    ASSERT_EQ(sRec.m_aRequests.size(), 1u);
    EXPECT_EQ(sRec.m_aRequests[0].m_nRemote, 1002u);
    EXPECT_EQ(sRec.m_aFails[0].m_nRemote, 1001u);
    EXPECT_EQ(sRec.m_aFails[0].m_nError, static_cast<uint8_t>(e_P2PErrorTimeout));
    uint32_t nSize = 0;
    EXPECT_FALSE(pA->IsP2PPacketAvailable(&nSize, 1));

    sRec.m_aRequests.clear();
    const char szSecond[] = "second", szThird[] = "third";
    ASSERT_TRUE(pB->SendP2PPacket(1001, szSecond, sizeof(szSecond), e_SendReliable, 1));
    ASSERT_TRUE(pB->SendP2PPacket(1001, szThird, sizeof(szThird), e_SendReliable, 1));
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aRequests.empty(); }));
    EXPECT_TRUE(pA->AcceptP2PSessionWithUser(1002));
    ASSERT_TRUE(PumpUntil([&] { return pA->IsP2PPacketAvailable(&nSize, 1); }));
    char aBuffer[32] = {};
    UserId nFrom = 0;
    ASSERT_TRUE(pA->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 1));
    EXPECT_STREQ(aBuffer, "second");
    EXPECT_EQ(nFrom, 1002u);
    ASSERT_TRUE(PumpUntil([&] { return pA->IsP2PPacketAvailable(&nSize, 1); }));
    ASSERT_TRUE(pA->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 1));
    EXPECT_STREQ(aBuffer, "third");
    EXPECT_FALSE(pA->IsP2PPacketAvailable(&nSize, 0));
    EXPECT_TRUE(pA->CloseP2PSessionWithUser(1002));

    // C with a wrong invitation is refused; once connected, the owner's invite
    // brings the right one and C gets in.
    CCallback<SLobbyEnter, SRecorder> sEnter(&sRec, &SRecorder::OnEnter);
    pC->JoinLobby(nLobby, 1);
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aEnter.empty(); }));
    EXPECT_EQ(sRec.m_aEnter[0].m_nResponse, static_cast<uint32_t>(e_EnterNotAllowed));
    EXPECT_EQ(pA->GetNumLobbyMembers(nLobby), 2);
    EXPECT_FALSE(pB->InviteUserToLobby(nLobby, 1003)); // B has no connection to C
    // C shares no lobby with A: the invitation is heard only once C chose to.
    ASSERT_TRUE(pA->InviteUserToLobby(nLobby, 1003));
    EXPECT_FALSE(PumpUntil([&] { return !sRec.m_aInvites.empty(); }, 1.0));
    pC->HearInvitesFrom(1001);
    ASSERT_TRUE(pA->InviteUserToLobby(nLobby, 1003));
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aInvites.empty(); }));
    EXPECT_EQ(sRec.m_aInvites[0].m_nLobby, nLobby);
    EXPECT_EQ(sRec.m_aInvites[0].m_nFriend, 1001u);
    pC->JoinLobby(nLobby);
    ASSERT_TRUE(PumpUntil([&] { return pC->GetNumLobbyMembers(nLobby) == 3; }));
}

// Joined at the owner's address, without discovery; packets sent from another
// thread (the buffer threads do so) all arrive, in order.
TEST_F(OnlineLobby, JoinAtAnAddressAndSendFromAnotherThread)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    ASSERT_TRUE(JoinAsSecond(pA, pB, pA->GetMemberPort(), nLobby));
    ASSERT_TRUE(pA->AcceptP2PSessionWithUser(1002));

    constexpr int kCount = 200;
    std::thread sSender([pB] {
        for (int i = 0; i < kCount; ++i)
        {
            const uint32_t nValue = static_cast<uint32_t>(i);
            pB->SendP2PPacket(1001, &nValue, sizeof(nValue), e_SendReliable, 0);
        }
    });
    int nNext = 0;
    bool bInOrder = true;
    const bool bAll = PumpUntil([&] {
        uint32_t nValue = 0, nSize = 0;
        UserId nFrom = 0;
        while (pA->ReadP2PPacket(&nValue, sizeof(nValue), &nSize, &nFrom, 0))
            bInOrder = bInOrder && nSize == sizeof(nValue) && nFrom == 1002u && nValue == static_cast<uint32_t>(nNext++);
        return nNext == kCount;
    });
    sSender.join();
    EXPECT_TRUE(bAll) << nNext;
    EXPECT_TRUE(bInOrder);
}

// Through a relay that flips bits, drops, duplicates and reorders datagrams:
// every message arrives whole, once and in order (a damaged datagram is
// dropped and sent again, never delivered).
TEST_F(OnlineLobby, DamagedDatagramsNeverReachThePlayer)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    CUdpRelay* pRelay = Relay(pA->GetMemberPort(), 4);
    ASSERT_NE(pRelay, nullptr);
    CUdpRelay::SFaults sFaults;
    sFaults.m_fCorrupt = 0.05;
    sFaults.m_fDrop = 0.03;
    sFaults.m_fDuplicate = 0.03;
    sFaults.m_fReorder = 0.03;
    pRelay->SetFaults(sFaults);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    ASSERT_TRUE(JoinAsSecond(pA, pB, pRelay->GetPort(), nLobby, 20.0));
    ASSERT_TRUE(pA->AcceptP2PSessionWithUser(1002));

    constexpr int kCount = 300;
    char szText[64];
    for (int i = 0; i < kCount; ++i)
    {
        std::snprintf(szText, sizeof(szText), "message-%06d-abcdefghijklmnopqrstuvwxyz", i);
        ASSERT_TRUE(pB->SendP2PPacket(1001, szText, sizeof(szText), e_SendReliable, 0));
        if (i % 10 == 9)
            PumpUntil([] { return true; });
    }
    int nNext = 0, nWrong = 0;
    const bool bAll = PumpUntil(
        [&] {
            char aBuffer[64];
            uint32_t nSize = 0;
            UserId nFrom = 0;
            while (pA->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0))
            {
                std::snprintf(szText, sizeof(szText), "message-%06d-abcdefghijklmnopqrstuvwxyz", nNext++);
                nWrong += nSize != sizeof(szText) || std::memcmp(aBuffer, szText, sizeof(szText)) != 0 ? 1 : 0;
            }
            return nNext >= kCount;
        },
        30.0);
    EXPECT_TRUE(bAll) << nNext;
    EXPECT_EQ(nWrong, 0);
    EXPECT_GT(pRelay->GetCounts().m_nCorrupted, 0u);
}

// The owner's first data overtakes its join answer (channels are not ordered
// with each other; here the answer's datagram is lost and sent again): the
// data waits for the answer instead of ending the session for good.
TEST_F(OnlineLobby, DataBeforeTheJoinAnswerIsHeldForIt)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    CUdpRelay sRelay(1);
    ASSERT_TRUE(sRelay.Start(pA->GetMemberPort()));
    SRecorder sRec;
    CCallback<SP2PSessionConnectFail, SRecorder> sFail(&sRec, &SRecorder::OnFail);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    pB->JoinLobbyAt(kLoopbackAddress, sRelay.GetPort(), nLobby);
    // Step by hand until the owner has taken the member, then lose what the
    // owner sent in that step (the join answer) and send data after it.
    bool bTaken = false;
    for (int i = 0; i < 5000 && !bTaken; ++i)
    {
        sRelay.Pump();
        pB->Pump();
        sRelay.Pump();
        pA->Pump();
        bTaken = pA->GetNumLobbyMembers(nLobby) == 2;
        usleep(1000);
    }
    ASSERT_TRUE(bTaken);
    sRelay.SetCut(false, true);
    sRelay.Pump();
    sRelay.SetCut(false, false);
    const char szEarly[] = "early";
    ASSERT_TRUE(pA->SendP2PPacket(1002, szEarly, sizeof(szEarly), e_SendReliable, 1));
    sRelay.Pump();
    pB->Pump();
    EXPECT_EQ(pB->GetNumLobbyMembers(nLobby), 0); // the answer has not come yet

    ASSERT_TRUE(PumpUntil([&] {
        sRelay.Pump();
        return pB->GetNumLobbyMembers(nLobby) == 2;
    }));
    ASSERT_TRUE(pB->AcceptP2PSessionWithUser(1001));
    char aBuffer[16] = {};
    uint32_t nSize = 0;
    UserId nFrom = 0;
    ASSERT_TRUE(PumpUntil([&] {
        sRelay.Pump();
        return pB->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 1);
    }));
    EXPECT_STREQ(aBuffer, "early");
    EXPECT_EQ(nFrom, 1001u);
    EXPECT_TRUE(sRec.m_aFails.empty());
}

// A stranger who reached this user (one refused packet, the hello exchanged)
// invites it to a lobby of its own: nothing comes of it. A private lobby's
// token is its invitee's alone, good for one entry.
TEST_F(OnlineLobby, InvitesAndTokensFromTheRightPlayersOnly)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    COnlineService* pS = Player(666, "Stranger");
    ASSERT_TRUE(pA && pB && pS);
    SRecorder sRec;
    CCallback<SGameLobbyJoinRequested, SRecorder> sInvite(&sRec, &SRecorder::OnInvite);
    CCallback<SLobbyEnter, SRecorder> sEnter(&sRec, &SRecorder::OnEnter);
    CCallResult<SLobbyCreated, SRecorder> sCreated;
    sCreated.Set(pA->CreateLobby(e_LobbyPrivate, 2), &sRec, &SRecorder::OnCreated);
    ASSERT_TRUE(PumpUntil([&] { return sRec.m_nCreated != 0; }));
    const LobbyId nLobby = sRec.m_nCreated;
    sRec.m_nCreated = 0;
    sRec.m_aEnter.clear();

    pS->JoinLobbyAt(kLoopbackAddress, pA->GetMemberPort(), 999);
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aEnter.empty(); }));
    sRec.m_aEnter.clear();
    CCallResult<SLobbyCreated, SRecorder> sOwn;
    sOwn.Set(pS->CreateLobby(e_LobbyPrivate, 2), &sRec, &SRecorder::OnCreated);
    ASSERT_TRUE(PumpUntil([&] { return sRec.m_nCreated != 0; }));
    sRec.m_aEnter.clear();
    ASSERT_TRUE(pS->InviteUserToLobby(sRec.m_nCreated, 1001));
    EXPECT_FALSE(PumpUntil([&] { return !sRec.m_aInvites.empty(); }, 1.0));

    // B's token: the stranger holding it is refused; B gets in once.
    const uint64_t nToken = pA->GetLobbyInviteToken(nLobby, 1002);
    ASSERT_NE(nToken, 0u);
    EXPECT_EQ(pA->GetLobbyInviteToken(nLobby, 1002), nToken);
    pS->JoinLobbyAt(kLoopbackAddress, pA->GetMemberPort(), nLobby, nToken);
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aEnter.empty(); }));
    EXPECT_EQ(sRec.m_aEnter.back().m_nResponse, static_cast<uint32_t>(e_EnterNotAllowed));
    sRec.m_aEnter.clear();
    pB->JoinLobbyAt(kLoopbackAddress, pA->GetMemberPort(), nLobby, nToken);
    ASSERT_TRUE(PumpUntil([&] { return pA->GetNumLobbyMembers(nLobby) == 2; }));
    pB->LeaveLobby(nLobby);
    ASSERT_TRUE(PumpUntil([&] { return pA->GetNumLobbyMembers(nLobby) == 1; }));
    sRec.m_aEnter.clear();
    pB->JoinLobbyAt(kLoopbackAddress, pA->GetMemberPort(), nLobby, nToken);
    ASSERT_TRUE(PumpUntil([&] { return !sRec.m_aEnter.empty(); }));
    EXPECT_EQ(sRec.m_aEnter.back().m_nResponse, static_cast<uint32_t>(e_EnterNotAllowed));
    EXPECT_TRUE(sRec.m_aInvites.empty());
}

// A hostile program on the network: data before any hello, a flood of join
// requests, scores for thousands of boards from a non-member. What the owner
// holds, logs and stores stays bounded.
TEST_F(OnlineLobby, AHostilePeerCannotGrowMemoryTheLogOrTheBoards)
{
    COnlineService* pA = Player(1001, "Alpha");
    ASSERT_NE(pA, nullptr);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    const int nBoardsBefore = CountBoards(m_Folder.Path() + "/1001/online_stats.db");
    {
        std::lock_guard<std::mutex> sGuard(g_LogLock);
        g_aLog.clear();
    }
    SetDebugOutputHook(&CaptureLog);

    CRawPeer sPeer(pA->GetMemberPort());
    ASSERT_TRUE(PumpUntil([&] {
        sPeer.Service();
        return sPeer.m_bConnected;
    }));
    // Silent: 40 packets of 64 KiB on a data channel and never a hello.
    const std::vector<uint8_t> aChunk(64 * 1024, 0x5A);
    size_t nMostHeld = 0;
    for (int i = 0; i < 40; ++i)
    {
        sPeer.Send(2, aChunk);
        PumpUntil([&] {
            sPeer.Service();
            nMostHeld = std::max(nMostHeld, pA->GetHeldBytes());
            return true;
        });
    }
    PumpUntil([&] {
        sPeer.Service();
        nMostHeld = std::max(nMostHeld, pA->GetHeldBytes());
        return false;
    }, 1.0);
    EXPECT_LE(nMostHeld, kEarlyBytesMax);
    EXPECT_GT(nMostHeld, 0u);

    SLobbyMessage sHello;
    sHello.m_nType = e_MsgHello;
    sHello.m_nUser = 424242;
    sHello.m_sName = "Mallory";
    sHello.m_nPort = 1;
    sPeer.SendMessage(sHello);
    for (int i = 0; i < 2000; ++i)
    {
        SLobbyMessage sJoin;
        sJoin.m_nType = e_MsgJoinRequest;
        sJoin.m_nLobby = 1000 + static_cast<uint64_t>(i);
        sPeer.SendMessage(sJoin);
        if (i < 300)
        {
            SLobbyMessage sScore;
            sScore.m_nType = e_MsgScore;
            sScore.m_nUser = 424242;
            sScore.m_sBoard = "Board " + std::to_string(i);
            sScore.m_nScore = i;
            sPeer.SendMessage(sScore);
        }
        if (i % 50 == 49)
            PumpUntil([&] {
                sPeer.Service();
                return true;
            });
    }
    PumpUntil([&] {
        sPeer.Service();
        return false;
    }, 2.0);
    SetDebugOutputHook(nullptr);
    EXPECT_LE(CountLog("may not enter lobby"), static_cast<size_t>(kPeerLogLines));
    EXPECT_EQ(CountBoards(m_Folder.Path() + "/1001/online_stats.db"), nBoardsBefore);
    // The name it claimed in its hello is not kept as that player's name.
    EXPECT_EQ(CountRows(m_Folder.Path() + "/1001/online_stats.db", "SELECT count(*) FROM users WHERE user = 424242"), 0);
    EXPECT_EQ(pA->GetNumLobbyMembers(nLobby), 1);
}

// A searching player whose frames are longer than a list's gathering time (a
// loaded machine): its first query goes out one frame after the request, and
// the answer is read a frame after that. The list still hears the owner.
TEST_F(OnlineLobby, AListOfSlowFramesStillFindsTheLobby)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    SRecorder sRec;
    CCallResult<SLobbyMatchList, SRecorder> sList;
    sList.Set(pB->RequestLobbyList(), &sRec, &SRecorder::OnList);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sRec.m_nListed == ~0u && std::chrono::steady_clock::now() < tEnd)
    {
        // One frame of the searcher: 0.7 s, the owner answering all along.
        const auto tFrame = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < tFrame)
        {
            pA->Pump();
            usleep(2000);
        }
        pB->Pump();
        CCallbackDispatcher::Get().RunCallbacks();
    }
    ASSERT_EQ(sRec.m_nListed, 1u);
    EXPECT_EQ(pB->GetLobbyByIndex(0), nLobby);
}

// A flood of new connections from one address, each sending a malformed
// lobby message: one line for the first, then one line with their number
// (here when the layer stops, before the minute is over), never a line each.
TEST_F(OnlineLobby, AConnectionFloodFromOneAddressIsSummedUpInOneLine)
{
    COnlineService* pA = Player(1001, "Alpha");
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(NewLobby(pA), 0u);
    {
        std::lock_guard<std::mutex> sGuard(g_LogLock);
        g_aLog.clear();
    }
    SetDebugOutputHook(&CaptureLog);
    std::mt19937 sRandom(8);
    int nClosed = 0;
    for (int i = 0; i < 200; ++i)
    {
        CRawPeer sPeer(pA->GetMemberPort());
        if (!PumpUntil([&] {
                sPeer.Service();
                return sPeer.m_bConnected;
            }, 5.0))
            continue;
        std::vector<uint8_t> aNoise(1 + sRandom() % 300);
        for (uint8_t& rByte : aNoise)
            rByte = static_cast<uint8_t>(sRandom());
        sPeer.Send(0, aNoise);
        // The owner closes it: the message was read.
        if (PumpUntil([&] {
                sPeer.Service();
                return !sPeer.m_bConnected;
            }, 5.0))
            ++nClosed;
    }
    EXPECT_GT(nClosed, 150);
    EXPECT_EQ(CountLog("malformed lobby message"), 1u);
    m_aServices.erase(std::find(m_aServices.begin(), m_aServices.end(), pA));
    COnlineService::DestroyInstance(pA);
    SetDebugOutputHook(nullptr);
    EXPECT_EQ(CountLog((std::to_string(nClosed) + " malformed messages from 127.0.0.1 in the last minute").c_str()), 1u);
    EXPECT_EQ(CountLog("malformed"), 2u);
}

// The link between owner and member drops while both live (here the relay
// between them goes silent): the member asks the owner directly before
// anything else, and never holds the lobby while its owner is there.
TEST_F(OnlineLobby, ALostLinkDoesNotMakeASecondOwner)
{
    m_nPeerTimeoutMs = 1000;
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    CUdpRelay* pRelay = Relay(pA->GetMemberPort(), 2);
    ASSERT_NE(pRelay, nullptr);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    ASSERT_TRUE(JoinAsSecond(pA, pB, pRelay->GetPort(), nLobby));

    pRelay->SetCut(true, true);
    bool bSecondOwner = false;
    PumpUntil(
        [&] {
            bSecondOwner = bSecondOwner || pB->GetLobbyOwner(nLobby) == 1002u;
            return false;
        },
        8.0);
    EXPECT_FALSE(bSecondOwner);
    EXPECT_EQ(pA->GetLobbyOwner(nLobby), 1001u);
}

// Over a link whose round trip is long (each side looks at the network once a
// slow frame), one packet is lost four times in a row while everything else
// goes through: its resend delay doubles past the peer timeout, yet the other
// side answers all along. The link stays, the packet arrives in the end, and
// only a side that falls silent is dropped.
TEST_F(OnlineLobby, OnePacketLostAgainAndAgainDoesNotDropALinkThatAnswers)
{
    m_nPeerTimeoutMs = 4000;
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    CUdpRelay* pRelay = Relay(pA->GetMemberPort(), 3);
    ASSERT_NE(pRelay, nullptr);
    SRecorder sRec;
    CCallback<SP2PSessionConnectFail, SRecorder> sFail(&sRec, &SRecorder::OnFail);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    ASSERT_TRUE(JoinAsSecond(pA, pB, pRelay->GetPort(), nLobby));
    ASSERT_TRUE(pA->AcceptP2PSessionWithUser(1002));
    ASSERT_TRUE(pB->AcceptP2PSessionWithUser(1001));

    // The datagrams that carry the marked packet are damaged (and so
    // refused) on their way to A, its first four sends.
    std::vector<uint8_t> aMarked(96);
    for (size_t i = 0; i < aMarked.size(); ++i)
        aMarked[i] = static_cast<uint8_t>(0xA0 ^ (i * 37));
    int nEaten = 0;
    pRelay->SetRewrite([&](std::vector<uint8_t>& p_rData, bool p_bToClient) {
        if (p_bToClient || nEaten >= 4 || p_rData.empty())
            return;
        if (std::search(p_rData.begin(), p_rData.end(), aMarked.begin(), aMarked.end()) == p_rData.end())
            return;
        p_rData.back() ^= 0x10;
        ++nEaten;
    });

    const uint8_t aTick[8] = {'t', 'i', 'c', 'k', 0, 0, 0, 0};
    bool bMarkedSent = false, bMarkedArrived = false;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    int nFrames = 0;
    while (!bMarkedArrived && std::chrono::steady_clock::now() < tEnd && sRec.m_aFails.empty())
    {
        // A slow frame of each game: something to say, then the network.
        ASSERT_TRUE(pA->SendP2PPacket(1002, aTick, sizeof(aTick), e_SendReliable, 0));
        ASSERT_TRUE(pB->SendP2PPacket(1001, aTick, sizeof(aTick), e_SendReliable, 0));
        if (!bMarkedSent && ++nFrames == 5)
        {
            ASSERT_TRUE(pB->SendP2PPacket(1001, aMarked.data(), static_cast<uint32_t>(aMarked.size()), e_SendReliable, 0));
            bMarkedSent = true;
        }
        pRelay->Pump();
        pA->Pump();
        pB->Pump();
        CCallbackDispatcher::Get().RunCallbacks();
        uint8_t aBuffer[256];
        uint32_t nSize = 0;
        UserId nFrom = 0;
        while (pA->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0))
            bMarkedArrived = bMarkedArrived || (nSize == aMarked.size() && std::memcmp(aBuffer, aMarked.data(), nSize) == 0);
        while (pB->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(nEaten, 4);
    EXPECT_TRUE(bMarkedArrived);
    EXPECT_TRUE(sRec.m_aFails.empty()) << "the link was dropped (user " << sRec.m_aFails[0].m_nRemote << ")";
    EXPECT_EQ(pA->GetNumLobbyMembers(nLobby), 2);

    // Silence still ends the link: nothing more reaches A from B.
    pRelay->SetCut(true, true);
    EXPECT_TRUE(PumpUntil([&] { return !sRec.m_aFails.empty(); }, 15.0));
}

// A large reliable transfer through a relay that loses datagrams, between
// games whose frames vary in length (so the measured round trips swing):
// the small unreliable packets sent beside it every frame keep arriving, so
// the other side keeps hearing from the link (its clock, its silence check)
// while lost pieces of the transfer wait to be sent again.
TEST_F(OnlineLobby, UnreliablePacketsKeepFlowingBesideALossyReliableTransfer)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    CUdpRelay* pRelay = Relay(pA->GetMemberPort(), 11);
    ASSERT_NE(pRelay, nullptr);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    ASSERT_TRUE(JoinAsSecond(pA, pB, pRelay->GetPort(), nLobby, 20.0));
    ASSERT_TRUE(pA->AcceptP2PSessionWithUser(1002));
    ASSERT_TRUE(pB->AcceptP2PSessionWithUser(1001));
    CUdpRelay::SFaults sFaults;
    sFaults.m_fDrop = 0.10;
    sFaults.m_fReorder = 0.10;
    pRelay->SetFaults(sFaults);

    // 300 KiB from A in 1 KiB pieces, all queued at once.
    std::vector<uint8_t> aPiece(1024, 0x5C);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(pA->SendP2PPacket(1002, aPiece.data(), static_cast<uint32_t>(aPiece.size()), e_SendReliable, 1));
    uint32_t nRandom = 12345;
    int nTicksSent = 0, nTicksHeard = 0, nPieces = 0;
    for (int nFrame = 0; nFrame < 160; ++nFrame)
    {
        uint8_t aTick[4] = {'t', 'i', 'c', static_cast<uint8_t>(nFrame)};
        ASSERT_TRUE(pA->SendP2PPacket(1002, aTick, sizeof(aTick), e_SendUnreliable, 0));
        ++nTicksSent;
        pRelay->Pump();
        pA->Pump();
        pB->Pump();
        CCallbackDispatcher::Get().RunCallbacks();
        uint8_t aBuffer[2048];
        uint32_t nSize = 0;
        UserId nFrom = 0;
        while (pB->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0))
            nTicksHeard += nSize == sizeof(aTick) ? 1 : 0;
        while (pB->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 1))
            ++nPieces;
        while (pA->ReadP2PPacket(aBuffer, sizeof(aBuffer), &nSize, &nFrom, 0))
        {
        }
        // Frames of 5 to 60 ms.
        nRandom = nRandom * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + (nRandom >> 16) % 56));
    }
    std::printf("%d of %d ticks heard, %d of 300 pieces\n", nTicksHeard, nTicksSent, nPieces);
    // The relay loses about one datagram in ten (and the last frames' ticks
    // may still be on their way).
    EXPECT_GE(nTicksHeard, nTicksSent * 7 / 10);
}

// An owner whose frames are slow (it looks at the network every 2 s) takes
// the join request before the join's first 5 s are over but answers after:
// the request went over a live connection, so its answer is awaited and both
// sides agree on the members.
TEST_F(OnlineLobby, AJoinWaitsForTheAnswerOfASlowOwner)
{
    COnlineService* pA = Player(1001, "Alpha");
    COnlineService* pB = Player(1002, "Beta");
    ASSERT_TRUE(pA && pB);
    const LobbyId nLobby = NewLobby(pA);
    ASSERT_NE(nLobby, 0u);
    SRecorder sRec;
    CCallback<SLobbyEnter, SRecorder> sEnter(&sRec, &SRecorder::OnEnter);

    pB->JoinLobbyAt(kLoopbackAddress, pA->GetMemberPort(), nLobby);
    const auto tStart = std::chrono::steady_clock::now();
    auto tNextOwnerFrame = tStart + std::chrono::seconds(2);
    while (sRec.m_aEnter.empty() && std::chrono::steady_clock::now() < tStart + std::chrono::seconds(30))
    {
        if (std::chrono::steady_clock::now() >= tNextOwnerFrame)
        {
            pA->Pump();
            tNextOwnerFrame += std::chrono::seconds(2);
        }
        pB->Pump();
        CCallbackDispatcher::Get().RunCallbacks();
        usleep(5000);
    }
    ASSERT_EQ(sRec.m_aEnter.size(), 1u);
    EXPECT_EQ(sRec.m_aEnter[0].m_nResponse, static_cast<uint32_t>(e_EnterSuccess));
    EXPECT_GT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(5));
    ASSERT_TRUE(PumpUntil([&] { return pA->GetNumLobbyMembers(nLobby) == 2 && pB->GetNumLobbyMembers(nLobby) == 2; }));
}
