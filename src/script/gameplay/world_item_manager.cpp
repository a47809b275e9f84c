/*
 * Keeps the items that lie on the ground in a fixed table of slots and changes that table through
 * messages sent to the manager's own instance. A drop becomes an add request, the host gives it a
 * network id and sends an insert message, and the receiver picks a slot in its own table and fills
 * it. Slots are also chained into one linked list per placement cell, which drawing walks, so a
 * slot has to be unlinked before it is cleared. The host ages the items and answers pick-ups; both
 * end in a remove message carrying the network id. Saving writes one record per slot, and
 * restoring rebuilds slots and lists before it replays the inserts that had to wait.
 */
#include "script/gameplay/world_item_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/matrix.h"
#include "render/engine/random.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/static_instance_manager.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"

CWorldItemManager* g_pWorldItemManager = nullptr;
// Starts at -2 so that it equals neither the -1 of an empty slot nor a valid type. The lookup can
// also store -1 when there is no catalogue, which is why the torch searches test for a type of at
// least 0 as well.
int32_t g_nWorldItemTorchType = -2;
bool g_bWorldItemDebugListing = false;

namespace
{

const SObjectDescriptor* Descriptor(int32_t p_nType)
{
    // Without a catalogue each lookup gives null, so callers test the pointer before they read a
    // flag or a category.
    return g_pObjectDescriptorManager ? g_pObjectDescriptorManager->GetDescriptor(p_nType) : nullptr;
}

const char* ItemName(int32_t p_nType)
{
    const SObjectDescriptor* p = Descriptor(p_nType);
    return p && p->GetName() ? p->GetName() : "?";
}

int32_t FindItemByName(const char* p_szName)
{
    return g_pObjectDescriptorManager ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}

float GameTime() { return g_pGameClock ? g_pGameClock->m_fGameTime : 0.0f; }
float FrameTime() { return g_pGameClock ? g_pGameClock->m_fTimeStep : 0.0f; }

// The rotation a quaternion of QuaternionFromMatrix came from.
void MatrixFromQuaternion(const float q[4], float r[3][3])
{
    // The order is x, y, z, w and the quaternion must have unit length, since nothing is
    // normalised here. (0, 0, 0, 1) gives the identity; (0, 0.7071, 0, 0.7071) gives r[0][2] = 1
    // and r[2][0] = -1, a quarter turn about Y.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalise(float v[3])
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is instead of being divided by zero.
    if (l > 0.0f)
        for (int32_t i = 0; i < 3; ++i)
            v[i] /= l;
}

// Copies bytes instead of casting the pointer, because a record inside a byte buffer need not be
// aligned for T.
template <typename T> void Get(const uint8_t* p, size_t at, T& out) { std::memcpy(&out, p + at, sizeof(T)); }
template <typename T> void Set(uint8_t* p, size_t at, const T& v) { std::memcpy(p + at, &v, sizeof(T)); }

} // namespace

// ---------------------------------------------------------------------------
// Payloads

SNetMsgAddGameplayElement::SNetMsgAddGameplayElement()
{
    // The order and width of these fields are the message layout, so sender and receiver must
    // register them identically. The widths add up to 67 bytes: 16 for the four integers, 12 for
    // the position, 5 flags, 4 for the adder, 2 flags, then 12 and 16 for the pose.
    AddField(&m_nItem, 4);
    AddField(&m_nNetworkId, 4);
    AddField(&m_nCount, 4);
    AddField(&m_nValue, 4);
    AddField(m_afPosition, 12);
    AddField(&m_bVisible, 1);
    AddField(&m_bReplaceable, 1);
    AddField(&m_bIndicated, 1);
    AddField(&m_bMultiplayerOnly, 1);
    AddField(&m_bOnMap, 1);
    AddField(&m_nAdder, 4);
    AddField(&m_bHasOrientation, 1);
    AddField(&m_bOwnOrientation, 1);
    AddField(m_afCentre, 12);
    AddField(m_afQuaternion, 16);
}

SNetMsgIntPair::SNetMsgIntPair()
{
    AddField(&m_nA, 4);
    AddField(&m_nB, 4);
}

SNetMsgInt32::SNetMsgInt32() { AddField(&m_nValue, 4); }

SNetMsgIntIntByteInt::SNetMsgIntIntByteInt()
{
    AddField(&m_nA, 4);
    AddField(&m_nB, 4);
    // Sent as a single byte, unlike its neighbours. PickUp fills the other three fields and leaves
    // this one at its default.
    AddField(&m_nC, 1);
    AddField(&m_nD, 4);
}

SWorldItemStateMsg::SWorldItemStateMsg()
{
    AddField(&m_nNetworkId, 4);
    AddField(&m_bVisible, 1);
    AddField(&m_fLifetime, 4);
}

// ---------------------------------------------------------------------------

void InitWorldItemTorchType() { g_nWorldItemTorchType = FindItemByName("TORCH"); }

// Gives the height of an item's centre above its ground position. Insert adds it when the payload
// brings no orientation: a category 3 item at ground height 10 is centred at 35 if it fires
// automatically and at 15 if not.
float GetDropHeight(int32_t p_nType)
{
    const SObjectDescriptor* p = Descriptor(p_nType);
    if (!p)
        return 5.0f;
    switch (p->m_nType)
    {
    case 4:
    case 5:
    case 6:
    case 9:
        return 25.0f;
    case 3:
        return p->m_bAutoFire ? 25.0f : 5.0f;
    case 7:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
        return 3.0f;
    case 10:
        return 4.0f;
    default:
        return 5.0f;
    }
}

