#pragma once

// A bounding-volume tree over the faces of one CPU mesh part, built once from
// the part's own vertices the first time a segment is tested against it. It
// only narrows which faces the exact face test looks at: the answers are
// those of the face loop. Parts blended over several nodes move their
// vertices apart every frame and keep the plain loop.

#include <cfloat>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct SMatrix34;

namespace SarvelEngine
{

struct SCPUMeshPart;

struct SPartTreeNode
{
    // The low corner, then the high one.
    float m_afBox[2][3];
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

// A segment (in the part's own space) set up for box tests: its start and
// the inverse of its direction. A zero (or too small) component takes the
// largest finite float instead of infinity: a start lying in a box's bound
// plane then gives 0, never 0 * infinity, and the box's padding keeps the
// faces inside well away from any rounding there.
struct SPartTreeSegment
{
    explicit SPartTreeSegment(const float p_afStart[3], const float p_afEnd[3])
    {
        for (int a = 0; a < 3; ++a)
        {
            const float d = p_afEnd[a] - p_afStart[a];
            float fInverse = d != 0.0f ? 1.0f / d : FLT_MAX;
            if (fInverse > FLT_MAX || fInverse < -FLT_MAX)
                fInverse = fInverse > 0.0f ? FLT_MAX : -FLT_MAX;
            m_afStart[a] = p_afStart[a];
            m_afInverse[a] = fInverse;
            m_afLow[a] = d < 0.0f ? p_afEnd[a] : p_afStart[a];
            m_afHigh[a] = d < 0.0f ? p_afStart[a] : p_afEnd[a];
        }
        m_afStart[3] = 0.0f;
        m_afInverse[3] = 0.0f;
    }
    // Slab test over the segment's parameter range [0, 1]. An undefined
    // value (a start that is not a number) counts as inside its slab.
    bool Crosses(const SPartTreeNode& n) const
    {
        // Most boxes a short segment misses lie beside its own box: plain
        // comparisons set them aside (a start that is not a number passes).
        const bool bApart = (n.m_afBox[0][0] > m_afHigh[0]) | (n.m_afBox[1][0] < m_afLow[0]) |
                            (n.m_afBox[0][1] > m_afHigh[1]) | (n.m_afBox[1][1] < m_afLow[1]) |
                            (n.m_afBox[0][2] > m_afHigh[2]) | (n.m_afBox[1][2] < m_afLow[2]);
        if (bApart)
            return false;
        float t0 = 0.0f, t1 = 1.0f;
        for (int a = 0; a < 3; ++a)
        {
            const float tA = (n.m_afBox[0][a] - m_afStart[a]) * m_afInverse[a];
            const float tB = (n.m_afBox[1][a] - m_afStart[a]) * m_afInverse[a];
            const float tNear = tA < tB ? tA : tB;
            const float tFar = tA < tB ? tB : tA;
            t0 = tNear > t0 ? tNear : t0;
            t1 = tFar < t1 ? tFar : t1;
        }
        return t0 <= t1;
    }
    float m_afStart[4];
    float m_afInverse[4];
    // The segment's own box.
    float m_afLow[3];
    float m_afHigh[3];
};

// Calls p_rVisit(face) for every face of the leaves whose box the segment
// crosses, leaf after leaf in tree order (not in face order). Both children
// of a node are tested together (they sit side by side in the node list).
template <class TVisit> void VisitPartTreeFaces(const SPartTree& p_rTree, const SPartTreeSegment& p_rSegment, TVisit&& p_rVisit)
{
    if (p_rTree.m_Nodes.empty() || !p_rSegment.Crosses(p_rTree.m_Nodes[0]))
        return;
    const SPartTreeNode* pNodes = p_rTree.m_Nodes.data();
    const uint32_t* pFaces = p_rTree.m_Faces.data();
    // A median split of at most 65,536 faces stays far below 64 levels, and
    // the stack holds at most one node a level.
    uint32_t anStack[64];
    uint32_t nDepth = 0;
    uint32_t nNode = 0;
    for (;;)
    {
        const SPartTreeNode& n = pNodes[nNode];
        if (n.m_nCount == 0)
        {
            const uint32_t c = n.m_nFirst;
            const bool b0 = p_rSegment.Crosses(pNodes[c]);
            const bool b1 = p_rSegment.Crosses(pNodes[c + 1]);
            // Which child comes next is a coin toss for the branch
            // predictor: it is picked without a branch, and the second
            // child goes on the stack only when both are crossed.
            anStack[nDepth] = c + 1;
            nDepth += uint32_t(b0 & b1);
            nNode = c + uint32_t(!b0);
            if (b0 | b1)
                continue;
        }
        else
        {
            for (uint32_t i = n.m_nFirst; i < n.m_nFirst + n.m_nCount; ++i)
                p_rVisit(pFaces[i]);
        }
        if (nDepth == 0)
            return;
        nNode = anStack[--nDepth];
    }
}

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
