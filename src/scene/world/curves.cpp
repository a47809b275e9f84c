/*
 * Evaluates Catmull-Rom curves, builds, inverts and multiplies affine transforms, and moves a
 * sphere through the world in steps. The curve functions get four coefficient vectors from four
 * control points and evaluate the polynomial or its derivative. The inverse and the product unpack
 * matrices into twelve row-vector numbers, compute in local arrays and pack the result again, so
 * their output may be one of their inputs. The sphere slide depends on the shared collision
 * result, which it reads straight after each query.
 */
#include "scene/world/curves.h"

#include <cmath>

#include "scene/world/collision.h"

SMatrix34 MatrixFromTransformWords(const float p_af[12])
{
    SMatrix34 m;
    for (int k = 0; k < 12; ++k)
        TransformWord(m, k) = p_af[k];
    return m;
}

void TransformWordsFromMatrix(const SMatrix34& p_rM, float p_af[12])
{
    for (int k = 0; k < 12; ++k)
        p_af[k] = TransformWord(p_rM, k);
}

SVector3 TransformPoint(const SMatrix34& p_rM, const SVector3& p_rP)
{
    const auto& m = p_rM.m_af;
    return {m[0][0] * p_rP.x + m[0][1] * p_rP.y + m[0][2] * p_rP.z + m[0][3],
            m[1][0] * p_rP.x + m[1][1] * p_rP.y + m[1][2] * p_rP.z + m[1][3],
            m[2][0] * p_rP.x + m[2][1] * p_rP.y + m[2][2] * p_rP.z + m[2][3]};
}

void CatmullRomCoefficients(const SVector3* P, SVector3* p_avOut)
{
    // Controls 0, 1, 2, 3 give A = 2, B = 2, C = D = 0, so p(t) = 1 + t. P[0] is still read after
    // the first output is written, so the output must not overlap the controls.
    p_avOut[0] = {2 * P[1].x, 2 * P[1].y, 2 * P[1].z};
    p_avOut[1] = {P[2].x - P[0].x, P[2].y - P[0].y, P[2].z - P[0].z};
    p_avOut[2] = {2 * P[0].x - 5 * P[1].x + 4 * P[2].x - P[3].x, 2 * P[0].y - 5 * P[1].y + 4 * P[2].y - P[3].y,
                  2 * P[0].z - 5 * P[1].z + 4 * P[2].z - P[3].z};
    p_avOut[3] = {3 * P[1].x - P[0].x - 3 * P[2].x + P[3].x, 3 * P[1].y - P[0].y - 3 * P[2].y + P[3].y,
                  3 * P[1].z - P[0].z - 3 * P[2].z + P[3].z};
}

void CatmullRomSamplePoints(const SVector3* p_avControl, SVector3* p_avOut, int32_t p_nCount, float p_fT0, float p_fT1)
{
    if (p_nCount < 1)
        return;
    SVector3 c[4];
    CatmullRomCoefficients(p_avControl, c);
    float fStep = p_nCount > 1 ? (p_fT1 - p_fT0) / static_cast<float>(p_nCount - 1) : 0.0f;
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        // The last point takes t1 itself, so rounding in the step can't move the end; 5 points
        // over 0..1 step by 0.25.
        float t = i == p_nCount - 1 && p_nCount > 1 ? p_fT1 : p_fT0 + fStep * static_cast<float>(i);
        float t2 = t * t, t3 = t2 * t;
        p_avOut[i] = {0.5f * (c[0].x + c[1].x * t + c[2].x * t2 + c[3].x * t3),
                      0.5f * (c[0].y + c[1].y * t + c[2].y * t2 + c[3].y * t3),
                      0.5f * (c[0].z + c[1].z * t + c[2].z * t2 + c[3].z * t3)};
    }
}

void CatmullRomTangent(const SVector3* p_avControl, SVector3* p_pOut, float p_fT)
{
    SVector3 c[4];
    CatmullRomCoefficients(p_avControl, c);
    // The derivative of the curve in t, not normalised: its length follows the spacing of the
    // controls.
    float t = p_fT, t2 = t * t;
    *p_pOut = {0.5f * (c[1].x + 2 * c[2].x * t + 3 * c[3].x * t2), 0.5f * (c[1].y + 2 * c[2].y * t + 3 * c[3].y * t2),
               0.5f * (c[1].z + 2 * c[2].z * t + 3 * c[3].z * t2)};
}

