// Sockets of the network layer and the socket manager behind them.
//
// A socket is a small handle whose operations are forwarded, with the
// handle, to one socket manager: by default the process-wide active back
// end chosen once at start-up by SelectSocketManager (the BSD-socket one,
// or the peer-to-peer one). Tests and tools may give a socket its own
// manager, so that two machines run in one process.
//
// Channel 0 is the reliable stream (Socket), channel 1 the unreliable
// datagrams (SocketUDP).
#pragma once

#include <cstdint>

#include "network/byte_stream.h"

namespace Network {

class ISocket;
class CNetworkContext;

constexpr int32_t kSocketRecordCount = 64;   // handles of one socket manager
constexpr int32_t kInvalidSocketHandle = -1;

// Address record: zero-terminated address text and a port.
struct SAddressRecord {
    char m_szAddress[NETWORK_ADDRESS_TEXT_SIZE] = {};
    int32_t m_nPort = 0;
};

enum ESocketManagerKind : int32_t {
    e_SocketManagerPC = 0,
    e_SocketManagerSteam = 1,
};

class ISocketManager {
public:
    virtual ~ISocketManager() = default;
    // A free handle for the socket, or -1 when all are taken.
    virtual int32_t CreateSocket(ISocket* p_pOwner) = 0;
    virtual void DestroySocket(int32_t p_nHandle) = 0;
    virtual const void* GetStaticBlock() = 0;
    virtual void Reserved(int32_t p_nA, int32_t p_nB) = 0;
    virtual bool GetPeerName(int32_t p_nHandle, char* p_szHost, int32_t p_nHostSize, char* p_szAddress,
                             int32_t p_nAddressLength) = 0;
    virtual bool OpenStreamLike(int32_t p_nSource, int32_t p_nHandle, uint16_t p_nPort) = 0;
    virtual bool OpenStream(int32_t p_nHandle, uint16_t p_nPort) = 0;
    virtual bool OpenDatagramLike(int32_t p_nSource, int32_t p_nHandle, uint16_t p_nLocalPort,
                                  uint16_t p_nRemotePort) = 0;
    virtual bool OpenDatagram(int32_t p_nHandle, uint16_t p_nPort) = 0;
    virtual bool IsOpen(int32_t p_nHandle) = 0;
    virtual bool Close(int32_t p_nHandle) = 0;
    // Addresses are IPv4 in host order.
    virtual bool ConnectIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort) = 0;
    virtual bool ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) = 0;
    virtual bool SetRemoteIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort) = 0;
    virtual bool SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort) = 0;
    virtual bool Accept(int32_t p_nListener, int32_t p_nHandle) = 0;
    virtual bool Listen(int32_t p_nHandle) = 0;
    // Blocking receive and send. Receive returns the bytes read, 0 or less at
    // the end of the connection; Send returns the bytes sent, 0 or less on failure.
    virtual int32_t Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize) = 0;
    virtual int32_t Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength) = 0;
    virtual int32_t ReceiveFrom(int32_t p_nHandle, uint32_t* p_pAddress, uint16_t* p_pPort, void* p_pBuffer,
                                int32_t p_nSize) = 0;
    virtual int32_t ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize) = 0;
    virtual int32_t SendToIp(int32_t p_nHandle, uint32_t p_nAddress, uint16_t p_nPort, const void* p_pData,
                             int32_t p_nLength) = 0;
    virtual int32_t SendToText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort, const void* p_pData,
                               int32_t p_nLength) = 0;
    virtual int32_t SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength) = 0;
    virtual int32_t IsReadable(int32_t p_nHandle) = 0;
    virtual bool IsWritable(int32_t p_nHandle) = 0;
    virtual bool HasError(int32_t p_nHandle) = 0;
    // Largest single send; 0 = no limit.
    virtual int32_t GetMaxPacketSize(int32_t p_nHandle) = 0;
    virtual bool GetHostName(char* p_szBuffer, int32_t p_nSize) = 0;
    // Copies the host's addresses while the index is below the count; returns how many the host has.
    virtual int32_t GetLocalAddresses(char (*p_aszAddresses)[NETWORK_ADDRESS_TEXT_SIZE], int32_t p_nCount) = 0;
    virtual bool Init() = 0;
    virtual bool Poll() = 0;
    virtual void Shutdown() = 0;
};

// Chooses the active back end once at start-up: 1 the peer-to-peer one,
// anything else the BSD-socket one.
void SelectSocketManager(int32_t p_nKind);
ISocketManager* GetSocketManager();
// Replaces the active back end (tests); null restores the BSD-socket one.
void SetSocketManager(ISocketManager* p_pManager);
// Makes Network::Start, Update and Stop initialise, poll and shut down the
// active back end of a context.
void AttachSocketManager(CNetworkContext& p_rContext);