CWorldItemManager::CWorldItemManager(bool p_bTowerDefence)
    : m_nCapacity(p_bTowerDefence ? kWorldItemCapacityTowerDefence : kWorldItemCapacity)
{
    m_aItems.assign(size_t(m_nCapacity), SWorldItem{});
    m_aPending.resize(size_t(m_nCapacity));
    // One list head per placement cell, counted once here, so the world and its cells must exist
    // before the manager is built. Without them items still enter the table, but no list holds
    // them and RenderItems has nothing to walk.
    m_anCellHeads.assign(g_pVantorWorld ? g_pVantorWorld->m_aPlacementCells.size() : 0, -1);
    g_pWorldItemManager = this;
}

CWorldItemManager::~CWorldItemManager()
{
    // Lights are held through the presenter, so they are handed back while the slots that refer to
    // them still exist.
    for (int32_t i = 0; i < m_nCapacity; ++i)
        if (m_aItems[size_t(i)].m_bHasLight && m_pPresenter)
            m_pPresenter->ReleaseLight(m_aItems[size_t(i)]);
    // Cleared only if it still points here, so destroying an old manager does not unregister one
    // built after it.
    if (g_pWorldItemManager == this)
        g_pWorldItemManager = nullptr;
}

int32_t CWorldItemManager::GetCellHead(int32_t p_nCell) const
{
    // An unknown cell reads as an empty list, because -1 is also the end mark of a chain.
    return p_nCell >= 0 && p_nCell < int32_t(m_anCellHeads.size()) ? m_anCellHeads[size_t(p_nCell)] : -1;
}

bool CWorldItemManager::IsMultiplayerHidden(const SWorldItem& p_rItem) const
{
    // With fewer than two players the item keeps its slot and is merely skipped by the queries and
    // the drawing that ask here.
    return p_rItem.m_bMultiplayerOnly && GetLevelSessionQueries()->GetPlayerCount() < 2;
}

// ---------------------------------------------------------------------------
// Messages

bool CWorldItemManager::IsValidPayload(const SNetMsgAddGameplayElement& p_rPayload, const char* p_szWhere) const
{
    // Items come from the other machine and from saves: an item the
    // catalogue does not hold, or a negative count, is never inserted.
    const int32_t nTypes = g_pObjectDescriptorManager ? g_pObjectDescriptorManager->GetCount() : 0;
    // A count of 0 passes. Without a catalogue nTypes is 0, so everything is refused.
    if (p_rPayload.m_nItem >= 0 && p_rPayload.m_nItem < nTypes && p_rPayload.m_nCount >= 0)
        return true;
    LogPrint("WorldItemManager : objet %d (nombre %d) refuse (%s)", p_rPayload.m_nItem, p_rPayload.m_nCount,
             p_szWhere);
    return false;
}

void CWorldItemManager::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    // A negative size becomes 0 first; cast directly to unsigned it would turn into a huge length
    // for Unpack.
    const uint32_t nSize = uint32_t(p_nSize > 0 ? p_nSize : 0);
    switch (p_nType)
    {
    case e_WorldItemAdd:
    case e_WorldItemAddShared:
    {
        SNetMsgAddGameplayElement Payload;
        if (!Network::IsHostOrOffline() || !p_pData || !Payload.Unpack(p_pData, nSize))
            return;
        // The kind of add decides the kind of insert. Only the shared kind can be held back on a
        // client while a checkpoint is locked.
        Add(Payload, p_nType == e_WorldItemAdd ? e_WorldItemInsert : e_WorldItemInsertShared);
        return;
    }
    case e_WorldItemInsert:
    case e_WorldItemInsertShared:
    {
        SNetMsgAddGameplayElement Payload;
        if (!p_pData || !Payload.Unpack(p_pData, nSize) || !IsValidPayload(Payload, "insertion"))
            return;
        // The host applies shared inserts at once, and so does a client outside a checkpoint lock.
        // A plain insert never waits, which the replay at the end of Restore depends on.
        if (p_nType == e_WorldItemInsertShared && !Network::IsHostOrOffline() &&
            GetLevelSessionQueries()->IsCheckpointLocked())
        {
            // Applied after the restore; the list holds as many adds as the table.
            if (m_nPending >= m_nCapacity)
            {
                LogPrint("WorldItemManager : trop d'objets en attente, objet %s perdu", ItemName(Payload.m_nItem));
                return;
            }
            m_aPending[size_t(m_nPending++)] = Payload;
            return;
        }
        // The slot comes from the local table, so a slot number has meaning on this machine only.
        // Messages name an item by its network id instead.
        const int32_t nSlot = ChooseSlot(Payload);
        if (nSlot >= 0)
            Insert(Payload, nSlot);
        return;
    }
    case e_WorldItemPickUp:
    {
        SNetMsgIntPair Payload;
        if (Network::IsHostOrOffline() && p_pData && Payload.Unpack(p_pData, nSize))
            PickUp(Payload.m_nA, Payload.m_nB);
        return;
    }
    case e_WorldItemRemove:
    {
        SNetMsgInt32 Payload;
        if (p_pData && Payload.Unpack(p_pData, nSize))
            Remove(Payload.m_nValue);
        return;
    }
    case e_WorldItemState:
    {
        SWorldItemStateMsg Payload;
        int32_t nSlot = -1;
        // An id that is not in the table changes nothing.
        if (p_pData && Payload.Unpack(p_pData, nSize) && FindItem(Payload.m_nNetworkId, &nSlot))
        {
            m_aItems[size_t(nSlot)].m_bVisible = Payload.m_bVisible;
            m_aItems[size_t(nSlot)].m_fLifetime = Payload.m_fLifetime;
        }
        return;
    }
    case e_WorldItemShortenTorch:
        if (!Network::IsHostOrOffline())
            return;
        for (SWorldItem& rItem : m_aItems)
        {
            // Acts on the first torch in slot order and then stops. Capping its remaining time at
            // 1.0 makes Update pull the count down to match, so a torch with 40 left burns out
            // after 1.0 more.
            if (rItem.m_nType >= 0 && rItem.m_nType == g_nWorldItemTorchType)
            {
                rItem.m_fRemaining = std::min(rItem.m_fRemaining, 1.0f);
                return;
            }
        }
        return;
    default:
        return;
    }
}

