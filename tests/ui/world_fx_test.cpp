// The world's blast effects, the decal store and its save record, the
// particle generator object and the sky dome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fx/fire_fx.h"
#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/part_generator.h"
#include "fx/particle_pools.h"
#include "fx/water_fx.h"
#include "fx/world_fx.h"
#include "game/objects/level_object_factory.h"
#include "render/engine/draw_list.h"
#include "scene/camera/cameras.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "support/fx_decal_records.h"
#include "support/fx_item_recorder.h"
#include "support/level_object_harness.h"
#include "ui/sprite2d.h"

namespace
{
// A level object that a script names in effect commands.
CVantorInstance* g_pScriptTarget = nullptr;
CVantorInstance* FindTarget(int32_t p_nId)
{
    return (uint32_t(p_nId) & 0xFFFFFFu) == 0 ? g_pScriptTarget : nullptr;
}

SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_aArgs)
{
    SScriptMessage m{};
    m.m_nCode = p_nCode;
    for (int32_t a : p_aArgs)
        m.m_anArgs[m.m_nArgc++] = a;
    return m;
}

float g_fSessionTime = 0.0f;
float SessionTime()
{
    return g_fSessionTime;
}

class WorldFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetAllCameras();
        SetFxInstanceLookup(&FindTarget);
        g_pScriptTarget = &m_Target;
        m_Target.m_nId = 0; // the id the commands name
        m_Target.m_vPosition = {100, 0, 200};
        OpenLevelEffects();
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        DestroyLevelEffects();
        GetFxParticlePools().Clear();
        GetFxDecalEnvironment() = SFxDecalEnvironment{};
        SetFxInstanceLookup(nullptr);
        SetFxGeneratorViewTest(nullptr);
        SetFxSkyDetailSource(nullptr);
        g_bSkyFollowsCamera = 0;
        g_fFxTimeStep = 0.0f;
        ResetAllCameras();
    }
    static int32_t Live(int32_t p_nPool) { return GetFxParticlePools().GetLiveCount(p_nPool); }
    static int32_t CountParticles(bool (*p_pfnTest)(const SFxParticle&))
    {
        int32_t n = 0;
        for (int32_t i = 0; i < Live(e_FxPool_Particle); ++i)
            n += p_pfnTest(*GetFxParticlePools().GetParticle(i)) ? 1 : 0;
        return n;
    }
    CVantorInstance m_Target;
    FxTest::CItemRecorder m_Recorder;
};
} // namespace

