/*
 * Moves characters and spheres through the level in short steps, and tracks what an entity stands
 * on. The collision queries answer through the shared g_CollisionResult, so a result has to be
 * used or copied before the next query replaces it. A ground contact keeps the hit point in world
 * space and in the frame of the part that was hit; comparing the two later gives the motion of the
 * ground. Changes of the pressed object become script events, sent through a table of callbacks
 * that can be replaced.
 */
#include "scene/instances/character_collision.h"

#include <cmath>

#include "platform/game_clock.h"
#include "render/engine/cpu_mesh.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/model/instance_polygonal.h"
#include "scene/model/level_model.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "platform/script_hooks.h"

namespace
{

// Filled by position, so the order here must follow the member order of SCollisionScriptEvents.
const SCollisionScriptEvents kScriptEvents = {
    ScriptCall::PostCollisionPress,      ScriptCall::PostCollisionMessageIn, ScriptCall::PostCollisionUnPress,
    ScriptCall::PostCollisionPersoPress, ScriptCall::PostCollisionPersoIn,   ScriptCall::PostCollisionPersoUnpress,
    ScriptCall::PostVolumePersoEnter,    ScriptCall::IsInVolume,             ScriptCall::IsPersoEnterPending};
const SCollisionScriptEvents* g_pEvents = &kScriptEvents;

// Grounded within this of the probe height.
constexpr float kCharacterGroundMargin = 0.2f;
constexpr float kObjectGroundMargin = 1.0f;
constexpr float kCharacterNormalReach = 2.2f;
constexpr int32_t kPushIterations = 5;
// A push of 10 moves the body 9; what is left is met by the next iteration or the next step.
constexpr float kPushFactor = 0.9f;
// A squared length: once a horizontal push is 5 units or shorter it is still applied, but the loop
// ends.
constexpr float kPushStop2 = 25.0f;
constexpr float kCeilingMargin = 11.0f;
constexpr float kDefaultSlopeLimit = 0.7f;

SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

// Relies on the order of the collision kinds: e_CollisionFace and the values above it count as a
// hit.
bool GroundFound() { return g_CollisionResult.m_nKind >= e_CollisionFace; }

// The world instance a collision result names.
CVantorInstance* HitInstance()
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr || g_CollisionResult.m_nInstance < 0)
        return nullptr;
    return pWorld->GetInstance(uint32_t(g_CollisionResult.m_nInstance));
}

// The script collision object of a hit on an engine instance: the part's
// entry when the part is a script surface.
int32_t EngineInstanceObject(CSarvelInstance* p_pInstance, int32_t p_nPart)
{
    // -1 stands for no object, and Press takes it as a release.
    const int32_t nMesh = p_pInstance->GetCPUMesh();
    if (p_nPart < 0 || nMesh < 0 || p_nPart >= SarvelEngine::GetCPUMeshPartCount(nMesh))
        return -1;
    if (!(SarvelEngine::GetCPUMeshPartFlags(nMesh, p_nPart) & SarvelEngine::e_CPUPart_ScriptSurface))
        return -1;
    // The block list may be shorter than the mesh's part count, so the index is checked against it
    // separately.
    return size_t(p_nPart) < p_pInstance->m_anScriptBlocks.size() ? p_pInstance->m_anScriptBlocks[size_t(p_nPart)]
                                                                    : -1;
}

// The current world matrix of the node that carries a game object's
// collision part (the collision result's part), the pose brought up to date
// for this frame first; null for anything else.
const SMatrix34* GameObjectPartMatrix(CVantorInstance* p_pInstance, int32_t p_nPart)
{
    if (p_pInstance == nullptr || p_pInstance->GetKind() != e_VantorKindGameObject)
        return nullptr;
    auto* pPoly = dynamic_cast<CInstance_Polygonal*>(p_pInstance);
    if (pPoly == nullptr || !pPoly->m_pModel || p_nPart < 0 ||
        size_t(p_nPart) >= pPoly->m_pModel->m_anCollisionNodes.size())
        return nullptr;
    // A pose already evaluated for the current frame number is reused; without a clock it is
    // evaluated on each call.
    if (g_pGameClock == nullptr || pPoly->m_nPoseFrame != g_pGameClock->m_nFrameCount)
        pPoly->UpdateVisual(kVisualEvaluatePose);
    return pPoly->GetNodeMatrix(pPoly->m_pModel->m_anCollisionNodes[size_t(p_nPart)] + 1);
}

