/*
 * Welds a level model's triangles into one vertex list and one index list. The build first gives
 * visible nodes with vertices a palette slot, then walks the geometry records, making a part of
 * each record that yields triangles and reusing a vertex when the same corner comes again.
 * Triangles that cannot be resolved are counted and left out. GetStoreMeshPalette reads an
 * instance's matrices in the slot order the build fixed, so mesh and instance must belong to the
 * same level model.
 */
#include "scene/model/byte_io.h"
#include "scene/model/store_model_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/matrix_types.h"
#include "scene/model/instance_polygonal.h"
#include "scene/model/level_model.h"

namespace
{
// A record whose texture pairs are projected from another node each frame.
constexpr int32_t kProjectedRecord = 1;

// Goes through the little-endian word, so the bytes need no alignment and read the same on any
// host.
float WordFloat(const uint8_t* p)
{
    return FloatFromBits(LoadLe32(p));
}

// A corner as the buffers tell corners apart: the model vertex, its texture
// pair's bits and its colour.
using CornerKey = std::tuple<uint16_t, uint32_t, uint32_t, uint32_t>;

// Corners are compared by bit pattern, not by value: 0 and -0 stay apart, and a NaN still equals
// itself, which keeps the map's ordering valid.
uint32_t Bits(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}
} // namespace

