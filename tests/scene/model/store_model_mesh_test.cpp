// A level model's texture records laid out for the device: corners shared
// within a part, parts per record, corners outside the drawn nodes dropped,
// and the models too large for the buffers refused; the engine model made
// from the layout, and the models it leaves to the transformed path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "scene/model/level_model.h"
#include "scene/model/store_model_engine.h"
#include "scene/model/store_model_mesh.h"
#include "support/render_resources_fixture.h"

namespace
{
struct SCorner
{
    uint16_t m_nVertex;
    float u, v;
};

// An entry of three corners, stored as the file stores them (the texture
// pair of corner j at 8 j bytes).
SModelGeometryEntry Entry(SCorner a, SCorner b, SCorner c)
{
    SModelGeometryEntry e;
    const SCorner ac[3] = {a, b, c};
    for (int j = 0; j < 3; ++j)
    {
        e.m_anValues[j] = ac[j].m_nVertex;
        std::memcpy(e.m_abData + 8 * j, &ac[j].u, 4);
        std::memcpy(e.m_abData + 8 * j + 4, &ac[j].v, 4);
    }
    return e;
}

// A face of the plain material in a 15-bit colour.
SModelGeometryEntry PlainEntry(uint16_t a, uint16_t b, uint16_t c, uint32_t p_nColour15)
{
    SModelGeometryEntry e = Entry({a, 0, 0}, {b, 0, 0}, {c, 0, 0});
    std::memcpy(e.m_abData, &p_nColour15, 4);
    return e;
}

void AddRecord(SLevelModel& m, int32_t p_nTexture, int32_t p_nA, int32_t p_nB,
               std::initializer_list<SModelGeometryEntry> p_aEntries)
{
    SModelGeometryRecord r;
    r.m_nTexture = p_nTexture;
    r.m_nA = p_nA;
    r.m_nB = p_nB;
    r.m_nFirstEntry = int32_t(m.m_oGeometry.m_aEntries.size());
    r.m_nEntryCount = int32_t(p_aEntries.size());
    m.m_oGeometry.m_aEntries.insert(m.m_oGeometry.m_aEntries.end(), p_aEntries);
    m.m_oGeometry.m_aRecords.push_back(r);
    m.m_oGeometry.m_nRecordCount = int32_t(m.m_oGeometry.m_aRecords.size());
}

void AddNode(SLevelModel& m, int32_t p_nVertices, bool p_bDrawn)
{
    SLevelModelNode n;
    n.m_nFirstVertex = int32_t(m.m_avPositions.size());
    n.m_nVertexCount = p_nVertices;
    if (p_bDrawn)
        m.m_anVisibleMeshes.push_back(int32_t(m.m_aNodes.size()));
    m.m_aNodes.push_back(n);
    m.m_nNodeCount = int32_t(m.m_aNodes.size());
    for (int32_t v = 0; v < p_nVertices; ++v)
    {
        const float f = float(m.m_avPositions.size());
        m.m_avPositions.push_back({f, 2 * f, 3 * f});
        m.m_avNormals.push_back({0, 0, 1});
        m.m_avThirds.push_back({255, 255, 255});
    }
}

// Node 1: a drawn quad (vertices 0-3); node 2: a collision node (4-5);
// node 3: a drawn triangle (6-8), its colour factors (128, 255, 0).
SLevelModel MakeModel()
{
    SLevelModel m;
    AddNode(m, 4, true);
    AddNode(m, 2, false);
    AddNode(m, 3, true);
    for (size_t i = 6; i < 9; ++i)
        m.m_avThirds[i] = {128, 255, 0};
    // Material 3: the quad's two triangles share two corners; a third
    // triangle reaches the collision node's vertex 4.
    AddRecord(m, 3, 0xFF, 0,
              {Entry({0, 0, 0}, {1, 1, 0}, {2, 1, 1}), Entry({0, 0, 0}, {2, 1, 1}, {3, 0, 1}),
               Entry({0, 0, 0}, {1, 1, 0}, {4, 0, 0})});
    // The plain material: a red face.
    AddRecord(m, -1, 0x1, 0, {PlainEntry(6, 7, 8, 31u << 10)});
    // Material 5 projected from another node: its pairs are not stored.
    AddRecord(m, 5, 0xFF, 1, {Entry({6, 0.5f, 0.5f}, {7, 0.5f, 0.5f}, {8, 0.5f, 0.5f})});
    // Material 4 with a vertex index beyond the model's vertices only.
    AddRecord(m, 4, 0xFF, 0, {Entry({0, 0, 0}, {1, 0, 0}, {100, 0, 0})});
    return m;
}
} // namespace

