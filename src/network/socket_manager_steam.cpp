/*
 * Gives sockets a peer-to-peer transport that addresses users by numeric id instead of by IP
 * address. A handle is created, opened as a stream or datagram socket and connected to a user id,
 * after which sends go straight to the transport. Incoming packets take a longer path: Poll reads
 * them into one shared area and queues references to them on the matching records, and the receive
 * calls copy them out, blocking until there is something to copy. One mutex guards the records and
 * the area, and one condition variable joins Poll, blocked readers and Close.
 */
#include "network/socket_manager_steam.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "network/network_update.h"
#include "platform/log.h"

namespace Network {

namespace {
void DefaultErrorReporter(const char* p_szText, int32_t p_nCode) { LogPrint("%s : error 0x%X", p_szText, p_nCode); }

std::atomic<P2PErrorReporter> g_pfnErrorReporter{&DefaultErrorReporter};

// A user id in decimal, digits only.
bool ParseUserId(const char* p_szText, uint64_t* p_pId)
{
    // Null and empty text are refused here, since the loop below would accept an empty string as
    // id 0.
    if (!p_szText || !*p_szText) return false;
    uint64_t nValue = 0;
    for (const char* p = p_szText; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t nDigit = static_cast<uint64_t>(*p - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
        // digit of 5 gives exactly UINT64_MAX and passes, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (nValue > (UINT64_MAX - nDigit) / 10) return false;
        nValue = nValue * 10 + nDigit;
    }
    *p_pId = nValue;
    return true;
}
}  // namespace

SocketManagerSteam& GetSocketManagerSteam()
{
    static SocketManagerSteam s_Manager;
    return s_Manager;
}

SocketManagerSteam::SocketManagerSteam(IPeerToPeerTransport* p_pTransport)
    : m_EventManager(*this), m_aArea(kP2PReceiveAreaSize)
{
    SetTransport(p_pTransport);
}

// Detaches the listener, which is a member of this object, so the transport keeps no pointer to
// it. The transport must therefore still exist when the manager is destroyed.
SocketManagerSteam::~SocketManagerSteam() { SetTransport(nullptr); }

// The old transport loses its listener before the new one gets it, so only one transport at a time
// reports to this manager. Null leaves the manager without a transport: sends then return 0 and
// Poll does nothing. The pointer is not guarded by m_Mutex, so swap it only while no other thread
// is sending, closing or polling.
void SocketManagerSteam::SetTransport(IPeerToPeerTransport* p_pTransport)
{
    if (m_pTransport) m_pTransport->SetListener(nullptr);
    m_pTransport = p_pTransport;
    if (m_pTransport) m_pTransport->SetListener(&m_EventManager);
}

void SocketManagerSteam::SetErrorReporter(P2PErrorReporter p_pfnReporter)
{
    // Null restores the default, so the stored pointer can be called without a check.
    g_pfnErrorReporter = p_pfnReporter ? p_pfnReporter : &DefaultErrorReporter;
}

SocketManagerSteam::SRecord* SocketManagerSteam::Get(int32_t p_nHandle)
{
    if (p_nHandle < 0 || p_nHandle >= kSocketRecordCount) return nullptr;
    return &m_aRecords[static_cast<size_t>(p_nHandle)];
}

// Drops only the references. The packet bytes stay in m_aArea until a later Poll writes over them.
void SocketManagerSteam::ClearQueue(SRecord& p_rRecord)
{
    p_rRecord.m_aQueue.clear();
    p_rRecord.m_nHead = 0;
    p_rRecord.m_nReadPos = 0;
}

bool SocketManagerSteam::Init()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Handles already held by sockets stay theirs.
    for (SRecord& rRecord : m_aRecords) {
        if (rRecord.m_nState != e_P2PFree) continue;
        ClearQueue(rRecord);
        rRecord.m_bConnected = false;
        rRecord.m_bError = false;
    }
    return true;
}

// Hands out the lowest free record. It is only allocated at this point: it must be opened before
// ConnectText will store a remote user in it.
int32_t SocketManagerSteam::CreateSocket(ISocket* p_pOwner)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (int32_t i = 0; i < kSocketRecordCount; ++i) {
        SRecord& rRecord = m_aRecords[static_cast<size_t>(i)];
        if (rRecord.m_nState != e_P2PFree) continue;
        rRecord.m_pOwner = p_pOwner;
        rRecord.m_nState = e_P2PAllocated;
        return i;
    }
    LogPrint("SocketManagerSteam::CreateSocket : all %d sockets are in use", kSocketRecordCount);
    return kInvalidSocketHandle;
}

