#pragma once

// The ragdoll of a character model: the rigid pieces its body falls apart
// into when it dies (each following one node of the model) and the joints
// that hold each piece to its parent piece. Carried by the mesh file's
// optional RGD1 chunk (once, after the node names):
//   0 piece count (1..kRagdollMaxPieces), 4 joint count (piece count - 1),
//   8 root piece; then per piece 40 bytes: 0 node index (into NNL1), 4 shape
//   (0 box, 1 sphere, 2 capsule), 8 point A (3 floats), 20 vector B (3
//   floats), 32 radius, 36 mass. A box is centred on A with half extents B;
//   a sphere on A with the radius; a capsule runs from A to B with the
//   radius. Points are in the node's space (mesh file units). Then per joint
//   32 bytes: 0 child piece, 4 parent piece, 8 six angular limits in radians
//   (x min, x max, z min, z max, y min, y max), each within [-pi, pi]. Each
//   piece follows a node of its own; every piece but the root is the child
//   of exactly one joint, and the parents lead from every piece to the root.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace SarvelEngine
{

constexpr int32_t kRagdollMaxPieces = 64;
constexpr uint32_t kRagdollPieceBytes = 40;
constexpr uint32_t kRagdollJointBytes = 32;
constexpr uint32_t kRagdollHeadBytes = 12;
// Sizes and positions beyond these (mesh file units) are refused, as are
// masses outside (0, kRagdollMaxMass].
constexpr float kRagdollMaxSize = 10000.0f;
constexpr float kRagdollMaxMass = 10000.0f;

enum ERagdollShape : uint32_t
{
    e_RagdollBox = 0,
    e_RagdollSphere = 1,
    e_RagdollCapsule = 2
};

struct SRagdollPiece
{
    int32_t m_nNode = -1;
    uint32_t m_nShape = e_RagdollBox;
    float m_afA[3] = {0, 0, 0};
    float m_afB[3] = {0, 0, 0};
    float m_fRadius = 0.0f;
    float m_fMass = 1.0f;
};

struct SRagdollJoint
{
    int32_t m_nChild = -1;
    int32_t m_nParent = -1;
    float m_afLimits[6] = {0, 0, 0, 0, 0, 0};
};

struct SMeshRagdoll
{
    std::vector<SRagdollPiece> m_aPieces;
    std::vector<SRagdollJoint> m_aJoints;
    int32_t m_nRoot = 0;
};

// Reads an RGD1 payload for a model of p_nNodeCount nodes. Every count,
// index and float is checked; false (with the reason) refuses it whole.
bool ReadRagdollChunk(const uint8_t* p_pData, size_t p_nSize, int32_t p_nNodeCount, SMeshRagdoll& p_rOut,
                      const char** p_pszReason = nullptr);
// The RGD1 payload of a ragdoll (what the reader takes back).
std::vector<uint8_t> WriteRagdollChunk(const SMeshRagdoll& p_rRagdoll);

// The ragdoll a loaded model carries (none: null). Loading a mesh file into
// a handle sets or clears it.
void SetPolygonalRagdoll(int32_t p_nModel, const SMeshRagdoll* p_pRagdoll);
const SMeshRagdoll* GetPolygonalRagdoll(int32_t p_nModel);

} // namespace SarvelEngine
