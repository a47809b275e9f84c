// Segment queries: the bounding sphere, the report list, and the polygons of
// a loaded mesh's collision part.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/part_tree.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/segment_query.h"
#include "support/material_xml_writer.h"
#include "support/mesh_file_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

const SMatrix34 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

class SegmentQueryTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    // The sample crate loaded from its file; its instance at the origin.
    void LoadCrate()
    {
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "default";
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Default.mat"), MaterialTest::MaterialXmlText(Xml)));
        const std::vector<uint8_t> aBytes = MeshTest::BuildCrateMesh();
        FILE* pFile = std::fopen(m_Scope.Data("crate.msh").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(aBytes.data(), 1, aBytes.size(), pFile);
        std::fclose(pFile);
        const int32_t m = LoadMeshFile("crate.msh");
        ASSERT_GE(m, 0);
        m_Crate.m_nCPUMesh = GetPolygonalCPUMesh(m);
        m_Crate.m_pPalette = &kIdentity;
        m_Crate.m_fRadius = GetPolygonalRadius(m);
    }
    ResourceTest::CResourceScope m_Scope;
    SRenderInstance m_Crate;
};

TEST_F(SegmentQueryTest, SphereMissesEntriesAndInsideStarts)
{
    SRenderInstance Ball;
    Ball.m_fRadius = 1.0f;
    const float afStart[3] = {-5, 0, 0};
    const float afShort[3] = {-2, 0, 0};
    EXPECT_EQ(CollideSegmentInstance(afStart, afShort, &Ball, nullptr, false, false), 0); // ends before it
    const float afEnd[3] = {5, 0, 0};
    SCollisionReport* pReport = nullptr;
    const uint32_t nQueries = GetSegmentQueryCount();
    ASSERT_EQ(CollideSegmentInstance(afStart, afEnd, &Ball, nullptr, false, false, &pReport), 2);
    EXPECT_EQ(GetSegmentQueryCount(), nQueries + 1);
    ASSERT_NE(pReport, nullptr);
    EXPECT_EQ(pReport->m_pInstance, &Ball);
    EXPECT_FLOAT_EQ(pReport->m_pFirst->m_fParameter, 0.4f);
    EXPECT_FLOAT_EQ(pReport->m_pFirst->m_afPoint[0], -1.0f);
    EXPECT_FLOAT_EQ(pReport->m_pFirst->m_afPush[0], -1.0f);
    EXPECT_EQ(pReport->m_pFirst->m_nPart, -1);
    EXPECT_FLOAT_EQ(pReport->m_pFirst->m_pNext->m_fParameter, 0.6f);
    // Starting inside: the entry lies behind the start.
    SCollisionReport Single;
    const float afInside[3] = {0, 0, 0};
    EXPECT_EQ(CollideSegmentInstance(afInside, afEnd, &Ball, &Single, false, true), 1);
    EXPECT_LT(Single.m_pFirst->m_fParameter, 0.0f);
    // Exact queries need a CPU mesh.
    EXPECT_EQ(CollideSegmentInstance(afStart, afEnd, &Ball, &Single, true, false), -1);
}

TEST_F(SegmentQueryTest, ReportsKeepTheNearestInArrivalOrder)
{
    SCollisionReport Report;
    Report.m_nMaximum = 2;
    SCollisionHit Hit{};
    for (float t : {0.5f, 0.2f, 0.8f})
    {
        Hit.m_fParameter = t;
        AddCollisionHit(&Report, Hit);
    }
    ASSERT_EQ(Report.m_nCount, 2u);
    EXPECT_EQ(Report.m_pFirst->m_fParameter, 0.2f);
    EXPECT_EQ(Report.m_pFirst->m_pNext->m_fParameter, 0.5f);
    EXPECT_EQ(Report.m_pFirst->m_pNext->m_pNext, nullptr);

    SCollisionReport Open;
    Hit.m_fParameter = 0.3f;
    Hit.m_nFace = 1;
    AddCollisionHit(&Open, Hit);
    Hit.m_nFace = 2;
    AddCollisionHit(&Open, Hit);
    EXPECT_EQ(Open.m_pFirst->m_nFace, 1);
    EXPECT_EQ(Open.m_pFirst->m_pNext->m_nFace, 2);

    SCollisionReport One;
    One.m_nMaximum = 1;
    Hit.m_fParameter = 0.7f;
    AddCollisionHit(&One, Hit);
    Hit.m_fParameter = 0.1f;
    AddCollisionHit(&One, Hit);
    EXPECT_EQ(One.m_nCount, 1u);
    EXPECT_EQ(One.m_pFirst->m_fParameter, 0.1f);
}

