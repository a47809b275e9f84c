/*
 * Receives compressed batches on a worker thread and hands their messages to the main thread one
 * at a time. Bytes go from the socket into the receive area, are decompressed into the staging
 * area, pass through the ring and end in the payload area, from which Read copies. The ring
 * positions and count are shared under a mutex, while the receive and staging areas belong to the
 * thread as long as it runs. Bind starts the thread; a reader then polls NoMessageReady and calls
 * BeginMessage, the reads and EndMessage in that order.
 */
#include "network/network_buffer_in.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <lzo/lzo1x.h>
#include <thread>

#include "network/crc32.h"
#include "network/socket_manager.h"
#include "platform/log.h"

namespace Network {

namespace {
void SleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Mutex held for a scope.
class CRingLock {
public:
    explicit CRingLock(CFastMutexPC& p_rMutex) : m_rMutex(p_rMutex) { m_rMutex.Lock(); }
    ~CRingLock() { m_rMutex.Unlock(); }
    CRingLock(const CRingLock&) = delete;
    CRingLock& operator=(const CRingLock&) = delete;

private:
    CFastMutexPC& m_rMutex;
};
}  // namespace

// The thread is created here but not started: Bind does that once there is a socket to receive
// from.
NetworkBufferIn::NetworkBufferIn(bool p_bDatagram)
    : m_aRing(kInputAreaSize),
      m_bDatagram(p_bDatagram),
      m_aPayload(kInputAreaSize),
      m_aReceive(kInputAreaSize),
      m_aStaging(kInputAreaSize),
      m_pThread(CreateVantorThread(kNetworkBufferInStackSize, "NetworkBufferIn"))
{
    m_pThread->SetWorker(this);
    Reset();
}

// The thread works on this object's members, so it must have ended before they are destroyed.
NetworkBufferIn::~NetworkBufferIn()
{
    StopAndJoin();
    DeleteVantorThread(m_pThread);
}

// Both this method and Run clear the running flag with exchange, so whichever comes first closes
// the socket and the other leaves it alone.
void NetworkBufferIn::StopAndJoin()
{
    // A receive blocked on the socket returns once the socket is closed.
    if (m_bRunning.exchange(false) && m_pSocket && m_pSocket->IsOpen()) m_pSocket->Close();
    m_pThread->Kill();
}

void NetworkBufferIn::Reset()
{
    // A thread told to stop is waited for before the areas change.
    if (!m_bRunning) m_pThread->Kill();
    {
        CRingLock Lock(m_Mutex);
        m_nReadPos = 0;
        m_nWritePos = 0;
        m_nCapacity = kInputAreaSize;
        m_nCount = 0;
        m_bEmpty = true;
    }
    m_bSection = false;
    m_bDiscard = false;
    m_bBad = false;
    m_nRemaining = 0;
    m_nPayloadPos = 0;
    // The thread uses these without the mutex, so they are cleared only when it is not running.
    if (!m_bRunning) {
        m_nHeld = 0;
        m_nParsePos = 0;
        m_nStagingCount = 0;
        m_nStagingPos = 0;
        m_bProtocolError = false;
    }
}

void NetworkBufferIn::Bind(ISocket* p_pSocket)
{
    m_pSocket = p_pSocket;
    Reset();
    if (!m_bRunning && m_pSocket) {
        // Set before Start, because Run leaves its loop as soon as it finds the flag clear.
        m_bRunning = true;
        m_bFinished = false;
        m_pThread->Start();
    }
}

uint32_t NetworkBufferIn::GetRingCount()
{
    CRingLock Lock(m_Mutex);
    return m_nCount;
}

// Each counter is read atomically but on its own, so the values may come from slightly different
// moments while the thread works.
SInputBufferStats NetworkBufferIn::GetStats() const
{
    SInputBufferStats Stats;
    Stats.m_nMessages = m_nMessages;
    Stats.m_nBadFrames = m_nBadFrames;
    Stats.m_nBatches = m_nBatches;
    Stats.m_nReceivedBytes = m_nReceivedBytes;
    Stats.m_nDecompressedBytes = m_nDecompressedBytes;
    Stats.m_nDroppedDatagrams = m_nDroppedDatagrams;
    Stats.m_bProtocolError = m_bProtocolError;
    return Stats;
}

// --- Main thread ---------------------------------------------------------------

void NetworkBufferIn::PeekRing(uint32_t p_nReadPos, uint8_t* p_pDestination, uint32_t p_nCount) const
{
    // Splits a copy that crosses the end of the ring. With a capacity of 100, 8 bytes from
    // position 95 are copied as 5 from the end and 3 from the start. The caller must know that the
    // bytes are already counted in the ring.
    const uint32_t nFirst = std::min(p_nCount, m_nCapacity - p_nReadPos);
    std::memcpy(p_pDestination, m_aRing.data() + p_nReadPos, nFirst);
    if (nFirst < p_nCount) std::memcpy(p_pDestination + nFirst, m_aRing.data(), p_nCount - nFirst);
}

// Returns false once BeginMessage can run without waiting for more bytes, or while a message is
// still partly unread. With the socket closed it returns true, whatever the ring still holds.
bool NetworkBufferIn::NoMessageReady()
{
    uint32_t nCount = 0;
    uint32_t nReadPos = 0;
    {
        CRingLock Lock(m_Mutex);
        if (m_bEmpty) return true;
        nCount = m_nCount;
        nReadPos = m_nReadPos;
    }
    if (!m_pSocket || !m_pSocket->IsOpen()) return true;
    if (m_nRemaining != 0) return false;
    // Also keeps the subtraction in the last line from wrapping below zero.
    if (nCount < kFrameHeaderBytes) return true;
    uint8_t aHeader[kFrameHeaderBytes];
    PeekRing(nReadPos, aHeader, kFrameHeaderBytes);
    const uint32_t nLength = ReadLE32(aHeader);
    if (nLength > kMaxFrameLength) return false;   // begun, it is reported bad
    return nCount - kFrameHeaderBytes < nLength;
}

bool NetworkBufferIn::RingRead(uint8_t* p_pDestination, uint32_t p_nCount)
{
    // The caller sets m_nRemaining to the bytes it may take; a successful read counts it down
    // again.
    if (p_nCount > m_nRemaining) return false;
    uint32_t nReadPos = 0;
    // Waits until the whole count is in the ring, and gives up only when the socket is gone or
    // closed.
    for (;;) {
        {
            CRingLock Lock(m_Mutex);
            if (m_nCount >= p_nCount) {
                nReadPos = m_nReadPos;
                break;
            }
        }
        if (!m_pSocket || !m_pSocket->IsOpen()) return false;
        SleepOneMillisecond();
    }
    // Copied without the mutex: the bytes stay counted until the block below releases them, so the
    // thread does not write over them meanwhile.
    if (!m_bDiscard || p_pDestination != nullptr) PeekRing(nReadPos, p_pDestination, p_nCount);
    CRingLock Lock(m_Mutex);
    m_nReadPos = (m_nReadPos + p_nCount) % m_nCapacity;
    m_nCount -= p_nCount;
    m_bEmpty = m_nCount == 0;
    m_nRemaining -= p_nCount;
    return true;
}

void NetworkBufferIn::BeginMessage()
{
    m_bBad = false;
    m_nPayloadPos = 0;
    m_nRemaining = kFrameHeaderBytes;
    uint8_t aHeader[kFrameHeaderBytes];
    if (!RingRead(aHeader, kFrameHeaderBytes)) {
        // A leftover count would make NoMessageReady report a message still in progress.
        m_nRemaining = 0;
        m_bBad = true;
        m_nBadFrames += 1;
        return;
    }
    const uint32_t nLength = ReadLE32(aHeader);
    m_nStoredCrc = ReadLE32(aHeader + 4);
    m_nMessages += 1;
    // The second bound keeps the payload inside its area, and keeps RingRead from waiting for more
    // bytes than the ring can ever hold.
    if (nLength > kMaxFrameLength || nLength > kInputAreaSize - kFrameHeaderBytes) {
        // The framing is lost: nothing after this can be trusted.
        m_nRemaining = 0;
        m_bBad = true;
        m_nBadFrames += 1;
        LogPrint("NetworkBufferIn : frame of %u bytes refused, connection closed: protocol error", nLength);
        m_bProtocolError = true;
        if (m_pSocket) m_pSocket->Close();
        return;
    }
    m_nRemaining = nLength;
    if (!RingRead(m_aPayload.data(), nLength)) {
        m_nRemaining = 0;
        m_bBad = true;
        m_nBadFrames += 1;
        return;
    }
    // RingRead has counted this down to zero; it is set again for the reads from the payload area.
    // After a 20-byte message begins, a Read of 4 leaves 16.
    m_nRemaining = nLength;
    // A mismatch only flags the message. Its bytes have already left the ring, so the next
    // BeginMessage still starts at a frame header.
    if (Crc32(m_aPayload.data(), nLength, CRC32_START_VALUE) != m_nStoredCrc) {
        m_bBad = true;
        m_nBadFrames += 1;
    }
}

uint32_t NetworkBufferIn::Read(void* p_pDestination, uint32_t p_nCount)
{
    if (p_nCount > m_nRemaining) return 0;
    // In discard mode the destination is not touched, but the position still advances as if the
    // bytes had been copied.
    if (!m_bDiscard && p_nCount > 0) std::memcpy(p_pDestination, m_aPayload.data() + m_nPayloadPos, p_nCount);
    m_nPayloadPos += p_nCount;
    m_nRemaining -= p_nCount;
    return p_nCount;
}

// The pointer leads into the payload area and holds good until the next BeginMessage overwrites
// it. In discard mode the result is null, and the caller's fallback to Read then skips the bytes.
const uint8_t* NetworkBufferIn::ReadInPlace(uint32_t p_nCount)
{
    if (p_nCount > m_nRemaining || m_bDiscard) return nullptr;
    const uint8_t* pBytes = m_aPayload.data() + m_nPayloadPos;
    m_nPayloadPos += p_nCount;
    m_nRemaining -= p_nCount;
    return pBytes;
}

// The ring needs no skipping here, because BeginMessage has already taken the whole payload out of
// it.
uint32_t NetworkBufferIn::EndMessage()
{
    const uint32_t nLeft = m_nRemaining;
    m_nRemaining = 0;
    return nLeft;
}

// --- Thread --------------------------------------------------------------------

bool NetworkBufferIn::MoveStagingToRing()
{
    uint32_t nReadPos = 0;
    uint32_t nWritePos = 0;
    uint32_t nCount = 0;
    {
        CRingLock Lock(m_Mutex);
        nReadPos = m_nReadPos;
        nWritePos = m_nWritePos;
        nCount = m_nCount;
    }
    // Finds the free run that starts at the write position, without wrapping. With capacity 100,
    // read position 30, write position 90 and 60 bytes held, 10 bytes go to the end; the next call
    // starts at 0 and has 30 free. Equal positions with bytes held mean a full ring. Reading only
    // enlarges the run, so the copy can be made outside the mutex.
    const uint32_t nFree = (nCount > 0 && nWritePos <= nReadPos) ? nReadPos - nWritePos : m_nCapacity - nWritePos;
    if (nFree == 0) return false;
    const uint32_t nMove = std::min(nFree, m_nStagingCount);
    std::memcpy(m_aRing.data() + nWritePos, m_aStaging.data() + m_nStagingPos, nMove);
    m_nStagingPos += nMove;
    m_nStagingCount -= nMove;
    // The count grows only after the copy, so the main thread never sees bytes that are not there
    // yet.
    CRingLock Lock(m_Mutex);
    m_nWritePos = (m_nWritePos + nMove) % m_nCapacity;
    m_nCount += nMove;
    m_bEmpty = m_nCount == 0;
    return true;
}

bool NetworkBufferIn::RejectBatch(const char* p_szReason, uint32_t p_nValue)
{
    m_nHeld = 0;
    m_nParsePos = 0;
    if (m_bDatagram) {
        // The test below prints drops 1 to 16, then 32, 64, 128 and so on, since n & (n - 1) is
        // zero for powers of two.
        const uint64_t nDropped = ++m_nDroppedDatagrams;
        // The first ones, then ever more rarely: a flood of bad datagrams does not flood the output.
        if (nDropped <= 16 || (nDropped & (nDropped - 1)) == 0)
            DebugPrint("NetworkBufferIn : datagram dropped: %s (%u), %llu so far", p_szReason, p_nValue,
                       static_cast<unsigned long long>(nDropped));
        return true;
    }
    LogPrint("NetworkBufferIn : %s (%u), connection closed: protocol error", p_szReason, p_nValue);
    m_bProtocolError = true;
    // Clearing the flag also ends the loop in Run, which then does not close the socket a second
    // time.
    if (m_bRunning.exchange(false) && m_pSocket) m_pSocket->Close();
    return true;
}

bool NetworkBufferIn::TakeBatch()
{
    const uint32_t nAvailable = m_nHeld - m_nParsePos;
    if (nAvailable == 0) return false;
    if (nAvailable < kBatchHeaderBytes) {
        // A later datagram cannot complete this one, whereas a stream simply has more bytes to
        // come.
        if (m_bDatagram) return RejectBatch("truncated batch header", nAvailable);
        return false;
    }
    const uint8_t* pBatch = m_aReceive.data() + m_nParsePos;
    const uint32_t nLength = ReadLE32(pBatch);
    if (nLength == 0 || nLength > kMaxBatchLength) return RejectBatch("batch length out of range", nLength);
    // Compared by subtraction, so that a large length from the wire cannot overflow a sum; the
    // header check above keeps the right side from wrapping.
    if (nLength > nAvailable - kBatchHeaderBytes) {
        if (m_bDatagram) return RejectBatch("truncated batch", nLength);
        return false;   // the rest of the batch is still to come
    }
    // On entry this is the room in the staging area, which the decompressor must not exceed; on
    // return it is the size produced.
    lzo_uint nOut = m_aStaging.size();
    const int nResult =
        lzo1x_decompress_safe(pBatch + kBatchHeaderBytes, nLength, m_aStaging.data(), &nOut, nullptr);
    if (nResult != LZO_E_OK) return RejectBatch("batch does not decompress", static_cast<uint32_t>(-nResult));
    if (nOut == 0 || !IsWholeFrameRun(m_aStaging.data(), nOut))
        return RejectBatch("batch holds a broken frame", static_cast<uint32_t>(nOut));
    m_nStagingCount = static_cast<uint32_t>(nOut);
    m_nStagingPos = 0;
    m_nParsePos += kBatchHeaderBytes + nLength;
    // When several batches came in one receive, the parse position stays on the next one and Run
    // calls again before receiving more.
    if (m_nParsePos == m_nHeld) {
        m_nParsePos = 0;
        m_nHeld = 0;
    }
    m_nBatches += 1;
    m_nDecompressedBytes += nOut;
    return true;
}

// Each pass does the first thing that applies: empty the staging area, take another batch, or
// receive. The staging area must be empty first because TakeBatch writes it from the start. While
// the ring is full nothing is received, so a slow reader holds back the socket.
void NetworkBufferIn::Run()
{
    while (m_bRunning) {
        if (!m_pSocket || !m_pSocket->IsOpen()) {
            SleepOneMillisecond();
            continue;
        }
        if (m_nStagingCount > 0) {
            if (!MoveStagingToRing()) SleepOneMillisecond();
            continue;
        }
        if (TakeBatch()) continue;
        if (m_bDatagram) {
            // A datagram is parsed on its own: nothing of it is kept.
            m_nHeld = 0;
            m_nParsePos = 0;
        } else if (m_nParsePos > 0) {
            // Moves the unparsed tail to the front to make room for the rest of its batch. With
            // 100 bytes held and 70 parsed, 30 move and the next receive continues at offset 30.
            // The two ranges may overlap, hence memmove.
            std::memmove(m_aReceive.data(), m_aReceive.data() + m_nParsePos, m_nHeld - m_nParsePos);
            m_nHeld -= m_nParsePos;
            m_nParsePos = 0;
        }
        const int32_t nReceived =
            m_pSocket->Receive(m_aReceive.data() + m_nHeld, static_cast<int32_t>(kInputAreaSize - m_nHeld));
        if (nReceived <= 0 || static_cast<uint32_t>(nReceived) > kInputAreaSize - m_nHeld) {
            // End of the connection; a buffer told to stop leaves the socket to its owner.
            if (m_bRunning.exchange(false)) m_pSocket->Close();
            break;
        }
        m_nHeld += static_cast<uint32_t>(nReceived);
        m_nReceivedBytes += static_cast<uint64_t>(nReceived);
    }
    m_bFinished = true;
}

}  // namespace Network
