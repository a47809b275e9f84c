/*
 * Carries boomerang creation, removal and stops between peers as network events, and turns throws
 * and landings of items into effects, NPC messages and world items. Incoming event fields are read
 * into locals, checked, and only then stored and passed to the flight table. Each network context
 * has its own boomerang event set, made on first request, and registration gives it the flight
 * table it needs before reads can succeed. The throwing half works through one installed world
 * pointer: launching and landing return false while it is null.
 */
#include "script/gameplay/thrown_items.h"

#include <cmath>
#include <map>
#include <memory>

#include "script/gameplay/bullet_network.h"
#include "network/hit_events.h"
#include "network/object_manager.h"
#include "network/wire_io.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"

namespace Network {

namespace {

// Function-local static, so the map is built on first use. It is keyed by context address, which
// keeps the events of several contexts in one process apart.
std::map<CNetworkContext*, std::unique_ptr<SBoomerangEvents>>& BoomerangSets()
{
    static std::map<CNetworkContext*, std::unique_ptr<SBoomerangEvents>> s_Sets;
    return s_Sets;
}

// A null table fails here too, so callers may use the pointer once this returns true. With a
// capacity of 10, indices 0 to 9 pass, while -1 and 10 fail.
bool IndexInTable(IBoomerangFlights* p_pFlights, int32_t p_nIndex)
{
    return p_pFlights && p_nIndex >= 0 && p_nIndex < p_pFlights->GetFlightCapacity();
}

}  // namespace

// Nothing is stored and no flight is created until the whole record has been read and checked, so
// a refused record leaves the event's previous values as they were.
bool BulletCreateEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nIndex = 0;
    int32_t anIds[3] = {-1, -1, -1};
    bool bFlag = false;
    p_rStream.ToggleSection();
    bool bRead = WireReadPackedInt(p_rStream, &nIndex) && WireRead(p_rStream, m_aState, kBoomerangStateSize);
    for (int i = 0; bRead && i < 3; ++i) bRead = WireReadPackedInt(p_rStream, &anIds[i]);
    // Runs even after a failed read, so the two toggles stay paired. The flag lies outside the
    // section and has to be read after it.
    p_rStream.ToggleSection();
    bRead = bRead && WireReadBool(p_rStream, &bFlag);
    if (!bRead) return FailRead("truncated boomerang creation");
    if (!IndexInTable(m_pFlights, nIndex)) return FailRead("boomerang index beyond the flight table");
    for (int32_t nId : anIds) {
        if (!IsValidWireInstanceId(nId)) return FailRead("boomerang creation names an instance id out of range");
    }
    m_nIndex = nIndex;
    for (int i = 0; i < 3; ++i) m_anInstanceIds[i] = anIds[i];
    m_bFlag = bFlag;
    m_pFlights->CreateFromRecord(m_nIndex, m_aState, m_anInstanceIds, m_bFlag);
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

// Field order and section toggles must mirror ReadFields exactly, as the reader has only position
// to tell the fields apart.
void BulletCreateEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    p_rStream.ToggleSection();
    WireWritePackedInt(p_rStream, m_nIndex);
    WireWrite(p_rStream, m_aState, kBoomerangStateSize);
    for (int32_t nId : m_anInstanceIds) WireWritePackedInt(p_rStream, nId);
    p_rStream.ToggleSection();
    WireWriteBool(p_rStream, m_bFlag);
}

// The index is stored before firing because WriteFields takes it from the member. The local flight
// is then removed directly, and an index outside the table skips that step though the event has
// still been fired.
void BulletRemoveEvent::Send(int32_t p_nIndex)
{
    m_nIndex = p_nIndex;
    Fire(kAllPeers);
    if (IndexInTable(m_pFlights, p_nIndex)) m_pFlights->Remove(p_nIndex);
}

bool BulletRemoveEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    int32_t nIndex = 0;
    if (!WireReadPackedInt(p_rStream, &nIndex)) return FailRead("truncated boomerang removal");
    if (!IndexInTable(m_pFlights, nIndex)) return FailRead("boomerang index beyond the flight table");
    m_nIndex = nIndex;
    m_pFlights->Remove(m_nIndex);
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void BulletRemoveEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WireWritePackedInt(p_rStream, m_nIndex);
}

void BulletStopEvent::Send(const SVector3& p_rPoint, bool p_bFlag)
{
    m_bFlag = p_bFlag;
    VectorEvent::Send(p_rPoint);
}