TEST(StoreModelMesh, PartsShareTheirCornersAndDropFacesOutsideTheDrawnNodes)
{
    const SLevelModel m = MakeModel();
    SStoreModelMesh Mesh;
    std::string sWhy;
    ASSERT_TRUE(BuildStoreModelMesh(m, Mesh, &sWhy)) << sWhy;
    EXPECT_EQ(Mesh.m_anPalette, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Mesh.m_nDroppedTriangles, 2);
    // The record without a triangle left is no part.
    ASSERT_EQ(Mesh.m_aParts.size(), 3u);

    const SStoreMeshPart& Quad = Mesh.m_aParts[0];
    EXPECT_EQ(Quad.m_nMaterial, 3);
    EXPECT_EQ(Quad.m_nNodeMask, 0xFFu);
    EXPECT_EQ(Quad.m_nFirstIndex, 0u);
    ASSERT_EQ(Quad.m_nIndexCount, 6u);
    EXPECT_FALSE(Quad.m_bProjected);
    // Drawn from the entry's third corner to its first, as the transformed
    // path draws them; corners 0 and 2 shared.
    const SStoreMeshVertex* v = Mesh.m_aVertices.data();
    const uint16_t* x = Mesh.m_anIndices.data();
    EXPECT_FLOAT_EQ(v[x[0]].m_afPosition[0], 2.0f);
    EXPECT_FLOAT_EQ(v[x[2]].m_afPosition[0], 0.0f);
    EXPECT_EQ(x[4], x[0]) << "vertex 2 with the same pair is one corner";
    EXPECT_EQ(x[5], x[2]) << "vertex 0 with the same pair is one corner";
    EXPECT_FLOAT_EQ(v[x[1]].m_afUv[0], 1.0f);
    EXPECT_FLOAT_EQ(v[x[1]].m_afUv[1], 0.0f);
    EXPECT_FLOAT_EQ(v[x[3]].m_afPosition[0], 3.0f);
    EXPECT_FLOAT_EQ(v[x[3]].m_afUv[0], 0.0f);
    EXPECT_FLOAT_EQ(v[x[3]].m_afUv[1], 1.0f);
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v[x[i]].m_nPaletteSlot, 0u);
        EXPECT_EQ(v[x[i]].m_nColour, 0xFFFFFFFFu);
    }

    const SStoreMeshPart& Plain = Mesh.m_aParts[1];
    EXPECT_EQ(Plain.m_nMaterial, -1);
    EXPECT_EQ(Plain.m_nNodeMask, 0x1u);
    ASSERT_EQ(Plain.m_nIndexCount, 3u);
    for (uint32_t i = Plain.m_nFirstIndex; i < Plain.m_nFirstIndex + 3; ++i)
    {
        const SStoreMeshVertex& c = v[x[i]];
        EXPECT_EQ(c.m_nPaletteSlot, 1u);
        // Red 31 x 8 scaled by the red factor 128: 124.
        EXPECT_EQ(c.m_nColour, 0xFF7C0000u) << std::hex << c.m_nColour;
        EXPECT_FLOAT_EQ(c.m_afNormal[2], 1.0f);
    }

    const SStoreMeshPart& Projected = Mesh.m_aParts[2];
    EXPECT_TRUE(Projected.m_bProjected);
    ASSERT_EQ(Projected.m_nIndexCount, 3u);
    for (uint32_t i = Projected.m_nFirstIndex; i < Projected.m_nFirstIndex + 3; ++i)
    {
        EXPECT_EQ(v[x[i]].m_nColour, 0xFF80FF00u);
        EXPECT_FLOAT_EQ(v[x[i]].m_afUv[0], 0.0f);
    }
    // Four quad corners, and the triangle's three twice (other colours).
    EXPECT_EQ(Mesh.m_aVertices.size(), 10u);
    EXPECT_FLOAT_EQ(v[x[Projected.m_nFirstIndex]].m_afPosition[1], 16.0f);
}

