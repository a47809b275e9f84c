/*
 * Turns polygons, boxes, ramps and height fields into the tables of a level: shared vertices,
 * faces in zone order, a binary tree of axis-aligned cells, links between neighbouring cells and
 * visibility lists. The shape calls break their input into flat convex polygons, which AddPolygon
 * checks and collects in m_aFaces. Build is const and works on those collected faces, so it can
 * run again with other options. Inside Build the order is fixed: vertices, faces and zones first,
 * then the tree, then the links and placement cells read off the finished tree, and last the move
 * of the tree's tables into the result.
 */
#include "scene/world/world_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace
{
// Axis-aligned box with its limits indexed by axis (0 = x, 1 = y, 2 = z), so the tree code can
// loop over axes.
struct SBox
{
    float m_afLo[3];
    float m_afHi[3];
};

inline float Axis(const SVector3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

// Returns false so that a check can report and leave in one statement; a null p_pWhy drops the
// message.
bool Fail(std::string* p_pWhy, const char* p_sz)
{
    if (p_pWhy)
        *p_pWhy = p_sz;
    return false;
}

// Vertices are merged on their exact bits, with no tolerance: two points a rounding step apart
// stay separate, and so do 0.0 and -0.0, which compare equal as floats.
struct SVertexKey
{
    uint32_t m_an[3];
    bool operator==(const SVertexKey& o) const { return std::memcmp(m_an, o.m_an, sizeof(m_an)) == 0; }
};
struct SVertexHash
{
    size_t operator()(const SVertexKey& k) const
    {
        // Mixes the same three words that the equality compares, so equal keys hash alike. The
        // products may wrap, which is well defined for unsigned values.
        return (static_cast<size_t>(k.m_an[0]) * 73856093u) ^ (static_cast<size_t>(k.m_an[1]) * 19349663u) ^
               (static_cast<size_t>(k.m_an[2]) * 83492791u);
    }
};

// Working state of one Build. Split fills the nodes and leaves from the face boxes; EmitLink and
// MarkPlacement then walk the finished nodes from index 0.
struct STreeBuild
{
    const SWorldBuildOptions* m_pOptions;
    // Indexed like the geometry's face table, that is in zone order, not in the order the faces
    // were added.
    std::vector<SBox> m_aFaceBoxes;
    TWorldTable<STreeNode> m_aNodes;
    // Kept parallel to m_aNodes: whoever pushes a node pushes its box too, because MarkPlacement
    // looks the box up by node index.
    std::vector<SBox> m_aNodeBoxes;
    TWorldTable<SWorldFileCell> m_aLeaves;
    // A face that touches several leaves is listed in each of them, so this can be longer than the
    // face table.
    TWorldTable<int32_t> m_anLeafFaces; // the leaves' face lists, leaf after leaf
    SBox m_oWorld;

    int32_t Leaf(const SBox& p_rBox, std::vector<int32_t>&& p_anFaces)
    {
        SWorldFileCell c;
        c.m_nFirstFace = static_cast<uint32_t>(m_anLeafFaces.size());
        c.m_nFaceCount = static_cast<uint32_t>(p_anFaces.size());
        m_anLeafFaces.insert(m_anLeafFaces.end(), p_anFaces.begin(), p_anFaces.end());
        for (int a = 0; a < 3; ++a)
        {
            c.m_afBounds[2 * a] = p_rBox.m_afLo[a];
            c.m_afBounds[2 * a + 1] = p_rBox.m_afHi[a];
        }
        m_aLeaves.push_back(std::move(c));
        // Leaves are coded as negative numbers so that a child slot can hold either kind: the
        // first leaf gives -1, the second -2, and leaf i is -(i + 1). Values from 0 up are node
        // indices.
        return -static_cast<int32_t>(m_aLeaves.size());
    }

    // Cuts the box at the median face centre and recurses, until few enough faces are left, the
    // depth limit is reached or no axis gives a useful cut. Returns a node index or a leaf code.
    // The face list is consumed.
    int32_t Split(const SBox& p_rBox, std::vector<int32_t>&& p_anFaces, int32_t p_nDepth)
    {
        const SWorldBuildOptions& o = *m_pOptions;
        if (static_cast<int32_t>(p_anFaces.size()) <= o.m_nMaxFacesPerCell || p_nDepth >= o.m_nMaxDepth)
            return Leaf(p_rBox, std::move(p_anFaces));
        int anOrder[3] = {0, 1, 2};
        // Longest side first, which keeps cells from becoming long and thin; the shorter axes are
        // tried when the longer ones give no usable cut.
        std::sort(anOrder, anOrder + 3, [&](int a, int b) {
            return p_rBox.m_afHi[a] - p_rBox.m_afLo[a] > p_rBox.m_afHi[b] - p_rBox.m_afLo[b];
        });
        for (int a : anOrder)
        {
            std::vector<float> afCentres;
            afCentres.reserve(p_anFaces.size());
            for (int32_t f : p_anFaces)
                afCentres.push_back(0.5f * (m_aFaceBoxes[f].m_afLo[a] + m_aFaceBoxes[f].m_afHi[a]));
            auto itMid = afCentres.begin() + static_cast<long>(afCentres.size() / 2);
            // Only the middle element is needed, so a partial sort is enough. With centres 30, 0,
            // 20, 10 the index is 4 / 2 = 2 and the cut falls at 20.
            std::nth_element(afCentres.begin(), itMid, afCentres.end());
            float s = *itMid;
            // The cut must lie more than 0.5 inside both ends, so a box 1 unit wide or less is not
            // cut on this axis and no sliver cells arise.
            if (!(s > p_rBox.m_afLo[a] + 0.5f && s < p_rBox.m_afHi[a] - 0.5f))
                continue;
            std::vector<int32_t> anLow, anHigh;
            for (int32_t f : p_anFaces)
            {
                // A face that crosses the plane or comes within 0.01 of it goes to both sides, so
                // a query on either side finds it. For a cut at 20, a face spanning 19.5 to 20
                // passes both tests: 19.5 <= 20.01 and 20 >= 19.99.
                if (m_aFaceBoxes[f].m_afLo[a] <= s + 0.01f)
                    anLow.push_back(f);
                if (m_aFaceBoxes[f].m_afHi[a] >= s - 0.01f)
                    anHigh.push_back(f);
            }
            // When both halves would keep the full list the cut separates nothing and would just
            // duplicate it, so the next axis is tried.
            if (anLow.size() == p_anFaces.size() && anHigh.size() == p_anFaces.size())
                continue;
            int32_t nNode = static_cast<int32_t>(m_aNodes.size());
            // The node is stored before the recursion so that a parent comes before its children
            // and the first cut gets index 0, the root. The offset is -s to fit the test n.p + d >
            // 0: a cut at x = 20 stores -20, and x = 25 gives 5, the high side, child 1. The
            // children are filled in below.
            m_aNodes.push_back(STreeNode{static_cast<int16_t>(a), -1, -s, {0, 0}});
            m_aNodeBoxes.push_back(p_rBox);
            SBox oLow = p_rBox, oHigh = p_rBox;
            oLow.m_afHi[a] = s;
            oHigh.m_afLo[a] = s;
            // Both halves have their own copies by now; freeing this list before going deeper
            // keeps the lists of all the ancestors from being held in memory at once.
            p_anFaces.clear();
            p_anFaces.shrink_to_fit();
            int32_t c0 = Split(oLow, std::move(anLow), p_nDepth + 1);
            int32_t c1 = Split(oHigh, std::move(anHigh), p_nDepth + 1);
            // Written through the index, since the recursion grows m_aNodes and a reference taken
            // earlier could dangle.
            m_aNodes[nNode].m_anChild[0] = c0;
            m_aNodes[nNode].m_anChild[1] = c1;
            return nNode;
        }
        return Leaf(p_rBox, std::move(p_anFaces));
    }

    // The local tree that a link of a leaf walks: the part of the world tree
    // over the slab just outside the side.
    int32_t EmitLink(int32_t p_nChild, int p_nSide, const SBox& p_rBox, TWorldTable<STreeNode>& p_rOut, size_t p_nBase)
    {
        const int nAxis = p_nSide / 2;
        while (p_nChild >= 0)
        {
            const STreeNode& n = m_aNodes[p_nChild];
            const float s = -n.m_fOffset;
            if (n.m_nAxis == nAxis)
            {
                // Equality decides here, and it is exact because Split copied s into the boxes
                // unchanged. For a leaf ending at x = 20, the max side meets the cut at 20 with 20
                // < 20 false and goes to the high child, the neighbour. For a leaf starting at 20,
                // the min side has 20 <= 20 true and goes to the low child.
                bool bLow = (p_nSide & 1) ? p_rBox.m_afHi[nAxis] < s : p_rBox.m_afLo[nAxis] <= s;
                p_nChild = n.m_anChild[bLow ? 0 : 1];
                continue;
            }
            // On the other axes a plane that misses the leaf's extent leaves one possible side, so
            // the walk goes down without emitting a node. Only planes strictly inside the extent
            // make a choice that a later lookup has to repeat.
            if (s >= p_rBox.m_afHi[n.m_nAxis])
            {
                p_nChild = n.m_anChild[0];
                continue;
            }
            if (s <= p_rBox.m_afLo[n.m_nAxis])
            {
                p_nChild = n.m_anChild[1];
                continue;
            }
            size_t nAt = p_rOut.size();
            p_rOut.push_back(STreeNode{n.m_nAxis, -1, n.m_fOffset, {0, 0}});
            int32_t c0 = EmitLink(n.m_anChild[0], p_nSide, p_rBox, p_rOut, p_nBase);
            int32_t c1 = EmitLink(n.m_anChild[1], p_nSide, p_rBox, p_rOut, p_nBase);
            // Indexed access again: the two calls above may have moved the contents of p_rOut.
            p_rOut[nAt].m_anChild[0] = c0;
            p_rOut[nAt].m_anChild[1] = c1;
            return static_cast<int32_t>(nAt - p_nBase);
        }
        return p_nChild;
    }

    // Numbers the nodes where placement cells begin, low side first. It goes deeper only if both
    // children are nodes, so each leaf ends up under exactly one marked node. With a placement
    // depth of 2 there are at most 4 cells; with 0 the root is the one cell.
    void MarkPlacement(int32_t p_nNode, int32_t p_nDepth, std::vector<SWorldFileCell>& p_rCells)
    {
        STreeNode& n = m_aNodes[p_nNode];
        if (p_nDepth >= m_pOptions->m_nPlacementDepth || n.m_anChild[0] < 0 || n.m_anChild[1] < 0)
        {
            // The narrowing can wrap for a very large tree; Build counts the cells afterwards and
            // refuses the result in that case.
            n.m_nPlacementCell = static_cast<int16_t>(p_rCells.size());
            SWorldFileCell c;
            const SBox& b = m_aNodeBoxes[p_nNode];
            for (int a = 0; a < 3; ++a)
            {
                c.m_afBounds[2 * a] = b.m_afLo[a];
                c.m_afBounds[2 * a + 1] = b.m_afHi[a];
            }
            p_rCells.push_back(std::move(c));
            return;
        }
        MarkPlacement(n.m_anChild[0], p_nDepth + 1, p_rCells);
        MarkPlacement(n.m_anChild[1], p_nDepth + 1, p_rCells);
    }
};
} // namespace

static_assert(kWorldMaxBuildFaces == 2000000, "the messages below give the limit");

// Checks one polygon and appends it with its plane. The append comes last, so a refused polygon
// leaves the builder unchanged. The points must run counter-clockwise seen from the front, because
// their order sets the direction of the normal and so which side counts as above.
bool CWorldBuilder::AddPolygon(const std::vector<SVector3>& p_avPoints, int32_t p_nMaterial, int32_t p_nZone,
                               std::string* p_pWhy)
{
    const size_t n = p_avPoints.size();
    if (n < 3 || n > static_cast<size_t>(kWorldMaxFaceVertices))
        return Fail(p_pWhy, "a polygon needs 3 to 60 points");
    if (p_nZone < 0 || p_nZone > 1023)
        return Fail(p_pWhy, "zone out of range (0 to 1023)");
    double nx = 0, ny = 0, nz = 0, cx = 0, cy = 0, cz = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const SVector3& a = p_avPoints[i];
        const SVector3& b = p_avPoints[(i + 1) % n];
        // Comes before any arithmetic, since one NaN or infinity would spoil the sums and make the
        // comparisons further down meaningless.
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || std::fabs(a.x) > kWorldMaxCoordinate ||
            std::fabs(a.y) > kWorldMaxCoordinate || std::fabs(a.z) > kWorldMaxCoordinate)
            return Fail(p_pWhy, "coordinate not finite or too large");
        // A point given twice in a row (often the first written again at the
        // end) would leave an edge of no length in the face.
        if (a.x == b.x && a.y == b.y && a.z == b.z)
            return Fail(p_pWhy, i + 1 == n ? "polygon repeats its first point at its end: leave the last one out"
                                           : "polygon repeats a point: an edge has no length");
        // Newell's normal; right-handed, counter-clockwise seen from the front.
        nx += (double(a.y) - b.y) * (double(a.z) + b.z);
        ny += (double(a.z) - b.z) * (double(a.x) + b.x);
        nz += (double(a.x) - b.x) * (double(a.y) + b.y);
        cx += a.x;
        cy += a.y;
        cz += a.z;
    }
    // The length of the summed normal is twice the area: a unit square gives 2. Written as !(l >
    // ...) the test would also catch a NaN.
    double l = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(l > 1e-6))
        return Fail(p_pWhy, "degenerate polygon (no area)");
    if (m_aFaces.size() >= static_cast<size_t>(kWorldMaxBuildFaces))
        return Fail(p_pWhy, "the level has more than 2000000 faces");
    // The queries take a face for flat and convex: a point leaving the plane
    // answers wrong heights, a dent or a crossing edge leaves holes.
    const double ax = nx / l, ay = ny / l, az = nz / l;
    // The plane is put through the average of the points, which spreads a small unevenness over
    // all of them instead of favouring one corner.
    const double fd = -(ax * cx + ay * cy + az * cz) / double(n);
    double fSize = 0.0;
    for (const SVector3& v : p_avPoints)
        fSize = std::max({fSize, std::fabs(double(v.x)), std::fabs(double(v.y)), std::fabs(double(v.z))});
    // The allowance grows with the largest coordinate, as float positions get coarser far from the
    // origin: about 0.01 near it, 0.02 at 1000 and 0.11 at 10000.
    const double fTolerance = 0.01 + 1e-5 * fSize;
    for (const SVector3& v : p_avPoints)
        if (std::fabs(ax * v.x + ay * v.y + az * v.z + fd) > fTolerance)
            return Fail(p_pWhy, "polygon is not flat (a point lies off its plane): split it into flat faces");
    double fTurning = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const SVector3& a = p_avPoints[i];
        const SVector3& b = p_avPoints[(i + 1) % n];
        const SVector3& c = p_avPoints[(i + 2) % n];
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(c.x) - b.x, double(c.y) - b.y, double(c.z) - b.z};
        // Cross product of two successive edges along the normal, equal to both lengths times the
        // sine of the turn at b. It is negative at a dent. Comparing it with the lengths makes the
        // limit independent of the polygon's size, and points in a straight line (turn 0) pass.
        const double fTurn = (e1[1] * e2[2] - e1[2] * e2[1]) * ax + (e1[2] * e2[0] - e1[0] * e2[2]) * ay +
                             (e1[0] * e2[1] - e1[1] * e2[0]) * az;
        const double fAlong = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
        const double fLengths = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]) *
                                std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        if (fTurn < -1e-6 * fLengths)
            return Fail(p_pWhy, "polygon is not convex: split it into convex faces");
        fTurning += std::atan2(fTurn, fAlong);
    }
    // Convex corners that turn round more than once: the edges cross.
    if (fTurning > 3.0 * 3.14159265358979)
        return Fail(p_pWhy, "polygon crosses itself: split it into convex faces");
    SFace f;
    f.m_av = p_avPoints;
    f.m_afPlane[0] = static_cast<float>(nx / l);
    f.m_afPlane[1] = static_cast<float>(ny / l);
    f.m_afPlane[2] = static_cast<float>(nz / l);
    f.m_afPlane[3] = static_cast<float>(-(nx / l * cx + ny / l * cy + nz / l * cz) / double(n));
    f.m_nMaterial = p_nMaterial;
    f.m_nZone = p_nZone;
    m_aFaces.push_back(std::move(f));
    return true;
}

