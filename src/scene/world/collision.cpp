#include "scene/world/collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/world/world_report.h"
#include "scene/world/sphere_face.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

SCollisionResult g_CollisionResult = {};
int32_t& g_nCollisionQuery = g_CollisionResult.m_nQueryCounter;
bool g_bCollideAlwaysTested = true;

int32_t g_nNbSarvelInstanceCollisionLoopDone = 0;
int32_t g_nNbSarvelInstanceCollisionMeshProcessTest = 0;
int32_t g_nNbSarvelInstanceCollisionComputeCylindreInteraction = 0;
int32_t g_nNbSarvelInstanceCollisionComputeSphereInteraction = 0;
int32_t g_nNbSarvelInstanceCollisionSegTest = 0;
int32_t g_nNbSarvelInstanceCollisionGetHeight = 0;

namespace
{

struct SAlwaysTested
{
    CVantorInstance* m_pInstance;
    const SVector3* m_pCentre;
    const float* m_pRadius;
};

struct SCollisionLists
{
    std::vector<int32_t> m_anGathered;
    int32_t m_nGatheredCapacity = kCollisionGatheredCells;
    bool m_bGatheredFullReported = false;
    bool m_bRenderHitsFullReported = false;
    CVantorInstance* m_apDynamic[kDynamicCollisionCapacity] = {};
    int32_t m_nDynamicCount = 0;
    std::vector<SAlwaysTested> m_aAlwaysTested;
};

SCollisionLists g_Lists;

inline float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Axis(const SVector3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }
inline float PlaneValue(const float* n, const SVector3& p) { return n[0] * p.x + n[1] * p.y + n[2] * p.z + n[3]; }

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
    ++w.m_nInstanceVisitCounter;
    for (int32_t nCell : g_Lists.m_anGathered)
    {
        const CVantorCell& c = w.m_aCollisionCells[nCell];
        if (!c.m_pnStaticRefs)
            continue;
        for (int32_t i = 0; i < c.m_nInstanceCount; ++i)
        {
            uint32_t nRef = c.m_pnStaticRefs[i];
            uint32_t nIndex = nRef & 0xFFFFu;
            if (nIndex < w.m_apInstances.size() && w.m_apInstances[nIndex])
                p_fnAsk(w.m_apInstances[nIndex], nRef);
        }
    }
    for (int32_t i = 0; i < g_Lists.m_nDynamicCount; ++i)
        p_fnAsk(g_Lists.m_apDynamic[i], AllCollisionsQueryId(g_Lists.m_apDynamic[i]->m_nId));
}

// The world instance that an always-tested render instance stands for, when
// it lies in a zone.
CVantorInstance* WorldInstanceInZone(CVantorWorld& w, const SAlwaysTested& e)
{
    CVantorInstance* p = w.GetInstance(e.m_pInstance->m_nId & 0xFFFFFu);
    return p && p->m_nZone != -1 ? p : nullptr;
}

SVector3 Vertex(const CVantorWorld& w, const SVantorFace& f, int32_t i) { return w.GetFaceVertex(f, i); }

