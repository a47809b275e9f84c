// The material environment is written by the main thread's day/night and
// weather updates while the drawing thread reads it: every copy the reader
// takes is one whole published set, never a mix of two.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineExtensions/Environment/material_environment.h"

namespace
{

SMaterialEnvironment Uniform(float v)
{
    SMaterialEnvironment E;
    E.m_fNightLight = E.m_fNightFactorSwamp = E.m_fNightFactorRain = E.m_fNightFactorCentred = v;
    E.m_fSkinWetness = E.m_fWaterLevel = E.m_fCloudAmount = E.m_fGameTime = v;
    E.m_nPlayerCount = int32_t(v);
    E.m_aPlayerLights[1].m_fIntensity = v;
    return E;
}

TEST(MaterialEnvironmentThreadTest, ReadersSeeWholeSets)
{
    ResetMaterialEnvironment();
    constexpr int kWrites = 2000;
    std::atomic<bool> bDone{false};
    std::thread Writer([&] {
        for (int i = 1; i <= kWrites; ++i)
            SetMaterialEnvironment(Uniform(float(i)));
        bDone = true;
    });
    int nTorn = 0, nReads = 0;
    while (!bDone.load() && nReads < 100000)
    {
        const SMaterialEnvironment E = GetMaterialEnvironment();
        const float v = E.m_fNightLight;
        if (E.m_fGameTime != v || E.m_fCloudAmount != v || E.m_nPlayerCount != int32_t(v) ||
            E.m_aPlayerLights[1].m_fIntensity != v)
            ++nTorn;
        ++nReads;
    }
    Writer.join();
    EXPECT_EQ(nTorn, 0);
    EXPECT_EQ(GetMaterialEnvironment().m_fWaterLevel, float(kWrites));
    ResetMaterialEnvironment();
    EXPECT_EQ(GetMaterialEnvironment().m_fWaterLevel, 0.0f);
}

} // namespace
