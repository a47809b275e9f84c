// Engine resources drawn by the GL backend on Mesa's software renderer:
// a texture through a named shader, a cube map and depth-sorted blending.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "support/dds_writer.h"
#include "support/material_xml_writer.h"
#include "support/png_image.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using ResourceTest::SemanticId;

namespace
{

// 1280 x 720 is 80 times the 16 x 9 pattern in both directions, so each texel covers a whole
// square of pixels.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// Opaque, with 0x18 in blue alone. Expected() starts its blending from this same value, so the two
// must change together.
constexpr uint32_t kClearColor = 0xFF000018u;

// Red grows with x, up to 15 * 16 = 240, and green with y, up to 8 * 28 = 224, so both fit a byte.
// Blue alternates like a chessboard to set neighbours apart. Texel (1, 0) is 0xFF1000E0.
uint32_t PatternTexel(uint32_t x, uint32_t y)
{
    return 0xFF000000u | ((x * 16u) << 16) | ((y * 28u) << 8) | (((x + y) % 2u) ? 0xE0u : 0x20u);
}

class ResourcesGpuTest : public ::testing::Test
{
  protected:
    ResourcesGpuTest() : m_Scope(Gpu::e_Backend_GL, int(kWidth), int(kHeight), QELBRIN_DATA_DIR "/Shaders") {}
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    // Runs before m_Scope is destroyed, so the device still exists when the shaders are released.
    void TearDown() override
    {
        for (SPixelShaderRecord* p : m_apPixel)
            Gpu::SafeRelease(p->m_pShader);
        for (SVertexShaderRecord* p : m_apVertex)
            Gpu::SafeRelease(p->m_pShader);
    }
    // Loads a vertex and a pixel shader of the same name and keeps both records for TearDown.
    // m_nMask is overwritten by each load, so it describes the last pair, the one BindShaders
    // takes.
    void LoadShaders(const char* p_szName)
    {
        SVertexShaderRecord* pVertex = nullptr;
        SPixelShaderRecord* pPixel = nullptr;
        ASSERT_EQ(LoadVertexShader(p_szName, &m_nMask, &pVertex), e_Shader_Ok) << m_Scope.ReadDebugLog();
        ASSERT_EQ(LoadPixelShader(p_szName, &pPixel), e_Shader_Ok) << m_Scope.ReadDebugLog();
        m_apVertex.push_back(pVertex);
        m_apPixel.push_back(pPixel);
    }
    // The last loaded pair, through the state cache (which a frame start resets).
    void BindShaders()
    {
        ASSERT_EQ(SetVertexFormat(uint32_t(m_nMask)), 1);
        ASSERT_EQ(SetVertexShader(m_apVertex.back()), 1);
        ASSERT_EQ(SetPixelShader(m_apPixel.back()), 1);
    }
    void UseShaders(const char* p_szName)
    {
        LoadShaders(p_szName);
        BindShaders();
    }
    // Reads the back buffer into ARGB pixels, row by row from the top, and also saves them as a
    // PNG for viewing. GetBackBuffer hands over a reference, which is released once the pixels are
    // copied.
    std::vector<uint32_t> ReadFrame(const char* p_szPng)
    {
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_Scope.Device()->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_Scope.Device()->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        pBack->Release();
        TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_szPng, kWidth, kHeight, aPixels);
        return aPixels;
    }

    ResourceTest::CResourceScope m_Scope;
    std::vector<SVertexShaderRecord*> m_apVertex;
    std::vector<SPixelShaderRecord*> m_apPixel;
    int32_t m_nMask = 0;
};

