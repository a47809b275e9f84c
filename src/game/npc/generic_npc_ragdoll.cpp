// The generic NPCs' ragdoll: made at Init from the render model's ragdoll
// description, started when the body enters the dead state, driving the
// skeleton while it falls, frozen once it rests, and kept in level saves.
#include <algorithm>
#include <cmath>

#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"

namespace
{
// Takes a generic NPC's body from animation to physics and then to rest. CreateRagdoll builds the
// pieces, StartRagdoll puts them on the animated bones and pushes them, and UpdateRagdoll follows
// the root piece until the body may freeze. While the ragdoll is active, UpdateVisual lays the
// pieces over the animated pose. Only the host or an offline game takes the NPC's position from
// the root piece and reports the kill.
bool OwnsRagdollNpcs() { return GetCharacterServices().m_fnIsHostOrOffline(); }
} // namespace

void CGenericNpc::CreateRagdoll(float p_fJointLimit, float p_fLinearDamping, float p_fAngularDamping)
{
    SarvelEngine::CPhysicsEngine* pEngine = SarvelEngine::GetPhysicsEngine();
    CSarvelInstanceGame* pModel = GetRenderModel();
    // A ragdoll that is already made is kept, so a second call with other damping values changes
    // nothing.
    if (pEngine == nullptr || pModel == nullptr || pModel->GetModel() < 0 || m_Ragdoll.IsMade())
        return;
    SarvelEngine::SMeshPhysicsDesc* pDesc = SarvelEngine::GetMeshPhysicsDesc(
        pEngine->GetDescriptionCache(), pModel->GetModel(), m_nId, p_fJointLimit);
    if (pDesc == nullptr || pDesc->GetBodyCount() < 1)
        return;
    pDesc->m_fLinearDamping = p_fLinearDamping;
    pDesc->m_fAngularDamping = p_fAngularDamping;
    // The rotation is flattened row by row: row 1, column 2 lands at index 5.
    float afRows[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            afRows[3 * r + c] = pModel->m_aafRotation[r][c];
    if (!m_Ragdoll.Create(pEngine, pDesc, pModel->m_vPosition, afRows))
    {
        LogPrint("Generic NPC %x: the ragdoll of model %d could not be made\n", m_nId, pModel->GetModel());
        return;
    }
    m_pRagdollDesc = pDesc;
    LogPrint("Generic NPC %x: ragdoll of %d pieces\n", m_nId, m_Ragdoll.GetPieceCount());
}

void CGenericNpc::StartRagdoll()
{
    // Reset before the guard, so the timer restarts even for a body without a ragdoll.
    // UpdateRagdoll compares it with its limits of 1 and 6.
    m_fStateTimer = 0.0f;
    if (!HasRagdoll() || m_Ragdoll.IsActive() || m_Ragdoll.IsFrozen())
        return;
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
        return;
    // The pieces start where the animated bones are now.
    CInstance_Npc::UpdateVisual(kVisualEvaluatePose);
    const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
    for (int32_t i = 0; i < m_Ragdoll.GetPieceCount(); ++i)
    {
        const int32_t nNode = m_Ragdoll.GetPieceNode(i);
        // A piece whose node has no matrix in the model is not placed here.
        if (nNode >= 0 && size_t(nNode) < aNodes.size())
            m_Ragdoll.PlacePiece(i, aNodes[size_t(nNode)]);
    }
    m_Ragdoll.Start();
    // The killing hit's push, weighted per bone, and a random spin.
    for (int32_t i = 0; i < m_Ragdoll.GetPieceCount(); ++i)
    {
        float w = 1.0f, k = 1.0f;
        // A piece whose bone has no entry gets neither push nor spin.
        if (!m_BoneImpulses.Find(m_Ragdoll.GetPieceNode(i), &w, &k))
            continue;
        // One factor per piece varies the strength but keeps the push's direction. With w at 0.5
        // and RandomUnit at 0.5, f is 0.5, and an impulse of 400 gives the piece 200.
        const float f = w * (0.7f + 0.6f * RandomUnit());
        const SVector3 vLinear = {m_vDeathImpulse.x * f, m_vDeathImpulse.y * f, m_vDeathImpulse.z * f};
        SVector3 vAngular;
        float* apAxes[3] = {&vAngular.x, &vAngular.y, &vAngular.z};
        // Each axis draws its own number, so the spin can go either way. RandomUnit at 0.75, a
        // spin of 2 and k of 1 give 0.5 * 2 * 3 = 3.
        for (float* p : apAxes)
            *p = (2.0f * RandomUnit() - 1.0f) * m_fDeathSpin * 3.0f * k;
        m_Ragdoll.SetPieceVelocity(i, vLinear, vAngular);
    }
    LogPrint("Generic NPC %x: ragdoll starts, push (%.0f, %.0f, %.0f)\n", m_nId, m_vDeathImpulse.x, m_vDeathImpulse.y,
             m_vDeathImpulse.z);
}

void CGenericNpc::FreezeRagdoll(bool p_bPark)
{
    if (!HasRagdoll() || m_Ragdoll.IsFrozen())
        return;
    m_Ragdoll.Freeze(p_bPark, 10000.0f + 290000.0f * RandomUnit());
    // The observer hears of the freeze only if the ragdoll is active; one frozen without having
    // been started goes unreported.
    if (GetGenericNpcObserver() != nullptr && m_Ragdoll.IsActive())
        GetGenericNpcObserver()->OnRagdoll(*this, m_Ragdoll.GetPiecePosition(m_Ragdoll.GetRootPiece()).y, true);
}

void CGenericNpc::UpdateRagdoll()
{
    if (!HasRagdoll() || !m_Ragdoll.IsActive())
        return;
    if (!m_Ragdoll.IsFrozen())
    {
        const SVector3 vRoot = m_Ragdoll.GetPiecePosition(m_Ragdoll.GetRootPiece());
        // A NaN or infinite root must not reach m_vPosition, which then keeps its last value.
        if (OwnsRagdollNpcs() && std::isfinite(vRoot.x) && std::isfinite(vRoot.y) && std::isfinite(vRoot.z))
        {
            m_vPosition = vRoot;
            if (m_nPlacementCell >= 0)
                UpdateWorldCell(nullptr);
        }
        if (GetGenericNpcObserver() != nullptr)
            GetGenericNpcObserver()->OnRagdoll(*this, vRoot.y, false);
    }
    if (m_Ragdoll.IsFrozen())
        return;
    // Called before the time limits are tested, so the settling check gets each frame's time from
    // the first second on.
    const bool bSettled = m_Ragdoll.CheckSettled(m_fFrameTime);
    // A body settled at 0.8 still waits, and at 1.2 it may freeze. One that keeps moving waits at
    // 5 but may freeze after 6.
    if (m_fStateTimer <= 1.0f || (!bSettled && m_fStateTimer <= 6.0f))
        return;
    // A refusal only delays the freeze, since the test is made again on the next update.
    if (!CanFreezeCorpse())
        return;
    FreezeRagdoll(true);
    if (OwnsRagdollNpcs() && !m_bKilledHandled)
    {
        // Set before the call, so OnKilled cannot be run a second time from here.
        m_bKilledHandled = true;
        OnKilled();
    }
}

void CGenericNpc::PoseSkeletonFromRagdoll()
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr || !HasRagdoll() || !m_Ragdoll.IsActive())
        return;
    // Parents before children: a piece moves its node's subtree, which its
    // own pieces then place again.
    std::vector<std::pair<int32_t, int32_t>> aOrder;
    for (int32_t i = 0; i < m_Ragdoll.GetPieceCount(); ++i)
        aOrder.emplace_back(m_Ragdoll.GetPieceNode(i), i);
    // Pairs sort by node index first, which puts parents first only as long as a parent has a
    // lower index than its children.
    std::sort(aOrder.begin(), aOrder.end());
    for (const auto& [nNode, nPiece] : aOrder)
        if (nNode >= 0)
            pModel->SetNodeSubtreeTransform(nNode, m_Ragdoll.GetPieceWorld(nPiece));
}

