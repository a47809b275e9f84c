// qelbrin-mesh: a glTF source imported, dumped and loaded by the engine, with
// the same counts and names on every side; the samples the build made load.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "render/engine/cpu_mesh.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/gpu/gpu_resources.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Follows one mesh through import, dump and engine load, and compares what the three report.
// RunTool drives the command line and returns status and text in an SRun. The fixture supplies a
// data folder where the tool writes its output and from which LoadMeshFile then reads it by bare
// name, so an import must succeed before its load. The tests cover a door hierarchy, the meshes of
// the build, objects from an OBJ file and a skinned lever, with damaged or unreadable input in
// between.
struct SRun
{
    // Stays -1 if the pipe can't be opened, which no check for success accepts.
    int m_nStatus = -1;
    std::string m_sOutput;
};

SRun RunTool(const std::string& p_sArguments)
{
    // The tool's own leaks (the importer's caches) are not this test's concern.
    const std::string sCommand = "ASAN_OPTIONS=detect_leaks=0 " + std::string(QELBRIN_DATA_DIR) + "/../qelbrin-mesh " +
                                 p_sArguments + " 2>&1";
    SRun Run;
    FILE* pPipe = popen(sCommand.c_str(), "r");
    if (pPipe == nullptr)
        return Run;
    char aBuffer[4096];
    size_t n;
    // Reads until the child closes its output. Closing the pipe earlier could cut the text short
    // and change the status of a tool that is still writing.
    while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pPipe)) > 0)
        Run.m_sOutput.append(aBuffer, n);
    // A wait status rather than the exit code itself; zero still means a clean exit.
    Run.m_nStatus = pclose(pPipe);
    return Run;
}

class QelbrinMeshTest : public ::testing::Test
{
  protected:
    // When the tool is missing, the skip ends the setup here and the test body does not run.
    void SetUp() override
    {
        if (access((std::string(QELBRIN_DATA_DIR) + "/../qelbrin-mesh").c_str(), X_OK) != 0)
            GTEST_SKIP() << "qelbrin-mesh was not built (no Assimp)";
        ASSERT_TRUE(m_Scope.IsReady());
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "default";
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("Default.mat"), MaterialTest::MaterialXmlText(Xml)));
    }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(QelbrinMeshTest, DoorImportDumpAndLoadAgree)
{
    const std::string sOut = m_Scope.Data("door.msh");
    const SRun Import = RunTool(std::string(QELBRIN_SOURCE_DIR) + "/data/Meshes/Sources/door.gltf " + sOut);
    ASSERT_EQ(Import.m_nStatus, 0) << Import.m_sOutput;
    EXPECT_NE(Import.m_sOutput.find("4 nodes"), std::string::npos) << Import.m_sOutput;

    const SRun Dump = RunTool("--dump " + sOut);
    ASSERT_EQ(Dump.m_nStatus, 0) << Dump.m_sOutput;
    // The line ends are part of most of these texts: "parent 1\n" can't be satisfied by a parent
    // 10. The collision part's line is left open after its face count.
    for (const char* szLine : {"  node 0 door_frame parent -1\n", "  node 1 hinge parent 0\n",
                               "  node 2 door_leaf parent 1\n", "  node 3 convex_vol_script_door parent 0\n",
                               "  material 0 door\n", "  part 0: convex_vol_script_door flags 0x83 vertices 8 faces 12",
                               "packets 2, parts 1\n"})
        EXPECT_NE(Dump.m_sOutput.find(szLine), std::string::npos) << szLine << "\n" << Dump.m_sOutput;

    const int32_t m = LoadMeshFile("door.msh");
    ASSERT_GE(m, 0) << m_Scope.ReadDebugLog();
    // The same two packets that the dump counted.
    EXPECT_EQ(GetPolygonalPartCount(m), 2);
    const int32_t h = GetPolygonalHierarchy(m);
    ASSERT_EQ(GetHierarchyNodeCount(h), 4);
    const char* aszNames[4] = {"door_frame", "hinge", "door_leaf", "convex_vol_script_door"};
    // The parent of each node by index, with -1 for the root. The leaf hangs on the hinge (1), so
    // turning the hinge carries the leaf along, while the script volume stays with the frame (0).
    const int32_t anParents[4] = {-1, 0, 1, 0};
    for (int32_t n = 0; n < 4; ++n)
    {
        EXPECT_STREQ(GetNameString(GetHierarchyNodeNameId(h, n)), aszNames[n]);
        EXPECT_EQ(GetHierarchyNodeParent(h, n), anParents[n]);
    }
    // The hinge's bind pose: half a metre (50 units) to the side of the frame,
    // -x in the source and +x in the mesh file (its x axis is mirrored).
    EXPECT_FLOAT_EQ(GetPolygonalLocalPoses(m)[1].m_afTranslation[0], 50.0f);
    const int32_t c = GetPolygonalCPUMesh(m);
    ASSERT_EQ(GetCPUMeshPartCount(c), 1);
    EXPECT_STREQ(GetCPUMeshPartName(c, 0), "convex_vol_script_door");
    EXPECT_EQ(GetCPUMeshPartFlags(c, 0), 0x83u);
    // The list holds node indices, and 3 is convex_vol_script_door in the table above: the part
    // moves with the node it was named after.
    EXPECT_EQ(GetCPUMeshPartNodeList(c, 0)[0], 3);
    // The leaf's packet hangs on the leaf node.
    EXPECT_EQ(GetPolygonalPartBoneList(m, 1)[0], 2);
}

