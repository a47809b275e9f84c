// Boomerang events, thrown items (molotov, bomb and the three baits), the
// boolean event and the pair of player-death events of a character.
//
// Boomerang create payload: section { packed index, 176 raw bytes of the
// boomerang state, three packed instance ids }, section { bool }.
#pragma once

#include <cstdint>

#include "network/base_trigger.h"
#include "network/network_event_data.h"
#include "network/perso_control.h"
#include "platform/vector3.h"

// The boomerang manager's side of the events, until it lands.
class IBoomerangFlights {
public:
    virtual ~IBoomerangFlights() = default;
    virtual int32_t GetFlightCapacity() = 0;   // size of its flight table
    virtual void CreateFromRecord(int32_t p_nIndex, const uint8_t* p_pState, const int32_t* p_pInstanceIds, bool p_bFlag) = 0;
    virtual void Remove(int32_t p_nIndex) = 0;
};

namespace Network {

constexpr uint32_t kBoomerangStateSize = 176;

class BulletCreateEvent : public UnreliableEvent {
public:
    BulletCreateEvent() : UnreliableEvent(false) {}
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "BulletCreateEvent"; }
    int32_t m_nIndex = 0;
    uint8_t m_aState[kBoomerangStateSize] = {};
    // In the order of the state's second, third and first instance field.
    int32_t m_anInstanceIds[3] = {-1, -1, -1};
    bool m_bFlag = false;
    IBoomerangFlights* m_pFlights = nullptr;
};

class BulletRemoveEvent : public UnreliableEvent {
public:
    BulletRemoveEvent() : UnreliableEvent(false) {}
    void Send(int32_t p_nIndex);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "BulletRemoveEvent"; }
    int32_t m_nIndex = 0;
    IBoomerangFlights* m_pFlights = nullptr;
};

class BulletRemoveAllEvent : public UnreliableEvent {
public:
    BulletRemoveAllEvent() : UnreliableEvent(false) {}
    const char* GetClassName() override { return "BulletRemoveAllEvent"; }
};

class BulletStopEvent : public VectorEvent {
public:
    void Send(const SVector3& p_rPoint, bool p_bFlag);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "BulletStopEvent"; }
    bool m_bFlag = false;
};

// The three boomerang events of one context; the boomerang manager
// registers them with the host as owner when it starts.
struct SBoomerangEvents {
    BulletCreateEvent m_Create;
    BulletRemoveEvent m_Remove;
    BulletRemoveAllEvent m_RemoveAll;
};
SBoomerangEvents& GetBoomerangEvents();
void RegisterBoomerangEvents(IBoomerangFlights* p_pFlights);
void DestroyBoomerangEvents();

class BoolEvent : public ReliableEvent {
public:
    using ReliableEvent::Fire;
    void Fire(bool p_bValue);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "BoolEvent"; }
    bool m_bValue = false;
};

namespace PersoDeadEvent {
class Event : public ReliableEvent {
public:
    void OnRead() override;
    void OnWritten() override;
    uint8_t m_bSent = 0;
    uint8_t m_bArrived = 0;
};
// The pair a player character holds, one per peer.
struct SPair {
    Event m_aEvents[2];
};
void Reset(SPair& p_rPair);
// False with the index of the first event not yet arrived, or true and 2.
bool FirstPending(const SPair& p_rPair, int32_t* p_pIndex);
}  // namespace PersoDeadEvent

}  // namespace Network

// --- Thrown items ----------------------------------------------------------------

// Message 110 to a bait NPC: start, velocity, owner.
struct SNetMsgBaitThrow : CNetworkEventData {
    float m_afStart[3] = {0, 0, 0};
    float m_afVelocity[3] = {0, 0, 0};
    int32_t m_nOwner = -1;
    SNetMsgBaitThrow();
};

struct SNetMsgPoint : CNetworkEventData {
    float m_afPoint[3] = {0, 0, 0};
    SNetMsgPoint();
};

// Message 112 to a player's visible interface: the item the inventory
// throws, where from and toward what.
struct SNetMsgThrowRequest : CNetworkEventData {
    int32_t m_nItem = -1;
    float m_afPoint[3] = {0, 0, 0};
    float m_afDirection[3] = {0, 0, 0};
    SNetMsgThrowRequest();
};
constexpr uint16_t kMsgThrowRequest = 112;

// Message 167: point and a value (the thrower).
struct SNetMsgPointValue : CNetworkEventData {
    float m_afPoint[3] = {0, 0, 0};
    int32_t m_nValue = -1;
    SNetMsgPointValue();
};
constexpr uint16_t kMsgBombExplosion = 167;
constexpr uint16_t kMsgMolotovFire = 116;

// What throwing asks of the game: its effects, NPC pool and characters (the
// main game installs its own while a level is open).
class IThrownItemWorld {
public:
    virtual ~IThrownItemWorld() = default;
    // Item id of a catalogue name, -1 when absent.
    virtual int32_t FindItem(const char* p_pszName) = 0;
    // A bottle or a bomb in flight (time scale 1.0 or 1.3).
    virtual void StartMolotovFlight(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rStart,
                                    const SVector3& p_rVelocity, float p_fScale) = 0;
    // A pooled NPC of the kind and variant (-1: any), its instance id or -1.
    virtual int32_t TakePooledNpc(int32_t p_nKind, int32_t p_nVariant) = 0;
    // Places a pooled NPC; returns its network id.
    virtual int32_t AppearNpc(int32_t p_nInstance, const SVector3& p_rPoint) = 0;
    virtual void SendMessage(int32_t p_nInstance, uint16_t p_nType, const CNetworkEventData* p_pPayload) = 0;
    virtual void SendToWorldItems(uint16_t p_nType, const CNetworkEventData* p_pPayload) = 0;
    virtual void PlaySound(int32_t p_nThrower, int32_t p_nSound, float p_fVolume, float p_fDistance) = 0;
    // Sets fire to the burnable level objects within the radius (plus 30)
    // of the point: each receives a damage message of type 19.
    virtual void IgniteBurnablesNear(const SVector3& p_rPoint, float p_fRadius) = 0;
    virtual int32_t GetPlayerCharacter(int32_t p_nPlayer) = 0;                  // instance id or -1
    // The fire that sets the characters in it alight, credited to the thrower.
    virtual void StartFireParticle(const SVector3& p_rPoint, float p_fLifetime, int32_t p_nThrower) = 0;
    virtual float GetRainLevel() = 0;
    virtual int32_t RandomInt(int32_t p_nCount) = 0;
};

// The reach of a molotov's fire over burnable objects.
constexpr float kThrownMolotovReach = 300.0f;

void SetThrownItemWorld(IThrownItemWorld* p_pWorld);
IThrownItemWorld* GetThrownItemWorld();
// Item id of a catalogue name in the game's item catalogue, -1 when absent
// (what a world adapter gives for FindItem).
int32_t FindCatalogueItem(const char* p_pszName);
// A throw leaves the hand. False (nothing done) without a world, for a
// negative item, or a start or velocity that is not finite.
bool LaunchThrownItem(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rStart, const SVector3& p_rVelocity);
// A thrown molotov or bomb lands, or a bait explodes or burns (host only).
// False when nothing was done: no world, a client, an item that is none of
// the thrown ones, or a point that is not finite.
bool LandThrownItem(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rPoint);
