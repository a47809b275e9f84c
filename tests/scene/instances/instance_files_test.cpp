// The scenery and light files: writers and readers round-trip, damaged files
// are refused whole, and the loaders place instances and lights as the files
// say (axes, script ids, world table, light list, ambient colours).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "render/engine/bitmap.h"
#include "render/engine/engine_lights.h"
#include "render/engine/mesh_file.h"
#include "render/engine/texture.h"
#include "scene/instances/instance_files.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_light.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "support/instance_file_writer.h"
#include "support/render_resources_fixture.h"
#include "support/world_fixture.h"

using namespace SarvelEngine;
using namespace InstanceTest;

namespace
{

SCinFile TwoGroupCin()
{
    SCinFile F;
    F.m_nHeader = 7;
    SCinGroup G;
    G.m_sName = "pad.msh";
    SCinInstance I;
    I.m_nWord0 = 1;
    I.m_abBlocks.assign(32, 0xAB);
    I.m_nWord1 = 2;
    I.m_afPosition[0] = -1000;
    I.m_afQuaternion[0] = I.m_afQuaternion[1] = I.m_afQuaternion[2] = I.m_afQuaternion[3] = 0.0f; // zero quaternion
    I.m_afScale[0] = 2;
    I.m_afScale[1] = 3;
    I.m_afScale[2] = 1;
    I.m_nId = 0x04000007;
    I.m_anScriptIds = {11, 12};
    G.m_aInstances = {I};
    G.m_nCount = 1;
    SCinGroup Empty;
    Empty.m_sName = "nothing.msh";
    Empty.m_nCount = -3;
    F.m_aGroups = {G, Empty};
    return F;
}

SCliFile OneLightCli(uint32_t p_nInstanceId)
{
    SCliFile F;
    SCliLight L;
    L.m_nType = 1;
    L.m_afPosition[0] = 5;
    L.m_afPosition[1] = 6;
    L.m_afPosition[2] = 7;
    L.m_nInstanceId = p_nInstanceId;
    L.m_nLightId = 0x30;
    L.m_afColour[0] = 1;
    L.m_afColour[3] = 1;
    L.m_fIntensity = 4;
    L.m_fRange1 = 100;
    L.m_fRange2 = 200;
    F.m_aLights = {L};
    return F;
}

class InstanceFilesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(WorldTest::TwoCellWorld()));
        m_pWorld->AllocateInstanceTable(16);
        ResetLights();
        InitLights();
        ClearInstanceFileReports();
    }
    void TearDown() override
    {
        ReleaseScenery();
        ResetLights();
        delete m_pWorld;
    }
    bool HasReport(const std::string& p_sText) const
    {
        for (const std::string& s : GetInstanceFileReports())
            if (s.find(p_sText) != std::string::npos)
                return true;
        return false;
    }
    ResourceTest::CResourceScope m_Scope;
    CVantorWorld* m_pWorld = nullptr;
};

} // namespace

TEST(InstanceFileFormatTest, WritersAndReadersRoundTrip)
{
    std::string sWhy;
    const SCinFile Cin = TwoGroupCin();
    const std::vector<uint8_t> abCin = WriteCinFile(Cin);
    SCinFile CinBack;
    ASSERT_TRUE(ReadCinFile(abCin, CinBack, sWhy)) << sWhy;
    EXPECT_EQ(WriteCinFile(CinBack), abCin);
    ASSERT_EQ(CinBack.m_aGroups.size(), 2u);
    EXPECT_EQ(CinBack.m_aGroups[0].m_sName, "pad.msh");
    EXPECT_EQ(CinBack.m_aGroups[0].m_aInstances[0].m_abBlocks.size(), 32u);
    EXPECT_EQ(CinBack.m_aGroups[0].m_aInstances[0].m_anScriptIds, (std::vector<uint32_t>{11, 12}));
    EXPECT_TRUE(CinBack.m_aGroups[1].m_aInstances.empty()); // a negative count: none

    const std::vector<uint8_t> abCli = WriteCliFile(OneLightCli(0x05000008));
    EXPECT_EQ(abCli.size(), 4u + kCliRecordSize);
    SCliFile CliBack;
    ASSERT_TRUE(ReadCliFile(abCli, CliBack, sWhy)) << sWhy;
    EXPECT_EQ(WriteCliFile(CliBack), abCli);

    SLi2File Li2 = SampleLightFile();
    SLi2Light Odd;
    Odd.m_sName = "";
    Odd.m_nType = 9; // ends the record after its type
    Li2.m_aLights.insert(Li2.m_aLights.begin() + 1, Odd);
    Li2.m_nCount = int32_t(Li2.m_aLights.size());
    const std::vector<uint8_t> abLi2 = WriteLi2File(Li2);
    SLi2File Li2Back;
    ASSERT_TRUE(ReadLi2File(abLi2, Li2Back, sWhy)) << sWhy;
    EXPECT_EQ(WriteLi2File(Li2Back), abLi2);
    ASSERT_EQ(Li2Back.m_aLights.size(), 4u);
    EXPECT_EQ(Li2Back.m_aLights[2].m_sName, "spot");
    EXPECT_EQ(Li2Back.m_aLights[2].m_afMatrix[12], 100.0f);
}

