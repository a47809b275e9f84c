/*
 * Carries framed messages between two network contexts within one process. A message is built in
 * the output buffer's page behind space kept for its header; EndMessage fills in length and
 * checksum, and Flush appends the page to a pipe. The input buffer takes one frame at a time from
 * the front of that pipe, copies the payload into its own storage and serves reads from there.
 * Writers must bracket Write with BeginMessage and EndMessage, and readers ask NoMessageReady
 * before they begin. The link owns pipes and buffers and crosses them, so that each peer reads
 * what the other sends.
 */
#include "network/loopback_buffer.h"

#include <cstring>

#include "network/crc32.h"
#include "network/object_manager.h"
#include "platform/log.h"

namespace Network {

namespace {
// Built byte by byte, lowest first, so neither the machine's byte order nor the pointer's
// alignment matters: the bytes 10 01 00 00 (hex) give 0x110.
uint32_t GetU32(const uint8_t* p_pBytes)
{
    return static_cast<uint32_t>(p_pBytes[0]) | (static_cast<uint32_t>(p_pBytes[1]) << 8) |
           (static_cast<uint32_t>(p_pBytes[2]) << 16) | (static_cast<uint32_t>(p_pBytes[3]) << 24);
}

void PutU32(uint8_t* p_pBytes, uint32_t p_nValue)
{
    p_pBytes[0] = static_cast<uint8_t>(p_nValue);
    p_pBytes[1] = static_cast<uint8_t>(p_nValue >> 8);
    p_pBytes[2] = static_cast<uint8_t>(p_nValue >> 16);
    p_pBytes[3] = static_cast<uint8_t>(p_nValue >> 24);
}

// Offsets of the whole frames waiting in a byte run.
std::vector<size_t> FrameOffsets(const uint8_t* p_pBytes, size_t p_nSize)
{
    // Payloads of 10 and 20 bytes give the offsets 0, 18 and 46: two starts and the end. The list
    // therefore has one entry more than there are frames, and holds a single 0 for an empty run.
    std::vector<size_t> aOffsets;
    size_t nPos = 0;
    // A frame is accepted only when it fits whole, so nPos never passes p_nSize and the unsigned
    // subtraction cannot wrap.
    while (p_nSize - nPos >= kFrameHeaderSize) {
        const uint32_t nLength = GetU32(p_pBytes + nPos);
        if (nLength > kMaxFramePayload || p_nSize - nPos - kFrameHeaderSize < nLength) break;
        aOffsets.push_back(nPos);
        nPos += kFrameHeaderSize + nLength;
    }
    aOffsets.push_back(nPos);   // end of the last whole frame
    return aOffsets;
}
}  // namespace

// --- Pipe ----------------------------------------------------------------------

void CLoopbackPipe::Push(const void* p_pData, size_t p_nSize)
{
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pData);
    m_aBytes.insert(m_aBytes.end(), pBytes, pBytes + p_nSize);
}

void CLoopbackPipe::Consume(size_t p_nSize)
{
    // Asking for more than is waiting consumes just what is there. Read bytes stay in the vector,
    // skipped by m_nReadPos, until the pipe runs empty.
    m_nReadPos += p_nSize < Available() ? p_nSize : Available();
    if (m_nReadPos == m_aBytes.size()) {
        m_aBytes.clear();
        m_nReadPos = 0;
    }
}

void CLoopbackPipe::Clear()
{
    m_aBytes.clear();
    m_nReadPos = 0;
}

void CLoopbackPipe::PushFrame(const void* p_pPayload, uint32_t p_nSize)
{
    uint8_t aHeader[kFrameHeaderSize];
    PutU32(aHeader, p_nSize);
    // The checksum covers the payload alone, not the length in front of it.
    PutU32(aHeader + 4, Crc32(p_pPayload, p_nSize, CRC32_START_VALUE));
    Push(aHeader, sizeof(aHeader));
    Push(p_pPayload, p_nSize);
}

uint32_t CLoopbackPipe::CountFrames() const
{
    return static_cast<uint32_t>(FrameOffsets(Peek(), Available()).size() - 1);
}

bool CLoopbackPipe::DropFrame()
{
    const std::vector<size_t> aOffsets = FrameOffsets(Peek(), Available());
    // A single entry is only the end mark, so no whole frame waits; otherwise entry 1 is where the
    // first frame ends.
    if (aOffsets.size() < 2) return false;
    Consume(aOffsets[1]);
    return true;
}

