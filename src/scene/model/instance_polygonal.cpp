/*
 * Turns the animation state of an instance into node matrices and passes them on to drawing,
 * bounding and key delivery. UpdateVisual looks for a cached pose, has EvaluatePose run at most
 * once a frame and keeps a still pose for later. The matrices lie in the clock's shared transform
 * table from m_nPaletteBase on, and count for the frame in m_nPoseFrame. A running animation is
 * timed by m_fStart and m_fRate, a stopped one by m_fTime. The key methods compare this frame with
 * the one before, so they have to run every frame, after the pose.
 */
#include "scene/model/instance_polygonal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/block_cache.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "scene/model/model_drawing.h"
#include "scene/model/store_model_engine.h"
#include "scene/world/vantor_world.h"

namespace
{
std::atomic<int32_t> g_nPoseCacheHits{0};
// The transform table is taken under a lock. An instance whose pose moves it
// also moves it between world cells, which is not locked: poses of moving
// instances are evaluated on the main thread.
std::mutex g_TransformLock;

// A negative result means that the table has no room, and callers must test for it. The clock has
// to exist.
int TakeTransforms(int32_t p_nCount)
{
    std::lock_guard<std::mutex> Lock(g_TransformLock);
    return g_pGameClock->TakeTransforms(p_nCount);
}
// Deepest hierarchy walked (a model's nodes are checked to form a tree at
// load; this only bounds a damaged one).
constexpr int32_t kMaxDepth = kMaxModelNodes;

// Column-form matrix of row-form rotation rows and a translation.
void FromRows(SMatrix34* p_pOut, const float R[3][3], const SVector3& t)
{
    // The indices are swapped: row j of R becomes column j of the matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_pOut->m_af[i][j] = R[j][i];
    p_pOut->m_af[0][3] = t.x;
    p_pOut->m_af[1][3] = t.y;
    p_pOut->m_af[2][3] = t.z;
}

void Identity(SMatrix34* p)
{
    std::memset(p, 0, sizeof(*p));
    p->m_af[0][0] = p->m_af[1][1] = p->m_af[2][2] = 1.0f;
}

// R(q) of the pose evaluation.
void RotationOf(const SQuaternion& q, float R[3][3])
{
    // Dividing by the squared length makes a unit quaternion unnecessary: (0, 0, 2, 2) gives n = 8
    // and s = 0.25, and the same matrix as (0, 0, 1, 1). An all-zero quaternion yields the
    // identity, as every product is 0.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float s = n == 0.0f ? 1.0f : 2.0f / n;
    R[0][0] = 1 - s * (q.y * q.y + q.z * q.z);
    R[0][1] = s * (q.x * q.y - q.w * q.z);
    R[0][2] = s * (q.x * q.z + q.w * q.y);
    R[1][0] = s * (q.x * q.y + q.w * q.z);
    R[1][1] = 1 - s * (q.x * q.x + q.z * q.z);
    R[1][2] = s * (q.y * q.z - q.w * q.x);
    R[2][0] = s * (q.x * q.z - q.w * q.y);
    R[2][1] = s * (q.y * q.z + q.w * q.x);
    R[2][2] = 1 - s * (q.x * q.x + q.y * q.y);
}

SVector3 Apply(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z + M.m_af[0][3],
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z + M.m_af[1][3],
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z + M.m_af[2][3]};
}

// Splits a phase into whole laps and a rest: 2.25 becomes 2 laps and 0.25, and -0.25 becomes 1 lap
// and 0.75. The laps are positive in both directions. For a phase already in range p_rLaps is not
// written, so the caller has to set it beforehand.
void BringIntoUnit(float& p_rPhase, int32_t& p_rLaps)
{
    if (p_rPhase < 0.0f)
    {
        p_rLaps = -static_cast<int32_t>(std::floor(p_rPhase));
        p_rPhase += float(p_rLaps);
    }
    else if (p_rPhase >= 1.0f)
    {
        p_rLaps = static_cast<int32_t>(std::floor(p_rPhase));
        p_rPhase -= float(p_rLaps);
    }
}

// Stands at the head of a cache block, directly before the node matrices. LookupPoseCache compares
// its fields with the instance to tell whether the pose still fits; the collision word is not
// compared but restored.
struct SPoseCacheHeader
{
    // StorePoseCache writes 1 here, and the lookup accepts no other value.
    uint32_t m_nWord;
    SVector3 m_vPosition;
    int32_t m_nAnimation;
    float m_fTime;
    uint32_t m_nCollisionWord;
    int32_t m_nNodeCount;
};
} // namespace

int32_t GetPoseCacheHitCount() { return g_nPoseCacheHits.load(); }

// Gives the transpose of RotationOf for the same quaternion, so the two must not be exchanged.
void InstanceRotationRows(const float q[4], float rows[3][3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float n = x * x + y * y + z * z + w * w;
    const float s = n == 0.0f ? 1.0f : 2.0f / n;
    const float r[3][3] = {{1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)},
                           {s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x)},
                           {s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y)}};
    std::memcpy(rows, r, sizeof(r));
}

// Init and Restart called from here run this class's versions even when a derived object is being
// built.
CInstance_Polygonal::CInstance_Polygonal()
{
    m_nFlags = e_VantorKindGameObject;
    m_nNodeMask = 0xFFFFFFFFu;
    m_fDistanceFade = 0.0f;
    m_bGameClock = 1;
    Init();
    Restart();
}

// This count is kept by hand beside the shared_ptr's own. An instance emptied by TransferTo has no
// model left and counts nothing down.
CInstance_Polygonal::~CInstance_Polygonal()
{
    if (m_pModel)
        --m_pModel->m_nReferenceCount;
}

void CInstance_Polygonal::Init()
{
    CVantorInstance::Init();
    for (SPartState& s : m_aPartStates)
        s.m_fPhase = 0.0f;
    // Any value but 0 allows caching. StorePoseCache sets 0 when no block size is large enough,
    // and Init lifts that again.
    m_nPoseCaching = -1;
    m_fFade = 0.0f;
    // Just the pointer is forgotten; the block is not handed back here.
    m_pCachedPose = nullptr;
    m_nCacheClass = -1;
    m_nCacheState = 0;
    m_nKeyFrame = -1;
    m_nDistanceMask = 0;
    m_pBlending.reset();
    m_nFixedLight = -1;
    m_nSecondZone = -1;
    m_bAllNodesCollide = 1;
}

// Goes back to animation 0, stopped, with an empty queue and no ramp. The model and the placement
// are kept.
void CInstance_Polygonal::Restart()
{
    SetAnimRate(0.0f);
    m_nRepeats = -1;
    m_nCurrentAnimation = 0;
    m_anNextAnimations[0] = m_anNextAnimations[1] = m_anNextAnimations[2] = -1;
    m_bRampActive = 0;
    if (m_pBlending)
        m_pBlending->Reset();
}

