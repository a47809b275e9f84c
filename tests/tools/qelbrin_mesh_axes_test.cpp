// qelbrin-mesh's axes, units and winding: an upright glTF figure placed the
// way the game places a model stands upright, a hundred units per metre, and
// looks the way a walking character walks; every collision part of the built samples is hit on
// the face nearest a segment's start.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/segment_query.h"
#include "game/npc/path_walker_npc.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Checks the geometry the tool writes by loading it through the engine and measuring it in the
// world. TriangleScene builds a small self-contained glTF text, RunTool converts it, and Place
// moves model points by an instance's rotation and position so that distances and directions can
// be compared. The last test skips the conversion and takes the meshes of the build, firing
// segments at their collision parts. Tests that load through an instance manager create the
// Collada file manager first and destroy it after the instance manager has gone out of scope.
const std::string kTool = std::string(QELBRIN_DATA_DIR) + "/../qelbrin-mesh";

// Returns -1 when the pipe can't be opened and the child's wait status otherwise, so zero alone
// means success. The output, with stderr merged in, is handed over only if the caller passes a
// string; on a failed open that string is left untouched.
int RunTool(const std::string& p_sArguments, std::string* p_pOutput = nullptr)
{
    const std::string sCommand = "ASAN_OPTIONS=detect_leaks=0 " + kTool + " " + p_sArguments + " 2>&1";
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (pPipe == nullptr)
        return -1;
    char aBuffer[4096];
    size_t n;
    std::string sOutput;
    while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
        sOutput.append(aBuffer, n);
    if (p_pOutput != nullptr)
        *p_pOutput = sOutput;
    return pclose(pPipe);
}

// Packs three bytes into 24 bits and cuts them into four 6-bit digits. A short last group is
// filled with zero bits and its unused digits become '='. The 44 bytes of TriangleScene give 14
// full groups and two bytes over, so 60 characters with one '=' at the end.
std::string Base64(const std::vector<uint8_t>& p_ab)
{
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < p_ab.size(); i += 3)
    {
        // The index tests keep a short last group from reading past the end. A lone byte 0x4D
        // gives n = 0x4D0000, digits 19 and 16, and so "TQ==".
        const uint32_t n = uint32_t(p_ab[i]) << 16 | (i + 1 < p_ab.size() ? uint32_t(p_ab[i + 1]) << 8 : 0u) |
                           (i + 2 < p_ab.size() ? uint32_t(p_ab[i + 2]) : 0u);
        s += kDigits[(n >> 18) & 63];
        s += kDigits[(n >> 12) & 63];
        s += i + 1 < p_ab.size() ? kDigits[(n >> 6) & 63] : '=';
        s += i + 2 < p_ab.size() ? kDigits[n & 63] : '=';
    }
    return s;
}

