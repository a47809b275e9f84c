// Shot tracers and their smoke, blood spray streaks on a bone and bleeding,
// with a character double standing in for the bone owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx/fx_manager.h"
#include "fx/item_debris.h"
#include "fx/lava_and_breaks.h"
#include "fx/particle_pools.h"
#include "fx/screen_fx.h"
#include "fx/shot_fx.h"
#include "fx/world_fx.h"
#include "script/object_descriptor.h"
#include "support/fx_item_recorder.h"

namespace
{
// Bone frames are the world moved by the bone's index along x.
class CBoneOwnerDouble : public IFxBoneOwner
{
  public:
    bool IsSkeletonEvaluatedThisFrame() const override { return m_bEvaluated; }
    SVector3 BonePointToWorld(int32_t p_nBone, const SVector3& p) const override
    {
        return {p.x + float(p_nBone), p.y, p.z};
    }
    bool m_bEvaluated = true;
};

// Item 1 a gun, item 2 a shotgun, item 3 a fast blade; nothing else in the
// catalogue.
const SObjectDescriptor* TestItem(int32_t p_nItem)
{
    static SObjectDescriptor s_Gun, s_Shotgun, s_Blade;
    s_Gun.m_nType = e_ItemType_Gun;
    s_Shotgun.m_nType = e_ItemType_Shotgun;
    s_Blade.m_nType = e_ItemType_Batte;
    s_Blade.m_fSpeed = 1500.0f;
    s_Blade.m_bCutsHeads = true;
    switch (p_nItem)
    {
    case 1: return &s_Gun;
    case 2: return &s_Shotgun;
    case 3: return &s_Blade;
    default: return nullptr;
    }
}
float FullCentredNight()
{
    return 1.0f;
}
float FullNight()
{
    return 1.0f;
}

class ShotFxTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools effects add to, whichever test ran before.
        GetFxParticlePools().MakeCurrent();
        GetFxParticlePools().Clear();
        g_fFxTimeStep = 1.0f / 60.0f;
        SetFxItemLookup(&TestItem);
    }
    void TearDown() override
    {
        GetFxParticlePools().Clear();
        SetFxItemLookup(nullptr);
        SetFxNightFactorSource(nullptr);
        g_fFxTimeStep = 0.0f;
    }
    static int32_t Live(int32_t p_nPool) { return GetFxParticlePools().GetLiveCount(p_nPool); }
    // Extent along x of the last item drawn: a streak's length when it lies along x.
    float LastLengthAlongX() const
    {
        const SFxDrawItem& r = m_Recorder.m_aItems.back();
        float fMin = r.m_aVertices[0].m_fX, fMax = fMin;
        for (int i = 0; i < 4; ++i)
        {
            fMin = std::min(fMin, r.m_aVertices[i].m_fX);
            fMax = std::max(fMax, r.m_aVertices[i].m_fX);
        }
        return fMax - fMin;
    }
    FxTest::CItemRecorder m_Recorder;
    CBoneOwnerDouble m_Owner;
};
} // namespace