// Gives the item its identity. The id in the incoming payload is overwritten by the next number of
// the counter, the insert message goes out, and then an adder, if one is named and can be
// resolved, is told the item type and the new id. A negative adder means nobody waits for an
// answer.
void CWorldItemManager::Add(const SNetMsgAddGameplayElement& p_rPayload, uint16_t p_nInsertMessage)
{
    if (!IsValidPayload(p_rPayload, "ajout"))
        return;
    SNetMsgAddGameplayElement Payload = p_rPayload;
    Payload.m_nNetworkId = m_nNextNetworkId++;
    SendInstanceMessage(GetInstanceRef(), p_nInsertMessage, &Payload);
    SNetworkInstanceRef Adder;
    if (Payload.m_nAdder >= 0 && GetNetworkInstanceRef(&Adder, Payload.m_nAdder))
    {
        SNetMsgIntPair Answer;
        Answer.m_nA = Payload.m_nItem;
        Answer.m_nB = Payload.m_nNetworkId;
        SendInstanceMessage(Adder, e_WorldItemAddedId, &Answer);
    }
}

// Only picks a slot; Insert does the evicting. The order is a free slot, then the oldest item that
// may be sacrificed, then extra candidates if the new item is a quest item. When all fail it
// returns -1 and the caller drops the new item.
int32_t CWorldItemManager::ChooseSlot(const SNetMsgAddGameplayElement& p_rPayload)
{
    for (int32_t i = 0; i < m_nCapacity; ++i)
        if (m_aItems[size_t(i)].m_nType < 0)
            return i;
    // Full: sacrifice the oldest replaceable item that is neither a weapon nor
    // a repair resource.
    int32_t nOldest = -1;
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        const SWorldItem& rItem = m_aItems[size_t(i)];
        const SObjectDescriptor* p = Descriptor(rItem.m_nType);
        if (!rItem.m_bReplaceable || !p || (p->m_nType >= 3 && p->m_nType <= 13) || p->m_bRepairResource)
            continue;
        // The strict comparison keeps the lower slot when two items have the same creation time.
        if (nOldest < 0 || rItem.m_fCreated < m_aItems[size_t(nOldest)].m_fCreated)
            nOldest = i;
    }
    if (nOldest >= 0)
    {
        const SWorldItem& rOld = m_aItems[size_t(nOldest)];
        LogPrint("!Warning : WorldItemManager plein. World Item detruit pour creer nouveau : ancien item = %s, "
                 "position %f, %f, %f\n",
                 ItemName(rOld.m_nType), rOld.m_vPosition.x, rOld.m_vPosition.y, rOld.m_vPosition.z);
        return nOldest;
    }
    const SObjectDescriptor* pNew = Descriptor(p_rPayload.m_nItem);
    if (pNew && pNew->m_bQuestItem)
    {
        static const char* const s_apCommon[] = {"BOTTLE_EMPTY", "RACINE_02", "RACINE_01", "ARMOR_PART_SOLDIER_HELMET",
                                                 "ARMOR_PART_JACKET"};
        // The names are in order of preference: the whole table is searched for one name before
        // the next is tried. The replaceable flag is not consulted here.
        for (const char* szName : s_apCommon)
        {
            const int32_t nType = FindItemByName(szName);
            if (nType < 0)
                continue;
            for (int32_t i = 0; i < m_nCapacity; ++i)
                if (m_aItems[size_t(i)].m_nType == nType)
                    return i;
        }
        if (p_rPayload.m_nItem == FindItemByName("QUEST_PACKAGE"))
        {
            // A quest package may displace anything that is not a quest item, weapons included.
            // The search runs from the last slot backwards.
            for (int32_t i = m_nCapacity - 1; i >= 0; --i)
            {
                const SObjectDescriptor* p = Descriptor(m_aItems[size_t(i)].m_nType);
                if (p && !p->m_bQuestItem)
                    return i;
            }
        }
    }
    ErrorBox("Trop d'objets inser\xe9s dans le monde. Impossible d'ajouter un objet au sol. Il sera detruit : %s",
             ItemName(p_rPayload.m_nItem));
    return -1;
}

