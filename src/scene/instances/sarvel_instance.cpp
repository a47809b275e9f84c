/*
 * Runs one placed model through an engine frame. UpdateVisual advances the animation player, poses
 * the nodes into m_Record and submits that record, with frame stamps keeping evaluation and
 * submission to once per frame each. The collision and trigger queries read the same record and
 * pass through IsCollidable first, which brings the record up to date and marks the instance as
 * tested for the current world query. Apart from the class, a level-wide table keyed by the index
 * bits of an instance id holds material overrides and shader value lists; it must be created
 * before its rows can be made.
 */
#include "scene/instances/sarvel_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_view.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/segment_query.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/character_collision.h"
#include "scene/world/collision.h"
#include "scene/world/sphere_face.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"

using namespace SarvelEngine;

namespace
{

// Rays and ground probes have no end of their own, so they are tested as segments of this length.
constexpr float kRayLength = 1000000.0f;
// Semantic of a material's id from its material file.
constexpr int32_t kMaterialIdSemantic = 7;

// Transforms a point, not a direction: the fourth column is added as translation.
SVector3 Apply(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z + M.m_af[0][3],
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z + M.m_af[1][3],
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z + M.m_af[2][3]};
}

// Positive in front of the plane, zero on it, negative behind; a true distance only when the
// normal has unit length.
float PlaneValue(const float* p, const SVector3& v) { return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3]; }

// The caller's corners gather every face's push (they start at zero).
void Widen(SVector3& p_rMax, SVector3& p_rMin, const SVector3& p_rFaceMax, const SVector3& p_rFaceMin)
{
    // Takes the extreme on each axis, not the sum: two faces pushing x by 0.3 and 0.1 leave a
    // maximum of 0.3. As the corners start at zero, the maximum stays at or above zero and the
    // minimum at or below it, so opposite pushes are kept apart.
    p_rMax = {std::max(p_rMax.x, p_rFaceMax.x), std::max(p_rMax.y, p_rFaceMax.y), std::max(p_rMax.z, p_rFaceMax.z)};
    p_rMin = {std::min(p_rMin.x, p_rFaceMin.x), std::min(p_rMin.y, p_rFaceMin.y), std::min(p_rMin.z, p_rFaceMin.z)};
}

// The material override table.
struct SOverrideTable
{
    bool m_bCreated = false;
    // First index is the instance index, second the model part; a null slot means no override.
    std::vector<std::vector<const void*>> m_aRows;
    // Tells a row made for a model without parts from a row never made, since both are empty
    // vectors.
    std::vector<uint8_t> m_abMade;
    // Each row's own shader values (their storage is the level pool's).
    std::vector<SarvelEngine::SSemanticParam*> m_apSemantics;
};
// The three arrays are sized together and share one row index. The row and list pointers handed
// out below point into them, so they end when the table is created again or destroyed.
SOverrideTable g_Overrides;

} // namespace

// Dividing by the squared length makes a quaternion of another length give a pure rotation too.
// For q = (0, 0, 1, 1), n is 2 and s is 1, so the rows are (0, -1, 0), (1, 0, 0), (0, 0, 1): a
// quarter turn that takes x to y when applied to a column vector.
void QuaternionRotationRows(const float q[4], float R[3][3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float n = x * x + y * y + z * z + w * w;
    // The 1 only avoids a division by zero: with a zero quaternion every product below is 0 and
    // the result is the identity.
    const float s = n == 0.0f ? 1.0f : 2.0f / n;
    R[0][0] = 1 - s * (y * y + z * z);
    R[0][1] = s * (x * y - w * z);
    R[0][2] = s * (x * z + w * y);
    R[1][0] = s * (x * y + w * z);
    R[1][1] = 1 - s * (x * x + z * z);
    R[1][2] = s * (y * z - w * x);
    R[2][0] = s * (x * z - w * y);
    R[2][1] = s * (y * z + w * x);
    R[2][2] = 1 - s * (x * x + y * y);
}

CSarvelInstance::CSarvelInstance() { m_nFlags = kSarvelInstanceBuildFlags; }

CSarvelInstance::~CSarvelInstance() = default;

void CSarvelInstance::Init()
{
    // An instance that is still placed leaves its cell before it is set up again.
    if (m_nPlacementCell != -1)
        RemoveFromWorldCell();
    CVantorInstance::Init();
    // The model must be set before this. The size chosen here bounds the flag setters, and
    // SetModel does not change it, so without a model every later flag change is ignored.
    const int32_t nParts = m_nModel >= 0 ? GetPolygonalPartCount(m_nModel) : 0;
    m_abPartFlags.assign(size_t(std::max(nParts, 0)), 0);
    CreateAnimPlayer();
}

void CSarvelInstance::CreateAnimPlayer()
{
    // A player made earlier through SetupAnimPlayer keeps its sizes; UpdateVisual and
    // UpdateAnimPlayer also rely on this check when they call here each frame.
    if (m_pAnimPlayer)
        return;
    SetupAnimPlayer(kAnimDefaultLayers, kAnimDefaultQueueLength);
}

void CSarvelInstance::SetupAnimPlayer(int32_t p_nLayers, int32_t p_nQueueSize)
{
    // Replaces and destroys any player already there, along with its state, so pointers taken from
    // GetAnimPlayer before this call no longer hold.
    m_pAnimPlayer = std::make_unique<CSarvelAnimPlayer>();
    m_pAnimPlayer->Init(p_nLayers, p_nQueueSize);
    m_pAnimPlayer->SetOwner(this);
}

SAnimCrossFade CSarvelInstance::AskCrossFade(int32_t p_nPrevious, int32_t p_nNext, int32_t p_nLayer)
{
    SAnimCrossFade Answer;
    float fBlend = 0.0f;
    // A refusal returns the untouched default answer. The base GetTransition refuses every layer
    // but 0, so a layer fade comes about only through an override.
    if (!GetTransition(p_nPrevious, p_nNext, &fBlend, p_nLayer))
        return Answer;
    Answer.m_bRootFade = p_nLayer == 0;
    Answer.m_bLayerFade = p_nLayer != 0;
    Answer.m_fBlendTime = fBlend;
    return Answer;
}

void CSarvelInstance::OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t)
{
    // The receiver gets the key's type and record; an untyped key comes whole
    // (typed kAnimKeyUntyped), a damaged one is dropped.
    SAnimTypedKey Typed;
    switch (DecodeAnimKey(p_rKey.m_pPayload, p_rKey.m_nPayloadSize, &Typed))
    {
    case EAnimKeyDecode::e_Typed:
        OnAnimCustomKey(p_rKey.m_fTime, Typed.m_nType, Typed.m_pRecord, size_t(Typed.m_nRecordSize));
        return;
    case EAnimKeyDecode::e_Untyped:
        OnAnimCustomKey(p_rKey.m_fTime, kAnimKeyUntyped, p_rKey.m_pPayload, size_t(p_rKey.m_nPayloadSize));
        return;
    case EAnimKeyDecode::e_Damaged:
        LogPrint("Animation key at %.3f s of animation %d dropped: its record does not fit its type\n",
                 double(p_rKey.m_fTime), int(p_rKey.m_nAnimation));
        return;
    }
}

