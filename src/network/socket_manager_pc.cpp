/*
 * Runs the sockets of the network layer over BSD sockets, in a fixed table whose index is the
 * handle. CreateSocket takes a free record, an Open call gives it a descriptor, and connecting,
 * accepting, listening or setting a remote makes it ready for traffic. Poll refreshes the flags
 * that IsReadable, IsWritable and HasError report, so those are as old as the last Poll. Sends and
 * receives hold no lock; Close therefore shuts a descriptor down and sets it aside instead of
 * closing it, which keeps its number from being reused under a thread still inside a call.
 */
#include "network/socket_manager_pc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/log.h"

namespace Network {

namespace {

// Changes O_NONBLOCK alone and writes the other flags back as read. If they can't be read, the
// mode stays as it was.
void SetBlocking(int32_t p_nSocket, bool p_bBlocking)
{
    const int nFlags = fcntl(p_nSocket, F_GETFL, 0);
    if (nFlags < 0) return;
    fcntl(p_nSocket, F_SETFL, p_bBlocking ? (nFlags & ~O_NONBLOCK) : (nFlags | O_NONBLOCK));
}

// inet_addr of a dotted address; false for text that is not one.
bool ParseAddress(const char* p_szText, uint32_t* p_pAddress)
{
    if (!p_szText) return false;
    in_addr Address{};
    // inet_pton takes only the full four-part decimal form, so host names fail and no lookup is
    // made. The output is not written on failure, which SetRemoteText depends on.
    if (inet_pton(AF_INET, p_szText, &Address) != 1) return false;
    *p_pAddress = ntohl(Address.s_addr);
    return true;
}

// Takes address and port in host order and stores them in network order; the getters turn them
// back. Address 0 is the wildcard when binding.
sockaddr_in MakeAddress(uint32_t p_nAddress, uint16_t p_nPort)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(p_nAddress);
    Address.sin_port = htons(p_nPort);
    return Address;
}

// A connected stream fails when its peer stops answering, instead of waiting for ever.
void SetDeadPeerDetection(int32_t p_nSocket)
{
    // Keepalive covers an idle link: after 5 seconds of silence it probes once a second, up to 5
    // times, so by these values alone a dead peer is noticed after about 5 + 5 * 1 = 10 seconds.
    int nOn = 1;
    int nIdle = 5;
    int nInterval = 1;
    int nCount = 5;
    unsigned int nUserTimeout = kDeadPeerMilliseconds;
    setsockopt(p_nSocket, SOL_SOCKET, SO_KEEPALIVE, &nOn, sizeof(nOn));
    setsockopt(p_nSocket, IPPROTO_TCP, TCP_KEEPIDLE, &nIdle, sizeof(nIdle));
    setsockopt(p_nSocket, IPPROTO_TCP, TCP_KEEPINTVL, &nInterval, sizeof(nInterval));
    setsockopt(p_nSocket, IPPROTO_TCP, TCP_KEEPCNT, &nCount, sizeof(nCount));
    // Keepalive doesn't probe while sent data waits for an acknowledgement; this limit covers that
    // case. On Linux it also takes over the decision of when unanswered probes end the connection.
    setsockopt(p_nSocket, IPPROTO_TCP, TCP_USER_TIMEOUT, &nUserTimeout, sizeof(nUserTimeout));
}

// Uses the steady clock, so a change of the system time can't stretch or cut short the deadlines
// built on it.
int64_t NowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SocketManagerPC& GetSocketManagerPC()
{
    static SocketManagerPC s_Manager;
    return s_Manager;
}

SocketManagerPC::SocketManagerPC()
{
    for (SRecord& rRecord : m_aRecords) ResetRecord(rRecord);
}

SocketManagerPC::~SocketManagerPC()
{
    // Two steps, because RetireSocket only moves the current descriptor into the retired slot and
    // CloseRetired then closes it.
    for (SRecord& rRecord : m_aRecords) {
        RetireSocket(rRecord);
        CloseRetired(rRecord);
    }
}

// Checks the range only: -1 and 64 give null, but a free record is returned like the others.
// Callers that need a claimed record must test its state.
SocketManagerPC::SRecord* SocketManagerPC::Get(int32_t p_nHandle)
{
    if (p_nHandle < 0 || p_nHandle >= kSocketRecordCount) return nullptr;
    return &m_aRecords[static_cast<size_t>(p_nHandle)];
}

// Leaves the state, the owner, the addresses and the retired descriptor alone. An open descriptor
// must be retired first, because overwriting m_nSocket here would lose its number and leak it.
void SocketManagerPC::ResetRecord(SRecord& p_rRecord)
{
    p_rRecord.m_nKind = e_SocketKindNone;
    p_rRecord.m_nSocket = -1;
    p_rRecord.m_bReadable = false;
    p_rRecord.m_bWritable = false;
    p_rRecord.m_bError = false;
}

// Moves the record's descriptor aside; the one retired before is closed.
void SocketManagerPC::RetireSocket(SRecord& p_rRecord)
{
    std::lock_guard<std::mutex> Lock(m_RetireMutex);
    // The exchange hands the descriptor to one caller only, so two threads retiring the same
    // record can't both store it.
    const int32_t nSocket = p_rRecord.m_nSocket.exchange(-1);
    // With nothing to retire, the descriptor set aside earlier stays where it is.
    if (nSocket < 0) return;
    // With 5 in the slot and 7 current, 5 is closed and 7 takes its place, so a record holds at
    // most one retired descriptor.
    if (p_rRecord.m_nRetiredSocket >= 0) ::close(p_rRecord.m_nRetiredSocket);
    p_rRecord.m_nRetiredSocket = nSocket;
}

// Call this only when no thread can still be using the retired descriptor, since the system may
// hand out its number again at once.
void SocketManagerPC::CloseRetired(SRecord& p_rRecord)
{
    std::lock_guard<std::mutex> Lock(m_RetireMutex);
    if (p_rRecord.m_nRetiredSocket >= 0) ::close(p_rRecord.m_nRetiredSocket);
    p_rRecord.m_nRetiredSocket = -1;
}

bool SocketManagerPC::Init()
{
    // A send to a closed stream reports an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    m_nLastError = 0;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (SRecord& rRecord : m_aRecords) {
        // Records already claimed keep their descriptor and state, so sockets created before Init
        // survive it.
        if (rRecord.m_nState != e_SocketFree) continue;
        ResetRecord(rRecord);
    }
    return true;
}