// Kind 0: the burst (light, 10 bright fire puffs, flash, 50 streaks, glow),
// the debris (16 fragments, 10 puffs, 6 shards, light) and 10 flying fire
// trails each with its smoke ball; the trails then shed fire and smoke puffs
// for about a second, and everything is gone after a few seconds.
// Kinds other than 0, 1 and 4 do nothing.
TEST_F(WorldFxTest, ExplosionCommandMakesBurstDebrisAndFireTrails)
{
    ExecuteEffectCommand(Message(1560, {2, 0}));
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
    EXPECT_EQ(Live(e_FxPool_Particle), 0);

    ExecuteEffectCommand(Message(1560, {0, 0}));
    // Light, streaks, camera shake, glow; fragments, light; trails.
    EXPECT_EQ(Live(e_FxPool_Timed), 1 + 50 + 1 + 1 + 16 + 1 + 10);
    EXPECT_EQ(Live(e_FxPool_Particle), 10 + 1 + 10 + 6 + 10);
    EXPECT_EQ(CountParticles([](const SFxParticle& p) { return p.m_nTextureId == kFxTexSoftBlob; }), 10);
    EXPECT_EQ(CountParticles([](const SFxParticle& p) {
                  return p.m_nTextureId == kFxTexShardA || p.m_nTextureId == kFxTexShardB;
              }),
              6);

    int32_t nMostParticles = 0;
    for (int nFrame = 0; nFrame < 60; ++nFrame)
    {
        GetFxParticlePools().Update();
        nMostParticles = std::max(nMostParticles, Live(e_FxPool_Particle));
    }
    // The trails' puffs (size 100 x scale) and the fragments' smoke came out.
    EXPECT_GT(nMostParticles, 37 + 20);
    EXPECT_FALSE(m_Recorder.m_aItems.empty());
    for (int nFrame = 0; nFrame < 4 * 60; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
    EXPECT_EQ(Live(e_FxPool_Particle), 0);
}

// Kind 1: a ground blast, one flat ring and 50 dust particles whose outward
// speed runs out and turns back.
TEST_F(WorldFxTest, GroundBlastCommandMakesRingAndDust)
{
    ExecuteEffectCommand(Message(1560, {1, 0}));
    EXPECT_EQ(Live(e_FxPool_Surface), 1);
    EXPECT_EQ(Live(e_FxPool_Particle), 50);
    EXPECT_EQ(GetFxParticlePools().GetSurfaceParticle(0)->m_vPosition.y, 50.0f);

    // Impacts: 15 streaks, 15 sparks, all timed records; a streak late in
    // its life fades (alpha 75 at ratio 0.85).
    GetFxParticlePools().Clear();
    SpawnImpactParticles({0, 0, 0}, 1.0f);
    SpawnSparkBurst({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(Live(e_FxPool_Timed), 30);
    SFxTimedEffect& rStreak = *GetFxParticlePools().GetTimedEffect(0);
    rStreak.m_fLifeRatio = 0.85f;
    m_Recorder.m_aItems.clear();
    rStreak.m_pfnUpdate(&rStreak);
    ASSERT_EQ(m_Recorder.m_aItems.size(), 1u);
    EXPECT_EQ(m_Recorder.m_aItems[0].m_aVertices[0].m_nColor >> 24, 75u);
}

// Kind 4: an endless fire on the instance, flames, smoke and embers every
// 0.1, 0.2 and 0.15 s while the instance is in a world cell.
TEST_F(WorldFxTest, BurningCommandSetsTheInstanceOnFire)
{
    m_Target.m_nPlacementCell = 3;
    ExecuteEffectCommand(Message(1560, {4, 0}));
    ASSERT_EQ(Live(e_FxPool_Timed), 1);
    for (int i = 0; i < 60; ++i)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Timed), 1);
    EXPECT_GT(CountParticles([](const SFxParticle& p) { return p.m_nTextureId == kFxTexFireSmoke; }), 0);
    EXPECT_GT(CountParticles([](const SFxParticle& p) { return p.m_nTextureId == kFxTexFireEmber; }), 0);

    // The emitter's own rhythm over one second (no pool pass: all are kept).
    GetFxParticlePools().Clear();
    SFxFireEmitter e;
    e.Reset();
    for (int i = 0; i < 60; ++i)
        e.Update();
    const int32_t nFlames = CountParticles([](const SFxParticle& p) { return p.m_nTextureId == kFxTexFireFlame; });
    const int32_t nSmoke = CountParticles([](const SFxParticle& p) { return p.m_nTextureId == kFxTexFireSmoke; });
    EXPECT_TRUE(nFlames == 10 || nFlames == 11) << nFlames;
    EXPECT_TRUE(nSmoke == 5 || nSmoke == 6) << nSmoke;

    GetFxParticlePools().Clear();
    m_Target.m_nPlacementCell = -1;
    ExecuteEffectCommand(Message(1560, {4, 0}));
    for (int i = 0; i < 30; ++i)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 0);
}

// The fire keeps its instance by id: one fire however often it is lit, the
// fire goes on with an instance that takes its place, can be put out, and
// ends when the world lets the instance go.
TEST_F(WorldFxTest, InstanceFireFollowsItsInstanceAndEndsWithIt)
{
    SetFxInstanceLookup(nullptr);
    CVantorWorld World(nullptr);
    World.AllocateInstanceTable(4);
    auto* pOld = new CVantorInstance();
    pOld->m_nId = 2;
    pOld->m_vPosition = {100, 0, 200};
    pOld->m_nPlacementCell = 3;
    ASSERT_TRUE(World.SetInstance(pOld));
    for (int i = 0; i < 100; ++i)
        ExecuteEffectCommand(Message(1560, {4, 2}));
    EXPECT_EQ(Live(e_FxPool_Timed), 1);
    EXPECT_TRUE(IsInstanceBurning(pOld));
    for (int i = 0; i < 30; ++i)
        UpdateLevelEffects();
    EXPECT_LT(Live(e_FxPool_Particle), 30) << "one fire's particles";

    auto* pNew = new CVantorInstance();
    pNew->m_nId = 2;
    pNew->m_vPosition = {-5000, 0, 0};
    pNew->m_nPlacementCell = 3;
    ASSERT_TRUE(World.ReplaceInstance(pOld, pNew));
    for (int i = 0; i < 30; ++i)
        UpdateLevelEffects();
    EXPECT_EQ(Live(e_FxPool_Timed), 1);
    EXPECT_GT(CountParticles([](const SFxParticle& p) { return p.m_vPosition.x < -4000.0f; }), 0);

    EXPECT_TRUE(StopInstanceBurningFx(pNew));
    EXPECT_FALSE(StopInstanceBurningFx(pNew));
    UpdateLevelEffects();
    EXPECT_EQ(Live(e_FxPool_Timed), 0);

    ExecuteEffectCommand(Message(1560, {4, 2}));
    EXPECT_EQ(Live(e_FxPool_Timed), 1);
    pNew->m_nPlacementCell = -1;
    ASSERT_TRUE(World.DeleteInstance(pNew));
    UpdateLevelEffects();
    UpdateLevelEffects();
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
}