// Has to run before each EvaluatePose: it gives the player the current placement and arrays of the
// right size to write to.
void CSarvelInstance::PrepareAnimOwner()
{
    GetWorldMatrix(m_AnimWorld);
    // The palette covers the skin nodes and the hierarchy; nodes the player
    // does not pose stay at the instance's placement.
    const CInstancePolygonal* pModel = GetPolygonal(m_nModel);
    const int32_t nSkin = pModel != nullptr && GetPolygonalSkinMatrices(m_nModel) != nullptr ? pModel->m_nNodeCount : 0;
    const int32_t nNodes = pModel != nullptr ? GetHierarchyNodeCount(pModel->m_nHierarchy) : 0;
    // The larger need wins: 40 skin nodes and 52 hierarchy nodes give 52 entries. The 1 leaves a
    // model without either a single node at the instance's placement.
    const size_t nCount = size_t(std::max({nSkin, nNodes, 1}));
    m_Record.m_aNodeMatrices.assign(nCount, m_AnimWorld);
    m_Record.m_aSkinMatrices.assign(nCount, m_AnimWorld);
    // Taken again after every assign, which may move the storage; the player reaches the arrays
    // through the slots that return these two pointers.
    m_pAnimNodes = m_Record.m_aNodeMatrices.data();
    m_pAnimSkin = m_Record.m_aSkinMatrices.data();
}

bool CSarvelInstance::GetTransition(int32_t, int32_t, float* p_pfBlendTime, int32_t p_nArgument)
{
    // On a refusal the blend time is left unwritten, so callers must set it beforehand or ignore
    // it.
    if (p_nArgument != 0)
        return false;
    if (p_pfBlendTime != nullptr)
        *p_pfBlendTime = 0.2f;
    return true;
}

void CSarvelInstance::GetWorldMatrix(SMatrix34& p_rOut) const
{
    // Rows are the model's axes: column c of the matrix is row c scaled.
    for (int r = 0; r < 3; ++r)
    {
        // The stored rotation is transposed here and each axis scaled by its own factor. With row
        // 0 = (0, 1, 0), an x scale of 2 and position (5, 0, 0), column 0 is (0, 2, 0) and the
        // model point (1, 0, 0) lands at (5, 2, 0).
        for (int c = 0; c < 3; ++c)
            p_rOut.m_af[r][c] = m_aafRotation[c][r] * m_afScale[c];
    }
    p_rOut.m_af[0][3] = m_vPosition.x;
    p_rOut.m_af[1][3] = m_vPosition.y;
    p_rOut.m_af[2][3] = m_vPosition.z;
}

// Without a loaded model the radius is 0 and the centre is the instance's position. The radius
// grows by m_fMaxScale, which is not derived from m_afScale here, so whoever changes the scale
// must keep both in step.
void CSarvelInstance::GetModelSphere(float p_afCentre[3], float& p_rRadius) const
{
    float afLocal[3] = {0, 0, 0};
    p_rRadius = 0.0f;
    if (m_nModel >= 0 && GetPolygonal(m_nModel) != nullptr)
    {
        GetPolygonalCenter(m_nModel, afLocal);
        p_rRadius = GetPolygonalRadius(m_nModel) * m_fMaxScale;
    }
    SMatrix34 W;
    GetWorldMatrix(W);
    const SVector3 c = Apply(W, {afLocal[0], afLocal[1], afLocal[2]});
    p_afCentre[0] = c.x;
    p_afCentre[1] = c.y;
    p_afCentre[2] = c.z;
}

int32_t CSarvelInstance::GetCPUMesh() const { return m_nModel >= 0 ? GetPolygonalCPUMesh(m_nModel) : -1; }

