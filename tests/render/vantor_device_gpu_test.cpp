// Frames drawn through the device wrapper, the state cache and the device
// buffers on Mesa's software renderer, saved as PNG and checked pixel by pixel.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/device/virtual_screen.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "support/png_image.h"

using namespace Gpu;
using namespace SarvelEngine;

namespace
{

// Draws small scenes through the device wrapper and the state cache, reads the back buffer and
// compares pixels with expected colours; this constant is the one expected where only ClearFrame
// has written. The fixture makes a fresh 1280 x 720 device for each test. A scene usually selects
// fixed-function drawing, sets render flags, fills rectangles and calls ReadBack, which must come
// before At because it also records the image width. Other tests resize the device or draw from a
// second thread, which gives up its device context before it ends.
constexpr uint32_t kBackground = 0xFF000018u;

// The field order is fixed by kRhwFVF: position with rhw, then the diffuse colour, then one pair
// of texture coordinates. That makes 16 + 4 + 8 = 28 bytes, which is also the stride passed to the
// draws, so a field added here needs a matching change in the flags.
struct SRhwVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kRhwFVF = e_FVF_XYZRHW | e_FVF_Diffuse | e_FVF_Tex1;

// A file that cannot be opened gives an empty string instead of an error; the shader creation in
// LoadScreenCopy is where the result is checked.
std::string ReadShaderFile(const char* p_szName)
{
    std::ifstream File(std::string(QELBRIN_DATA_DIR) + "/Shaders/" + p_szName, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

class DeviceFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Mesa's software renderer without a display, unless told otherwise.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetDataRoot(QELBRIN_DATA_DIR);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        ASSERT_EQ(m_pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 1), 0);
        m_pDevice = m_pWrapper->GetDevice();
        ResetRenderState();
    }
    void TearDown() override
    {
        // The shaders were made by the device, so they are released before the wrapper goes. This
        // also runs for tests that never loaded them.
        SafeRelease(m_VertexShader.m_pShader);
        SafeRelease(m_PixelShader.m_pShader);
        m_pWrapper.reset();
    }

    // Returns the back buffer as rows of ARGB pixels, and saves a PNG too if a name is given. It
    // uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<uint32_t> ReadBack(const std::string& p_sPng = std::string())
    {
        CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), e_Result_Ok);
        // At turns coordinates into an index with this width, so it has to match the latest image.
        m_nWidth = pBack->GetWidth();
        m_nHeight = pBack->GetHeight();
        if (!p_sPng.empty())
        {
            EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_sPng, m_nWidth, m_nHeight,
                                                  aPixels));
        }
        pBack->Release();
        return aPixels;
    }

    // Rows lie one after another: (1279, 719) is 719 * 1280 + 1279 = 921599, the last pixel of the
    // frame. The coordinates are not checked, so callers must stay inside the image.
    uint32_t At(const std::vector<uint32_t>& p_aPixels, int x, int y) const
    {
        return p_aPixels[size_t(y) * m_nWidth + size_t(x)];
    }

    // Fixed-function flat colour (or texture x colour) in pixel coordinates.
    void UseFixedFunction(bool p_bTextured)
    {
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        m_pDevice->SetFVF(kRhwFVF);
        // SelectArg2 takes the diffuse colour alone, so an untextured draw does not depend on what
        // is bound to unit 0; Modulate multiplies the texture by it.
        m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, p_bTextured ? e_TOP_Modulate : e_TOP_SelectArg2);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, p_bTextured ? e_TOP_Modulate : e_TOP_SelectArg2);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorArg1, e_TA_Texture);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg1, e_TA_Texture);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg2, e_TA_Diffuse);
        SetCullMode(e_Cull_None);
    }

    void FillRect(float x0, float y0, float x1, float y1, uint32_t p_nColor)
    {
        // Corners go top left, top right, bottom left, bottom right, so the strip's two triangles
        // share the diagonal. With rhw 1 the positions are already in pixels and are not
        // transformed.
        const SRhwVertex aQuad[4] = {{x0, y0, 0.5f, 1, p_nColor, 0, 0},
                                     {x1, y0, 0.5f, 1, p_nColor, 1, 0},
                                     {x0, y1, 0.5f, 1, p_nColor, 0, 1},
                                     {x1, y1, 0.5f, 1, p_nColor, 1, 1}};
        m_pDevice->SetFVF(kRhwFVF);
        // A failure here returns from FillRect only; the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aQuad, sizeof(SRhwVertex)), e_Result_Ok);
    }

    // The four bars are 2 pixels thick and lie inside the rectangle, so the outlines of touching
    // rectangles do not cover each other.
    void OutlineRect(float x, float y, float w, float h, uint32_t p_nColor)
    {
        FillRect(x, y, x + w, y + 2, p_nColor);
        FillRect(x, y + h - 2, x + w, y + h, p_nColor);
        FillRect(x, y, x + 2, y + h, p_nColor);
        FillRect(x + w - 2, y, x + w, y + h, p_nColor);
    }

    void LoadScreenCopy()
    {
        std::string sLog;
        ASSERT_EQ(m_pDevice->CreateVertexShader(ReadShaderFile("ScreenCopy.vsh"), &m_VertexShader.m_pShader, &sLog),
                  e_Result_Ok)
            << sLog;
        ASSERT_EQ(m_pDevice->CreatePixelShader(ReadShaderFile("ScreenCopy.psh"), &m_PixelShader.m_pShader, &sLog),
                  e_Result_Ok)
            << sLog;
        // Gives unit 0 the key 1, which the copy test later looks up with FindSamplerForKey.
        m_PixelShader.m_anSamplerKey[0] = 1;
    }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    CDevice* m_pDevice = nullptr;
    uint32_t m_nWidth = 0, m_nHeight = 0;
    SVertexShaderRecord m_VertexShader;
    SPixelShaderRecord m_PixelShader;
};

