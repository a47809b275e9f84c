// Frames of the rasterizer and the game text on Mesa's software renderer at
// 1280 x 720, saved as PNG and checked region by region: a split screen whose
// commands land only in their views, and a baked font's text with shadow and
// a colour tag in the stretched and the pillarboxed alignment modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/png_image.h"

namespace
{

// Each test starts from a freshly cleared device, draws through the production code, reads the
// whole back buffer into an array and counts the pixels that pass a colour test inside a
// rectangle. The rasterizer tests follow one order: set the cameras, record commands, copy the
// views for rendering, begin, choose a view and apply its transforms, draw, end the scene, read
// back. The text test loads its font from resources and has its quads drawn at once instead. Light
// and tint lookups, the pass view bit and the text settings outlive a single object, so tests that
// change them put them back.
constexpr uint32_t kBackground = 0xFF203080u;

class RasterFramesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The last argument 0 means an SDL_VIDEODRIVER already set in the environment wins;
        // offscreen is only the default, so the test needs no display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetErrorBoxEnabled(false);
        // The data root has to be known before the text test loads its resource file.
        SetDataRoot(QELBRIN_DATA_DIR);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        ASSERT_EQ(m_pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 1), 0);
        m_pDevice = m_pWrapper->GetDevice();
        // The reset comes once the device exists and before the states set below, so it cannot
        // undo them.
        SarvelEngine::ResetRenderState();
        Gpu::SViewportRect Full;
        Full.m_nWidth = 1280;
        Full.m_nHeight = 720;
        m_pDevice->SetViewport(Full);
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
        // With depth testing and lighting off, a test starts from plain vertex colours painted in
        // draw order, until the drawing code sets states of its own.
        m_pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
        m_pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
    }
    void TearDown() override
    {
        // The quad sink goes first, so no text can be drawn while the rest is taken down. Banks
        // and built-in textures are freed before the wrapper because textures belong to the device
        // it holds.
        SetDirectTextQuadSink(nullptr, nullptr);
        ResetViewports();
        for (int b = 0; b < kResourceBankCount; ++b)
            FreeResourceBank(b, 0xFFFFFFFFu);
        ReleaseBuiltinTextures();
        m_pWrapper.reset();
    }
    // Saves the frame even when a later check fails, so the PNG shows what went wrong. It uses
    // EXPECT throughout because ASSERT can only be used in functions that return void.
    std::vector<uint32_t> ReadBack(const std::string& p_sPng)
    {
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        // GetBackBuffer hands out a reference that the caller gives back; the pixels are already
        // copied by now.
        pBack->Release();
        EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_sPng, 1280, 720, aPixels));
        return aPixels;
    }
    // Counts pixels of a region that satisfy a test.
    template <class F> static int Count(const std::vector<uint32_t>& p_a, int x0, int y0, int x1, int y1, F&& p_Test)
    {
        // The rectangle is half open: x1 and y1 are left out, so 0 to 640 and 640 to 1280 split
        // the frame without sharing a column. Nothing is clamped, so the bounds must stay inside
        // 1280 x 720.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += p_Test(p_a[size_t(y) * 1280 + size_t(x)]) ? 1 : 0;
        return n;
    }
    // Pixels are ARGB with alpha in the top byte. The background 0xFF203080 splits into red 32,
    // green 48 and blue 128, which fails the red, green, blue and white tests used below.
    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    // Borrowed from the wrapper, which owns the device; it is not valid after TearDown resets the
    // wrapper.
    Gpu::CDevice* m_pDevice = nullptr;
};

