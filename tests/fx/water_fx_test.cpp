// Water splashes: droplets, rings and ripples, and the level object that
// sprays along its polyline.
#include <gtest/gtest.h>

#include <vector>

#include "fx/fx_manager.h"
#include "fx/part_generator.h"
#include "fx/particle_pools.h"
#include "fx/water_fx.h"
#include "platform/log.h"
#include "support/fx_item_recorder.h"

namespace
{
uint32_t AllViews(const float*, float)
{
    return 1;
}

class WaterFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GetFxParticlePools().MakeCurrent();
        GetFxParticlePools().Clear();
        SetFxGeneratorViewTest(&AllViews);
        g_fFxTimeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        SetFxGeneratorViewTest(nullptr);
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 0.0f;
    }
    static int32_t Live(int32_t p_nPool) { return GetFxParticlePools().GetLiveCount(p_nPool); }
    FxTest::CItemRecorder m_Recorder;
};
} // namespace

// A droplet shows alpha 128 while it rises, fades while it falls, and ends
// the update after it falls faster than 380 units per second.
TEST_F(WaterFxTest, DropletFadesAsItFallsAndEnds)
{
    SpawnSplashDroplets({0, 100, 0}, 2.0f, 2, 1, 1.0f, 0.0f, 0.0f, -1);
    ASSERT_EQ(Live(e_FxPool_Particle), 2);
    SFxParticle* p = GetFxParticlePools().GetParticle(1); // the moving one (t' = 1/2)
    EXPECT_EQ(p->m_nTextureId, kFxTexSplashDroplet);
    UpdateSplashDroplet(p);
    EXPECT_EQ(p->m_aColor[3], 128);
    float* pSpeed = p->m_aEffectData.Floats();
    pSpeed[1] = -190.0f;
    UpdateSplashDroplet(p);
    EXPECT_EQ(p->m_aColor[3], 64);
    pSpeed[1] = -400.0f;
    UpdateSplashDroplet(p);
    EXPECT_EQ(p->m_aColor[3], 0);
    EXPECT_EQ(p->m_fLifeTime, 0.0f);
}

TEST_F(WaterFxTest, SplashesRingsAndRipples)
{
    SpawnSmallSplash({0, 0, 0}, -1);
    EXPECT_EQ(Live(e_FxPool_Surface), 2);
    EXPECT_EQ(GetFxParticlePools().GetSurfaceParticle(0)->m_nTextureId, kFxTexSplashRing);
    EXPECT_EQ(Live(e_FxPool_Particle), 5);
    SpawnRipple({0, 0, 0}, 300, 2);
    EXPECT_EQ(Live(e_FxPool_Surface), 3);
    GetFxParticlePools().Clear();
    SpawnBigWaterSplash({0, 0, 0});
    EXPECT_EQ(Live(e_FxPool_Surface), 4 * 2 + 4 * 3 * 2);
    EXPECT_EQ(Live(e_FxPool_Particle), 4 * (14 * 6 + 3 * 20));
}

// The random point stays on the polyline for u = 0 and u = 1, past zero-length
// segments, and the object sprays 5 bursts of 2 x 2 droplets per 0.1 s on a
// polyline 500 long; without a polyline it reports and stays inert.
TEST_F(WaterFxTest, PolylineSprayStaysOnTheLine)
{
    const std::vector<SVector3> aPoints = {{0, 0, 0}, {0, 0, 0}, {300, 0, 0}, {300, 0, 200}, {300, 0, 200}};
    const std::vector<float> aLengths = {0, 300, 200, 0, 0};
    struct SCase
    {
        float m_fU;
        SVector3 m_vExpected;
    };
    const SCase aCases[] = {{0.0f, {0, 0, 0}}, {0.3f, {150, 0, 0}}, {0.8f, {300, 0, 100}}, {1.0f, {300, 0, 200}},
                            {1.0000001f, {300, 0, 200}}};
    for (const SCase& c : aCases)
    {
        SVector3 Q = {-1, -1, -1};
        ASSERT_TRUE(PolylinePointAt(aPoints, aLengths, 500.0f, c.m_fU, &Q)) << c.m_fU;
        EXPECT_NEAR(Q.x, c.m_vExpected.x, 1e-3f) << c.m_fU;
        EXPECT_NEAR(Q.z, c.m_vExpected.z, 1e-3f) << c.m_fU;
    }
    SVector3 Q;
    EXPECT_FALSE(PolylinePointAt({{1, 1, 1}, {1, 1, 1}}, {0}, 0.0f, 0.5f, &Q));

    CFX_Instance_WaterSplash splash;
    splash.InitPolyline(aPoints);
    EXPECT_FLOAT_EQ(splash.GetTotalLength(), 500.0f);
    splash.Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 5 * 2 * 2);
    splash.Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 20);

    const bool bBoxes = IsErrorBoxEnabled();
    SetErrorBoxEnabled(false);
    CFX_Instance_WaterSplash empty;
    empty.InitPolyline({});
    empty.Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 20);
    SetErrorBoxEnabled(bBoxes);
}

