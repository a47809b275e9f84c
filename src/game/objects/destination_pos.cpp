/*
 * Keeps two independent linked lists: keyed landing points, searched by FindLandingPoint, and
 * volumes that are made solid only on request. A landing point drops to the ground and joins its
 * list in Init, then gets its key from a script message. A blocker joins in its constructor, and
 * both Init and Restart leave it non-solid, so EnableAll has to be called again after a restart.
 */
#include "game/objects/destination_pos.h"

#include <cmath>

#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"

namespace
{
CDestinationPos* g_pLandingPoints = nullptr;
CCollision_Pathfinding* g_pPathfindingBlockers = nullptr;
} // namespace

CDestinationPos::CDestinationPos() : CInstance_Game(true) {}

CDestinationPos::~CDestinationPos()
{
    g_pLandingPoints = nullptr;
}

CDestinationPos* CDestinationPos::GetFirst()
{
    return g_pLandingPoints;
}

void CDestinationPos::ForgetAll()
{
    g_pLandingPoints = nullptr;
}

void CDestinationPos::Init()
{
    CInstance_Game::Init();
    m_nKey = -2;
    SVector3 vProbe = m_vPosition;
    // The probe starts 10 units up, so a point placed slightly under the floor can still find it:
    // one at y 3 probes from 13. If nothing is found, the placed height stays.
    vProbe.y += 10.0f;
    float fGround = 0.0f;
    if (ProbeGroundHeight(vProbe, &fGround))
        m_vPosition.y = fGround;
    m_pNext = g_pLandingPoints;
    g_pLandingPoints = this;
}

bool CDestinationPos::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kLandingKeyMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    m_nKey = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -2;
    return false;
}

bool FindLandingPoint(int32_t p_nKey, SVector3* p_pPosition, SVector3* p_pDirection)
{
    for (CDestinationPos* p = g_pLandingPoints; p != nullptr; p = p->m_pNext)
    {
        // New points go to the front of the list, so when two share a key the one initialised last
        // wins. A point still at -2 matches a search for -2.
        if (p->m_nKey != p_nKey)
            continue;
        // The forward axis, flattened.
        SVector3 v{p->m_aafRotation[2][0], 0.0f, p->m_aafRotation[2][2]};
        // A forward axis of (3, 8, 4) flattens to length 5 and gives (0.6, 0, 0.8).
        const float fLength = std::sqrt(v.x * v.x + v.z * v.z);
        if (fLength > 0.0f)
            v = PlacedScale(v, 1.0f / fLength);
        if (p_pPosition != nullptr)
            *p_pPosition = p->m_vPosition;
        if (p_pDirection != nullptr)
            *p_pDirection = v;
        return true;
    }
    LevelObjectReport("Erreur pas de poins du chute correpondant %d", p_nKey);
    return false;
}

CCollision_Pathfinding::CCollision_Pathfinding(bool p_bWithVirtualBase) : CInstance_Game(p_bWithVirtualBase)
{
    m_pNext = g_pPathfindingBlockers;
    g_pPathfindingBlockers = this;
}

CCollision_Pathfinding::~CCollision_Pathfinding()
{
    g_pPathfindingBlockers = nullptr;
}

void CCollision_Pathfinding::Init()
{
    CInstance_Game::Init();
    Restart();
}

void CCollision_Pathfinding::Restart()
{
    CInstance_Game::Restart();
    // Set after the base restart, so the volume ends up non-solid whatever flags that call leaves.
    m_nFlags |= kGameFlagCollisionsOff;
}

void CCollision_Pathfinding::EnableAll()
{
    for (CCollision_Pathfinding* p = g_pPathfindingBlockers; p != nullptr; p = p->m_pNext)
        p->m_nFlags &= ~kGameFlagCollisionsOff;
}

void CCollision_Pathfinding::DisableAll()
{
    for (CCollision_Pathfinding* p = g_pPathfindingBlockers; p != nullptr; p = p->m_pNext)
        p->m_nFlags |= kGameFlagCollisionsOff;
}

CCollision_Pathfinding* CCollision_Pathfinding::GetFirst()
{
    return g_pPathfindingBlockers;
}

void CCollision_Pathfinding::ForgetAll()
{
    g_pPathfindingBlockers = nullptr;
}
