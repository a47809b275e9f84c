#pragma once

#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"
#include "network/online/online_settings.h"
#include "network/online/online_types.h"

// The online services the game's network code calls, over our own in-process
// service layer (network/online). Each accessor returns its interface, or null
// when the services did not start: every caller tests for null and then gives
// its fixed answer, so the game runs offline. Callbacks and call results arrive
// on the main thread inside RunOnlineCallbacks, never inside the call that
// started the request.

// Callback and call-result records, by the names the game's code uses.
using LobbyCreated_t = Online::SLobbyCreated;
using LobbyEnter_t = Online::SLobbyEnter;
using LobbyMatchList_t = Online::SLobbyMatchList;
using LobbyChatUpdate_t = Online::SLobbyChatUpdate;
using LobbyDataUpdate_t = Online::SLobbyDataUpdate;
using GameLobbyJoinRequested_t = Online::SGameLobbyJoinRequested;
using PersonaStateChange_t = Online::SPersonaStateChange;
using P2PSessionRequest_t = Online::SP2PSessionRequest;
using P2PSessionConnectFail_t = Online::SP2PSessionConnectFail;
using UserStatsReceived_t = Online::SUserStatsReceived;
using UserStatsStored_t = Online::SUserStatsStored;
using LeaderboardFindResult_t = Online::SLeaderboardFindResult;
using LeaderboardScoresDownloaded_t = Online::SLeaderboardScoresDownloaded;
using LeaderboardScoreUploaded_t = Online::SLeaderboardScoreUploaded;

// The interfaces (null while the services are not running).
Online::COnlineService* SteamMatchmaking();
Online::COnlineService* SteamFriends();
Online::COnlineService* SteamUser();
Online::COnlineService* SteamUtils();
Online::COnlineService* SteamNetworking();
Online::COnlineService* SteamApps(); // the game language
Online::COnlineStats* SteamUserStats();
Online::IOnlineStorage* SteamRemoteStorage();

// Callback registration: a callback object for one record kind; a call result
// for one request's handle (registering again replaces it).
void SteamAPI_RegisterCallback(Online::CCallbackBase* p_pCallback, int p_nCallbackId);
void SteamAPI_UnregisterCallback(Online::CCallbackBase* p_pCallback);
void SteamAPI_RegisterCallResult(Online::CCallbackBase* p_pCallback, Online::CallHandle p_nCall);
void SteamAPI_UnregisterCallResult(Online::CCallbackBase* p_pCallback, Online::CallHandle p_nCall);

// Start-up: the settings of the environment (QELBRIN_USER_ID, QELBRIN_PERSONA,
// QELBRIN_ONLINE_DISCOVERY) over the defaults when p_pSettings is null. False
// when the services cannot start; the game then goes on with plain sockets.
bool StartOnlineServices(const Online::SOnlineSettings* p_pSettings);
// The main loop's pump, once per pass.
void RunOnlineCallbacks();
// At exit.
void StopOnlineServices();
bool AreOnlineServicesRunning();
