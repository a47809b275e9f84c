// The mesh file reader against files written by the test writer: a round
// trip of the sample crate, the walk's error codes and a table of damaged files.

#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_log.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mesh_ragdoll.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/gpu/gpu_resources.h"
#include "support/material_xml_writer.h"
#include "support/mesh_file_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using MeshTest::CMeshFileWriter;

namespace
{

constexpr float kOrigin[3] = {0, 0, 0};
// Collects the text that the debug output hook keeps. The hook's lambda captures nothing, so it
// needs storage outside the test body, and the test using it clears the string before it installs
// the hook.
std::string s_sMissReports;

// googletest builds a new fixture for each test, so each one gets its own scope. Tests that expect
// the first loaded mesh to take handle 0 rely on that fresh start.
class MeshFileTest : public ::testing::Test
{
  protected:
    // Default.mat is the fallback for material names that have no file, and crate.mat serves the
    // sample crate. A failed ASSERT here makes googletest skip the test body, so no test runs with
    // these files half written.
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "default";
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Default.mat"), MaterialTest::MaterialXmlText(Xml)));
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("crate.mat"), MaterialTest::MaterialXmlText(Xml)));
    }
    // Saves the bytes as a mesh file and loads it, keeping what went to stderr.
    int32_t Load(const std::vector<uint8_t>& p_aBytes, const char* p_szName = "test.msh")
    {
        FILE* pFile = std::fopen(m_Scope.Data(p_szName).c_str(), "wb");
        EXPECT_NE(pFile, nullptr);
        std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), pFile);
        std::fclose(pFile);
        // The capture starts after the file is on disk and ends before the return, so m_sStderr
        // holds what this one load printed. The loader gets the bare name, while the writing above
        // uses the full path that the scope makes from it. Repeated calls with the default name
        // overwrite the same file.
        testing::internal::CaptureStderr();
        const int32_t nHandle = LoadMeshFile(p_szName);
        m_sStderr = testing::internal::GetCapturedStderr();
        return nHandle;
    }

    ResourceTest::CResourceScope m_Scope;
    // Replaced by each call of Load, so a check on the message has to come before the next load.
    std::string m_sStderr;
};

TEST_F(MeshFileTest, CrateRoundTripGivesItsPartsNodesAndCollisionPart)
{
    const int32_t m = Load(MeshTest::BuildCrateMesh(), "crate.msh");
    ASSERT_EQ(m, 0) << m_sStderr << m_Scope.ReadDebugLog();
    EXPECT_EQ(GetMeshCounter(), 1);
    EXPECT_EQ(GetPolygonalPartCount(m), 1);
    // 1.7320508 is the square root of 3, the distance from the centre to a corner such as (1, 1,
    // 1) of a cube whose sides lie at -1 and 1.
    EXPECT_NEAR(GetPolygonalRadius(m), 1.7320508f, 1e-5f);
    // A part can be drawn in two batches. The crate fills the second one: six faces of two
    // triangles make 12, and four vertices for each face make 24, since the faces share none. The
    // first batch has no triangles.
    SPolygonalBatch B1{}, B2{};
    ASSERT_TRUE(GetPolygonalPartBatches(m, 0, 0, &B1, &B2));
    EXPECT_EQ(B1.m_nTriangleCount, 0u);
    EXPECT_EQ(B2.m_nTriangleCount, 12u);
    EXPECT_EQ(B2.m_nVertexCount, 24u);
    EXPECT_EQ(GetPolygonalVertexStride(m, 0), 32u);
    // The stream call returns the buffer and fills in where the element starts within the 32-byte
    // vertex, here at 16 and 28. For an element that the file does not declare, such as 1, it
    // returns null.
    SPolygonalStream Stream;
    ASSERT_NE(GetPolygonalStream(m, 0, 0, 7, &Stream), nullptr);
    EXPECT_EQ(Stream.m_nOffset, 16);
    ASSERT_NE(GetPolygonalStream(m, 0, 0, 9, &Stream), nullptr);
    EXPECT_EQ(Stream.m_nOffset, 28);
    EXPECT_EQ(GetPolygonalStream(m, 0, 0, 1, &Stream), nullptr);
    EXPECT_STREQ(GetMaterial(GetPolygonalPartMaterial(m, 0))->m_szName, "crate");

    const int32_t h = GetPolygonalHierarchy(m);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetHierarchyNodeCount(h), 1);
    EXPECT_STREQ(GetNameString(GetHierarchyNodeNameId(h, 0)), "root");
    ASSERT_NE(GetPolygonalLocalPoses(m), nullptr);
    EXPECT_FLOAT_EQ(GetPolygonalLocalPoses(m)[0].m_Rotation.w, 1.0f);

    const int32_t c = GetPolygonalCPUMesh(m);
    ASSERT_GE(c, 0);
    ASSERT_EQ(GetCPUMeshPartCount(c), 1);
    // The collision part shares its corners between faces, so it has 8 vertices where the drawn
    // part has 24. Its faces stay whole quads, which is why the last of the six sizes is 4 and not
    // a triangle's 3.
    EXPECT_STREQ(GetCPUMeshPartName(c, 0), "poly_col_crate");
    EXPECT_EQ(GetCPUMeshPartFlags(c, 0), 0x7u);
    EXPECT_EQ(GetCPUMeshPartFaceCount(c, 0), 6);
    EXPECT_EQ(GetCPUMeshPartVertexCount(c, 0), 8);
    EXPECT_EQ(GetCPUMeshPartFaceSizes(c, 0)[5], 4);

    // The vertex buffer holds the file's vertices: the first one's texture coordinates.
    const auto& aVertices = GetPolygonalStream(m, 0, 0, 0, &Stream)->GetData();
    // This has to be an ASSERT: the copy below reads bytes 16 to 23 and must not run on a buffer
    // that is too small. The size is 24 file vertices and one spare, 25 * 32 = 800 bytes.
    ASSERT_GE(aVertices.size(), 32u * 25);
    float afUV[2];
    std::memcpy(afUV, aVertices.data() + 16, 8);
    EXPECT_EQ(afUV[0], 0.0f);
    EXPECT_EQ(afUV[1], 0.0f);
    // The loader writes the file's vertices only; the spare vertex after them holds zeros.
    ASSERT_EQ(aVertices.size(), 32u * 25);
    // Checks bytes 768 to 799, the spare vertex alone.
    for (size_t k = 32u * 24; k < aVertices.size(); ++k)
        EXPECT_EQ(aVertices[k], 0u) << "byte " << k;
}