TEST_F(WorldFxTest, DelayedRecordsWaitForTheirStart)
{
    SpawnExplosionBurst({0, 0, 0});
    // Fire puff 9 starts 0.2 s after the blast: dark until then.
    SFxParticle* pLast = nullptr;
    for (int32_t i = 0; i < Live(e_FxPool_Particle); ++i)
        if (GetFxParticlePools().GetParticle(i)->m_nTextureId == kFxTexFireFirst)
            pLast = GetFxParticlePools().GetParticle(i);
    ASSERT_NE(pLast, nullptr);
    EXPECT_FLOAT_EQ(pLast->m_fAge, -0.2f);

    // A debris shard stays invisible while its age is not positive.
    GetFxParticlePools().Clear();
    SpawnDebrisBurst({0, 0, 0});
    g_fFxTimeStep = 0.0f;
    GetFxParticlePools().Update();
    for (int32_t i = 0; i < Live(e_FxPool_Particle); ++i)
    {
        const SFxParticle& p = *GetFxParticlePools().GetParticle(i);
        if (p.m_nTextureId == kFxTexShardA || p.m_nTextureId == kFxTexShardB)
        {
            EXPECT_EQ(p.m_aColor[3], 0);
        }
    }
}

TEST_F(WorldFxTest, LeakJetStopsWithinAFrameOfItsFlag)
{
    uint8_t bStop = 0;
    SpawnLeakJet({0, 0, 0}, {1, 0, 0}, &bStop);
    GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Timed), 1);
    EXPECT_EQ(Live(e_FxPool_Particle), 2); // a spark and a smoke puff at once
    bStop = 1;
    GetFxParticlePools().Update();
    GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
}

// ---- Decals.

TEST_F(WorldFxTest, FullDecalStoreReplacesTheFirstToExpire)
{
    GetFxDecalEnvironment().m_pfnSessionTime = &SessionTime;
    g_fSessionTime = 0.0f;
    CFX_Decal& rStore = *g_pFxDecal;
    for (int i = 0; i < kFxDecalCapacity; ++i)
        rStore.Add({float(i), 0, 0}, {0, 1, 0}, 0, 1, 10, false, false, true, 0, 1, i == 7 || i == 3 ? 5.0f : 50.0f);
    rStore.Add({-1, -1, -1}, {0, 1, 0}, 0, 2, 10, false, false, true, 0, 1, 60);
    EXPECT_EQ(rStore.GetCount(), kFxDecalCapacity);
    EXPECT_EQ(rStore.GetDecal(3).m_nTextureId, 2); // lower index of the two
    EXPECT_EQ(rStore.GetDecal(7).m_nTextureId, 1);
}

TEST_F(WorldFxTest, DecalGrowsFadesAndExpires)
{
    GetFxDecalEnvironment().m_pfnSessionTime = &SessionTime;
    g_fSessionTime = 0.0f;
    CFX_Decal& rStore = *g_pFxDecal;
    rStore.Add({0, 0, 0}, {0, 1, 0}, 0.5f, 1, 10, false, false, true, 60, 2, 10);
    for (int i = 0; i < 3 * 60; ++i)
        rStore.Update();
    EXPECT_NEAR(rStore.GetDecal(0).m_fSize, 10.0f + 59.5f, 0.05f);
    EXPECT_EQ(rStore.GetDecal(0).m_fGrowthSpeed, 0.0f);

    // 3 s before expiry: alpha 153; unlit decals are grey 128.
    EXPECT_EQ(rStore.ComputeLook(0, 7.0f).m_aColor[3], 153);
    EXPECT_EQ(rStore.ComputeLook(0, 7.0f).m_aColor[0], 128);
    EXPECT_EQ(rStore.ComputeLook(0, 1.0f).m_aColor[3], 255);

    // A bright ambient light saturates instead of wrapping.
    rStore.Add({0, 0, 0}, {0, 1, 0}, 0, 1, 10, true, false, true, 0, 1, 10);
    GetFxDecalEnvironment().m_pfnAmbientColor = [](float c[3]) { c[0] = 1.0f, c[1] = 0.5f, c[2] = 0.0f; };
    const SFxDecalLook l = rStore.ComputeLook(1, 0.0f);
    EXPECT_EQ(l.m_aColor[0], 255);
    EXPECT_EQ(l.m_aColor[1], 192);
    EXPECT_EQ(l.m_aColor[2], 0);

    g_fSessionTime = 10.5f;
    rStore.Update();
    EXPECT_EQ(rStore.GetCount(), 0);
}

