/*
 * Takes each peer slot from free through connecting to connected and back. Connect reserves a slot
 * and lends its two sockets to that slot's worker, which reports through the atomic m_nState.
 * Update polls that state, then binds the buffers or frees the slot, and it also turns closed
 * sockets and drop requests into releases, so the owner has to keep calling it. m_nConnectedCount
 * includes slots that are still connecting. The object manager's drops arrive through
 * g_aConnections and leave just a flag for Update.
 */
#include "network/base_connection.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "network/network_context.h"
#include "network/network_update.h"
#include "network/object_manager.h"

namespace Network {

namespace {
// Live connections and the context each was made on. The object manager's
// drop hook is a bare function: it finds the connection of the context that
// is reading.
std::mutex g_oConnectionsLock;
// The pointers are borrowed: a connection adds its entry at the end of its constructor and removes
// it at the start of its destructor.
std::vector<std::pair<CNetworkContext*, BaseConnection*>> g_aConnections;

// Holds the lock only while flags are set; the notices follow later from Update. Every connection
// listed under the reading context gets the request, and with none listed nothing happens.
void DropPeerOfReadingContext(int32_t p_nPeer)
{
    CNetworkContext* pContext = &GetContext();
    std::lock_guard<std::mutex> Guard(g_oConnectionsLock);
    for (const auto& rEntry : g_aConnections)
        if (rEntry.first == pContext) rEntry.second->RequestPeerDrop(p_nPeer);
}
}  // namespace

// --- Worker --------------------------------------------------------------------

BaseConnection::ConnectionWorker::ConnectionWorker()
    : m_pThread(CreateVantorThread(kConnectionWorkerStackSize, "ConnectionWorker"))
{
    m_pThread->SetWorker(this);
}

BaseConnection::ConnectionWorker::~ConnectionWorker()
{
    m_pThread->Kill();
    DeleteVantorThread(m_pThread);
}

void BaseConnection::ConnectionWorker::Start()
{
    // Set here as well as in Run, so that Connect sees the slot as busy from this call on, not
    // just once the thread gets going.
    m_bBusy = true;
    m_bFinished = false;
    m_pThread->Start();
}

// Callers close or reuse the sockets right after this, so they depend on Kill not returning while
// Run is still going.
void BaseConnection::ConnectionWorker::Join() { m_pThread->Kill(); }

void BaseConnection::ConnectionWorker::Run()
{
    m_bBusy = true;
    m_bFinished = false;
    m_nState = e_WorkerConnecting;
    SAddressRecord Address;
    std::memcpy(Address.m_szAddress, m_szAddress, sizeof(Address.m_szAddress));
    Address.m_szAddress[sizeof(Address.m_szAddress) - 1] = '\0';
    Address.m_nPort = m_nStreamPort;
    bool bConnected = m_pStreamSocket->Connect(Address);
    if (bConnected) {
        // Both sockets use the same address text but different ports; the datagram one is tried
        // only after the stream has connected.
        Address.m_nPort = m_nDatagramRemotePort;
        bConnected = m_pDatagramSocket->Connect(Address);
    }
    if (bConnected) {
        m_nState = e_WorkerConnected;
    } else {
        // If either connect fails both sockets are closed, and the next Connect on this slot opens
        // them again. This comes before the state change because Update may free the slot as soon
        // as it sees e_WorkerFailed.
        m_pStreamSocket->Close();
        m_pDatagramSocket->Close();
        m_nState = e_WorkerFailed;
    }
    m_bFinished = true;
    m_bBusy = false;
}

// --- Connection ----------------------------------------------------------------

BaseConnection::SPeerBlock::SPeerBlock(ISocketManager* p_pManager)
    : m_StreamSocket(p_pManager), m_StreamIn(false), m_DatagramSocket(p_pManager), m_DatagramIn(true)
{
}

BaseConnection::BaseConnection(int32_t p_nMaxPeers, ISocketManager* p_pManager)
    : m_nMaxPeers(p_nMaxPeers > 0 ? p_nMaxPeers : 0), m_pListenSocket(std::make_unique<Socket>(p_pManager))
{
    for (int32_t i = 0; i < m_nMaxPeers; ++i) {
        m_apWorkers.push_back(std::make_unique<ConnectionWorker>());
        m_apPeers.push_back(std::make_unique<SPeerBlock>(p_pManager));
    }
    m_pContext = &GetContext();
    m_pContext->m_Hooks.m_pfnDropPeer = &DropPeerOfReadingContext;
    std::lock_guard<std::mutex> Guard(g_oConnectionsLock);
    // Listed last, when all slots exist, so a drop request cannot meet a half-filled m_apPeers.
    g_aConnections.emplace_back(m_pContext, this);
}

BaseConnection::~BaseConnection()
{
    {
        // Taking the lock waits for a drop request in progress, and later ones no longer find this
        // object while it is torn down.
        std::lock_guard<std::mutex> Guard(g_oConnectionsLock);
        g_aConnections.erase(std::remove(g_aConnections.begin(), g_aConnections.end(), std::make_pair(m_pContext, this)),
                             g_aConnections.end());
    }
    // The derived part is already destroyed here and the notice methods are pure virtual in this
    // class, so DisconnectAllPeers must not call them.
    m_bSuppressNotifications = true;
    // A worker still connecting uses the peer's sockets: wait for it (connects are bounded).
    for (auto& pWorker : m_apWorkers) pWorker->Join();
    DisconnectAllPeers(false);
    m_pListenSocket->Close();
    m_apPeers.clear();
    m_apWorkers.clear();
}

int32_t BaseConnection::GetPeerState(int32_t p_nPeer) const
{
    // An index out of range reads as free, so IsPeerActive answers false for it.
    if (p_nPeer < 0 || p_nPeer >= m_nMaxPeers) return e_PeerFree;
    return m_apPeers[static_cast<size_t>(p_nPeer)]->m_nState;
}

bool BaseConnection::IsPeerActive(int32_t p_nPeer) const { return GetPeerState(p_nPeer) != e_PeerFree; }

Socket* BaseConnection::GetStreamSocket(int32_t p_nPeer)
{
    if (p_nPeer < 0 || p_nPeer >= m_nMaxPeers) return nullptr;
    return &m_apPeers[static_cast<size_t>(p_nPeer)]->m_StreamSocket;
}

SocketUDP* BaseConnection::GetDatagramSocket(int32_t p_nPeer)
{
    if (p_nPeer < 0 || p_nPeer >= m_nMaxPeers) return nullptr;
    return &m_apPeers[static_cast<size_t>(p_nPeer)]->m_DatagramSocket;
}

NetworkBufferOut2* BaseConnection::GetOutput(int32_t p_nPeer, int32_t p_nChannel)
{
    if (p_nPeer < 0 || p_nPeer >= m_nMaxPeers) return nullptr;
    SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(p_nPeer)];
    // Channel 0 is the stream; any other number gives the datagram buffer.
    return p_nChannel == 0 ? &rBlock.m_StreamOut : &rBlock.m_DatagramOut;
}

