/*
 * Runs the rigid bodies that stand for an NPC's bones: Create makes them switched off, PlacePiece
 * puts them on the bones, Start lets them move, CheckSettled tells when they have come to rest and
 * Freeze stops them. Poses have two sources: the bodies while they simulate, and m_aPose while
 * they are off or a placement still waits for the engine. The public calls rest on IsMade, so
 * after a failed Create they do nothing or give a neutral answer such as an identity pose.
 */
#include "game/npc/npc_ragdoll.h"

#include <algorithm>
#include <cmath>

#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"

namespace
{
// Rows (v maps to v R) and position to a column matrix (p' = M p).
SMatrix34 ColumnsFromRows(const float p_afRows[9], const SVector3& p_rPosition)
{
    // The two layouts are transposes of each other: p_afRows[1], row 0 and column 1, goes to
    // m_af[1][0].
    SMatrix34 M;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M.m_af[c][r] = p_afRows[3 * r + c];
    M.m_af[0][3] = p_rPosition.x;
    M.m_af[1][3] = p_rPosition.y;
    M.m_af[2][3] = p_rPosition.z;
    return M;
}
void RowsFromColumns(const SMatrix34& p_rM, float p_afRows[9])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p_afRows[3 * r + c] = p_rM.m_af[c][r];
}
SMatrix34 Identity()
{
    return SMatrix34{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}
} // namespace

bool CNpcRagdoll::Create(SarvelEngine::CPhysicsEngine* p_pEngine, const SarvelEngine::SMeshPhysicsDesc* p_pDesc,
                         const SVector3& p_rPosition, const float p_afRows[9])
{
    // Cleared before the checks, so that a failed Create leaves an unmade ragdoll and not one that
    // points at earlier bodies.
    m_pBodies = nullptr;
    m_pEngine = nullptr;
    m_pDesc = nullptr;
    m_aPose.clear();
    m_bActive = m_bFrozen = false;
    if (p_pEngine == nullptr || p_pDesc == nullptr || p_pDesc->GetBodyCount() < 1)
        return false;
    SarvelEngine::CPhysicsMeshData* pBodies = p_pEngine->CreateMeshData(p_pDesc, p_rPosition, p_afRows, this, nullptr);
    if (pBodies == nullptr || pBodies->GetBodyCount() != p_pDesc->GetBodyCount())
        return false;
    m_pBodies = pBodies;
    m_pEngine = p_pEngine;
    m_pDesc = p_pDesc;
    m_aPose.assign(size_t(p_pDesc->GetBodyCount()), Identity());
    SwitchSimulation(false);
    return true;
}

bool CNpcRagdoll::IsMade() const
{
    // The bodies belong to the engine that made them. Once the global engine is another one, or
    // none, m_pBodies must not be followed, and this test makes the other methods stop first.
    return m_pBodies != nullptr && m_pEngine != nullptr && m_pEngine == SarvelEngine::g_pPhysicsEngine;
}

int32_t CNpcRagdoll::GetPieceCount() const { return IsMade() ? int32_t(m_aPose.size()) : 0; }

int32_t CNpcRagdoll::GetPieceNode(int32_t p_nPiece) const
{
    return IsMade() && p_nPiece >= 0 && p_nPiece < GetPieceCount() ? m_pDesc->m_aBodies[size_t(p_nPiece)].m_nNode : -1;
}

int32_t CNpcRagdoll::GetRootPiece() const
{
    if (!IsMade())
        return -1;
    // A description without a valid root body falls back to piece 0; -1 is kept for a ragdoll that
    // is not made.
    return m_pDesc->m_nRootBody >= 0 && m_pDesc->m_nRootBody < GetPieceCount() ? m_pDesc->m_nRootBody : 0;
}

// Gravity, dynamics and collision change together, so a stopped body neither falls nor pushes
// others. There is no check of m_pBodies here: callers make sure the ragdoll is made.
void CNpcRagdoll::SwitchSimulation(bool p_bOn)
{
    m_pBodies->SetModeAll(SarvelEngine::e_PhysicsModeGravity, p_bOn);
    m_pBodies->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, p_bOn);
    m_pBodies->SetModeAll(SarvelEngine::e_PhysicsModeCollides, p_bOn);
}