namespace
{
class CWaderDouble : public IFxWadingCharacter
{
  public:
    SVector3 GetGroundPoint() const override { return m_vGround; }
    bool IsDead() const override { return m_bDead; }
    SVector3 m_vGround = {0, 0, 0};
    bool m_bDead = false;
};
// A pond of level 100 for x below 5000; the map-wide level is 40.
float PondLevel(const SVector3* p)
{
    if (p == nullptr)
        return 40.0f;
    return p->x < 5000.0f ? 100.0f : 40.0f;
}
float g_fResetLevel = 0.0f;
void RecordDefaultLevel(float p_fHeight)
{
    g_fResetLevel = p_fHeight;
}
int32_t CountSurface(int32_t p_nTexture)
{
    int32_t n = 0;
    for (int32_t i = 0; i < GetFxParticlePools().GetLiveCount(e_FxPool_Surface); ++i)
        n += GetFxParticlePools().GetSurfaceParticle(i)->m_nTextureId == p_nTexture ? 1 : 0;
    return n;
}
} // namespace

// A wading character: the mask disc every frame while alive in a pond, a
// ripple and a splash of its kind only once it has moved 100 units; nothing
// out of water, for kind 3, nor (disc and ripple) where the water is the
// map-wide level. The wake's end resets the map-wide level.
TEST_F(WaterFxTest, WakeFollowsItsWadingCharacter)
{
    SetFxWaterLevelSource(&PondLevel);
    SFxModuleHooks& rHooks = GetFxModuleHooks();
    const auto pfnSavedReset = rHooks.m_pfnSetDefaultWaterLevel;
    rHooks.m_pfnSetDefaultWaterLevel = &RecordDefaultLevel;
    CWaderDouble wader;
    {
        SWaterWake wake;
        wake.Attach(&wader);
        EXPECT_EQ(wake.m_fLastLevel, -10000.0f);

        // Moved 50 (the wake counts from the ground point raised by 50): only the disc.
        wader.m_vGround = {0, 0, 0};
        wake.Update();
        EXPECT_EQ(wake.m_fLastLevel, 100.0f);
        ASSERT_EQ(m_Recorder.m_aItems.size(), 1u);
        EXPECT_EQ(Live(e_FxPool_Surface), 0);
        EXPECT_EQ(Live(e_FxPool_Particle), 0);

        // Kind 0, default ring texture: ripple, rings and droplets.
        wader.m_vGround = {200, 0, 0};
        wake.Update();
        EXPECT_EQ(CountSurface(kFxTexRipple), 1);
        EXPECT_GT(CountSurface(kFxTexSplashRing), 0);
        EXPECT_EQ(Live(e_FxPool_Particle), 5);
        EXPECT_EQ(wake.m_vLastPosition.y, 50.0f);

        struct SCase
        {
            const char* m_pszWhat;
            SVector3 m_vGround;
            int32_t m_nKind;
            bool m_bDead;
            size_t m_nDiscs;
            int32_t m_nRipples;
            bool m_bSplash;
        } aCases[] = {
            {"kind 3", {400, 0, 0}, 3, false, 0, 0, false},
            {"above the water", {400, 150, 0}, 1, false, 0, 0, false},
            {"dead, kind 1", {400, 0, 0}, 1, true, 0, 1, true},
            {"map-wide water, kind 2", {6000, 0, 0}, 2, false, 0, 0, true},
        };
        for (const SCase& c : aCases)
        {
            GetFxParticlePools().Clear();
            m_Recorder.m_aItems.clear();
            wader.m_vGround = c.m_vGround;
            wader.m_bDead = c.m_bDead;
            wake.m_nKind = c.m_nKind;
            wake.Update();
            EXPECT_EQ(m_Recorder.m_aItems.size(), c.m_nDiscs) << c.m_pszWhat;
            EXPECT_EQ(CountSurface(kFxTexRipple), c.m_nRipples) << c.m_pszWhat;
            EXPECT_EQ(Live(e_FxPool_Particle) > 0, c.m_bSplash) << c.m_pszWhat;
        }
        g_fResetLevel = 0.0f;
    }
    EXPECT_EQ(g_fResetLevel, -1000000000.0f);
    rHooks.m_pfnSetDefaultWaterLevel = pfnSavedReset;
    SetFxWaterLevelSource(nullptr);
}
