// The script layer's replicated objects: per peer its message stack
// ("MessageStack"), the chunked transfer of a script snapshot ("ScriptSync")
// and its acknowledgement ("ScriptIsSync"); and the link that creates them
// in a network context and gives the script machine the local peer id.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "network/network_object.h"
#include "script/script_network.h"

namespace ZunScript {

class CScriptMachine;
class ScriptIsSync;

class MessageStack : public Network::NetworkObject {
public:
    MessageStack(CScriptMachine& p_rMachine, int p_nStack);
    int32_t GetChannel() override { return 0; }
    bool HasDataToSend() override;
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "MessageStack"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

private:
    CScriptMachine& m_rMachine;
    int m_nStack;
};

class ScriptSync : public Network::NetworkObject {
public:
    ScriptSync(CScriptMachine& p_rMachine, int p_nPeer);
    void SetLink(ScriptIsSync* p_pIsSync) { m_pIsSync = p_pIsSync; }
    int32_t GetChannel() override { return 0; }
    bool HasDataToSend() override { return m_nPhase != 0; }
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "ScriptSync"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    // Sender: writes the machine's snapshot and starts sending it in chunks.
    void StartTransfer();
    // Receiver: accepts one transfer of at most p_nMaxBytes (the snapshot
    // buffer's capacity at most). Without it, snapshot data is refused.
    void ExpectSnapshot(uint32_t p_nMaxBytes);
    int GetPhase() const { return m_nPhase; }
    uint32_t GetBytesReceived() const { return m_nBytesReceived; }

private:
    void DropTransfer(const char* p_pszReason);

    CScriptMachine& m_rMachine;
    int m_nPeer;
    ScriptIsSync* m_pIsSync = nullptr;
    uint32_t m_nBytesSent = 0;
    uint32_t m_nBytesReceived = 0;
    int m_nPhase = 0;  // 0 idle, 1 transferring
    uint32_t m_nExpected = 0;  // bytes a receiver accepts, 0 none
    bool m_bReceiving = false;
};

class ScriptIsSync : public Network::NetworkObject {
public:
    ScriptIsSync(CScriptMachine& p_rMachine, int p_nPeer);
    int32_t GetChannel() override { return 0; }
    bool HasDataToSend() override { return false; }
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "ScriptIsSync"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    bool IsSynced() const { return m_bSynced; }

private:
    CScriptMachine& m_rMachine;
    int m_nPeer;
    bool m_bSynced = false;
};

// Joins a script machine to a network context: the machine's stacks and
// transfer objects live in that context's object table.
class CScriptNetLink : public IScriptNetLink {
public:
    explicit CScriptNetLink(Network::CNetworkContext& p_rContext) : m_rContext(p_rContext) {}
    int16_t GetLocalPeerId() const override { return m_rContext.m_nLocalPeerId; }
    int GetMaxPeerCount() const override;
    void CreateObjects(CScriptMachine& p_rMachine, int p_nPeers) override;
    void SendStackNow(int p_nStack) override;

    MessageStack* GetMessageStack(int p_nStack);
    ScriptSync* GetScriptSync(int p_nPeer);
    ScriptIsSync* GetScriptIsSync(int p_nPeer);

private:
    Network::CNetworkContext& m_rContext;
    std::vector<std::unique_ptr<MessageStack>> m_apStacks;
    std::vector<std::unique_ptr<ScriptSync>> m_apSyncs;
    std::vector<std::unique_ptr<ScriptIsSync>> m_apIsSyncs;
};

}  // namespace ZunScript
