// Loopback network streams: an output and an input buffer joined by a byte
// pipe, with the framing of the threaded buffers (u32 payload length, u32
// CRC-32 of the payload, payload) but no thread, socket or compression. A
// flushed page arrives at once. CLoopbackLink joins two contexts (host and
// client) on both channels, so that a test or tool runs both machines in
// one process.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "network/byte_stream.h"
#include "network/network_context.h"

namespace Network {

constexpr uint32_t kFrameHeaderSize = 8;
constexpr uint32_t kMaxFramePayload = 0x40000;   // larger frames are refused
constexpr uint32_t kLoopbackPageSize = 102400;     // as the output pages
constexpr uint32_t kPageRoomThreshold = 1023;    // HasRoom: more than this left

// Bytes in flight from one output buffer to one input buffer.
class CLoopbackPipe {
public:
    void Push(const void* p_pData, size_t p_nSize);
    size_t Available() const { return m_aBytes.size() - m_nReadPos; }
    const uint8_t* Peek() const { return m_aBytes.data() + m_nReadPos; }
    void Consume(size_t p_nSize);
    void Clear();

    // Appends a well-formed frame around a payload (tests build messages so).
    void PushFrame(const void* p_pPayload, uint32_t p_nSize);
    // Whole frames waiting (a partial frame at the end is not counted).
    uint32_t CountFrames() const;
    // Removes the first waiting frame; false when none.
    bool DropFrame();
    // Moves the last waiting frame in front of the others; false with fewer than two.
    bool SwapLastTwoFrames();

private:
    std::vector<uint8_t> m_aBytes;
    size_t m_nReadPos = 0;
};

class CLoopbackBufferOut : public INetworkBufferOut {
public:
    explicit CLoopbackBufferOut(CLoopbackPipe* p_pPipe) : m_pPipe(p_pPipe) {}

    void BeginMessage() override;
    uint32_t GetMessageSize() override;
    void Flush() override;
    bool ToggleSection() override;
    uint32_t GetMaxMessageSize() override;
    uint32_t Write(const void* p_pSource, uint32_t p_nCount) override;
    void EndMessage() override;
    bool HasRoom() override;

    uint32_t GetPageFill() const { return static_cast<uint32_t>(m_aPage.size()); }

private:
    CLoopbackPipe* m_pPipe;
    std::vector<uint8_t> m_aPage;
    size_t m_nHeaderPos = 0;
    bool m_bInMessage = false;
    bool m_bSection = false;
};

class CLoopbackBufferIn : public INetworkBufferIn {
public:
    explicit CLoopbackBufferIn(CLoopbackPipe* p_pPipe) : m_pPipe(p_pPipe) {}

    void BeginMessage() override;
    uint32_t GetMessageSize() override { return m_nRemaining; }
    bool ToggleSection() override { return m_bSection = !m_bSection; }
    uint32_t Read(void* p_pDest, uint32_t p_nCount) override;
    const uint8_t* ReadInPlace(uint32_t p_nCount) override;
    uint32_t EndMessage() override;
    bool ToggleDiscard() override { return m_bDiscard = !m_bDiscard; }
    bool IsBad() override { return m_bBad; }
    bool NoMessageReady() override;

private:
    CLoopbackPipe* m_pPipe;
    std::vector<uint8_t> m_aPayload;
    uint32_t m_nReadPos = 0;
    uint32_t m_nRemaining = 0;
    bool m_bBad = false;
    bool m_bSection = false;
    bool m_bDiscard = false;
};

// Host (peer 0) and client (peer 1) joined on both channels.
class CLoopbackLink {
public:
    CLoopbackLink();
    CLoopbackLink(const CLoopbackLink&) = delete;
    CLoopbackLink& operator=(const CLoopbackLink&) = delete;
    // Binds the buffers in both contexts' object managers (each must exist)
    // and gives them their local peer ids. On the host the client sits in
    // buffer slot p_nClientSlot (a real connection may give it any slot).
    void Connect(CNetworkContext& p_rHost, CNetworkContext& p_rClient, int32_t p_nClientSlot = kPeerClient);
    // Unbinds the buffers from both contexts.
    void Disconnect();

    // The pipe that carries what a peer sends on a channel.
    CLoopbackPipe& GetPipe(int32_t p_nFromPeer, int32_t p_nChannel);

private:
    // [from peer][channel]
    std::array<std::array<CLoopbackPipe, kChannelCount>, 2> m_aPipes;
    std::vector<CLoopbackBufferOut> m_aOut;   // [from peer * 2 + channel]
    std::vector<CLoopbackBufferIn> m_aIn;     // [to peer * 2 + channel]
    CNetworkContext* m_pHost = nullptr;
    CNetworkContext* m_pClient = nullptr;
    int32_t m_nClientSlot = kPeerClient;
};

}  // namespace Network
