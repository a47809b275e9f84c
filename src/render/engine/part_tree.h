#pragma once

// A bounding-volume tree over the faces of one CPU mesh part, built once from
// the part's own vertices the first time a segment is tested against it. It
// only narrows which faces the exact face test looks at: the answers are
// those of the face loop. Parts blended over several nodes move their
// vertices apart every frame and keep the plain loop.

#include <cstdint>
#include <vector>

struct SMatrix34;

namespace SarvelEngine
{

struct SCPUMeshPart;

struct SPartTreeNode
{
    float m_afMin[3];
    float m_afMax[3];
    // A leaf holds m_nCount faces from m_nFirst in the face order; an inner
    // node (m_nCount 0) has its children at m_nFirst and m_nFirst + 1.
    uint32_t m_nFirst;
    uint32_t m_nCount;
};

struct SPartTree
{
    std::vector<SPartTreeNode> m_Nodes;
    std::vector<uint32_t> m_Faces;
    // The palette node every vertex follows with weight 1, or -1 when the
    // vertices are used as they are.
    int32_t m_nNode = -1;
};

// Parts with fewer faces are tested face by face.
constexpr uint32_t kPartTreeMinFaces = 32;

// The part's tree, built on first use; null when the part has too few faces,
// is a shape, or its vertices are blended over several nodes.
const SPartTree* GetPartTree(SCPUMeshPart* p_pPart);
// Faces whose box the segment (in the part's own space) crosses, in
// increasing order, appended to p_rFaces.
void CollectPartTreeFaces(const SPartTree& p_rTree, const float p_afStart[3], const float p_afEnd[3],
                          std::vector<uint32_t>& p_rFaces);
// Segment ends from world space into the tree's space; false when the node's
// matrix can't be inverted (the caller tests every face).
bool SegmentIntoPartSpace(const SPartTree& p_rTree, const SMatrix34* p_pPalette, const float p_afStart[3],
                          const float p_afEnd[3], float p_afLocalStart[3], float p_afLocalEnd[3]);
// Trees go with the CPU meshes that own their parts.
void ReleasePartTrees();
uint32_t GetPartTreeCount();
// Tests compare the trees' answers with the plain face loop.
void SetPartTreesEnabled(bool p_bEnabled);
bool ArePartTreesEnabled();

} // namespace SarvelEngine
