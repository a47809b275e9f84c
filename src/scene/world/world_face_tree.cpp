#include "scene/world/world_face_tree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scene/world/vantor_world.h"

namespace
{

constexpr int32_t kLeafFaces = 4;

struct SBuildFace
{
    float m_afMin[3];
    float m_afMax[3];
    float m_afCentre[3];
    int32_t m_nFace;
};

// Room added around each face's box, so that a hit the face test finds is
// never outside the box through rounding.
float Pad(float v) { return 1.0e-3f + 1.0e-5f * std::fabs(v); }

float Coordinate(const SVector3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

// The point with coordinate p_fOn on axis a, p_fU on the next axis and p_fV
// on the one after (built in registers, not through an indexed array).
SVector3 PointOnSide(int a, float p_fOn, float p_fU, float p_fV)
{
    return a == 0 ? SVector3{p_fOn, p_fU, p_fV} : a == 1 ? SVector3{p_fV, p_fOn, p_fU} : SVector3{p_fU, p_fV, p_fOn};
}

// A point of the span (p_fLow, p_fHigh], the points a tree walk sends to a
// cell spanning it (a walk goes to the high side of a split only above it):
// its middle, or its high end where the span is one float wide and the
// middle rounds onto the low end (two splits one float apart, as two
// subtrees' medians can fall).
float InsideOf(float p_fLow, float p_fHigh)
{
    const float fMiddle = 0.5f * (p_fLow + p_fHigh);
    return fMiddle > p_fLow ? fMiddle : p_fHigh;
}

// One side's link, checked in one walk of its tree: every leaf
// CVantorWorld::GatherLinkCells gives (the same visits: the same stack, its
// bound and the same budget) is checked where the walk reaches it. The
// linked cell must share the side's plane and be the one FollowLink finds
// at the middle of the rectangle both share (InsideOf's point on each axis).
// The branches taken down to a leaf are kept, so a middle that takes them
// all is one FollowLink takes to that very leaf; any other (a leaf reached twice, a tree deeper than the
// kept path) asks FollowLink. An empty gather passes only for a side with
// no link that lies on the box.
bool LinkLeavesMeetTheirCells(const CVantorWorld& w, const CVantorCell& c, int s, const float* p_afBox)
{
    const auto& aCells = w.m_aCollisionCells;
    const float* b = c.m_afBounds;
    const int a = s / 2, u = (a + 1) % 3, v = (a + 2) % 3;
    const int32_t nLink = c.m_anLinks[s];
    if (nLink == kWorldLinkNone)
        return b[s] == p_afBox[s];

    constexpr int32_t kMaxPath = 64;
    const STreeNode* apPath[kMaxPath];
    int32_t anTaken[kMaxPath];
    // The leaf n reached through the kept path's first p_nDepth branches
    // (inlined at both calls: a call would reload every capture).
    auto fnLeaf = [&](int32_t n, int32_t p_nDepth) __attribute__((always_inline)) {
        if (n < 0 || n >= static_cast<int32_t>(aCells.size()))
            return false;
        const float* nb = aCells[static_cast<size_t>(n)].m_afBounds;
        if (nb[s ^ 1] != b[s])
            return false;
        const float u0 = std::max(b[2 * u], nb[2 * u]), u1 = std::min(b[2 * u + 1], nb[2 * u + 1]);
        const float v0 = std::max(b[2 * v], nb[2 * v]), v1 = std::min(b[2 * v + 1], nb[2 * v + 1]);
        if (!(u0 < u1) || !(v0 < v1))
            return false;
        const SVector3 vPoint = PointOnSide(a, b[s], InsideOf(u0, u1), InsideOf(v0, v1));
        bool bOnPath = p_nDepth <= kMaxPath;
        for (int32_t d = 0; bOnPath && d < p_nDepth; ++d)
        {
            // The side value as CVantorWorld's walk computes it.
            const STreeNode& rNode = *apPath[d];
            const float fAt = rNode.m_nAxis == 0 ? vPoint.x : rNode.m_nAxis == 1 ? vPoint.y : vPoint.z;
            bOnPath = (fAt + rNode.m_fOffset > 0.0f ? 1 : 0) == anTaken[d];
        }
        return bOnPath || w.FollowLink(c, s, vPoint) == n;
    };
    if (nLink < 0)
        return fnLeaf(-1 - nLink, 0);

    struct SPending
    {
        int32_t m_nRel;
        int32_t m_nDepth;
        int32_t m_nTaken; // the parent's branch to it
    };
    const auto& aNodes = c.m_aLinkNodes;
    SPending aStack[64];
    int32_t nTop = 0;
    aStack[nTop++] = {0, 0, 0};
    bool bAny = false;
    size_t nBudget = 2 * aNodes.size() + 2;
    while (nTop > 0 && nBudget-- > 0)
    {
        const SPending p = aStack[--nTop];
        // The path down to p's parent is still kept: whatever ran since p
        // was pushed lies below p's siblings.
        if (p.m_nDepth > 0 && p.m_nDepth <= kMaxPath)
            anTaken[p.m_nDepth - 1] = p.m_nTaken;
        const size_t nIndex = static_cast<size_t>(nLink) + static_cast<size_t>(p.m_nRel);
        if (nIndex >= aNodes.size())
            continue;
        const STreeNode& rNode = aNodes[nIndex];
        if (p.m_nDepth < kMaxPath)
            apPath[p.m_nDepth] = &rNode;
        for (int32_t k = 0; k < 2; ++k)
        {
            const int32_t nChild = rNode.m_anChild[k];
            if (nChild < 0)
            {
                if (p.m_nDepth < kMaxPath)
                    anTaken[p.m_nDepth] = k;
                if (!fnLeaf(-1 - nChild, p.m_nDepth + 1))
                    return false;
                bAny = true;
            }
            else if (nChild > p.m_nRel && nTop < 64)
                aStack[nTop++] = {nChild, p.m_nDepth + 1, k};
        }
    }
    return bAny;
}

// The cells tile the box the tree bounds: the cell tree finds each cell at
// its centre, every side without a link lies on the box, every linked cell
// shares the side's plane and is the one its link finds inside the shared
// rectangle, and the volumes add up to the box's.
bool CellsTileTheWorld(const CVantorWorld& w, float p_afBounds[6])
{
    const auto& aCells = w.m_aCollisionCells;
    if (aCells.empty())
        return false;
    for (int k = 0; k < 6; ++k)
        p_afBounds[k] = aCells[0].m_afBounds[k];
    for (const CVantorCell& c : aCells)
        for (int a = 0; a < 3; ++a)
        {
            const float lo = c.m_afBounds[2 * a], hi = c.m_afBounds[2 * a + 1];
            if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi))
                return false;
            p_afBounds[2 * a] = std::min(p_afBounds[2 * a], lo);
            p_afBounds[2 * a + 1] = std::max(p_afBounds[2 * a + 1], hi);
        }
    double fVolume = 0.0;
    for (size_t i = 0; i < aCells.size(); ++i)
    {
        const CVantorCell& c = aCells[i];
        const float* b = c.m_afBounds;
        const SVector3 vCentre = {0.5f * (b[0] + b[1]), 0.5f * (b[2] + b[3]), 0.5f * (b[4] + b[5])};
        if (w.FindCollisionCell(vCentre) != static_cast<int32_t>(i))
            return false;
        fVolume += (double(b[1]) - b[0]) * (double(b[3]) - b[2]) * (double(b[5]) - b[4]);
        for (int s = 0; s < 6; ++s)
            if (!LinkLeavesMeetTheirCells(w, c, s, p_afBounds))
                return false;
    }
    const double fBox = (double(p_afBounds[1]) - p_afBounds[0]) * (double(p_afBounds[3]) - p_afBounds[2]) *
                        (double(p_afBounds[5]) - p_afBounds[4]);
    return std::fabs(fVolume - fBox) <= 1.0e-6 * fBox;
}

