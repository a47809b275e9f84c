/*
 * Tests a segment against a render instance and files the hits in a report, ordered by t, which is
 * 0 at the segment's start and 1 at its end. CollideSegmentInstance drops segments that miss the
 * bounding sphere, makes a report if it was given none, then goes on to the CPU mesh or, without a
 * collidable one, records the sphere crossings themselves. CollideSegmentCPUMesh refreshes the
 * instance's world cache before CollidePart reads world vertices and planes from it. CollidePart
 * finds the crossed faces through the part's tree or by a plain loop, and both ways end in
 * AddCollisionHit, which keeps the list sorted and within its maximum.
 */
#include "render/engine/segment_query.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/engine/cpu_mesh.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/part_tree.h"
#include "render/engine/render_instance.h"

namespace SarvelEngine
{

namespace
{

// Relaxed order is enough: the counter is a statistic and no other data is published through it.
std::atomic<uint32_t> g_nQueries{0};

// Reads three floats, so a four-float plane or point can be passed and its last value is ignored.
float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The direction from p to c without its component along d, normalised.
void PushDirection(const float* p_pFrom, const float* p_pCentre, const float* p_pD, float* p_pOut)
{
    // Example: from (0,0,0) to centre (3,4,0) with d (2,0,0), k is 6/4 = 1.5, which leaves (0,4,0)
    // and gives (0,1,0).
    float v[3] = {p_pCentre[0] - p_pFrom[0], p_pCentre[1] - p_pFrom[1], p_pCentre[2] - p_pFrom[2]};
    const float dd = Dot3(p_pD, p_pD);
    // A segment of no length has no direction to remove, so the whole vector towards the centre is
    // kept.
    if (dd > 0.0f)
    {
        const float k = Dot3(v, p_pD) / dd;
        for (int i = 0; i < 3; ++i)
            v[i] -= k * p_pD[i];
    }
    // The length is 0 when the centre lies on the segment's line; the zero vector is then passed
    // on instead of dividing by zero.
    const float fLength = std::sqrt(Dot3(v, v));
    for (int i = 0; i < 3; ++i)
        p_pOut[i] = fLength != 0.0f ? v[i] / fLength : v[i];
    p_pOut[3] = 0.0f;
}

SCollisionHit BlankHit(SRenderInstance* p_pInstance)
{
    SCollisionHit Hit;
    // Zeroing also clears m_pNext and the fourth components the callers don't set. Part and face
    // stay -1 in a sphere hit, and the face stays -1 in an inside hit.
    std::memset(&Hit, 0, sizeof(Hit));
    Hit.m_pInstance = p_pInstance;
    Hit.m_anReserved[0] = Hit.m_anReserved[1] = -1;
    Hit.m_nPart = Hit.m_nFace = -1;
    return Hit;
}

// Where the segment s0 + t d crosses a convex face whose plane it crosses
// (s: the start's signed distance to the plane): false when it passes beside
// the face, or meets its back and p_bSingle keeps to front faces.
bool FaceHit(const float* s0, const float* d, const float* p_pVertices, const uint16_t* p_pFace, uint32_t p_nSize,
             const float* p_pPlane, float s, bool p_bSingle, float* p_pT)
{
    // The sign of the segment's turn around each edge: all positive (or all
    // not positive from the back) inside the face.
    auto EdgeValue = [&](const float* a, const float* b) {
        // The triple product (a-s0) x (b-s0) . d: its sign tells on which side of the edge ab the
        // segment's line passes, so no crossing point has to be computed first.
        const float u[3] = {a[0] - s0[0], a[1] - s0[1], a[2] - s0[2]};
        const float v[3] = {b[0] - s0[0], b[1] - s0[1], b[2] - s0[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        return Dot3(n, d);
    };
    bool bReversed = false;
    for (uint32_t k = 0; k < p_nSize; ++k)
    {
        const float* a = p_pVertices + 4 * p_pFace[k];
        // Vertices are four floats apart; after the last corner the edge closes on the first one.
        const float* b = p_pVertices + 4 * p_pFace[k + 1 < p_nSize ? k + 1 : 0];
        const float fValue = EdgeValue(a, b);
        // The first edge settles which side the face is seen from, and the other edges must agree.
        // Edge values -3, -2, 0 are a hit from the back, while 3, 2, 0 miss because zero isn't
        // positive. With p_bSingle nothing is reversed, so -3 fails at once.
        if (k == 0 && !(fValue > 0.0f) && !p_bSingle)
            bReversed = true;
        if (bReversed ? fValue > 0.0f : !(fValue > 0.0f))
            return false;
    }
    const float fDenominator = Dot3(p_pPlane, d);
    // A segment parallel to the plane has no single crossing point. Otherwise the denominator is
    // the end's distance less the start's: s = 2 and an end at -2 give -4, so t = 0.5.
    if (fDenominator == 0.0f)
        return false;
    *p_pT = -s / fDenominator;
    return true;
}

int32_t CollidePart(const float* s0, const float* s1, SRenderInstance* p_pInstance, SCPUMeshPart* p_pPart,
                    int32_t p_nPart, SCollisionReport* p_pReport, bool p_bSingle)
{
    // -1 means the part can't be tested, as opposed to 0 for a miss; CollideSegmentCPUMesh adds
    // neither to its sum.
    if (!(p_pPart->m_nFlags & e_CPUPart_Collidable))
        return -1;
    if (!(p_pPart->m_nFlags & e_CPUPart_WorldVertices) || !(p_pPart->m_nFlags & e_CPUPart_WorldPlanes) ||
        p_pInstance->m_pWorldVertices == nullptr || p_pInstance->m_pWorldPlanes == nullptr)
        return -1;
    // The offsets count bytes and the arrays are floats, hence the division by 4.
    const float* pVertices = p_pInstance->m_pWorldVertices + p_pPart->m_nWorldVertexOffset / 4;
    const float* pPlanes = p_pInstance->m_pWorldPlanes + p_pPart->m_nWorldPlaneOffset / 4;
    const int32_t nFaces = int32_t(p_pPart->m_nFaceCount);
    // The face tables are found by byte offsets from the part's own address, so a copy of the
    // struct alone would point at the wrong memory.
    const uint8_t* pBlock = reinterpret_cast<const uint8_t*>(p_pPart);
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(pBlock + p_pPart->m_nIndicesOffset);
    const uint16_t* pStarts = reinterpret_cast<const uint16_t*>(pBlock + p_pPart->m_nFaceStartsOffset);
    const uint8_t* pSizes = pBlock + p_pPart->m_nFaceSizesOffset;
    // Left unnormalised, so that t runs from 0 to 1 over the segment.
    const float d[3] = {s1[0] - s0[0], s1[1] - s0[1], s1[2] - s0[2]};
    // One hit record for face f at parameter t.
    auto AddFaceHit = [&](int32_t f, float t) {
        const float* pPlane = pPlanes + 4 * f;
        SCollisionHit Hit = BlankHit(p_pInstance);
        for (int i = 0; i < 3; ++i)
            Hit.m_afPoint[i] = s0[i] + t * d[i];
        Hit.m_afPoint[3] = 1.0f;
        PushDirection(Hit.m_afPoint, p_pInstance->m_afCentre, d, Hit.m_afPush);
        std::memcpy(Hit.m_afPlane, pPlane, sizeof(Hit.m_afPlane));
        Hit.m_nPart = p_nPart;
        Hit.m_nFace = f;
        Hit.m_fParameter = Hit.m_fParameterAgain = t;
        AddCollisionHit(p_pReport, Hit);
    };
    // The whole segment inside the part's closed volume: behind every face.
    auto AddInsideHit = [&]() {
        SCollisionHit Hit = BlankHit(p_pInstance);
        std::memcpy(Hit.m_afPoint, s0, 3 * sizeof(float));
        Hit.m_afPoint[3] = 1.0f;
        PushDirection(s0, p_pInstance->m_afCentre, d, Hit.m_afPush);
        Hit.m_nPart = p_nPart;
        Hit.m_fParameter = Hit.m_fParameterAgain = 0.0f;
        AddCollisionHit(p_pReport, Hit);
    };
    // Small parts go straight to the loop further down. So does a larger one when it has no tree
    // or the segment can't be taken into part space.
    const SPartTree* pTree = nFaces >= int32_t(kPartTreeMinFaces) ? GetPartTree(p_pPart) : nullptr;
    float l0[3], l1[3];
    if (pTree != nullptr && SegmentIntoPartSpace(*pTree, p_pInstance->m_pPalette, s0, s1, l0, l1))
    {
        bool bInside = true;
        // This needs all the planes and can't be left to the tree: a segment wholly inside may
        // cross no face's box. The loop stops at the first face that doesn't have both ends
        // strictly behind it.
        for (int32_t f = 0; f < nFaces && bInside; ++f)
        {
            const float* pPlane = pPlanes + 4 * f;
            const float s = Dot3(pPlane, s0) + pPlane[3];
            const float e = Dot3(pPlane, s1) + pPlane[3];
            bInside = s * e > 0.0f && s < 0.0f;
        }
        if (bInside)
        {
            AddInsideHit();
            return 1;
        }
        // Only faces whose box the segment crosses can be hit. The tree gives
        // them leaf by leaf; their hits are added in face order afterwards so
        // equal parameters keep the face loop's order.
        struct SFound
        {
            uint32_t m_nFace;
            float m_fT;
        };
        // Up to 32 hits stay on the stack; the vector takes memory only from the 33rd on.
        constexpr uint32_t kLocal = 32;
        SFound aFound[kLocal];
        uint32_t nFound = 0;
        std::vector<SFound> Overflow;
        // The tree is walked with the part-space segment, but the exact test uses the world one,
        // so t means the same here as in the plain loop.
        VisitPartTreeFaces(*pTree, SPartTreeSegment(l0, l1), [&](uint32_t f) {
            const float* pPlane = pPlanes + 4 * f;
            const float s = Dot3(pPlane, s0) + pPlane[3];
            const float e = Dot3(pPlane, s1) + pPlane[3];
            float t;
            // A positive product puts both ends on the same side of the plane. Zero, an end lying
            // on the plane, still goes to FaceHit.
            if (!(s * e > 0.0f) && FaceHit(s0, d, pVertices, pIndices + pStarts[f], pSizes[f], pPlane, s, p_bSingle, &t))
            {
                if (nFound < kLocal)
                    aFound[nFound++] = {f, t};
                else
                    Overflow.push_back({f, t});
            }
        });
        auto ByFace = [](const SFound& a, const SFound& b) { return a.m_nFace < b.m_nFace; };
        if (Overflow.empty())
        {
            // Insertion sort by face number, cheap for at most 32 entries.
            for (uint32_t i = 1; i < nFound; ++i)
                for (uint32_t j = i; j > 0 && ByFace(aFound[j], aFound[j - 1]); --j)
                    std::swap(aFound[j], aFound[j - 1]);
            for (uint32_t i = 0; i < nFound; ++i)
                AddFaceHit(int32_t(aFound[i].m_nFace), aFound[i].m_fT);
            return int32_t(nFound);
        }
        // The vector holds only the later hits, so the first 32 must join it before the sort.
        Overflow.insert(Overflow.end(), aFound, aFound + nFound);
        std::sort(Overflow.begin(), Overflow.end(), ByFace);
        for (const SFound& Found : Overflow)
            AddFaceHit(int32_t(Found.m_nFace), Found.m_fT);
        return int32_t(Overflow.size());
    }
    int32_t nHits = 0;
    int32_t nBehind = 0;
    for (int32_t f = 0; f < nFaces; ++f)
    {
        const float* pPlane = pPlanes + 4 * f;
        const float s = Dot3(pPlane, s0) + pPlane[3];
        const float e = Dot3(pPlane, s1) + pPlane[3];
        if (s * e > 0.0f)
        {
            // Counts the faces with both ends behind them, for the inside test after the loop.
            nBehind += s < 0.0f;
            continue;
        }
        float t;
        if (FaceHit(s0, d, pVertices, pIndices + pStarts[f], pSizes[f], pPlane, s, p_bSingle, &t))
        {
            AddFaceHit(f, t);
            ++nHits;
        }
    }
    // If all faces were passed over this way, none was hit and the segment lies inside. The first
    // condition keeps a part without faces from counting as inside, since 0 == 0.
    if (nFaces > 0 && nBehind == nFaces)
    {
        AddInsideHit();
        return 1;
    }
    return nHits;
}

} // namespace

void AddCollisionHit(SCollisionReport* p_pReport, const SCollisionHit& p_Hit)
{
    if (p_pReport == nullptr)
        return;
    // Walking the links rather than the records makes insertion at the head the same as anywhere
    // else. The walk stops at the first strictly greater parameter, so a hit goes after those with
    // an equal one.
    SCollisionHit** ppLink = &p_pReport->m_pFirst;
    while (*ppLink != nullptr && !((*ppLink)->m_fParameter > p_Hit.m_fParameter))
        ppLink = &(*ppLink)->m_pNext;
    SCollisionHit* pRecord = nullptr;
    if (p_pReport->m_nCount < p_pReport->m_nMaximum)
    {
        CMixedAllocator* pPool = GetFramePool();
        void* pMemory = pPool != nullptr ? pPool->AllocAligned(sizeof(SCollisionHit), 16) : nullptr;
        // Without a pool or memory the hit is left out, and the count stays as it was.
        if (pMemory == nullptr)
            return;
        pRecord = new (pMemory) SCollisionHit;
        ++p_pReport->m_nCount;
    }
    else
    {
        // With a maximum of 0 the list is empty and this returns as well, so the code below can
        // rely on a first record.
        if (*ppLink == nullptr)
            return; // nothing farther: dropped
        // The farthest hit makes room.
        SCollisionHit** ppLast = &p_pReport->m_pFirst;
        while ((*ppLast)->m_pNext != nullptr)
            ppLast = &(*ppLast)->m_pNext;
        // The record is reused, so the count doesn't change. With a maximum of 2 and hits at 0.2
        // and 0.6, adding 0.4 turns the 0.6 record into the new one.
        pRecord = *ppLast;
        *ppLast = nullptr;
        // Find the place again: the list changed.
        ppLink = &p_pReport->m_pFirst;
        while (*ppLink != nullptr && !((*ppLink)->m_fParameter > p_Hit.m_fParameter))
            ppLink = &(*ppLink)->m_pNext;
    }
    *pRecord = p_Hit;
    // The copy above overwrote m_pNext, so the record can be linked only after it.
    pRecord->m_pNext = *ppLink;
    *ppLink = pRecord;
}

int32_t CollideSegmentCPUMesh(const float p_afStart[3], const float p_afEnd[3], SRenderInstance* p_pInstance,
                              SCollisionReport* p_pReport, bool p_bSingle)
{
    if (p_pInstance == nullptr)
        return -1;
    CCPUMesh* pMesh = GetCPUMesh(p_pInstance->m_nCPUMesh);
    if (pMesh == nullptr || !(pMesh->m_nFlags & e_CPUPart_Collidable))
        return -1;
    // One cache check for every part of the mesh.
    if (!UpdateInstanceWorldCache(p_pInstance))
        return -1;
    int32_t nSum = 0;
    const int32_t nParts = int32_t(pMesh->m_nPartCount);
    for (int32_t p = 0; p < nParts; ++p)
    {
        // A part that can't be tested doesn't stop the others, so a mesh with no testable part
        // gives 0, not -1.
        const int32_t n = CollidePart(p_afStart, p_afEnd, p_pInstance, pMesh->m_apParts[p], p, p_pReport, p_bSingle);
        if (n > 0)
            nSum += n;
    }
    return nSum;
}

int32_t CollideSegmentInstance(const float p_afStart[3], const float p_afEnd[3], SRenderInstance* p_pInstance,
                               SCollisionReport* p_pReport, bool p_bExactOnly, bool p_bSingle,
                               SCollisionReport** p_ppCreated)
{
    if (p_pInstance == nullptr)
        return -1;
    const bool bHasMesh = GetCPUMesh(p_pInstance->m_nCPUMesh) != nullptr;
    // An exact-only caller accepts nothing but polygons, so an instance without a mesh, or flagged
    // against exact queries, counts as untestable.
    if (p_bExactOnly && (!bHasMesh || (p_pInstance->m_nFlags & e_RenderInstance_NoExactQuery)))
        return -1;
    const float d[3] = {p_afEnd[0] - p_afStart[0], p_afEnd[1] - p_afStart[1], p_afEnd[2] - p_afStart[2]};
    const float* C = p_pInstance->m_afCentre;
    const float r = p_pInstance->m_fRadius;
    float t1 = 0.0f, t2 = 0.0f;
    // Solves |start + t d - C| = r for t. From (0,0,0) to (10,0,0) with C (5,0,0) and r 2: a =
    // 100, b = -100, c = 21, the root is 40, and t1 = 0.3, t2 = 0.7. With no radius the rejection
    // is skipped and the mesh is tested directly.
    if (r > 0.0f)
    {
        const float cs[3] = {C[0] - p_afStart[0], C[1] - p_afStart[1], C[2] - p_afStart[2]};
        const float a = Dot3(d, d);
        const float b = -2.0f * Dot3(d, cs);
        const float c = Dot3(cs, cs) - r * r;
        const float fDisc = b * b - 4.0f * a * c;
        // A negative discriminant means the line misses the sphere. A segment of no length would
        // divide by zero below and counts as a miss.
        if (fDisc < 0.0f || a == 0.0f)
            return 0;
        const float fRoot = std::sqrt(fDisc);
        t1 = (-b - fRoot) / (2.0f * a);
        t2 = (-b + fRoot) / (2.0f * a);
        // The sphere lies wholly before the start or past the end. A segment inside it has t1 < 0
        // and t2 > 1 and goes on.
        if (t2 < 0.0f || t1 > 1.0f)
            return 0;
    }
    g_nQueries.fetch_add(1, std::memory_order_relaxed);
    // Made only after the sphere test, so a rejected segment takes no pool memory and leaves
    // *p_ppCreated untouched.
    if (p_pReport == nullptr)
    {
        CMixedAllocator* pPool = GetFramePool();
        void* pMemory = pPool != nullptr ? pPool->AllocAligned(sizeof(SCollisionReport), 16) : nullptr;
        if (pMemory == nullptr)
            return -1;
        p_pReport = new (pMemory) SCollisionReport;
        p_pReport->m_pInstance = p_pInstance;
        if (p_ppCreated != nullptr)
            *p_ppCreated = p_pReport;
    }
    // The mesh's answer is final: a miss there doesn't fall back to the sphere's points.
    if (bHasMesh && (GetCPUMeshFlags(p_pInstance->m_nCPUMesh) & e_CPUPart_Collidable))
        return CollideSegmentCPUMesh(p_afStart, p_afEnd, p_pInstance, p_pReport, p_bSingle);
    if (r <= 0.0f || p_bExactOnly)
        return 0;
    // Entry first, then exit. The parameters aren't clamped: for a segment that starts inside the
    // sphere, t1 is negative and its point lies before the start.
    for (int32_t nHit = 0; nHit < 2; ++nHit)
    {
        const float t = nHit == 0 ? t1 : t2;
        SCollisionHit Hit = BlankHit(p_pInstance);
        for (int i = 0; i < 3; ++i)
        {
            Hit.m_afPoint[i] = p_afStart[i] + t * d[i];
            // Here the push points out from the centre with the radius as its length, unlike the
            // unit or zero push of a face hit; the plane normal is its opposite.
            Hit.m_afPush[i] = Hit.m_afPoint[i] - C[i];
            Hit.m_afPlane[i] = C[i] - Hit.m_afPoint[i];
        }
        Hit.m_afPoint[3] = 1.0f;
        Hit.m_afPlane[3] = -0.0f;
        Hit.m_fParameter = Hit.m_fParameterAgain = t;
        AddCollisionHit(p_pReport, Hit);
        // In the sphere case p_bSingle means the entry point alone, while in FaceHit it means
        // front faces alone.
        if (p_bSingle)
            return 1;
    }
    return 2;
}

uint32_t GetSegmentQueryCount() { return g_nQueries.load(std::memory_order_relaxed); }
void ResetSegmentQueryCount() { g_nQueries.store(0, std::memory_order_relaxed); }

} // namespace SarvelEngine
