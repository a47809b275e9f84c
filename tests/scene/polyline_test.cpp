/*
 * Checks a path of points and a follower that moves along it, mostly on one 400 x 200 rectangle
 * whose distances can be worked out by hand. A path is filled with points and then built, which
 * derives its smoothed samples and lengths; a follower is attached to that path and keeps its
 * place as a segment and a distance along it. Some measures and searches treat the path as an open
 * list, while wrapping and following also use the side that closes the loop.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/objects/polyline.h"

namespace
{
// A 400 x 200 rectangle in the x-z plane, counter-clockwise: loop length 1200.
SPolyline Rectangle()
{
    SPolyline o;
    // The first number of each point is a word that Build carries over to the smoothed samples.
    o.SetPoints({{1, {0, 0, 0}}, {2, {400, 0, 0}}, {3, {400, 0, 200}}, {4, {0, 0, 200}}});
    o.Build();
    return o;
}
void ExpectNear(const SVector3& a, const SVector3& b, float e = 1e-3f)
{
    // A mismatch is reported at these lines, not at the caller's, so look at the test name first.
    EXPECT_NEAR(a.x, b.x, e);
    EXPECT_NEAR(a.y, b.y, e);
    EXPECT_NEAR(a.z, b.z, e);
}
} // namespace

TEST(PolylineTest, BuildSmoothsFourSamplesPerPointAndMeasures)
{
    SPolyline o = Rectangle();
    // Setting the whole upper half shows which flags Build clears, while the count must still read
    // 4.
    o.m_nCountAndFlags |= 0xFFFF0000u;
    o.m_fMovementTime = 3;
    o.Build();
    EXPECT_EQ(o.GetCount(), 4);
    EXPECT_EQ(o.m_nCountAndFlags & ((1u << 17) | (1u << 21) | (1u << 25)), 0u);
    EXPECT_NE(o.m_nCountAndFlags & (1u << 20), 0u);
    EXPECT_EQ(o.m_fMovementTime, 0.0f);
    // Only the three open sides count here; the closing 200 is left out.
    EXPECT_FLOAT_EQ(o.m_fStraightLength, 400 + 200 + 400);
    ASSERT_EQ(o.m_nSmoothedCount, 16);
    ExpectNear(o.m_aSmoothed[0].m_vPosition, {0, 0, 0});
    ExpectNear(o.m_aSmoothed[4].m_vPosition, {400, 0, 0});
    // Four samples per point put sample 5 in the group of the second point, whose word is 2.
    EXPECT_EQ(o.m_aSmoothed[5].m_nWord, 2u);
    // The last point has no segment after it, so its four samples all stay on it.
    for (int k = 12; k < 16; ++k)
        ExpectNear(o.m_aSmoothed[k].m_vPosition, {0, 0, 200});
    EXPECT_GT(o.m_fSmoothedLength, 900.0f);
    EXPECT_EQ(o.m_nSamplesPerSegment, 5);
    EXPECT_EQ(o.m_afCurveLengths.size(), 4u);
}

TEST(PolylineTest, CurveLengthsCloseTheLoopAndCapTheSamples)
{
    SPolyline o = Rectangle();
    o.m_nSamplesPerSegment = 50;
    o.ComputeCurveLengths();
    // Catmull-Rom bulges a little beyond each straight segment.
    EXPECT_GT(o.m_afCurveLengths[3], 200.0f);
    // Unlike the straight length, this total includes the closing segment.
    EXPECT_NEAR(o.m_fCurveLength, o.m_afCurveLengths[0] + o.m_afCurveLengths[1] + o.m_afCurveLengths[2] + o.m_afCurveLengths[3], 1e-2f);
    float f200 = 0;
    o.m_nSamplesPerSegment = 200;
    o.ComputeCurveLengths();
    f200 = o.m_fCurveLength;
    o.m_nSamplesPerSegment = 5000;
    o.ComputeCurveLengths();
    EXPECT_FLOAT_EQ(o.m_fCurveLength, f200);
}

TEST(PolylineTest, IndexHelpersWrapTheLoop)
{
    SPolyline o = Rectangle();
    EXPECT_EQ(o.NextIndex(3), 0);
    EXPECT_EQ(o.PrevIndex(0), 3);
    SVector3 v;
    o.GetPointWrapped(-1, &v);
    ExpectNear(v, {0, 0, 200});
    o.GetPointWrapped(4, &v);
    ExpectNear(v, {0, 0, 0});
    EXPECT_EQ(o.SegmentVector(3, &v), 0);
    ExpectNear(v, {0, 0, -200});
    // The sevens show that a refused index leaves the output untouched.
    v = {7, 7, 7};
    EXPECT_EQ(o.SegmentVector(4, &v), -1);
    ExpectNear(v, {7, 7, 7});
    EXPECT_FLOAT_EQ(o.SegmentLength(1), 200);
    EXPECT_FLOAT_EQ(o.LoopLength(), 1200);
}

TEST(PolylineTest, NearestSearches)
{
    SPolyline o = Rectangle();
    SVector3 q;
    // The open list: segments 0..2; the closing side is not one of them.
    EXPECT_EQ(o.NearestSegment({200, 0, -50}, &q, 0), 0);
    ExpectNear(q, {200, 0, 0});
    // The closing side would be only 50 away, but it is not searched. Segments 0 and 2 tie at
    // about 111.8, and the earlier wins.
    EXPECT_EQ(o.NearestSegment({-50, 0, 100}, &q, -3), 0);
    ExpectNear(q, {0, 0, 0});
    // Equal distances: the earlier segment for NearestSegment, the later for NearestOnSegments.
    EXPECT_EQ(o.NearestSegment({450, 0, -50}, &q, 0), 0);
    EXPECT_EQ(o.NearestOnSegments({450, 0, -50}, &q, 0, -1, true), 1);
    // Ends not allowed: a clamped projection counts only at a bend.
    EXPECT_EQ(o.NearestOnSegments({200, 0, -50}, &q, 0, -1, false), 0);
    // Segment 0 gets -100 / 400 = -0.25, which clamps to the open first point and so does not
    // count.
    EXPECT_EQ(o.NearestOnSegments({-100, 0, -100}, &q, 0, 1, false), -1);

    SPolyline oOne;
    oOne.SetPoints({{0, {5, 6, 7}}});
    oOne.Build();
    EXPECT_EQ(oOne.NearestSegment({100, 0, 0}, &q, 0), 0);
    ExpectNear(q, {5, 6, 7});
    EXPECT_EQ(oOne.NearestOnSegments({100, 0, 0}, &q, 0, -1, false), 0);

    o.NearestOnCurve({200, 0, -1}, &q, 0, -1, 20);
    // The curve through the clamped ends dips to z = -12.5 half way.
    EXPECT_NEAR(q.z, -12.5f, 1.5f);
    // Half way, the Catmull-Rom weights are -1, 9, 9, -1 over 16: x = (9 * 400 - 400) / 16 = 200,
    // z = -200 / 16 = -12.5.
    EXPECT_NEAR(q.x, 200.0f, 10.0f);
}

TEST(PolylineFollowerTest, AdvanceWrapsBothWaysAndALoopReturnsToItsStart)
{
    SPolyline o = Rectangle();
    SPolylineFollower f;
    f.Attach(&o, {100, 0, -30}, 0);
    EXPECT_EQ(f.m_nSegment, 0);
    EXPECT_FLOAT_EQ(f.m_fDistance, 100);
    SVector3 vStart;
    f.GetPosition(&vStart);
    f.Advance(o.LoopLength());
    SVector3 v;
    f.GetPosition(&v);
    ExpectNear(v, vStart);
    // 100 + 400 = 500, which is 100 into segment 1.
    f.Advance(400);
    EXPECT_EQ(f.m_nSegment, 1);
    ExpectNear(f.m_vPosition, {400, 0, 100});
    // Backwards past the first point: onto the closing segment.
    f.Advance(-400 - 150);
    // 500 - 550 = -50 wraps to 1150, which is 150 into segment 3.
    EXPECT_EQ(f.m_nSegment, 3);
    ExpectNear(f.m_vPosition, {0, 0, 50});
    // Huge and non-finite distances stay bounded.
    f.Advance(1.0e9f);
    f.Advance(std::nanf(""));
    EXPECT_TRUE(std::isfinite(f.m_vPosition.x));
}

TEST(PolylineFollowerTest, ZeroLengthLoopStaysInPlace)
{
    SPolyline o;
    // All points coincide, so the loop length is 0 and wrapping cannot rely on dividing by it or
    // subtracting it.
    o.SetPoints({{0, {5, 0, 5}}, {0, {5, 0, 5}}, {0, {5, 0, 5}}});
    o.Build();
    SPolylineFollower f;
    f.Attach(&o, {0, 0, 0}, 10);
    f.Advance(25);
    f.Advance(-25);
    ExpectNear(f.m_vPosition, {5, 0, 5});
}

TEST(PolylineFollowerTest, ShortestWayAndMoveToward)
{
    SPolyline o = Rectangle();
    SPolylineFollower f;
    f.Attach(&o, {0, 0, 0}, 0);
    float fLength = 0;
    EXPECT_EQ(f.ShortestWay(0, 10, 0, 50, &fLength), 1);
    EXPECT_FLOAT_EQ(fLength, 40);
    EXPECT_EQ(f.ShortestWay(0, 50, 0, 10, &fLength), -1);
    // From segment 0 at 10 to segment 3 at 100: forward 1000 - 10 + 100, back 110.
    EXPECT_EQ(f.ShortestWay(0, 10, 3, 100, &fLength), -1);
    EXPECT_FLOAT_EQ(fLength, 110);
    EXPECT_EQ(f.ShortestWay(3, 100, 0, 10, &fLength), 1);
    EXPECT_FLOAT_EQ(fLength, 110);

    // Toward (300, 0, 0): 300 ahead; steps of 200 then the target is passed and held.
    EXPECT_FLOAT_EQ(f.MoveToward({300, 0, -10}, 200), 300);
    ExpectNear(f.m_vPosition, {200, 0, 0});
    // The result is the distance left before the step, so 100 comes back although the step of 200
    // is cut short at the target.
    EXPECT_FLOAT_EQ(f.MoveToward({300, 0, -10}, 200), 100);
    ExpectNear(f.m_vPosition, {300, 0, 0});
}