TEST_F(ResourcesGpuTest, PngThroughAMaterialAndANamedShader)
{
    // A 16 x 9 pattern found in the third texture folder, named by a material.
    std::vector<uint32_t> aTexels;
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            aTexels.push_back(PatternTexel(x, y));
    std::filesystem::create_directories(m_Scope.Data("Art/Textures"));
    ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Data("Art/Textures/Pattern.png"), 16, 9, aTexels));
    // Folder 0 is unset and folder 1 does not exist, so the search has to go on past both to reach
    // folder 2.
    SetTexturePath(0, nullptr);
    SetTexturePath(1, "/Art/Missing/");
    SetTexturePath(2, "/Art/Textures/");
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "default";
    // The case differs from the file on disk on purpose: the log line checked below shows the name
    // in lower case, and the file is still found.
    Xml.m_aTextures = {{"DIFFUSEMAP", "Pattern.PNG", true}};
    ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("pattern.mat"), MaterialTest::MaterialXmlText(Xml)));
    const int32_t m = CreateMaterial("pattern");
    ASSERT_TRUE(LoadMaterialFile(m, "pattern", nullptr));
    const int32_t nDiffuse = SemanticId("DIFFUSEMAP", e_SemanticType_Texture);
    // The semantic's value is the texture's index, stored as an unsigned integer.
    const uint32_t* pnTexture = static_cast<const uint32_t*>(GetMaterialSemanticValue(nDiffuse, m));
    ASSERT_NE(pnTexture, nullptr);
    const int32_t t = int32_t(*pnTexture);
    SetTextureFilter(t, 1, 1, 0); // point sampling for an exact comparison
    EXPECT_NE(m_Scope.ReadDebugLog().find("Loading texture : /Art/Textures/pattern.png (Success)\n"), std::string::npos)
        << m_Scope.ReadDebugLog();

    ASSERT_TRUE(BeginScene());
    ASSERT_TRUE(ClearFrame(7));
    UseShaders("TextureQuad");
    // With the shader bound, the DIFFUSEMAP key leads to sampler 0, and the texture is then bound
    // through the same key.
    EXPECT_EQ(FindSamplerForKey(nDiffuse), 0);
    ASSERT_TRUE(BindTextureToSamplerKey(t, nDiffuse));
    ASSERT_TRUE(DrawScreenQuad(true));
    ASSERT_TRUE(EndScene());
    const std::vector<uint32_t> aFrame = ReadFrame("resources_texture_quad.png");
    ASSERT_EQ(aFrame.size(), size_t(kWidth) * kHeight);

    // The reference: each texel covers an 80 x 80 block; pixels next to a
    // block edge may take either neighbour.
    std::vector<uint32_t> aReference(aFrame.size());
    size_t nChecked = 0, nWrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // Integer division gives the texel: pixel (100, 170) belongs to texel (1, 2).
            aReference[y * kWidth + x] = PatternTexel(x / 80, y / 80);
            // Leaves out the outermost pixel on each side of a block, so 78 x 78 of its 80 x 80
            // pixels must match exactly.
            if (x % 80 == 0 || x % 80 == 79 || y % 80 == 0 || y % 80 == 79)
                continue;
            ++nChecked;
            nWrong += aFrame[y * kWidth + x] != aReference[y * kWidth + x];
        }
    TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/resources_texture_quad_reference.png", kWidth,
                              kHeight, aReference);
    EXPECT_EQ(nWrong, 0u) << "of " << nChecked;
    const TestSupport::SImageDiff Diff = TestSupport::CompareImages(aFrame, aReference, 0);
    // Here the edge pixels count too. A block has 6400 - 6084 = 316 of them, which makes 45504 for
    // the 144 blocks, just under the limit of 46080. The test therefore passes even if all of them
    // took the neighbour's colour.
    EXPECT_LT(Diff.m_nPixelsOver, size_t(kWidth) * kHeight / 20);
}