// Counts the old model down and the new one up, so setting the same model again leaves its count
// unchanged.
void CInstance_Polygonal::SetModel(std::shared_ptr<SLevelModel> p_pModel)
{
    if (m_pModel)
        --m_pModel->m_nReferenceCount;
    m_pModel = std::move(p_pModel);
    if (m_pModel)
        ++m_pModel->m_nReferenceCount;
}

// Makes this a fresh instance of the source's model and settings, not a twin of its current state:
// the closing Init and Restart put the animation back to the beginning. The old model is counted
// down before the assignment overwrites the pointer, the new one counted up after it.
void CInstance_Polygonal::CopyFrom(const CInstance_Polygonal& p_rSource)
{
    if (m_pModel)
        --m_pModel->m_nReferenceCount;
    static_cast<CVantorInstance&>(*this) = p_rSource;
    static_cast<SPolygonalFields&>(*this) = p_rSource;
    if (m_pModel)
        ++m_pModel->m_nReferenceCount;
    // Path, blending and driver are not shared or duplicated; the ones this instance had are
    // dropped.
    m_pPolylineMover.reset();
    m_pBlending.reset();
    m_pAnimationDriver.reset();
    // The copy is not filed anywhere yet. With the source's cell, zone or list links it would pass
    // for a member of lists that hold the source.
    m_nPlacementCell = -1;
    m_nZone = -1;
    m_nVisitStamp = -1;
    m_pNextInCell = nullptr;
    m_pPreviousInCell = nullptr;
    m_pNextActive = nullptr;
    m_nDistanceMask = 0;
    if (g_pVantorWorld)
        g_pVantorWorld->ReserveInstanceId(this);
    Init();
    Restart();
}

// Hands everything over to the target. The target's former model is counted down, but the moved
// one is not counted up, because the source's count goes along with the pointer.
void CInstance_Polygonal::TransferTo(CInstance_Polygonal& p_rTarget)
{
    static_cast<CVantorInstance&>(p_rTarget) = *this;
    if (p_rTarget.m_pModel)
        --p_rTarget.m_pModel->m_nReferenceCount;
    static_cast<SPolygonalFields&>(p_rTarget) = std::move(static_cast<SPolygonalFields&>(*this));
    p_rTarget.m_pPolylineMover = std::move(m_pPolylineMover);
    p_rTarget.m_pBlending = std::move(m_pBlending);
    // The blending keeps a pointer to its owner, which would otherwise still be the emptied
    // source.
    if (p_rTarget.m_pBlending)
        p_rTarget.m_pBlending->m_pOwner = &p_rTarget;
    p_rTarget.m_pAnimationDriver = std::move(m_pAnimationDriver);
    // With no model left, the source's destructor does not count it down a second time.
    m_pModel.reset();
}

// Replaces any earlier blending. The instance owns the result, so the returned pointer is good
// until the next call, a copy into this instance or a transfer.
CBlending* CInstance_Polygonal::CreateBlending()
{
    m_pBlending = std::make_unique<CBlending>(this);
    return m_pBlending.get();
}

// m_fStart is a reading of this clock. Changing m_bGameClock while an animation runs would compare
// two different clocks and shift its phase.
float CInstance_Polygonal::Now() const
{
    if (!g_pGameClock)
        return 0.0f;
    return m_bGameClock ? g_pGameClock->m_fGameTime : g_pGameClock->m_fTotalTime;
}

float CInstance_Polygonal::FrameStep() const { return g_pGameClock ? g_pGameClock->m_fTimeStep : 0.0f; }

// Model durations are stored in steps of 1/4096, so 8192 means 2.0; capture durations are taken as
// they are. An unknown id gives 0, which callers have to check before dividing.
float CInstance_Polygonal::GetAnimDuration(int32_t p_nId) const
{
    if (p_nId >= kCaptureAnimationBase)
    {
        if (!m_pCaptureSource || size_t(p_nId - kCaptureAnimationBase) >= m_pCaptureSource->m_aAnimations.size())
            return 0.0f;
        return m_pCaptureSource->m_aAnimations[size_t(p_nId - kCaptureAnimationBase)].m_fDuration;
    }
    if (p_nId < 0 || !m_pModel || p_nId >= m_pModel->GetAnimationCount())
        return 0.0f;
    return float(m_pModel->m_aAnimations[size_t(p_nId)].m_nDuration) * (1.0f / 4096.0f);
}

// Unlike the check for script messages, this also accepts -1 when there is a model.
bool CInstance_Polygonal::HasAnimation(int32_t p_nId) const
{
    if (m_pModel && p_nId >= -1 && p_nId < m_pModel->GetAnimationCount())
        return true;
    return p_nId >= kCaptureAnimationBase && m_pCaptureSource &&
           size_t(p_nId - kCaptureAnimationBase) < m_pCaptureSource->m_aAnimations.size();
}

// An unknown id gives -1 and a stopped animation infinity. With a negative rate the result is
// negative.
float CInstance_Polygonal::GetAnimRealDuration(int32_t p_nId) const
{
    if (!HasAnimation(p_nId))
        return -1.0f;
    return m_fRate == 0.0f ? INFINITY : GetAnimDuration(p_nId) / m_fRate;
}

// A stopped animation takes the phase through m_fTime, a running one through its start: duration
// 4, rate 2 and phase 0.25 put the start 0.5 in the past.
void CInstance_Polygonal::SetAnimPhase(float p_fPhase)
{
    if (m_fRate == 0.0f)
    {
        m_fTime = GetAnimDuration(m_nCurrentAnimation) * p_fPhase;
        return;
    }
    m_fStart = Now() - (GetAnimDuration(m_nCurrentAnimation) / m_fRate) * p_fPhase;
}

// The id is not checked, and the queue in m_anNextAnimations stays, so whatever was queued follows
// this animation too.
void CInstance_Polygonal::PlayAnimation(int32_t p_nId, float p_fRate)
{
    m_nCurrentAnimation = p_nId;
    SetAnimRate(p_fRate);
    m_fTime = 0.0f;
    m_fStart = Now();
    m_bEnded = 0;
}

// Stops the animation and lets Update raise the rate from 0 to the one that plays it in
// p_fRealDuration. Duration 4 in 2 gives a target of 2; over a ramp of 0.5 the speed is 4.
// Backwards, both are negative. Without a ramp time the speed is 0, and the next Update sets the
// target at once.
void CInstance_Polygonal::RampAnimRate(bool p_bReverse, float p_fRealDuration, float p_fRampTime)
{
    float fTarget = p_fRealDuration != 0.0f ? GetAnimDuration(m_nCurrentAnimation) / p_fRealDuration : 0.0f;
    if (p_bReverse)
        fTarget = -fTarget;
    m_fRampTarget = fTarget;
    m_fRampSpeed = p_fRampTime > 0.0f ? fTarget / p_fRampTime : 0.0f;
    m_fRampValue = p_fRampTime > 0.0f ? 0.0f : fTarget;
    m_bRampActive = 1;
    SetRateKeepingPhase(0.0f);
}

