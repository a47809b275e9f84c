#include <cmath>
#include <memory>

#include "environment_fixture.h"
#include "EngineExtensions/Rain/rain_techniques.h"
#include "fx/rain_fx.h"
#include "fx/water_levels.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "fx/fx_renderers.h"
#include "platform/data_paths.h"
#include "platform/job_manager.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "scene/world/vantor_instance.h"

namespace
{
class RainTest : public CEnvironmentTest
{
  protected:
    void SetUp() override
    {
        CEnvironmentTest::SetUp();
        ASSERT_TRUE(Network::Start(2));
        m_pMeteo = std::make_unique<CFX_Meteo>();
    }
    void TearDown() override
    {
        m_pMeteo.reset();
        GetRainHooks() = SRainHooks();
        CEnvironmentTest::TearDown();
    }
    Network::CNetworkContext m_Offline;
    Network::CScopedContext m_Scope{&m_Offline};
    std::unique_ptr<CFX_Meteo> m_pMeteo;
};

SVector3 g_vCentre = {0, 0, 0};

// Flat ground at height 0 over the whole island.
bool Corners(SVector3* a, SVector3* b)
{
    *a = {-10000.0f, 0.0f, -10000.0f};
    *b = {10000.0f, 0.0f, 10000.0f};
    return true;
}
int32_t FlatGround(const SVector3&, float* h, float* n)
{
    *h = 0.0f;
    *n = 1.0f;
    return 2;
}
} // namespace

TEST_F(RainTest, DropAndSplashCountsFollowTheRainAmount)
{
    GetRainHooks().m_pfnGetIslandCorners = &Corners;
    GetRainHooks().m_pfnProbeGround = &FlatGround;
    GetEnvironmentServices().m_pfnPlayersCentre = [](SVector3* p) { *p = g_vCentre; };
    CFxRain Rain;
    ASSERT_NE(g_pRainSplashMap, nullptr);
    ASSERT_TRUE(g_pRainSplashMap->m_bHasGrid);
    EXPECT_EQ(g_pRainSplashMap->m_aGround[0].y, 10.0f);
    g_fFxTimeStep = 1.0f / 30.0f;

    m_pMeteo->m_fRain = 0.5f;
    g_vCentre = {-100.0f, 20.0f, 3100.0f};
    Rain.PrepareDraw();
    EXPECT_EQ(Rain.m_nDropCount, 1500);
    EXPECT_EQ(Rain.m_Arrays.m_nVertexCount, 1500 * 6);
    EXPECT_EQ(g_pRainSplashMap->m_nSplashCount, 750);
    EXPECT_EQ(g_pRainSplashMap->m_Arrays.m_nVertexCount, 750 * 6);
    // The tile origin truncates toward zero.
    EXPECT_EQ(Rain.m_vTileOrigin.x, 0.0f);
    EXPECT_EQ(Rain.m_vTileOrigin.z, 3000.0f);
    // Eight outer tiles around it, i outer and j inner.
    EXPECT_EQ(Rain.m_avTileOrigins[1].x, -1500.0f);
    EXPECT_EQ(Rain.m_avTileOrigins[1].z, 1500.0f);
    EXPECT_EQ(Rain.m_avTileOrigins[8].x, 1500.0f);
    EXPECT_EQ(Rain.m_avTileOrigins[8].z, 4500.0f);
    // Splashes land near the players, on the ground.
    for (int i = 0; i < 750; ++i)
    {
        const SRainSplash& s = g_pRainSplashMap->m_aSplashes[i];
        EXPECT_LT(std::fabs(s.m_vPosition.x - g_vCentre.x), 1300.0f);
        EXPECT_EQ(s.m_vPosition.y, 10.0f);
    }

    // Through the job pool: the two jobs fill the same arrays, ready once
    // the frame's wait returns.
    {
        CJobManager Jobs(2);
        CJobManager* pSaved = g_pJobManager;
        g_pJobManager = &Jobs;
        m_pMeteo->m_fRain = 1.0f;
        const SVector3 vBefore = Rain.m_aDrops[0].m_vPoint;
        Rain.PrepareDraw();
        Jobs.WaitForAllJobs();
        g_pJobManager = pSaved;
        EXPECT_TRUE(Rain.m_bPrepared);
        EXPECT_EQ(Rain.m_Arrays.m_nVertexCount, 3000 * 6);
        EXPECT_EQ(g_pRainSplashMap->m_Arrays.m_nVertexCount, 1500 * 6);
        EXPECT_NE(Rain.m_aDrops[0].m_vPoint.y, vBefore.y);
        EXPECT_EQ(Rain.m_avTileOrigins[8].x, 1500.0f);
    }

    // Below one drop: nothing is prepared.
    m_pMeteo->m_fRain = 1.0f / 3001.0f;
    Rain.PrepareDraw();
    EXPECT_EQ(Rain.m_nDropCount, 0);
    EXPECT_FALSE(Rain.m_bPrepared);
}