// A saved decal keeps the time it had left: the level played on from the
// record runs on a clock that reads something else (a new session, a
// restored checkpoint), and the record never holds that clock's value.
TEST_F(WorldFxTest, ARestoredDecalKeepsTheTimeItHadLeftWhateverTheClockReads)
{
    GetFxDecalEnvironment().m_pfnSessionTime = &SessionTime;
    for (const float fRestoredAt : {3.0f, 500.0f, 2000.0f})
    {
        SCOPED_TRACE(fRestoredAt);
        g_fSessionTime = 480.0f;
        CFX_Decal Saved;
        Saved.Add({0, 0, 0}, {0, 1, 0}, 0, 1, 10, false, false, true, 0, 1, 40.0f); // ends at 520
        g_fSessionTime = 500.0f;
        std::vector<uint8_t> aRecord(kFxDecalSaveSize);
        Saved.WriteSave(aRecord.data());

        g_fSessionTime = fRestoredAt;
        CFX_Decal Restored;
        ASSERT_TRUE(Restored.ReadSave(aRecord.data(), aRecord.size()));
        ASSERT_EQ(Restored.GetCount(), 1);
        EXPECT_NEAR(Restored.GetDecal(0).m_fExpiry, fRestoredAt + 20.0f, 1e-3f);
        // Still fading in its last seconds, as it was when saved.
        EXPECT_EQ(Restored.ComputeLook(0, fRestoredAt + 18.0f).m_aColor[3], 102);
        g_fSessionTime = fRestoredAt + 19.9f;
        Restored.Update();
        EXPECT_EQ(Restored.GetCount(), 1);
        g_fSessionTime = fRestoredAt + 20.1f;
        Restored.Update();
        EXPECT_EQ(Restored.GetCount(), 0);
    }
}

TEST_F(WorldFxTest, DecalFrameIsValidForEveryNormal)
{
    CFX_Decal& rStore = *g_pFxDecal;
    const SVector3 aNormals[] = {{0, 1, 0}, {0, -1, 0}, {0.1f, 0.995f, 0}, {1, 0, 0}, {0, 0, 0}, {0.3f, 0.4f, -0.5f}};
    for (const SVector3& n : aNormals)
    {
        rStore.Clear();
        rStore.Add({1, 2, 3}, n, 1.0f, 1, 10, false, false, true, 0, 1, 10);
        const float* q = rStore.GetDecal(0).m_afOrientation;
        const float fLength = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (n.x == 0 && n.y == 0 && n.z == 0)
            continue; // no surface direction: the frame is whatever the axes give
        EXPECT_NEAR(fLength, 1.0f, 1e-4f) << n.x << " " << n.y << " " << n.z;
    }
}

// Where the box rows take a world point.
SVector3 IntoBox(const float b[12], const SVector3& p)
{
    return {b[0] * p.x + b[1] * p.y + b[2] * p.z + b[3], b[4] * p.x + b[5] * p.y + b[6] * p.z + b[7],
            b[8] * p.x + b[9] * p.y + b[10] * p.z + b[11]};
}