// Closes nothing: open sockets stay until they are closed or destroyed, or until the manager's
// destructor runs.
void SocketManagerPC::Shutdown() {}

// Gives out the lowest free index: with 0, 1 and 3 taken the result is 2. The lock keeps two
// threads from claiming one record. The allocated state means the handle is owned but not open.
int32_t SocketManagerPC::CreateSocket(ISocket* p_pOwner)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (int32_t i = 0; i < kSocketRecordCount; ++i) {
        SRecord& rRecord = m_aRecords[static_cast<size_t>(i)];
        if (rRecord.m_nState != e_SocketFree) continue;
        rRecord.m_pOwner = p_pOwner;
        rRecord.m_nState = e_SocketAllocated;
        return i;
    }
    LogPrint("SocketManagerPC::CreateSocket : all %d sockets are in use", kSocketRecordCount);
    return kInvalidSocketHandle;
}

void SocketManagerPC::DestroySocket(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    if (pRecord->m_nState != e_SocketFree && pRecord->m_nState != e_SocketAllocated) {
        // Wakes a thread blocked on the descriptor before it is closed below.
        shutdown(pRecord->m_nSocket, SHUT_RDWR);
    }
    RetireSocket(*pRecord);
    // Closes at once, where Close would keep the descriptor aside, so the owner must have stopped
    // its threads before destroying the socket.
    CloseRetired(*pRecord);
    ResetRecord(*pRecord);
    pRecord->m_pOwner = nullptr;
    // From here CreateSocket may give the same index to another socket, so an old copy of the
    // handle must not be used again.
    pRecord->m_nState = e_SocketFree;
}

