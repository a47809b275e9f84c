// Segment queries: the bounding sphere, the report list, and the polygons of
// a loaded mesh's collision part.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "render/engine/cpu_mesh.h"
#include "render/engine/mesh_file.h"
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
