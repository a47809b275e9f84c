// Path movement: an instance travels along its polyline once or in a loop,
// forwards, backwards or to and fro, in a given travel time, optionally
// facing its direction of travel. A forward loop that does not turn round
// follows the path as a closed Catmull-Rom curve; every other mode follows
// the straight segments.
#include <algorithm>
#include <cmath>

#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/curves.h"

namespace
{
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const SVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A zero vector comes back as zero instead of dividing by zero; callers rely on this for points
// that coincide.
SVector3 Unit(const SVector3& v)
{
    const float l = Length(v);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : SVector3{0, 0, 0};
}
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Writes the direction as the first row and two cross products as the others. Direction (0, 0, 1)
// gives (1, 0, 0) and then (0, 1, 0). A zero direction leaves the caller's rows as they were.
void FacingRows(const SVector3& p_rF, float p_aafRows[3][3])
{
    const SVector3 F = Unit(p_rF);
    if (F.x == 0.0f && F.y == 0.0f && F.z == 0.0f)
        return;
    const SVector3 a = Cross(F, {0.0f, -1.0f, 0.0f});
    const SVector3 b = Cross(F, a);
    const SVector3 rows[3] = {F, a, b};
    for (int i = 0; i < 3; ++i)
    {
        p_aafRows[i][0] = rows[i].x;
        p_aafRows[i][1] = rows[i].y;
        p_aafRows[i][2] = rows[i].z;
    }
}
} // namespace

// Copies the points into the list the straight modes walk and sums its length. It must run again
// whenever the points change, because UpdateMovement reads the copy.
void SPolyline::BuildWalk()
{
    const int32_t n = std::min<int32_t>(GetCount(), int32_t(m_aPoints.size()));
    m_avWalk.clear();
    m_avWalk.reserve(size_t(std::max(n, 0)) + (m_bClosed && n > 1 ? 1 : 0));
    for (int32_t i = 0; i < n; ++i)
        m_avWalk.push_back(m_aPoints[size_t(i)].m_vPosition);
    // The first point is repeated to close the ring: a unit square of 4 points gives 5 entries and
    // length 4, where the open one gives 3.
    if (m_bClosed && n > 1)
        m_avWalk.push_back(m_aPoints[0].m_vPosition);
    m_fWalkLength = 0.0f;
    for (size_t i = 0; i + 1 < m_avWalk.size(); ++i)
        m_fWalkLength += Length(Sub(m_avWalk[i + 1], m_avWalk[i]));
}

// Does nothing unless the path is moving, so a second call cannot overwrite the elapsed time or
// the end mark of the first.
void SPolyline::Stop(bool p_bAtEnd, float p_fNow)
{
    if (!(m_nCountAndFlags & kPathMoving))
        return;
    m_nCountAndFlags &= ~(kPathMoving | kPathAtEnd | kPathStopDirection);
    // The direction at the stop is kept apart from the current one, so that Resume can tell
    // whether the path was turned in between.
    if (m_nCountAndFlags & kPathBackwards)
        m_nCountAndFlags |= kPathStopDirection;
    m_nCountAndFlags |= kPathPaused;
    if (p_bAtEnd)
        m_nCountAndFlags |= kPathAtEnd;
    m_fElapsedAtStop = p_fNow - m_fStartTime;
}

// Moves the start time back by the travel already done, so UpdateMovement needs no special case
// for a resumed path. Without a pause it changes nothing.
void SPolyline::Resume(float p_fNow)
{
    if (!(m_nCountAndFlags & kPathPaused))
        return;
    m_nCountAndFlags |= kPathMoving;
    m_nCountAndFlags &= ~kPathPaused;
    const bool bTurned = ((m_nCountAndFlags & kPathBackwards) != 0) != ((m_nCountAndFlags & kPathStopDirection) != 0);
    float d;
    if (m_nCountAndFlags & kPathAtEnd)
    {
        m_nCountAndFlags &= ~kPathAtEnd;
        // From the end, a turned path sets off on a full walk back, while an unturned one counts
        // as having used its whole time.
        d = bTurned ? 0.0f : m_fTravelTime;
    }
    else
    {
        // Whole laps are taken off: 23 s at 10 s a lap leaves 3.
        d = m_fTravelTime > 0.0f ? std::fmod(m_fElapsedAtStop, m_fTravelTime) : 0.0f;
        if (d < 0.0f)
            d += m_fTravelTime;
        // Turned, the same place lies at the rest of the time: 3 s of 10 forwards is 7 s of 10
        // backwards.
        if (bTurned)
            d = m_fTravelTime - d;
    }
    m_fStartTime = p_fNow - d;
}