TEST_F(QelbrinMeshTest, TheBuiltSamplesLoad)
{
    for (const char* szName : {"crate", "floor", "door"})
    {
        SCOPED_TRACE(szName);
        const std::string sBuilt = std::string(QELBRIN_DATA_DIR) + "/Meshes/" + szName + ".msh";
        // Copied to the scope's folder, because the engine is given the bare file name below.
        std::filesystem::copy_file(sBuilt, m_Scope.Data(std::string(szName) + ".msh"));
        const int32_t m = LoadMeshFile((std::string(szName) + ".msh").c_str());
        ASSERT_GE(m, 0) << m_Scope.ReadDebugLog();
        EXPECT_GE(GetPolygonalPartCount(m), 1);
        const int32_t c = GetPolygonalCPUMesh(m);
        ASSERT_EQ(GetCPUMeshPartCount(c), 1);
        // The door's single part is a script volume with flags 0x83, which the door test checks,
        // so the comparison with 0x7 is for the crate and the floor.
        if (std::string(szName) != "door")
            EXPECT_EQ(GetCPUMeshPartFlags(c, 0), 0x7u) << GetCPUMeshPartName(c, 0);
    }
    // A broken file is refused by the dump as by the engine.
    const std::string sBroken = m_Scope.Data("broken.msh");
    // The damage is done to a copy; shortening the built crate itself would break the other tests
    // that load it.
    std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Meshes/crate.msh", sBroken);
    std::filesystem::resize_file(sBroken, 200);
    const SRun Dump = RunTool("--dump " + sBroken);
    EXPECT_NE(Dump.m_nStatus, 0);
    EXPECT_NE(Dump.m_sOutput.find("damaged"), std::string::npos) << Dump.m_sOutput;
}

} // namespace

namespace
{

TEST_F(QelbrinMeshTest, ObjObjectsBecomePacketsAndPartsByName)
{
    // OBJ numbers its vertices through the whole file, not per object, so the second object's
    // triangle is 5 6 7 after the four of the ramp. The ramp's single four-cornered face must come
    // out as two triangles, which is what the dump's range line checks.
    const std::string sObj = m_Scope.Data("ramp.obj");
    ASSERT_TRUE(MaterialTest::WriteTextFile(sObj, "o ramp\n"
                                                  "v 0 0 0\nv 2 0 0\nv 2 1 2\nv 0 1 2\n"
                                                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                                  "f 1/1 2/2 3/3 4/4\n"
                                                  "o poly_col_ramp\n"
                                                  "v 0 0 0\nv 2 0 0\nv 2 1 2\n"
                                                  "f 5 6 7\n"));
    const SRun Import = RunTool(sObj + " " + m_Scope.Data("ramp.msh"));
    ASSERT_EQ(Import.m_nStatus, 0) << Import.m_sOutput;
    const SRun Dump = RunTool("--dump " + m_Scope.Data("ramp.msh"));
    EXPECT_NE(Dump.m_sOutput.find("range 0: vertices 4 triangles 2\n"), std::string::npos) << Dump.m_sOutput;
    EXPECT_NE(Dump.m_sOutput.find("part 0: poly_col_ramp flags 0x7 vertices 3 faces 1"), std::string::npos)
        << Dump.m_sOutput;
    const int32_t m = LoadMeshFile("ramp.msh");
    ASSERT_GE(m, 0) << m_Scope.ReadDebugLog();
    // Two objects but one drawn part: poly_col_ramp has gone to the collision mesh by its name and
    // is not drawn as well.
    EXPECT_EQ(GetPolygonalPartCount(m), 1);
    EXPECT_STREQ(GetCPUMeshPartName(GetPolygonalCPUMesh(m), 0), "poly_col_ramp");
    // A file the importer cannot read is reported, not written.
    ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("bad.gltf"), "{ not json"));
    // Both halves matter: the status tells a build script that the import failed, and the absent
    // file keeps a later step from picking up a half-made mesh.
    const SRun Bad = RunTool(m_Scope.Data("bad.gltf") + " " + m_Scope.Data("bad.msh"));
    EXPECT_NE(Bad.m_nStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(m_Scope.Data("bad.msh")));
}

} // namespace

