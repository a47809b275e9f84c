/*
 * Fixes the conventions of the angle helpers: headings are radians in the x/z plane, 0 along +x
 * and growing towards +z up to a full turn. The tests go from vectors to headings and back, then
 * across the seam at two pi, where distance, turn direction and interpolation must take the short
 * way round. Vector arithmetic and the scaled value are checked with small hand-computed numbers.
 */
#include "platform/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Angles, ConstantsAreTheFloatValues)
{
    EXPECT_EQ(ANGLE_PI, float(M_PI));
    EXPECT_EQ(ANGLE_TWO_PI, float(2.0 * M_PI));
    EXPECT_EQ(ANGLE_HALF_PI, float(M_PI / 2.0));
}

TEST(Angles, HeadingOfAxisVectors)
{
    const struct
    {
        SVector3 m_V;
        float m_fHeading;
    } l_aCases[] = {
        {{1, 0, 0}, 0.0f},
        {{0, 0, 1}, ANGLE_HALF_PI},
        {{-1, 0, 0}, ANGLE_PI},
        {{0, 0, -1}, 3.0f * ANGLE_HALF_PI},
        {{2, 5, 2}, ANGLE_PI / 4.0f}, // y is ignored, length does not matter
    };
    for (const auto& l_rCase : l_aCases)
        EXPECT_NEAR(HeadingOfVector(l_rCase.m_V), l_rCase.m_fHeading, 1e-6f) << l_rCase.m_fHeading;

    // The difference is (0, 3, -5); without y it points along -z.
    SVector3 l_From{10, 0, 10};
    SVector3 l_To{10, 3, 5};
    EXPECT_NEAR(HeadingBetweenPoints(l_From, l_To), 3.0f * ANGLE_HALF_PI, 1e-6f);
}

TEST(Angles, DirectionAndHeadingRoundTrip)
{
    // One heading from each quadrant. acos alone covers only 0 to pi, so 3.5 and 6.0 also depend
    // on the sign of z.
    for (float l_fHeading : {0.3f, 2.0f, 3.5f, 6.0f})
    {
        SVector3 l_Dir;
        DirectionFromHeading(l_Dir, l_fHeading);
        EXPECT_EQ(l_Dir.y, 0.0f);
        EXPECT_NEAR(HeadingFromDirection(l_Dir), l_fHeading, 1e-5f) << l_fHeading;
        EXPECT_NEAR(HeadingOfVector(l_Dir), l_fHeading, 1e-5f) << l_fHeading;
    }
    // The clamp keeps acos away from 1: +x gives acos(0.99999), not 0.
    const SVector3 l_X{1, 0, 0};
    EXPECT_EQ(HeadingFromDirection(l_X), float(std::acos(double(0.99999f))));
    EXPECT_GT(HeadingFromDirection(l_X), 0.0f);
}

TEST(Angles, DistanceTurnAndInterpolation)
{
    // The direct gap is 6.1, so the short way across the seam is 6.28318 - 6.1 = 0.18318.
    EXPECT_NEAR(AngleDistance(0.1f, 6.2f), 0.18318f, 1e-4f);
    EXPECT_NEAR(AngleDistance(6.2f, 0.1f), 0.18318f, 1e-4f);
    EXPECT_FLOAT_EQ(AngleDistance(1.0f, 2.5f), 1.5f);

    // The sign gives the shorter way from A to B. Equal angles give -1, and at exactly half a turn
    // the result depends on the order of the arguments.
    const struct
    {
        float m_fA, m_fB, m_fDir;
    } l_aTurns[] = {
        {6.2f, 0.1f, 1.0f}, {0.1f, 6.2f, -1.0f},     {1.0f, 1.0f, -1.0f},
        {1.0f, 2.0f, 1.0f}, {0.0f, ANGLE_PI, -1.0f}, {ANGLE_PI, 0.0f, 1.0f},
    };
    for (const auto& l_rTurn : l_aTurns)
        EXPECT_EQ(AngleTurnDirection(l_rTurn.m_fA, l_rTurn.m_fB), l_rTurn.m_fDir)
            << l_rTurn.m_fA << " -> " << l_rTurn.m_fB;

    // From 6.0 up to 0.5 is 0.78318 across the seam; half of it leads to 6.39159, which wraps to
    // 0.1084.
    EXPECT_NEAR(InterpolateAngle(6.0f, 0.5f, 0.5f), 0.1084f, 1e-3f);
    EXPECT_NEAR(InterpolateAngle(1.0f, 2.0f, 0.25f), 1.25f, 1e-6f);
}