TEST(InstanceFileFormatTest, DamagedFilesAreRefusedWhole)
{
    std::string sWhy;
    struct SCase
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_ab;
        int m_nKind; // 0 cin, 1 cli, 2 li2
    };
    std::vector<SCase> aCases;
    const std::vector<uint8_t> abCin = WriteCinFile(TwoGroupCin());
    // Cut anywhere inside: refused.
    for (size_t n : {size_t(3), size_t(9), size_t(20), abCin.size() - 1})
        aCases.push_back({"cut .cin", std::vector<uint8_t>(abCin.begin(), abCin.begin() + std::ptrdiff_t(n)), 0});
    {
        std::vector<uint8_t> ab = abCin;
        ab[8] = 0x01; // name length 513
        ab[9] = 0x02;
        aCases.push_back({"long .cin name", ab, 0});
        ab = abCin;
        ab[8 + 2 + 7] = 'x'; // the name's zero byte replaced
        aCases.push_back({".cin name without its zero byte", ab, 0});
        ab = abCin;
        ab[4] = 0xFF; // group count far past the end
        ab[5] = 0xFF;
        aCases.push_back({".cin group count", ab, 0});
        ab = abCin;
        const size_t nBlocks = 8 + 2 + 8 + 4 + 4; // the first instance's block count
        ab[nBlocks + 3] = 0x40;
        aCases.push_back({".cin block count", ab, 0});
    }
    std::vector<uint8_t> abCli = WriteCliFile(OneLightCli(1));
    abCli[0] = 2; // two records announced, one present
    aCases.push_back({".cli count", abCli, 1});
    // Values that are not numbers.
    {
        SCinFile Cin = TwoGroupCin();
        Cin.m_aGroups[0].m_aInstances[0].m_afScale[1] = std::nanf("");
        aCases.push_back({".cin scale not a number", WriteCinFile(Cin), 0});
        Cin = TwoGroupCin();
        Cin.m_aGroups[0].m_aInstances[0].m_afPosition[2] = INFINITY;
        aCases.push_back({".cin position not finite", WriteCinFile(Cin), 0});
        SCliFile Cli = OneLightCli(1);
        Cli.m_aLights[0].m_afColour[2] = std::nanf("");
        aCases.push_back({".cli colour not a number", WriteCliFile(Cli), 1});
        Cli = OneLightCli(1);
        Cli.m_aLights[0].m_fRange2 = -INFINITY;
        aCases.push_back({".cli range not finite", WriteCliFile(Cli), 1});
    }
    const std::vector<uint8_t> abLi2 = WriteLi2File(SampleLightFile());
    {
        std::vector<uint8_t> ab = abLi2;
        ab[16] = 0; // the first name length: 256
        ab[17] = 1;
        aCases.push_back({"long .li2 name", ab, 2});
        aCases.push_back({"cut .li2 spot", std::vector<uint8_t>(abLi2.begin(), abLi2.begin() + 100), 2});
        ab = abLi2;
        ab[12] = 0xFF; // light count 255
        aCases.push_back({".li2 count", ab, 2});
    }
    for (const SCase& c : aCases)
    {
        sWhy.clear();
        bool bOk = true;
        if (c.m_nKind == 0)
        {
            SCinFile F;
            bOk = ReadCinFile(c.m_ab, F, sWhy);
        }
        else if (c.m_nKind == 1)
        {
            SCliFile F;
            bOk = ReadCliFile(c.m_ab, F, sWhy);
        }
        else
        {
            SLi2File F;
            bOk = ReadLi2File(c.m_ab, F, sWhy);
        }
        EXPECT_FALSE(bOk) << c.m_szWhat;
        EXPECT_FALSE(sWhy.empty()) << c.m_szWhat;
    }
}