// Columns 0 to 2 turn and scale the vector, column 3 adds the translation, so this is for points;
// a direction needs the difference of two results.
SVector3 ApplyMatrix(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z + M.m_af[0][3],
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z + M.m_af[1][3],
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z + M.m_af[2][3]};
}

} // namespace


// Only the pointer is kept, so a custom table must stay alive while it is set. Null brings the
// built-in table back.
void SetCollisionScriptEvents(const SCollisionScriptEvents* p_pEvents)
{
    g_pEvents = p_pEvents != nullptr ? p_pEvents : &kScriptEvents;
}

// Posts the enter event only when the entity is neither inside the volume nor already waiting to
// enter, so repeated contact does not queue it twice.
void PostSceneryVolumeEnter(int32_t p_nVolume, int32_t p_nEntity)
{
    if (g_pEvents->m_pfnIsInVolume(p_nVolume, p_nEntity) || g_pEvents->m_pfnIsPersoEnterPending(p_nVolume, p_nEntity))
        return;
    g_pEvents->m_pfnVolumePersoEnter(p_nVolume, p_nEntity);
}

// Ground contact.

void CGroundContact::Reset()
{
    // m_nCollisionObject is kept on purpose of order: Press still needs it to post the release of
    // the object that was left.
    m_nState = e_GroundLevel;
    m_pInstance = nullptr;
    m_nFace = -1;
    m_vNormal = {0, 1, 0};
}

// Unlike a Press with -1, this forgets the pressed object without posting a release event.
void CGroundContact::Clear()
{
    Reset();
    m_nCollisionObject = -1;
}

void CGroundContact::Attach(CVantorInstance* p_pInstance, int32_t p_nFace, const SVector3& p_rWorldPoint,
                            const SVector3& p_rNormal)
{
    m_pInstance = p_pInstance;
    m_nFace = p_nFace;
    m_vWorldPoint = p_rWorldPoint;
    m_vNormal = p_rNormal;
    // World values are the fallback when the instance has no part frame. For a render instance
    // only the point is replaced, so its local normal stays in world space.
    m_vLocalPoint = p_rWorldPoint;
    m_vLocalNormal = p_rNormal;
    if (p_pInstance != nullptr && p_pInstance->GetKind() == e_VantorKindRenderInstance)
    {
        auto* pRender = static_cast<CSarvelInstance*>(p_pInstance);
        pRender->TransformToPartNode(p_rWorldPoint, m_vLocalPoint, p_nFace);
    }
    else if (const SMatrix34* pNode = GameObjectPartMatrix(p_pInstance, p_nFace))
    {
        // A game object: the point and the normal in the frame of the node carrying the part.
        SMatrix34 Inverse;
        InvertMatrix34(&Inverse, pNode);
        m_vLocalPoint = ApplyMatrix(Inverse, p_rWorldPoint);
        // Transforming both ends of the normal and subtracting cancels the translation and leaves
        // only the turned direction.
        m_vLocalNormal = Sub(ApplyMatrix(Inverse, Add(p_rWorldPoint, p_rNormal)), m_vLocalPoint);
    }
}

