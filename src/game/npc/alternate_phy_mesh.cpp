/*
 * Runs the burst of a character's second model from its loading to the frozen pose. Init prepares
 * the physics bodies and the bone map, Start puts the bodies on the character's pose and throws
 * them through Explode, and Update only runs the timer. UpdateVisual copies the bodies back into
 * the model's nodes and makes the change from flying to frozen, so a burst ends only when both
 * Update and UpdateVisual with flag 1 are called. Meshes with the same model handle share one bone
 * map.
 */
#include "game/npc/alternate_phy_mesh.h"

#include <algorithm>
#include <cmath>

#include "game/npc/character_services.h"
#include "render/engine/random.h"
#include "scene/physics/physics_mesh_data.h"

namespace
{
// The bone maps, one per alternate model. Each mesh holds its entry, so an
// entry lives as long as a mesh uses it, whatever order they are destroyed
// in; the cache itself only remembers the entries still in use.
std::vector<std::weak_ptr<const SBoneMapEntry>>& BoneMapCache()
{
    static std::vector<std::weak_ptr<const SBoneMapEntry>> s_aCache;
    return s_aCache;
}

void PruneBoneMapCache()
{
    auto& rCache = BoneMapCache();
    rCache.erase(std::remove_if(rCache.begin(), rCache.end(), [](const auto& w) { return w.expired(); }), rCache.end());
}

// The model handle is the whole key, so the node indices found with the first owner also serve
// later meshes of that model while the entry lives. Their owners must number their nodes alike.
std::shared_ptr<const SBoneMapEntry> FindOrBuildBoneMap(const IAlternateMeshModel& p_rMesh, const IAlternateMeshOwner& p_rOwner)
{
    PruneBoneMapCache();
    const int32_t nModel = p_rMesh.GetModelHandle();
    for (const auto& w : BoneMapCache())
        if (auto p = w.lock(); p && p->m_nModel == nModel)
            return p;
    auto pEntry = std::make_shared<SBoneMapEntry>();
    pEntry->m_nModel = nModel;
    pEntry->m_nNodeCount = p_rMesh.GetNodeCount();
    // A negative node count gives an empty map. The -1 fill stays in place for nodes without a
    // name.
    pEntry->m_anMap.resize(size_t(std::max(0, pEntry->m_nNodeCount)), -1);
    for (int32_t i = 0; i < pEntry->m_nNodeCount; ++i)
        if (const char* szName = p_rMesh.GetNodeName(i))
            pEntry->m_anMap[size_t(i)] = p_rOwner.FindOwnerNode(szName);
    BoneMapCache().insert(BoneMapCache().begin(), pEntry);
    return pEntry;
}

// The rotation is row by row, so af[5] lands in row 1, column 2, and the position fills column 3.
// Start takes a matrix apart in the same layout.
SMatrix34 PieceMatrix(const CPhysicsMeshData& p_rPhysics, int32_t p_nPiece)
{
    float af[9];
    SVector3 v;
    p_rPhysics.GetBodyRotation(p_nPiece, af);
    p_rPhysics.GetBodyPosition(p_nPiece, v);
    SMatrix34 m = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m_af[r][c] = af[r * 3 + c];
    m.m_af[0][3] = v.x;
    m.m_af[1][3] = v.y;
    m.m_af[2][3] = v.z;
    return m;
}
} // namespace

int32_t GetBoneMapCacheSize()
{
    PruneBoneMapCache();
    return int32_t(BoneMapCache().size());
}

CCharacterAlternatePhyMesh::CCharacterAlternatePhyMesh(std::unique_ptr<IAlternateMeshModel> p_pMesh,
                                                       IAlternateMeshOwner* p_pOwner)
    : m_pOwner(p_pOwner), m_pMesh(std::move(p_pMesh))
{
}

CCharacterAlternatePhyMesh::~CCharacterAlternatePhyMesh()
{
    delete m_pPhysics;
    // The entry has to be let go before the prune, or this mesh would still keep it alive and the
    // prune would pass it by.
    m_pBoneMap.reset();
    PruneBoneMapCache();
}

bool CCharacterAlternatePhyMesh::Init(uint32_t p_nOwnerId, const char* p_szModel)
{
    m_nOwnerId = p_nOwnerId;
    // The order of the tests keeps Load from being called through a null mesh or without an owner.
    m_bLoaded = m_pMesh != nullptr && m_pOwner != nullptr && m_pMesh->Load(p_szModel);
    if (!m_bLoaded)
        return false;
    SVector3 p = m_pOwner->GetOwnerPosition();
    p.y += 200.0f;
    // The physics pieces are made at the instance's position, so this must come before
    // CreatePhysics.
    m_pMesh->Place(p, 1000.0f);
    // Init can run again on the same object; the bodies of the earlier run are released here
    // first.
    delete m_pPhysics;
    m_pPhysics = m_pMesh->CreatePhysics(this);
    m_pMesh->MarkBurstMaterial();
    m_pBoneMap = FindOrBuildBoneMap(*m_pMesh, *m_pOwner);
    // The size of these arrays is also the node count UpdateVisual loops over when it freezes and
    // replays the pose.
    const size_t nNodes = size_t(std::max(0, m_pMesh->GetNodeCount()));
    m_aSavedMatricesA.assign(nNodes, SMatrix34{});
    m_aSavedMatricesB.assign(nNodes, SMatrix34{});
    Reset();
    return true;
}

