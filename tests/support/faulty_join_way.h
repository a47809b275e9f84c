// The joining game's way to a host game through two relays on 127.0.0.1:
// one in front of the host's member port, and one for the joiner's searches
// that points the room's answers at the first. Both draw their faults from
// the seed given.
#pragma once

#include <cstdint>
#include <vector>

#include "network/online/online_wire.h"
#include "support/udp_relay.h"

struct SFaultyJoinWay {
    CUdpRelay m_Members;
    CUdpRelay m_Search;
    explicit SFaultyJoinWay(uint32_t p_nSeed) : m_Members(p_nSeed), m_Search(p_nSeed + 1) {}
    // After the host is up: true when both relays run. The joiner then
    // searches on GetSearchPort().
    bool Start(uint16_t p_nHostMemberPort, uint16_t p_nHostDiscoveryPort, const CUdpRelay::SFaults& p_Members,
               const CUdpRelay::SFaults& p_Search)
    {
        if (!m_Members.Start(p_nHostMemberPort) || !m_Search.Start(p_nHostDiscoveryPort)) return false;
        m_Members.SetFaults(p_Members);
        m_Search.SetFaults(p_Search);
        const uint16_t nRelayPort = m_Members.GetPort();
        m_Search.SetRewrite([nRelayPort](std::vector<uint8_t>& p_rData, bool p_bToClient) {
            Online::SDiscoveryReply sReply;
            if (p_bToClient && Online::DecodeDiscoveryReply(p_rData.data(), p_rData.size(), sReply)) {
                sReply.m_nPort = nRelayPort;
                p_rData = Online::EncodeDiscoveryReply(sReply);
            }
        });
        m_Members.StartThread();
        m_Search.StartThread();
        return true;
    }
    uint16_t GetSearchPort() const { return m_Search.GetPort(); }
    void Stop()
    {
        m_Members.StopThread();
        m_Search.StopThread();
    }
};