// Takes the slot out of its cell list and leaves the item data alone. It must run before
// ResetSlot, which wipes the links without mending the neighbours. On a slot that is in no list it
// changes nothing.
void CWorldItemManager::Unlink(int32_t p_nSlot)
{
    SWorldItem& rItem = m_aItems[size_t(p_nSlot)];
    // With a predecessor the chain is closed around the slot. Without one the slot should be the
    // head, and the cell's head moves on only if it really names this slot.
    if (rItem.m_nPrevious >= 0)
        m_aItems[size_t(rItem.m_nPrevious)].m_nNext = rItem.m_nNext;
    else if (rItem.m_nCell >= 0 && rItem.m_nCell < int32_t(m_anCellHeads.size()) &&
             m_anCellHeads[size_t(rItem.m_nCell)] == p_nSlot)
        m_anCellHeads[size_t(rItem.m_nCell)] = rItem.m_nNext;
    if (rItem.m_nNext >= 0)
        m_aItems[size_t(rItem.m_nNext)].m_nPrevious = rItem.m_nPrevious;
    rItem.m_nNext = rItem.m_nPrevious = -1;
    rItem.m_nCell = -1;
}

// Returns a slot to the empty state, in which type and network id are both -1. Value, indicator
// flag, centre and orientation keep their old contents, so Insert has to write all of them.
void CWorldItemManager::ResetSlot(int32_t p_nSlot)
{
    SWorldItem& rItem = m_aItems[size_t(p_nSlot)];
    // The light is given back first, while the item still has the data it was drawn with.
    if (rItem.m_bHasLight && m_pPresenter)
        m_pPresenter->ReleaseLight(rItem);
    rItem.m_bHasLight = false;
    rItem.m_nType = -1;
    rItem.m_nNetworkId = -1;
    rItem.m_nCount = 0;
    rItem.m_fRemaining = 0.0f;
    rItem.m_fCreated = -99999.0f;
    rItem.m_bVisible = 1;
    rItem.m_bMultiplayerOnly = 0;
    rItem.m_bReplaceable = 0;
    rItem.m_bOnMap = 0;
    rItem.m_nCell = -1;
    // In practice this means no expiry. Floats near 1.0e9 are 64 apart, so subtracting a frame
    // time of 0.02 leaves the number unchanged. A state message, a burnt-out torch or a restored
    // record puts a smaller value here.
    rItem.m_fLifetime = 1.0e9f;
    rItem.m_bOwnOrientation = 0;
    rItem.m_vPosition = {0, 0, 0};
    rItem.m_nNext = rItem.m_nPrevious = -1;
}

// Overwrites whatever the slot held: old links and light go first, then the fields, the pose and
// the new cell link are set. The payload must already have passed IsValidPayload and the slot must
// be in range, since neither is checked here.
void CWorldItemManager::Insert(const SNetMsgAddGameplayElement& p_rPayload, int32_t p_nSlot)
{
    Unlink(p_nSlot);
    ResetSlot(p_nSlot);
    SWorldItem& rItem = m_aItems[size_t(p_nSlot)];
    rItem.m_nType = p_rPayload.m_nItem;
    rItem.m_nNetworkId = p_rPayload.m_nNetworkId;
    rItem.m_nCount = p_rPayload.m_nCount;
    rItem.m_nValue = p_rPayload.m_nValue;
    rItem.m_vPosition = {p_rPayload.m_afPosition[0], p_rPayload.m_afPosition[1], p_rPayload.m_afPosition[2]};
    rItem.m_bVisible = p_rPayload.m_bVisible;
    rItem.m_bReplaceable = p_rPayload.m_bReplaceable;
    rItem.m_bIndicated = p_rPayload.m_bIndicated;
    rItem.m_bMultiplayerOnly = p_rPayload.m_bMultiplayerOnly;
    rItem.m_bOnMap = p_rPayload.m_bOnMap;
    rItem.m_fCreated = GameTime();
    // Starts just above count - 1, so a torch with a count of 60 starts at 59.001. This time is
    // not saved, so a restored torch also gets it recomputed from its count.
    rItem.m_fRemaining = float(rItem.m_nCount) - 0.999f;
    rItem.m_bOwnOrientation = p_rPayload.m_bOwnOrientation;
    rItem.m_fFlameTime = 3.0f;

    const SVector3 vAbove = {rItem.m_vPosition.x, rItem.m_vPosition.y + 30.0f, rItem.m_vPosition.z};
    SVector3 vNormal = {0, 1, 0};
    if (g_pVantorWorld)
    {
        // The probe leaves its answer in the shared g_CollisionResult, so it has to be read before
        // another probe runs. If nothing is hit, the normal stays straight up.
        ProbeGround(vAbove, -1);
        if (g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance)
            vNormal = g_CollisionResult.m_vNormal;
    }
    float(&r)[3][3] = rItem.m_aafOrientation;
    if (p_rPayload.m_bHasOrientation)
    {
        // A pose that came with the payload is taken as it is, centre included, without the drop
        // height or the random turn.
        MatrixFromQuaternion(p_rPayload.m_afQuaternion, r);
        rItem.m_vCentre = {p_rPayload.m_afCentre[0], p_rPayload.m_afCentre[1], p_rPayload.m_afCentre[2]};
    }
    else
    {
        rItem.m_vCentre = rItem.m_vPosition;
        rItem.m_vCentre.y += GetDropHeight(rItem.m_nType);
        float aafPlayer[3][3];
        GetLevelSessionQueries()->GetFirstPlayerRotation(aafPlayer);
        // 6.28 is about one full turn in radians, so the items do not all lie the same way.
        const float a = RandomUnit() * 6.28f;
        const float c = std::cos(a), s = std::sin(a);
        for (int32_t i = 0; i < 3; ++i)
        {
            // Mixes x and z of each row and keeps y, which is a turn about the vertical axis. With
            // c = 0 and s = 1 the row (1, 0, 0) becomes (0, 0, -1).
            const float x = aafPlayer[i][0], y = aafPlayer[i][1], z = aafPlayer[i][2];
            r[i][0] = x * c + z * s;
            r[i][1] = y;
            r[i][2] = -x * s + z * c;
        }
        // Saved before the ground normal overwrites the third row, because the fallback below
        // still needs it.
        float afSide[3] = {r[2][0], r[2][1], r[2][2]};
        r[2][0] = vNormal.x, r[2][1] = vNormal.y, r[2][2] = vNormal.z;
        Cross(r[1], r[2], r[0]);
        // A player rotation whose second row is the ground's normal gives no
        // frame: its third row stands in.
        if (r[0][0] * r[0][0] + r[0][1] * r[0][1] + r[0][2] * r[0][2] < 1.0e-8f)
            Cross(afSide, r[2], r[0]);
        Normalise(r[0]);
        // Recomputing the second row makes the three perpendicular. For an unturned player on flat
        // ground the first cross product is zero, so (0, 0, 1) x (0, 1, 0) gives (-1, 0, 0) for
        // row 0, and row 1 becomes (0, 0, 1): the item lies on the ground instead of standing.
        Cross(r[2], r[0], r[1]);
    }
    // Looked up from the same raised point as the probe. An item outside the known cells keeps
    // cell -1: it can be found and picked up but is not drawn.
    const int32_t nCell = g_pVantorWorld ? g_pVantorWorld->FindPlacementCell(vAbove) : -1;
    if (nCell >= 0 && nCell < int32_t(m_anCellHeads.size()))
    {
        rItem.m_nCell = nCell;
        // Pushed on at the front. The new item's previous link is still -1 from ResetSlot, which
        // is what marks it as the head.
        rItem.m_nNext = m_anCellHeads[size_t(nCell)];
        if (rItem.m_nNext >= 0)
            m_aItems[size_t(rItem.m_nNext)].m_nPrevious = p_nSlot;
        m_anCellHeads[size_t(nCell)] = p_nSlot;
    }
}