// Reads the point itself instead of calling the base class, so that a NaN or infinite coordinate
// is refused before the stored value changes.
bool BulletStopEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    float af[3] = {0, 0, 0};
    bool bFlag = false;
    p_rStream.ToggleSection();
    bool bRead = WireReadF32(p_rStream, &af[0]) && WireReadF32(p_rStream, &af[1]) && WireReadF32(p_rStream, &af[2]);
    p_rStream.ToggleSection();
    bRead = bRead && WireReadBool(p_rStream, &bFlag);
    if (!bRead) return FailRead("truncated boomerang stop");
    if (!std::isfinite(af[0]) || !std::isfinite(af[1]) || !std::isfinite(af[2]))
        return FailRead("boomerang stop point is not finite");
    m_vValue = {af[0], af[1], af[2]};
    m_bFlag = bFlag;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void BulletStopEvent::WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner)
{
    // The point goes first and the flag last, the order in which ReadFields takes them.
    VectorEvent::WriteFields(p_rStream, p_bKeepOwner);
    WireWriteBool(p_rStream, m_bFlag);
}

// The reference stays valid until DestroyBoomerangEvents runs for the same context; the next call
// after that creates a fresh set.
SBoomerangEvents& GetBoomerangEvents()
{
    CNetworkContext& rContext = GetContext();
    std::unique_ptr<SBoomerangEvents>& rSet = BoomerangSets()[&rContext];
    if (!rSet) rSet = std::make_unique<SBoomerangEvents>();
    return *rSet;
}

void RegisterBoomerangEvents(IBoomerangFlights* p_pFlights)
{
    SBoomerangEvents& rSet = GetBoomerangEvents();
    // Set before registration, since a create or remove read with a null table is refused.
    rSet.m_Create.m_pFlights = p_pFlights;
    rSet.m_Remove.m_pFlights = p_pFlights;
    rSet.m_Create.Register(kPeerHost);
    rSet.m_Remove.Register(kPeerHost);
    rSet.m_RemoveAll.Register(kPeerHost);
}

// Acts on the context current at the time of the call, and does nothing if that context has no
// set.
void DestroyBoomerangEvents()
{
    BoomerangSets().erase(&GetContext());
}

void BoolEvent::Fire(bool p_bValue)
{
    // A peer that does not own the event keeps its stored value, and the fire below goes ahead
    // with that one.
    if (IsLocallyOwned()) m_bValue = p_bValue;
    ReliableEvent::Fire(kAllPeers);
}

bool BoolEvent::ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    bool bValue = false;
    if (!WireReadBool(p_rStream, &bValue)) return FailRead("truncated boolean event");
    m_bValue = bValue;
    return BaseTrigger::ReadFields(p_rStream, p_fTime, p_bFirstUpdate);
}

void BoolEvent::WriteFields(INetworkBufferOut& p_rStream, bool)
{
    WireWriteBool(p_rStream, m_bValue);
}

namespace PersoDeadEvent {

void Event::OnRead()
{
    m_bArrived = 1;
    OnTrigger();
}

// Writing also marks the event as arrived, so the sending peer does not wait for its own event in
// FirstPending, which tests only that mark.
void Event::OnWritten()
{
    m_bSent = 1;
    m_bArrived = 1;
    OnTrigger();
}

void Reset(SPair& p_rPair)
{
    for (int16_t i = 0; i < 2; ++i) {
        p_rPair.m_aEvents[i].m_bSent = 0;
        p_rPair.m_aEvents[i].m_bArrived = 0;
        // Event 0 belongs to peer 0 and event 1 to peer 1.
        p_rPair.m_aEvents[i].SetOwner(i);
    }
}

// With event 0 arrived and event 1 not, this returns false and index 1; if neither has arrived, it
// gives index 0.
bool FirstPending(const SPair& p_rPair, int32_t* p_pIndex)
{
    for (int32_t i = 0; i < 2; ++i) {
        if (!p_rPair.m_aEvents[i].m_bArrived) {
            *p_pIndex = i;
            return false;
        }
    }
    *p_pIndex = 2;
    return true;
}

}  // namespace PersoDeadEvent

}  // namespace Network

// --- Thrown items ----------------------------------------------------------------

SNetMsgBaitThrow::SNetMsgBaitThrow()
{
    AddField(m_afStart, sizeof(m_afStart));
    AddField(m_afVelocity, sizeof(m_afVelocity));
    AddField(&m_nOwner, 4);
}

SNetMsgPoint::SNetMsgPoint()
{
    AddField(m_afPoint, sizeof(m_afPoint));
}

SNetMsgThrowRequest::SNetMsgThrowRequest()
{
    AddField(&m_nItem, 4);
    AddField(m_afPoint, sizeof(m_afPoint));
    AddField(m_afDirection, sizeof(m_afDirection));
}

SNetMsgPointValue::SNetMsgPointValue()
{
    AddField(m_afPoint, sizeof(m_afPoint));
    AddField(&m_nValue, 4);
}

namespace {

IThrownItemWorld* g_pThrownWorld = nullptr;

bool IsItem(int32_t p_nItem, const char* p_pszName)
{
    // FindItem gives -1 for a missing name, so without the sign test an item of -1 would match
    // every name absent from the catalogue.
    return p_nItem >= 0 && g_pThrownWorld->FindItem(p_pszName) == p_nItem;
}

bool IsFinite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ToArray(const SVector3& v, float* p)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

}  // namespace

