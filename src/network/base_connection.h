// A fixed number of peers, each with a stream and a datagram socket and an
// output and an input buffer per channel. Connects run on one worker thread
// per peer; the main thread binds the buffers once a connect has finished,
// registers them with the object manager, and drops peers whose sockets closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/byte_stream.h"
#include "network/network_buffer_in.h"
#include "network/network_buffer_out2.h"
#include "network/socket_manager.h"
#include "platform/vantor_thread.h"

namespace Network {

class CNetworkContext;

constexpr int32_t kConnectionWorkerStackSize = 1024;

enum EPeerBlockState : int32_t {
    e_PeerFree = 0,
    e_PeerConnecting = 1,
    e_PeerConnected = 2,
};

enum EWorkerState : int32_t {
    e_WorkerIdle = 0,
    e_WorkerConnecting = 1,
    e_WorkerConnected = 2,
    e_WorkerFailed = 3,
};

class BaseConnection {
public:
    // Sockets come from the given manager (null: the active back end).
    explicit BaseConnection(int32_t p_nMaxPeers, ISocketManager* p_pManager = nullptr);
    virtual ~BaseConnection();
    BaseConnection(const BaseConnection&) = delete;
    BaseConnection& operator=(const BaseConnection&) = delete;

    virtual void OnPeerConnected(int32_t p_nPeer) = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnClosed() = 0;
    virtual void OnPeerAccepted(int32_t p_nPeer) = 0;
    virtual void OnPeerDisconnected(int32_t p_nPeer) = 0;
    virtual void OnUpdate() = 0;
    virtual void OnConnectFailed(int32_t p_nPeer) = 0;

    // Starts a connect to the address in a free peer slot; false when every slot is in use.
    bool Connect(const char* p_szAddress, uint16_t p_nStreamPort, int32_t p_nUnused, uint16_t p_nDatagramLocalPort,
                 uint16_t p_nDatagramRemotePort);
    // Once a frame, on the main thread.
    void Update();
    void Disconnect();
    void DisconnectAllPeers(bool p_bSingleNotice);
    // Ends a connected peer's connection at the next Update, as if its
    // sockets had closed (OnPeerDisconnected follows). Any thread.
    void RequestPeerDrop(int32_t p_nPeer);
    void Close();
    bool IsPeerActive(int32_t p_nPeer) const;

    int32_t GetMaxPeers() const { return m_nMaxPeers; }
    int32_t GetConnectedCount() const { return m_nConnectedCount; }
    int32_t GetPeerState(int32_t p_nPeer) const;
    Socket* GetStreamSocket(int32_t p_nPeer);
    SocketUDP* GetDatagramSocket(int32_t p_nPeer);
    NetworkBufferOut2* GetOutput(int32_t p_nPeer, int32_t p_nChannel);
    NetworkBufferIn* GetInput(int32_t p_nPeer, int32_t p_nChannel);
    // Address text of the last Connect.
    const char* GetAddress() const { return m_szAddress; }
    uint16_t GetStreamPort() const { return m_nStreamPort; }
    uint16_t GetDatagramPort() const { return m_nDatagramPort; }

    class ConnectionWorker : public CVantorThreadWorker {
    public:
        ConnectionWorker();
        ~ConnectionWorker() override;
        ConnectionWorker(const ConnectionWorker&) = delete;
        ConnectionWorker& operator=(const ConnectionWorker&) = delete;

        void Run() override;
        void Start();
        void Join();

        std::atomic<bool> m_bBusy{false};
        std::atomic<bool> m_bFinished{false};
        int32_t m_nPeer = 0;
        Socket* m_pStreamSocket = nullptr;
        SocketUDP* m_pDatagramSocket = nullptr;
        char m_szAddress[NETWORK_ADDRESS_TEXT_SIZE] = {};
        uint16_t m_nStreamPort = 0;
        uint16_t m_nDatagramRemotePort = 0;
        std::atomic<int32_t> m_nState{e_WorkerIdle};

    private:
        CVantorThread* m_pThread;
    };

private:
    struct SPeerBlock {
        explicit SPeerBlock(ISocketManager* p_pManager);
        Socket m_StreamSocket;
        NetworkBufferOut2 m_StreamOut;
        NetworkBufferIn m_StreamIn;
        SocketUDP m_DatagramSocket;
        NetworkBufferOut2 m_DatagramOut;
        NetworkBufferIn m_DatagramIn;
        int32_t m_nState = e_PeerFree;
        std::atomic<bool> m_bDropRequested{false};
    };

    // Stops the peer's buffer threads, closes its sockets and unbinds its buffers.
    void ReleasePeer(int32_t p_nPeer);

    int32_t m_nMaxPeers;
    int32_t m_nConnectedCount = 0;
    std::unique_ptr<Socket> m_pListenSocket;
    char m_szAddress[NETWORK_ADDRESS_TEXT_SIZE] = {};
    bool m_bListening = false;
    uint16_t m_nStreamPort = 0;
    uint16_t m_nDatagramPort = 0;
    bool m_bSuppressNotifications = false;
    // The context the connection was made on: a peer dropped by its object
    // manager (past the refusal limit) is dropped here too.
    CNetworkContext* m_pContext = nullptr;
    std::vector<std::unique_ptr<ConnectionWorker>> m_apWorkers;
    std::vector<std::unique_ptr<SPeerBlock>> m_apPeers;
};

}  // namespace Network