// A path already moving or paused goes on through Resume; one that was never started has no pause
// to resume and begins at p_fNow.
void SPolyline::Start(bool p_bBackwards, float p_fTravelTime, float p_fNow)
{
    // Must come before the direction flags change, since Stop records the old direction for Resume
    // to compare.
    Stop(false, p_fNow);
    m_fTravelTime = p_fTravelTime;
    m_nCountAndFlags &= ~(kPathBackwards | kPathLooping | kPathToAndFro);
    if (p_bBackwards)
        m_nCountAndFlags |= kPathBackwards;
    m_nCountAndFlags |= kPathMoving;
    m_fStartTime = p_fNow;
    BuildWalk();
    Resume(p_fNow);
    m_nCountAndFlags &= ~kPathPaused;
}

void SPolyline::StartLooped(bool p_bBackwards, float p_fTravelTime, bool p_bToAndFro, float p_fNow)
{
    Stop(false, p_fNow);
    m_nCountAndFlags &= ~(kPathBackwards | kPathToAndFro);
    if (p_bBackwards)
        m_nCountAndFlags |= kPathBackwards;
    if (p_bToAndFro)
        m_nCountAndFlags |= kPathToAndFro;
    m_nCountAndFlags |= kPathLooping | kPathMoving;
    m_fTravelTime = p_fTravelTime;
    m_fStartTime = p_fNow;
    // Only the forward loop uses the curve, and UpdateMovement returns false there without these
    // lengths.
    if (!p_bBackwards && !p_bToAndFro)
        ComputeCurveLengths();
    BuildWalk();
    Resume(p_fNow);
    m_nCountAndFlags &= ~kPathPaused;
}

// Changes flags only, so it can be called while the path moves. Without p_bForwards the facing is
// turned against the travel.
void SPolyline::SetOrientation(bool p_bFace, bool p_bForwards)
{
    m_nCountAndFlags &= ~(kPathFacing | kPathFacingForwards);
    if (p_bFace)
        m_nCountAndFlags |= kPathFacing;
    if (p_bForwards)
        m_nCountAndFlags |= kPathFacingForwards;
}

