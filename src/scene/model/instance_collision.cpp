// Collision of polygonal instances through their model's collision nodes:
// convex pieces that follow the pose, each tested in its own space (segment,
// ray, ground probe) or in world space (cylinder, sphere, contacts).
#include <cmath>
#include <cstring>

#include "platform/game_clock.h"
#include "scene/model/instance_polygonal.h"
#include "scene/model/level_model_store.h"
#include "scene/world/collision.h"
#include "scene/world/sphere_face.h"
#include "scene/world/vantor_world.h"

namespace
{
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
SVector3 Apply(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z + M.m_af[0][3],
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z + M.m_af[1][3],
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z + M.m_af[2][3]};
}
// Leaves out the translation column, as a direction needs. The scale in M stays in the result, so
// normals made with it go through Normalised.
SVector3 Rotate(const SMatrix34& M, const SVector3& v)
{
    return {M.m_af[0][0] * v.x + M.m_af[0][1] * v.y + M.m_af[0][2] * v.z,
            M.m_af[1][0] * v.x + M.m_af[1][1] * v.y + M.m_af[1][2] * v.z,
            M.m_af[2][0] * v.x + M.m_af[2][1] * v.y + M.m_af[2][2] * v.z};
}
SVector3 Normalised(const SVector3& v)
{
    // A zero vector comes back unchanged instead of being divided by zero.
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
SVector3 Translation(const SMatrix34& M) { return {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]}; }

// Keeps the largest push per axis in P and the most negative in N, so pushes from several faces do
// not add up: 0.2 and 0.5 along x give 0.5, not 0.7.
void Widen(SVector3& P, SVector3& N, const SVector3& p, const SVector3& n)
{
    P = {std::fmax(P.x, p.x), std::fmax(P.y, p.y), std::fmax(P.z, p.z)};
    N = {std::fmin(N.x, n.x), std::fmin(N.y, n.y), std::fmin(N.z, n.z)};
}
} // namespace

