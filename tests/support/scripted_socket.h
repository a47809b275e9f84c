#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "network/socket_manager.h"

// A socket of no back end: receives hand out scripted chunks (one chunk per
// receive, as a datagram would come), sends are recorded and may be routed
// into another scripted socket. Closing wakes a blocked receive.
class CScriptedSocket : public Network::ISocket {
public:
    explicit CScriptedSocket(int32_t p_nMaxPacket = 0) : m_nMaxPacket(p_nMaxPacket) {}

    // Queues bytes for the next receive.
    void Push(const std::vector<uint8_t>& p_aChunk);
    // Once the queued chunks are read, receives answer 0 (the peer closed).
    void PushEnd();
    // Sends from now on are queued into p_pTarget as chunks.
    void RouteTo(CScriptedSocket* p_pTarget) { m_pTarget = p_pTarget; }
    // Sends fail from now on.
    void FailSends() { m_bFailSends = true; }
    // While held, a send waits until released (the output thread stays busy).
    void HoldSends(bool p_bHold);
    std::vector<std::vector<uint8_t>> TakeSent();
    size_t SentCount();
    // Waits (bounded) until the socket is closed.
    bool WaitClosed(int p_nMilliseconds);
    // Waits (bounded) until every queued chunk was received or the socket closed.
    bool WaitDrained(int p_nMilliseconds);
    // Reopens a closed socket.
    void Reopen();
    // Forgets the chunks not yet received.
    void Clear();

    int32_t GetHandle() const override { return 0; }
    void Reserved(int32_t) override {}
    bool OpenLike(Network::ISocket*, uint16_t, uint16_t) override { return true; }
    bool Open(uint16_t, uint16_t = 0) override { return true; }
    bool IsOpen() override;
    bool Close() override;
    bool Connect(const Network::SAddressRecord&) override { return true; }
    bool ConnectIp(uint32_t, uint16_t) override { return true; }
    bool ConnectText(const char*, uint16_t) override { return true; }
    int32_t Receive(void* p_pBuffer, int32_t p_nSize) override;
    int32_t Send(const void* p_pData, int32_t p_nLength) override;
    int32_t IsReadable() override { return 0; }
    bool IsWritable() override { return true; }
    int32_t GetMaxPacketSize() override { return m_nMaxPacket; }

private:
    int32_t m_nMaxPacket;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<std::vector<uint8_t>> m_aIncoming;
    std::vector<std::vector<uint8_t>> m_aSent;
    CScriptedSocket* m_pTarget = nullptr;
    bool m_bOpen = true;
    bool m_bFailSends = false;
    bool m_bHold = false;
    bool m_bEnd = false;
};

namespace NetTest {
// A framed message around a payload (length, CRC-32, payload).
std::vector<uint8_t> Frame(const std::vector<uint8_t>& p_aPayload);
// A batch: u32 compressed length and the LZO1X-1 compression of the bytes.
std::vector<uint8_t> Batch(const std::vector<uint8_t>& p_aFrames);
// A batch header with any length, followed by the given bytes.
std::vector<uint8_t> RawBatch(uint32_t p_nLength, const std::vector<uint8_t>& p_aBytes);
// Payload of n bytes: a 4-byte sequence number, then bytes that compress well.
std::vector<uint8_t> Payload(uint32_t p_nSequence, uint32_t p_nSize);
// The sequence number of such a payload (0xFFFFFFFF when shorter than 4 bytes).
uint32_t PayloadSequence(const std::vector<uint8_t>& p_aPayload);
bool CheckPayload(const std::vector<uint8_t>& p_aPayload);
}  // namespace NetTest