// A glTF scene: a root node holding one triangle (a collision part when the
// name says so) and children at the given translations (metres, y up).
std::string TriangleScene(const std::string& p_sMeshNode, const float (&p_afCorners)[3][3],
                          const std::vector<std::pair<std::string, std::array<float, 3>>>& p_aChildren)
{
    // The buffer holds three corners of three floats (36 bytes), then three 16-bit indices (6
    // bytes), then two bytes of padding. The byte offsets and lengths in the bufferViews text
    // below are fixed numbers, so a change to this layout must be made there too.
    std::vector<uint8_t> ab;
    for (const auto& c : p_afCorners)
        for (float f : c)
        {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            ab.insert(ab.end(), b, b + 4);
        }
    // Indices are written low byte first, as glTF stores its 16-bit numbers; the high byte is zero
    // because no index exceeds 2.
    for (uint16_t i : {0, 1, 2})
        ab.insert(ab.end(), {uint8_t(i), uint8_t(0)});
    // Rounds the buffer up to 44 bytes, a multiple of four. The index view still covers 6 bytes,
    // so the padding is not read as an index.
    ab.insert(ab.end(), {0, 0});
    // glTF requires the bounds of a POSITION accessor, so they are worked out from the corners per
    // axis.
    float afMin[3], afMax[3];
    for (int k = 0; k < 3; ++k)
    {
        afMin[k] = std::min({p_afCorners[0][k], p_afCorners[1][k], p_afCorners[2][k]});
        afMax[k] = std::max({p_afCorners[0][k], p_afCorners[1][k], p_afCorners[2][k]});
    }
    std::string sNodes = "{\"name\":\"" + p_sMeshNode + "\",\"mesh\":0";
    std::string sChildren;
    std::string sChildNodes;
    for (size_t i = 0; i < p_aChildren.size(); ++i)
    {
        // The root takes node index 0, so child i is node i + 1: two children give the list "1,2".
        // The child nodes must be appended in the same order for these numbers to hold.
        sChildren += (i ? "," : "") + std::to_string(i + 1);
        const auto& t = p_aChildren[i].second;
        sChildNodes += ",{\"name\":\"" + p_aChildren[i].first + "\",\"translation\":[" +
                       std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) + "]}";
    }
    // The key is left out for a node without children, because glTF does not allow an empty
    // children array.
    if (!sChildren.empty())
        sNodes += ",\"children\":[" + sChildren + "]";
    sNodes += "}" + sChildNodes;
    char szBounds[256];
    std::snprintf(szBounds, sizeof(szBounds), "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]", afMin[0], afMin[1],
                  afMin[2], afMax[0], afMax[1], afMax[2]);
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + sNodes +
           "],\"meshes\":[{\"name\":\"body\",\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]"
           "}],"
           "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"," +
           szBounds +
           "},{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
           "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
           "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}],"
           "\"buffers\":[{\"byteLength\":" +
           std::to_string(ab.size()) + ",\"uri\":\"data:application/octet-stream;base64," + Base64(ab) +
           "\"}]}\n";
}

// A model-space point placed by an instance's rotation rows and position.
SVector3 Place(const CSarvelInstanceGame& p_rInstance, const float* p_af)
{
    // Starts at the position and adds each coordinate times its rotation row, so row i is the
    // world direction of the model's axis i. Reading the matrix by columns instead would apply the
    // inverse rotation.
    SVector3 v = p_rInstance.m_vPosition;
    for (int i = 0; i < 3; ++i)
    {
        v.x += p_af[i] * p_rInstance.m_aafRotation[i][0];
        v.y += p_af[i] * p_rInstance.m_aafRotation[i][1];
        v.z += p_af[i] * p_rInstance.m_aafRotation[i][2];
    }
    return v;
}

class QelbrinMeshAxesTest : public ::testing::Test
{
  protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies can count
    // on the tool and the data folder being there.
    void SetUp() override
    {
        if (access(kTool.c_str(), X_OK) != 0)
            GTEST_SKIP() << "qelbrin-mesh was not built (no Assimp)";
        ASSERT_TRUE(m_Scope.IsReady());
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "default";
        for (const char* szName :
             {"Default.mat", "crate.mat", "floor.mat", "door.mat", "lever.mat", "figure.mat"})
            ASSERT_TRUE(
                MaterialTest::WriteTextFile(m_Scope.Data(szName), MaterialTest::MaterialXmlText(Xml)));
    }
    // googletest builds a new fixture for each test, so the scope is not shared between tests.
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(QelbrinMeshAxesTest, UprightFigureStandsAndLooksTheWayItWalks)
{
    // A figure 1.7 m tall facing +z (glTF's front): feet at the origin, the
    // head above them, the nose in front of the head.
    const float afBody[3][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 1.7f, 0.0f}, {0.0f, 1.6f, 0.15f}};
    // The corners become vertices 0 (feet), 1 (head) and 2 (nose). The two child nodes repeat the
    // head and nose positions, so that vertices and nodes can be checked against the same figure.
    ASSERT_TRUE(MaterialTest::WriteTextFile(
        m_Scope.Data("upright.gltf"),
        TriangleScene("col_body", afBody, {{"head", {0.0f, 1.7f, 0.0f}}, {"nose", {0.0f, 1.6f, 0.15f}}})));
    std::string sOutput;
    ASSERT_EQ(RunTool(m_Scope.Data("upright.gltf") + " " + m_Scope.Data("upright.msh"), &sOutput), 0)
        << sOutput;

