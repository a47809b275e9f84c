// The sample level's objects drawn on Mesa's software renderer at 1280 x 720
// from the level's camera point: their draw items go to the rasterizer as
// textured triangle commands; the frame is saved as PNG and checked region by
// region.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture2d.h"
#include "scene/model/level_model_store.h"
#include "scene/model/model_drawing.h"
#include "scene/world/collision.h"
#include "scene/world/light_system.h"
#include "scene/world/vantor_world.h"
#include "support/png_image.h"

namespace
{
constexpr uint32_t kBackground = 0xFF203080u;

STexture2D* WhiteForEveryMaterial(int32_t) { return GetWhiteTexture(); }
} // namespace

TEST(PolygonalDrawingGpu, TheSampleObjectsSeenFromTheCameraPoint)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetErrorBoxEnabled(false);
    SetDataRoot(QELBRIN_DATA_DIR);
    auto pWrapper = std::make_unique<CVantorDeviceD3D>();
    ASSERT_EQ(pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 1), 0);
    Gpu::CDevice* pDevice = pWrapper->GetDevice();
    SarvelEngine::ResetRenderState();
    Gpu::SViewportRect Full;
    Full.m_nWidth = 1280;
    Full.m_nHeight = 720;
    pDevice->SetViewport(Full);
    pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
    ResetViewports();

    // The level, its objects and lights.
    InitCollision(kCollisionGatheredCells);
    auto pWorld = std::make_unique<CVantorWorld>("Levels/Sample/Sample");
    ASSERT_FALSE(pWorld->m_aFaces.empty());
    CGameClock Clock(0, 0, 4096, nullptr);
    ++Clock.m_nFrameCount;
    auto pStore = std::make_unique<CVantorInstancePolygonalManager>("Levels/Sample/Sample");
    auto pLights = std::make_unique<CVantorLightSystem>("Levels/Sample/Sample");
    pLights->CreateShadowCasterRing(kShadowCasterRingSize);
    CModelDrawList List(256, 1 << 18);
    SModelDrawContext Context;
    Context.m_pList = &List;
    Context.m_vEye = {0, 150, -1500};
    for (auto& p : pStore->m_apInstances)
    {
        p->UpdateVisual(kVisualEvaluatePose);
        SubmitModel(*p, Context, kVisualSubmit);
    }
    std::printf("%d draw items\n", List.GetItemCount());
    ASSERT_GE(List.GetItemCount(), 4); // door, platform, crate (the misplaced crate is not evaluated)

    // Seen from the camera point, looking along +z.
    CVantorRasterizer* pRaster = CreatePCRasterizer(512, 1 << 20);
    pRaster->SetProjectionMode(1);
    pRaster->SetViewCount(1);
    pRaster->SetViewProjection(0, 60.0f, 10.0f, 10000.0f);
    const float afRotation[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1}, afScale[3] = {1, 1, 1};
    const float afEye[3] = {0, 150, -1500};
    pRaster->SetViewCamera(afRotation, afEye, afScale, 0);
    pRaster->ResetCommands();
    const int32_t nCommands = SubmitDrawItemsToRasterizer(List, *pRaster, WhiteForEveryMaterial);
    EXPECT_EQ(nCommands, List.GetItemCount());
    pRaster->CopyViewsForRender();
    pRaster->SetViewport(-1);
    pRaster->BeginCommands();
    pRaster->SetViewport(0);
    pRaster->ApplyViewTransforms(0);
    pRaster->DrawOpaqueCommands();
    pRaster->EndScene();

    Gpu::CSurface* pBack = nullptr;
    std::vector<uint32_t> a;
    ASSERT_EQ(pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
    ASSERT_EQ(pDevice->ReadSurface(pBack, a), Gpu::e_Result_Ok);
    pBack->Release();
    EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/sample_objects.png", 1280, 720, a));
    int nDrawn = 0, nTop = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
        {
            const bool bDrawn = a[size_t(y) * 1280 + size_t(x)] != kBackground;
            nDrawn += bDrawn;
            nTop += bDrawn && y < 100;
        }
    std::printf("pixels drawn: %d (top rows %d)\n", nDrawn, nTop);
    // The objects stand low in the frame: the door leaf in the middle, the
    // crate beside it and the platform far off to the side; nothing near the top.
    EXPECT_GT(nDrawn, 500);
    EXPECT_EQ(nTop, 0);
    auto Drawn = [&](int x, int y) { return a[size_t(y) * 1280 + size_t(x)] != kBackground; };
    EXPECT_TRUE(Drawn(640, 370)); // the door
    EXPECT_TRUE(Drawn(745, 402)); // the crate
    EXPECT_TRUE(Drawn(200, 398)); // the platform
    EXPECT_FALSE(Drawn(640, 300)); // above the door
    EXPECT_FALSE(Drawn(700, 370)); // between the door and the crate
    delete pRaster;
    pLights.reset();
    pStore.reset();
    pWorld.reset();
    ResetViewports();
    ReleaseBuiltinTextures();
    pWrapper.reset();
    SetDataRoot(nullptr);
}
