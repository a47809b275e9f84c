/*
 * Answers collision queries against the world (straight down from a point, along a segment, and
 * for an upright cylinder or a sphere) and leaves the answer in the shared g_CollisionResult.
 * Point and segment queries look for a level face through the face tree, and walk from cell to
 * cell where the tree cannot decide; the volume queries spread from a start cell through its links
 * and add up push-outs. Instances come next: static ones of the gathered cells, the dynamic list,
 * then the always-tested list. An answer from the tree leaves its cell walk pending until the
 * cells are needed. Results, lists and visit stamps are shared, so a new query replaces the last
 * one's state.
 */
#include "scene/world/collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/world/world_report.h"
#include "scene/world/sphere_face.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

SCollisionResult g_CollisionResult = {};
// An alias of the field inside the result, not a second counter: resetting the result sets this to
// -1 as well.
int32_t& g_nCollisionQuery = g_CollisionResult.m_nQueryCounter;
// When false, the three instance phases skip the always-tested list; the list itself stays built.
bool g_bCollideAlwaysTested = true;

// These tallies count work on the always-tested list; static and dynamic instances do not change
// them. They only grow in this code, and this one rises once per query that goes through a
// non-empty list.
int32_t g_nNbSarvelInstanceCollisionLoopDone = 0;
int32_t g_nNbSarvelInstanceCollisionMeshProcessTest = 0;
int32_t g_nNbSarvelInstanceCollisionComputeCylindreInteraction = 0;
int32_t g_nNbSarvelInstanceCollisionComputeSphereInteraction = 0;
int32_t g_nNbSarvelInstanceCollisionSegTest = 0;
int32_t g_nNbSarvelInstanceCollisionGetHeight = 0;

namespace
{

// Centre and radius are kept as addresses, so a query reads their values of that moment. What they
// point to must outlive the list.
struct SAlwaysTested
{
    CVantorInstance* m_pInstance;
    const SVector3* m_pCentre;
    const float* m_pRadius;
};

// A query answered by the face tree leaves the cells it visited to be
// gathered when someone asks for them.
struct SPendingWalk
{
    enum : int32_t
    {
        e_None,
        e_Segment,
        e_Probe
    } m_nKind = e_None;
    SVector3 m_vStart = {0, 0, 0};
    SVector3 m_vEnd = {0, 0, 0};
    // An index outside the cell table, such as -1, makes the replay look the cell up from the
    // start point, as the first query did.
    int32_t m_nStartCell = -1;
    int32_t m_nStopCell = -1; // the hit cell; -1 to the end of the walk
};

struct SCollisionLists
{
    // Serves as the result of a query and, while GatherTouchedCells runs, as its queue of cells
    // still to expand.
    std::vector<int32_t> m_anGathered;
    SPendingWalk m_Pending;
    int32_t m_nGatheredCapacity = kCollisionGatheredCells;
    // Neither report flag is lowered again, so each message goes out once in the life of the
    // program and not once per query.
    bool m_bGatheredFullReported = false;
    bool m_bRenderHitsFullReported = false;
    // AddToDynamicCollisionList stops at kDynamicCollisionPerFrame, so that constant must not
    // exceed this array's size.
    CVantorInstance* m_apDynamic[kDynamicCollisionCapacity] = {};
    int32_t m_nDynamicCount = 0;
    std::vector<SAlwaysTested> m_aAlwaysTested;
};

SCollisionLists g_Lists;
// Declared early because AskInstances needs it, while its definition needs the walks further down.
void ResolveGatheredCells();

void ClearGathered()
{
    g_Lists.m_anGathered.clear();
    // Dropping the pending walk matters as much as emptying the list: otherwise a later request
    // for cells would replay an earlier query.
    g_Lists.m_Pending.m_nKind = SPendingWalk::e_None;
}

inline float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Axis(const SVector3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }
// The plane equation at p: zero on the plane, positive on the side its normal points to. It is a
// true distance when the normal has unit length.
inline float PlaneValue(const float* n, const SVector3& p) { return n[0] * p.x + n[1] * p.y + n[2] * p.z + n[3]; }

// A ground probe's answer: the face below the point, at that distance down.
void RecordGroundHit(SCollisionResult& r, const SVector3& p_rPoint, int32_t p_nCell, int32_t p_nFace,
                     float p_fDistance, const float* n)
{
    r.m_nKind = e_CollisionFace;
    r.m_nHitCell = p_nCell;
    r.m_fDistance = p_fDistance;
    // The distance is a vertical drop, not a distance along the normal: from a point at y = 10
    // with a drop of 3 the ground is at 7.
    r.m_fGroundHeight = p_rPoint.y - p_fDistance;
    r.m_nFace = p_nFace;
    r.m_vStart = p_rPoint;
    r.m_vDirection = {0, -1, 0};
    r.m_vNormal = {n[0], n[1], n[2]};
    r.m_fPlaneD = n[3];
}

// Keeps the largest push toward plus and the largest toward minus per axis instead of adding
// pushes. With x pushes of 2, 3 and -1 the pair ends at 3 and -1, so two faces of one wall do not
// push twice. Both sides must start at zero.
void Widen(SVector3& p_rPos, SVector3& p_rNeg, const SVector3& p_rFacePos, const SVector3& p_rFaceNeg)
{
    p_rPos = {std::max(p_rPos.x, p_rFacePos.x), std::max(p_rPos.y, p_rFacePos.y), std::max(p_rPos.z, p_rFacePos.z)};
    p_rNeg = {std::min(p_rNeg.x, p_rFaceNeg.x), std::min(p_rNeg.y, p_rFaceNeg.y), std::min(p_rNeg.z, p_rFaceNeg.z)};
}

// False (the cell not added) when the list is full.
bool Gather(int32_t p_nCell)
{
    if (static_cast<int32_t>(g_Lists.m_anGathered.size()) >= g_Lists.m_nGatheredCapacity)
    {
        if (!g_Lists.m_bGatheredFullReported)
        {
            WorldReport("Collision: more than %d cells in one query; the query stops there\n",
                     g_Lists.m_nGatheredCapacity);
            g_Lists.m_bGatheredFullReported = true;
        }
        return false;
    }
    g_Lists.m_anGathered.push_back(p_nCell);
    return true;
}

void AddRenderHit(uint32_t p_nId)
{
    SCollisionResult& r = g_CollisionResult;
    if (r.m_nRenderHitCount >= kCollisionRenderHitCapacity)
    {
        // The result's kind is already e_CollisionInstance by now, so a full list loses the id but
        // not the fact of the hit.
        if (!g_Lists.m_bRenderHitsFullReported)
        {
            WorldReport("Collision: more than %d render instances touched; the others are not listed\n",
                     kCollisionRenderHitCapacity);
            g_Lists.m_bRenderHitsFullReported = true;
        }
        return;
    }
    r.m_anRenderHits[r.m_nRenderHitCount++] = p_nId;
}

// Static references of the gathered cells, then the dynamic list.
template <class F> void AskInstances(CVantorWorld& w, F p_fnAsk)
{
    // Raised once before the first instance is asked, so the static and dynamic parts share one
    // number. The loops below remove no duplicates: an instance referenced by two cells is asked
    // twice.
    ++w.m_nInstanceVisitCounter;
    // Only the cells' static instances need the visited cells.
    if (!w.m_anStaticRefs.empty())
        ResolveGatheredCells();
    for (int32_t nCell : g_Lists.m_anGathered)
    {
        const CVantorCell& c = w.m_aCollisionCells[nCell];
        if (!c.m_pnStaticRefs)
            continue;
        for (int32_t i = 0; i < c.m_nInstanceCount; ++i)
        {
            uint32_t nRef = c.m_pnStaticRefs[i];
            // The low 16 bits are the index into the instance table; the whole reference goes on
            // as the query id. 0x00030005 asks instance 5 with the id 0x00030005. Empty table
            // slots are skipped.
            uint32_t nIndex = nRef & 0xFFFFu;
            if (nIndex < w.m_apInstances.size() && w.m_apInstances[nIndex])
                p_fnAsk(w.m_apInstances[nIndex], nRef);
        }
    }
    // Dynamic entries are used without a check, so an instance must stay alive until the list is
    // cleared.
    for (int32_t i = 0; i < g_Lists.m_nDynamicCount; ++i)
        p_fnAsk(g_Lists.m_apDynamic[i], AllCollisionsQueryId(g_Lists.m_apDynamic[i]->m_nId));
}

// The world instance that an always-tested render instance stands for, when
// it lies in a zone.
CVantorInstance* WorldInstanceInZone(CVantorWorld& w, const SAlwaysTested& e)
{
    // The low 20 bits of the render instance's id select the world instance; a zone of -1 counts
    // as lying in none.
    CVantorInstance* p = w.GetInstance(e.m_pInstance->m_nId & 0xFFFFFu);
    return p && p->m_nZone != -1 ? p : nullptr;
}

SVector3 Vertex(const CVantorWorld& w, const SVantorFace& f, int32_t i) { return w.GetFaceVertex(f, i); }

// The face's vertices, moved by the transform when one is given.
int32_t FaceVertices(const CVantorWorld& w, const SVantorFace& f, const SMatrix34* t, SVector3* p_avOut)
{
    // The output needs room for m_nVertexCount entries. Nothing here checks that, so callers
    // compare the count with kWorldMaxFaceVertices first.
    for (int32_t i = 0; i < f.m_nVertexCount; ++i)
    {
        SVector3 v = Vertex(w, f, i);
        if (t)
        {
            const auto& m = t->m_af;
            // Each row is dotted with (x, y, z, 1), so the fourth column is the translation. All
            // three results come from the old v because the braces are evaluated before the
            // assignment.
            v = {v.x * m[0][0] + v.y * m[0][1] + v.z * m[0][2] + m[0][3],
                 v.x * m[1][0] + v.y * m[1][1] + v.z * m[1][2] + m[1][3],
                 v.x * m[2][0] + v.y * m[2][1] + v.z * m[2][2] + m[2][3]};
        }
        p_avOut[i] = v;
    }
    return f.m_nVertexCount;
}

// Clips a polygon (3 floats per vertex) to lo <= y <= hi.
int32_t ClipBand(const SVector3* p_avIn, int32_t p_nIn, float p_fLo, float p_fHi, SVector3* p_avOut)
{
    // Holds the polygon after the lower cut; the second loop cuts that by the upper limit. One
    // step can add two vertices, a crossing and an end point, which is why both loops stop one
    // short of the capacity.
    SVector3 avWork[kClipPolygonCapacity];
    int32_t nWork = 0;
    // y >= lo
    for (int32_t i = 0; i < p_nIn && nWork < kClipPolygonCapacity - 1; ++i)
    {
        // The first edge runs from the last vertex to the first, which closes the polygon without
        // a separate step.
        const SVector3& a = p_avIn[i == 0 ? p_nIn - 1 : i - 1];
        const SVector3& b = p_avIn[i];
        bool bA = a.y >= p_fLo, bB = b.y >= p_fLo;
        if (bA != bB)
        {
            // The ends lie on different sides, so the divisor is not zero. With the limit at 0,
            // a.y = -1 and b.y = 3, t = 1 / 4. The new y is set to the limit itself, so no
            // rounding puts it outside the band.
            float t = (p_fLo - a.y) / (b.y - a.y);
            avWork[nWork++] = {a.x + t * (b.x - a.x), p_fLo, a.z + t * (b.z - a.z)};
        }
        if (bB)
            avWork[nWork++] = b;
    }
    int32_t nOut = 0;
    for (int32_t i = 0; i < nWork && nOut < kClipPolygonCapacity - 1; ++i)
    {
        const SVector3& a = avWork[i == 0 ? nWork - 1 : i - 1];
        const SVector3& b = avWork[i];
        bool bA = a.y <= p_fHi, bB = b.y <= p_fHi;
        if (bA != bB)
        {
            float t = (p_fHi - a.y) / (b.y - a.y);
            p_avOut[nOut++] = {a.x + t * (b.x - a.x), p_fHi, a.z + t * (b.z - a.z)};
        }
        if (bB)
            p_avOut[nOut++] = b;
    }
    return nOut;
}

// Seen from above, p (the origin) lies inside the polygon: the cross
// products of consecutive vertices all have one sign.
bool OriginInsideFromAbove(const SVector3* p_av, int32_t p_n)
{
    if (p_n < 3)
        return false;
    bool bPos = false, bNeg = false;
    for (int32_t i = 0; i < p_n; ++i)
    {
        const SVector3& a = p_av[i];
        const SVector3& b = p_av[(i + 1) % p_n];
        float c = a.x * b.z - a.z * b.x;
        bPos = bPos || c > 0.0f;
        bNeg = bNeg || c < 0.0f;
    }
    // Zero products count for neither sign, so an origin on an edge can still be inside. A polygon
    // seen exactly edge-on gives only zeros, leaves both flags false and is outside.
    return bPos != bNeg;
}

} // namespace