// Gives the record a fresh descriptor and clears what the previous one left behind. It neither
// binds nor changes the state; both are up to the caller.
bool SocketManagerPC::CreateOsSocket(SRecord& p_rRecord, int32_t p_nKind, uint16_t p_nPort)
{
    // Reopening a record: its old socket is no longer in use by anyone.
    RetireSocket(p_rRecord);
    CloseRetired(p_rRecord);

    const int32_t nSocket = ::socket(AF_INET, p_nKind == e_SocketKindStream ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (nSocket < 0) {
        m_nLastError = errno;
        LogPrint("SocketManagerPC : socket failed (%d)", errno);
        return false;
    }
    p_rRecord.m_nKind = p_nKind;
    // Datagram sockets do not share ports: on Linux two sockets bound to one
    // port would split the datagrams between them.
    if (p_nKind == e_SocketKindStream) {
        // Lets a listener bind its port again while connections from an earlier run still linger
        // in TIME_WAIT.
        int nOn = 1;
        setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    }
    socklen_t nLength = sizeof(int32_t);
    getsockopt(nSocket, SOL_SOCKET, SO_SNDBUF, &p_rRecord.m_nSendBufferSize, &nLength);
    // getsockopt overwrites the length with the size it returned, so it is set again before the
    // second call.
    nLength = sizeof(int32_t);
    getsockopt(nSocket, SOL_SOCKET, SO_RCVBUF, &p_rRecord.m_nReceiveBufferSize, &nLength);
    // 0 stands for no limit: a stream has no message boundaries, while a datagram must fit in one
    // send.
    p_rRecord.m_nMaxMessageSize = p_nKind == e_SocketKindStream ? 0 : kDatagramMaxPacketSize;
    // Only recorded here; BindRecord is what applies it to the socket.
    p_rRecord.m_Local = MakeAddress(m_nBindAddress, p_nPort);
    p_rRecord.m_Remote = sockaddr_in{};
    p_rRecord.m_bReadable = false;
    p_rRecord.m_bWritable = false;
    p_rRecord.m_bError = false;
    // Set after the other fields, so a thread that sees the new descriptor finds the record
    // already filled in.
    p_rRecord.m_nSocket = nSocket;
    return true;
}

// Port 0 lets the system pick a free port. m_Local still holds 0 then, and GetLocalPort tells the
// real one.
bool SocketManagerPC::BindRecord(SRecord& p_rRecord)
{
    if (::bind(p_rRecord.m_nSocket, reinterpret_cast<const sockaddr*>(&p_rRecord.m_Local), sizeof(p_rRecord.m_Local)) != 0) {
        m_nLastError = errno;
        LogPrint("SocketManagerPC : bind to port %u failed (%d)", ntohs(p_rRecord.m_Local.sin_port), errno);
        return false;
    }
    return true;
}

// The port is not bound yet. Listen binds it; a socket that connects instead gets a local port
// from the system. Opening a record that is already open replaces its socket.
bool SocketManagerPC::OpenStream(int32_t p_nHandle, uint16_t p_nPort)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || pRecord->m_nState == e_SocketFree) return false;
    if (!CreateOsSocket(*pRecord, e_SocketKindStream, p_nPort)) return false;
    pRecord->m_nState = e_SocketCreated;
    return true;
}

bool SocketManagerPC::OpenDatagram(int32_t p_nHandle, uint16_t p_nPort)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || pRecord->m_nState == e_SocketFree) return false;
    if (!CreateOsSocket(*pRecord, e_SocketKindDatagram, p_nPort)) return false;
    BindRecord(*pRecord);   // a failure is kept in the last error
    // Bound, but without a remote address. Poll passes over records in this state, so readiness
    // shows only once SetRemoteIp or ConnectIp has made the record active.
    pRecord->m_nState = e_SocketCreated;
    return true;
}

bool SocketManagerPC::OpenStreamLike(int32_t p_nSource, int32_t p_nHandle, uint16_t p_nPort)
{
    SRecord* pSource = Get(p_nSource);
    SRecord* pRecord = Get(p_nHandle);
    if (!pSource || !pRecord || pRecord->m_nState == e_SocketFree) return false;
    // Copied before CreateOsSocket, which overwrites both addresses of the record; source and
    // target may be the same handle.
    const sockaddr_in Local = pSource->m_Local;
    const sockaddr_in Remote = pSource->m_Remote;
    if (!CreateOsSocket(*pRecord, e_SocketKindStream, p_nPort)) return false;
    pRecord->m_Local = Local;
    // The copied addresses bring the source's ports with them, so both are replaced by p_nPort.
    // The socket still has to be connected or set listening.
    pRecord->m_Local.sin_port = htons(p_nPort);
    pRecord->m_Remote = Remote;
    pRecord->m_Remote.sin_port = htons(p_nPort);
    pRecord->m_nState = e_SocketCreated;
    return true;
}

bool SocketManagerPC::OpenDatagramLike(int32_t p_nSource, int32_t p_nHandle, uint16_t p_nLocalPort,
                                       uint16_t p_nRemotePort)
{
    SRecord* pSource = Get(p_nSource);
    SRecord* pRecord = Get(p_nHandle);
    if (!pSource || !pRecord || pRecord->m_nState == e_SocketFree) return false;
    const sockaddr_in Local = pSource->m_Local;
    const sockaddr_in Remote = pSource->m_Remote;
    if (!CreateOsSocket(*pRecord, e_SocketKindDatagram, p_nLocalPort)) return false;
    // Equal ports move the local one up by one: 5000 and 5000 bind local port 5001 and send to
    // 5000. Different ports are used as given.
    const uint16_t nLocalPort = p_nLocalPort == p_nRemotePort ? static_cast<uint16_t>(p_nLocalPort + 1) : p_nLocalPort;
    pRecord->m_Local = Local;
    pRecord->m_Local.sin_port = htons(nLocalPort);
    pRecord->m_Remote = Remote;
    pRecord->m_Remote.sin_port = htons(p_nRemotePort);
    // Done after the addresses are replaced, so the bind uses the source's local address with the
    // adjusted port.
    BindRecord(*pRecord);
    // Active straight away, because the remote address is already known and SendDatagram needs
    // nothing more.
    pRecord->m_nState = e_SocketActive;
    return true;
}

