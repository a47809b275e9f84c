// Base of everything replicated between the two machines.
#pragma once

#include <cstdint>

#include "network/network_context.h"

namespace Network {

class INetworkBufferIn;
class INetworkBufferOut;

class INetworkable {
public:
    // Reads the object's fields from a received message; false when the
    // message does not hold them (the message is then dropped, nothing applied).
    virtual bool Read(INetworkBufferIn& p_rStream, int32_t p_nPeer, float p_fTime, bool p_bFirstUpdate) = 0;
    virtual void OnRead() = 0;
    virtual void Write(INetworkBufferOut& p_rStream, int32_t p_nPeer, bool p_bKeepOwner) = 0;
    virtual void OnWritten() = 0;
    virtual ~INetworkable() = default;
};

class INetworkObject {
public:
    virtual ~INetworkObject() = default;
};

class NetworkObject : public INetworkObject, public INetworkable {
public:
    // Takes a slot with the owner when p_bRegister is set (index -1 when the
    // table is full).
    NetworkObject(bool p_bRegister, int16_t p_nOwner);
    ~NetworkObject() override;
    NetworkObject(const NetworkObject&) = delete;
    NetworkObject& operator=(const NetworkObject&) = delete;

    bool Read(INetworkBufferIn& p_rStream, int32_t p_nPeer, float p_fTime, bool p_bFirstUpdate) override;
    void OnRead() override {}
    void Write(INetworkBufferOut& p_rStream, int32_t p_nPeer, bool p_bKeepOwner) override;
    void OnWritten() override {}

    virtual void SetOwner(int16_t p_nOwner);
    virtual void Reserved(int32_t) {}
    virtual int32_t GetChannel() = 0;   // 0 reliable, 1 unreliable
    virtual bool HasDataToSend() = 0;
    virtual bool WantsFirstUpdate() = 0;
    virtual void GetPeerMask(uint32_t* p_pMask) { *p_pMask = kAllPeers; }
    virtual const char* GetClassName() = 0;
    // Takes a slot when the object holds none; returns the index (-1 when full).
    virtual int32_t Register(int16_t p_nOwner);
    virtual void Unregister();
    virtual bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate);
    virtual void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner);

    bool IsLocallyOwned();
    // Writes the object at once to the masked peers (nothing without a slot).
    void SendNow(uint32_t p_nPeerMask);

    int32_t GetIndex() const { return m_nIndex; }
    CNetworkContext& GetNetworkContext() const { return *m_pContext; }

protected:
    // Records why a received message does not unpack; returns false.
    bool FailRead(const char* p_szReason);

    int32_t m_nIndex = -1;
    bool m_bAutoRegister = false;
    CNetworkContext* m_pContext;
};

}  // namespace Network