// Gives the displacement since the last Attach, not since the last call, because the stored world
// point is not refreshed here. A contact made at x = 10 whose part has carried it to x = 12 yields
// (2, 0, 0). Without an instance or a usable part matrix the result is zero.
void CGroundContact::GetGroundMotion(SVector3& p_rOut)
{
    p_rOut = {0, 0, 0};
    if (m_pInstance == nullptr)
        return;
    if (m_pInstance->GetKind() == e_VantorKindRenderInstance)
    {
        SVector3 vNow;
        if (static_cast<CSarvelInstance*>(m_pInstance)->TransformFromPartNode(m_vLocalPoint, vNow, m_nFace))
            p_rOut = Sub(vNow, m_vWorldPoint);
        return;
    }
    if (const SMatrix34* pNode = GameObjectPartMatrix(m_pInstance, m_nFace))
        p_rOut = Sub(ApplyMatrix(*pNode, m_vLocalPoint), m_vWorldPoint);
}

// The rows are side, forward and normal, with side = forward x normal: forward (0, 0, 1) and
// normal (0, 1, 0) give side (-1, 0, 0). On an instance of another kind than a render instance it
// returns false and leaves the output untouched.
bool CGroundContact::GetGroundFrame(float p_aafOut[3][3]) const
{
    if (m_pInstance != nullptr && m_pInstance->GetKind() != e_VantorKindRenderInstance)
        return false;
    const SVector3& f = m_vForward;
    const SVector3& n = m_vNormal;
    const SVector3 side = {f.y * n.z - f.z * n.y, f.z * n.x - f.x * n.z, f.x * n.y - f.y * n.x};
    const SVector3 aRows[3] = {side, f, n};
    for (int r = 0; r < 3; ++r)
    {
        p_aafOut[r][0] = aRows[r].x;
        p_aafOut[r][1] = aRows[r].y;
        p_aafOut[r][2] = aRows[r].z;
    }
    return true;
}

void CGroundContact::UpdateForward(const SVector3& p_rWanted)
{
    const SVector3& n = m_vNormal;
    // The division below needs a normal with a vertical part; on a near-vertical face, or with a
    // NaN normal, the previous forward is kept.
    if (!(std::fabs(n.y) > 0.01f))
        return;
    // Keeps the wanted x and z and solves y so that the direction lies in the ground plane. With
    // normal (0.6, 0.8, 0) and wanted (1, 0, 0), y is -0.75, the length 1.25 and the forward (0.8,
    // -0.6, 0).
    SVector3 f = {p_rWanted.x, -(n.x * p_rWanted.x + n.z * p_rWanted.z) / n.y, p_rWanted.z};
    const float fLength = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (!(fLength > 0.0f))
        return;
    m_vForward = Scale(f, 1.0f / fLength);
    m_vLocalForward = m_vForward;
}

// Compares the object under the entity with the one from the previous call and posts the
// difference. Objects 3, 3, 7, -1 in turn give press 3, in 3, unpress 3, press 7, unpress 7. One
// contact should keep the same p_bCharacter, or a release goes to the other set of events than its
// press.
void CGroundContact::Press(int32_t p_nObject, int32_t p_nEntity, bool p_bCharacter)
{
    const SCollisionScriptEvents& E = *g_pEvents;
    if (p_nObject < 0)
    {
        if (m_nCollisionObject >= 0)
            (p_bCharacter ? E.m_pfnPersoUnpress : E.m_pfnUnPress)(m_nCollisionObject, p_nEntity);
        m_nCollisionObject = -1;
        return;
    }
    if (p_nObject == m_nCollisionObject)
    {
        (p_bCharacter ? E.m_pfnPersoIn : E.m_pfnMessageIn)(p_nObject, p_nEntity);
        return;
    }
    // The old object is released before the new one is pressed, so scripts never see both pressed
    // by this contact.
    if (m_nCollisionObject >= 0)
        (p_bCharacter ? E.m_pfnPersoUnpress : E.m_pfnUnPress)(m_nCollisionObject, p_nEntity);
    (p_bCharacter ? E.m_pfnPersoPress : E.m_pfnPress)(p_nObject, p_nEntity);
    m_nCollisionObject = p_nObject;
}