TEST(Angles, Wrapping)
{
    EXPECT_FLOAT_EQ(WrapAngle(-0.5f), ANGLE_TWO_PI - 0.5f);
    // The range excludes two pi itself here, while WrapAngleGuarded below keeps it.
    EXPECT_EQ(WrapAngle(ANGLE_TWO_PI), 0.0f);
    EXPECT_NEAR(WrapAngle(3.0f * ANGLE_TWO_PI + 1.0f), 1.0f, 1e-5f);
    EXPECT_TRUE(std::isnan(WrapAngle(std::numeric_limits<float>::quiet_NaN())));
    // Would loop for ever without the guard.
    EXPECT_EQ(WrapAngle(std::numeric_limits<float>::infinity()), 0.0f);
    // Floats near 1e30 lie so far apart that subtracting a turn changes nothing.
    EXPECT_EQ(WrapAngle(1e30f), 0.0f);

    EXPECT_EQ(WrapAngleGuarded(ANGLE_TWO_PI), ANGLE_TWO_PI);
    EXPECT_EQ(WrapAngleGuarded(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(WrapAngleGuarded(-std::numeric_limits<float>::infinity()), 0.0f);
    // Floats just below 2^25 are 2 apart, so 33554431 is a tie and rounds to the even neighbour,
    // 33554432.
    EXPECT_EQ(WrapAngleGuarded(33554432.0f), 0.0f); // r - 1 rounds back to r
    EXPECT_FLOAT_EQ(WrapAngleGuarded(-1.0f), ANGLE_TWO_PI - 1.0f);
}

TEST(Vector3, Operations)
{
    SVector3 l_A{1, 2, 3};
    SVector3 l_B{4, 5, 6};
    SVector3 l_R;
    l_R.SetCross(l_A, l_B);
    EXPECT_EQ(l_R.x, -3.0f);
    EXPECT_EQ(l_R.y, 6.0f);
    EXPECT_EQ(l_R.z, -3.0f);
    l_R.SetSum(l_A, l_B);
    l_R.Subtract(l_A);
    EXPECT_EQ(l_R.x, 4.0f);
    l_R.SetDifference(l_B, l_A);
    l_R.Add(l_A);
    EXPECT_EQ(l_R.z, 6.0f);
    EXPECT_EQ(l_A.Dot(l_B), 32.0f);
    const SVector3 l_X{1, 0, 0};
    const SVector3 l_XY{1, 1, 0};
    EXPECT_FLOAT_EQ(l_X.CosAngle(l_XY), float(std::sqrt(0.5)));
    SVector3 l_Zero;
    l_Zero.Zero();
    // A zero vector has no direction, and its zero length makes the quotient 0/0; callers get NaN,
    // not 0.
    EXPECT_TRUE(std::isnan(l_Zero.CosAngle(l_A)));
    EXPECT_EQ(&l_R.Set(7, 8, 9), &l_R);
}

TEST(ScaledValue, KeepFlagFollowsOnlyANegativeBase)
{
    SScaledValue l_Value;
    EXPECT_EQ(l_Value.m_fBase, 100.0f);
    EXPECT_EQ(l_Value.GetValue(), 0.0f);
    l_Value.SetScaled(0.5f, false);
    EXPECT_EQ(l_Value.GetValue(), 50.0f);
    // With the flag set and a positive base the old 50 stays, although 0.25 * 100 is 25; with base
    // -40 the same call stores -10.
    l_Value.SetScaled(0.25f, true);
    EXPECT_EQ(l_Value.GetValue(), 50.0f);
    l_Value.m_fBase = -40.0f;
    l_Value.SetScaled(0.25f, true);
    EXPECT_EQ(l_Value.GetValue(), -10.0f);
}
