/*
 * Queues requests for NPCs and brings them into play one at a time. Script messages or direct
 * calls fill the queue, and Update, on the host or a lone machine, takes an NPC through the
 * population hooks, places it and sends the spawn event. Update does not lower the request's count
 * itself: that happens in ConsumeOneRequest, reached through the event's OnTrigger. Spawners are
 * linked into a global list as they are built, and ground probes share one global collision result
 * that must be read before the next probe.
 */
#include "game/objects/spawner_polyline.h"

#include <cmath>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/script_message.h"

namespace
{
CSpawnerPolyline* g_pSpawnerList = nullptr;

constexpr float kFirstSpawnDelay = 2.0f;
constexpr float kSpawnInterval = 0.7f;
// Distance from the followed point to a second one ahead of it; the pair gives the heading back
// once the object has turned.
constexpr float kAheadDistance = 200.0f;

// Peer -1 is taken as playing alone and 0 as the host. Script requests are queued and timed spawns
// made only where this holds.
bool IsHostOrAlone()
{
    const int16_t nPeer = Network::GetLocalPeerId();
    return nPeer == -1 || nPeer == 0;
}

// The ground height under a point, when there is ground.
bool GroundBelow(const SVector3& p_rPoint, float* p_pHeight)
{
    // On failure the output is left untouched, so callers must use it only after a true result.
    if (g_pVantorWorld == nullptr)
        return false;
    ::ProbeGround(p_rPoint, -1);
    if (g_CollisionResult.m_nKind == 0)
        return false;
    *p_pHeight = g_CollisionResult.m_fGroundHeight;
    return true;
}

// The low 16 bits of the packed field are the count, limited to the points really held: a field of
// 0x00020005 with 4 points gives 4.
int32_t PolylineCount(const SPolyline& p_rLine)
{
    return static_cast<int32_t>(std::min<size_t>(p_rLine.m_aPoints.size(), p_rLine.m_nCountAndFlags & 0xFFFFu));
}
} // namespace

void CSpawnerPolyline::SpawnEvent::OnTrigger()
{
    if (auto* pSpawner = GetCallbackTarget<CSpawnerPolyline>())
        pSpawner->ConsumeOneRequest();
}

CSpawnerPolyline::CSpawnerPolyline(bool p_bWithVirtualBase) : CSpawner(p_bWithVirtualBase)
{
    m_SpawnEvent.SetOwner(Network::kPeerHost);
    m_SpawnEvent.SetCallbackTarget(this);
    // Added at the front, so GetFirst and GetAt(0) give the spawner built last, and each new one
    // shifts the indices of the others.
    m_pNextSpawner = g_pSpawnerList;
    g_pSpawnerList = this;
}

CSpawnerPolyline::~CSpawnerPolyline()
{
    // An event triggered after this finds no target and does nothing.
    m_SpawnEvent.SetCallbackTarget(nullptr);
    // The list goes with the level: the first spawner destroyed ends it.
    g_pSpawnerList = nullptr;
}

CSpawnerPolyline* CSpawnerPolyline::GetFirst()
{
    return g_pSpawnerList;
}

int32_t CSpawnerPolyline::Count()
{
    int32_t n = 0;
    for (CSpawnerPolyline* p = g_pSpawnerList; p != nullptr; p = p->m_pNextSpawner)
        ++n;
    return n;
}

// A negative index or one past the end gives null.
CSpawnerPolyline* CSpawnerPolyline::GetAt(int32_t p_nIndex)
{
    CSpawnerPolyline* p = g_pSpawnerList;
    for (int32_t i = 0; p != nullptr && i < p_nIndex; ++i)
        p = p->m_pNextSpawner;
    return p_nIndex >= 0 ? p : nullptr;
}

void CSpawnerPolyline::Init()
{
    CInstance_Game::Init();
    float fHeight = 0.0f;
    if (GroundBelow(m_vPosition, &fHeight))
        m_vPosition.y = fHeight + 1.0f;
    // The heights are corrected in the polyline itself, so SendAlongPath later hands out points 1
    // above the ground. A point with no ground under it keeps its height.
    if (SPolyline* pLine = GetPolylineMover())
        for (int32_t i = 0; i < PolylineCount(*pLine); ++i)
        {
            SVector3& rPoint = pLine->m_aPoints[size_t(i)].m_vPosition;
            if (GroundBelow(rPoint, &fHeight))
                rPoint.y = fHeight + 1.0f;
        }
    // Init breaks the link to a followed object, so message 421 has to come after it.
    m_bFollowsObject = false;
    m_nFollowedInstance = m_nFollowedNode = -1;
    m_vLocalPoint = m_vLocalAhead = {0, 0, 0};
}