void CInstance_Polygonal::RampRateToZero(float p_fTime)
{
    m_fRampValue = m_fRate;
    m_fRampTarget = 0.0f;
    m_fRampSpeed = p_fTime > 0.0f ? -(m_fRate / p_fTime) : 0.0f;
    if (p_fTime <= 0.0f)
        m_fRampValue = 0.0f;
    m_bRampActive = 1;
}

// Changes the rate without a jump in the pose by moving m_fStart. Rates up to 0.0001 either way
// count as a stop, which also keeps the divisions by r away from 0.
void CInstance_Polygonal::SetRateKeepingPhase(float r)
{
    if (std::fabs(r) <= 0.0001f)
    {
        SetAnimRate(0.0f);
        return;
    }
    const float D = GetAnimDuration(m_nCurrentAnimation);
    const float t = Now();
    float fOffset;
    if (m_fRate != 0.0f && D > 0.0f)
    {
        // While running, the elapsed share of the lap is carried over to the new rate. That fits a
        // rate of the same sign, which is how the ramps use it: they start from a stop or end in
        // one.
        const float q = (t - m_fStart) / std::fabs(D / m_fRate);
        const float p = q - std::floor(q);
        fOffset = p * D / r;
    }
    else
        fOffset = D > 0.0f ? (r < 0.0f ? 1.0f - m_fTime / D : m_fTime / D) * D / r : 0.0f;
    // EvaluatePose restores m_fRate from m_fBaseRate when the next animation begins, so both have
    // to change or the new rate would be lost at the end of a lap.
    m_fRate = m_fBaseRate = r;
    // A negative r makes the offset negative, yet the start must lie in the past in both
    // directions. With duration 4, m_fTime 1 and r = -2 the offset is -1.5; starting 1.5 back, the
    // evaluation gives 1 - 1.5/2 = 0.25, the phase that was shown.
    m_fStart = t - std::fabs(fOffset);
}

// Advances a ramp by one frame step, so it should run once a frame. Without an active ramp it
// leaves the rate alone.
void CInstance_Polygonal::Update()
{
    if (!m_bRampActive)
        return;
    m_fRampValue += m_fRampSpeed * FrameStep();
    // The sign of the speed decides on which side of the target the ramp is finished. A step that
    // overshoots is set back to the exact target.
    if (m_fRampSpeed == 0.0f || (m_fRampSpeed > 0.0f && m_fRampValue >= m_fRampTarget) ||
        (m_fRampSpeed < 0.0f && m_fRampValue <= m_fRampTarget))
    {
        m_fRampValue = m_fRampTarget;
        m_bRampActive = 0;
    }
    SetRateKeepingPhase(m_fRampValue);
}

// Does nothing here; UpdateVisual calls it before the instance is submitted.
void CInstance_Polygonal::ResetPartTint() {}
// Does nothing here. DeliverKeys passes a pointer into its own list, so an implementation has to
// copy the keys it wants to keep.
void CInstance_Polygonal::OnAnimKeys(const SAnimKey*, int32_t) {}

void CInstance_Polygonal::BuildWorldMatrix(SMatrix34* W) const
{
    float R[3][3];
    // Each rotation row is scaled as a whole. FromRows turns row i into column i, so the scale
    // acts along the instance's own axis i.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R[i][j] = m_aafRotation[i][j] * m_afScale[i];
    FromRows(W, R, m_vPosition);
}

// Node numbers count from 1: with base 100, node 3 lies at entry 102. Null comes back when there
// is no clock, table run or model, or the number is outside the model. The age of the pose is not
// checked here.
SMatrix34* CInstance_Polygonal::PaletteEntry(int32_t p_nNodeNumber) const
{
    if (!g_pGameClock || m_nPaletteBase < 0 || !m_pModel || p_nNodeNumber < 1 || p_nNodeNumber > m_pModel->m_nNodeCount)
        return nullptr;
    return &g_pGameClock->m_pTransforms[size_t(m_nPaletteBase + p_nNodeNumber - 1)];
}

const SMatrix34* CInstance_Polygonal::GetNodeMatrix(int32_t p_nNodeNumber) const
{
    // A base from an earlier frame no longer stands for this instance's matrices, so the result is
    // null until the pose of this frame is evaluated.
    if (!g_pGameClock || m_nPoseFrame != g_pGameClock->m_nFrameCount)
        return nullptr;
    return PaletteEntry(p_nNodeNumber);
}

// Gives a node without a position track its place relative to the nearest ancestor that is not
// in-between, since in-between nodes get no matrix during the walk. With no such ancestor the
// offset is zero.
SVector3 CInstance_Polygonal::RestOffset(const SLevelModelNode& p_rNode) const
{
    // m_nParent is an index from 0, with a negative value for none, whereas child and sibling
    // links are numbers from 1. Mixing the two up is off by one node.
    int32_t nParent = p_rNode.m_nParent;
    for (int32_t nGuard = 0; nParent >= 0 && nGuard < kMaxDepth; ++nGuard)
    {
        const SLevelModelNode& rP = m_pModel->m_aNodes[size_t(nParent)];
        if (!rP.IsInBetween())
            return {p_rNode.m_vCentre.x - rP.m_vCentre.x, p_rNode.m_vCentre.y - rP.m_vCentre.y,
                    p_rNode.m_vCentre.z - rP.m_vCentre.z};
        nParent = rP.m_nParent;
    }
    return {0, 0, 0};
}

// With a blending, sampling is left to it entirely. Otherwise the samplers return 0 on success,
// and the two flags tell the caller which tracks gave a value.
bool CInstance_Polygonal::SampleNode(const SLevelModelNode& n, int32_t p_nIndex, int32_t p_nAnimation, float T,
                                     SQuaternion* q, SVector3* p, bool* pHasQ, bool* pHasP)
{
    if (m_pBlending)
    {
        m_pBlending->BlendNode(n, p_nIndex, p_nAnimation, T, q, p, pHasQ, pHasP);
        return true;
    }
    float x = T;
    // The time is adjusted just for nodes with the cut flag, and not while a capture sampler is
    // active.
    if ((n.m_nFlags & kNodeFlagCutGuard) && !GetCaptureSampler())
        x = GuardCutTime(n, p_nAnimation, T);
    *pHasQ = SampleRotation(n, p_nAnimation, x, q) == 0;
    *pHasP = SamplePosition(n, p_nAnimation, x, p) == 0;
    return true;
}

