/*
 * Answers nearest-point and length questions about a chain of points and moves followers along it.
 * SetPoints stores the points, Build derives the smoothed copy and zeroes the curve lengths, and
 * ComputeCurveLengths must run after it to fill them. The nearest-point searches treat the line as
 * open, while LoopLength, the curve lengths and the followers' walk also count the way from the
 * last point to the first. A follower holds a segment and a distance along it, from which its
 * position is computed.
 */
#include "scene/objects/polyline.h"

#include <algorithm>
#include <cmath>

#include "scene/world/curves.h"

namespace
{
inline float Distance2(const SVector3& a, const SVector3& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
inline float Distance(const SVector3& a, const SVector3& b) { return std::sqrt(Distance2(a, b)); }

// Unclamped parameter of the projection of p on a-b (0 for a zero-length segment).
float ProjectionParameter(const SVector3& p, const SVector3& a, const SVector3& b)
{
    SVector3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
    float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(l2 > 0.0f))
        return 0.0f;
    return ((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / l2;
}
} // namespace

void ClosestPointOnSegment(SVector3* p_pOut, const SVector3& p_rPoint, const SVector3& p_rA, const SVector3& p_rB,
                           float* p_pSquaredDistance)
{
    // A parameter of 1.4 becomes 1 and gives the end b; -0.3 becomes 0 and gives a, as does a
    // zero-length segment.
    float t = std::clamp(ProjectionParameter(p_rPoint, p_rA, p_rB), 0.0f, 1.0f);
    *p_pOut = {p_rA.x + t * (p_rB.x - p_rA.x), p_rA.y + t * (p_rB.y - p_rA.y), p_rA.z + t * (p_rB.z - p_rA.z)};
    if (p_pSquaredDistance)
        *p_pSquaredDistance = Distance2(*p_pOut, p_rPoint);
}

void SPolyline::SetPoints(const std::vector<SPolylinePoint>& p_aPoints)
{
    m_aPoints = p_aPoints;
    // GetCount reads the low half as a signed 16-bit number, so a larger count would come out
    // negative.
    if (m_aPoints.size() > 0x7FFF)
        m_aPoints.resize(0x7FFF);
    m_nCountAndFlags = (m_nCountAndFlags & 0xFFFF0000u) | static_cast<uint32_t>(m_aPoints.size());
}

// Fetches points i-1 to i+2, the controls of the curve from i to i+1. The count must be above 0,
// which the callers ensure by calling only inside loops bounded by it.
void SPolyline::CurveControls(int32_t p_nI, bool p_bWrap, SVector3* p_av) const
{
    const int32_t n = GetCount();
    for (int32_t k = 0; k < 4; ++k)
    {
        // With 4 points, i = 0 and k = 0 give j = -1: wrapping yields 3, clamping yields 0. n is
        // added before the second remainder because -1 % 4 is -1 in C++.
        int32_t j = p_nI - 1 + k;
        if (p_bWrap)
            j = ((j % n) + n) % n;
        else
            j = std::clamp(j, 0, n - 1);
        p_av[k] = m_aPoints[j].m_vPosition;
    }
}

void SPolyline::Build()
{
    const int32_t n = std::min<int32_t>(GetCount(), static_cast<int32_t>(m_aPoints.size()));
    m_nSmoothedCount = kPolylineSmoothSamples * std::max(n, 0);
    m_aSmoothed.assign(static_cast<size_t>(m_nSmoothedCount), SPolylinePoint{0, {0, 0, 0}});
    m_fStraightLength = 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i)
        m_fStraightLength += Distance(m_aPoints[i].m_vPosition, m_aPoints[i + 1].m_vPosition);
    for (int32_t i = 0; i < n; ++i)
    {
        SVector3 av[5];
        if (i == n - 1)
            std::fill(av, av + 5, m_aPoints[i].m_vPosition);
        else
        {
            SVector3 aControl[4];
            CurveControls(i, false, aControl);
            // Five samples are asked for and four kept, since the fifth would repeat the start of
            // the next point's samples; 3 points thus give 12 entries.
            CatmullRomSamplePoints(aControl, av, 5, 0.0f, 1.0f);
        }
        for (int32_t k = 0; k < kPolylineSmoothSamples; ++k)
            m_aSmoothed[kPolylineSmoothSamples * i + k] = SPolylinePoint{m_aPoints[i].m_nWord, av[k]};
    }
    m_fSmoothedLength = 0.0f;
    for (int32_t k = 0; k + 1 < m_nSmoothedCount; ++k)
        m_fSmoothedLength += Distance(m_aSmoothed[k].m_vPosition, m_aSmoothed[k + 1].m_vPosition);
    // Bits 20 and 22, backwards and looping, are not in the mask and survive a rebuild.
    m_nCountAndFlags &= ~kPolylineBuildClearedFlags;
    m_fMovementTime = 0.0f;
    m_nSamplesPerSegment = 5;
    m_afCurveLengths.assign(static_cast<size_t>(std::max(n, 0)), 0.0f);
    m_fCurveLength = 0.0f;
    m_nWord = 0;
}

void SPolyline::ComputeCurveLengths()
{
    const int32_t n = std::min<int32_t>(GetCount(), static_cast<int32_t>(m_aPoints.size()));
    const int32_t nSamples = std::min(m_nSamplesPerSegment, kPolylineMaxCurveSamples);
    m_afCurveLengths.assign(static_cast<size_t>(std::max(n, 0)), 0.0f);
    m_fCurveLength = 0.0f;
    if (nSamples < 2)
        return;
    SVector3 av[kPolylineMaxCurveSamples];
    for (int32_t i = 0; i < n; ++i)
    {
        SVector3 aControl[4];
        // Wrapped controls give the last point a curve too, the one that closes the loop, unlike
        // in Build, where the line is open.
        CurveControls(i, true, aControl);
        CatmullRomSamplePoints(aControl, av, nSamples, 0.0f, 1.0f);
        float f = 0.0f;
        for (int32_t k = 0; k + 1 < nSamples; ++k)
            f += Distance(av[k], av[k + 1]);
        m_afCurveLengths[i] = f;
        m_fCurveLength += f;
    }
}

// Wraps by a single lap and then clamps: with 5 points, -1 gives point 4 and 6 gives point 1, but
// 12 becomes 7 and ends at point 4. An empty line leaves the output unchanged.
void SPolyline::GetPointWrapped(int32_t p_nI, SVector3* p_pOut) const
{
    const int32_t n = GetCount();
    if (n <= 0 || m_aPoints.empty())
        return;
    if (p_nI < 0)
        p_nI += n;
    else if (p_nI >= n)
        p_nI -= n;
    *p_pOut = m_aPoints[std::clamp(p_nI, 0, n - 1)].m_vPosition;
}

int32_t SPolyline::NextIndex(int32_t p_nI) const { return p_nI + 1 >= GetCount() ? 0 : p_nI + 1; }
int32_t SPolyline::PrevIndex(int32_t p_nI) const { return p_nI - 1 < 0 ? GetCount() - 1 : p_nI - 1; }

int32_t SPolyline::SegmentVector(int32_t p_nI, SVector3* p_pOut) const
{
    if (p_nI < 0 || p_nI >= GetCount())
        return -1;
    int32_t nNext = NextIndex(p_nI);
    const SVector3& a = m_aPoints[p_nI].m_vPosition;
    const SVector3& b = m_aPoints[nNext].m_vPosition;
    *p_pOut = {b.x - a.x, b.y - a.y, b.z - a.z};
    return nNext;
}

float SPolyline::SegmentLength(int32_t p_nI) const
{
    // Starts at zero because SegmentVector leaves v unchanged for a bad index, which makes the
    // length 0.
    SVector3 v = {0, 0, 0};
    SegmentVector(p_nI, &v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float SPolyline::LoopLength() const
{
    float f = 0.0f;
    for (int32_t i = 0; i < GetCount(); ++i)
        f += SegmentLength(i);
    return f;
}

// Tests the segments from p_nFirst to n-2; the closing segment is not searched. A start out of
// range falls back to 0, a tie keeps the earlier segment, and an empty line returns 0 without
// writing the output.
int32_t SPolyline::NearestSegment(const SVector3& p_rPoint, SVector3* p_pOut, int32_t p_nFirst) const
{
    const int32_t n = GetCount();
    if (n < 2)
    {
        if (n == 1)
            *p_pOut = m_aPoints[0].m_vPosition;
        return 0;
    }
    if (p_nFirst < 0 || p_nFirst > n - 2)
        p_nFirst = 0;
    int32_t nBest = p_nFirst;
    float fBest = 0.0f;
    for (int32_t i = p_nFirst; i <= n - 2; ++i)
    {
        SVector3 q;
        float d2;
        ClosestPointOnSegment(&q, p_rPoint, m_aPoints[i].m_vPosition, m_aPoints[i + 1].m_vPosition, &d2);
        if (i == p_nFirst || d2 < fBest)
        {
            fBest = d2;
            nBest = i;
            *p_pOut = q;
        }
    }
    return nBest;
}

// Searches the segments between points p_nFirst and p_nLast, where -1 means up to the last point;
// a tie takes the later segment. Without p_bEndsAllowed a segment counts only if the point
// projects onto it or lies outside a corner, and on a line of two or more points -1 tells that
// none did.
int32_t SPolyline::NearestOnSegments(const SVector3& p_rPoint, SVector3* p_pOut, int32_t p_nFirst, int32_t p_nLast,
                                     bool p_bEndsAllowed) const
{
    const int32_t n = GetCount();
    if (p_nLast == -1 || p_nLast > n - 1)
        p_nLast = n - 1;
    p_nFirst = std::max(p_nFirst, 0);
    int32_t nBest = -1;
    float fBest = 0.0f;
    float fPrevious = 0.0f;
    for (int32_t i = p_nFirst; i < p_nLast; ++i)
    {
        const SVector3& a = m_aPoints[i].m_vPosition;
        const SVector3& b = m_aPoints[i + 1].m_vPosition;
        float u = ProjectionParameter(p_rPoint, a, b);
        bool bCounts = p_bEndsAllowed || (u >= 0.0f && u <= 1.0f);
        // Outside a corner the point projects beyond the end of one segment and before the start
        // of the next, so neither counts by itself. With a previous parameter of 1.3 and -0.2 now,
        // this segment is taken and its clamped point is the shared corner.
        if (!bCounts && i != p_nFirst)
            bCounts = (u < 0.0f && fPrevious > 1.0f) || (u > 1.0f && fPrevious < 0.0f);
        fPrevious = u;
        if (!bCounts)
            continue;
        SVector3 q;
        float d2;
        ClosestPointOnSegment(&q, p_rPoint, a, b, &d2);
        if (nBest < 0 || d2 <= fBest)
        {
            fBest = d2;
            nBest = i;
            *p_pOut = q;
        }
    }
    if (nBest >= 0)
        return nBest;
    if (!p_bEndsAllowed && n >= 2)
        return -1;
    if (n >= 1)
        *p_pOut = m_aPoints[0].m_vPosition;
    return 0;
}

void SPolyline::NearestOnCurve(const SVector3& p_rPoint, SVector3* p_pOut, int32_t p_nFirst, int32_t p_nLast,
                               int32_t p_nSamples) const
{
    const int32_t n = GetCount();
    if (p_nLast == -1 || p_nLast > n - 1)
        p_nLast = n - 1;
    p_nFirst = std::max(p_nFirst, 0);
    const int32_t nSamples = std::clamp(p_nSamples, 2, kPolylineMaxCurveSamples);
    float fBest = 1e16f;
    bool bTested = false;
    SVector3 av[kPolylineMaxCurveSamples];
    for (int32_t i = p_nFirst; i < p_nLast; ++i)
    {
        SVector3 aControl[4];
        CurveControls(i, false, aControl);
        CatmullRomSamplePoints(aControl, av, nSamples, 0.0f, 1.0f);
        bTested = true;
        for (int32_t k = 0; k + 1 < nSamples; ++k)
        {
            SVector3 q;
            float d2;
            ClosestPointOnSegment(&q, p_rPoint, av[k], av[k + 1], &d2);
            if (d2 <= fBest)
            {
                fBest = d2;
                *p_pOut = q;
            }
        }
    }
    if (!bTested && n >= 1)
        *p_pOut = m_aPoints[0].m_vPosition;
}

void SPolylineFollower::PlaceOnSegment()
{
    SVector3 v = {0, 0, 0};
    m_pPolyline->SegmentVector(m_nSegment, &v);
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const SVector3& a = m_pPolyline->m_aPoints[m_nSegment].m_vPosition;
    float f = l > 0.0f ? m_fDistance / l : 0.0f;
    m_vPosition = {a.x + v.x * f, a.y + v.y * f, a.z + v.z * f};
}

void SPolylineFollower::Attach(const SPolyline* p_pPolyline, const SVector3& p_rPoint, float p_fDistance)
{
    m_pPolyline = p_pPolyline;
    if (!m_pPolyline || m_pPolyline->GetCount() < 1)
        return;
    m_nSegment = FindNearest(p_rPoint, &m_vPosition, &m_fDistance);
    Advance(p_fDistance);
}

int32_t SPolylineFollower::FindNearest(const SVector3& p_rPoint, SVector3* p_pOut, float* p_pDistance) const
{
    if (!m_pPolyline || m_pPolyline->GetCount() < 1)
        return 0;
    int32_t nSegment = m_pPolyline->NearestSegment(p_rPoint, p_pOut, 0);
    *p_pDistance = Distance(m_pPolyline->m_aPoints[nSegment].m_vPosition, *p_pOut);
    return nSegment;
}

void SPolylineFollower::Advance(float p_fD)
{
    if (!m_pPolyline || m_pPolyline->GetCount() < 1 || !std::isfinite(p_fD))
        return;
    const SPolyline& rLine = *m_pPolyline;
    const float fLoop = rLine.LoopLength();
    if (!(fLoop > 0.0f))
        return;
    // fmod keeps the sign, so on a loop of 100 a move of 250 becomes 50 and one of -250 becomes
    // -50, which end at the same places.
    if (std::fabs(p_fD) >= fLoop)
        p_fD = std::fmod(p_fD, fLoop);
    const int32_t nGuard = 2 * rLine.GetCount() + 2;
    if (p_fD >= 0.0f)
    {
        for (int32_t k = 0; k < nGuard; ++k)
        {
            float fRest = rLine.SegmentLength(m_nSegment) - m_fDistance;
            // With segments of 10 and the follower at 8, a move of 5 uses up the remaining 2 and
            // ends 3 into the next segment. Landing exactly on the end keeps the current segment.
            if (!(p_fD > fRest))
                break;
            p_fD -= fRest;
            m_nSegment = rLine.NextIndex(m_nSegment);
            m_fDistance = 0.0f;
        }
        m_fDistance += p_fD;
    }
    else
    {
        float e = -p_fD;
        for (int32_t k = 0; k < nGuard; ++k)
        {
            if (!(e > m_fDistance))
                break;
            // Stepping back starts from the far end of the previous segment: from 2, a move of -5
            // uses 2 and ends at 10 - 3 = 7 there.
            e -= m_fDistance;
            m_nSegment = rLine.PrevIndex(m_nSegment);
            m_fDistance = rLine.SegmentLength(m_nSegment);
        }
        m_fDistance -= e;
    }
    PlaceOnSegment();
}

int32_t SPolylineFollower::ShortestWay(int32_t p_nSegA, float p_fDistA, int32_t p_nSegB, float p_fDistB,
                                       float* p_pLength) const
{
    if (p_nSegA == p_nSegB || !m_pPolyline)
    {
        *p_pLength = std::fabs(p_fDistB - p_fDistA);
        return p_fDistA < p_fDistB ? 1 : -1;
    }
    bool bSwapped = p_nSegA > p_nSegB;
    if (bSwapped)
    {
        std::swap(p_nSegA, p_nSegB);
        std::swap(p_fDistA, p_fDistB);
    }
    // With four segments of 10, from 2 on segment 0 to 5 on segment 3, forward is -2 + 5 + 30 = 33
    // and backward 40 - 33 = 7, so the result is -1 with length 7.
    float fForward = -p_fDistA + p_fDistB;
    for (int32_t k = p_nSegA; k < p_nSegB; ++k)
        fForward += m_pPolyline->SegmentLength(k);
    float fBackward = m_pPolyline->LoopLength() - fForward;
    int32_t nDirection;
    if (fForward < fBackward)
    {
        *p_pLength = fForward;
        nDirection = 1;
    }
    else
    {
        *p_pLength = fBackward;
        nDirection = -1;
    }
    // The lengths were measured from the lower segment, so a swap reverses the direction.
    return bSwapped ? -nDirection : nDirection;
}

float SPolylineFollower::MoveToward(const SVector3& p_rPoint, float p_fStep)
{
    if (!m_pPolyline || m_pPolyline->GetCount() < 1)
        return 0.0f;
    SVector3 vTarget;
    float fTargetDistance = 0.0f;
    int32_t nTarget = FindNearest(p_rPoint, &vTarget, &fTargetDistance);
    float fLength = 0.0f;
    int32_t nDirection = ShortestWay(m_nSegment, m_fDistance, nTarget, fTargetDistance, &fLength);
    Advance(p_fStep * static_cast<float>(nDirection));
    float fAfter = 0.0f;
    // A changed direction means the step passed the target, so the follower is put on it. This
    // also brings back a follower that began on the target, for which ShortestWay returns -1 and
    // which first steps backwards.
    if (ShortestWay(m_nSegment, m_fDistance, nTarget, fTargetDistance, &fAfter) != nDirection)
    {
        m_nSegment = nTarget;
        m_fDistance = fTargetDistance;
        m_vPosition = vTarget;
    }
    return fLength;
}
