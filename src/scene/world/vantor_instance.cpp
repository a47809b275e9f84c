/*
 * Links instances into the doubly linked list of the placement cell that holds a point, takes them
 * out again, and decides whether a collision query may test one. The world is reached through
 * g_pVantorWorld, and m_nPlacementCell, -1 while unlinked, guards both directions: a placed
 * instance is not added twice and an unplaced one is not removed.
 */
#include "scene/world/vantor_instance.h"

#include "scene/world/vantor_world.h"

void CVantorInstance::Init()
{
    m_nPlacementCell = -1;
    m_nZone = -1;
    m_pNextInCell = nullptr;
    m_pPreviousInCell = nullptr;
    m_nVisitStamp = -1;
    m_nDistanceMask = 0;
}

namespace
{
bool CellHolds(const CVantorCell& p_rCell, const SVector3& p_rPoint)
{
    const float* b = p_rCell.m_afBounds;
    return p_rPoint.x >= b[0] && p_rPoint.x <= b[1] && p_rPoint.y >= b[2] && p_rPoint.y <= b[3] &&
           p_rPoint.z >= b[4] && p_rPoint.z <= b[5];
}
} // namespace

void CVantorInstance::AddToWorldCell(const SVector3* p_pPoint)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld || m_nPlacementCell != -1)
        return;
    const SVector3& rPoint = p_pPoint ? *p_pPoint : m_vPosition;
    int32_t nCell = pWorld->FindPlacementCell(rPoint);
    // The zone is stored before the cell is checked, so an instance that ends up in no cell can
    // still carry a zone.
    m_nZone = pWorld->FindZone(rPoint, -1);
    if (nCell < 0 || nCell >= static_cast<int32_t>(pWorld->m_aPlacementCells.size()))
        return;
    CVantorCell& rCell = pWorld->m_aPlacementCells[nCell];
    // The tree walk compares splitting planes only and can name a cell whose box does not hold the
    // point; the instance then stays unplaced.
    if (!CellHolds(rCell, rPoint))
        return;
    m_nPlacementCell = nCell;
    m_pNextInCell = rCell.m_pFirstInstance;
    m_pPreviousInCell = nullptr;
    if (m_pNextInCell)
        m_pNextInCell->m_pPreviousInCell = this;
    rCell.m_pFirstInstance = this;
    ++rCell.m_nInstanceCount;
}

void CVantorInstance::UpdateWorldCell(const SVector3* p_pPoint)
{
    if (m_nPlacementCell != -1)
        RemoveFromWorldCell();
    AddToWorldCell(p_pPoint);
}

void CVantorInstance::RemoveFromWorldCell()
{
    if (m_nPlacementCell == -1)
        return;
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld && m_nPlacementCell < static_cast<int32_t>(pWorld->m_aPlacementCells.size()))
    {
        CVantorCell& rCell = pWorld->m_aPlacementCells[m_nPlacementCell];
        // Linked only when the cell's head or the instance before names this
        // one (a reset cell forgets its instances).
        CVantorInstance** ppLink = m_pPreviousInCell ? &m_pPreviousInCell->m_pNextInCell : &rCell.m_pFirstInstance;
        if (*ppLink == this)
        {
            *ppLink = m_pNextInCell;
            if (m_pNextInCell && m_pNextInCell->m_pPreviousInCell == this)
                m_pNextInCell->m_pPreviousInCell = m_pPreviousInCell;
            --rCell.m_nInstanceCount;
        }
    }
    m_pNextInCell = nullptr;
    m_pPreviousInCell = nullptr;
    m_nPlacementCell = -1;
    m_nZone = -1;
}

bool CVantorInstance::AcceptQuery(uint32_t p_nQueryId, uint32_t p_nCollisionBits)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld || m_nPlacementCell == -1 || (m_nFlags & kVantorFlagNoCollision))
        return false;
    if (m_nVisitStamp == pWorld->m_nInstanceVisitCounter)
        return false;
    // Query 0xFFFF0005 against collision bits 0x00010000 gives 0xFFFF & 1 = 1 and passes. A
    // refusal here takes no stamp, so another query may still test the instance at the same
    // counter value.
    if (((p_nQueryId >> 16) & (p_nCollisionBits >> 16)) == 0)
        return false;
    m_nVisitStamp = pWorld->m_nInstanceVisitCounter;
    return true;
}
