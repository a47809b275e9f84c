// The first screen passes and techniques drawn by GL on Mesa's software
// renderer, read back and checked by probes and invariants; each test writes
// its picture as a PNG when it fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "EngineExtensions/2D/draw_2d.h"
#include "EngineExtensions/2D/shader_2d.h"
#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Default/default_shaders.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/matrix.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_resources.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;

namespace
{

// Draws techniques with the GL backend into 64 x 64 targets, reads the pixels back and compares
// them with values worked out by hand. The fixture opens a scene before each test and closes it
// afterwards, then releases the vertex buffers the test made. Some tests hand input and output
// bitmaps to the pass runner; others bind the target, let a technique set the state and issue the
// draw themselves. The side length also sizes the device and the picture indexing, and several
// probes are fixed pixel positions, so a new size means working those out again.
constexpr int32_t kSize = 64;

class ScreenPassesGpuTest : public ::testing::Test
{
  protected:
    ScreenPassesGpuTest() : m_Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, kSize, kSize) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        ASSERT_TRUE(BeginScene());
    }
    // The scene ends before the buffers it drew from are released, and the scope is destroyed
    // later still, so the device outlives them.
    void TearDown() override
    {
        EndScene();
        for (Gpu::CBuffer*& p : m_apBuffers)
            Gpu::SafeRelease(p);
    }
    // Keeps the picture as a PNG when the test failed.
    void Keep(const char* p_szName, const std::vector<uint32_t>& p_aPixels)
    {
        // Looks at the failures recorded so far, so it belongs after the last check of a picture.
        // A failed ASSERT leaves the test before reaching it.
        if (HasFailure())
            std::printf("picture: %s\n", m_Scope.WritePng(p_szName, kSize, kSize, p_aPixels).c_str());
    }
    // Rows follow each other from the top of the picture: (16, 16) is element 16 * 64 + 16 = 1040.
    uint32_t At(const std::vector<uint32_t>& p_a, int x, int y) { return p_a[size_t(y) * kSize + size_t(x)]; }
    int32_t Bitmap(int32_t p_nTexture) { return GetTextureBitmap(p_nTexture); }

    // A quad of the given clip-space corners with a colour per vertex and
    // texture coordinates 0..1, drawn as a fan.
    void DrawColoredQuad(float x0, float y0, float x1, float y1, uint32_t p_nColor)
    {
        const float afPositions[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
        // The second coordinate runs against clip space: 1 at y0, the lower edge, and 0 at y1.
        const float afTex[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        const uint32_t anColors[4] = {p_nColor, p_nColor, p_nColor, p_nColor};
        const void* apData[3] = {afPositions, afTex, anColors};
        const uint32_t anSizes[3] = {sizeof(afPositions), sizeof(afTex), sizeof(anColors)};
        // Three floats, two floats and one packed colour per vertex; the sizes, strides and stream
        // numbers must keep the same order as apData.
        const uint32_t anStrides[3] = {12, 8, 4};
        const uint32_t anStreams[3] = {0, 7, 9};
        for (int i = 0; i < 3; ++i)
        {
            Gpu::CBuffer* pBuffer = nullptr;
            ASSERT_TRUE(CreateStaticVertexBuffer(&pBuffer, anSizes[i]));
            void* pData = nullptr;
            ASSERT_TRUE(LockBuffer(pBuffer, 0, anSizes[i], &pData, 0));
            std::memcpy(pData, apData[i], anSizes[i]);
            ASSERT_TRUE(UnlockBuffer(pBuffer));
            SStreamDesc Desc;
            Desc.m_pBuffer = pBuffer;
            Desc.m_nStride = anStrides[i];
            ASSERT_TRUE(SetStream(anStreams[i], Desc));
            // Kept until TearDown, because the draw after the loop still reads all three buffers.
            m_apBuffers.push_back(pBuffer);
        }
        ASSERT_TRUE(DrawTriangleFan(0, 2));  // two triangles
    }

    CTechniqueScope m_Scope;
    std::vector<Gpu::CBuffer*> m_apBuffers;
};

TEST_F(ScreenPassesGpuTest, CheckerboardIsCopiedOneToOneExactly)
{
    std::vector<uint32_t> aSource(kSize * kSize);
    // Odd cells are white and even ones hold their own position, so a shifted or mirrored copy
    // shows up as well as a blended one. Pixel (3, 5) has an even sum and becomes 0xFF0C0014: 12
    // in red, 20 in blue. The largest value, 63 * 4 = 252, still fits a byte.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            aSource[size_t(y) * kSize + size_t(x)] = ((x + y) & 1) ? 0xFFFFFFFFu : (0xFF000000u | uint32_t(x * 4 << 16) | uint32_t(y * 4));
    // Pass inputs and outputs are bitmap handles, so the texture handle is converted; MakeTarget
    // gives a bitmap handle already.
    const int32_t nSource = Bitmap(m_Scope.MakeTexture(kSize, kSize, aSource));
    const int32_t nDestination = m_Scope.MakeTarget(kSize, kSize);
    ASSERT_GE(nSource, 0);
    ASSERT_GE(nDestination, 0);
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, nSource);
    Item.SetGameHandle(e_GameSemantic_PassOutput, nDestination);
    ASSERT_EQ(RunScreenPass(&CopyShaderTechnique, Item), 1);
    const std::vector<uint32_t> aCopy = m_Scope.Read(nDestination);
    // Must hold before the loop, which indexes both pictures with one counter.
    ASSERT_EQ(aCopy.size(), aSource.size());
    size_t nDifferent = 0;
    // Counting gives one number on failure instead of up to 4096 messages.
    for (size_t i = 0; i < aCopy.size(); ++i)
        nDifferent += aCopy[i] != aSource[i];
    EXPECT_EQ(nDifferent, 0u);
    Keep("copy_checkerboard.png", aCopy);
}

