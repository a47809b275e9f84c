/*
 * Ties an object's lifetime to its slot in its context's object table. The context is captured at
 * construction and used for every later table call, whatever context is current then. An index of
 * -1 means no slot, and SetOwner and SendNow then do nothing. Read and Write drop the peer
 * argument and pass on to ReadFields and WriteFields, which derived classes override.
 */
#include "network/network_object.h"

#include "network/object_manager.h"

namespace Network {

NetworkObject::NetworkObject(bool p_bRegister, int16_t p_nOwner) : m_pContext(&GetContext())
{
    if (p_bRegister) {
        m_bAutoRegister = true;
        m_nIndex = static_cast<int16_t>(RegisterObject(*m_pContext, this, p_nOwner));
    }
}

NetworkObject::~NetworkObject()
{
    // Also frees a slot taken later through Register and never given back,
    // so that the table never keeps a pointer to a destroyed object.
    if (m_nIndex != -1) {
        SObjectEntry* pEntry = GetObjectEntry(*m_pContext, m_nIndex);
        // The slot is freed only if it still holds this object, so another object's registration
        // is left alone.
        if (pEntry && pEntry->m_pObject == this) UnregisterObject(*m_pContext, m_nIndex);
        m_nIndex = -1;
    }
}

bool NetworkObject::Read(INetworkBufferIn& p_rStream, int32_t, float p_fTime, bool p_bFirstUpdate)
{
    return ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void NetworkObject::Write(INetworkBufferOut& p_rStream, int32_t, bool p_bKeepOwner)
{
    WriteFields(p_rStream, p_bKeepOwner);
}

void NetworkObject::SetOwner(int16_t p_nOwner)
{
    if (m_nIndex != -1) SetObjectOwner(*m_pContext, m_nIndex, p_nOwner);
}

int32_t NetworkObject::Register(int16_t p_nOwner)
{
    // A second call keeps the present slot and ignores p_nOwner; SetOwner changes the owner.
    if (m_nIndex == -1) {
        m_nIndex = static_cast<int16_t>(RegisterObject(*m_pContext, this, p_nOwner));
        return m_nIndex;
    }
    return m_nIndex;
}

void NetworkObject::Unregister()
{
    if (m_nIndex != -1) UnregisterObject(*m_pContext, m_nIndex);
    m_nIndex = -1;
}

bool NetworkObject::ReadFields(INetworkBufferIn&, float, bool)
{
    return true;
}

void NetworkObject::WriteFields(INetworkBufferOut&, bool) {}

bool NetworkObject::FailRead(const char* p_szReason)
{
    m_pContext->m_Drops.m_szReadError = p_szReason;
    return false;
}

bool NetworkObject::IsLocallyOwned()
{
    return IsObjectLocallyOwned(*m_pContext, m_nIndex);
}

void NetworkObject::SendNow(uint32_t p_nPeerMask)
{
    if (m_nIndex != -1) SendObjectNow(*m_pContext, m_nIndex, p_nPeerMask);
}

}  // namespace Network