void SocketManagerSteam::DestroySocket(int32_t p_nHandle)
{
    // Close locks m_Mutex itself, so it has to run before the lock below is taken. It also wakes
    // blocked readers before the record is given up.
    Close(p_nHandle);
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    ClearQueue(*pRecord);
    pRecord->m_pOwner = nullptr;
    pRecord->m_nState = e_P2PFree;
    m_Changed.notify_all();
}

// The port is ignored because peers are found by user id. Opening sets only the kind and the
// state, and no packets flow until ConnectText supplies the user. The kind, 0 here and 1 for
// datagrams, is also the transport channel number.
bool SocketManagerSteam::OpenStream(int32_t p_nHandle, uint16_t)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (pRecord->m_nState == e_P2PFree) return false;
    pRecord->m_nKind = 0;
    pRecord->m_nState = e_P2POpened;
    return true;
}

bool SocketManagerSteam::OpenDatagram(int32_t p_nHandle, uint16_t)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (pRecord->m_nState == e_P2PFree) return false;
    pRecord->m_nKind = 1;
    pRecord->m_nState = e_P2POpened;
    return true;
}

bool SocketManagerSteam::IsOpen(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // A socket that is opened but not yet connected counts as not open.
    return pRecord->m_nState == e_P2PConnected;
}

bool SocketManagerSteam::ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (pRecord->m_nState != e_P2POpened) return true;
    uint64_t nId = 0;
    if (!ParseUserId(p_szAddress, &nId)) {
        LogPrint("SocketManagerSteam::ConnectText : \"%s\" is not a user id", p_szAddress ? p_szAddress : "");
        return false;
    }
    // Nothing is sent to the peer here. The id is only remembered, so success does not mean that
    // the user can be reached; a later failure arrives through OnConnectFail.
    pRecord->m_nRemote = nId;
    pRecord->m_bConnected = true;
    pRecord->m_nState = e_P2PConnected;
    return true;
}

bool SocketManagerSteam::SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort)
{
    return ConnectText(p_nHandle, p_szAddress, p_nPort);
}

bool SocketManagerSteam::Close(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    uint64_t nRemote = 0;
    bool bEndSession = false;
    {
        std::unique_lock<std::mutex> Lock(m_Mutex);
        if (pRecord->m_nState == e_P2POpened || pRecord->m_nState == e_P2PConnected) {
            bEndSession = pRecord->m_nState == e_P2PConnected;
            // The state has to change before the wait, because leaving e_P2PConnected is what ends
            // the wait in ReceivePackets. wait_for releases m_Mutex meanwhile, so readers can run
            // and lower m_nReaders.
            pRecord->m_nState = e_P2PAllocated;
            // A reader blocked in Receive wakes and finds the handle closed. It
            // is waited for only while it is inside Receive, and not for ever.
            m_Changed.notify_all();
            m_Changed.wait_for(Lock, std::chrono::milliseconds(kP2PCloseWaitMilliseconds),
                               [&] { return pRecord->m_nReaders == 0; });
            nRemote = pRecord->m_nRemote;
        }
        if (pRecord->m_nState != e_P2PFree) pRecord->m_nState = e_P2PAllocated;
        pRecord->m_nKind = 0;
        pRecord->m_bConnected = false;
        pRecord->m_bError = false;
        ClearQueue(*pRecord);
        m_Changed.notify_all();
    }
    // Called after the lock is released, using the copied user id, so a transport that reports
    // back from this call does not meet a held mutex. Only a socket that was connected ends a
    // session.
    if (bEndSession && m_pTransport) m_pTransport->CloseP2PSessionWithUser(nRemote);
    return true;
}

// Copies the remote id and channel under the lock, then calls the transport without it, so a slow
// send does not hold up readers or Poll. The result is the full length or 0, never a partial
// count, and a zero-length send returns 0 either way.
int32_t SocketManagerSteam::SendPacket(int32_t p_nHandle, const void* p_pData, int32_t p_nLength,
                                       int32_t p_nSendType)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nLength < 0 || !m_pTransport) return 0;
    uint64_t nRemote = 0;
    int32_t nChannel = 0;
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (pRecord->m_nState != e_P2PConnected) return 0;
        nRemote = pRecord->m_nRemote;
        nChannel = pRecord->m_nKind;
    }
    if (!m_pTransport->SendP2PPacket(nRemote, p_pData, static_cast<uint32_t>(p_nLength), p_nSendType, nChannel))
        return 0;
    return p_nLength;
}