void CSarvelInstance::UpdateAnimPlayer()
{
    const int32_t nFrame = GetEngineFrameCounter();
    // One computation serves the whole frame; a placement changed after it shows in this sphere
    // only from the next frame.
    if (m_nPlayerFrame == nFrame)
        return;
    m_nPlayerFrame = nFrame;
    CreateAnimPlayer();
    // UpdateVisual comes here before PrepareAnimOwner, so without this the player could read the
    // placement of the previous evaluation through GetAnimWorldMatrix.
    GetWorldMatrix(m_AnimWorld);
    float fRadius = 0.0f;
    GetModelSphere(m_afPlayerCentre, fRadius);
    // An animation without spheres leaves the model's sphere in place.
    m_pAnimPlayer->GetAnimatedBoundingSphere(m_afPlayerCentre, &fRadius);
    // The offset is added after scaling, in world units.
    m_fPlayerRadius = fRadius + m_fRadiusOffset;
}

void CSarvelInstance::UpdateVisual(uint32_t p_nFlags)
{
    if (m_nModel < 0 || GetPolygonal(m_nModel) == nullptr)
        return;
    const int32_t nFrame = GetEngineFrameCounter();
    // Submitting also evaluates, so the record that is drawn belongs to this frame. Once the stamp
    // is set, later changes to placement, scale or colour wait for the next frame.
    if ((p_nFlags & (kVisualEvaluatePose | kVisualSubmit)) != 0 && m_nEvaluatedFrame != nFrame)
    {
        CreateAnimPlayer();
        // The player advances in time before the hook runs, and the pose is computed only after
        // both.
        m_pAnimPlayer->Update();
        // The frame stamp is set after this hook, so an override must not ask for an evaluation
        // itself: the call would enter this block again without end.
        OnBeforeEvaluate();
        m_nEvaluatedFrame = nFrame;
        SSarvelRenderRecord& R = m_Record;
        R.m_nFrame = nFrame;
        R.m_nInstanceId = m_nId;
        // The drawing reads the instance's, its model's and its part
        // materials' shader values through the instance index it carries.
        R.m_nGameInstance = m_nId != kVantorInstanceNoId ? int32_t(m_nId & kVantorInstanceIndexMask) : -1;
        R.m_nModel = m_nModel;
        R.m_anCounters[0] = R.m_anCounters[1] = 0;
        R.m_nInstanceByte = m_nRecordByte;
        R.m_afValues[0] = R.m_afValues[1] = -1.0f;
        // With the bit set the record keeps the sphere it had; GetVisibleViewMaskForSphere sets
        // the bit and writes its own sphere afterwards.
        if (!(m_nParams & kSarvelParamSphereFromModel))
        {
            UpdateAnimPlayer();
            std::memcpy(R.m_afCentre, m_afPlayerCentre, sizeof(R.m_afCentre));
            R.m_fRadius = m_fPlayerRadius;
        }
        R.m_afPosition[0] = m_vPosition.x;
        R.m_afPosition[1] = m_vPosition.y;
        R.m_afPosition[2] = m_vPosition.z;
        R.m_afPosition[3] = 1.0f;
        R.m_nCPUMesh = GetPolygonalCPUMesh(m_nModel);
        if (R.m_nCPUMesh >= 0)
        {
            R.m_nCacheStamp = nFrame - 1; // the world caches are made again
            // No longer equal to a query counter of 0 or more, so a freshly evaluated instance can
            // be tested again.
            R.m_nQueryStamp = -1;
        }
        R.m_nViewMask = GetEngineSphereViewMask(R.m_afCentre, R.m_fRadius);
        m_nViewMask = R.m_nViewMask;
        float fMax = 0.0f;
        for (int r = 0; r < 3; ++r)
        {
            const float* a = m_aafRotation[r];
            // The absolute value keeps the length positive for a mirrored axis: a unit row with
            // scale -2 gives 2.
            R.m_afRowLengths[r] = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * std::fabs(m_afScale[r]);
            fMax = std::max(fMax, R.m_afRowLengths[r]);
        }
        R.m_fMaxRowLength = fMax;
        std::memcpy(R.m_aafRotation, m_aafRotation, sizeof(m_aafRotation));
        std::memcpy(R.m_afColour, m_afColour, sizeof(m_afColour));
        // The order matters: the arrays are sized and filled with the placement, then the pose is
        // written into them, then the keys fire. A key handler therefore sees this frame's node
        // matrices, and a call to UpdateVisual from it does not evaluate again.
        PrepareAnimOwner();
        m_pAnimPlayer->EvaluatePose();
        m_pAnimPlayer->ProcessKeys();
        // Points into the record's own array, so it must be set again whenever that array is
        // resized.
        R.m_pPalette = R.m_aSkinMatrices.empty() ? nullptr : R.m_aSkinMatrices.data();
    }
    // Kept outside the block above with its own stamp, so an instance that was only evaluated
    // earlier in the frame, for a visibility or collision test, can still be drawn. At a fade of 1
    // or more the stamp is not taken, and a lower fade later in the same frame still submits.
    if ((p_nFlags & kVisualSubmit) && m_fFade < 1.0f && m_nSubmittedFrame != nFrame)
    {
        m_nSubmittedFrame = nFrame;
        SubmitPolygonalInstance(m_nModel, &m_Record, m_nViewMask, m_abPartFlags.empty() ? nullptr : m_abPartFlags.data(),
                                m_nPartMask);
    }
}