void CWorldItemManager::PickUp(int32_t p_nNetworkId, int32_t p_nPicker)
{
    int32_t nSlot = -1;
    if (!FindItem(p_nNetworkId, &nSlot))
        return;
    const SWorldItem& rItem = m_aItems[size_t(nSlot)];
    // FindItem compares ids only, and empty slots carry the id -1, so the type has to be tested
    // before the item is handed out.
    if (rItem.m_nType < 0 || rItem.m_nCount < 1)
        return;
    CVantorInstance* pPicker = g_pVantorWorld ? g_pVantorWorld->GetInstance(uint32_t(p_nPicker)) : nullptr;
    const uint16_t* pCode = pPicker ? pPicker->GetGameClassCode() : nullptr;
    // The gift goes only to a picker with a non-zero class code that is also a network instance;
    // the cast gives null for others.
    auto* pNetwork = pCode && *pCode != 0 ? dynamic_cast<CNetworkInstance*>(pPicker) : nullptr;
    if (pNetwork)
    {
        SNetMsgIntIntByteInt Given;
        Given.m_nA = rItem.m_nType;
        Given.m_nB = rItem.m_nCount;
        Given.m_nD = rItem.m_nValue;
        SendInstanceMessage(pNetwork->GetInstanceRef(), e_WorldItemGiven, &Given);
    }
    // Sent whether or not a picker was resolved. The slot itself is freed when the message reaches
    // Remove.
    SendRemove(p_nNetworkId);
}

void CWorldItemManager::SendRemove(int32_t p_nNetworkId)
{
    SNetMsgInt32 Payload;
    Payload.m_nValue = p_nNetworkId;
    SendInstanceMessage(GetInstanceRef(), e_WorldItemRemove, &Payload);
}