int32_t SocketManagerSteam::Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength)
{
    return SendPacket(p_nHandle, p_pData, p_nLength, e_P2PSendReliable);
}

int32_t SocketManagerSteam::SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength)
{
    return SendPacket(p_nHandle, p_pData, p_nLength, e_P2PSendUnreliableNoDelay);
}

// Fills the buffer from as many queued packets as the kind allows. With packets of 100 and 50
// bytes and a 120-byte buffer, a stream returns 120 and leaves 30 for the next call, while a
// datagram socket returns 100 and then 50. A single 100-byte datagram read into 60 bytes returns
// 60, and the other 40 are gone. The result is -1 for a bad handle, a negative size or a socket
// that is not connected.
int32_t SocketManagerSteam::ReceivePackets(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nSize < 0) return -1;
    std::unique_lock<std::mutex> Lock(m_Mutex);
    pRecord->m_nReaders += 1;
    // There is no timeout: only data queued by Poll, or a change of state, ends this wait. A
    // thread that itself drives Poll would block here for good if nothing is queued, so it should
    // ask IsReadable first.
    m_Changed.wait(Lock, [&] { return pRecord->m_nState != e_P2PConnected || HasQueued(*pRecord); });
    pRecord->m_nReaders -= 1;
    if (pRecord->m_nState != e_P2PConnected) {
        // Close waits on the same condition variable for m_nReaders to reach 0. Without this
        // wake-up it would sleep until its time limit.
        m_Changed.notify_all();
        return -1;
    }
    uint8_t* pOut = static_cast<uint8_t*>(p_pBuffer);
    int32_t nCopied = 0;
    while (HasQueued(*pRecord) && nCopied < p_nSize) {
        const SPacketRef& rPacket = pRecord->m_aQueue[pRecord->m_nHead];
        const uint32_t nLeft = rPacket.m_nSize - pRecord->m_nReadPos;
        // Unreliable packets are never cut, except one larger than the whole buffer.
        if (pRecord->m_nKind == 1 && nCopied > 0 && nLeft > static_cast<uint32_t>(p_nSize - nCopied)) break;
        const uint32_t nCopy = nLeft < static_cast<uint32_t>(p_nSize - nCopied) ? nLeft : static_cast<uint32_t>(p_nSize - nCopied);
        std::memcpy(pOut + nCopied, m_aArea.data() + rPacket.m_nOffset + pRecord->m_nReadPos, nCopy);
        nCopied += static_cast<int32_t>(nCopy);
        pRecord->m_nReadPos += nCopy;
        // The packet was cut because the buffer is full. A stream keeps m_nHead and m_nReadPos, so
        // the next call goes on from the same byte.
        if (pRecord->m_nReadPos < rPacket.m_nSize) {
            if (pRecord->m_nKind == 1) {
                // The rest of a cut datagram is lost.
                pRecord->m_nHead += 1;
                pRecord->m_nReadPos = 0;
            }
            break;
        }
        pRecord->m_nHead += 1;
        pRecord->m_nReadPos = 0;
    }
    if (!HasQueued(*pRecord)) {
        ClearQueue(*pRecord);
        m_Changed.notify_all();   // consumed
    }
    return nCopied;
}

int32_t SocketManagerSteam::Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    return ReceivePackets(p_nHandle, p_pBuffer, p_nSize);
}

int32_t SocketManagerSteam::ReceiveFrom(int32_t p_nHandle, uint32_t*, uint16_t*, void* p_pBuffer, int32_t p_nSize)
{
    return ReceivePackets(p_nHandle, p_pBuffer, p_nSize);
}

int32_t SocketManagerSteam::ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    return ReceivePackets(p_nHandle, p_pBuffer, p_nSize);
}

int32_t SocketManagerSteam::IsReadable(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (!HasQueued(*pRecord)) return 0;
    return static_cast<int32_t>(pRecord->m_aQueue[pRecord->m_nHead].m_nSize);
}

bool SocketManagerSteam::IsWritable(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return pRecord->m_bConnected;
}

bool SocketManagerSteam::HasError(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return pRecord->m_bError;
}

