// Payload records of instance messages and visible interfaces. A payload
// type derives from CNetworkEventData, holds its fields and one field node
// per field, and in its constructor calls AddField for each field:
//
//   struct SNetMsgExample : CNetworkEventData {
//       int32_t m_nA = 0;        SNetworkEventField m_NodeA;
//       uint8_t m_nC = 0;        SNetworkEventField m_NodeC;
//       SNetMsgExample() {
//           AddField(&m_nA, sizeof(m_nA), &m_NodeA);
//           AddField(&m_nC, sizeof(m_nC), &m_NodeC);
//       }
//   };
//
// Each new node becomes the head of the list, so packing, unpacking, reading
// and writing use the reverse of the declaration order (c, then a above).
// AddField(address, size) without a node uses one of the record's own nodes.
// Nodes keep offsets within the record, so records may be copied.
#pragma once

#include <climits>
#include <cstdint>

namespace Network {
class INetworkBufferIn;
class INetworkBufferOut;
}  // namespace Network

constexpr int32_t kNoEventField = INT32_MIN;

struct SNetworkEventField {
    int32_t m_nOffset = kNoEventField;       // field offset from the record
    uint32_t m_nSize = 0;
    int32_t m_nNextOffset = kNoEventField;   // offset of the next node from the record
};

class CNetworkEventData {
public:
    CNetworkEventData();
    CNetworkEventData(const CNetworkEventData& p_rOther) = default;
    CNetworkEventData& operator=(const CNetworkEventData& p_rOther) = default;
    virtual ~CNetworkEventData() = default;

    static constexpr int32_t kInlineFieldCount = 32;

    // Declares a field of this record (called from the payload type's
    // constructor); the field and its node must be members of the record.
    void AddField(void* p_pAddress, uint32_t p_nSize, SNetworkEventField* p_pNode);
    // The same with one of the record's own nodes (32 at most).
    void AddField(void* p_pAddress, uint32_t p_nSize);

    // Copies the fields into the buffer in list order. Returns the byte
    // count, or -1 (reported) when they do not fit in the capacity.
    int32_t Pack(uint8_t* p_pBuffer, uint32_t p_nCapacity) const;
    // Copies the bytes into the fields in list order. When the size differs
    // from the fields' total, reports "Network Event Unpack: error reading
    // data." (also counted as a refused message of the current network
    // context), leaves every field as it was and returns false.
    bool Unpack(const void* p_pData, uint32_t p_nSize);
    // Reads every field from a network stream; false (fields untouched) when
    // the message does not hold them.
    bool ReadFields(Network::INetworkBufferIn& p_rStream);
    void WriteFields(Network::INetworkBufferOut& p_rStream) const;

    uint32_t GetDataSize() const { return m_nDataSize; }
    int32_t GetFieldCount() const { return m_nFieldCount; }

private:
    const SNetworkEventField* NodeAt(int32_t p_nOffset) const;

    int32_t m_nHeadOffset = kNoEventField;
    uint32_t m_nDataSize = 0;
    int32_t m_nFieldCount = 0;
    int32_t m_nInlineUsed = 0;
    SNetworkEventField m_aInlineNodes[kInlineFieldCount];
};