// One white pixel blurred vertically then horizontally: the brightest pixel
// stays where it was, values fall away from it and mirror on both axes, and
// the two directions keep their own weights.
TEST_F(ScreenPassesGpuTest, WhitePixelBlursSymmetricallyWithFallingValues)
{
    constexpr int c = kSize / 2;
    std::vector<uint32_t> aDot(kSize * kSize, 0xFF000000u);
    aDot[size_t(c) * kSize + c] = 0xFFFFFFFFu;
    const int32_t nA = Bitmap(m_Scope.MakeTexture(kSize, kSize, aDot));
    // B holds the result of the vertical pass and C the finished picture, so the source is left
    // alone.
    const int32_t nB = m_Scope.MakeTarget(kSize, kSize), nC = m_Scope.MakeTarget(kSize, kSize);
    BlurRenderTarget(nA, nB, nC);
    const std::vector<uint32_t> aBlur = m_Scope.Read(nC);
    ASSERT_EQ(aBlur.size(), aDot.size());
    // Green stands for the whole pixel, as a white dot on black blurs to grey; the centre is
    // compared with red to confirm it.
    auto V = [&](int x, int y) { return Green(At(aBlur, x, y)); };
    EXPECT_EQ(V(c, c), Red(At(aBlur, c, c)));
    for (int d = 1; d <= 3; ++d)
    {
        // One step of difference is allowed for rounding to 8 bits in each of the two passes.
        EXPECT_NEAR(V(c - d, c), V(c + d, c), 1) << d;
        EXPECT_NEAR(V(c, c - d), V(c, c + d), 1) << d;
        EXPECT_NEAR(V(c - d, c - d), V(c + d, c + d), 1) << d;
        EXPECT_NEAR(V(c + d, c - d), V(c - d, c + d), 1) << d;
    }
    EXPECT_GT(V(c, c), V(c + 1, c));
    EXPECT_GT(V(c + 1, c), V(c + 2, c));
    EXPECT_GT(V(c + 2, c), 0);
    // The blur reaches two pixels to each side, so the third must be exactly black, not merely
    // dark.
    EXPECT_EQ(V(c + 3, c), 0);
    EXPECT_GT(V(c, c), V(c, c + 1));
    EXPECT_GT(V(c, c + 1), V(c, c + 2));
    EXPECT_GT(V(c, c + 2), 0);
    EXPECT_EQ(V(c, c + 3), 0);
    EXPECT_EQ(V(c + 8, c + 8), 0);
    // Horizontal 82/128 next to the centre, vertical 48/72.
    EXPECT_NEAR(double(V(c + 1, c)) / V(c, c), 82.0 / 128.0, 0.03);
    // The tolerance comes from the small values: with the two centre weights the brightest pixel
    // would be about 255 * 72/255 * 128/255 = 36, and there a single step already moves a ratio by
    // nearly 0.03.
    EXPECT_NEAR(double(V(c, c + 1)) / V(c, c), 48.0 / 72.0, 0.03);
    Keep("blur_dot.png", aBlur);
}

