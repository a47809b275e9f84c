// Polylines placed in a level (rails, paths of moving objects) and followers:
// a position on a polyline, as a segment and a distance along it, that moves
// forwards or backwards around the closed loop.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector3.h"

struct SPolylinePoint
{
    uint32_t m_nWord; // travels with the point into the smoothed copy
    SVector3 m_vPosition;
};

// Samples of the smoothed copy per point, and the most samples used to
// measure a curve length.
constexpr int32_t kPolylineSmoothSamples = 4;
constexpr int32_t kPolylineMaxCurveSamples = 200;
// Movement flags that Build clears (bits 17, 18, 19, 21, 23, 24, 25).
constexpr uint32_t kPolylineBuildClearedFlags = (1u << 17) | (1u << 18) | (1u << 19) | (1u << 21) | (1u << 23) |
                                                (1u << 24) | (1u << 25);

// Path movement bits of the flags word.
constexpr uint32_t kPathMoving = 0x20000u;
constexpr uint32_t kPathPaused = 0x40000u;
constexpr uint32_t kPathAtEnd = 0x80000u;
constexpr uint32_t kPathBackwards = 0x100000u;
constexpr uint32_t kPathStopDirection = 0x200000u;
constexpr uint32_t kPathLooping = 0x400000u;
constexpr uint32_t kPathToAndFro = 0x800000u;
constexpr uint32_t kPathFacing = 0x1000000u;
constexpr uint32_t kPathFacingForwards = 0x2000000u;

struct SPolyline
{
    uint32_t m_nCountAndFlags = 0; // low 16 bits: point count; upper bits: movement flags
    float m_fMovementTime = 0.0f;
    float m_fMovementValue = 0.0f;
    float m_fStraightLength = 0.0f;
    std::vector<SPolylinePoint> m_aPoints;
    int32_t m_nSmoothedCount = 0;
    std::vector<SPolylinePoint> m_aSmoothed;
    float m_fSmoothedLength = 0.0f;
    std::vector<float> m_afCurveLengths;
    int32_t m_nSamplesPerSegment = 5;
    float m_fCurveLength = 0.0f;
    int32_t m_nWord = 0;
    // Path movement (times in seconds on the game clock). The walk points are
    // the points in order, back to the first when the path is closed.
    bool m_bClosed = false;
    bool m_bSnapped = false;
    float m_fStartTime = 0.0f;
    float m_fTravelTime = 0.0f;
    float m_fElapsedAtStop = 0.0f;
    std::vector<SVector3> m_avWalk;
    float m_fWalkLength = 0.0f;

    // Once to the end of the path (backwards: from the last point to the first).
    void Start(bool p_bBackwards, float p_fTravelTime, float p_fNow);
    void StartLooped(bool p_bBackwards, float p_fTravelTime, bool p_bToAndFro, float p_fNow);
    void Stop(bool p_bAtEnd, float p_fNow);
    void Resume(float p_fNow);
    void SetOrientation(bool p_bFace, bool p_bForwards);
    // Once per frame: the position (and, when facing, the rotation rows) the
    // path gives now. False when the path does not move.
    bool UpdateMovement(float p_fNow, SVector3* p_pPosition, float p_aafRows[3][3]);
    // Each point's y := the ground below it + 0.5, once per path.
    void SnapToGround();
    void BuildWalk();
    bool IsMoving() const { return (m_nCountAndFlags & kPathMoving) != 0; }

    // Sets the points (at most 32767) and the count; flags are kept.
    void SetPoints(const std::vector<SPolylinePoint>& p_aPoints);
    int32_t GetCount() const { return static_cast<int16_t>(m_nCountAndFlags & 0xFFFFu); }

    void Build();
    void ComputeCurveLengths();
    void GetPointWrapped(int32_t p_nI, SVector3* p_pOut) const;
    int32_t NextIndex(int32_t p_nI) const;
    int32_t PrevIndex(int32_t p_nI) const;
    // The next index, or -1 (output unchanged) when i is not below the count.
    int32_t SegmentVector(int32_t p_nI, SVector3* p_pOut) const;
    float SegmentLength(int32_t p_nI) const;
    // Sum of every segment of the loop.
    float LoopLength() const;
    int32_t NearestSegment(const SVector3& p_rPoint, SVector3* p_pOut, int32_t p_nFirst) const;
    int32_t NearestOnSegments(const SVector3& p_rPoint, SVector3* p_pOut, int32_t p_nFirst, int32_t p_nLast,
                              bool p_bEndsAllowed) const;
    void NearestOnCurve(const SVector3& p_rPoint, SVector3* p_pOut, int32_t p_nFirst, int32_t p_nLast,
                        int32_t p_nSamples) const;

  private:
    void CurveControls(int32_t p_nI, bool p_bWrap, SVector3* p_av) const;
};

// The projection of the point on a-b clamped to its ends, and the squared distance to it.
void ClosestPointOnSegment(SVector3* p_pOut, const SVector3& p_rPoint, const SVector3& p_rA, const SVector3& p_rB,
                           float* p_pSquaredDistance);

struct SPolylineFollower
{
    const SPolyline* m_pPolyline = nullptr;
    int32_t m_nSegment = 0;
    SVector3 m_vPosition = {0, 0, 0};
    float m_fDistance = 0.0f;

    void Attach(const SPolyline* p_pPolyline, const SVector3& p_rPoint, float p_fDistance);
    int32_t FindNearest(const SVector3& p_rPoint, SVector3* p_pOut, float* p_pDistance) const;
    // A loop of length 0 keeps the follower where it is; distances of a whole
    // number of loops are dropped first, so the walk is bounded.
    void Advance(float p_fD);
    int32_t ShortestWay(int32_t p_nSegA, float p_fDistA, int32_t p_nSegB, float p_fDistB, float* p_pLength) const;
    float MoveToward(const SVector3& p_rPoint, float p_fStep);
    void GetPosition(SVector3* p_pOut) const { *p_pOut = m_vPosition; }

  private:
    void PlaceOnSegment();
};
