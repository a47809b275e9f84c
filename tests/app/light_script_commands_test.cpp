// Script commands reach the level's lights through the game's message
// routing: intensity, ranges, spot angles, shadow switches, colour fades and
// the sun slots, with indices outside their tables ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/message_pool.h"
#include "support/lights_fixture.h"

using namespace SarvelEngine;

namespace
{

float Smooth(float s)
{
    return s * s * (3.0f - 2.0f * s);
}

class LightScriptCommandsTest : public LightsFixture::CLightsFixture
{
  protected:
    void SetUp() override
    {
        CLightsFixture::SetUp();
        ResetMessageReceivers();
    }
    void Post(int32_t p_nCode, std::vector<int32_t> p_anArgs)
    {
        SScriptMessage M{};
        M.m_nCode = p_nCode;
        M.m_nArgc = int32_t(p_anArgs.size());
        for (size_t i = 0; i < p_anArgs.size(); ++i)
            M.m_anArgs[i] = p_anArgs[i];
        m_Pool.Dispatch(M);
    }

    CMessagePool m_Pool;
};
} // namespace

TEST_F(LightScriptCommandsTest, ScriptCommandsReachTheLightsThroughTheMessageRouting)
{
    const float afAt[3] = {0, 0, 0};
    const int32_t n = AddLight(6, 1.0f, 100.0f, afAt);
    LightsManager& M = *g_pLightsManager;
    M.UpdateFades();
    CSarvelBaseLight* L = GetGameLight(n);
    // Immediate forms (duration 0).
    Post(1131, {n, 250, 0});
    Post(1133, {n, 640, 0});
    Post(1134, {n, 20, 0});
    Post(1135, {n, 90, 0});
    Post(1136, {n, 45, 0});
    Post(1126, {n, 1});
    Post(1129, {n, 1});
    EXPECT_FLOAT_EQ(L->GetIntensity(), 2.5f);
    EXPECT_FLOAT_EQ(L->m_fRange1, 640.0f);
    EXPECT_FLOAT_EQ(L->m_fRange2, 20.0f);
    EXPECT_NEAR(L->m_fSpotValue1, 1.5707963f, 1e-5f);
    EXPECT_NEAR(L->m_fSpotValue2, 0.7853982f, 1e-5f);
    EXPECT_TRUE(M.GetShadowLight(n)->m_bUpdateEveryFrame);
    EXPECT_TRUE(M.GetShadowLight(n)->m_bShadowsEnabled);
    // Indices outside their tables are ignored.
    const uint32_t nNoReceiver = GetMessageRouteStats().m_nNoReceiver;
    Post(1126, {kShadowLightCount, 1});
    Post(1131, {n + 100, 10, 0});
    Post(1137, {3, 10, 100});
    Post(1140, {-1, 255, 0, 0, 100});
    EXPECT_EQ(GetMessageRouteStats().m_nNoReceiver, nNoReceiver);
    EXPECT_FLOAT_EQ(L->GetIntensity(), 2.5f);

    // A 2-second colour fade (200 hundredths) from white to (51, 102, 255),
    // checked frame by frame against the smoothstep.
    Post(1132, {n, 51, 102, 255, 200});
    for (int nFrame = 1; nFrame <= 25; ++nFrame)
    {
        Step(0.1f);
        const float s = nFrame >= 20 ? 1.0f : Smooth(std::fmin(0.1f * float(nFrame) / 2.0f, 1.0f));
        EXPECT_NEAR(L->m_afColour[0], 1.0f + s * (0.2f - 1.0f), 2e-3f) << nFrame;
        EXPECT_NEAR(L->m_afColour[1], 1.0f + s * (0.4f - 1.0f), 2e-3f) << nFrame;
        EXPECT_NEAR(L->m_afColour[2], 1.0f, 2e-3f) << nFrame;
        EXPECT_EQ(L->m_afColour[3], 0.0f);
    }
    EXPECT_FLOAT_EQ(L->m_afColour[0], 0.2f);
    // The sun commands: slot 2's colour and intensity, slot 0's heading.
    Post(1140, {2, 255, 0, 0, 0});
    Post(1139, {2, 50, 0});
    Post(1137, {0, 90, 0});
    Step(0.1f);
    const CSarvelBaseLight* S = GetGameLight(M.GetSunLight(2));
    EXPECT_EQ(S->m_afColour[1], 0.0f);
    EXPECT_FLOAT_EQ(S->GetIntensity(), 0.5f);
    EXPECT_NEAR(M.GetSunAngleXZ(0), 1.5707963f, 1e-5f);
}