TEST_F(MeshFileTest, HeaderOnlyFilesTakeTheNextHandles)
{
    CMeshFileWriter W;
    // The header announces no packets, so a file of just a header and an end chunk is complete and
    // loads with no parts.
    W.Header(0, kOrigin, 1.0f);
    W.End();
    EXPECT_EQ(Load(W.Bytes()), 0);
    // The second load has the same file name and still gets a handle of its own, so meshes are not
    // shared by name.
    EXPECT_EQ(Load(W.Bytes()), 1);
    EXPECT_EQ(GetPolygonalPartCount(1), 0);
    // A mesh without collision parts answers -1 here, not an empty CPU mesh.
    EXPECT_EQ(GetPolygonalCPUMesh(1), -1);
    // Resetting the counter makes the next load start again at handle 0, though that handle was
    // filled before.
    ResetMeshCounter();
    EXPECT_EQ(Load(W.Bytes()), 0);
    // A missing file: -1 and no message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadMeshFile("missing.msh"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MeshFileTest, BonesWithoutNodesHangOnOneUnnamedNode)
{
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f);
    W.Chunk(MakeMeshTag('X', 'Y', 'Z', '9'), {1, 2, 3}); // skipped
    // No node chunk follows, so the loader makes a hierarchy of one node named "Unnamed". The
    // second bone matches it by name. The first matches nothing, which is logged but does not fail
    // the load.
    W.Bones({"hand", "Unnamed"});
    W.BoneBinds({MeshTest::SMatrix(), MeshTest::SMatrix()});
    W.End();
    const int32_t m = Load(W.Bytes());
    ASSERT_EQ(m, 0) << m_sStderr;
    const int32_t h = GetPolygonalHierarchy(m);
    EXPECT_EQ(GetHierarchyNodeCount(h), 1);
    EXPECT_STREQ(GetNameString(GetHierarchyNodeNameId(h, 0)), "Unnamed");
    EXPECT_NE(m_Scope.ReadDebugLog().find("Node not found in hierarchy : hand\n"), std::string::npos);
}

TEST_F(MeshFileTest, AMissingMaterialFileTakesDefault)
{
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f);
    W.Materials({"nosuchmaterial"});
    W.End();
    ASSERT_EQ(Load(W.Bytes()), 0) << m_sStderr;
    // The newest material sits at the end of the table. It keeps the name the mesh asked for,
    // while its type handler comes from Default.mat, so a missing material file does not fail the
    // mesh.
    const int32_t nMaterial = GetMaterialCount() - 1;
    EXPECT_STREQ(GetMaterial(nMaterial)->m_szName, "nosuchmaterial");
    EXPECT_NE(GetMaterialTypeHandler(nMaterial), nullptr);
}