void CSpawnerPolyline::Restart()
{
    CInstance_Game::Restart();
    // Pending requests are lost on a restart, while the link to a followed object is left as it
    // is.
    for (SSpawnRequest& r : m_aRequests)
        r = SSpawnRequest();
    m_fSpawnTimer = kFirstSpawnDelay;
}

bool CSpawnerPolyline::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode == kSpawnerRequestMessage)
    {
        // Argument 1 is the NPC type and argument 2 the number wanted. The message counts as
        // handled even when it is too short or this machine is not the one that spawns.
        if (p_rMessage.m_nArgc >= 3 && IsHostOrAlone())
            AddSpawnRequest(GetNpcKindOfType(p_rMessage.m_anArgs[1]), p_rMessage.m_anArgs[2]);
        return true;
    }
    if (p_rMessage.m_nCode == kSpawnerFollowMessage)
    {
        FollowObjectBelow();
        return true;
    }
    return CInstance_Game::OnScriptMessage(p_rMessage);
}

void CSpawnerPolyline::AddSpawnRequest(int32_t p_nKind, int32_t p_nCount)
{
    // A request of no kind, or of nothing, would hold the queue for ever.
    if (p_nKind < 0 || p_nCount < 1)
        return;
    // ConsumeOneRequest closes gaps by shifting, so the first free entry is also the end of the
    // queue and requests are served in order of arrival.
    for (SSpawnRequest& r : m_aRequests)
        if (r.m_nCount < 1)
        {
            r.m_nKind = p_nKind;
            // The count has 16 bits: an uncapped 40000 would turn negative and the entry would
            // pass for a free one.
            r.m_nCount = static_cast<int16_t>(std::min<int32_t>(p_nCount, INT16_MAX));
            return;
        }
}

void CSpawnerPolyline::ConsumeOneRequest()
{
    // A request for 3 goes to 2, then 1, and at 0 the later entries move up. On an empty queue -1
    // becomes -2, and the shift puts a blank entry back in its place.
    if (--m_aRequests[0].m_nCount >= 1)
        return;
    for (int32_t i = 0; i + 1 < kSpawnerRequestCapacity; ++i)
        m_aRequests[i] = m_aRequests[i + 1];
    m_aRequests[kSpawnerRequestCapacity - 1] = SSpawnRequest();
}

// The object is looked up by its id on each call instead of being held by pointer; null means
// there is nothing to follow now.
CInstance_Polygonal* CSpawnerPolyline::FollowedInstance() const
{
    if (!m_bFollowsObject || g_pVantorWorld == nullptr)
        return nullptr;
    return dynamic_cast<CInstance_Polygonal*>(
        g_pVantorWorld->GetInstance(static_cast<uint32_t>(m_nFollowedInstance) & kVantorInstanceIndexMask));
}

bool CSpawnerPolyline::FollowObjectBelow()
{
    // The probe starts 20 above the spawner, so a surface level with it or slightly higher is
    // still below the start.
    const SVector3 vFrom = {m_vPosition.x, m_vPosition.y + 20.0f, m_vPosition.z};
    CInstance_Polygonal* pHit = nullptr;
    if (g_pVantorWorld != nullptr)
    {
        ::ProbeGround(vFrom, -1);
        if (g_CollisionResult.m_nKind == 3)
            pHit = dynamic_cast<CInstance_Polygonal*>(g_pVantorWorld->GetInstance(
                static_cast<uint32_t>(g_CollisionResult.m_nInstance) & kVantorInstanceIndexMask));
    }
    if (pHit == nullptr)
    {
        LevelObjectReport("SPAWNER_FOLLOW_UNDERGROUND_OBJECT, pas d'objet sous le Spawner %x", m_nId);
        return false;
    }
    // The part and the height still come from the probe above; another probe before these lines
    // would overwrite them.
    const int32_t nNode = g_CollisionResult.m_nInstancePart;
    const SVector3 vPoint = {m_vPosition.x, g_CollisionResult.m_fGroundHeight, m_vPosition.z};
    const SVector3 vAhead = {vPoint.x + m_aafRotation[0][0] * kAheadDistance,
                             vPoint.y + m_aafRotation[0][1] * kAheadDistance,
                             vPoint.z + m_aafRotation[0][2] * kAheadDistance};
    // Both points are stored in the node's own space, so they move and turn with it. The link is
    // made only when both conversions succeed.
    if (!pHit->WorldToNodeSpace(vPoint, &m_vLocalPoint, nNode) ||
        !pHit->WorldToNodeSpace(vAhead, &m_vLocalAhead, nNode))
    {
        LevelObjectReport("SPAWNER_FOLLOW_UNDERGROUND_OBJECT, pas d'objet sous le Spawner %x", m_nId);
        return false;
    }
    m_bFollowsObject = true;
    m_nFollowedInstance = static_cast<int32_t>(pHit->m_nId);
    m_nFollowedNode = nNode;
    m_nFlags |= kGameFlagStayOnRestart;
    return true;
}