void InvertTransform(const SMatrix34& p_rM, float p_fSx, float p_fSy, float p_fSz, SMatrix34& p_rOut)
{
    float m[12], o[12];
    TransformWordsFromMatrix(p_rM, m);
    if (p_fSx == p_fSy && p_fSy == p_fSz)
    {
        // Orthogonal axes of length s are inverted by transposing and dividing by s squared: for
        // scale 2, an entry of 2 becomes 2 * 0.25 = 0.5. The caller's scale must match the matrix,
        // as it is not measured here.
        float s2 = p_fSx * p_fSx;
        float f = s2 != 0.0f ? 1.0f / s2 : 0.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                o[3 * i + j] = m[3 * j + i] * f;
    }
    else
    {
        float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], k = m[8];
        // Cofactors of the first row, with B already carrying its minus sign. The scales chose
        // this branch but don't enter the result, which comes from the matrix itself.
        float A = e * k - f * h, B = -(d * k - f * g), C = d * h - e * g;
        float det = a * A + b * B + c * C;
        float fInv = det != 0.0f && std::isfinite(det) ? 1.0f / det : 0.0f;
        o[0] = A * fInv;
        o[1] = -(b * k - c * h) * fInv;
        o[2] = (b * f - c * e) * fInv;
        o[3] = B * fInv;
        o[4] = (a * k - c * g) * fInv;
        o[5] = -(a * f - c * d) * fInv;
        o[6] = C * fInv;
        o[7] = -(a * h - b * g) * fInv;
        o[8] = (a * e - b * d) * fInv;
    }
    // The inverse translation is the negated old one passed through the inverse rotation, so
    // o[0..8] must be complete first.
    o[9] = -(o[0] * m[9] + o[3] * m[10] + o[6] * m[11]);
    o[10] = -(o[1] * m[9] + o[4] * m[10] + o[7] * m[11]);
    o[11] = -(o[2] * m[9] + o[5] * m[10] + o[8] * m[11]);
    p_rOut = MatrixFromTransformWords(o);
}

void SetIdentityTransform(SMatrix34& p_rM)
{
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    p_rM = MatrixFromTransformWords(m);
}

namespace
{
void Normalise(float& x, float& y, float& z)
{
    float l = std::sqrt(x * x + y * y + z * z);
    if (l > 0.0f)
    {
        x /= l;
        y /= l;
        z /= l;
    }
}
} // namespace

void MultiplyOrthonormalize(SMatrix34& p_rM, const SMatrix34& p_rOther)
{
    float m[12], o[12];
    TransformWordsFromMatrix(p_rM, m);
    TransformWordsFromMatrix(p_rOther, o);
    float r[12];
    // First axis.
    r[0] = m[0] * o[0] + m[1] * o[3] + m[2] * o[6];
    r[3] = m[3] * o[0] + m[4] * o[3] + m[5] * o[6];
    r[6] = m[6] * o[0] + m[7] * o[3] + m[8] * o[6];
    Normalise(r[0], r[3], r[6]);
    // Second axis before correction.
    float ux = m[0] * o[1] + m[1] * o[4] + m[2] * o[7];
    float uy = m[3] * o[1] + m[4] * o[4] + m[5] * o[7];
    float uz = m[6] * o[1] + m[7] * o[4] + m[8] * o[7];
    // Third axis = first x U, second = third x first.
    r[2] = r[3] * uz - r[6] * uy;
    r[5] = r[6] * ux - r[0] * uz;
    r[8] = r[0] * uy - r[3] * ux;
    Normalise(r[2], r[5], r[8]);
    // Third and first are perpendicular unit vectors, so this cross product needs no normalising.
    // Scale in either input is lost from the rotation.
    r[1] = r[5] * r[6] - r[8] * r[3];
    r[4] = r[8] * r[0] - r[2] * r[6];
    r[7] = r[2] * r[3] - r[5] * r[0];
    // The translation goes through the other transform as given, with its scale, not through the
    // corrected axes.
    r[9] = m[9] * o[0] + m[10] * o[3] + m[11] * o[6] + o[9];
    r[10] = m[9] * o[1] + m[10] * o[4] + m[11] * o[7] + o[10];
    r[11] = m[9] * o[2] + m[10] * o[5] + m[11] * o[8] + o[11];
    p_rM = MatrixFromTransformWords(r);
}

int32_t SlideSphere(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fStep)
{
    // The output is written before p_rTo is read, so the two must not be the same object.
    p_rOut = p_rFrom;
    SVector3 d = {p_rTo.x - p_rFrom.x, p_rTo.y - p_rFrom.y, p_rTo.z - p_rFrom.z};
    float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!std::isfinite(fLength))
        return 0;
    // Exactly n steps, ending on the target (no step past it); a step that is
    // not positive makes one step. At most 4096 steps.
    float fSteps = p_fStep > 0.0f ? std::floor(fLength / p_fStep) + 1.0f : 1.0f;
    // Distance 250 with step 100 gives floor(2.5) + 1 = 3 steps. The limit is applied while still
    // a float, because converting a huge float to an integer is undefined.
    int32_t n = fSteps > 4096.0f ? 4096 : static_cast<int32_t>(fSteps);
    int32_t nKind = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        p_rOut.x += d.x / static_cast<float>(n);
        p_rOut.y += d.y / static_cast<float>(n);
        p_rOut.z += d.z / static_cast<float>(n);
        CollideSphere(p_rOut, kSlideSphereRadius, true, -1);
        // A miss leaves the previous push-out in the record, so the kind is checked first. Pushes
        // carry over into later steps, which keep the same offset: the end is the target plus all
        // pushes.
        if (g_CollisionResult.m_nKind != 0)
        {
            p_rOut.Add(g_CollisionResult.m_vPushOut);
            nKind = g_CollisionResult.m_nKind;
        }
    }
    return nKind;
}