// Each damaged file is refused with its code and both failure lines, and
// loads nothing into the handle that the next file then gets.
TEST_F(MeshFileTest, DamagedFilesAreRefusedWithTheirCodes)
{
    const std::vector<uint8_t> aCrate = MeshTest::BuildCrateMesh();
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        int32_t m_nCode;
    };
    // Each block below builds a file with one thing wrong and notes the code it must give. The
    // loop at the end loads them one after another.
    std::vector<SCase> aCases;
    {
        std::vector<uint8_t> a(aCrate.begin(), aCrate.begin() + long(aCrate.size() / 2));
        aCases.push_back({"truncated in a chunk", a, 7});
        std::vector<uint8_t> b(aCrate.begin(), aCrate.end() - 8); // no FEND
        aCases.push_back({"no end chunk", b, 7});
    }
    {
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        // Writes a chunk head that announces 1000 bytes, and far fewer follow. The reader has to
        // compare the announced size with what is left before it steps over or reads the chunk.
        W.RawHead(MakeMeshTag('C', 'P', 'U', '1'), 1000);
        W.Chunk(0, std::vector<uint8_t>(20, 0));
        aCases.push_back({"chunk past the end", W.Bytes(), 7});
    }
    {
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        // Two nodes allow the parents 0 and 1, with -1 for a root. The 2 is the first index past
        // them.
        W.Nodes({"root", "arm"}, {-1, 2});
        W.End();
        aCases.push_back({"parent index out of range", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.Nodes({"root", "arm"}, {-1});
        W.End();
        aCases.push_back({"parent list shorter than the nodes", W.Bytes(), 10});
    }
    // Builds a valid cube part afresh for each case, so that the one change a case makes is the
    // one fault in its file. Bits 0, 1 and 2 of a corner's number choose the sign of x, y and z:
    // corner 5 is binary 101, so it lies at (1, -1, 1). Neighbouring corners in a face list differ
    // in one bit, which keeps each quad's outline from crossing itself.
    auto CratePart = [] {
        std::vector<std::array<float, 3>> aCorners;
        for (int i = 0; i < 8; ++i)
            aCorners.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
        return MeshTest::ConvexQuadPart("poly_col_box", aCorners,
                                        {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}});
    };
    {
        MeshTest::SCPUPart P = CratePart();
        P.m_aIndices[5] = 8; // past the 8 corners
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({"face index past the vertex count", W.Bytes(), 10});
    }
    {
        MeshTest::SCPUPart P = CratePart();
        // The six sizes of a good part add up to its 24 indices. With 9 in place of the first 4
        // they add up to 29, so walking the faces would read past the list.
        P.m_aFaceSizes[0] = 9; // runs past the index list
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({"face past the index list", W.Bytes(), 10});
    }
    {
        MeshTest::SCPUPart P = CratePart();
        P.m_sName = std::string(128, 'n');
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({"part name longer than its field", W.Bytes(), 10});
    }
    {
        MeshTest::SCPUPart P = CratePart();
        P.m_aPlanes.push_back(0.0f); // one float more than the faces hold
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({"stream larger than its part", W.Bytes(), 10});
    }
    {
        MeshTest::SCPUPart P = CratePart();
        P.m_aPlanes.pop_back(); // the last face's plane cut short
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({"stream shorter than its part", W.Bytes(), 10});
    }
    // The reader's limits: materials, nodes, the name arena, bone indices.
    {
        std::vector<std::string> aNames;
        for (int i = 0; i < 257; ++i)
            aNames.push_back("m" + std::to_string(i));
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.Materials(aNames);
        W.End();
        aCases.push_back({"more than 256 materials", W.Bytes(), 10});
    }
    {
        std::vector<std::string> aNames;
        // The names all differ and the parents are all -1, so the node count, one over the limit,
        // is what gets the file refused.
        for (int i = 0; i < 6145; ++i)
            aNames.push_back("n" + std::to_string(i));
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.Nodes(aNames, std::vector<int32_t>(aNames.size(), -1));
        W.End();
        aCases.push_back({"more than 6144 nodes", W.Bytes(), 10});
    }
    {
        std::vector<std::string> aNames;
        // 2000 nodes are well within the node limit, so the name storage has to be what runs out.
        // Each name has 120 letters and one to four digits, and no two are alike: 240,000 + 6,890
        // = 246,890 characters against 192,000.
        for (int i = 0; i < 2000; ++i)
            aNames.push_back(std::to_string(i) + std::string(120, 'x'));
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.Nodes(aNames, std::vector<int32_t>(aNames.size(), -1));
        W.End();
        aCases.push_back({"names past the 192,000-byte arena", W.Bytes(), 10});
    }
    {
        MeshTest::SCPUPart P = CratePart();
        // With a single bone in the file, 0 is the one valid bone index. The node and the bone
        // share a name, so that link is in order and the part's own index is at fault.
        P.m_anBones[0] = 3; // the file names one bone
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.Nodes({"root"}, {-1});
        W.Bones({"root"});
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({"part bone past the bone list", W.Bytes(), 10});
    }
    {
        // A PPK1 packet holds one record at most.
        std::vector<uint8_t> a(108 + 64, 0);
        // Stores a 32-bit value at a byte offset, lowest byte first, whatever the byte order of
        // the machine. Set(100, 2) leaves the bytes 2, 0, 0, 0 there.
        auto Set = [&](size_t p_nAt, uint32_t p_n) {
            for (int k = 0; k < 4; ++k)
                a[p_nAt + size_t(k)] = uint8_t(p_n >> (8 * k));
        };
        Set(88, 0xFFFFFFFFu);
        Set(92, 0xFFFFFFFFu);
        Set(100, 2);
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        W.Chunk(MakeMeshTag('P', 'P', 'K', '1'), a);
        W.End();
        aCases.push_back({"two packet records", W.Bytes(), 10});
    }
    // Values that are not numbers, where the engine computes with them.
    {
        CMeshFileWriter W;
        // An ordering comparison with NaN is false, so a check of the form "refuse if too large"
        // would let it pass. The reader has to test for it explicitly.
        W.Header(0, kOrigin, std::nanf(""));
        W.End();
        aCases.push_back({"radius not a number", W.Bytes(), 10});
    }
    // One good part is spoiled in three places in turn: a vertex, a face plane and the bounding
    // sphere. The plane gets minus infinity, not NaN, so a test for NaN alone would miss that
    // case.
    for (int nWhere = 0; nWhere < 3; ++nWhere)
    {
        MeshTest::SCPUPart P = CratePart();
        const float fBad = nWhere == 1 ? -INFINITY : std::nanf("");
        if (nWhere == 0)
            P.m_aVertices[5] = fBad;
        else if (nWhere == 1)
            P.m_aPlanes[3] = fBad;
        else
            P.m_fSphereRadius = fBad;
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.CPUPart(P, 0);
        W.End();
        aCases.push_back({nWhere == 0 ? "vertex not a number" : nWhere == 1 ? "plane not finite" : "sphere not a number",
                          W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        MeshTest::SLodPacket Packet;
        // -1 means that the packet has no material. The file has no material table, so any real
        // index would be refused first and hide the fault meant here.
        Packet.m_nMaterial = -1;
        Packet.m_aStreams = MeshTest::TexturedStreams();
        Packet.m_afCentre[1] = INFINITY;
        MeshTest::STexturedVertex V{};
        Packet.m_aRanges.push_back(MeshTest::TexturedRange({V, V, V}, {0, 1, 2}));
        W.LodPacket(Packet);
        W.End();
        aCases.push_back({"packet centre not finite", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(0, kOrigin, 1.0f);
        W.Nodes({std::string(200, 'x')}, {-1});
        W.End();
        aCases.push_back({"node name longer than its field", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        MeshTest::SLodPacket Packet;
        Packet.m_nMaterial = -1;
        Packet.m_aStreams = MeshTest::TexturedStreams();
        MeshTest::STexturedVertex V{};
        // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
        Packet.m_aRanges.push_back(MeshTest::TexturedRange({V, V, V}, {0, 1, 3}));
        W.LodPacket(Packet);
        W.End();
        aCases.push_back({"packet index past its range", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        MeshTest::SLodPacket Packet;
        Packet.m_nMaterial = 3; // the file has no material
        Packet.m_aStreams = MeshTest::TexturedStreams();
        MeshTest::STexturedVertex V{};
        Packet.m_aRanges.push_back(MeshTest::TexturedRange({V, V, V}, {0, 1, 2}));
        W.LodPacket(Packet);
        W.End();
        aCases.push_back({"material index past the table", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        MeshTest::SLodPacket Packet;
        Packet.m_nMaterial = -1;
        Packet.m_aStreams = MeshTest::TexturedStreams();
        Packet.m_nStride = 36; // the elements make 32
        MeshTest::STexturedVertex V{};
        Packet.m_aRanges.push_back(MeshTest::TexturedRange({V, V, V}, {0, 1, 2}));
        W.LodPacket(Packet);
        W.End();
        aCases.push_back({"vertex stride unlike its elements", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        // 65 entries, one more than the palette may hold. The entries are all 0, so the count is
        // what differs from a small palette.
        W.Packet(0xFFFFFFFFu, std::vector<uint32_t>(65, 0), false);
        W.End();
        aCases.push_back({"palette over 64 bones", W.Bytes(), 10});
    }
    {
        CMeshFileWriter W;
        // Announces two packets and writes one. Nothing is wrong with the packet itself, so the
        // shortfall shows when the end of the file is reached.
        W.Header(2, kOrigin, 1.0f);
        W.Packet(0xFFFFFFFFu, {}, true);
        W.End();
        aCases.push_back({"fewer packets than announced", W.Bytes(), 4});
    }
    {
        CMeshFileWriter W;
        // The same kind of packet that is fine elsewhere comes before the header here. Chunks that
        // arrive too early have their own codes: 3 for a packet, and 2 for a stream in the next
        // case.
        W.Packet(0xFFFFFFFFu, {}, false);
        W.Header(1, kOrigin, 1.0f);
        W.End();
        aCases.push_back({"packet before the header", W.Bytes(), 3});
    }
    {
        CMeshFileWriter W;
        W.Stream(1, 3, 4, 1, 16);
        W.Header(0, kOrigin, 1.0f);
        W.End();
        aCases.push_back({"stream before the header", W.Bytes(), 2});
    }
    for (const SCase& Case : aCases)
    {
        SCOPED_TRACE(Case.m_szName);
        // A refused file must not use up a handle. The count is taken afresh for each case and has
        // to be the same after the load.
        const int32_t nBefore = GetMeshCounter();
        EXPECT_EQ(Load(Case.m_aBytes), -1);
        EXPECT_EQ(GetMeshCounter(), nBefore);
        const std::string sCode = "[FAILURE] Load Mesh Error Code = " + std::to_string(Case.m_nCode);
        // stderr gets the line with the file's name, while the debug log gets it ending right
        // after the code. The two searches differ for that reason.
        EXPECT_NE(m_sStderr.find(sCode + " for the file "), std::string::npos) << m_sStderr;
        EXPECT_NE(m_Scope.ReadDebugLog().find(sCode + "\n"), std::string::npos);
        // The reader may give up while a vertex or index buffer is locked for writing. Each way
        // out has to unlock it, so the count of locked buffers must be back at zero.
        EXPECT_EQ(GetLockedPolygonalBufferCount(), 0);
    }
    // The reader is still sound afterwards.
    const int32_t nNext = GetMeshCounter();
    EXPECT_EQ(Load(aCrate, "crate.msh"), nNext) << m_sStderr;
}

} // namespace

namespace
{

// The index check reads several indices at a time: an index one past the
// range is refused at every place of a group and of the tail, the last
// vertex's index is kept, up to the largest range (65536 vertices).
TEST_F(MeshFileTest, EachIndexIsCheckedAgainstItsRangeWhereverItLies)
{
    // Builds a file with one packet of one range: the given number of zeroed vertices and the
    // given indices. Nothing else varies, so whether it loads depends on the indices alone.
    auto File = [](uint32_t p_nVertices, const std::vector<uint16_t>& p_aIndices) {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        MeshTest::SLodPacket Packet;
        Packet.m_nMaterial = -1;
        Packet.m_aStreams = MeshTest::TexturedStreams();
        Packet.m_aRanges.push_back(
            MeshTest::TexturedRange(std::vector<MeshTest::STexturedVertex>(p_nVertices, MeshTest::STexturedVertex{}),
                                    p_aIndices));
        W.LodPacket(Packet);
        W.End();
        return W.Bytes();
    };
    // Every index is 4, the last of the five vertices, so the good list already sits on the limit.
    // One place at a time then becomes 5, the smallest wrong value. 21 indices make two groups of
    // eight and a tail of five.
    const std::vector<uint16_t> aGood(21, 4); // seven triangles over five vertices
    EXPECT_GE(Load(File(5, aGood)), 0) << m_sStderr;
    for (size_t k = 0; k < aGood.size(); ++k)
    {
        std::vector<uint16_t> aBad = aGood;
        aBad[k] = 5;
        EXPECT_EQ(Load(File(5, aBad)), -1) << "index " << k;
    }
    // A longer list goes through thirty-two at a time first: a bad index at
    // either end of each of its four groups of eight, and in the rest.
    const std::vector<uint16_t> aLong(129, 4);
    EXPECT_GE(Load(File(5, aLong)), 0) << m_sStderr;
    for (const size_t k : {0, 7, 8, 15, 16, 23, 24, 31, 63, 95, 96, 103, 127, 128})
    {
        std::vector<uint16_t> aBad = aLong;
        aBad[k] = 5;
        EXPECT_EQ(Load(File(5, aBad)), -1) << "index " << k << " of the long list";
    }
    // Where the CPU has wider vectors, a list goes through sixty-four at a
    // time over four groups of sixteen first: a bad index at either end of
    // each group, in the next block of sixty-four, and in the eight-wide and
    // one-by-one rests.
    const std::vector<uint16_t> aLonger(201, 4);
    EXPECT_GE(Load(File(5, aLonger)), 0) << m_sStderr;
    for (const size_t k : {0, 15, 16, 31, 32, 47, 48, 63, 64, 130, 191, 192, 199, 200})
    {
        std::vector<uint16_t> aBad = aLonger;
        aBad[k] = 5;
        EXPECT_EQ(Load(File(5, aBad)), -1) << "index " << k << " of the longer list";
    }
    for (const size_t nCount : {size_t(12), size_t(201)})
    {
        // 65535 is the largest 16-bit index: valid with 65536 vertices, one too many with 65535.
        // The count 65536 itself does not fit in 16 bits and would wrap to 0, and a signed
        // comparison would read 65535 as -1. A vector check has to handle both.
        std::vector<uint16_t> aWide(nCount, 65535);
        EXPECT_GE(Load(File(65536, aWide)), 0) << m_sStderr;
        EXPECT_EQ(Load(File(65535, aWide)), -1) << nCount << " indices";
    }
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 0);
}

TEST_F(MeshFileTest, AFullMaterialTableFailsTheFileWithCodeOne)
{
    SetEngineDebugSwitch(false); // no message box
    // The table gets room for two materials and the mesh names the same one three times. Repeated
    // names are not merged, so the third finds no slot. The file then fails, and the count stays
    // at 2.
    ASSERT_TRUE(InitMaterials(2));
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f);
    W.Materials({"crate", "crate", "crate"});
    W.End();
    EXPECT_EQ(Load(W.Bytes()), -1);
    EXPECT_NE(m_sStderr.find("[FAILURE] Load Mesh Error Code = 1 for the file "), std::string::npos) << m_sStderr;
    EXPECT_EQ(GetMaterialCount(), 2);
    SetEngineDebugSwitch(true);
}

TEST_F(MeshFileTest, ModelHandlesStopAtTheTableCapacity)
{
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f);
    W.End();
    // With room for two models, the third load of a perfectly good file has to fail, with the same
    // code that a full material table gives.
    ASSERT_TRUE(InitPolygonals(2, 2));
    EXPECT_EQ(Load(W.Bytes()), 0);
    EXPECT_EQ(Load(W.Bytes()), 1);
    EXPECT_EQ(Load(W.Bytes()), -1);
    EXPECT_NE(m_sStderr.find("[FAILURE] Load Mesh Error Code = 1 for the file "), std::string::npos) << m_sStderr;
}

} // namespace

namespace
{

TEST_F(MeshFileTest, MaterialsWithFoldersLoadFromTheirFolder)
{
    MaterialTest::SMaterialXml Xml;
    // The type differs from that of Default.mat. The handler check at the end therefore shows that
    // the folder's own file was read and the fallback was not used.
    Xml.m_sType = "lit";
    std::filesystem::create_directories(m_Scope.Data("Mats"));
    ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Mats/stone.mat"), MaterialTest::MaterialXmlText(Xml)));
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f);
    W.MaterialsWithFolders({{"stone", "/Mats/"}});
    W.End();
    ASSERT_EQ(Load(W.Bytes()), 0) << m_sStderr << m_Scope.ReadDebugLog();
    const int32_t nMaterial = GetMaterialCount() - 1;
    EXPECT_STREQ(GetMaterial(nMaterial)->m_szName, "stone");
    EXPECT_EQ(GetMaterialTypeHandler(nMaterial), &ResourceTest::TestMaterialLit);
}

// The mesh and its material come from the first folder that holds each,
// opened once there: the folders tried before say nothing in the log. The
// thread's working folder is the same after each load as before it.
TEST_F(MeshFileTest, TheFirstFolderHoldingTheFileServesWithoutMissReports)
{
    std::filesystem::create_directories(m_Scope.Data("Meshes"));
    std::filesystem::create_directories(m_Scope.Data("Mats"));
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "lit";
    ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Mats/stone.mat"), MaterialTest::MaterialXmlText(Xml)));
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f);
    W.Materials({"stone"});
    W.End();
    const std::vector<uint8_t>& aBytes = W.Bytes();
    ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Meshes/stone.msh"),
                                            std::string(aBytes.begin(), aBytes.end())));
    // Slot 0 names a folder that is never created, so both searches have to pass over it before
    // slot 1 finds the file.
    SetMeshPath(0, "/Empty/");
    SetMeshPath(1, "/Meshes/");
    SetMaterialPath(0, "/Empty/");
    SetMaterialPath(1, "/Mats/");
    s_sMissReports.clear();
    // Keeps the debug text that contains "not found" and drops the rest. An attempt to open a file
    // in the wrong folder would leave its trace here.
    SetDebugOutputHook([](const char* p_szText) {
        if (std::strstr(p_szText, "not found") != nullptr)
            s_sMissReports += p_szText;
    });
    const std::string sWorking = GetDataWorkingFolder();
    testing::internal::CaptureStderr();
    // Calls the loader directly, because Load would first write a copy of the mesh into the data
    // folder itself.
    const int32_t nLoaded = LoadMeshFile("stone.msh");
    const std::string sAfterLoad = GetDataWorkingFolder();
    const int32_t nAgain = LoadMeshFile("stone.msh");
    const std::string sAfterAgain = GetDataWorkingFolder();
    const int32_t nMissing = LoadMeshFile("absent.msh");
    m_sStderr = testing::internal::GetCapturedStderr();
    // The hook and the search paths outlive this function, so they are put back before the first
    // check. An ASSERT that fails returns at once and would leave them set for the tests that
    // follow. This is why the results above are stored first and compared later.
    SetDebugOutputHook(nullptr);
    SetMeshPath(0, "");
    SetMeshPath(1, nullptr);
    SetMaterialPath(0, "");
    SetMaterialPath(1, nullptr);
    ASSERT_EQ(nLoaded, 0) << m_sStderr;
    EXPECT_EQ(nAgain, 1) << m_sStderr;
    EXPECT_EQ(nMissing, -1);
    EXPECT_EQ(sAfterLoad, sWorking);
    EXPECT_EQ(sAfterAgain, sWorking);
    EXPECT_EQ(GetDataWorkingFolder(), sWorking);
    const int32_t nMaterial = GetMaterialCount() - 1;
    EXPECT_STREQ(GetMaterial(nMaterial)->m_szName, "stone");
    EXPECT_EQ(GetMaterialTypeHandler(nMaterial), &ResourceTest::TestMaterialLit);
    EXPECT_EQ(s_sMissReports, "");
}

} // namespace

namespace
{

// A file much larger than one read step: its packet's ranges go from the file
// into the device buffers and read back as written (the spare vertex zero),
// the same as the reader given the whole file in memory; cut short inside
// its data, or with a bad index in its last range, it is refused.
TEST_F(MeshFileTest, LargePacketsReadBackAsWrittenFromFileAndMemory)
{
    // Gives each vertex different contents, so that a block written to the wrong place shows up in
    // the comparison. The seed tells the two ranges apart. i * seed stays below 20,000 and so
    // never reaches the top byte of the colour. The middle index of each triangle counts down from
    // the last vertex, so the highest valid index occurs as well.
    auto Range = [](uint32_t p_nVertices, uint32_t p_nSeed) {
        std::vector<MeshTest::STexturedVertex> aVertices(p_nVertices);
        for (uint32_t i = 0; i < p_nVertices; ++i)
            aVertices[i] = {{float(i), float(p_nSeed), float(i % 7)}, {float(i) * 0.5f, 1.0f}, 0xFF000000u | (i * p_nSeed)};
        std::vector<uint16_t> aIndices;
        for (uint32_t i = 0; i + 2 < p_nVertices; ++i)
            aIndices.insert(aIndices.end(), {uint16_t(i), uint16_t(p_nVertices - 1 - i), uint16_t(i + 2)});
        return MeshTest::TexturedRange(aVertices, aIndices);
    };
    const std::vector<MeshTest::SRange> aRanges = {Range(6000, 3), Range(4000, 5)};
    auto File = [&](const std::vector<MeshTest::SRange>& p_aRanges) {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f);
        MeshTest::SLodPacket Packet;
        Packet.m_nMaterial = -1;
        Packet.m_aStreams = MeshTest::TexturedStreams();
        Packet.m_aRanges = p_aRanges;
        W.LodPacket(Packet);
        W.End();
        return W.Bytes();
    };
    const std::vector<uint8_t> aGood = File(aRanges);
    // The vertices take 10,000 * 32 = 320,000 bytes and the 29,988 indices another 59,976. That
    // puts the file above 262,144 bytes, so reading it cannot be done in one small step.
    ASSERT_GT(aGood.size(), size_t(256) << 10);
    std::vector<uint8_t> aVertexBytes;
    std::vector<uint16_t> aIndices;
    // The expected contents are the ranges placed one after another. The indices are joined as
    // they are, without adding the 6000 vertices that precede the second range, because they count
    // from the start of their own range.
    for (const MeshTest::SRange& R : aRanges)
    {
        aVertexBytes.insert(aVertexBytes.end(), R.m_aVertices.begin(), R.m_aVertices.end());
        aIndices.insert(aIndices.end(), R.m_aIndices.begin(), R.m_aIndices.end());
    }
    for (const bool bFromFile : {true, false})
    {
        SCOPED_TRACE(bFromFile ? "from the file" : "from memory");
        // LoadMeshFile picks the next handle itself and returns it. ReadMeshChunks fills the
        // handle it is given and returns an error code, with 0 for success. The two calls below
        // are therefore compared with different values.
        int32_t m = GetMeshCounter();
        if (bFromFile)
            ASSERT_EQ(Load(aGood), m) << m_sStderr;
        else
            ASSERT_EQ(ReadMeshChunks(aGood.data(), aGood.size(), m), 0);
        const uint32_t nStride = GetPolygonalVertexStride(m, 0);
        ASSERT_EQ(aVertexBytes.size(), size_t(nStride) * 10000);
        SPolygonalStream Stream;
        ASSERT_NE(GetPolygonalStream(m, 0, 0, 0, &Stream), nullptr);
        const auto& aVertices = Stream.m_pBuffer->GetData();
        // There is one spare vertex for the whole buffer, not one for each range.
        ASSERT_EQ(aVertices.size(), aVertexBytes.size() + nStride);
        EXPECT_EQ(std::memcmp(aVertices.data(), aVertexBytes.data(), aVertexBytes.size()), 0);
        for (size_t k = aVertexBytes.size(); k < aVertices.size(); ++k)
            ASSERT_EQ(aVertices[k], 0u) << "spare vertex byte " << k;
        const auto& aIndexData = GetPolygonalIndexBuffer(m, 0, 0)->GetData();
        ASSERT_EQ(aIndexData.size(), aIndices.size() * 2);
        EXPECT_EQ(std::memcmp(aIndexData.data(), aIndices.data(), aIndexData.size()), 0);
        EXPECT_EQ(GetLockedPolygonalBufferCount(), 0);
    }

    // Both bad indices are the first one past their own range: 4000 in the second and 6000 in the
    // first. Either would still lie inside the shared buffer of 10,000 vertices, so a check
    // against the whole buffer would miss them.
    std::vector<MeshTest::SRange> aBadIndex = aRanges;
    aBadIndex[1].m_aIndices.back() = 4000;
    std::vector<MeshTest::SRange> aFirstBad = aRanges;
    aFirstBad[0].m_aIndices[5] = 6000;
    // The last range holds 4000 * 32 + 11,994 * 2 = 151,988 bytes of data, so dropping 20,000
    // bytes from the end stops the file inside it. The first range stays whole.
    auto Cut = [](std::vector<uint8_t> p_aBytes) {
        p_aBytes.resize(p_aBytes.size() - 20000);
        return p_aBytes;
    };
    // A file that ends early says so, even past a bad index.
    const struct
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
        int32_t m_nCode;
    } aCases[] = {{"cut short in its last range", Cut(aGood), 7},
                  {"last index past its range", File(aBadIndex), 10},
                  {"an index of the first range past it", File(aFirstBad), 10},
                  {"a bad first range, cut short in the last", Cut(File(aFirstBad)), 7}};
    for (const auto& Case : aCases)
    {
        SCOPED_TRACE(Case.m_szName);
        const int32_t nBefore = GetMeshCounter();
        EXPECT_EQ(Load(Case.m_aBytes), -1);
        EXPECT_EQ(GetMeshCounter(), nBefore);
        EXPECT_NE(m_sStderr.find("[FAILURE] Load Mesh Error Code = " + std::to_string(Case.m_nCode)), std::string::npos)
            << m_sStderr;
        EXPECT_EQ(GetLockedPolygonalBufferCount(), 0);
        // The same bytes read from memory must give the same code as from the file, returned
        // directly and not turned into -1.
        EXPECT_EQ(ReadMeshChunks(Case.m_aBytes.data(), Case.m_aBytes.size(), nBefore), Case.m_nCode);
    }
}

} // namespace

namespace
{

// A file of two bare packets, the part flags given as written (none: no PFL1).
std::vector<uint8_t> TwoPacketsWithFlags(const std::vector<uint32_t>* p_pFlags, bool p_bFlagsFirst = false)
{
    CMeshFileWriter W;
    W.Header(2, kOrigin, 1.0f, true);
    if (p_pFlags != nullptr && p_bFlagsFirst)
        W.PartFlags(*p_pFlags);
    W.Packet(0xFFFFFFFFu, {}, true);
    W.Packet(0xFFFFFFFFu, {}, true);
    if (p_pFlags != nullptr && !p_bFlagsFirst)
        W.PartFlags(*p_pFlags);
    W.End();
    return W.Bytes();
}

} // namespace

// The part flags words read back as written; a file without them gives every
// part all bits (older files draw every part under any mask); a flags chunk
// that does not match the packets is refused with the malformed code.
TEST_F(MeshFileTest, PartFlagsReadBackAndAFileWithoutThemHasEveryBitSet)
{
    // The fragment bit is 0x100000, bit 20. The first word has all bits but that one, 0xFFEFFFFF,
    // and the second has just that one, so swapped or inverted words would show.
    const std::vector<uint32_t> aFlags = {~kMeshPartFragmentBit, kMeshPartFragmentBit};
    const int32_t m = Load(TwoPacketsWithFlags(&aFlags));
    ASSERT_GE(m, 0) << m_sStderr;
    EXPECT_EQ(GetPolygonalPartFlags(m, 0), 0xFFEFFFFFu);
    EXPECT_EQ(GetPolygonalPartFlags(m, 1), 0x100000u);
    const int32_t n = Load(TwoPacketsWithFlags(nullptr));
    ASSERT_GE(n, 0) << m_sStderr;
    EXPECT_EQ(GetPolygonalPartFlags(n, 0), 0xFFFFFFFFu);
    EXPECT_EQ(GetPolygonalPartFlags(n, 1), 0xFFFFFFFFu);

    const std::vector<uint32_t> aShort = {1u};
    const std::vector<uint32_t> aLong = {1u, 2u, 3u};
    std::vector<uint8_t> aTwice;
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f, true);
        W.Packet(0xFFFFFFFFu, {}, true);
        // Each of the two chunks matches the single packet, so it is the repetition that is
        // refused.
        W.PartFlags({1u});
        W.PartFlags({1u});
        W.End();
        aTwice = W.Bytes();
    }
    std::vector<uint8_t> aCountLies;
    {
        CMeshFileWriter W;
        W.Header(1, kOrigin, 1.0f, true);
        W.Packet(0xFFFFFFFFu, {}, true);
        // The bytes are a count of 2 and a single word of value 1, lowest byte first. Two words
        // would need 4 + 2 * 4 = 12 bytes, and the chunk has 8.
        std::vector<uint8_t> aPayload = {2, 0, 0, 0, 1, 0, 0, 0}; // says two, holds one
        W.Chunk(MakeMeshTag('P', 'F', 'L', '1'), aPayload);
        W.End();
        aCountLies = W.Bytes();
    }
    std::vector<uint8_t> aBeforeHeader;
    {
        CMeshFileWriter W;
        // The empty list agrees with the header's zero packets, which leaves the order as the one
        // fault.
        W.PartFlags({});
        W.Header(0, kOrigin, 1.0f);
        W.End();
        aBeforeHeader = W.Bytes();
    }
    const struct
    {
        const char* m_szName;
        std::vector<uint8_t> m_aBytes;
    } aCases[] = {{"fewer words than packets", TwoPacketsWithFlags(&aShort)},
                  {"more words than packets", TwoPacketsWithFlags(&aLong)},
                  {"before the packets", TwoPacketsWithFlags(&aFlags, true)},
                  {"twice", aTwice},
                  {"a count the chunk does not hold", aCountLies},
                  {"before the header", aBeforeHeader}};
    for (const auto& Case : aCases)
    {
        SCOPED_TRACE(Case.m_szName);
        EXPECT_EQ(Load(Case.m_aBytes), -1);
        EXPECT_NE(m_sStderr.find("[FAILURE] Load Mesh Error Code = 10 for the file "), std::string::npos)
            << m_sStderr;
    }
}