bool CWorldBuilder::AddBox(const SVector3& a, const SVector3& b, int32_t p_nMaterial, int32_t p_nZone,
                           std::string* p_pWhy)
{
    // The negated form also refuses a NaN, for which each comparison is false.
    if (!(a.x < b.x && a.y < b.y && a.z < b.z))
        return Fail(p_pWhy, "box min must be below max on every axis");
    // Each list is wound so that its normal points out of the box; reversing one would turn that
    // face inward.
    const std::vector<std::vector<SVector3>> aFaces = {
        {{a.x, b.y, a.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}}, // top (+y)
        {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}}, // bottom (-y)
        {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z}, {a.x, b.y, a.z}}, // -x
        {{b.x, a.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}, // +x
        {{a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}}, // -z
        {{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}, // +z
    };
    for (const auto& av : aFaces)
        if (!AddPolygon(av, p_nMaterial, p_nZone, p_pWhy))
            return false;
    return true;
}

// Wedge on a flat base at y0, with height h0 along the x0 edge and h1 along the x1 edge. All
// normals point outward.
bool CWorldBuilder::AddRamp(float x0, float x1, float z0, float z1, float y0, float h0, float h1, int32_t p_nMaterial,
                            int32_t p_nZone, std::string* p_pWhy)
{
    if (!(x0 < x1 && z0 < z1) || h0 < 0 || h1 < 0 || (h0 == 0 && h1 == 0))
        return Fail(p_pWhy, "ramp needs x0 < x1, z0 < z1 and heights >= 0, not both 0");
    const float ya = y0 + h0, yb = y0 + h1;
    std::vector<std::vector<SVector3>> aFaces = {
        {{x0, ya, z0}, {x0, ya, z1}, {x1, yb, z1}, {x1, yb, z0}}, // sloped top
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, // bottom
    };
    // Sides: the end walls where they have height, and the two side walls.
    if (h0 > 0)
        aFaces.push_back({{x0, y0, z0}, {x0, y0, z1}, {x0, ya, z1}, {x0, ya, z0}});
    if (h1 > 0)
        aFaces.push_back({{x1, y0, z0}, {x1, yb, z0}, {x1, yb, z1}, {x1, y0, z1}});
    // Side wall at z0, built point by point so that an end of height 0 adds no repeated corner,
    // which AddPolygon would refuse. Two real heights give four points; with h0 = 0 it is the
    // triangle (x0, y0), (x1, yb), (x1, y0).
    std::vector<SVector3> avMinZ = {{x0, y0, z0}};
    if (h0 > 0)
        avMinZ.push_back({x0, ya, z0});
    avMinZ.push_back({x1, yb, z0});
    if (h1 > 0)
        avMinZ.push_back({x1, y0, z0});
    std::vector<SVector3> avMaxZ;
    // The opposite wall has the same outline in reverse order, which turns its normal towards +z.
    for (auto it = avMinZ.rbegin(); it != avMinZ.rend(); ++it)
        avMaxZ.push_back({it->x, it->y, z1});
    aFaces.push_back(avMinZ);
    aFaces.push_back(avMaxZ);
    for (const auto& av : aFaces)
        if (!AddPolygon(av, p_nMaterial, p_nZone, p_pWhy))
            return false;
    return true;
}