// Walks siblings in a loop and children by recursion, and writes each bone's matrix as parent
// times local. Nodes with an attachment are put in p_rCollected and keep their local matrix; their
// children wait until EvaluateSkeleton has placed them. m_nPaletteBase must be set before, because
// the table entries are used without a null test.
void CInstance_Polygonal::EvaluateHierarchy(int32_t p_nNode, const SMatrix34& P, float T, int32_t p_nAnimation,
                                            std::vector<int32_t>& p_rCollected, int32_t p_nDepth)
{
    if (p_nDepth > kMaxDepth)
        return;
    for (int32_t n = p_nNode, nGuard = 0; n >= 1 && n <= m_pModel->m_nNodeCount && nGuard <= kMaxModelNodes;
         ++nGuard)
    {
        const SLevelModelNode& rNode = m_pModel->m_aNodes[size_t(n - 1)];
        const bool bCollected = HasAttachment(rNode, p_nAnimation, T);
        if (bCollected)
            p_rCollected.push_back(n);
        if (rNode.IsInBetween())
        {
            // An in-between node passes its parent's matrix straight on to its children. Its own
            // matrix is worked out at the end of EvaluatePose.
            if (!bCollected)
                EvaluateHierarchy(rNode.m_nFirstChild, P, T, p_nAnimation, p_rCollected, p_nDepth + 1);
            n = rNode.m_nNextSibling;
            continue;
        }
        if (rNode.m_nKind == kNodeKindNotBone)
        {
            n = rNode.m_nNextSibling;
            continue;
        }
        SQuaternion q = {0, 0, 0, 1};
        SVector3 t = {0, 0, 0};
        bool bHasQ = false, bHasP = false;
        SampleNode(rNode, n - 1, p_nAnimation, T, &q, &t, &bHasQ, &bHasP);
        // Without a position track the node keeps its rest distance from the parent.
        if (!bHasP)
            t = RestOffset(rNode);
        const bool bAnyT = bHasP || t.x != 0.0f || t.y != 0.0f || t.z != 0.0f;
        SMatrix34 L;
        float R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (bHasQ)
            RotationOf(q, R);
        FromRows(&L, R, t);
        SMatrix34* pOut = PaletteEntry(n);
        if (bCollected)
        {
            *pOut = L;
            n = rNode.m_nNextSibling;
            continue;
        }
        // With no rotation and no offset the local matrix is the identity, so the product is
        // replaced by a copy.
        if (!bHasQ && !bAnyT)
            *pOut = P;
        else
            MultiplyMatrix34(pOut, &P, &L);
        const SMatrix34 M = *pOut;
        EvaluateHierarchy(rNode.m_nFirstChild, M, T, p_nAnimation, p_rCollected, p_nDepth + 1);
        n = rNode.m_nNextSibling;
    }
}

// Capture tracks hold rotation and position relative to the capture's origin, not to the parent,
// so they are written without multiplying by P. The parent's matrix serves nodes that lack a
// track. EvaluatePose applies the instance's matrix afterwards.
void CInstance_Polygonal::EvaluateCaptureHierarchy(int32_t p_nNode, const SMatrix34& P, float T, int32_t p_nDepth)
{
    if (p_nDepth > kMaxDepth)
        return;
    for (int32_t n = p_nNode, nGuard = 0; n >= 1 && n <= m_pModel->m_nNodeCount && nGuard <= kMaxModelNodes;
         ++nGuard)
    {
        const SLevelModelNode& rNode = m_pModel->m_aNodes[size_t(n - 1)];
        if (rNode.IsInBetween())
        {
            EvaluateCaptureHierarchy(rNode.m_nFirstChild, P, T, p_nDepth + 1);
            n = rNode.m_nNextSibling;
            continue;
        }
        if (rNode.m_nKind == kNodeKindNotBone)
        {
            n = rNode.m_nNextSibling;
            continue;
        }
        SQuaternion q = {0, 0, 0, 1};
        SVector3 p = {0, 0, 0};
        bool bHasQ = false, bHasP = false;
        // The animation argument is 0 because the sampler set by EvaluateSkeleton was already
        // built for the capture animation.
        if (rNode.m_nCaptureColumn >= 0)
            SampleNode(rNode, n - 1, 0, T, &q, &p, &bHasQ, &bHasP);
        SMatrix34* pOut = PaletteEntry(n);
        SVector3 t;
        bool bCopyWhole = false;
        // Changes the axes of the capture into the model's: (1, 2, 3) becomes (-1, -3, 2).
        if (bHasP)
            t = {-p.x, -p.z, p.y};
        else
        {
            // A node without a position sits at its rest offset from the parent. A topmost node
            // has no parent to measure from: it stays at the origin if it has a rotation, and
            // otherwise takes P whole.
            const bool bHasAncestor = rNode.m_nParent >= 0;
            if (bHasAncestor)
                t = Apply(P, RestOffset(rNode));
            else if (bHasQ)
                t = {0, 0, 0};
            else
                bCopyWhole = true;
        }
        if (bCopyWhole)
            *pOut = P;
        else
        {
            float R[3][3];
            if (bHasQ)
            {
                float Q[3][3];
                RotationOf(q, Q);
                // The same change of axes as for positions, applied on both sides of the rotation;
                // the two have to be kept in step.
                const float rows[3][3] = {
                    {Q[0][0], Q[0][2], -Q[0][1]}, {Q[2][0], Q[2][2], -Q[2][1]}, {-Q[1][0], -Q[1][2], Q[1][1]}};
                std::memcpy(R, rows, sizeof(R));
                FromRows(pOut, R, t);
            }
            else
            {
                *pOut = P;
                pOut->m_af[0][3] = t.x;
                pOut->m_af[1][3] = t.y;
                pOut->m_af[2][3] = t.z;
            }
        }
        const SMatrix34 M = *pOut;
        EvaluateCaptureHierarchy(rNode.m_nFirstChild, M, T, p_nDepth + 1);
        n = rNode.m_nNextSibling;
    }
}

// Model animations take two passes: the walk places all nodes without attachments, then the
// collected ones are hung on their targets. Capture animations need the walk alone and return
// early.
void CInstance_Polygonal::EvaluateSkeleton(int32_t p_nRoot, const SMatrix34& M, float T, int32_t p_nAnimation)
{
    // Reused: no allocation per evaluation once it has grown.
    thread_local std::vector<int32_t> anCollected;
    anCollected.clear();
    if (p_nAnimation < kCaptureAnimationBase)
        EvaluateHierarchy(p_nRoot, M, T, p_nAnimation, anCollected, 0);
    else
    {
        // The walk starts from the identity because capture tracks are already complete positions;
        // the world matrix would be wrong for nodes with tracks.
        SMatrix34 I;
        Identity(&I);
        if (m_pCaptureSource)
        {
            CCaptureStoreSampler Sampler(*m_pCaptureSource, p_nAnimation - kCaptureAnimationBase);
            SetCaptureSampler(&Sampler);
            EvaluateCaptureHierarchy(p_nRoot, I, T, 0);
            // The sampler is a local object, so its pointer must be withdrawn before this block
            // ends.
            SetCaptureSampler(nullptr);
        }
        return;
    }
    for (size_t k = anCollected.size(); k-- > 0;)
    {
        const int32_t n = anCollected[k];
        const SLevelModelNode& rNode = m_pModel->m_aNodes[size_t(n - 1)];
        const uint32_t* pE = LastAttachment(rNode, p_nAnimation, T);
        SMatrix34* pOut = PaletteEntry(n);
        if (pE == nullptr || pOut == nullptr)
            continue;
        // Word 2 of the attachment is the target's node number, words 3 to 11 are the rotation
        // rows and words 12 to 14 the translation.
        const int32_t nTarget = int32_t(pE[2]);
        const SMatrix34* pTarget = PaletteEntry(nTarget);
        if (pTarget == nullptr)
            continue; // a target outside the model: the node keeps its local matrix
        float R[3][3];
        SVector3 t;
        std::memcpy(R, pE + 3, sizeof(R));
        std::memcpy(&t, pE + 12, sizeof(t));
        SMatrix34 E, TE, Out;
        FromRows(&E, R, t);
        // The result is target, then attachment, then the node's own local matrix, which the first
        // pass left in the table.
        MultiplyMatrix34(&TE, pTarget, &E);
        const SMatrix34 Local = *pOut;
        MultiplyMatrix34(&Out, &TE, &Local);
        *pOut = Out;
        if (rNode.m_nFirstChild >= 1)
        {
            // The first walk held these children back because their parent's matrix was not final.
            // The list is separate since anCollected is still being read.
            std::vector<int32_t> anMore;
            EvaluateHierarchy(rNode.m_nFirstChild, Out, T, p_nAnimation, anMore, 1);
        }
    }
}