TEST_F(SegmentQueryTest, CrateCollisionPartHitsItsFaces)
{
    LoadCrate();
    ASSERT_GE(m_Crate.m_nCPUMesh, 0);
    // Down through the top face (y = 1: the crate's face 3) at a quarter of the way.
    const float afStart[3] = {0.25f, 3.0f, -0.5f};
    const float afEnd[3] = {0.25f, -5.0f, -0.5f};
    SCollisionReport Report;
    ASSERT_EQ(CollideSegmentInstance(afStart, afEnd, &m_Crate, &Report, true, true), 1);
    const SCollisionHit* pHit = Report.m_pFirst;
    EXPECT_EQ(pHit->m_nPart, 0);
    EXPECT_EQ(pHit->m_nFace, 3);
    EXPECT_FLOAT_EQ(pHit->m_fParameter, 0.25f);
    EXPECT_FLOAT_EQ(pHit->m_afPoint[1], 1.0f);
    EXPECT_FLOAT_EQ(pHit->m_afPlane[1], 1.0f);
    EXPECT_FLOAT_EQ(pHit->m_afPlane[3], -1.0f);
    // Towards the centre, across the segment: (-0.25, 0, 0.5) normalised.
    EXPECT_NEAR(pHit->m_afPush[0], -0.4472136f, 1e-5f);
    EXPECT_NEAR(pHit->m_afPush[2], 0.8944272f, 1e-5f);
    EXPECT_EQ(pHit->m_afPush[1], 0.0f);
    // Both ways through: the top face, then the bottom face (2) from inside.
    SCollisionReport Both;
    ASSERT_EQ(CollideSegmentInstance(afStart, afEnd, &m_Crate, &Both, true, false), 2);
    EXPECT_EQ(Both.m_pFirst->m_pNext->m_nFace, 2);
    EXPECT_FLOAT_EQ(Both.m_pFirst->m_pNext->m_fParameter, 0.5f);
    // A segment inside the crate: one hit at its start, face -1.
    const float afIn0[3] = {0.1f, 0.1f, 0.1f}, afIn1[3] = {-0.2f, 0.3f, 0.0f};
    SCollisionReport Inside;
    ASSERT_EQ(CollideSegmentInstance(afIn0, afIn1, &m_Crate, &Inside, true, false), 1);
    EXPECT_EQ(Inside.m_pFirst->m_fParameter, 0.0f);
    EXPECT_EQ(Inside.m_pFirst->m_nFace, -1);
    EXPECT_EQ(Inside.m_pFirst->m_nPart, 0);
    // Beside it: a miss.
    const float afBeside0[3] = {3, 3, 0}, afBeside1[3] = {3, -3, 0};
    SCollisionReport Miss;
    EXPECT_EQ(CollideSegmentInstance(afBeside0, afBeside1, &m_Crate, &Miss, true, false), 0);
    // An instance flagged out of exact queries.
    m_Crate.m_nFlags = e_RenderInstance_NoExactQuery;
    EXPECT_EQ(CollideSegmentInstance(afStart, afEnd, &m_Crate, &Report, true, false), -1);
}

TEST_F(SegmentQueryTest, ExactQueriesOfAMeshWithoutCollidablePartsFindNothing)
{
    const int32_t c = CreateCPUMesh();
    SCPUMeshPartDesc Desc;
    Desc.m_fSphereRadius = 1.0f;
    ASSERT_EQ(AddCPUMeshPart(c, "sphere_phy_ball", Desc), 0);
    SRenderInstance Ball;
    Ball.m_nCPUMesh = c;
    Ball.m_fRadius = 1.0f;
    Ball.m_pPalette = &kIdentity;
    const float afStart[3] = {-5, 0, 0}, afEnd[3] = {5, 0, 0};
    SCollisionReport Report;
    EXPECT_EQ(CollideSegmentInstance(afStart, afEnd, &Ball, &Report, true, false), 0);
    EXPECT_EQ(CollideSegmentInstance(afStart, afEnd, &Ball, &Report, false, false), 2);
}

} // namespace

