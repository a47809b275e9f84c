// Trigger volumes of polygonal instances: the model's list-3 nodes, convex
// pieces that follow the pose; a point is inside one when it lies in front
// of none of its faces (in the node's own space).
#include "platform/game_clock.h"
#include "render/raster/rasterizer.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/trigger_volumes.h"
#include "platform/script_hooks.h"

namespace
{
// Decides whether a point lies in an instance's trigger volumes and tells the scripts about it. A
// list entry becomes a node record, the point is brought into that node's space through the
// inverted node matrix and is then held against the node's face planes. The two trigger checks
// first ask for the pose, because the node matrices depend on it, then test each volume that has a
// script id and weigh the answer against what the script side already holds for that volume and
// mover. From this they post at most one event for a volume in a call.
SVector3 Apply(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z + M.m_af[0][3],
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z + M.m_af[1][3],
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z + M.m_af[2][3]};
}

// The volume's record index, or -1 for a list entry outside the model.
int32_t VolumeRecord(const SLevelModel& m, int32_t p_nVolume)
{
    const uint32_t nNumber = m.m_aLists[2][size_t(p_nVolume)];
    // List entries are node numbers counted from 1: with 10 nodes, entry 10 gives record 9, while
    // 0 and 11 give -1. The caller must have checked p_nVolume against the list.
    return nNumber >= 1 && nNumber <= uint32_t(m.m_nNodeCount) ? int32_t(nNumber) - 1 : -1;
}

// Outlines each face edge by edge with corners moved by M, the last corner joined back to the
// first. At most four corners of a face are drawn, or three when the node has three faces or
// fewer.
void DrawVolume(const SLevelModel& m, const SLevelModelNode& n, const SMatrix34& M)
{
    if (!g_pVantorRasterizer)
        return;
    const int32_t nCorners = n.m_nFaceCount > 3 ? 4 : 3;
    for (int32_t f = 0; f < n.m_nFaceCount; ++f)
    {
        const SLevelModelFace& face = m.m_aFaces[size_t(n.m_nFirstFace + f)];
        const int32_t nv = face.m_nVertexCount < nCorners ? face.m_nVertexCount : nCorners;
        for (int32_t i = 0; i < nv; ++i)
        {
            const SVector3 a = Apply(M, m.m_avPositions[m.m_anFaceIndices[size_t(face.m_nFirstIndex + i)]]);
            const SVector3 b =
                Apply(M, m.m_avPositions[m.m_anFaceIndices[size_t(face.m_nFirstIndex + (i + 1) % nv)]]);
            const float afA[3] = {a.x, a.y, a.z}, afB[3] = {b.x, b.y, b.z};
            // With no command free the edge is left out, so a crowded frame shows an incomplete
            // outline.
            if (g_pVantorRasterizer->HasFreeCommand())
                g_pVantorRasterizer->AddLineCommand(afA, afB);
        }
    }
}
} // namespace

bool CInstance_Polygonal::IsPointInVolumeNode(const SVector3& p_rPoint, int32_t p_nVolume) const
{
    if (!m_pModel || p_nVolume < 0 || size_t(p_nVolume) >= m_pModel->m_aLists[2].size())
        return false;
    const SLevelModel& m = *m_pModel;
    const int32_t nRecord = VolumeRecord(m, p_nVolume);
    if (nRecord < 0)
        return false;
    const SLevelModelNode& n = m.m_aNodes[size_t(nRecord)];
    const SMatrix34* pM = GetNodeMatrix(nRecord + 1);
    SMatrix34 I;
    // A node without faces has to be refused here: the loop below would reject no point, and the
    // whole of space would count as inside.
    if (!pM || n.m_nFaceCount <= 0 ||
        !InvertScaledNodeMatrix(*pM, m_afScale[0] == m_afScale[1] && m_afScale[1] == m_afScale[2], &I))
        return false;
    const SVector3 p = Apply(I, p_rPoint);
    for (int32_t f = 0; f < n.m_nFaceCount; ++f)
    {
        const float* pl = m.m_aFaces[size_t(n.m_nFirstFace + f)].m_afPlane;
        // A point exactly on a plane still counts as inside. With plane (0, 0, 1, -2), z = 3 gives
        // 1 and is outside, z = 2 gives 0 and passes.
        if (pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3] > 0.0f)
            return false;
    }
    return true;
}

