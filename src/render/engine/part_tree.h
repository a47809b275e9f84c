#pragma once

// A bounding-volume tree over the faces of one CPU mesh part, built once from
// the part's own vertices the first time a segment is tested against it. It
// only narrows which faces the exact face test looks at: the answers are
// those of the face loop. Parts blended over several nodes move their
// vertices apart every frame and keep the plain loop.

#include <cfloat>
#include <cmath>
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

// The binary tree folded four children a node: a segment tests the four
// boxes at once and takes half as many steps down.
// Two whole cache lines a node: a walk reads two lines, never three.
struct alignas(64) SPartTreeWideNode
{
    // Per axis, the four children's low and high bounds side by side.
    float m_aafLow[3][4];
    float m_aafHigh[3][4];
    // A leaf child holds m_anCount faces from m_anFirst in the face order; an
    // inner child (count 0) is the wide node m_anFirst. A count with
    // kPartTreeOwnFaces set: the leaf's one or two faces are in m_anFirst
    // itself (low 16 bits, then high 16 bits), one read fewer a leaf.
    uint32_t m_anFirst[4];
    uint8_t m_anCount[4];
    // Bit i: child i is in use.
    uint32_t m_nUsed;
};
static_assert(sizeof(SPartTreeWideNode) == 128);
constexpr uint8_t kPartTreeOwnFaces = 0x80;

struct SPartTree
{
    std::vector<SPartTreeNode> m_Nodes;
    // Node 0 holds the root's children.
    std::vector<SPartTreeWideNode> m_Wide;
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
            if (d != d)
            {
                // Not a number: no box to set anything aside with.
                m_afLow[a] = -INFINITY;
                m_afHigh[a] = INFINITY;
            }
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

#if defined(__SSE2__)
// The segment's start and inverse direction, each component in all lanes.
struct SPartTreeLanes
{
    explicit SPartTreeLanes(const SPartTreeSegment& p_rSegment)
    {
        for (int a = 0; a < 3; ++a)
        {
            m_avStart[a] = _mm_set1_ps(p_rSegment.m_afStart[a]);
            m_avInverse[a] = _mm_set1_ps(p_rSegment.m_afInverse[a]);
        }
    }
    __m128 m_avStart[3];
    __m128 m_avInverse[3];
};

// Bit i: the segment crosses child i's box (same answers as Crosses).
inline uint32_t CrossedChildren(const SPartTreeWideNode& w, const SPartTreeLanes& p_rLanes)
{
    // min/max give their second operand when one is not a number: such a
    // value never narrows the range.
    __m128 t0 = _mm_setzero_ps();
    __m128 t1 = _mm_set1_ps(1.0f);
    for (int a = 0; a < 3; ++a)
    {
        const __m128 vA = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(w.m_aafLow[a]), p_rLanes.m_avStart[a]), p_rLanes.m_avInverse[a]);
        const __m128 vB = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(w.m_aafHigh[a]), p_rLanes.m_avStart[a]), p_rLanes.m_avInverse[a]);
        t0 = _mm_max_ps(_mm_min_ps(vA, vB), t0);
        t1 = _mm_min_ps(_mm_max_ps(vA, vB), t1);
    }
    return uint32_t(_mm_movemask_ps(_mm_cmple_ps(t0, t1))) & w.m_nUsed;
}
#else
struct SPartTreeLanes
{
    explicit SPartTreeLanes(const SPartTreeSegment& p_rSegment) : m_rSegment(p_rSegment) {}
    const SPartTreeSegment& m_rSegment;
};

inline uint32_t CrossedChildren(const SPartTreeWideNode& w, const SPartTreeLanes& p_rLanes)
{
    uint32_t nMask = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        SPartTreeNode n;
        for (int a = 0; a < 3; ++a)
        {
            n.m_afBox[0][a] = w.m_aafLow[a][i];
            n.m_afBox[1][a] = w.m_aafHigh[a][i];
        }
        nMask |= uint32_t(p_rLanes.m_rSegment.Crosses(n)) << i;
    }
    return nMask & w.m_nUsed;
}
#endif

// Calls p_rVisit(face) for every face of the leaves whose box the segment
// crosses, leaf after leaf in tree order (not in face order).
template <class TVisit> void VisitPartTreeFaces(const SPartTree& p_rTree, const SPartTreeSegment& p_rSegment, TVisit&& p_rVisit)
{
    if (p_rTree.m_Wide.empty() || !p_rSegment.Crosses(p_rTree.m_Nodes[0]))
        return;
    const SPartTreeWideNode* pWide = p_rTree.m_Wide.data();
    const uint32_t* pFaces = p_rTree.m_Faces.data();
    const SPartTreeLanes Lanes(p_rSegment);
    // Every wide node spends at least one level of the binary tree, whose
    // splits leave a quarter of the faces or more on each side (at most 39
    // levels for 65,536 faces), and stacks at most three more nodes than it
    // takes off.
    uint32_t anStack[128];
    uint32_t nDepth = 0;
    uint32_t nNode = 0;
    for (;;)
    {
        const SPartTreeWideNode& w = pWide[nNode];
        for (uint32_t nMask = CrossedChildren(w, Lanes); nMask != 0; nMask &= nMask - 1)
        {
            const uint32_t i = uint32_t(__builtin_ctz(nMask));
            const uint32_t nFirst = w.m_anFirst[i], nCount = w.m_anCount[i];
            if (nCount == 0)
            {
#if defined(__SSE2__)
                // Read while the leaves here are tested.
                _mm_prefetch(reinterpret_cast<const char*>(pWide + nFirst), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(pWide + nFirst) + 64, _MM_HINT_T0);
#endif
                anStack[nDepth++] = nFirst;
                continue;
            }
            if (nCount & kPartTreeOwnFaces)
            {
                p_rVisit(nFirst & 0xFFFFu);
                if (nCount == (kPartTreeOwnFaces | 2u))
                    p_rVisit(nFirst >> 16);
                continue;
            }
            for (uint32_t k = nFirst; k < nFirst + nCount; ++k)
                p_rVisit(pFaces[k]);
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
// matrix can't be inverted or an end is not finite (the caller tests every
// face).
bool SegmentIntoPartSpace(const SPartTree& p_rTree, const SMatrix34* p_pPalette, const float p_afStart[3],
                          const float p_afEnd[3], float p_afLocalStart[3], float p_afLocalEnd[3]);
// Trees go with the CPU meshes that own their parts.
void ReleasePartTrees();
uint32_t GetPartTreeCount();
// Tests compare the trees' answers with the plain face loop.
void SetPartTreesEnabled(bool p_bEnabled);
bool ArePartTreesEnabled();

} // namespace SarvelEngine