TEST_F(RainTest, DropsWrapAndSplashesGrow)
{
    CFxRain Rain; // no island corners: drops fall, no splashes
    ASSERT_FALSE(g_pRainSplashMap->m_bHasGrid);
    m_pMeteo->m_fRain = 1.0f;
    g_fFxTimeStep = 0.1f;
    Rain.PrepareDraw();
    EXPECT_EQ(Rain.m_nDropCount, 3000);
    EXPECT_EQ(g_pRainSplashMap->m_Arrays.m_nVertexCount, 1500 * 6); // reserved, never built

    SRainDrop d;
    d.m_vSpawn = {10.0f, 700.0f, 20.0f};
    d.m_vPoint = {55.0f, -700.0f, 66.0f};
    g_fFxTimeStep = 0.1f;
    d.Move({0.0f, 0.0f, 0.0f}); // falls 80 below -750
    EXPECT_EQ(d.m_vPoint.x, 10.0f);
    EXPECT_EQ(d.m_vPoint.z, 20.0f);
    EXPECT_NEAR(d.m_vPoint.y, -780.0f + 1500.0f, 1e-3f);

    // A splash at age 0.25 has a side of 1.5 x its size and half its colour.
    CRainSplashMap Map;
    Map.m_bHasGrid = true;
    Map.m_nSplashCount = 1;
    Map.m_aSplashes[0] = {{0, 0, 0}, 20.0f, 0.25f, 0.0f};
    Map.m_Arrays.m_aPositions.resize(6);
    Map.m_Arrays.m_anColors.resize(6);
    Map.m_Arrays.m_afUV.resize(12);
    g_fFxTimeStep = 0.0f;
    Map.BuildVertices();
    const SVector3& P0 = Map.m_Arrays.m_aPositions[0];
    const SVector3& P2 = Map.m_Arrays.m_aPositions[2];
    EXPECT_NEAR(std::fabs(P2.x - P0.x), 30.0f, 1e-4f);
    // No clock: night factor 0, brightness 2, half of (154, 198, 256 -> 255).
    EXPECT_EQ(Map.m_Arrays.m_anColors[0], 0x46000000u | (77u << 16) | (99u << 8) | 128u);
    // Corners sharing an x give no grid (no division by zero).
    EXPECT_FALSE(Map.BuildGrid({5, 0, 0}, {5, 0, 100}));
}

