// The static scenery pass and the debug overlay on Mesa's software renderer
// at 1280 x 720, saved as PNG and checked region by region: two views each
// drawing only their own meshes, and the overlay's message ring, variable
// list and glyph placement.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture2d.h"
#include "render/raster/texture_bank.h"
#include "render/raster/vantor_mesh_manager.h"
#include "support/png_image.h"
#include "support/static_stream_writer.h"

namespace
{

// Draws through a real device at 1280 x 720 and judges the result by its pixels. The fixture
// creates the device, clears it to a colour that the tests' hue predicates reject, and offers a
// read-back that also leaves a PNG behind. A test builds its scene or overlay, draws it, reads the
// picture once and counts the pixels of a rectangle that pass a colour test. Mesh entries, the
// pass switch, viewports and built-in textures live outside the fixture, so TearDown puts them
// back before the device goes.
constexpr uint32_t kBackground = 0xFF203080u;
constexpr int kWidth = 1280, kHeight = 720;

class SceneryOverlayTest : public ::testing::Test
{
  protected:
    // The device has to exist before its viewport, clear and render state calls. A failed ASSERT
    // here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        // The last argument 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetErrorBoxEnabled(false);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        ASSERT_EQ(m_pWrapper->Create(nullptr, kWidth, kHeight, 32, 1, 1, 0, 1), 0);
        m_pDevice = m_pWrapper->GetDevice();
        SarvelEngine::ResetRenderState();
        Gpu::SViewportRect Full;
        Full.m_nWidth = kWidth;
        Full.m_nHeight = kHeight;
        m_pDevice->SetViewport(Full);
        // Depth is cleared to the far value 1.0 along with the colour, so the first geometry drawn
        // is not hidden by old depths.
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
        m_pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
    }
    // The textures are released while the device still exists; m_pWrapper goes last for that
    // reason. The entry list and the switch are cleared so that the next test starts with the
    // static pass off and empty.
    void TearDown() override
    {
        g_bStaticMeshSwitch = 0;
        SetStaticMeshEntries(nullptr, nullptr, 0);
        ResetViewports();
        ReleaseBuiltinTextures();
        m_pWrapper.reset();
    }
    // Returns the back buffer row by row, so pixel (x, y) is at y * kWidth + x. EXPECT is used
    // because gtest's ASSERT cannot return from a function that has a result.
    std::vector<uint32_t> ReadBack(const std::string& p_sPng)
    {
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        // GetBackBuffer hands over a reference, which is given back here.
        pBack->Release();
        EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_sPng, kWidth, kHeight, aPixels));
        return aPixels;
    }
    // The rectangle is half open: 4, 4, 5, 12 covers column 4, rows 4 to 11, eight pixels. Nothing
    // is clipped, so callers must stay within kWidth x kHeight.
    template <class F> static int Count(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1, F&& p_Test)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += p_Test(p_a[size_t(y) * kWidth + size_t(x)]) ? 1 : 0;
        return n;
    }
    // Pixels are 0xAARRGGBB: kBackground splits into red 32, green 48 and blue 128.
    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
};

TEST_F(SceneryOverlayTest, StaticMeshesDrawInTheViewsTheirEntriesHold)
{
    ResetViewports();
    // Sizes and positions are percentages: 50 of 1280 is 640 pixels. View 0 takes columns 0 to 639
    // and view 1 columns 640 to 1279, which puts their centres at (320, 360) and (960, 360).
    SetViewportSize(0, 50, 100);
    SetViewportPosition(1, 50, 0);
    SetViewportSize(1, 50, 100);
    EnableViewport(1);
    std::unique_ptr<CVantorRasterizer> pRaster(CreatePCRasterizer(64, 4096));
    pRaster->SetProjectionMode(1);
    pRaster->SetViewCount(2);
    const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, afOrigin[3] = {0, 0, 0}, afScale[3] = {1, 1, 1};
    // Both views get the same camera and both quads the same place, so what differs between the
    // halves comes from the entry masks alone.
    for (int v = 1; v >= 0; --v)
        pRaster->SetViewCamera(afRotation, afOrigin, afScale, v);
    pRaster->CopyViewsForRender();
    // Colour mode 0 without a texture bank: the stored colours, untextured.
    TestSupport::SStreamMeshSource Red, Green;
    // The stored colour has red in its top byte and 0 in its lowest; mode 0 turns 0xFF000000 into
    // the pixel 0xFFFF0000, and the green one below into 0xFF00FF00.
    Red.m_aParts = {TestSupport::MakeQuadPart(-1.0f, -1.0f, 1.0f, 1.0f, -5.0f, 0xFF000000u)};
    Green.m_aParts = {TestSupport::MakeQuadPart(-1.0f, -1.0f, 1.0f, 1.0f, -5.0f, 0x00FF0000u)};
    const std::vector<uint8_t> aFile = TestSupport::BuildStaticStream({Red, Green});
    CVantorMeshManagerD3D Manager(aFile.data(), aFile.size(), 0);
    ASSERT_TRUE(Manager.IsValid()) << Manager.GetMessage();
    const int32_t anIds[] = {0, 1};
    // Bit v of a mask stands for view v: mesh 0 is entered for view 0, mesh 1 for view 1.
    const uint32_t anMasks[] = {1u, 2u};
    ASSERT_TRUE(SetStaticMeshEntries(anIds, anMasks, 2));
    g_bStaticMeshSwitch = 1;
    pRaster->SetViewport(-1);
    pRaster->BeginCommands();
    DrawStaticMeshPass(pRaster.get());
    pRaster->EndScene();
    const std::vector<uint32_t> a = ReadBack("static_mesh_views.png");
    // The limits leave room for rounding in the renderer, while the background fails both tests by
    // its blue of 128.
    auto IsRed = [](uint32_t c) { return R(c) > 200 && G(c) < 60 && B(c) < 60; };
    auto IsGreen = [](uint32_t c) { return G(c) > 200 && R(c) < 60 && B(c) < 60; };
    EXPECT_TRUE(IsRed(a[360 * kWidth + 320]));
    EXPECT_TRUE(IsGreen(a[360 * kWidth + 960]));
    EXPECT_EQ(Count(a, 640, 0, kWidth, kHeight, IsRed), 0);
    EXPECT_EQ(Count(a, 0, 0, 640, kHeight, IsGreen), 0);
    // Opposite corners, one in each view: the quads must not fill their halves.
    EXPECT_EQ(a[10 * kWidth + 10], kBackground);
    EXPECT_EQ(a[710 * kWidth + 1270], kBackground);
    // The last view drawn is view 0.
    EXPECT_EQ(CVantorRasterizer::GetPassViewBit(), 1u);
}

