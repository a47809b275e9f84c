/*
 * Passes packets between users of one process by appending them to the receiver's queue for the
 * channel, where they stay until that endpoint reads them. The network's single mutex guards the
 * queues, sessions and callbacks of its endpoints, so a send may touch the remote's state
 * directly. Session requests and failures are only recorded during sends and removals; the
 * listener hears of them when its owner calls RunCallbacks.
 */
#include "network/in_process_p2p.h"

#include <chrono>
#include <cstring>

namespace Network {

CInProcessP2PEndpoint* CInProcessP2PNetwork::CreateEndpoint(uint64_t p_nUser)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    auto& rpEndpoint = m_aEndpoints[p_nUser];
    // An endpoint that is still live is handed back as it is, with its queues and sessions. Only a
    // missing or removed one is built anew, which destroys the removed object, so old pointers to
    // it end here.
    if (!rpEndpoint || rpEndpoint->m_bGone) rpEndpoint = std::make_unique<CInProcessP2PEndpoint>(*this, p_nUser);
    return rpEndpoint.get();
}

void CInProcessP2PNetwork::RemoveEndpoint(uint64_t p_nUser)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    CInProcessP2PEndpoint* pGone = Find(p_nUser);
    if (!pGone) return;
    // The object is marked, not erased, so its owner's pointer stays valid and later sends through
    // it return false. Setting the mark first also makes the loop below skip this endpoint.
    pGone->m_bGone = true;
    pGone->m_aQueues[0].clear();
    pGone->m_aQueues[1].clear();
    pGone->m_nQueuedBytes = 0;
    for (auto& rEntry : m_aEndpoints) {
        CInProcessP2PEndpoint& rOther = *rEntry.second;
        if (rOther.m_bGone || !rOther.m_aSessions.count(p_nUser)) continue;
        rOther.m_aSessions.erase(p_nUser);
        rOther.m_aCallbacks.push_back({true, p_nUser, kErrorTimeout});
    }
    // Wakes senders waiting for room in this endpoint's queue, so they see the mark and give up
    // before their timeout.
    m_Room.notify_all();
}

// Expects the caller to hold m_Mutex, which is not recursive, so it must not lock here. It also
// returns removed endpoints; callers check m_bGone.
CInProcessP2PEndpoint* CInProcessP2PNetwork::Find(uint64_t p_nUser)
{
    auto It = m_aEndpoints.find(p_nUser);
    return It == m_aEndpoints.end() ? nullptr : It->second.get();
}

bool CInProcessP2PEndpoint::SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength,
                                          int32_t p_nSendType, int32_t p_nChannel)
{
    if (p_nChannel < 0 || p_nChannel > 1 || (!p_pData && p_nLength)) return false;
    std::unique_lock<std::mutex> Lock(m_rNetwork.m_Mutex);
    if (m_bGone) return false;
    CInProcessP2PEndpoint* pRemote = m_rNetwork.Find(p_nRemote);
    if (!pRemote || pRemote->m_bGone) {
        m_aCallbacks.push_back({true, p_nRemote, CInProcessP2PNetwork::kErrorTimeout});
        return false;
    }
    const bool bReliable = p_nSendType == e_P2PSendReliable || p_nSendType == e_P2PSendReliableWithBuffering;
    // The limit covers both channels together. With 33,554,000 bytes unread, a 500-byte packet
    // would make 33,554,500, above the limit of 33,554,432, so it is dropped or has to wait.
    if (pRemote->m_nQueuedBytes + p_nLength > CInProcessP2PNetwork::kQueueLimit) {
        if (!bReliable) return true;   // an unreliable packet is lost
        // Waiting releases the mutex, which lets the receiver read and free room. Either side may
        // be removed meanwhile, so both marks are tested again afterwards.
        const bool bRoom = m_rNetwork.m_Room.wait_for(
            Lock, std::chrono::milliseconds(CInProcessP2PNetwork::kReliableWaitMilliseconds), [&] {
                return m_bGone || pRemote->m_bGone ||
                       pRemote->m_nQueuedBytes + p_nLength <= CInProcessP2PNetwork::kQueueLimit;
            });
        if (!bRoom || m_bGone || pRemote->m_bGone) return false;
    }
    // Only the first packet from a user raises a request; once the receiver closes the session,
    // the next packet raises one again. The packet is queued without waiting for an answer.
    if (!pRemote->m_aSessions.count(m_nUser)) {
        pRemote->m_aSessions.insert(m_nUser);
        pRemote->m_aCallbacks.push_back({false, m_nUser, 0});
    }
    // Recording the remote here too means that its reply raises no request on this side, and that
    // its removal reports a failure to this endpoint.
    m_aSessions.insert(p_nRemote);
    SPacket Packet;
    Packet.m_nFrom = m_nUser;
    const uint8_t* pBytes = static_cast<const uint8_t*>(p_pData);
    Packet.m_aBytes.assign(pBytes, pBytes + p_nLength);
    pRemote->m_aQueues[p_nChannel].push_back(std::move(Packet));
    pRemote->m_nQueuedBytes += p_nLength;
    return true;
}