// Records one triangle five units in front of a camera that looks down -z from the origin. A
// positive p_fX moves it towards the left of the screen: the transparent pass test shifts by +2
// and expects the result in the left half. Vertex colours use 0x80 for a channel that must read
// back above 200, as drawing brightens them.
void AddTriangle(CVantorRasterizer& p_Raster, uint32_t p_nColor, uint32_t p_nViewMask, float p_fX = 0.0f,
                 uint32_t p_nPassFlags = 0xFFFFFFFFu)
{
    SRenderCommand* pCommand = p_Raster.NewCommand(GetWhiteTexture(), 0, 24, e_RenderCommand_Plain);
    ASSERT_NE(pCommand, nullptr);
    pCommand->m_nPassFlags = p_nPassFlags;
    const float afCorners[3][2] = {{-1.0f, -1.0f}, {0.0f, 1.0f}, {1.0f, -1.0f}};
    uint8_t* p = pCommand->m_pData;
    for (const auto& C : afCorners)
    {
        const float afVertex[5] = {C[0] + p_fX, C[1], -5.0f, 0.0f, 0.0f};
        // A 24-byte vertex is position in bytes 0 to 11, colour in 12 to 15 and u, v in 16 to 23.
        // afVertex holds only the five floats, so the colour is copied in between them.
        std::memcpy(p, afVertex, 12);
        std::memcpy(p + 12, &p_nColor, 4);
        std::memcpy(p + 16, afVertex + 3, 8);
        p += 24;
    }
    // The count must be set before the next command is opened or this one is closed, since the
    // pool then advances by it: 3 vertices of 24 bytes take 72 bytes.
    pCommand->m_nVertexCount = 3;
    pCommand->m_nViewMask = p_nViewMask;
}

TEST_F(RasterFramesTest, SplitScreenCommandsLandOnlyInTheirViews)
{
    ResetViewports();
    // Sizes and positions are percentages: each view is 50 wide, and view 1 starts at 50, which is
    // column 640 of 1280. View 1 must also be enabled.
    SetViewportSize(0, 50, 100);
    SetViewportPosition(1, 50, 0);
    SetViewportSize(1, 50, 100);
    EnableViewport(1);
    CVantorRasterizer* pRaster = CreatePCRasterizer(512, 51200);
    pRaster->SetProjectionMode(1);
    pRaster->SetViewCount(2);
    const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, afOrigin[3] = {0, 0, 0}, afScale[3] = {1, 1, 1};
    for (int v = 1; v >= 0; --v)
        pRaster->SetViewCamera(afRotation, afOrigin, afScale, v);
    pRaster->ResetCommands();
    AddTriangle(*pRaster, 0xFF800000u, 1u);  // red, view 0 only
    AddTriangle(*pRaster, 0xFF008000u, 2u);  // green, view 1 only
    // The ends lie far outside the picture on both sides, so the line has to be clipped at the
    // edges of each view. It has no view mask of its own here and is expected in both views.
    const float afA[3] = {-100.0f, 0.5f, -5.0f}, afB[3] = {100.0f, 0.5f, -5.0f};
    pRaster->AddLineCommand(afA, afB, 0xFF808080u);
    pRaster->GetListHead(2);
    // Drawing works on a copy of the cameras taken here. Without this call the views just set
    // would not reach ApplyViewTransforms.
    pRaster->CopyViewsForRender();
    pRaster->SetViewport(-1);
    pRaster->BeginCommands();
    for (int v = 0; v < 2; ++v)
    {
        // The view is chosen before its transforms are applied, and both passes are repeated per
        // view; the masks 1 and 2 then decide which triangle each view draws.
        pRaster->SetViewport(v);
        pRaster->ApplyViewTransforms(v);
        pRaster->DrawOpaqueCommands();
        pRaster->DrawLineCommands();
    }
    pRaster->EndScene();
    const std::vector<uint32_t> a = ReadBack("raster_split_screen.png");
    auto IsRed = [](uint32_t c) { return R(c) > 200 && G(c) < 60 && B(c) < 60; };
    auto IsGreen = [](uint32_t c) { return G(c) > 200 && R(c) < 60 && B(c) < 60; };
    auto IsWhite = [](uint32_t c) { return R(c) > 200 && G(c) > 200 && B(c) > 200; };
    // Row 360 with columns 320 and 960 is the centre of each half, which the triangle around x = 0
    // covers in its own view.
    EXPECT_TRUE(IsRed(a[360 * 1280 + 320]));
    EXPECT_TRUE(IsGreen(a[360 * 1280 + 960]));
    EXPECT_EQ(Count(a, 640, 0, 1280, 720, IsRed), 0);
    EXPECT_EQ(Count(a, 0, 0, 640, 720, IsGreen), 0);
    // The line runs across both views, clipped to each: white in both halves,
    // nothing past the views' edges.
    EXPECT_GT(Count(a, 0, 0, 100, 720, IsWhite), 0);
    EXPECT_GT(Count(a, 1180, 0, 1280, 720, IsWhite), 0);
    // Only the two triangles and the line changed anything.
    EXPECT_EQ(a[10 * 1280 + 10], kBackground);
    EXPECT_EQ(a[710 * 1280 + 1270], kBackground);
    delete pRaster;
}

