#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "EngineExtensions/Frame/ground_map_file.h"
#include "level_source.h"
#include "scene/instances/instance_files.h"
#include "scene/instances/sarvel_instance.h"
#include "support/gzip_writer.h"
#include "support/instance_file_writer.h"

namespace
{
struct SRun
{
    int m_nExit = -1;
    std::string m_sOut;
};

const std::string kTool = std::string(QELBRIN_DATA_DIR) + "/../qelbrin-level";

SRun RunTool(const std::string& p_sArguments)
{
    SRun oRun;
    FILE* pPipe = popen((kTool + " " + p_sArguments + " 2>&1").c_str(), "r");
    if (!pPipe)
        return oRun;
    char ac[4096];
    size_t n;
    while ((n = fread(ac, 1, sizeof(ac), pPipe)) > 0)
        oRun.m_sOut.append(ac, n);
    int nStatus = pclose(pPipe);
    oRun.m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return oRun;
}

class QelbrinLevelToolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (access(kTool.c_str(), X_OK) != 0)
            GTEST_SKIP() << "qelbrin-level is not built";
    }
    FilesTest::CFilesTestFolder m_Folder;
};
} // namespace

TEST_F(QelbrinLevelToolTest, BuildsAndDumpsAWorld)
{
    std::string sSource = m_Folder.Make("box.level.toml");
    std::string sText = "[[box]]\nmin = [0, 0, 0]\nmax = [100, 50, 100]\nzone = 1\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/box");
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/box.gel");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find("faces: 6"), std::string::npos) << o.m_sOut;
    EXPECT_NE(o.m_sOut.find("zones: 2 (face ends 0 6)"), std::string::npos) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/box.vis");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find("cell 0 zone 1: 0"), std::string::npos) << o.m_sOut;
    o = RunTool("--help");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find("usage"), std::string::npos);
}

TEST_F(QelbrinLevelToolTest, BuildsAndDumpsAModelStore)
{
    std::string sSource = m_Folder.Make("door.level.toml");
    std::string sText = "[[box]]\nmin = [-500, -10, -500]\nmax = [500, 0, 500]\n"
                        "[[model]]\nname = \"door\"\nshape = \"door\"\nsize = [100, 200, 10]\n"
                        "[[instance]]\nid = 0x01000003\nposition = [0, 0, 0]\nmodel = \"door\"\nvolumes = [9]\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/door");
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/door.ins");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find("node 1: block 0, kind 0, 0 vertices, 2 rotation keys"), std::string::npos) << o.m_sOut;
    EXPECT_NE(o.m_sOut.find("instance 0x01000003 at (0 0 0)"), std::string::npos) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/door.col");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find(" 3/ffff"), std::string::npos) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/door.mb2");
    EXPECT_NE(o.m_sOut.find("\"~mid\""), std::string::npos) << o.m_sOut;
}

