/*
 * Opens and drives one non-blocking IPv4 datagram socket in one of two roles. A responder binds
 * the first port of the range it can get; a searcher binds any port and fills the target list that
 * SendToTargets walks. Both open calls first close whatever was open, and a failed one leaves the
 * object closed. Calls on a closed socket fail through their return value.
 */
#include "network/online/discovery_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/online/online_log.h"

namespace Online
{
namespace
{
// Takes address and port in host byte order and converts both to the network order that the socket
// calls expect.
sockaddr_in MakeAddress(uint32_t p_nAddress, uint16_t p_nPort)
{
    sockaddr_in sAddress{};
    sAddress.sin_family = AF_INET;
    sAddress.sin_addr.s_addr = htonl(p_nAddress);
    sAddress.sin_port = htons(p_nPort);
    return sAddress;
}
} // namespace

bool CDiscoverySocket::OpenSocket()
{
    Close();
    m_nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return m_nSocket >= 0;
}

bool CDiscoverySocket::OpenResponder(const SOnlineSettings& p_Settings)
{
    if (!OpenSocket())
        return false;
    const uint32_t nBind = GetBindAddress(p_Settings);
    for (uint16_t i = 0; i < p_Settings.m_nDiscoveryPortCount; ++i)
    {
        const sockaddr_in sAddress = MakeAddress(nBind, static_cast<uint16_t>(p_Settings.m_nDiscoveryPort + i));
        // A failed bind leaves the socket unbound, so the same one can try the next port: with a
        // first port of 5000 and a count of 3 it tries 5000, 5001 and 5002.
        if (::bind(m_nSocket, reinterpret_cast<const sockaddr*>(&sAddress), sizeof(sAddress)) == 0)
            return true;
    }
    OnlineLog("Online: every lobby discovery port from %u is taken", static_cast<unsigned>(p_Settings.m_nDiscoveryPort));
    Close();
    return false;
}

bool CDiscoverySocket::OpenSearcher(const SOnlineSettings& p_Settings)
{
    if (!OpenSocket())
        return false;
    // Port 0 lets the system choose a free port, which GetLocalPort can then report.
    const sockaddr_in sLocal = MakeAddress(GetBindAddress(p_Settings), 0);
    if (::bind(m_nSocket, reinterpret_cast<const sockaddr*>(&sLocal), sizeof(sLocal)) != 0)
    {
        Close();
        return false;
    }
    if (p_Settings.m_nDiscoveryAddress == kBroadcastAddress)
    {
        const int nOn = 1;
        // Without this option the system refuses sends to the broadcast address.
        if (::setsockopt(m_nSocket, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof(nOn)) != 0)
        {
            Close();
            return false;
        }
    }
    for (uint16_t i = 0; i < p_Settings.m_nDiscoveryPortCount; ++i)
        m_aTargets.push_back(MakeAddress(p_Settings.m_nDiscoveryAddress,
                                         static_cast<uint16_t>(p_Settings.m_nDiscoveryPort + i)));
    return true;
}

void CDiscoverySocket::Close()
{
    if (m_nSocket >= 0)
        ::close(m_nSocket);
    // Resetting to -1 makes a second Close harmless; otherwise it could close a descriptor number
    // the system has since reused.
    m_nSocket = -1;
    m_aTargets.clear();
}

uint16_t CDiscoverySocket::GetLocalPort() const
{
    sockaddr_in sAddress{};
    socklen_t nLength = sizeof(sAddress);
    if (m_nSocket < 0 || ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&sAddress), &nLength) != 0)
        return 0;
    return ntohs(sAddress.sin_port);
}

bool CDiscoverySocket::IsBroadcastEnabled() const
{
    int nValue = 0;
    socklen_t nLength = sizeof(nValue);
    return m_nSocket >= 0 && ::getsockopt(m_nSocket, SOL_SOCKET, SO_BROADCAST, &nValue, &nLength) == 0 && nValue != 0;
}

int CDiscoverySocket::SendToTargets(const std::vector<uint8_t>& p_aDatagram)
{
    int nSent = 0;
    for (const sockaddr_in& rTarget : m_aTargets)
        nSent += SendTo(rTarget, p_aDatagram) ? 1 : 0;
    return nSent;
}

bool CDiscoverySocket::SendTo(const sockaddr_in& p_Address, const std::vector<uint8_t>& p_aDatagram)
{
    if (m_nSocket < 0 || p_aDatagram.empty())
        return false;
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        const ssize_t nSent = ::sendto(m_nSocket, p_aDatagram.data(), p_aDatagram.size(), MSG_NOSIGNAL,
                                       reinterpret_cast<const sockaddr*>(&p_Address), sizeof(p_Address));
        if (nSent == static_cast<ssize_t>(p_aDatagram.size()))
            return true;
        // Only an interrupted call is tried again, up to three attempts in all. Any other error,
        // such as a full send buffer, gives false at once, so the caller never blocks.
        if (nSent < 0 && errno == EINTR)
            continue;
        return false;
    }
    return false;
}

int CDiscoverySocket::Receive(uint8_t* p_pBuffer, size_t p_nCapacity, sockaddr_in& p_From)
{
    if (m_nSocket < 0)
        return -1;
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        socklen_t nLength = sizeof(p_From);
        // With MSG_TRUNC the result is the datagram's real length, even beyond the buffer: 2000
        // bytes arriving for a capacity of 1500 return 2000, which the check below turns into 0.
        // That datagram is already consumed, so a caller emptying the socket can go on after 0 and
        // stop at -1.
        const ssize_t nRead =
            ::recvfrom(m_nSocket, p_pBuffer, p_nCapacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&p_From), &nLength);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return -1;
        if (static_cast<size_t>(nRead) > p_nCapacity)
            return 0; // truncated: too long to be ours, reported as an empty datagram
        return static_cast<int>(nRead);
    }
    return -1;
}
} // namespace Online