void CWorldItemManager::Remove(int32_t p_nNetworkId)
{
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        // The type test keeps an id of -1 from matching an empty slot. An id that is no longer
        // present is ignored.
        if (m_aItems[size_t(i)].m_nNetworkId == p_nNetworkId && m_aItems[size_t(i)].m_nType >= 0)
        {
            Unlink(i);
            ResetSlot(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Requests and queries

void CWorldItemManager::DropItem(int32_t p_nItem, const SVector3& p_rPosition, int32_t p_nCount,
                                 bool p_bMultiplayerOnly, bool p_bIndicated)
{
    if (!Network::IsHostOrOffline())
        return;
    if (GameTime() > 5.0f)
    {
        ErrorBox("AddGameplayElement fait dans l'init. Il faut ajouter un delay 1 : position %f %f %f", p_rPosition.x,
                 p_rPosition.y, p_rPosition.z);
        return;
    }
    // Only the height is replaced by the probe, x and z stay as given. If nothing is hit, the item
    // stays at the requested height.
    SVector3 vGround = p_rPosition;
    if (g_pVantorWorld)
    {
        ProbeGround(p_rPosition, -1);
        if (g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance)
            vGround.y = g_CollisionResult.m_fGroundHeight;
    }
    SNetMsgAddGameplayElement Payload;
    Payload.m_nItem = p_nItem;
    Payload.m_nCount = p_nCount;
    Payload.m_afPosition[0] = vGround.x;
    Payload.m_afPosition[1] = vGround.y;
    Payload.m_afPosition[2] = vGround.z;
    Payload.m_bMultiplayerOnly = p_bMultiplayerOnly ? 1 : 0;
    Payload.m_bIndicated = p_bIndicated ? 1 : 0;
    // Goes through the add message instead of calling Insert, so that Add assigns the network id.
    SendInstanceMessage(GetInstanceRef(), e_WorldItemAdd, &Payload);
}

void CWorldItemManager::RequestPickUp(int32_t p_nSlot, int32_t p_nPickerId)
{
    if (p_nSlot < 0 || p_nSlot >= m_nCapacity)
        return;
    SNetMsgIntPair Payload;
    // Turns the local slot into the network id the host can look up. An empty slot gives -1, which
    // PickUp discards.
    Payload.m_nA = m_aItems[size_t(p_nSlot)].m_nNetworkId;
    Payload.m_nB = p_nPickerId;
    SendInstanceMessage(GetInstanceRef(), e_WorldItemPickUp, &Payload);
}

// A linear search by id. The output slot may be null and is left untouched when nothing matches.
bool CWorldItemManager::FindItem(int32_t p_nNetworkId, int32_t* p_pSlot) const
{
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        if (m_aItems[size_t(i)].m_nNetworkId == p_nNetworkId)
        {
            if (p_pSlot)
                *p_pSlot = i;
            return true;
        }
    }
    return false;
}

int32_t CWorldItemManager::FindNearestPickup(const SVector3& p_rPoint, int32_t* p_pType) const
{
    int32_t nBest = -1;
    // This is 115 squared, compared with the horizontal distance alone. An item exactly 115 away
    // is out, because the test is strict.
    float fBest = 13225.0f;
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        const SWorldItem& rItem = m_aItems[size_t(i)];
        if (rItem.m_nType < 0 || rItem.m_nCount < 1 || IsMultiplayerHidden(rItem))
            continue;
        const float dy = rItem.m_vPosition.y - p_rPoint.y;
        // Height has its own window, from 50 below the point to 200 above it, limits excluded. An
        // item 100 away and 150 higher is still in reach.
        if (!(dy > -50.0f && dy < 200.0f))
            continue;
        const float dx = rItem.m_vPosition.x - p_rPoint.x, dz = rItem.m_vPosition.z - p_rPoint.z;
        const float d = dx * dx + dz * dz;
        if (d < fBest)
        {
            fBest = d;
            nBest = i;
        }
    }
    if (nBest >= 0 && p_pType)
        *p_pType = m_aItems[size_t(nBest)].m_nType;
    return nBest;
}

bool CWorldItemManager::FindNearestTorch(const SVector3& p_rPoint, const SVector3* p_pDirection,
                                         float* p_pDistance) const
{
    // 400 squared, measured in all three dimensions here. The square root is taken once, for the
    // winner.
    float fBest = 160000.0f;
    bool bFound = false;
    for (const SWorldItem& rItem : m_aItems)
    {
        if (rItem.m_nType < 0 || rItem.m_nType != g_nWorldItemTorchType)
            continue;
        const float dx = rItem.m_vPosition.x - p_rPoint.x, dy = rItem.m_vPosition.y - p_rPoint.y,
                    dz = rItem.m_vPosition.z - p_rPoint.z;
        // With a direction given, only torches in front count. For direction (0, 0, 1) a torch at
        // offset (30, 0, -5) gives -5 and is skipped.
        if (p_pDirection && dx * p_pDirection->x + dy * p_pDirection->y + dz * p_pDirection->z <= 0.0f)
            continue;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < fBest)
        {
            fBest = d;
            bFound = true;
        }
    }
    if (bFound && p_pDistance)
        *p_pDistance = std::sqrt(fBest);
    return bFound;
}

void CWorldItemManager::ListRepairResourcePositions(SVector3* p_pPositions, int32_t* p_pCount, int32_t p_nMax) const
{
    int32_t n = 0;
    for (const SWorldItem& rItem : m_aItems)
    {
        const SObjectDescriptor* p = Descriptor(rItem.m_nType);
        // Once the caller's array is full, further matches are dropped, so the reported count does
        // not exceed p_nMax.
        if (n >= p_nMax || !p || !p->m_bRepairResource || IsMultiplayerHidden(rItem))
            continue;
        p_pPositions[n++] = rItem.m_vPosition;
    }
    *p_pCount = n;
}

// ---------------------------------------------------------------------------
// Frame

