/*
 * Relays UDP datagrams between a client and a target port on loopback, and can drop, corrupt,
 * reorder, duplicate or rewrite them on the way. Start opens one socket for each side and must
 * come before any pumping. Pump drains both sockets and hands each datagram to Forward, which
 * applies the faults and sends through SendOne; StartThread repeats this in the background. The
 * settings, counters and held datagrams are shared with that thread and guarded by m_Lock.
 */
#include "support/udp_relay.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kDatagramsPerPump = 512;
// Larger than any UDP payload over IPv4 (65507 bytes), so a datagram is never cut short.
constexpr size_t kDatagramMax = 65536;

int OpenLoopbackSocket(uint16_t& p_rPort)
{
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (nSocket < 0) return -1;
    sockaddr_in sAddress{};
    sAddress.sin_family = AF_INET;
    sAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(sAddress);
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back.
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&sAddress), sizeof(sAddress)) != 0 ||
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&sAddress), &nLength) != 0) {
        ::close(nSocket);
        return -1;
    }
    p_rPort = ntohs(sAddress.sin_port);
    return nSocket;
}
}  // namespace

CUdpRelay::~CUdpRelay()
{
    // The thread polls and reads both sockets, so it must have ended before they are closed.
    StopThread();
    if (m_nClientSocket >= 0) ::close(m_nClientSocket);
    if (m_nTargetSocket >= 0) ::close(m_nTargetSocket);
}

bool CUdpRelay::Start(uint16_t p_nTargetPort)
{
    uint16_t nUnused = 0;
    m_nTargetPort = p_nTargetPort;
    m_nClientSocket = OpenLoopbackSocket(m_nClientPort);
    m_nTargetSocket = OpenLoopbackSocket(nUnused);
    return m_nClientSocket >= 0 && m_nTargetSocket >= 0 && p_nTargetPort != 0;
}

void CUdpRelay::SetFaults(const SFaults& p_Faults)
{
    std::lock_guard<std::mutex> sGuard(m_Lock);
    m_Faults = p_Faults;
}

void CUdpRelay::SetCut(bool p_bToTarget, bool p_bToClient)
{
    std::lock_guard<std::mutex> sGuard(m_Lock);
    m_bCut[0] = p_bToTarget;
    m_bCut[1] = p_bToClient;
}

// The function is later called with m_Lock held, so it must not call back into the relay's locking
// methods.
void CUdpRelay::SetRewrite(FRewrite p_fnRewrite)
{
    std::lock_guard<std::mutex> sGuard(m_Lock);
    m_fnRewrite = std::move(p_fnRewrite);
}

CUdpRelay::SCounts CUdpRelay::GetCounts()
{
    std::lock_guard<std::mutex> sGuard(m_Lock);
    return m_Counts;
}

// A rate of 0 draws no random number, so a fault that is off doesn't shift the sequence for the
// others.
bool CUdpRelay::Chance(double p_fRate)
{
    return p_fRate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_Random) < p_fRate;
}

void CUdpRelay::SendOne(const std::vector<uint8_t>& p_aData, bool p_bToClient)
{
    sockaddr_in sTo{};
    sTo.sin_family = AF_INET;
    if (p_bToClient) {
        // No client has been heard from yet, so there is nowhere to send; the datagram isn't
        // counted as forwarded.
        if (m_nClientRemotePort == 0) return;
        sTo.sin_addr.s_addr = htonl(m_nClientAddress);
        sTo.sin_port = htons(m_nClientRemotePort);
    } else {
        sTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sTo.sin_port = htons(m_nTargetPort);
    }
    // Replies leave from the socket the client sent to, so the client sees them come from the port
    // it knows.
    const int nSocket = p_bToClient ? m_nClientSocket : m_nTargetSocket;
    ::sendto(nSocket, p_aData.data(), p_aData.size(), 0, reinterpret_cast<const sockaddr*>(&sTo), sizeof(sTo));
    ++m_Counts.m_nForwarded;
}

