// The object table: every replicated object holds one slot, whose index is
// the object's identity on the wire. Writing and reading of object messages.
//
// Object message (payload of one framed message), little-endian:
//   u16 table index, i16 owner (as the writer's table held it before the
//   write), f32 time (the writer's network clock), u8 level epoch,
//   u8 sequence (the object's own message count), then the object's fields.
#pragma once

#include <array>
#include <cstdint>

#include "network/network_context.h"
#include "platform/vantor_mutex.h"

namespace Network {

constexpr uint32_t kObjectHeaderSize = 10;
constexpr uint8_t kSequenceHalfWindow = 127;   // wrap-around threshold of the 255 window

enum EObjectState : uint8_t {
    e_ObjectFree = 0,
    e_ObjectSynchronised = 1,
    e_ObjectAwaitingSync = 3,
};

struct SObjectEntry {
    NetworkObject* m_pObject = nullptr;
    int16_t m_nOwner = kPeerNone;
    uint8_t m_nState = e_ObjectFree;
    uint8_t m_nLastSequence = 0;   // last sequence applied from the peer
    // Sequence of this object's next message. Each object counts its own
    // messages, so that the receiver's per-object test (newer within half
    // the 8-bit window) holds however many other objects are written.
    uint8_t m_nNextSequence = 1;
};

struct SPeerBuffers {
    INetworkBufferIn* m_pIn = nullptr;
    INetworkBufferOut* m_pOut = nullptr;
};

class ObjectManager {
public:
    explicit ObjectManager(int32_t p_nPeerCount);
    ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    uint8_t m_nLevelEpoch = 0;
    std::array<SObjectEntry, kObjectTableSize> m_aEntries{};
    // Indices of the registered entries in increasing order, so that the
    // write walk costs what the live objects cost, not the table size.
    // m_nLiveVersion changes with every insertion and removal.
    std::array<uint16_t, kObjectTableSize> m_anLive{};
    int32_t m_nLiveCount = 0;
    uint32_t m_nLiveVersion = 0;
    // Position in m_anLive of the first index at or after p_nIndex.
    int32_t FindLive(int32_t p_nIndex) const;
    void AddLive(int32_t p_nIndex);
    void RemoveLive(int32_t p_nIndex);
    int32_t m_nMaxBytesPerSecond = 65536;   // "Max bytes per second"
    float m_fDeltaBetweenUpdates = 0.05f;   // "Delta between updates"
    uint8_t m_nPeerCount = 0;
    std::array<std::array<SPeerBuffers, kMaxPeerCount>, kChannelCount> m_aBuffers{};
    // Covers every write into output buffers (recursive: a handler run by
    // OnWritten may send at once).
    CVantorMutex* m_pWriteMutex;
};

// Holds the object manager's write mutex for a scope.
class CWriteLock {
public:
    explicit CWriteLock(ObjectManager& p_rManager) : m_pMutex(p_rManager.m_pWriteMutex) { m_pMutex->Lock(); }
    ~CWriteLock() { m_pMutex->Unlock(); }
    CWriteLock(const CWriteLock&) = delete;
    CWriteLock& operator=(const CWriteLock&) = delete;

private:
    CVantorMutex* m_pMutex;
};

// Table operations on the current context.
int32_t RegisterObject(NetworkObject* p_pObject, int16_t p_nOwner);
void UnregisterObject(int32_t p_nIndex);
void SetObjectOwner(int32_t p_nIndex, int16_t p_nOwner);
bool IsObjectLocallyOwned(int32_t p_nIndex);
// The entry of an index, null when the index is outside the table or there
// is no object manager.
SObjectEntry* GetObjectEntry(int32_t p_nIndex);

int16_t GetLocalPeerId();
void SetLocalPeerId(int16_t p_nId);
// The authority test of all game code: this machine is the host or plays alone.
bool IsHostOrOffline();

void EnableObjectUpdates();
void DisableObjectUpdates();
bool AreObjectUpdatesEnabled();

uint8_t GetLevelEpoch();
void SetLevelEpoch(uint8_t p_nEpoch);
void AdvanceLevelEpoch();
void ResetLevelEpoch();

void MarkAllObjectsForResend();
void SetAllObjectsSynchronised();
void SetPeerBuffers(int32_t p_nPeer, int32_t p_nChannel, INetworkBufferIn* p_pIn, INetworkBufferOut* p_pOut);

bool CreateObjectManager(int32_t p_nPeerCount);
void DestroyObjectManager();
ObjectManager* GetObjectManager();

// Writes one object message for a peer; returns its size, frame header included.
int32_t WriteObject(INetworkBufferOut* p_pOut, int32_t p_nPeer, int32_t p_nIndex, SObjectEntry& p_rEntry);
// Writes an object at once to the masked connected peers, then runs OnWritten.
void SendObjectNow(int32_t p_nIndex, uint32_t p_nPeerMask);
// Reads and applies every whole message received on both channels.
void ReadAllObjects();

// The same operations on a given context.
int32_t RegisterObject(CNetworkContext& p_rContext, NetworkObject* p_pObject, int16_t p_nOwner);
void UnregisterObject(CNetworkContext& p_rContext, int32_t p_nIndex);
void SetObjectOwner(CNetworkContext& p_rContext, int32_t p_nIndex, int16_t p_nOwner);
bool IsObjectLocallyOwned(CNetworkContext& p_rContext, int32_t p_nIndex);
SObjectEntry* GetObjectEntry(CNetworkContext& p_rContext, int32_t p_nIndex);
int32_t WriteObject(CNetworkContext& p_rContext, INetworkBufferOut* p_pOut, int32_t p_nPeer, int32_t p_nIndex,
                    SObjectEntry& p_rEntry);
void SendObjectNow(CNetworkContext& p_rContext, int32_t p_nIndex, uint32_t p_nPeerMask);
void ReadAllObjects(CNetworkContext& p_rContext);

}  // namespace Network