uint32_t CSarvelInstance::GetVisibleViewMask()
{
    float afCentre[3];
    float fRadius;
    // Culls with the model's own sphere at this placement, not with the sphere of the playing
    // animation.
    GetModelSphere(afCentre, fRadius);
    return GetVisibleViewMaskForSphere(afCentre, fRadius);
}

uint32_t CSarvelInstance::GetVisibleViewMaskForSphere(const float p_afCentre[3], float p_fRadius)
{
    uint32_t nMask = 0;
    CVantorWorld* pWorld = g_pVantorWorld;
    // Zone views and engine views are intersected: 0110 and 0011 leave 0010. Without a world or a
    // valid zone the mask stays 0 and the instance counts as unseen.
    if (pWorld != nullptr && m_nZone >= 0 && m_nZone < static_cast<int32_t>(pWorld->m_aZones.size()))
        nMask = uint32_t(pWorld->m_aZones[size_t(m_nZone)].m_nActiveFlag) & GetEngineViewMask();
    m_nViewMask = nMask;
    // Leaves before the sphere test and the pose, so an instance in an inactive zone costs no
    // animation work here.
    if (nMask == 0)
        return 0;
    // Copied first so that a caller may pass the record's own centre: the memcpy below must not
    // copy an array onto itself.
    const float afCentre[3] = {p_afCentre[0], p_afCentre[1], p_afCentre[2]};
    const float fRadius = p_fRadius;
    nMask &= GetEngineSphereViewMask(afCentre, fRadius);
    m_nViewMask = nMask;
    if (nMask != 0)
    {
        // The bit is lent to this one evaluation. The whole word is put back, so a change a hook
        // makes to m_nParams meanwhile is lost.
        const uint32_t nParams = m_nParams;
        m_nParams |= kSarvelParamSphereFromModel;
        UpdateVisual(kVisualEvaluatePose);
        m_nParams = nParams;
        std::memcpy(m_Record.m_afCentre, afCentre, sizeof(afCentre));
        m_Record.m_fRadius = fRadius;
        // The evaluation overwrote the mask with a test of the record's earlier sphere that
        // ignores the zone, so the result found above is restored.
        m_nViewMask = nMask;
    }
    return nMask;
}

void CSarvelInstance::SetNodeFlag(int32_t p_nPart, uint8_t p_nBit, bool p_bOn)
{
    // Parts outside the array made by Init are ignored, not added.
    if (p_nPart < 0 || size_t(p_nPart) >= m_abPartFlags.size())
        return;
    if (p_bOn)
        m_abPartFlags[size_t(p_nPart)] |= p_nBit;
    else
        m_abPartFlags[size_t(p_nPart)] &= uint8_t(~p_nBit);
}

void CSarvelInstance::SetNodeFlagByMaterialId(float p_fMaterialId, uint8_t p_nBit, bool p_bOn)
{
    for (size_t i = 0; i < m_abPartFlags.size(); ++i)
    {
        const int32_t nMaterial = GetPolygonalPartMaterial(m_nModel, int32_t(i));
        const float* pId = static_cast<const float*>(GetMaterialSemanticValue(kMaterialIdSemantic, nMaterial));
        // The ids are compared as exact floats, and parts whose material has no id value are left
        // as they are.
        if (pId != nullptr && *pId == p_fMaterialId)
            SetNodeFlag(int32_t(i), p_nBit, p_bOn);
    }
}

uint8_t CSarvelInstance::GetNodeFlags(int32_t p_nPart) const
{
    return p_nPart >= 0 && size_t(p_nPart) < m_abPartFlags.size() ? m_abPartFlags[size_t(p_nPart)] : 0;
}

bool CSarvelInstance::TransformFromPartNode(const SVector3& p_rPoint, SVector3& p_rOut, int32_t p_nPart)
{
    UpdateVisual(kVisualEvaluatePose);
    const int32_t nMesh = GetCPUMesh();
    const uint16_t* pNodes = GetCPUMeshPartNodeList(nMesh, p_nPart);
    // Only the first entry of the part's node list counts, so for a part bound to several nodes
    // the point follows that first one alone. On failure the point comes back unchanged with
    // false.
    if (pNodes == nullptr || GetCPUMeshPartVertexCount(nMesh, p_nPart) <= 0 ||
        size_t(pNodes[0]) >= m_Record.m_aNodeMatrices.size())
    {
        p_rOut = p_rPoint;
        return false;
    }
    p_rOut = Apply(m_Record.m_aNodeMatrices[pNodes[0]], p_rPoint);
    return true;
}

bool CSarvelInstance::TransformToPartNode(const SVector3& p_rPoint, SVector3& p_rOut, int32_t p_nPart)
{
    UpdateVisual(kVisualEvaluatePose);
    const int32_t nMesh = GetCPUMesh();
    const uint16_t* pNodes = GetCPUMeshPartNodeList(nMesh, p_nPart);
    if (pNodes == nullptr || GetCPUMeshPartVertexCount(nMesh, p_nPart) <= 0 ||
        size_t(pNodes[0]) >= m_Record.m_aNodeMatrices.size())
    {
        p_rOut = p_rPoint;
        return false;
    }
    SMatrix34 Inverse;
    // Node to world is inverted on each call, taking the world point into the node's space.
    InvertMatrix34(&Inverse, &m_Record.m_aNodeMatrices[pNodes[0]]);
    p_rOut = Apply(Inverse, p_rPoint);
    return true;
}