NetworkBufferIn* BaseConnection::GetInput(int32_t p_nPeer, int32_t p_nChannel)
{
    if (p_nPeer < 0 || p_nPeer >= m_nMaxPeers) return nullptr;
    SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(p_nPeer)];
    return p_nChannel == 0 ? &rBlock.m_StreamIn : &rBlock.m_DatagramIn;
}

// True means only that an attempt has begun. Its outcome comes from a later Update, unless the
// peers are disconnected first.
bool BaseConnection::Connect(const char* p_szAddress, uint16_t p_nStreamPort, int32_t, uint16_t p_nDatagramLocalPort,
                             uint16_t p_nDatagramRemotePort)
{
    if (m_nConnectedCount >= m_nMaxPeers) return false;
    int32_t nPeer = -1;
    for (int32_t i = 0; i < m_nMaxPeers; ++i) {
        // A free slot can still have a busy worker: Run sets e_WorkerFailed before it clears
        // m_bBusy, and Update may free the slot in between. Connect can therefore return false for
        // a moment although a slot is free.
        if (m_apPeers[static_cast<size_t>(i)]->m_nState == e_PeerFree &&
            !m_apWorkers[static_cast<size_t>(i)]->m_bBusy) {
            nPeer = i;
            break;
        }
    }
    if (nPeer < 0) return false;
    SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(nPeer)];
    ConnectionWorker& rWorker = *m_apWorkers[static_cast<size_t>(nPeer)];
    m_nConnectedCount += 1;
    rBlock.m_nState = e_PeerConnecting;
    m_nStreamPort = p_nStreamPort;
    m_nDatagramPort = p_nDatagramLocalPort;
    std::memset(m_szAddress, 0, sizeof(m_szAddress));
    if (p_szAddress) std::strncpy(m_szAddress, p_szAddress, sizeof(m_szAddress) - 1);

    rBlock.m_StreamOut.Reset();
    rBlock.m_StreamIn.Reset();
    rBlock.m_DatagramOut.Reset();
    rBlock.m_DatagramIn.Reset();

    if (!rBlock.m_StreamSocket.IsOpen()) rBlock.m_StreamSocket.Open(p_nStreamPort);
    if (!rBlock.m_DatagramSocket.IsOpen()) rBlock.m_DatagramSocket.Open(p_nDatagramLocalPort);

    rWorker.Join();   // the previous run has ended; its thread is released
    rWorker.m_nPeer = nPeer;
    rWorker.m_pStreamSocket = &rBlock.m_StreamSocket;
    rWorker.m_pDatagramSocket = &rBlock.m_DatagramSocket;
    std::memset(rWorker.m_szAddress, 0, sizeof(rWorker.m_szAddress));
    if (p_szAddress) std::strncpy(rWorker.m_szAddress, p_szAddress, sizeof(rWorker.m_szAddress) - 1);
    rWorker.m_nStreamPort = p_nStreamPort;
    rWorker.m_nDatagramRemotePort = p_nDatagramRemotePort;
    rWorker.m_nState = e_WorkerIdle;
    rWorker.Start();
    return true;
}