void ExpectNear(const SVector3& a, const SVector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(WorldFxTest, VisibleDecalBecomesACameraFacingItemOnTheDecalList)
{
    FxTest::CItemRecorder Recorder;
    g_aFxViewPosition[0] = {0, 100, 0};
    g_pFxDecal->Add({0, 0, 0}, {0, 1, 0}, 0, -1, 10, false, false, true, 0, 1, 30);
    g_pFxDecal->Update();
    ASSERT_EQ(Recorder.m_aItems.size(), 1u);
    const SFxDrawItem& it = Recorder.m_aItems[0];
    const SFxDrawHeader& h = it.m_Header;
    EXPECT_EQ(h.m_nList, 27);
    EXPECT_EQ(h.m_nTechnique, e_FxTechnique_Decal);
    EXPECT_EQ(h.m_fTransparencyType, 1.0f);
    EXPECT_EQ(h.m_nVertexCount, 4);
    EXPECT_EQ(h.m_afDecalValues[3], 10.0f);
    // The box takes the decal's normal end to (0, 0, 1) and its centre to 0.
    ExpectNear(IntoBox(h.m_afDecalBox, {0, 10, 0}), {0, 0, 1});
    ExpectNear(IntoBox(h.m_afDecalBox, {0, 0, 0}), {0, 0, 0});
    // A square of edge 20 moved 20 toward the camera, spanned by the view's
    // right and up (the recorder's identity basis), grey and opaque.
    ExpectNear({it.m_aVertices[0].m_fX, it.m_aVertices[0].m_fY, it.m_aVertices[0].m_fZ}, {-10, 30, 0});
    ExpectNear({it.m_aVertices[2].m_fX, it.m_aVertices[2].m_fY, it.m_aVertices[2].m_fZ}, {10, 10, 0});
    EXPECT_EQ(it.m_aVertices[2].m_fU, 1.0f);
    EXPECT_EQ(it.m_aVertices[2].m_fV, 1.0f);
    EXPECT_EQ(it.m_aVertices[1].m_nColor, 0xFF808080u);

    // Outside view 0 it is kept but not drawn.
    GetFxDecalEnvironment().m_pfnIsSphereInView = [](const SVector3&, float) { return false; };
    g_pFxDecal->Update();
    EXPECT_EQ(Recorder.m_aItems.size(), 1u);
    EXPECT_EQ(g_pFxDecal->GetCount(), 1);
}

TEST_F(WorldFxTest, OneFrameDecalTakesItsFlipsAndLightsItsOwnColour)
{
    // Normal (0, 0, -1): first axis (-1, 0, 0), second (0, 1, 0).
    const struct
    {
        bool m_bFlip, m_bHandedness;
        SVector3 m_vFirst, m_vSecond; // where pos + size x (-1, 0, 0) and pos + size x (0, 1, 0) land
    } aCases[] = {
        {false, true, {1, 0, 0}, {0, 1, 0}},
        {true, true, {-1, 0, 0}, {0, 1, 0}},
        {false, false, {1, 0, 0}, {0, -1, 0}},
    };
    const uint8_t aColor[4] = {200, 200, 100, 40};
    for (const auto& c : aCases)
    {
        const SFxDecalLook l = ComputeDecalNowLook({5, 6, 7}, {0, 0, -1}, 0, aColor, 2, false, c.m_bFlip, c.m_bHandedness);
        const float* b = &l.m_afBox[0][0];
        ExpectNear(IntoBox(b, {3, 6, 7}), c.m_vFirst);
        ExpectNear(IntoBox(b, {5, 8, 7}), c.m_vSecond);
        EXPECT_EQ(l.m_aColor[0], 200);
        EXPECT_EQ(l.m_aColor[3], 200);
    }
    // Lit: each channel x ambient x 3 x storm weight, saturating at 255.
    GetFxDecalEnvironment().m_pfnAmbientColor = [](float c[3]) { c[0] = 0.5f, c[1] = 0.25f, c[2] = 1.0f; };
    GetFxDecalEnvironment().m_pfnStormAmount = [] { return 0.0f; };
    const SFxDecalLook l = ComputeDecalNowLook({0, 0, 0}, {0, 0, -1}, 0, aColor, 2, true, false, true);
    EXPECT_EQ(l.m_aColor[0], 255);
    EXPECT_EQ(l.m_aColor[1], 75);
    EXPECT_EQ(l.m_aColor[2], 120);
    // Straight up still gives a frame.
    const SFxDecalLook Up = ComputeDecalNowLook({0, 0, 0}, {0, 1, 0}, 0.4f, aColor, 2, false, false, true);
    ExpectNear(IntoBox(&Up.m_afBox[0][0], {0, 2, 0}), {0, 0, 1});
    EXPECT_TRUE(std::isfinite(Up.m_afBox[0][0]) && std::isfinite(Up.m_afBox[1][2]));

    FxTest::CItemRecorder Recorder;
    DrawDecalNow({0, 0, 0}, {0, 0, -1}, 0, -1, aColor, 2, false, false, true);
    ASSERT_EQ(Recorder.m_aItems.size(), 1u);
    EXPECT_EQ(Recorder.m_aItems[0].m_Header.m_nList, 27);
    EXPECT_EQ(Recorder.m_aItems[0].m_aVertices[0].m_nColor, 0xC8C86428u);
}

TEST_F(WorldFxTest, DecalStoreSavesAndReloadsIdentically)
{
    CFX_Decal& rStore = *g_pFxDecal;
    for (int i = 0; i < 37; ++i)
        rStore.Add({float(i), 1, 2}, {0.2f, 0.9f, 0.1f}, 0.1f * float(i), i, 5.0f + float(i), i & 1, i & 2, i & 4,
                   float(i), 2, 30);
    std::vector<uint8_t> aRecord(kFxDecalSaveSize + 10, 0xEE);
    ASSERT_EQ(rStore.Save(aRecord.data(), uint32_t(aRecord.size())), kFxDecalSaveSize);
    EXPECT_EQ(aRecord[kFxDecalSaveSize], 0xEE); // nothing past the record

    CFX_Decal reloaded;
    ASSERT_EQ(reloaded.Restore(aRecord.data(), kFxDecalSaveSize), kFxDecalSaveSize);
    ASSERT_EQ(reloaded.GetCount(), 37);
    EXPECT_EQ(std::memcmp(&reloaded.GetDecal(0), &rStore.GetDecal(0), 37 * sizeof(SFxDecal)), 0);
    std::vector<uint8_t> aAgain(kFxDecalSaveSize);
    reloaded.WriteSave(aAgain.data());
    EXPECT_EQ(std::memcmp(aAgain.data(), aRecord.data(), kFxDecalSaveSize), 0);
}

// A record from a corrupt or hostile save is refused with a report and loads
// no decal; it never reads or writes past the 100 slots.
TEST_F(WorldFxTest, BadDecalRecordsAreRefused)
{
    struct SCase
    {
        const char* m_szWhat;
        int32_t m_nCount;
        size_t m_nSize;
        int32_t m_nBadRecord; // -1: none
        int32_t m_nOffset;    // of the bad float in that decal
        float m_fValue;
    };
    const float fNan = std::nanf("");
    // Decal 1 spreads (speed 1, change -0.5): a change above 0 would speed it up for good.
    const SCase aCases[] = {
        {"count 1000", 1000, kFxDecalSaveSize, -1, 0, 0},
        {"count 101", 101, kFxDecalSaveSize, -1, 0, 0},
        {"count -1", -1, kFxDecalSaveSize, -1, 0, 0},
        {"short record", 3, kFxDecalSaveSize - 1, -1, 0, 0},
        {"not finite", 3, kFxDecalSaveSize, 2, 16, fNan},
        {"size 3e38", 3, kFxDecalSaveSize, 0, 16, 3e38f},
        {"negative size", 3, kFxDecalSaveSize, 0, 16, -1.0f},
        {"growth speed 3e38", 3, kFxDecalSaveSize, 1, 20, 3e38f},
        {"growth speeding up", 3, kFxDecalSaveSize, 1, 24, 0.5f},
        {"expiry 3e38", 3, kFxDecalSaveSize, 2, 32, 3e38f},
        {"quaternion length 1e19", 3, kFxDecalSaveSize, 0, 36, 1e19f},
        {"quaternion length 0", 3, kFxDecalSaveSize, 0, 48, 0.0f},
    };
    for (const SCase& c : aCases)
    {
        std::vector<uint8_t> aRecord = FxTest::MakeDecalRecord(3);
        std::memcpy(aRecord.data() + kFxDecalCapacity * kFxDecalRecordBytes, &c.m_nCount, 4);
        if (c.m_nBadRecord >= 0)
            std::memcpy(aRecord.data() + c.m_nBadRecord * kFxDecalRecordBytes + c.m_nOffset, &c.m_fValue, 4);
        CFX_Decal store;
        store.Add({0, 0, 0}, {0, 1, 0}, 0, 1, 10, false, false, true, 0, 1, 10);
        EXPECT_FALSE(store.ReadSave(aRecord.data(), c.m_nSize)) << c.m_szWhat;
        EXPECT_EQ(store.GetCount(), 0) << c.m_szWhat;
    }
    std::vector<uint8_t> aGood = FxTest::MakeDecalRecord(3);
    CFX_Decal store;
    EXPECT_TRUE(store.ReadSave(aGood.data(), aGood.size()));
    EXPECT_EQ(store.GetCount(), 3);
}

TEST_F(WorldFxTest, LevelEffectsMakeAndDropTheDecalStore)
{
    ASSERT_NE(g_pFxDecal, nullptr);
    DestroyLevelEffects();
    EXPECT_EQ(g_pFxDecal, nullptr);
    OpenLevelEffects();
    EXPECT_NE(g_pFxDecal, nullptr);
}

// ---- Particle generator.

namespace
{
uint32_t AllViews(const float*, float)
{
    return 1;
}
uint32_t NoView(const float*, float)
{
    return 0;
}
} // namespace

// Messages 1550-1552 through the effect commands configure the generator;
// it emits at most one particle per frame, and none before 1550 or while out
// of view (its timer then stands still).
TEST_F(WorldFxTest, GeneratorEmitsAtMostOneParticlePerFrame)
{
    CFX_PartGenerator gen;
    gen.InitEmitter({0, 0, 0}, {0, 10, 0});
    g_pScriptTarget = &gen;
    SetFxGeneratorViewTest(&AllViews);
    g_fFxTimeStep = 1.0f / 30.0f;
    gen.Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 0);

    ExecuteEffectCommand(Message(1550, {0, 65542, 0, 100, 50, 100, 10, 40, 20}));
    ExecuteEffectCommand(Message(1551, {0, 150, 15, 50}));
    ExecuteEffectCommand(Message(1552, {0, 200, 100, 50}));
    EXPECT_EQ(gen.m_nTextureId, 65542);
    for (int i = 1; i <= 10; ++i)
    {
        gen.Update();
        EXPECT_EQ(Live(e_FxPool_Particle), i);
    }
    EXPECT_EQ(gen.m_fAlpha, 100.0f);   // opacity 150 held at 100
    EXPECT_EQ(gen.m_anColor[0], 128);  // not additive: red 200 held at 128
    EXPECT_EQ(gen.m_anColor[1], 100);

    SetFxGeneratorViewTest(&NoView);
    const float fTimer = gen.m_fEmitTimer;
    gen.Update();
    EXPECT_EQ(gen.m_fEmitTimer, fTimer);
    EXPECT_EQ(Live(e_FxPool_Particle), 10);
}

