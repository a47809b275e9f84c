// The rain's hand-over between the main thread and the job pool, frame by
// frame as the game runs it: the main thread moves the clock and the weather,
// queues the splash and drop jobs, reads the environment while they run,
// waits for them, then hands their vertices to the frame.

#include <gtest/gtest.h>

#include <memory>

#include "environment_fixture.h"
#include "fx/fx_renderers.h"
#include "fx/rain_fx.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "platform/job_manager.h"
#include "render/engine/mixed_allocator.h"

namespace
{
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

struct SSinkCount
{
    int m_nItems = 0;
    int m_nVertices = 0;
};

void CountSet(const SFxBatch& p_rBatch, void* p_pUser)
{
    auto* pCount = static_cast<SSinkCount*>(p_pUser);
    pCount->m_nItems += p_rBatch.m_nDrawCount;
    pCount->m_nVertices += p_rBatch.m_nVertexCount * p_rBatch.m_nDrawCount;
}

class RainJobsThreadTest : public CEnvironmentTest
{
  protected:
    void SetUp() override
    {
        CEnvironmentTest::SetUp();
        ASSERT_TRUE(Network::Start(2));
    }
    void TearDown() override
    {
        SetFxBatchSink(nullptr, nullptr);
        GetRainHooks() = SRainHooks();
        CEnvironmentTest::TearDown();
    }
    Network::CNetworkContext m_Offline;
    Network::CScopedContext m_Scope{&m_Offline};
};
} // namespace

TEST_F(RainJobsThreadTest, JobsBuildTheFrameWhileTheMainThreadReadsAndHandOverAfterTheWait)
{
    GetRainHooks().m_pfnGetIslandCorners = &Corners;
    GetRainHooks().m_pfnProbeGround = &FlatGround;
    CDayNightClock Clock;
    CFX_Meteo Meteo;
    CFxRain Rain;
    SSinkCount Count;
    SetFxBatchSink(&CountSet, &Count);
    // Jobs go to the workers only when the frame pool holds them.
    SarvelEngine::CMixedAllocator* pSavedPool = SarvelEngine::g_pFramePool;
    SarvelEngine::g_pFramePool = nullptr;
    ASSERT_TRUE(SarvelEngine::CreateFramePool(256 * 1024, 1));
    CJobManager Jobs(2);
    CJobManager* pSaved = g_pJobManager;
    g_pJobManager = &Jobs;
    g_fFxTimeStep = 1.0f / 30.0f;
    int nPrepared = 0;
    for (int nFrame = 0; nFrame < 20; ++nFrame)
    {
        // Before the jobs: the frame's writes.
        m_Clock.m_dGameTime += 90.0;
        Clock.UpdateLighting();
        Meteo.m_fRain = nFrame % 4 == 3 ? 0.0f : 0.25f + 0.05f * float(nFrame % 4);
        Rain.PrepareDraw();
        nPrepared += Rain.m_bPrepared ? 1 : 0;
        // While they run: the main thread only reads what they read.
        volatile float fRead = Clock.GetNightFactorCentred(1.0f) + Meteo.m_fRain;
        (void)fRead;
        Jobs.WaitForAllJobs();
        if (Rain.m_bPrepared)
        {
            EXPECT_EQ(Rain.m_Arrays.m_nVertexCount, Rain.m_nDropCount * 6) << nFrame;
            EXPECT_EQ(g_pRainSplashMap->m_Arrays.m_nVertexCount, g_pRainSplashMap->m_nSplashCount * 6) << nFrame;
        }
        Rain.SubmitDraw();
    }
    g_pJobManager = pSaved;
    delete SarvelEngine::g_pFramePool;
    SarvelEngine::g_pFramePool = pSavedPool;
    EXPECT_EQ(nPrepared, 15);
    EXPECT_GT(Count.m_nItems, 0);
    EXPECT_GT(Count.m_nVertices, 0);
}