// A quad of a "default" material: the item colour times "DIFFUSE", inside
// the quad only.
TEST_F(ScreenPassesGpuTest, DefaultMaterialQuadAndSpriteAreDrawn)
{
    const int32_t nTarget = m_Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    // The probes outside the quad expect black, so the target needs a known content first.
    ASSERT_TRUE(ClearRenderTarget(1, 0, 0, 0, 1, 1, 0));
    SetBlendMode(0, false);
    SetRenderFlags(0x300F);
    // Halves x and y, so a quad from -1 to 1 covers -0.5 to 0.5, which is pixels 16 to 47 of 64.
    // The probes at (2, 2) and (61, 32) lie outside that square.
    SMatrix44 Half = {};
    Half.m_af[0][0] = 0.5f;
    Half.m_af[1][1] = 0.5f;
    Half.m_af[2][2] = 1.0f;
    Half.m_af[3][3] = 1.0f;
    SMatrix44 Identity = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = 1.0f;
    SetProjection(&Half);
    SetView(&Identity);
    STechniqueItem Item;
    // The item's own colour is left at white, so the picture shows these values: 0.5 * 255 rounds
    // to 128, 0.25 * 255 to 64, and 1.0 gives 255.
    const float afDiffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    Item.SetValue(GameSemantic(e_GameSemantic_Diffuse), afDiffuse);
    STechniqueContext Context = MakeContext(Item);
    Context.m_pfnType = FindMaterialType("default", nullptr);
    ASSERT_NE(Context.m_pfnType, nullptr);
    SetVertexComponentType(7, 1);  // the screen quad's two texture coordinates
    int32_t nDraws = 0;
    // Each positive answer asks for one draw with the state just set; the loop ends at the first
    // answer that is zero or negative.
    while (CallMaterialRender(&Context) > 0)
    {
        ASSERT_TRUE(DrawScreenQuad(true));
        ++nDraws;
    }
    SetVertexComponentType(7, -1);
    EXPECT_EQ(nDraws, 1);
    std::vector<uint32_t> aPicture = m_Scope.Read(nTarget);
    ASSERT_EQ(aPicture.size(), size_t(kSize * kSize));
    const uint32_t nInside = At(aPicture, kSize / 2, kSize / 2);
    EXPECT_NEAR(Red(nInside), 128, 1);
    EXPECT_NEAR(Green(nInside), 64, 1);
    EXPECT_EQ(Blue(nInside), 255);
    EXPECT_EQ(At(aPicture, 2, 2) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(aPicture, kSize - 3, kSize / 2) & 0xFFFFFFu, 0u);
    Keep("default_quad.png", aPicture);

    // A sprite over the left half: its texture times its colour, blended by
    // its transparency type (1: alpha blending).
    const int32_t nTexture = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    // Drops the DIFFUSE value of the first part, so that it can't tint the sprite.
    Item.ClearValues();
    Item.SetFloat(e_Semantic_TransparencyType, 1.0f);
    Item.SetGameHandle(e_GameSemantic_DiffuseMap, nTexture);
    Context = MakeContext(Item);
    // The technique only sets up state; the geometry and its colour come from the separate draw
    // that follows.
    ASSERT_EQ(Sprite2DTechnique(&Context), 1);
    // These corners are final clip positions, which the halving projection above doesn't shrink:
    // the probe at (4, 4) lies outside the default quad and is still green. Alpha 0x80 is 128/255,
    // or about 0.502, so green over black gives 128.
    DrawColoredQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0x8000FF00u);
    aPicture = m_Scope.Read(nTarget);
    const uint32_t nSprite = At(aPicture, 4, 4);
    EXPECT_NEAR(Green(nSprite), 128, 2);
    EXPECT_EQ(Red(nSprite), 0);
    // Here the sprite covers (128, 64, 255) from the first quad. Red keeps 128 * 0.498 = 64, and
    // green becomes 64 * 0.498 + 128 = 160.
    const uint32_t nOver = At(aPicture, kSize / 2 - 4, kSize / 2);  // over the default quad
    EXPECT_NEAR(Red(nOver), 64, 2);
    EXPECT_NEAR(Green(nOver), 160, 2);
    EXPECT_EQ(At(aPicture, kSize - 3, 4) & 0xFFFFFFu, 0u);  // right half untouched
    Keep("default_quad_and_sprite.png", aPicture);
}

