// A level load runs on the main thread for many seconds without a frame of
// the main loop, so nothing else services the online layer meanwhile: its
// steps must keep the link to the other machine alive, or the other machine
// takes the loading player for gone once its silence rule runs out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/loading_pass_gate.h"
#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "network/steamworks_services.h"
#include "support/app_process.h"
#include "support/coop_copies.h"

namespace
{
using namespace Online;

struct SCreated
{
    LobbyId m_nLobby = 0;
    void OnCreated(SLobbyCreated* p_pRecord, bool) { m_nLobby = p_pRecord->m_nLobby; }
};

SOnlineSettings Settings(const AppTest::CTempFolder& p_rFolder, UserId p_nUser, const char* p_szName, uint16_t p_nPort)
{
    SOnlineSettings s;
    s.m_sDataFolder = p_rFolder.Path() + "/" + std::to_string(p_nUser);
    std::filesystem::create_directories(s.m_sDataFolder);
    s.m_nUserId = p_nUser;
    s.m_sPersonaName = p_szName;
    s.m_nDiscoveryAddress = kLoopbackAddress;
    s.m_nDiscoveryPort = p_nPort;
    s.m_nDiscoveryPortCount = 2;
    // A short silence rule: a load of a few steps outlasts it.
    s.m_nPeerTimeoutMs = 1000;
    return s;
}
} // namespace

// The owner pumps every frame; the member (this process's online layer)
// spends three seconds in a load whose steps come 0.3 s apart, three times
// its silence rule in all. Both still count two members afterwards (before,
// the owner dropped the member after one second and both lost the lobby).
TEST(LevelLoadOnline, TheLoadStepsKeepTheLinkToTheOtherMachineAlive)
{
    AppTest::CTempFolder Folder;
    const uint16_t nPort = static_cast<uint16_t>(std::stoi(AppTest::CoopDiscoveryPort(30044)));
    const SOnlineSettings sMember = Settings(Folder, 4402, "Loader", nPort);
    ASSERT_TRUE(StartOnlineServices(&sMember));
    COnlineService* pMember = COnlineService::Get();
    COnlineService* pOwner = COnlineService::CreateInstance(Settings(Folder, 4401, "Owner", nPort));
    ASSERT_NE(pOwner, nullptr);
    struct SEnd
    {
        COnlineService* m_pOwner;
        ~SEnd()
        {
            COnlineService::DestroyInstance(m_pOwner);
            StopOnlineServices();
            CCallbackDispatcher::Get().ClearQueue();
        }
    } End{pOwner};
    const auto PumpUntil = [&](auto p_fnDone, double p_fSeconds, bool p_bMember) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
        while (std::chrono::steady_clock::now() < tEnd)
        {
            pOwner->Pump();
            if (p_bMember)
                pMember->Pump();
            CCallbackDispatcher::Get().RunCallbacks();
            if (p_fnDone())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };

    SCreated sCreated;
    CCallResult<SLobbyCreated, SCreated> sCall;
    sCall.Set(pOwner->CreateLobby(e_LobbyPublic, 2), &sCreated, &SCreated::OnCreated);
    ASSERT_TRUE(PumpUntil([&] { return sCreated.m_nLobby != 0; }, 10.0, true));
    const LobbyId nLobby = sCreated.m_nLobby;
    pMember->JoinLobbyAt(kLoopbackAddress, pOwner->GetMemberPort(), nLobby);
    ASSERT_TRUE(PumpUntil(
        [&] { return pOwner->GetNumLobbyMembers(nLobby) == 2 && pMember->GetNumLobbyMembers(nLobby) == 2; }, 10.0,
        true));

    // The load: only its steps service the member's side.
    const auto tLoadEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto tNextStep = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < tLoadEnd)
    {
        if (std::chrono::steady_clock::now() >= tNextStep)
        {
            PublishLoadStep();
            tNextStep += std::chrono::milliseconds(300);
        }
        PumpUntil([] { return true; }, 0.1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pOwner->GetNumLobbyMembers(nLobby), 2);
    // The frames again: the member still holds the lobby.
    PumpUntil([] { return false; }, 0.5, true);
    EXPECT_EQ(pOwner->GetNumLobbyMembers(nLobby), 2);
    EXPECT_EQ(pMember->GetNumLobbyMembers(nLobby), 2);
}
