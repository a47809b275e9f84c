// Typed instance messages: any game object deriving from CNetworkInstance
// gets a reference that names it identically on every machine, and any code
// can send it a message with SendInstanceMessage. The message reaches the
// instance's handler on the sending machine and on every peer through one
// shared reliable event.
//
// Wire fields of the shared event (after the object header):
//   u32 reference word 0, u32 word 1, u16 message type,
//   packed payload length (0..1536), payload bytes.
// A player character's reference is written as its machine's (see
// SetPeerPlayerInstance).
#pragma once

#include <cstdint>

#include "network/base_trigger.h"
#include "network/network_event_data.h"

constexpr uint32_t kInstancePayloadSize = 1536;

struct SNetworkInstanceRef {
    uint32_t m_anWord[2] = {0xFFFFFFFFu, 0};
    bool operator==(const SNetworkInstanceRef&) const = default;
};

class CNetworkInstance {
public:
    // Takes the next reference and appends the instance to the registry.
    // Beyond 3072 instances in a level the instance is refused: it keeps the
    // reference of none, receives no message, and the level's first refusal
    // reports "Trop d'instances dans le level".
    CNetworkInstance();
    // Removes this instance's own entry from the registry; when it was the
    // last one alive (the level's objects are destroyed together) the
    // registry is emptied and references restart at 0.
    virtual ~CNetworkInstance();
    CNetworkInstance(const CNetworkInstance&) = delete;
    CNetworkInstance& operator=(const CNetworkInstance&) = delete;

    // The instance-message handler: data is null and size 0 without payload.
    virtual void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize);

    const SNetworkInstanceRef& GetInstanceRef() const { return m_Ref; }

    // Registry of the current context.
    static CNetworkInstance* GetRegisteredInstance(int32_t p_nIndex);
    static int32_t GetRegisteredCount();
    // Registered instances not yet destroyed; instances refused since the
    // registry was last emptied.
    static int32_t GetAliveCount();
    static int32_t GetRefusedCount();
    // Empties the registry and restarts the references at 0 (level close).
    static void ClearRegistry();

private:
    static void ClearRegistryOf(Network::CNetworkContext& p_rContext);

    SNetworkInstanceRef m_Ref;
    Network::CNetworkContext* m_pInstanceContext;
};

class CNetworkInstanceEvent : public Network::ReliableEvent {
public:
    CNetworkInstanceEvent();

    // Stores the message and fires it to every peer (the handler also runs
    // here). False, and nothing sent, when the payload does not fit.
    bool Send(const SNetworkInstanceRef& p_rRef, uint16_t p_nType, const CNetworkEventData* p_pPayload);

    void OnTrigger() override;
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "CNetworkInstanceEvent"; }

    const SNetworkInstanceRef& GetRef() const { return m_Ref; }
    uint16_t GetType() const { return m_nType; }
    int32_t GetPayloadLength() const { return m_nPayloadLength; }
    const uint8_t* GetPayload() const { return m_aPayload; }

private:
    SNetworkInstanceRef m_Ref;
    uint16_t m_nType = 0;
    uint8_t m_aPayload[kInstancePayloadSize] = {};
    int32_t m_nPayloadLength = 0;
};

// The player character a machine (peer id 0..3) plays, or null to forget it.
// Each machine registers its own player first and the other machine's later,
// so the two players' references differ between machines: an instance
// message to a player travels as "the player of machine N" (word 0
// kPeerPlayerRefWord, word 1 the peer id) and reaches that machine's
// character on every side. Forgotten when the instance or the registry goes.
constexpr uint32_t kPeerPlayerRefWord = 0xFFFFFFFEu;
void SetPeerPlayerInstance(int16_t p_nPeer, const CNetworkInstance* p_pInstance);

// The reference of the registered instance at an index (word 0 all ones when none).
bool GetNetworkInstanceRef(SNetworkInstanceRef* p_pRef, int32_t p_nIndex);
// Creates the shared event of the current context when it does not exist.
void CreateInstanceEvent();
void DestroyInstanceEvent();
CNetworkInstanceEvent* GetInstanceEvent();
bool SendInstanceMessage(const SNetworkInstanceRef& p_rRef, uint16_t p_nType, const CNetworkEventData* p_pPayload);