bool CWorldBuilder::AddHeightField(const SVector3& o, float p_fStep, int32_t p_nX, int32_t p_nZ,
                                   const std::vector<float>& p_afHeights, int32_t p_nMaterial, int32_t p_nZone,
                                   std::string* p_pWhy)
{
    if (p_nX < 1 || p_nZ < 1 || p_nX > 4096 || p_nZ > 4096 || !(p_fStep > 0.0f))
        return Fail(p_pWhy, "height field needs 1 to 4096 squares each way and a positive step");
    // Counted up front, so a field that is too large is refused before its first triangle is
    // added. 1000 x 1000 squares make exactly 2000000 faces and fit an empty builder; 1024 x 1024
    // make 2097152 and do not.
    if (m_aFaces.size() + 2 * static_cast<size_t>(p_nX) * static_cast<size_t>(p_nZ) >
        static_cast<size_t>(kWorldMaxBuildFaces))
        return Fail(p_pWhy, "height field too large: the level would have more than 2000000 faces");
    if (p_afHeights.size() != static_cast<size_t>(p_nX + 1) * static_cast<size_t>(p_nZ + 1))
        return Fail(p_pWhy, "height field needs (nx + 1) x (nz + 1) heights");
    // Heights are stored row by row along x, with p_nX + 1 values per row: for 4 squares in x, the
    // point i = 2, k = 3 is entry 3 * 5 + 2 = 17.
    auto fnAt = [&](int32_t i, int32_t k) {
        return SVector3{o.x + p_fStep * static_cast<float>(i), o.y + p_afHeights[static_cast<size_t>(k) * (p_nX + 1) + i],
                        o.z + p_fStep * static_cast<float>(k)};
    };
    for (int32_t k = 0; k < p_nZ; ++k)
        for (int32_t i = 0; i < p_nX; ++i)
        {
            SVector3 a = fnAt(i, k), b = fnAt(i + 1, k), c = fnAt(i + 1, k + 1), d = fnAt(i, k + 1);
            // Four free heights are seldom in one plane, so each square is cut along its a-c
            // diagonal into two triangles, which are flat by nature. Both are wound to face up.
            if (!AddPolygon({a, d, c}, p_nMaterial, p_nZone, p_pWhy) ||
                !AddPolygon({a, c, b}, p_nMaterial, p_nZone, p_pWhy))
                return false;
        }
    return true;
}