TEST_F(DeviceFrameTest, ClearWithFourViewportsOutlined)
{
    ASSERT_TRUE(ClearFrame(7));
    ResetViewports();
    // Positions and sizes are percentages of the screen: 50 becomes 640 pixels across and 360
    // down.
    const float afRects[4][4] = {{0, 0, 50, 50}, {50, 0, 50, 50}, {0, 50, 50, 50}, {50, 50, 50, 50}};
    const uint32_t anColors[4] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFF00u};
    UseFixedFunction(false);
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0xF));
    for (int n = 0; n < 4; ++n)
    {
        SetViewportPosition(n, afRects[n][0], afRects[n][1]);
        SetViewportSize(n, afRects[n][2], afRects[n][3]);
        EnableViewport(n);
        float x, y, w, h;
        GetViewportAbsolutePosition(n, &x, &y);
        GetViewportPixelSize(n, &w, &h);
        OutlineRect(x, y, w, h, anColors[n]);
    }
    const std::vector<uint32_t> aPixels = ReadBack("viewports_outlined.png");
    const int anCentres[4][2] = {{320, 180}, {960, 180}, {320, 540}, {960, 540}};
    // The centres lie away from the 2-pixel outlines, so they must still show the clear colour.
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(At(aPixels, anCentres[n][0], anCentres[n][1]), kBackground) << "viewport " << n;
    EXPECT_EQ(At(aPixels, 0, 0), anColors[0]);
    EXPECT_EQ(At(aPixels, 700, 0), anColors[1]);
    EXPECT_EQ(At(aPixels, 0, 719), anColors[2]);
    EXPECT_EQ(At(aPixels, 1279, 719), anColors[3]);
    EXPECT_EQ(At(aPixels, 640, 400), anColors[3]);  // left edge of viewport 3
    // Viewports are set through free functions rather than the fixture's objects, so they are put
    // back for whatever runs next.
    ResetViewports();
}

