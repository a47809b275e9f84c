// The engine light list and its queries.

#include <gtest/gtest.h>

#include "render/engine/engine_lights.h"
#include "render/engine/mixed_allocator.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Raised by the light's destructor, which shows who deletes the lights and when.
int g_nDestroyed = 0;

// A light on the x axis, so for a query at the origin its distance is simply x.
class CPointLight : public IBaseLightInfo
{
  public:
    CPointLight(float x, float fRange, float fIntensity) : m_fX(x), m_fRange(fRange), m_fIntensity(fIntensity) {}
    ~CPointLight() override { ++g_nDestroyed; }
    void GetPosition(float p_afOut[4]) const override
    {
        p_afOut[0] = m_fX;
        p_afOut[1] = p_afOut[2] = 0.0f;
        p_afOut[3] = 1.0f;
    }
    float GetRange() const override { return m_fRange; }
    float GetIntensity() const override { return m_fIntensity; }

  private:
    float m_fX, m_fRange, m_fIntensity;
};

class EngineLightsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        ResetLights();
        InitLights();
        // Zeroed after ResetLights, whose deletions would otherwise be counted.
        g_nDestroyed = 0;
    }
    void TearDown() override { ResetLights(); }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(EngineLightsTest, RangeEdgesWeightsAndTheStrongest)
{
    const int32_t nEdge = RegisterLight(new CPointLight(12.0f, 10.0f, 1.0f), 1); // at range + extra
    RegisterLight(new CPointLight(12.5f, 10.0f, 1.0f), 1);                       // beyond
    const int32_t nAtRange = RegisterLight(new CPointLight(10.0f, 10.0f, 5.0f), 1); // weight 0
    const int32_t nStrong = RegisterLight(new CPointLight(1.0f, 10.0f, 1.0f), 1);
    const int32_t nOther = RegisterLight(new CPointLight(0.0f, 10.0f, 9.0f), 2); // other mask
    // The list holds all five; distance and mask are applied by the query, not on registration.
    EXPECT_EQ(GetLightCount(), 5);
    // With 2 as the extra distance, a light of range 10 is found up to 12. Mask 1 leaves out
    // nOther, although it is the brightest and at the centre.
    const int32_t r = FindLights(0, 0, 0, 1.0f, 2.0f, 8, 1);
    ASSERT_GE(r, 0);
    ASSERT_EQ(GetLightReportCount(r), 3);
    const CFindLightReport* pReport = GetLightReport(r);
    EXPECT_EQ(pReport->m_apLights[0], GetLight(nStrong));
    // Its intensity of 5 does not help: the weight is 0 at the light's own range and falls below 0
    // beyond it.
    EXPECT_EQ(pReport->m_apLights[1], GetLight(nAtRange)); // weight 0, still listed
    EXPECT_EQ(pReport->m_apLights[2], GetLight(nEdge));    // negative weight, last
    (void)nOther;
    // The two strongest when two are asked for.
    const int32_t r2 = FindLights(0, 0, 0, 1.0f, 2.0f, 2, 1);
    EXPECT_EQ(r2, r + 1);
    EXPECT_EQ(GetLightReportCount(r2), 2);
    EXPECT_EQ(GetLightReport(r2)->m_apLights[1], GetLight(nAtRange));
    // Finding nothing answers -1 and not the index of an empty report.
    EXPECT_EQ(FindLights(100, 0, 0, 1.0f, 0.0f, 8, 1), -1);
    ResetLightReports();
    // Resetting the reports makes earlier indices invalid, so they must not be kept across it.
    EXPECT_EQ(GetLightReport(r), nullptr);
    float afAmbient[4];
    GetAmbientColor(afAmbient);
    EXPECT_FLOAT_EQ(afAmbient[0], 0.2f);
    EXPECT_FLOAT_EQ(afAmbient[3], 0.0f);
}

TEST_F(EngineLightsTest, TheListGrowsByBlocksAndOwnsItsLights)
{
    // 257 is one more than 256, which forces the list to grow to a second block, 512 in all.
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(RegisterLight(new CPointLight(float(i), 1.0f, 1.0f), 1), i);
    EXPECT_EQ(GetLightCapacity(), 512);
    float af[4];
    GetLight(3)->GetPosition(af);
    // A light registered before the growth is still found under its index.
    EXPECT_EQ(af[0], 3.0f);
    ResetLights();
    EXPECT_EQ(g_nDestroyed, 257);
    EXPECT_EQ(GetLightCount(), 0);
}

} // namespace

// With the frame pool used up a query answers -1 (the caller draws without
// lights) and leaves the reports as they were.
TEST_F(EngineLightsTest, AFullFramePoolGivesNoReport)
{
    // This report is made while the pool still has room, so the end of the test can show that the
    // failed query left it alone.
    RegisterLight(new CPointLight(1.0f, 10.0f, 1.0f), 1);
    const int32_t r = FindLights(0, 0, 0, 1.0f, 2.0f, 8, 1);
    ASSERT_GE(r, 0);
    CMixedAllocator* pFrame = GetFramePool();
    ASSERT_NE(pFrame, nullptr);
    while (pFrame->AllocAligned(4096, 16) != nullptr)
    {
    }
    // The large requests can fail with up to a few thousand bytes left, enough for a report. The
    // small ones use up that rest.
    while (pFrame->AllocAligned(16, 16) != nullptr)
    {
    }
    EXPECT_EQ(FindLights(0, 0, 0, 1.0f, 2.0f, 8, 1), -1);
    EXPECT_EQ(GetLightReportCount(r), 1);
}