// Both outputs are cleared first. After a false result p_rGeometry can still hold part of the
// tables, so its contents count only when true is returned.
bool CWorldBuilder::Build(const SWorldBuildOptions& p_rOptions, SWorldGeometryFile& p_rGeometry,
                          SVisibilityFile& p_rVisibility, std::string& p_rWhy) const
{
    p_rGeometry = SWorldGeometryFile();
    p_rVisibility = SVisibilityFile();
    if (m_aFaces.empty())
    {
        p_rWhy = "no face";
        return false;
    }
    // Faces in zone order (zones are runs of faces).
    std::vector<int32_t> anOrder(m_aFaces.size());
    for (size_t i = 0; i < anOrder.size(); ++i)
        anOrder[i] = static_cast<int32_t>(i);
    // Stable, so faces of one zone keep the order in which they were added and the same input
    // gives the same face numbers.
    std::stable_sort(anOrder.begin(), anOrder.end(),
                     [&](int32_t a, int32_t b) { return m_aFaces[a].m_nZone < m_aFaces[b].m_nZone; });
    std::unordered_map<SVertexKey, int32_t, SVertexHash> oVertexIndex;
    STreeBuild t;
    t.m_pOptions = &p_rOptions;
    SBox oScene = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    int32_t nZones = 0;
    for (int32_t nSource : anOrder)
    {
        const SFace& f = m_aFaces[nSource];
        SWorldFileFace o;
        o.m_nMaterial = f.m_nMaterial;
        std::memcpy(o.m_afPlane, f.m_afPlane, sizeof(o.m_afPlane));
        o.m_nFirstIndex = static_cast<uint32_t>(p_rGeometry.m_anFaceIndices.size());
        o.m_nIndexCount = static_cast<uint32_t>(f.m_av.size());
        SBox b = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        for (const SVector3& v : f.m_av)
        {
            SVertexKey k;
            std::memcpy(k.m_an, &v, sizeof(k.m_an));
            // The index offered is the one a new vertex would get; if the key is already present,
            // emplace leaves the map alone and the earlier index is used.
            auto [it, bNew] = oVertexIndex.emplace(k, static_cast<int32_t>(p_rGeometry.m_aVertices.size()));
            if (bNew)
            {
                SWorldFileVertex wv;
                wv.m_afPosition[0] = v.x;
                wv.m_afPosition[1] = v.y;
                wv.m_afPosition[2] = v.z;
                wv.m_abColour[0] = wv.m_abColour[1] = wv.m_abColour[2] = 0xFF;
                p_rGeometry.m_aVertices.push_back(wv);
            }
            p_rGeometry.m_anFaceIndices.push_back(it->second);
            for (int a = 0; a < 3; ++a)
            {
                b.m_afLo[a] = std::min(b.m_afLo[a], Axis(v, a));
                b.m_afHi[a] = std::max(b.m_afHi[a], Axis(v, a));
            }
        }
        for (int a = 0; a < 3; ++a)
        {
            oScene.m_afLo[a] = std::min(oScene.m_afLo[a], b.m_afLo[a]);
            oScene.m_afHi[a] = std::max(oScene.m_afHi[a], b.m_afHi[a]);
        }
        t.m_aFaceBoxes.push_back(b);
        // Opens zones up to this face's own, each starting with its end at the current face count,
        // so a skipped zone is an empty run. Faces in zones 0, 0 and 2 give the ends 2, 2, 3. This
        // relies on the faces arriving in zone order.
        while (nZones <= f.m_nZone)
        {
            p_rGeometry.m_anZoneEnds.push_back(static_cast<int32_t>(p_rGeometry.m_aFaces.size()));
            ++nZones;
        }
        p_rGeometry.m_aFaces.push_back(std::move(o));
        p_rGeometry.m_anZoneEnds.back() = static_cast<int32_t>(p_rGeometry.m_aFaces.size());
    }
    // The margins must be added before Split, because the leaves take their outer bounds from this
    // box and the edge test for the links compares against it.
    t.m_oWorld = oScene;
    t.m_oWorld.m_afLo[0] -= p_rOptions.m_fMarginSide;
    t.m_oWorld.m_afHi[0] += p_rOptions.m_fMarginSide;
    t.m_oWorld.m_afLo[2] -= p_rOptions.m_fMarginSide;
    t.m_oWorld.m_afHi[2] += p_rOptions.m_fMarginSide;
    t.m_oWorld.m_afLo[1] -= p_rOptions.m_fMarginDown;
    t.m_oWorld.m_afHi[1] += p_rOptions.m_fMarginUp;

    std::vector<int32_t> anAll(p_rGeometry.m_aFaces.size());
    for (size_t i = 0; i < anAll.size(); ++i)
        anAll[i] = static_cast<int32_t>(i);
    int32_t nRoot = t.Split(t.m_oWorld, std::move(anAll), 0);
    // The steps below start at node 0, so even a level that fits one leaf needs a node there. The
    // offset does not matter, as both children are the same leaf.
    if (nRoot < 0)
    {
        // One cell: the root node leads to it on both sides.
        t.m_aNodes.push_back(STreeNode{0, -1, 0.0f, {nRoot, nRoot}});
        t.m_aNodeBoxes.push_back(t.m_oWorld);
    }
    if (t.m_aLeaves.size() > 0x7FFFFFF || t.m_aNodes.size() > 0x7FFFFFF)
    {
        p_rWhy = "too many cells";
        return false;
    }
    // Neighbour links: each leaf's link trees follow one another in the
    // one table of link nodes, a link naming its tree's first node within
    // the leaf's run.
    TWorldTable<STreeNode>& aLinkNodes = p_rGeometry.m_aLinkNodes;
    for (SWorldFileCell& c : t.m_aLeaves)
    {
        const size_t nFirst = aLinkNodes.size();
        c.m_nFirstLinkNode = static_cast<uint32_t>(nFirst);
        SBox b;
        for (int a = 0; a < 3; ++a)
        {
            b.m_afLo[a] = c.m_afBounds[2 * a];
            b.m_afHi[a] = c.m_afBounds[2 * a + 1];
        }
        for (int s = 0; s < 6; ++s)
        {
            int a = s / 2;
            // Cuts pass the outer limits down unchanged, so comparing with the world box finds the
            // sides that have no neighbour.
            bool bEdge = (s & 1) ? b.m_afHi[a] >= t.m_oWorld.m_afHi[a] : b.m_afLo[a] <= t.m_oWorld.m_afLo[a];
            if (bEdge)
            {
                c.m_anLinks[s] = kWorldLinkNone;
                continue;
            }
            size_t nBase = aLinkNodes.size();
            int32_t v = t.EmitLink(0, s, b, aLinkNodes, nBase);
            // A leaf code is stored as it is. Otherwise the link is the tree's start within this
            // leaf's run: if the first tree has 3 nodes, the second link is 3, while the child
            // numbers inside that second tree still count from its own first node.
            c.m_anLinks[s] = v < 0 ? v : static_cast<int32_t>(nBase - nFirst);
        }
        c.m_nLinkNodeCount = static_cast<uint32_t>(aLinkNodes.size() - nFirst);
    }
    std::vector<SWorldFileCell> aPlacement;
    // Must run before the nodes are moved out, since it writes the placement numbers into them.
    t.MarkPlacement(0, 0, aPlacement);
    // Placement numbers are 16-bit signed in the nodes, with -1 for an unmarked node.
    if (aPlacement.size() > 0x7FFF)
    {
        p_rWhy = "too many placement cells";
        return false;
    }
    p_rGeometry.m_aCollisionCells = std::move(t.m_aLeaves);
    p_rGeometry.m_anCellFaces = std::move(t.m_anLeafFaces);
    p_rGeometry.m_aTree = std::move(t.m_aNodes);
    p_rGeometry.m_aPlacementCells = std::move(aPlacement);

    const int32_t nPlacement = static_cast<int32_t>(p_rGeometry.m_aPlacementCells.size());
    p_rVisibility = SVisibilityFile();
    // With one placement cell and one zone there is nothing to tell apart, so the cell is added
    // without entries.
    const bool bSingleZone = nPlacement == 1 && nZones == 1;
    std::vector<int32_t> anPairWords;
    for (int32_t c = 0; c < nPlacement; ++c)
    {
        p_rVisibility.AddCell();
        if (bSingleZone)
            continue;
        anPairWords.clear();
        for (int32_t k = 0; k < nPlacement; ++k)
            if (nPlacement <= 64 || k == c)
            {
                anPairWords.push_back(k);
                anPairWords.push_back(0);
            }
        for (int32_t z = 0; z < nZones; ++z)
            p_rVisibility.AddEntry(z, anPairWords);
    }
    return CheckWorldGeometry(p_rGeometry, p_rWhy);
}
