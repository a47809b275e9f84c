/*
 * Relays one TCP connection and two-way UDP traffic over loopback from a single worker thread.
 * Start binds three sockets and launches Run, which polls them and hands ready datagram sockets to
 * RelayDatagram and ready stream ends to PumpStream. RelayDatagram passes what it reads to
 * SendFaulty, where the faults are drawn and counted. The random generator, the held datagrams and
 * the learned near port are used by the worker without a lock; the counters and the running flag
 * are atomic. Stop joins the worker before it closes the sockets.
 */
#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint32_t kLoopback = 0x7F000001u;

sockaddr_in Loopback(uint16_t p_nPort)
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(kLoopback);
    Address.sin_port = htons(p_nPort);
    return Address;
}

// Binding to port 0 lets the system pick a free port, and getsockname reads back which one it was.
// On failure it returns -1, leaves *p_pPort untouched and keeps no descriptor open.
int BoundSocket(int p_nType, uint16_t* p_pPort)
{
    const int nSocket = ::socket(AF_INET, p_nType, 0);
    if (nSocket < 0) return -1;
    sockaddr_in Address = Loopback(0);
    socklen_t nLength = sizeof(Address);
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&Address), &nLength) != 0) {
        ::close(nSocket);
        return -1;
    }
    *p_pPort = ntohs(Address.sin_port);
    return nSocket;
}

// Resetting to -1 makes a second call do nothing, so Stop can be called by hand and again from the
// destructor.
void CloseSocket(int& p_rSocket)
{
    if (p_rSocket >= 0) ::close(p_rSocket);
    p_rSocket = -1;
}
}  // namespace

// On false, the sockets that did bind stay in the members until Stop or the destructor closes
// them.
bool CFaultProxy::Start(uint16_t p_nStreamTarget, uint16_t p_nDatagramTarget)
{
    m_nStreamTarget = p_nStreamTarget;
    m_nDatagramTarget = p_nDatagramTarget;
    m_nListenSocket = BoundSocket(SOCK_STREAM, &m_nStreamPort);
    m_nNearDatagram = BoundSocket(SOCK_DGRAM, &m_nNearPort);
    m_nFarDatagram = BoundSocket(SOCK_DGRAM, &m_nFarPort);
    if (m_nListenSocket < 0 || m_nNearDatagram < 0 || m_nFarDatagram < 0 || ::listen(m_nListenSocket, 1) != 0) return false;
    // Set before the thread starts; otherwise Run could read false at its first loop test and end
    // at once.
    m_bRunning = true;
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void CFaultProxy::Stop()
{
    m_bRunning = false;
    // Run uses the descriptors without a lock, so it must have ended before they are closed. The
    // joinable test covers a Start that failed or was never called, and a repeated Stop.
    if (m_Thread.joinable()) m_Thread.join();
    CloseSocket(m_nListenSocket);
    CloseSocket(m_nNearStream);
    CloseSocket(m_nFarStream);
    CloseSocket(m_nNearDatagram);
    CloseSocket(m_nFarDatagram);
}

// A rate of 0 returns before the draw, so a fault that is switched off does not advance the
// generator.
bool CFaultProxy::Chance(double p_fRate)
{
    return p_fRate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_Random) < p_fRate;
}

// The faults are drawn in a fixed order: drop, truncate, corrupt, reorder, duplicate. The damage
// comes before the hold, so a held datagram goes out later with its damage, and a duplicate
// carries the same damaged bytes as the first copy.
void CFaultProxy::SendFaulty(int p_nSocket, const uint8_t* p_pData, size_t p_nSize, bool p_bToFar)
{
    if (p_bToFar == false && m_nNearRemotePort == 0) return;   // the near side has not spoken yet
    const sockaddr_in To = p_bToFar ? Loopback(m_nDatagramTarget) : Loopback(m_nNearRemotePort);
    auto SendOne = [&](const std::vector<uint8_t>& p_aBytes) {
        ::sendto(p_nSocket, p_aBytes.data(), p_aBytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&To), sizeof(To));
    };
    if (Chance(m_Rates.m_fDrop)) {
        m_Counts.m_nDropped += 1;
        return;
    }
    std::vector<uint8_t> aBytes(p_pData, p_pData + p_nSize);
    // The new length is 1 to size - 1, so a one-byte datagram is left whole and the result is
    // never empty. The index range of the corruption step below depends on that.
    if (Chance(m_Rates.m_fTruncate) && aBytes.size() > 1) {
        aBytes.resize(std::uniform_int_distribution<size_t>(1, aBytes.size() - 1)(m_Random));
        m_Counts.m_nTruncated += 1;
    }
    if (Chance(m_Rates.m_fCorrupt)) {
        const int nFlips = std::uniform_int_distribution<int>(1, 4)(m_Random);
        for (int i = 0; i < nFlips; ++i)
            aBytes[std::uniform_int_distribution<size_t>(0, aBytes.size() - 1)(m_Random)] ^=
                static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(m_Random));
        m_Counts.m_nCorrupted += 1;
    }
    const int nDirection = p_bToFar ? 1 : 0;
    // There is one slot per direction, and no second hold is drawn while it is full. If A is held
    // and B arrives and is not dropped, B goes out and then A; a duplicated B gives B, B, A. A
    // counts as reordered and only B as forwarded.
    if (!m_bHeld[nDirection] && Chance(m_Rates.m_fReorder)) {
        m_aHeld[nDirection] = aBytes;   // goes out after the next one
        m_bHeld[nDirection] = true;
        m_Counts.m_nReordered += 1;
        return;
    }
    SendOne(aBytes);
    if (Chance(m_Rates.m_fDuplicate)) {
        SendOne(aBytes);
        m_Counts.m_nDuplicated += 1;
    }
    if (m_bHeld[nDirection]) {
        SendOne(m_aHeld[nDirection]);
        m_bHeld[nDirection] = false;
    }
    m_Counts.m_nForwarded += 1;
}

