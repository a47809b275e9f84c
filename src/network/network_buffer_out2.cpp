/*
 * Frames messages into one of two pages while a worker thread compresses and sends the other.
 * BeginMessage reserves a frame header, Write or WriteInPlace appends the payload, and EndMessage
 * fills in the header or takes the message back. Pages change hands by swapping their indexes,
 * guarded by two events: one says that the thread's page is free, the other that a page waits to
 * be sent. The thread cuts a page at message boundaries to keep batches within the socket's packet
 * limit.
 */
#include "network/network_buffer_out2.h"

#include <cstring>
#include <lzo/lzo1x.h>

#include "network/crc32.h"
#include "network/socket_manager.h"
#include "platform/log.h"

namespace Network {

// The output area holds the batch header and the worst-case compressed size of a full page, so one
// allocation serves every send.
NetworkBufferOut2::NetworkBufferOut2()
    : m_aOutput(kBatchHeaderBytes + CompressBound(kOutputPageSize)),
      m_aWorkMemory(LZO1X_1_MEM_COMPRESS),
      m_pThread(CreateVantorThread(kNetworkBufferOutStackSize, "NetworkBufferOut2"))
{
    for (std::vector<uint8_t>& rPage : m_aPages) rPage.assign(kOutputPageSize, 0);
    m_pThread->SetWorker(this);
    Reset();
}

NetworkBufferOut2::~NetworkBufferOut2()
{
    StopAndJoin();
    DeleteVantorThread(m_pThread);
}

void NetworkBufferOut2::Reset()
{
    // A thread told to stop is waited for before the pages change.
    if (!m_bRunning) m_pThread->Kill();
    // The main thread fills page 1 first, while page 0 counts as the thread's and is offered when
    // Run starts.
    m_nFillPage = 1;
    m_nSendPage = 0;
    m_anFill = {0, 0};
    m_nHeaderPos = 0;
    m_bInMessage = false;
    m_bOverflow = false;
    m_bSection = false;
    m_SendEvent.Reset();
    m_PageFreeEvent.Reset();
}

void NetworkBufferOut2::Bind(ISocket* p_pSocket)
{
    m_pSocket = p_pSocket;
    Reset();
    if (!m_bRunning && m_pSocket) {
        m_bRunning = true;
        m_bFinished = false;
        m_pThread->Start();
    }
    // The thread starts by offering its page: no send is asked for here, so
    // that a first Flush never swaps pages under a thread that woke for nothing.
}

// The flag is cleared before the event is set, so that the thread, once woken, finds it clear and
// leaves.
void NetworkBufferOut2::Stop()
{
    m_bRunning = false;
    m_SendEvent.Set();
}

void NetworkBufferOut2::StopAndJoin()
{
    Stop();
    m_pThread->Kill();
}

SOutputBufferStats NetworkBufferOut2::GetStats() const
{
    SOutputBufferStats Stats;
    Stats.m_nMessages = m_nMessages;
    Stats.m_nRefused = m_nRefused;
    Stats.m_nBatches = m_nBatches;
    Stats.m_nRawBytes = m_nRawBytes;
    Stats.m_nSentBytes = m_nSentBytes;
    Stats.m_nDroppedPages = m_nDroppedPages;
    return Stats;
}

// --- Main thread ---------------------------------------------------------------

bool NetworkBufferOut2::HasRoom()
{
    return kOutputPageSize - m_anFill[m_nFillPage] > kOutputPageRoom;
}

// Gives the most raw bytes, frame headers included, that one batch may carry. Zero means no limit,
// or no socket. A packet too small for both headers yields just the frame header size, which only
// an empty message can meet, and avoids a subtraction below zero.
uint32_t NetworkBufferOut2::GetPieceLimit()
{
    if (!m_pSocket) return 0;
    const int32_t nPacket = m_pSocket->GetMaxPacketSize();
    if (nPacket == 0) return 0;
    if (nPacket <= static_cast<int32_t>(kBatchHeaderBytes + kFrameHeaderBytes)) return kFrameHeaderBytes;
    return static_cast<uint32_t>(nPacket) - kBatchHeaderBytes;
}

uint32_t NetworkBufferOut2::GetMaxMessageSize()
{
    if (!m_pSocket) return 0;
    const uint32_t nFree = kOutputPageSize - m_anFill[m_nFillPage];
    const uint32_t nLimit = GetPieceLimit();
    // Takes the smaller of the free space and the packet limit, with zero standing for no limit.
    return (nLimit == 0 || nLimit >= nFree) ? nFree : nLimit;
}

void NetworkBufferOut2::BeginMessage()
{
    if (m_bInMessage) EndMessage();
    if (!HasRoom()) Flush();
    uint32_t& rFill = m_anFill[m_nFillPage];
    m_nHeaderPos = rFill;
    // Leaves a gap for the header, whose length and CRC are known only at EndMessage.
    rFill += kFrameHeaderBytes;
    m_bInMessage = true;
    m_bOverflow = false;
}

uint32_t NetworkBufferOut2::GetMessageSize()
{
    return m_bInMessage ? m_anFill[m_nFillPage] - m_nHeaderPos : 0;
}

// Reserves bytes in the current message and returns where to put them. For a page of 1000 filled
// to 900 with the message starting at 700, adding 150 carries 200 bytes to the new page and fills
// it to 350.
uint8_t* NetworkBufferOut2::Append(uint32_t p_nCount)
{
    if (!m_bInMessage || m_bOverflow) return nullptr;
    uint32_t nFill = m_anFill[m_nFillPage];
    if (p_nCount > kOutputPageSize - nFill) {
        const uint32_t nSoFar = nFill - m_nHeaderPos;
        // A message that starts at 0 already has the page to itself, so a new page would not help.
        if (m_nHeaderPos == 0 || p_nCount > kOutputPageSize - nSoFar) {
            // Larger than a whole page: refused by EndMessage.
            m_bOverflow = true;
            return nullptr;
        }
        // Hand over the whole messages before this one and carry it to the new page.
        m_aCarry.assign(m_aPages[m_nFillPage].begin() + m_nHeaderPos, m_aPages[m_nFillPage].begin() + nFill);
        // Cuts the page back to its whole messages, so the thread does not send the unfinished
        // one.
        m_anFill[m_nFillPage] = m_nHeaderPos;
        HandOver();
        // Restored from the copy because the old page may by now belong to the thread.
        std::memcpy(m_aPages[m_nFillPage].data(), m_aCarry.data(), nSoFar);
        m_nHeaderPos = 0;
        m_anFill[m_nFillPage] = nSoFar;
        nFill = nSoFar;
    }
    m_anFill[m_nFillPage] = nFill + p_nCount;
    return m_aPages[m_nFillPage].data() + nFill;
}

uint32_t NetworkBufferOut2::Write(const void* p_pSource, uint32_t p_nCount)
{
    uint8_t* pTo = Append(p_nCount);
    if (!pTo) return 0;
    if (p_nCount > 0) std::memcpy(pTo, p_pSource, p_nCount);
    return p_nCount;
}

uint8_t* NetworkBufferOut2::WriteInPlace(uint32_t p_nCount)
{
    return Append(p_nCount);
}

void NetworkBufferOut2::EndMessage()
{
    if (!m_bInMessage) return;
    // Cleared before the Flush below, which does nothing while a message is open.
    m_bInMessage = false;
    uint32_t& rFill = m_anFill[m_nFillPage];
    const uint32_t nLength = rFill - m_nHeaderPos - kFrameHeaderBytes;
    const uint32_t nLimit = GetPieceLimit();
    if (m_bOverflow || (nLimit != 0 && nLength + kFrameHeaderBytes > nLimit)) {
        // Never sent: it does not fit the page, or no single send could carry it.
        LogPrint("NetworkBufferOut2 : message of %u bytes refused (page %u, packet limit %u)", nLength,
                 kOutputPageSize, nLimit);
        // Moves the fill back to where the message began; earlier messages in the page stay.
        rFill = m_nHeaderPos;
        m_nRefused += 1;
        return;
    }
    uint8_t* pHeader = m_aPages[m_nFillPage].data() + m_nHeaderPos;
    WriteLE32(pHeader, nLength);
    // The CRC covers the payload only, not the header.
    WriteLE32(pHeader + 4, Crc32(pHeader + kFrameHeaderBytes, nLength, CRC32_START_VALUE));
    m_nMessages += 1;
    if (!HasRoom()) Flush();
}

void NetworkBufferOut2::Flush()
{
    if (m_anFill[m_nFillPage] == 0 || m_bInMessage) return;
    // While the thread is still sending and the page has room, messages go on collecting here
    // instead of making the main thread wait.
    if (m_bBusy && HasRoom()) return;
    HandOver();
}

// Gives the filled page to the thread and takes the other one, empty. Blocks while the thread is
// still sending its page.
void NetworkBufferOut2::HandOver()
{
    if (!m_bRunning) {
        // No thread sends this page (unbound, or the socket failed).
        m_anFill[m_nFillPage] = 0;
        m_nDroppedPages += 1;
        return;
    }
    m_PageFreeEvent.Wait();
    m_PageFreeEvent.Reset();
    // Done only after the wait, because the thread reads the send index and that page without a
    // lock.
    std::swap(m_nFillPage, m_nSendPage);
    m_anFill[m_nFillPage] = 0;
    m_SendEvent.Set();
}

// --- Thread --------------------------------------------------------------------

void NetworkBufferOut2::Run()
{
    for (;;) {
        // The thread declares itself idle and its page free before it sleeps, which lets the next
        // HandOver swap at once.
        m_bBusy = false;
        m_PageFreeEvent.Set();
        m_SendEvent.Wait();
        m_SendEvent.Reset();
        m_bBusy = true;
        // Stop sets the same event, so waking up does not by itself mean that there is a page to
        // send.
        if (!m_bRunning) break;
        SendPage(m_aPages[m_nSendPage].data(), m_anFill[m_nSendPage]);
        if (!m_bRunning) break;
    }
    m_bBusy = false;
    m_bFinished = true;
    // A main thread waiting for the page hand-over must not wait for ever.
    m_PageFreeEvent.Set();
}

// Sends a page as one or more batches, each a run of whole messages. Without a packet limit the
// page goes out as a single batch.
void NetworkBufferOut2::SendPage(const uint8_t* p_pData, uint32_t p_nLength)
{
    if (!m_pSocket) return;
    const int32_t nPacket = m_pSocket->GetMaxPacketSize();
    const uint32_t nLimit = GetPieceLimit();
    uint32_t nPos = 0;
    while (nPos < p_nLength && m_bRunning) {
        uint32_t nPiece = p_nLength - nPos;
        if (nLimit != 0 && nPiece > nLimit) {
            // The longest run of whole messages that fits one send.
            uint32_t nRun = 0;
            // With a limit of 1000 and frames of 400, 500 and 300 bytes, the run stops at 900,
            // since 1200 would be too much; the last 300 go in the next batch.
            while (nRun + kFrameHeaderBytes <= nPiece) {
                const uint32_t nNext = nRun + kFrameHeaderBytes + ReadLE32(p_pData + nPos + nRun);
                if (nNext > nLimit || nNext > nPiece) break;
                nRun = nNext;
            }
            if (nRun == 0) {
                // Cannot happen for messages EndMessage accepted; skip the rest of the page.
                LogPrint("NetworkBufferOut2 : message larger than the packet limit %u dropped", nLimit);
                m_nRefused += 1;
                return;
            }
            nPiece = nRun;
        }
        if (!SendPiece(p_pData + nPos, nPiece, nPacket)) {
            // The connection is gone: the connection layer finds the socket closed.
            if (m_bRunning) m_pSocket->Close();
            // From here on HandOver empties pages and counts them as dropped instead of waiting
            // for this thread.
            m_bRunning = false;
            return;
        }
        nPos += nPiece;
    }
}

// Returns false only when compression or the send fails, which ends the connection. A message
// dropped for its size returns true, so that the rest of the page still goes out.
bool NetworkBufferOut2::SendPiece(const uint8_t* p_pData, uint32_t p_nLength, int32_t p_nPacketLimit)
{
    lzo_uint nCompressed = m_aOutput.size() - kBatchHeaderBytes;
    if (lzo1x_1_compress(p_pData, p_nLength, m_aOutput.data() + kBatchHeaderBytes, &nCompressed,
                         m_aWorkMemory.data()) != LZO_E_OK) {
        LogPrint("NetworkBufferOut2 : compression failed");
        return false;
    }
    const uint32_t nBatch = static_cast<uint32_t>(nCompressed) + kBatchHeaderBytes;
    // The raw size was within the limit, but data that does not compress can come out larger.
    if (p_nPacketLimit > 0 && nBatch > static_cast<uint32_t>(p_nPacketLimit)) {
        // Grew past the packet limit: split at a message boundary near the middle.
        uint32_t nSplit = 0;
        while (nSplit < p_nLength) {
            const uint32_t nNext = nSplit + kFrameHeaderBytes + ReadLE32(p_pData + nSplit);
            // For three frames of 300 bytes the split falls at 300, because 600 is past the middle
            // at 450. The first frame is always taken, so a single frame reaches the end and
            // cannot be split.
            if (nNext > p_nLength / 2 && nSplit != 0) break;
            nSplit = nNext;
        }
        if (nSplit == 0 || nSplit >= p_nLength) {
            LogPrint("NetworkBufferOut2 : message of %u bytes compresses past the packet limit %d, dropped", p_nLength,
                     p_nPacketLimit);
            m_nRefused += 1;
            return true;
        }
        // Each part holds fewer messages than the whole, so the recursion ends. Both are
        // compressed again from the page, as the output area is reused, and the second is not
        // tried if the first fails.
        return SendPiece(p_pData, nSplit, p_nPacketLimit) &&
               SendPiece(p_pData + nSplit, p_nLength - nSplit, p_nPacketLimit);
    }
    // The stored length leaves out the batch header itself, as TakeBatch on the receiving side
    // expects.
    WriteLE32(m_aOutput.data(), static_cast<uint32_t>(nCompressed));
    const int32_t nSent = m_pSocket->Send(m_aOutput.data(), static_cast<int32_t>(nBatch));
    if (nSent <= 0) return false;
    m_nBatches += 1;
    m_nRawBytes += p_nLength;
    m_nSentBytes += nBatch;
    return true;
}

}  // namespace Network
