// Base of the visible interfaces of level objects, NPCs and players: where a
// world instance stands and how it is turned, plus declared fields, on the
// unreliable channel. Wire form (one section): when the instance id is 0 or
// more, the position (12 bytes) when sent, the orientation rows (36) when
// sent, the three values after them (12) when sent; then the declared
// fields when a record is declared.
#pragma once

#include <cstdint>

#include "network/network_event_data.h"
#include "network/network_instance.h"
#include "network/network_object.h"

class CNetworkVisibleInterface : public Network::NetworkObject, public CNetworkInstance {
public:
    CNetworkVisibleInterface(int32_t p_nInstanceId, bool p_bSendPosition, bool p_bSendOrientation, bool p_bSendExtra,
                             uint8_t p_nFourth);

    int32_t GetChannel() override { return 1; }
    bool HasDataToSend() override { return m_bDirty != 0; }
    bool WantsFirstUpdate() override { return true; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    virtual void Refresh() {}
    // Called every frame by the owning game instance's late update.
    virtual void UpdateVisuals() {}

    void SetDirty(bool p_bDirty) { m_bDirty = p_bDirty ? 1 : 0; }
    bool IsDirty() const { return m_bDirty != 0; }
    // The record whose fields travel after the transform (not owned).
    void SetDeclaredFields(CNetworkEventData* p_pFields) { m_pDeclaredFields = p_pFields; }
    int32_t GetInstanceId() const { return m_nInstanceId; }
    void SetInstanceId(int32_t p_nId) { m_nInstanceId = p_nId; }

protected:
    int32_t m_nInstanceId;
    bool m_bSendPosition;
    bool m_bSendOrientation;
    bool m_bSendExtra;
    uint8_t m_nFourth;
    uint8_t m_bDirty = 0;
    CNetworkEventData* m_pDeclaredFields = nullptr;
};