namespace
{

TEST_F(QelbrinMeshTest, SkinWeightsAndBindPoseOfTheLever)
{
    const std::string sOut = m_Scope.Data("lever.msh");
    const SRun Import = RunTool(std::string(QELBRIN_SOURCE_DIR) + "/data/Meshes/Sources/lever.gltf " + sOut);
    ASSERT_EQ(Import.m_nStatus, 0) << Import.m_sOutput;
    const SRun Dump = RunTool("--dump " + sOut);
    EXPECT_NE(Dump.m_sOutput.find("palette 2 stride 52 streams 1,18,16,32,33"), std::string::npos) << Dump.m_sOutput;
    const int32_t m = LoadMeshFile("lever.msh");
    ASSERT_GE(m, 0) << m_Scope.ReadDebugLog();
    const int32_t h = GetPolygonalHierarchy(m);
    // Nodes are looked up by name, so the test does not depend on the order in which the importer
    // lists them.
    const int32_t nBase = FindHierarchyNode(h, FindName("lever_base"));
    const int32_t nArm = FindHierarchyNode(h, FindName("lever_arm"));
    ASSERT_GE(nBase, 0);
    ASSERT_GE(nArm, 0);
    EXPECT_EQ(GetHierarchyNodeParent(h, nArm), nBase);
    // The arm's skin matrix is its inverse bind (50 units down: z is up in a
    // mesh file); its local pose puts it 50 units above the base.
    EXPECT_FLOAT_EQ(GetPolygonalSkinMatrices(m)[nArm].m_af[2][3], -50.0f);
    // The inverse bind and the local pose cancel out: a point at height 50 goes to 0 in the arm's
    // own space and back to 50, so the lever keeps its shape at rest.
    EXPECT_FLOAT_EQ(GetPolygonalLocalPoses(m)[nArm].m_afTranslation[2], 50.0f);
    ASSERT_EQ(GetPolygonalPartBoneCount(m, 0), 2);
    // Vertices do not store node indices but positions in this two-entry list, which has to be
    // consulted to find the node.
    const int32_t* pPalette = GetPolygonalPartBoneList(m, 0);
    // Each vertex hangs whole on the base (lower corners) or the arm (upper ones).
    SPolygonalStream Weights, Indices;
    ASSERT_NE(GetPolygonalStream(m, 0, 0, 5, &Weights), nullptr);
    ASSERT_NE(GetPolygonalStream(m, 0, 0, 6, &Indices), nullptr);
    // Both streams are read out of this one buffer, so they must be interleaved: the weights'
    // stride steps from vertex to vertex, and each stream's own offset finds its value inside the
    // vertex.
    const auto& aData = Weights.m_pBuffer->GetData();
    for (uint32_t v = 0; v < 24; ++v)
    {
        const uint8_t* pVertex = aData.data() + size_t(v) * Weights.m_nStride;
        // Byte 8 is the third float of the position, the height in a mesh file.
        float fUp, fWeight;
        std::memcpy(&fUp, pVertex + 8, 4);
        std::memcpy(&fWeight, pVertex + Weights.m_nOffset, 4);
        // The first index and the first weight are enough here, since a first weight of 1 leaves
        // nothing for a second bone.
        const uint8_t nIndex = pVertex[Indices.m_nOffset];
        // Stops the test before an index beyond the two entries is used to read the palette.
        ASSERT_LT(nIndex, 2);
        EXPECT_FLOAT_EQ(fWeight, 1.0f) << v;
        // The joint sits at height 50, so a corner below it must belong to the base and one at or
        // above it to the arm. An index of 1, for example, is turned into a node by pPalette[1]
        // before the comparison.
        EXPECT_EQ(pPalette[nIndex], fUp < 50.0f ? nBase : nArm) << v;
    }
}

} // namespace