// Works in coordinates relative to the point, where the cylinder's axis is x = z = 0. The face is
// cut into a part above and a part below the point, and the edges of each part are intersected
// with the circle at their height. A push is horizontal. The outputs are written only when the
// result is true.
bool CylinderFaceTest(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4], const SVector3& p_rPoint,
                      float p_fRadius, float p_fAbove, float p_fBelow, SVector3& p_rPositive, SVector3& p_rNegative)
{
    // Keeps four slots spare for corners that clipping adds; a convex face gains at most one for
    // each of the two cuts.
    if (p_nCount < 3 || p_nCount > kClipPolygonCapacity - 4)
        return false;
    // Faces are one-sided: a point behind the plane is not stopped by it.
    if (PlaneValue(p_afPlane, p_rPoint) < 0.0f)
        return false;
    SVector3 avRel[kClipPolygonCapacity];
    for (int32_t i = 0; i < p_nCount; ++i)
        avRel[i] = Sub(p_avVertices[i], p_rPoint);
    SVector3 avUpper[kClipPolygonCapacity], avLower[kClipPolygonCapacity];
    int32_t nUpper = ClipBand(avRel, p_nCount, 0.0f, p_fAbove, avUpper);
    int32_t nLower = ClipBand(avRel, p_nCount, -p_fBelow, 0.0f, avLower);
    // The foot narrows only for a radius above the foot radius.
    const bool bCone = p_fRadius > kCollisionFootRadius && p_fBelow > 0.0f;
    // U is the depth at which the cone would shrink to a point, chosen so that the radius at
    // -p_fBelow is the foot radius. If the foot radius were 10, a radius of 30 and a depth of 20
    // give U = 20 + 20 * 10 / 20 = 30, and at y = -20 the radius is 30 * (30 - 20) / 30 = 10.
    // Without a cone, U is not used.
    const float U = bCone ? p_fBelow + p_fBelow * kCollisionFootRadius / (p_fRadius - kCollisionFootRadius) : 1.0f;
    auto fnRadiusAt = [&](float y, bool bLowerPart) {
        return bLowerPart && bCone && y < 0.0f ? p_fRadius * (U + y) / U : p_fRadius;
    };
    bool bTouched = false;
    SVector3 vPos = {0, 0, 0}, vNeg = {0, 0, 0};
    for (int part = 0; part < 2; ++part)
    {
        const SVector3* av = part == 0 ? avUpper : avLower;
        int32_t n = part == 0 ? nUpper : nLower;
        for (int32_t i = 0; i < n && n >= 2; ++i)
        {
            const SVector3& A = av[i == 0 ? n - 1 : i - 1];
            const SVector3& B = av[i];
            SVector3 d = Sub(B, A);
            float rho0 = p_fRadius, drho = 0.0f;
            // An edge that stays within 0.01 below the point is treated as touching the full
            // radius, without the cone.
            if (part == 1 && bCone && (A.y < -0.01f || B.y < -0.01f))
            {
                // Radius at A and its change over the whole edge, so that at fraction t the radius
                // is rho0 + t * drho.
                rho0 = p_fRadius * (U + A.y) / U;
                drho = p_fRadius * d.y / U;
            }
            // Coefficients of the quadratic in t for "horizontal distance equals radius". With a
            // above 0.01 the edge moves sideways faster than the radius changes, so the part
            // inside is the interval between the two roots. Nearly vertical edges are skipped, and
            // the negated comparison skips NaN as well.
            float a = d.x * d.x + d.z * d.z - drho * drho;
            if (!(a > 0.01f))
                continue;
            float b = 2.0f * (A.x * d.x + A.z * d.z - rho0 * drho);
            float c = A.x * A.x + A.z * A.z - rho0 * rho0;
            float disc = b * b - 4.0f * a * c;
            if (!(disc >= 0.0f))
                continue;
            float root = std::sqrt(disc);
            float t1 = (-b - root) / (2.0f * a), t2 = (-b + root) / (2.0f * a);
            if (!(t1 <= 1.0f && t2 >= 0.0f))
                continue;
            // The middle of the part inside the circle, brought back onto the edge. Roots -0.5 and
            // 0.7 give 0.1; roots 0.8 and 2.0 give 1.4, clamped to 1.
            float t = std::clamp(0.5f * (t1 + t2), 0.0f, 1.0f);
            SVector3 q = {A.x + t * d.x, A.y + t * d.y, A.z + t * d.z};
            float h = std::sqrt(q.x * q.x + q.z * q.z);
            float fPen = fnRadiusAt(q.y, part == 1) - h;
            // Set before the test of h: an edge that runs through the axis gives no direction to
            // push in, yet the face still counts as touched.
            bTouched = true;
            if (!(h > 1e-6f))
                continue;
            // Points from the touched spot back across the axis. With radius 5 and the spot at x =
            // 3, z = 0, the depth is 2 and the push is -2 in x.
            SVector3 vPush = {-fPen * q.x / h, 0.0f, -fPen * q.z / h};
            Widen(vPos, vNeg, vPush, vPush);
        }
    }
    // With no edge inside the circle the axis may still pass through the middle of a large face.
    // That is a hit with a zero push.
    if (!bTouched && !OriginInsideFromAbove(avUpper, nUpper) && !OriginInsideFromAbove(avLower, nLower))
        return false;
    p_rPositive = vPos;
    p_rNegative = vNeg;
    return true;
}