TEST_F(ResourcesGpuTest, CubeDdsSampledAsACubeMap)
{
    DdsTest::SDdsDesc Desc;
    Desc.m_bCube = true;
    Desc.m_nWidth = Desc.m_nHeight = 8;
    // One colour for each face in the order +X, -X, +Y, -Y, +Z, -Z. kDirections follows the same
    // order, so one index serves both.
    const std::vector<uint32_t> aFaces = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                          0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    ASSERT_TRUE(DdsTest::WriteFile(m_Scope.Data("CUBE_Probe.dds"),
                                   DdsTest::MakeDds(Desc, DdsTest::FacePayload(Desc, aFaces))));
    const int32_t b = CreateBitmap("CUBE_Probe.dds");
    ASSERT_EQ(LoadTextureFile(b, "CUBE_Probe.dds"), b);
    ASSERT_EQ(GetBitmap(b)->m_pResource->GetKind(), Gpu::e_TextureKind_Cube);
    const int32_t t = CreateTexture(b);

    ASSERT_TRUE(BeginScene());
    ASSERT_TRUE(ClearFrame(7));
    UseShaders("CubeFace");
    const int32_t nEnv = SemanticId("ENVMAP", e_SemanticType_Texture);
    static const float kDirections[6][4] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                                            {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
    for (int nFace = 0; nFace < 6; ++nFace)
    {
        // The faces are drawn side by side in 200 x 200 tiles from row 100 down. Six tiles take
        // 1200 of the 1280 columns.
        SetEngineViewport(nFace * 200, 100, 200, 200);
        // The direction is a pixel shader constant, so a whole tile looks up one point, the middle
        // of its face.
        ASSERT_TRUE(SetPixelShaderConstants(0, kDirections[nFace], 1));
        ASSERT_TRUE(BindTextureToSamplerKey(t, nEnv));
        ASSERT_TRUE(DrawScreenQuad(true));
    }
    ASSERT_TRUE(EndScene());
    const std::vector<uint32_t> aFrame = ReadFrame("resources_cube_faces.png");
    // Row 200 and column 100 within the tile are its centre, away from the borders.
    for (int nFace = 0; nFace < 6; ++nFace)
        EXPECT_EQ(aFrame[200 * kWidth + nFace * 200 + 100], aFaces[nFace]) << "face " << nFace;
    // Row 50 lies above the tiles and must keep the clear colour, which shows that the viewport
    // confines the quad.
    EXPECT_EQ(aFrame[50 * kWidth + 100], kClearColor);
}

struct SQuad
{
    // Top is the larger y, since clip space points up.
    float m_fLeft, m_fTop, m_fRight, m_fBottom; // clip space
    uint32_t m_nColor;
    // Used for sorting alone; the vertices themselves all get z = 0.5.
    float m_fDepth;
};

// Packet callback: 1 lets the pass be drawn and 0 ends the packet, so the quad is blended exactly
// once.
int32_t OnePass(SGeometryPacketContext* p_pContext)
{
    return p_pContext->m_nPass == 0 ? 1 : 0;
}

class BlendedQuadsGpuTest : public ResourcesGpuTest
{
  protected:
    void QueueQuads(const std::vector<SQuad>& p_aQuads)
    {
        for (const SQuad& Quad : p_aQuads)
        {
            SDrawItem* pItem = g_pDrawList->AddItem(e_DrawItem_GeometryPacket, e_DrawLayer_2, 0);
            ASSERT_NE(pItem, nullptr);
            // The sort reads the item's position, not its vertices. The test's view is the
            // identity, so z is the depth from the camera.
            pItem->m_afPosition[2] = Quad.m_fDepth;
            SGeometryPacket* pPacket = pItem->GetPacket();
            pPacket->m_nVertexCount = 6;
            pPacket->m_nPrimitiveType = e_Geometry_TriangleList;
            pPacket->m_pfnRender = &OnePass;
            float* p = pPacket->GetPositions();
            uint32_t* c = pPacket->GetColors();
            ASSERT_TRUE(p != nullptr && c != nullptr);
            // Two triangles that share the diagonal from top right to bottom left. They do not
            // overlap, so no pixel inside the quad is blended twice.
            const float aCorners[6][2] = {{Quad.m_fLeft, Quad.m_fTop},     {Quad.m_fRight, Quad.m_fTop},
                                          {Quad.m_fLeft, Quad.m_fBottom},  {Quad.m_fRight, Quad.m_fTop},
                                          {Quad.m_fRight, Quad.m_fBottom}, {Quad.m_fLeft, Quad.m_fBottom}};
            for (int i = 0; i < 6; ++i)
            {
                p[i * 3 + 0] = aCorners[i][0];
                p[i * 3 + 1] = aCorners[i][1];
                p[i * 3 + 2] = 0.5f;
                c[i] = Quad.m_nColor;
            }
        }
    }
    // Draws the quads as one complete frame and returns its pixels. The frame update comes first
    // because the packets take their vertex memory from the new frame's buffer, and the shaders
    // are bound after BeginScene because a frame start resets the cache.
    std::vector<uint32_t> DrawSorted(const std::vector<SQuad>& p_aQuads, int32_t p_nMode, const char* p_szPng)
    {
        EngineUpdate(true); // next frame set and dynamic buffer
        QueueQuads(p_aQuads);
        // The positions and colours were written into locked memory, which has to be unlocked
        // before the device draws from it.
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        EXPECT_TRUE(BeginScene());
        EXPECT_TRUE(ClearFrame(7));
        BindShaders();
        // All quads have the same z, so the depth test is switched off to leave the result to the
        // drawing order alone.
        SetRenderFlags(GetRenderFlags() | e_RenderFlag_DepthTestOff);
        g_pDrawList->Draw(e_DrawLayer_2, 0, p_nMode);
        EXPECT_TRUE(EndScene());
        return ReadFrame(p_szPng);
    }
};

// Blend mode 1 (source alpha, inverse source alpha, on every channel) of the
// colours in drawing order, from the clear colour.
uint32_t Expected(const std::vector<uint32_t>& p_aColors)
{
    float afC[4] = {1.0f, 0.0f, 0.0f, float(0x18) / 255.0f}; // a, r, g, b
    for (uint32_t n : p_aColors)
    {
        const float a = float(n >> 24) / 255.0f;
        // The shift of 24 - 8 * i takes alpha, red, green and blue in turn. For 0x80FF0000 over
        // the clear colour, alpha is 64.25 + 127 = 191, red 128 and blue 12, which gives
        // 0xBF80000C.
        for (int i = 0; i < 4; ++i)
            afC[i] = a * float((n >> (24 - 8 * i)) & 0xFF) / 255.0f + (1.0f - a) * afC[i];
    }
    uint32_t nOut = 0;
    for (int i = 0; i < 4; ++i)
        nOut |= uint32_t(std::lround(afC[i] * 255.0f)) << (24 - 8 * i);
    return nOut;
}

// Compares byte by byte, so a difference in one channel can't carry into the next as it would if
// the whole words were subtracted. The tolerance is inclusive and covers rounding in the blending.
bool Near(uint32_t p_nA, uint32_t p_nB, int p_nTolerance)
{
    for (int s = 0; s < 32; s += 8)
    {
        const int d = int((p_nA >> s) & 0xFF) - int((p_nB >> s) & 0xFF);
        if (d > p_nTolerance || d < -p_nTolerance)
            return false;
    }
    return true;
}

TEST_F(BlendedQuadsGpuTest, FarToNearAndNearToFar)
{
    // Loads without binding, as DrawSorted binds the pair again in each of its two frames.
    LoadShaders("PacketColor");
    const SMatrix44 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    SetView(&Identity);
    SetProjection(&Identity);
    // With alpha 0x80 the last quad drawn supplies about half of the colour, so the drawing order
    // can be read from the result.
    const uint32_t nRed = 0x80FF0000u, nGreen = 0x8000FF00u, nBlue = 0x800000FFu;
    // Submitted out of depth order; all three overlap in the middle.
    const std::vector<SQuad> aQuads = {{-0.6f, 0.6f, 0.2f, -0.2f, nGreen, 20.0f},
                                       {-0.8f, 0.8f, 0.0f, 0.0f, nRed, 30.0f},
                                       {-0.4f, 0.4f, 0.4f, -0.4f, nBlue, 10.0f}};
    // The same quads are queued for both frames and just the sort mode differs: 1 draws depth 30
    // first, 2 draws depth 10 first.
    const std::vector<uint32_t> aFar = DrawSorted(aQuads, 1, "resources_blend_far_to_near.png");
    const std::vector<uint32_t> aNear = DrawSorted(aQuads, 2, "resources_blend_near_to_far.png");
    // Pixel (540, 340), about (-0.16, 0.06) in clip space.
    const size_t nMiddle = size_t(kHeight / 2 - 20) * kWidth + (kWidth / 2 - 100); // inside all three
    EXPECT_TRUE(Near(aFar[nMiddle], Expected({nRed, nGreen, nBlue}), 2)) << std::hex << aFar[nMiddle];
    EXPECT_TRUE(Near(aNear[nMiddle], Expected({nBlue, nGreen, nRed}), 2)) << std::hex << aNear[nMiddle];
    // A wider tolerance than above, so the two orders differ by clearly more than rounding.
    EXPECT_FALSE(Near(aFar[nMiddle], aNear[nMiddle], 8));
    // Where only one quad lies, both orders agree.
    const size_t nRedOnly = size_t(kHeight / 10 + 20) * kWidth + kWidth / 10 + 20;
    EXPECT_TRUE(Near(aFar[nRedOnly], Expected({nRed}), 2)) << std::hex << aFar[nRedOnly];
    EXPECT_EQ(aFar[nRedOnly], aNear[nRedOnly]);
    // Pixel 5 of the top row lies outside all the quads.
    EXPECT_EQ(aFar[5], kClearColor);
}

} // namespace