struct SBuilder
{
    std::vector<SBuildFace>& m_aFaces;
    std::vector<SFaceTreeNode>& m_aNodes;

    // The faces' box and the box of their centres.
    void Bounds(size_t p_nBegin, size_t p_nEnd, SFaceTreeNode& p_rNode, float p_afCMin[3], float p_afCMax[3]) const
    {
#if defined(__SSE2__)
        // A face's first nine floats in three loads: min x y z, max x; max
        // y z, centre x y; centre z.
        // min_ps(x, m) is x < m ? x : m and max_ps(x, m) is x > m ? x : m,
        // which is what std::min(m, x) and std::max(m, x) give, NaN and
        // signed zeros included.
        static_assert(offsetof(SBuildFace, m_afMin) == 0 && offsetof(SBuildFace, m_afMax) == 12 &&
                      offsetof(SBuildFace, m_afCentre) == 24 && sizeof(SBuildFace) == 40);
        __m128 vLow0 = _mm_set1_ps(INFINITY), vLow1 = vLow0, vLow2 = vLow0;
        __m128 vHigh0 = _mm_set1_ps(-INFINITY), vHigh1 = vHigh0, vHigh2 = vHigh0;
        const float* p = reinterpret_cast<const float*>(m_aFaces.data() + p_nBegin);
        for (size_t i = p_nBegin; i < p_nEnd; ++i, p += 10)
        {
            const __m128 v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4);
            const __m128 v2 = _mm_load_ss(p + 8);
            vLow0 = _mm_min_ps(v0, vLow0);
            vHigh0 = _mm_max_ps(v0, vHigh0);
            vLow1 = _mm_min_ps(v1, vLow1);
            vHigh1 = _mm_max_ps(v1, vHigh1);
            vLow2 = _mm_min_ps(v2, vLow2);
            vHigh2 = _mm_max_ps(v2, vHigh2);
        }
        alignas(16) float afLow[12], afHigh[12];
        _mm_store_ps(afLow, vLow0);
        _mm_store_ps(afLow + 4, vLow1);
        _mm_store_ps(afLow + 8, vLow2);
        _mm_store_ps(afHigh, vHigh0);
        _mm_store_ps(afHigh + 4, vHigh1);
        _mm_store_ps(afHigh + 8, vHigh2);
        for (int a = 0; a < 3; ++a)
        {
            p_rNode.m_afMin[a] = afLow[a];
            p_rNode.m_afMax[a] = afHigh[3 + a];
            p_afCMin[a] = afLow[6 + a];
            p_afCMax[a] = afHigh[6 + a];
        }
#else
        for (int a = 0; a < 3; ++a)
        {
            p_rNode.m_afMin[a] = p_afCMin[a] = INFINITY;
            p_rNode.m_afMax[a] = p_afCMax[a] = -INFINITY;
        }
        for (size_t i = p_nBegin; i < p_nEnd; ++i)
            for (int a = 0; a < 3; ++a)
            {
                const SBuildFace& f = m_aFaces[i];
                p_rNode.m_afMin[a] = std::min(p_rNode.m_afMin[a], f.m_afMin[a]);
                p_rNode.m_afMax[a] = std::max(p_rNode.m_afMax[a], f.m_afMax[a]);
                p_afCMin[a] = std::min(p_afCMin[a], f.m_afCentre[a]);
                p_afCMax[a] = std::max(p_afCMax[a], f.m_afCentre[a]);
            }
#endif
    }

    void Node(size_t p_nBegin, size_t p_nEnd)
    {
        const size_t nNode = m_aNodes.size();
        m_aNodes.push_back({});
        SFaceTreeNode n;
        float afCMin[3], afCMax[3];
        Bounds(p_nBegin, p_nEnd, n, afCMin, afCMax);
        if (p_nEnd - p_nBegin <= static_cast<size_t>(kLeafFaces))
        {
            n.m_nIndex = static_cast<int32_t>(p_nBegin);
            n.m_nCount = static_cast<int32_t>(p_nEnd - p_nBegin);
            m_aNodes[nNode] = n;
            return;
        }
        // Faces long against the node (a wall across the level) go to a
        // subtree of their own: among small faces they would stretch every
        // node above them and draw the queries in.
        if (p_nEnd - p_nBegin > 64)
        {
            int nLong = 0;
            for (int a = 1; a < 3; ++a)
                if (n.m_afMax[a] - n.m_afMin[a] > n.m_afMax[nLong] - n.m_afMin[nLong])
                    nLong = a;
            const float fLimit = 0.25f * (n.m_afMax[nLong] - n.m_afMin[nLong]);
            auto itFirst = m_aFaces.begin() + static_cast<std::ptrdiff_t>(p_nBegin);
            auto itEnd = m_aFaces.begin() + static_cast<std::ptrdiff_t>(p_nEnd);
            auto fnLong = [&](const SBuildFace& f) { return f.m_afMax[nLong] - f.m_afMin[nLong] > fLimit; };
            // Most nodes hold no long face: the partition (a buffer and a
            // move of every face) is made only where one is found.
            auto itSmall = std::find_if(itFirst, itEnd, fnLong) == itEnd ? itFirst
                                                                           : std::stable_partition(itFirst, itEnd, fnLong);
            if (itSmall != itFirst && itSmall != itEnd)
            {
                const size_t nSplit = static_cast<size_t>(itSmall - m_aFaces.begin());
                Node(p_nBegin, nSplit);
                Node(nSplit, p_nEnd);
                n.m_nIndex = static_cast<int32_t>(m_aNodes.size());
                n.m_nCount = 0;
                m_aNodes[nNode] = n;
                return;
            }
        }
        int nAxis = 0;
        for (int a = 1; a < 3; ++a)
            if (afCMax[a] - afCMin[a] > afCMax[nAxis] - afCMin[nAxis])
                nAxis = a;
        const size_t nMid = p_nBegin + (p_nEnd - p_nBegin) / 2;
        std::nth_element(m_aFaces.begin() + static_cast<std::ptrdiff_t>(p_nBegin),
                         m_aFaces.begin() + static_cast<std::ptrdiff_t>(nMid),
                         m_aFaces.begin() + static_cast<std::ptrdiff_t>(p_nEnd),
                         [nAxis](const SBuildFace& x, const SBuildFace& y) {
                             return x.m_afCentre[nAxis] < y.m_afCentre[nAxis] ||
                                    (x.m_afCentre[nAxis] == y.m_afCentre[nAxis] && x.m_nFace < y.m_nFace);
                         });
        Node(p_nBegin, nMid);
        Node(nMid, p_nEnd);
        n.m_nIndex = static_cast<int32_t>(m_aNodes.size());
        n.m_nCount = 0;
        m_aNodes[nNode] = n;
    }
};