TEST_F(InstanceFilesTest, Li2LightsTakeTheEngineAxesAndTheSecondaryAmbient)
{
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.li2"), WriteLi2File(SampleLightFile())));
    LoadLights("Test");
    float af[4];
    GetAmbientColor(af);
    EXPECT_FLOAT_EQ(af[0], 1.0f);
    EXPECT_FLOAT_EQ(af[1], 0.5f);
    GetSecondaryAmbientColor(af);
    EXPECT_FLOAT_EQ(af[0], 0.65f);
    EXPECT_FLOAT_EQ(af[1], 0.325f);
    EXPECT_FLOAT_EQ(af[2], 0.0f);
    EXPECT_FLOAT_EQ(af[3], 0.0f);
    ASSERT_EQ(GetLightCount(), 2); // the unused type makes no light
    auto* pPoint = dynamic_cast<CSarvelBaseLight*>(GetLight(0));
    ASSERT_NE(pPoint, nullptr);
    pPoint->GetPosition(af);
    std::printf("type-0 light at file (1, 2, 3) registered at (%g, %g, %g)\n", af[0], af[1], af[2]);
    EXPECT_FLOAT_EQ(af[0], 1.0f);
    EXPECT_FLOAT_EQ(af[1], 3.0f);
    EXPECT_FLOAT_EQ(af[2], -2.0f);
    EXPECT_EQ(pPoint->m_nLightId, -1);
    EXPECT_FLOAT_EQ(pPoint->GetRange1(), 300.0f);
    EXPECT_FLOAT_EQ(pPoint->GetRange2(), 600.0f);
    EXPECT_FLOAT_EQ(pPoint->GetIntensity(), 2.0f);
    auto* pSpot = dynamic_cast<CSarvelBaseLight*>(GetLight(1));
    ASSERT_NE(pSpot, nullptr);
    EXPECT_EQ(pSpot->GetType(), kSarvelLightSpot);
    pSpot->GetPosition(af);
    EXPECT_FLOAT_EQ(af[0], 100.0f);
    EXPECT_FLOAT_EQ(af[1], 400.0f);
    EXPECT_FLOAT_EQ(af[2], -50.0f);
    pSpot->GetDirection(af);
    EXPECT_FLOAT_EQ(af[1], -1.0f); // the matrix's third row, as stored
    EXPECT_FLOAT_EQ(pSpot->GetRange1(), 500.0f);
    EXPECT_FLOAT_EQ(pSpot->GetSpotValue1(), 20.0f);
    EXPECT_FLOAT_EQ(pSpot->GetSpotValue2(), 35.0f);
    // A damaged file is reported and changes nothing; a missing one is silent.
    std::vector<uint8_t> ab = WriteLi2File(SampleLightFile());
    ab.resize(40);
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Bad.li2"), ab));
    LoadLights("Bad");
    EXPECT_TRUE(HasReport("Bad.li2 refused"));
    EXPECT_EQ(GetLightCount(), 2);
    LoadLights("Missing");
    EXPECT_EQ(GetLightCount(), 2);
}