// Returns 1 on the ground and 0 off it. A held contact keeps its state and attachment, but its
// press events are still posted.
int32_t CGroundContact::ProbeObjectGround(const SVector3& p_rPoint, float p_fHeight, int32_t p_nEntity)
{
    ::ProbeGround(p_rPoint, -1);
    const SCollisionResult& r = g_CollisionResult;
    // No ground below at all counts as off the ground.
    if (!GroundFound() || r.m_fDistance - p_fHeight >= kObjectGroundMargin)
    {
        if (m_nState != e_GroundHeld)
            Reset();
        Press(-1, p_nEntity, false);
        return 0;
    }
    const SVector3 vContact = {p_rPoint.x, p_rPoint.y - r.m_fDistance, p_rPoint.z};
    if (r.m_nKind == e_CollisionInstance)
    {
        const SVector3 vNormal = r.m_vNormal;
        const int32_t nPart = r.m_nInstancePart;
        CVantorInstance* pInstance = HitInstance();
        int32_t nObject = -1;
        if (pInstance != nullptr && pInstance->GetKind() == e_VantorKindRenderInstance)
            nObject = EngineInstanceObject(static_cast<CSarvelInstance*>(pInstance), nPart);
        if (m_nState != e_GroundHeld)
        {
            Attach(pInstance, nPart, vContact, vNormal);
            m_nState = e_GroundAttached;
        }
        Press(nObject, p_nEntity, false);
        return 1;
    }
    // Scenery that is not an instance counts as plain ground: the contact goes back to an upright
    // normal instead of taking the face's, unlike in ProbeCharacterGround.
    if (m_nState != e_GroundHeld)
        Reset();
    Press(-1, p_nEntity, false);
    return 1;
}

// Tries along the caller's normal first, then straight down. p_pNormal is both input and output:
// it is set to straight up when only the downward probe finds ground, and left alone otherwise.
int32_t CGroundContact::ProbeCharacterGround(const SVector3& p_rPoint, float p_fHeight, int32_t p_nEntity,
                                             SVector3* p_pNormal)
{
    const SCollisionResult& r = g_CollisionResult;
    bool bContact = false;
    SVector3 vContact = p_rPoint;
    if (p_pNormal != nullptr)
    {
        const SVector3 vEnd = Sub(p_rPoint, Scale(*p_pNormal, p_fHeight + kCharacterNormalReach));
        ::CollideSegment(p_rPoint, vEnd, -1);
        // After CollideSegment the distance is a fraction of the segment, while after ProbeGround
        // it is a length. With height 10 the segment is 12.2 long for a unit normal, so 0.5 puts
        // the contact 6.1 from the point.
        if (GroundFound() && r.m_fDistance < 1.0f)
        {
            vContact = Add(p_rPoint, Scale(Sub(vEnd, p_rPoint), r.m_fDistance));
            bContact = true;
        }
    }
    if (!bContact)
    {
        ::ProbeGround(p_rPoint, -1);
        if (!GroundFound() || r.m_fDistance - p_fHeight >= kCharacterGroundMargin)
        {
            if (m_nState != e_GroundHeld)
                Reset();
            Press(-1, p_nEntity, true);
            return 0;
        }
        vContact = {p_rPoint.x, p_rPoint.y - r.m_fDistance, p_rPoint.z};
        if (p_pNormal != nullptr)
            *p_pNormal = {0, 1, 0};
    }
    // Copied by value, since r refers to the shared result.
    const SVector3 vNormal = r.m_vNormal;
    if (r.m_nKind == e_CollisionInstance)
    {
        const int32_t nPart = r.m_nInstancePart;
        CVantorInstance* pInstance = HitInstance();
        // When a game instance is registered under the same id, the contact is attached to that
        // one instead of the instance that was hit.
        if (pInstance != nullptr)
            if (CSarvelInstanceGame* pGame = GetSarvelInstanceGame(pInstance->m_nId))
                pInstance = pGame;
        int32_t nObject = -1;
        const uint32_t nKind = pInstance != nullptr ? pInstance->GetKind() : 0;
        // An instance of another kind, or none, still counts as ground, but the contact is left as
        // it was and the pressed object is released.
        if (nKind == e_VantorKindRenderInstance || nKind == e_VantorKindGameObject)
        {
            if (m_nState != e_GroundHeld)
            {
                Attach(pInstance, nPart, vContact, vNormal);
                m_nState = e_GroundAttached;
            }
            if (nKind == e_VantorKindRenderInstance)
                nObject = EngineInstanceObject(static_cast<CSarvelInstance*>(pInstance), nPart);
        }
        Press(nObject, p_nEntity, true);
        return 1;
    }
    // Level geometry keeps its point and normal without an instance, so GetGroundMotion gives zero
    // while GetGroundFrame still works.
    if (m_nState != e_GroundHeld)
    {
        Attach(nullptr, -1, vContact, vNormal);
        m_nState = e_GroundLevel;
    }
    Press(-1, p_nEntity, true);
    return 1;
}