void CWorldItemManager::Update()
{
    if (g_bWorldItemDebugListing && !m_bListed && GameTime() > 5.0f)
    {
        m_bListed = true;
        LogPrint("\ndescription items au sol\n");
        for (int32_t i = 0; i < m_nCapacity; ++i)
            if (m_aItems[size_t(i)].m_nType >= 0)
                LogPrint("objet %d, nom %s\n", i, ItemName(m_aItems[size_t(i)].m_nType));
        LogPrint("fin\n");
    }
    // Clients stop here: their items disappear when a remove message arrives, not by ageing.
    if (!Network::IsHostOrOffline())
        return;
    const float dt = FrameTime();
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        SWorldItem& rItem = m_aItems[size_t(i)];
        if (rItem.m_nType < 0)
            continue;
        if (rItem.m_nType == g_nWorldItemTorchType)
        {
            rItem.m_fRemaining -= dt;
            // The count follows the burning time. From 60 and 59.001, a frame of 0.02 leaves
            // 58.981, which is below 59, so the count becomes 59.
            if (rItem.m_fRemaining < float(rItem.m_nCount - 1))
                rItem.m_nCount = int32_t(std::ceil(rItem.m_fRemaining));
            if (rItem.m_nCount < 1)
            {
                rItem.m_nCount = 0;
                // With its lifetime at 0, the burnt-out torch passes the expiry test below in this
                // same frame, and its count of 0 removes it even in full view.
                rItem.m_fLifetime = 0.0f;
            }
        }
        rItem.m_fLifetime -= dt;
        if (rItem.m_fLifetime > 0.0f)
            continue;
        // An expired item that is visible and inside the main view is kept and tested again next
        // frame, so it does not vanish before the player's eyes. Without a presenter nothing
        // counts as in view.
        const bool bInView = m_pPresenter && m_pPresenter->IsSphereInMainView(rItem.m_vCentre, 100.0f);
        if (rItem.m_nCount < 1 || !rItem.m_bVisible || !bInView)
            SendRemove(rItem.m_nNetworkId);
    }
}

void CWorldItemManager::RenderItems()
{
    if (!m_pPresenter)
        return;
    const float fNight = m_pPresenter->GetNightFactor();
    const float fTime = GameTime();
    const float fTorchDuration = GetGeneralVar(108);
    for (int32_t nCell = 0; nCell < int32_t(m_anCellHeads.size()); ++nCell)
    {
        // The active cells of the world's activity pass (every cell without one).
        if (g_pStaticInstanceManager && !g_pStaticInstanceManager->IsCellActive(nCell))
            continue;
        // The next link is read after the body has run, so nothing in the body may unlink or reset
        // the current slot.
        for (int32_t i = m_anCellHeads[size_t(nCell)]; i >= 0; i = m_aItems[size_t(i)].m_nNext)
        {
            SWorldItem& rItem = m_aItems[size_t(i)];
            if (rItem.m_nType < 0 || !rItem.m_bVisible || IsMultiplayerHidden(rItem))
                continue;
            const bool bTorch = rItem.m_nType == g_nWorldItemTorchType;
            // If the presenter does not draw the item, its indicator, flames and torch effects are
            // skipped too, and a torch gives its light back.
            if (!m_pPresenter->DrawItem(rItem))
            {
                if (bTorch && rItem.m_bHasLight)
                {
                    m_pPresenter->ReleaseLight(rItem);
                    rItem.m_bHasLight = false;
                }
                continue;
            }
            if (rItem.m_bIndicated)
                m_pPresenter->ShowIndicator(rItem.m_vPosition);
            const float(&r)[3][3] = rItem.m_aafOrientation;
            if (rItem.m_bOwnOrientation)
            {
                const SObjectDescriptor* pEntry = Descriptor(rItem.m_nType);
                if (pEntry != nullptr && pEntry->m_nType == 18 && pEntry->m_bIncendiary &&
                    m_pPresenter->GetRainAmount() <= kWorldItemFlamesMaxRain)
                    m_pPresenter->DrawItemFlames(rItem, {rItem.m_vCentre.x + 70.0f * r[0][0],
                                                         rItem.m_vCentre.y + 70.0f * r[0][1],
                                                         rItem.m_vCentre.z + 70.0f * r[0][2]});
            }
            if (!bTorch)
                continue;
            // The torch flame lies the other way along that row, 80 units out and 10 lower. With
            // row 0 = (-1, 0, 0) and centre (100, 5, 0) it is at (180, -5, 0).
            const SVector3 vFlame = {rItem.m_vCentre.x - 80.0f * r[0][0], rItem.m_vCentre.y - 80.0f * r[0][1] - 10.0f,
                                     rItem.m_vCentre.z - 80.0f * r[0][2]};
            const float fShare = fTorchDuration > 0.0f ? rItem.m_fRemaining / fTorchDuration : 0.0f;
            // True in the last quarter of the burning time: 80 left of 400 gives 0.2. A duration
            // of 0 gives a share of 0 and so false.
            const bool bIntense = fShare > 0.0f && fShare < 0.25f;
            float fIntensity = -1.0f;
            if (fNight > 0.0f)
            {
                rItem.m_bHasLight = true;
                // The position shifts the phase of this wave, so torches in different places need
                // not flicker in step.
                const float s1 = std::sin((fTime + rItem.m_vCentre.x + rItem.m_vCentre.z) * 7.0f) * 0.5f + 0.5f;
                const float s2 = std::sin(fTime * 20.0f) * 0.5f + 0.5f;
                // Both waves run from 0 to 1, so the bracket runs from 0.7 to 1.12 and the result
                // from 1.4 to 2.24 at a night factor of 1. The clamp fades the light out over the
                // last 1.0 of remaining time.
                fIntensity = ((s1 + s2) * 0.7f * 0.3f + 0.7f) * 2.0f * fNight *
                             std::clamp(rItem.m_fRemaining, 0.0f, 1.0f);
            }
            else if (rItem.m_bHasLight)
            {
                // Once the night factor is 0 the light goes back, and the intensity handed to
                // DrawTorch stays at -1.
                m_pPresenter->ReleaseLight(rItem);
                rItem.m_bHasLight = false;
            }
            m_pPresenter->DrawTorch(rItem, vFlame, bIntense, fIntensity);
        }
    }
}

// ---------------------------------------------------------------------------
// Save

