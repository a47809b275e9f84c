// The ragdoll's save records: 52 bytes a piece, read field by field and
// checked, and the quaternion conversions they use.
#include <algorithm>
#include <cmath>

#include "game/npc/npc_ragdoll.h"
#include "game/objects/record_bytes.h"
#include "scene/physics/physics_mesh_data.h"

namespace
{
// The limit holds for each axis separately, not for the vector's length, and a value exactly at
// the reach still passes.
bool Within(const SVector3& v, float p_fReach)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= p_fReach &&
           std::fabs(v.y) <= p_fReach && std::fabs(v.z) <= p_fReach;
}
} // namespace

// The caller must supply 52 bytes per record, since no capacity is passed in. The quaternion takes
// bytes 0-15 and the three vectors start at 16, 28 and 40, so the last one ends at 52.
void WriteRagdollRecords(const std::vector<SRagdollRecord>& p_aRecords, uint8_t* p_pOut)
{
    uint8_t* p = p_pOut;
    for (const SRagdollRecord& r : p_aRecords)
    {
        for (int k = 0; k < 4; ++k)
            RecordBytes::WriteFloat(p + 4 * k, r.m_afRotation[k]);
        RecordBytes::WriteVector(p + 16, r.m_vPosition);
        RecordBytes::WriteVector(p + 28, r.m_vLinear);
        RecordBytes::WriteVector(p + 40, r.m_vAngular);
        p += kRagdollRecordSize;
    }
}

// Parses into a local vector first, so a refused set leaves p_rOut untouched. The reason is
// written only on refusal, so a caller that reads it after success must have set it beforehand.
bool ReadRagdollRecords(const uint8_t* p_pData, uint32_t p_nSize, int32_t p_nPieces,
                        std::vector<SRagdollRecord>& p_rOut, const char** p_pszReason)
{
    const char* szDummy = nullptr;
    const char*& rReason = p_pszReason != nullptr ? *p_pszReason : szDummy;
    // Three pieces need exactly 156 bytes. Zero pieces with size 0 is accepted even without a data
    // pointer and gives an empty set.
    if (p_nPieces < 0 || (p_nPieces > 0 && p_pData == nullptr) || p_nSize != uint32_t(p_nPieces) * kRagdollRecordSize)
    {
        rReason = "size";
        return false;
    }
    std::vector<SRagdollRecord> a(static_cast<size_t>(p_nPieces));
    const uint8_t* p = p_pData;
    for (SRagdollRecord& r : a)
    {
        float fLength = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            r.m_afRotation[k] = RecordBytes::ReadFloat(p + 4 * k);
            // Summing squares lets one test on the sum catch a NaN or infinity in any of the four
            // components.
            fLength += r.m_afRotation[k] * r.m_afRotation[k];
        }
        r.m_vPosition = RecordBytes::ReadVector(p + 16);
        r.m_vLinear = RecordBytes::ReadVector(p + 28);
        r.m_vAngular = RecordBytes::ReadVector(p + 40);
        p += kRagdollRecordSize;
        // This compares the squared length, so 0.02 here allows about 0.01 on the length itself:
        // roughly 0.99 to 1.01.
        if (!std::isfinite(fLength) || std::fabs(fLength - 1.0f) > 0.02f)
            rReason = "rotation";
        else if (!Within(r.m_vPosition, SarvelEngine::kPhysicsMaxCoordinate))
            rReason = "position";
        else if (!Within(r.m_vLinear, SarvelEngine::kPhysicsMaxVelocity) ||
                 !Within(r.m_vAngular, SarvelEngine::kPhysicsMaxVelocity))
            rReason = "velocity";
        else
            continue;
        return false;
    }
    p_rOut = std::move(a);
    return true;
}

// Divides by the largest available component to keep precision: w when the trace is positive,
// otherwise the axis with the largest diagonal entry. The identity has trace 3, so s is 0.25 and w
// is 1.
void QuaternionFromColumns(const SMatrix34& p_rM, float p_afOut[4])
{
    const float(&m)[3][4] = p_rM.m_af;
    const float fTrace = m[0][0] + m[1][1] + m[2][2];
    float x, y, z, w;
    if (fTrace > 0.0f)
    {
        const float s = 0.5f / std::sqrt(fTrace + 1.0f);
        w = 0.25f / s;
        x = (m[2][1] - m[1][2]) * s;
        y = (m[0][2] - m[2][0]) * s;
        z = (m[1][0] - m[0][1]) * s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m[0][0] - m[1][1] - m[2][2]));
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25f * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m[1][1] - m[0][0] - m[2][2]));
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25f * s;
        z = (m[1][2] + m[2][1]) / s;
    }
    else
    {
        // A half turn about z has the diagonal (-1, -1, 1) and ends here: s is 2 * sqrt(4) = 4,
        // giving z = 1 and w = 0.
        const float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m[2][2] - m[0][0] - m[1][1]));
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25f * s;
    }
    // Normalizing absorbs small scale or rounding errors in the matrix, which keeps the result
    // inside the unit length check of ReadRagdollRecords.
    const float fLength = std::sqrt(x * x + y * y + z * z + w * w);
    const float f = fLength > 0.0f && std::isfinite(fLength) ? 1.0f / fLength : 0.0f;
    p_afOut[0] = x * f;
    p_afOut[1] = y * f;
    p_afOut[2] = z * f;
    p_afOut[3] = f > 0.0f ? w * f : 1.0f;
}

void RowsFromConjugate(const float p_afQ[4], float p_afRows[9])
{
    // The conjugate's matrix in column form is the transpose of q's: its
    // rows are q's columns.
    const float x = -p_afQ[0], y = -p_afQ[1], z = -p_afQ[2], w = p_afQ[3];
    // For a quarter turn about z, (0, 0, 0.707, 0.707), the first row becomes (0, 1, 0), so a row
    // vector along x maps to y.
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p_afRows[3 * r + c] = m[r][c];
}