TEST_F(QelbrinLevelToolTest, LightsAndRoomLinksGoToTheirFiles)
{
    std::string sSource = m_Folder.Make("lit.level.toml");
    std::string sText = "[[box]]\nmin = [-500, -10, -500]\nmax = [500, 0, 500]\n"
                        "[[model]]\nname = \"hall\"\nshape = \"room\"\nsize = [100, 100, 100]\n"
                        "[[model]]\nname = \"crate\"\nshape = \"box\"\nsize = [10, 10, 10]\nmaterials = [2, -1]\n"
                        "[[instance]]\nid = 0x01000003\nposition = [0, 0, 0]\nmodel = \"hall\"\n"
                        "[[instance]]\nid = 0x01000004\nposition = [20, 5, 0]\nmodel = \"crate\"\n"
                        "[[room_link]]\nroom = 0x01000003\ntarget = 0x01000004\ntype = 3\n"
                        "[[light]]\nid = 0x02000005\nposition = [0, 100, 0]\ncolour = [1, 0.5, 0]\nrange = 400\n"
                        "[[light]]\nid = 0x02000006\nposition = [5, 6, 7]\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/lit");
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/lit.lit");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find("2 lights"), std::string::npos) << o.m_sOut;
    EXPECT_NE(o.m_sOut.find("light 0x02000005 at (0 100 0), colour (1 0.5 0), range 400"), std::string::npos)
        << o.m_sOut;
    EXPECT_NE(o.m_sOut.find("light 0x02000006 at (5 6 7), colour (1 1 1), range 0"), std::string::npos) << o.m_sOut;
    o = RunTool("--dump " + m_Folder.Path() + "/lit.rlk");
    EXPECT_EQ(o.m_nExit, 0);
    EXPECT_NE(o.m_sOut.find("room 0x01000003 -> 0x01000004, type 3"), std::string::npos) << o.m_sOut;
    // The room is referenced by the cells it reaches, as collision models are.
    o = RunTool("--dump " + m_Folder.Path() + "/lit.col");
    EXPECT_NE(o.m_sOut.find(" 3/ffff"), std::string::npos) << o.m_sOut;
    const struct
    {
        const char* m_szExtra;
        const char* m_szMessage;
    } kBad[] = {
        {"[[room_link]]\nroom = 0x01000003\ntarget = 0x01000004\ntype = 5\n", "\"type\" must be a whole number"},
        {"[[room_link]]\nroom = 0x01000009\ntarget = 0x01000004\ntype = 0\n", "the room must be an instance"},
        {"[[light]]\nid = 0x02000004\nposition = [0, 0, 0]\n", "a light shares the table index"},
        {"[[light]]\nid = 0x02000007\nposition = [0, 0, 0]\ncolour = 3\n", "\"colour\" must be a point"},
    };
    for (const auto& c : kBad)
    {
        std::string sBad = m_Folder.Make("badlit.level.toml");
        std::string sBadText = sText + c.m_szExtra;
        FilesTest::WriteBytesFile(sBad, sBadText.data(), sBadText.size());
        o = RunTool(sBad + " -o " + m_Folder.Path() + "/badlit");
        EXPECT_EQ(o.m_nExit, 1);
        EXPECT_NE(o.m_sOut.find(c.m_szMessage), std::string::npos) << o.m_sOut;
    }
}

