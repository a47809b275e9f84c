// One bounding-volume tree over all the level faces that collision cells
// list, built once when the level's geometry is set and freed with it. The
// segment and ground queries ask it for every face they cross, then decide
// which cell the cell walk would have found the hit in, so that the answer
// (face, fraction, cell) is the walk's without walking.
//
// Layout: the binary tree folded into 128-byte nodes of four children (the
// binary nodes, 32 bytes each in depth-first order with the index of the node
// after their subtree, are kept only where the tree is too deep to fold);
// faces stored in tree order with their plane, their corners as indices into
// the tree's own copy of the vertices they use (each vertex once, in the
// order the records first use it), and the cells that list them (a face of
// one cell names it in its record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vector3.h"

class CVantorWorld;

// The face tests of the world queries, shared by the cell walk and the tree
// so that both compute the same floats.
inline float FacePlaneValue(const float* n, const SVector3& p) { return n[0] * p.x + n[1] * p.y + n[2] * p.z + n[3]; }
inline float FacePlaneDot(const float* n, const SVector3& d) { return n[0] * d.x + n[1] * d.y + n[2] * d.z; }
// The segment starts on or in front of the plane and ends behind it.
inline bool SegmentCrossesPlane(const float* n, const SVector3& p_rStart, const SVector3& p_rEnd, const SVector3& D,
                                float& p_rStartValue, float& p_rND)
{
    p_rStartValue = FacePlaneValue(n, p_rStart);
    p_rND = FacePlaneDot(n, D);
    return p_rStartValue >= 0.0f && p_rND <= 0.0f && FacePlaneValue(n, p_rEnd) < 0.0f;
}
// The line start + t D passes through the polygon (vertex i is fnVertex(i)).
template <class V>
inline bool SegmentThroughPolygon(int32_t p_nCount, V fnVertex, const SVector3& p_rStart, const SVector3& D)
{
    SVector3 a = fnVertex(p_nCount - 1);
    a = {a.x - p_rStart.x, a.y - p_rStart.y, a.z - p_rStart.z};
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        SVector3 b = fnVertex(i);
        b = {b.x - p_rStart.x, b.y - p_rStart.y, b.z - p_rStart.z};
        const SVector3 c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        if (!(c.x * D.x + c.y * D.y + c.z * D.z <= 0.0f))
            return false;
        a = b;
    }
    return true;
}
// An upward face the point is above (the height is its plane value).
inline bool GroundFaceBelow(const float* n, const SVector3& p, float& p_rHeight)
{
    p_rHeight = FacePlaneValue(n, p);
    return n[1] > 0.00001f && p_rHeight > 0.0f;
}
// Seen from above, the point lies in the polygon.
template <class V> inline bool PointAbovePolygon(int32_t p_nCount, V fnVertex, const SVector3& p)
{
    SVector3 a = fnVertex(p_nCount - 1);
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        SVector3 b = fnVertex(i);
        float e = (b.x - p.x) * (a.z - p.z) - (b.z - p.z) * (a.x - p.x);
        if (!(e >= 0.0f))
            return false;
        a = b;
    }
    return true;
}

struct SFaceTreeNode
{
    float m_afMin[3];
    float m_afMax[3];
    int32_t m_nIndex; // leaf: first record; inner node: the node after its subtree
    int32_t m_nCount; // leaf: records (> 0); inner node: 0
};
static_assert(sizeof(SFaceTreeNode) == 32);

// The binary tree folded two levels a node, for the ground probe: the four
// children's boxes side by side per bound, so that one node tests four boxes
// at once and a probe takes half as many steps down. The bounds a probe
// reads and the children come first (96 bytes).
struct alignas(64) SFaceTreeWideNode
{
    float m_afLowX[4];
    float m_afHighX[4];
    float m_afLowZ[4];
    float m_afHighZ[4];
    float m_afLowY[4];
    // A leaf: kFaceTreeLeaf | first record << 3 | record count (0 for an
    // unused child); an inner child: the wide node's index.
    uint32_t m_anChild[4];
    float m_afHighY[4];
    // A leaf: its first record's first corner (its records' corners follow
    // one another), so that the probe can fetch them ahead.
    uint32_t m_anFirstCorner[4];
};
static_assert(sizeof(SFaceTreeWideNode) == 128);
constexpr uint32_t kFaceTreeLeaf = 0x80000000u;