// Without "CopyShader.psh" the copy declines, a chain that carries it goes
// on to the default technique (a flat grey quad instead of the picture), and
// the engine log names the missing file.
int32_t CopyOrDefault(STechniqueContext* p_pContext)
{
    // The order is the priority: the default technique gets its turn only when the copy declines.
    // The count passed below must match this array.
    static const PFN_Technique s_apChain[] = {&CopyShaderTechnique, &DefaultNoDiffuseTechnique};
    return RunTechniqueChain(p_pContext, s_apChain, 2);
}

TEST_F(ScreenPassesGpuTest, MissingShaderFileMakesTheChainFallBackAndIsLogged)
{
    // Removed before the first copy, so the shader can't have been loaded yet.
    ASSERT_TRUE(m_Scope.RemoveShader("CopyShader.psh"));
    // Four different colours, so an even grey can't be mistaken for the source picture.
    const int32_t nSource = Bitmap(m_Scope.MakeTexture(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    const int32_t nTarget = m_Scope.MakeTarget(kSize, kSize);
    SMatrix44 Identity = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = 1.0f;
    SetProjection(&Identity);
    SetView(&Identity);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    SetBlendMode(0, false);
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, nSource);
    Item.SetGameHandle(e_GameSemantic_PassOutput, nTarget);
    SetVertexComponentType(7, 1);
    EXPECT_EQ(RunScreenPass(&CopyOrDefault, Item), 1);
    SetVertexComponentType(7, -1);
    const std::vector<uint32_t> aPicture = m_Scope.Read(nTarget);
    ASSERT_EQ(aPicture.size(), size_t(kSize * kSize));
    // The first pixel, the one at (32, 32) with index 2048 + 32 = 2080, and the last: the fallback
    // must fill the target from corner to corner.
    for (int k : {0, kSize * kSize / 2 + kSize / 2, kSize * kSize - 1})
    {
        EXPECT_NEAR(Red(aPicture[size_t(k)]), 128, 1) << k;
        EXPECT_NEAR(Green(aPicture[size_t(k)]), 128, 1) << k;
        EXPECT_NEAR(Blue(aPicture[size_t(k)]), 128, 1) << k;
    }
    Keep("copy_fallback.png", aPicture);
    const std::string sLog = m_Scope.Resources().ReadDebugLog();
    // The line break closes the name, so a longer shader name with the same beginning wouldn't
    // match.
    EXPECT_NE(sLog.find("Cannot find pixel shader file : CopyShader\n"), std::string::npos) << sLog;
}

// The 2D quad drawer: a video frame (opaque), a sprite (alpha-blended) and a
// glyph of a page whose left half has no coverage, each through its technique.
TEST_F(ScreenPassesGpuTest, QuadsDrawThroughTheVideoSpriteAndFontTechniques)
{
    const int32_t nTarget = m_Scope.MakeTarget(kSize, kSize);
    ASSERT_TRUE(SetBitmapRenderTarget(nTarget, 0, 0, 0));
    ASSERT_TRUE(ClearRenderTarget(1, 0, 0, 0, 1, 1, 0));
    const int32_t nFrame = Bitmap(m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF3060C0u)));
    const int32_t nWhite = Bitmap(m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu)));
    // Both halves are white and differ in alpha alone, so a glyph pixel that stays black proves
    // that coverage decides, not the page's colour.
    std::vector<uint32_t> aPage(16, 0xFFFFFFFFu);  // 8 x 2, the left half uncovered
    for (int i = 0; i < 16; ++i)
        if (i % 8 < 4)
            aPage[size_t(i)] = 0x00FFFFFFu;
    const int32_t nPage = Bitmap(m_Scope.MakeTexture(8, 2, aPage));
    // Corners run from the upper left to the upper right and round to the lower left, with texture
    // row 0 at y1, the upper edge.
    auto Quad = [](float x0, float y0, float x1, float y1, uint32_t c, E2DQuadTechnique t, float p_fType) {
        S2DTechniqueQuad Q;
        Q.m_aVertices[0] = {x0, y1, 0.5f, 0, 0, c};
        Q.m_aVertices[1] = {x1, y1, 0.5f, 1, 0, c};
        Q.m_aVertices[2] = {x1, y0, 0.5f, 1, 1, c};
        Q.m_aVertices[3] = {x0, y0, 0.5f, 0, 1, c};
        Q.m_eTechnique = t;
        Q.m_fTransparencyType = p_fType;
        return Q;
    };
    S2DTechniqueQuad aQuads[3] = {Quad(-1, 0, 0, 1, 0xFFFFFFFFu, e_2DQuad_Video, 0.0f),
                                  Quad(0, 0, 1, 1, 0x80FF0000u, e_2DQuad_Sprite, 1.0f),
                                  Quad(-1, -1, 1, 0, 0xFF00FF00u, e_2DQuad_Font, 1.0f)};
    // The sprite gets no texture of its own here; the white one passed to Draw2DQuads serves it,
    // so its vertex colour comes through unchanged.
    aQuads[0].m_pTexture = GetBitmap(nFrame)->m_pResource;
    aQuads[2].m_pTexture = GetBitmap(nPage)->m_pResource;
    int32_t nDrawn = 0;
    EXPECT_TRUE(Draw2DQuads(aQuads, 3, GetBitmap(nWhite)->m_pResource, &nDrawn));
    EXPECT_EQ(nDrawn, 3);
    const std::vector<uint32_t> aPicture = m_Scope.Read(nTarget);
    ASSERT_EQ(aPicture.size(), size_t(kSize * kSize));
    EXPECT_EQ(At(aPicture, 16, 16) & 0xFFFFFFu, 0x3060C0u);  // top left: the video frame
    const uint32_t nSprite = At(aPicture, 48, 16);          // top right: half-transparent red
    EXPECT_NEAR(Red(nSprite), 128, 2);
    EXPECT_EQ(Green(nSprite), 0);
    // Pixel 8 of 64 is u = 0.125, column 1 of the page, and pixel 56 is column 7. Both are well
    // away from the border at column 4, where filtering could mix the halves.
    EXPECT_EQ(At(aPicture, 8, 48) & 0xFFFFFFu, 0u);         // glyph without coverage
    EXPECT_EQ(At(aPicture, 56, 48) & 0xFFFFFFu, 0x00FF00u); // and with it
    Keep("quads_video_sprite_font.png", aPicture);
}