TEST_F(SceneryOverlayTest, ReflectiveCommandsDrawThroughTheRuntimeShaderAndTheRamp)
{
    // An empty bank still brings the white texture and the reflection ramp.
    ResetViewports();
    CVantorTextureManager Bank(nullptr, 0);
    ASSERT_NE(g_pReflectionRamp, nullptr);
    std::unique_ptr<CVantorRasterizer> pRaster(CreatePCRasterizer(64, 4096));
    pRaster->SetProjectionMode(1);
    const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, afOrigin[3] = {0, 0, 0}, afScale[3] = {1, 1, 1};
    pRaster->SetViewCamera(afRotation, afOrigin, afScale, 0);
    pRaster->CopyViewsForRender();
    pRaster->ResetCommands();
    // 36 is the size of one vertex: position and normal in 24 bytes, colour in 4, texture
    // coordinates in 8.
    SRenderCommand* pCommand = pRaster->NewCommand(GetWhiteTexture(), 0, 36, e_RenderCommand_Reflective);
    ASSERT_NE(pCommand, nullptr);
    // The point sits so that every vertex sees it at 60 degrees from the
    // normal: k = 0.5, the ramp read at u = 0.25 (its darker half).
    SReflectiveHeader Header{1, {-86.6f, 0.0f, -55.0f}, nullptr};
    // The header comes first in the command's data and the vertices follow directly.
    std::memcpy(pCommand->m_pData, &Header, sizeof(Header));
    uint8_t* p = pCommand->m_pData + sizeof(Header);
    const float afCorners[3][2] = {{-1.0f, -1.0f}, {0.0f, 1.0f}, {1.0f, -1.0f}};
    const uint32_t nColor = 0xFF404040u;
    for (const auto& C : afCorners)
    {
        // The corners lie within 1 unit of the axis and the point about 100 units away, so k stays
        // between roughly 0.496 and 0.504 over the triangle and the ramp is read well inside one
        // half.
        const float afVertex[6] = {C[0], C[1], -5.0f, 0.0f, 0.0f, 1.0f};
        const float afUV[2] = {0.5f, 0.5f};
        std::memcpy(p, afVertex, 24);
        std::memcpy(p + 24, &nColor, 4);
        std::memcpy(p + 28, afUV, 8);
        p += 36;
    }
    pCommand->m_nVertexCount = 3;
    // Tells the draw how many bytes precede the first vertex; without the header's size the
    // vertices would be read from the wrong place.
    pCommand->m_nExtraBytes = int32_t(sizeof(Header));
    pRaster->SetViewport(-1);
    pRaster->BeginCommands();
    pRaster->SetViewport(0);
    pRaster->ApplyViewTransforms(0);
    ASSERT_EQ(pRaster->GetListHead(0), pCommand);
    // Counting starts here, so the single draw call checked below belongs to the opaque commands.
    m_pDevice->ResetStats();
    pRaster->DrawOpaqueCommands();
    pRaster->EndScene();
    EXPECT_TRUE(pRaster->HasRuntimeShaders());
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 1u);
    const std::vector<uint32_t> a = ReadBack("reflective_shader.png");
    // White x 0.25 x 2 in stage 0, then the ramp's 0.8 x 2 in stage 1: 0.8.
    // (Without the shader the command would draw at 0.25 x 4 = 1.)
    const uint32_t c = a[360 * kWidth + 640];
    // 0.8 x 255 is 204. The path without the shader would give 255, well outside the tolerance of
    // 10.
    EXPECT_NEAR(R(c), 204, 10) << std::hex << c;
    EXPECT_NEAR(G(c), 204, 10) << std::hex << c;
    EXPECT_NEAR(B(c), 204, 10) << std::hex << c;
    EXPECT_EQ(a[10 * kWidth + 10], kBackground);
}

