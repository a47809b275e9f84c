// A polygonal instance on a hand-made model, without a world: the rate ramp,
// rate changes that keep the phase, key delivery and a capture animation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/game_clock.h"
#include "scene/model/instance_polygonal.h"

namespace
{
// Copies the bits of the float without converting the number, as key data keeps times in 32-bit
// words.
uint32_t W(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// One bone with 100 key events in its only animation (30 units, 1 s).
std::shared_ptr<SLevelModel> MakeModel()
{
    auto m = std::make_shared<SLevelModel>();
    m->m_nNodeCount = 1;
    m->m_aNodes.resize(1);
    m->m_aNodes[0].m_sName = "bone";
    m->m_aAnimations = {{30, 4096}};
    // A key takes nine words: the second is its time as float bits, the third its number, which
    // OnAnimKeys reads back as m_anWords[0]. Times run from 0.1 to 19.9, inside the 30 units.
    auto t = std::make_shared<SNodeTracks>();
    for (int i = 0; i < 100; ++i)
        t->m_anKeyData.insert(t->m_anKeyData.end(), {4u, W(0.1f + 0.2f * float(i)), uint32_t(i), 0, 0, 0, 0, 0, 0});
    // First key and number of keys, counted in keys and not in words.
    t->m_aEvents = {{0, 100}};
    m->m_aNodes[0].m_pTracks = t;
    return m;
}

// Keeps the size of each delivery, so a test can see how keys were split as well as how many came.
class CKeyCounter : public CInstance_Polygonal
{
  public:
    void OnAnimKeys(const SAnimKey* p_pKeys, int32_t p_nCount) override
    {
        m_anBatches.push_back(p_nCount);
        for (int32_t i = 0; i < p_nCount; ++i)
            m_nLast = int32_t(p_pKeys[i].m_anWords[0]);
    }
    void OnAnimCustomKey(float p_fTime, uint16_t p_nValue, const uint8_t*, size_t) override
    {
        // Time and value are added so that one number checks both.
        m_afCustom.push_back(p_fTime + float(p_nValue));
    }
    std::vector<int32_t> m_anBatches;
    std::vector<float> m_afCustom;
    int32_t m_nLast = -1;
};

class PolygonalInstanceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_p.SetModel(MakeModel());
        m_p.m_nPlacementCell = 0;
        m_p.m_nFlags |= kVantorFlagAlwaysVisible;
    }
    // The frame count must change, or the pose would pass as already evaluated. Update runs before
    // EvaluatePose, as in a game frame.
    void Frame(float t)
    {
        ++m_oClock.m_nFrameCount;
        m_oClock.m_fGameTime = t;
        m_oClock.ReleaseTransforms();
        m_p.Update();
        m_p.EvaluatePose(nullptr);
    }
    CGameClock m_oClock{0, 0, 64, nullptr};
    CKeyCounter m_p;
};
} // namespace

TEST_F(PolygonalInstanceTest, RampToZeroStopsAndHolds)
{
    // Looping keeps the one-second animation running through the two-second ramp, so the stop can
    // only come from the ramp.
    m_p.m_anNextAnimations[0] = m_p.m_anNextAnimations[1] = m_p.m_anNextAnimations[2] = 0; // looped
    m_p.PlayAnimation(0, 1.0f);
    Frame(0.0f);
    m_oClock.m_fTimeStep = 0.1f;
    m_p.RampRateToZero(2.0f);
    float fHeld = 0.0f;
    // The ramp ends after 20 steps of 0.1 s. The time is noted at step 21, and the four steps
    // after it must leave it unchanged.
    for (int i = 1; i <= 25; ++i)
    {
        Frame(0.1f * float(i));
        if (i == 21)
            fHeld = m_p.m_fTime;
    }
    EXPECT_EQ(m_p.m_fRate, 0.0f);
    EXPECT_EQ(m_p.m_bRampActive, 0);
    EXPECT_FLOAT_EQ(m_p.m_fTime, fHeld);
}