TEST(StoreModelMesh, ModelsBeyondTheBuffersAreRefusedAndOnesWithoutRecordsAreEmpty)
{
    SStoreModelMesh Mesh;
    std::string sWhy;
    EXPECT_TRUE(BuildStoreModelMesh(SLevelModel(), Mesh, &sWhy));
    EXPECT_TRUE(Mesh.IsEmpty());
    EXPECT_TRUE(Mesh.m_aParts.empty());

    // More drawn nodes than a part's node list holds.
    SLevelModel Nodes;
    for (int32_t n = 0; n <= kStoreMeshMaxPalette; ++n)
        AddNode(Nodes, 3, true);
    AddRecord(Nodes, 0, 0xFF, 0, {Entry({0, 0, 0}, {1, 0, 0}, {2, 0, 0})});
    EXPECT_FALSE(BuildStoreModelMesh(Nodes, Mesh, &sWhy));
    EXPECT_NE(sWhy.find("drawn nodes"), std::string::npos) << sWhy;
    EXPECT_TRUE(Mesh.IsEmpty());

    // More distinct corners than 16-bit indices reach: one node of 3 vertices
    // whose triangle comes back with 22000 texture pairs.
    SLevelModel Corners;
    AddNode(Corners, 3, true);
    SModelGeometryRecord r;
    r.m_nTexture = 0;
    r.m_nA = 0xFF;
    for (int32_t t = 0; t < 22000; ++t)
    {
        const float f = float(t);
        Corners.m_oGeometry.m_aEntries.push_back(Entry({0, f, 0}, {1, f, 1}, {2, f, 2}));
    }
    r.m_nEntryCount = int32_t(Corners.m_oGeometry.m_aEntries.size());
    Corners.m_oGeometry.m_aRecords.push_back(r);
    sWhy.clear();
    EXPECT_FALSE(BuildStoreModelMesh(Corners, Mesh, &sWhy));
    EXPECT_NE(sWhy.find("65535"), std::string::npos) << sWhy;
    EXPECT_TRUE(Mesh.IsEmpty());
    // 21000 such triangles fit.
    Corners.m_oGeometry.m_aEntries.resize(21000);
    Corners.m_oGeometry.m_aRecords[0].m_nEntryCount = 21000;
    ASSERT_TRUE(BuildStoreModelMesh(Corners, Mesh, &sWhy)) << sWhy;
    EXPECT_EQ(Mesh.m_aVertices.size(), 63000u);
    EXPECT_EQ(Mesh.m_anIndices.size(), 63000u);
}

namespace
{
// Node 1: a quad (vertices 0-3); node 2: a triangle (4-6).
SLevelModel MakeTexturedModel()
{
    SLevelModel m;
    AddNode(m, 4, true);
    AddNode(m, 3, true);
    // Material 3 on the quad, seen by node mask bit 1.
    AddRecord(m, 3, 0x2, 0, {Entry({0, 0, 0}, {1, 1, 0}, {2, 1, 1}), Entry({0, 0, 0}, {2, 1, 1}, {3, 0, 1})});
    // Material 7: one triangle on node 2 and one joining both nodes.
    AddRecord(m, 7, 0xFF, 0, {Entry({4, 0, 0}, {5, 1, 0}, {6, 1, 1}), Entry({0, 0, 0}, {5, 1, 0}, {6, 1, 1})});
    return m;
}

struct SEngineVertex
{
    float m_afPosition[4];
    float m_afUv[3];
    uint32_t m_nColour;
    float m_afWeights[4];
    uint8_t m_anBones[4];
};
static_assert(sizeof(SEngineVertex) == 52);
} // namespace