bool SocketManagerPC::IsOpen(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    // Read once, so both comparisons judge the same state even while another thread closes the
    // socket.
    const int32_t nState = pRecord->m_nState;
    return nState != e_SocketFree && nState != e_SocketAllocated;
}

// Ends the connection in order: announce the end, drain what a stream peer still sends, wake
// blocked threads, then set the descriptor aside. The handle stays claimed and can be opened
// again. Closing a handle that isn't open still returns true.
bool SocketManagerPC::Close(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    // Lets one thread at a time close the record; a second one waits, then finds it allocated and
    // skips the shutdown.
    std::lock_guard<std::mutex> CloseLock(pRecord->m_CloseMutex);
    const int32_t nState = pRecord->m_nState.load();
    if (nState != e_SocketFree && nState != e_SocketAllocated) {
        pRecord->m_nState = e_SocketAllocated;   // threads inside a call see the socket closed
        const int32_t nSocket = pRecord->m_nSocket;
        if (nSocket >= 0) {
            // Tells a stream peer that no more data will come, while data already queued still
            // goes out and the reading side stays open.
            shutdown(nSocket, SHUT_WR);
            // Unread data at close makes TCP send a reset, which can cost the peer data it hasn't
            // read yet. Datagram and listening sockets have no such stream to drain.
            if (pRecord->m_nKind == e_SocketKindStream && nState == e_SocketActive) {
                // Drain what the peer still sends, without waiting on a peer
                // that never closes.
                char aScratch[1024];
                const int64_t nDeadline = NowMilliseconds() + kCloseDrainMilliseconds;
                for (;;) {
                    // The deadline covers the whole drain and each pass waits only for what is
                    // left of it, so a peer that keeps sending small pieces can't prolong the
                    // close.
                    const int64_t nLeft = nDeadline - NowMilliseconds();
                    if (nLeft <= 0) break;
                    pollfd Poll{nSocket, POLLIN, 0};
                    const int nReady = ::poll(&Poll, 1, static_cast<int>(nLeft));
                    if (nReady < 0 && errno == EINTR) continue;
                    if (nReady <= 0) break;
                    // Another thread may take the data between the poll and this read.
                    // MSG_DONTWAIT then yields EAGAIN and another pass instead of blocking beyond
                    // the deadline.
                    const ssize_t nRead = ::recv(nSocket, aScratch, sizeof(aScratch), MSG_DONTWAIT);
                    if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                    // 0 means the peer has closed its side as well, so nothing more can arrive.
                    if (nRead <= 0) break;
                }
            }
            // Wakes a thread blocked in a receive on this socket.
            shutdown(nSocket, SHUT_RDWR);
        }
    }
    if (nState != e_SocketFree) {
        // Retired but not closed: a thread still inside a call keeps a valid descriptor number
        // until the record is reopened, retired again or destroyed.
        RetireSocket(*pRecord);
        ResetRecord(*pRecord);
        pRecord->m_nState = e_SocketAllocated;
    }
    return true;
}