// The inverse of a node matrix that carries the instance's scale: with equal
// scales the transposed rotation over the squared scale, else the general
// 3x3 inverse; then the translation.
bool InvertScaledNodeMatrix(const SMatrix34& M, bool p_bEqualScales, SMatrix34* p_pOut)
{
    float I[3][3];
    if (p_bEqualScales)
    {
        // The squared length of the first column is the squared scale. As M is scale times
        // rotation, its transpose over that square is the inverse: with scale 2 an entry of 2
        // becomes 2 / 4 = 0.5.
        const float s2 = M.m_af[0][0] * M.m_af[0][0] + M.m_af[1][0] * M.m_af[1][0] + M.m_af[2][0] * M.m_af[2][0];
        // Written as a negated comparison so that a NaN fails too, not just a zero scale.
        if (!(s2 > 0.0f))
            return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                I[i][j] = M.m_af[j][i] / s2;
    }
    else
    {
        const float(*a)[4] = M.m_af;
        const float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                          a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        // A determinant this close to zero means a flattened node with no usable inverse; the
        // output is then left unwritten.
        if (!(std::fabs(det) > 1e-20f))
            return false;
        const float k = 1.0f / det;
        I[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * k;
        I[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
        I[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
        I[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * k;
        I[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
        I[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
        I[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * k;
        I[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
        I[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
    }
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            p_pOut->m_af[i][j] = I[i][j];
        // The inverse translation is minus the inverted 3x3 part times the old translation, so the
        // node's world origin maps back to zero.
        p_pOut->m_af[i][3] = -(I[i][0] * M.m_af[0][3] + I[i][1] * M.m_af[1][3] + I[i][2] * M.m_af[2][3]);
    }
    return true;
}

namespace
{
// What every operation needs of one instance and one query.
struct SNodeQuery
{
    CInstance_Polygonal* m_pInstance;
    const SLevelModel* m_pModel;
    // Chooses the short matrix inverse, and decides whether the bounding sphere may be used for
    // early rejection.
    bool m_bEqualScales;
    float m_fScale; // uniform scale, or the largest absolute one
};

// Steps 1 to 3 common to the six operations; false when the instance is left out.
bool BeginNodeQuery(CInstance_Polygonal& p_rInstance, uint32_t p_nQueryId, SNodeQuery* p_pOut)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld || p_rInstance.m_nPlacementCell < 0 || !p_rInstance.m_pModel)
        return false;
    // An instance answers once per value of the visit counter; a second call with the same value
    // is turned away here.
    if (p_rInstance.m_nVisitStamp == pWorld->m_nInstanceVisitCounter || (p_rInstance.m_nFlags & kVantorFlagNoCollision))
        return false;
    if (p_rInstance.m_pModel->m_anCollisionNodes.empty())
        return false;
    // The node matrices read by the callers must belong to the current frame, so a stale pose is
    // evaluated first. Without a game clock it is evaluated on each call that gets this far.
    if (!g_pGameClock || p_rInstance.m_nPoseFrame != g_pGameClock->m_nFrameCount)
        p_rInstance.UpdateVisual(kVisualEvaluatePose);
    // The upper half of the query id is a mask that must share a bit with the upper half of the
    // collision word; the lower half carries the instance number. Id 0x00030007 means mask 3,
    // instance 7.
    if (((p_nQueryId >> 16) & (p_rInstance.m_nCollisionWord >> 16)) == 0)
        return false;
    // Stamped only after all tests have passed, so an instance refused by the mask can still
    // answer another query under the same counter value.
    p_rInstance.m_nVisitStamp = pWorld->m_nInstanceVisitCounter;
    const float* s = p_rInstance.m_afScale;
    p_pOut->m_pInstance = &p_rInstance;
    p_pOut->m_pModel = p_rInstance.m_pModel.get();
    p_pOut->m_bEqualScales = s[0] == s[1] && s[1] == s[2];
    // With unequal scales the largest one is used, so a scaled bounding radius may come out too
    // big but is not cut short along the longest axis.
    p_pOut->m_fScale = p_pOut->m_bEqualScales
                           ? std::fabs(s[0])
                           : std::fmax(std::fabs(s[0]), std::fmax(std::fabs(s[1]), std::fabs(s[2])));
    return true;
}

bool NodeTakesPart(const CInstance_Polygonal& p_rInstance, const SLevelModelNode& n)
{
    return (n.m_anAccumulated[0] & p_rInstance.m_nNodeMask) != 0 || p_rInstance.m_bAllNodesCollide;
}

const SVector3& FaceVertex(const SLevelModel& m, const SLevelModelFace& f, int32_t i)
{
    // Positions are reached through the index list; i must stay below the face's vertex count, as
    // nothing is checked here.
    return m.m_avPositions[m.m_anFaceIndices[size_t(f.m_nFirstIndex + i)]];
}

float PlaneValue(const SLevelModelFace& f, const SVector3& p)
{
    return f.m_afPlane[0] * p.x + f.m_afPlane[1] * p.y + f.m_afPlane[2] * p.z + f.m_afPlane[3];
}

// Whether the line through s with direction D passes inside the face (strictly).
bool LinePassesInside(const SLevelModel& m, const SLevelModelFace& f, const SVector3& s, const SVector3& D)
{
    const int32_t n = f.m_nVertexCount;
    if (n < 3)
        return false;
    // For each edge the triple product (a x b) . D must be positive, so the line passes every edge
    // on the same side and the winding matters. From s (0,0,1) with D (0,0,-1), the edge (0,1,0)
    // to (1,0,0) gives +1 and passes; the reversed edge gives -1 and fails. A line through an edge
    // gives 0 and misses.
    for (int32_t i = 0; i < n; ++i)
    {
        const SVector3 a = Sub(FaceVertex(m, f, i), s);
        const SVector3 b = Sub(FaceVertex(m, f, (i + 1) % n), s);
        if (!(Dot(Cross(a, b), D) > 0.0f))
            return false;
    }
    return true;
}

// Writes an instance hit with the face's world normal and plane constant.
void WriteHit(const SNodeQuery& q, uint32_t p_nQueryId, int32_t p_nPart, const SMatrix34& M, const SLevelModelFace& f,
              float p_fDistance)
{
    // Overwrites the global result without comparing distances, so callers decide beforehand
    // whether the hit is nearer. m_nFace is not set here; NodeSegment fills it in after the call.
    SCollisionResult& r = g_CollisionResult;
    r.m_nKind = e_CollisionInstance;
    r.m_fDistance = p_fDistance;
    r.m_nInstance = int32_t(p_nQueryId & 0xFFFFu);
    r.m_nInstancePart = p_nPart;
    const SVector3 vN = Normalised(Rotate(M, {f.m_afPlane[0], f.m_afPlane[1], f.m_afPlane[2]}));
    r.m_vNormal = vN;
    // The constant comes from a transformed vertex, not from the node-space plane, so it fits the
    // normalised world normal: n . x + d is 0 on the face.
    r.m_fPlaneD = -Dot(vN, Apply(M, FaceVertex(*q.m_pModel, f, 0)));
}

// The line start + t D against a sphere: the two parameters, false when it misses.
bool LineSphere(const SVector3& s, const SVector3& D, const SVector3& c, float r, float* p_pT0, float* p_pT1)
{
    const SVector3 o = Sub(s, c);
    // Coefficients of a t^2 + b t + cc = 0 for the points at distance r from c. From the origin
    // with D (10,0,0), c (5,0,0) and r 1 they are 100, -100 and 24, which gives t 0.4 and 0.6.
    const float a = Dot(D, D), b = 2.0f * Dot(o, D), cc = Dot(o, o) - r * r;
    // A direction of zero length leaves a single point: it hits with both parameters 0 when it
    // lies in the sphere, and nothing is divided by zero.
    if (!(a > 0.0f))
        return cc <= 0.0f && ((*p_pT0 = 0.0f), (*p_pT1 = 0.0f), true);
    const float disc = b * b - 4.0f * a * cc;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    *p_pT0 = (-b - root) / (2.0f * a);
    *p_pT1 = (-b + root) / (2.0f * a);
    return true;
}

// Notes the node in the hit ring the first time it touches in this query.
void RecordHitRing(uint32_t p_nInstance, int32_t p_nNode)
{
    CVantorInstancePolygonalManager* s = g_pLevelModelStore;
    if (!s)
        return;
    // Without this check a node touched again in the same query would fill further slots and push
    // older hits out of the ring.
    if (!s->m_HitRing.Holds(int32_t(p_nInstance), p_nNode))
        s->m_HitRing.Record(int32_t(p_nInstance), p_nNode);
}

// A segment is limited to t from 0 to 1 along its delta; a ray is limited by the distance already
// held in g_CollisionResult.
enum class ESegmentMode
{
    e_Segment,
    e_Ray,
};

// Each node goes through a cheap sphere test, then the line is carried into node space and tested
// against the faces there. Hits go to g_CollisionResult, which also holds the best distance so
// far, so successive calls for several instances narrow down to the nearest.
void NodeSegment(CInstance_Polygonal& p_rInstance, const SVector3& p_rStart, const SVector3& p_rDelta,
                 uint32_t p_nQueryId, ESegmentMode p_eMode)
{
    SNodeQuery q;
    if (!BeginNodeQuery(p_rInstance, p_nQueryId, &q))
        return;
    const SLevelModel& m = *q.m_pModel;
    const SVector3 vEnd = {p_rStart.x + p_rDelta.x, p_rStart.y + p_rDelta.y, p_rStart.z + p_rDelta.z};
    for (size_t k = 0; k < m.m_anCollisionNodes.size(); ++k)
    {
        const int32_t nRecord = m.m_anCollisionNodes[k];
        const SLevelModelNode& n = m.m_aNodes[size_t(nRecord)];
        if (!NodeTakesPart(p_rInstance, n) || (n.m_nFlags & kCollisionNodeReportOnly))
            continue;
        // Matrix numbers run one above the node record numbers, hence the + 1 here and in the
        // other operations.
        const SMatrix34* pM = p_rInstance.GetNodeMatrix(nRecord + 1);
        if (!pM)
            continue;
        // Under unequal scales the bounding sphere is no longer a sphere, so such nodes go
        // straight to the face test.
        if (q.m_bEqualScales)
        {
            float t0, t1;
            if (!LineSphere(p_rStart, p_rDelta, Translation(*pM), n.m_fRadius * q.m_fScale, &t0, &t1))
                continue;
            // Rejected only when both crossings lie before the start or both after the end. A
            // segment wholly inside the sphere, say t0 = -1 and t1 = 2, has to go on to the faces.
            if (p_eMode == ESegmentMode::e_Segment && ((t0 < 0.0f && t1 < 0.0f) || (t0 > 1.0f && t1 > 1.0f)))
                continue;
        }
        SMatrix34 I;
        if (!InvertScaledNodeMatrix(*pM, q.m_bEqualScales, &I))
            continue;
        // An affine map keeps the parameter along a line, so a t found in node space is valid in
        // world space and can be compared between nodes of different scale.
        const SVector3 s = Apply(I, p_rStart);
        const SVector3 e = Apply(I, vEnd);
        const SVector3 D = Sub(e, s);
        // Counts the faces that have the start behind them. If it reaches the face count, the
        // start is inside the convex piece; -1 marks that a face was crossed.
        int32_t nBehind = 0;
        for (int32_t f = 0; f < n.m_nFaceCount; ++f)
        {
            const SLevelModelFace& face = m.m_aFaces[size_t(n.m_nFirstFace + f)];
            const float ps = PlaneValue(face, s);
            if (ps < 0.0f)
            {
                ++nBehind;
                continue;
            }
            // Start and end both in front of the plane: the segment cannot reach this face.
            if (p_eMode == ESegmentMode::e_Segment && PlaneValue(face, e) > 0.0f)
                continue;
            if (!LinePassesInside(m, face, s, D))
                continue;
            const float nd = face.m_afPlane[0] * D.x + face.m_afPlane[1] * D.y + face.m_afPlane[2] * D.z;
            if (nd != 0.0f)
            {
                // The plane value falls from ps at the start by -nd over the whole delta: ps = 2
                // and nd = -8 give t = 2 / 8 = 0.25. The test above keeps a parallel line from
                // dividing by zero.
                const float t = -ps / nd;
                const SCollisionResult& r = g_CollisionResult;
                // In segment mode an empty or left-world result is replaced whatever distance it
                // holds. In ray mode only the distance counts, so it must hold the ray's limit
                // before the first call.
                const bool bTake = p_eMode == ESegmentMode::e_Segment
                                       ? (r.m_nKind == e_CollisionNone || r.m_nKind == e_CollisionLeftWorld ||
                                          t < r.m_fDistance)
                                       : t < r.m_fDistance;
                if (bTake)
                {
                    WriteHit(q, p_nQueryId, int32_t(k), *pM, face, t);
                    g_CollisionResult.m_nFace = f;
                }
            }
            // A line enters a convex piece through one face, so the rest can be skipped. The -1
            // also keeps the inside case below from firing.
            nBehind = -1; // the node's remaining faces are not tested
            break;
        }
        // The start lies inside the piece, which counts as a hit at distance 0 and replaces any
        // earlier one. The face count test matters because an empty node would otherwise match
        // with 0 == 0. No face was crossed, so the normal and plane constant are not written.
        if (p_eMode == ESegmentMode::e_Segment && n.m_nFaceCount > 0 && nBehind == n.m_nFaceCount)
        {
            SCollisionResult& r = g_CollisionResult;
            r.m_nKind = e_CollisionInstance;
            r.m_fDistance = 0.0f;
            r.m_nInstance = int32_t(p_nQueryId & 0xFFFFu);
            r.m_nInstancePart = int32_t(k);
            r.m_nFace = 0;
        }
    }
}

// The world polygon of a face (node matrix, then the transform).
int32_t WorldFace(const SLevelModel& m, const SLevelModelFace& f, const SMatrix34& M, const SMatrix34* T,
                  SVector3* p_avOut)
{
    // Cut to the size of the callers' vertex buffers; the returned count is the one to use
    // afterwards, not the face's own.
    const int32_t n = f.m_nVertexCount < kMaxCollisionFaceVertices ? f.m_nVertexCount : kMaxCollisionFaceVertices;
    for (int32_t i = 0; i < n; ++i)
    {
        p_avOut[i] = Apply(M, FaceVertex(m, f, i));
        if (T)
            p_avOut[i] = Apply(*T, p_avOut[i]);
    }
    return n;
}

void WorldPlane(const SLevelModel& m, const SLevelModelFace& f, const SMatrix34& M, float p_afOut[4])
{
    const SVector3 vN = Normalised(Rotate(M, {f.m_afPlane[0], f.m_afPlane[1], f.m_afPlane[2]}));
    p_afOut[0] = vN.x;
    p_afOut[1] = vN.y;
    p_afOut[2] = vN.z;
    p_afOut[3] = -Dot(vN, Apply(M, FaceVertex(m, f, 0)));
}

float WorldPlaneValue(const float pl[4], const SVector3& p) { return pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3]; }

// The cylinder and sphere operations: per node, the face test runs on the
// world polygons; pushes are merged into the caller's vectors.
template <class Reject, class FaceTest>
bool NodePush(CInstance_Polygonal& p_rInstance, const SVector3& p, uint32_t p_nQueryId, const SMatrix34* T,
              SVector3& P, SVector3& N, Reject p_fnReject, FaceTest p_fnFace)
{
    SNodeQuery q;
    if (!BeginNodeQuery(p_rInstance, p_nQueryId, &q))
        return false;
    const SLevelModel& m = *q.m_pModel;
    // Becomes true with the first real push. Until then P and N are not touched, so on false the
    // caller's vectors are as they were.
    bool bPushed = false;
    SVector3 av[kMaxCollisionFaceVertices];
    for (size_t k = 0; k < m.m_anCollisionNodes.size(); ++k)
    {
        const int32_t nRecord = m.m_anCollisionNodes[k];
        const SLevelModelNode& n = m.m_aNodes[size_t(nRecord)];
        if (!NodeTakesPart(p_rInstance, n))
            continue;
        const SMatrix34* pM = p_rInstance.GetNodeMatrix(nRecord + 1);
        if (!pM)
            continue;
        SVector3 c = Translation(*pM);
        if (T)
            c = Apply(*T, c);
        // The functor returns true to skip the node. It gets the sphere centre after T has been
        // applied, and the radius already scaled.
        if (p_fnReject(q, c, n.m_fRadius * q.m_fScale))
            continue;
        bool bTouched = false;
        int32_t nBehind = 0;
        for (int32_t f = 0; f < n.m_nFaceCount; ++f)
        {
            const SLevelModelFace& face = m.m_aFaces[size_t(n.m_nFirstFace + f)];
            float pl[4];
            WorldPlane(m, face, *pM, pl);
            // Points up to 0.001 in front of the plane still count as behind, so a point resting
            // on a face is not tested against it: 0.0005 is behind, 0.002 goes on to the face
            // test.
            if (WorldPlaneValue(pl, p) <= 0.001f)
            {
                ++nBehind;
                continue;
            }
            const int32_t nv = WorldFace(m, face, *pM, T, av);
            SVector3 vPos = {0, 0, 0}, vNeg = {0, 0, 0};
            if (!p_fnFace(nv, av, pl, vPos, vNeg))
                continue;
            bTouched = true;
            // Report-only nodes are noted as touched below but add no push.
            if (!(n.m_nFlags & kCollisionNodeReportOnly))
            {
                // The first push replaces whatever P and N held on entry; only later faces of this
                // instance are merged with it.
                if (!bPushed)
                {
                    P = vPos;
                    N = vNeg;
                }
                else
                    Widen(P, N, vPos, vNeg);
                bPushed = true;
            }
        }
        // A point behind all faces is inside the node. No face test ran in that case, so the node
        // is reported without a push.
        if (bTouched || (n.m_nFaceCount > 0 && nBehind == n.m_nFaceCount))
        {
            // The ring and the result both take k, the position in m_anCollisionNodes, not the
            // node record number. WorldToNodeSpace and NodeSpaceToWorld expect the same index.
            RecordHitRing(p_nQueryId & 0xFFFFu, int32_t(k));
            SCollisionResult& r = g_CollisionResult;
            // No distance is compared here, so the last touched node is the one left in the
            // result; the others can be read from the hit ring.
            r.m_nKind = e_CollisionInstance;
            r.m_nInstance = int32_t(p_nQueryId & 0xFFFFu);
            r.m_nInstancePart = int32_t(k);
        }
    }
    // False does not mean untouched: a report-only contact or a point inside a node shows only in
    // the ring and the result.
    return bPushed;
}
} // namespace

void CInstance_Polygonal::CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, uint32_t p_nQueryId)
{
    // The delta spans the whole segment, so the reported distance is a fraction: a hit 4 units
    // along a 10 unit segment gives 0.4.
    NodeSegment(*this, p_rStart, Sub(p_rEnd, p_rStart), p_nQueryId, ESegmentMode::e_Segment);
}

void CInstance_Polygonal::CollideRay(const SVector3& p_rStart, const SVector3& p_rDelta, uint32_t p_nQueryId)
{
    // The distance counts in lengths of p_rDelta, so it is in world units only for a delta of
    // length 1.
    NodeSegment(*this, p_rStart, p_rDelta, p_nQueryId, ESegmentMode::e_Ray);
}

void CInstance_Polygonal::ProbeGround(const SVector3& p_rPoint, uint32_t p_nQueryId)
{
    SNodeQuery q;
    if (!BeginNodeQuery(*this, p_nQueryId, &q))
        return;
    const SLevelModel& m = *q.m_pModel;
    for (size_t k = 0; k < m.m_anCollisionNodes.size(); ++k)
    {
        const int32_t nRecord = m.m_anCollisionNodes[k];
        const SLevelModelNode& n = m.m_aNodes[size_t(nRecord)];
        if (!NodeTakesPart(*this, n) || (n.m_nFlags & kCollisionNodeReportOnly))
            continue;
        const SMatrix34* pM = GetNodeMatrix(nRecord + 1);
        if (!pM)
            continue;
        if (q.m_bEqualScales)
        {
            const SVector3 c = Translation(*pM);
            const float R = n.m_fRadius * q.m_fScale;
            const float dx = c.x - p_rPoint.x, dz = c.z - p_rPoint.z;
            // Skips nodes whose sphere the vertical line misses, and those whose sphere lies
            // wholly above the point, as the probe only looks down.
            if (dx * dx + dz * dz > R * R || c.y - p_rPoint.y > R)
                continue;
        }
        SMatrix34 I;
        if (!InvertScaledNodeMatrix(*pM, q.m_bEqualScales, &I))
            continue;
        const SVector3 s = Apply(I, p_rPoint);
        // Deliberately not normalised: the inverse scale in D cancels the one in s, so t is the
        // world height. With scale 2, a point 3 above a face is 1.5 above it in node space and D
        // has length 0.5, giving t = 3.
        const SVector3 D = Rotate(I, {0.0f, -1.0f, 0.0f});
        for (int32_t f = 0; f < n.m_nFaceCount; ++f)
        {
            const SLevelModelFace& face = m.m_aFaces[size_t(n.m_nFirstFace + f)];
            const float ps = PlaneValue(face, s);
            if (ps < 0.0f || !LinePassesInside(m, face, s, D))
                continue;
            const float nd = face.m_afPlane[0] * D.x + face.m_afPlane[1] * D.y + face.m_afPlane[2] * D.z;
            if (std::fabs(nd) > 0.00001f)
            {
                const float t = -ps / nd;
                // Only a nearer ground replaces the result, so m_fDistance must hold the greatest
                // depth of interest before the first probe.
                if (t < g_CollisionResult.m_fDistance)
                    WriteHit(q, p_nQueryId, int32_t(k), *pM, face, t);
            }
            break;
        }
    }
}

bool CInstance_Polygonal::CollideSweptSphere(const SVector3& p, float r, float hA, float hB, SVector3& P, SVector3& N,
                                             uint32_t p_nQueryId, const SMatrix34* T)
{
    // The body is an upright cylinder of radius r from hB below p to hA above it. The first
    // functor rejects by bounding sphere, the second tests one world face.
    return NodePush(
        *this, p, p_nQueryId, T, P, N,
        [&](const SNodeQuery&, const SVector3& c, float R) {
            const float dx = c.x - p.x, dz = c.z - p.z;
            if (dx * dx + dz * dz > (R + r) * (R + r))
                return true;
            const float h = c.y - p.y;
            // Above p the reach is hA, below it hB. With R = 1 and hA = 0.5, a node centre 1.6
            // higher is skipped and one 1.4 higher is kept.
            return h > 0.0f ? h > R + hA : -h > R + hB;
        },
        [&](int32_t nv, const SVector3* av, const float pl[4], SVector3& vPos, SVector3& vNeg) {
            const float fFoot = WorldPlaneValue(pl, {p.x, p.y - hB, p.z});
            const float fTop = WorldPlaneValue(pl, {p.x, p.y + hA, p.z});
            // The plane value changes linearly along the axis, so if both ends are at least r away
            // on the same side, every point between them is too. Ends on opposite sides go on to
            // the full test.
            if ((fFoot <= -r && fTop <= -r) || (fFoot >= r && fTop >= r))
                return false;
            return CylinderFaceTest(nv, av, pl, p, r, hA, hB, vPos, vNeg);
        });
}

bool CInstance_Polygonal::CollideSphere(const SVector3& p, float r, SVector3& P, SVector3& N, uint32_t p_nQueryId)
{
    return NodePush(
        *this, p, p_nQueryId, nullptr, P, N,
        [&](const SNodeQuery& q, const SVector3& c, float R) {
            // Returning false keeps the node: with unequal scales each node's faces are tested
            // without the sphere shortcut.
            if (!q.m_bEqualScales)
                return false;
            const SVector3 d = Sub(c, p);
            return Dot(d, d) > (R + r) * (R + r);
        },
        [&](int32_t nv, const SVector3* av, const float pl[4], SVector3& vPos, SVector3& vNeg) {
            return SphereFaceTest(nv, av, pl, p, r, false, true, vPos, vNeg);
        });
}

int32_t CInstance_Polygonal::GatherSphereContacts(const SVector3& p, float r, const SClipPlanes& p_rPlanes,
                                                  SClipPolygon* p_pOut, int32_t p_nCapacity, uint32_t p_nQueryId)
{
    // The result record and the hit ring are left as they are.
    const SCollisionResult Saved = g_CollisionResult;
    SNodeQuery q;
    // BeginNodeQuery stands last so that a call with no room for output does not stamp the
    // instance as visited.
    if (p_nCapacity <= 0 || !p_pOut || !BeginNodeQuery(*this, p_nQueryId, &q))
        return 0;
    const SLevelModel& m = *q.m_pModel;
    int32_t nCount = 0;
    SVector3 av[kMaxCollisionFaceVertices];
    // Both loops stop at the capacity, which keeps p_pOut[nCount] inside the caller's array;
    // further contacts are dropped.
    for (size_t k = 0; k < m.m_anCollisionNodes.size() && nCount < p_nCapacity; ++k)
    {
        const int32_t nRecord = m.m_anCollisionNodes[k];
        const SLevelModelNode& n = m.m_aNodes[size_t(nRecord)];
        if (!NodeTakesPart(*this, n) || (n.m_nFlags & kCollisionNodeReportOnly))
            continue;
        const SMatrix34* pM = GetNodeMatrix(nRecord + 1);
        if (!pM)
            continue;
        if (q.m_bEqualScales)
        {
            const SVector3 d = Sub(Translation(*pM), p);
            const float R = n.m_fRadius * q.m_fScale;
            if (Dot(d, d) > (R + r) * (R + r))
                continue;
        }
        for (int32_t f = 0; f < n.m_nFaceCount && nCount < p_nCapacity; ++f)
        {
            const SLevelModelFace& face = m.m_aFaces[size_t(n.m_nFirstFace + f)];
            float pl[4];
            WorldPlane(m, face, *pM, pl);
            const int32_t nv = WorldFace(m, face, *pM, nullptr, av);
            SVector3 vPos = {0, 0, 0}, vNeg = {0, 0, 0};
            // Only the yes or no is used here; the pushes in vPos and vNeg are discarded.
            if (!SphereFaceTest(nv, av, pl, p, r, false, true, vPos, vNeg))
                continue;
            SClipPolygon In;
            In.m_nCount = nv;
            for (int32_t i = 0; i < nv; ++i)
            {
                In.m_afVertices[i][0] = av[i].x;
                In.m_afVertices[i][1] = av[i].y;
                In.m_afVertices[i][2] = av[i].z;
                In.m_afVertices[i][3] = 0.0f;
            }
            In.m_anWords[0] = In.m_anWords[1] = In.m_anWords[2] = In.m_anWords[3] = 0;
            // Clipped straight into the next free slot. If nothing is left after clipping, nCount
            // stays and the next face reuses the slot, so the output has no gaps.
            SClipPolygon& rOut = p_pOut[nCount];
            ClipPolygon(p_rPlanes, In, rOut);
            if (rOut.m_nCount > 0)
            {
                rOut.m_anWords[0] = 3;
                // Words 1 and 2 let the receiver trace a contact back to its instance and to the
                // index of the collision node.
                rOut.m_anWords[1] = m_nId;
                rOut.m_anWords[2] = uint32_t(k);
                ++nCount;
            }
        }
    }
    g_CollisionResult = Saved;
    return nCount;
}

bool CInstance_Polygonal::WorldToNodeSpace(const SVector3& p_rWorld, SVector3* p_pOut, int32_t p_nNode) const
{
    // p_nNode is an index into m_anCollisionNodes, as reported in m_nInstancePart. The pose is not
    // evaluated here, so the result follows the node matrices as they stand.
    if (!m_pModel || p_nNode < 0 || size_t(p_nNode) >= m_pModel->m_anCollisionNodes.size())
        return false;
    const SMatrix34* pM = GetNodeMatrix(m_pModel->m_anCollisionNodes[size_t(p_nNode)] + 1);
    SMatrix34 I;
    // A node that cannot be inverted, such as one scaled to zero, gives false and leaves the
    // output alone.
    if (!pM || !InvertScaledNodeMatrix(*pM, m_afScale[0] == m_afScale[1] && m_afScale[1] == m_afScale[2], &I))
        return false;
    *p_pOut = Apply(I, p_rWorld);
    return true;
}

bool CInstance_Polygonal::NodeSpaceToWorld(const SVector3& p_rNode, SVector3* p_pOut, int32_t p_nNode) const
{
    // Same index rule as WorldToNodeSpace. No inverse is needed in this direction, so a flattened
    // node still gives a result.
    if (!m_pModel || p_nNode < 0 || size_t(p_nNode) >= m_pModel->m_anCollisionNodes.size())
        return false;
    const SMatrix34* pM = GetNodeMatrix(m_pModel->m_anCollisionNodes[size_t(p_nNode)] + 1);
    if (!pM)
        return false;
    *p_pOut = Apply(*pM, p_rNode);
    return true;
}
