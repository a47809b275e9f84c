#include "render/engine/part_tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "render/engine/cpu_mesh.h"
#include "render/engine/matrix.h"

namespace SarvelEngine
{

namespace
{

constexpr uint32_t kLeafFaces = 2;
// A wide node keeps a leaf's face count in a byte, below its own-faces bit.
static_assert(kLeafFaces < kPartTreeOwnFaces);

std::mutex g_TreeMutex;
std::vector<std::unique_ptr<SPartTree>> g_Trees;
std::atomic<bool> g_bEnabled{true};
// Marks a part already looked at that keeps the face loop.
SPartTree g_NoTree;

struct SFaceBox
{
    float m_afMin[3];
    float m_afMax[3];
    float m_afCentre[3];
};

// The palette node all vertices follow with weight 1 (-1: no blending at
// all); -2 when they are blended or follow several nodes.
int32_t RigidNode(const SCPUMeshPart* p)
{
    const uint32_t nW = p->m_nWeightsPerVertex;
    if (nW == 0)
        return -1;
    const uint8_t* pBlock = reinterpret_cast<const uint8_t*>(p);
    const uint16_t* pNodes = reinterpret_cast<const uint16_t*>(pBlock + p->m_nNodesOffset);
    const float* pWeights = reinterpret_cast<const float*>(pBlock + p->m_nWeightsOffset);
    if (p->m_nVertexCount == 0)
        return -2;
    const uint16_t nNode = pNodes[0];
    for (uint32_t v = 0; v < p->m_nVertexCount; ++v)
    {
        if (pNodes[nW * v] != nNode || pWeights[nW * v] != 1.0f)
            return -2;
        for (uint32_t k = 1; k < nW; ++k)
            if (pWeights[nW * v + k] != 0.0f)
                return -2;
    }
    return int32_t(nNode);
}

void Build(SPartTree& t, std::vector<SFaceBox>& p_rBoxes, uint32_t p_nNode, uint32_t p_nFirst, uint32_t p_nCount)
{
    SPartTreeNode& rNode = t.m_Nodes[p_nNode];
    float afCMin[3] = {INFINITY, INFINITY, INFINITY}, afCMax[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int a = 0; a < 3; ++a)
    {
        rNode.m_afBox[0][a] = INFINITY;
        rNode.m_afBox[1][a] = -INFINITY;
    }
    for (uint32_t i = p_nFirst; i < p_nFirst + p_nCount; ++i)
    {
        const SFaceBox& b = p_rBoxes[t.m_Faces[i]];
        for (int a = 0; a < 3; ++a)
        {
            rNode.m_afBox[0][a] = std::min(rNode.m_afBox[0][a], b.m_afMin[a]);
            rNode.m_afBox[1][a] = std::max(rNode.m_afBox[1][a], b.m_afMax[a]);
            afCMin[a] = std::min(afCMin[a], b.m_afCentre[a]);
            afCMax[a] = std::max(afCMax[a], b.m_afCentre[a]);
        }
    }
    if (p_nCount <= kLeafFaces)
    {
        rNode.m_nFirst = p_nFirst;
        rNode.m_nCount = p_nCount;
        return;
    }
    int nAxis = 0;
    for (int a = 1; a < 3; ++a)
        if (afCMax[a] - afCMin[a] > afCMax[nAxis] - afCMin[nAxis])
            nAxis = a;
    uint32_t nHalf = p_nCount / 2;
    auto Key = [&](uint32_t f) { return p_rBoxes[f].m_afCentre[nAxis]; };
    const auto itFirst = t.m_Faces.begin() + p_nFirst, itEnd = itFirst + p_nCount;
    std::nth_element(itFirst, itFirst + nHalf, itEnd, [&](uint32_t a, uint32_t b) { return Key(a) < Key(b); });
    // Faces whose centre is the middle one's stay on one side when that keeps
    // both sides at a quarter of the faces or more: split between them, two
    // faces with one box (the halves of a quad) would make two leaves, each
    // as wide as the pair, that a segment through either has to open.
    const float fMiddle = Key(itFirst[nHalf]);
    const uint32_t nBelow =
        uint32_t(std::partition(itFirst, itFirst + nHalf, [&](uint32_t f) { return Key(f) < fMiddle; }) - itFirst);
    const uint32_t nUpTo =
        uint32_t(std::partition(itFirst + nHalf, itEnd, [&](uint32_t f) { return Key(f) == fMiddle; }) - itFirst);
    const uint32_t nMinimum = (p_nCount + 3) / 4;
    const bool bBelow = nBelow >= nMinimum, bUpTo = p_nCount - nUpTo >= nMinimum;
    if (bBelow && (!bUpTo || nHalf - nBelow <= nUpTo - nHalf))
        nHalf = nBelow;
    else if (bUpTo)
        nHalf = nUpTo;
    const uint32_t nChildren = uint32_t(t.m_Nodes.size());
    t.m_Nodes.resize(nChildren + 2);
    // rNode may have moved with the resize.
    t.m_Nodes[p_nNode].m_nFirst = nChildren;
    t.m_Nodes[p_nNode].m_nCount = 0;
    Build(t, p_rBoxes, nChildren, p_nFirst, nHalf);
    Build(t, p_rBoxes, nChildren + 1, p_nFirst + nHalf, p_nCount - nHalf);
}

// Child i of a wide node as the leaf of p_nCount faces from p_nFirst: one or
// two faces below 65,536 go into the node itself.
void SetWideLeaf(const SPartTree& t, SPartTreeWideNode& w, uint32_t i, uint32_t p_nFirst, uint32_t p_nCount)
{
    w.m_anFirst[i] = p_nFirst;
    w.m_anCount[i] = uint8_t(p_nCount);
    if (p_nCount == 0 || p_nCount > 2)
        return;
    const uint32_t nFace0 = t.m_Faces[p_nFirst], nFace1 = p_nCount == 2 ? t.m_Faces[p_nFirst + 1] : 0;
    if (nFace0 > 0xFFFFu || nFace1 > 0xFFFFu)
        return;
    w.m_anFirst[i] = nFace0 | (nFace1 << 16);
    w.m_anCount[i] = uint8_t(kPartTreeOwnFaces | p_nCount);
}

// The wide node over binary node p_nNode's children (p_nNode is inner): up
// to four descendants, the largest inner ones opened first.
uint32_t MakeWide(SPartTree& t, uint32_t p_nNode)
{
    uint32_t anSlots[4] = {t.m_Nodes[p_nNode].m_nFirst, t.m_Nodes[p_nNode].m_nFirst + 1, 0, 0};
    uint32_t nSlots = 2;
    auto Surface = [&](uint32_t n) {
        const SPartTreeNode& b = t.m_Nodes[n];
        const float x = b.m_afBox[1][0] - b.m_afBox[0][0], y = b.m_afBox[1][1] - b.m_afBox[0][1],
                    z = b.m_afBox[1][2] - b.m_afBox[0][2];
        return x * y + y * z + z * x;
    };
    while (nSlots < 4)
    {
        int32_t nOpen = -1;
        for (uint32_t i = 0; i < nSlots; ++i)
            if (t.m_Nodes[anSlots[i]].m_nCount == 0 && (nOpen < 0 || Surface(anSlots[i]) > Surface(anSlots[nOpen])))
                nOpen = int32_t(i);
        if (nOpen < 0)
            break;
        const uint32_t nChildren = t.m_Nodes[anSlots[nOpen]].m_nFirst;
        anSlots[nOpen] = nChildren;
        anSlots[nSlots++] = nChildren + 1;
    }
    const uint32_t nWide = uint32_t(t.m_Wide.size());
    t.m_Wide.emplace_back();
    SPartTreeWideNode w{};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Unused slots keep a copy of slot 0's box; their bit stays clear.
        const SPartTreeNode& n = t.m_Nodes[anSlots[i < nSlots ? i : 0]];
        for (int a = 0; a < 3; ++a)
        {
            w.m_aafLow[a][i] = n.m_afBox[0][a];
            w.m_aafHigh[a][i] = n.m_afBox[1][a];
        }
    }
    for (uint32_t i = 0; i < nSlots; ++i)
    {
        const SPartTreeNode n = t.m_Nodes[anSlots[i]];
        w.m_nUsed |= 1u << i;
        // m_Wide may grow here: w is written back afterwards.
        if (n.m_nCount > 0)
            SetWideLeaf(t, w, i, n.m_nFirst, n.m_nCount);
        else
        {
            w.m_anCount[i] = 0;
            w.m_anFirst[i] = MakeWide(t, anSlots[i]);
        }
    }
    t.m_Wide[nWide] = w;
    return nWide;
}

std::unique_ptr<SPartTree> MakeTree(const SCPUMeshPart* p, int32_t p_nNode)
{
    const uint8_t* pBlock = reinterpret_cast<const uint8_t*>(p);
    const float* pV = reinterpret_cast<const float*>(pBlock + p->m_nVerticesOffset);
    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(pBlock + p->m_nIndicesOffset);
    const uint16_t* pStarts = reinterpret_cast<const uint16_t*>(pBlock + p->m_nFaceStartsOffset);
    const uint8_t* pSizes = pBlock + p->m_nFaceSizesOffset;
    std::vector<SFaceBox> Boxes(p->m_nFaceCount);
    float afMin[3] = {INFINITY, INFINITY, INFINITY}, afMax[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t f = 0; f < p->m_nFaceCount; ++f)
    {
        SFaceBox& b = Boxes[f];
        for (int a = 0; a < 3; ++a)
        {
            b.m_afMin[a] = INFINITY;
            b.m_afMax[a] = -INFINITY;
        }
        for (uint32_t k = 0; k < pSizes[f]; ++k)
        {
            const float* v = pV + 4 * pIndices[pStarts[f] + k];
            for (int a = 0; a < 3; ++a)
            {
                if (!std::isfinite(v[a]))
                    return nullptr;
                b.m_afMin[a] = std::min(b.m_afMin[a], v[a]);
                b.m_afMax[a] = std::max(b.m_afMax[a], v[a]);
            }
        }
        for (int a = 0; a < 3; ++a)
        {
            afMin[a] = std::min(afMin[a], b.m_afMin[a]);
            afMax[a] = std::max(afMax[a], b.m_afMax[a]);
        }
    }
    // Boxes grow by a little of the part's size: the segment reaches the
    // part's space through an inverted matrix, and rounding must not drop a
    // face the exact test would hit.
    float fSize = 0.0f;
    for (int a = 0; a < 3; ++a)
        fSize = std::max(fSize, std::max(std::fabs(afMin[a]), std::fabs(afMax[a])));
    const float fPad = 1e-4f * fSize + 1e-6f;
    for (SFaceBox& b : Boxes)
        for (int a = 0; a < 3; ++a)
        {
            b.m_afMin[a] -= fPad;
            b.m_afMax[a] += fPad;
            b.m_afCentre[a] = 0.5f * (b.m_afMin[a] + b.m_afMax[a]);
        }
    auto pTree = std::make_unique<SPartTree>();
    pTree->m_nNode = p_nNode;
    pTree->m_Faces.resize(p->m_nFaceCount);
    for (uint32_t f = 0; f < p->m_nFaceCount; ++f)
        pTree->m_Faces[f] = f;
    pTree->m_Nodes.reserve(2 * (p->m_nFaceCount / kLeafFaces + 1));
    pTree->m_Nodes.resize(1);
    Build(*pTree, Boxes, 0, 0, p->m_nFaceCount);
    if (pTree->m_Nodes[0].m_nCount > 0)
    {
        // A single leaf: one wide node around it.
        SPartTreeWideNode w{};
        for (uint32_t i = 0; i < 4; ++i)
            for (int a = 0; a < 3; ++a)
            {
                w.m_aafLow[a][i] = pTree->m_Nodes[0].m_afBox[0][a];
                w.m_aafHigh[a][i] = pTree->m_Nodes[0].m_afBox[1][a];
            }
        w.m_nUsed = 1;
        SetWideLeaf(*pTree, w, 0, pTree->m_Nodes[0].m_nFirst, pTree->m_Nodes[0].m_nCount);
        pTree->m_Wide.push_back(w);
    }
    else
    {
        pTree->m_Wide.reserve(pTree->m_Nodes.size() / 2 + 1);
        MakeWide(*pTree, 0);
    }
    return pTree;
}

} // namespace