TEST_F(WorldFxTest, GeneratorWithFrequencyZeroEmitsOncePerSecond)
{
    CFX_PartGenerator gen;
    gen.InitEmitter({0, 0, 0}, {1, 0, 0});
    SetFxGeneratorViewTest(&AllViews);
    SScriptMessage m = Message(1550, {0, 65542, 1, 0, 100, 0, 10, 40, 0});
    ASSERT_TRUE(gen.OnScriptMessage(m));
    g_fFxTimeStep = 0.125f;
    for (int i = 0; i < 30; ++i)
        gen.Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 3); // once the timer passes 1 s: frames 9, 18 and 27

    // The particle fades in to full opacity over its first ~15 %, additively.
    SFxParticle& p = *GetFxParticlePools().GetParticle(0);
    EXPECT_EQ(p.m_nAlphaVariant, 4);
    p.m_fLifeRatio = 0.3f;
    UpdateGeneratorParticle(&p);
    EXPECT_EQ(p.m_aColor[3], 255);
    p.m_fLifeRatio = 0.0f;
    UpdateGeneratorParticle(&p);
    EXPECT_EQ(p.m_aColor[3], 0);
    EXPECT_FALSE(gen.OnScriptMessage(Message(1554, {0})));
}

// ---- Sky dome.

TEST_F(WorldFxTest, SkyDomeFollowsTheCameraAtTheDetailScale)
{
    g_aFxViewPosition[0] = {10, 20, 30};
    UpdateSkyModel();
    EXPECT_FALSE(g_SkyDome.m_bShownThisFrame); // no player character set up yet

    g_bSkyFollowsCamera = 1;
    SetFxSkyDetailSource([] { return true; });
    UpdateSkyModel();
    EXPECT_TRUE(g_SkyDome.m_bShownThisFrame);
    EXPECT_EQ(g_SkyDome.m_fScale, 0.95f);
    EXPECT_EQ(g_SkyDome.m_vPosition.x, 10.0f);
    EXPECT_EQ(g_SkyDome.m_vPosition.z, 30.0f);

    SetFxSkyDetailSource([] { return false; });
    g_aFxViewPosition[0] = {-5, 0, 7};
    UpdateSkyModel();
    EXPECT_EQ(g_SkyDome.m_fScale, 0.74f);
    EXPECT_EQ(g_SkyDome.m_vPosition.x, -5.0f);
}