// No catalogue entry: nothing; a gun: one tracer; a shotgun: three. Each
// tracer sheds six puffs over its 0.1 s from the muzzle point as it is then,
// darker at night.
TEST_F(ShotFxTest, TracersPerWeaponAndTheirPuffs)
{
    SShotTraceInfo shot;
    shot.m_vDirection = {0, 0, 1};
    shot.m_vSideways = {1, 0, 0};
    struct SCase
    {
        int32_t m_nItem;
        int32_t m_nTracers;
    } aCases[] = {{0, 0}, {1, 1}, {2, 3}};
    for (const SCase& c : aCases)
    {
        GetFxParticlePools().Clear();
        SpawnShotTracer(&shot, c.m_nItem);
        EXPECT_EQ(Live(e_FxPool_Timed), c.m_nTracers) << "item " << c.m_nItem;
    }

    SetFxNightFactorSource(&FullNight);
    GetFxParticlePools().Clear();
    SpawnShotTracer(&shot, 1);
    for (int nFrame = 0; nFrame < 12; ++nFrame)
    {
        shot.m_vMuzzle = {0, 0, float(nFrame)};
        GetFxParticlePools().Update();
    }
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
    ASSERT_EQ(Live(e_FxPool_Particle), 6);
    const SFxParticle& rFirst = *GetFxParticlePools().GetParticle(0);
    EXPECT_EQ(rFirst.m_aColor[0], 38);
    EXPECT_EQ(rFirst.m_aColor[1], 44);
    EXPECT_EQ(rFirst.m_aColor[2], 56);
    EXPECT_TRUE(rFirst.m_nTextureId == kFxTexTracerSmokeFirst || rFirst.m_nTextureId == kFxTexTracerSmokeFirst + 1);
    // Each puff left from the muzzle of its frame and flies forward along z.
    for (int32_t i = 1; i < 6; ++i)
        EXPECT_GT(GetFxParticlePools().GetParticle(i)->m_vPosition.z, float(i));

    // With the particle pool full the tracer still runs out its life.
    GetFxParticlePools().Clear();
    while (GetFxParticlePools().AllocParticle() != nullptr)
    {
    }
    const int32_t nFull = Live(e_FxPool_Particle);
    SpawnShotTracer(&shot, 2);
    for (int nFrame = 0; nFrame < 12; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
    EXPECT_LE(Live(e_FxPool_Particle), nFull);
}

// A streak is drawn only in frames where the skeleton was evaluated, but it
// ages either way; double-sided streaks draw two beams; late in its life it
// fades (alpha 75 at ratio 0.85).
TEST_F(ShotFxTest, BloodSprayFollowsTheEvaluatedSkeleton)
{
    SpawnBloodSprayStreak(&m_Owner, 3, {0, 0, 0}, {1, 0, 0}, 1.0f, 1.0f, false, false, -1);
    ASSERT_EQ(Live(e_FxPool_Timed), 1);
    SFxTimedEffect& r = *GetFxParticlePools().GetTimedEffect(0);
    m_Owner.m_bEvaluated = false;
    GetFxParticlePools().Update();
    EXPECT_TRUE(m_Recorder.m_aItems.empty());
    EXPECT_GT(r.m_fAge, 0.0f);

    m_Owner.m_bEvaluated = true;
    r.m_fLifeRatio = 0.0f;
    r.m_pfnUpdate(&r);
    ASSERT_EQ(m_Recorder.m_aItems.size(), 1u);
    EXPECT_NEAR(LastLengthAlongX(), 40.0f, 1e-3f);
    // Started at the bone's point in the world: bone 3 moves it by 3 along x.
    float fMinX = m_Recorder.m_aItems[0].m_aVertices[0].m_fX;
    for (int i = 1; i < 4; ++i)
        fMinX = std::min(fMinX, m_Recorder.m_aItems[0].m_aVertices[i].m_fX);
    EXPECT_NEAR(fMinX, 3.0f, 1e-3f);

    GetFxParticlePools().Clear();
    m_Recorder.m_aItems.clear();
    SpawnBloodSprayStreak(&m_Owner, 0, {0, 0, 0}, {1, 0, 0}, 1.0f, 1.0f, true, false, 65545);
    SFxTimedEffect& r2 = *GetFxParticlePools().GetTimedEffect(0);
    r2.m_fLifeRatio = 0.85f;
    r2.m_pfnUpdate(&r2);
    ASSERT_EQ(m_Recorder.m_aItems.size(), 2u);
    for (const SFxDrawItem& i : m_Recorder.m_aItems)
        EXPECT_EQ(i.m_aVertices[0].m_nColor >> 24, 75u);
}

// A bleeding source of lifetime 5 sprays bone-relative streaks at full scale
// until 3.5 s and at half scale at 4.25 s; the source ends with its life.
TEST_F(ShotFxTest, BleedingFadesOverItsLastSecondAndAHalf)
{
    struct SCase
    {
        float m_fAge;
        float m_fMinLength, m_fMaxLength; // 40 x (0.8..1.2) x k
    } aCases[] = {{3.4f, 32.0f, 48.0f}, {4.25f, 16.0f, 24.0f}};
    for (const SCase& c : aCases)
    {
        GetFxParticlePools().Clear();
        m_Recorder.m_aItems.clear();
        // Point (0,0,0) and direction point (1,0,0) in the bone's frame: the
        // world direction is +x whatever the bone.
        SpawnBleedingFx(&m_Owner, 2, {0, 0, 0}, {1, 0, 0}, 5.0f, 1.0f);
        SFxTimedEffect& rSource = *GetFxParticlePools().GetTimedEffect(0);
        rSource.m_fAge = c.m_fAge;
        rSource.m_pfnUpdate(&rSource);
        ASSERT_EQ(Live(e_FxPool_Timed), 2);
        SFxTimedEffect& rSpray = *GetFxParticlePools().GetTimedEffect(1);
        EXPECT_FLOAT_EQ(rSpray.m_fLifeTime, 0.3f);
        rSpray.m_fLifeRatio = 0.0f;
        rSpray.m_pfnUpdate(&rSpray);
        ASSERT_EQ(m_Recorder.m_aItems.size(), 1u);
        EXPECT_GE(LastLengthAlongX(), c.m_fMinLength - 1e-3f) << c.m_fAge;
        EXPECT_LE(LastLengthAlongX(), c.m_fMaxLength + 1e-3f) << c.m_fAge;
        // The next spray waits 0.1 s.
        rSource.m_pfnUpdate(&rSource);
        EXPECT_EQ(Live(e_FxPool_Timed), 2);
    }

    GetFxParticlePools().Clear();
    SpawnBleedingFx(&m_Owner, 0, {0, 0, 0}, {1, 0, 0}, 0.5f, 1.0f);
    for (int nFrame = 0; nFrame < 60; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Timed), 0);
}

