#pragma once

#include <cstdint>
#include <vector>

#include "network/loopback_buffer.h"
#include "network/network_context.h"
#include "network/network_object.h"

// A host and a client network context in one process, joined by loopback
// streams, both started with a fixed frame time.
class CNetLoopback {
public:
    static constexpr float kFrameTime = 1.0f / 60.0f;

    explicit CNetLoopback(bool p_bConnect = true);
    ~CNetLoopback();

    // One frame: the host's network step, then the client's.
    void Step();
    void Steps(int p_nCount);
    // Game start on both sides: registered objects become synchronised.
    void StartGame();

    Network::CNetworkContext m_Host;
    Network::CNetworkContext m_Client;
    Network::CLoopbackLink m_Link;
};

// A replicated 32-bit value with a dirty flag, sent by the periodic walk.
class CTestFieldObject : public Network::NetworkObject {
public:
    explicit CTestFieldObject(int32_t p_nChannel = 1, bool p_bRegister = true)
        : NetworkObject(p_bRegister, Network::kPeerNone), m_nChannel(p_nChannel) {}

    void SetValue(int32_t p_nValue) { m_nValue = p_nValue; m_bDirty = true; }

    int32_t GetChannel() override { return m_nChannel; }
    bool HasDataToSend() override { return m_bDirty || m_bAlwaysDirty; }
    bool WantsFirstUpdate() override { return false; }
    const char* GetClassName() override { return "CTestFieldObject"; }
    void GetPeerMask(uint32_t* p_pMask) override { *p_pMask = m_nPeerMask; }
    void OnWritten() override { m_bDirty = false; ++m_nWritten; }
    void OnRead() override { ++m_nRead; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    int32_t m_nValue = 0;
    int32_t m_nChannel;
    bool m_bDirty = false;
    bool m_bAlwaysDirty = false;
    uint32_t m_nPeerMask = Network::kAllPeers;
    int32_t m_nWritten = 0;
    int32_t m_nRead = 0;
    float m_fLastTime = 0.0f;
    bool m_bLastFirstUpdate = false;
};

// The payload of an object message: the 10-byte header, then the fields.
std::vector<uint8_t> BuildObjectMessage(uint16_t p_nIndex, int16_t p_nOwner, float p_fTime, uint8_t p_nEpoch,
                                        uint8_t p_nSequence, const std::vector<uint8_t>& p_aFields);
// Little-endian bytes of a 32-bit value.
std::vector<uint8_t> LeBytes(uint32_t p_nValue);