bool CInProcessP2PEndpoint::IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel)
{
    if (p_nChannel < 0 || p_nChannel > 1) return false;
    std::lock_guard<std::mutex> Lock(m_rNetwork.m_Mutex);
    if (m_aQueues[p_nChannel].empty()) return false;
    if (p_pSize) *p_pSize = static_cast<uint32_t>(m_aQueues[p_nChannel].front().m_aBytes.size());
    return true;
}

bool CInProcessP2PEndpoint::ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize,
                                          uint64_t* p_pRemote, int32_t p_nChannel)
{
    if (p_nChannel < 0 || p_nChannel > 1) return false;
    std::lock_guard<std::mutex> Lock(m_rNetwork.m_Mutex);
    if (m_aQueues[p_nChannel].empty()) return false;
    SPacket& rPacket = m_aQueues[p_nChannel].front();
    const uint32_t nSize = static_cast<uint32_t>(rPacket.m_aBytes.size());
    const uint32_t nCopy = nSize < p_nCapacity ? nSize : p_nCapacity;
    if (nCopy > 0) std::memcpy(p_pDestination, rPacket.m_aBytes.data(), nCopy);
    if (p_pSize) *p_pSize = nCopy;
    if (p_pRemote) *p_pRemote = rPacket.m_nFrom;
    // The full size is subtracted even when the copy was cut to the capacity, because the whole
    // packet leaves the queue and its remainder is discarded.
    m_nQueuedBytes -= nSize;
    m_aQueues[p_nChannel].pop_front();
    m_rNetwork.m_Room.notify_all();
    return true;
}

bool CInProcessP2PEndpoint::CloseP2PSessionWithUser(uint64_t p_nRemote)
{
    std::lock_guard<std::mutex> Lock(m_rNetwork.m_Mutex);
    m_aSessions.erase(p_nRemote);
    return true;
}

void CInProcessP2PEndpoint::SetListener(IPeerToPeerListener* p_pListener)
{
    std::lock_guard<std::mutex> Lock(m_rNetwork.m_Mutex);
    m_pListener = p_pListener;
}

void CInProcessP2PEndpoint::RunCallbacks()
{
    std::deque<SCallback> aCallbacks;
    IPeerToPeerListener* pListener = nullptr;
    {
        std::lock_guard<std::mutex> Lock(m_rNetwork.m_Mutex);
        // Taking the list under the lock and calling the listener after releasing it lets the
        // listener send or close sessions without deadlocking. Callbacks raised meanwhile wait for
        // the next run.
        aCallbacks.swap(m_aCallbacks);
        pListener = m_pListener;
    }
    if (!pListener) return;
    for (const SCallback& rCallback : aCallbacks) {
        if (rCallback.m_bFail)
            pListener->OnP2PSessionConnectFail(rCallback.m_nRemote, rCallback.m_nError);
        else
            pListener->OnP2PSessionRequest(rCallback.m_nRemote);
    }
}

}  // namespace Network
