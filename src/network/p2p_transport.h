// What the peer-to-peer socket back end needs of the online-service layer:
// sending and reading packets per remote user and channel, closing a
// session, and the two session callbacks (delivered on the main thread by
// the service's callback pump).
#pragma once

#include <cstdint>

namespace Network {

enum EP2PSendType : int32_t {
    e_P2PSendUnreliable = 0,
    e_P2PSendUnreliableNoDelay = 1,
    e_P2PSendReliable = 2,
    e_P2PSendReliableWithBuffering = 3,
};

class IPeerToPeerListener {
public:
    virtual ~IPeerToPeerListener() = default;
    // A user asks for a session (accepted, or not, by the lobby layer).
    virtual void OnP2PSessionRequest(uint64_t p_nRemote) = 0;
    // A session with a user failed (timeout, user gone, ...).
    virtual void OnP2PSessionConnectFail(uint64_t p_nRemote, uint8_t p_nError) = 0;
};

class IPeerToPeerTransport {
public:
    virtual ~IPeerToPeerTransport() = default;
    // Thread safe: buffer threads send while the main thread reads.
    virtual bool SendP2PPacket(uint64_t p_nRemote, const void* p_pData, uint32_t p_nLength, int32_t p_nSendType,
                               int32_t p_nChannel) = 0;
    virtual bool IsP2PPacketAvailable(uint32_t* p_pSize, int32_t p_nChannel) = 0;
    virtual bool ReadP2PPacket(void* p_pDestination, uint32_t p_nCapacity, uint32_t* p_pSize, uint64_t* p_pRemote,
                               int32_t p_nChannel) = 0;
    virtual bool CloseP2PSessionWithUser(uint64_t p_nRemote) = 0;
    // Registers (null: unregisters) the receiver of the session callbacks.
    virtual void SetListener(IPeerToPeerListener* p_pListener) = 0;
};

}  // namespace Network