// A record of type 6 right after a spot makes that spot a textured spot
// projecting the texture it names (the level's textures are loaded by then),
// its up the second row of the spot's matrix; one after anything else makes
// no light, and a texture that cannot be found is reported.
TEST_F(InstanceFilesTest, ATextureRecordAfterASpotMakesItATexturedSpot)
{
    const int32_t nBitmap = CreateBitmap("Levels/Spots/leaves.dds");
    ASSERT_GE(nBitmap, 0);
    const int32_t nTexture = CreateTexture(nBitmap);
    ASSERT_GE(nTexture, 0);
    auto Texture = [](const char* p_szName) {
        SLi2Light L;
        L.m_sName = p_szName;
        L.m_nType = uint32_t(kLi2TexturedSpotType);
        return L;
    };
    const SLi2File Sample = SampleLightFile(); // a point, a spot, an unused record
    const struct
    {
        const char* m_szWhat;
        std::vector<SLi2Light> m_aLights;
        int32_t m_nSpotType;
        int32_t m_nTexture;
        const char* m_szReport;
    } kCases[] = {
        {"a texture after the spot", {Sample.m_aLights[0], Sample.m_aLights[1], Texture("Levels/Spots/leaves.dds")},
         kLi2TexturedSpotType, nTexture, nullptr},
        {"a plain spot", {Sample.m_aLights[0], Sample.m_aLights[1]}, kLi2SpotType, -1, nullptr},
        {"a texture after the point", {Sample.m_aLights[0], Texture("Levels/Spots/leaves.dds"), Sample.m_aLights[1]},
         kLi2SpotType, -1, nullptr},
        {"a texture not loaded", {Sample.m_aLights[0], Sample.m_aLights[1], Texture("Levels/Spots/none.dds")},
         kLi2TexturedSpotType, -1, "spot texture Levels/Spots/none.dds not found"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.m_szWhat);
        ClearInstanceFileReports();
        SLi2File F = Sample;
        F.m_aLights = c.m_aLights;
        F.m_nCount = int32_t(F.m_aLights.size());
        std::string sWhy;
        SLi2File Back;
        ASSERT_TRUE(ReadLi2File(WriteLi2File(F), Back, sWhy)) << sWhy;
        ApplyLights(Back);
        ASSERT_EQ(GetLightCount(), 2); // the point and the spot
        auto* pSpot = dynamic_cast<CSarvelBaseLight*>(GetLight(1));
        ASSERT_NE(pSpot, nullptr);
        EXPECT_EQ(pSpot->m_nType, c.m_nSpotType);
        EXPECT_EQ(pSpot->m_nProjectionTexture, c.m_nTexture);
        // The matrix's second row (0, 0, -1) is the projection's up.
        EXPECT_FLOAT_EQ(pSpot->m_afUp[2], -1.0f);
        EXPECT_EQ(dynamic_cast<CSarvelBaseLight*>(GetLight(0))->m_nType, 0);
        if (c.m_szReport != nullptr)
            EXPECT_TRUE(HasReport(c.m_szReport));
        else
            EXPECT_TRUE(GetInstanceFileReports().empty());
    }
    ReleaseTexture(nTexture);
    ReleaseBitmap(nBitmap);
}

