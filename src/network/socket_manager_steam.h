// Socket manager over the online service's peer-to-peer sessions. A handle
// stands for one remote user and one channel: channel 0 reliable (the
// stream of the buffers), channel 1 unreliable. The remote user id is the
// address text in decimal. Packets are fetched once a frame by Poll on the
// main thread and queued per handle; the buffer threads read the queues.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "network/p2p_transport.h"
#include "network/socket_manager.h"

namespace Network {

constexpr uint32_t kP2PReceiveAreaSize = 1048576;
constexpr uint32_t kP2PPacketHeaderSize = 8;
constexpr int32_t kP2PReliablePacketSize = 102400;
constexpr int32_t kP2PUnreliablePacketSize = 1200;
// How long Close waits for a receiving thread to leave Receive.
constexpr int32_t kP2PCloseWaitMilliseconds = 500;
constexpr int32_t kP2PConnectFailErrorBase = 0x70000;

enum EP2PRecordState : int32_t {
    e_P2PFree = 0,
    e_P2PAllocated = 1,
    e_P2POpened = 2,
    e_P2PConnected = 3,
};

// Receives the session failures the back end reports (text, code).
using P2PErrorReporter = void (*)(const char* p_szText, int32_t p_nCode);

class SocketManagerSteam : public ISocketManager {
public:
    explicit SocketManagerSteam(IPeerToPeerTransport* p_pTransport = nullptr);
    ~SocketManagerSteam() override;
    SocketManagerSteam(const SocketManagerSteam&) = delete;
    SocketManagerSteam& operator=(const SocketManagerSteam&) = delete;

    // Binds the service's peer-to-peer calls and registers the session callbacks.
    void SetTransport(IPeerToPeerTransport* p_pTransport);
    IPeerToPeerTransport* GetTransport() const { return m_pTransport; }
    static void SetErrorReporter(P2PErrorReporter p_pfnReporter);

    int32_t CreateSocket(ISocket* p_pOwner) override;
    void DestroySocket(int32_t p_nHandle) override;
    const void* GetStaticBlock() override { return m_aArea.data(); }
    void Reserved(int32_t, int32_t) override {}
    bool GetPeerName(int32_t, char*, int32_t, char*, int32_t) override { return false; }
    bool OpenStreamLike(int32_t, int32_t, uint16_t) override { return false; }
    bool OpenStream(int32_t p_nHandle, uint16_t p_nPort) override;
    bool OpenDatagramLike(int32_t, int32_t, uint16_t, uint16_t) override { return false; }
    bool OpenDatagram(int32_t p_nHandle, uint16_t p_nPort) override;
    bool IsOpen(int32_t p_nHandle) override;
    bool Close(int32_t p_nHandle) override;
    bool ConnectIp(int32_t, uint32_t, uint16_t) override { return false; }
    bool ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) override;
    bool SetRemoteIp(int32_t, uint32_t, uint16_t) override { return false; }
    bool SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) override;
    bool Accept(int32_t, int32_t) override { return false; }
    bool Listen(int32_t) override { return false; }
    int32_t Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize) override;
    int32_t Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength) override;
    int32_t ReceiveFrom(int32_t p_nHandle, uint32_t*, uint16_t*, void* p_pBuffer, int32_t p_nSize) override;
    int32_t ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize) override;
    int32_t SendToIp(int32_t, uint32_t, uint16_t, const void*, int32_t) override { return 0; }
    int32_t SendToText(int32_t, const char*, uint16_t, const void*, int32_t) override { return 0; }
    int32_t SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength) override;
    int32_t IsReadable(int32_t p_nHandle) override;
    bool IsWritable(int32_t p_nHandle) override;
    bool HasError(int32_t p_nHandle) override;
    int32_t GetMaxPacketSize(int32_t p_nHandle) override;
    bool GetHostName(char*, int32_t) override { return false; }
    int32_t GetLocalAddresses(char (*)[NETWORK_ADDRESS_TEXT_SIZE], int32_t) override { return 0; }
    bool Init() override;
    bool Poll() override;
    void Shutdown() override {}

    int32_t GetState(int32_t p_nHandle);
    uint64_t GetRemoteUser(int32_t p_nHandle);
    // Packets queued for a handle (tests).
    int32_t GetQueuedPackets(int32_t p_nHandle);

    // Session callbacks of the service.
    class CEventManager : public IPeerToPeerListener {
    public:
        explicit CEventManager(SocketManagerSteam& p_rOwner) : m_rOwner(p_rOwner) {}
        void OnP2PSessionRequest(uint64_t p_nRemote) override { OnSessionRequest(p_nRemote); }
        void OnP2PSessionConnectFail(uint64_t p_nRemote, uint8_t p_nError) override { OnConnectFail(p_nRemote, p_nError); }
        void OnConnectFail(uint64_t p_nRemote, uint8_t p_nError);
        void OnSessionRequest(uint64_t p_nRemote);

    private:
        SocketManagerSteam& m_rOwner;
    };

private:
    struct SPacketRef {
        uint32_t m_nOffset = 0;
        uint32_t m_nSize = 0;
    };
    struct SRecord {
        ISocket* m_pOwner = nullptr;
        int32_t m_nState = e_P2PFree;
        uint64_t m_nRemote = 0;
        int32_t m_nKind = 0;
        bool m_bConnected = false;
        bool m_bError = false;
        std::vector<SPacketRef> m_aQueue;
        size_t m_nHead = 0;
        uint32_t m_nReadPos = 0;
        int32_t m_nReaders = 0;   // threads inside Receive
    };

    SRecord* Get(int32_t p_nHandle);
    int32_t SendPacket(int32_t p_nHandle, const void* p_pData, int32_t p_nLength, int32_t p_nSendType);
    int32_t ReceivePackets(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize);
    static void ClearQueue(SRecord& p_rRecord);
    static bool HasQueued(const SRecord& p_rRecord) { return p_rRecord.m_nHead < p_rRecord.m_aQueue.size(); }

    IPeerToPeerTransport* m_pTransport = nullptr;
    CEventManager m_EventManager;
    std::array<SRecord, kSocketRecordCount> m_aRecords;
    std::vector<uint8_t> m_aArea;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;   // data available, consumed, closed
};

SocketManagerSteam& GetSocketManagerSteam();

}  // namespace Network
