/*
 * Converts ragdolls between the chunk's bytes and SMeshRagdoll, and keeps a table of them keyed by
 * model handle. The reader fills a local ragdoll, pieces first because joints refer to them by
 * index, and hands it over only after the last check, so a refused chunk leaves the caller's
 * ragdoll untouched. The writer emits the same field order but checks nothing. The table has no
 * lock of its own, so callers must not change it on one thread while another uses it.
 */
#include "render/engine/mesh_ragdoll.h"

#include <cmath>
#include <cstring>
#include <map>

namespace SarvelEngine
{

namespace
{
// Built from single bytes, lowest first, so neither the host's byte order nor the pointer's
// alignment matters. The caller guarantees four readable bytes.
uint32_t U32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float F32At(const uint8_t* p)
{
    const uint32_t v = U32At(p);
    float f;
    // Copies the bit pattern, so a NaN or infinity in the data arrives as such and has to be
    // caught by the checks.
    std::memcpy(&f, &v, 4);
    return f;
}
void PutU32(std::vector<uint8_t>& p_rOut, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& p_rOut, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(p_rOut, v);
}
bool InSize(float f) { return std::isfinite(f) && std::fabs(f) <= kRagdollMaxSize; }
bool Positive(float f) { return std::isfinite(f) && f > 0.0f && f <= kRagdollMaxSize; }

// The first failing test names the reason; on success the reason is left alone. Vector B must be
// in range even for a sphere, while a box's radius need only be finite.
bool CheckPiece(const SRagdollPiece& p, int32_t p_nNodeCount, const char*& p_rReason)
{
    // A stored index of 0x80000000 or more has turned negative in the cast, so the lower test
    // catches it.
    if (p.m_nNode < 0 || p.m_nNode >= p_nNodeCount)
        p_rReason = "piece node out of the model";
    else if (p.m_nShape > e_RagdollCapsule)
        p_rReason = "unknown piece shape";
    else if (!InSize(p.m_afA[0]) || !InSize(p.m_afA[1]) || !InSize(p.m_afA[2]) || !InSize(p.m_afB[0]) ||
             !InSize(p.m_afB[1]) || !InSize(p.m_afB[2]) || !std::isfinite(p.m_fRadius))
        p_rReason = "piece point out of range";
    else if (p.m_nShape == e_RagdollBox && (!Positive(p.m_afB[0]) || !Positive(p.m_afB[1]) || !Positive(p.m_afB[2])))
        p_rReason = "box half extents not positive";
    else if (p.m_nShape != e_RagdollBox && !Positive(p.m_fRadius))
        p_rReason = "radius not positive";
    else if (!std::isfinite(p.m_fMass) || !(p.m_fMass > 0.0f) || p.m_fMass > kRagdollMaxMass)
        p_rReason = "mass out of range";
    else
        return true;
    return false;
}
} // namespace

bool ReadRagdollChunk(const uint8_t* p_pData, size_t p_nSize, int32_t p_nNodeCount, SMeshRagdoll& p_rOut,
                      const char** p_pszReason)
{
    const char* szDummy = nullptr;
    // Binds to a local when the caller wants no reason, so later code can assign without a null
    // test.
    const char*& rReason = p_pszReason != nullptr ? *p_pszReason : szDummy;
    if (p_pData == nullptr || p_nSize < kRagdollHeadBytes)
    {
        rReason = "short chunk";
        return false;
    }
    const uint32_t nPieces = U32At(p_pData), nJoints = U32At(p_pData + 4), nRoot = U32At(p_pData + 8);
    // Testing for at least one piece first keeps nPieces - 1 from wrapping.
    if (nPieces < 1 || nPieces > uint32_t(kRagdollMaxPieces) || nJoints != nPieces - 1)
    {
        rReason = "piece or joint count";
        return false;
    }
    // An exact match keeps every later read in bounds. Two pieces and one joint need 12 + 80 + 32
    // = 124 bytes.
    if (p_nSize != kRagdollHeadBytes + size_t(nPieces) * kRagdollPieceBytes + size_t(nJoints) * kRagdollJointBytes)
    {
        rReason = "chunk size";
        return false;
    }
    if (nRoot >= nPieces)
    {
        rReason = "root piece";
        return false;
    }
    SMeshRagdoll R;
    R.m_nRoot = int32_t(nRoot);
    // Runs on through both loops: after the last piece it stands at the first joint.
    const uint8_t* p = p_pData + kRagdollHeadBytes;
    for (uint32_t i = 0; i < nPieces; ++i, p += kRagdollPieceBytes)
    {
        SRagdollPiece Piece;
        Piece.m_nNode = int32_t(U32At(p));
        Piece.m_nShape = U32At(p + 4);
        for (int a = 0; a < 3; ++a)
        {
            Piece.m_afA[a] = F32At(p + 8 + 4 * a);
            Piece.m_afB[a] = F32At(p + 20 + 4 * a);
        }
        Piece.m_fRadius = F32At(p + 32);
        Piece.m_fMass = F32At(p + 36);
        if (!CheckPiece(Piece, p_nNodeCount, rReason))
            return false;
        for (const SRagdollPiece& rOther : R.m_aPieces)
            if (rOther.m_nNode == Piece.m_nNode)
            {
                rReason = "two pieces on one node";
                return false;
            }
        R.m_aPieces.push_back(Piece);
    }
    // -1 means no joint has named a parent for the piece yet.
    std::vector<int32_t> aParent(nPieces, -1);
    for (uint32_t j = 0; j < nJoints; ++j, p += kRagdollJointBytes)
    {
        SRagdollJoint Joint;
        Joint.m_nChild = int32_t(U32At(p));
        Joint.m_nParent = int32_t(U32At(p + 4));
        for (int k = 0; k < 6; ++k)
            Joint.m_afLimits[k] = F32At(p + 8 + 4 * k);
        if (Joint.m_nChild < 0 || Joint.m_nChild >= int32_t(nPieces) || Joint.m_nParent < 0 ||
            Joint.m_nParent >= int32_t(nPieces) || Joint.m_nChild == Joint.m_nParent)
        {
            rReason = "joint piece index";
            return false;
        }
        // With one joint fewer than pieces, this gives each piece but the root exactly one parent.
        // Loops remain possible, hence the walk below.
        if (Joint.m_nChild == R.m_nRoot || aParent[size_t(Joint.m_nChild)] >= 0)
        {
            rReason = "piece with two parents";
            return false;
        }
        for (float f : Joint.m_afLimits)
            if (!std::isfinite(f) || std::fabs(f) > 3.1415927f)
            {
                rReason = "joint limit";
                return false;
            }
        aParent[size_t(Joint.m_nChild)] = Joint.m_nParent;
        R.m_aJoints.push_back(Joint);
    }
    // Every piece reaches the root through its parents.
    for (uint32_t i = 0; i < nPieces; ++i)
    {
        int32_t k = int32_t(i);
        for (uint32_t nSteps = 0; k != R.m_nRoot && k >= 0 && nSteps <= nPieces; ++nSteps)
            k = aParent[size_t(k)];
        // The step limit ends walks caught in a loop. With three pieces, root 0, and 1 and 2
        // parenting each other, the walk from 1 stops after four steps, still off the root.
        if (k != R.m_nRoot)
        {
            rReason = "joints do not lead to the root";
            return false;
        }
    }
    p_rOut = std::move(R);
    return true;
}

std::vector<uint8_t> WriteRagdollChunk(const SMeshRagdoll& p_rRagdoll)
{
    std::vector<uint8_t> a;
    PutU32(a, uint32_t(p_rRagdoll.m_aPieces.size()));
    PutU32(a, uint32_t(p_rRagdoll.m_aJoints.size()));
    PutU32(a, uint32_t(p_rRagdoll.m_nRoot));
    for (const SRagdollPiece& p : p_rRagdoll.m_aPieces)
    {
        PutU32(a, uint32_t(p.m_nNode));
        PutU32(a, p.m_nShape);
        for (float f : p.m_afA)
            PutF32(a, f);
        for (float f : p.m_afB)
            PutF32(a, f);
        PutF32(a, p.m_fRadius);
        PutF32(a, p.m_fMass);
    }
    for (const SRagdollJoint& j : p_rRagdoll.m_aJoints)
    {
        PutU32(a, uint32_t(j.m_nChild));
        PutU32(a, uint32_t(j.m_nParent));
        for (float f : j.m_afLimits)
            PutF32(a, f);
    }
    return a;
}

namespace
{
std::map<int32_t, SMeshRagdoll>& Ragdolls()
{
    // Constructed on first use, so it is ready even for calls made during static initialisation.
    static std::map<int32_t, SMeshRagdoll> s_Ragdolls;
    return s_Ragdolls;
}
} // namespace

// Stores a copy, so the caller's ragdoll may go away afterwards. Clearing a handle without a
// ragdoll does nothing.
void SetPolygonalRagdoll(int32_t p_nModel, const SMeshRagdoll* p_pRagdoll)
{
    if (p_pRagdoll == nullptr)
        Ragdolls().erase(p_nModel);
    else
        Ragdolls()[p_nModel] = *p_pRagdoll;
}

// The pointer leads into the table: it survives changes to other handles, but dangles once this
// handle is cleared.
const SMeshRagdoll* GetPolygonalRagdoll(int32_t p_nModel)
{
    const auto it = Ragdolls().find(p_nModel);
    return it != Ragdolls().end() ? &it->second : nullptr;
}

} // namespace SarvelEngine