int32_t CWorldItemManager::GetSaveSize() { return m_nCapacity * kWorldItemSaveRecordSize + 4; }

// Writes a block of fixed size: one record per slot, empty ones included, then the id counter in
// the last 4 bytes. A missing or short buffer gives 0 and nothing is written. Restore reads the
// same offsets, so the two must change together.
int32_t CWorldItemManager::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    const int32_t nSize = GetSaveSize();
    if (!p_pBuffer || p_nCapacity < uint32_t(nSize))
        return 0;
    // Clears the bytes no field covers, such as 22 and 23, so they do not carry leftovers from the
    // buffer.
    std::memset(p_pBuffer, 0, size_t(nSize));
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        const SWorldItem& rItem = m_aItems[size_t(i)];
        uint8_t* p = p_pBuffer + size_t(i) * kWorldItemSaveRecordSize;
        Set(p, 0, rItem.m_nNetworkId);
        Set(p, 4, rItem.m_fCreated);
        Set(p, 8, rItem.m_nValue);
        // Type and count are narrowed to 16 bits, so they must not exceed 32767 to come back
        // unchanged.
        Set(p, 12, int16_t(rItem.m_nType));
        Set(p, 14, int16_t(rItem.m_nCount));
        p[16] = rItem.m_bVisible;
        p[17] = rItem.m_bMultiplayerOnly;
        p[18] = rItem.m_bOwnOrientation;
        p[19] = rItem.m_bIndicated;
        p[20] = rItem.m_bReplaceable;
        p[21] = rItem.m_bOnMap;
        Set(p, 24, rItem.m_fLifetime);
        Set(p, 28, rItem.m_vPosition);
        SMatrix33 Rotation;
        // The 36-byte matrix is stored as a 16-byte quaternion at offset 40, and Insert expands it
        // again. This requires the rows to form a proper rotation.
        std::memcpy(Rotation.m_af, rItem.m_aafOrientation, sizeof(Rotation.m_af));
        SQuaternion q;
        QuaternionFromMatrix(&q, &Rotation);
        Set(p, 40, q);
        Set(p, 56, rItem.m_vCentre);
    }
    Set(p_pBuffer, size_t(m_nCapacity) * kWorldItemSaveRecordSize, m_nNextNetworkId);
    return nSize;
}

// Rebuilds the table from a block written by Save and returns the bytes used. A block that is
// missing or too short is refused before anything changes, and waiting inserts stay queued. Each
// record goes back into its own slot with its saved id, without ChooseSlot.
int32_t CWorldItemManager::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (!p_pBuffer || p_nSize < uint32_t(nSize))
    {
        LogPrint("WorldItemManager : bloc de sauvegarde de %u octets, %d attendus", p_nSize, nSize);
        return 0;
    }
    // ResetSlot drops the links without mending the lists, so all the heads have to be cleared
    // right after it.
    for (int32_t i = 0; i < m_nCapacity; ++i)
        ResetSlot(i);
    std::fill(m_anCellHeads.begin(), m_anCellHeads.end(), -1);
    // Carries the numbering on from the save, so new items do not reuse the ids of restored ones.
    Get(p_pBuffer, size_t(m_nCapacity) * kWorldItemSaveRecordSize, m_nNextNetworkId);
    for (int32_t i = 0; i < m_nCapacity; ++i)
    {
        const uint8_t* p = p_pBuffer + size_t(i) * kWorldItemSaveRecordSize;
        int16_t nType = -1, nCount = 0;
        Get(p, 12, nType);
        // The record of an empty slot holds type -1.
        if (nType < 0)
            continue;
        Get(p, 14, nCount);
        SNetMsgAddGameplayElement Payload;
        Payload.m_nItem = nType;
        Payload.m_nCount = nCount;
        Get(p, 0, Payload.m_nNetworkId);
        Get(p, 8, Payload.m_nValue);
        Payload.m_bVisible = p[16];
        Payload.m_bMultiplayerOnly = p[17];
        Payload.m_bOwnOrientation = p[18];
        Payload.m_bIndicated = p[19];
        Payload.m_bReplaceable = p[20];
        Payload.m_bOnMap = p[21];
        std::memcpy(Payload.m_afPosition, p + 28, 12);
        std::memcpy(Payload.m_afQuaternion, p + 40, 16);
        std::memcpy(Payload.m_afCentre, p + 56, 12);
        // Makes Insert take the saved centre and rotation instead of working out a new drop pose.
        Payload.m_bHasOrientation = 1;
        if (!IsValidPayload(Payload, "sauvegarde"))
            continue;
        Insert(Payload, i);
        // Has to follow Insert, which resets the lifetime to its very large default.
        Get(p, 24, m_aItems[size_t(i)].m_fLifetime);
    }
    // Adds that came in while the restore was pending.
    const int32_t nPending = m_nPending;
    // The number is copied and the list emptied before the replay, so a later restore does not
    // insert the same items again.
    m_nPending = 0;
    for (int32_t i = 0; i < nPending; ++i)
    {
        uint8_t aBytes[kInstancePayloadSize];
        const int32_t nBytes = m_aPending[size_t(i)].Pack(aBytes, sizeof(aBytes));
        // Replayed as the plain insert, which is not queued even if the checkpoint is still
        // locked. It is checked again and gets a slot only after the saved items have taken
        // theirs.
        if (nBytes > 0)
            OnInstanceMessage(e_WorldItemInsert, aBytes, nBytes);
    }
    return nSize;
}