// Sweeps.

int32_t CollisionStepCount(float p_fLength, float p_fStepLength)
{
    // Written as a negated test so that a NaN step length also ends up as a single step.
    if (!(p_fStepLength > 0.0f) || !std::isfinite(p_fLength))
        return 1;
    // Adding 1 keeps each step shorter than the limit: length 10 with step 4 gives 3 steps, and so
    // does length 8. A zero length gives 1, so callers can divide by the count.
    const float n = std::floor(p_fLength / p_fStepLength) + 1.0f;
    // INT32_MAX rounds up to 2^31 as a float, a value that would not fit the cast; hence the test
    // with >=.
    return n >= float(INT32_MAX) ? INT32_MAX : int32_t(n);
}

namespace
{

enum EMoveDirection
{
    e_MoveFlat,
    e_MoveUp,
    e_MoveDown
};

// Works on the body's centre C, h above the foot. Each step advances C, pushes it out of walls,
// settles it on the ground and then lowers it under a ceiling; this order lets the ground test see
// the pushed position and the ceiling test see the settled height. The outcome is in p_rOut, and
// the return value is 0 on every path.
int32_t Move(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius, float p_fHeight,
             float p_fStepUp, float p_fStepLength, const SMatrix34* p_pTransform, float p_fSlopeLimit, bool p_bNoSlope)
{
    ++g_nCollisionQuery;
    const SCollisionResult& r = g_CollisionResult;
    const float h = p_fHeight * 0.5f;
    SVector3 C = {p_rFrom.x, p_rFrom.y + h, p_rFrom.z};
    const float fRise = p_rTo.y - p_rFrom.y;
    // Height changes within 0.1 count as flat, and only flat moves can follow the ground.
    const EMoveDirection eDirection = fRise > 0.1f ? e_MoveUp : fRise < -0.1f ? e_MoveDown : e_MoveFlat;
    const SVector3 vMove = Sub(p_rTo, p_rFrom);
    const int32_t n = CollisionStepCount(std::sqrt(vMove.x * vMove.x + vMove.y * vMove.y + vMove.z * vMove.z),
                                         p_fStepLength);
    const SVector3 vStep = Scale(vMove, 1.0f / float(n));
    p_rOut = p_rFrom;
    // k shortens the lower reach of the sweep, so low obstacles do not push the body. With the
    // foot less than 1 above ground it becomes the step height plus 2: h = 90 and step 30 give k =
    // 32 and fBelow = 58.
    float k = eDirection == e_MoveDown && !p_bNoSlope ? 15.0f : 2.0f;
    bool bGrounded = false;
    ::ProbeGround(C, -1);
    if (GroundFound() && (C.y - h) - r.m_fGroundHeight < 1.0f)
    {
        k = p_fStepUp + 2.0f;
        bGrounded = eDirection == e_MoveFlat;
    }
    // -2 selects the default. The limit is compared with the normal's y, so 0.7 accepts slopes up
    // to about 45 degrees.
    const float fSlope = p_fSlopeLimit == -2.0f ? kDefaultSlopeLimit : p_fSlopeLimit;
    const float fBelow = std::max(h - k, 0.0f);
    // With a transform, the ceiling test runs only while the vertical axis stays nearly upright,
    // within about 8 degrees for a pure rotation.
    const bool bCeiling = p_pTransform == nullptr || p_pTransform->m_af[1][1] > 0.99f;
    for (int32_t nStep = 0; nStep < n; ++nStep)
    {
        const SVector3 vPrevious = C;
        C = Add(C, vStep);
        for (int32_t i = 0; i < kPushIterations; ++i)
        {
            SVector3 vPush;
            if (p_pTransform != nullptr)
            {
                // The level turned about C: translation C - M C; the push comes back through M's inverse.
                SMatrix34 M = *p_pTransform;
                for (int row = 0; row < 3; ++row)
                    M.m_af[row][3] = (&C.x)[row] - (M.m_af[row][0] * C.x + M.m_af[row][1] * C.y + M.m_af[row][2] * C.z);
                CollideSweptSphere(C, p_fRadius, h, fBelow, false, &M);
                if (r.m_nKind == e_CollisionNone)
                    break;
                SMatrix34 Inverse;
                InvertMatrix34(&Inverse, &M);
                const SVector3& p = r.m_vPushOut;
                // A push is a direction, so the inverse's translation is left out.
                vPush = {Inverse.m_af[0][0] * p.x + Inverse.m_af[0][1] * p.y + Inverse.m_af[0][2] * p.z,
                         Inverse.m_af[1][0] * p.x + Inverse.m_af[1][1] * p.y + Inverse.m_af[1][2] * p.z,
                         Inverse.m_af[2][0] * p.x + Inverse.m_af[2][1] * p.y + Inverse.m_af[2][2] * p.z};
                // For a rotation this root is the sine of the tilt. Upright gives no vertical
                // push; at 30 degrees a push of 10 raises C by 0.9 * 10 * 0.5 = 4.5.
                const float a = p_pTransform->m_af[1][2], b = p_pTransform->m_af[1][0];
                C.y += kPushFactor * vPush.y * std::sqrt(a * a + b * b);
            }
            else
            {
                CollideSweptSphere(C, p_fRadius, h, fBelow, false, nullptr);
                if (r.m_nKind == e_CollisionNone)
                    break;
                vPush = r.m_vPushOut;
            }
            // Without a transform only the horizontal push is used; the height is left to the
            // ground and ceiling tests below.
            C.x += kPushFactor * vPush.x;
            C.z += kPushFactor * vPush.z;
            if (vPush.x * vPush.x + vPush.z * vPush.z <= kPushStop2)
                break;
        }
        ::ProbeGround(C, -1);
        // Where no ground is found the height is kept: nothing to stand on, nothing to follow.
        const bool bFound = GroundFound();
        const float fFoot = C.y - h;
        const float g = bFound ? r.m_fGroundHeight : fFoot;
        const float fNormalY = r.m_vNormal.y;
        // Moving down, the foot is lifted out of the ground but not pulled onto it: with ground at
        // 10, a foot at 9 goes to 10 and one at 12 stays. A flat move that began grounded snaps up
        // or down to ground less than p_fStepUp below the foot, if the slope is accepted. An
        // upward move keeps its height.
        if (eDirection == e_MoveDown)
        {
            if (bFound && g > fFoot)
                C.y = g + h;
        }
        else if (bFound && bGrounded && fFoot - g < p_fStepUp && (p_bNoSlope || fNormalY > fSlope))
            C.y = g + h;
        // A step that falls by h or more skips the ceiling test.
        if (bCeiling && vStep.y + h > 0.0f)
        {
            const SVector3 vTop = {C.x, C.y + h + kCeilingMargin, C.z};
            ::CollideSegment(vPrevious, vTop, -1);
            if (GroundFound() && r.m_fDistance < 1.0f)
            {
                // A hit almost at the start says nothing useful about the height of the ceiling,
                // so the test is repeated from just above the ground.
                if (r.m_fDistance > 0.001f)
                {
                    const float fHit = vPrevious.y + r.m_fDistance * (vTop.y - vPrevious.y);
                    // Places the top, margin included, at the hit, but not so low that the foot
                    // sinks below g. With h = 90 and g = 0, a hit at 195 gives 94, while one at
                    // 185 would give 84 and is held at 90.
                    C.y = std::max(fHit - (h + kCeilingMargin), g + h);
                }
                else
                {
                    const SVector3 vLow = {C.x, g + 0.1f, C.z};
                    ::CollideSegment(vLow, vTop, -1);
                    if (GroundFound() && r.m_fDistance < 1.0f)
                    {
                        const float fHit = vLow.y + r.m_fDistance * (vTop.y - vLow.y);
                        // Here the top goes right to the hit, without the margin.
                        C.y = std::max(fHit - h, g + h);
                    }
                }
            }
        }
        p_rOut = {C.x, C.y - h, C.z};
    }
    return 0;
}

} // namespace

