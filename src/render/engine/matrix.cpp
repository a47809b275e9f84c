/*
 * Multiplies and inverts row-by-column matrices, builds a view matrix and turns a rotation into a
 * quaternion. Elements are addressed as [row][column] with the translation in column 3, and a 3x4
 * matrix stands for a 4x4 one whose last row is 0, 0, 0, 1. The 3x4 inverse and the view matrix
 * both go through InvertBlock and then derive their translation from the inverted block. The
 * functions keep no state between calls, and the matrix results may be written over a matrix input
 * because inputs are read out before the output is touched.
 */
#include "render/engine/matrix.h"

#include <cmath>

namespace
{
// Inverse of a 3x3 block: transposed cofactors over the determinant (first-row expansion).
void InvertBlock(float p_afOut[3][3], const float p_afIn[3][3])
{
    // cRC is the signed cofactor of row R, column C. All nine and the determinant are taken before
    // the first write, and the writes below swap the indices (c10 goes to [0][1]) to transpose
    // them.
    const float c00 = p_afIn[1][1] * p_afIn[2][2] - p_afIn[1][2] * p_afIn[2][1];
    const float c01 = p_afIn[1][2] * p_afIn[2][0] - p_afIn[1][0] * p_afIn[2][2];
    const float c02 = p_afIn[1][0] * p_afIn[2][1] - p_afIn[1][1] * p_afIn[2][0];
    const float c10 = p_afIn[0][2] * p_afIn[2][1] - p_afIn[0][1] * p_afIn[2][2];
    const float c11 = p_afIn[0][0] * p_afIn[2][2] - p_afIn[0][2] * p_afIn[2][0];
    const float c12 = p_afIn[0][1] * p_afIn[2][0] - p_afIn[0][0] * p_afIn[2][1];
    const float c20 = p_afIn[0][1] * p_afIn[1][2] - p_afIn[0][2] * p_afIn[1][1];
    const float c21 = p_afIn[0][2] * p_afIn[1][0] - p_afIn[0][0] * p_afIn[1][2];
    const float c22 = p_afIn[0][0] * p_afIn[1][1] - p_afIn[0][1] * p_afIn[1][0];
    const float l_fDet = p_afIn[0][0] * c00 + p_afIn[0][1] * c01 + p_afIn[0][2] * c02;
    const float l_fInv = 1.0f / l_fDet;
    p_afOut[0][0] = c00 * l_fInv;
    p_afOut[0][1] = c10 * l_fInv;
    p_afOut[0][2] = c20 * l_fInv;
    p_afOut[1][0] = c01 * l_fInv;
    p_afOut[1][1] = c11 * l_fInv;
    p_afOut[1][2] = c21 * l_fInv;
    p_afOut[2][0] = c02 * l_fInv;
    p_afOut[2][1] = c12 * l_fInv;
    p_afOut[2][2] = c22 * l_fInv;
}

// Normalised in place; a zero vector is left as it is.
void Normalize(SVector3& p_rV)
{
    const float l_fLen = std::sqrt(p_rV.x * p_rV.x + p_rV.y * p_rV.y + p_rV.z * p_rV.z);
    // Dividing a zero vector by its length would give 0/0, which is NaN in each component.
    if (l_fLen != 0.0f)
    {
        p_rV.x /= l_fLen;
        p_rV.y /= l_fLen;
        p_rV.z /= l_fLen;
    }
}
} // namespace

void MultiplyMatrix34(SMatrix34* p_pOut, const SMatrix34* p_pA, const SMatrix34* p_pB)
{
    // Built in a local so that an aliased output still gets the right product.
    SMatrix34 l_R;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float l_fSum = p_pA->m_af[r][0] * p_pB->m_af[0][c] + p_pA->m_af[r][1] * p_pB->m_af[1][c] +
                           p_pA->m_af[r][2] * p_pB->m_af[2][c];
            // Only column 3 meets the 1 in the implied last row of B, so only there is A's
            // translation added. With two pure translations of 5 and 2 along x, the sum is 2 + 5 =
            // 7.
            if (c == 3)
                l_fSum += p_pA->m_af[r][3];
            l_R.m_af[r][c] = l_fSum;
        }
    }
    *p_pOut = l_R;
}

