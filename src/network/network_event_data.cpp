#include "network/network_event_data.h"

#include <cstring>
#include <vector>

#include "network/network_context.h"
#include "network/wire_io.h"
#include "platform/log.h"

namespace {
int32_t OffsetFrom(const void* p_pBase, const void* p_pAddress)
{
    return static_cast<int32_t>(static_cast<const uint8_t*>(p_pAddress) - static_cast<const uint8_t*>(p_pBase));
}
}  // namespace

CNetworkEventData::CNetworkEventData() = default;

void CNetworkEventData::AddField(void* p_pAddress, uint32_t p_nSize, SNetworkEventField* p_pNode)
{
    if (!p_pAddress || !p_pNode) return;
    p_pNode->m_nOffset = OffsetFrom(this, p_pAddress);
    p_pNode->m_nSize = p_nSize;
    p_pNode->m_nNextOffset = m_nHeadOffset;
    m_nHeadOffset = OffsetFrom(this, p_pNode);
    m_nDataSize += p_nSize;
    ++m_nFieldCount;
}

void CNetworkEventData::AddField(void* p_pAddress, uint32_t p_nSize)
{
    if (m_nInlineUsed >= kInlineFieldCount) {
        LogPrint("CNetworkEventData::AddField : %d fields at most without their own node", kInlineFieldCount);
        return;
    }
    AddField(p_pAddress, p_nSize, &m_aInlineNodes[m_nInlineUsed++]);
}

const SNetworkEventField* CNetworkEventData::NodeAt(int32_t p_nOffset) const
{
    if (p_nOffset == kNoEventField) return nullptr;
    return reinterpret_cast<const SNetworkEventField*>(reinterpret_cast<const uint8_t*>(this) + p_nOffset);
}

int32_t CNetworkEventData::Pack(uint8_t* p_pBuffer, uint32_t p_nCapacity) const
{
    if (m_nDataSize > p_nCapacity) {
        LogPrint("Network Event Pack: payload of %u bytes exceeds %u bytes.", m_nDataSize, p_nCapacity);
        return -1;
    }
    uint32_t nPos = 0;
    for (const SNetworkEventField* pNode = NodeAt(m_nHeadOffset); pNode; pNode = NodeAt(pNode->m_nNextOffset)) {
        std::memcpy(p_pBuffer + nPos, reinterpret_cast<const uint8_t*>(this) + pNode->m_nOffset, pNode->m_nSize);
        nPos += pNode->m_nSize;
    }
    return static_cast<int32_t>(nPos);
}

bool CNetworkEventData::Unpack(const void* p_pData, uint32_t p_nSize)
{
    if (p_nSize != m_nDataSize || (m_nDataSize > 0 && !p_pData)) {
        ErrorBox("Network Event Unpack: error reading data.");
        // Counted with the refused messages of the context the handler runs in.
        Network::GetContext().ReportDrop("Network Event Unpack: error reading data.");
        return false;
    }
    const uint8_t* pSource = static_cast<const uint8_t*>(p_pData);
    uint32_t nPos = 0;
    for (const SNetworkEventField* pNode = NodeAt(m_nHeadOffset); pNode; pNode = NodeAt(pNode->m_nNextOffset)) {
        std::memcpy(reinterpret_cast<uint8_t*>(this) + pNode->m_nOffset, pSource + nPos, pNode->m_nSize);
        nPos += pNode->m_nSize;
    }
    return true;
}

bool CNetworkEventData::ReadFields(Network::INetworkBufferIn& p_rStream)
{
    // All fields lie back to back in list order: read them at once.
    std::vector<uint8_t> aBytes(m_nDataSize);
    if (!Network::WireRead(p_rStream, aBytes.data(), m_nDataSize)) return false;
    return Unpack(aBytes.data(), m_nDataSize);
}

void CNetworkEventData::WriteFields(Network::INetworkBufferOut& p_rStream) const
{
    for (const SNetworkEventField* pNode = NodeAt(m_nHeadOffset); pNode; pNode = NodeAt(pNode->m_nNextOffset))
        Network::WireWrite(p_rStream, reinterpret_cast<const uint8_t*>(this) + pNode->m_nOffset, pNode->m_nSize);
}