TEST_F(SceneryOverlayTest, OverlayShowsTheLastTwentyMessagesOldestFirst)
{
    auto pOverlay = std::make_unique<CDebugOverlay>();
    pOverlay->Start();
    ASSERT_TRUE(pOverlay->IsFontReady());
    // Message n is n + 1 characters long: line i of the 20 shown (messages 5..24) ends at cell i + 6.
    for (int n = 0; n < 25; ++n)
        pOverlay->AddMessage("%s", std::string(size_t(n + 1), '#').c_str());
    pOverlay->SetMode(e_DebugOverlay_Messages);
    // Draw fills a queue and Flush sends it to the device, so the picture is read after both and
    // the queue is expected empty.
    pOverlay->Draw();
    pOverlay->Flush();
    const std::vector<uint32_t> a = ReadBack("overlay_messages.png");
    auto IsYellow = [](uint32_t c) { return R(c) > 150 && G(c) > 150 && B(c) < 80; };
    auto Untouched = [](uint32_t c) { return c == kBackground; };
    for (int i = 0; i < kDebugOverlayShownLines; ++i)
    {
        // Line i: virtual y 5 + 8 i, drawn 8 pixels high.
        const int y0 = int(std::nearbyint(std::nearbyint((5.0f + 8.0f * float(i)) * 480.0f / 720.0f) * 1.5f));
        int nRight = -1;
        for (int y = y0 + 1; y < y0 + 6; ++y)
            for (int x = 0; x < 400; ++x)
                if (IsYellow(a[size_t(y) * kWidth + size_t(x)]))
                    nRight = std::max(nRight, x);
        EXPECT_GE(nRight, 4 + 8 * (i + 5)) << "line " << i;
        EXPECT_LT(nRight, 4 + 8 * (i + 6)) << "line " << i;
    }
    // Nothing under the twentieth line, nothing left of pixel 4, and glyphs start at pixel 4.
    EXPECT_EQ(Count(a, 0, 172, kWidth, kHeight, [&](uint32_t c) { return !Untouched(c); }), 0);
    EXPECT_EQ(Count(a, 0, 0, 4, kHeight, [&](uint32_t c) { return !Untouched(c); }), 0);
    EXPECT_EQ(Count(a, 4, 4, 5, 12, Untouched), 0);
    EXPECT_TRUE(pOverlay->GetQueued().empty());
    // The font goes while its device still exists.
    pOverlay->ReleaseFont();
}

// The three rows hold 10, 11 and 15 characters, spaces included, and a character queues six
// vertices: 36 x 6 = 216 before the flush.
TEST_F(SceneryOverlayTest, OverlayListsVariablesWithTheSelectedEntryHighlighted)
{
    auto pOverlay = std::make_unique<CDebugOverlay>();
    int32_t nCount = 12, nMask = 0xBEEF;
    float fGain = 0.5f;
    pOverlay->AddIntVariable(&nCount, "count", 1, false);
    // The last argument selects hexadecimal: 0xBEEF shows as "beef", while count shows as decimal
    // 12.
    pOverlay->AddIntVariable(&nMask, "mask", 1, true);
    // The result is 0 although two integers were added earlier, so it is not a place in the joint
    // list.
    EXPECT_EQ(pOverlay->AddFloatVariable(&fGain, "gain", 0.1f), 0);
    pOverlay->SetMode(e_DebugOverlay_Variables);
    // A draw before the font exists builds it first.
    pOverlay->Draw();
    EXPECT_TRUE(pOverlay->IsFontReady());
    // "count : 12", "mask : beef", "gain : 0.500000"
    EXPECT_EQ(pOverlay->GetQueued().size(), size_t(10 + 11 + 15) * 6);
    pOverlay->Flush();
    const std::vector<uint32_t> a = ReadBack("overlay_variables.png");
    auto IsMagenta = [](uint32_t c) { return R(c) > 150 && B(c) > 150 && G(c) < 80; };
    auto IsCyan = [](uint32_t c) { return G(c) > 150 && B(c) > 150 && R(c) < 80; };
    // Row 0 (selected) magenta, rows 1 and 2 cyan.
    EXPECT_GT(Count(a, 0, 4, 200, 12, IsMagenta), 10);
    EXPECT_EQ(Count(a, 0, 4, 200, 12, IsCyan), 0);
    // Rows 16 to 35 take in both unselected entries; the gap from 12 to 16 keeps the selected one
    // out.
    EXPECT_GT(Count(a, 0, 16, 200, 36, IsCyan), 20);
    EXPECT_EQ(Count(a, 0, 16, 200, 36, IsMagenta), 0);
    pOverlay->ReleaseFont();
}

} // namespace