void InitCollision(int32_t p_nCapacity)
{
    // At least one cell must fit, or Gather would refuse even the start cell.
    g_Lists.m_nGatheredCapacity = p_nCapacity > 0 ? p_nCapacity : 1;
    ClearGathered();
    g_Lists.m_anGathered.reserve(static_cast<size_t>(g_Lists.m_nGatheredCapacity));
    ResetCollisionResult();
}

void ResetCollisionResult()
{
    SCollisionResult& r = g_CollisionResult;
    r.m_nKind = e_CollisionNone;
    // The first query flagged as new raises this to 0.
    r.m_nQueryCounter = -1;
    r.m_fDistance = 0.0f;
    r.m_fGroundHeight = 0.0f;
    r.m_nHitCell = -1;
    r.m_nFace = 0;
    r.m_nInstance = 0;
    r.m_nInstancePart = 0;
    r.m_vPushOut = {0, 0, 0};
    r.m_vNormal = {0, 1, 0};
    r.m_fPlaneD = 0.0f;
    r.m_nRenderHitCount = 0;
    ClearGathered();
    // A reset also empties the dynamic list, so instances have to be added after it, not before.
    // The always-tested list is kept.
    g_Lists.m_nDynamicCount = 0;
}

void ClearDynamicCollisionList() { g_Lists.m_nDynamicCount = 0; }

// False for a null instance or a full list. Duplicates are not looked for: an instance added twice
// is asked twice per query.
bool AddToDynamicCollisionList(CVantorInstance* p_pInstance)
{
    if (!p_pInstance || g_Lists.m_nDynamicCount >= kDynamicCollisionPerFrame)
        return false;
    g_Lists.m_apDynamic[g_Lists.m_nDynamicCount++] = p_pInstance;
    return true;
}

int32_t GetDynamicCollisionCount() { return g_Lists.m_nDynamicCount; }

CVantorInstance* GetDynamicCollisionInstance(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_Lists.m_nDynamicCount ? g_Lists.m_apDynamic[p_nIndex] : nullptr;
}