void CCharacterAlternatePhyMesh::SetSimulation(bool p_bOn)
{
    if (m_pPhysics != nullptr)
        m_pPhysics->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, p_bOn);
}

void CCharacterAlternatePhyMesh::Reset()
{
    if (m_pPhysics != nullptr)
    {
        for (int32_t i = 0; i < m_pPhysics->GetBodyCount(); ++i)
        {
            m_pPhysics->SetLinearVelocity(i, {0, 0, 0});
            m_pPhysics->SetAngularVelocity(i, {0, 0, 0});
        }
        SetSimulation(false);
    }
    if (m_bLoaded)
        m_pMesh->TakeSkeleton(m_pOwner->GetOwnerPosition());
    m_fTimer = 5.0f;
    m_eState = e_Idle;
    // Until the first flying UpdateVisual works out real bounds, the mesh has a zero sphere far
    // from the origin.
    m_vBoundsCentre = {-10000, 0, 0};
    m_fBoundsRadius = 0.0f;
    m_bInView = true;
}

// Can be called again during or after a burst, since it sets the timer, state and bodies anew.
// Without physics it still goes to flying, and Update then ends the burst once the first second is
// over.
void CCharacterAlternatePhyMesh::Start()
{
    if (!m_bLoaded)
        return;
    // The owner's pose has to be current before its bone matrices are read below.
    m_pOwner->EvaluateOwnerPose();
    m_fTimer = 5.0f;
    m_eState = e_Flying;
    m_pMesh->TakeSkeleton(m_pOwner->GetOwnerPosition());
    // Gives every node a pose first; the loop then overwrites those that have a match, and nodes
    // mapped to -1 keep this one.
    m_pMesh->EvaluatePose();
    if (m_pBoneMap)
        for (int32_t i = 0; i < m_pBoneMap->m_nNodeCount; ++i)
            if (const int32_t nBone = m_pBoneMap->m_anMap[size_t(i)]; nBone >= 0)
                m_pMesh->SetNodeMatrix(i, m_pOwner->GetOwnerBoneMatrix(nBone));
    if (m_pPhysics == nullptr)
        return;
    for (int32_t i = 0; i < m_pPhysics->GetBodyCount(); ++i)
    {
        const SMatrix34 m = m_pMesh->GetNodeMatrix(m_pMesh->GetPieceNode(i));
        float af[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                af[r * 3 + c] = m.m_af[r][c];
        m_pPhysics->SetBodyRotation(i, af);
        m_pPhysics->SetBodyPosition(i, {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]});
    }
    // The bodies already stand on the pose here. Explode is virtual, so a derived kind chooses the
    // velocities at this point.
    SetSimulation(true);
    Explode();
}

void CCharacterAlternatePhyMesh::Explode()
{
    if (m_pPhysics == nullptr)
        return;
    for (int32_t i = 0; i < m_pPhysics->GetBodyCount(); ++i)
    {
        // With RandomUnit running from 0 to 1, x and z lie in -1 to 1 but y in 0 to 1, so pieces
        // fly sideways and up, not down.
        SVector3 d = {2.0f * ::RandomUnit() - 1.0f, ::RandomUnit(),
                      2.0f * ::RandomUnit() - 1.0f};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A draw of all zeros cannot be normalised; that piece gets no linear speed, only spin.
        if (l > 0.0f)
            d = {d.x / l, d.y / l, d.z / l};
        // Gives 900 to 1050 units per second; a draw of 0.5 gives 975.
        const float fSpeed = 900.0f + 150.0f * ::RandomUnit();
        m_pPhysics->SetLinearVelocity(i, {d.x * fSpeed, d.y * fSpeed, d.z * fSpeed});
        m_pPhysics->SetAngularVelocity(i, {20.0f * ::RandomUnit() - 10.0f,
                                           20.0f * ::RandomUnit() - 10.0f,
                                           20.0f * ::RandomUnit() - 10.0f});
    }
}