// The index must be valid, as it is not checked here. Buffers are stopped before the sockets they
// work on are closed, and the null pointers then withdraw them from the object manager.
void BaseConnection::ReleasePeer(int32_t p_nPeer)
{
    SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(p_nPeer)];
    rBlock.m_StreamOut.Stop();
    rBlock.m_StreamIn.Stop();
    rBlock.m_DatagramOut.Stop();
    rBlock.m_DatagramIn.Stop();
    rBlock.m_StreamSocket.Close();
    rBlock.m_DatagramSocket.Close();
    for (int32_t c = 0; c < kChannelCount; ++c) SetPeerBuffers(p_nPeer, c, nullptr, nullptr);
}

void BaseConnection::Update()
{
    // Finished connects.
    for (int32_t i = 0; i < m_nMaxPeers; ++i) {
        ConnectionWorker& rWorker = *m_apWorkers[static_cast<size_t>(i)];
        SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(i)];
        const int32_t nState = rWorker.m_nState;
        if (nState == e_WorkerConnected) {
            rBlock.m_StreamOut.Bind(&rBlock.m_StreamSocket);
            rBlock.m_StreamIn.Bind(&rBlock.m_StreamSocket);
            SetPeerBuffers(i, 0, &rBlock.m_StreamIn, &rBlock.m_StreamOut);
            rBlock.m_DatagramOut.Bind(&rBlock.m_DatagramSocket);
            rBlock.m_DatagramIn.Bind(&rBlock.m_DatagramSocket);
            SetPeerBuffers(i, 1, &rBlock.m_DatagramIn, &rBlock.m_DatagramOut);
            rBlock.m_nState = e_PeerConnected;
            // Discards a request made before the peer was connected, which would otherwise end the
            // new peer in the loop below.
            rBlock.m_bDropRequested = false;
            // A new peer in the slot starts with a clean refusal record.
            m_pContext->ResetPeerDrops(i);
            if (!m_bSuppressNotifications) OnPeerConnected(i);
            rWorker.m_nState = e_WorkerIdle;
            SetReadWriteEnabled(true, false);
        } else if (nState == e_WorkerFailed) {
            // Undoes what Connect reserved before the callback runs, so OnConnectFailed sees the
            // slot free and the count lowered.
            rWorker.m_nState = e_WorkerIdle;
            m_nConnectedCount -= 1;
            rBlock.m_nState = e_PeerFree;
            if (!m_bSuppressNotifications) OnConnectFailed(i);
        }
    }

    // Incoming peers: the listening side is never switched on.

    // Closed peers.
    bool bDropped = false;
    for (int32_t i = 0; i < m_nMaxPeers; ++i) {
        SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(i)];
        // Connecting slots are left alone, since the worker may be using or closing their sockets.
        if (rBlock.m_nState != e_PeerConnected) continue;
        if (!rBlock.m_bDropRequested && rBlock.m_StreamSocket.IsOpen() && rBlock.m_DatagramSocket.IsOpen()) continue;
        rBlock.m_bDropRequested = false;
        ReleasePeer(i);
        rBlock.m_nState = e_PeerFree;
        m_nConnectedCount -= 1;
        bDropped = true;
        if (!m_bSuppressNotifications) OnPeerDisconnected(i);
    }
    if (bDropped) {
        bool bAnyLeft = false;
        // A slot that is still connecting counts too, and keeps reading and writing from being
        // switched off here.
        for (int32_t i = 0; i < m_nMaxPeers; ++i)
            if (m_apPeers[static_cast<size_t>(i)]->m_nState != e_PeerFree) bAnyLeft = true;
        if (!bAnyLeft && (IsReadEnabled() || IsWriteEnabled())) SetReadWriteEnabled(false, false);
    }

    if (!m_bSuppressNotifications) OnUpdate();
}

