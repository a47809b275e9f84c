// Input buffer of one peer and channel: the buffer's thread receives batches,
// checks and decompresses them and queues their framed messages in a ring;
// the main thread reads the messages.
//
// Everything from the wire is checked before use. On a stream a batch that
// fails its checks is a protocol error: the socket is closed, and the
// connection drops the peer. On a datagram channel the datagram is dropped
// and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "network/network_buffer.h"
#include "network/network_frame.h"
#include "platform/vantor_mutex.h"
#include "platform/vantor_thread.h"

namespace Network {

class ISocket;

constexpr int32_t kNetworkBufferInStackSize = 1024;

struct SInputBufferStats {
    uint64_t m_nMessages = 0;          // messages begun
    uint64_t m_nBadFrames = 0;         // messages flagged bad (length or CRC)
    uint64_t m_nBatches = 0;           // batches decompressed
    uint64_t m_nReceivedBytes = 0;     // bytes received from the socket
    uint64_t m_nDecompressedBytes = 0;
    uint64_t m_nDroppedDatagrams = 0;  // malformed datagrams dropped
    bool m_bProtocolError = false;     // the stream was closed for a malformed batch
};

class NetworkBufferIn : public INetworkBufferIn, public CVantorThreadWorker {
public:
    // A datagram buffer drops malformed datagrams; a stream buffer closes the connection.
    explicit NetworkBufferIn(bool p_bDatagram = false);
    ~NetworkBufferIn() override;
    NetworkBufferIn(const NetworkBufferIn&) = delete;
    NetworkBufferIn& operator=(const NetworkBufferIn&) = delete;

    void BeginMessage() override;
    uint32_t GetMessageSize() override { return m_nRemaining; }
    bool ToggleSection() override { return m_bSection = !m_bSection; }
    uint32_t Read(void* p_pDestination, uint32_t p_nCount) override;
    const uint8_t* ReadInPlace(uint32_t p_nCount) override;
    uint32_t EndMessage() override;
    bool ToggleDiscard() override { return m_bDiscard = !m_bDiscard; }
    bool IsBad() override { return m_bBad; }
    bool NoMessageReady() override;

    void Bind(ISocket* p_pSocket);
    void Reset();
    // Clears the running flag; the owner closes the socket to end a blocked receive.
    void Stop() { m_bRunning = false; }
    // Stops the thread, closes the socket when the thread still runs, and waits for it.
    void StopAndJoin();
    bool IsRunning() const { return m_bRunning; }
    bool IsFinished() const { return m_bFinished; }
    bool IsDatagram() const { return m_bDatagram; }
    ISocket* GetSocket() const { return m_pSocket; }
    // Bytes waiting in the ring.
    uint32_t GetRingCount();
    SInputBufferStats GetStats() const;

    // Thread body.
    void Run() override;

private:
    bool RingRead(uint8_t* p_pDestination, uint32_t p_nCount);
    void PeekRing(uint32_t p_nReadPos, uint8_t* p_pDestination, uint32_t p_nCount) const;
    bool MoveStagingToRing();
    // Takes one whole batch from the receive area into the staging area.
    // False when more bytes must be received first.
    bool TakeBatch();
    // A batch failed its checks; returns true (the bytes were handled).
    bool RejectBatch(const char* p_szReason, uint32_t p_nValue);

    // Ring, guarded by the mutex (the bytes are copied outside it).
    std::vector<uint8_t> m_aRing;
    uint32_t m_nReadPos = 0;
    uint32_t m_nWritePos = 0;
    uint32_t m_nCapacity = kInputAreaSize;
    uint32_t m_nCount = 0;
    bool m_bEmpty = true;
    CFastMutexPC m_Mutex;

    bool m_bSection = false;
    bool m_bBad = false;
    bool m_bDiscard = false;
    const bool m_bDatagram;

    // Current message.
    uint32_t m_nRemaining = 0;
    uint32_t m_nStoredCrc = 0;
    std::vector<uint8_t> m_aPayload;
    uint32_t m_nPayloadPos = 0;

    // Receive area (a partial batch on a stream) and staging area.
    std::vector<uint8_t> m_aReceive;
    uint32_t m_nHeld = 0;
    uint32_t m_nParsePos = 0;
    std::vector<uint8_t> m_aStaging;
    uint32_t m_nStagingCount = 0;
    uint32_t m_nStagingPos = 0;

    ISocket* m_pSocket = nullptr;
    CVantorThread* m_pThread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bFinished{true};

    std::atomic<uint64_t> m_nMessages{0};
    std::atomic<uint64_t> m_nBadFrames{0};
    std::atomic<uint64_t> m_nBatches{0};
    std::atomic<uint64_t> m_nReceivedBytes{0};
    std::atomic<uint64_t> m_nDecompressedBytes{0};
    std::atomic<uint64_t> m_nDroppedDatagrams{0};
    std::atomic<bool> m_bProtocolError{false};
};

}  // namespace Network