// Runs in a fixed order: path movement, cached pose or phase, table space, blending, skeleton,
// in-between nodes, reference point. The path comes first because the world matrix is built from
// the position it sets.
void CInstance_Polygonal::EvaluatePose(const void* p_pCached)
{
    if (!g_pGameClock || !m_pModel)
        return;
    // Later calls in the same frame end here, so callers may ask for the pose freely. The stamp is
    // set before the work, which means that a failed attempt is not repeated in this frame.
    if (m_nPoseFrame == g_pGameClock->m_nFrameCount)
        return;
    m_nPoseFrame = g_pGameClock->m_nFrameCount;
    // The path moves the instance first; its position then no longer follows the root node.
    if (m_pPolylineMover && m_pPolylineMover->IsMoving())
    {
        m_nFlags |= kVantorFlagAlwaysVisible;
        m_pPolylineMover->UpdateMovement(Now(), &m_vPosition, m_aafRotation);
        if (m_nPlacementCell >= 0 && g_pVantorWorld)
            UpdateWorldCell(nullptr);
    }
    const int32_t nNodes = m_pModel->m_nNodeCount;
    // An instance with a path does not use a cached pose, as it may have moved since.
    if (!m_pPolylineMover && p_pCached != nullptr)
    {
        const SPoseCacheHeader* h = static_cast<const SPoseCacheHeader*>(p_pCached);
        const int32_t nBase = TakeTransforms(nNodes);
        if (nBase < 0)
            return;
        m_nPaletteBase = nBase;
        // The matrices follow the header directly. Phase and time need no restoring, because the
        // lookup demands a stopped animation at the same time.
        std::memcpy(&g_pGameClock->m_pTransforms[size_t(nBase)], h + 1, sizeof(SMatrix34) * size_t(nNodes));
        m_nCollisionWord = h->m_nCollisionWord;
        ++g_nPoseCacheHits;
        return;
    }
    SMatrix34 W;
    BuildWorldMatrix(&W);
    float D = GetAnimDuration(m_nCurrentAnimation);
    float fPhase;
    if (m_fRate == 0.0f)
        fPhase = D > 0.0f ? m_fTime / D : 0.0f;
    else
    {
        if (m_nBoundingState != 2)
            m_nBoundingState = 0;
        m_bEnded = 0;
        const float fNow = Now();
        // If the clock stands before the start, the animation continues as if it had begun one
        // frame step ago.
        if (fNow < m_fStart)
            m_fStart = fNow - FrameStep();
        const float fSpan = D / m_fRate;
        if (D <= 0.0f)
            fPhase = 1.0f;
        else
            fPhase = m_fRate > 0.0f ? (fNow - m_fStart) / fSpan : 1.0f - (fNow - m_fStart) / -fSpan;
        if (fPhase >= 1.0f || fPhase < 0.0f)
        {
            // Set afresh in each evaluation of a running animation, so in a loop it is up just for
            // the frame in which a lap closes.
            m_bEnded = 1;
            const int32_t nNext = m_anNextAnimations[0];
            // With nothing queued the pose stays at the end it ran past, and rate 0 makes later
            // frames read it from m_fTime.
            if (nNext < 0)
            {
                if (fPhase < 0.0f)
                {
                    fPhase = 0.0f;
                    m_fRate = 0.0f;
                }
                else if (fPhase > 1.0f)
                {
                    fPhase = 1.0f;
                    m_fRate = 0.0f;
                }
            }
            else
            {
                // The surplus time goes into the next animation. Duration 4, rate 2 and 2.5
                // elapsed give phase 1.25, so one lap and 0.25; in a next animation of length 2
                // that is 0.25 * 4 / 2 = 0.5. The start moves on by one span of 2, leaving 0.5
                // elapsed, which gives the same 0.5 in the next frame.
                const float D2 = GetAnimDuration(nNext);
                int32_t a = 0;
                BringIntoUnit(fPhase, a);
                fPhase = D2 > 0.0f ? fPhase * D / D2 : 0.0f;
                BringIntoUnit(fPhase, a);
                if (a != 0)
                    m_fStart += std::fabs(fSpan) * float(a);
                m_fRate = m_fBaseRate;
                m_nCurrentAnimation = nNext;
                // The last slot keeps its value while the queue moves up, and that is what keeps a
                // loop going.
                m_anNextAnimations[0] = m_anNextAnimations[1];
                m_anNextAnimations[1] = m_anNextAnimations[2];
                D = D2;
            }
        }
        m_fTime = fPhase * D;
    }
    m_bLooping = m_nCurrentAnimation == m_anNextAnimations[0];
    // Written as a negation so that a phase that is not a number also becomes 0.
    if (!(fPhase >= 0.0f))
        fPhase = 0.0f;
    if (fPhase > 1.0f)
        fPhase = 1.0f;
    m_fPhase = fPhase;
    // Maps the phase to one of bits 16 to 31: 0 gives bit 16, 0.5 gives bit 24 and 1 gives bit 31.
    // The limits above keep the shift within the word.
    m_nCollisionWord = 1u << (16 + static_cast<int32_t>(15.0f * fPhase + 0.5f));
    const int32_t nBase = TakeTransforms(nNodes);
    if (nBase < 0)
    {
        // Without table space PaletteEntry answers null, so nothing reads an old range.
        m_nPaletteBase = -1;
        return;
    }
    m_nPaletteBase = nBase;
    // Nodes that the walk passes over keep the instance's own matrix.
    for (int32_t k = 0; k < nNodes; ++k)
        g_pGameClock->m_pTransforms[size_t(nBase + k)] = W;
    if (m_pBlending)
    {
        // Has to come before the skeleton, which samples its nodes through the blending.
        m_pBlending->Advance(FrameStep());
        m_pBlending->m_fPhase = fPhase;
    }
    const bool bCapture = m_nCurrentAnimation >= kCaptureAnimationBase;
    float T;
    if (bCapture)
        T = m_fTime;
    else
    {
        const int32_t nLength = m_nCurrentAnimation >= 0 && m_nCurrentAnimation < m_pModel->GetAnimationCount()
                                    ? m_pModel->m_aAnimations[size_t(m_nCurrentAnimation)].m_nFrames
                                    : 0;
        // Model animations are sampled by frame: 30 frames at phase 0.5 give 15. Captures are
        // sampled by time.
        T = float(nLength) * fPhase;
    }
    if (m_pAnimationDriver && !bCapture)
        m_pAnimationDriver->Animate(m_nCurrentAnimation, D * T);
    else
    {
        EvaluateSkeleton(m_pModel->m_nFirstNode, W, T, m_nCurrentAnimation);
        if (bCapture)
            for (int32_t n = 1; n <= nNodes; ++n)
                if (!m_pModel->m_aNodes[size_t(n - 1)].IsInBetween())
                {
                    SMatrix34* p = PaletteEntry(n);
                    // Copied first, because the product is written to the same entry it reads.
                    const SMatrix34 M = *p;
                    MultiplyMatrix34(p, &W, &M);
                }
        // Places in-between nodes halfway between parent and first child, which is why all the
        // other matrices must be final. Both neighbours predict where the node's centre lies, and
        // the two matrices are then averaged element by element.
        for (int32_t n = 1; n <= nNodes; ++n)
        {
            const SLevelModelNode& r = m_pModel->m_aNodes[size_t(n - 1)];
            if (!r.IsInBetween() || r.m_nParent < 0 || r.m_nFirstChild < 1 || r.m_nFirstChild > nNodes)
                continue;
            const SLevelModelNode& rP = m_pModel->m_aNodes[size_t(r.m_nParent)];
            const SLevelModelNode& rC = m_pModel->m_aNodes[size_t(r.m_nFirstChild - 1)];
            // The parent index needs + 1 to become a node number; the child link already is one.
            SMatrix34 A = *PaletteEntry(r.m_nParent + 1);
            SMatrix34 B = *PaletteEntry(r.m_nFirstChild);
            const SVector3 ta = Apply(A, {r.m_vCentre.x - rP.m_vCentre.x, r.m_vCentre.y - rP.m_vCentre.y,
                                          r.m_vCentre.z - rP.m_vCentre.z});
            const SVector3 tb = Apply(B, {r.m_vCentre.x - rC.m_vCentre.x, r.m_vCentre.y - rC.m_vCentre.y,
                                          r.m_vCentre.z - rC.m_vCentre.z});
            A.m_af[0][3] = ta.x, A.m_af[1][3] = ta.y, A.m_af[2][3] = ta.z;
            B.m_af[0][3] = tb.x, B.m_af[1][3] = tb.y, B.m_af[2][3] = tb.z;
            SMatrix34* pOut = PaletteEntry(n);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j)
                    pOut->m_af[i][j] = (A.m_af[i][j] + B.m_af[i][j]) * 0.5f;
        }
    }
    if (!(m_nFlags & kVantorFlagAlwaysVisible))
    {
        // Takes the position of the first topmost node that is a bone as the reference point, and
        // refiles the instance in the world cells by it.
        int32_t n = m_pModel->m_nFirstNode;
        for (int32_t nGuard = 0; n >= 1 && n <= nNodes && nGuard < nNodes &&
                                 m_pModel->m_aNodes[size_t(n - 1)].m_nKind == kNodeKindNotBone;
             ++nGuard)
            n = m_pModel->m_aNodes[size_t(n - 1)].m_nNextSibling;
        if (const SMatrix34* p = PaletteEntry(n))
        {
            m_vReferencePoint = {p->m_af[0][3], p->m_af[1][3], p->m_af[2][3]};
            if (m_nPlacementCell >= 0 && g_pVantorWorld)
                UpdateWorldCell(&m_vReferencePoint);
        }
    }
}