// The binary tree folded into wide nodes: a node's four children are its
// binary children's children (or the binary child itself where that is a
// leaf), in depth-first order, so that the probe's walk meets the leaves in
// the binary walk's order.
struct SFolder
{
    const std::vector<SFaceTreeNode>& m_aNodes;
    const std::vector<SFaceTreeRecord>& m_aRecords;
    std::vector<SFaceTreeWideNode>& m_aWide;
    int32_t m_nDeepest = 0;

    int32_t RightChild(int32_t i) const
    {
        const SFaceTreeNode& l = m_aNodes[static_cast<size_t>(i) + 1];
        return l.m_nCount ? i + 2 : l.m_nIndex;
    }

    // The wide node under the inner binary node p_nNode: its children's
    // children, or a child itself where that is a leaf. With p_nNode a leaf
    // (a tree of one leaf), the node holds that leaf alone.
    uint32_t Fold(int32_t p_nNode, int32_t p_nDepth)
    {
        m_nDeepest = std::max(m_nDeepest, p_nDepth);
        int32_t anSlots[4], nSlots = 0;
        if (m_aNodes[static_cast<size_t>(p_nNode)].m_nCount)
            anSlots[nSlots++] = p_nNode;
        else
            for (int32_t c : {p_nNode + 1, RightChild(p_nNode)})
            {
                if (m_aNodes[static_cast<size_t>(c)].m_nCount)
                    anSlots[nSlots++] = c;
                else
                {
                    anSlots[nSlots++] = c + 1;
                    anSlots[nSlots++] = RightChild(c);
                }
            }
        const uint32_t nWide = static_cast<uint32_t>(m_aWide.size());
        m_aWide.emplace_back();
        SFaceTreeWideNode w;
        for (int32_t k = 0; k < 4; ++k)
        {
            w.m_afLowX[k] = w.m_afLowY[k] = w.m_afLowZ[k] = INFINITY;
            w.m_afHighX[k] = w.m_afHighY[k] = w.m_afHighZ[k] = -INFINITY;
            w.m_anChild[k] = kFaceTreeLeaf;
            w.m_anFirstCorner[k] = 0;
        }
        for (int32_t k = 0; k < nSlots; ++k)
        {
            const SFaceTreeNode& n = m_aNodes[static_cast<size_t>(anSlots[k])];
            w.m_afLowX[k] = n.m_afMin[0];
            w.m_afLowY[k] = n.m_afMin[1];
            w.m_afLowZ[k] = n.m_afMin[2];
            w.m_afHighX[k] = n.m_afMax[0];
            w.m_afHighY[k] = n.m_afMax[1];
            w.m_afHighZ[k] = n.m_afMax[2];
            if (n.m_nCount)
            {
                w.m_anChild[k] = kFaceTreeLeaf | static_cast<uint32_t>(n.m_nIndex) << 3 | static_cast<uint32_t>(n.m_nCount);
                w.m_anFirstCorner[k] = static_cast<uint32_t>(m_aRecords[static_cast<size_t>(n.m_nIndex)].m_nFirstCorner);
            }
            else
                w.m_anChild[k] = Fold(anSlots[k], p_nDepth + 1); // m_aWide may grow: w is written back afterwards
        }
        m_aWide[nWide] = w;
        return nWide;
    }
};