// Connects the descriptor without touching the record's state; ConnectIp makes it active on
// success. On failure the reason is in m_nLastError.
bool SocketManagerPC::ConnectRecord(SRecord& p_rRecord, uint32_t p_nAddress, uint16_t p_nPort)
{
    p_rRecord.m_Remote = MakeAddress(p_nAddress, p_nPort);
    const int32_t nSocket = p_rRecord.m_nSocket;
    if (p_rRecord.m_nKind == e_SocketKindDatagram) {
        // For a datagram socket this only sets the default peer, so there is no handshake to wait
        // for.
        if (::connect(nSocket, reinterpret_cast<const sockaddr*>(&p_rRecord.m_Remote), sizeof(p_rRecord.m_Remote)) != 0) {
            m_nLastError = errno;
            return false;
        }
        return true;
    }
    // Stream: a bounded connect, then back to blocking mode.
    SetBlocking(nSocket, false);
    // In non-blocking mode a connect usually reports EINPROGRESS and carries on in the background.
    // A result of 0 or another error is final and skips the wait.
    int nResult = ::connect(nSocket, reinterpret_cast<const sockaddr*>(&p_rRecord.m_Remote), sizeof(p_rRecord.m_Remote));
    if (nResult != 0 && errno == EINPROGRESS) {
        const int64_t nDeadline = NowMilliseconds() + kConnectTimeoutMilliseconds;
        for (;;) {
            const int64_t nLeft = nDeadline - NowMilliseconds();
            if (nLeft <= 0) {
                // The failure branch below stores errno, so a timeout has to be put there by hand;
                // running out of time sets none.
                errno = ETIMEDOUT;
                break;
            }
            pollfd Poll{nSocket, POLLOUT, 0};
            const int nReady = ::poll(&Poll, 1, static_cast<int>(nLeft));
            if (nReady < 0 && errno == EINTR) continue;
            if (nReady <= 0) {
                if (nReady == 0) errno = ETIMEDOUT;
                break;
            }
            int nError = 0;
            socklen_t nLength = sizeof(nError);
            // POLLOUT means that the attempt has ended, not that it worked. SO_ERROR holds the
            // outcome, with 0 for success.
            getsockopt(nSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength);
            if (nError == 0) nResult = 0;
            errno = nError;
            break;
        }
    }
    if (nResult != 0) {
        m_nLastError = errno;
        return false;
    }
    // Receive and Send count on a blocking descriptor; left non-blocking, they would take a moment
    // without data or buffer space for a failure.
    SetBlocking(nSocket, true);
    SetDeadPeerDetection(nSocket);
    return true;
}

bool SocketManagerPC::ConnectIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    // Only a freshly opened record connects. A repeated call on an active one does nothing and
    // reports success.
    if (pRecord->m_nState != e_SocketCreated) return true;
    if (!ConnectRecord(*pRecord, p_nAddress, p_nPort)) return false;
    pRecord->m_nState = e_SocketActive;
    return true;
}

bool SocketManagerPC::ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    // Tested before the text is parsed, so a repeated call on an active socket succeeds whatever
    // the text says.
    if (pRecord->m_nState != e_SocketCreated) return true;
    uint32_t nAddress = 0;
    if (!ParseAddress(p_szAddress, &nAddress)) {
        // inet_pton sets no errno for malformed text, so the reason is supplied here.
        m_nLastError = EINVAL;
        return false;
    }
    return ConnectIp(p_nHandle, nAddress, p_nPort);
}

// Makes no system call: the address is stored for SendDatagram and the record becomes active. Only
// the first call after an open counts, because later ones no longer find the created state.
bool SocketManagerPC::SetRemoteIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return true;
    if (pRecord->m_nState == e_SocketCreated) {
        pRecord->m_Remote = MakeAddress(p_nAddress, p_nPort);
        pRecord->m_nState = e_SocketActive;
    }
    return true;
}

bool SocketManagerPC::SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort)
{
    // Stays in place when the text can't be parsed, as ParseAddress then writes nothing.
    uint32_t nAddress = INADDR_NONE;
    ParseAddress(p_szAddress, &nAddress);
    return SetRemoteIp(p_nHandle, nAddress, p_nPort);
}

bool SocketManagerPC::Listen(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || pRecord->m_nSocket < 0) return false;
    // Makes Accept return at once when no connection is waiting, instead of blocking the caller.
    SetBlocking(pRecord->m_nSocket, false);
    // A stream's local port is claimed here, not in OpenStream.
    BindRecord(*pRecord);
    if (::listen(pRecord->m_nSocket, SOMAXCONN) != 0) m_nLastError = errno;
    pRecord->m_nState = e_SocketListening;
    return true;
}

// Takes a connection first and replaces the target's old socket only after that succeeds, so a
// failed call leaves p_nHandle's record as it was.
bool SocketManagerPC::Accept(int32_t p_nListener, int32_t p_nHandle)
{
    SRecord* pListener = Get(p_nListener);
    SRecord* pRecord = Get(p_nHandle);
    if (!pListener || !pRecord || pRecord->m_nState == e_SocketFree || pListener->m_nSocket < 0) return false;
    sockaddr_in Peer{};
    socklen_t nLength = sizeof(Peer);
    int32_t nSocket;
    do {
        nSocket = ::accept(pListener->m_nSocket, reinterpret_cast<sockaddr*>(&Peer), &nLength);
    } while (nSocket < 0 && errno == EINTR);
    // Also reached when no connection is pending, because the listener doesn't block; false is
    // then the normal answer, with EAGAIN as the last error.
    if (nSocket < 0) {
        m_nLastError = errno;
        return false;
    }
    RetireSocket(*pRecord);
    CloseRetired(*pRecord);
    // Set explicitly, so the new socket blocks whatever mode it got from the listener.
    SetBlocking(nSocket, true);
    SetDeadPeerDetection(nSocket);
    pRecord->m_nKind = e_SocketKindStream;
    pRecord->m_Local = pListener->m_Local;
    pRecord->m_Remote = Peer;
    pRecord->m_nMaxMessageSize = 0;
    // Stored before the state turns active, because Poll reads the state first and then expects a
    // valid descriptor.
    pRecord->m_nSocket = nSocket;
    pRecord->m_nState = e_SocketActive;
    return true;
}