bool CSarvelInstance::IsCollidable()
{
    // Checked before any evaluation, so unplaced instances and those with collisions off cost
    // nothing more.
    if (m_nPlacementCell == -1 || (m_nFlags & kVantorFlagNoCollision))
        return false;
    const int32_t nMesh = GetCPUMesh();
    if (GetCPUMeshPartCount(nMesh) <= 0)
        return false;
    // Must come before the stamp is compared: evaluating sets the stamp to -1, and doing it later
    // would wipe the mark and let one query test the instance twice.
    if (m_nEvaluatedFrame != GetEngineFrameCounter())
        RefreshRecord();
    CVantorWorld* pWorld = g_pVantorWorld;
    const int32_t nQuery = pWorld != nullptr ? pWorld->m_nInstanceVisitCounter : 0;
    // Asking has an effect: the first call in a query answers true and takes the stamp, the next
    // answers false. A test must therefore call this once and keep the answer. Without a world the
    // counter reads as 0.
    if (m_Record.m_nQueryStamp == nQuery)
        return false;
    m_Record.m_nQueryStamp = nQuery;
    return true;
}

void CSarvelInstance::RecordSegmentHit(float p_fDistance, const void* p_pHit, uint32_t p_nQueryId)
{
    const SCollisionHit& Hit = *static_cast<const SCollisionHit*>(p_pHit);
    SCollisionResult& r = g_CollisionResult;
    const float d = std::max(p_fDistance, 0.0f);
    // An earlier result stays when it is of kind e_CollisionFace or above and at least as near; on
    // equal distance the first one wins. A result of a lower kind is replaced whatever its
    // distance.
    if (!(d < r.m_fDistance) && r.m_nKind >= e_CollisionFace)
        return;
    r.m_fDistance = d;
    r.m_nKind = e_CollisionInstance;
    // Only the low 16 bits of the query id are stored as the instance.
    r.m_nInstance = int32_t(p_nQueryId & 0xFFFFu);
    r.m_nInstancePart = Hit.m_nPart;
    r.m_nFace = Hit.m_nFace;
    // A hit that names no part has no plane to report, so the normal and plane distance are
    // cleared instead of keeping those of an earlier hit.
    if (Hit.m_nPart == -1)
    {
        r.m_vNormal = {0, 0, 0};
        r.m_fPlaneD = 0.0f;
    }
    else
    {
        r.m_vNormal = {Hit.m_afPlane[0], Hit.m_afPlane[1], Hit.m_afPlane[2]};
        r.m_fPlaneD = Hit.m_afPlane[3];
    }
}

void CSarvelInstance::CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, uint32_t p_nQueryId)
{
    if (!IsCollidable())
        return;
    const float afStart[3] = {p_rStart.x, p_rStart.y, p_rStart.z};
    const float afEnd[3] = {p_rEnd.x, p_rEnd.y, p_rEnd.z};
    SCollisionReport Report;
    // The hit goes in with its parameter along the segment as it is; ProbeGround is the one that
    // multiplies by a length.
    if (CollideSegmentInstance(afStart, afEnd, &m_Record, &Report, true, true) > 0 && Report.m_pFirst != nullptr)
        RecordSegmentHit(Report.m_pFirst->m_fParameter, Report.m_pFirst, p_nQueryId);
}

void CSarvelInstance::CollideRay(const SVector3& p_rStart, const SVector3& p_rDirection, uint32_t p_nQueryId)
{
    // The direction need not have unit length, but the reach grows with it: a direction of length
    // 2 reaches twice kRayLength.
    const SVector3 vEnd = {p_rStart.x + kRayLength * p_rDirection.x, p_rStart.y + kRayLength * p_rDirection.y,
                           p_rStart.z + kRayLength * p_rDirection.z};
    CollideSegment(p_rStart, vEnd, p_nQueryId);
}

void CSarvelInstance::ProbeGround(const SVector3& p_rPoint, uint32_t p_nQueryId)
{
    if (!IsCollidable())
        return;
    const float afStart[3] = {p_rPoint.x, p_rPoint.y, p_rPoint.z};
    // Down is negative y.
    const float afEnd[3] = {p_rPoint.x, p_rPoint.y - kRayLength, p_rPoint.z};
    SCollisionReport Report;
    // The parameter is a fraction of the probe's length, so it is scaled back to world units:
    // 0.000005 becomes a depth of 5.
    if (CollideSegmentInstance(afStart, afEnd, &m_Record, &Report, true, true) > 0 && Report.m_pFirst != nullptr)
        RecordSegmentHit(Report.m_pFirst->m_fParameter * kRayLength, Report.m_pFirst, p_nQueryId);
}