void CUdpRelay::Forward(std::vector<uint8_t>& p_rData, bool p_bToClient)
{
    const int nSide = p_bToClient ? 1 : 0;
    if (m_fnRewrite) m_fnRewrite(p_rData, p_bToClient);
    // The rewrite above has already run, so it also sees datagrams that are then dropped.
    if (m_bCut[nSide] || Chance(m_Faults.m_fDrop)) {
        ++m_Counts.m_nDropped;
        return;
    }
    if (!p_rData.empty() && Chance(m_Faults.m_fCorrupt)) {
        // Picks one bit of the whole datagram: bit 13 is in byte 1, flipped with mask 0x20.
        const size_t nBit = std::uniform_int_distribution<size_t>(0, p_rData.size() * 8 - 1)(m_Random);
        p_rData[nBit / 8] ^= static_cast<uint8_t>(1u << (nBit % 8));
        ++m_Counts.m_nCorrupted;
    }
    // One datagram per direction can be held. If A is held and B comes next, B is sent first, with
    // its duplicate if any, and then A. If B is dropped, A goes on waiting.
    if (!m_bHeld[nSide] && Chance(m_Faults.m_fReorder)) {
        m_aHeld[nSide] = p_rData;
        m_bHeld[nSide] = true;
        ++m_Counts.m_nReordered;
        return;
    }
    SendOne(p_rData, p_bToClient);
    if (Chance(m_Faults.m_fDuplicate)) {
        SendOne(p_rData, p_bToClient);
        ++m_Counts.m_nDuplicated;
    }
    if (m_bHeld[nSide]) {
        m_bHeld[nSide] = false;
        SendOne(m_aHeld[nSide], p_bToClient);
    }
}

void CUdpRelay::Pump()
{
    std::lock_guard<std::mutex> sGuard(m_Lock);
    std::vector<uint8_t> aData(kDatagramMax);
    // The limit keeps a busy client from starving the other direction and bounds how long the lock
    // is held.
    for (int i = 0; i < kDatagramsPerPump; ++i) {
        sockaddr_in sFrom{};
        socklen_t nLength = sizeof(sFrom);
        // The last pass shrank the buffer to its datagram, so it needs its full size again.
        aData.resize(kDatagramMax);
        const ssize_t nSize = ::recvfrom(m_nClientSocket, aData.data(), aData.size(), 0,
                                         reinterpret_cast<sockaddr*>(&sFrom), &nLength);
        if (nSize < 0) break;
        // The latest sender becomes the client, and replies go to its address and port.
        m_nClientAddress = ntohl(sFrom.sin_addr.s_addr);
        m_nClientRemotePort = ntohs(sFrom.sin_port);
        aData.resize(static_cast<size_t>(nSize));
        Forward(aData, false);
    }
    for (int i = 0; i < kDatagramsPerPump; ++i) {
        aData.resize(kDatagramMax);
        const ssize_t nSize = ::recv(m_nTargetSocket, aData.data(), aData.size(), 0);
        if (nSize < 0) break;
        aData.resize(static_cast<size_t>(nSize));
        Forward(aData, true);
    }
}

void CUdpRelay::StartThread()
{
    // A second call while the thread runs does nothing.
    if (m_bRunning.exchange(true)) return;
    m_Thread = std::thread([this] {
        while (m_bRunning.load()) {
            pollfd aPoll[2] = {{m_nClientSocket, POLLIN, 0}, {m_nTargetSocket, POLLIN, 0}};
            ::poll(aPoll, 2, 20);
            Pump();
        }
    });
}

void CUdpRelay::StopThread()
{
    if (!m_bRunning.exchange(false)) return;
    // The poll's 20 ms timeout lets an idle thread notice the cleared flag, so the join doesn't
    // wait for traffic.
    if (m_Thread.joinable()) m_Thread.join();
}