// True at the first volume that holds the point. It does not call UpdateVisual as the trigger
// checks do.
bool CInstance_Polygonal::IsPointInVolume(const SVector3& p_rPoint) const
{
    if (!m_pModel)
        return false;
    for (size_t i = 0; i < m_pModel->m_aLists[2].size(); ++i)
        if (IsPointInVolumeNode(p_rPoint, int32_t(i)))
            return true;
    return false;
}

void CInstance_Polygonal::CheckVolumeTrigger(const SVector3& p_rPoint, uint32_t p_nMover)
{
    if (m_nPlacementCell < 0 || !m_pModel)
        return;
    UpdateVisual(kVisualEvaluatePose);
    const int32_t nOwner = int32_t(m_nId);
    const int32_t nMover = int32_t(p_nMover);
    for (size_t i = 0; i < m_pModel->m_aLists[2].size(); ++i)
    {
        // A volume without a script id (a short id list in the file) reports nothing.
        if (i >= m_anVolumeScriptIds.size())
            break;
        const int32_t nVolume = m_anVolumeScriptIds[i];
        const bool bInside = IsPointInVolumeNode(p_rPoint, int32_t(i));
        // An entered event found by QueryMessage counts like being inside, so a second call does
        // not post it again.
        const bool bKnown = ScriptCall::IsInVolume(nVolume, nMover) ||
                            ScriptCall::QueryMessage(kVolumeEventEntered, nOwner, nVolume, nMover);
        if (bKnown)
        {
            // Once a left event is found nothing more is posted. Otherwise a known mover gets the
            // inside event on each call while it stays in, and the left event when it is out.
            if (!ScriptCall::QueryMessage(kVolumeEventLeft, nOwner, nVolume, nMover))
                ScriptCall::PostMessage(bInside ? kVolumeEventInside : kVolumeEventLeft, nOwner, nVolume, nMover);
        }
        else if (bInside)
            ScriptCall::PostMessage(kVolumeEventEntered, nOwner, nVolume, nMover);
    }
}

// Follows the same steps as CheckVolumeTrigger, but through the Perso calls, which take no owner
// id, and can draw the volumes as well.
void CInstance_Polygonal::CheckVolumeTriggerEx(const SVector3& p_rPoint, uint32_t p_nMover)
{
    if (m_nPlacementCell < 0 || !m_pModel)
        return;
    UpdateVisual(kVisualEvaluatePose);
    const int32_t nMover = int32_t(p_nMover);
    for (size_t i = 0; i < m_pModel->m_aLists[2].size() && i < m_anVolumeScriptIds.size(); ++i)
    {
        const int32_t nVolume = m_anVolumeScriptIds[i];
        const bool bInside = IsPointInVolumeNode(p_rPoint, int32_t(i));
        const bool bKnown = ScriptCall::IsInVolume(nVolume, nMover) || ScriptCall::IsPersoEnterPending(nVolume, nMover);
        if (bKnown)
        {
            if (!ScriptCall::IsPersoLeavePending(nVolume, nMover))
            {
                if (bInside)
                    ScriptCall::PostVolumePersoIn(nVolume, nMover);
                else
                    ScriptCall::PostVolumePersoLeave(nVolume, nMover);
            }
        }
        else if (bInside)
            ScriptCall::PostVolumePersoEnter(nVolume, nMover);
        // Drawn whether or not the point is inside, with the matrix of the pose evaluated above.
        if (GetTriggerDebugView())
        {
            const int32_t nRecord = VolumeRecord(*m_pModel, int32_t(i));
            const SMatrix34* pM = nRecord >= 0 ? GetNodeMatrix(nRecord + 1) : nullptr;
            if (pM)
                DrawVolume(*m_pModel, m_pModel->m_aNodes[size_t(nRecord)], *pM);
        }
    }
}
