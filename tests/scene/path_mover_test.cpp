// Path movement on a small open path: once, to the end and back, paused and
// resumed, to and fro, facing, a path of one point, snapping to the ground.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/objects/polyline.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "support/world_fixture.h"

namespace
{
// Three points: (0,0,0) -> (100,0,0) -> (100,0,100); walk length 200.
SPolyline MakePath(int p_nPoints = 3)
{
    SPolyline p;
    std::vector<SPolylinePoint> a = {{0, {0, 0, 0}}, {0, {100, 0, 0}}, {0, {100, 0, 100}}};
    a.resize(size_t(p_nPoints));
    p.SetPoints(a);
    p.Build();
    p.BuildWalk();
    return p;
}

SVector3 At(SPolyline& p, float t, float (*pRows)[3] = nullptr)
{
    SVector3 v = {-1, -1, -1};
    p.UpdateMovement(t, &v, pRows);
    return v;
}

void ExpectAt(const SVector3& v, float x, float z)
{
    EXPECT_NEAR(v.x, x, 1e-3f);
    EXPECT_NEAR(v.z, z, 1e-3f);
}
} // namespace

TEST(PathMovement, OnceToTheEndThenBackOrStaying)
{
    SPolyline p = MakePath();
    EXPECT_EQ(p.m_fWalkLength, 200.0f);
    p.Start(false, 2.0f, 10.0f);
    ExpectAt(At(p, 10.0f), 0, 0);
    ExpectAt(At(p, 11.5f), 100, 50);
    ExpectAt(At(p, 12.5f), 100, 100); // past the end: stopped there
    EXPECT_FALSE(p.IsMoving());
    EXPECT_TRUE(p.m_nCountAndFlags & kPathAtEnd);
    // Started again the same way it stays at the end; the other way it comes back.
    p.Start(false, 2.0f, 13.0f);
    ExpectAt(At(p, 13.5f), 100, 100);
    p.Start(true, 2.0f, 14.0f);
    ExpectAt(At(p, 14.5f), 100, 50);
    ExpectAt(At(p, 15.5f), 50, 0);
}

TEST(PathMovement, PauseResumeAndTurningRoundInPlace)
{
    SPolyline p = MakePath();
    p.Start(false, 2.0f, 0.0f);
    ExpectAt(At(p, 0.5f), 50, 0);
    p.Stop(false, 0.5f);
    EXPECT_FALSE(p.IsMoving());
    p.Resume(3.0f);
    ExpectAt(At(p, 3.0f), 50, 0);
    p.Resume(3.5f); // while moving: nothing
    ExpectAt(At(p, 3.5f), 100, 0);
    // Start while moving, same time, other way: turns round where it is.
    p.Start(true, 2.0f, 3.5f);
    ExpectAt(At(p, 3.5f), 100, 0);
    ExpectAt(At(p, 4.0f), 50, 0);
}

TEST(PathMovement, ToAndFroLoopsReverseWithoutAJumpAndFacingFollows)
{
    SPolyline p = MakePath();
    p.StartLooped(false, 2.0f, true, 0.0f);
    ExpectAt(At(p, 1.999f), 100, 99.9f);
    ExpectAt(At(p, 2.001f), 100, 99.9f);
    ExpectAt(At(p, 3.0f), 100, 0);
    ExpectAt(At(p, 4.0f), 0, 0);
    // Facing forwards on the first segment: the first row is +x.
    p.SetOrientation(true, true);
    float R[3][3] = {};
    At(p, 4.25f, R);
    EXPECT_NEAR(R[0][0], 1.0f, 1e-4f);
    EXPECT_NEAR(R[0][2], 0.0f, 1e-4f);
    // Half way along the middle: a blend of the two segments.
    At(p, 5.0f, R);
    EXPECT_NEAR(R[0][0], R[0][2], 1e-4f);
    // Facing backwards negates the direction.
    p.SetOrientation(true, false);
    At(p, 4.25f, R);
    EXPECT_NEAR(R[0][0], -1.0f, 1e-4f);
}

TEST(PathMovement, AForwardClosedLoopFollowsTheCurveAndAOnePointPathNeverMoves)
{
    SPolyline p = MakePath();
    p.m_bClosed = true;
    p.StartLooped(false, 3.0f, false, 0.0f);
    EXPECT_GT(p.m_fCurveLength, 0.0f);
    ExpectAt(At(p, 0.0f), 0, 0);
    ExpectAt(At(p, 3.0f), 0, 0); // a whole lap
    const SVector3 v = At(p, 1.0f);
    EXPECT_GT(v.x, 50.0f); // on its way through the second point
    SPolyline q = MakePath(1);
    q.Start(false, 1.0f, 0.0f);
    SVector3 w = {7, 7, 7};
    EXPECT_FALSE(q.UpdateMovement(0.5f, &w, nullptr));
    EXPECT_EQ(w.x, 7.0f);
    // A travel time of 0 arrives at once.
    SPolyline z = MakePath();
    z.Start(false, 0.0f, 0.0f);
    ExpectAt(At(z, 0.0f), 100, 100);
    EXPECT_FALSE(z.IsMoving());
    z.StartLooped(false, 0.0f, true, 1.0f);
    const SVector3 u = At(z, 1.0f);
    EXPECT_TRUE(std::isfinite(u.x) && std::isfinite(u.z));
}

TEST(PathMovement, SnapToGroundOnce)
{
    CVantorWorld World(nullptr);
    InitCollision(kCollisionGatheredCells);
    SWorldGeometryFile g = WorldTest::TwoCellWorld();
    ASSERT_TRUE(World.SetGeometry(g));
    SPolyline p = MakePath();
    for (SPolylinePoint& pt : p.m_aPoints)
        pt.m_vPosition.y = 50.0f;
    p.SnapToGround();
    EXPECT_NEAR(p.m_aPoints[1].m_vPosition.y, 0.5f, 1e-4f);
    p.m_aPoints[1].m_vPosition.y = 50.0f;
    p.SnapToGround();
    EXPECT_EQ(p.m_aPoints[1].m_vPosition.y, 50.0f);
}