// Bit k: the probe's point may lie above a face in child k's box (the binary
// walk's test: inside the box seen from above, not below its bottom).
inline uint32_t ChildrenAbove(const SFaceTreeWideNode& w, const SVector3& p)
{
#if defined(__SSE2__)
    const __m128 x = _mm_set1_ps(p.x), y = _mm_set1_ps(p.y), z = _mm_set1_ps(p.z);
    const __m128 vOut = _mm_or_ps(
        _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(x, _mm_load_ps(w.m_afLowX)), _mm_cmpgt_ps(x, _mm_load_ps(w.m_afHighX))),
                  _mm_or_ps(_mm_cmplt_ps(z, _mm_load_ps(w.m_afLowZ)), _mm_cmpgt_ps(z, _mm_load_ps(w.m_afHighZ)))),
        _mm_cmplt_ps(y, _mm_load_ps(w.m_afLowY)));
    return ~static_cast<uint32_t>(_mm_movemask_ps(vOut)) & 15u;
#else
    uint32_t nMask = 0;
    for (uint32_t k = 0; k < 4; ++k)
        if (!(p.x < w.m_afLowX[k] || p.x > w.m_afHighX[k] || p.z < w.m_afLowZ[k] || p.z > w.m_afHighZ[k] ||
              p.y < w.m_afLowY[k]))
            nMask |= 1u << k;
    return nMask;
#endif
}

} // namespace

void CWorldFaceTree::Clear()
{
    std::vector<SFaceTreeNode>().swap(m_aNodes);
    std::vector<SFaceTreeWideNode>().swap(m_aWide);
    std::vector<SFaceTreeRecord>().swap(m_aRecords);
    std::vector<SVector3>().swap(m_avVertices);
    std::vector<uint32_t>().swap(m_anCorners);
    std::vector<int32_t>().swap(m_anCellBlock);
    std::vector<float>().swap(m_afCellBoxes);
}