namespace
{

// A bumpy square grid of p_nSide x p_nSide cells as one collision part whose
// vertices follow palette node 0 (or no node at all); flat with no bumps.
int32_t MakeBumpyGrid(uint32_t p_nSide, bool p_bNode, float p_fBumps = 0.6f)
{
    const int32_t c = CreateCPUMesh();
    const uint32_t nRow = p_nSide + 1, nFaces = 2 * p_nSide * p_nSide;
    SCPUMeshPartDesc Desc;
    Desc.m_nVertexCount = int32_t(nRow * nRow);
    Desc.m_nWeightsPerVertex = p_bNode ? 2 : 0;
    Desc.m_nFaceCount = int32_t(nFaces);
    Desc.m_nIndexCount = int32_t(3 * nFaces);
    if (AddCPUMeshPart(c, "poly_col_ground", Desc) != 0)
        return -1;
    float* pV = GetCPUMeshPartVertices(c, 0);
    for (uint32_t z = 0; z < nRow; ++z)
        for (uint32_t x = 0; x < nRow; ++x)
        {
            float* v = pV + 4 * (z * nRow + x);
            v[0] = float(x);
            v[1] = p_fBumps * std::sin(0.7f * float(x)) * std::cos(0.45f * float(z));
            v[2] = float(z);
            v[3] = 1.0f;
        }
    if (p_bNode)
    {
        uint16_t* pNodes = GetCPUMeshPartNodeList(c, 0);
        float* pWeights = GetCPUMeshPartWeights(c, 0);
        for (uint32_t v = 0; v < nRow * nRow; ++v)
        {
            pNodes[2 * v] = 0;
            pNodes[2 * v + 1] = 1;
            pWeights[2 * v] = 1.0f;
            pWeights[2 * v + 1] = 0.0f;
        }
    }
    uint16_t* pIndices = GetCPUMeshPartIndices(c, 0);
    uint16_t* pStarts = GetCPUMeshPartFaceStarts(c, 0);
    uint8_t* pSizes = GetCPUMeshPartFaceSizes(c, 0);
    float* pPlanes = GetCPUMeshPartPlanes(c, 0);
    uint32_t f = 0;
    // Corners clockwise seen from above (segments coming down meet front
    // faces); the plane holds the face with its normal up.
    auto Face = [&](uint32_t a, uint32_t b, uint32_t d) {
        pStarts[f] = uint16_t(3 * f);
        pSizes[f] = 3;
        pIndices[3 * f] = uint16_t(a);
        pIndices[3 * f + 1] = uint16_t(b);
        pIndices[3 * f + 2] = uint16_t(d);
        const float* A = pV + 4 * a;
        const float* B = pV + 4 * b;
        const float* D = pV + 4 * d;
        const float u[3] = {D[0] - A[0], D[1] - A[1], D[2] - A[2]}, w[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            pPlanes[4 * f + k] = n[k] / l;
        pPlanes[4 * f + 3] = -(pPlanes[4 * f] * A[0] + pPlanes[4 * f + 1] * A[1] + pPlanes[4 * f + 2] * A[2]);
        ++f;
    };
    for (uint32_t z = 0; z < p_nSide; ++z)
        for (uint32_t x = 0; x < p_nSide; ++x)
        {
            const uint32_t a = z * nRow + x, b = a + 1, d = a + nRow, e = d + 1;
            Face(a, b, d);
            Face(b, e, d);
        }
    return c;
}

struct SHitRecord
{
    int32_t m_nPart;
    int32_t m_nFace;
    float m_fParameter;
    bool operator==(const SHitRecord&) const = default;
};

std::vector<SHitRecord> Hits(const float* s0, const float* s1, SRenderInstance& p_rInstance, bool p_bSingle)
{
    SCollisionReport Report;
    std::vector<SHitRecord> aHits;
    const int32_t n = CollideSegmentCPUMesh(s0, s1, &p_rInstance, &Report, p_bSingle);
    aHits.push_back({n, -2, 0.0f});
    for (const SCollisionHit* p = Report.m_pFirst; p != nullptr; p = p->m_pNext)
        aHits.push_back({p->m_nPart, p->m_nFace, p->m_fParameter});
    return aHits;
}

} // namespace

// The face tree only narrows which faces are tested: on random segments
// (each cast one-sided and two-sided) through moved, turned and scaled bumpy
// grids every answer (hit or miss,
// parameter, part and face, in order) is the plain face loop's.
TEST_F(SegmentQueryTest, FaceTreesGiveTheFaceLoopsAnswers)
{
    struct SCase
    {
        uint32_t m_nSide;
        bool m_bNode;
        uint32_t m_nSegments;
    };
    // About 10k faces on a node (the ground the segment benchmark casts
    // at), 10k used as they are, and 21.6k faces (face starts are 16-bit: the
    // most triangles a part holds).
    const SCase aCases[] = {{71, true, 20000}, {71, false, 3000}, {104, true, 5000}};
    for (const SCase& Case : aCases)
    {
        const int32_t c = MakeBumpyGrid(Case.m_nSide, Case.m_bNode);
        ASSERT_GE(c, 0);
        const float fSide = float(Case.m_nSide);
        // Turned a third of the way round y, scaled by 2 and moved.
        const float co = std::cos(0.5f), si = std::sin(0.5f);
        const SMatrix34 aPalette[2] = {{{{2 * co, 0, 2 * si, 30}, {0, 2, 0, -4}, {-2 * si, 0, 2 * co, 12}}}, kIdentity};
        SRenderInstance Instance;
        Instance.m_nCPUMesh = c;
        Instance.m_pPalette = aPalette;
        uint32_t nSeed = 12345u + Case.m_nSide;
        auto Random = [&]() {
            nSeed = nSeed * 1664525u + 1013904223u;
            return float(nSeed >> 8) / float(1u << 24);
        };
        const uint32_t nTreesBefore = GetPartTreeCount();
        uint32_t nHits = 0;
        for (uint32_t i = 0; i < Case.m_nSegments; ++i)
        {
            if (i % 512 == 0)
            {
                // A new engine frame: the caches and hit records go with the frame pool.
                EngineUpdate(true);
                GetFramePool()->NextBuffer();
            }
            // Grid space, then world space through the palette (or not).
            float l0[3] = {Random() * fSide, Random() * 6 - 3, Random() * fSide};
            float l1[3];
            const float fKind = Random();
            if (fKind < 0.4f) // down through the ground
                l1[0] = l0[0] + Random() * 2 - 1, l1[1] = -l0[1] - 1, l1[2] = l0[2] + Random() * 2 - 1;
            else if (fKind < 0.8f) // long and low, across many faces
                l1[0] = Random() * fSide, l1[1] = Random() * 1.2f - 0.6f, l1[2] = Random() * fSide;
            else // short
                l1[0] = l0[0] + Random() - 0.5f, l1[1] = l0[1] + Random() - 0.5f, l1[2] = l0[2] + Random() - 0.5f;
            float s0[3], s1[3];
            for (int r = 0; r < 3; ++r)
            {
                const float* m = Case.m_bNode ? aPalette[0].m_af[r] : kIdentity.m_af[r];
                s0[r] = m[0] * l0[0] + m[1] * l0[1] + m[2] * l0[2] + m[3];
                s1[r] = m[0] * l1[0] + m[1] * l1[1] + m[2] * l1[2] + m[3];
            }
            for (bool bSingle : {false, true})
            {
                SetPartTreesEnabled(false);
                const std::vector<SHitRecord> aPlain = Hits(s0, s1, Instance, bSingle);
                SetPartTreesEnabled(true);
                const std::vector<SHitRecord> aTree = Hits(s0, s1, Instance, bSingle);
                ASSERT_EQ(aTree, aPlain) << "segment " << i << " of the " << Case.m_nSide << " grid";
                nHits += aPlain[0].m_nPart > 0;
            }
        }
        EXPECT_EQ(GetPartTreeCount(), nTreesBefore + 1) << "one tree for the part, built once";
        // Both hits and misses were compared.
        EXPECT_GT(nHits, Case.m_nSegments / 4);
        EXPECT_LT(nHits, 2 * Case.m_nSegments);
    }
}

// Segments that run along the tree's box bounds: straight down through grid
// corners and edges (no x or z movement), flat along grid lines in the
// ground's own plane, and starting or ending exactly on it. Box tests meet
// zero direction components and starts on a bound here; the answers stay the
// face loop's.
TEST_F(SegmentQueryTest, FaceTreesKeepTheFaceLoopsAnswersAlongBoxBounds)
{
    const int32_t c = MakeBumpyGrid(40, false, 0.0f);
    ASSERT_GE(c, 0);
    SRenderInstance Instance;
    Instance.m_nCPUMesh = c;
    Instance.m_pPalette = &kIdentity;
    struct SCase
    {
        float m_afStart[3];
        float m_afEnd[3];
    };
    std::vector<SCase> aCases;
    for (const float x : {0.0f, 1.0f, 7.0f, 7.5f, 20.0f, 39.0f, 40.0f})
        for (const float z : {0.0f, 3.0f, 3.5f, 40.0f})
        {
            aCases.push_back({{x, 2.0f, z}, {x, -2.0f, z}});  // down through a corner or an edge
            aCases.push_back({{x, -2.0f, z}, {x, 2.0f, z}});  // up, from behind
            aCases.push_back({{x, 0.0f, z}, {x, -1.0f, z}});  // from the ground down
            aCases.push_back({{x, 1.0f, z}, {x, 0.0f, z}});   // down onto the ground
            aCases.push_back({{x, 0.0f, z}, {x, 0.0f, z}});   // a point on it
            aCases.push_back({{-1.0f, 0.0f, z}, {41.0f, 0.0f, z}}); // flat along a grid line
            aCases.push_back({{x, 0.0f, -1.0f}, {x, 0.0f, 41.0f}});
            aCases.push_back({{x, 0.5f, z}, {x + 3.0f, -0.5f, z}}); // no z movement
        }
    aCases.push_back({{-0.5f, 1.0f, 0.0f}, {-0.5f, -1.0f, 0.0f}}); // beside the ground
    aCases.push_back({{40.5f, 1.0f, 40.0f}, {40.5f, -1.0f, 40.0f}});
    uint32_t nHits = 0;
    for (const SCase& Case : aCases)
        for (bool bSingle : {false, true})
        {
            SetPartTreesEnabled(false);
            const std::vector<SHitRecord> aPlain = Hits(Case.m_afStart, Case.m_afEnd, Instance, bSingle);
            SetPartTreesEnabled(true);
            const std::vector<SHitRecord> aTree = Hits(Case.m_afStart, Case.m_afEnd, Instance, bSingle);
            EXPECT_EQ(aTree, aPlain) << "from (" << Case.m_afStart[0] << ", " << Case.m_afStart[1] << ", "
                                     << Case.m_afStart[2] << ") to (" << Case.m_afEnd[0] << ", " << Case.m_afEnd[1]
                                     << ", " << Case.m_afEnd[2] << ")";
            nHits += aPlain[0].m_nPart > 0;
        }
    // An end that is not a number: the face loop's answers (parameters
    // that are not numbers either, so faces and counts are compared).
    const float afStart[3] = {7.5f, 1.0f, 3.5f}, afNan[3] = {NAN, -1.0f, 3.5f};
    for (bool bSingle : {false, true})
    {
        SetPartTreesEnabled(false);
        std::vector<SHitRecord> aPlain = Hits(afStart, afNan, Instance, bSingle);
        SetPartTreesEnabled(true);
        std::vector<SHitRecord> aTree = Hits(afStart, afNan, Instance, bSingle);
        for (std::vector<SHitRecord>* pList : {&aPlain, &aTree})
            for (SHitRecord& Hit : *pList)
                Hit.m_fParameter = std::isnan(Hit.m_fParameter) ? -1.0f : Hit.m_fParameter;
        EXPECT_EQ(aTree, aPlain) << (bSingle ? "one-sided" : "two-sided");
    }
    // Segments along an edge or through a corner touch no face's inside:
    // only some cases hit.
    EXPECT_GT(nHits, 10u);
    EXPECT_LT(nHits, 2 * aCases.size());
}

// Parts blended over two nodes keep the face loop.
TEST_F(SegmentQueryTest, BlendedPartsHaveNoFaceTree)
{
    const int32_t c = MakeBumpyGrid(8, true);
    ASSERT_GE(c, 0);
    GetCPUMeshPartWeights(c, 0)[1] = 0.5f;
    GetCPUMeshPartWeights(c, 0)[0] = 0.5f;
    SRenderInstance Instance;
    Instance.m_nCPUMesh = c;
    Instance.m_pPalette = &kIdentity;
    const uint32_t nTrees = GetPartTreeCount();
    const float s0[3] = {3.3f, 5, 3.6f}, s1[3] = {3.3f, -5, 3.6f};
    const SMatrix34 aPalette[2] = {kIdentity, kIdentity};
    Instance.m_pPalette = aPalette;
    EXPECT_EQ(Hits(s0, s1, Instance, true).size(), 2u);
    EXPECT_EQ(GetPartTreeCount(), nTrees);
}

// Faces that share their box centre (the same quad laid many times over, and
// a strip where whole columns share one): the tree keeps such faces together
// where it can and still splits them when it must, with the face loop's
// answers (equal parameters in face order).
TEST_F(SegmentQueryTest, FaceTreesKeepTheFaceLoopsAnswersOverFacesWithOneCentre)
{
    struct SCase
    {
        const char* m_szName;
        uint32_t m_nCopies; // quads laid on the same place
        uint32_t m_nColumns;
    };
    for (const SCase& Case : {SCase{"one quad 40 times", 40, 1}, SCase{"a strip of 3 columns, 12 quads each", 12, 3}})
    {
        const int32_t c = CreateCPUMesh();
        const uint32_t nQuads = Case.m_nCopies * Case.m_nColumns, nFaces = 2 * nQuads;
        SCPUMeshPartDesc Desc;
        Desc.m_nVertexCount = int32_t(4 * nQuads);
        Desc.m_nFaceCount = int32_t(nFaces);
        Desc.m_nIndexCount = int32_t(3 * nFaces);
        ASSERT_EQ(AddCPUMeshPart(c, "poly_col_stack", Desc), 0);
        float* pV = GetCPUMeshPartVertices(c, 0);
        uint16_t* pIndices = GetCPUMeshPartIndices(c, 0);
        for (uint32_t q = 0; q < nQuads; ++q)
        {
            // Column q % columns, one unit wide; corners clockwise from above.
            const float x = float(q % Case.m_nColumns);
            const float afCorners[4][2] = {{x, 0}, {x + 1, 0}, {x, 1}, {x + 1, 1}};
            for (uint32_t k = 0; k < 4; ++k)
            {
                float* v = pV + 4 * (4 * q + k);
                v[0] = afCorners[k][0], v[1] = 0.0f, v[2] = afCorners[k][1], v[3] = 1.0f;
            }
            const uint16_t a = uint16_t(4 * q);
            const uint16_t anFaces[6] = {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 3),
                                         uint16_t(a + 2)};
            std::memcpy(pIndices + 6 * q, anFaces, sizeof(anFaces));
        }
        for (uint32_t f = 0; f < nFaces; ++f)
        {
            GetCPUMeshPartFaceStarts(c, 0)[f] = uint16_t(3 * f);
            GetCPUMeshPartFaceSizes(c, 0)[f] = 3;
            const float afPlane[4] = {0, 1, 0, 0};
            std::memcpy(GetCPUMeshPartPlanes(c, 0) + 4 * f, afPlane, sizeof(afPlane));
        }
        ASSERT_TRUE(ValidateCPUMeshPart(c, 0, 1));
        SRenderInstance Instance;
        Instance.m_nCPUMesh = c;
        Instance.m_pPalette = &kIdentity;
        uint32_t nHits = 0;
        for (const float x : {0.3f, 0.5f, 1.0f, 1.7f, 2.2f, 3.5f})
            for (const float z : {0.25f, 0.5f, 0.9f})
                for (bool bSingle : {false, true})
                {
                    const float s0[3] = {x, 1.0f, z}, s1[3] = {x + 0.1f, -1.0f, z};
                    SetPartTreesEnabled(false);
                    const std::vector<SHitRecord> aPlain = Hits(s0, s1, Instance, bSingle);
                    SetPartTreesEnabled(true);
                    EXPECT_EQ(Hits(s0, s1, Instance, bSingle), aPlain)
                        << Case.m_szName << ", down at (" << x << ", " << z << ")";
                    nHits += uint32_t(aPlain[0].m_nPart);
                }
        // The quads laid on one place are hit all together.
        EXPECT_GE(nHits, 4 * Case.m_nCopies) << Case.m_szName;
    }
}