bool CLoopbackPipe::SwapLastTwoFrames()
{
    const std::vector<size_t> aOffsets = FrameOffsets(Peek(), Available());
    if (aOffsets.size() < 3) return false;
    const size_t nCount = aOffsets.size() - 1;
    // The offsets count from the read position, while the vector still holds consumed bytes in
    // front of it.
    const size_t nA = m_nReadPos + aOffsets[nCount - 2];
    const size_t nB = m_nReadPos + aOffsets[nCount - 1];
    const size_t nEnd = m_nReadPos + aOffsets[nCount];
    // With frames at 0 and 18 and the end at 46, this collects the 28 bytes of the second, then
    // the 18 of the first. The total is unchanged, so the result fits back in place and a partial
    // frame behind it is not touched.
    std::vector<uint8_t> aSwapped(m_aBytes.begin() + static_cast<ptrdiff_t>(nB), m_aBytes.begin() + static_cast<ptrdiff_t>(nEnd));
    aSwapped.insert(aSwapped.end(), m_aBytes.begin() + static_cast<ptrdiff_t>(nA), m_aBytes.begin() + static_cast<ptrdiff_t>(nB));
    std::memcpy(m_aBytes.data() + nA, aSwapped.data(), aSwapped.size());
    return true;
}

// --- Output --------------------------------------------------------------------

void CLoopbackBufferOut::BeginMessage()
{
    if (!HasRoom()) Flush();
    // The header's place is kept as an index, because the page may move in memory while the
    // message grows.
    m_nHeaderPos = m_aPage.size();
    m_aPage.resize(m_aPage.size() + kFrameHeaderSize);
    m_bInMessage = true;
}

uint32_t CLoopbackBufferOut::GetMessageSize()
{
    // The count includes the header: after 5 written bytes it is 13.
    return m_bInMessage ? static_cast<uint32_t>(m_aPage.size() - m_nHeaderPos) : 0;
}

uint32_t CLoopbackBufferOut::Write(const void* p_pSource, uint32_t p_nCount)
{
    if (!m_bInMessage) return 0;
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pSource);
    m_aPage.insert(m_aPage.end(), pBytes, pBytes + p_nCount);
    return p_nCount;
}

void CLoopbackBufferOut::EndMessage()
{
    if (!m_bInMessage) return;
    m_bInMessage = false;
    const uint32_t nLength = static_cast<uint32_t>(m_aPage.size() - m_nHeaderPos - kFrameHeaderSize);
    if (nLength > kMaxFramePayload) {
        LogPrint("Network: message of %u bytes refused (limit %u)", nLength, kMaxFramePayload);
        // Cuts the message off together with its header; finished messages earlier in the page are
        // kept.
        m_aPage.resize(m_nHeaderPos);
        return;
    }
    uint8_t* pHeader = m_aPage.data() + m_nHeaderPos;
    PutU32(pHeader, nLength);
    PutU32(pHeader + 4, Crc32(pHeader + kFrameHeaderSize, nLength, CRC32_START_VALUE));
    if (!HasRoom()) Flush();
}

void CLoopbackBufferOut::Flush()
{
    // An open message has no length or checksum yet, so the page is held back until EndMessage.
    if (m_aPage.empty() || m_bInMessage) return;
    if (m_pPipe) m_pPipe->Push(m_aPage.data(), m_aPage.size());
    m_aPage.clear();
}

bool CLoopbackBufferOut::ToggleSection()
{
    return m_bSection = !m_bSection;
}

uint32_t CLoopbackBufferOut::GetMaxMessageSize()
{
    // Write does not stop at the page size, so the page can be larger than it and the subtraction
    // needs this guard.
    return m_aPage.size() >= kLoopbackPageSize ? 0 : static_cast<uint32_t>(kLoopbackPageSize - m_aPage.size());
}

bool CLoopbackBufferOut::HasRoom()
{
    // A page of 101376 bytes still has room; at 101377 exactly 1023 are left, which is not enough.
    return m_aPage.size() < kLoopbackPageSize && kLoopbackPageSize - m_aPage.size() > kPageRoomThreshold;
}

// --- Input ---------------------------------------------------------------------

bool CLoopbackBufferIn::NoMessageReady()
{
    // A message with unread bytes still counts as ready.
    if (m_nRemaining != 0) return false;
    if (!m_pPipe || m_pPipe->Available() < kFrameHeaderSize) return true;
    const uint32_t nLength = GetU32(m_pPipe->Peek());
    if (nLength > kMaxFramePayload) return false;   // reported bad when begun
    return m_pPipe->Available() - kFrameHeaderSize < nLength;
}

void CLoopbackBufferIn::BeginMessage()
{
    m_bBad = false;
    m_nReadPos = 0;
    m_nRemaining = 0;
    if (!m_pPipe || m_pPipe->Available() < kFrameHeaderSize) {
        m_bBad = true;
        return;
    }
    const uint32_t nLength = GetU32(m_pPipe->Peek());
    const uint32_t nCrc = GetU32(m_pPipe->Peek() + 4);
    if (nLength > kMaxFramePayload || m_pPipe->Available() - kFrameHeaderSize < nLength) {
        // The framing is lost: everything still in the pipe is discarded.
        LogPrint("Network: frame of %u bytes refused, stream discarded", nLength);
        m_pPipe->Clear();
        m_bBad = true;
        return;
    }
    m_aPayload.assign(m_pPipe->Peek() + kFrameHeaderSize, m_pPipe->Peek() + kFrameHeaderSize + nLength);
    // The frame leaves the pipe before its checksum is judged, so a damaged payload costs one
    // message and the next frame still starts at the right place.
    m_pPipe->Consume(kFrameHeaderSize + nLength);
    m_nRemaining = nLength;
    m_bBad = Crc32(m_aPayload.data(), nLength, CRC32_START_VALUE) != nCrc;
}