int32_t SocketManagerPC::Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nSize < 0) return -1;
    // Copied once, so a Close on another thread can't change the number halfway. That Close shuts
    // the socket down, which ends the blocked recv.
    const int32_t nSocket = pRecord->m_nSocket;
    if (nSocket < 0) return -1;
    for (;;) {
        const ssize_t nRead = ::recv(nSocket, p_pBuffer, static_cast<size_t>(p_nSize), 0);
        if (nRead < 0 && errno == EINTR) continue;
        // Returns what has arrived, which may be less than p_nSize, so a caller that needs a full
        // block must loop. 0 is the end of the stream.
        return static_cast<int32_t>(nRead);
    }
}

int32_t SocketManagerPC::Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nLength < 0) return -1;
    const int32_t nSocket = pRecord->m_nSocket;
    if (nSocket < 0) return -1;
    // A stream send goes out whole or fails: a partial send would cut a batch.
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pData);
    int32_t nSent = 0;
    while (nSent < p_nLength) {
        // Asks for the rest until nothing is left: if 600 of 1000 bytes are accepted, the next
        // call sends 400 from offset 600. A result other than -1 is therefore the full length.
        const ssize_t nResult = ::send(nSocket, pBytes + nSent, static_cast<size_t>(p_nLength - nSent), MSG_NOSIGNAL);
        if (nResult < 0 && errno == EINTR) continue;
        // Part of the data may already be out and the caller can't learn how much, so the stream
        // can't be resumed after this.
        if (nResult <= 0) return -1;
        nSent += static_cast<int32_t>(nResult);
    }
    return nSent;
}

// Waits for one datagram and reports its sender in host order. A datagram larger than the buffer
// is cut and its remainder is lost, so the buffer must hold the largest one expected.
int32_t SocketManagerPC::ReceiveFrom(int32_t p_nHandle, uint32_t* p_pAddress, uint16_t* p_pPort, void* p_pBuffer,
                                     int32_t p_nSize)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nSize < 0) return -1;
    const int32_t nSocket = pRecord->m_nSocket;
    if (nSocket < 0) return -1;
    for (;;) {
        sockaddr_in From{};
        // Reset on each pass, since recvfrom replaces it with the length it stored.
        socklen_t nLength = sizeof(From);
        const ssize_t nRead =
            ::recvfrom(nSocket, p_pBuffer, static_cast<size_t>(p_nSize), 0, reinterpret_cast<sockaddr*>(&From), &nLength);
        if (nRead < 0) {
            // A refused earlier datagram, or an interrupted call: not the end.
            if (errno == ECONNREFUSED) {
                // Gives up the processor first, so a run of refusals doesn't spin without a break.
                sched_yield();
                continue;
            }
            if (errno == EINTR) continue;
            return -1;
        }
        // An empty datagram is skipped; 0 means the end only once the socket is closed.
        if (nRead == 0 && IsOpen(p_nHandle)) continue;
        // Either output may be null; ReceiveDatagram passes null for both.
        if (p_pAddress) *p_pAddress = ntohl(From.sin_addr.s_addr);
        if (p_pPort) *p_pPort = ntohs(From.sin_port);
        return static_cast<int32_t>(nRead);
    }
}

int32_t SocketManagerPC::ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    return ReceiveFrom(p_nHandle, nullptr, nullptr, p_pBuffer, p_nSize);
}

// Uses the given destination and leaves the stored remote alone. A datagram goes out in one piece,
// so there is no loop for the remainder as in Send.
int32_t SocketManagerPC::SendToIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort, const void* p_pData,
                                  int32_t p_nLength)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nLength < 0) return -1;
    const int32_t nSocket = pRecord->m_nSocket;
    if (nSocket < 0) return -1;
    const sockaddr_in To = MakeAddress(p_nAddress, p_nPort);
    for (;;) {
        const ssize_t nSent = ::sendto(nSocket, p_pData, static_cast<size_t>(p_nLength), MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&To), sizeof(To));
        if (nSent < 0 && errno == EINTR) continue;
        return static_cast<int32_t>(nSent);
    }
}