// The callback decides membership and hands back the addresses of centre and radius; an entry
// lacking either is left out. The addresses are kept, so rebuild or free the list before that
// storage goes away. A null table or callback gives an empty list.
void BuildAlwaysTestedList(CVantorInstance* const* p_apTable, int32_t p_nCount, PFN_AlwaysTestedTest p_pfnTest)
{
    g_Lists.m_aAlwaysTested.clear();
    for (int32_t i = 0; i < p_nCount && p_apTable && p_pfnTest; ++i)
    {
        SAlwaysTested e = {p_apTable[i], nullptr, nullptr};
        if (e.m_pInstance && p_pfnTest(e.m_pInstance, &e.m_pCentre, &e.m_pRadius) && e.m_pCentre && e.m_pRadius)
            g_Lists.m_aAlwaysTested.push_back(e);
    }
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void FreeAlwaysTestedList() { std::vector<SAlwaysTested>().swap(g_Lists.m_aAlwaysTested); }
int32_t GetAlwaysTestedCount() { return static_cast<int32_t>(g_Lists.m_aAlwaysTested.size()); }
int32_t GetGatheredCellCount()
{
    // After an answer from the face tree the list is empty until the walk is replayed. The replay
    // reads the world as it is now, so ask for the cells before the world changes.
    ResolveGatheredCells();
    return static_cast<int32_t>(g_Lists.m_anGathered.size());
}
const int32_t* GetGatheredCells()
{
    ResolveGatheredCells();
    // Points into the shared list, so the contents hold only until the next query.
    return g_Lists.m_anGathered.data();
}

namespace
{

// Room kept from a cell's sides before a point is taken as inside it, far
// above the rounding of the walk's exit points.
inline float Margin(float v) { return 1.0e-3f + 1.0e-5f * std::fabs(v); }

// Bounds are stored as min and max per axis: x at 0 and 1, y at 2 and 3, z at 4 and 5. At
// coordinate 1000 the margin is 0.001 + 0.01 = 0.011, so a point must be further than that from
// both sides. NaN fails the test.
bool StrictlyInside(const float* b, const SVector3& p)
{
    for (int a = 0; a < 3; ++a)
    {
        const float v = Axis(p, a), m = Margin(v);
        if (!(v > b[2 * a] + m && v < b[2 * a + 1] - m))
            return false;
    }
    return true;
}

bool ValidCell(const CVantorWorld& w, int32_t p_nCell)
{
    return p_nCell >= 0 && p_nCell < static_cast<int32_t>(w.m_aCollisionCells.size());
}

// The sides a segment can leave a cell by: those it moves toward and whose
// inside the start lies in (of the start cell).
struct SExitSides
{
    int32_t m_nCount = 0;
    int32_t m_anSides[3] = {0, 0, 0};
};

// Side 2a is the minimum of axis a and 2a + 1 its maximum, so a move of (1, 0, -2) from inside
// gives sides 1 and 4. An axis without movement gives none, and at most three sides result.
// WalkSegment works them out once, as a straight line keeps its direction in later cells.
SExitSides ExitSidesOf(const float* b, const SVector3& p_rStart, const SVector3& D)
{
    SExitSides o;
    for (int a = 0; a < 3; ++a)
    {
        float d = Axis(D, a), s = Axis(p_rStart, a);
        if (d < 0.0f && s >= b[2 * a])
            o.m_anSides[o.m_nCount++] = 2 * a;
        else if (d > 0.0f && s <= b[2 * a + 1])
            o.m_anSides[o.m_nCount++] = 2 * a + 1;
    }
    return o;
}

// The fraction where the segment leaves the box by one of the sides, the
// side, and the (negative) speed toward it.
float ExitFraction(const float* b, const SVector3& p_rStart, const SVector3& D, const SExitSides& p_rSides,
                   int32_t& p_rSide, float& p_rF)
{
    float fBest = 0.0f;
    p_rSide = -1;
    for (int32_t k = 0; k < p_rSides.m_nCount; ++k)
    {
        int32_t s = p_rSides.m_anSides[k], a = s / 2;
        float e, f;
        if (s & 1)
        {
            // For a start inside the box both e and f are negative, so their quotient is positive.
            // From x = 2 with the side at 10 and a move of 16, e = -8, f = -16 and the fraction is
            // 0.5.
            e = Axis(p_rStart, a) - b[s];
            f = -Axis(D, a);
        }
        else
        {
            e = b[s] - Axis(p_rStart, a);
            f = Axis(D, a);
        }
        float t = e / f;
        // The nearest side wins; on an exact tie the earlier axis is kept. Without sides the
        // caller gets side -1, and p_rF is not written.
        if (p_rSide < 0 || t < fBest)
        {
            fBest = t;
            p_rSide = s;
            p_rF = f;
        }
    }
    return fBest;
}

// One cell of the segment walk: the face it keeps (-1 for none) and its
// fraction. A face hit a little past the cell's exit still counts here; a
// later face replaces the kept one when it is not beyond it by more than that
// allowance.
int32_t SegmentCellFaces(CVantorWorld& w, const CVantorCell& c, const SVector3& p_rStart, const SVector3& p_rEnd,
                         const SVector3& D, int32_t p_nStamp, float p_fExitF, float& p_rBestT)
{
    int32_t nHitFace = -1;
    for (int32_t f : c.m_anFaces)
    {
        SVantorFace& rFace = w.m_aFaces[f];
        if (rFace.m_nVisitStamp == p_nStamp)
            continue;
        // Remembered because a face too far for this cell must look untested to the next one.
        // Leaving the new stamp would hide a face that spans several cells.
        int32_t nPrevious = rFace.m_nVisitStamp;
        rFace.m_nVisitStamp = p_nStamp;
        const float* n = rFace.m_afPlane;
        float fStart, fND;
        if (!SegmentCrossesPlane(n, p_rStart, p_rEnd, D, fStart, fND))
            continue;
        float t = -fStart / fND;
        // The allowance is positive because both speeds are negative: with p_fExitF = -10 and fND
        // = -5 it is 0.1 / 50 = 0.002. The limit starts at the cell's exit and moves to the kept
        // face, so faces well past either are refused.
        if (t > p_rBestT + 0.1f / (p_fExitF * fND))
        {
            rFace.m_nVisitStamp = nPrevious; // another cell may test it again
            continue;
        }
        if (SegmentThroughPolygon(
                rFace.m_nVertexCount, [&](int32_t i) { return Vertex(w, rFace, i); }, p_rStart, D))
        {
            p_rBestT = t;
            nHitFace = f;
        }
    }
    return nHitFace;
}

void SetSegmentHit(const CVantorWorld& w, int32_t p_nCell, int32_t p_nFace, float p_fT)
{
    SCollisionResult& r = g_CollisionResult;
    const float* n = w.m_aFaces[p_nFace].m_afPlane;
    r.m_nKind = e_CollisionFace;
    r.m_nHitCell = p_nCell;
    // For a segment the distance is a fraction of its length, 0 at the start and 1 at the end,
    // unlike the drop that a ground probe stores.
    r.m_fDistance = p_fT;
    r.m_nFace = p_nFace;
    r.m_vNormal = {n[0], n[1], n[2]};
    r.m_fPlaneD = n[3];
}

// The cell walk of a segment: from the start cell through the exit sides'
// links until a cell keeps a face or the segment ends. Without face tests it
// only gathers the cells, up to the stop cell. False when the query ends
// before its instance phase (no start cell, no way out of it).
bool WalkSegment(CVantorWorld& w, const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell,
                 bool p_bTestFaces, int32_t p_nStopCell)
{
    SCollisionResult& r = g_CollisionResult;
    const SVector3 D = Sub(p_rEnd, p_rStart);
    const int32_t nStamp = ++w.m_nFaceVisitCounter;
    // A valid cell index is taken as given, without checking that the start lies in it; any other
    // value leads to a lookup by position.
    int32_t nCell = ValidCell(w, p_nCell) ? p_nCell : w.FindCollisionCell(p_rStart);
    if (nCell < 0 || !Gather(nCell))
    {
        // Without face tests the walk runs after the answer has been stored, so it must leave the
        // result alone.
        if (p_bTestFaces)
        {
            r.m_nKind = e_CollisionLeftWorld;
            r.m_nHitCell = -1;
        }
        return false;
    }
    const SExitSides oSides = ExitSidesOf(w.m_aCollisionCells[nCell].m_afBounds, p_rStart, D);
    if (oSides.m_nCount == 0)
    {
        if (p_bTestFaces)
        {
            r.m_nKind = e_CollisionLeftWorld;
            r.m_nHitCell = -1;
        }
        return false;
    }
    int32_t nExitSide;
    float fExitF = -1.0f;
    float fExitT = ExitFraction(w.m_aCollisionCells[nCell].m_afBounds, p_rStart, D, oSides, nExitSide, fExitF);
    if (p_bTestFaces)
        r.m_nKind = e_CollisionNone;
    for (;;)
    {
        const CVantorCell& c = w.m_aCollisionCells[nCell];
        // An exit beyond fraction 1 means the segment ends in this cell. Its faces are still
        // tested before the loop stops.
        const bool bEndsHere = fExitT > 1.0f;
        if (p_bTestFaces)
        {
            float fBestT = fExitT;
            int32_t nHitFace = SegmentCellFaces(w, c, p_rStart, p_rEnd, D, nStamp, fExitF, fBestT);
            if (nHitFace >= 0)
            {
                SetSegmentHit(w, nCell, nHitFace, fBestT);
                break;
            }
        }
        else if (nCell == p_nStopCell)
            break;
        if (bEndsHere)
            break;
        SVector3 vExit = {p_rStart.x + fExitT * D.x, p_rStart.y + fExitT * D.y, p_rStart.z + fExitT * D.z};
        int32_t nNext = w.FollowLink(c, nExitSide, vExit);
        // Leaving the world or filling the list ends the walk with no hit cell but still returns
        // true, so the caller goes on to the instances.
        if (nNext < 0 || !Gather(nNext))
        {
            if (p_bTestFaces)
                r.m_nHitCell = -1;
            break;
        }
        nCell = nNext;
        // Measured again from the original start instead of the last exit point, so rounding does
        // not build up from cell to cell.
        fExitT = ExitFraction(w.m_aCollisionCells[nCell].m_afBounds, p_rStart, D, oSides, nExitSide, fExitF);
    }
    return true;
}

// The cell where a point lies well inside: first among the given cells, then
// through the cell tree; -1 when none.
int32_t CellWellAround(const CVantorWorld& w, const int32_t* p_anCells, int32_t p_nCount, const SVector3& p,
                       const float*& p_rBounds)
{
    const CWorldFaceTree& rTree = w.m_FaceTree;
    // The cells listed for the face are tried first and may spare a search of the whole tree.
    // p_rBounds is set only when a cell is returned.
    for (int32_t k = 0; k < p_nCount; ++k)
        if (StrictlyInside(rTree.GetCellBox(p_anCells[k]), p))
        {
            p_rBounds = rTree.GetCellBox(p_anCells[k]);
            return p_anCells[k];
        }
    int32_t nCell = w.FindCollisionCell(p);
    if (nCell < 0 || !StrictlyInside(rTree.GetCellBox(nCell), p))
        return -1;
    p_rBounds = rTree.GetCellBox(nCell);
    return nCell;
}

std::vector<SFaceTreeHit>& TreeHits()
{
    // One buffer per thread, reused to save allocations. The next query on the thread fills the
    // same buffer, so do not keep references to its entries.
    static thread_local std::vector<SFaceTreeHit> s_aHits;
    return s_aHits;
}

// The segment's level phase through the face tree. The cells tile the world
// (checked when the tree was built), so the walk passes through the cells
// that hold the segment's points in the order of its fractions; this finds
// the walk's answer from the faces the segment crosses:
// - no face crossed: no hit, and the walk leaves the world when the end lies
//   outside it;
// - otherwise the walk's answer is in the first cell that keeps a face, the
//   one around the point of the lowest fraction (no cell before it can keep a
//   face: every crossing lies beyond its exit by more than the allowance);
// - in that cell the face with the lowest fraction less its allowance is
//   kept whatever the order, unless another comes within an allowance of it,
//   where the cell's own loop decides.
// False where the answer cannot be told this way (a point on a cell's side,
// a face crossed nearly edge-on): the caller walks the cells.
bool SegmentByTree(CVantorWorld& w, const SVector3& p_rStart, const SVector3& p_rEnd, const SVector3& D,
                   int32_t p_nCell)
{
    w.FinishFaceTree(); // a build started by the level load
    const CWorldFaceTree& rTree = w.m_FaceTree;
    if (rTree.IsEmpty())
        return false;
    const float* pWorldBox = rTree.GetWorldBounds();
    // The start must lie clear of the sides of the given cell, or of the world when no cell is
    // given. On a side, the walk's own choice of cell decides the answer.
    if (!StrictlyInside(ValidCell(w, p_nCell) ? rTree.GetCellBox(p_nCell)
                                              : pWorldBox,
                        p_rStart))
        return false;
    std::vector<SFaceTreeHit>& aHits = TreeHits();
    if (!rTree.CollectSegmentHits(p_rStart, p_rEnd, aHits))
        return false;
    SCollisionResult& r = g_CollisionResult;
    if (aHits.empty())
    {
        if (StrictlyInside(pWorldBox, p_rEnd))
        {
            r.m_nKind = e_CollisionNone;
            return true;
        }
        for (int a = 0; a < 3; ++a)
        {
            const float v = Axis(p_rEnd, a), m = Margin(v);
            // The end must be clearly outside on one axis. Within the margin neither this nor the
            // test above holds, and the walk has to decide.
            if (v < pWorldBox[2 * a] - m || v > pWorldBox[2 * a + 1] + m)
            {
                r.m_nKind = e_CollisionNone;
                r.m_nHitCell = -1;
                return true;
            }
        }
        return false;
    }
    size_t nFirst = 0;
    for (size_t k = 0; k < aHits.size(); ++k)
    {
        // The allowances below divide by this speed and count on its sign, so one face that breaks
        // the rule sends the whole query to the walk.
        if (!std::isfinite(aHits[k].m_fT) || !(aHits[k].m_fND < 0.0f))
            return false;
        if (aHits[k].m_fT < aHits[nFirst].m_fT)
            nFirst = k;
    }
    const float t0 = aHits[nFirst].m_fT;
    const SVector3 P0 = {p_rStart.x + t0 * D.x, p_rStart.y + t0 * D.y, p_rStart.z + t0 * D.z};
    const int32_t nFirstRecord = aHits[nFirst].m_nRecord;
    const float* b = nullptr;
    const int32_t nCell = CellWellAround(w, rTree.GetRecordCells(nFirstRecord),
                                         rTree.GetRecord(nFirstRecord).m_nCellCount, P0, b);
    if (nCell < 0)
        return false;
    SExitSides oSides;
    float fMinSpeed = INFINITY;
    for (int a = 0; a < 3; ++a)
        if (Axis(D, a) != 0.0f)
        {
            oSides.m_anSides[oSides.m_nCount++] = Axis(D, a) < 0.0f ? 2 * a : 2 * a + 1;
            // The slowest moving axis gives the largest allowance a cell could grant, whichever
            // side it is left by. The check of the earlier cells needs that worst case.
            fMinSpeed = std::min(fMinSpeed, std::fabs(Axis(D, a)));
        }
    if (!StrictlyInside(b, p_rStart))
    {
        // Where the segment enters the cell: every cell before exits by then.
        float tIn = -INFINITY;
        for (int a = 0; a < 3; ++a)
        {
            const float d = Axis(D, a);
            // The entry is the latest crossing of the near sides. From x = 0 moving 40, a box
            // starting at x = 10 is entered at fraction 0.25.
            if (d != 0.0f)
                tIn = std::max(tIn, ((d > 0.0f ? b[2 * a] : b[2 * a + 1]) - Axis(p_rStart, a)) / d);
        }
        for (const SFaceTreeHit& h : aHits)
        {
            const float fAllowance = 0.1f / (fMinSpeed * -h.m_fND);
            // If a crossing less its largest allowance does not lie past the entry, an earlier
            // cell might have kept that face, so the question goes to the walk.
            if (!(h.m_fT - 1.001f * fAllowance > tIn + 1.0e-5f * (1.0f + std::fabs(tIn))) ||
                !std::isfinite(fAllowance))
                return false;
        }
    }
    int32_t nExitSide;
    float fExitF = -1.0f;
    const float fExitT = ExitFraction(b, p_rStart, D, oSides, nExitSide, fExitF);
    // The faces of this cell crossed, and the one with the lowest fraction
    // less its allowance.
    int32_t nKept = -1;
    float fKeptReach = INFINITY;
    for (size_t k = 0; k < aHits.size(); ++k)
        if (rTree.RecordInCell(aHits[k].m_nRecord, nCell))
        {
            // The earliest exit fraction at which this cell would still accept the face: its
            // crossing less its allowance.
            const float fReach = aHits[k].m_fT - 0.1f / (fExitF * aHits[k].m_fND);
            if (nKept < 0 || fReach < fKeptReach)
            {
                nKept = static_cast<int32_t>(k);
                fKeptReach = fReach;
            }
        }
    if (nKept < 0)
        return false;
    const SFaceTreeHit& rKept = aHits[static_cast<size_t>(nKept)];
    const float tK = rKept.m_fT;
    const float xK = 0.1f / (fExitF * rKept.m_fND);
    // The chosen face must itself pass the limit SegmentCellFaces starts with, the cell's exit
    // plus the allowance.
    bool bAlone = !(tK > fExitT + xK);
    for (size_t k = 0; k < aHits.size() && bAlone; ++k)
    {
        const SFaceTreeHit& h = aHits[k];
        if (static_cast<int32_t>(k) == nKept || !rTree.RecordInCell(h.m_nRecord, nCell))
            continue;
        const float x = 0.1f / (fExitF * h.m_fND);
        // Widens the tie zone by the likely rounding. With allowances of 0.002, crossings at 0.30
        // and 0.40 are clear in either order. At 0.300 and 0.301 the later face could replace the
        // first, so the cell's own loop must settle it.
        const float fEps = 4.0e-6f * (1.0f + std::fabs(h.m_fT) + std::fabs(tK));
        // Kept after this one, and this one not kept after it.
        bAlone = tK < h.m_fT + xK - fEps && h.m_fT > tK + x + fEps;
    }
    if (bAlone)
    {
        SetSegmentHit(w, nCell, rTree.GetRecord(rKept.m_nRecord).m_nFace, tK);
        return true;
    }
    float fBestT = fExitT;
    // A fresh stamp makes all faces of the cell count as untested. If this loop keeps none, the
    // caller falls back to the full walk.
    const int32_t nFace = SegmentCellFaces(w, w.m_aCollisionCells[static_cast<size_t>(nCell)], p_rStart, p_rEnd, D,
                                           ++w.m_nFaceVisitCounter, fExitF, fBestT);
    if (nFace < 0)
        return false;
    SetSegmentHit(w, nCell, nFace, fBestT);
    return true;
}

// One cell of the downward walk: the face it keeps, written to the result
// (-1 for none). A face a little below the cell's floor still counts; a later
// face replaces the kept one when it is not lower by more than that allowance.
int32_t ProbeCellFaces(CVantorWorld& w, int32_t p_nCell, const SVector3& p_rPoint, int32_t p_nStamp)
{
    SCollisionResult& r = g_CollisionResult;
    const CVantorCell& c = w.m_aCollisionCells[static_cast<size_t>(p_nCell)];
    // The drop from the point to the cell's floor, later the drop to the kept face. With the point
    // at y = 12 and the floor at 2 it starts at 10.
    float fDepth = p_rPoint.y - c.m_afBounds[2];
    int32_t nHitFace = -1;
    for (int32_t f : c.m_anFaces)
    {
        SVantorFace& rFace = w.m_aFaces[f];
        if (rFace.m_nVisitStamp == p_nStamp)
            continue;
        const float* n = rFace.m_afPlane;
        float h;
        if (!GroundFaceBelow(n, p_rPoint, h))
        {
            // This test depends on the point and the plane alone, so its outcome holds for all
            // cells of the walk and the face can be stamped.
            rFace.m_nVisitStamp = p_nStamp;
            continue;
        }
        // h is measured along the normal, hence the factor n[1]. With n[1] = 0.8 and a depth of 10
        // the limit is 8.1, so h = 8, a drop of 10, passes. The face is not stamped here, since a
        // lower cell may accept it.
        if (h > n[1] * fDepth + 0.1f)
            continue;
        rFace.m_nVisitStamp = p_nStamp;
        if (!PointAbovePolygon(
                rFace.m_nVertexCount, [&](int32_t i) { return Vertex(w, rFace, i); }, p_rPoint))
            continue;
        nHitFace = f;
        RecordGroundHit(r, p_rPoint, p_nCell, f, h / n[1], n);
        fDepth = h / n[1];
    }
    return nHitFace;
}

// The downward walk from the point's cell through the min-y links until a
// cell keeps a face. Without face tests it only gathers the cells, up to the
// stop cell.
void WalkProbe(CVantorWorld& w, const SVector3& p_rPoint, int32_t p_nCell, bool p_bTestFaces, int32_t p_nStopCell)
{
    SCollisionResult& r = g_CollisionResult;
    const int32_t nStamp = ++w.m_nFaceVisitCounter;
    int32_t nCell = ValidCell(w, p_nCell) ? p_nCell : w.FindCollisionCell(p_rPoint);
    // A full list also ends the loop. ProbeGroundQuery has already set the result to "left the
    // world", so nothing needs writing in that case.
    while (nCell >= 0 && Gather(nCell))
    {
        if (p_bTestFaces ? ProbeCellFaces(w, nCell, p_rPoint, nStamp) >= 0 : nCell == p_nStopCell)
            break;
        nCell = w.FollowLink(w.m_aCollisionCells[static_cast<size_t>(nCell)], e_SideMinY, p_rPoint);
        if (nCell < 0 && p_bTestFaces)
        {
            r.m_nHitCell = -1;
            r.m_nKind = e_CollisionLeftWorld;
        }
    }
}

// The probe's level phase through the face tree, as SegmentByTree: a face
// below the point is kept by the first cell whose floor lies no higher than
// the face's depth less its allowance (0.1 along its normal), and in that
// cell the face with the lowest such reach is kept unless another reaches
// above its depth.
bool ProbeByTree(CVantorWorld& w, const SVector3& p, int32_t p_nCell)
{
    w.FinishFaceTree(); // a build started by the level load
    const CWorldFaceTree& rTree = w.m_FaceTree;
    if (rTree.IsEmpty())
        return false;
    const bool bGiven = ValidCell(w, p_nCell);
    if (!StrictlyInside(bGiven ? rTree.GetCellBox(p_nCell)
                               : rTree.GetWorldBounds(),
                        p))
        return false;
    std::vector<SFaceTreeHit>& aHits = TreeHits();
    if (!rTree.CollectGroundHits(p, aHits))
        return false;
    if (aHits.empty())
        return true; // left the world, as the result already says
    // The smallest floor depth at which a cell accepts the face, which is the test in
    // ProbeCellFaces solved for the depth. For h = 8 and a normal y of 0.8 it is 7.9 / 0.8 =
    // 9.875.
    auto fnReach = [](const SFaceTreeHit& h) { return (h.m_fT - 0.1f) / h.m_fND; };
    size_t nLowest = 0;
    for (size_t k = 1; k < aHits.size(); ++k)
        if (fnReach(aHits[k]) < fnReach(aHits[nLowest]))
            nLowest = k;
    const float fReach = fnReach(aHits[nLowest]);
    int32_t nCell;
    float fFloorDepth;
    const float fMargin = Margin(p.y) + Margin(fReach);
    // A negative reach means the face lies within the allowance of the point, so the start cell
    // already accepts it. A reach too close to zero to tell takes the last branch and goes to the
    // walk.
    if (fReach < -fMargin)
    {
        nCell = bGiven ? p_nCell : w.FindCollisionCell(p);
        if (nCell < 0 || !StrictlyInside(rTree.GetCellBox(nCell), p))
            return false;
        fFloorDepth = p.y - rTree.GetCellBox(nCell)[2];
    }
    else if (fReach > fMargin)
    {
        // The point straight below at the reach depth lies in the first cell whose floor is deep
        // enough for the face.
        const SVector3 Q = {p.x, p.y - fReach, p.z};
        const int32_t nRecord = aHits[nLowest].m_nRecord;
        const float* b = nullptr;
        nCell = CellWellAround(w, rTree.GetRecordCells(nRecord), rTree.GetRecord(nRecord).m_nCellCount, Q, b);
        if (nCell < 0)
            return false;
        fFloorDepth = p.y - b[2];
        if (!StrictlyInside(b, p))
        {
            // Every cell above has its floor at or above this one's top.
            const float fDepthAbove = p.y - b[3];
            for (const SFaceTreeHit& h : aHits)
            {
                // The loosest limit a cell above could apply, with its floor as low as this cell's
                // top. A face that passes it might have been kept up there, so the walk decides.
                const float fLimit = h.m_fND * fDepthAbove + 0.1f;
                if (!(h.m_fT > fLimit + 1.0e-5f * (std::fabs(h.m_fT) + std::fabs(fLimit) + 1.0f)))
                    return false;
            }
        }
    }
    else
        return false;
    int32_t nKept = -1;
    for (size_t k = 0; k < aHits.size(); ++k)
        if (rTree.RecordInCell(aHits[k].m_nRecord, nCell) &&
            (nKept < 0 || fnReach(aHits[k]) < fnReach(aHits[static_cast<size_t>(nKept)])))
            nKept = static_cast<int32_t>(k);
    bool bAlone = false;
    if (nKept >= 0)
    {
        const SFaceTreeHit& rKept = aHits[static_cast<size_t>(nKept)];
        const float hK = rKept.m_fT, nK = rKept.m_fND, dK = hK / nK;
        bAlone = !(hK > nK * fFloorDepth + 0.1f);
        for (size_t k = 0; k < aHits.size() && bAlone; ++k)
        {
            const SFaceTreeHit& h = aHits[k];
            if (static_cast<int32_t>(k) == nKept || !rTree.RecordInCell(h.m_nRecord, nCell))
                continue;
            const float d = h.m_fT / h.m_fND;
            // The limits the cell's loop would apply after keeping the other face first. For level
            // faces at drops 5 and 7, 5 < 7.1 and 7 > 5.1, so the order does not matter. At 5 and
            // 5.05 the second test fails and the loop decides.
            const float fKeptLimit = nK * d + 0.1f, fLimit = h.m_fND * dK + 0.1f;
            // Kept after this one, and this one not kept after it.
            bAlone = hK < fKeptLimit - 1.0e-5f * (std::fabs(hK) + std::fabs(fKeptLimit) + 1.0f) &&
                     h.m_fT > fLimit + 1.0e-5f * (std::fabs(h.m_fT) + std::fabs(fLimit) + 1.0f);
        }
        if (bAlone)
        {
            SCollisionResult& r = g_CollisionResult;
            // The record holds the face's plane as the face does.
            const SFaceTreeRecord& rRecord = rTree.GetRecord(rKept.m_nRecord);
            RecordGroundHit(r, p, nCell, rRecord.m_nFace, dK, rRecord.m_afPlane);
            return true;
        }
    }
    return ProbeCellFaces(w, nCell, p, ++w.m_nFaceVisitCounter) >= 0;
}

void ProbeInstances(CVantorWorld& w, const SVector3& p_rPoint)
{
    SCollisionResult& r = g_CollisionResult;
    AskInstances(w, [&](CVantorInstance* p, uint32_t q) { p->ProbeGround(p_rPoint, q); });
    if (g_bCollideAlwaysTested && !g_Lists.m_aAlwaysTested.empty())
    {
        ++g_nNbSarvelInstanceCollisionLoopDone;
        for (const SAlwaysTested& e : g_Lists.m_aAlwaysTested)
        {
            if (e.m_pInstance->m_nFlags & kVantorFlagNoCollision)
                continue;
            // The probe is vertical, so only the horizontal distance to the centre counts,
            // whatever the height.
            float dx = e.m_pCentre->x - p_rPoint.x, dz = e.m_pCentre->z - p_rPoint.z;
            if (dx * dx + dz * dz > *e.m_pRadius * *e.m_pRadius || !WorldInstanceInZone(w, e))
                continue;
            ++g_nNbSarvelInstanceCollisionMeshProcessTest;
            ++g_nNbSarvelInstanceCollisionGetHeight;
            e.m_pInstance->ProbeGround(p_rPoint, AllCollisionsQueryId(e.m_pInstance->m_nId));
        }
    }
    // Worked out again because an instance may have changed the distance since the level phase. If
    // nothing was hit the distance is still 0, and the height is that of the point.
    r.m_fGroundHeight = p_rPoint.y - r.m_fDistance;
}

void SegmentInstances(CVantorWorld& w, const SVector3& p_rStart, const SVector3& p_rEnd)
{
    const SVector3 D = Sub(p_rEnd, p_rStart);
    AskInstances(w, [&](CVantorInstance* p, uint32_t q) { p->CollideSegment(p_rStart, p_rEnd, q); });
    if (g_bCollideAlwaysTested && !g_Lists.m_aAlwaysTested.empty())
    {
        ++g_nNbSarvelInstanceCollisionLoopDone;
        // Not zero for the segments that arrive here: CollideSegmentQuery turns away a segment
        // without movement before this division.
        const float fDD = Dot(D, D);
        for (const SAlwaysTested& e : g_Lists.m_aAlwaysTested)
        {
            if (e.m_pInstance->m_nFlags & kVantorFlagNoCollision)
                continue;
            SVector3 m = Sub(*e.m_pCentre, p_rStart);
            // The spot on the segment nearest the centre. From the origin along (10, 0, 0) with
            // the centre at (4, 3, 0), t = 0.4 and the distance is 3, so a radius of 3 still
            // counts.
            float t = std::clamp(Dot(m, D) / fDD, 0.0f, 1.0f);
            SVector3 q = {p_rStart.x + t * D.x - e.m_pCentre->x, p_rStart.y + t * D.y - e.m_pCentre->y,
                          p_rStart.z + t * D.z - e.m_pCentre->z};
            if (Dot(q, q) > *e.m_pRadius * *e.m_pRadius || !WorldInstanceInZone(w, e))
                continue;
            ++g_nNbSarvelInstanceCollisionMeshProcessTest;
            ++g_nNbSarvelInstanceCollisionSegTest;
            e.m_pInstance->CollideSegment(p_rStart, p_rEnd, AllCollisionsQueryId(e.m_pInstance->m_nId));
        }
    }
}

void ProbeGroundQuery(const SVector3& p_rPoint, int32_t p_nCell, bool p_bTree)
{
    SCollisionResult& r = g_CollisionResult;
    // The answer for a probe that finds nothing is written first; ProbeByTree and WalkProbe rely
    // on it when they end without a face.
    r.m_nKind = e_CollisionLeftWorld;
    r.m_fDistance = 0.0f;
    r.m_fGroundHeight = p_rPoint.y;
    r.m_nFace = -1;
    r.m_nHitCell = -1;
    ClearGathered();
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld)
        return;
    CVantorWorld& w = *pWorld;
    // The tree gathers no cells, so the walk is noted with its stop cell and replayed only on
    // demand. The note must be in place before ProbeInstances, which may need the cells at once.
    if (p_bTree && ProbeByTree(w, p_rPoint, p_nCell))
        g_Lists.m_Pending = {SPendingWalk::e_Probe, p_rPoint, p_rPoint, p_nCell,
                             r.m_nKind == e_CollisionFace ? r.m_nHitCell : -1};
    else
    {
        ClearGathered();
        WalkProbe(w, p_rPoint, p_nCell, true, -1);
    }
    ProbeInstances(w, p_rPoint);
}

void CollideSegmentQuery(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell, bool p_bTree)
{
    SCollisionResult& r = g_CollisionResult;
    ClearGathered();
    const SVector3 D = Sub(p_rEnd, p_rStart);
    r.m_vStart = p_rStart;
    r.m_vDirection = D;
    // A segment without a hit leaves 0 here while a probe leaves -1, so read m_nKind before
    // trusting the face number.
    r.m_nFace = 0;
    // Every segment query starts at the end point, so that an earlier query's
    // distance cannot hide an instance hit.
    r.m_fDistance = 1.0f;
    CVantorWorld* pWorld = g_pVantorWorld;
    // Testing the squared length catches NaN and infinity, and also a segment so long that its
    // square overflows.
    if (!pWorld || (D.x == 0.0f && D.y == 0.0f && D.z == 0.0f) || !std::isfinite(Dot(D, D)))
    {
        r.m_nKind = e_CollisionLeftWorld;
        r.m_nHitCell = -1;
        return;
    }
    CVantorWorld& w = *pWorld;
    if (p_bTree && SegmentByTree(w, p_rStart, p_rEnd, D, p_nCell))
        g_Lists.m_Pending = {SPendingWalk::e_Segment, p_rStart, p_rEnd, p_nCell,
                             r.m_nKind == e_CollisionFace ? r.m_nHitCell : -1};
    else
    {
        ClearGathered();
        // False means there was no start cell or no way out of it. The instances are then not
        // asked, and the result stays at "left the world".
        if (!WalkSegment(w, p_rStart, p_rEnd, p_nCell, true, -1))
            return;
    }
    SegmentInstances(w, p_rStart, p_rEnd);
}

void ResolveGatheredCells()
{
    SPendingWalk o = g_Lists.m_Pending;
    // Cleared before anything else, so a second call returns at once and keeps the cells gathered
    // by the first. With no world loaded, the pending walk is dropped.
    g_Lists.m_Pending.m_nKind = SPendingWalk::e_None;
    CVantorWorld* pWorld = g_pVantorWorld;
    if (o.m_nKind == SPendingWalk::e_None || !pWorld)
        return;
    ClearGathered();
    if (o.m_nKind == SPendingWalk::e_Segment)
        WalkSegment(*pWorld, o.m_vStart, o.m_vEnd, o.m_nStartCell, false, o.m_nStopCell);
    else
        WalkProbe(*pWorld, o.m_vStart, o.m_nStartCell, false, o.m_nStopCell);
}

} // namespace