TEST_F(DeviceFrameTest, SplitScreenClearTouchesOnlyViewportOne)
{
    ASSERT_TRUE(ClearFrame(7));
    ResetViewports();
    SetViewportSize(0, 50, 100);
    SetViewportPosition(1, 50, 0);
    SetViewportSize(1, 50, 100);
    EnableViewport(1);
    int16_t x, y, w, h;
    GetViewportAbsolutePositionShort(1, &x, &y);
    GetViewportPixelSizeShort(1, &w, &h);
    // Confines the clear that follows to the right half, x 640 to 1279. The checks at 639 and 640
    // stand on either side of that edge.
    SetEngineViewport(x, y, w, h);
    ASSERT_TRUE(ClearRenderTarget(1, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0));
    const std::vector<uint32_t> aPixels = ReadBack("split_screen_clear.png");
    EXPECT_EQ(At(aPixels, 639, 360), kBackground);
    EXPECT_EQ(At(aPixels, 640, 360), 0xFFFF0000u);
    EXPECT_EQ(At(aPixels, 1279, 0), 0xFFFF0000u);
    EXPECT_EQ(At(aPixels, 0, 719), kBackground);
    ResetViewports();
}

TEST_F(DeviceFrameTest, TexturedAlphaTestedBlendedQuadMatchesTheReference)
{
    constexpr int kTexels = 8;
    // Chosen around the alpha reference of 128: 0x20 and 0x60 (32 and 96) are cut, 0x90 and 0xFF
    // (144 and 255) pass. Picking by (tx + ty) % 4 lays them out in diagonals.
    const uint8_t anAlphas[4] = {0x20, 0x90, 0xFF, 0x60};
    CTexture* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(kTexels, kTexels, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture),
              e_Result_Ok);
    SLockedRect Locked;
    ASSERT_EQ(pTexture->LockRect(0, &Locked, 0), e_Result_Ok);
    std::vector<uint32_t> aTexels(kTexels * kTexels);
    for (int ty = 0; ty < kTexels; ++ty)
        for (int tx = 0; tx < kTexels; ++tx)
        {
            const uint32_t a = anAlphas[(tx + ty) % 4];
            // Red grows with the column and green with the row, so a shifted, mirrored or swapped
            // texel shows as a wrong colour.
            aTexels[size_t(ty) * kTexels + size_t(tx)] =
                (a << 24) | (uint32_t(tx * 32) << 16) | (uint32_t(ty * 32) << 8) | 0xC0u;
        }
    std::memcpy(Locked.m_pBits, aTexels.data(), aTexels.size() * 4);
    ASSERT_EQ(pTexture->UnlockRect(0), e_Result_Ok);

    const uint32_t nBackground = 0xFF204060u;
    // The fractions are the bytes of nBackground divided by 255, so the cleared frame matches the
    // colour the reference starts from.
    ASSERT_TRUE(ClearRenderTarget(3, 0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f, 1.0f, 0));
    UseFixedFunction(true);
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0xF));
    ASSERT_TRUE(SetSamplerBitmap(pTexture, 0));
    ASSERT_TRUE(SetSamplerFilter(0, 0, 0, 4));
    ASSERT_TRUE(SetSamplerAddress(0, 2, 2, 2));
    ASSERT_TRUE(SetBlendMode(1, false));
    ASSERT_TRUE(SetAlphaTest(128.0f));
    // Texel edges fall between pixel centres: 64.5 + 16 k.
    FillRect(64.5f, 64.5f, 192.5f, 192.5f, 0xFFFFFFFFu);
    const std::vector<uint32_t> aPixels = ReadBack("textured_quad.png");

    std::vector<uint32_t> aReference(size_t(m_nWidth) * m_nHeight, nBackground);
    // Pixel centres lie on whole coordinates here, so the quad from 64.5 to 192.5 covers pixels 65
    // to 192: 128 pixels for 8 texels, 16 each.
    for (int py = 65; py <= 192; ++py)
        for (int px = 65; px <= 192; ++px)
        {
            // Pixel 80 gives 15.5 / 16 and stays in texel 0, 81 gives 16.5 / 16 and starts texel
            // 1, and 192 gives 127.5 / 16, the last texel, 7.
            const int tx = int((px - 64.5f) / 16.0f), ty = int((py - 64.5f) / 16.0f);
            const uint32_t t = aTexels[size_t(ty) * kTexels + size_t(tx)];
            const uint32_t a = t >> 24;
            // The same limit as SetAlphaTest(128): a texel below it leaves the background in
            // place.
            if (a < 128)
                continue;
            uint32_t nOut = 0xFF000000u;
            for (int nShift = 0; nShift < 24; nShift += 8)
            {
                const float s = float((t >> nShift) & 0xFF), d = float((nBackground >> nShift) & 0xFF);
                // Source alpha blending, with 0.5 added so that the cast rounds. For blue 192 at
                // alpha 144 over background 96 it is 108.4 + 41.8 + 0.5, stored as 150.
                nOut |= uint32_t(s * a / 255.0f + d * (1.0f - a / 255.0f) + 0.5f) << nShift;
            }
            aReference[size_t(py) * m_nWidth + size_t(px)] = nOut;
        }
    TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/textured_quad_reference.png", m_nWidth, m_nHeight,
                              aReference);
    // The reference is opaque throughout, while blending also alters the alpha in the frame, so
    // alpha is forced to 255 and only the colours are compared.
    std::vector<uint32_t> aOpaque(aPixels);
    for (uint32_t& nPixel : aOpaque)
        nPixel |= 0xFF000000u;
    // Allows each channel to be off by 2, since the renderer may round differently from the
    // formula above.
    const TestSupport::SImageDiff Diff = TestSupport::CompareImages(aOpaque, aReference, 2);
    EXPECT_EQ(Diff.m_nPixelsOver, 0u) << "largest channel difference " << Diff.m_nMaxChannelDiff;
    EXPECT_NE(At(aPixels, 65 + 16, 65), nBackground);  // texel (1, 0): alpha 0x90 passes
    EXPECT_EQ(At(aPixels, 65, 65) | 0xFF000000u, nBackground);  // texel (0, 0): alpha 0x20 is cut
    SetSamplerBitmap(nullptr, 0);
    pTexture->Release();
}