// The shelters of the source mark the ground map's texels whose centre they
// hold; the rest of the map is 0.
TEST_F(QelbrinLevelToolTest, SheltersMarkTheGroundMapsTexels)
{
    std::string sSource = m_Folder.Make("shelter.level.toml");
    std::string sText = "[[box]]\nmin = [-500, -10, -500]\nmax = [500, 0, 500]\n"
                        "[[shelter]]\nmin = [0, -100]\nmax = [62.5, 100]\n"
                        "[[shelter]]\nmin = [-4000, 3000]\nmax = [-3960, 4000]\nvalue = 90\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/shelter");
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    std::ifstream oIn(m_Folder.Path() + "/shelter.gmp", std::ios::binary);
    const std::vector<uint8_t> aFile((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> aValues;
    ASSERT_TRUE(ReadGroundMapFile(aFile.data(), aFile.size(), aValues, nullptr));
    auto At = [&](uint32_t u, uint32_t v) { return int(aValues[u + kGroundMapFileSize * v]); };
    // Texel 128 is centred on x = 15.6, texel 129 on 46.9, texel 130 on 78.1.
    EXPECT_EQ(At(128, 128), 255);
    EXPECT_EQ(At(129, 125), 255);
    EXPECT_EQ(At(130, 128), 0);
    EXPECT_EQ(At(127, 128), 0);
    EXPECT_EQ(At(128, 131), 0);
    EXPECT_EQ(At(0, 255), 90);
    EXPECT_EQ(At(1, 255), 0);
    int nMarked = 0;
    for (uint8_t n : aValues)
        nMarked += n != 0 ? 1 : 0;
    EXPECT_EQ(nMarked, 2 * 6 + 1 * 32);
    for (const char* szBad : {"[[shelter]]\nmin = [10, 0]\nmax = [0, 10]\n", "[[shelter]]\nmin = [0, 0]\nmax = [10, 10]\nvalue = 256\n"})
    {
        std::string sBad = m_Folder.Make("badshelter.level.toml");
        std::string sBadText = sText + szBad;
        FilesTest::WriteBytesFile(sBad, sBadText.data(), sBadText.size());
        o = RunTool(sBad + " -o " + m_Folder.Path() + "/badshelter");
        EXPECT_EQ(o.m_nExit, 1) << szBad;
        EXPECT_NE(o.m_sOut.find("badshelter.level.toml:"), std::string::npos) << o.m_sOut;
    }
}

// A spot that projects a texture: its record is followed by one that ends
// after its type (6) and names the texture, which the light file's reader
// keeps as it was written; a spot without one is followed by the next lamp.
TEST_F(QelbrinLevelToolTest, ASpotsProjectedTextureFollowsItInTheLightFile)
{
    std::string sSource = m_Folder.Make("spots.level.toml");
    std::string sText = "[[box]]\nmin = [-500, -10, -500]\nmax = [500, 0, 500]\n"
                        "[[lamp]]\nname = \"patterned\"\ntype = \"spot\"\nposition = [0, 400, 0]\n"
                        "texture = \"Levels/Spots/leaves.dds\"\nfar = 800\n"
                        "[[lamp]]\nname = \"plain\"\ntype = \"spot\"\nposition = [100, 400, 0]\nfar = 800\n"
                        "[[lamp]]\nname = \"bulb\"\nposition = [0, 100, 0]\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/spots");
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    std::ifstream In(m_Folder.Path() + "/spots.li2", std::ios::binary);
    const std::vector<uint8_t> ab((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    SLi2File oLi2;
    std::string sWhy;
    ASSERT_TRUE(ReadLi2File(ab, oLi2, sWhy)) << sWhy;
    const struct
    {
        const char* m_szName;
        uint32_t m_nType;
    } kRecords[] = {{"patterned", uint32_t(kLi2SpotType)},
                    {"Levels/Spots/leaves.dds", uint32_t(kLi2TexturedSpotType)},
                    {"plain", uint32_t(kLi2SpotType)},
                    {"bulb", 3u}};
    ASSERT_EQ(oLi2.m_aLights.size(), std::size(kRecords));
    EXPECT_EQ(oLi2.m_nCount, int32_t(std::size(kRecords)));
    for (size_t i = 0; i < std::size(kRecords); ++i)
    {
        EXPECT_EQ(oLi2.m_aLights[i].m_sName, kRecords[i].m_szName) << i;
        EXPECT_EQ(oLi2.m_aLights[i].m_nType, kRecords[i].m_nType) << i;
    }
    // Read back and written again, the file is the same.
    EXPECT_EQ(InstanceTest::WriteLi2File(oLi2), ab);
}

// A texture that names a material type gets its material file, named by
// the texture's place; one without a type gets none.
TEST_F(QelbrinLevelToolTest, ATexturesTypeIsWrittenAsItsMaterialFile)
{
    std::string sSource = m_Folder.Make("typed.level.toml");
    std::string sText = "[[box]]\nmin = [-500, -10, -500]\nmax = [500, 0, 500]\n"
                        "[[texture]]\npath = \"a.dds\"\n"
                        "[[texture]]\npath = \"b.dds\"\ntype = \"Water_2\"\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/typed");
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    EXPECT_NE(access((m_Folder.Path() + "/typed_0.mat").c_str(), F_OK), 0);
    std::ifstream In(m_Folder.Path() + "/typed_1.mat", std::ios::binary);
    const std::string sFile((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_NE(sFile.find("<material type=\"Water_2\">"), std::string::npos) << sFile;
}

TEST_F(QelbrinLevelToolTest, BadSourcesNameTheFileAndLine)
{
    struct SCase
    {
        const char* m_szText;
        const char* m_szMessage;
    };
    const SCase aCases[] = {
        {"[[box]]\nmin = [0, 0, 0]\nmax = [100, 50\n", ":3:"},
        {"[[box]]\nmin = [0, 0, 0]\nmax = [-1, 50, 100]\n", ":1: box min must be below max"},
        {"[[polygon]]\npoints = [[0,0,0],[1,0,0],[2,0,0]]\n", ":1: degenerate polygon"},
        {"[[polygon]]\npoints = [[0,0,0],[1,0,0],[0,0,nan]]\n", ":2: \"points\" must be a finite number"},
        {"[[box]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\nzone = 5000\n", ":4: \"zone\" must be a whole number"},
        {"[[box]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\ncolour = 3\n", ":4: unknown key \"colour\""},
        {"[[mesh]]\nfile = \"crate.msh\"\n", ":1: meshes made by qelbrin-mesh cannot be placed yet"},
        {"[world]\nmax_faces_per_cell = 8\n", ":1: the level has no shape"},
        {"# a box without its max\n[[box]]\nmin = [0, 0, 0]\n", ":2: \"max\" must be a point"},
        // Faces the queries cannot take: a dent, crossing edges, a bent quad.
        {"# L\n[[polygon]]\npoints = [[0,0,0],[0,0,200],[200,0,200],[200,0,100],[100,0,100],[100,0,0]]\n",
         ":2: polygon is not convex"},
        {"[[polygon]]\npoints = [[0,0,0],[0,0,300],[200,0,0],[200,0,100]]\n", ":1: polygon is not convex"},
        {"[[polygon]]\npoints = [[0,0,100],[59,0,-81],[-95,0,31],[95,0,31],[-59,0,-81]]\n",
         ":1: polygon crosses itself"},
        {"[[polygon]]\npoints = [[0,0,0],[0,0,100],[100,0,100],[100,500,0]]\n", ":1: polygon is not flat"},
        // The first point written again at the end, and a point given twice.
        {"[[polygon]]\npoints = [[0,0,0],[0,0,100],[100,0,0],[0,0,0]]\n", ":1: polygon repeats its first point"},
        {"[[polygon]]\npoints = [[0,0,0],[0,0,100],[0,0,100],[100,0,0]]\n", ":1: polygon repeats a point"},
        {"[[heightfield]]\norigin = [0,0,0]\nstep = 1\nsquares = [1500, 1500]\nheights = [0, 0, 0, 0]\n",
         ":1: height field too large"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[instance]]\nid = 1\nposition = [0,0,0]\npath = \"x\"\n",
         ":7: no path named \"x\""},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[path]]\nname = \"walk\"\npoints = [[200,1,-1050],[200,1,-1050]]\n",
         ":4: a path needs a length: its points are all at one place"},
        {"[[heightfield]]\norigin = [0,0,0]\nstep = 10\nsquares = [2, 2]\nheights = [1, 2, 3]\n",
         ":1: height field needs (nx + 1) x (nz + 1) heights"},
        {"[[heightfield]]\norigin = [0,0,0]\nstep = 10\nsquares = [2, 1]\nheights = [0, 0, 0, 0, 0, 0]\n"
         "materials = [1, 2, 3]\n",
         ":6: \"materials\" needs nx x nz material indices"},
        {"[[heightfield]]\norigin = [0,0,0]\nstep = 10\nsquares = [2, 1]\nheights = [0, 0, 0, 0, 0, 0]\n"
         "materials = [1, -2]\n",
         ":6: \"materials\" must be a whole number"},
        {"[[heightfield]]\norigin = [0,0,0]\nstep = 10\nsquares = [2, 1]\nheights = [0, 0, 0, 0, 0]\n"
         "materials = [1, 2]\n",
         ":1: height field needs (nx + 1) x (nz + 1) heights"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[instance]]\nid = 1\nposition = [0,0,0]\nmodel = \"door\"\n",
         ":7: no model named \"door\""},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[model]]\nname = \"a\"\nshape = \"cone\"\n", ":6: \"shape\" must be"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[model]]\nname = \"a\"\nshape = \"box\"\nsize = [1, 0, 1]\n",
         ":7: \"size\" must be above 0"},
        // Scenery, lamps and textures.
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[scenery]]\nid = 1\nposition = [0,0,0]\n", ":4: missing \"mesh\""},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[light]]\nid = 0x02000003\nposition = [0,0,0]\n"
         "[[scenery]]\nmesh = \"a.msh\"\nid = 0x01000003\nposition = [0,0,0]\n",
         ":9: the table index 3 is already taken"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[scenery]]\nmesh = \"a.msh\"\nid = 1\nposition = [0,0,0]\nscale = 0\n",
         ":8: a scale must be above 0"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[lamp]]\nname = \"l\"\ntype = \"moon\"\nposition = [0,0,0]\n",
         ":6: \"type\" must be \"point\" or \"spot\""},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[lamp]]\nname = \"l\"\ntype = \"sun\"\nposition = [0,0,0]\n",
         ":6: \"type\" must be \"point\" or \"spot\" (the sun is the day and night's)"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[lamp]]\nname = \"l\"\ntype = \"spot\"\nid = 5\nposition = [0,0,0]\n",
         ":7: a spot is an engine light"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[lamp]]\nname = \"l\"\nposition = [0,0,0]\ndirection = [0,0,0]\n",
         ":7: \"direction\" must not be zero"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[lamp]]\nname = \"l\"\nposition = [0,0,0]\ntexture = \"t.dds\"\n",
         ":7: only a spot projects a texture"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[texture]]\npath = \"t.dds\"\nsize = [48, 64]\n",
         ":6: texture sides must be powers of two"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[texture]]\npath = \"t.dds\"\n[[texture]]\npath = \"t.dds\"\n",
         ":7: two textures have the path"},
        {"[[box]]\nmin = [0,0,0]\nmax = [1,1,1]\n[[texture]]\npath = \"t.dds\"\ntype = \"Diffuse\\\">x\"\n",
         ":6: a texture's type is a material type's name"},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szText);
        std::string sSource = m_Folder.Make("bad.level.toml");
        FilesTest::WriteBytesFile(sSource, c.m_szText, std::string(c.m_szText).size());
        SRun o = RunTool(sSource + " -o " + m_Folder.Path() + "/bad");
        EXPECT_EQ(o.m_nExit, 1);
        EXPECT_NE(o.m_sOut.find("bad.level.toml" + std::string(c.m_szMessage)), std::string::npos) << o.m_sOut;
        EXPECT_NE(access((m_Folder.Path() + "/bad.gel").c_str(), F_OK), 0);
    }
    SRun o = RunTool("--dump " + m_Folder.Path() + "/none.gel");
    EXPECT_EQ(o.m_nExit, 1);
    EXPECT_NE(o.m_sOut.find("cannot be opened"), std::string::npos);
}

