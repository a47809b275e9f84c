#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <vector>

#include "network/online/online_settings.h"

// The UDP socket of lobby discovery. A lobby owner's socket answers queries on
// the first free port of the discovery range; a searcher's socket sends one
// query to each port of the range at the discovery address (the broadcast
// address for players, 127.0.0.1 in tests) and reads the answers.
namespace Online
{
class CDiscoverySocket
{
public:
    CDiscoverySocket() = default;
    ~CDiscoverySocket() { Close(); }
    CDiscoverySocket(const CDiscoverySocket&) = delete;
    CDiscoverySocket& operator=(const CDiscoverySocket&) = delete;

    // Opens a non-blocking socket: a responder on the range (false when every
    // port is taken), a searcher on any free port. Broadcast sends are allowed
    // only on a searcher whose discovery address is the broadcast address.
    bool OpenResponder(const SOnlineSettings& p_Settings);
    bool OpenSearcher(const SOnlineSettings& p_Settings);
    void Close();
    bool IsOpen() const { return m_nSocket >= 0; }
    int GetSocket() const { return m_nSocket; }
    uint16_t GetLocalPort() const;
    bool IsBroadcastEnabled() const;

    // Where a query goes: one address per port of the range.
    const std::vector<sockaddr_in>& GetQueryTargets() const { return m_aTargets; }
    // Sends the datagram to every target; returns how many went out.
    int SendToTargets(const std::vector<uint8_t>& p_aDatagram);
    bool SendTo(const sockaddr_in& p_Address, const std::vector<uint8_t>& p_aDatagram);
    // One waiting datagram: its size, or -1 when none.
    int Receive(uint8_t* p_pBuffer, size_t p_nCapacity, sockaddr_in& p_From);

private:
    bool OpenSocket();
    int m_nSocket = -1;
    std::vector<sockaddr_in> m_aTargets;
};
} // namespace Online