// Returns false with the outputs untouched when there is nothing to move. The rows are written
// only when facing is on and p_aafRows is given.
bool SPolyline::UpdateMovement(float p_fNow, SVector3* p_pPosition, float p_aafRows[3][3])
{
    if (!(m_nCountAndFlags & kPathMoving))
        return false;
    const bool bFacing = (m_nCountAndFlags & kPathFacing) != 0;
    const float fSign = (m_nCountAndFlags & kPathFacingForwards) ? 1.0f : -1.0f;
    const bool bLooping = (m_nCountAndFlags & kPathLooping) != 0;
    const int32_t nCount = std::min<int32_t>(GetCount(), int32_t(m_aPoints.size()));
    if (bLooping && !(m_nCountAndFlags & (kPathBackwards | kPathToAndFro)))
    {
        // The closed curve.
        if (nCount < 2 || !(m_fCurveLength > 0.0f) || m_afCurveLengths.size() < size_t(nCount))
            return false;
        float f = 0.0f;
        if (m_fTravelTime > 0.0f)
        {
            const float t = (p_fNow - m_fStartTime) / m_fTravelTime;
            // Before the start time the lap fraction is mirrored: t = -0.25 has the fraction 0.75
            // and becomes 0.25.
            f = t - std::floor(t);
            if (t < 0.0f && f > 0.0f)
                f = 1.0f - f;
        }
        const float fDist = m_fCurveLength * f;
        int32_t i = 0;
        float fBefore = 0.0f;
        // With segment lengths 4, 6 and 10 and f = 0.6 the distance is 12: two segments are
        // passed, leaving r = 2 and s = 0.2. The last segment takes whatever rounding leaves over.
        while (i + 1 < nCount && fBefore + m_afCurveLengths[size_t(i)] < fDist)
            fBefore += m_afCurveLengths[size_t(i++)];
        float r = fDist - fBefore;
        const float fSeg = m_afCurveLengths[size_t(i)];
        const float s = fSeg > 0.0f ? r / fSeg : 0.0f;
        SVector3 aControl[4];
        // The indices wrap round the ring, and adding nCount keeps -1 in range: with 4 points,
        // segment 0 uses points 3, 0, 1 and 2.
        for (int k = 0; k < 4; ++k)
            aControl[k] = m_aPoints[size_t(((i - 1 + k) % nCount + nCount) % nCount)].m_vPosition;
        // Two samples are needed for one chord, and the upper limit is the size of av.
        const int32_t nSamples = std::clamp(m_nSamplesPerSegment, 2, kPolylineMaxCurveSamples);
        SVector3 av[kPolylineMaxCurveSamples];
        CatmullRomSamplePoints(aControl, av, nSamples, 0.0f, 1.0f);
        // Stands if r outruns the chords, whose sum can fall short of the stored length.
        SVector3 p = av[nSamples - 1];
        for (int32_t k = 0; k + 1 < nSamples; ++k)
        {
            const SVector3 d = Sub(av[k + 1], av[k]);
            const float l = Length(d);
            if (r <= l)
            {
                const SVector3 u = Unit(d);
                p = {av[k].x + u.x * r, av[k].y + u.y * r, av[k].z + u.z * r};
                break;
            }
            r -= l;
        }
        *p_pPosition = p;
        if (bFacing && p_aafRows)
        {
            SVector3 T;
            CatmullRomTangent(aControl, &T, s);
            T = Unit(T);
            FacingRows({T.x * fSign, T.y * fSign, T.z * fSign}, p_aafRows);
        }
        return true;
    }
    // The straight segments.
    const float e = p_fNow - m_fStartTime;
    int32_t nLap = 0;
    float f;
    // A one-way path ends when its time is used up. A travel time of 0 ends a loop too, which also
    // avoids the division.
    if (m_fTravelTime > 0.0f && (bLooping || e < m_fTravelTime))
    {
        const float t = e / m_fTravelTime;
        const float fLap = std::floor(t);
        f = t - fLap;
        // Only odd or even matters, and the remainder keeps the cast in range however many laps
        // have gone by.
        nLap = int32_t(std::fmod(fLap, 2.0f));
        if (t < 0.0f && f > 0.0f)
        {
            nLap += 1;
            f = 1.0f - f;
        }
    }
    else
    {
        // The end is still reported once: this call places the instance at the end, and the next
        // returns false because the path no longer moves.
        Stop(true, p_fNow);
        f = 1.0f;
    }
    const size_t n = m_avWalk.size();
    if (n < 2)
        return false;
    bool bBackwards = (m_nCountAndFlags & kPathBackwards) != 0;
    // Odd laps run the other way. At 13 s with 10 s a lap, lap 1 is 0.3 done, which is 0.7 of the
    // way along the path.
    if ((m_nCountAndFlags & kPathToAndFro) && (nLap & 1))
        bBackwards = !bBackwards;
    auto Point = [&](size_t k) { return bBackwards ? m_avWalk[n - 1 - k] : m_avWalk[k]; };
    float fLeft = m_fWalkLength * f;
    size_t i = 0;
    // Stops at the last segment at the latest, so Point(i + 1) exists.
    for (; i + 2 < n; ++i)
    {
        const float l = Length(Sub(Point(i + 1), Point(i)));
        if (fLeft <= l)
            break;
        fLeft -= l;
    }
    const SVector3 a = Point(i), b = Point(i + 1);
    const SVector3 u = Unit(Sub(b, a));
    *p_pPosition = {a.x + u.x * fLeft, a.y + u.y * fLeft, a.z + u.z * fLeft};
    if (bFacing && p_aafRows)
    {
        const float l = Length(Sub(b, a));
        const float g = l > 0.0f ? std::clamp(fLeft / l, 0.0f, 1.0f) : 0.0f;
        const SVector3 prev = i > 0 ? Unit(Sub(Point(i), Point(i - 1))) : u;
        const SVector3 next = i + 2 < n ? Unit(Sub(Point(i + 2), Point(i + 1))) : u;
        SVector3 F;
        // Rounds the corners by blending directions: at g = 0 half the previous and half this
        // segment, at 0.5 this one alone, at 1 half this and half the next. Both sides of a corner
        // thus meet in the same direction. At g = 0.2 the weights are 0.3 and 0.7.
        if (g <= 0.5f)
            F = {prev.x * (0.5f - g) + u.x * (g + 0.5f), prev.y * (0.5f - g) + u.y * (g + 0.5f),
                 prev.z * (0.5f - g) + u.z * (g + 0.5f)};
        else
            F = {u.x * (1.5f - g) + next.x * (g - 0.5f), u.y * (1.5f - g) + next.y * (g - 0.5f),
                 u.z * (1.5f - g) + next.z * (g - 0.5f)};
        FacingRows({F.x * fSign, F.y * fSign, F.z * fSign}, p_aafRows);
    }
    return true;
}

// Runs once per path; later calls return at once, even if points have moved since.
void SPolyline::SnapToGround()
{
    if (m_bSnapped)
        return;
    m_bSnapped = true;
    for (SPolylinePoint& p : m_aPoints)
    {
        ::ProbeGround(p.m_vPosition, -1);
        // The probe leaves its answer in this shared result, so it is read before the next point
        // is probed. A point with no face or instance hit keeps its height.
        const SCollisionResult& r = g_CollisionResult;
        if (r.m_nKind == e_CollisionFace || r.m_nKind == e_CollisionInstance)
            p.m_vPosition.y = r.m_fGroundHeight + 0.5f;
    }
    // The heights have changed, so the walk's copy and its length are made anew.
    BuildWalk();
}