// Every file the tool writes for the sample level has its listing.
TEST_F(QelbrinLevelToolTest, DumpsEveryFileOfTheSampleLevel)
{
    const std::string sBase = std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/Sample";
    const struct
    {
        const char* m_szExtension;
        const char* m_szFirstLine;
    } kFiles[] = {{".cin", "2 scenery meshes"}, {".cli", "1 instance lights"}, {".li2", "2 lights"},
                  {".dds.mcc", "4 textures"},   {".std", "1 static meshes"},   {".ins", "instance table"}};
    for (const auto& f : kFiles)
    {
        SRun o = RunTool("--dump " + sBase + f.m_szExtension);
        EXPECT_EQ(o.m_nExit, 0) << f.m_szExtension << ": " << o.m_sOut;
        EXPECT_NE(o.m_sOut.find(f.m_szFirstLine), std::string::npos) << f.m_szExtension << ": " << o.m_sOut;
    }
}

// A level whose files cannot all be written leaves the old set as it was:
// none of the new files replaces an old one and no ".part" stays behind.
TEST_F(QelbrinLevelToolTest, AFailedWriteReplacesNoFile)
{
    std::string sSource = m_Folder.Make("box.level.toml");
    std::string sText = "[[box]]\nmin = [0, 0, 0]\nmax = [100, 50, 100]\n";
    FilesTest::WriteBytesFile(sSource, sText.data(), sText.size());
    const std::string sBase = m_Folder.Path() + "/out";
    FilesTest::WriteBytesFile(sBase + ".gel", "old", 3);
    std::filesystem::create_directory(sBase + ".ins");
    SRun o = RunTool(sSource + " -o " + sBase);
    EXPECT_EQ(o.m_nExit, 1);
    EXPECT_NE(o.m_sOut.find("out.ins: cannot be written"), std::string::npos) << o.m_sOut;
    EXPECT_EQ(std::filesystem::file_size(sBase + ".gel"), 3u);
    for (const char* szExtension : {".vis", ".mb2", ".col", ".lit", ".rlk", ".cin", ".cli", ".li2", ".dds.mcc", ".std", ".mat", ".gmp"})
        EXPECT_FALSE(std::filesystem::exists(sBase + szExtension)) << szExtension;
    for (const auto& Entry : std::filesystem::directory_iterator(m_Folder.Path()))
        EXPECT_NE(Entry.path().extension(), ".part") << Entry.path();
    // Once the folder is gone the whole set is written.
    std::filesystem::remove(sBase + ".ins");
    o = RunTool(sSource + " -o " + sBase);
    ASSERT_EQ(o.m_nExit, 0) << o.m_sOut;
    EXPECT_GT(std::filesystem::file_size(sBase + ".gel"), 3u);
    EXPECT_TRUE(std::filesystem::is_regular_file(sBase + ".ins"));
}