void BaseConnection::Disconnect() { DisconnectAllPeers(true); }

void BaseConnection::RequestPeerDrop(int32_t p_nPeer)
{
    if (p_nPeer < 0 || p_nPeer >= m_nMaxPeers) return;
    m_apPeers[static_cast<size_t>(p_nPeer)]->m_bDropRequested = true;
}

void BaseConnection::DisconnectAllPeers(bool p_bSingleNotice)
{
    SetReadWriteEnabled(false, false);
    for (int32_t i = 0; i < m_nMaxPeers; ++i) {
        SPeerBlock& rBlock = *m_apPeers[static_cast<size_t>(i)];
        ConnectionWorker& rWorker = *m_apWorkers[static_cast<size_t>(i)];
        // A connect still running owns the sockets until it ends.
        rWorker.Join();
        // Discards the result of a connect that ended meanwhile; otherwise the next Update would
        // revive the freed slot or lower the count again.
        rWorker.m_nState = e_WorkerIdle;
        // This notice goes out while the slot still reads as connected; in Update it comes after
        // the release.
        if (!m_bSuppressNotifications && rBlock.m_nState == e_PeerConnected && !p_bSingleNotice) OnPeerDisconnected(i);
        rBlock.m_nState = e_PeerFree;
        ReleasePeer(i);
    }
    m_nConnectedCount = 0;
    if (!m_bSuppressNotifications && p_bSingleNotice) OnDisconnected();
}

void BaseConnection::Close()
{
    DisconnectAllPeers(false);
    m_pListenSocket->Close();
    m_bListening = false;
    if (!m_bSuppressNotifications) OnClosed();
}

}  // namespace Network