TEST_F(PolygonalInstanceTest, ARateChangeKeepsThePhase)
{
    m_p.PlayAnimation(0, 1.0f);
    Frame(0.25f);
    const float fPhase = m_p.m_fPhase;
    m_p.SetRateKeepingPhase(2.0f);
    // Forces a second evaluation in the same frame. The clock still says 0.25 s, so the doubled
    // rate would shift the phase if it were not compensated.
    m_p.m_nPoseFrame = -1;
    m_p.EvaluatePose(nullptr);
    EXPECT_NEAR(m_p.m_fPhase, fPhase, 1e-5f);
    EXPECT_EQ(m_p.m_fRate, 2.0f);
}

TEST_F(PolygonalInstanceTest, KeysCrossingInOneFrameComeInBatchesOf64)
{
    m_p.PlayAnimation(0, 1.0f);
    Frame(0.0f);
    // Marks time 0 as the start of the next range. The first key is at 0.1, so no batch is
    // delivered yet.
    m_p.ProcessAnimKeys();
    Frame(1.0f); // every key from 0 to 30 key units is crossed
    m_p.ProcessAnimKeys();
    ASSERT_EQ(m_p.m_anBatches.size(), 2u);
    EXPECT_EQ(m_p.m_anBatches[0], kAnimKeyBufferSize);
    // 100 keys arrive as 64 + 36.
    EXPECT_EQ(m_p.m_anBatches[0] + m_p.m_anBatches[1], 100);
    EXPECT_EQ(m_p.m_nLast, 99);
}

TEST_F(PolygonalInstanceTest, ACaptureAnimationSwapsTheAxes)
{
    SCaptureStore s;
    s.m_fFramesPerSecond = 10;
    s.m_nColumnCount = 1;
    s.m_aAnimations = {{2, 0.1f, 0.1f}};
    s.m_anCells = {3u}; // rotations and positions at offset 0
    uint32_t k[2];
    PackCaptureRotation(k, {0, 0, 0, 1});
    const uint32_t akKeys[4] = {k[0], k[1], k[0], k[1]};
    const float afPositions[6] = {1, 2, 3, 1, 2, 3};
    // 16 bytes of rotations for both frames, followed by 24 bytes of positions.
    s.m_abData.resize(sizeof(akKeys) + sizeof(afPositions));
    std::memcpy(s.m_abData.data(), akKeys, sizeof(akKeys));
    std::memcpy(s.m_abData.data() + sizeof(akKeys), afPositions, sizeof(afPositions));
    const char* szWhy = "";
    ASSERT_TRUE(s.Check(&szWhy)) << szWhy;
    m_p.m_pCaptureSource = &s;
    // The instance sees its model as const. MakeModel built this one for the current test alone,
    // so changing it affects no other instance.
    auto pModel = std::const_pointer_cast<SLevelModel>(m_p.m_pModel);
    pModel->m_aNodes[0].m_nCaptureColumn = 0;
    m_p.m_vPosition = {1000, 0, 0};
    m_p.PlayAnimation(kCaptureAnimationBase, 1.0f);
    Frame(0.0f);
    const SMatrix34* pM = m_p.GetNodeMatrix(1);
    ASSERT_NE(pM, nullptr);
    // (1, 2, 3) stored units: (100, 200, 300), placed as (-x, -z, y), then by the instance.
    EXPECT_FLOAT_EQ(pM->m_af[0][3], 1000.0f - 100.0f);
    EXPECT_FLOAT_EQ(pM->m_af[1][3], -300.0f);
    EXPECT_FLOAT_EQ(pM->m_af[2][3], 200.0f);
    // Evaluating the pose leaves no sampler set behind it.
    EXPECT_EQ(GetCaptureSampler(), nullptr);
    // Custom keys: the one at 0.05 s fires once, between the frames that cross it.
    s.m_aCustomKeys = {{{0.05f, 1, {}}}};
    // Sets the starting point at time 0. The step to 0.04 stays short of the key at 0.05, and the
    // step to 0.08 crosses it.
    m_p.ProcessMocapKeys();
    Frame(0.04f);
    m_p.ProcessMocapKeys();
    EXPECT_TRUE(m_p.m_afCustom.empty());
    Frame(0.08f);
    m_p.ProcessMocapKeys();
    ASSERT_EQ(m_p.m_afCustom.size(), 1u);
    // Time 0.05 plus value 1.
    EXPECT_FLOAT_EQ(m_p.m_afCustom[0], 1.05f);
}