int32_t CSarvelInstance::PartFaceVertices(int32_t p_nPart, int32_t p_nFace, const float* p_pWorld,
                                          const SMatrix34* p_pTransform, SVector3* p_avOut, bool p_bReverse) const
{
    const int32_t nMesh = m_Record.m_nCPUMesh;
    const uint16_t* pStarts = GetCPUMeshPartFaceStarts(nMesh, p_nPart);
    const uint8_t* pSizes = GetCPUMeshPartFaceSizes(nMesh, p_nPart);
    const uint16_t* pIndices = GetCPUMeshPartIndices(nMesh, p_nPart);
    const int32_t nIndices = GetCPUMeshPartIndexCount(nMesh, p_nPart);
    const int32_t nVertices = GetCPUMeshPartVertexCount(nMesh, p_nPart);
    if (pStarts == nullptr || pSizes == nullptr || pIndices == nullptr || p_pWorld == nullptr)
        return 0;
    // The face number is not checked here; the caller must keep it within the part's face count.
    const int32_t nStart = pStarts[p_nFace], nSize = pSizes[p_nFace];
    // The upper limit is also the size of the caller's array, so a larger face is refused and not
    // cut short.
    if (nSize < 3 || nSize > kWorldMaxFaceVertices || nStart + nSize > nIndices)
        return 0;
    for (int32_t i = 0; i < nSize; ++i)
    {
        // Reversing walks the same face backwards, which flips its winding: with a start of 12 and
        // a size of 4 the entries read are 15, 14, 13, 12.
        const int32_t nIndex = pIndices[nStart + (p_bReverse ? nSize - 1 - i : i)];
        // The output may already be partly written at this point; only a non-zero return makes it
        // valid.
        if (nIndex >= nVertices)
            return 0;
        // The world cache holds four floats per vertex, of which the first three are used.
        const float* v = p_pWorld + 4 * nIndex;
        SVector3 p = {v[0], v[1], v[2]};
        p_avOut[i] = p_pTransform != nullptr ? Apply(*p_pTransform, p) : p;
    }
    return nSize;
}

// Shared walk behind the swept and plain sphere tests, which differ in reach, winding and face
// test. The body sits in this source file, so it can be instantiated only from here.
template <typename FaceTest>
bool CSarvelInstance::CollideFacesFacing(const SVector3& p_rPoint, float p_fReach, const SMatrix34* p_pTransform,
                                         bool p_bReverse, SVector3& p_rMax, SVector3& p_rMin, FaceTest p_fnTest)
{
    if (!IsCollidable())
        return false;
    const float dx = p_rPoint.x - m_Record.m_afCentre[0], dy = p_rPoint.y - m_Record.m_afCentre[1],
                dz = p_rPoint.z - m_Record.m_afCentre[2];
    // Compares squares to spare the root: nothing is tested when the point lies further from the
    // record's centre than the reach.
    if (dx * dx + dy * dy + dz * dz > p_fReach * p_fReach)
        return false;
    const int32_t nMesh = m_Record.m_nCPUMesh;
    const int32_t nParts = GetCPUMeshPartCount(nMesh);
    bool bHit = false;
    SVector3 av[kWorldMaxFaceVertices];
    for (int32_t nPart = 0; nPart < nParts; ++nPart)
    {
        if (!(GetCPUMeshPartFlags(nMesh, nPart) & e_CPUPart_Collidable))
            continue;
        const float* pPlanes = GetInstancePartWorldPlanes(&m_Record, nPart);
        const float* pWorld = GetInstancePartWorldVertices(&m_Record, nPart);
        const int32_t nFaces = GetCPUMeshPartFaceCount(nMesh, nPart);
        if (pPlanes == nullptr || pWorld == nullptr)
            continue;
        bool bPartHit = false;
        // Stays true only if the part has faces and the point is in front of none of them, which
        // for a closed convex part means the point is inside.
        bool bAllSkipped = nFaces > 0;
        for (int32_t f = 0; f < nFaces; ++f)
        {
            // Only faces the point stands in front of.
            const float* pPlane = pPlanes + 4 * f;
            // The small margin also drops faces the point practically touches.
            if (PlaneValue(pPlane, p_rPoint) <= 0.001f)
                continue;
            bAllSkipped = false;
            const int32_t n = PartFaceVertices(nPart, f, pWorld, p_pTransform, av, p_bReverse);
            SVector3 vFaceMax = {0, 0, 0}, vFaceMin = {0, 0, 0};
            if (n == 0 || !p_fnTest(n, av, pPlane, vFaceMax, vFaceMin))
                continue;
            Widen(p_rMax, p_rMin, vFaceMax, vFaceMin);
            // Only the kind is set; the push itself travels back through the widened corners.
            g_CollisionResult.m_nKind = e_CollisionFace;
            if (!bPartHit)
                GetCollisionHitRing().Record(int32_t(GetIndex()), nPart);
            bPartHit = bHit = true;
        }
        // A point behind every face gets no push from this part, yet the result still reports a
        // face collision, while the return value depends on face hits alone.
        if (bAllSkipped)
            g_CollisionResult.m_nKind = e_CollisionFace;
    }
    return bHit;
}

bool CSarvelInstance::CollideSweptSphere(const SVector3& p_rPoint, float p_fRadius, float p_fAbove, float p_fBelow,
                                         SVector3& p_rMax, SVector3& p_rMin, uint32_t,
                                         const SMatrix34* p_pTransform)
{
    // The largest extent plus the model's radius: 0.5, 1.8 and 0.2 with a radius of 3 give a reach
    // of 4.8.
    const float fReach = std::max({std::fabs(p_fRadius), std::fabs(p_fAbove), std::fabs(p_fBelow)}) + m_Record.m_fRadius;
    return CollideFacesFacing(p_rPoint, fReach, p_pTransform, false, p_rMax, p_rMin,
                              [&](int32_t n, const SVector3* av, const float* pPlane, SVector3& vMax, SVector3& vMin) {
                                  return CylinderFaceTest(n, av, pPlane, p_rPoint, p_fRadius, p_fAbove, p_fBelow,
                                                          vMax, vMin);
                              });
}

