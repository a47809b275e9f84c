// A replicated boolean whose changes every machine sees as a change to true
// or to false. Sent at once when it changes, never by the periodic walk.
#pragma once

#include <cstdint>

#include "network/network_event.h"
#include "network/network_object.h"

namespace Network {

class BaseSwitch : public NetworkObject, public INetworkSwitch {
public:
    enum EChange : uint8_t { e_ChangeNone = 0, e_ChangeBecameTrue = 1, e_ChangeBecameFalse = 2 };

    BaseSwitch();
    ~BaseSwitch() override;

    // INetworkSwitch
    void Process() override;
    void Set(bool p_bValue) override;
    bool Get() override { return m_bValue; }
    bool BecameTrue() override { return m_nChange == e_ChangeBecameTrue; }
    bool BecameFalse() override { return m_nChange == e_ChangeBecameFalse; }

    // NetworkObject
    void SetOwner(int16_t p_nOwner) override;
    bool HasDataToSend() override { return false; }
    bool WantsFirstUpdate() override { return false; }
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    int16_t GetOwner() const { return m_nOwner; }
    int32_t GetEventIndex() const { return m_nEventIndex; }
    int32_t GetPendingToggles() const { return m_nPendingToggles; }

protected:
    int16_t m_nOwner = kPeerNone;
    int32_t m_nEventIndex = -1;
    int32_t m_nPendingToggles = 0;
    bool m_bValue = false;
    uint8_t m_nChange = e_ChangeNone;
};

class ReliableSwitch : public BaseSwitch {
public:
    int32_t GetChannel() override { return 0; }
    const char* GetClassName() override { return "ReliableSwitch"; }
};

}  // namespace Network