// The sample level's looped platform path: a follower advanced by the loop
// length comes back to where it started.
TEST(SampleLevelPathTest, AFollowerAdvancedByTheLoopLengthReturnsToItsStart)
{
    SLevelSource oSource;
    std::string sError;
    ASSERT_TRUE(ParseLevelSourceFile(std::string(QELBRIN_SOURCE_DIR) + "/data/Levels/Sample/Sample.level.toml",
                                     oSource, sError))
        << sError;
    SPolyline oPath;
    ASSERT_TRUE(oSource.GetPolyline("platform", oPath));
    const float fLoop = oPath.LoopLength();
    EXPECT_FLOAT_EQ(fLoop, 4800.0f);
    SPolylineFollower oFollower;
    oFollower.Attach(&oPath, {-300, 100, -650}, 0);
    SVector3 vStart, vEnd;
    oFollower.GetPosition(&vStart);
    // In steps, as a platform would move frame by frame.
    for (int i = 0; i < 48; ++i)
        oFollower.Advance(fLoop / 48.0f);
    oFollower.GetPosition(&vEnd);
    std::printf("platform follower: start (%g %g %g), after one loop (%g %g %g), curve length %g\n", vStart.x, vStart.y,
                vStart.z, vEnd.x, vEnd.y, vEnd.z, oPath.m_fCurveLength);
    EXPECT_NEAR(vEnd.x, vStart.x, 0.05f);
    EXPECT_NEAR(vEnd.z, vStart.z, 0.05f);
    EXPECT_EQ(oFollower.m_nSegment, 0);
    // Platform, door, crate, misplaced crate, camera, the map's two corners,
    // the arrow's spot, hall, figure, the pathfinding graph's route, the
    // player's start, the campfire, the water source, the spawn volume, its
    // four walker bodies, its carcass and the camera point looking at it and
    // the toxic cloud; the placed helpers' thirteen (ladder, herb,
    // tutorial zone, landing point, passage, barrier, sound zone, ground
    // sound zone, blocker, camera volume, forbidden box, fishing line, NPC
    // path); the decor's seven (breakable crate, two brambles, exploding
    // box, the crate's water-level box and its surface marker, and the
    // camera point looking at them); the second arrow's spot; the safe
    // room and the landing point at its door; the broken cart and the landing
    // point in it; the medical kit and the camera point looking at it; the
    // tutorial and recipe sheets, the landing point beside the recipe sheet,
    // the arrow stacks' generator and the one-shot generator.
    ASSERT_EQ(oSource.m_aInstances.size(), 54u);
    EXPECT_EQ(oSource.m_aLights.size(), 3u);
    EXPECT_EQ(oSource.m_aRoomLinks.size(), 1u);
    EXPECT_EQ(oSource.m_aInstances[0].m_sPath, "platform");
}