bool CSarvelInstance::CollideSphere(const SVector3& p_rCentre, float p_fRadius, SVector3& p_rMax, SVector3& p_rMin,
                                    uint32_t)
{
    const float fReach = std::fabs(p_fRadius) + m_Record.m_fRadius;
    // Faces are handed over in reversed winding and without a transform, unlike in the swept test.
    return CollideFacesFacing(p_rCentre, fReach, nullptr, true, p_rMax, p_rMin,
                              [&](int32_t n, const SVector3* av, const float* pPlane, SVector3& vMax, SVector3& vMin) {
                                  return SphereFaceTest(n, av, pPlane, p_rCentre, p_fRadius, false, false, vMax, vMin);
                              });
}

bool CSarvelInstance::CheckVolumeTrigger(const SVector3& p_rPoint, CVantorInstance* p_pOther)
{
    // Passes on only the index bits of the other instance's id, or -1 when there is none.
    return CheckVolumeTriggerForEntity(p_rPoint,
                                       p_pOther != nullptr ? int32_t(p_pOther->m_nId & kVantorInstanceIndexMask) : -1);
}

void TestRenderInstanceTrigger(CVantorInstance* p_pInstance, const SVector3& p_rPoint, uint32_t p_nMover,
                               bool p_bSynchronous)
{
    // Instances of other classes are ignored.
    auto* p = dynamic_cast<CSarvelInstance*>(p_pInstance);
    if (p == nullptr)
        return;
    CVantorInstance* pMover = g_pVantorWorld != nullptr ? g_pVantorWorld->GetInstance(p_nMover) : nullptr;
    // The instance found must carry exactly the id asked for, so that another one under the same
    // index is not taken for the mover. Otherwise the test still runs, with the bare index as
    // entity, and skips the virtual methods and their overrides.
    if (pMover == nullptr || pMover->m_nId != p_nMover)
    {
        p->CheckVolumeTriggerForEntity(p_rPoint, p_nMover == kVantorInstanceNoId
                                                     ? -1
                                                     : int32_t(p_nMover & kVantorInstanceIndexMask));
        return;
    }
    if (p_bSynchronous)
        p->CheckVolumeTriggerEx(p_rPoint, pMover);
    else
        p->CheckVolumeTrigger(p_rPoint, pMover);
}

bool CSarvelInstance::CheckVolumeTriggerForEntity(const SVector3& p_rPoint, int32_t p_nEntity)
{
    // This takes the query stamp as well, so an instance already tested in the current world query
    // answers false here.
    if (!IsCollidable())
        return false;
    // A radius of 0 or less rejects nothing, and the parts are tested directly.
    if (m_Record.m_fRadius > 0.0f)
    {
        const float dx = p_rPoint.x - m_Record.m_afCentre[0], dy = p_rPoint.y - m_Record.m_afCentre[1],
                    dz = p_rPoint.z - m_Record.m_afCentre[2];
        if (dx * dx + dy * dy + dz * dz > m_Record.m_fRadius * m_Record.m_fRadius)
            return false;
    }
    const int32_t nMesh = m_Record.m_nCPUMesh;
    const int32_t nParts = GetCPUMeshPartCount(nMesh);
    bool bInsideAny = false;
    for (int32_t nPart = 0; nPart < nParts; ++nPart)
    {
        if (!(GetCPUMeshPartFlags(nMesh, nPart) & (e_CPUPart_ScriptSurface | e_CPUPart_ScriptVolume)))
            continue;
        const float* pPlanes = GetInstancePartWorldPlanes(&m_Record, nPart);
        const int32_t nFaces = GetCPUMeshPartFaceCount(nMesh, nPart);
        if (pPlanes == nullptr)
            break; // the faces of this part cannot be read: the walk ends
        bool bInside = true;
        // Inside means in front of no plane, with a point exactly on a plane counting as inside.
        // This holds only for convex parts whose planes face outwards.
        for (int32_t f = 0; f < nFaces && bInside; ++f)
            bInside = !(PlaneValue(pPlanes + 4 * f, p_rPoint) > 0.0f);
        if (!bInside)
            continue;
        bInsideAny = true;
        const int32_t nVolume =
            size_t(nPart) < m_anScriptBlocks.size() ? m_anScriptBlocks[size_t(nPart)] : -1;
        // Sent on every test that finds the point inside, since no earlier state is kept here. A
        // part without a volume posts nothing but still makes the result true.
        if (nVolume >= 0)
            PostSceneryVolumeEnter(nVolume, p_nEntity);
    }
    return bInsideAny;
}

