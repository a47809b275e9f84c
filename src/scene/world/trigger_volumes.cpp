/*
 * Finds the instances around a point and lets those with trigger volumes test it for a given
 * mover. CheckTriggerVolumes covers the static references of one collision cell, while
 * CheckTriggerVolumesEx adds the dynamic collision list and visits each instance once. Both hand
 * over to TestInstance, which picks the test by instance kind.
 */
#include "scene/world/trigger_volumes.h"

#include "scene/model/instance_polygonal.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
PFN_RenderInstanceTrigger g_pfnRenderTrigger = nullptr;
bool g_bTriggerDebugView = false;

void TestInstance(CVantorInstance* p, const SVector3& p_rPoint, uint32_t p_nMover, bool p_bSynchronous)
{
    if (p->GetKind() == e_VantorKindRenderInstance)
    {
        // Without a registered callback, instances of this kind are passed over silently.
        if (g_pfnRenderTrigger)
            g_pfnRenderTrigger(p, p_rPoint, p_nMover, p_bSynchronous);
        return;
    }
    if (p->GetKind() != e_VantorKindGameObject)
        return;
    CInstance_Polygonal* pPoly = dynamic_cast<CInstance_Polygonal*>(p);
    if (!pPoly || !pPoly->HasVolumeNodes())
        return;
    if (p_bSynchronous)
        pPoly->CheckVolumeTriggerEx(p_rPoint, p_nMover);
    else
        pPoly->CheckVolumeTrigger(p_rPoint, p_nMover);
}
} // namespace

void SetRenderInstanceTrigger(PFN_RenderInstanceTrigger p_pfnTrigger) { g_pfnRenderTrigger = p_pfnTrigger; }
PFN_RenderInstanceTrigger GetRenderInstanceTrigger() { return g_pfnRenderTrigger; }
void SetTriggerDebugView(bool p_bOn) { g_bTriggerDebugView = p_bOn; }
bool GetTriggerDebugView() { return g_bTriggerDebugView; }

void CheckTriggerVolumes(const SVector3& p_rPoint, int32_t p_nCell, uint32_t p_nMover)
{
    CVantorWorld* w = g_pVantorWorld;
    if (!w)
        return;
    // A cell of -1 asks for a lookup from the point; a caller that knows the cell saves that
    // search.
    const int32_t nCell = p_nCell == -1 ? w->FindCollisionCell(p_rPoint) : p_nCell;
    if (nCell < 0 || size_t(nCell) >= w->m_aCollisionCells.size())
        return;
    const CVantorCell& c = w->m_aCollisionCells[size_t(nCell)];
    if (!c.m_pnStaticRefs)
        return;
    for (int32_t i = 0; i < c.m_nInstanceCount; ++i)
    {
        const uint32_t nIndex = c.m_pnStaticRefs[i] & 0xFFFFu;
        if (nIndex < w->m_apInstances.size() && w->m_apInstances[nIndex])
            TestInstance(w->m_apInstances[nIndex], p_rPoint, p_nMover, false);
    }
}

void CheckTriggerVolumesEx(const SVector3& p_rPoint, int32_t, uint32_t p_nMover)
{
    CVantorWorld* w = g_pVantorWorld;
    if (!w)
        return;
    // A fresh counter value makes all earlier stamps stale. Room links use the same counter, so a
    // call between ApplyRoomExclusions and ActivateRoomLinks would undo the instance exclusions.
    const int32_t nStamp = ++w->m_nInstanceVisitCounter;
    auto Visit = [&](CVantorInstance* p) {
        // An instance can be in both the cell and the dynamic list; the stamp keeps it from being
        // triggered twice.
        if (!p || p->m_nVisitStamp == nStamp)
            return;
        p->m_nVisitStamp = nStamp;
        TestInstance(p, p_rPoint, p_nMover, true);
    };
    const int32_t nCell = w->FindCollisionCell(p_rPoint);
    if (nCell >= 0 && size_t(nCell) < w->m_aCollisionCells.size())
    {
        const CVantorCell& c = w->m_aCollisionCells[size_t(nCell)];
        for (int32_t i = 0; c.m_pnStaticRefs && i < c.m_nInstanceCount; ++i)
        {
            const uint32_t nIndex = c.m_pnStaticRefs[i] & 0xFFFFu;
            if (nIndex < w->m_apInstances.size())
                Visit(w->m_apInstances[nIndex]);
        }
    }
    // The dynamic collision list: the collision module keeps it.
    const int32_t nDynamic = GetDynamicCollisionCount();
    // Runs even when the point lies in no collision cell, so dynamic instances are tested
    // everywhere.
    for (int32_t i = 0; i < nDynamic; ++i)
        Visit(GetDynamicCollisionInstance(i));
}