TEST_F(DeviceFrameTest, StencilMarkedRegion)
{
    ASSERT_TRUE(ClearFrame(7));
    UseFixedFunction(false);
    // Mark: stencil always replaced by 1, no colour written.
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0x100000 | 0x20));
    ASSERT_TRUE(SetStencilOps(e_Cmp_Always, e_StencilOp_Replace, e_StencilOp_Keep, e_StencilOp_Keep, 1, 0xFF, 0xFF));
    FillRect(100, 100, 300, 200, 0xFFFFFFFFu);
    // Draw where the mark is.
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0x100000 | 0x20 | 0xF));
    // Keep in all three operations leaves the marks unchanged while they are being tested against
    // the value 1.
    ASSERT_TRUE(SetStencilOps(e_Cmp_Equal, e_StencilOp_Keep, e_StencilOp_Keep, e_StencilOp_Keep, 1, 0xFF, 0));
    // Covers the whole screen, so the stencil alone limits the red to x 100 to 299 and y 100 to
    // 199. The checks sit on the last pixels inside and the first ones outside.
    FillRect(0, 0, 1280, 720, 0xFFFF0000u);
    const std::vector<uint32_t> aPixels = ReadBack("stencil_region.png");
    EXPECT_EQ(At(aPixels, 100, 100), 0xFFFF0000u);
    EXPECT_EQ(At(aPixels, 299, 199), 0xFFFF0000u);
    EXPECT_EQ(At(aPixels, 300, 150), kBackground);
    EXPECT_EQ(At(aPixels, 99, 150), kBackground);
    EXPECT_EQ(At(aPixels, 150, 200), kBackground);
}