namespace
{

// Three pieces on a three-node chain: a box pelvis (root), a capsule chest
// held to it and a sphere head held to the chest.
SMeshRagdoll ThreePieceRagdoll()
{
    SMeshRagdoll R;
    SRagdollPiece Pelvis;
    Pelvis.m_nNode = 0;
    Pelvis.m_nShape = e_RagdollBox;
    Pelvis.m_afB[0] = 15.0f;
    Pelvis.m_afB[1] = 10.0f;
    Pelvis.m_afB[2] = 8.0f;
    Pelvis.m_fMass = 3.0f;
    SRagdollPiece Chest;
    Chest.m_nNode = 1;
    Chest.m_nShape = e_RagdollCapsule;
    Chest.m_afB[2] = 30.0f;
    Chest.m_fRadius = 12.0f;
    Chest.m_fMass = 4.0f;
    SRagdollPiece Head;
    Head.m_nNode = 2;
    Head.m_nShape = e_RagdollSphere;
    Head.m_afA[2] = 10.0f;
    Head.m_fRadius = 11.0f;
    R.m_aPieces = {Pelvis, Chest, Head};
    SRagdollJoint Waist;
    Waist.m_nChild = 1;
    Waist.m_nParent = 0;
    SRagdollJoint Neck;
    Neck.m_nChild = 2;
    Neck.m_nParent = 1;
    // The six limits are three pairs of lower and upper bound, so even places get -0.5 and odd
    // ones 0.5.
    for (int k = 0; k < 6; ++k)
        Waist.m_afLimits[k] = Neck.m_afLimits[k] = (k % 2 == 0 ? -0.5f : 0.5f);
    R.m_aJoints = {Waist, Neck};
    return R;
}

// A null payload gives a file with nodes and no ragdoll chunk. The chunk refers to nodes by index,
// so it belongs after them, and p_bBeforeNodes breaks that order on purpose.
std::vector<uint8_t> RagdollFile(const std::vector<uint8_t>* p_pPayload, bool p_bBeforeNodes = false)
{
    CMeshFileWriter W;
    W.Header(0, kOrigin, 1.0f, true);
    if (p_pPayload != nullptr && p_bBeforeNodes)
        W.Chunk(MakeMeshTag('R', 'G', 'D', '1'), *p_pPayload);
    W.Nodes({"pelvis", "chest", "head"}, {-1, 0, 1});
    if (p_pPayload != nullptr && !p_bBeforeNodes)
        W.Chunk(MakeMeshTag('R', 'G', 'D', '1'), *p_pPayload);
    W.End();
    return W.Bytes();
}

// Copies the bytes, since a float offset inside the payload need not be aligned for a direct
// store.
void PutFloat(std::vector<uint8_t>& p_rBytes, size_t p_nOffset, float p_f)
{
    std::memcpy(p_rBytes.data() + p_nOffset, &p_f, 4);
}

} // namespace