void CFaultProxy::RelayDatagram(int p_nFrom, int p_nTo, bool p_bToFar)
{
    uint8_t aBuffer[65536];
    sockaddr_in From{};
    socklen_t nLength = sizeof(From);
    const ssize_t nRead = ::recvfrom(p_nFrom, aBuffer, sizeof(aBuffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&From), &nLength);
    // An empty datagram reads as 0 and is not relayed, so SendFaulty gets at least one byte.
    if (nRead <= 0) return;
    if (p_bToFar) {
        if (ntohl(From.sin_addr.s_addr) != kLoopback) return;
        // Replies go to the latest near sender. The port is stored before the faults are drawn, so
        // a datagram that is then dropped still opens the way back.
        m_nNearRemotePort = ntohs(From.sin_port);
    }
    SendFaulty(p_nTo, aBuffer, static_cast<size_t>(nRead), p_bToFar);
}

void CFaultProxy::PumpStream(int p_nFrom, int p_nTo, bool& p_rOpen)
{
    uint8_t aBuffer[65536];
    const ssize_t nRead = ::recv(p_nFrom, aBuffer, sizeof(aBuffer), MSG_DONTWAIT);
    if (nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EINTR)) {
        p_rOpen = false;
        ::shutdown(p_nTo, SHUT_WR);
        return;
    }
    if (nRead < 0) return;
    // Forward in small segments: batches arrive cut at any byte.
    ssize_t nPos = 0;
    while (nPos < nRead) {
        // With 4000 bytes read and draws of 3000 and 2500, the pieces are 3000 and 1000 bytes. A
        // partial send moves nPos by what was taken, so no byte is skipped or repeated.
        const ssize_t nPiece = std::min<ssize_t>(nRead - nPos, std::uniform_int_distribution<ssize_t>(1, 3000)(m_Random));
        const ssize_t nSent = ::send(p_nTo, aBuffer + nPos, static_cast<size_t>(nPiece), MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR) continue;
        if (nSent <= 0) {
            p_rOpen = false;
            return;
        }
        nPos += nSent;
    }
}

void CFaultProxy::Run()
{
    bool bNearOpen = false;
    bool bFarOpen = false;
    // Ends the worker after five minutes even when Stop is not called.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (m_bRunning && std::chrono::steady_clock::now() < Deadline) {
        // m_nNearStream keeps its descriptor after the stream ends, so one accepted connection is
        // served per Start. The poll with timeout 0 keeps waiting datagrams from being delayed.
        if (m_nNearStream < 0) {
            pollfd Listen{m_nListenSocket, POLLIN, 0};
            if (::poll(&Listen, 1, 0) > 0) {
                m_nNearStream = ::accept(m_nListenSocket, nullptr, nullptr);
                m_nFarStream = ::socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in Target = Loopback(m_nStreamTarget);
                if (m_nNearStream >= 0 && m_nFarStream >= 0 &&
                    ::connect(m_nFarStream, reinterpret_cast<const sockaddr*>(&Target), sizeof(Target)) == 0) {
                    bNearOpen = true;
                    bFarOpen = true;
                }
            }
        }
        std::vector<pollfd> aPoll = {{m_nNearDatagram, POLLIN, 0}, {m_nFarDatagram, POLLIN, 0}};
        if (bNearOpen) aPoll.push_back({m_nNearStream, POLLIN, 0});
        if (bFarOpen) aPoll.push_back({m_nFarStream, POLLIN, 0});
        if (::poll(aPoll.data(), aPoll.size(), 5) <= 0) continue;
        if (aPoll[0].revents & POLLIN) RelayDatagram(m_nNearDatagram, m_nFarDatagram, true);
        if (aPoll[1].revents & POLLIN) RelayDatagram(m_nFarDatagram, m_nNearDatagram, false);
        // The stream entries follow the two datagram entries. The far stream is at index 3 while
        // the near one was polled and at 2 otherwise; the step past the near entry is taken even
        // if PumpStream has just cleared bNearOpen.
        size_t nIndex = 2;
        if (bNearOpen) {
            if (aPoll[nIndex].revents & (POLLIN | POLLHUP | POLLERR)) PumpStream(m_nNearStream, m_nFarStream, bNearOpen);
            ++nIndex;
        }
        if (bFarOpen && nIndex < aPoll.size() && (aPoll[nIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            PumpStream(m_nFarStream, m_nNearStream, bFarOpen);
    }
}
