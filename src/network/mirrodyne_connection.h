// The game connection: a two-peer connection that runs the handshake between
// the room's creator (the host) and the client, agrees on the seed, the level
// epoch and the game configuration, keeps the client's network clock in step
// with the host's, and starts the online game once the other side's
// handshake record checks out. A peer whose record is malformed or of another
// protocol version, or that does not finish the handshake in time, is dropped
// with the reason in the log.
#pragma once

#include <cstdint>
#include <string>

#include "network/base_connection.h"
#include "network/base_switch.h"
#include "network/handshake_wire.h"
#include "network/network_object.h"

namespace Network {

// What the connection needs of the game; each may be null.
struct SConnectionGameHooks {
    void (*m_pfnSetRandomSeed)(int32_t p_nSeed) = nullptr;
    uint32_t (*m_pfnRandomRange)(uint32_t p_nLow, uint32_t p_nHigh) = nullptr;
    // The paddle manager's player flag.
    void (*m_pfnSetPlayerFlag)(int32_t p_nFlag) = nullptr;
    void (*m_pfnClearPlayerFlag)(int32_t p_nFlag) = nullptr;
    uint32_t (*m_pfnGetStateFlags)() = nullptr;
    bool (*m_pfnIsDirectMode)() = nullptr;
    // The level session's reference position (x, y, z); false when none.
    bool (*m_pfnGetReferencePosition)(float* p_pPosition) = nullptr;
    // This player's name (the online persona, else the system user).
    const char* (*m_pfnGetUserName)() = nullptr;
    // Whether the script machine is there to be told of the network state.
    bool (*m_pfnHasScriptMachine)() = nullptr;
    // The script machine's network steps, called only while it is there:
    // freeze it, restart its sync, turn one of its stacks on or off, leave
    // direct mode.
    void (*m_pfnFreezeScript)(bool p_bFreeze) = nullptr;
    void (*m_pfnResetScriptSync)() = nullptr;
    void (*m_pfnSetScriptStackActive)(int p_nStack, bool p_bActive) = nullptr;
    void (*m_pfnLeaveScriptDirectMode)() = nullptr;
    void (*m_pfnSetScriptPeerSynced)(int p_nPeer) = nullptr;
};

constexpr float kHandshakeTimeoutSeconds = 20.0f;
constexpr float kNearReferenceDistance = 2000.0f;

class MirrodyneConnection : public BaseConnection {
public:
    using SConfig = Handshake::SConfig;

    class AuthentificationObject : public NetworkObject {
    public:
        AuthentificationObject(MirrodyneConnection* p_pConnection);  // NOLINT: array members
        int32_t GetChannel() override { return 0; }
        bool HasDataToSend() override { return false; }
        bool WantsFirstUpdate() override { return false; }
        virtual void Reset();
        void SetExpectedTag(const char* p_szTag);
        bool IsAuthenticated() const { return m_bAuthenticated; }
        bool IsCompared() const { return m_bCompared; }

        char m_szExpectedTag[Handshake::kTagSize] = {};
        char m_szReceivedTag[Handshake::kTagSize] = {};
        bool m_bCompared = false;
        bool m_bAuthenticated = false;
        AuthentificationObject* m_pPartner = nullptr;

    protected:
        // The record was read: a wrong tag is refused, a right one authenticates.
        bool Conclude(int32_t p_nResult, const char* p_szTag);
        MirrodyneConnection* m_pConnection;
    };

    class ConfigHost : public AuthentificationObject {
    public:
        using AuthentificationObject::AuthentificationObject;
        const char* GetClassName() override { return "ConfigHost"; }
        void Reset() override;
        bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
        void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
        char m_szUserName[Handshake::kUserNameSize] = {};
        uint8_t m_nEpoch = 0;
        int32_t m_nSlot = 0;
    };

    class ConfigPeer : public AuthentificationObject {
    public:
        using AuthentificationObject::AuthentificationObject;
        const char* GetClassName() override { return "ConfigPeer"; }
        void Reset() override;
        bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
        void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
        SConfig m_Config;
        char m_szUserName[Handshake::kUserNameSize] = {};
        uint8_t m_nEpoch = 0;
        ConfigHost* m_pHost = nullptr;
    };

    class ConfigGame : public NetworkObject {
    public:
        explicit ConfigGame(MirrodyneConnection* p_pConnection);
        int32_t GetChannel() override { return 0; }
        bool HasDataToSend() override { return false; }
        bool WantsFirstUpdate() override { return false; }
        const char* GetClassName() override { return "ConfigGame"; }
        bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
        void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
        void Merge(const SConfig& p_rHost, const SConfig& p_rClient);
        SConfig m_Config;
        MirrodyneConnection* m_pConnection;
        bool m_bValid = false;
    };

