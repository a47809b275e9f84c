/*
 * Stands in for a network connection in tests: incoming bytes are queued by the test and outgoing
 * ones are recorded. One mutex guards the queue, the sent list and the flags, and one condition
 * variable wakes blocked Receive and Send calls as well as the Wait functions. Sent data can also
 * be passed on to a second scripted socket. The NetTest functions build framed and compressed test
 * data and check payloads that come back.
 */
#include "support/scripted_socket.h"

#include <chrono>
#include <cstring>
#include <lzo/lzo1x.h>

#include "network/crc32.h"
#include "network/network_frame.h"

void CScriptedSocket::Push(const std::vector<uint8_t>& p_aChunk)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_aIncoming.push_back(p_aChunk);
    m_Changed.notify_all();
}

void CScriptedSocket::PushEnd()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Chunks already queued are still delivered; Receive returns 0 only once the queue is empty.
    m_bEnd = true;
    m_Changed.notify_all();
}

void CScriptedSocket::HoldSends(bool p_bHold)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_bHold = p_bHold;
    m_Changed.notify_all();
}

std::vector<std::vector<uint8_t>> CScriptedSocket::TakeSent()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    std::vector<std::vector<uint8_t>> aSent;
    // Swapping hands over the list and leaves an empty one, so each sent block is returned once.
    aSent.swap(m_aSent);
    return aSent;
}

size_t CScriptedSocket::SentCount()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_aSent.size();
}

bool CScriptedSocket::WaitClosed(int p_nMilliseconds)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    // Returns false when the time runs out with the socket still open.
    return m_Changed.wait_for(Lock, std::chrono::milliseconds(p_nMilliseconds), [&] { return !m_bOpen; });
}

bool CScriptedSocket::WaitDrained(int p_nMilliseconds)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    return m_Changed.wait_for(Lock, std::chrono::milliseconds(p_nMilliseconds), [&] { return m_aIncoming.empty() || !m_bOpen; });
}

void CScriptedSocket::Reopen()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Chunks queued before the close stay and are received after reopening, unless Clear is
    // called. A hold on sends also stays in force.
    m_bOpen = true;
    m_bEnd = false;
}

void CScriptedSocket::Clear()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_aIncoming.clear();
    m_Changed.notify_all();
}

bool CScriptedSocket::IsOpen()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_bOpen;
}

bool CScriptedSocket::Close()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_bOpen = false;
    // Wakes a blocked Receive, which returns 0, and a held Send, which returns -1.
    m_Changed.notify_all();
    return true;
}

int32_t CScriptedSocket::Receive(void* p_pBuffer, int32_t p_nSize)
{
    std::unique_lock<std::mutex> Lock(m_Mutex);
    m_Changed.wait(Lock, [&] { return !m_bOpen || !m_aIncoming.empty() || m_bEnd; });
    if (!m_bOpen || m_aIncoming.empty()) return 0;
    std::vector<uint8_t>& rChunk = m_aIncoming.front();
    // One call takes bytes from one chunk only and leaves the rest queued: a 10-byte chunk read
    // with a size of 4 arrives as 4, 4 and 2.
    const size_t nCopy = rChunk.size() < static_cast<size_t>(p_nSize) ? rChunk.size() : static_cast<size_t>(p_nSize);
    std::memcpy(p_pBuffer, rChunk.data(), nCopy);
    rChunk.erase(rChunk.begin(), rChunk.begin() + static_cast<std::ptrdiff_t>(nCopy));
    if (rChunk.empty()) m_aIncoming.pop_front();
    m_Changed.notify_all();
    if (nCopy == 0) return Receive(p_pBuffer, p_nSize);   // an empty chunk carries nothing
    return static_cast<int32_t>(nCopy);
}