// At amount 1 with an island to splash on, the drops go to the frame as one
// vertex set drawn over each of the nine tiles by the drop technique (each
// draw with its tile's origin), and the splashes as one set through the
// "PositionColorTex" chain, added; both with their own pictures from the
// built Common bank: the drop streak (16 x 64) and the splash ring (64 x 64),
// not the bank's numbered placeholders.
TEST_F(RainTest, AtAmountOneDropsAndSplashesAreDrawnWithTheirPictures)
{
    SetDataRoot(QELBRIN_DATA_DIR);
    InstallResourceReaders(0, false);
    ASSERT_TRUE(LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1)) << GetLastResourceMessage();
    GetRainHooks().m_pfnGetIslandCorners = &Corners;
    GetRainHooks().m_pfnProbeGround = &FlatGround;
    g_vCentre = {300.0f, 0.0f, -200.0f};
    GetEnvironmentServices().m_pfnPlayersCentre = [](SVector3* p) { *p = g_vCentre; };
    struct SSeen
    {
        int m_nSets = 0;
        SFxBatch m_Batch;
        std::vector<SFxDrawVertex> m_aVertices;
        int m_nWidth = 0;
        int m_nHeight = 0;
    };
    static SSeen s_Drops, s_Splashes;
    s_Drops = s_Splashes = SSeen();
    SetFxBatchSink(
        [](const SFxBatch& b, void*)
        {
            SSeen* p = b.m_nTextureId == 66275 ? &s_Drops : b.m_nTextureId == 65650 ? &s_Splashes : nullptr;
            ASSERT_NE(p, nullptr) << b.m_nTextureId;
            ++p->m_nSets;
            p->m_Batch = b;
            p->m_aVertices.assign(b.m_pVertices, b.m_pVertices + b.m_nVertexCount);
            if (b.m_pTexture != nullptr)
            {
                p->m_nWidth = b.m_pTexture->m_nWidth;
                p->m_nHeight = b.m_pTexture->m_nHeight;
            }
        },
        nullptr);
    // The old path (single effect items) must stay unused.
    static int s_nFxItems = 0;
    s_nFxItems = 0;
    SetFxDrawSink([](const SFxDrawItem&, void*) { ++s_nFxItems; }, nullptr);
    SVector3 avTiles[9];
    SVector3 vFirstDrop = {0, 0, 0};
    {
        CFxRain Rain;
        ASSERT_TRUE(g_pRainSplashMap->m_bHasGrid);
        m_pMeteo->m_fRain = 1.0f;
        g_fFxTimeStep = 1.0f / 30.0f;
        Rain.PrepareDraw();
        Rain.SubmitDraw();
        for (int k = 0; k < 9; ++k)
            avTiles[k] = Rain.m_avTileOrigins[k];
        vFirstDrop = Rain.m_Arrays.m_aPositions[0];
    }
    SetFxDrawSink(nullptr, nullptr);
    SetFxBatchSink(nullptr, nullptr);
    FreeResourceBank(0, 0xFFFFFFFFu);
    EXPECT_EQ(s_nFxItems, 0);

    ASSERT_EQ(s_Drops.m_nSets, 1);
    const SFxBatch& d = s_Drops.m_Batch;
    EXPECT_EQ(d.m_pfnTechnique, &RainPartTechnique);
    EXPECT_EQ(d.m_nList, 7);
    EXPECT_EQ(d.m_nVertexCount, 3000 * 6);
    // The set stays around the cube's centre; each draw moves it to its tile.
    EXPECT_EQ(s_Drops.m_aVertices[0].m_fX, vFirstDrop.x);
    ASSERT_EQ(d.m_nDrawCount, 9);
    ASSERT_TRUE(d.m_bHasOrigin);
    EXPECT_EQ(d.m_aafOrigin[0][0], 0.0f);
    EXPECT_EQ(d.m_aafOrigin[0][2], 0.0f);
    for (int k = 0; k < 9; ++k)
    {
        EXPECT_EQ(d.m_aafOrigin[k][0], avTiles[k].x) << k;
        EXPECT_EQ(d.m_aafOrigin[k][2], avTiles[k].z) << k;
        EXPECT_EQ(d.m_aafOrigin[k][3], 0.0f) << k;
    }
    EXPECT_EQ(d.m_aafOrigin[1][0], -1500.0f);
    EXPECT_EQ(d.m_aafOrigin[8][2], 1500.0f);
    EXPECT_NE(d.m_pTexture, nullptr);
    EXPECT_EQ(s_Drops.m_nWidth, 16);
    EXPECT_EQ(s_Drops.m_nHeight, 64);

    ASSERT_EQ(s_Splashes.m_nSets, 1);
    const SFxBatch& sp = s_Splashes.m_Batch;
    EXPECT_NE(sp.m_pfnTechnique, nullptr);
    EXPECT_NE(sp.m_pfnTechnique, &RainPartTechnique);
    EXPECT_EQ(sp.m_nDrawCount, 1);
    EXPECT_FALSE(sp.m_bHasOrigin);
    EXPECT_TRUE(sp.m_bHasTransparencyType);
    EXPECT_EQ(sp.m_fTransparencyType, 2.0f);
    EXPECT_EQ(sp.m_nVertexCount, 1500 * 6);
    EXPECT_NE(sp.m_pTexture, nullptr);
    EXPECT_EQ(s_Splashes.m_nWidth, 64);
    EXPECT_EQ(s_Splashes.m_nHeight, 64);
}

// --- water levels ------------------------------------------------------------