// Only a stopped animation gives a pose worth keeping. Once it runs, the remembered block is
// dropped.
bool CInstance_Polygonal::CanCachePose()
{
    if (m_fRate == 0.0f && m_nPoseCaching != 0)
        return true;
    m_pCachedPose = nullptr;
    m_nCacheState = 0;
    return false;
}

// Copies the pose just evaluated into a cache block, so m_nPaletteBase must still be that of this
// frame. Without a block nothing is lost; the pose is computed again next time.
void CInstance_Polygonal::StorePoseCache()
{
    if (!m_pModel || !g_pGameClock || m_nPaletteBase < 0)
        return;
    const int32_t nNodes = m_pModel->m_nNodeCount;
    const size_t nNeed = sizeof(SPoseCacheHeader) + sizeof(SMatrix34) * size_t(nNodes);
    void* pBlock = nullptr;
    int32_t nClass = -1;
    // Tries the classes in order and goes on to the next when a fitting one has no block to give.
    // nClass ends up as the class of the block taken, which KeepBlock needs later.
    for (int32_t k = 0; k < CBlockCache::GetClassCount() && pBlock == nullptr; ++k)
        if (size_t(CBlockCache::GetBlockSize(k)) > nNeed + 64)
        {
            pBlock = CBlockCache::TakeBlock(k);
            nClass = k;
        }
    if (pBlock == nullptr)
    {
        // Tells a shortage from a model that fits no class. A shortage may pass and is tried
        // again; in the other case caching is switched off.
        bool bAnyLarge = false;
        for (int32_t k = 0; k < CBlockCache::GetClassCount(); ++k)
            bAnyLarge |= size_t(CBlockCache::GetBlockSize(k)) > nNeed + 64;
        if (!bAnyLarge)
            m_nPoseCaching = 0;
        return;
    }
    SPoseCacheHeader h = {1u, m_vPosition, m_nCurrentAnimation, m_fTime, m_nCollisionWord, nNodes};
    std::memcpy(pBlock, &h, sizeof(h));
    std::memcpy(static_cast<uint8_t*>(pBlock) + sizeof(h), &g_pGameClock->m_pTransforms[size_t(m_nPaletteBase)],
                sizeof(SMatrix34) * size_t(nNodes));
    m_pCachedPose = pBlock;
    m_nCacheClass = nClass;
    m_nCacheState = 1;
}

// Returns the block when it still describes this instance, comparing position and time exactly.
// KeepBlock stands last, so it is asked just for a block that matches. After any mismatch the
// block is forgotten and a new one can be stored.
const void* CInstance_Polygonal::LookupPoseCache()
{
    if (m_pCachedPose == nullptr || m_fRate != 0.0f || !m_pModel)
        return nullptr;
    const SPoseCacheHeader* h = static_cast<const SPoseCacheHeader*>(m_pCachedPose);
    if (h->m_nWord == 1u && h->m_vPosition.x == m_vPosition.x && h->m_vPosition.y == m_vPosition.y &&
        h->m_vPosition.z == m_vPosition.z && h->m_nAnimation == m_nCurrentAnimation && h->m_fTime == m_fTime &&
        h->m_nNodeCount == m_pModel->m_nNodeCount && CBlockCache::KeepBlock(m_nCacheClass, m_pCachedPose))
        return m_pCachedPose;
    m_pCachedPose = nullptr;
    m_nCacheState = 0;
    return nullptr;
}