void CSarvelInstance::SetNodeSubtreeTransform(int32_t p_nNode, const SMatrix34& p_rMatrix)
{
    // Evaluated first so that a later UpdateVisual in this frame does not undo the change. The
    // next frame's evaluation does overwrite it, so a lasting change has to be applied every
    // frame.
    UpdateVisual(kVisualEvaluatePose);
    const int32_t nCount = int32_t(m_Record.m_aNodeMatrices.size());
    if (p_nNode < 0 || p_nNode >= nCount)
        return;
    SMatrix34 Inverse, Change;
    InvertMatrix34(&Inverse, &m_Record.m_aNodeMatrices[size_t(p_nNode)]);
    // The change is M times the inverse of the node's old matrix, and applying it to the whole
    // subtree keeps the children in place relative to the node. With plain translations, moving a
    // node from x = 2 to x = 10 is a change of +8, and a child at 5 goes to 13.
    MultiplyMatrix34(&Change, &p_rMatrix, &Inverse);
    const CInstancePolygonal* pModel = GetPolygonal(m_nModel);
    const int32_t nHierarchy = pModel != nullptr ? pModel->m_nHierarchy : -1;
    const SMatrix34* pSkin = GetPolygonalSkinMatrices(m_nModel);
    const int32_t nSkinCount = pModel != nullptr ? pModel->m_nNodeCount : 0;
    for (int32_t i = 0; i < nCount; ++i)
    {
        // n itself or a node with n among its ancestors (bounded walk up).
        bool bInSubtree = false;
        // The step limit ends the walk even if the parent links form a loop.
        for (int32_t k = i, nSteps = 0; k >= 0 && nSteps <= nCount; k = GetHierarchyNodeParent(nHierarchy, k), ++nSteps)
            if (k == p_nNode)
            {
                bInSubtree = true;
                break;
            }
        if (!bInSubtree)
            continue;
        // A copy, because the product is written back over the matrix it is read from.
        SMatrix34 N = m_Record.m_aNodeMatrices[size_t(i)];
        MultiplyMatrix34(&m_Record.m_aNodeMatrices[size_t(i)], &Change, &N);
        // Skin nodes need their model-space matrix applied again after the move; the others use
        // the node matrix itself, so both arrays stay in agreement.
        if (pSkin != nullptr && i < nSkinCount)
            MultiplyMatrix34(&m_Record.m_aSkinMatrices[size_t(i)], &m_Record.m_aNodeMatrices[size_t(i)], &pSkin[i]);
        else
            m_Record.m_aSkinMatrices[size_t(i)] = m_Record.m_aNodeMatrices[size_t(i)];
    }
    m_Record.m_pPalette = m_Record.m_aSkinMatrices.data();
    // One frame behind, so the cached world vertices and planes are made again with the moved
    // nodes.
    m_Record.m_nCacheStamp = GetEngineFrameCounter() - 1;
}

// Material override table.

void CreateMaterialOverrideTable(int32_t p_nRows)
{
    // Creating again empties every row, including overrides and list heads set before.
    g_Overrides.m_aRows.assign(size_t(std::max(p_nRows, 0)), {});
    g_Overrides.m_abMade.assign(size_t(std::max(p_nRows, 0)), 0);
    g_Overrides.m_apSemantics.assign(size_t(std::max(p_nRows, 0)), nullptr);
    g_Overrides.m_bCreated = true;
}

void DestroyMaterialOverrideTable()
{
    // Swapping with an empty vector gives the memory back, which clear alone need not do.
    std::vector<std::vector<const void*>>().swap(g_Overrides.m_aRows);
    std::vector<uint8_t>().swap(g_Overrides.m_abMade);
    std::vector<SarvelEngine::SSemanticParam*>().swap(g_Overrides.m_apSemantics);
    g_Overrides.m_bCreated = false;
}

SarvelEngine::SSemanticParam** GetInstanceSemanticList(int32_t p_nGameInstance)
{
    if (p_nGameInstance < 0)
        return nullptr;
    const uint32_t nRow = uint32_t(p_nGameInstance) & kVantorInstanceIndexMask;
    // Gives the address of the slot, not the list, so the caller can also put in a first entry
    // when the head is null.
    return nRow < g_Overrides.m_apSemantics.size() ? &g_Overrides.m_apSemantics[nRow] : nullptr;
}

void AllocNodeMaterialOverrides(uint32_t p_nInstanceId, int32_t p_nModel)
{
    const uint32_t nRow = p_nInstanceId & kVantorInstanceIndexMask;
    // A row is made once: a second call does nothing even for another model, and the slot count
    // stays that of the first.
    if (nRow >= g_Overrides.m_aRows.size() || g_Overrides.m_abMade[nRow])
        return;
    const int32_t nParts = p_nModel >= 0 ? GetPolygonalPartCount(p_nModel) : 0;
    g_Overrides.m_aRows[nRow].assign(size_t(std::max(nParts, 0)), nullptr);
    g_Overrides.m_abMade[nRow] = 1;
}

const void* GetNodeMaterialOverride(uint32_t p_nInstanceId, int32_t p_nPart)
{
    const uint32_t nRow = p_nInstanceId & kVantorInstanceIndexMask;
    // Null stands both for an empty slot and for an instance or part outside the table.
    if (nRow >= g_Overrides.m_aRows.size() || p_nPart < 0 || size_t(p_nPart) >= g_Overrides.m_aRows[nRow].size())
        return nullptr;
    return g_Overrides.m_aRows[nRow][size_t(p_nPart)];
}

void SetNodeMaterialOverride(const void* p_pOverride, uint32_t p_nInstanceId, int32_t p_nPart)
{
    const uint32_t nRow = p_nInstanceId & kVantorInstanceIndexMask;
    if (nRow >= g_Overrides.m_aRows.size())
        return;
    std::vector<const void*>& rRow = g_Overrides.m_aRows[nRow];
    // A row not yet made has no slots, so setting it has no effect; AllocNodeMaterialOverrides
    // must come first.
    if (p_nPart < 0)
        std::fill(rRow.begin(), rRow.end(), p_pOverride);
    else if (size_t(p_nPart) < rRow.size())
        rRow[size_t(p_nPart)] = p_pOverride;
}

const std::vector<const void*>* GetMaterialOverrideRow(uint32_t p_nInstanceId)
{
    const uint32_t nRow = p_nInstanceId & kVantorInstanceIndexMask;
    // A made row of a model without parts comes back as an empty vector, not as null.
    if (nRow >= g_Overrides.m_aRows.size() || !g_Overrides.m_abMade[nRow])
        return nullptr;
    return &g_Overrides.m_aRows[nRow];
}