// Tries the face tree first; the ByCells form below always walks, and therefore gathers its cells
// at once.
void ProbeGround(const SVector3& p_rPoint, int32_t p_nCell) { ProbeGroundQuery(p_rPoint, p_nCell, true); }
void ProbeGroundByCells(const SVector3& p_rPoint, int32_t p_nCell) { ProbeGroundQuery(p_rPoint, p_nCell, false); }
void CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell)
{
    CollideSegmentQuery(p_rStart, p_rEnd, p_nCell, true);
}
void CollideSegmentByCells(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell)
{
    CollideSegmentQuery(p_rStart, p_rEnd, p_nCell, false);
}

namespace
{
// Cells reached from the point's cell through the links whose boxes the
// shape touches.
template <class Touches> void GatherTouchedCells(CVantorWorld& w, const SVector3& p_rPoint, int32_t p_nCell, Touches fn)
{
    ClearGathered();
    const int32_t nStamp = ++w.m_nCellVisitCounter;
    int32_t nStart = p_nCell >= 0 && p_nCell < static_cast<int32_t>(w.m_aCollisionCells.size())
                         ? p_nCell
                         : w.FindCollisionCell(p_rPoint);
    if (nStart < 0)
        return;
    // The start cell is taken without asking whether the shape touches it.
    w.m_aCollisionCells[nStart].m_nVisitStamp = nStamp;
    Gather(nStart);
    static thread_local std::vector<int32_t> anNeighbours;
    // Gather appends to the list being read, so this goes by index and reads the size again each
    // time: new cells are expanded in turn until none is left.
    for (size_t k = 0; k < g_Lists.m_anGathered.size(); ++k)
    {
        const CVantorCell& c = w.m_aCollisionCells[g_Lists.m_anGathered[k]];
        anNeighbours.clear();
        for (int s = 0; s < 6; ++s)
            w.GatherLinkCells(c, s, anNeighbours);
        for (int32_t n : anNeighbours)
        {
            CVantorCell& rNext = w.m_aCollisionCells[n];
            if (rNext.m_nVisitStamp == nStamp)
                continue;
            // Stamped before the touch test, so a cell that the shape misses is not tested again
            // from another neighbour. Such a cell is not expanded either.
            rNext.m_nVisitStamp = nStamp;
            if (fn(rNext.m_afBounds) && !Gather(n))
                return;
        }
    }
}

// Distance from p to the interval, 0 inside it: for 5 to 8, p = 3 gives 2, p = 6 gives 0 and p =
// 10 gives 2.
float AxisGap(float p, float lo, float hi) { return p < lo ? lo - p : p > hi ? p - hi : 0.0f; }

template <class FaceTest, class AskInstance, class AskRender>
void PushOutQuery(CVantorWorld& w, FaceTest p_fnFace, AskInstance p_fnInstance, AskRender p_fnRender, float p_fReach,
                  const SVector3& p_rPoint, bool p_bSphere)
{
    SCollisionResult& r = g_CollisionResult;
    const int32_t nStamp = ++w.m_nFaceVisitCounter;
    r.m_nKind = e_CollisionNone;
    SVector3 P = {0, 0, 0}, N = {0, 0, 0};
    for (int32_t nCell : g_Lists.m_anGathered)
    {
        for (int32_t f : w.m_aCollisionCells[nCell].m_anFaces)
        {
            SVantorFace& rFace = w.m_aFaces[f];
            // A face can be listed by several cells; the stamp makes it count once per query.
            if (rFace.m_nVisitStamp == nStamp)
                continue;
            rFace.m_nVisitStamp = nStamp;
            SVector3 vFacePos = {0, 0, 0}, vFaceNeg = {0, 0, 0};
            if (p_fnFace(rFace, vFacePos, vFaceNeg))
            {
                r.m_nKind = e_CollisionFace;
                // Stored for spheres only, and the last face touched wins. After a swept query the
                // field does not name a face of that query.
                if (p_bSphere)
                    r.m_nFace = f;
                Widen(P, N, vFacePos, vFaceNeg);
            }
        }
    }
    // P and N go on by reference, so instances widen the same push-out the faces began. When
    // several are touched, the result names the last one.
    AskInstances(w, [&](CVantorInstance* p, uint32_t q) {
        if (p_fnInstance(p, P, N, q))
        {
            r.m_nKind = e_CollisionInstance;
            r.m_nInstance = static_cast<int32_t>(p->GetIndex());
        }
    });
    r.m_nRenderHitCount = 0;
    if (g_bCollideAlwaysTested && !g_Lists.m_aAlwaysTested.empty())
    {
        ++g_nNbSarvelInstanceCollisionLoopDone;
        for (const SAlwaysTested& e : g_Lists.m_aAlwaysTested)
        {
            if (e.m_pInstance->m_nFlags & kVantorFlagNoCollision)
                continue;
            SVector3 d = Sub(*e.m_pCentre, p_rPoint);
            float fReach = *e.m_pRadius + p_fReach;
            if (Dot(d, d) > fReach * fReach)
                continue;
            CVantorInstance* pWorldInstance = WorldInstanceInZone(w, e);
            if (!pWorldInstance)
                continue;
            ++g_nNbSarvelInstanceCollisionMeshProcessTest;
            if (p_fnRender(e.m_pInstance, P, N, AllCollisionsQueryId(e.m_pInstance->m_nId)))
            {
                r.m_nKind = e_CollisionInstance;
                // The id listed is the world instance's, not that of the render instance that was
                // tested.
                AddRenderHit(pWorldInstance->m_nId);
            }
        }
    }
    // Opposite pushes partly cancel: 3 and -1 give 2, and equal pushes from both sides give 0.
    r.m_vPushOut = {P.x + N.x, P.y + N.y, P.z + N.z};
}
} // namespace

