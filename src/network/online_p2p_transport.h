// The peer-to-peer calls of the online-service layer, as the transport the
// peer-to-peer socket back end runs over. Packets go to the service found by
// the getter at each call (null: the services are not running, every call
// fails); the session callbacks reach the listener through the service's
// callback pump on the main thread.
#pragma once

#include <memory>

#include "network/p2p_transport.h"

namespace Online {
class COnlineService;
}

namespace Network {

class COnlineP2PTransport : public IPeerToPeerTransport {
public:
    using ServiceGetter = Online::COnlineService* (*)();
    // Null getter: the process-wide service.
    explicit COnlineP2PTransport(ServiceGetter p_pfnGetService = nullptr);
    ~COnlineP2PTransport() override;
    COnlineP2PTransport(const COnlineP2PTransport&) = delete;
    COnlineP2PTransport& operator=(const COnlineP2PTransport&) = delete;

    bool SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength, int32_t p_nSendType,
                       int32_t p_nChannel) override;
    bool IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel) override;
    bool ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize, uint64_t* p_pRemote,
                       int32_t p_nChannel) override;
    bool CloseP2PSessionWithUser(uint64_t p_nRemote) override;
    void SetListener(IPeerToPeerListener* p_pListener) override;

    IPeerToPeerListener* GetListener() const { return m_pListener; }

private:
    struct SCallbacks;
    Online::COnlineService* Service() const;

    ServiceGetter m_pfnGetService;
    IPeerToPeerListener* m_pListener = nullptr;
    std::unique_ptr<SCallbacks> m_pCallbacks;
};

}  // namespace Network