// The face's vertices, moved by the transform when one is given.
int32_t FaceVertices(const CVantorWorld& w, const SVantorFace& f, const SMatrix34* t, SVector3* p_avOut)
{
    for (int32_t i = 0; i < f.m_nVertexCount; ++i)
    {
        SVector3 v = Vertex(w, f, i);
        if (t)
        {
            const auto& m = t->m_af;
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
    SVector3 avWork[kClipPolygonCapacity];
    int32_t nWork = 0;
    // y >= lo
    for (int32_t i = 0; i < p_nIn && nWork < kClipPolygonCapacity - 1; ++i)
    {
        const SVector3& a = p_avIn[i == 0 ? p_nIn - 1 : i - 1];
        const SVector3& b = p_avIn[i];
        bool bA = a.y >= p_fLo, bB = b.y >= p_fLo;
        if (bA != bB)
        {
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
    return bPos != bNeg;
}

} // namespace

bool CylinderFaceTest(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4], const SVector3& p_rPoint,
                      float p_fRadius, float p_fAbove, float p_fBelow, SVector3& p_rPositive, SVector3& p_rNegative)
{
    if (p_nCount < 3 || p_nCount > kClipPolygonCapacity - 4)
        return false;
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
            if (part == 1 && bCone && (A.y < -0.01f || B.y < -0.01f))
            {
                rho0 = p_fRadius * (U + A.y) / U;
                drho = p_fRadius * d.y / U;
            }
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
            float t = std::clamp(0.5f * (t1 + t2), 0.0f, 1.0f);
            SVector3 q = {A.x + t * d.x, A.y + t * d.y, A.z + t * d.z};
            float h = std::sqrt(q.x * q.x + q.z * q.z);
            float fPen = fnRadiusAt(q.y, part == 1) - h;
            bTouched = true;
            if (!(h > 1e-6f))
                continue;
            SVector3 vPush = {-fPen * q.x / h, 0.0f, -fPen * q.z / h};
            Widen(vPos, vNeg, vPush, vPush);
        }
    }
    if (!bTouched && !OriginInsideFromAbove(avUpper, nUpper) && !OriginInsideFromAbove(avLower, nLower))
        return false;
    p_rPositive = vPos;
    p_rNegative = vNeg;
    return true;
}

void InitCollision(int32_t p_nCapacity)
{
    g_Lists.m_nGatheredCapacity = p_nCapacity > 0 ? p_nCapacity : 1;
    g_Lists.m_anGathered.clear();
    g_Lists.m_anGathered.reserve(static_cast<size_t>(g_Lists.m_nGatheredCapacity));
    ResetCollisionResult();
}

void ResetCollisionResult()
{
    SCollisionResult& r = g_CollisionResult;
    r.m_nKind = e_CollisionNone;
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
    g_Lists.m_anGathered.clear();
    g_Lists.m_nDynamicCount = 0;
}

void ClearDynamicCollisionList() { g_Lists.m_nDynamicCount = 0; }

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

void FreeAlwaysTestedList() { std::vector<SAlwaysTested>().swap(g_Lists.m_aAlwaysTested); }
int32_t GetAlwaysTestedCount() { return static_cast<int32_t>(g_Lists.m_aAlwaysTested.size()); }
int32_t GetGatheredCellCount() { return static_cast<int32_t>(g_Lists.m_anGathered.size()); }
const int32_t* GetGatheredCells() { return g_Lists.m_anGathered.data(); }

