// Output buffer of one peer and channel: the main thread frames messages into
// one of two pages, and the buffer's thread compresses and sends the other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "network/network_buffer.h"
#include "network/network_frame.h"
#include "platform/vantor_event.h"
#include "platform/vantor_thread.h"

namespace Network {

class ISocket;

constexpr int32_t kNetworkBufferOutStackSize = 66560;

struct SOutputBufferStats {
    uint64_t m_nMessages = 0;        // messages framed
    uint64_t m_nRefused = 0;         // messages refused (too large for the page or the packet limit)
    uint64_t m_nBatches = 0;         // socket sends
    uint64_t m_nRawBytes = 0;        // framed bytes sent
    uint64_t m_nSentBytes = 0;       // bytes handed to the socket, batch headers included
    uint64_t m_nDroppedPages = 0;    // pages flushed while no thread was sending
};

class NetworkBufferOut2 : public INetworkBufferOut, public CVantorThreadWorker {
public:
    NetworkBufferOut2();
    ~NetworkBufferOut2() override;
    NetworkBufferOut2(const NetworkBufferOut2&) = delete;
    NetworkBufferOut2& operator=(const NetworkBufferOut2&) = delete;

    void BeginMessage() override;
    uint32_t GetMessageSize() override;
    void Flush() override;
    bool ToggleSection() override { return m_bSection = !m_bSection; }
    uint32_t GetMaxMessageSize() override;
    // A message that outgrows the room left in the page moves to the next
    // page; one larger than a whole page is refused (0) and EndMessage drops it.
    uint32_t Write(const void* p_pSource, uint32_t p_nCount) override;
    // The same room as Write takes, left for the caller to fill; null where Write gives 0.
    uint8_t* WriteInPlace(uint32_t p_nCount) override;
    void EndMessage() override;
    bool HasRoom() override;

    // Binds the socket, resets, and starts the thread when it is not running.
    void Bind(ISocket* p_pSocket);
    void Reset();
    // Clears the running flag and wakes the thread; it ends after the page it sends.
    void Stop();
    // Stops the thread and waits for it to end.
    void StopAndJoin();
    bool IsRunning() const { return m_bRunning; }
    bool IsFinished() const { return m_bFinished; }
    bool IsBusy() const { return m_bBusy; }
    ISocket* GetSocket() const { return m_pSocket; }
    uint32_t GetPageFill() const { return m_anFill[m_nFillPage]; }
    SOutputBufferStats GetStats() const;

    // Thread body.
    void Run() override;

private:
    // Raw bytes of the longest piece a single send may carry (0 = no limit).
    uint32_t GetPieceLimit();
    // Gives the filled page to the thread (waiting for the previous one to be sent).
    void HandOver();
    // Takes p_nCount bytes of room at the end of the current message (moving the message
    // to the next page when it outgrows this one); null when the message is refused.
    uint8_t* Append(uint32_t p_nCount);
    void SendPage(const uint8_t* p_pData, uint32_t p_nLength);
    bool SendPiece(const uint8_t* p_pData, uint32_t p_nLength, int32_t p_nPacketLimit);

    std::array<std::vector<uint8_t>, 2> m_aPages;
    std::array<uint32_t, 2> m_anFill{};
    uint32_t m_nFillPage = 1;
    uint32_t m_nSendPage = 0;
    uint32_t m_nHeaderPos = 0;
    bool m_bInMessage = false;
    bool m_bOverflow = false;
    bool m_bSection = false;
    std::atomic<bool> m_bBusy{false};
    CVantorEventPC m_SendEvent;
    CVantorEventPC m_PageFreeEvent;
    std::vector<uint8_t> m_aCarry;         // an open message moved to the next page
    std::vector<uint8_t> m_aOutput;        // batch header and compressed piece
    std::vector<uint8_t> m_aWorkMemory;    // compressor's work memory
    ISocket* m_pSocket = nullptr;
    CVantorThread* m_pThread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bFinished{true};

    std::atomic<uint64_t> m_nMessages{0};
    std::atomic<uint64_t> m_nRefused{0};
    std::atomic<uint64_t> m_nBatches{0};
    std::atomic<uint64_t> m_nRawBytes{0};
    std::atomic<uint64_t> m_nSentBytes{0};
    std::atomic<uint64_t> m_nDroppedPages{0};
};

}  // namespace Network