class ISocket {
public:
    virtual ~ISocket() = default;
    virtual int32_t GetHandle() const = 0;
    virtual void Reserved(int32_t p_nValue) = 0;
    virtual bool OpenLike(ISocket* p_pSource, uint16_t p_nA, uint16_t p_nB) = 0;
    virtual bool Open(uint16_t p_nPort, uint16_t p_nB = 0) = 0;
    virtual bool IsOpen() = 0;
    virtual bool Close() = 0;
    virtual bool Connect(const SAddressRecord& p_rAddress) = 0;
    virtual bool ConnectIp(uint32_t p_nAddress, uint16_t p_nPort) = 0;
    virtual bool ConnectText(const char* p_szAddress, uint16_t p_nPort) = 0;
    virtual int32_t Receive(void* p_pBuffer, int32_t p_nSize) = 0;
    virtual int32_t Send(const void* p_pData, int32_t p_nLength) = 0;
    virtual int32_t IsReadable() = 0;
    virtual bool IsWritable() = 0;
    virtual int32_t GetMaxPacketSize() = 0;
};

// Holds a handle of a manager for the socket's lifetime.
class CSocketHandleHolder {
public:
    CSocketHandleHolder(ISocket* p_pOwner, ISocketManager* p_pManager);
    ~CSocketHandleHolder();
    CSocketHandleHolder(const CSocketHandleHolder&) = delete;
    CSocketHandleHolder& operator=(const CSocketHandleHolder&) = delete;

    ISocketManager* m_pManager;
    int32_t m_nHandle;
};

class ISocketConnected {
public:
    virtual ~ISocketConnected() = default;
};
class ISocketNotConnected {
public:
    virtual ~ISocketNotConnected() = default;
};

// Reliable stream socket (channel 0).
class Socket : public ISocketConnected, public ISocket {
public:
    // Null manager: the active back end.
    explicit Socket(ISocketManager* p_pManager = nullptr);
    ~Socket() override = default;

    int32_t GetHandle() const override { return m_Handle.m_nHandle; }
    void Reserved(int32_t p_nValue) override;
    bool OpenLike(ISocket* p_pSource, uint16_t p_nPort, uint16_t p_nB) override;
    bool Open(uint16_t p_nPort, uint16_t p_nB = 0) override;
    bool IsOpen() override;
    bool Close() override;
    bool Connect(const SAddressRecord& p_rAddress) override;
    bool ConnectIp(uint32_t p_nAddress, uint16_t p_nPort) override;
    bool ConnectText(const char* p_szAddress, uint16_t p_nPort) override;
    int32_t Receive(void* p_pBuffer, int32_t p_nSize) override;
    int32_t Send(const void* p_pData, int32_t p_nLength) override;
    int32_t IsReadable() override;
    bool IsWritable() override;
    int32_t GetMaxPacketSize() override;
    bool GetPeerName(char* p_szHost, int32_t p_nHostSize, char* p_szAddress, int32_t p_nAddressLength);
    // Takes the next pending connection of this listening socket into p_rSocket.
    bool Accept(Socket& p_rSocket);
    bool Listen();

    ISocketManager* GetManager() const { return m_Handle.m_pManager; }

private:
    CSocketHandleHolder m_Handle;
};

// Unreliable datagram socket (channel 1).
class SocketUDP : public ISocketNotConnected, public ISocket {
public:
    explicit SocketUDP(ISocketManager* p_pManager = nullptr);
    ~SocketUDP() override = default;

    int32_t GetHandle() const override { return m_Handle.m_nHandle; }
    void Reserved(int32_t p_nValue) override;
    bool OpenLike(ISocket* p_pSource, uint16_t p_nLocalPort, uint16_t p_nRemotePort) override;
    bool Open(uint16_t p_nPort, uint16_t p_nB = 0) override;
    bool IsOpen() override;
    bool Close() override;
    bool Connect(const SAddressRecord& p_rAddress) override;
    // Sets the remote address without connecting.
    bool ConnectIp(uint32_t p_nAddress, uint16_t p_nPort) override;
    bool ConnectText(const char* p_szAddress, uint16_t p_nPort) override;
    int32_t Receive(void* p_pBuffer, int32_t p_nSize) override;
    int32_t Send(const void* p_pData, int32_t p_nLength) override;
    int32_t IsReadable() override;
    bool IsWritable() override;
    int32_t GetMaxPacketSize() override;
    int32_t ReceiveFrom(uint32_t* p_pAddress, uint16_t* p_pPort, void* p_pBuffer, int32_t p_nSize);
    int32_t SendToIp(uint32_t p_nAddress, uint16_t p_nPort, const void* p_pData, int32_t p_nLength);
    int32_t SendToText(const char* p_szAddress, uint16_t p_nPort, const void* p_pData, int32_t p_nLength);

    ISocketManager* GetManager() const { return m_Handle.m_pManager; }

private:
    CSocketHandleHolder m_Handle;
};

// Process-wide forwarders to the active back end.
namespace SocketCall {
bool IsOpen(int32_t p_nHandle);
bool Close(int32_t p_nHandle);
int32_t Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize);
int32_t Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength);
int32_t ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize);
int32_t SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength);
bool ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort);
bool SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort);
int32_t IsReadable(int32_t p_nHandle);
bool IsWritable(int32_t p_nHandle);
bool HasError(int32_t p_nHandle);
int32_t GetMaxPacketSize(int32_t p_nHandle);
}  // namespace SocketCall

}  // namespace Network