void CNpcRagdoll::PlacePiece(int32_t p_nPiece, const SMatrix34& p_rWorld)
{
    if (!IsMade() || p_nPiece < 0 || p_nPiece >= GetPieceCount())
        return;
    // A bone may carry the model's scale: its axes are made unit length.
    SMatrix34 M = p_rWorld;
    for (int c = 0; c < 3; ++c)
    {
        const float fLength = std::sqrt(M.m_af[0][c] * M.m_af[0][c] + M.m_af[1][c] * M.m_af[1][c] +
                                        M.m_af[2][c] * M.m_af[2][c]);
        // Written as a negation so that a NaN length is refused too. A refused matrix leaves the
        // body and its cached pose as they were.
        if (!(fLength > 1e-6f) || !std::isfinite(fLength))
            return;
        for (int r = 0; r < 3; ++r)
            M.m_af[r][c] /= fLength;
    }
    float afRows[9];
    RowsFromColumns(M, afRows);
    m_pBodies->SetBodyRotation(p_nPiece, afRows);
    m_pBodies->SetBodyPosition(p_nPiece, {p_rWorld.m_af[0][3], p_rWorld.m_af[1][3], p_rWorld.m_af[2][3]});
    // Until the next replay the bodies still answer where they were.
    m_aPose[size_t(p_nPiece)] = M;
    // The stamp is shared by the pieces: after one placement GetPieceWorld answers m_aPose for all
    // of them until the engine's replay count moves on.
    m_nPlacedAtReplay = m_pEngine->GetReplayCount();
    m_bPlacePending = true;
}

void CNpcRagdoll::Start()
{
    if (!IsMade())
        return;
    m_bActive = true;
    m_bFrozen = false;
    m_fRestTime = 0.0f;
    SwitchSimulation(true);
}

void CNpcRagdoll::SetPieceVelocity(int32_t p_nPiece, const SVector3& p_rLinear, const SVector3& p_rAngular)
{
    if (!IsMade() || p_nPiece < 0 || p_nPiece >= GetPieceCount())
        return;
    m_pBodies->SetLinearVelocity(p_nPiece, p_rLinear);
    m_pBodies->SetAngularVelocity(p_nPiece, p_rAngular);
}

SMatrix34 CNpcRagdoll::GetPieceWorld(int32_t p_nPiece) const
{
    if (!IsMade() || p_nPiece < 0 || p_nPiece >= GetPieceCount())
        return Identity();
    if (m_bFrozen || !m_bActive || (m_bPlacePending && m_pEngine->GetReplayCount() == m_nPlacedAtReplay))
        return m_aPose[size_t(p_nPiece)];
    float afRows[9];
    SVector3 v;
    m_pBodies->GetBodyRotation(p_nPiece, afRows);
    m_pBodies->GetBodyPosition(p_nPiece, v);
    return ColumnsFromRows(afRows, v);
}

