/*
 * Passes the calls made on socket objects, together with the object's handle, to a socket manager.
 * A socket settles on its manager when its handle is created and keeps it until the handle is
 * given back, while the SocketCall functions and the context hooks look up the active manager at
 * each call. Changing the active manager therefore reaches those forwarders at once, but not the
 * sockets that already exist. A socket that got no handle answers with a fixed failure value and
 * never reaches its manager.
 */
#include "network/socket_manager.h"

#include <atomic>

#include "network/network_context.h"
#include "network/socket_manager_pc.h"
#include "network/socket_manager_steam.h"

namespace Network {

namespace {
// Not owned: replacing the pointer neither shuts down nor deletes the manager it named. Null means
// that nothing was chosen yet.
std::atomic<ISocketManager*> g_pActiveSocketManager{nullptr};

ISocketManager* Manager(ISocketManager* p_pManager)
{
    return p_pManager ? p_pManager : GetSocketManager();
}
}  // namespace

// Only stores the choice; the manager is initialised later, through the Init hook set by
// AttachSocketManager.
void SelectSocketManager(int32_t p_nKind)
{
    if (p_nKind == e_SocketManagerSteam)
        g_pActiveSocketManager = &GetSocketManagerSteam();
    else
        g_pActiveSocketManager = &GetSocketManagerPC();
}

ISocketManager* GetSocketManager()
{
    // Loaded once, so the null test and the returned pointer agree even if another thread swaps
    // the manager in between.
    ISocketManager* pManager = g_pActiveSocketManager.load();
    return pManager ? pManager : &GetSocketManagerPC();
}

void SetSocketManager(ISocketManager* p_pManager) { g_pActiveSocketManager = p_pManager; }

// The lambdas capture nothing and ask for the active manager when they run, so a later
// SetSocketManager also takes effect for a context that is already attached.
void AttachSocketManager(CNetworkContext& p_rContext)
{
    p_rContext.m_Hooks.m_pfnSocketInit = [] { return GetSocketManager()->Init(); };
    p_rContext.m_Hooks.m_pfnSocketPoll = [] { GetSocketManager()->Poll(); };
    p_rContext.m_Hooks.m_pfnSocketShutdown = [] { GetSocketManager()->Shutdown(); };
}

// --- Handles -----------------------------------------------------------------

CSocketHandleHolder::CSocketHandleHolder(ISocket* p_pOwner, ISocketManager* p_pManager)
    : m_pManager(Manager(p_pManager)), m_nHandle(m_pManager->CreateSocket(p_pOwner))
{
}

// The handle goes back to the manager that issued it, not to the one active now, so that manager
// must outlive the socket.
CSocketHandleHolder::~CSocketHandleHolder()
{
    if (m_nHandle != kInvalidSocketHandle) m_pManager->DestroySocket(m_nHandle);
}

// --- Stream socket -----------------------------------------------------------

Socket::Socket(ISocketManager* p_pManager) : m_Handle(this, p_pManager) {}

// Both paths return, so a method using this needs no return of its own, and the fail value must
// suit the method's return type. With handle -1, Receive gives -1 while GetMaxPacketSize gives 0.
// The do-while makes the two statements one.
#define STREAM_CALL(expr, fail) \
    do { if (m_Handle.m_nHandle < 0) return fail; return m_Handle.m_pManager->expr; } while (0)

void Socket::Reserved(int32_t p_nValue)
{
    if (m_Handle.m_nHandle >= 0) m_Handle.m_pManager->Reserved(m_Handle.m_nHandle, p_nValue);
}
// The source's handle is looked up in this socket's own manager, so both sockets must share one.
// The last port has no use for a stream.
bool Socket::OpenLike(ISocket* p_pSource, uint16_t p_nPort, uint16_t)
{
    if (!p_pSource) return false;
    STREAM_CALL(OpenStreamLike(p_pSource->GetHandle(), m_Handle.m_nHandle, p_nPort), false);
}
bool Socket::Open(uint16_t p_nPort, uint16_t) { STREAM_CALL(OpenStream(m_Handle.m_nHandle, p_nPort), false); }
bool Socket::IsOpen() { STREAM_CALL(IsOpen(m_Handle.m_nHandle), false); }
bool Socket::Close() { STREAM_CALL(Close(m_Handle.m_nHandle), false); }
bool Socket::Connect(const SAddressRecord& p_rAddress)
{
    // The record's port is 32 bits wide and is cut to its low 16 bits: 65616 would become 80.
    STREAM_CALL(ConnectText(m_Handle.m_nHandle, p_rAddress.m_szAddress, static_cast<uint16_t>(p_rAddress.m_nPort)), false);
}
bool Socket::ConnectIp(uint32_t p_nAddress, uint16_t p_nPort)
{
    STREAM_CALL(ConnectIp(m_Handle.m_nHandle, p_nAddress, p_nPort), false);
}
bool Socket::ConnectText(const char* p_szAddress, uint16_t p_nPort)
{
    STREAM_CALL(ConnectText(m_Handle.m_nHandle, p_szAddress, p_nPort), false);
}
int32_t Socket::Receive(void* p_pBuffer, int32_t p_nSize) { STREAM_CALL(Receive(m_Handle.m_nHandle, p_pBuffer, p_nSize), -1); }
int32_t Socket::Send(const void* p_pData, int32_t p_nLength) { STREAM_CALL(Send(m_Handle.m_nHandle, p_pData, p_nLength), -1); }
int32_t Socket::IsReadable() { STREAM_CALL(IsReadable(m_Handle.m_nHandle), 0); }
bool Socket::IsWritable() { STREAM_CALL(IsWritable(m_Handle.m_nHandle), false); }
int32_t Socket::GetMaxPacketSize() { STREAM_CALL(GetMaxPacketSize(m_Handle.m_nHandle), 0); }
bool Socket::GetPeerName(char* p_szHost, int32_t p_nHostSize, char* p_szAddress, int32_t p_nAddressLength)
{
    STREAM_CALL(GetPeerName(m_Handle.m_nHandle, p_szHost, p_nHostSize, p_szAddress, p_nAddressLength), false);
}
// Both handles go to the listener's manager, so p_rSocket must have been created with the same
// one.
bool Socket::Accept(Socket& p_rSocket)
{
    if (p_rSocket.GetHandle() < 0) return false;
    STREAM_CALL(Accept(m_Handle.m_nHandle, p_rSocket.GetHandle()), false);
}
bool Socket::Listen() { STREAM_CALL(Listen(m_Handle.m_nHandle), false); }

// --- Datagram socket ---------------------------------------------------------

SocketUDP::SocketUDP(ISocketManager* p_pManager) : m_Handle(this, p_pManager) {}

void SocketUDP::Reserved(int32_t p_nValue)
{
    if (m_Handle.m_nHandle >= 0) m_Handle.m_pManager->Reserved(m_Handle.m_nHandle, p_nValue);
}
bool SocketUDP::OpenLike(ISocket* p_pSource, uint16_t p_nLocalPort, uint16_t p_nRemotePort)
{
    if (!p_pSource) return false;
    // Unlike the stream version, this one passes on the local and the remote port separately.
    STREAM_CALL(OpenDatagramLike(p_pSource->GetHandle(), m_Handle.m_nHandle, p_nLocalPort, p_nRemotePort), false);
}
bool SocketUDP::Open(uint16_t p_nPort, uint16_t) { STREAM_CALL(OpenDatagram(m_Handle.m_nHandle, p_nPort), false); }
bool SocketUDP::IsOpen() { STREAM_CALL(IsOpen(m_Handle.m_nHandle), false); }
bool SocketUDP::Close() { STREAM_CALL(Close(m_Handle.m_nHandle), false); }
bool SocketUDP::Connect(const SAddressRecord& p_rAddress)
{
    // Goes to the manager's ConnectText, whereas ConnectIp and ConnectText of this class go to the
    // SetRemote calls. With the PC manager this path connects the descriptor itself, and the
    // others only record the destination.
    STREAM_CALL(ConnectText(m_Handle.m_nHandle, p_rAddress.m_szAddress, static_cast<uint16_t>(p_rAddress.m_nPort)), false);
}
bool SocketUDP::ConnectIp(uint32_t p_nAddress, uint16_t p_nPort)
{
    STREAM_CALL(SetRemoteIp(m_Handle.m_nHandle, p_nAddress, p_nPort), false);
}
bool SocketUDP::ConnectText(const char* p_szAddress, uint16_t p_nPort)
{
    STREAM_CALL(SetRemoteText(m_Handle.m_nHandle, p_szAddress, p_nPort), false);
}
int32_t SocketUDP::Receive(void* p_pBuffer, int32_t p_nSize)
{
    STREAM_CALL(ReceiveDatagram(m_Handle.m_nHandle, p_pBuffer, p_nSize), -1);
}
// Sends to the remote address the manager holds for this handle, so that must be set first.
// SendToIp and SendToText name the destination themselves.
int32_t SocketUDP::Send(const void* p_pData, int32_t p_nLength)
{
    STREAM_CALL(SendDatagram(m_Handle.m_nHandle, p_pData, p_nLength), -1);
}
int32_t SocketUDP::IsReadable() { STREAM_CALL(IsReadable(m_Handle.m_nHandle), 0); }
bool SocketUDP::IsWritable() { STREAM_CALL(IsWritable(m_Handle.m_nHandle), false); }
int32_t SocketUDP::GetMaxPacketSize() { STREAM_CALL(GetMaxPacketSize(m_Handle.m_nHandle), 0); }
int32_t SocketUDP::ReceiveFrom(uint32_t* p_pAddress, uint16_t* p_pPort, void* p_pBuffer, int32_t p_nSize)
{
    STREAM_CALL(ReceiveFrom(m_Handle.m_nHandle, p_pAddress, p_pPort, p_pBuffer, p_nSize), -1);
}
int32_t SocketUDP::SendToIp(uint32_t p_nAddress, uint16_t p_nPort, const void* p_pData, int32_t p_nLength)
{
    STREAM_CALL(SendToIp(m_Handle.m_nHandle, p_nAddress, p_nPort, p_pData, p_nLength), -1);
}
int32_t SocketUDP::SendToText(const char* p_szAddress, uint16_t p_nPort, const void* p_pData, int32_t p_nLength)
{
    STREAM_CALL(SendToText(m_Handle.m_nHandle, p_szAddress, p_nPort, p_pData, p_nLength), -1);
}

#undef STREAM_CALL

// --- Forwarders --------------------------------------------------------------

namespace SocketCall {
// The functions here take bare handles and apply them to the active manager. A handle issued by a
// socket's private manager would name a different record there.
bool IsOpen(int32_t p_nHandle) { return GetSocketManager()->IsOpen(p_nHandle); }
bool Close(int32_t p_nHandle) { return GetSocketManager()->Close(p_nHandle); }
int32_t Receive(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    return GetSocketManager()->Receive(p_nHandle, p_pBuffer, p_nSize);
}
int32_t Send(int32_t p_nHandle, const void* p_pData, int32_t p_nLength)
{
    return GetSocketManager()->Send(p_nHandle, p_pData, p_nLength);
}
int32_t ReceiveDatagram(int32_t p_nHandle, void* p_pBuffer, int32_t p_nSize)
{
    return GetSocketManager()->ReceiveDatagram(p_nHandle, p_pBuffer, p_nSize);
}
int32_t SendDatagram(int32_t p_nHandle, const void* p_pData, int32_t p_nLength)
{
    return GetSocketManager()->SendDatagram(p_nHandle, p_pData, p_nLength);
}
bool ConnectText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort)
{
    return GetSocketManager()->ConnectText(p_nHandle, p_szAddress, p_nPort);
}
bool SetRemoteText(int32_t p_nHandle, const char* p_szAddress, uint16_t p_nPort)
{
    return GetSocketManager()->SetRemoteText(p_nHandle, p_szAddress, p_nPort);
}
int32_t IsReadable(int32_t p_nHandle) { return GetSocketManager()->IsReadable(p_nHandle); }
bool IsWritable(int32_t p_nHandle) { return GetSocketManager()->IsWritable(p_nHandle); }
bool HasError(int32_t p_nHandle) { return GetSocketManager()->HasError(p_nHandle); }
int32_t GetMaxPacketSize(int32_t p_nHandle) { return GetSocketManager()->GetMaxPacketSize(p_nHandle); }
}  // namespace SocketCall

}  // namespace Network