void CCharacterAlternatePhyMesh::Update()
{
    if (m_eState != e_Flying)
        return;
    m_fTimer -= CharacterFrameTime();
    // After the first second the burst ends as soon as every piece is
    // slower than 30 units per second.
    if (m_fTimer >= 0.0f && m_fTimer <= 4.0f)
    {
        const int32_t nPieces = m_pPhysics != nullptr ? m_pPhysics->GetBodyCount() : 0;
        float fLargest = 0.0f;
        for (int32_t i = 0; i < nPieces; ++i)
        {
            SVector3 v;
            m_pPhysics->GetLinearVelocity(i, v);
            fLargest = std::max(fLargest, v.x * v.x + v.y * v.y + v.z * v.z);
        }
        // Speeds are compared squared, 900 being 30 times 30. One piece at 31 (961) is enough to
        // keep the burst going. Zeroing the timer changes no state; UpdateVisual acts on it.
        if (nPieces == 0 || fLargest < 900.0f)
            m_fTimer = 0.0f;
    }
}

// Flag 1 updates pose and bounds, flag 4 submits the mesh; both may come in one call, and the pose
// step then goes first. An idle mesh is not drawn at all.
void CCharacterAlternatePhyMesh::UpdateVisual(int32_t p_nFlags)
{
    if (m_eState == e_Idle || !m_bLoaded)
        return;
    if (p_nFlags & 1)
    {
        m_pMesh->EvaluatePose();
        const size_t nNodes = m_aSavedMatricesA.size();
        if (m_eState == e_Flying)
        {
            m_bDrawn = true;
            const int32_t nPieces = m_pPhysics != nullptr ? m_pPhysics->GetBodyCount() : 0;
            float fFloor = -1e30f;
            // With the player at height 200, pieces below -300 are left out of the bounds. Without
            // a player the floor stays at -1e30 and in practice every piece counts.
            if (float fPlayer = 0.0f; m_pOwner->GetFirstPlayerHeight(&fPlayer))
                fFloor = fPlayer - 500.0f;
            SVector3 vMin = {1e30f, 1e30f, 1e30f}, vMax = {-1e30f, -1e30f, -1e30f};
            int32_t nCounted = 0;
            for (int32_t i = 0; i < nPieces; ++i)
            {
                const SMatrix34 m = PieceMatrix(*m_pPhysics, i);
                m_pMesh->SetNodeMatrix(m_pMesh->GetPieceNode(i), m);
                const SVector3 p = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
                // The node has already been set, so a fallen piece still moves with its body; it
                // just no longer stretches the bounds.
                if (p.y < fFloor)
                    continue;
                ++nCounted;
                vMin = {std::min(vMin.x, p.x), std::min(vMin.y, p.y), std::min(vMin.z, p.z)};
                vMax = {std::max(vMax.x, p.x), std::max(vMax.y, p.y), std::max(vMax.z, p.z)};
            }
            if (nCounted > 0)
            {
                m_vBoundsCentre = {(vMin.x + vMax.x) * 0.5f, (vMin.y + vMax.y) * 0.5f, (vMin.z + vMax.z) * 0.5f};
                const SVector3 d = {vMax.x - vMin.x, vMax.y - vMin.y, vMax.z - vMin.z};
                // Half the box diagonal: a box of 300 by 400 by 0 gives 250, plus the extra
                // margin.
                m_fBoundsRadius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + m_fBoundsExtra;
            }
            else
            {
                m_vBoundsCentre = m_pOwner->GetOwnerPosition();
                m_fBoundsRadius = 0.0f;
                // The frozen branch leaves this flag alone, so a burst that freezes with no piece
                // above the floor stays undrawn.
                m_bDrawn = false;
            }
            // Tested after the nodes were written, so the saved pose holds this frame's body
            // positions.
            if (m_fTimer <= 0.0f)
            {
                // Freeze: keep the pose, put the physics away.
                for (size_t i = 0; i < nNodes; ++i)
                    m_aSavedMatricesA[i] = m_aSavedMatricesB[i] = m_pMesh->GetNodeMatrix(int32_t(i));
                m_eState = e_Frozen;
                SetSimulation(false);
                // Parks the bodies far below, spread at random along x. The nodes are replayed
                // from the saved matrices from now on, so this move does not show.
                for (int32_t i = 0; i < nPieces; ++i)
                    m_pPhysics->SetBodyPosition(i, {10000.0f + 290000.0f * ::RandomUnit(), -10000.0f, 0.0f});
            }
        }
        else
        {
            for (size_t i = 0; i < nNodes; ++i)
                m_pMesh->SetNodeMatrix(int32_t(i), m_aSavedMatricesA[i]);
        }
        m_pMesh->SetBounds(m_vBoundsCentre, m_fBoundsRadius);
        if (m_bDrawn)
        {
            const uint32_t nMask = m_pMesh->GetViewMask(m_vBoundsCentre, m_fBoundsRadius) & 3u;
            m_pMesh->SetViewMask(nMask);
            // Only bit 0 of the two view bits decides this. While the mesh is not drawn, the flag
            // and the mask keep their last values.
            m_bInView = (nMask & 1u) != 0;
        }
    }
    if ((p_nFlags & 4) && m_bDrawn)
        m_pMesh->Submit();
}
