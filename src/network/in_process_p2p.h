// An in-process peer-to-peer service: endpoints (one per user id) exchange
// packets through queues in memory. Stands in for the online-service layer's
// peer-to-peer calls in tests and benchmarks, so that two machines of the
// peer-to-peer socket back end run in one process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "network/p2p_transport.h"

namespace Network {

class CInProcessP2PNetwork;

class CInProcessP2PEndpoint : public IPeerToPeerTransport {
public:
    CInProcessP2PEndpoint(CInProcessP2PNetwork& p_rNetwork, uint64_t p_nUser) : m_rNetwork(p_rNetwork), m_nUser(p_nUser) {}

    bool SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength, int32_t p_nSendType,
                       int32_t p_nChannel) override;
    bool IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel) override;
    bool ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize, uint64_t* p_pRemote,
                       int32_t p_nChannel) override;
    bool CloseP2PSessionWithUser(uint64_t p_nRemote) override;
    void SetListener(IPeerToPeerListener* p_pListener) override;

    // Delivers the pending callbacks to the listener (main thread, once a frame).
    void RunCallbacks();
    uint64_t GetUser() const { return m_nUser; }

private:
    friend class CInProcessP2PNetwork;
    struct SPacket {
        uint64_t m_nFrom = 0;
        std::vector<uint8_t> m_aBytes;
    };
    struct SCallback {
        bool m_bFail = false;
        uint64_t m_nRemote = 0;
        uint8_t m_nError = 0;
    };

    CInProcessP2PNetwork& m_rNetwork;
    uint64_t m_nUser;
    std::deque<SPacket> m_aQueues[2];
    size_t m_nQueuedBytes = 0;
    std::set<uint64_t> m_aSessions;   // users this endpoint exchanged packets with
    std::deque<SCallback> m_aCallbacks;
    IPeerToPeerListener* m_pListener = nullptr;
    bool m_bGone = false;
};

class CInProcessP2PNetwork {
public:
    // Bytes an endpoint may hold unread; a reliable send waits for room (bounded).
    static constexpr size_t kQueueLimit = 32u << 20;
    static constexpr int32_t kReliableWaitMilliseconds = 2000;
    static constexpr uint8_t kErrorTimeout = 3;

    CInProcessP2PEndpoint* CreateEndpoint(uint64_t p_nUser);
    // The user's process is gone: its sessions fail on the other side.
    void RemoveEndpoint(uint64_t p_nUser);

private:
    friend class CInProcessP2PEndpoint;
    CInProcessP2PEndpoint* Find(uint64_t p_nUser);

    std::mutex m_Mutex;
    std::condition_variable m_Room;
    std::map<uint64_t, std::unique_ptr<CInProcessP2PEndpoint>> m_aEndpoints;
};

}  // namespace Network