    CreateColladaFileManager();
    {
        CSarvelInstanceGameManager Manager;
        CSarvelInstanceGame* p = Manager.LoadMesh("upright.msh", -1, -1, nullptr);
        ASSERT_NE(p, nullptr);
        const int32_t m = p->GetModel();
        ASSERT_GE(m, 0) << m_Scope.ReadDebugLog();
        // A position away from the origin on all three axes, so the checks below cover the
        // placement as well as the shape.
        p->m_vPosition = {300.0f, 20.0f, -40.0f};
        // A model of collision parts alone still has its bounds.
        EXPECT_NEAR(GetPolygonalRadius(m), 0.5f * std::sqrt(170.0f * 170.0f + 15.0f * 15.0f), 0.5f);

        const int32_t c = GetPolygonalCPUMesh(m);
        ASSERT_EQ(GetCPUMeshPartCount(c), 1);
        const float* pVertices = GetCPUMeshPartVertices(c, 0);
        // Vertices lie four floats apart, so + 4 is the second corner and + 8 the third.
        const SVector3 vFeet = Place(*p, pVertices), vHead = Place(*p, pVertices + 4);
        // Upright, in engine units.
        EXPECT_NEAR(vFeet.y, 20.0f, 1e-3f);
        // 1.7 m at a hundred units per metre.
        EXPECT_NEAR(vHead.y - vFeet.y, 170.0f, 1e-3f);
        EXPECT_NEAR(vHead.x, vFeet.x, 1e-3f);
        EXPECT_NEAR(vHead.z, vFeet.z, 1e-3f);
        // Placed as the game places a new model (yaw 0), it faces the
        // engine's forward +z: the nose is 15 units in front of the head,
        // as the level tool's scenery at yaw 0 is turned.
        const SVector3 vNose = Place(*p, pVertices + 8);
        // The source nose is 0.15 m forward of the head, hence 15 units. It is also 0.1 m lower,
        // which is why z and x are compared and y is not.
        EXPECT_NEAR(vNose.z - vHead.z, 15.0f, 1e-3f);
        EXPECT_NEAR(vNose.x - vHead.x, 0.0f, 1e-3f);
        // A quarter turn about x, which stands the mesh file's z axis up along the world's y.
        const float afScenery[4] = {std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f)};
        float aafScenery[3][3];
        QuaternionRotationRows(afScenery, aafScenery);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p->m_aafRotation[r][k], aafScenery[r][k], 1e-5f) << r << k;
        // Turned the way a walking character turns its model, the figure
        // stands upright and looks the way it walks.
        for (const SVector3& vWalk : {SVector3{0.0f, 0.0f, 1.0f}, SVector3{1.0f, 0.0f, 0.0f},
                                      SVector3{-0.6f, 0.0f, -0.8f}})
        {
            // The walk directions have length 1 (0.36 + 0.64 = 1 for the slanted one), so the dot
            // product further down is a plain distance in units.
            SCOPED_TRACE(testing::Message() << "walking along " << vWalk.x << ", " << vWalk.z);
            CPathWalkerNpc Walker;
            Walker.SetMoveDirection(vWalk);
            // The direction has to be set before this call, and the rotation is copied out of the
            // walker after it.
            Walker.UpdateOrientationFromMover();
            CSarvelInstanceGame Turned;
            Turned.m_vPosition = p->m_vPosition;
            std::memcpy(Turned.m_aafRotation, Walker.m_aafRotation, sizeof(Turned.m_aafRotation));
            const SVector3 vTurnedFeet = Place(Turned, pVertices), vTurnedHead = Place(Turned, pVertices + 4),
                           vTurnedNose = Place(Turned, pVertices + 8);
            EXPECT_NEAR(vTurnedHead.y - vTurnedFeet.y, 170.0f, 1e-3f);
            const SVector3 d = {vTurnedNose.x - vTurnedHead.x, vTurnedNose.y - vTurnedHead.y,
                                vTurnedNose.z - vTurnedHead.z};
            // The part of the head-to-nose vector that lies along the walk. A figure looking
            // backwards would give -15 here.
            EXPECT_NEAR(d.x * vWalk.x + d.z * vWalk.z, 15.0f, 1e-2f);
            // The part across the walk, as a flat cross product. Walking along +x, the vector is
            // (15, -10, 0): 15 along and 15 * 0 - 0 * 1 = 0 across.
            EXPECT_NEAR(d.x * vWalk.z - d.z * vWalk.x, 0.0f, 1e-2f);
        }

        // The nodes are placed in the same frame.
        const int32_t h = GetPolygonalHierarchy(m);
        // In the source the head hangs directly on a root with no transform of its own, so its
        // local translation can be placed like a model point.
        const int32_t nHead = FindHierarchyNode(h, FindName("head"));
        ASSERT_GE(nHead, 0);
        const SVector3 vHeadNode = Place(*p, GetPolygonalLocalPoses(m)[nHead].m_afTranslation);
        EXPECT_NEAR(vHeadNode.y - p->m_vPosition.y, 170.0f, 1e-3f);
    }
    DestroyColladaFileManager();
}