size_t CWorldFaceTree::GetBytes() const
{
    return m_aNodes.capacity() * sizeof(SFaceTreeNode) + m_aWide.capacity() * sizeof(SFaceTreeWideNode) +
           m_aRecords.capacity() * sizeof(SFaceTreeRecord) +
           m_avVertices.capacity() * sizeof(SVector3) + m_anCorners.capacity() * sizeof(uint32_t) +
           m_anCellBlock.capacity() * sizeof(int32_t) + m_afCellBoxes.capacity() * sizeof(float);
}

bool CWorldFaceTree::Build(const CVantorWorld& w, bool p_bKeepBinaryNodes)
{
    Clear();
    if (w.m_aFaces.empty() || !CellsTileTheWorld(w, m_afWorldBounds))
        return false;
    // The cells that list each face.
    const size_t nFaces = w.m_aFaces.size();
    std::vector<int32_t> anStart(nFaces + 1, 0);
    for (const CVantorCell& c : w.m_aCollisionCells)
        for (int32_t f : c.m_anFaces)
        {
            if (f < 0 || static_cast<size_t>(f) >= nFaces)
                return false;
            ++anStart[static_cast<size_t>(f) + 1];
        }
    for (size_t i = 0; i < nFaces; ++i)
        anStart[i + 1] += anStart[i];
    std::vector<int32_t> anCellsOfFace(static_cast<size_t>(anStart[nFaces]));
    std::vector<int32_t> anEnd(anStart.begin(), anStart.end() - 1);
    for (size_t c = 0; c < w.m_aCollisionCells.size(); ++c)
        for (int32_t f : w.m_aCollisionCells[c].m_anFaces)
        {
            const size_t nf = static_cast<size_t>(f);
            // A face listed twice by one cell is kept once. The cells come
            // in increasing order, so a repeat can only be the last one kept.
            if (anEnd[nf] == anStart[nf] || anCellsOfFace[static_cast<size_t>(anEnd[nf]) - 1] != static_cast<int32_t>(c))
                anCellsOfFace[static_cast<size_t>(anEnd[nf]++)] = static_cast<int32_t>(c);
        }
    std::vector<SBuildFace> aBuild;
    aBuild.reserve(nFaces);
    for (size_t f = 0; f < nFaces; ++f)
    {
        const SVantorFace& rFace = w.m_aFaces[f];
        // A face no cell lists is never hit by the queries.
        if (rFace.m_nVertexCount < 1 || rFace.m_nVertexCount > 0xFFFF || anEnd[f] == anStart[f])
            continue;
        if (anEnd[f] - anStart[f] > 0xFFFF)
            return false;
        // The box is made in registers and written once: a record built on
        // the stack and then copied would be read back before its stores land.
        float afMin[3] = {INFINITY, INFINITY, INFINITY}, afMax[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (int32_t i = 0; i < rFace.m_nVertexCount; ++i)
        {
            const SVector3& v = w.GetFaceVertex(rFace, i);
            for (int a = 0; a < 3; ++a)
            {
                afMin[a] = std::min(afMin[a], Coordinate(v, a));
                afMax[a] = std::max(afMax[a], Coordinate(v, a));
            }
        }
        SBuildFace& b = aBuild.emplace_back();
        b.m_nFace = static_cast<int32_t>(f);
        for (int a = 0; a < 3; ++a)
        {
            afMin[a] -= Pad(afMin[a]);
            afMax[a] += Pad(afMax[a]);
            b.m_afMin[a] = afMin[a];
            b.m_afMax[a] = afMax[a];
            b.m_afCentre[a] = 0.5f * (afMin[a] + afMax[a]);
        }
    }
    // A wide leaf names its first record in 28 bits.
    if (aBuild.empty() || aBuild.size() >= (size_t{1} << 28))
        return false;
    m_aNodes.reserve(aBuild.size());
    SBuilder{aBuild, m_aNodes}.Node(0, aBuild.size());
    m_aNodes.shrink_to_fit();
    m_afCellBoxes.resize(6 * w.m_aCollisionCells.size());
    {
        float* pBox = m_afCellBoxes.data();
        for (const CVantorCell& c : w.m_aCollisionCells)
            for (int k = 0; k < 6; ++k)
                *pBox++ = c.m_afBounds[k];
    }
    // Faces in tree order, with their corners and cells: each block is
    // sized once and filled in order. A vertex shared by faces is stored
    // once, where a record first uses it, so that the vertices of a leaf's
    // faces lie together.
    m_aRecords.reserve(aBuild.size());
    {
        size_t nCorners = 0, nCells = 0;
        for (const SBuildFace& b : aBuild)
        {
            nCorners += static_cast<size_t>(w.m_aFaces[static_cast<size_t>(b.m_nFace)].m_nVertexCount);
            const size_t n = static_cast<size_t>(anEnd[static_cast<size_t>(b.m_nFace)] - anStart[static_cast<size_t>(b.m_nFace)]);
            nCells += n > 1 ? n : 0;
        }
        if (nCorners >= (size_t{1} << 31))
            return false;
        m_anCorners.reserve(nCorners);
        m_anCellBlock.reserve(nCells);
    }
    {
        std::vector<uint32_t> anTreeVertex(w.m_avVertices.size(), UINT32_MAX);
        for (size_t r = 0; r < aBuild.size(); ++r)
        {
            const size_t f = static_cast<size_t>(aBuild[r].m_nFace);
            const SVantorFace& rFace = w.m_aFaces[f];
            SFaceTreeRecord& rRecord = m_aRecords.emplace_back();
            for (int k = 0; k < 4; ++k)
                rRecord.m_afPlane[k] = rFace.m_afPlane[k];
            rRecord.m_nFace = static_cast<int32_t>(f);
            rRecord.m_nFirstCorner = static_cast<int32_t>(m_anCorners.size());
            rRecord.m_nVertexCount = static_cast<uint16_t>(rFace.m_nVertexCount);
            for (int32_t i = 0; i < rFace.m_nVertexCount; ++i)
            {
                // The index the world's face names (GetFaceVertex's).
                const size_t nWorld = static_cast<size_t>(w.m_anFaceIndices[rFace.m_nFirstIndex + i]);
                if (nWorld >= anTreeVertex.size())
                {
                    Clear();
                    return false;
                }
                if (anTreeVertex[nWorld] == UINT32_MAX)
                {
                    anTreeVertex[nWorld] = static_cast<uint32_t>(m_avVertices.size());
                    m_avVertices.push_back(w.m_avVertices[nWorld]);
                }
                m_anCorners.push_back(anTreeVertex[nWorld]);
            }
            rRecord.m_nCellCount = static_cast<uint16_t>(anEnd[f] - anStart[f]);
            if (rRecord.m_nCellCount == 1)
                rRecord.m_nFirstCell = anCellsOfFace[static_cast<size_t>(anStart[f])];
            else
            {
                rRecord.m_nFirstCell = static_cast<int32_t>(m_anCellBlock.size());
                for (int32_t k = anStart[f]; k < anEnd[f]; ++k)
                    m_anCellBlock.push_back(anCellsOfFace[static_cast<size_t>(k)]);
            }
        }
    }
    m_avVertices.shrink_to_fit();
    // The probe's nodes, which name the records' first vertices.
    {
        std::vector<SFaceTreeWideNode> aWide;
        aWide.reserve(m_aNodes.size() / 3 + 1);
        SFolder oFolder{m_aNodes, m_aRecords, aWide};
        oFolder.Fold(0, 1);
        // The walk holds back at most three children a level and four at
        // the deepest.
        if (3 * oFolder.m_nDeepest + 4 <= kWideStack)
        {
            aWide.shrink_to_fit();
            m_aWide = std::move(aWide);
            // Every walk takes the wide nodes.
            if (!p_bKeepBinaryNodes)
                std::vector<SFaceTreeNode>().swap(m_aNodes);
        }
    }
    return true;
}

bool CWorldFaceTree::RecordInCell(int32_t p_nRecord, int32_t p_nCell) const
{
    const SFaceTreeRecord& r = m_aRecords[static_cast<size_t>(p_nRecord)];
    if (r.m_nCellCount == 1)
        return r.m_nFirstCell == p_nCell;
    const int32_t* p = m_anCellBlock.data() + r.m_nFirstCell;
    for (int32_t k = 0; k < r.m_nCellCount; ++k)
        if (p[k] == p_nCell)
            return true;
    return false;
}

bool CWorldFaceTree::CollectSegmentHits(const SVector3& p_rStart, const SVector3& p_rEnd,
                                        std::vector<SFaceTreeHit>& p_rOut) const
{
    p_rOut.clear();
    if (IsEmpty())
        return true;
    const SVector3 D = {p_rEnd.x - p_rStart.x, p_rEnd.y - p_rStart.y, p_rEnd.z - p_rStart.z};
    const float afS[3] = {p_rStart.x, p_rStart.y, p_rStart.z};
    const SVector3* pV = m_avVertices.data();
    const uint32_t* pCorners = m_anCorners.data();
    const float afD[3] = {D.x, D.y, D.z};
    float afInv[3];
    for (int a = 0; a < 3; ++a)
        afInv[a] = afD[a] != 0.0f ? 1.0f / afD[a] : 0.0f;
    if (!m_aWide.empty())
    {
        // The binary walk's slab test on the wide nodes' four boxes at once,
        // children in depth-first order as the ground probe takes them.
        const SFaceTreeWideNode* pWide = m_aWide.data();
        uint32_t anStack[kWideStack];
        int32_t nTop = 0;
        auto fnPushChildren = [&](const SFaceTreeWideNode& w) {
            uint32_t nMask = 15u;
#if defined(__SSE2__)
            __m128 tIn = _mm_set1_ps(-1.0e-4f), tOut = _mm_set1_ps(1.0001f);
            const float* apfLow[3] = {w.m_afLowX, w.m_afLowY, w.m_afLowZ};
            const float* apfHigh[3] = {w.m_afHighX, w.m_afHighY, w.m_afHighZ};
            for (int a = 0; a < 3; ++a)
            {
                const __m128 vLow = _mm_load_ps(apfLow[a]), vHigh = _mm_load_ps(apfHigh[a]);
                const __m128 vS = _mm_set1_ps(afS[a]);
                if (afD[a] == 0.0f)
                {
                    nMask &= ~static_cast<uint32_t>(
                        _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(vS, vLow), _mm_cmpgt_ps(vS, vHigh))));
                    continue;
                }
                const __m128 vInv = _mm_set1_ps(afInv[a]);
                const __m128 t1 = _mm_mul_ps(_mm_sub_ps(vLow, vS), vInv), t2 = _mm_mul_ps(_mm_sub_ps(vHigh, vS), vInv);
                tIn = _mm_max_ps(tIn, _mm_min_ps(t1, t2));
                tOut = _mm_min_ps(tOut, _mm_max_ps(t1, t2));
            }
            nMask &= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmple_ps(tIn, tOut)));