void ProbeGround(const SVector3& p_rPoint, int32_t p_nCell)
{
    SCollisionResult& r = g_CollisionResult;
    r.m_nKind = e_CollisionLeftWorld;
    r.m_fDistance = 0.0f;
    r.m_fGroundHeight = p_rPoint.y;
    r.m_nFace = -1;
    r.m_nHitCell = -1;
    g_Lists.m_anGathered.clear();
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld)
        return;
    CVantorWorld& w = *pWorld;
    const int32_t nStamp = ++w.m_nFaceVisitCounter;
    int32_t nCell = p_nCell >= 0 && p_nCell < static_cast<int32_t>(w.m_aCollisionCells.size())
                        ? p_nCell
                        : w.FindCollisionCell(p_rPoint);
    while (nCell >= 0 && Gather(nCell))
    {
        const CVantorCell& c = w.m_aCollisionCells[nCell];
        float fDepth = p_rPoint.y - c.m_afBounds[2];
        bool bHit = false;
        for (int32_t f : c.m_anFaces)
        {
            SVantorFace& rFace = w.m_aFaces[f];
            if (rFace.m_nVisitStamp == nStamp)
                continue;
            const float* n = rFace.m_afPlane;
            float h = PlaneValue(n, p_rPoint);
            if (!(n[1] > 0.00001f) || !(h > 0.0f))
            {
                rFace.m_nVisitStamp = nStamp;
                continue;
            }
            if (h > n[1] * fDepth + 0.1f)
                continue;
            rFace.m_nVisitStamp = nStamp;
            bool bInside = true;
            SVector3 a = Vertex(w, rFace, rFace.m_nVertexCount - 1);
            for (int32_t i = 0; i < rFace.m_nVertexCount && bInside; ++i)
            {
                SVector3 b = Vertex(w, rFace, i);
                float e = (b.x - p_rPoint.x) * (a.z - p_rPoint.z) - (b.z - p_rPoint.z) * (a.x - p_rPoint.x);
                bInside = e >= 0.0f;
                a = b;
            }
            if (!bInside)
                continue;
            bHit = true;
            r.m_nKind = e_CollisionFace;
            r.m_nHitCell = nCell;
            r.m_fDistance = h / n[1];
            r.m_fGroundHeight = p_rPoint.y - r.m_fDistance;
            r.m_nFace = f;
            r.m_vStart = p_rPoint;
            r.m_vDirection = {0, -1, 0};
            r.m_vNormal = {n[0], n[1], n[2]};
            r.m_fPlaneD = n[3];
            fDepth = h / n[1];
        }
        if (bHit)
            break;
        nCell = w.FollowLink(c, e_SideMinY, p_rPoint);
        if (nCell < 0)
        {
            r.m_nHitCell = -1;
            r.m_nKind = e_CollisionLeftWorld;
        }
    }
    AskInstances(w, [&](CVantorInstance* p, uint32_t q) { p->ProbeGround(p_rPoint, q); });
    if (g_bCollideAlwaysTested && !g_Lists.m_aAlwaysTested.empty())
    {
        ++g_nNbSarvelInstanceCollisionLoopDone;
        for (const SAlwaysTested& e : g_Lists.m_aAlwaysTested)
        {
            if (e.m_pInstance->m_nFlags & kVantorFlagNoCollision)
                continue;
            float dx = e.m_pCentre->x - p_rPoint.x, dz = e.m_pCentre->z - p_rPoint.z;
            if (dx * dx + dz * dz > *e.m_pRadius * *e.m_pRadius || !WorldInstanceInZone(w, e))
                continue;
            ++g_nNbSarvelInstanceCollisionMeshProcessTest;
            ++g_nNbSarvelInstanceCollisionGetHeight;
            e.m_pInstance->ProbeGround(p_rPoint, AllCollisionsQueryId(e.m_pInstance->m_nId));
        }
    }
    r.m_fGroundHeight = p_rPoint.y - r.m_fDistance;
}

void CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell)
{
    SCollisionResult& r = g_CollisionResult;
    g_Lists.m_anGathered.clear();
    const SVector3 D = Sub(p_rEnd, p_rStart);
    r.m_vStart = p_rStart;
    r.m_vDirection = D;
    r.m_nFace = 0;
    // Every segment query starts at the end point, so that an earlier query's
    // distance cannot hide an instance hit.
    r.m_fDistance = 1.0f;
    CVantorWorld* pWorld = g_pVantorWorld;
    if (!pWorld || (D.x == 0.0f && D.y == 0.0f && D.z == 0.0f) || !std::isfinite(Dot(D, D)))
    {
        r.m_nKind = e_CollisionLeftWorld;
        r.m_nHitCell = -1;
        return;
    }
    CVantorWorld& w = *pWorld;
    const int32_t nStamp = ++w.m_nFaceVisitCounter;
    int32_t nCell = p_nCell >= 0 && p_nCell < static_cast<int32_t>(w.m_aCollisionCells.size())
                        ? p_nCell
                        : w.FindCollisionCell(p_rStart);
    if (nCell < 0 || !Gather(nCell))
    {
        r.m_nKind = e_CollisionLeftWorld;
        r.m_nHitCell = -1;
        return;
    }
    // Exit candidates: the sides the segment moves toward and whose inside the start lies in.
    int32_t anSides[3];
    int32_t nSides = 0;
    {
        const float* b = w.m_aCollisionCells[nCell].m_afBounds;
        for (int a = 0; a < 3; ++a)
        {
            float d = Axis(D, a), s = Axis(p_rStart, a);
            if (d < 0.0f && s >= b[2 * a])
                anSides[nSides++] = 2 * a;
            else if (d > 0.0f && s <= b[2 * a + 1])
                anSides[nSides++] = 2 * a + 1;
        }
    }
    if (nSides == 0)
    {
        r.m_nKind = e_CollisionLeftWorld;
        r.m_nHitCell = -1;
        return;
    }
    auto fnExit = [&](const CVantorCell& c, int32_t& p_rSide, float& p_rF) {
        float fBest = 0.0f;
        p_rSide = -1;
        for (int32_t k = 0; k < nSides; ++k)
        {
            int32_t s = anSides[k], a = s / 2;
            float e, f;
            if (s & 1)
            {
                e = Axis(p_rStart, a) - c.m_afBounds[s];
                f = -Axis(D, a);
            }
            else
            {
                e = c.m_afBounds[s] - Axis(p_rStart, a);
                f = Axis(D, a);
            }
            float t = e / f;
            if (p_rSide < 0 || t < fBest)
            {
                fBest = t;
                p_rSide = s;
                p_rF = f;
            }
        }
        return fBest;
    };
    int32_t nExitSide;
    float fExitF = -1.0f;
    float fExitT = fnExit(w.m_aCollisionCells[nCell], nExitSide, fExitF);
    r.m_nKind = e_CollisionNone;
    for (;;)
    {
        const CVantorCell& c = w.m_aCollisionCells[nCell];
        const bool bEndsHere = fExitT > 1.0f;
        float fBestT = fExitT;
        int32_t nHitFace = -1;
        for (int32_t f : c.m_anFaces)
        {
            SVantorFace& rFace = w.m_aFaces[f];
            if (rFace.m_nVisitStamp == nStamp)
                continue;
            int32_t nPrevious = rFace.m_nVisitStamp;
            rFace.m_nVisitStamp = nStamp;
            const float* n = rFace.m_afPlane;
            float fStart = PlaneValue(n, p_rStart);
            float fND = n[0] * D.x + n[1] * D.y + n[2] * D.z;
            if (!(fStart >= 0.0f) || !(fND <= 0.0f) || !(PlaneValue(n, p_rEnd) < 0.0f))
                continue;
            float t = -fStart / fND;
            if (t > fBestT + 0.1f / (fExitF * fND))
            {
                rFace.m_nVisitStamp = nPrevious; // another cell may test it again
                continue;
            }
            bool bInside = true;
            SVector3 a = Sub(Vertex(w, rFace, rFace.m_nVertexCount - 1), p_rStart);
            for (int32_t i = 0; i < rFace.m_nVertexCount && bInside; ++i)
            {
                SVector3 b = Sub(Vertex(w, rFace, i), p_rStart);
                bInside = Dot(Cross(a, b), D) <= 0.0f;
                a = b;
            }
            if (bInside)
            {
                fBestT = t;
                nHitFace = f;
            }
        }
        if (nHitFace >= 0)
        {
            const float* n = w.m_aFaces[nHitFace].m_afPlane;
            r.m_nKind = e_CollisionFace;
            r.m_nHitCell = nCell;
            r.m_fDistance = fBestT;
            r.m_nFace = nHitFace;
            r.m_vNormal = {n[0], n[1], n[2]};
            r.m_fPlaneD = n[3];
            break;
        }
        if (bEndsHere)
            break;
        SVector3 vExit = {p_rStart.x + fExitT * D.x, p_rStart.y + fExitT * D.y, p_rStart.z + fExitT * D.z};
        int32_t nNext = w.FollowLink(c, nExitSide, vExit);
        if (nNext < 0 || !Gather(nNext))
        {
            r.m_nHitCell = -1;
            break;
        }
        nCell = nNext;
        fExitT = fnExit(w.m_aCollisionCells[nCell], nExitSide, fExitF);
    }
    AskInstances(w, [&](CVantorInstance* p, uint32_t q) { p->CollideSegment(p_rStart, p_rEnd, q); });
    if (g_bCollideAlwaysTested && !g_Lists.m_aAlwaysTested.empty())
    {
        ++g_nNbSarvelInstanceCollisionLoopDone;
        const float fDD = Dot(D, D);
        for (const SAlwaysTested& e : g_Lists.m_aAlwaysTested)
        {
            if (e.m_pInstance->m_nFlags & kVantorFlagNoCollision)
                continue;
            SVector3 m = Sub(*e.m_pCentre, p_rStart);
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

namespace
{
// Cells reached from the point's cell through the links whose boxes the
// shape touches.
template <class Touches> void GatherTouchedCells(CVantorWorld& w, const SVector3& p_rPoint, int32_t p_nCell, Touches fn)
{
    g_Lists.m_anGathered.clear();
    const int32_t nStamp = ++w.m_nCellVisitCounter;
    int32_t nStart = p_nCell >= 0 && p_nCell < static_cast<int32_t>(w.m_aCollisionCells.size())
                         ? p_nCell
                         : w.FindCollisionCell(p_rPoint);
    if (nStart < 0)
        return;
    w.m_aCollisionCells[nStart].m_nVisitStamp = nStamp;
    Gather(nStart);
    static thread_local std::vector<int32_t> anNeighbours;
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
            rNext.m_nVisitStamp = nStamp;
            if (fn(rNext.m_afBounds) && !Gather(n))
                return;
        }
    }
}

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
            if (rFace.m_nVisitStamp == nStamp)
                continue;
            rFace.m_nVisitStamp = nStamp;
            SVector3 vFacePos = {0, 0, 0}, vFaceNeg = {0, 0, 0};
            if (p_fnFace(rFace, vFacePos, vFaceNeg))
            {
                r.m_nKind = e_CollisionFace;
                if (p_bSphere)
                    r.m_nFace = f;
                Widen(P, N, vFacePos, vFaceNeg);
            }
        }
    }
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
                AddRenderHit(pWorldInstance->m_nId);
            }
        }
    }
    r.m_vPushOut = {P.x + N.x, P.y + N.y, P.z + N.z};
}
} // namespace