void CSpawnerPolyline::SendAlongPath(CInstance_Game& p_rNpc)
{
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    std::vector<SVector3> avPath;
    if (const SPolyline* pLine = GetPolylineMover())
        for (int32_t i = 0; i < PolylineCount(*pLine); ++i)
            avPath.push_back(pLine->m_aPoints[size_t(i)].m_vPosition);
    if (h.m_fnAppearOnPath)
        h.m_fnAppearOnPath(p_rNpc, m_vPosition, avPath);
}

void CSpawnerPolyline::Update()
{
    CInstance_Game::Update();
    if (g_pGameClock != nullptr)
        m_nLastActiveFrame = g_pGameClock->m_nFrameCount;
    if (CInstance_Polygonal* pFollowed = FollowedInstance())
    {
        SVector3 vWorld;
        // When the conversion fails the spawner keeps its last position.
        if (pFollowed->NodeSpaceToWorld(m_vLocalPoint, &vWorld, m_nFollowedNode))
        {
            m_vPosition = vWorld;
            if (m_nPlacementCell >= 0)
                UpdateWorldCell(nullptr);
        }
    }
    // The other machines keep the spawner moving with its object but go no further.
    if (!IsHostOrAlone())
        return;
    m_fSpawnTimer -= LevelObjectFrameTime();
    if (m_fSpawnTimer > 0.0f)
        return;
    // Restarted before the queue is looked at, so an idle spawner checks it every 0.7 s and a new
    // request may wait that long.
    m_fSpawnTimer = kSpawnInterval;
    if (m_aRequests[0].m_nCount <= 0)
        return;
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    CInstance_Game* pNpc = h.m_fnTake ? h.m_fnTake(m_aRequests[0].m_nKind, -1, true) : nullptr;
    // The request is untouched when no NPC can be had, so it is tried again after the next
    // interval.
    if (pNpc == nullptr)
        return;
    if (CInstance_Polygonal* pFollowed = FollowedInstance())
    {
        // Both default to the spawner's position: if neither conversion works, the length is 0 and
        // the direction falls back to the X axis. Points at x 100, z 50 and x 100, z 250 give the
        // direction 0, 0, 1.
        SVector3 vA = m_vPosition, vB = m_vPosition;
        pFollowed->NodeSpaceToWorld(m_vLocalPoint, &vA, m_nFollowedNode);
        pFollowed->NodeSpaceToWorld(m_vLocalAhead, &vB, m_nFollowedNode);
        SVector3 vDirection = {vB.x - vA.x, 0.0f, vB.z - vA.z};
        const float fLength = std::sqrt(vDirection.x * vDirection.x + vDirection.z * vDirection.z);
        vDirection = fLength > 0.0f ? SVector3{vDirection.x / fLength, 0.0f, vDirection.z / fLength}
                                    : SVector3{1.0f, 0.0f, 0.0f};
        if (h.m_fnAppear)
            h.m_fnAppear(*pNpc, m_vPosition, vDirection, nullptr);
    }
    else
        SendAlongPath(*pNpc);
    RecordSpawnedNpc(*pNpc);
    // The wire carries the NPC's instance index, as every instance event does
    // (the whole id, with its type byte, is refused by the other machine).
    m_SpawnEvent.Send(static_cast<int32_t>(pNpc->CVantorInstance::GetIndex()));
}

// Unlike Update, this does not check for the host, so that choice is the caller's. The second
// argument is ignored.
CInstance_Game* CSpawnerPolyline::SpawnNow(int32_t p_nKind, int32_t)
{
    SNpcPopulationHooks& h = GetNpcPopulationHooks();
    CInstance_Game* pNpc = p_nKind >= 0 && h.m_fnTake ? h.m_fnTake(p_nKind, -1, true) : nullptr;
    if (pNpc == nullptr)
        return nullptr;
    SendAlongPath(*pNpc);
    RecordSpawnedNpc(*pNpc);
    return pNpc;
}

void RegisterSpawnerPolylines()
{
    RegisterLevelObjectBuilder(kSpawnerPolylineType, kSpawnerPolylineType,
                               [](int32_t) -> CInstance_Polygonal* { return new CSpawnerPolyline(); });
}