const SPartTree* GetPartTree(SCPUMeshPart* p_pPart)
{
    if (p_pPart == nullptr || !g_bEnabled.load(std::memory_order_relaxed))
        return nullptr;
    std::atomic_ref<SPartTree*> Slot(p_pPart->m_pTree);
    SPartTree* pTree = Slot.load(std::memory_order_acquire);
    if (pTree == nullptr)
    {
        std::lock_guard<std::mutex> Lock(g_TreeMutex);
        pTree = Slot.load(std::memory_order_acquire);
        if (pTree == nullptr)
        {
            const bool bShape = (p_pPart->m_nFlags & (e_CPUPart_Sphere | e_CPUPart_Capsule | e_CPUPart_Box)) != 0;
            const int32_t nNode = bShape || p_pPart->m_nFaceCount < kPartTreeMinFaces ? -2 : RigidNode(p_pPart);
            std::unique_ptr<SPartTree> pMade = nNode >= -1 ? MakeTree(p_pPart, nNode) : nullptr;
            pTree = pMade != nullptr ? pMade.get() : &g_NoTree;
            if (pMade != nullptr)
                g_Trees.push_back(std::move(pMade));
            Slot.store(pTree, std::memory_order_release);
        }
    }
    return pTree == &g_NoTree ? nullptr : pTree;
}