void CollideSweptSphere(const SVector3& p_rPoint, float p_fRadius, float p_fHeightAbove, float p_fDepthBelow,
                        bool p_bNewQuery, const SMatrix34* p_pTransform)
{
    SCollisionResult& r = g_CollisionResult;
    if (p_bNewQuery)
        ++r.m_nQueryCounter;
    r.m_nKind = e_CollisionNone;
    r.m_vPushOut = {0, 0, 0};
    CVantorWorld* pWorld = g_pVantorWorld;
    g_Lists.m_anGathered.clear();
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
        if (dx == 0.0f || dz == 0.0f)
            return dx + dz < fR;
        return dx * dx + dz * dz < fR * fR;
    });
    SVector3 av[kWorldMaxFaceVertices];
    PushOutQuery(
        w,
        [&](const SVantorFace& f, SVector3& vPos, SVector3& vNeg) {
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
    g_Lists.m_anGathered.clear();
    if (!pWorld || !std::isfinite(p_rPoint.x + p_rPoint.y + p_rPoint.z + p_fRadius))
        return;
    CVantorWorld& w = *pWorld;
    const SVector3 p = p_rPoint;
    const float fR = p_fRadius;
    GatherTouchedCells(w, p, p_nCell, [&](const float* b) {
        float dx = AxisGap(p.x, b[0], b[1]), dy = AxisGap(p.y, b[2], b[3]), dz = AxisGap(p.z, b[4], b[5]);
        if (dx == 0.0f && dy == 0.0f && dz == 0.0f)
            return true;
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

void ClipPolygon(const SClipPlanes& p_rPlanes, const SClipPolygon& p_rIn, SClipPolygon& p_rOut)
{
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
                float t = fa / (fa - fb);
                for (int k = 0; k < 4; ++k)
                    pOut[nOut][k] = a[k] + t * (b[k] - a[k]);
                ++nOut;
            }
            if (fb >= 0.0f && nOut < kClipPolygonCapacity)
            {
                for (int k = 0; k < 4; ++k)
                    pOut[nOut][k] = b[k];
                ++nOut;
            }
        }
        if (nOut < 3)
        {
            p_rOut.m_nCount = 0;
            return;
        }
        nCount = nOut;
        pIn = pOut;
    }
    if (p_rPlanes.m_nCount <= 0)
        for (int32_t i = 0; i < nCount; ++i)
            for (int k = 0; k < 4; ++k)
                p_rOut.m_afVertices[i][k] = pIn[i][k];
    p_rOut.m_nCount = nCount;
}
