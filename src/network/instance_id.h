// Instance ids name world instances identically on both machines: the low 24
// bits of the instance's own engine id, or -1 for none. Also the fixed-size
// stream helpers that event payloads use.
#pragma once

#include <cstdint>

#include "network/byte_stream.h"
#include "network/network_context.h"
#include "platform/vector3.h"

class CVantorInstance;

constexpr int32_t kInstanceIdNone = -1;
constexpr uint32_t kInstanceIdMask = 0xFFFFFF;

// Through the current context's instance table (Network::SetInstanceTable).
int32_t GetInstanceId(const CVantorInstance* p_pInstance);
CVantorInstance* GetInstanceById(int32_t p_nId);

struct SInstanceIdHolder {
    int32_t m_nId = kInstanceIdNone;

    void Clear() { m_nId = kInstanceIdNone; }
    void Set(const CVantorInstance* p_pInstance) { m_nId = GetInstanceId(p_pInstance); }
    CVantorInstance* Get() const { return GetInstanceById(m_nId); }
};

// Fixed-size fields over the stream, in the form of the other stream codecs:
// each takes the stream and the variable's address and returns the stream. A
// read that the current message cannot satisfy copies nothing and leaves the
// variable as it was.
INetworkBufferIn* StreamReadVector3(INetworkBufferIn* p_pStream, SVector3* p_pVector);
INetworkBufferOut* StreamWriteVector3(INetworkBufferOut* p_pStream, const SVector3* p_pVector);
INetworkBufferIn* StreamReadInt64(INetworkBufferIn* p_pStream, int64_t* p_pValue);
INetworkBufferOut* StreamWriteInt64(INetworkBufferOut* p_pStream, const int64_t* p_pValue);
INetworkBufferIn* StreamRead4Bytes(INetworkBufferIn* p_pStream, void* p_pValue);
INetworkBufferOut* StreamWrite4Bytes(INetworkBufferOut* p_pStream, const void* p_pValue);
// A 3 x 3 float matrix, rows in order (36 bytes).
INetworkBufferIn* StreamReadMatrix33(INetworkBufferIn* p_pStream, float (*p_pMatrix)[9]);
INetworkBufferOut* StreamWriteMatrix33(INetworkBufferOut* p_pStream, const float (*p_pMatrix)[9]);