#else
            const float* apfLow[3] = {w.m_afLowX, w.m_afLowY, w.m_afLowZ};
            const float* apfHigh[3] = {w.m_afHighX, w.m_afHighY, w.m_afHighZ};
            for (uint32_t k = 0; k < 4; ++k)
            {
                float tIn = -1.0e-4f, tOut = 1.0001f;
                for (int a = 0; a < 3; ++a)
                {
                    if (afD[a] == 0.0f)
                    {
                        if (afS[a] < apfLow[a][k] || afS[a] > apfHigh[a][k])
                            tOut = -1.0f;
                        continue;
                    }
                    const float t1 = (apfLow[a][k] - afS[a]) * afInv[a], t2 = (apfHigh[a][k] - afS[a]) * afInv[a];
                    tIn = std::max(tIn, std::min(t1, t2));
                    tOut = std::min(tOut, std::max(t1, t2));
                }
                if (!(tIn <= tOut))
                    nMask &= ~(1u << k);
            }
#endif
            for (int32_t k = 3; k >= 0; --k)
                if (nMask >> k & 1u)
                {
                    const uint32_t nChild = w.m_anChild[k];
                    anStack[nTop++] = nChild;
                    if (!(nChild & kFaceTreeLeaf))
                    {
                        __builtin_prefetch(pWide + nChild);
                        __builtin_prefetch(reinterpret_cast<const char*>(pWide + nChild) + 64);
                    }
                }
        };
        fnPushChildren(pWide[0]);
        while (nTop > 0)
        {
            const uint32_t nChild = anStack[--nTop];
            if (!(nChild & kFaceTreeLeaf))
            {
                fnPushChildren(pWide[nChild]);
                continue;
            }
            const int32_t nFirst = static_cast<int32_t>((nChild & ~kFaceTreeLeaf) >> 3);
            const int32_t nEnd = nFirst + static_cast<int32_t>(nChild & 7u);
            for (int32_t nRecord = nFirst; nRecord < nEnd; ++nRecord)
            {
                const SFaceTreeRecord& r = m_aRecords[static_cast<size_t>(nRecord)];
                float fStart, fND;
                if (!SegmentCrossesPlane(r.m_afPlane, p_rStart, p_rEnd, D, fStart, fND))
                    continue;
                const uint32_t* pC = pCorners + r.m_nFirstCorner;
                if (!SegmentThroughPolygon(
                        r.m_nVertexCount, [pV, pC](int32_t v) -> const SVector3& { return pV[pC[v]]; }, p_rStart, D))
                    continue;
                if (p_rOut.size() >= kHitCapacity)
                    return false;
                p_rOut.push_back({nRecord, -fStart / fND, fND});
            }
        }
        return true;
    }
    const SFaceTreeNode* pNodes = m_aNodes.data();
    const int32_t nNodes = static_cast<int32_t>(m_aNodes.size());
    int32_t i = 0;
    while (i < nNodes)
    {
        const SFaceTreeNode& n = pNodes[i];
        float tIn = -1.0e-4f, tOut = 1.0001f;
        for (int a = 0; a < 3; ++a)
        {
            if (afD[a] == 0.0f)
            {
                if (afS[a] < n.m_afMin[a] || afS[a] > n.m_afMax[a])
                    tOut = -1.0f;
                continue;
            }
            float t1 = (n.m_afMin[a] - afS[a]) * afInv[a], t2 = (n.m_afMax[a] - afS[a]) * afInv[a];
            tIn = std::max(tIn, std::min(t1, t2));
            tOut = std::min(tOut, std::max(t1, t2));
        }
        if (!(tIn <= tOut))
        {
            i = n.m_nCount ? i + 1 : n.m_nIndex;
            continue;
        }
        for (int32_t k = 0; k < n.m_nCount; ++k)
        {
            const int32_t nRecord = n.m_nIndex + k;
            const SFaceTreeRecord& r = m_aRecords[static_cast<size_t>(nRecord)];
            float fStart, fND;
            if (!SegmentCrossesPlane(r.m_afPlane, p_rStart, p_rEnd, D, fStart, fND))
                continue;
            const uint32_t* pC = pCorners + r.m_nFirstCorner;
            if (!SegmentThroughPolygon(
                    r.m_nVertexCount, [pV, pC](int32_t v) -> const SVector3& { return pV[pC[v]]; }, p_rStart, D))
                continue;
            if (p_rOut.size() >= kHitCapacity)
                return false;
            p_rOut.push_back({nRecord, -fStart / fND, fND});
        }
        ++i;
    }
    return true;
}

