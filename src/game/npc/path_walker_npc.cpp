/*
 * An NPC that walks a path laid out in the level and keeps a tally of its walk for the log. Init
 * turns the instance's polyline into the NPC's own path, Restart hands that path to the spline way
 * and makes it current, and each living update measures the movement made by the base class. The
 * level object factory creates these walkers once the registration has run.
 */
#include "game/npc/path_walker_npc.h"

#include <cmath>

#include "game/objects/level_object_factory.h"
#include "platform/log.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/objects/polyline.h"

namespace
{
constexpr int32_t kCinematicCharacterType = 12;
constexpr uint32_t kCinematicCategory = 4;
constexpr uint32_t kCinematicKind = 35;
} // namespace

bool CPathWalkerNpc::PlayWalkCycle()
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
    if (pPlayer == nullptr || pPlayer->FindAnimSet(kPathWalkerWalkAnimation) == nullptr)
        return false;
    const SarvelEngine::SAnimQueueEntry* pEntry = pPlayer->GetLayerEntry(0);
    // A walk already looping on layer 0 is left alone, since playing it again each time would
    // restart it. False makes the next living update try again.
    if (pEntry != nullptr && pEntry->m_nAnim == kPathWalkerWalkAnimation && pEntry->m_bLoop != 0)
        return true;
    if (!pPlayer->PlayLooped(kPathWalkerWalkAnimation, 1.0f, 0, 0, 1.0f))
        return false;
    LogPrint("Path walker %x plays its walk cycle\n", m_nId);
    return true;
}

CPathWalkerNpc::CPathWalkerNpc() : CInstance_Npc(true)
{
    m_nClassCode = MakeGameClassCode(kCinematicCategory, kCinematicKind);
}

CPathWalkerNpc::~CPathWalkerNpc()
{
    LogPrint("Path walker %x: walked %.0f units past %d vertices\n", m_nId, m_fWalked, m_nVerticesPassed);
}

void CPathWalkerNpc::UpdateLiving()
{
    const SVector3 v = m_vPosition;
    const int32_t nIndex = m_pSplineWay->m_nIndex;
    CInstance_Npc::UpdateLiving();
    // Only ground distance is counted, from the position saved before the base update. A frame
    // that passes several vertices adds one to the tally.
    m_fWalked += std::hypot(m_vPosition.x - v.x, m_vPosition.z - v.z);
    if (m_pSplineWay->m_nIndex != nIndex)
        ++m_nVerticesPassed;
    // The model and its animations come from the level script after the
    // walker is made: the walk cycle starts once they are there.
    if (!m_bWalkCyclePlaying)
        m_bWalkCyclePlaying = PlayWalkCycle();
}

void CPathWalkerNpc::Init()
{
    CInstance_Npc::Init();
    // The path the level gave the instance becomes the NPC's path, each
    // vertex a plain one (no wait); the engine's own path mover is dropped.
    m_Path = SNpcPath();
    if (const SPolyline* pLine = GetPolylineMover())
    {
        for (const SPolylinePoint& rPoint : pLine->m_aPoints)
            m_Path.m_avVertices.push_back(rPoint.m_vPosition);
        // Gives each vertex a default record, as a path without records does not count as an NPC
        // path.
        m_Path.m_aRecords.resize(m_Path.m_avVertices.size());
        m_Path.m_nId = m_nId;
    }
    SetPolylineMover(nullptr);
    m_Tuning.m_bHelperFlag = 0;
    m_Tuning.m_bUpdateFlag = 0;
}

bool CPathWalkerNpc::GetPathPoints(std::vector<SVector3>& p_rPoints) const
{
    if (m_Path.m_avVertices.empty())
        return CInstance_Npc::GetPathPoints(p_rPoints);
    p_rPoints = m_Path.m_avVertices;
    return true;
}

void CPathWalkerNpc::Restart()
{
    CInstance_Npc::Restart();
    // Makes the next living update check the animation again.
    m_bWalkCyclePlaying = false;
    // The way receives a pointer to this member, not a copy made here. If the path is refused, the
    // current way is left as the base restart set it, and the walker still returns to the world.
    if (m_pSplineWay->SetPath(&m_Path))
    {
        SetWay(m_pSplineWay.get());
        LogPrint("Path walker %x walks a path of %d vertices\n", m_nId, static_cast<int32_t>(m_Path.m_avVertices.size()));
    }
    ReturnToWorld();
}

void RegisterPathWalkerNpcs()
{
    static bool s_bRegistered = false;
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    RegisterLevelObjectBuilder(kCinematicCharacterType, kCinematicCharacterType,
                               [](int32_t) -> CInstance_Polygonal* { return new CPathWalkerNpc(); });
}