// Every shader file compiles on the software renderer's own compiler too
// (stricter in places than the offline check).
TEST_F(ScreenPassesGpuTest, EveryShaderFileCompilesOnTheDevice)
{
    int nChecked = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(QELBRIN_DATA_DIR "/Shaders"))
    {
        // The loaders take the name without its extension, so a vertex and a pixel shader may
        // share one name.
        const std::string sName = Entry.path().stem().string();
        if (Entry.path().extension() == ".vsh")
        {
            SVertexShaderRecord* pRecord = nullptr;
            int32_t nFormat = 0;
            EXPECT_EQ(LoadVertexShader(sName.c_str(), &nFormat, &pRecord), e_Shader_Ok) << sName;
            // The record stays null if the load fails, which is already reported above; the loop
            // then goes on, so one run lists every file that fails.
            if (pRecord != nullptr)
                Gpu::SafeRelease(pRecord->m_pShader);
            ++nChecked;
        }
        else if (Entry.path().extension() == ".psh")
        {
            SPixelShaderRecord* pRecord = nullptr;
            EXPECT_EQ(LoadPixelShader(sName.c_str(), &pRecord), e_Shader_Ok) << sName;
            if (pRecord != nullptr)
                Gpu::SafeRelease(pRecord->m_pShader);
            ++nChecked;
        }
    }
    // Keeps an empty or wrong folder from passing as a success.
    EXPECT_GT(nChecked, 20);
    if (HasFailure())
        std::printf("%s\n", m_Scope.Resources().ReadDebugLog().c_str());
}

} // namespace
