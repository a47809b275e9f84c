/*
 * Tests a sphere against a convex polygon in stages: distance to the plane, then the side of each
 * edge, then the edges the centre lies outside of. A centre over the face is pushed along the
 * normal; otherwise the pushes from the touched edges are merged into one box. The plane normal
 * must have unit length for the distances to hold, and the output corners are written only when
 * the result is true.
 */
#include "scene/world/sphere_face.h"

#include <algorithm>
#include <cmath>

namespace
{
inline float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Edges shorter than this never touch (their line has no direction).
const float kDegenerateEdge2 = 0.001f;
} // namespace

bool SphereFaceTest(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4], const SVector3& p_rCentre,
                    float p_fRadius, bool p_bTwoSided, bool p_bModelWinding, SVector3& p_rUpper, SVector3& p_rLower)
{
    if (p_nCount < 3)
        return false;
    const SVector3 n = {p_afPlane[0], p_afPlane[1], p_afPlane[2]};
    const float s = Dot(n, p_rCentre) + p_afPlane[3];
    // s is the signed distance to the plane. One-sided faces need it above 0.001 and no more than
    // the radius; the negated comparisons also turn away NaN.
    if (p_bTwoSided ? !(std::fabs(s) <= p_fRadius) : (!(s > 0.001f) || s > p_fRadius))
        return false;
    const float r2 = p_fRadius * p_fRadius;
    int32_t anKept[64];
    int32_t nKept = 0;
    bool bAllInside = true;
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        // Vertex 0 pairs with the last one, which closes the polygon.
        const SVector3& a = p_avVertices[i == 0 ? p_nCount - 1 : i - 1];
        const SVector3& b = p_avVertices[i];
        SVector3 e = p_bModelWinding ? Cross(Sub(b, a), n) : Cross(Sub(a, b), n);
        float o = Dot(e, Sub(p_rCentre, a));
        if (o >= 0.0f)
            continue;
        bAllInside = false;
        // o is the distance to the edge's line times the length of e. Comparing squares avoids a
        // root and a division; beyond the radius, the sphere misses the face.
        if (o * o > Dot(e, e) * r2)
            return false;
        if (nKept < 64)
            anKept[nKept++] = i;
    }
    if (bAllInside)
    {
        // With radius 2 and s 1.5 the push is 0.5 along the normal. For a centre behind a
        // two-sided face, s is negative and the push leads through to the front.
        SVector3 v = {n.x * (p_fRadius - s), n.y * (p_fRadius - s), n.z * (p_fRadius - s)};
        p_rUpper = {std::max(v.x, 0.0f), std::max(v.y, 0.0f), std::max(v.z, 0.0f)};
        p_rLower = {std::min(v.x, 0.0f), std::min(v.y, 0.0f), std::min(v.z, 0.0f)};
        return true;
    }
    bool bTouched = false;
    for (int32_t k = 0; k < nKept; ++k)
    {
        int32_t i = anKept[k];
        const SVector3& a = p_avVertices[i == 0 ? p_nCount - 1 : i - 1];
        const SVector3& b = p_avVertices[i];
        // Points a + t (b - a), t from 0 at a to 1 at b.
        SVector3 d = Sub(b, a);
        float fA = Dot(d, d);
        if (!(fA > kDegenerateEdge2))
            continue;
        SVector3 m = Sub(a, p_rCentre);
        float fB = 2.0f * Dot(m, d);
        float fC = Dot(m, m) - r2;
        // Solves for where the edge's line crosses the sphere; a negative discriminant means it
        // never does.
        float fDisc = fB * fB - 4.0f * fA * fC;
        if (!(fDisc >= 0.0f))
            continue;
        float fRoot = std::sqrt(fDisc);
        float t1 = (-fB - fRoot) / (2.0f * fA), t2 = (-fB + fRoot) / (2.0f * fA);
        if (t1 > 1.0f || t2 < 0.0f)
            continue;
        // The midpoint of the crossings is the line's nearest point to the centre. Clamped, it
        // stays between t1 and t2, so the length below does not exceed the radius, rounding aside.
        float t = std::clamp(0.5f * (t1 + t2), 0.0f, 1.0f);
        SVector3 q = {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
        SVector3 pq = Sub(p_rCentre, q);
        float fLen = std::sqrt(Dot(pq, pq));
        if (!bTouched)
        {
            p_rUpper = {0, 0, 0};
            p_rLower = {0, 0, 0};
            bTouched = true;
        }
        if (!(fLen > 1e-6f))
            continue; // the centre on the edge: no direction to push along
        float f = (p_fRadius - fLen) / fLen;
        SVector3 v = {pq.x * f, pq.y * f, pq.z * f};
        p_rUpper = {std::max(p_rUpper.x, v.x), std::max(p_rUpper.y, v.y), std::max(p_rUpper.z, v.z)};
        p_rLower = {std::min(p_rLower.x, v.x), std::min(p_rLower.y, v.y), std::min(p_rLower.z, v.z)};
    }
    // Still false when the sphere reached an edge's line but not the segment itself, as can happen
    // beyond a corner.
    return bTouched;
}

bool SphereFaceTwoSided(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4],
                        const SVector3& p_rCentre, float p_fRadius, SVector3& p_rUpper, SVector3& p_rLower)
{
    return SphereFaceTest(p_nCount, p_avVertices, p_afPlane, p_rCentre, p_fRadius, true, true, p_rUpper, p_rLower);
}

bool SphereFaceFront(int32_t p_nCount, const SVector3* p_avVertices, const float p_afPlane[4],
                     const SVector3& p_rCentre, float p_fRadius, SVector3& p_rUpper, SVector3& p_rLower)
{
    return SphereFaceTest(p_nCount, p_avVertices, p_afPlane, p_rCentre, p_fRadius, false, true, p_rUpper, p_rLower);
}