int32_t SocketManagerSteam::GetMaxPacketSize(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return -1;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (pRecord->m_nKind == 0) return kP2PReliablePacketSize;
    if (pRecord->m_nKind == 1) return kP2PUnreliablePacketSize;
    return -1;
}

// Moves waiting packets from the transport to the records' queues. The transport is called with
// m_Mutex held, so it must not call the listener from inside these calls, as OnConnectFail locks
// the same mutex.
bool SocketManagerSteam::Poll()
{
    if (!IsReadEnabled() || !m_pTransport) return true;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The area is refilled only once every queue has been drained.
    for (const SRecord& rRecord : m_aRecords)
        if (rRecord.m_nState == e_P2PConnected && HasQueued(rRecord)) return true;
    // Queues hold offsets into the area, so leftovers of sockets no longer connected must go
    // before the area is overwritten from its start.
    for (SRecord& rRecord : m_aRecords) ClearQueue(rRecord);

    uint32_t nUsed = 0;
    uint32_t nCapacity = kP2PReceiveAreaSize;
    for (int32_t nChannel = 0; nChannel < 2; ++nChannel) {
        uint32_t nSize = 0;
        // A packet that does not fit in the remaining space is not read, so it stays with the
        // transport for a later Poll. nUsed and nCapacity always add up to the size of the area.
        while (m_pTransport->IsP2PPacketAvailable(&nSize, nChannel) && nSize + kP2PPacketHeaderSize <= nCapacity) {
            uint32_t nRead = 0;
            uint64_t nFrom = 0;
            if (!m_pTransport->ReadP2PPacket(m_aArea.data() + nUsed + kP2PPacketHeaderSize, nSize, &nRead, &nFrom,
                                             nChannel))
                break;
            SRecord* pTarget = nullptr;
            for (SRecord& rRecord : m_aRecords) {
                if (rRecord.m_nState == e_P2PConnected && rRecord.m_nRemote == nFrom && rRecord.m_nKind == nChannel) {
                    pTarget = &rRecord;
                    break;
                }
            }
            if (!pTarget) continue;   // nobody listens for that user on that channel: dropped
            // The offset points past the space left for a header. With a header size of H, packets
            // of 100 and 50 bytes are stored at offsets H and 100 + 2H. A dropped packet does not
            // advance nUsed, so the next one reuses its space.
            pTarget->m_aQueue.push_back({nUsed + kP2PPacketHeaderSize, nRead});
            nUsed += nRead + kP2PPacketHeaderSize;
            nCapacity -= nRead + kP2PPacketHeaderSize;
        }
    }
    // Wakes every reader, whichever socket it waits on; those with an empty queue go back to
    // sleep.
    m_Changed.notify_all();   // data available
    return true;
}

int32_t SocketManagerSteam::GetState(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return e_P2PFree;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return pRecord->m_nState;
}

uint64_t SocketManagerSteam::GetRemoteUser(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return pRecord->m_nRemote;
}

int32_t SocketManagerSteam::GetQueuedPackets(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Consumed entries stay in the vector until the queue is cleared, hence the subtraction: 3
    // entries with m_nHead at 1 give 2. A partly read packet still counts as one.
    return static_cast<int32_t>(pRecord->m_aQueue.size() - pRecord->m_nHead);
}

// Closes the stream socket connected to that user, if there is one; a datagram socket to the same
// user stays connected. The error is reported in either case.
void SocketManagerSteam::CEventManager::OnConnectFail(uint64_t p_nRemote, uint8_t p_nError)
{
    int32_t nHandle = -1;
    {
        std::lock_guard<std::mutex> Lock(m_rOwner.m_Mutex);
        for (int32_t i = 0; i < kSocketRecordCount; ++i) {
            const SRecord& rRecord = m_rOwner.m_aRecords[static_cast<size_t>(i)];
            if (rRecord.m_nState == e_P2PConnected && rRecord.m_nRemote == p_nRemote && rRecord.m_nKind == 0) {
                nHandle = i;
                break;
            }
        }
    }
    // Close locks m_Mutex, which is not recursive, so the search above runs in its own scope and
    // only the handle is carried out of it.
    if (nHandle >= 0) m_rOwner.Close(nHandle);
    g_pfnErrorReporter.load()("SocketManagerSteam::CEventManager::OnConnectFail",
                              kP2PConnectFailErrorBase + p_nError);
}

void SocketManagerSteam::CEventManager::OnSessionRequest(uint64_t)
{
    // Sessions are accepted, or not, by the lobby layer.
}

}  // namespace Network