// The ragdoll chunk reads back as written; a file without it has no ragdoll
// (a handle once holding one included); each damaged chunk refuses the file.
TEST_F(MeshFileTest, RagdollChunkReadsBackAndADamagedOneRefusesTheFile)
{
    const SMeshRagdoll R = ThreePieceRagdoll();
    const std::vector<uint8_t> aGood = WriteRagdollChunk(R);
    ASSERT_EQ(aGood.size(), kRagdollHeadBytes + 3 * kRagdollPieceBytes + 2 * kRagdollJointBytes);
    const int32_t m = Load(RagdollFile(&aGood));
    ASSERT_GE(m, 0) << m_sStderr;
    const SMeshRagdoll* pRead = GetPolygonalRagdoll(m);
    ASSERT_NE(pRead, nullptr);
    // Writing the ragdoll out again and comparing the bytes covers each field the chunk stores.
    // The checks after it pin down a few values by name.
    EXPECT_EQ(WriteRagdollChunk(*pRead), aGood);
    EXPECT_EQ(pRead->m_aPieces[1].m_nShape, uint32_t(e_RagdollCapsule));
    EXPECT_FLOAT_EQ(pRead->m_aPieces[1].m_fRadius, 12.0f);
    EXPECT_EQ(pRead->m_aJoints[1].m_nParent, 1);
    const int32_t n = Load(RagdollFile(nullptr));
    ASSERT_GE(n, 0) << m_sStderr;
    EXPECT_EQ(GetPolygonalRagdoll(n), nullptr);
    // Gives the handle a ragdoll by hand and then reads a file without one into it. The reader has
    // to clear the old one, or a reused handle would keep a ragdoll that belongs to another mesh.
    SetPolygonalRagdoll(n, &R);
    ASSERT_EQ(ReadMeshChunks(RagdollFile(nullptr).data(), RagdollFile(nullptr).size(), n), 0);
    EXPECT_EQ(GetPolygonalRagdoll(n), nullptr);

    // Offsets of the first piece and the first joint. The changes below go by this layout: the
    // head holds the piece count at 0, the joint count at 4 and the root at 8. A piece holds its
    // node at 0, shape at 4, first point at 8, second at 20, radius at 32 and mass at 36. A joint
    // holds its child at 0, parent at 4 and limits from 8.
    constexpr size_t kPiece = kRagdollHeadBytes, kJoint = kRagdollHeadBytes + 3 * kRagdollPieceBytes;
    // Works on a copy of the good chunk, so damage from one case never reaches the next. Changing
    // one byte is enough for the small counts and indices, since their lowest byte comes first.
    const auto Damaged = [&](auto p_fnChange)
    {
        std::vector<uint8_t> a = aGood;
        p_fnChange(a);
        return a;
    };
    // The joint cases follow from the good chain, 0 to 1 to 2. Setting the first joint's parent to
    // 1 ties piece 1 to itself. Making the first joint's child 0 gives the root a parent. Turning
    // the second joint into child 1, parent 0 gives piece 1 two joints as a child.
    const struct
    {
        const char* m_szCase;
        std::vector<uint8_t> m_aPayload;
        bool m_bBeforeNodes;
    } aCases[] = {
        {"short", std::vector<uint8_t>(aGood.begin(), aGood.begin() + 8), false},
        {"no pieces", Damaged([](auto& a) { a[0] = 0; }), false},
        {"joint count", Damaged([](auto& a) { a[4] = 1; }), false},
        {"one byte too many", Damaged([](auto& a) { a.push_back(0); }), false},
        {"root out", Damaged([](auto& a) { a[8] = 3; }), false},
        {"node out", Damaged([&](auto& a) { a[kPiece + kRagdollPieceBytes] = 3; }), false},
        {"two pieces on a node", Damaged([&](auto& a) { a[kPiece + kRagdollPieceBytes] = 0; }), false},
        {"shape", Damaged([&](auto& a) { a[kPiece + 4] = 3; }), false},
        {"NaN point", Damaged([&](auto& a) { PutFloat(a, kPiece + 8, std::nanf("")); }), false},
        {"huge point", Damaged([&](auto& a) { PutFloat(a, kPiece + 12, 1.0e7f); }), false},
        {"flat box", Damaged([&](auto& a) { PutFloat(a, kPiece + 20, 0.0f); }), false},
        {"no radius", Damaged([&](auto& a) { PutFloat(a, kPiece + 2 * kRagdollPieceBytes + 32, -1.0f); }), false},
        {"no mass", Damaged([&](auto& a) { PutFloat(a, kPiece + 36, 0.0f); }), false},
        {"infinite mass", Damaged([&](auto& a) { PutFloat(a, kPiece + 36, INFINITY); }), false},
        {"joint to itself", Damaged([&](auto& a) { a[kJoint + 4] = 1; }), false},
        {"joint piece out", Damaged([&](auto& a) { a[kJoint + 4] = 7; }), false},
        {"root with a parent", Damaged([&](auto& a) { a[kJoint] = 0; a[kJoint + 4] = 1; }), false},
        {"two parents", Damaged([&](auto& a) { a[kJoint + kRagdollJointBytes] = 1; a[kJoint + kRagdollJointBytes + 4] = 0; }), false},
        {"limit", Damaged([&](auto& a) { PutFloat(a, kJoint + 8, 4.0f); }), false},
        {"before the nodes", aGood, true},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(Load(RagdollFile(&c.m_aPayload, c.m_bBeforeNodes)), -1) << c.m_szCase;
    // Twice in one file.
    CMeshFileWriter W;
    // Both chunks are valid on their own, so the second one is refused for being a repeat.
    W.Header(0, kOrigin, 1.0f, true);
    W.Nodes({"pelvis", "chest", "head"}, {-1, 0, 1});
    W.Ragdoll(R);
    W.Ragdoll(R);
    W.End();
    EXPECT_EQ(Load(W.Bytes()), -1);
}