int32_t FindCatalogueItem(const char* p_pszName)
{
    return g_pObjectDescriptorManager ? g_pObjectDescriptorManager->FindByName(p_pszName) : -1;
}

// The pointer is kept without ownership, so whoever installs a world must replace or clear it
// before destroying it.
void SetThrownItemWorld(IThrownItemWorld* p_pWorld)
{
    g_pThrownWorld = p_pWorld;
}

IThrownItemWorld* GetThrownItemWorld()
{
    return g_pThrownWorld;
}

// True means the arguments were accepted, not that something was thrown: an item matching no name,
// or an empty NPC pool, still returns true.
bool LaunchThrownItem(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rStart, const SVector3& p_rVelocity)
{
    if (!g_pThrownWorld || p_nItem < 0 || !IsFinite(p_rStart) || !IsFinite(p_rVelocity)) return false;
    IThrownItemWorld& rWorld = *g_pThrownWorld;
    if (IsItem(p_nItem, "MOLOTOV")) rWorld.StartMolotovFlight(p_nThrower, p_nItem, p_rStart, p_rVelocity, 1.0f);
    if (IsItem(p_nItem, "BOMB")) rWorld.StartMolotovFlight(p_nThrower, p_nItem, p_rStart, p_rVelocity, 1.3f);
    // Baits are NPCs taken from a pool, so only the host or an offline game launches them, whereas
    // the flights above start on any machine that calls this.
    if (Network::IsHostOrOffline()) {
        int32_t nVariant = -1;
        if (IsItem(p_nItem, "FRESH_MEAT")) nVariant = 0;
        if (IsItem(p_nItem, "EXPLOSIVE_FRESH_MEAT")) nVariant = 1;
        if (IsItem(p_nItem, "ATTRACTIVE_MOLOTOV")) nVariant = 2;
        if (nVariant != -1) {
            const int32_t nNpc = rWorld.TakePooledNpc(13, nVariant);
            if (nNpc != -1) {
                SNetMsgBaitThrow Msg;
                ToArray(p_rStart, Msg.m_afStart);
                ToArray(p_rVelocity, Msg.m_afVelocity);
                // Plain meat, variant 0, carries no owner; the other two variants name the
                // thrower.
                Msg.m_nOwner = nVariant == 0 ? -1 : p_nThrower;
                rWorld.SendMessage(nNpc, 110, &Msg);
            }
        }
    }
    // The random offset picks one of several consecutive sound numbers, for example 464 + 2 = 466.
    // A throw without a thrower is silent.
    if (p_nThrower != -1) rWorld.PlaySound(p_nThrower, 464 + rWorld.RandomInt(4), 1.0f, 300.0f);
    return true;
}

// Only three names have a landing here; any other item falls through to false.
bool LandThrownItem(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rPoint)
{
    if (!g_pThrownWorld || !Network::IsHostOrOffline() || !IsFinite(p_rPoint)) return false;
    IThrownItemWorld& rWorld = *g_pThrownWorld;
    if (IsItem(p_nItem, "MOLOTOV")) {
        rWorld.IgniteBurnablesNear(p_rPoint, kThrownMolotovReach);
        SNetMsgPoint Point;
        ToArray(p_rPoint, Point.m_afPoint);
        rWorld.SendMessage(rWorld.GetPlayerCharacter(0), kMsgMolotovFire, &Point);
        // Rain above 0.5 cuts the fire's lifetime from 6.0 to 0.3; a level of exactly 0.5 still
        // gives 6.0.
        rWorld.StartFireParticle(p_rPoint, rWorld.GetRainLevel() > 0.5f ? 0.3f : 6.0f, p_nThrower);
        return true;
    }
    if (IsItem(p_nItem, "FRESH_MEAT")) {
        SNetMsgAddGameplayElement Msg;
        Msg.m_nItem = p_nItem;
        ToArray(p_rPoint, Msg.m_afPosition);
        Msg.m_nCount = 1;
        Msg.m_bVisible = 1;
        // Any variant will do here. If the pool is empty, the network id keeps its default and the
        // item is still announced to the world items.
        const int32_t nNpc = rWorld.TakePooledNpc(13, -1);
        if (nNpc != -1) Msg.m_nNetworkId = rWorld.AppearNpc(nNpc, p_rPoint);
        rWorld.SendToWorldItems(52, &Msg);
        return true;
    }
    if (IsItem(p_nItem, "BOMB")) {
        SNetMsgPointValue Msg;
        ToArray(p_rPoint, Msg.m_afPoint);
        Msg.m_nValue = p_nThrower;
        rWorld.SendMessage(rWorld.GetPlayerCharacter(0), kMsgBombExplosion, &Msg);
        return true;
    }
    return false;
}