bool BuildStoreModelMesh(const SLevelModel& p_rModel, SStoreModelMesh& p_rOut, std::string* p_pWhy)
{
    // Earlier contents are dropped at once, and both failures below empty the mesh again, so a
    // caller never sees a partial layout.
    p_rOut = SStoreModelMesh();
    const size_t nVertices = p_rModel.m_avPositions.size();
    // Which drawn node (palette slot) holds each model vertex; -1 none.
    std::vector<int32_t> anSlotOf(nVertices, -1);
    std::vector<int32_t> anSlotOfNode(size_t(std::max(p_rModel.m_nNodeCount, 0)), -1);
    for (int32_t k : p_rModel.m_anVisibleMeshes)
    {
        if (k < 0 || size_t(k) >= p_rModel.m_aNodes.size())
            continue;
        const SLevelModelNode& n = p_rModel.m_aNodes[size_t(k)];
        if (n.m_nVertexCount <= 0 || n.m_nFirstVertex < 0)
            continue;
        // A node listed twice finds its slot here and does not take a second one.
        int32_t nSlot = anSlotOfNode[size_t(k)];
        for (int32_t v = 0; v < n.m_nVertexCount; ++v)
        {
            const size_t i = size_t(n.m_nFirstVertex) + size_t(v);
            // Later vertices of the node lie still further out of range.
            if (i >= nVertices)
                break;
            if (nSlot < 0)
            {
                // Tested before the slot is added, so 64 nodes fit and the 65th fails. A slot is
                // taken only at a node's first vertex in range, so nodes without one do not count.
                if (int32_t(p_rOut.m_anPalette.size()) >= kStoreMeshMaxPalette)
                {
                    if (p_pWhy)
                        *p_pWhy = "more than " + std::to_string(kStoreMeshMaxPalette) + " drawn nodes";
                    p_rOut = SStoreModelMesh();
                    return false;
                }
                nSlot = int32_t(p_rOut.m_anPalette.size());
                anSlotOfNode[size_t(k)] = nSlot;
                // Stored 1-based, as GetNodeMatrix is later asked for it: node index 0 becomes 1.
                p_rOut.m_anPalette.push_back(k + 1);
            }
            // Where the vertex ranges of two nodes overlap, the later node in the list keeps the
            // vertex.
            anSlotOf[i] = nSlot;
        }
    }

    const SModelGeometry& g = p_rModel.m_oGeometry;
    // Shared by all records, so parts may use the same vertex.
    std::map<CornerKey, uint16_t> aCorners;
    for (size_t nRecord = 0; nRecord < g.m_aRecords.size(); ++nRecord)
    {
        const SModelGeometryRecord& r = g.m_aRecords[nRecord];
        SStoreMeshPart Part;
        Part.m_nMaterial = r.m_nTexture < 0 ? -1 : r.m_nTexture;
        Part.m_nNodeMask = uint32_t(r.m_nA);
        Part.m_nRecord = int32_t(nRecord);
        // Only a textured record can be projected; a plain one has no texture pairs.
        Part.m_bProjected = r.m_nB == kProjectedRecord && r.m_nTexture >= 0;
        Part.m_nFirstIndex = uint32_t(p_rOut.m_anIndices.size());
        const bool bPlain = r.m_nTexture < 0;
        for (int32_t t = 0; t < r.m_nEntryCount; ++t)
        {
            const size_t e = size_t(r.m_nFirstEntry) + size_t(t);
            // A negative first entry drops each triangle of the record; the sign is tested before
            // the wrapped index is used.
            if (r.m_nFirstEntry < 0 || e >= g.m_aEntries.size())
            {
                ++p_rOut.m_nDroppedTriangles;
                continue;
            }
            const SModelGeometryEntry& E = g.m_aEntries[e];
            // Drawn in the order of the third, second and first corner; the
            // texture pair of corner j is the entry's j-th.
            const uint16_t an[3] = {E.m_anValues[2], E.m_anValues[1], E.m_anValues[0]};
            // Each pair takes 8 bytes, so corner 0 of the output uses model vertex value 2 and
            // bytes 16 to 23.
            const int32_t anPair[3] = {2, 1, 0};
            bool bInside = true;
            // The range test comes first, as it guards the read of anSlotOf. One bad corner drops
            // the whole triangle.
            for (uint16_t i : an)
                bInside = bInside && i < nVertices && anSlotOf[i] >= 0;
            if (!bInside)
            {
                ++p_rOut.m_nDroppedTriangles;
                continue;
            }
            uint16_t anCorner[3];
            for (int k = 0; k < 3; ++k)
            {
                const size_t i = an[k];
                const SVector3 c =
                    i < p_rModel.m_avThirds.size() ? p_rModel.m_avThirds[i] : SVector3{255, 255, 255};
                float u = 0.0f, v = 0.0f;
                uint32_t nColour;
                if (bPlain)
                {
                    // The face's 15-bit colour scaled by the vertex's factors.
                    const uint32_t c15 = LoadLe32(E.m_abData);
                    // Red is in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. Each is
                    // multiplied by 8, so a full 31 with a factor of 255 gives 248, and with a
                    // factor of 51 gives 49.6.
                    const float r5 = float((c15 >> 10) & 31), g5 = float((c15 >> 5) & 31),
                                b5 = float(c15 & 31);
                    nColour = PackColourWord(255.0f, std::min(c.x, 255.0f) * r5 * 8.0f / 255.0f,
                                   std::min(c.y, 255.0f) * g5 * 8.0f / 255.0f,
                                   std::min(c.z, 255.0f) * b5 * 8.0f / 255.0f);
                }
                else
                {
                    nColour = PackColourWord(255.0f, c.x, c.y, c.z);
                    if (!Part.m_bProjected)
                    {
                        u = WordFloat(E.m_abData + 8 * anPair[k]);
                        v = WordFloat(E.m_abData + 8 * anPair[k] + 4);
                    }
                }
                // Position, normal and slot follow from the model vertex, so the key need not hold
                // them. A projected or plain part has u and v at 0, and its corners differ by
                // vertex and colour only.
                const CornerKey Key{uint16_t(i), Bits(u), Bits(v), nColour};
                auto It = aCorners.find(Key);
                if (It == aCorners.end())
                {
                    // The last index given out is 65534, so 0xFFFF never appears in the index
                    // list.
                    if (p_rOut.m_aVertices.size() >= 0xFFFFu)
                    {
                        if (p_pWhy)
                            *p_pWhy = "more than 65535 distinct corners";
                        p_rOut = SStoreModelMesh();
                        return false;
                    }
                    SStoreMeshVertex V;
                    const SVector3& P = p_rModel.m_avPositions[i];
                    V.m_afPosition[0] = P.x, V.m_afPosition[1] = P.y, V.m_afPosition[2] = P.z;
                    if (i < p_rModel.m_avNormals.size())
                    {
                        const SVector3& N = p_rModel.m_avNormals[i];
                        V.m_afNormal[0] = N.x, V.m_afNormal[1] = N.y, V.m_afNormal[2] = N.z;
                    }
                    V.m_nColour = nColour;
                    V.m_afUv[0] = u, V.m_afUv[1] = v;
                    V.m_nPaletteSlot = uint32_t(anSlotOf[i]);
                    It = aCorners.emplace(Key, uint16_t(p_rOut.m_aVertices.size())).first;
                    p_rOut.m_aVertices.push_back(V);
                }
                anCorner[k] = It->second;
            }
            p_rOut.m_anIndices.insert(p_rOut.m_anIndices.end(), anCorner, anCorner + 3);
        }
        Part.m_nIndexCount = uint32_t(p_rOut.m_anIndices.size()) - Part.m_nFirstIndex;
        // A record without triangles leaves no part, so part numbers can differ from record
        // numbers; m_nRecord keeps the link.
        if (Part.m_nIndexCount > 0)
            p_rOut.m_aParts.push_back(Part);
    }
    return true;
}

// Writes to p_pOut from slot 0 up, and leaves entries past the returned count as they were.
int32_t GetStoreMeshPalette(const CInstance_Polygonal& p_rInstance, const SStoreModelMesh& p_rMesh,
                            SMatrix34* p_pOut, int32_t p_nCapacity)
{
    static const SMatrix34 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    // A capacity of 4 for 10 slots writes 4 matrices; a negative capacity writes none.
    const int32_t nCount = std::min(int32_t(p_rMesh.m_anPalette.size()), std::max(p_nCapacity, 0));
    for (int32_t s = 0; s < nCount; ++s)
    {
        const SMatrix34* M = p_rInstance.GetNodeMatrix(p_rMesh.m_anPalette[size_t(s)]);
        p_pOut[s] = M != nullptr ? *M : kIdentity;
    }
    return nCount;
}