// A height field with one material a square makes the faces of the same
// field with one material, each square's two faces in the square's material.
TEST(LevelHeightFieldTest, SquareMaterialsPaintTheSameFacesSquareBySquare)
{
    const std::string sField = "[[heightfield]]\norigin = [-100, 5, 50]\nstep = 100\nsquares = [2, 2]\n"
                               "heights = [0, 10, 20, 5, 15, 60, 40, 30, 0]\n";
    SLevelSource oPlain, oPainted;
    std::string sError;
    ASSERT_TRUE(ParseLevelSource(sField + "material = 7\n", "plain", oPlain, sError)) << sError;
    ASSERT_TRUE(ParseLevelSource(sField + "materials = [1, 2, 3, 4]\n", "painted", oPainted, sError)) << sError;
    SWorldGeometryFile oPlainWorld, oPaintedWorld;
    SVisibilityFile oVisibility;
    ASSERT_TRUE(oPlain.m_oBuilder.Build(oPlain.m_oOptions, oPlainWorld, oVisibility, sError)) << sError;
    ASSERT_TRUE(oPainted.m_oBuilder.Build(oPainted.m_oOptions, oPaintedWorld, oVisibility, sError)) << sError;
    ASSERT_EQ(oPaintedWorld.m_aFaces.size(), 8u);
    ASSERT_EQ(oPlainWorld.m_aFaces.size(), oPaintedWorld.m_aFaces.size());
    ASSERT_EQ(oPlainWorld.m_aVertices.size(), oPaintedWorld.m_aVertices.size());
    for (size_t i = 0; i < oPaintedWorld.m_aVertices.size(); ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(oPaintedWorld.m_aVertices[i].m_afPosition[a], oPlainWorld.m_aVertices[i].m_afPosition[a]);
    int32_t anCount[5] = {};
    for (size_t i = 0; i < oPaintedWorld.m_aFaces.size(); ++i)
    {
        const SWorldFileFace& rFace = oPaintedWorld.m_aFaces[i];
        EXPECT_EQ(oPlainWorld.m_aFaces[i].m_nMaterial, 7);
        for (int a = 0; a < 4; ++a)
            EXPECT_FLOAT_EQ(rFace.m_afPlane[a], oPlainWorld.m_aFaces[i].m_afPlane[a]);
        ASSERT_GE(rFace.m_nMaterial, 1);
        ASSERT_LE(rFace.m_nMaterial, 4);
        ++anCount[rFace.m_nMaterial];
        // The square a face lies in, from its corners' middle: material
        // 1 + i + 2 k for square (i, k).
        float fX = 0, fZ = 0;
        const std::span<const int32_t> anCorners = oPaintedWorld.GetFaceIndices(rFace);
        for (int32_t n : anCorners)
        {
            fX += oPaintedWorld.m_aVertices[static_cast<size_t>(n)].m_afPosition[0] / float(anCorners.size());
            fZ += oPaintedWorld.m_aVertices[static_cast<size_t>(n)].m_afPosition[2] / float(anCorners.size());
        }
        const int32_t nSquare = (fX > 0.0f ? 1 : 0) + (fZ > 150.0f ? 2 : 0);
        EXPECT_EQ(rFace.m_nMaterial, 1 + nSquare) << "face " << i << " at " << fX << ", " << fZ;
    }
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(anCount[n], 2) << "material " << n;
}

// Scenery meshes are held z up, facing -y: their ".cin" rotation stands them
// up on the world's y, turns them by the yaw, and takes the scale along the
// level's axes.
TEST(LevelSceneryTest, SceneryMeshesStandUpTurnedByTheirYawAndScaledAlongTheLevelsAxes)
{
    const struct
    {
        float m_fYaw;
        SVector3 m_vScale;
        float m_afPoint[3]; // in the mesh's frame
        SVector3 m_vWorld;  // its place from the instance's position
    } kCases[] = {
        {0.0f, {1, 1, 1}, {0, 0, 100}, {0, 100, 0}},      // the top is up
        {0.0f, {1, 1, 1}, {0, -100, 0}, {0, 0, 100}},     // the front faces +z
        {90.0f, {1, 1, 1}, {0, -100, 0}, {-100, 0, 0}},   // turned a quarter about +y
        {90.0f, {1, 1, 1}, {0, 0, 100}, {0, 100, 0}},     // still upright
        {0.0f, {0.6f, 1, 1.3f}, {100, 100, 0}, {60, 0, -130}},
        {0.0f, {0.6f, 2, 1.3f}, {0, 0, 100}, {0, 200, 0}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "yaw " << c.m_fYaw << ", point " << c.m_afPoint[0] << " "
                                        << c.m_afPoint[1] << " " << c.m_afPoint[2]);
        SLevelSource oSource;
        SLevelScenery s;
        s.m_sMesh = "a.msh";
        s.m_vPosition = {10, 20, 30};
        s.m_fYaw = c.m_fYaw;
        s.m_vScale = c.m_vScale;
        oSource.m_aScenery.push_back(s);
        const SCinFile f = BuildLevelScenery(oSource);
        ASSERT_EQ(f.m_aGroups.size(), 1u);
        ASSERT_EQ(f.m_aGroups[0].m_aInstances.size(), 1u);
        const SCinInstance& i = f.m_aGroups[0].m_aInstances[0];
        float aafRows[3][3];
        QuaternionRotationRows(i.m_afQuaternion, aafRows);
        // As a scenery instance places its model: rows scaled per mesh axis.
        float af[3] = {i.m_afPosition[0], i.m_afPosition[1], i.m_afPosition[2]};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                af[k] += c.m_afPoint[r] * i.m_afScale[r] * aafRows[r][k];
        EXPECT_NEAR(af[0], 10 + c.m_vWorld.x, 1e-3f);
        EXPECT_NEAR(af[1], 20 + c.m_vWorld.y, 1e-3f);
        EXPECT_NEAR(af[2], 30 + c.m_vWorld.z, 1e-3f);
    }
}
