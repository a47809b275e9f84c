/*
 * Gives the game's network code its plain functions over the one online service object and the
 * callback dispatcher. Each accessor asks for the service again on every call and keeps no
 * pointer, so its answer follows the starts and stops. Control runs from StartOnlineServices,
 * through RunOnlineCallbacks in each pass of the main loop, to StopOnlineServices.
 */
#include "network/steamworks_services.h"

#include "network/online_keep_alive.h"

#include "platform/log.h"

Online::COnlineService* SteamMatchmaking()
{
    return Online::COnlineService::Get();
}

Online::COnlineService* SteamFriends()
{
    return Online::COnlineService::Get();
}

Online::COnlineService* SteamUser()
{
    return Online::COnlineService::Get();
}

Online::COnlineService* SteamUtils()
{
    return Online::COnlineService::Get();
}

Online::COnlineService* SteamNetworking()
{
    return Online::COnlineService::Get();
}

Online::COnlineService* SteamApps()
{
    return Online::COnlineService::Get();
}

Online::COnlineStats* SteamUserStats()
{
    // The statistics belong to the service object, so without a service there is nothing to ask
    // and the answer is null.
    Online::COnlineService* pService = Online::COnlineService::Get();
    return pService != nullptr ? pService->GetStats() : nullptr;
}

Online::IOnlineStorage* SteamRemoteStorage()
{
    Online::COnlineService* pService = Online::COnlineService::Get();
    return pService != nullptr ? pService->GetStorage() : nullptr;
}

void SteamAPI_RegisterCallback(Online::CCallbackBase* p_pCallback, int p_nCallbackId)
{
    Online::CCallbackDispatcher::Get().RegisterCallback(p_pCallback, p_nCallbackId);
}

void SteamAPI_UnregisterCallback(Online::CCallbackBase* p_pCallback)
{
    Online::CCallbackDispatcher::Get().UnregisterCallback(p_pCallback);
}

void SteamAPI_RegisterCallResult(Online::CCallbackBase* p_pCallback, Online::CallHandle p_nCall)
{
    Online::CCallbackDispatcher::Get().RegisterCallResult(p_pCallback, p_nCall);
}

void SteamAPI_UnregisterCallResult(Online::CCallbackBase* p_pCallback, Online::CallHandle p_nCall)
{
    Online::CCallbackDispatcher::Get().UnregisterCallResult(p_pCallback, p_nCall);
}

bool StartOnlineServices(const Online::SOnlineSettings* p_pSettings)
{
    Online::SOnlineSettings sSettings;
    // Settings from the caller are taken whole; the environment is read only when none are passed.
    if (p_pSettings != nullptr)
        sSettings = *p_pSettings;
    else
        Online::ReadOnlineEnvironment(sSettings);
    return Online::COnlineService::Start(sSettings);
}

void RunOnlineCallbacks()
{
    // The pump goes first, so a record it queues can be delivered in this same pass.
    if (Online::COnlineService* pService = Online::COnlineService::Get())
        pService->Pump();
    Online::CCallbackDispatcher::Get().RunCallbacks();
}

// Pumps the service without running the dispatcher, so queued callbacks wait for the next
// RunOnlineCallbacks.
void KeepOnlineLinksAlive()
{
    if (Online::COnlineService* pService = Online::COnlineService::Get())
        pService->Pump();
}

void StopOnlineServices()
{
    Online::COnlineService::Stop();
    // Cleared after the stop, so that records queued while stopping are dropped too.
    Online::CCallbackDispatcher::Get().ClearQueue();
}

bool AreOnlineServicesRunning()
{
    return Online::COnlineService::Get() != nullptr;
}
