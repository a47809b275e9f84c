#include <gtest/gtest.h>

#include <cmath>

#include "scene/world/curves.h"
#include "scene/world/sphere_face.h"

namespace
{
const SVector3 kControl[4] = {{0, 0, 0}, {10, 0, 0}, {20, 10, 0}, {30, 10, 5}};
}

TEST(CurvesTest, CatmullRomSamplesEndsAndTangent)
{
    SVector3 av[2];
    CatmullRomSamplePoints(kControl, av, 2, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(av[0].x, 10);
    EXPECT_FLOAT_EQ(av[1].x, 20);
    EXPECT_FLOAT_EQ(av[1].y, 10);
    SVector3 vOne = {9, 9, 9};
    CatmullRomSamplePoints(kControl, &vOne, 1, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(vOne.x, 10);
    CatmullRomSamplePoints(kControl, &vOne, 0, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(vOne.x, 10);
    SVector3 vT;
    CatmullRomTangent(kControl, &vT, 0.0f);
    EXPECT_FLOAT_EQ(vT.x, 0.5f * (20 - 0));
    EXPECT_FLOAT_EQ(vT.y, 0.5f * (10 - 0));
}

TEST(CurvesTest, InvertTransformCases)
{
    SMatrix34 m, o;
    SetIdentityTransform(m);
    TransformWord(m, 9) = 5;
    TransformWord(m, 10) = -3;
    TransformWord(m, 11) = 2;
    InvertTransform(m, 1, 1, 1, o);
    EXPECT_FLOAT_EQ(TransformWord(o, 9), -5);
    EXPECT_FLOAT_EQ(TransformWord(o, 10), 3);
    EXPECT_FLOAT_EQ(TransformWord(o, 11), -2);
    EXPECT_FLOAT_EQ(TransformWord(o, 0), 1);

    SetIdentityTransform(m);
    for (int k : {0, 4, 8})
        TransformWord(m, k) = 2;
    InvertTransform(m, 2, 2, 2, o);
    for (int k : {0, 4, 8})
        EXPECT_FLOAT_EQ(TransformWord(o, k), 0.5f);
    // The general inverse with unequal scales undoes the transform.
    float afM[12] = {0, 2, 0, -3, 0, 0, 0, 0, 4, 1, 2, 3};
    m = MatrixFromTransformWords(afM);
    InvertTransform(m, 2, 3, 4, o);
    SVector3 p = TransformPoint(o, TransformPoint(m, {7, -2, 5}));
    EXPECT_NEAR(p.x, 7, 1e-4f);
    EXPECT_NEAR(p.y, -2, 1e-4f);
    EXPECT_NEAR(p.z, 5, 1e-4f);
    // A zero determinant leaves a zero rotation part.
    float afZero[12] = {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    InvertTransform(MatrixFromTransformWords(afZero), 1, 2, 1, o);
    EXPECT_FLOAT_EQ(TransformWord(o, 0), 0);
    // The twelve numbers are a row-vector transform: p' = p.x m0 + p.y m3 + p.z m6 + m9.
    SVector3 q = TransformPoint(MatrixFromTransformWords(afM), {1, 0, 0});
    EXPECT_FLOAT_EQ(q.x, 0 + 1);
    EXPECT_FLOAT_EQ(q.y, 2 + 2);
}

TEST(CurvesTest, MultiplyOrthonormalizeKeepsAxesUnitAndComposesTranslation)
{
    SMatrix34 m, o;
    SetIdentityTransform(m);
    float afO[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30}; // quarter turn about z plus a move
    o = MatrixFromTransformWords(afO);
    TransformWord(m, 9) = 1;
    MultiplyOrthonormalize(m, o);
    float r[12];
    TransformWordsFromMatrix(m, r);
    EXPECT_NEAR(r[0], 0, 1e-6f);
    EXPECT_NEAR(r[3], -1, 1e-6f);
    EXPECT_NEAR(r[1], 1, 1e-6f);
    EXPECT_NEAR(r[8], 1, 1e-6f);
    EXPECT_FLOAT_EQ(r[9], 1 * 0 + 10);
    EXPECT_FLOAT_EQ(r[10], 1 * 1 + 20);
}

TEST(SphereFaceTest, FrontAndTwoSidedTests)
{
    // A square in the plane y = 0, wound as model faces are (the other way
    // round from level faces): clockwise seen from above.
    const SVector3 av[4] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    const float afPlane[4] = {0, 1, 0, 0};
    SVector3 U, L;
    ASSERT_TRUE(SphereFaceFront(4, av, afPlane, {5, 1, 5}, 3, U, L));
    EXPECT_FLOAT_EQ(U.y, 2);
    EXPECT_FLOAT_EQ(L.y, 0);
    // Behind or within 0.001 of the plane: ignored by the front test only.
    EXPECT_FALSE(SphereFaceFront(4, av, afPlane, {5, -1, 5}, 3, U, L));
    EXPECT_FALSE(SphereFaceFront(4, av, afPlane, {5, 0.0005f, 5}, 3, U, L));
    EXPECT_TRUE(SphereFaceTwoSided(4, av, afPlane, {5, -1, 5}, 3, U, L));
    // Beyond an edge by more than the radius: no touch; within it: pushed from the edge.
    EXPECT_FALSE(SphereFaceFront(4, av, afPlane, {14, 1, 5}, 3, U, L));
    ASSERT_TRUE(SphereFaceFront(4, av, afPlane, {11, 1, 5}, 3, U, L));
    EXPECT_NEAR(U.x, (3 - std::sqrt(2.0f)) / std::sqrt(2.0f), 1e-4f);
    EXPECT_FLOAT_EQ(L.x, 0);
    // A degenerate edge never touches.
    const SVector3 avDegenerate[3] = {{0, 0, 0}, {0.01f, 0, 0}, {0.01f, 0, 0.01f}};
    EXPECT_FALSE(SphereFaceFront(3, avDegenerate, afPlane, {-1, 1, -1}, 3, U, L));
    // The level winding is the mirror of the model winding.
    const SVector3 avLevel[4] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}};
    EXPECT_TRUE(SphereFaceTest(4, avLevel, afPlane, {5, 1, 5}, 3, false, false, U, L));
    EXPECT_FALSE(SphereFaceTest(4, avLevel, afPlane, {5, 1, 5}, 3, false, true, U, L));
}