bool CWorldFaceTree::CollectGroundHits(const SVector3& p_rPoint, std::vector<SFaceTreeHit>& p_rOut) const
{
    if (m_aWide.empty())
        return CollectGroundHitsBinary(p_rPoint, p_rOut);
    p_rOut.clear();
    const SFaceTreeWideNode* pWide = m_aWide.data();
    // Children still to visit, the next one on top: pushed last to first, so
    // that the leaves come in depth-first order.
    uint32_t anStack[kWideStack];
    int32_t nTop = 0;
    const SFaceTreeRecord* pRecords = m_aRecords.data();
    const SVector3* pVertices = m_avVertices.data();
    const uint32_t* pCorners = m_anCorners.data();
    // The walk waits on memory: what a child will read is fetched as soon
    // as its box is passed, while the walk goes on.
    auto fnPushChildren = [&](const SFaceTreeWideNode& w) {
        const uint32_t nMask = ChildrenAbove(w, p_rPoint);
        for (int32_t k = 3; k >= 0; --k)
            if (nMask >> k & 1u)
            {
                const uint32_t nChild = w.m_anChild[k];
                anStack[nTop++] = nChild;
                const char* pFetch;
                if (nChild & kFaceTreeLeaf)
                {
                    const char* pRecord = reinterpret_cast<const char*>(pRecords + ((nChild & ~kFaceTreeLeaf) >> 3));
                    __builtin_prefetch(pRecord);
                    __builtin_prefetch(pRecord + 64);
                    pFetch = reinterpret_cast<const char*>(pCorners + w.m_anFirstCorner[k]);
                }
                else
                    pFetch = reinterpret_cast<const char*>(pWide + nChild);
                __builtin_prefetch(pFetch);
                __builtin_prefetch(pFetch + 64);
            }
    };
    fnPushChildren(pWide[0]);
    while (nTop > 0)
    {
        const uint32_t nChild = anStack[--nTop];
        if (!(nChild & kFaceTreeLeaf))
        {
            fnPushChildren(pWide[nChild]);
            continue;
        }
        const int32_t nFirst = static_cast<int32_t>((nChild & ~kFaceTreeLeaf) >> 3);
        const int32_t nEnd = nFirst + static_cast<int32_t>(nChild & 7u);
        for (int32_t nRecord = nFirst; nRecord < nEnd; ++nRecord)
        {
            const SFaceTreeRecord& r = pRecords[nRecord];
            float h;
            if (!GroundFaceBelow(r.m_afPlane, p_rPoint, h))
                continue;
            const uint32_t* pC = pCorners + r.m_nFirstCorner;
            if (!PointAbovePolygon(
                    r.m_nVertexCount, [pVertices, pC](int32_t v) -> const SVector3& { return pVertices[pC[v]]; },
                    p_rPoint))
                continue;
            if (p_rOut.size() >= kHitCapacity)
                return false;
            p_rOut.push_back({nRecord, h, r.m_afPlane[1]});
        }
    }
    return true;
}