int32_t SocketManagerPC::SendToText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort, const void* p_pData,
                                    int32_t p_nLength)
{
    uint32_t nAddress = 0;
    if (!ParseAddress(p_szAddress, &nAddress)) return -1;
    return SendToIp(p_nHandle, nAddress, p_nPort, p_pData, p_nLength);
}

// Sends to m_Remote, so SetRemoteIp, ConnectIp or OpenDatagramLike must have filled it first.
int32_t SocketManagerPC::SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || p_nLength < 0) return -1;
    const int32_t nSocket = pRecord->m_nSocket;
    if (nSocket < 0) return -1;
    const sockaddr_in To = pRecord->m_Remote;
    for (;;) {
        const ssize_t nSent = ::sendto(nSocket, p_pData, static_cast<size_t>(p_nLength), MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&To), sizeof(To));
        if (nSent < 0 && errno == EINTR) continue;
        // The peer's port refused an earlier datagram: the datagram is lost, not the link.
        if (nSent < 0 && errno == ECONNREFUSED) return p_nLength;
        return static_cast<int32_t>(nSent);
    }
}

// Takes a snapshot with a zero timeout, so it never waits. It has to run regularly, since nothing
// else turns the readiness flags on.
bool SocketManagerPC::Poll()
{
    std::array<pollfd, kSocketRecordCount> aPoll{};
    std::array<int32_t, kSocketRecordCount> aIndex{};
    nfds_t nCount = 0;
    for (int32_t i = 0; i < kSocketRecordCount; ++i) {
        SRecord& rRecord = m_aRecords[static_cast<size_t>(i)];
        const int32_t nState = rRecord.m_nState;
        // Cleared before the state test, so a record that is closed or not yet active doesn't keep
        // old flags.
        rRecord.m_bReadable = false;
        rRecord.m_bWritable = false;
        rRecord.m_bError = false;
        if (nState != e_SocketActive && nState != e_SocketListening) continue;
        const int32_t nSocket = rRecord.m_nSocket;
        if (nSocket < 0) continue;
        aPoll[nCount] = pollfd{nSocket, POLLIN | POLLOUT, 0};
        // The poll list has no gaps, so this maps its entries back to records: with 0, 3 and 5 in
        // use, entry 1 belongs to record 3.
        aIndex[nCount] = i;
        ++nCount;
    }
    if (nCount == 0) return true;
    // On no events or an error the flags simply stay cleared until the next call.
    if (::poll(aPoll.data(), nCount, 0) <= 0) return true;
    for (nfds_t n = 0; n < nCount; ++n) {
        SRecord& rRecord = m_aRecords[static_cast<size_t>(aIndex[n])];
        // A hang-up counts as readable, so the owner calls Receive and finds the end of the
        // connection. On a listening socket readable means that a connection is waiting.
        rRecord.m_bReadable = (aPoll[n].revents & (POLLIN | POLLHUP)) != 0;
        rRecord.m_bWritable = (aPoll[n].revents & POLLOUT) != 0;
        rRecord.m_bError = (aPoll[n].revents & (POLLERR | POLLNVAL)) != 0;
    }
    return true;
}

int32_t SocketManagerPC::IsReadable(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    return pRecord && pRecord->m_bReadable ? 1 : 0;
}

bool SocketManagerPC::IsWritable(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    return pRecord && pRecord->m_bWritable;
}

bool SocketManagerPC::HasError(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    return pRecord && pRecord->m_bError;
}

// 0 means no limit for a stream, and is also the answer for a handle out of range.
int32_t SocketManagerPC::GetMaxPacketSize(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    return pRecord ? pRecord->m_nMaxMessageSize : 0;
}

// Works from the recorded remote address, not from the system's view of the connection, so it also
// serves datagram sockets. Either output is skipped when its buffer is null or its size is 0.
bool SocketManagerPC::GetPeerName(int32_t p_nHandle, char* p_szHost, int32_t p_nHostSize, char* p_szAddress,
                                  int32_t p_nAddressLength)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    const sockaddr_in Remote = pRecord->m_Remote;
    if (p_szHost && p_nHostSize > 0) {
        // May block on a name lookup. When the address has no name, the numeric text is written
        // instead.
        const int nResult = getnameinfo(reinterpret_cast<const sockaddr*>(&Remote), sizeof(Remote), p_szHost,
                                        static_cast<socklen_t>(p_nHostSize), nullptr, 0, 0);
        if (nResult != 0) {
            // This is a getnameinfo code, not an errno value. The address text below is still
            // filled in.
            m_nLastError = nResult;
            p_szHost[0] = '\0';
        }
    }
    if (p_szAddress && p_nAddressLength > 0) {
        char szText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &Remote.sin_addr, szText, sizeof(szText));
        std::strncpy(p_szAddress, szText, static_cast<size_t>(p_nAddressLength));
        // strncpy adds no terminator when the text fills the buffer: with a size of 8, seven
        // characters remain and the eighth becomes the zero.
        p_szAddress[p_nAddressLength - 1] = '\0';
    }
    return true;
}