void MultiplyMatrix44(SMatrix44* p_pOut, const SMatrix44* p_pA, const SMatrix44* p_pB)
{
    SMatrix44 l_R;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            l_R.m_af[r][c] = p_pA->m_af[r][0] * p_pB->m_af[0][c] + p_pA->m_af[r][1] * p_pB->m_af[1][c] +
                             p_pA->m_af[r][2] * p_pB->m_af[2][c] + p_pA->m_af[r][3] * p_pB->m_af[3][c];
        }
    }
    *p_pOut = l_R;
}

// Solves y = Mx + t as x = M⁻¹y - M⁻¹t. A scale of 2 with a translation of 6 on x inverts to a
// scale of 0.5 and a translation of -(0.5 * 6) = -3.
void InvertMatrix34(SMatrix34* p_pOut, const SMatrix34* p_pIn)
{
    float l_afIn[3][3];
    float l_afInv[3][3];
    float l_afT[3];
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            l_afIn[r][c] = p_pIn->m_af[r][c];
        l_afT[r] = p_pIn->m_af[r][3];
    }
    InvertBlock(l_afInv, l_afIn);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            p_pOut->m_af[r][c] = l_afInv[r][c];
        p_pOut->m_af[r][3] =
            -(l_afInv[r][0] * l_afT[0] + l_afInv[r][1] * l_afT[1] + l_afInv[r][2] * l_afT[2]);
    }
}

void InvertMatrix44(SMatrix44* p_pOut, const SMatrix44* p_pIn)
{
    const float(&m)[4][4] = p_pIn->m_af;
    // 2x2 determinants of the upper (a) and lower (b) row pairs.
    const float a0 = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Both sets run through the column pairs 01, 02, 03, 12, 13, 23 in that order, so a4 and b4
    // both belong to columns 1 and 3.
    const float a1 = m[0][0] * m[1][2] - m[0][2] * m[1][0];
    const float a2 = m[0][0] * m[1][3] - m[0][3] * m[1][0];
    const float a3 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const float a4 = m[0][1] * m[1][3] - m[0][3] * m[1][1];
    const float a5 = m[0][2] * m[1][3] - m[0][3] * m[1][2];
    const float b0 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    const float b1 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    const float b2 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    const float b3 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    const float b4 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    const float b5 = m[2][2] * m[3][3] - m[2][3] * m[3][2];

    // Each 3x3 cofactor is one row's elements times the 2x2 determinants of the opposite row pair.
    // Columns 0 and 1 use rows 1 and 0 with the b set, columns 2 and 3 use rows 3 and 2 with the a
    // set; the indices are already transposed.
    float l_afAdj[4][4];
    l_afAdj[0][0] = +m[1][1] * b5 - m[1][2] * b4 + m[1][3] * b3;
    l_afAdj[1][0] = -m[1][0] * b5 + m[1][2] * b2 - m[1][3] * b1;
    l_afAdj[2][0] = +m[1][0] * b4 - m[1][1] * b2 + m[1][3] * b0;
    l_afAdj[3][0] = -m[1][0] * b3 + m[1][1] * b1 - m[1][2] * b0;
    l_afAdj[0][1] = -m[0][1] * b5 + m[0][2] * b4 - m[0][3] * b3;
    l_afAdj[1][1] = +m[0][0] * b5 - m[0][2] * b2 + m[0][3] * b1;
    l_afAdj[2][1] = -m[0][0] * b4 + m[0][1] * b2 - m[0][3] * b0;
    l_afAdj[3][1] = +m[0][0] * b3 - m[0][1] * b1 + m[0][2] * b0;
    l_afAdj[0][2] = +m[3][1] * a5 - m[3][2] * a4 + m[3][3] * a3;
    l_afAdj[1][2] = -m[3][0] * a5 + m[3][2] * a2 - m[3][3] * a1;
    l_afAdj[2][2] = +m[3][0] * a4 - m[3][1] * a2 + m[3][3] * a0;
    l_afAdj[3][2] = -m[3][0] * a3 + m[3][1] * a1 - m[3][2] * a0;
    l_afAdj[0][3] = -m[2][1] * a5 + m[2][2] * a4 - m[2][3] * a3;
    l_afAdj[1][3] = +m[2][0] * a5 - m[2][2] * a2 + m[2][3] * a1;
    l_afAdj[2][3] = -m[2][0] * a4 + m[2][1] * a2 - m[2][3] * a0;
    l_afAdj[3][3] = +m[2][0] * a3 - m[2][1] * a1 + m[2][2] * a0;

    // Determinant expanded along the first row (its cofactors are the first adjugate column).
    const float l_fDet =
        m[0][0] * l_afAdj[0][0] + m[0][1] * l_afAdj[1][0] + m[0][2] * l_afAdj[2][0] + m[0][3] * l_afAdj[3][0];
    const float l_fInv = 1.0f / l_fDet;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            p_pOut->m_af[r][c] = l_afAdj[r][c] * l_fInv;
    }
}