bool RedLight(int32_t p_nLight, SRasterLight* p_pOut)
{
    // Only light 7 exists, the number the point-lit command stores in its header; for others the
    // lookup reports failure and leaves the output untouched.
    if (p_nLight != 7)
        return false;
    *p_pOut = SRasterLight{};
    // The light sits at (0.5, 0, -4), one unit nearer the camera than the lit triangle at z = -5.
    // The triangle's centre at x = 2 is about 1.8 units away, well within the radius of 10.
    p_pOut->m_afPosition[0] = 0.5f;
    p_pOut->m_afPosition[2] = -4.0f;
    p_pOut->m_fRadius = 10.0f;
    p_pOut->m_afColor[0] = 255.0f;
    return true;
}

void FullTint(uint32_t, float p_afTint[3])
{
    // With 256 in each channel the tinted green triangle must still read back above 200, so this
    // tint does not darken it.
    p_afTint[0] = p_afTint[1] = p_afTint[2] = 256.0f;
}

// Writes a triangle of 36-byte vertices (position, normal, colour, u, v) facing the camera.
void PutLitTriangle(uint8_t* p, float p_fX, uint32_t p_nColor)
{
    const float afCorners[3][2] = {{-1.0f, -1.0f}, {0.0f, 1.0f}, {1.0f, -1.0f}};
    for (const auto& C : afCorners)
    {
        // The normal (0, 0, 1) points back at the camera and at the light's side of the triangle;
        // turned the other way, the light would not reach the face.
        const float afVertex[6] = {p_fX + C[0], C[1], -5.0f, 0.0f, 0.0f, 1.0f};
        const float afUV[2] = {0.5f, 0.5f};
        std::memcpy(p, afVertex, 24);
        std::memcpy(p + 24, &p_nColor, 4);
        std::memcpy(p + 28, afUV, 8);
        p += 36;
    }
}

// Tinted and point-lit commands draw through the fixed-function paths: the
// lit one keeps its alpha under an alpha-masked texture and takes its light's
// colour; the blended pass draws list 1 only in the pass's view bit.
// The transparent pass draws list 0's commands that meet its pass flag:
// a plain command meets every pass. Where the opaque pass drew into a
// geometry buffer, the switch leaves out the commands the opaque pass took
// and keeps those of the transparent pass alone.
TEST_F(RasterFramesTest, TheTransparentPassCanLeaveOutTheOpaquePassesCommands)
{
    ResetViewports();
    CVantorRasterizer* pRaster = CreatePCRasterizer(512, 51200);
    pRaster->SetProjectionMode(1);
    const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, afOrigin[3] = {0, 0, 0}, afScale[3] = {1, 1, 1};
    pRaster->SetViewCamera(afRotation, afOrigin, afScale, 0);
    auto IsRed = [](uint32_t c) { return R(c) > 200 && G(c) < 60 && B(c) < 60; };
    auto IsGreen = [](uint32_t c) { return G(c) > 200 && R(c) < 60 && B(c) < 60; };
    for (const bool bSkip : {false, true})
    {
        SCOPED_TRACE(bSkip ? "leaving out the opaque pass's commands" : "every command of the pass");
        // Both rounds share one back buffer. Without the clear, the red triangle of the first
        // round would still be there when the second expects none.
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
        pRaster->ResetCommands();
        // Red on the left, every pass; green on the right, the transparent pass only.
        AddTriangle(*pRaster, 0xFF800000u, 1u, 2.0f);
        // This command carries the transparent flag without the opaque pass's claim on it, so it
        // stays in both rounds. The red one keeps the default flags with all bits set, which meet
        // the opaque pass too, and drops out when the switch is on.
        AddTriangle(*pRaster, 0xFF008000u, 1u, -2.0f, kRenderPassTransparent | 1u);
        pRaster->CloseCommand();
        pRaster->CopyViewsForRender();
        pRaster->SetViewport(-1);
        pRaster->BeginCommands();
        pRaster->SetViewport(0);
        pRaster->ApplyViewTransforms(0);
        pRaster->SetTransparentSkipsOpaque(bSkip);
        pRaster->DrawTransparentCommands();
        pRaster->SetTransparentSkipsOpaque(false);
        pRaster->EndScene();
        const std::vector<uint32_t> a = ReadBack(bSkip ? "raster_transparent_skip.png" : "raster_transparent_all.png");
        // The comparison gives a bool that must equal !bSkip: more than 100 red pixels in the
        // first round, and not that many in the second.
        EXPECT_EQ(Count(a, 0, 0, 640, 720, IsRed) > 100, !bSkip);
        EXPECT_GT(Count(a, 640, 0, 1280, 720, IsGreen), 100);
    }
    delete pRaster;
}