bool SocketManagerPC::GetHostName(char* p_szBuffer, int32_t p_nSize)
{
    if (!p_szBuffer || p_nSize <= 0) return false;
    if (gethostname(p_szBuffer, static_cast<size_t>(p_nSize)) != 0) {
        m_nLastError = errno;
        return false;
    }
    // A name that was cut to fit may come back without a terminator.
    p_szBuffer[p_nSize - 1] = '\0';
    return true;
}

int32_t SocketManagerPC::GetLocalAddresses(char (*p_aszAddresses)[NETWORK_ADDRESS_TEXT_SIZE], int32_t p_nCount)
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        m_nLastError = errno;
        return 0;
    }
    int32_t nFound = 0;
    for (ifaddrs* p = pList; p; p = p->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be tested before its
        // family is read.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        if (p_aszAddresses && nFound < p_nCount) {
            const sockaddr_in* pAddress = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            inet_ntop(AF_INET, &pAddress->sin_addr, p_aszAddresses[nFound], NETWORK_ADDRESS_TEXT_SIZE);
        }
        // Counts beyond the room given: with 3 addresses and room for 2, two are copied and 3 is
        // returned. A null array just counts.
        ++nFound;
    }
    freeifaddrs(pList);
    return nFound;
}

void SocketManagerPC::GetErrorText(int32_t p_nError, char* p_szBuffer, size_t p_nSize)
{
    if (!p_szBuffer || p_nSize == 0) return;
    char szWork[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* pszText = strerror_r(p_nError, szWork, sizeof(szWork));
    // Copies from the returned pointer and not from szWork, which may have been left empty.
    std::strncpy(p_szBuffer, pszText ? pszText : "", p_nSize);
    p_szBuffer[p_nSize - 1] = '\0';
}

// Asks the system, so it gives the port really in use even when the socket was opened with port 0.
uint16_t SocketManagerPC::GetLocalPort(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || pRecord->m_nSocket < 0) return 0;
    sockaddr_in Local{};
    socklen_t nLength = sizeof(Local);
    if (getsockname(pRecord->m_nSocket, reinterpret_cast<sockaddr*>(&Local), &nLength) != 0) return 0;
    return ntohs(Local.sin_port);
}

// Reads the limit back from the socket, in milliseconds. SetDeadPeerDetection sets it on
// connecting or accepting; datagram sockets and failures give 0.
int32_t SocketManagerPC::GetDeadPeerTimeout(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || pRecord->m_nSocket < 0 || pRecord->m_nKind != e_SocketKindStream) return 0;
    unsigned int nTimeout = 0;
    socklen_t nLength = sizeof(nTimeout);
    if (getsockopt(pRecord->m_nSocket, IPPROTO_TCP, TCP_USER_TIMEOUT, &nTimeout, &nLength) != 0) return 0;
    return static_cast<int32_t>(nTimeout);
}

// Polls the descriptor directly and leaves the flags of Poll unchanged. A negative time waits
// without limit, and an interrupted wait returns false early.
bool SocketManagerPC::WaitReadable(int32_t p_nHandle, int32_t p_nMilliseconds)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord || pRecord->m_nSocket < 0) return false;
    pollfd Poll{pRecord->m_nSocket, POLLIN, 0};
    return ::poll(&Poll, 1, p_nMilliseconds) > 0 && (Poll.revents & POLLIN) != 0;
}

int32_t SocketManagerPC::GetState(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    // A handle out of range reads as free, so callers need no separate check.
    return pRecord ? pRecord->m_nState.load() : e_SocketFree;
}

int32_t SocketManagerPC::GetKind(int32_t p_nHandle)
{
    SRecord* pRecord = Get(p_nHandle);
    return pRecord ? pRecord->m_nKind : e_SocketKindNone;
}

// Reports the recorded remote in host order, whether or not the socket is connected; either output
// may be null.
bool SocketManagerPC::GetRemote(int32_t p_nHandle, uint32_t* p_pAddress, uint16_t* p_pPort)
{
    SRecord* pRecord = Get(p_nHandle);
    if (!pRecord) return false;
    if (p_pAddress) *p_pAddress = ntohl(pRecord->m_Remote.sin_addr.s_addr);
    if (p_pPort) *p_pPort = ntohs(pRecord->m_Remote.sin_port);
    return true;
}

}  // namespace Network