void CollideSweptSphere(const SVector3& p_rPoint, float p_fRadius, float p_fHeightAbove, float p_fDepthBelow,
                        bool p_bNewQuery, const SMatrix34* p_pTransform)
{
    SCollisionResult& r = g_CollisionResult;
    // Pass false to run several calls under one query number, for example the parts of one body.
    if (p_bNewQuery)
        ++r.m_nQueryCounter;
    r.m_nKind = e_CollisionNone;
    r.m_vPushOut = {0, 0, 0};
    CVantorWorld* pWorld = g_pVantorWorld;
    ClearGathered();
    // One sum tests all four values, since NaN or infinity in any of them makes it non-finite. The
    // result then reads as no collision.
    if (!pWorld || !std::isfinite(p_rPoint.x + p_rPoint.y + p_rPoint.z + p_fRadius))
        return;
    CVantorWorld& w = *pWorld;
    const SVector3 p = p_rPoint;
    const float fR = p_fRadius;
    GatherTouchedCells(w, p, -1, [&](const float* b) {
        if (b[3] < p.y - p_fDepthBelow || b[2] > p.y + p_fHeightAbove)
            return false;
        float dx = AxisGap(p.x, b[0], b[1]), dz = AxisGap(p.z, b[4], b[5]);
        if (dx == 0.0f && dz == 0.0f)
            return true;
        // With one gap at zero the distance is simply the other gap; squares are needed only at a
        // corner. A box at exactly the radius does not count.
        if (dx == 0.0f || dz == 0.0f)
            return dx + dz < fR;
        return dx * dx + dz * dz < fR * fR;
    });
    SVector3 av[kWorldMaxFaceVertices];
    PushOutQuery(
        w,
        [&](const SVantorFace& f, SVector3& vPos, SVector3& vNeg) {
            // av has room for kWorldMaxFaceVertices, so a larger face is passed over before its
            // vertices are copied.
            if (f.m_nVertexCount > kWorldMaxFaceVertices)
                return false;
            FaceVertices(w, f, p_pTransform, av);
            return CylinderFaceTest(f.m_nVertexCount, av, f.m_afPlane, p, fR, p_fHeightAbove, p_fDepthBelow, vPos,
                                    vNeg);
        },
        [&](CVantorInstance* pi, SVector3& P, SVector3& N, uint32_t q) {
            return pi->CollideSweptSphere(p, fR, p_fHeightAbove, p_fDepthBelow, P, N, q, p_pTransform);
        },
        [&](CVantorInstance* pi, SVector3& P, SVector3& N, uint32_t q) {
            ++g_nNbSarvelInstanceCollisionComputeCylindreInteraction;
            return pi->CollideSweptSphere(p, fR, p_fHeightAbove, p_fDepthBelow, P, N, q, p_pTransform);
        },
        fR, p, false);
}