struct SFaceTreeRecord
{
    float m_afPlane[4];
    int32_t m_nFace;
    int32_t m_nFirstCorner; // into the tree's corner block: indices into its vertex block
    uint16_t m_nVertexCount;
    uint16_t m_nCellCount;
    // The collision cells whose list holds the face: the cell itself when
    // there is one, else the first of them in the tree's cell block.
    int32_t m_nFirstCell;
};
static_assert(sizeof(SFaceTreeRecord) == 32);

// A face a query crosses, as the cell walk's face test computes it.
struct SFaceTreeHit
{
    int32_t m_nRecord;
    float m_fT;  // segment: fraction at the plane; probe: height above the plane
    float m_fND; // segment: plane normal . direction; probe: the normal's y
};

class CWorldFaceTree
{
  public:
    // False (and an empty tree) when the world has no faces in its cells or
    // its cells do not tile its box with consistent links, in which case the
    // queries keep walking the cells.
    // The binary nodes are dropped once folded unless p_bKeepBinaryNodes
    // (to compare the two walks).
    bool Build(const CVantorWorld& p_rWorld, bool p_bKeepBinaryNodes = false);
    void Clear();
    bool IsEmpty() const { return m_aRecords.empty(); }

    // Every face the segment crosses from its front: start on or in front of
    // the plane, end behind it, the line through the polygon. False when
    // more than the capacity cross (the hits are then incomplete).
    bool CollectSegmentHits(const SVector3& p_rStart, const SVector3& p_rEnd, std::vector<SFaceTreeHit>& p_rOut) const;
    // Every upward face below the point whose polygon holds it seen from above.
    bool CollectGroundHits(const SVector3& p_rPoint, std::vector<SFaceTreeHit>& p_rOut) const;

    bool RecordInCell(int32_t p_nRecord, int32_t p_nCell) const;
    const SFaceTreeRecord& GetRecord(int32_t p_nRecord) const { return m_aRecords[static_cast<size_t>(p_nRecord)]; }
    // The record's m_nCellCount cells.
    const int32_t* GetRecordCells(int32_t p_nRecord) const
    {
        const SFaceTreeRecord& r = m_aRecords[static_cast<size_t>(p_nRecord)];
        return r.m_nCellCount == 1 ? &r.m_nFirstCell : m_anCellBlock.data() + r.m_nFirstCell;
    }
    // A collision cell's bounds, copied here so that the queries read 24
    // bytes where the cell is.
    const float* GetCellBox(int32_t p_nCell) const { return m_afCellBoxes.data() + 6 * static_cast<size_t>(p_nCell); }
    // The box every collision cell lies in (min x, max x, min y, ...).
    const float* GetWorldBounds() const { return m_afWorldBounds; }
    size_t GetBytes() const;

    static constexpr size_t kHitCapacity = 512;
    // The children a ground probe may hold back while it walks the wide
    // nodes: three a level, and four at the deepest.
    static constexpr int32_t kWideStack = 192;

    // The probe's walk of the binary nodes (the wide nodes give the same
    // hits in the same order), kept for trees too deep to fold; nothing
    // without binary nodes.
    bool CollectGroundHitsBinary(const SVector3& p_rPoint, std::vector<SFaceTreeHit>& p_rOut) const;
    bool HasWideNodes() const { return !m_aWide.empty(); }
    bool HasBinaryNodes() const { return !m_aNodes.empty(); }
    // Vertex i of a record.
    const SVector3& GetRecordVertex(const SFaceTreeRecord& p_rRecord, int32_t p_nI) const
    {
        return m_avVertices[m_anCorners[static_cast<size_t>(p_rRecord.m_nFirstCorner + p_nI)]];
    }

  private:
    std::vector<SFaceTreeNode> m_aNodes;
    // Empty when the binary tree is too deep for the probe's stack: the
    // probe then walks the binary nodes.
    std::vector<SFaceTreeWideNode> m_aWide;
    std::vector<SFaceTreeRecord> m_aRecords;
    std::vector<SVector3> m_avVertices;
    std::vector<uint32_t> m_anCorners;
    std::vector<int32_t> m_anCellBlock; // the cells of faces listed by more than one
    std::vector<float> m_afCellBoxes;
    float m_afWorldBounds[6] = {0, 0, 0, 0, 0, 0};
};