// Both names are 135 bytes long ("col_", 130 letters and a final A or B) and differ in the last
// byte alone. Cut to 127 bytes they would be the same name, so the tool has to refuse them, and it
// must leave no mesh file behind.
TEST_F(QelbrinMeshAxesTest, OverlongNamesAreRefused)
{
    const float afTriangle[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::string sLong(130, 'a');
    ASSERT_TRUE(MaterialTest::WriteTextFile(
        m_Scope.Data("long.gltf"),
        TriangleScene("col_" + sLong + "A", afTriangle, {{"col_" + sLong + "B", {0, 0, 0}}})));
    std::string sOutput;
    EXPECT_NE(RunTool(m_Scope.Data("long.gltf") + " " + m_Scope.Data("long.msh"), &sOutput), 0);
    EXPECT_NE(sOutput.find("longer than 127 bytes"), std::string::npos) << sOutput;
    EXPECT_FALSE(std::filesystem::exists(m_Scope.Data("long.msh")));
}

// Every collision part of every built sample, placed as the game places a
// model: a downward probe over its middle and a segment coming from +x at
// its middle hit the face nearest the start first, with that face's plane
// facing the start, as render instances ask (one-sided queries).
TEST_F(QelbrinMeshAxesTest, ShippedCollisionPartsAreHitOnTheirNearFace)
{
    const std::filesystem::path Built = std::filesystem::path(QELBRIN_DATA_DIR) / "Meshes";
    // Fails clearly when the samples are not built; iterating over a missing folder would throw
    // instead.
    ASSERT_TRUE(std::filesystem::exists(Built / "floor.msh"));
    CreateColladaFileManager();
    // Counts the queries that got through their checks. Meshes and parts without collision are
    // skipped in the loop, so without this count a run that tested nothing would pass.
    int32_t nTested = 0;
    {
        CSarvelInstanceGameManager Manager;
        for (const auto& Entry : std::filesystem::directory_iterator(Built))
        {
            if (Entry.path().extension() != ".msh")
                continue;
            const std::string sName = Entry.path().filename().string();
            SCOPED_TRACE(sName);
            // The mesh is loaded by its bare name, so it has to be in the scope's data folder
            // first.
            std::filesystem::copy_file(Entry.path(), m_Scope.Data(sName));
            CSarvelInstanceGame* p = Manager.LoadMesh(sName.c_str(), -1, -1, nullptr);
            ASSERT_NE(p, nullptr);
            const int32_t m = p->GetModel();
            ASSERT_GE(m, 0) << m_Scope.ReadDebugLog();
            const int32_t c = GetPolygonalCPUMesh(m);
            if (GetCPUMesh(c) == nullptr || !(GetCPUMeshFlags(c) & e_CPUPart_Collidable))
                continue;
            // Bind pose: every node's palette entry is the placement.
            SMatrix34 Placement;
            // Transposed on purpose: Place multiplies a point into rotation rows, while this
            // matrix keeps its translation in column 3 and so takes the model axes as columns.
            for (int r = 0; r < 3; ++r)
            {
                for (int k = 0; k < 3; ++k)
                    Placement.m_af[r][k] = p->m_aafRotation[k][r];
                Placement.m_af[r][3] = 0.0f;
            }
            // One entry per possible node, so whatever node a part hangs on finds the placement.
            // The instance below keeps a bare pointer into this vector, which must outlive the
            // queries.
            std::vector<SMatrix34> aPalette(size_t(kMeshMaxNodes), Placement);
            SRenderInstance Instance;
            Instance.m_nCPUMesh = c;
            Instance.m_pPalette = aPalette.data();
            float afCentre[3];
            GetPolygonalCenter(m, afCentre);
            // The instance's bounding sphere is given in world space, so the model's centre has to
            // be placed first.
            const SVector3 vCentre = Place(*p, afCentre);
            Instance.m_afCentre[0] = vCentre.x;
            Instance.m_afCentre[1] = vCentre.y;
            Instance.m_afCentre[2] = vCentre.z;
            Instance.m_fRadius = GetPolygonalRadius(m);
            ASSERT_GT(Instance.m_fRadius, 0.0f);
            for (int32_t nPart = 0; nPart < GetCPUMeshPartCount(c); ++nPart)
            {
                if (!(GetCPUMeshPartFlags(c, nPart) & e_CPUPart_Collidable))
                    continue;
                SCOPED_TRACE(GetCPUMeshPartName(c, nPart));
                const float* pVertices = GetCPUMeshPartVertices(c, nPart);
                // The box starts inside out, so the first vertex sets both ends.
                SVector3 vLow = {1e30f, 1e30f, 1e30f}, vHigh = {-1e30f, -1e30f, -1e30f};
                for (int32_t v = 0; v < GetCPUMeshPartVertexCount(c, nPart); ++v)
                {
                    const SVector3 w = Place(*p, pVertices + 4 * v);
                    vLow = {std::min(vLow.x, w.x), std::min(vLow.y, w.y), std::min(vLow.z, w.z)};
                    vHigh = {std::max(vHigh.x, w.x), std::max(vHigh.y, w.y), std::max(vHigh.z, w.z)};
                }
                const SVector3 vMiddle = {(vLow.x + vHigh.x) * 0.5f, (vLow.y + vHigh.y) * 0.5f,
                                          (vLow.z + vHigh.z) * 0.5f};
                // One segment to fire: the axis it runs along, and the coordinate on that axis of
                // the box face it should meet first.
                struct SCase
                {
                    float m_afStart[3], m_afEnd[3];
                    int m_nAxis;
                    float m_fNear;
                };
                // The 0.1 and 0.2 move the segment off the exact middle, where it could meet the
                // diagonal edge shared by the two triangles of a square face. It starts 50 units
                // above the part and ends 50 below it.
                std::vector<SCase> aCases = {{{vMiddle.x + 0.1f, vHigh.y + 50.0f, vMiddle.z + 0.2f},
                                              {vMiddle.x + 0.1f, vLow.y - 50.0f, vMiddle.z + 0.2f},
                                              1,
                                              vHigh.y}};
                // A part that is flat in x or y (one unit or less) gets no sideways segment, since
                // it has no side face worth hitting.
                if (vHigh.x - vLow.x > 1.0f && vHigh.y - vLow.y > 1.0f)
                    aCases.push_back({{vHigh.x + 50.0f, vMiddle.y + 0.1f, vMiddle.z + 0.2f},
                                      {vLow.x - 50.0f, vMiddle.y + 0.1f, vMiddle.z + 0.2f},
                                      0,
                                      vHigh.x});
                for (const SCase& Case : aCases)
                {
                    SCOPED_TRACE(Case.m_nAxis);
                    SCollisionReport Report;
                    ASSERT_GE(
                        CollideSegmentInstance(Case.m_afStart, Case.m_afEnd, &Instance, &Report, true, true),
                        1);
                    // The report can hold hits on other parts of the same model, so the list is
                    // walked to the first hit on this one. That hit must already be the near face:
                    // a far face listed earlier would fail the point check.
                    const SCollisionHit* pHit = Report.m_pFirst;
                    while (pHit != nullptr && pHit->m_nPart != nPart)
                        pHit = pHit->m_pNext;
                    ASSERT_NE(pHit, nullptr);
                    EXPECT_NEAR(pHit->m_afPoint[Case.m_nAxis], Case.m_fNear, 1e-2f);
                    // Both segments start on the positive side of their axis, so a plane facing
                    // the start has a positive component there. Reversed winding would turn the
                    // sign.
                    EXPECT_GT(pHit->m_afPlane[Case.m_nAxis], 0.5f);
                    ++nTested;
                }
            }
        }
    }
    DestroyColladaFileManager();
    EXPECT_GE(nTested, 3); // the crate (two queries) and the floor at least
}

} // namespace