// Fire at a bone sheds its fire and smoke puffs at the bone, and a glow at a
// bone darkens then shows in its own colour, only in frames where the
// skeleton was evaluated.
TEST_F(ShotFxTest, BoneFireAndGlowFollowTheEvaluatedBone)
{
    m_Owner.m_bEvaluated = false;
    SpawnBoneFireTrail(&m_Owner, 5, 1.0f);
    SpawnBoneGlow(&m_Owner, 5, 1.0f);
    ASSERT_EQ(Live(e_FxPool_Timed), 1);
    ASSERT_EQ(Live(e_FxPool_Particle), 1);
    for (int nFrame = 0; nFrame < 3; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 1); // no puffs
    EXPECT_EQ(GetFxParticlePools().GetParticle(0)->m_aColor[3], 0);

    m_Owner.m_bEvaluated = true;
    SFxTimedEffect& rFire = *GetFxParticlePools().GetTimedEffect(0);
    rFire.m_pfnUpdate(&rFire);
    ASSERT_EQ(Live(e_FxPool_Particle), 3);
    EXPECT_EQ(GetFxParticlePools().GetParticle(1)->m_vPosition.x, 5.0f);
    EXPECT_EQ(GetFxParticlePools().GetParticle(2)->m_vPosition.x, 5.0f);
    rFire.m_pfnUpdate(&rFire); // the next puffs wait 0.05 s
    EXPECT_EQ(Live(e_FxPool_Particle), 3);

    SFxParticle& rGlow = *GetFxParticlePools().GetParticle(0);
    rGlow.m_fLifeRatio = 0.45f; // envelope 1
    m_Recorder.m_aItems.clear();
    rGlow.m_pfnUpdate(&rGlow);
    EXPECT_EQ(m_Recorder.m_aItems.size(), 1u); // the darkening pass
    EXPECT_EQ(rGlow.m_aColor[0], 64);
    EXPECT_EQ(rGlow.m_aColor[2], 110);
    EXPECT_EQ(rGlow.m_aColor[3], 50);
    EXPECT_EQ(rGlow.m_nBlendMode, 4);
    EXPECT_EQ(rGlow.m_nTextureId, kFxTexSoftBlob);
}

// A broken item scatters ten small chunks and two large ones of its kind,
// three from a weapon of speed 1500 or more; at full night the chunks are
// dark. An item without an entry makes nothing.
TEST_F(ShotFxTest, BrokenItemScattersChunksByItsCatalogueEntry)
{
    SetFxCentredNightFactorSource(&FullCentredNight);
    struct SCase
    {
        int32_t m_nItem;
        int32_t m_nChunks;
        int32_t m_nLargeTexture;
    } aCases[] = {{0, 0, 0}, {1, 12, kFxTexDebrisBluntFirst}, {3, 13, kFxTexDebrisBladeFirst}};
    for (const SCase& c : aCases)
    {
        GetFxParticlePools().Clear();
        SpawnItemBreakDebris({0, 0, 0}, c.m_nItem);
        ASSERT_EQ(Live(e_FxPool_Particle), c.m_nChunks) << c.m_nItem;
        if (c.m_nChunks == 0)
            continue;
        int32_t nLarge = 0;
        for (int32_t i = 0; i < c.m_nChunks; ++i)
        {
            const SFxParticle& p = *GetFxParticlePools().GetParticle(i);
            const bool bLarge = p.m_nTextureId == c.m_nLargeTexture || p.m_nTextureId == c.m_nLargeTexture + 1;
            nLarge += bLarge ? 1 : 0;
            EXPECT_EQ(p.m_fSize, bLarge ? 50.0f : 40.0f);
            EXPECT_EQ(p.m_aColor[0], 19);
            EXPECT_GE(p.m_vPosition.y, 0.0f); // thrown upward, started a tenth of a second out
        }
        EXPECT_EQ(nLarge, c.m_nChunks - 10) << c.m_nItem;
    }
    // They fall and end after 2.5 s.
    for (int nFrame = 0; nFrame < 160; ++nFrame)
        GetFxParticlePools().Update();
    EXPECT_EQ(Live(e_FxPool_Particle), 0);
    SetFxCentredNightFactorSource(nullptr);
}