TEST(StoreModelEngine, AModelBecomesOneEnginePartPerRecordWithItsNodesAsBones)
{
    using namespace SarvelEngine;
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    ResetMeshCounter();
    SLevelModel m = MakeTexturedModel();
    std::vector<int32_t> anAsked;
    auto Material = [&](int32_t p_nLevel) {
        anAsked.push_back(p_nLevel);
        return 100 + p_nLevel;
    };
    std::string sWhy;
    ASSERT_TRUE(CreateStoreEngineModel(m, Material, &sWhy)) << sWhy;
    const SStoreEngineModel* pEngine = FindStoreEngineModel(m);
    ASSERT_NE(pEngine, nullptr);
    const SStoreEngineModel& E = *pEngine;
    EXPECT_EQ(E.m_nModel, 0);
    EXPECT_EQ(GetMeshCounter(), 1);
    EXPECT_EQ(anAsked, (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(E.m_anPalette, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(GetPolygonalPartCount(E.m_nModel), 2);
    // The quad: its own node as its one bone, both windings of its two
    // triangles, seen by the record's mask.
    EXPECT_EQ(GetPolygonalPartMaterial(E.m_nModel, 0), 103);
    ASSERT_EQ(GetPolygonalPartBoneCount(E.m_nModel, 0), 1);
    EXPECT_EQ(GetPolygonalPartBoneList(E.m_nModel, 0)[0], 0);
    EXPECT_EQ(GetPolygonalPartFlags(E.m_nModel, 0), 0x2u);
    SPolygonalBatch B1{}, B2{};
    ASSERT_TRUE(GetPolygonalPartBatches(E.m_nModel, 0, 0, &B1, &B2));
    EXPECT_EQ(B2.m_nTriangleCount, 4u);
    EXPECT_EQ(B2.m_nVertexCount, 4u);
    // The other part reaches both nodes: two bones, each vertex weighted
    // wholly to its own node's place in the part's list.
    EXPECT_EQ(GetPolygonalPartMaterial(E.m_nModel, 1), 107);
    ASSERT_EQ(GetPolygonalPartBoneCount(E.m_nModel, 1), 2);
    EXPECT_EQ(GetPolygonalPartBoneList(E.m_nModel, 1)[0], 1);
    EXPECT_EQ(GetPolygonalPartBoneList(E.m_nModel, 1)[1], 0);
    ASSERT_EQ(GetPolygonalVertexStride(E.m_nModel, 1), uint32_t(sizeof(SEngineVertex)));
    ASSERT_TRUE(GetPolygonalPartBatches(E.m_nModel, 1, 0, &B1, &B2));
    // Vertices 4-6 and 0, vertex 5 and 6 shared by both triangles.
    ASSERT_EQ(B2.m_nVertexCount, 4u);
    const auto* pVertices = static_cast<const SEngineVertex*>(LockPolygonalVertexBuffer(E.m_nModel, 1, 0));
    ASSERT_NE(pVertices, nullptr);
    int32_t anOnBone[2] = {0, 0};
    for (uint32_t v = 0; v < 4; ++v)
    {
        const SEngineVertex& V = pVertices[v];
        EXPECT_FLOAT_EQ(V.m_afPosition[3], 1.0f);
        EXPECT_FLOAT_EQ(V.m_afWeights[0], 1.0f);
        EXPECT_FLOAT_EQ(V.m_afWeights[1], 0.0f);
        ASSERT_LT(V.m_anBones[0], 2);
        ++anOnBone[V.m_anBones[0]];
        // Node 2's vertices are 4-6, at x = 4, 5, 6 (node 1's below 4).
        EXPECT_EQ(V.m_anBones[0] == 0, V.m_afPosition[0] >= 4.0f) << v;
    }
    UnlockPolygonalBuffer(const_cast<SEngineVertex*>(pVertices));
    EXPECT_EQ(anOnBone[0], 3);
    EXPECT_EQ(anOnBone[1], 1);
    // The slots' spheres hold their nodes' vertices.
    ASSERT_EQ(E.m_aSlotSpheres.size(), 2u);
    EXPECT_FLOAT_EQ(E.m_aSlotSpheres[1][0], 5.0f);
    EXPECT_GT(E.m_aSlotSpheres[1][3], 1.0f);
    ReleaseStoreEngineModels();
    EXPECT_EQ(FindStoreEngineModel(m), nullptr);
    ResetMeshCounter();
}

TEST(StoreModelEngine, ModelsTheEngineCannotDrawKeepTheTransformedPath)
{
    using namespace SarvelEngine;
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    ResetMeshCounter();
    const struct
    {
        const char* m_szCase;
        int32_t m_nTexture, m_nProjection, m_nRefusedMaterial;
        const char* m_szWhy;
    } kCases[] = {{"a plain part", -1, 0, -5, "plain"},
                  {"a projected part", 7, 1, -5, "projects"},
                  {"a material the engine has not", 7, 0, 7, "material"}};
    for (const auto& c : kCases)
    {
        SLevelModel m = MakeTexturedModel();
        m.m_oGeometry.m_aRecords[1].m_nTexture = c.m_nTexture;
        m.m_oGeometry.m_aRecords[1].m_nB = c.m_nProjection;
        auto Material = [&](int32_t p_nLevel) { return p_nLevel == c.m_nRefusedMaterial ? -1 : 100; };
        std::string sWhy;
        EXPECT_FALSE(CreateStoreEngineModel(m, Material, &sWhy)) << c.m_szCase;
        EXPECT_NE(sWhy.find(c.m_szWhy), std::string::npos) << c.m_szCase << ": " << sWhy;
        EXPECT_EQ(FindStoreEngineModel(m), nullptr) << c.m_szCase;
        EXPECT_EQ(GetMeshCounter(), 0) << c.m_szCase << ": no handle taken";
    }
    // A model without faces has nothing to draw.
    SLevelModel Empty;
    std::string sWhy;
    EXPECT_FALSE(CreateStoreEngineModel(Empty, [](int32_t) { return 1; }, &sWhy));
    EXPECT_EQ(FindStoreEngineModel(Empty), nullptr);
    ReleaseStoreEngineModels();
    ResetMeshCounter();
}
