/*
 * Forwards peer-to-peer packet calls to the online service and passes its session requests and
 * failures to one listener. The service is looked up again at every call, so one that starts or
 * stops in between is noticed, and a null service makes the call return false. Events take a
 * separate path: the callback objects exist just while a listener is set, and SetListener creates
 * and drops them.
 */
#include "network/online_p2p_transport.h"

#include "network/online/callback_dispatcher.h"
#include "network/online/online_service.h"

namespace Network {

struct COnlineP2PTransport::SCallbacks {
    explicit SCallbacks(COnlineP2PTransport* p_pOwner)
        : m_pOwner(p_pOwner),
          m_Request(this, &SCallbacks::OnRequest),
          m_Fail(this, &SCallbacks::OnFail)
    {
    }
    void OnRequest(Online::SP2PSessionRequest* p_pData)
    {
        if (p_pData && m_pOwner->m_pListener) m_pOwner->m_pListener->OnP2PSessionRequest(p_pData->m_nRemote);
    }
    void OnFail(Online::SP2PSessionConnectFail* p_pData)
    {
        if (p_pData && m_pOwner->m_pListener)
            m_pOwner->m_pListener->OnP2PSessionConnectFail(p_pData->m_nRemote, p_pData->m_nError);
    }
    COnlineP2PTransport* m_pOwner;
    Online::CCallback<Online::SP2PSessionRequest, SCallbacks> m_Request;
    Online::CCallback<Online::SP2PSessionConnectFail, SCallbacks> m_Fail;
};

COnlineP2PTransport::COnlineP2PTransport(ServiceGetter p_pfnGetService) : m_pfnGetService(p_pfnGetService) {}

// Drops the callback objects while the members they read through m_pOwner still exist.
COnlineP2PTransport::~COnlineP2PTransport() { SetListener(nullptr); }

Online::COnlineService* COnlineP2PTransport::Service() const
{
    return m_pfnGetService ? m_pfnGetService() : Online::COnlineService::Get();
}

bool COnlineP2PTransport::SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength,
                                        int32_t p_nSendType, int32_t p_nChannel)
{
    Online::COnlineService* pService = Service();
    // A null buffer is accepted with length 0, so an empty packet still reaches the service.
    if (!pService || p_nRemote == 0 || (!p_pData && p_nLength > 0)) return false;
    return pService->SendP2PPacket(p_nRemote, p_pData, p_nLength, p_nSendType, p_nChannel);
}

bool COnlineP2PTransport::IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel)
{
    Online::COnlineService* pService = Service();
    if (!pService || !p_pSize) return false;
    return pService->IsP2PPacketAvailable(p_pSize, p_nChannel);
}

bool COnlineP2PTransport::ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize,
                                        uint64_t* p_pRemote, int32_t p_nChannel)
{
    Online::COnlineService* pService = Service();
    if (!pService || !p_pDestination || !p_pSize || !p_pRemote) return false;
    return pService->ReadP2PPacket(p_pDestination, p_nCapacity, p_pSize, p_pRemote, p_nChannel);
}

bool COnlineP2PTransport::CloseP2PSessionWithUser(uint64_t p_nRemote)
{
    Online::COnlineService* pService = Service();
    return pService && pService->CloseP2PSessionWithUser(p_nRemote);
}

void COnlineP2PTransport::SetListener(IPeerToPeerListener* p_pListener)
{
    // Swapping one listener for another keeps the same SCallbacks, because the handlers read
    // m_pListener at the moment of the event. Only null drops them.
    m_pListener = p_pListener;
    if (p_pListener && !m_pCallbacks)
        m_pCallbacks = std::make_unique<SCallbacks>(this);
    else if (!p_pListener)
        m_pCallbacks.reset();
}

}  // namespace Network
