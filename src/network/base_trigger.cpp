/*
 * Counts triggers, both fired here and received, in m_nPendingCount, and Process uses them up one
 * per event pass. The handler does not wait for that pass: it runs from OnWritten or OnRead. An
 * event index of -1 means the trigger is not in the event table.
 */
#include "network/base_trigger.h"

namespace Network {

BaseTrigger::BaseTrigger(bool p_bRegister) : NetworkObject(p_bRegister, kPeerNone) {}

BaseTrigger::~BaseTrigger()
{
    if (m_nEventIndex != -1) RemoveEvent(*m_pContext, m_nEventIndex);
    m_nEventIndex = -1;
}

void BaseTrigger::Fire(uint32_t p_nPeerMask)
{
    const bool bLocal = IsLocallyOwned();
    if (bLocal) {
        if (m_nEventIndex == -1) m_nEventIndex = AddEvent(*m_pContext, this);
        ++m_nPendingCount;
    }
    const int16_t nLocal = m_pContext->m_nLocalPeerId;
    if (nLocal == m_nOwner || (nLocal != kPeerNone && m_nOwner == kPeerShared))
        SendNow(p_nPeerMask);   // writes to the peers, then runs the handler here
    else if (bLocal)
        OnWritten();
}

void BaseTrigger::Process()
{
    // Copied before it is lowered: a single trigger shows as triggered in one pass, and the next
    // pass sets this to 0 and leaves the table.
    m_nTriggeredCount = m_nPendingCount;
    if (m_nPendingCount > 0) {
        --m_nPendingCount;
    } else {
        RemoveEvent(*m_pContext, m_nEventIndex);
        m_nEventIndex = -1;
    }
}

void BaseTrigger::SetOwner(int16_t p_nOwner)
{
    NetworkObject::SetOwner(p_nOwner);
    m_nOwner = p_nOwner;
}

int32_t BaseTrigger::Register(int16_t p_nOwner)
{
    // While the trigger is in the event table this changes nothing, not even the owner.
    if (m_nEventIndex != -1) return m_nIndex;
    const int32_t nIndex = NetworkObject::Register(p_nOwner);
    m_nOwner = p_nOwner;
    return nIndex;
}

void BaseTrigger::Unregister()
{
    if (m_nEventIndex != -1) {
        RemoveEvent(*m_pContext, m_nEventIndex);
        m_nEventIndex = -1;
    }
    if (m_nIndex != -1) NetworkObject::Unregister();
}

bool BaseTrigger::ReadFields(INetworkBufferIn&, float, bool)
{
    if (m_nEventIndex == -1) m_nEventIndex = AddEvent(*m_pContext, this);
    ++m_nPendingCount;
    return true;
}

}  // namespace Network