TEST_F(RasterFramesTest, TintedPointLitAndBlendedCommands)
{
    ResetViewports();
    CVantorRasterizer* pRaster = CreatePCRasterizer(512, 51200);
    pRaster->SetProjectionMode(1);
    const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, afOrigin[3] = {0, 0, 0}, afScale[3] = {1, 1, 1};
    pRaster->SetViewCamera(afRotation, afOrigin, afScale, 0);
    CVantorRasterizer::SetLightLookup(RedLight);
    CVantorRasterizer::SetTintLookup(FullTint);
    STextureGroup Masked;
    Masked.m_nTypeFlags = 3;
    STexture2D Texture;
    const uint32_t anWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(CreateTextureFromPixels(anWhite, 2, 2, 1, 4, &Texture, false));
    // The group's type flags make the texture count as alpha-masked. The texels themselves are
    // opaque white, so any loss of alpha would come from the drawing path and not from the image.
    Texture.m_pGroup = &Masked;
    pRaster->ResetCommands();
    // Tinted, left: a green plain triangle of the opaque pass.
    SRenderCommand* pTinted = pRaster->NewCommand(GetWhiteTexture(), 0, 24, e_RenderCommand_Tinted);
    ASSERT_NE(pTinted, nullptr);
    const float afCorners[3][2] = {{-1.0f, -1.0f}, {0.0f, 1.0f}, {1.0f, -1.0f}};
    const uint32_t nGreen = 0xFF008000u;
    for (int k = 0; k < 3; ++k)
    {
        const float afVertex[5] = {afCorners[k][0] - 2.0f, afCorners[k][1], -5.0f, 0.5f, 0.5f};
        std::memcpy(pTinted->m_pData + 24 * k, afVertex, 12);
        std::memcpy(pTinted->m_pData + 24 * k + 12, &nGreen, 4);
        std::memcpy(pTinted->m_pData + 24 * k + 16, afVertex + 3, 8);
    }
    pTinted->m_nVertexCount = 3;
    pTinted->m_nPassFlags = 0x80000001u;
    // Point-lit, right: grey with one red light, on the alpha-masked texture.
    SRenderCommand* pLit = pRaster->NewCommand(&Texture, 0, 36, e_RenderCommand_PointLit);
    ASSERT_NE(pLit, nullptr);
    SPointLitHeader Header{};
    Header.m_nLightCount = 1;
    Header.m_anLights[0] = 7;
    std::memcpy(pLit->m_pData, &Header, sizeof(Header));
    // The light header comes first in the command's data, and the 36-byte vertices follow directly
    // after it.
    PutLitTriangle(pLit->m_pData + sizeof(Header), 2.0f, 0xFF404040u);
    // The header's size has to be declared, or the next command would start inside this one's
    // vertices. The pool advances by stride times count plus the extra bytes, rounded up to 8: 36
    // x 3 + 24 would give 132, so 136.
    pLit->m_nExtraBytes = int32_t(sizeof(Header));
    pLit->m_nVertexCount = 3;
    pLit->m_nPassFlags = 0x80000002u;
    // Blended, list 1: blue in view 0's bit (drawn), red in view 1's (not).
    for (uint32_t nView : {0u, 1u})
    {
        SRenderCommand* pBlended = pRaster->NewCommand(GetWhiteTexture(), 1, 24, e_RenderCommand_Plain);
        ASSERT_NE(pBlended, nullptr);
        const uint32_t nColor = nView == 0 ? 0xFF000080u : 0xFF800000u;
        for (int k = 0; k < 3; ++k)
        {
            // Raised by 2.2, the triangle's base is at y = 1.2, above the tops of the other two at
            // y = 1. The checks can therefore separate them at row 230.
            const float afVertex[5] = {afCorners[k][0], afCorners[k][1] + 2.2f, -5.0f, 0.5f, 0.5f};
            std::memcpy(pBlended->m_pData + 24 * k, afVertex, 12);
            std::memcpy(pBlended->m_pData + 24 * k + 12, &nColor, 4);
            std::memcpy(pBlended->m_pData + 24 * k + 16, afVertex + 3, 8);
        }
        pBlended->m_nVertexCount = 3;
        pBlended->m_nViewMask = 1u << nView;
    }
    // Opening a command closes the one before it, but nothing follows the last one, so it is
    // closed by hand to be linked into its list.
    pRaster->CloseCommand();
    pRaster->CopyViewsForRender();
    pRaster->SetViewport(-1);
    pRaster->BeginCommands();
    pRaster->SetViewport(0);
    pRaster->ApplyViewTransforms(0);
    // Pixels with an alpha of 0x80 or less are now rejected. The lit triangle's vertex alpha is
    // 0xFF, so it only disappears if its path loses that alpha.
    m_pDevice->SetRenderState(Gpu::e_RS_AlphaRef, 0x80);
    m_pDevice->SetRenderState(Gpu::e_RS_AlphaFunc, Gpu::e_Cmp_Greater);
    pRaster->DrawOpaqueCommands();
    // The value is a bit mask and not a view index: 1 meets the blue command's mask 1u << 0 and
    // misses the red one's 1u << 1.
    CVantorRasterizer::SetPassViewBit(1);
    pRaster->DrawBlendedCommands(0xFFFFFFFFu);
    pRaster->EndScene();
    const std::vector<uint32_t> a = ReadBack("raster_lit_tinted.png");
    auto IsGreen = [](uint32_t c) { return G(c) > 200 && R(c) < 60 && B(c) < 60; };
    // The grey vertices give all channels a base and the light adds red only. Green above 60 shows
    // that the base survived, and red at least 41 above green shows that the light was added.
    auto IsLit = [](uint32_t c) { return c != kBackground && R(c) > G(c) + 40 && G(c) > 60; };
    auto IsBlue = [](uint32_t c) { return B(c) > 200 && R(c) < 60 && G(c) < 60; };
    auto IsRed = [](uint32_t c) { return R(c) > 200 && G(c) < 60 && B(c) < 60; };
    // The tinted and lit triangles side by side, the blended one above them.
    EXPECT_GT(Count(a, 0, 230, 1280, 720, IsGreen), 100);
    EXPECT_GT(Count(a, 0, 230, 1280, 720, IsLit), 100) << "the lit command keeps its alpha through the alpha test";
    EXPECT_GT(Count(a, 0, 0, 1280, 230, IsBlue), 100);
    EXPECT_EQ(Count(a, 0, 0, 1280, 720, IsRed), 0) << "list 1 outside the pass's view bit";
    // These setters act on the class and not on this rasterizer, so the hooks would stay in place
    // for later tests.
    CVantorRasterizer::SetLightLookup(nullptr);
    CVantorRasterizer::SetTintLookup(nullptr);
    CVantorRasterizer::SetPassViewBit(1);
    // The recorded commands refer to this local texture, so it is released only after the scene
    // has ended and been read back.
    DestroyTexture2D(&Texture);
    delete pRaster;
}

