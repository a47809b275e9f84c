/*
 * Answers small geometric questions about upright cylinders, spheres, capsules and oriented boxes,
 * and converts or multiplies affine matrices. The functions share no state and work from their
 * arguments alone. Tests on round shapes reduce to a quadratic in the segment parameter t, 0 at
 * the start and 1 at the end, solved by Roots. Upright shapes first find the part of the segment
 * that is horizontally close, then compare heights over that part.
 */
#include "scene/world/collision_shapes.h"

#include <algorithm>
#include <cmath>

namespace
{
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Roots of a t^2 + b t + c = 0 (a > 0); false when there are none.
bool Roots(float a, float b, float c, float* p_pLo, float* p_pHi)
{
    // A zero-length segment gives a = 0, which the divisions below can't take; the negated
    // comparisons also turn NaN into a miss.
    if (!(a > 0.0f))
        return false;
    const float disc = b * b - 4.0f * a * c;
    if (!(disc >= 0.0f))
        return false;
    const float r = std::sqrt(disc);
    *p_pLo = (-b - r) / (2.0f * a);
    *p_pHi = (-b + r) / (2.0f * a);
    return true;
}

// The range of t in 0..1 over which the segment lies horizontally within the
// radius of the centre; vertical segments need their start inside.
bool HorizontalRange(const SVector3& s, const SVector3& e, const SVector3& c, float r, float* p_pT0, float* p_pT1)
{
    const float dx = e.x - s.x, dz = e.z - s.z;
    const float ox = s.x - c.x, oz = s.z - c.z;
    const float a = dx * dx + dz * dz;
    if (a <= 0.001f)
    {
        if (ox * ox + oz * oz > r * r)
            return false;
        *p_pT0 = 0.0f;
        *p_pT1 = 1.0f;
        return true;
    }
    float lo, hi;
    if (!Roots(a, 2.0f * (ox * dx + oz * dz), ox * ox + oz * oz - r * r, &lo, &hi))
        return false;
    // The line may cross the circle outside the segment: roots 1.2 and 1.5 miss, while -0.5 and
    // 0.4 are clamped to 0 and 0.4.
    if (!(hi > 0.0f && lo < 1.0f))
        return false;
    *p_pT0 = std::max(lo, 0.0f);
    *p_pT1 = std::min(hi, 1.0f);
    return true;
}
} // namespace

int CylindersOverlap(const SVector3& A, float rA, float hA, const SVector3& B, float rB, float hB, SVector3* p_pPush)
{
    const float s = rA + rB;
    const float dx = B.x - A.x, dz = B.z - A.z;
    const float d2 = dx * dx + dz * dz;
    if (s * s <= d2)
        return 0;
    if (!(A.y + hA > B.y && B.y + hB > A.y))
        return 0;
    if (d2 < 0.00001f)
        *p_pPush = {0, 0, 0};
    else
    {
        const float d = std::sqrt(d2);
        // Scales the axis offset to the overlap depth: radii 3 and 2 with axes 4 apart give k = (5
        // - 4) / 4 = 0.25, a push of length 1.
        const float k = (s - d) / d;
        *p_pPush = {dx * k, 0.0f, dz * k};
    }
    return 1;
}

float SegmentHitsCylinder(const SVector3& s, const SVector3& e, const SVector3& c, float r, float h)
{
    float t0, t1;
    if (!HorizontalRange(s, e, c, r, &t0, &t1))
        return -1.0f;
    const float y0 = s.y + t0 * (e.y - s.y), y1 = s.y + t1 * (e.y - s.y);
    const float lo = std::min(y0, y1), hi = std::max(y0, y1);
    // Both ends are drawn in by 0.1: centre height 10 and half height 5 accept heights from 5.1 to
    // 14.9. The 0.5 is a fixed answer, not the place of the hit.
    return lo <= c.y + h - 0.1f && hi >= c.y - h + 0.1f ? 0.5f : -1.0f;
}

float SegmentSphereIntersection(const SVector3& s, const SVector3& e, const SVector3& c, float r)
{
    const SVector3 d = Sub(e, s), o = Sub(s, c);
    float lo, hi;
    if (!Roots(Dot(d, d), 2.0f * Dot(o, d), Dot(o, o) - r * r, &lo, &hi))
        return -1.0f;
    // From x = 0 to 10 against radius 1 at x = 5 the roots are 0.4 and 0.6, so 0.4 is returned;
    // from inside, lo is negative and the exit is returned.
    if (lo >= 0.0f)
        return lo;
    if (hi >= 0.0f)
        return hi;
    return -1.0f;
}

float SegmentSphereEntry(const SVector3& s, const SVector3& e, const SVector3& c, float r)
{
    const SVector3 d = Sub(e, s), o = Sub(s, c);
    float lo, hi;
    if (!Roots(Dot(d, d), 2.0f * Dot(o, d), Dot(o, o) - r * r, &lo, &hi))
        return -1.0f;
    if (lo < 0.0f && hi < 0.0f)
        return -1.0f;
    return lo < 0.0f ? 0.0f : lo;
}