SVector3 CNpcRagdoll::GetPiecePosition(int32_t p_nPiece) const
{
    const SMatrix34 M = GetPieceWorld(p_nPiece);
    return {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
}

float CNpcRagdoll::GetMaxSpeed() const
{
    // A ragdoll that is not running has speed 0, so CheckSettled counts it as resting.
    if (!IsMade() || m_bFrozen || !m_bActive)
        return 0.0f;
    float fMax = 0.0f;
    for (int32_t i = 0; i < GetPieceCount(); ++i)
    {
        SVector3 v;
        m_pBodies->GetLinearVelocity(i, v);
        fMax = std::max(fMax, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    return fMax;
}

bool CNpcRagdoll::CheckSettled(float p_fFrameTime)
{
    // One fast piece, or a frame time that is zero, negative or NaN, starts the rest period again:
    // the rest must be unbroken.
    if (GetMaxSpeed() >= kRagdollRestSpeed || !(p_fFrameTime > 0.0f))
    {
        m_fRestTime = 0.0f;
        return false;
    }
    // The time the physics simulated this frame: at most its sub-steps.
    float fSimulated = p_fFrameTime;
    // A long frame must not pass for a long rest: with 4 sub-steps of 0.01 s, a frame of 0.5 s
    // adds only 0.04 s.
    if (const auto* pImpl = dynamic_cast<const SarvelEngine::CPhysicsEngineImpl*>(m_pEngine))
        fSimulated = std::min(fSimulated, float(pImpl->GetMaxSubSteps()) * pImpl->GetFixedStep());
    m_fRestTime += fSimulated;
    return m_fRestTime >= kRagdollRestHold;
}

void CNpcRagdoll::Freeze(bool p_bPark, float p_fParkZ)
{
    if (!IsMade() || m_bFrozen)
        return;
    // Read before m_bFrozen is set, because from then on GetPieceWorld answers m_aPose itself. An
    // inactive ragdoll already has its poses there.
    for (int32_t i = 0; m_bActive && i < GetPieceCount(); ++i)
        m_aPose[size_t(i)] = GetPieceWorld(i);
    m_bFrozen = true;
    SwitchSimulation(false);
    // Only the bodies are moved away; the poses answered stay the ones just stored. A second
    // Freeze returns early and so cannot replace them with the parked positions.
    if (p_bPark)
        for (int32_t i = 0; i < GetPieceCount(); ++i)
            m_pBodies->SetBodyPosition(i, {0.0f, kRagdollParkDepth, p_fParkZ});
}

void CNpcRagdoll::Reset()
{
    if (!IsMade())
        return;
    m_bActive = m_bFrozen = false;
    SwitchSimulation(false);
}

void CNpcRagdoll::Drop()
{
    if (!IsMade())
        return;
    SwitchSimulation(false);
    for (int32_t i = 0; i < GetPieceCount(); ++i)
    {
        SVector3 v = GetPiecePosition(i);
        m_pBodies->SetBodyPosition(i, {v.x, v.y - 500.0f, v.z});
    }
    // Cleared after the loop: earlier, GetPiecePosition would answer the cached poses in place of
    // where the moving bodies are now.
    m_bActive = false;
}

std::vector<SRagdollRecord> CNpcRagdoll::Save(bool p_bAlive) const
{
    std::vector<SRagdollRecord> a(static_cast<size_t>(GetPieceCount()));
    // A living NPC still gets one record per piece, all at their defaults, so the count passes the
    // check in Restore.
    if (p_bAlive)
        return a;
    for (int32_t i = 0; i < GetPieceCount(); ++i)
    {
        SRagdollRecord& r = a[size_t(i)];
        const SMatrix34 M = GetPieceWorld(i);
        QuaternionFromColumns(M, r.m_afRotation);
        r.m_vPosition = {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
        if (!m_bFrozen && m_bActive)
        {
            m_pBodies->GetLinearVelocity(i, r.m_vLinear);
            m_pBodies->GetAngularVelocity(i, r.m_vAngular);
            // The bodies answer what they simulate; their setters take 1/0.4 of it.
            const float f = 1.0f / SarvelEngine::kPhysicsVelocityScale;
            r.m_vLinear = {r.m_vLinear.x * f, r.m_vLinear.y * f, r.m_vLinear.z * f};
            r.m_vAngular = {r.m_vAngular.x * f, r.m_vAngular.y * f, r.m_vAngular.z * f};
        }
    }
    return a;
}

void CNpcRagdoll::Restore(const std::vector<SRagdollRecord>& p_aRecords, bool p_bFrozen)
{
    // Records are matched to pieces by index, so a list of another length is refused whole.
    if (!IsMade() || int32_t(p_aRecords.size()) != GetPieceCount())
        return;
    for (int32_t i = 0; i < GetPieceCount(); ++i)
    {
        const SRagdollRecord& r = p_aRecords[size_t(i)];
        float afRows[9];
        RowsFromConjugate(r.m_afRotation, afRows);
        PlacePiece(i, ColumnsFromRows(afRows, r.m_vPosition));
    }
    // PlacePiece has already filled m_aPose, and the frozen flag makes GetPieceWorld answer from
    // it. The bodies stay at the restored places, since nothing is parked here.
    if (p_bFrozen)
    {
        m_bActive = true;
        m_bFrozen = true;
        SwitchSimulation(false);
        return;
    }
    Start();
    for (int32_t i = 0; i < GetPieceCount(); ++i)
        SetPieceVelocity(i, p_aRecords[size_t(i)].m_vLinear, p_aRecords[size_t(i)].m_vAngular);
}