uint32_t CLoopbackBufferIn::Read(void* p_pDest, uint32_t p_nCount)
{
    // All or nothing: a request beyond the remaining bytes returns 0 and moves nothing. In discard
    // mode the position advances without a copy.
    if (p_nCount > m_nRemaining) return 0;
    if (!m_bDiscard && p_nCount > 0) std::memcpy(p_pDest, m_aPayload.data() + m_nReadPos, p_nCount);
    m_nReadPos += p_nCount;
    m_nRemaining -= p_nCount;
    return p_nCount;
}

const uint8_t* CLoopbackBufferIn::ReadInPlace(uint32_t p_nCount)
{
    if (p_nCount > m_nRemaining || m_bDiscard) return nullptr;
    // Points into m_aPayload, which the next BeginMessage refills, so the caller must be done with
    // the bytes by then.
    const uint8_t* pBytes = m_aPayload.data() + m_nReadPos;
    m_nReadPos += p_nCount;
    m_nRemaining -= p_nCount;
    return pBytes;
}

uint32_t CLoopbackBufferIn::EndMessage()
{
    // Unread bytes are given up; their count tells the caller that the message was longer than
    // what it read.
    const uint32_t nLeft = m_nRemaining;
    m_nRemaining = 0;
    return nLeft;
}

// --- Link ----------------------------------------------------------------------

CLoopbackLink::CLoopbackLink()
{
    // Connect hands out the addresses of these elements, so both vectors are filled once here and
    // must not grow afterwards.
    m_aOut.reserve(4);
    m_aIn.reserve(4);
    for (int32_t nFrom = 0; nFrom < 2; ++nFrom)
        for (int32_t c = 0; c < kChannelCount; ++c) m_aOut.emplace_back(&m_aPipes[static_cast<size_t>(nFrom)][static_cast<size_t>(c)]);
    // Each input reads the other peer's pipe: m_aIn[3], the client's channel 1, reads
    // m_aPipes[0][1], which the host's m_aOut[1] fills.
    for (int32_t nTo = 0; nTo < 2; ++nTo)
        for (int32_t c = 0; c < kChannelCount; ++c)
            m_aIn.emplace_back(&m_aPipes[static_cast<size_t>(1 - nTo)][static_cast<size_t>(c)]);
}

CLoopbackPipe& CLoopbackLink::GetPipe(int32_t p_nFromPeer, int32_t p_nChannel)
{
    return m_aPipes[static_cast<size_t>(p_nFromPeer & 1)][static_cast<size_t>(p_nChannel & 1)];
}

void CLoopbackLink::Connect(CNetworkContext& p_rHost, CNetworkContext& p_rClient, int32_t p_nClientSlot)
{
    m_pHost = &p_rHost;
    m_pClient = &p_rClient;
    m_nClientSlot = p_nClientSlot >= 0 && p_nClientSlot < kMaxPeerCount ? p_nClientSlot : kPeerClient;
    // The client's messages are checked against its own id, whatever its slot.
    p_rHost.m_anSlotPeerIds[static_cast<size_t>(m_nClientSlot)] = kPeerClient;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        {
            // The scope makes the host's context current while its id and buffers are set, and
            // closes before the client's opens.
            CScopedContext Scope(&p_rHost);
            SetLocalPeerId(kPeerHost);
            SetPeerBuffers(m_nClientSlot, c, &m_aIn[static_cast<size_t>(0 * 2 + c)], &m_aOut[static_cast<size_t>(0 * 2 + c)]);
        }
        {
            CScopedContext Scope(&p_rClient);
            SetLocalPeerId(kPeerClient);
            SetPeerBuffers(kPeerHost, c, &m_aIn[static_cast<size_t>(1 * 2 + c)], &m_aOut[static_cast<size_t>(1 * 2 + c)]);
        }
    }
}

void CLoopbackLink::Disconnect()
{
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (m_pHost) {
            CScopedContext Scope(m_pHost);
            SetPeerBuffers(m_nClientSlot, c, nullptr, nullptr);
        }
        if (m_pClient) {
            CScopedContext Scope(m_pClient);
            SetPeerBuffers(kPeerHost, c, nullptr, nullptr);
        }
    }
    // Uses the slot stored by Connect. With both pointers cleared below, a second Disconnect does
    // nothing.
    if (m_pHost) m_pHost->m_anSlotPeerIds[static_cast<size_t>(m_nClientSlot)] = kPeerNone;
    m_pHost = nullptr;
    m_pClient = nullptr;
}

}  // namespace Network
