/*
 * Pins down the conventions of the matrix and quaternion functions with small inputs that can be
 * worked out by hand. Points are column vectors with the translation in the last column, so a
 * product applies its right operand first. Inverses have no stored answer: they are multiplied
 * back from both sides and compared with the identity. They therefore lean on the product
 * functions, and a fault there fails the inverse tests too.
 */
#include "render/engine/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Only three rows are stored; the fourth is understood to be 0, 0, 0, 1.
SMatrix34 Translation(float p_fX, float p_fY, float p_fZ)
{
    return SMatrix34{{{1, 0, 0, p_fX}, {0, 1, 0, p_fY}, {0, 0, 1, p_fZ}}};
}

// 90 degrees about y: x -> -z, z -> x.
SMatrix34 RotationY90()
{
    return SMatrix34{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}};
}

// Worked out here without the engine's functions, so the expected points are independent of them.
// The fourth coordinate is taken as 1, which adds the translation. Input and output must be
// different arrays, as the output is written while the input is still being read.
void Apply(const SMatrix34& p_rM, const float p_afIn[3], float p_afOut[3])
{
    for (int r = 0; r < 3; ++r)
        p_afOut[r] = p_rM.m_af[r][0] * p_afIn[0] + p_rM.m_af[r][1] * p_afIn[1] + p_rM.m_af[r][2] * p_afIn[2] +
                     p_rM.m_af[r][3];
}

SMatrix44 Identity44()
{
    return SMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

void ExpectNear44(const SMatrix44& p_rA, const SMatrix44& p_rB, float p_fTolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p_rA.m_af[r][c], p_rB.m_af[r][c], p_fTolerance) << r << "," << c;
}
} // namespace

TEST(Matrix34, CompositionAppliesTheRightOperandFirst)
{
    const SMatrix34 l_T = Translation(10, 0, 0);
    const SMatrix34 l_R = RotationY90();
    SMatrix34 l_TR;
    SMatrix34 l_RT;
    MultiplyMatrix34(&l_TR, &l_T, &l_R);
    MultiplyMatrix34(&l_RT, &l_R, &l_T);

    // This point tells the two orders apart: l_TR takes it to (10, 0, -1) and l_RT to (0, 0, -11).
    const float l_afP[3] = {1, 0, 0};
    float l_afOut[3];
    Apply(l_TR, l_afP, l_afOut); // rotate (1,0,0) -> (0,0,-1), then translate
    EXPECT_FLOAT_EQ(l_afOut[0], 10.0f);
    EXPECT_FLOAT_EQ(l_afOut[2], -1.0f);
    Apply(l_RT, l_afP, l_afOut); // translate to (11,0,0), then rotate
    EXPECT_FLOAT_EQ(l_afOut[0], 0.0f);
    EXPECT_FLOAT_EQ(l_afOut[2], -11.0f);

    // An aliased output still gets the product.
    SMatrix34 l_Alias = l_T;
    // Writing results straight into the output would overwrite elements of the left operand that
    // later sums still need.
    MultiplyMatrix34(&l_Alias, &l_Alias, &l_R);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(l_Alias.m_af[r][c], l_TR.m_af[r][c]);
}