    // The clock's question and answer go on the unreliable channel: never
    // queued behind a bulk transfer on the reliable one (a lost one is asked
    // again, see SClockSync).
    class SendClock;
    class AskClock : public NetworkObject {
    public:
        AskClock();
        int32_t GetChannel() override { return 1; }
        bool HasDataToSend() override { return false; }
        bool WantsFirstUpdate() override { return false; }
        const char* GetClassName() override { return "AskClock"; }
        bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
        void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
        void Tick(float p_fFrameTime);
        SendClock* m_pSendClock = nullptr;
    };

    class SendClock : public NetworkObject {
    public:
        SendClock();
        int32_t GetChannel() override { return 1; }
        bool HasDataToSend() override { return false; }
        bool WantsFirstUpdate() override { return false; }
        const char* GetClassName() override { return "SendClock"; }
        bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
        void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
        Handshake::SClockSync m_Sync;
        float m_fAsked = 0.0f;   // the clock of the question being answered
    };

    // Builds the handshake objects in the current network context (its object
    // manager must exist); sockets come from the given manager.
    explicit MirrodyneConnection(ISocketManager* p_pManager = nullptr);
    ~MirrodyneConnection() override;

    void SetHooks(const SConnectionGameHooks& p_rHooks) { m_Hooks = p_rHooks; }

    void PrepareGameConfig(const SConfig& p_rConfig);
    bool GetGameConfig(SConfig* p_pConfig) const;
    void RestartSession();
    void StartGame();
    void Stop();
    void RequestRestart(int32_t p_nMode);
    void RestartGameMode(bool p_bClient);
    void SetRoomCreator(bool p_b) { m_bRoomCreator = p_b; }

    bool IsHostOrOffline() const;
    bool IsClientOrOffline() const;
    bool CanHostAct() const;
    bool IsOnline() const;
    bool IsPeerConnected() const { return m_bPeerConnected; }
    bool IsStarted() const { return m_bPeerConnected && m_bStarted; }
    bool IsRoomCreator() const { return m_bRoomCreator; }
    const char* GetHostUserName() const;
    const char* GetPeerUserName() const;
    bool IsNearReference(const float* p_pPoint) const;
    // Why the last peer was dropped during the handshake ("" when none was).
    const std::string& GetRefusal() const { return m_sRefusal; }
    // Refuses the peer at the next update, with the reason logged.
    void RefusePeer(const char* p_szReason);
    ReliableSwitch& GetSwitchA(int32_t p_nPeer) { return m_aSwitchA[p_nPeer & 1]; }
    ReliableSwitch& GetSwitchB(int32_t p_nPeer) { return m_aSwitchB[p_nPeer & 1]; }
    ConfigHost& GetConfigHost(int32_t p_nPeer) { return m_aConfigHost[p_nPeer & 1]; }
    ConfigPeer& GetConfigPeer(int32_t p_nPeer) { return m_aConfigPeer[p_nPeer & 1]; }
    SendClock& GetSendClock(int32_t p_nPeer) { return m_aSendClock[p_nPeer & 1]; }
    const SConnectionGameHooks& GetHooks() const { return m_Hooks; }

    // BaseConnection
    void OnPeerConnected(int32_t p_nPeer) override;
    void OnDisconnected() override;
    void OnClosed() override;
    void OnPeerAccepted(int32_t) override {}
    void OnPeerDisconnected(int32_t p_nPeer) override;
    void OnUpdate() override;
    void OnConnectFailed(int32_t p_nPeer) override;

private:
    void SetupObjects();
    void ResetClocks();
    void ScriptFreeze(bool p_b);
    bool HasScript() const;

    ConfigPeer m_aConfigPeer[2];
    ConfigHost m_aConfigHost[2];
    ConfigGame m_ConfigGame;
    AskClock m_aAskClock[2];
    SendClock m_aSendClock[2];
    ReliableSwitch m_aSwitchA[2];
    ReliableSwitch m_aSwitchB[2];
    bool m_bStarted = false;
    bool m_bPeerConfig = false;
    bool m_bPeerConnected = false;
    bool m_bRoomCreator = false;
    bool m_bRestartPending = false;
    int32_t m_nRestartMode = 0;
    int32_t m_nCurrentPeer = 0;
    int16_t m_nClientPeerId = 1;
    SConfig m_HostBase;
    SConfig m_RandomPicks;
    SConnectionGameHooks m_Hooks;
    std::string m_sRefusal;
    bool m_bRefusePending = false;
    float m_fHandshakeTime = 0.0f;
};

}  // namespace Network
