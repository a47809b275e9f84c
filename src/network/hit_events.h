// Hits on characters and physics objects are decided by the host. Three
// broadcasts (owned by the host) make every machine apply a hit; three
// requests (owned by the client) ask the host to decide one. The character
// and physics code route every hit they take through SendCharacterHit /
// SendPhysicHit before applying it.
//
// Wire forms, each payload in one section after the event's common part:
//   character hit: i32 target id, i32 attacker id, i32 value 2, 3 floats A,
//                  3 floats B, packed value 3, packed value 5, i32 value 4,
//                  i32 value 1
//   physics hit:   i32 target id, i32 attacker id, 40 bytes of the record
// Instance ids are -1 or 24-bit values; anything else is refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "network/base_trigger.h"
#include "network/network_context.h"

// The 48-byte hit record of a character: attacker id, vectors A and B and
// five 32-bit values.
struct SCharacterHitRecord {
    int32_t m_nAttacker = -1;
    float m_afA[3] = {0, 0, 0};
    float m_afB[3] = {0, 0, 0};
    int32_t m_anValue[5] = {0, 0, 0, 0, 0};   // value 1 to value 5
    bool operator==(const SCharacterHitRecord&) const = default;
};
static_assert(sizeof(SCharacterHitRecord) == 48, "character hit record is 48 bytes");

// The 44-byte hit record of a physics object: the attacker id, then the
// physics object's own 40 bytes, moved as they are.
struct SPhysicHitRecord {
    int32_t m_nAttacker = -1;
    uint8_t m_aBody[40] = {};
    bool operator==(const SPhysicHitRecord&) const = default;
};
static_assert(sizeof(SPhysicHitRecord) == 44, "physics hit record is 44 bytes");

namespace Network {

// A character as a hit sees it (its impact operation), until the character
// classes take this over.
class IHitCharacter {
public:
    virtual ~IHitCharacter() = default;
    // Takes the hit: the character calls SendCharacterHit first and applies
    // the record only when it answers true. Returns the impact result.
    virtual void* OnImpact(const SCharacterHitRecord& p_rRecord) = 0;
};

class IHitPhysicsObject {
public:
    virtual ~IHitPhysicsObject() = default;
    virtual void* OnPhysicHit(const SPhysicHitRecord& p_rRecord) = 0;
};

// Finds the characters and physics objects named by instance ids on this
// machine (null for -1 or unknown ids), and gives an instance's kind number
// (0 when unknown; kinds 1 to 3 are the player characters).
class IHitWorld {
public:
    virtual ~IHitWorld() = default;
    virtual IHitCharacter* FindCharacter(int32_t p_nInstanceId) = 0;
    virtual IHitPhysicsObject* FindPhysicsObject(int32_t p_nInstanceId) = 0;
    virtual int32_t GetInstanceIdOf(const void* p_pTarget) = 0;
    virtual int32_t GetKind(int32_t p_nInstanceId) = 0;
};

class BaseHitEvent : public ReliableEvent {
public:
    BaseHitEvent() : ReliableEvent(false) {}
    bool IsApplying() const { return m_bApplying; }
    bool IsForwarded() const { return m_bForwarded; }
    void SetForwarded(bool p_b) { m_bForwarded = p_b; }
    void* GetResult() const { return m_pResult; }

    int32_t m_nTarget = -1;   // instance id of the target
    void* m_pResult = nullptr;

protected:
    // The peer that wrote what is being read must own this event.
    bool CheckSender();
    bool m_bApplying = false;
    bool m_bForwarded = false;
};

// Character hit fields, shared by the character broadcast, the request and
// the two wall events.
class BaseCharacterHitEvent : public BaseHitEvent {
public:
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    SCharacterHitRecord m_Record;

protected:
    bool ReadHit(INetworkBufferIn& p_rStream);
};

class BasePhysicHitEvent : public BaseHitEvent {
public:
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    SPhysicHitRecord m_Record;

protected:
    bool ReadHit(INetworkBufferIn& p_rStream);
};

class NewHitEvent : public BaseCharacterHitEvent {
public:
    void OnTrigger() override;
    const char* GetClassName() override { return "NewHitEvent"; }
    int32_t m_nAppliedCount = 0;   // hits this machine applied through the broadcast
};

class WallHitEvent : public BaseCharacterHitEvent {
public:
    void OnTrigger() override { m_bApplying = false; }
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "WallHitEvent"; }
};

