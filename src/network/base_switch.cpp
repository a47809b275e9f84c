/*
 * Plays received values back as flips, one per event pass. Set changes a locally owned value at
 * once, while ReadFields queues a toggle and leaves the flip to Process. An event index of -1
 * means the switch is not in the event table, which keeps it from being entered twice.
 */
#include "network/base_switch.h"

#include "network/wire_io.h"

namespace Network {

BaseSwitch::BaseSwitch() : NetworkObject(true, kPeerNone) {}

BaseSwitch::~BaseSwitch()
{
    if (m_nEventIndex != -1) RemoveEvent(*m_pContext, m_nEventIndex);
    m_nEventIndex = -1;
}

void BaseSwitch::Set(bool p_bValue)
{
    if (p_bValue == Get()) return;
    if (IsLocallyOwned()) {
        m_bValue = p_bValue;
        m_nChange = p_bValue ? e_ChangeBecameTrue : e_ChangeBecameFalse;
        if (m_nEventIndex == -1) m_nEventIndex = AddEvent(*m_pContext, this);
    }
    const int16_t nLocal = m_pContext->m_nLocalPeerId;
    if (nLocal == m_nOwner || (nLocal != kPeerNone && m_nOwner == kPeerShared)) SendNow(kAllPeers);
}

void BaseSwitch::Process()
{
    m_nChange = e_ChangeNone;
    if (m_nPendingToggles > 0) {
        // With two toggles queued on false, one pass gives true and the next gives false.
        const bool bOld = m_bValue;
        m_bValue = !m_bValue;
        --m_nPendingToggles;
        m_nChange = bOld ? e_ChangeBecameFalse : e_ChangeBecameTrue;
    }
    if (m_nPendingToggles == 0) {
        RemoveEvent(*m_pContext, m_nEventIndex);
        m_nEventIndex = -1;
    }
}

void BaseSwitch::SetOwner(int16_t p_nOwner)
{
    NetworkObject::SetOwner(p_nOwner);
    m_nOwner = p_nOwner;
}

// Receiving true with nothing queued stores false first, so that Process flips it to true and
// records e_ChangeBecameTrue. A failed read changes nothing.
bool BaseSwitch::ReadFields(INetworkBufferIn& p_rStream, float, bool)
{
    bool bReceived = m_bValue;
    if (!WireReadBool(p_rStream, &bReceived)) return false;
    // The next pass flips the value into the received one.
    if (m_nPendingToggles == 0) m_bValue = !bReceived;
    if (m_nEventIndex == -1) m_nEventIndex = AddEvent(*m_pContext, this);
    ++m_nPendingToggles;
    return true;
}

void BaseSwitch::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WireWriteBool(p_rStream, m_bValue);
}

}  // namespace Network