TEST(Matrix34, InverseOfAGeneralAffineMatrix)
{
    // Rotation, non-uniform scale and shear together.
    const SMatrix34 l_M{{{2, 1, 0, 5}, {0, 3, 1, -2}, {1, 0, 4, 7}}};
    SMatrix34 l_Inv;
    InvertMatrix34(&l_Inv, &l_M);
    SMatrix34 l_P;
    MultiplyMatrix34(&l_P, &l_M, &l_Inv);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(l_P.m_af[r][c], (r == c) ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    // The inverse has to hold on both sides, so the product is repeated in the other order.
    MultiplyMatrix34(&l_P, &l_Inv, &l_M);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(l_P.m_af[r][c], (r == c) ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
}

TEST(Matrix44, ProductOrderAndInverse)
{
    const SMatrix44 l_A{{{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const SMatrix44 l_B{{{1, 0, 0, 0}, {3, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    SMatrix44 l_AB;
    MultiplyMatrix44(&l_AB, &l_A, &l_B);
    // 1 x 1 + 2 x 3 = 7. With the operands swapped this element would be 1.
    EXPECT_EQ(l_AB.m_af[0][0], 7.0f); // row 0 of a times column 0 of b
    EXPECT_EQ(l_AB.m_af[0][1], 2.0f);
    EXPECT_EQ(l_AB.m_af[1][0], 3.0f);

    // The last row isn't 0, 0, 0, 1, so a shortcut for affine matrices would give a wrong inverse.
    const SMatrix44 l_M{{{4, 7, 2, 3}, {0, 5, -1, 2}, {1, 0, 3, -4}, {2, 1, 0, 6}}};
    SMatrix44 l_Inv;
    InvertMatrix44(&l_Inv, &l_M);
    SMatrix44 l_P;
    MultiplyMatrix44(&l_P, &l_M, &l_Inv);
    ExpectNear44(l_P, Identity44(), 1e-5f);
    MultiplyMatrix44(&l_P, &l_Inv, &l_M);
    ExpectNear44(l_P, Identity44(), 1e-5f);
}

TEST(Matrix44, LookAt)
{
    SMatrix44 l_View;
    // The arguments are eye, target and up. Looking along +z needs no rotation, which leaves the
    // negated eye position in the last column.
    BuildLookAtMatrix(&l_View, SVector3{1, 2, 3}, SVector3{1, 2, 4}, SVector3{0, 1, 0});
    const SMatrix44 l_Expected{{{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}, {0, 0, 0, 1}}};
    ExpectNear44(l_View, l_Expected, 1e-6f);

    BuildLookAtMatrix(&l_View, SVector3{0, 0, 0}, SVector3{5, 0, 0}, SVector3{0, 1, 0});
    // Row 2 is the viewing direction (1, 0, 0), and row 0 is up x direction = (0, 0, -1).
    const SMatrix44 l_AlongX{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    ExpectNear44(l_View, l_AlongX, 1e-6f);

    // The target lands on the positive z axis.
    BuildLookAtMatrix(&l_View, SVector3{3, 4, -2}, SVector3{-1, 0, 6}, SVector3{0, 1, 0});
    const float l_afTarget[4] = {-1, 0, 6, 1};
    float l_afOut[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            l_afOut[r] += l_View.m_af[r][c] * l_afTarget[c];
    EXPECT_NEAR(l_afOut[0], 0.0f, 1e-5f);
    EXPECT_NEAR(l_afOut[1], 0.0f, 1e-5f);
    // Target minus eye is (-4, -4, 8), so the depth must equal that length, about 9.8.
    EXPECT_NEAR(l_afOut[2], std::sqrt(16.0f + 16.0f + 64.0f), 1e-5f);
}

// The half turns have a trace of -1 and so w = 0, where dividing by w is impossible. Signs are
// compared too, although q and -q are the same rotation.
TEST(Quaternion, FromRotationBlocks)
{
    const struct
    {
        SMatrix33 m_R;
        SQuaternion m_Q;
    } l_aCases[] = {
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0, 1}},
        {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 1, 0, 0}}, // 180 about y: fallback, i = 1
        {{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {1, 0, 0, 0}}, // 180 about x: i = 0
        {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 1, 0}}, // 180 about z: i = 2
        // 90 about z (x -> y): (0, 0, sin 45, cos 45)
        {{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, float(std::sqrt(0.5)), float(std::sqrt(0.5))}},
    };
    for (const auto& l_rCase : l_aCases)
    {
        SQuaternion l_Q;
        // The function returns its output pointer, which lets calls be chained.
        EXPECT_EQ(QuaternionFromMatrix(&l_Q, &l_rCase.m_R), &l_Q);
        EXPECT_NEAR(l_Q.x, l_rCase.m_Q.x, 1e-6f);
        EXPECT_NEAR(l_Q.y, l_rCase.m_Q.y, 1e-6f);
        EXPECT_NEAR(l_Q.z, l_rCase.m_Q.z, 1e-6f);
        EXPECT_NEAR(l_Q.w, l_rCase.m_Q.w, 1e-6f);
    }
}
