// Socket manager over BSD sockets: IPv4 stream and datagram sockets.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>

#include "network/socket_manager.h"

namespace Network {

// Largest datagram a datagram socket sends (the system gives no such limit
// on Linux; this keeps one batch inside a typical path MTU).
constexpr int32_t kDatagramMaxPacketSize = 1200;
// Bound of the drain that Close does on a stream socket before closing it.
constexpr int32_t kCloseDrainMilliseconds = 200;
// Bound of a stream connect.
constexpr int32_t kConnectTimeoutMilliseconds = 5000;
// A connected stream whose peer stops answering (sent data left unacknowledged,
// or keep-alive probes unanswered while idle) fails after about this long.
constexpr int32_t kDeadPeerMilliseconds = 10000;

enum ESocketRecordState : int32_t {
    e_SocketFree = 0,
    e_SocketAllocated = 1,
    e_SocketCreated = 2,
    e_SocketActive = 3,
    e_SocketListening = 4,
};

enum ESocketKind : int32_t {
    e_SocketKindNone = 0,
    e_SocketKindStream = 1,
    e_SocketKindDatagram = 2,
};

class SocketManagerPC : public ISocketManager {
public:
    SocketManagerPC();
    ~SocketManagerPC() override;

    int32_t CreateSocket(ISocket* p_pOwner) override;
    void DestroySocket(int32_t p_nHandle) override;
    const void* GetStaticBlock() override { return &m_aRecords; }
    void Reserved(int32_t, int32_t) override {}
    bool GetPeerName(int32_t p_nHandle, char* p_szHost, int32_t p_nHostSize, char* p_szAddress,
                     int32_t p_nAddressLength) override;
    bool OpenStreamLike(int32_t p_nSource, int32_t p_nHandle, uint16_t p_nPort) override;
    bool OpenStream(int32_t p_nHandle, uint16_t p_nPort) override;
    bool OpenDatagramLike(int32_t p_nSource, int32_t p_nHandle, uint16_t p_nLocalPort, uint16_t p_nRemotePort) override;
    bool OpenDatagram(int32_t p_nHandle, uint16_t p_nPort) override;
    bool IsOpen(int32_t p_nHandle) override;
    bool Close(int32_t p_nHandle) override;
    bool ConnectIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort) override;
    bool ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) override;
    bool SetRemoteIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort) override;
    bool SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) override;
    bool Accept(int32_t p_nListener, int32_t p_nHandle) override;
    bool Listen(int32_t p_nHandle) override;
    int32_t Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize) override;
    int32_t Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength) override;
    int32_t ReceiveFrom(int32_t p_nHandle, uint32_t* p_pAddress, uint16_t* p_pPort, void* p_pBuffer,
                        int32_t p_nSize) override;
    int32_t ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize) override;
    int32_t SendToIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort, const void* p_pData,
                     int32_t p_nLength) override;
    int32_t SendToText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort, const void* p_pData,
                       int32_t p_nLength) override;
    int32_t SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength) override;
    int32_t IsReadable(int32_t p_nHandle) override;
    bool IsWritable(int32_t p_nHandle) override;
    bool HasError(int32_t p_nHandle) override;
    int32_t GetMaxPacketSize(int32_t p_nHandle) override;
    bool GetHostName(char* p_szBuffer, int32_t p_nSize) override;
    int32_t GetLocalAddresses(char (*p_aszAddresses)[NETWORK_ADDRESS_TEXT_SIZE], int32_t p_nCount) override;
    bool Init() override;
    bool Poll() override;
    void Shutdown() override;

    // The last system error code of a failed connect, bind, accept or look-up.
    int32_t GetLastError() const { return m_nLastError.load(); }
    void SetLastError(int32_t p_nError) { m_nLastError = p_nError; }
    // Text of a system error code.
    static void GetErrorText(int32_t p_nError, char* p_szBuffer, size_t p_nSize);

    // Local address that sockets bind to (host order); any address by
    // default. Tests and tools bind to 127.0.0.1.
    void SetBindAddress(uint32_t p_nAddress) { m_nBindAddress = p_nAddress; }
    // Port a socket is bound to (0 when none), for sockets opened on port 0.
    uint16_t GetLocalPort(int32_t p_nHandle);
    // How long the system waits on an unanswering peer of a stream (0 when not set).
    int32_t GetDeadPeerTimeout(int32_t p_nHandle);
    // Waits (bounded) until the socket has something to read.
    bool WaitReadable(int32_t p_nHandle, int32_t p_nMilliseconds);
    int32_t GetState(int32_t p_nHandle);
    int32_t GetKind(int32_t p_nHandle);
    // Remote address of a record (host order).
    bool GetRemote(int32_t p_nHandle, uint32_t* p_pAddress, uint16_t* p_pPort);

private:
    struct SRecord {
        ISocket* m_pOwner = nullptr;
        std::atomic<int32_t> m_nState{e_SocketFree};
        std::atomic<int32_t> m_nSocket{-1};
        // A closed socket stays allocated until the record is opened again or
        // destroyed, so that a thread still inside a call never meets a
        // descriptor number the system gave to another socket.
        int32_t m_nRetiredSocket = -1;
        int32_t m_nKind = e_SocketKindNone;
        sockaddr_in m_Local{};
        sockaddr_in m_Remote{};
        int32_t m_nSendBufferSize = 0;
        int32_t m_nReceiveBufferSize = 0;
        int32_t m_nMaxMessageSize = 0;
        std::atomic<bool> m_bReadable{false};
        std::atomic<bool> m_bWritable{false};
        std::atomic<bool> m_bError{false};
        // A buffer thread and the main thread may close the same socket at once.
        std::mutex m_CloseMutex;
    };

    SRecord* Get(int32_t p_nHandle);
    bool CreateOsSocket(SRecord& p_rRecord, int32_t p_nKind, uint16_t p_nPort);
    bool BindRecord(SRecord& p_rRecord);
    void ResetRecord(SRecord& p_rRecord);
    void RetireSocket(SRecord& p_rRecord);
    void CloseRetired(SRecord& p_rRecord);
    bool ConnectRecord(SRecord& p_rRecord, uint32_t p_nAddress, uint16_t p_nPort);

    std::array<SRecord, kSocketRecordCount> m_aRecords;
    std::mutex m_Mutex;         // allocation of records
    std::mutex m_RetireMutex;   // retired descriptors
    std::atomic<int32_t> m_nLastError{0};
    uint32_t m_nBindAddress = INADDR_ANY;
};

SocketManagerPC& GetSocketManagerPC();

}  // namespace Network