// The up vector needs no unit length, but it must not be parallel to the viewing direction, and
// eye and target must differ. Otherwise an axis becomes zero, the basis is singular and the result
// is not finite.
void BuildLookAtMatrix(SMatrix44* p_pOut, const SVector3& p_rEye, const SVector3& p_rTarget,
                       const SVector3& p_rUp)
{
    SVector3 l_Forward;
    l_Forward.SetDifference(p_rTarget, p_rEye);
    Normalize(l_Forward);
    SVector3 l_Right;
    l_Right.SetCross(p_rUp, l_Forward);
    Normalize(l_Right);
    // Forward and right are already unit length and perpendicular, so their cross product needs no
    // normalising.
    SVector3 l_Up;
    l_Up.SetCross(l_Forward, l_Right);

    // Columns right, up', forward; the inverse's rows give the view axes.
    const float l_afBasis[3][3] = {
        {l_Right.x, l_Up.x, l_Forward.x},
        {l_Right.y, l_Up.y, l_Forward.y},
        {l_Right.z, l_Up.z, l_Forward.z},
    };
    float l_afRows[3][3];
    InvertBlock(l_afRows, l_afBasis);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            p_pOut->m_af[r][c] = l_afRows[r][c];
        // Moves the eye to the origin after the rotation. An eye at (0, 0, -5) looking along +z
        // gets a z translation of 5, so a target at the world origin lands at view z = 5.
        p_pOut->m_af[r][3] =
            -(l_afRows[r][0] * p_rEye.x + l_afRows[r][1] * p_rEye.y + l_afRows[r][2] * p_rEye.z);
    }
    p_pOut->m_af[3][0] = 0.0f;
    p_pOut->m_af[3][1] = 0.0f;
    p_pOut->m_af[3][2] = 0.0f;
    p_pOut->m_af[3][3] = 1.0f;
}

// Expects a pure rotation: scale or shear in the matrix ends up in the quaternion.
SQuaternion* QuaternionFromMatrix(SQuaternion* p_pOut, const SMatrix33* p_pRotation)
{
    const float(&R)[3][3] = p_pRotation->m_af;
    const float l_fTrace = R[0][0] + R[1][1] + R[2][2];
    if (l_fTrace > 0.0f)
    {
        // For a rotation, trace + 1 is 4w², so s is 2w and k is 1/(4w). A quarter turn about z has
        // trace 1, giving s = 1.414, w = 0.707 and z = 2 * 0.354 = 0.707.
        const float s = std::sqrt(l_fTrace + 1.0f);
        const float k = 0.5f / s;
        p_pOut->w = s * 0.5f;
        p_pOut->x = (R[2][1] - R[1][2]) * k;
        p_pOut->y = (R[0][2] - R[2][0]) * k;
        p_pOut->z = (R[1][0] - R[0][1]) * k;
        return p_pOut;
    }
    // With a trace of zero or less, w may be near zero and unfit as a divisor. Solving for the
    // component with the largest diagonal element instead keeps the root's argument at 1 or more.
    int i = R[1][1] > R[0][0] ? 1 : 0;
    if (R[2][2] > R[i][i])
        i = 2;
    // j and k follow i cyclically, which keeps the sign of w right for each choice of i.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    // Here s is twice component i. A half turn about x has the diagonal 1, -1, -1, so i = 0, s =
    // sqrt(1 + 2 + 1) = 2 and x = 1, with the other components 0.
    const float s = std::sqrt(R[i][i] - (R[k][k] + R[j][j]) + 1.0f);
    const float m = s != 0.0f ? 0.5f / s : 0.0f;
    float l_afQ[3];
    l_afQ[i] = s * 0.5f;
    l_afQ[j] = (R[j][i] + R[i][j]) * m;
    l_afQ[k] = (R[k][i] + R[i][k]) * m;
    p_pOut->x = l_afQ[0];
    p_pOut->y = l_afQ[1];
    p_pOut->z = l_afQ[2];
    p_pOut->w = (R[k][j] - R[j][k]) * m;
    return p_pOut;
}