int32_t MoveCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                      float p_fHeight, float p_fStepUp, float p_fStepLength, float, const SMatrix34* p_pTransform,
                      float p_fSlopeLimit)
{
    // The unnamed float parameter is ignored, here and in MoveCharacterNoSlope.
    return Move(p_rOut, p_rFrom, p_rTo, p_fRadius, p_fHeight, p_fStepUp, p_fStepLength, p_pTransform, p_fSlopeLimit,
                false);
}

int32_t MoveCharacterNoSlope(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                             float p_fHeight, float p_fStepUp, float p_fStepLength, float,
                             const SMatrix34* p_pTransform)
{
    // With the last argument true, grounded flat moves follow the ground whatever its slope, so
    // the -2 limit has no effect; moves down from the air use the smaller clearance of 2.
    return Move(p_rOut, p_rFrom, p_rTo, p_fRadius, p_fHeight, p_fStepUp, p_fStepLength, p_pTransform, -2.0f, true);
}

// Steps a sphere along the path, pushes it out of obstacles and keeps it above the ground. Returns
// true if a step met an obstacle; ground that merely lifts the sphere does not count.
bool SlideSphereAlongGround(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                            float p_fLift, float p_fStepLength, bool p_bVerticalPush)
{
    ++g_nCollisionQuery;
    const SCollisionResult& r = g_CollisionResult;
    // Height of the centre above the reported position: radius 20 and lift 5 give 26, so over
    // ground at 100 the centre is held at 126 or higher and p_rOut.y at 100 or higher.
    const float fRide = p_fRadius + p_fLift + 1.0f;
    SVector3 C = {p_rFrom.x, p_rFrom.y + fRide, p_rFrom.z};
    const SVector3 vMove = Sub(p_rTo, p_rFrom);
    const int32_t n = CollisionStepCount(std::sqrt(vMove.x * vMove.x + vMove.y * vMove.y + vMove.z * vMove.z),
                                         p_fStepLength);
    p_rOut = p_rFrom;
    if (n < 1)
        return false;
    const SVector3 vStep = Scale(vMove, 1.0f / float(n));
    bool bPushed = false;
    for (int32_t i = 0; i < n; ++i)
    {
        C = Add(C, vStep);
        // Unlike Move, this applies the whole push, once per step.
        CollideSphere(C, p_fRadius, false, -1);
        if (r.m_nKind != e_CollisionNone)
        {
            C.x += r.m_vPushOut.x;
            C.z += r.m_vPushOut.z;
            if (p_bVerticalPush)
                C.y += r.m_vPushOut.y;
            bPushed = true;
        }
        ::ProbeGround(C, -1);
        // Only raises the sphere; one that is higher than the ride height is not drawn down to the
        // ground.
        if (GroundFound() && C.y - r.m_fGroundHeight < fRide)
            C.y = r.m_fGroundHeight + fRide;
        p_rOut = {C.x, C.y - fRide, C.z};
    }
    return bPushed;
}
