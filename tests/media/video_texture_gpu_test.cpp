// The video picture on the GL backend (offscreen): each shown picture is read
// back from the GPU texture and its grey level gives the frame number.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/gpu/gpu_backend.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "support/render_resources_fixture.h"
#include "video_fixture.h"

using namespace VideoTest;

TEST(VideoTextureGpu, TextureReceivesTheFramesInOrder)
{
    ResourceTest::CResourceScope sScope(Gpu::e_Backend_GL, 320, 240, QELBRIN_DATA_DIR "/Shaders");
    ASSERT_TRUE(sScope.IsReady());
    CVantorVideoLibav* pPlayer = CreateVideoPlayer(1, -1, -1);
    ASSERT_EQ(pPlayer->Open(Clip("silent.mp4").c_str(), 0), 1);
    ASSERT_GE(pPlayer->GetTexture(), 0);
    SarvelEngine::CBitmap* pBitmap = SarvelEngine::GetBitmap(pPlayer->GetBitmap());
    ASSERT_NE(pBitmap, nullptr);
    ASSERT_NE(pBitmap->m_pResource, nullptr);
    EXPECT_EQ(pBitmap->m_nWidth, 64u);
    EXPECT_EQ(pBitmap->m_nHeight, 48u);
    std::vector<int> aFrames;
    int nSeen = 0;
    CStepGaps Gaps(1.0 / 25.0);
    EXPECT_TRUE(PlayUntilFinished(pPlayer, 8.0, [&]() {
        Gaps.Step();
        if (pPlayer->GetPresentedCount() == nSeen)
            return true;
        nSeen = pPlayer->GetPresentedCount();
        std::vector<uint8_t> aBGRA;
        if (!sScope.Device()->GetBackend()->ReadTexture(*pBitmap->m_pResource, 0, 0, aBGRA) ||
            aBGRA.size() < size_t(64 * 48 * 4))
            return false;
        const uint8_t nGreen = aBGRA[(size_t(24) * 64 + 32) * 4 + 1];
        aFrames.push_back(int(double(nGreen) * 219.0 / 255.0 / 4.0 + 0.5));
        return true;
    }));
    DestroyVideoPlayer();
    // All but a couple (and those a loaded machine kept the loop from
    // stepping for).
    ASSERT_GE(int(aFrames.size()), 48 - Gaps.Missable());
    EXPECT_TRUE(std::is_sorted(aFrames.begin(), aFrames.end()));
    EXPECT_LE(aFrames.front(), 2);
    EXPECT_GE(aFrames.back(), 47);
}
