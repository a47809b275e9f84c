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

#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "support/app_process.h"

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
        COnlineService* pService = COnlineService::CreateInstance(sSettings);
        if (pService != nullptr)
            m_aServices.push_back(pService);
        return pService;
    }
    template <class F> bool PumpUntil(F p_fnDone, double p_fSeconds = 10.0)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            for (COnlineService* pService : m_aServices)
                pService->Pump();
            CCallbackDispatcher::Get().RunCallbacks();
            if (p_fnDone())
                return true;
            usleep(2000);
        }
        return false;
    }

    AppTest::CTempFolder m_Folder;
    uint16_t m_nPort = 0;
    std::vector<COnlineService*> m_aServices;
};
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
    const uint64_t nToken = pA->GetLobbyInviteToken(nLobby);
    ASSERT_NE(nToken, 0u);
    EXPECT_EQ(pB->GetLobbyInviteToken(nLobby), 0u);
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
    SRecorder sRec;
    CCallResult<SLobbyCreated, SRecorder> sCreated;
    sCreated.Set(pA->CreateLobby(e_LobbyPublic, 2), &sRec, &SRecorder::OnCreated);
    ASSERT_TRUE(PumpUntil([&] { return sRec.m_nCreated != 0; }));
    const LobbyId nLobby = sRec.m_nCreated;
    pB->JoinLobbyAt(kLoopbackAddress, pA->GetMemberPort(), nLobby);
    ASSERT_TRUE(PumpUntil([&] { return pA->GetNumLobbyMembers(nLobby) == 2 && pB->GetNumLobbyMembers(nLobby) == 2; }));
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