bool CWorldFaceTree::CollectGroundHitsBinary(const SVector3& p_rPoint, std::vector<SFaceTreeHit>& p_rOut) const
{
    p_rOut.clear();
    const SFaceTreeNode* pNodes = m_aNodes.data();
    const int32_t nNodes = static_cast<int32_t>(m_aNodes.size());
    int32_t i = 0;
    while (i < nNodes)
    {
        const SFaceTreeNode& n = pNodes[i];
        if (p_rPoint.x < n.m_afMin[0] || p_rPoint.x > n.m_afMax[0] || p_rPoint.z < n.m_afMin[2] ||
            p_rPoint.z > n.m_afMax[2] || p_rPoint.y < n.m_afMin[1])
        {
            i = n.m_nCount ? i + 1 : n.m_nIndex;
            continue;
        }
        for (int32_t k = 0; k < n.m_nCount; ++k)
        {
            const int32_t nRecord = n.m_nIndex + k;
            const SFaceTreeRecord& r = m_aRecords[static_cast<size_t>(nRecord)];
            float h;
            if (!GroundFaceBelow(r.m_afPlane, p_rPoint, h))
                continue;
            if (!PointAbovePolygon(
                    r.m_nVertexCount, [this, &r](int32_t v) -> const SVector3& { return GetRecordVertex(r, v); },
                    p_rPoint))
                continue;
            if (p_rOut.size() >= kHitCapacity)
                return false;
            p_rOut.push_back({nRecord, h, r.m_afPlane[1]});
        }
        ++i;
    }
    return true;
}