class PhysicHitEvent : public BasePhysicHitEvent {
public:
    void OnTrigger() override;
    const char* GetClassName() override { return "PhysicHitEvent"; }
    int32_t m_nAppliedCount = 0;
};

// Requests: read on the host, which decides at once (their handlers run
// from the reading, they never enter the event table).
class RequestHitEvent : public BaseCharacterHitEvent {
public:
    void Send(int32_t p_nTarget, const SCharacterHitRecord& p_rRecord);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void OnRead() override;
    void OnWritten() override {}
    const char* GetClassName() override { return "RequestHitEvent"; }
    int32_t m_nSentCount = 0;
    int32_t m_nReceivedCount = 0;
    int32_t m_nRefusedCount = 0;   // requests in the name of another attacker

private:
    bool m_bReceived = false;
};

class RequestWallHitEvent : public BaseCharacterHitEvent {
public:
    void OnRead() override {}
    void OnWritten() override {}
    const char* GetClassName() override { return "RequestWallHitEvent"; }
};

class RequestPhysicHitEvent : public BasePhysicHitEvent {
public:
    void Send(int32_t p_nTarget, const SPhysicHitRecord& p_rRecord);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void OnRead() override;
    void OnWritten() override {}
    const char* GetClassName() override { return "RequestPhysicHitEvent"; }
    int32_t m_nSentCount = 0;
    int32_t m_nRefusedCount = 0;

private:
    bool m_bReceived = false;
};

// The six events of one network context, in their registration order.
struct SHitEvents {
    NewHitEvent m_NewHit;
    WallHitEvent m_WallHit;
    PhysicHitEvent m_PhysicHit;
    RequestHitEvent m_RequestHit;
    RequestWallHitEvent m_RequestWallHit;
    RequestPhysicHitEvent m_RequestPhysicHit;
    IHitWorld* m_pWorld = nullptr;
    bool m_bRegistered = false;
};

// The set of the current context (built on first use, in that context).
SHitEvents& GetHitEvents();
SHitEvents& GetHitEvents(CNetworkContext& p_rContext);
// Frees the set of the current context (the context is going away).
void DestroyHitEvents();
// Registers the six events: broadcasts with the first owner, requests with
// the second. The game registers them once with (0, 1); again is a no-op.
void RegisterHitEvents(int16_t p_nBroadcastOwner, int16_t p_nRequestOwner);
// Gives the slots back (the network layer stops).
void UnregisterHitEvents();
bool AreHitEventsRegistered();
void SetHitWorld(IHitWorld* p_pWorld);

// The gates: true means the caller applies the hit now; false means it does
// not, and takes the set's result as its answer.
bool SendCharacterHit(int32_t p_nTarget, const SCharacterHitRecord& p_rRecord);
bool SendPhysicHit(int32_t p_nTarget, const SPhysicHitRecord& p_rRecord);

// The hit counter of this machine, shared by every hit record a level
// object builds (explosions, blasts): the builder takes the current value as
// the record's hit id and the counter moves on by one.
int32_t TakeHitId();
// The id the next record will take.
int32_t PeekHitId();

// An instance id as it may arrive from a peer: -1 or a 24-bit index.
inline bool IsValidWireInstanceId(int32_t p_nId)
{
    return p_nId == -1 || (p_nId >= 0 && p_nId <= 0xFFFFFF);
}

}  // namespace Network

// The invite state as the menus see it.
namespace Network::Invite {
int32_t GetResult();
void ClearResult();
bool IsSeen();
struct SJoinRequest {
    int32_t m_anZero[2] = {0, 0};
    uint64_t m_nLobby = 0;
    int32_t m_nKind = 0;
};
// Describes the pending invitation for the main game (kind 15).
bool MakeJoinRequest(SJoinRequest* p_pRequest);
}  // namespace Network::Invite