TEST_F(RasterFramesTest, BakedFontTextWithShadowAndColourTagInTwoAlignModes)
{
    InstallResourceReaders(0, false);
    ASSERT_TRUE(LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1)) << GetLastResourceMessage();
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(0x30000));
    ASSERT_NE(pFont, nullptr) << GetLastResourceMessage();
    const TextCode* pTagCodes = static_cast<const TextCode*>(GetResource(0x2001E));
    ASSERT_NE(pTagCodes, nullptr);
    // The tag code, the tag's name and the font all come from the loaded file, so the banks must
    // stay loaded until the drawing is done; TearDown frees them.
    SetTextTagCode(pTagCodes[0]);
    STextTag aTags[2] = {};
    aTags[0].m_pName = static_cast<const TextCode*>(GetResource(0x2001F));  // "red"
    aTags[0].m_nType = 4;
    aTags[0].m_nColor = 0xFFFF2020u;
    aTags[1].m_nType = 6;
    SetTextTagTable(aTags);
    SetCharacterTextId(0, 0x20001);
    SetCharacterTextId(1, 0x20002);
    SetCharacterTextId(2, 0x20003);
    SetCharacterTextId(3, 0x20004);
    // "Hello " <red> "World"
    TextCode aText[64], aWorld[16];
    ConvertAsciiToText("HELLO ", aText);
    // The tag is one code character followed by the tag's name, matching aTags[0]. What comes
    // after it, WORLD, takes that entry's colour.
    TextAppendChar(pTagCodes[0], aText);
    TextAppend(aTags[0].m_pName, aText);
    ConvertAsciiToText("WORLD", aWorld);
    TextAppend(aWorld, aText);
    SetFontWidthScale(1.0f);
    pFont->SetHeight(40.0f);
    pFont->SetShadowOffset(0.1f, 0.1f);

    struct SModeCase
    {
        int m_nMode;
        const char* m_szPng;
        int m_nLeft;  // left edge of the text in pixels
    };
    // Drawn at once: this test's thread is the drawing thread.
    SetDirectTextQuadSink(DrawTextQuadNow, nullptr);
    // Both left edges come from x = 20 in 640 x 480 units. Mode 1 stretches to the full width: 20
    // x 1280 / 640 = 40. Mode 2 keeps a 960-pixel picture centred with bars of 160: 160 + 20 x 1.5
    // = 190.
    for (const SModeCase& Case : {SModeCase{1, "text_mode1.png", 40}, SModeCase{2, "text_mode2.png", 190}})
    {
        m_pDevice->Clear(Gpu::e_Clear_Target, kBackground, 1.0f, 0);
        // DrawText takes the pen position by address, so each mode starts with its own fresh
        // values. In both modes y = 200 becomes row 200 x 720 / 480 = 300.
        float x = 20.0f, y = 200.0f;
        pFont->DrawText(&x, &y, aText, true, Case.m_nMode, true, true);
        const std::vector<uint32_t> a = ReadBack(Case.m_szPng);
        auto IsWhite = [](uint32_t c) { return R(c) > 230 && G(c) > 230 && B(c) > 230; };
        auto IsRed = [](uint32_t c) { return R(c) > 200 && G(c) < 80 && B(c) < 80; };
        // The background has red 32 and blue 128, so a pixel this dark cannot be background; it
        // must have been darkened by the shadow.
        auto IsShadow = [](uint32_t c) { return R(c) < 24 && G(c) < 24 && B(c) < 40; };
        auto Changed = [](uint32_t c) { return c != kBackground; };
        // The text sits in its band of rows, starting at its left edge.
        const int nTop = 300, nBottom = 300 + 80;
        EXPECT_GT(Count(a, 0, nTop - 10, 1280, nBottom + 10, IsWhite), 50) << Case.m_nMode;
        EXPECT_GT(Count(a, 0, nTop - 10, 1280, nBottom + 10, IsRed), 50) << Case.m_nMode;
        EXPECT_GT(Count(a, 0, nTop - 10, 1280, nBottom + 10, IsShadow), 20) << Case.m_nMode;
        EXPECT_EQ(Count(a, 0, 0, 1280, nTop - 20, Changed), 0) << Case.m_nMode;
        EXPECT_EQ(Count(a, 0, nBottom + 20, 1280, 720, Changed), 0) << Case.m_nMode;
        // Nothing may be drawn left of the expected edge, with 2 pixels of slack; the next check
        // wants white within the 32 columns from there, which pins the edge from both sides.
        EXPECT_EQ(Count(a, 0, 0, Case.m_nLeft - 2, 720, Changed), 0) << Case.m_nMode;
        EXPECT_GT(Count(a, Case.m_nLeft - 2, 0, Case.m_nLeft + 30, 720, IsWhite), 0) << Case.m_nMode;
        // White comes before red: "HELLO" left of "WORLD".
        int nFirstRed = 1280, nLastWhite = 0;
        // The start values 1280 and 0 would satisfy the final comparison even with no text at all;
        // the white and red counts above are what rule that out.
        for (int yy = nTop - 10; yy < nBottom + 10; ++yy)
            for (int xx = 0; xx < 1280; ++xx)
            {
                if (IsRed(a[size_t(yy) * 1280 + size_t(xx)]))
                    nFirstRed = std::min(nFirstRed, xx);
                if (IsWhite(a[size_t(yy) * 1280 + size_t(xx)]))
                    nLastWhite = std::max(nLastWhite, xx);
            }
        EXPECT_LT(nLastWhite, nFirstRed) << Case.m_nMode;
    }
    // Text settings are shared beyond this test. Clearing the table also makes sure that the local
    // aTags is no longer in use once the test returns.
    SetTextTagTable(nullptr);
    SetTextTagCode(0);
    SetFontWidthScale(1.3333334f);
}

} // namespace