TEST_F(DeviceFrameTest, RenderToTextureThenCopyToTheBackBuffer)
{
    CTexture* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(320, 180, 1, e_Usage_RenderTarget, e_Format_A8R8G8B8, e_Pool_Default, &pTarget),
              e_Result_Ok);
    ASSERT_TRUE(SetRenderTarget(0, pTarget, 0, -1));
    // Binding the target also moves the engine viewport to the texture's size, 320 instead of
    // 1280.
    EXPECT_EQ(GetEngineViewportWidth(), 320);
    ASSERT_TRUE(ClearRenderTarget(1, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0));
    UseFixedFunction(false);
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0xF));
    FillRect(0, 0, 160, 90, 0xFF0000FFu);
    // The texture must stop being the render target before the copy samples from it.
    ASSERT_TRUE(RestoreBackBuffer());
    ASSERT_TRUE(ClearFrame(7));

    LoadScreenCopy();
    SetVertexComponentType(7, 1);  // the quad's texture coordinates are two floats
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    ASSERT_EQ(SarvelEngine::SetVertexShader(&m_VertexShader), 1);
    ASSERT_EQ(SarvelEngine::SetPixelShader(&m_PixelShader), 1);
    const float afTint[4] = {1, 1, 1, 1};
    ASSERT_TRUE(SetPixelShaderConstants(0, afTint, 1));
    ASSERT_TRUE(SetSamplerBitmap(pTarget, 0));
    ASSERT_TRUE(SetSamplerFilter(0, 0, 0, 4));
    ASSERT_TRUE(DrawScreenQuad(true));
    const std::vector<uint32_t> aPixels = ReadBack("render_to_texture_copy.png");
    // The copy enlarges 320 x 180 to 1280 x 720, four times each way, so the blue 160 x 90 corner
    // becomes 640 x 360. (600, 300) falls inside it, (700, 100) to its right and (100, 400) below
    // it.
    EXPECT_EQ(At(aPixels, 100, 100), 0xFF0000FFu);
    EXPECT_EQ(At(aPixels, 600, 300), 0xFF0000FFu);
    EXPECT_EQ(At(aPixels, 700, 100), 0xFF00FF00u);
    EXPECT_EQ(At(aPixels, 100, 400), 0xFF00FF00u);
    EXPECT_EQ(At(aPixels, 1279, 719), 0xFF00FF00u);
    // The texture on unit 0 found through its semantic key.
    EXPECT_EQ(FindSamplerForKey(1), 0);
    // Unbound first, so that no sampler still names the texture when it is released.
    SetSamplerBitmap(nullptr, 0);
    SetVertexComponentType(7, -1);
    pTarget->Release();
}

TEST_F(DeviceFrameTest, AlignmentModesDrawWhereTheTableSays)
{
    m_pWrapper->SetScreenAlignMode(2);
    // Each row is the screen place of the virtual rectangle (80, 60, 160, 120) out of 640 x 480.
    // Mode 1 stretches by 2 and 1.5, so x is 160 and y is 90. Modes 2, 4 and 5 scale both ways by
    // 1.5 and centre the 960-pixel picture, hold it left or hold it right, giving x 160 + 120 =
    // 280, 120 and 320 + 120 = 440. Mode 3 keeps the stretched x but the 1.5 size. Mode 6 scales
    // by 2 and centres vertically: y is 120 - 120 = 0.
    const struct
    {
        int nMode;
        float x, y, w, h;
    } aCases[] = {{1, 160, 90, 320, 180}, {2, 280, 90, 240, 180}, {3, 160, 90, 240, 180},
                  {4, 120, 90, 240, 180}, {5, 440, 90, 240, 180}, {6, 160, 0, 320, 240}};
    const uint32_t anColors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu};
    UseFixedFunction(false);
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0xF));
    for (int i = 0; i < 6; ++i)
    {
        // Cleared for each mode, so an earlier rectangle cannot colour the border pixels checked
        // below.
        ASSERT_TRUE(ClearFrame(7));
        SScreenRect Rect;
        VirtualToScreenRect(&Rect, 80, 60, 160, 120, aCases[i].nMode);
        ASSERT_FLOAT_EQ(Rect.m_fX, aCases[i].x) << "mode " << aCases[i].nMode;
        ASSERT_FLOAT_EQ(Rect.m_fY, aCases[i].y);
        ASSERT_FLOAT_EQ(Rect.m_fWidth, aCases[i].w);
        ASSERT_FLOAT_EQ(Rect.m_fHeight, aCases[i].h);
        FillRect(Rect.m_fX, Rect.m_fY, Rect.m_fX + Rect.m_fWidth, Rect.m_fY + Rect.m_fHeight, anColors[i]);
        const std::vector<uint32_t> aPixels = ReadBack();
        const int x0 = int(aCases[i].x), y0 = int(aCases[i].y);
        // The last pixel inside, hence the -1: in mode 1 x runs from 160 to 479. Left, right and
        // below are checked for the background but not above, since mode 6 starts at row 0 and has
        // no row above it.
        const int x1 = int(aCases[i].x + aCases[i].w) - 1, y1 = int(aCases[i].y + aCases[i].h) - 1;
        EXPECT_EQ(At(aPixels, x0, y0), anColors[i]) << "mode " << aCases[i].nMode;
        EXPECT_EQ(At(aPixels, x1, y1), anColors[i]) << "mode " << aCases[i].nMode;
        EXPECT_EQ(At(aPixels, x0 - 1, y0 + 5), kBackground) << "mode " << aCases[i].nMode;
        EXPECT_EQ(At(aPixels, x1 + 1, y1), kBackground) << "mode " << aCases[i].nMode;
        EXPECT_EQ(At(aPixels, x1, y1 + 1), kBackground) << "mode " << aCases[i].nMode;
    }
    // All six outlined on one frame.
    ASSERT_TRUE(ClearFrame(7));
    for (int i = 0; i < 6; ++i)
        OutlineRect(aCases[i].x, aCases[i].y, aCases[i].w, aCases[i].h, anColors[i]);
    ReadBack("alignment_modes.png");
}