namespace
{
SarvelEngine::SDrawItem g_GlowItem{};
SarvelEngine::SDrawItem* RecordGlowQuad(const SOverlayQuad& p_Quad, void* p_pUser)
{
    static_cast<std::vector<SOverlayQuad>*>(p_pUser)->push_back(p_Quad);
    return &g_GlowItem;
}
} // namespace

// The explosion glow tints the whole screen blue by the blast's envelope
// (110 at its peak, none at the start and end), placed 5000 units in front
// of view 0's camera.
TEST_F(WorldFxTest, ExplosionGlowTintsTheScreenByItsEnvelope)
{
    std::vector<SOverlayQuad> aQuads;
    SetOverlayQuadSink(&RecordGlowQuad, &aQuads);
    SpawnExplosionBurst({0, 0, 0});
    std::vector<uint32_t> aBlue;
    for (int nFrame = 0; nFrame < 70; ++nFrame)
    {
        aQuads.clear();
        GetFxParticlePools().Update();
        uint32_t nTints = 0;
        for (const SOverlayQuad& q : aQuads)
            if (q.m_nTexture == kWhiteTexture && (q.m_aVertices[0].m_nColor & 0xFFFFFF00u) == 0xFF404000u)
            {
                ++nTints;
                aBlue.push_back(q.m_aVertices[0].m_nColor & 0xFFu);
            }
        EXPECT_LE(nTints, 1u);
    }
    SetOverlayQuadSink(nullptr, nullptr);
    // One second of glow: a rise from 0 to 110, held, then a fall.
    ASSERT_GE(aBlue.size(), 59u);
    ASSERT_LE(aBlue.size(), 61u);
    EXPECT_EQ(aBlue.front(), 0u);
    EXPECT_EQ(*std::max_element(aBlue.begin(), aBlue.end()), 110u);
    EXPECT_LT(aBlue.back(), 5u);
    // The recorder's basis looks along +z.
    SVector3 vCamera;
    GetFxViewCameraPosition(0, &vCamera);
    EXPECT_FLOAT_EQ(g_GlowItem.m_afPosition[2], vCamera.z + 5000.0f);
}