// The sample level's light file is built from its level source: the point
// light, the spot and the sun, all made into engine lights.
// The sample level's door lamp (a point light) and its spot; the sun is the
// day and night's, not a lamp of the level.
TEST_F(InstanceFilesTest, TheBuiltSampleLightFileLoadsItsPointLampAndItsSpot)
{
    std::ifstream In(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/Sample.li2", std::ios::binary);
    ASSERT_TRUE(In.good());
    const std::vector<uint8_t> ab((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    SLi2File F;
    std::string sWhy;
    ASSERT_TRUE(ReadLi2File(ab, F, sWhy)) << sWhy;
    ASSERT_EQ(F.m_aLights.size(), 2u);
    EXPECT_EQ(F.m_aLights[0].m_nType, 3u);
    EXPECT_EQ(F.m_aLights[1].m_nType, uint32_t(kLi2SpotType));
    ApplyLights(F);
    EXPECT_EQ(GetLightCount(), 2);
}

TEST_F(InstanceFilesTest, CinInstancesAndCliLightsEnterTheWorld)
{
    // The model: three CPU-mesh parts, the second and third trigger parts.
    ASSERT_TRUE(SaveBytes(m_Scope.Data("pad.msh"),
                          BuildBoxModel({{"poly_col_pad", {-100, 0, -100}, {100, 10, 100}},
                                         {"convex_vol_script_a", {-100, 10, -100}, {0, 100, 100}},
                                         {"poly_col_script_b", {0, 10, -100}, {100, 100, 100}}})));
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.cin"), WriteCinFile(TwoGroupCin())));
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.cli"), WriteCliFile(OneLightCli(0x05000008))));
    ASSERT_TRUE(LoadInstances("Test"));
    ASSERT_EQ(GetSceneryInstances().size(), 1u);
    CSarvelInstance* p = GetSceneryInstances()[0];
    EXPECT_EQ(m_pWorld->GetInstance(0x04000007), p);
    EXPECT_GE(p->GetModel(), 0);
    EXPECT_EQ(p->m_anScriptBlocks, (std::vector<int32_t>{-1, 11, 12}));
    EXPECT_EQ(p->m_nFlags, uint32_t(e_VantorKindRenderInstance | 0x20u));
    EXPECT_EQ(p->m_nEvaluatedFrame, kSarvelSceneryNeverEvaluated);
    EXPECT_NE(p->GetRenderRecord().m_nFlags & SarvelEngine::e_RenderInstance_StillCaster, 0)
        << "scenery is a still shadow caster";
    EXPECT_NE(p->m_nPlacementCell, -1);
    EXPECT_EQ(p->m_aafRotation[0][0], 1.0f); // the zero quaternion: identity rows
    EXPECT_EQ(p->m_aafRotation[0][1], 0.0f);
    EXPECT_EQ(p->m_aafRotation[1][1], 1.0f);
    EXPECT_EQ(p->m_aafRotation[2][2], 1.0f);
    EXPECT_EQ(p->m_fMaxScale, 3.0f);
    // The ".cli" light: in the world table under its instance id, in the light list under its light id.
    ASSERT_EQ(GetSceneryLights().size(), 1u);
    CSarvelInstanceLight* pLight = GetSceneryLights()[0];
    EXPECT_EQ(m_pWorld->GetInstance(0x05000008), pLight);
    EXPECT_EQ(pLight->CVantorInstance::GetKind(), uint32_t(e_VantorKindRenderLight));
    EXPECT_EQ(pLight->m_nPlacementCell, -1);
    EXPECT_EQ(pLight->m_vPosition.z, 7.0f);
    EXPECT_EQ(pLight->m_nLightId, 0x30);
    ASSERT_EQ(GetLightCount(), 1);
    float af[4];
    GetLight(0)->GetPosition(af);
    EXPECT_EQ(af[1], 6.0f);
    EXPECT_EQ(GetLight(0)->GetIntensity(), 4.0f);
    const int32_t r = FindLights(5, 6, 7, 1, 0, 4, 0x30);
    EXPECT_EQ(GetLightReportCount(r), 1);
    // The world deletes what its table holds; the light list keeps an entry that
    // falls out of reach once the light is gone.
    delete m_pWorld;
    m_pWorld = nullptr;
    EXPECT_TRUE(GetSceneryInstances().empty()) << "the lists forget the scenery the world took";
    EXPECT_TRUE(GetSceneryLights().empty());
    ReleaseScenery();
    EXPECT_LT(FindLights(5, 6, 7, 1, 0, 4, 0x30), 0);
}

TEST_F(InstanceFilesTest, BadModelsIdsAndEmptyFiles)
{
    SCinFile Cin = TwoGroupCin();
    Cin.m_aGroups[0].m_sName = "missing.msh";
    Cin.m_aGroups[0].m_aInstances[0].m_anScriptIds.clear();
    SCinInstance Outside = Cin.m_aGroups[0].m_aInstances[0];
    Outside.m_nId = 0x04000100; // beyond the 16 entries of the table
    Cin.m_aGroups[0].m_aInstances.push_back(Outside);
    Cin.m_aGroups[0].m_nCount = 2;
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.cin"), WriteCinFile(Cin)));
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.cli"), WriteCliFile(SCliFile())));
    ASSERT_TRUE(LoadInstances("Test"));
    ASSERT_EQ(GetSceneryInstances().size(), 2u);
    // A model that cannot be loaded: handle -1, never evaluated nor collided.
    CSarvelInstance* p = GetSceneryInstances()[0];
    EXPECT_EQ(p->GetModel(), -1);
    EXPECT_TRUE(p->m_anScriptBlocks.empty());
    p->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
    EXPECT_EQ(p->m_nEvaluatedFrame, kSarvelSceneryNeverEvaluated);
    EXPECT_FALSE(p->IsCollidable());
    EXPECT_TRUE(HasReport("missing.msh: model not loaded"));
    EXPECT_TRUE(HasReport("instance id 4000100 is outside the instance table"));
    EXPECT_EQ(m_pWorld->GetInstance(0x04000100), nullptr);
    // An empty ".cli" makes and registers nothing.
    EXPECT_TRUE(GetSceneryLights().empty());
    EXPECT_EQ(GetLightCount(), 0);
    // No ".cin": false, and the ".cli" beside it is not read.
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Alone.cli"), WriteCliFile(OneLightCli(0x05000009))));
    EXPECT_FALSE(LoadInstances("Alone"));
    EXPECT_EQ(GetLightCount(), 0);
}

// Damaged inputs found by fuzzing: an instance with no blocks, and instances
// and lights sharing one entry of the instance table (the second stays out
// of the table, reported, and is still owned: nothing leaks).
TEST_F(InstanceFilesTest, EmptyBlocksAndSharedTableEntries)
{
    SCinFile Cin = TwoGroupCin();
    Cin.m_aGroups[0].m_aInstances[0].m_abBlocks.clear();
    SCinInstance Twin = Cin.m_aGroups[0].m_aInstances[0];
    Cin.m_aGroups[0].m_aInstances.push_back(Twin);
    Cin.m_aGroups[0].m_nCount = 2;
    std::vector<uint8_t> abCin = WriteCinFile(Cin);
    SCinFile Back;
    std::string sWhy;
    ASSERT_TRUE(ReadCinFile(abCin, Back, sWhy)) << sWhy;
    EXPECT_TRUE(Back.m_aGroups[0].m_aInstances[0].m_abBlocks.empty());
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.cin"), abCin));
    SCliFile Cli = OneLightCli(0x05000008);
    Cli.m_aLights.push_back(Cli.m_aLights[0]);
    Cli.m_aLights[1].m_nLightId = 0x31;
    ASSERT_TRUE(SaveBytes(m_Scope.Data("Test.cli"), WriteCliFile(Cli)));
    ASSERT_TRUE(LoadInstances("Test"));
    ASSERT_EQ(GetSceneryInstances().size(), 2u);
    EXPECT_EQ(m_pWorld->GetInstance(0x04000007), GetSceneryInstances()[0]);
    EXPECT_TRUE(HasReport(".cin: instance id 4000007 shares its entry of the instance table with instance 4000007"));
    ASSERT_EQ(GetSceneryLights().size(), 1u);
    EXPECT_EQ(m_pWorld->GetInstance(0x05000008), GetSceneryLights()[0]);
    EXPECT_TRUE(HasReport(".cli: instance id 5000008 shares its entry"));
    EXPECT_EQ(GetLightCount(), 2);
}

// The report list keeps the last 64 lines, oldest first, however many came
// before and whenever it is read.
TEST_F(InstanceFilesTest, ReportsKeepTheLastSixtyFourLinesInOrder)
{
    constexpr int kReports = 200;
    for (int i = 0; i < kReports; ++i)
    {
        const std::string sBase = "R" + std::to_string(i);
        ASSERT_TRUE(SaveBytes(m_Scope.Data(sBase + ".cli"), std::vector<uint8_t>{1}));
        LoadInstanceLights(sBase.c_str());
        const std::vector<std::string>& asReports = GetInstanceFileReports();
        const int nKept = std::min(i + 1, 64);
        ASSERT_EQ(int(asReports.size()), nKept) << "after report " << i;
        for (int k = 0; k < nKept; ++k)
            ASSERT_EQ(asReports[size_t(k)].rfind("R" + std::to_string(i + 1 - nKept + k) + ".cli refused: ", 0), 0u)
                << "after report " << i << ", line " << k << ": " << asReports[size_t(k)];
    }
    // Lines that came while nobody read the list: still the last 64.
    for (int i = kReports; i < kReports + 100; ++i)
        LoadInstanceLights(("R" + std::to_string(i % kReports)).c_str());
    const std::vector<std::string>& asReports = GetInstanceFileReports();
    ASSERT_EQ(asReports.size(), 64u);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(asReports[size_t(k)].rfind("R" + std::to_string((kReports + 36 + k) % kReports) + ".cli refused: ", 0), 0u)
            << asReports[size_t(k)];
}