void CollideSphere(const SVector3& p_rPoint, float p_fRadius, bool p_bNewQuery, int32_t p_nCell)
{
    SCollisionResult& r = g_CollisionResult;
    if (p_bNewQuery)
        ++r.m_nQueryCounter;
    r.m_nKind = e_CollisionNone;
    r.m_vPushOut = {0, 0, 0};
    CVantorWorld* pWorld = g_pVantorWorld;
    ClearGathered();
    if (!pWorld || !std::isfinite(p_rPoint.x + p_rPoint.y + p_rPoint.z + p_fRadius))
        return;
    CVantorWorld& w = *pWorld;
    const SVector3 p = p_rPoint;
    const float fR = p_fRadius;
    // Unlike the swept form this accepts a start cell from the caller, which saves the lookup; -1
    // falls back to it.
    GatherTouchedCells(w, p, p_nCell, [&](const float* b) {
        float dx = AxisGap(p.x, b[0], b[1]), dy = AxisGap(p.y, b[2], b[3]), dz = AxisGap(p.z, b[4], b[5]);
        if (dx == 0.0f && dy == 0.0f && dz == 0.0f)
            return true;
        // Squared gaps on all three axes give the distance to the nearest point of the box. A cell
        // exactly at the radius is not taken.
        return dx * dx + dy * dy + dz * dz < fR * fR;
    });
    SVector3 av[kWorldMaxFaceVertices];
    PushOutQuery(
        w,
        [&](const SVantorFace& f, SVector3& vPos, SVector3& vNeg) {
            if (f.m_nVertexCount > kWorldMaxFaceVertices)
                return false;
            FaceVertices(w, f, nullptr, av);
            return SphereFaceTest(f.m_nVertexCount, av, f.m_afPlane, p, fR, false, false, vPos, vNeg);
        },
        [&](CVantorInstance* pi, SVector3& P, SVector3& N, uint32_t q) { return pi->CollideSphere(p, fR, P, N, q); },
        [&](CVantorInstance* pi, SVector3& P, SVector3& N, uint32_t q) {
            ++g_nNbSarvelInstanceCollisionComputeSphereInteraction;
            return pi->CollideSphere(p, fR, P, N, q);
        },
        fR, p, true);
}