void CGenericNpc::UpdateVisual(uint32_t p_nFlags)
{
    if (HasRagdoll() && m_Ragdoll.IsActive() && (p_nFlags & (kVisualEvaluatePose | kVisualSubmit)) != 0 &&
        GetRenderModel() != nullptr)
    {
        // The pose is evaluated once per frame; the bones then follow the pieces.
        CInstance_Npc::UpdateVisual(kVisualEvaluatePose);
        PoseSkeletonFromRagdoll();
    }
    // Must come after the bones are placed, so that a submit draws the ragdoll's pose.
    CInstance_Npc::UpdateVisual(p_nFlags);
}

void CGenericNpc::SaveRagdoll(uint8_t* p_pOut) const
{
    // No size is passed, so the buffer must have room for the records of all pieces.
    if (p_pOut != nullptr)
        WriteRagdollRecords(m_Ragdoll.Save(m_fHealth > 0.0f), p_pOut);
}

bool CGenericNpc::RestoreRagdoll(const uint8_t* p_pData, uint32_t p_nSize, bool p_bFrozen)
{
    std::vector<SRagdollRecord> aRecords;
    const char* szReason = "";
    // The records are checked against the current piece count, so the ragdoll must be made before
    // it is restored. A refusal leaves it as it is.
    if (!ReadRagdollRecords(p_pData, p_nSize, m_Ragdoll.GetPieceCount(), aRecords, &szReason))
    {
        LogPrint("Generic NPC %x: saved ragdoll refused (%s)\n", m_nId, szReason);
        return false;
    }
    m_Ragdoll.Restore(aRecords, p_bFrozen);
    return true;
}
