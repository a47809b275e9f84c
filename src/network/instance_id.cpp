/*
 * Translates between instances and their 24-bit ids through the current context's instance table,
 * and moves fixed-size values over the network streams. Vectors, matrices and 64-bit integers
 * travel as little-endian 32-bit words, so their wire form does not depend on the machine's byte
 * order. The multi-word reads go through ReadWords, which fills its destination only after the
 * whole block has arrived.
 */
#include "network/instance_id.h"

#include <cstring>

#include "network/wire_io.h"

using namespace Network;

int32_t GetInstanceId(const CVantorInstance* p_pInstance)
{
    IInstanceTable* pTable = GetContext().m_pInstanceTable;
    if (!p_pInstance || !pTable) return kInstanceIdNone;
    // Keeps the low 24 bits, so engine id 0x12000345 becomes 0x345. A masked id is never negative
    // and cannot be mistaken for kInstanceIdNone.
    return static_cast<int32_t>(static_cast<uint32_t>(pTable->GetEngineId(p_pInstance)) & kInstanceIdMask);
}

CVantorInstance* GetInstanceById(int32_t p_nId)
{
    IInstanceTable* pTable = GetContext().m_pInstanceTable;
    // Refuses every negative id before masking; otherwise -1 would turn into index 0xFFFFFF.
    if (p_nId < 0 || !pTable) return nullptr;
    return pTable->GetInstanceByIndex(static_cast<uint32_t>(p_nId) & kInstanceIdMask);
}

namespace {
// Little-endian words in and out of a block of 32-bit values.
bool ReadWords(INetworkBufferIn& p_rStream, void* p_pDest, uint32_t p_nWords)
{
    uint8_t aBytes[64];
    // The buffer holds at most 16 words; the largest caller, the matrix, needs 9 (36 bytes). A
    // failed read returns before the destination is touched.
    if (p_nWords * 4 > sizeof(aBytes) || !WireRead(p_rStream, aBytes, p_nWords * 4)) return false;
    uint8_t* pDest = static_cast<uint8_t*>(p_pDest);
    for (uint32_t i = 0; i < p_nWords; ++i) {
        const uint32_t v = static_cast<uint32_t>(aBytes[4 * i]) | (static_cast<uint32_t>(aBytes[4 * i + 1]) << 8) |
                           (static_cast<uint32_t>(aBytes[4 * i + 2]) << 16) |
                           (static_cast<uint32_t>(aBytes[4 * i + 3]) << 24);
        // memcpy moves the bit pattern without assuming the type or alignment of the destination:
        // bytes 00 00 80 3F give 0x3F800000, which a float reads as 1.0.
        std::memcpy(pDest + 4 * i, &v, 4);
    }
    return true;
}

void WriteWords(INetworkBufferOut& p_rStream, const void* p_pSource, uint32_t p_nWords)
{
    const uint8_t* pSource = static_cast<const uint8_t*>(p_pSource);
    for (uint32_t i = 0; i < p_nWords; ++i) {
        uint32_t v;
        std::memcpy(&v, pSource + 4 * i, 4);
        WireWriteU32(p_rStream, v);
    }
}
}  // namespace

INetworkBufferIn* StreamReadVector3(INetworkBufferIn* p_pStream, SVector3* p_pVector)
{
    float afValues[3];
    if (ReadWords(*p_pStream, afValues, 3)) p_pVector->Set(afValues[0], afValues[1], afValues[2]);
    return p_pStream;
}

INetworkBufferOut* StreamWriteVector3(INetworkBufferOut* p_pStream, const SVector3* p_pVector)
{
    const float afValues[3] = {p_pVector->x, p_pVector->y, p_pVector->z};
    WriteWords(*p_pStream, afValues, 3);
    return p_pStream;
}

INetworkBufferIn* StreamReadInt64(INetworkBufferIn* p_pStream, int64_t* p_pValue)
{
    uint32_t aWords[2];
    // The low word comes first, matching StreamWriteInt64: words 2 and 1 give 0x100000002. The
    // high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    if (ReadWords(*p_pStream, aWords, 2))
        *p_pValue = static_cast<int64_t>(static_cast<uint64_t>(aWords[0]) | (static_cast<uint64_t>(aWords[1]) << 32));
    return p_pStream;
}

INetworkBufferOut* StreamWriteInt64(INetworkBufferOut* p_pStream, const int64_t* p_pValue)
{
    const uint64_t v = static_cast<uint64_t>(*p_pValue);
    WireWriteU32(*p_pStream, static_cast<uint32_t>(v));
    WireWriteU32(*p_pStream, static_cast<uint32_t>(v >> 32));
    return p_pStream;
}

INetworkBufferIn* StreamRead4Bytes(INetworkBufferIn* p_pStream, void* p_pValue)
{
    // The four bytes pass through in memory order, without the word conversion used by the other
    // helpers.
    WireRead(*p_pStream, p_pValue, 4);
    return p_pStream;
}

INetworkBufferOut* StreamWrite4Bytes(INetworkBufferOut* p_pStream, const void* p_pValue)
{
    WireWrite(*p_pStream, p_pValue, 4);
    return p_pStream;
}

INetworkBufferIn* StreamReadMatrix33(INetworkBufferIn* p_pStream, float (*p_pMatrix)[9])
{
    ReadWords(*p_pStream, *p_pMatrix, 9);
    return p_pStream;
}

INetworkBufferOut* StreamWriteMatrix33(INetworkBufferOut* p_pStream, const float (*p_pMatrix)[9])
{
    WriteWords(*p_pStream, *p_pMatrix, 9);
    return p_pStream;
}