// The device callbacks take no arguments, so they record their order in this global list.
std::vector<std::string> g_aCalls;
void OnLost() { g_aCalls.push_back("lost"); }
void OnReset() { g_aCalls.push_back("reset"); }
void OnLost2() { g_aCalls.push_back("lost2"); }
void OnReset2() { g_aCalls.push_back("reset2"); }

TEST_F(DeviceFrameTest, FocusLossAndReturnThenDrawingResumes)
{
    m_pWrapper->AddDeviceLostFunction(OnLost, OnReset);
    m_pWrapper->AddDeviceLostFunction(OnLost2, OnReset2);
    CBuffer* pDynamic = nullptr;
    // The engine keeps the address of pDynamic as well as the buffer, since its reset function
    // makes the buffer again and stores the new one there. The variable must therefore outlive the
    // registration.
    ASSERT_TRUE(CreateDynamicVertexBuffer(&pDynamic, 1024, 0));
    g_aCalls.clear();
    // Each resize takes the device through one loss and one reset. Both lost functions run, in the
    // order they were added, before either reset function, so shrinking and growing back give two
    // such rounds.
    ASSERT_TRUE(m_pWrapper->Resize(426, 240));
    ASSERT_TRUE(m_pWrapper->Resize(1280, 720));
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"lost", "lost2", "reset", "reset2", "lost", "lost2", "reset",
                                                  "reset2"}));
    ASSERT_NE(pDynamic, nullptr);  // made again by the engine's reset function
    // The device has been reset, so the cache must forget the states it recorded before; otherwise
    // a setter could skip a value the device no longer has.
    ResetRenderState();
    ASSERT_TRUE(ClearFrame(7));
    UseFixedFunction(false);
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0xF));
    FillRect(10, 10, 20, 20, 0xFFFFFFFFu);
    const std::vector<uint32_t> aPixels = ReadBack("after_focus_return.png");
    EXPECT_EQ(m_nWidth, 1280u);
    EXPECT_EQ(At(aPixels, 15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(At(aPixels, 500, 500), kBackground);
    EXPECT_EQ(m_pWrapper->Present(), e_Result_Ok);
    ReleaseEngineBuffers();  // the holder lives on this stack
}

TEST_F(DeviceFrameTest, RenderingThreadDrawsWhatTheMainThreadMade)
{
    // Made and filled on the main thread.
    CTexture* pTexture = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(2, 2, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture), e_Result_Ok);
    SLockedRect Locked;
    ASSERT_EQ(pTexture->LockRect(0, &Locked, 0), e_Result_Ok);
    const uint32_t anTexels[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    std::memcpy(Locked.m_pBits, anTexels, sizeof(anTexels));
    ASSERT_EQ(pTexture->UnlockRect(0), e_Result_Ok);
    CBuffer* pVertices = nullptr;
    ASSERT_TRUE(CreateStaticVertexBuffer(&pVertices, 4 * sizeof(SRhwVertex)));
    void* pData = nullptr;
    ASSERT_TRUE(LockBuffer(pVertices, 0, 0, &pData, 0));
    const SRhwVertex aQuad[4] = {{200, 100, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                 {400, 100, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                                 {200, 300, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                                 {400, 300, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
    std::memcpy(pData, aQuad, sizeof(aQuad));
    ASSERT_TRUE(UnlockBuffer(pVertices));

    std::vector<uint32_t> aPixels;
    bool bDrawn = false;
    // Captures by reference, so the locals must stay alive until the join. Results leave through
    // bDrawn and aPixels and are checked on the main thread.
    std::thread Rendering([&] {
        pthread_setname_np(pthread_self(), "RenderingThread");
        ResetRenderState();
        ClearFrame(7);
        UseFixedFunction(true);
        SetRenderFlags(0x3000 | 0xF);
        SetSamplerBitmap(pTexture, 0);
        SStreamDesc Stream;
        Stream.m_pBuffer = pVertices;
        Stream.m_nStride = sizeof(SRhwVertex);
        SetStream(0, Stream);
        bDrawn = DrawTriangleStrip(0, 2);
        m_pWrapper->Present();
        aPixels = ReadBack();
        // The texture and buffer are unbound here because the main thread releases them later.
        SetSamplerBitmap(nullptr, 0);
        SetStream(0, SStreamDesc());
        // The last device call on this thread: it gives up the context so that the main thread can
        // go on drawing after the join.
        m_pDevice->ReleaseThreadContext();
    });
    Rendering.join();
    ASSERT_TRUE(bDrawn);
    ASSERT_FALSE(aPixels.empty());
    // Green texels times white vertices give green, so this pixel needs both the texture and the
    // vertices made on the main thread.
    EXPECT_EQ(At(aPixels, 300, 200), 0xFF00FF00u);
    EXPECT_EQ(At(aPixels, 199, 200), kBackground);
    // And the main thread goes on drawing.
    ASSERT_TRUE(ClearFrame(1));
    // The square has to be gone, which shows that the main thread's clear really reached the
    // device.
    EXPECT_EQ(At(ReadBack(), 300, 200), kBackground);
    pTexture->Release();
    pVertices->Release();
}

TEST_F(DeviceFrameTest, LoadingScreenPresentsWhileTheMainThreadCreatesResources)
{
    std::atomic<bool> bDone{false};
    int nFrames = 0;
    std::thread Loading([&] {
        pthread_setname_np(pthread_self(), "LoadResource");
        for (; nFrames < 20; ++nFrames)
        {
            // Held from the state reset to the present, so the main thread's texture calls cannot
            // fall in the middle of a frame. It is let go at the end of each pass, which gives the
            // main thread its turn.
            std::lock_guard<Gpu::CDeviceLock> Frame(m_pDevice->GetLock());
            ResetRenderState();
            // Alternates black and green; frame 19, the last of the 20, is odd and leaves green.
            ClearRenderTarget(1, 0.0f, float(nFrames % 2), 0.0f, 1.0f, 1.0f, 0);
            m_pWrapper->Present();
        }
        bDone = true;
        m_pDevice->ReleaseThreadContext();
    });
    std::vector<CTexture*> apTextures;
    for (int i = 0; i < 40; ++i)
    {
        CTexture* pTexture = nullptr;
        // Zero levels asks for the full mip chain: 64, 32, 16, 8, 4, 2 and 1, the 7 levels checked
        // below.
        ASSERT_EQ(m_pDevice->CreateTexture(64, 64, 0, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture), e_Result_Ok);
        SLockedRect Locked;
        ASSERT_EQ(pTexture->LockRect(0, &Locked, 0), e_Result_Ok);
        std::memset(Locked.m_pBits, i, 64 * 64 * 4);
        ASSERT_EQ(pTexture->UnlockRect(0), e_Result_Ok);
        apTextures.push_back(pTexture);
    }
    // nFrames is a plain int written by the loading thread, so it is read only after this join.
    Loading.join();
    EXPECT_TRUE(bDone);
    EXPECT_EQ(nFrames, 20);
    EXPECT_EQ(apTextures.back()->GetLevelCount(), 7u);
    for (CTexture* pTexture : apTextures)
        pTexture->Release();
    // The last loading frame (odd) was green.
    EXPECT_EQ(At(ReadBack(), 10, 10), 0xFF00FF00u);
}

}  // namespace