// Cuts the polygon by one plane after another and keeps the side where the plane value is zero or
// more. The fourth float of a vertex takes no part in the test but is interpolated with the rest.
// With a single plane the output is written while the input is still being read, so the two must
// be different objects.
void ClipPolygon(const SClipPlanes& p_rPlanes, const SClipPolygon& p_rIn, SClipPolygon& p_rOut)
{
    // Copied before the early returns, so the words arrive even when the polygon is cut away.
    for (int k = 0; k < 4; ++k)
        p_rOut.m_anWords[k] = p_rIn.m_anWords[k];
    static thread_local float s_aafWork[2][kClipPolygonCapacity][4];
    int32_t nCount = std::clamp(p_rIn.m_nCount, 0, kClipPolygonCapacity);
    const float(*pIn)[4] = p_rIn.m_afVertices;
    if (nCount < 3)
    {
        p_rOut.m_nCount = 0;
        return;
    }
    for (int32_t nPlane = 0; nPlane < p_rPlanes.m_nCount; ++nPlane)
    {
        const float* pl = p_rPlanes.m_pafPlanes[nPlane];
        const bool bLast = nPlane == p_rPlanes.m_nCount - 1;
        // The two work buffers alternate by plane number, so a pass does not write over what it
        // reads; the last pass writes straight to the output.
        float(*pOut)[4] = bLast ? p_rOut.m_afVertices : s_aafWork[nPlane & 1];
        int32_t nOut = 0;
        for (int32_t i = 0; i < nCount; ++i)
        {
            const float* a = pIn[i == 0 ? nCount - 1 : i - 1];
            const float* b = pIn[i];
            float fa = pl[0] * a[0] + pl[1] * a[1] + pl[2] * a[2] + pl[3];
            float fb = pl[0] * b[0] + pl[1] * b[1] + pl[2] * b[2] + pl[3];
            if ((fa >= 0.0f) != (fb >= 0.0f) && nOut < kClipPolygonCapacity)
            {
                // The signs differ, so the divisor is not zero. With fa = -1 and fb = 3, t = -1 /
                // -4 = 0.25.
                float t = fa / (fa - fb);
                for (int k = 0; k < 4; ++k)
                    pOut[nOut][k] = a[k] + t * (b[k] - a[k]);
                ++nOut;
            }
            // Vertices beyond the capacity are dropped without a report, so a full polygon can
            // lose corners.
            if (fb >= 0.0f && nOut < kClipPolygonCapacity)
            {
                for (int k = 0; k < 4; ++k)
                    pOut[nOut][k] = b[k];
                ++nOut;
            }
        }
        // Fewer than three corners enclose nothing, and later planes cannot bring the polygon
        // back.
        if (nOut < 3)
        {
            p_rOut.m_nCount = 0;
            return;
        }
        nCount = nOut;
        pIn = pOut;
    }
    // Without planes no pass has written the output, so the input is copied as it stands.
    if (p_rPlanes.m_nCount <= 0)
        for (int32_t i = 0; i < nCount; ++i)
            for (int k = 0; k < 4; ++k)
                p_rOut.m_afVertices[i][k] = pIn[i][k];
    p_rOut.m_nCount = nCount;
}