int32_t CScriptedSocket::Send(const void* p_pData, int32_t p_nLength)
{
    CScriptedSocket* pTarget = nullptr;
    std::vector<uint8_t> aBytes(static_cast<const uint8_t*>(p_pData), static_cast<const uint8_t*>(p_pData) + p_nLength);
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        // A held send blocks its caller until the hold is lifted or the socket is closed.
        m_Changed.wait(Lock, [&] { return !m_bHold || !m_bOpen; });
        if (m_bFailSends || !m_bOpen) return -1;
        m_aSent.push_back(aBytes);
        pTarget = m_pTarget;
    }
    // Called after the lock is released, because Push locks the target's mutex. Two sockets that
    // target each other could otherwise block one another, and one that targets itself would lock
    // its own mutex twice.
    if (pTarget) pTarget->Push(aBytes);
    return p_nLength;
}

namespace NetTest {

std::vector<uint8_t> Frame(const std::vector<uint8_t>& p_aPayload)
{
    std::vector<uint8_t> aFrame(Network::kFrameHeaderBytes);
    Network::WriteLE32(aFrame.data(), static_cast<uint32_t>(p_aPayload.size()));
    // The checksum covers the payload only, not the length before it.
    Network::WriteLE32(aFrame.data() + 4, Crc32(p_aPayload.data(), p_aPayload.size(), CRC32_START_VALUE));
    aFrame.insert(aFrame.end(), p_aPayload.begin(), p_aPayload.end());
    return aFrame;
}

std::vector<uint8_t> Batch(const std::vector<uint8_t>& p_aFrames)
{
    // LZO has to be initialised before use; the static does it once, on the first call.
    static const int s_nInit = lzo_init();
    (void)s_nInit;
    std::vector<uint8_t> aWork(LZO1X_1_MEM_COMPRESS);
    // Sized for the worst case, as compression can enlarge data that does not compress; the buffer
    // is cut to the real length below.
    std::vector<uint8_t> aOut(Network::kBatchHeaderBytes + Network::CompressBound(p_aFrames.size()));
    lzo_uint nOut = aOut.size() - Network::kBatchHeaderBytes;
    lzo1x_1_compress(p_aFrames.data(), p_aFrames.size(), aOut.data() + Network::kBatchHeaderBytes, &nOut, aWork.data());
    Network::WriteLE32(aOut.data(), static_cast<uint32_t>(nOut));
    aOut.resize(Network::kBatchHeaderBytes + nOut);
    return aOut;
}

std::vector<uint8_t> RawBatch(uint32_t p_nLength, const std::vector<uint8_t>& p_aBytes)
{
    std::vector<uint8_t> aOut(Network::kBatchHeaderBytes);
    // The length is written as given and the bytes are not compressed, so a test can make the two
    // disagree, for example 100 announced with 3 bytes following.
    Network::WriteLE32(aOut.data(), p_nLength);
    aOut.insert(aOut.end(), p_aBytes.begin(), p_aBytes.end());
    return aOut;
}

std::vector<uint8_t> Payload(uint32_t p_nSequence, uint32_t p_nSize)
{
    std::vector<uint8_t> aPayload(p_nSize < 4 ? 4 : p_nSize);
    Network::WriteLE32(aPayload.data(), p_nSequence);
    // The filler depends on sequence and position: for sequence 3, bytes 4 to 15 are 21 and bytes
    // 16 to 31 are 22.
    for (size_t i = 4; i < aPayload.size(); ++i)
        aPayload[i] = static_cast<uint8_t>((p_nSequence * 7 + (i / 16)) & 0xFF);
    return aPayload;
}

uint32_t PayloadSequence(const std::vector<uint8_t>& p_aPayload)
{
    // Too short to hold a sequence gives 0xFFFFFFFF, so tests should not use that number as a real
    // one.
    return p_aPayload.size() < 4 ? 0xFFFFFFFFu : Network::ReadLE32(p_aPayload.data());
}

bool CheckPayload(const std::vector<uint8_t>& p_aPayload)
{
    if (p_aPayload.size() < 4) return false;
    // Rebuilds the payload from its own sequence and length and compares. This finds changed
    // bytes, but a lost or reordered payload still passes, so the order needs its own check.
    return p_aPayload == Payload(PayloadSequence(p_aPayload), static_cast<uint32_t>(p_aPayload.size()));
}

}  // namespace NetTest