// The effects' level objects come from the level-object factory: an instance
// typed 1702 becomes a particle generator that the effect commands switch on,
// one typed 1701 a sprayer along the instance's polyline.
TEST(FxLevelObjects, TheFactoryBuildsTheGeneratorAndTheSprayer)
{
    LevelObjectTest::CServiceRecorder Services;
    LevelObjectTest::CFakeLevel Level;
    using LevelObjectTest::CFakeLevel;
    Level.AddInstance(0, {100, 20, 0});
    CInstance_Polygonal* pPath = Level.AddInstance(1, {0, 0, 0});
    auto pPolyline = std::make_unique<SPolyline>();
    SPolylinePoint A{}, B{};
    A.m_vPosition = {0, 0, 0};
    B.m_vPosition = {960, 0, 0};
    pPolyline->SetPoints({A, B});
    pPath->SetPolylineMover(std::move(pPolyline));
    RegisterFxLevelObjects();
    OpenLevelEffects();

    SScriptMessage Type = Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), 1702});
    CreateLevelObject(Type);
    auto* pGenerator = dynamic_cast<CFX_PartGenerator*>(Level.Get(0));
    ASSERT_NE(pGenerator, nullptr);
    EXPECT_STREQ(pGenerator->GetLevelClassName(), "CFX_PartGenerator");
    EXPECT_EQ(pGenerator->m_nTextureId, -1);
    // Its start clears the render flags 0x2B6 and sets 0x549.
    EXPECT_EQ(pGenerator->m_nRenderFlags & 0x7FFu, 0x549u);
    // Without an emitting mesh the emitter stands at the instance.
    EXPECT_EQ(pGenerator->m_vEmitPosition.x, 100.0f);
    EXPECT_EQ(pGenerator->m_vEmitPosition.y, 20.0f);
    ExecuteEffectCommand(Message(1550, {int32_t(CFakeLevel::IdOf(0)), 65542, 1, 10, 100, 100, 10, 40, 0}));
    EXPECT_EQ(pGenerator->m_nTextureId, 65542);
    EXPECT_TRUE(pGenerator->m_bAdditive);

    Type.m_anArgs[0] = int32_t(CFakeLevel::IdOf(1));
    Type.m_anArgs[1] = 1701;
    CreateLevelObject(Type);
    auto* pSprayer = dynamic_cast<CFX_Instance_WaterSplash*>(Level.Get(1));
    ASSERT_NE(pSprayer, nullptr);
    EXPECT_FLOAT_EQ(pSprayer->GetTotalLength(), 960.0f);
    DestroyLevelEffects();
    GetFxParticlePools().Clear();
    ClearLevelObjectBuilders();
}