void CollectPartTreeFaces(const SPartTree& p_rTree, const float p_afStart[3], const float p_afEnd[3],
                          std::vector<uint32_t>& p_rFaces)
{
    const size_t nFirst = p_rFaces.size();
    VisitPartTreeFaces(p_rTree, SPartTreeSegment(p_afStart, p_afEnd), [&](uint32_t f) { p_rFaces.push_back(f); });
    std::sort(p_rFaces.begin() + std::ptrdiff_t(nFirst), p_rFaces.end());
}

bool SegmentIntoPartSpace(const SPartTree& p_rTree, const SMatrix34* p_pPalette, const float p_afStart[3],
                          const float p_afEnd[3], float p_afLocalStart[3], float p_afLocalEnd[3])
{
    if (p_rTree.m_nNode < 0 || p_pPalette == nullptr)
    {
        // Ends that are not finite numbers go to the face loop, as they do
        // through a matrix.
        for (int a = 0; a < 3; ++a)
        {
            p_afLocalStart[a] = p_afStart[a];
            p_afLocalEnd[a] = p_afEnd[a];
            if (!std::isfinite(p_afStart[a]) || !std::isfinite(p_afEnd[a]))
                return false;
        }
        return true;
    }
    // Queries against the same still instance invert the same matrix over
    // and over: each thread keeps its last one.
    struct SLastInverse
    {
        SMatrix34 m_Matrix;
        SMatrix34 m_Inverse;
        bool m_bSet = false;
    };
    thread_local SLastInverse t_Last;
    const SMatrix34& rMatrix = p_pPalette[p_rTree.m_nNode];
    if (!t_Last.m_bSet || std::memcmp(&t_Last.m_Matrix, &rMatrix, sizeof(SMatrix34)) != 0)
    {
        InvertMatrix34(&t_Last.m_Inverse, &rMatrix);
        t_Last.m_Matrix = rMatrix;
        t_Last.m_bSet = true;
    }
    const SMatrix34& Inverse = t_Last.m_Inverse;
    for (int r = 0; r < 3; ++r)
    {
        const float* m = Inverse.m_af[r];
        p_afLocalStart[r] = m[0] * p_afStart[0] + m[1] * p_afStart[1] + m[2] * p_afStart[2] + m[3];
        p_afLocalEnd[r] = m[0] * p_afEnd[0] + m[1] * p_afEnd[1] + m[2] * p_afEnd[2] + m[3];
        if (!std::isfinite(p_afLocalStart[r]) || !std::isfinite(p_afLocalEnd[r]))
            return false;
    }
    return true;
}

void ReleasePartTrees()
{
    std::lock_guard<std::mutex> Lock(g_TreeMutex);
    g_Trees.clear();
}

uint32_t GetPartTreeCount()
{
    std::lock_guard<std::mutex> Lock(g_TreeMutex);
    return uint32_t(g_Trees.size());
}

void SetPartTreesEnabled(bool p_bEnabled) { g_bEnabled.store(p_bEnabled, std::memory_order_relaxed); }
bool ArePartTreesEnabled() { return g_bEnabled.load(std::memory_order_relaxed); }

} // namespace SarvelEngine