namespace
{
class WaterLevelTest : public CEnvironmentTest
{
  protected:
    void SetUp() override
    {
        CEnvironmentTest::SetUp();
        ASSERT_TRUE(Network::Start(2));
        m_fSavedDefault = g_fDefaultWaterLevel;
    }
    void TearDown() override
    {
        m_apBoxes.clear();
        g_pWaterLevels = nullptr;
        g_fDefaultWaterLevel = m_fSavedDefault;
        SetFxInstanceLookup(nullptr);
        CEnvironmentTest::TearDown();
    }
    CFX_WaterLevelInstance& AddBox(const SVector3& p_vAt, const float p_afScale[3], float p_fLevel)
    {
        m_apBoxes.push_back(std::make_unique<CFX_WaterLevelInstance>());
        CFX_WaterLevelInstance& b = *m_apBoxes.back();
        b.m_vPosition = p_vAt;
        for (int i = 0; i < 3; ++i)
            b.m_afScale[i] = p_afScale[i];
        b.m_pNextWaterLevel = g_pWaterLevels;
        g_pWaterLevels = &b;
        b.BuildBox();
        b.m_fSurfaceLevel = p_fLevel;
        return b;
    }
    Network::CNetworkContext m_Offline;
    Network::CScopedContext m_Scope{&m_Offline};
    std::vector<std::unique_ptr<CFX_WaterLevelInstance>> m_apBoxes;
    float m_fSavedDefault = 0.0f;
};

CVantorInstance g_Reference;
CVantorInstance* FindReference(int32_t p_nId)
{
    return p_nId == 7 ? &g_Reference : nullptr;
}
} // namespace

TEST_F(WaterLevelTest, PointsInsideAndOutsideBoxes)
{
    g_fDefaultWaterLevel = -1000000000.0f;
    EXPECT_FALSE(IsUnderWater({0, -5000, 0}));
    const float afOne[3] = {1, 1, 1};
    CFX_WaterLevelInstance& Box = AddBox({0, 0, 0}, afOne, -9999999.0f);
    const struct
    {
        SVector3 P;
        bool bInside;
    } aCases[] = {{{199, 199, -399}, true}, {{0, 0, -200}, true}, {{201, 0, -1}, false},
                  {{0, 0, -401}, false},    {{0, 0, 1}, false},    {{0, 201, -1}, false}};
    for (const auto& k : aCases)
        EXPECT_EQ(Box.Contains(k.P), k.bInside) << k.P.x << " " << k.P.y << " " << k.P.z;
    // Never set by a script: its own low level inside, the default outside.
    EXPECT_EQ(GetWaterLevelAt(&aCases[0].P), -9999999.0f);
    EXPECT_EQ(GetWaterLevelAt(&aCases[2].P), -1000000000.0f);

    // The level from a reference instance (message 433); an unknown one changes nothing.
    SetFxInstanceLookup(&FindReference);
    g_Reference.m_vPosition = {0.0f, 100.0f, 0.0f};
    SScriptMessage Msg = {};
    Msg.m_nCode = kWaterLevelReferenceMessage;
    Msg.m_nArgc = 2;
    Msg.m_anArgs[1] = 99999;
    EXPECT_TRUE(Box.OnScriptMessage(Msg));
    EXPECT_EQ(Box.m_fSurfaceLevel, -9999999.0f);
    Msg.m_anArgs[1] = 7;
    EXPECT_TRUE(Box.OnScriptMessage(Msg));
    EXPECT_EQ(Box.m_fSurfaceLevel, 100.0f);
    EXPECT_TRUE(IsUnderWater({0, 99, -10}));
    EXPECT_FALSE(IsUnderWater({0, 100, -10}));

    // Two boxes: the one added last wins; a flat box contains nothing.
    const float afBig[3] = {2, 2, 2};
    AddBox({0, 0, 0}, afBig, 50.0f);
    EXPECT_EQ(GetWaterLevelAt(&aCases[1].P), 50.0f);
    const float afFlat[3] = {1, 0, 1};
    CFX_WaterLevelInstance& Flat = AddBox({0, 0, 0}, afFlat, 75.0f);
    EXPECT_FALSE(Flat.Contains({0, 0, -200}));
    EXPECT_EQ(GetWaterLevelAt(&aCases[1].P), 50.0f);
    // Null: the default, even inside a box.
    EXPECT_EQ(GetWaterLevelAt(nullptr), -1000000000.0f);
}

TEST_F(WaterLevelTest, EffectCommandSetsTheDefaultLevel)
{
    SetFxInstanceLookup(&FindReference);
    g_Reference.m_vPosition = {0.0f, 100.0f, 0.0f};
    g_fDefaultWaterLevel = -1000000000.0f;
    SScriptMessage Msg = {};
    Msg.m_nCode = 1595;
    Msg.m_nArgc = 1;
    Msg.m_anArgs[0] = 7;
    ExecuteEffectCommand(Msg);
    EXPECT_EQ(g_fDefaultWaterLevel, 100.0f);
    EXPECT_TRUE(IsUnderWater({500, 99, 500}));
    EXPECT_FALSE(IsUnderWater({500, 100, 500}));
}