// Poses and submits the instance as the flags ask. Outside the world cells it does nothing. Above
// a fade of 0.98 the instance is still posed but not submitted.
void CInstance_Polygonal::UpdateVisual(uint32_t p_nFlags)
{
    if (m_nPlacementCell < 0 || !g_pGameClock)
        return;
    const void* pCached = nullptr;
    if (m_fFade < 0.01f)
        pCached = LookupPoseCache();
    if (p_nFlags & kVisualEvaluatePose)
    {
        // Must be read before EvaluatePose, which sets m_nPoseFrame. It limits storing to the call
        // that really computed the pose.
        const bool bFirst = m_nPoseFrame != g_pGameClock->m_nFrameCount;
        EvaluatePose(pCached);
        if (bFirst && pCached == nullptr && CanCachePose())
            StorePoseCache();
    }
    if ((p_nFlags & kVisualSubmit) && m_fFade <= 0.98f)
    {
        ResetPartTint();
        // True means that the instance has been dealt with, and the model path below is skipped.
        if (SubmitStoreEngineInstance(*this))
            return;
        if (SModelDrawContext* pContext = GetModelDrawContext())
            SubmitModel(*this, *pContext, p_nFlags);
    }
}

// Refreshes the bounding sphere and the pose, then returns the distance mask. In state 1 a stopped
// instance keeps its sphere and skips the measuring.
uint32_t CInstance_Polygonal::GetVisibleViewMask()
{
    m_fDistanceFade = 0.0f;
    if (!m_pModel)
        return 0;
    if (!(m_nBoundingState == 1 && m_fRate == 0.0f))
    {
        UpdateVisual(kVisualEvaluatePose);
        const int32_t b = m_pModel->m_nBoundingNode;
        if (b >= 0)
        {
            const SLevelModelNode& r = m_pModel->m_aNodes[size_t(b)];
            const SMatrix34* M = GetNodeMatrix(b + 1);
            if (M && r.m_nVertexCount == 8)
            {
                SVector3 c = {0, 0, 0}, last = {0, 0, 0};
                // The centre is the mean of the eight corners and the radius the distance to the
                // last one. That suffices for a box, whose corners are all equally far from its
                // centre: with edges of 2 it is about 1.73.
                for (int32_t i = 0; i < 8; ++i)
                {
                    last = Apply(*M, m_pModel->m_avPositions[size_t(r.m_nFirstVertex + i)]);
                    c.Add(last);
                }
                c = {c.x * 0.125f, c.y * 0.125f, c.z * 0.125f};
                const float dx = last.x - c.x, dy = last.y - c.y, dz = last.z - c.z;
                m_afBoundingSphere[0] = c.x;
                m_afBoundingSphere[1] = c.y;
                m_afBoundingSphere[2] = c.z;
                m_afBoundingSphere[3] = std::sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
        // The sphere is frozen just for a still instance in state 0 for which none of the
        // exceptions holds. The play messages put the state back to 0.
        if (m_nBoundingState == 0 && m_fRate == 0.0f && !(m_nFlags & kVantorFlagAlwaysVisible) &&
            m_nPoseCaching != 0 && !(m_nRenderFlags & 1u))
            m_nBoundingState = 1;
    }
    // Needed when the measuring was skipped; otherwise the pose of this frame already exists and
    // is not computed again.
    UpdateVisual(kVisualEvaluatePose);
    return uint32_t(m_nDistanceMask);
}

// Finds the first visible mesh that has every bit of the mask set and a mesh block. Returns the
// block and puts the node's index, from 0, in p_pNode, which is not written on failure.
int32_t CInstance_Polygonal::FindPartNode(uint32_t p_nMask, int32_t p_nWord, int32_t* p_pNode) const
{
    if (!m_pModel || p_nWord < 0 || p_nWord > 3)
        return -1;
    for (int32_t k : m_pModel->m_anVisibleMeshes)
    {
        const SLevelModelNode& r = m_pModel->m_aNodes[size_t(k)];
        if ((r.m_anAccumulated[p_nWord] & p_nMask) == p_nMask && r.m_nMeshBlock != -1)
        {
            *p_pNode = k;
            return r.m_nMeshBlock;
        }
    }
    return -1;
}

// Returns 0 on success and -1 otherwise, with p_pOut untouched. The pose of this frame must have
// been evaluated, and instances with an animation driver are refused.
int32_t CInstance_Polygonal::GetPartMatrix(uint32_t p_nMask, SMatrix34* p_pOut, int32_t p_nWord) const
{
    int32_t nNode = -1;
    if (m_pAnimationDriver || FindPartNode(p_nMask, p_nWord, &nNode) < 0)
        return -1;
    const SMatrix34* p = GetNodeMatrix(nNode + 1);
    if (!p)
        return -1;
    *p_pOut = *p;
    return 0;
}

// Searches the topmost nodes alone, not their children. The result is an index from 0, although
// the links followed are numbers from 1.
int32_t CInstance_Polygonal::FindNodeOfKind(int32_t p_nSlot, int32_t p_nKind) const
{
    if (!m_pModel || p_nSlot < 0 || p_nSlot > 3)
        return -1;
    int32_t n = m_pModel->m_nFirstNode;
    for (int32_t nGuard = 0; n >= 1 && n <= m_pModel->m_nNodeCount && nGuard < m_pModel->m_nNodeCount; ++nGuard)
    {
        const SLevelModelNode& r = m_pModel->m_aNodes[size_t(n - 1)];
        if (r.m_nKind == p_nKind && r.m_anOwnWords[p_nSlot] != 0)
            return n - 1;
        n = r.m_nNextSibling;
    }
    return -1;
}

// Computes the root's matrix for any phase without using the transform table or changing the
// playing animation, so it works before a pose exists. Space 1 gives the world matrix, any other
// value the local one.
bool CInstance_Polygonal::ComputeBase(float p_fPhase, int32_t p_nAnimation, SMatrix34* p_pOut, int32_t p_nSpace)
{
    if (p_nAnimation >= kCaptureAnimationBase)
    {
        ErrorBox("ComputeBase ne gere pas les anims mocap\xE9\x65s");
        return false;
    }
    SMatrix34 W;
    BuildWorldMatrix(&W);
    Identity(p_pOut);
    // An unknown animation still counts as success and yields the instance's own placement, or the
    // identity in local space.
    if (!m_pModel || p_nAnimation < 0 || p_nAnimation >= m_pModel->GetAnimationCount())
    {
        if (p_nSpace == 1)
            *p_pOut = W;
        return true;
    }
    int32_t n = m_pModel->m_nFirstNode;
    for (int32_t nGuard = 0; n >= 1 && n <= m_pModel->m_nNodeCount && nGuard < m_pModel->m_nNodeCount &&
                             m_pModel->m_aNodes[size_t(n - 1)].m_nKind != 0;
         ++nGuard)
        n = m_pModel->m_aNodes[size_t(n - 1)].m_nNextSibling;
    const SLevelModelNode* pRoot = m_pModel->GetNode(n);
    SQuaternion q = {0, 0, 0, 1};
    SVector3 t = {0, 0, 0};
    const float T = float(m_pModel->m_aAnimations[size_t(p_nAnimation)].m_nFrames) * p_fPhase;
    const bool bQ = pRoot && SampleRotation(*pRoot, p_nAnimation, T, &q) == 0;
    if (pRoot)
        SamplePosition(*pRoot, p_nAnimation, T, &t);
    float R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (bQ)
        RotationOf(q, R);
    SMatrix34 L;
    FromRows(&L, R, t);
    if (p_nSpace == 1)
        MultiplyMatrix34(p_pOut, &W, &L);
    else
        *p_pOut = L;
    return true;
}

// An empty list leads to no call, and the last batch may be shorter than the others.
void CInstance_Polygonal::DeliverKeys(std::vector<SAnimKey>& p_rKeys)
{
    // In batches of the key buffer's size.
    for (size_t i = 0; i < p_rKeys.size(); i += kAnimKeyBufferSize)
    {
        const size_t n = p_rKeys.size() - i < size_t(kAnimKeyBufferSize) ? p_rKeys.size() - i : kAnimKeyBufferSize;
        OnAnimKeys(p_rKeys.data() + i, int32_t(n));
    }
}

// Finds the keys passed between the previous frame and this one. Captures and driven instances are
// left to ProcessMocapKeys.
void CInstance_Polygonal::ProcessAnimKeys()
{
    if (!m_pModel || !g_pGameClock || m_nCurrentAnimation >= kCaptureAnimationBase || m_pAnimationDriver)
        return;
    const bool bLooped = m_bEnded && m_nRepeats == 1 && m_fRate != 0.0f;
    const float D = GetAnimDuration(m_nCurrentAnimation);
    const int32_t nFrames = m_nCurrentAnimation >= 0 && m_nCurrentAnimation < m_pModel->GetAnimationCount()
                                ? m_pModel->m_aAnimations[size_t(m_nCurrentAnimation)].m_nFrames
                                : 0;
    // The position is counted in frames, while custom keys further down are compared by time.
    const float fPosition = D > 0.0f ? m_fTime / D * float(nFrames) : 0.0f;
    std::vector<SAnimKey> aKeys;
    // The stored state is used just when it comes from the frame directly before. After a gap the
    // state is recorded afresh, so keys skipped in between do not fire late.
    if (m_nKeyFrame == g_pGameClock->m_nFrameCount - 1)
    {
        for (const SLevelModelNode& r : m_pModel->m_aNodes)
            CollectCrossedKeys(r, m_nKeyAnimation, m_fKeyPosition, m_nCurrentAnimation, fPosition, aKeys, bLooped,
                               size_t(kMaxCustomKeys) * 16);
        if (!aKeys.empty())
        {
            DeliverKeys(aKeys);
            m_fKeyPosition = fPosition;
            return;
        }
        for (const SAnimKey& k : m_pModel->m_aCustomKeys)
        {
            bool bFire;
            // The interval excludes the last time and includes the present one, so no key fires
            // twice: from 1.0 to 1.5 a key at 1.2 fires and one at 1.0 does not. If the time went
            // back, keys up to the present time fire. After a change of animation the old one gets
            // one more frame step and the new one counts from its beginning.
            if (m_nKeyAnimation == m_nCurrentAnimation)
                bFire = k.m_nAnimation == m_nKeyAnimation &&
                        ((m_fKeyTime < k.m_fTime && k.m_fTime <= m_fTime) ||
                         (m_fTime < m_fKeyTime && k.m_fTime <= m_fTime));
            else
                bFire = (k.m_nAnimation == m_nKeyAnimation && m_fKeyTime < k.m_fTime &&
                         k.m_fTime <= m_fKeyTime + FrameStep()) ||
                        (k.m_nAnimation == m_nCurrentAnimation && k.m_fTime <= m_fTime);
            if (bFire)
                aKeys.push_back(k);
        }
        DeliverKeys(aKeys);
    }
    m_nKeyFrame = g_pGameClock->m_nFrameCount;
    m_nKeyAnimation = m_nCurrentAnimation;
    m_fKeyPosition = fPosition;
    m_fKeyTime = m_fTime;
}

// The counterpart of ProcessAnimKeys for captures and driven instances. It needs this frame's
// pose, because EvaluatePose brings m_fTime up to date.
void CInstance_Polygonal::ProcessMocapKeys()
{
    if (!g_pGameClock || m_nPoseFrame != g_pGameClock->m_nFrameCount)
        return;
    if (m_nCurrentAnimation < kCaptureAnimationBase && !m_pAnimationDriver)
        return;
    const bool bLooped = m_bEnded && m_nRepeats == 1 && m_fRate != 0.0f;
    // Keys of ids from 1000 go to the capture key player; the driver plays its own.
    auto Play = [&](int32_t p_nAnimation, float p_fFrom, float p_fTo) {
        if (p_nAnimation >= kCaptureAnimationBase)
            PlayCustomKeys(this, m_pCaptureSource, p_nAnimation - kCaptureAnimationBase, p_fFrom, p_fTo);
    };
    if (m_nKeyFrame == g_pGameClock->m_nFrameCount - 1)
    {
        if (m_nKeyAnimation != m_nCurrentAnimation || bLooped)
        {
            // On a change or a lap the old animation is played out to its end, with 1000 as an
            // upper bound, and the new one from 0 to the present time.
            Play(m_nKeyAnimation, m_fKeyPosition, 1000.0f);
            if (m_fKeyPosition < 1000.0f)
                Play(m_nCurrentAnimation, 0.0f, m_fTime);
        }
        else
            Play(m_nCurrentAnimation, m_fKeyPosition, m_fTime);
    }
    m_nKeyFrame = g_pGameClock->m_nFrameCount;
    m_nKeyAnimation = m_nCurrentAnimation;
    // Here the position is a time, whereas ProcessAnimKeys stores frames in the same field.
    m_fKeyPosition = m_fTime;
    m_fKeyTime = m_fTime;
}

// False means there is no path, and p_rPoints is then left as it was. Otherwise its old content is
// replaced.
bool CInstance_Polygonal::GetPathPoints(std::vector<SVector3>& p_rPoints) const
{
    const SPolyline* pPolyline = m_pPolylineMover.get();
    if (pPolyline == nullptr)
        return false;
    // The count sits in the low 16 bits below the flags: 0x20005 means 5 points. It is limited to
    // the points really held.
    const size_t nCount = std::min<size_t>(pPolyline->m_nCountAndFlags & 0xFFFFu, pPolyline->m_aPoints.size());
    p_rPoints.clear();
    for (size_t i = 0; i < nCount; ++i)
        p_rPoints.push_back(pPolyline->m_aPoints[i].m_vPosition);
    return true;
}