float SegmentHitsCapsule(const SVector3& s, const SVector3& e, const SVector3& a, const SVector3& b, float r)
{
    const SVector3 axis = Sub(b, a);
    const float fAxis2 = Dot(axis, axis);
    const SVector3 d = Sub(e, s), o = Sub(s, a);
    if (!(fAxis2 > 0.0f))
        return SegmentSphereIntersection(s, e, a, r);
    // Components perpendicular to the axis.
    const float kd = Dot(d, axis) / fAxis2, ko = Dot(o, axis) / fAxis2;
    const SVector3 dp = {d.x - kd * axis.x, d.y - kd * axis.y, d.z - kd * axis.z};
    const SVector3 op = {o.x - ko * axis.x, o.y - ko * axis.y, o.z - ko * axis.z};
    const float A = Dot(dp, dp);
    if (A <= 1e-12f)
    {
        // Parallel to the axis: the end spheres, a first.
        const float t = SegmentSphereIntersection(s, e, a, r);
        return t >= 0.0f ? t : SegmentSphereIntersection(s, e, b, r);
    }
    float lo, hi;
    if (!Roots(A, 2.0f * Dot(op, dp), Dot(op, op) - r * r, &lo, &hi))
        return -1.0f;
    const float u = ko + lo * kd; // the first contact projected on the axis (0 at a, 1 at b)
    // A first contact on the side returns a flat 1, not its fraction. Past either end the contact
    // lies on the endless cylinder, not the capsule, so that end's sphere decides.
    if (u >= 0.0f && u <= 1.0f)
        return 1.0f;
    return SegmentSphereIntersection(s, e, u < 0.0f ? a : b, r);
}

float SegmentHitsBox(const SVector3& s, const SVector3& e, const SOrientedBox& box, const float half[3])
{
    SVector3 dir = Sub(e, s);
    const float l = std::sqrt(Dot(dir, dir));
    if (l > 0.0f)
        dir = {dir.x / l, dir.y / l, dir.z / l};
    // A start inside the box leaves fNear at this tiny positive value; a box wholly behind makes
    // fFar negative, a miss.
    float fNear = 1e-37f, fFar = 1e37f;
    const SVector3 toCentre = Sub(box.m_vCentre, s);
    for (int i = 0; i < 3; ++i)
    {
        const float e0 = Dot(box.m_avAxes[i], toCentre);
        const float f = Dot(box.m_avAxes[i], dir);
        // Each axis narrows the interval by its pair of faces: a centre 10 ahead with half size 2
        // and f = 1 gives 8 to 12. A direction nearly parallel to the faces needs its start
        // between them.
        if (std::fabs(f) > 0.001f)
        {
            float t1 = (e0 + half[i]) / f, t2 = (e0 - half[i]) / f;
            if (t1 > t2)
                std::swap(t1, t2);
            fNear = std::max(fNear, t1);
            fFar = std::min(fFar, t2);
        }
        else if (-half[i] > e0 || e0 > half[i])
            return -1.0f;
    }
    return fFar < fNear ? -1.0f : fNear;
}

int SweptSphereHitsCapsule(const SVector3& s, const SVector3& e, float r, const SVector3& base, float R, float H)
{
    float t0, t1;
    if (!HorizontalRange(s, e, base, r + R, &t0, &t1))
        return 0;
    const float y0 = s.y + t0 * (e.y - s.y), y1 = s.y + t1 * (e.y - s.y);
    const float lo = std::min(y0, y1), hi = std::max(y0, y1);
    if (hi < base.y - r || lo > base.y + H + r)
        return 0;
    // Within r + R horizontally, reaching the height band of the straight side is a hit. Nearer
    // the ends the capsule is rounder than that, so the loop tests end spheres of radius r + R.
    if (lo < base.y + H - R && hi > base.y + R)
        return 1;
    const SVector3 d = Sub(e, s);
    const float dd = Dot(d, d);
    const float rr = r + R;
    for (float cy : {base.y + R, base.y + H - R})
    {
        const SVector3 c = {base.x, cy, base.z};
        const SVector3 o = Sub(s, c);
        if (dd < 0.001f * 0.001f)
        {
            if (Dot(o, o) <= rr * rr)
                return 1;
            continue;
        }
        float a, b;
        if (Roots(dd, 2.0f * Dot(o, d), Dot(o, o) - rr * rr, &a, &b) &&
            ((a >= 0.0f && a <= 1.0f) || (b >= 0.0f && b <= 1.0f)))
            return 1;
    }
    return 0;
}

void Matrix34ToMatrix43(const float in[12], float out[12])
{
    // Translation moves from in[3], in[7], in[11] to out[9..11]. Without a temporary, the arrays
    // must not overlap.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = in[c * 4 + r];
}

void Matrix43ToMatrix34(const float in[12], float out[12])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = in[c * 3 + r];
}

void MultiplyMatrix43(float out[12], const float a[12], const float b[12])
{
    // The temporary lets out be a or b. The last row alone adds b's translation, because the axis
    // rows are directions.
    float t[12];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            t[r * 3 + c] = a[r * 3 + 0] * b[0 * 3 + c] + a[r * 3 + 1] * b[1 * 3 + c] + a[r * 3 + 2] * b[2 * 3 + c] +
                           (r == 3 ? b[9 + c] : 0.0f);
    for (int i = 0; i < 12; ++i)
        out[i] = t[i];
}
