// The frame's last passes drawn by GL on Mesa's software renderer on
// pictures made in code: depth of field, morphological anti-aliasing, the
// dithered fade, bloom and the screen deformation. Each test writes its
// picture as a PNG when it fails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineExtensions/AntiAliasing/area_map.h"
#include "EngineExtensions/AntiAliasing/dithering_technique.h"
#include "EngineExtensions/AntiAliasing/morphological_aa.h"
#include "EngineExtensions/Bloom/bloom.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/DepthOfField/depth_of_field.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/render_items.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_resources.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;

namespace
{

// Packs a view distance as the geometry buffer's depth (z / w of a
// perspective with near 10 and far 15000, over 24 bits of red, green, blue).
uint32_t PackedDepth(float p_fDistance)
{
    const double n = 10.0, f = 15000.0;
    const double z = f / (f - n) * (1.0 - n / double(p_fDistance));
    const double r = std::floor(z * 255.0);
    const double rest = z * 255.0 - r;
    const double g = std::floor(rest * 255.0);
    const double b = std::floor((rest * 255.0 - g) * 255.0 + 0.5);
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b > 255 ? 255 : b);
}

template <int W, int H>
class PostProcessingGpuTestBase : public ::testing::Test
{
  protected:
    PostProcessingGpuTestBase() : m_Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL, W, H) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        ASSERT_TRUE(BeginScene());
        m_pPool = new CRenderTargetPool();
    }
    void TearDown() override
    {
        EndScene();
        delete m_pPool;
        for (Gpu::CBuffer*& p : m_apBuffers)
            Gpu::SafeRelease(p);
    }
    void Keep(const char* p_szName, const std::vector<uint32_t>& p_aPixels, int p_nWidth = W, int p_nHeight = H)
    {
        if (HasFailure())
            std::printf("picture: %s\n", m_Scope.WritePng(p_szName, p_nWidth, p_nHeight, p_aPixels).c_str());
    }
    static uint32_t At(const std::vector<uint32_t>& p_a, int x, int y) { return p_a[size_t(y) * W + size_t(x)]; }
    // A render target holding the pixels (copied in from a texture; targets
    // cannot be locked).
    int32_t Target(const std::vector<uint32_t>& p_aPixels)
    {
        const int32_t n = m_Scope.MakeTarget(W, H);
        EXPECT_GE(n, 0);
        STechniqueItem Item;
        Item.SetGameHandle(e_GameSemantic_PassInput0, Texture(p_aPixels));
        Item.SetGameHandle(e_GameSemantic_PassOutput, n);
        EXPECT_EQ(RunScreenPass(&CopyShaderTechnique, Item), 1);
        return n;
    }
    int32_t Texture(const std::vector<uint32_t>& p_aPixels) { return GetTextureBitmap(m_Scope.MakeTexture(W, H, p_aPixels)); }
    void Stream(uint32_t p_nComponent, const void* p_pData, uint32_t p_nSize, uint32_t p_nStride)
    {
        Gpu::CBuffer* pBuffer = nullptr;
        ASSERT_TRUE(CreateStaticVertexBuffer(&pBuffer, p_nSize));
        void* pData = nullptr;
        ASSERT_TRUE(LockBuffer(pBuffer, 0, p_nSize, &pData, 0));
        std::memcpy(pData, p_pData, p_nSize);
        ASSERT_TRUE(UnlockBuffer(pBuffer));
        SStreamDesc Desc;
        Desc.m_pBuffer = pBuffer;
        Desc.m_nStride = p_nStride;
        ASSERT_TRUE(SetStream(p_nComponent, Desc));
        m_apBuffers.push_back(pBuffer);
    }

    CTechniqueScope m_Scope;
    CRenderTargetPool* m_pPool = nullptr;
    std::vector<Gpu::CBuffer*> m_apBuffers;
};

// ---- Depth of field ----------------------------------------------------

constexpr int kDofWidth = 192;
constexpr int kDofHeight = 64;
constexpr int kColumns = 6;
constexpr int kColumnWidth = kDofWidth / kColumns;
// A row of patterned blocks at increasing distances; the focus is on the third.
constexpr float kDistances[kColumns] = {400.0f, 900.0f, 1500.0f, 2500.0f, 5000.0f, 12000.0f};
constexpr int kFocusColumn = 2;

class DepthOfFieldGpuTest : public PostProcessingGpuTestBase<kDofWidth, kDofHeight>
{
  protected:
    void MakeScene()
    {
        for (int y = 0; y < kDofHeight; ++y)
            for (int x = 0; x < kDofWidth; ++x)
            {
                m_aColor.push_back(((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u);
                m_aDepth.push_back(PackedDepth(kDistances[x / kColumnWidth]));
            }
        m_nColor = Target(m_aColor);
        m_nDepth = Texture(m_aDepth);
        m_nDestination = Target(std::vector<uint32_t>(m_aColor.size(), 0xFF0000FFu));
        ASSERT_GE(m_nDepth, 0);
    }
    void Configure(SDepthOfField& p_Dof)
    {
        p_Dof.CreateTargets(kDofWidth, kDofHeight);
        p_Dof.m_fFocusDistance = 1500.0f;
        p_Dof.m_fFocusRange = 400.0f;
        p_Dof.m_fNearToMax = 600.0f;
        p_Dof.m_fFarToMax = 3000.0f;
        p_Dof.m_fNearAlwaysVisible = 0.0f;
        p_Dof.m_fFarAlwaysVisible = 0.0f;
    }
    std::vector<uint32_t> m_aColor, m_aDepth;
    int32_t m_nColor = -1, m_nDepth = -1, m_nDestination = -1;
};

TEST_F(DepthOfFieldGpuTest, RowOfBlocksIsSharpestAtTheFocusDistance)
{
    MakeScene();
    SDepthOfField Dof(kDofWidth, kDofHeight);
    EXPECT_EQ(g_pDepthOfField, &Dof);
    EXPECT_FALSE(Dof.IsReady());
    Configure(Dof);
    ASSERT_TRUE(Dof.IsReady());
    // The layers: half size near, quarter width then quarter height far.
    EXPECT_EQ(Dof.m_pNearA->m_nWidth, kDofWidth / 2);
    EXPECT_EQ(Dof.m_pFarWide->m_nWidth, kDofWidth / 4);
    EXPECT_EQ(Dof.m_pFarWide->m_nHeight, kDofHeight);
    EXPECT_EQ(Dof.m_pFarA->m_nHeight, kDofHeight / 4);
    ASSERT_TRUE(Dof.Apply(m_nDestination, m_nColor, m_nDepth));
    const std::vector<uint32_t> aOut = m_Scope.Read(m_nDestination);
    const std::vector<uint32_t> aSource = m_Scope.Read(m_nColor);
    ASSERT_EQ(aOut.size(), m_aColor.size());
    Keep("dof_row_of_blocks.png", aOut);

    // High-frequency energy: mean neighbour difference inside each block.
    double afEnergy[kColumns];
    for (int c = 0; c < kColumns; ++c)
    {
        double fSum = 0.0;
        int n = 0;
        for (int y = 8; y < kDofHeight - 8; ++y)
            for (int x = c * kColumnWidth + 8; x < (c + 1) * kColumnWidth - 8; ++x, ++n)
                fSum += std::abs(Green(At(aOut, x, y)) - Green(At(aOut, x + 1, y)));
        afEnergy[c] = fSum / n;
    }
    // Sharpest at the focus, blurrier block by block away from it.
    EXPECT_GT(afEnergy[kFocusColumn], 200.0);
    EXPECT_GT(afEnergy[2], afEnergy[1]);
    EXPECT_GT(afEnergy[1], afEnergy[0]);
    EXPECT_GT(afEnergy[2], afEnergy[3]);
    EXPECT_GT(afEnergy[3], afEnergy[4]);
    EXPECT_GE(afEnergy[4], afEnergy[5]);
    EXPECT_LT(afEnergy[0], 20.0);
    EXPECT_LT(afEnergy[5], 20.0);

    // The scene colour's alpha now holds the circle of confusion (0.5 sharp,
    // below near, above far); its colours are untouched.
    const int y = kDofHeight / 2;
    EXPECT_LT(Alpha(At(aSource, kColumnWidth / 2, y)), 10);
    EXPECT_NEAR(Alpha(At(aSource, kFocusColumn * kColumnWidth + kColumnWidth / 2, y)), 128, 1);
    EXPECT_GT(Alpha(At(aSource, 5 * kColumnWidth + kColumnWidth / 2, y)), 250);
    size_t nChanged = 0;
    for (size_t i = 0; i < aSource.size(); ++i)
        nChanged += (aSource[i] & 0xFFFFFF) != (m_aColor[i] & 0xFFFFFF);
    EXPECT_EQ(nChanged, 0u);
}

TEST_F(DepthOfFieldGpuTest, MissingStepShaderEndsThePassAndKeepsTheDestination)
{
    MakeScene();
    ASSERT_TRUE(m_Scope.RemoveShader("DOF_Composite.psh"));
    SDepthOfField Dof(kDofWidth, kDofHeight);
    Configure(Dof);
    EXPECT_FALSE(Dof.Apply(m_nDestination, m_nColor, m_nDepth));
    const std::vector<uint32_t> aOut = m_Scope.Read(m_nDestination);
    ASSERT_FALSE(aOut.empty());
    size_t nChanged = 0;
    for (uint32_t c : aOut)
        nChanged += c != 0xFF0000FFu;
    EXPECT_EQ(nChanged, 0u);
}

TEST_F(DepthOfFieldGpuTest, NotReadyWithoutItsTargets)
{
    // No pool: no targets, the pass never runs.
    delete m_pPool;
    m_pPool = nullptr;
    SDepthOfField Dof(kDofWidth, kDofHeight);
    Dof.CreateTargets(kDofWidth, kDofHeight);
    EXPECT_FALSE(Dof.IsReady());
    EXPECT_FALSE(Dof.Apply(-1, -1, -1));
}

// ---- Anti-aliasing, dither, bloom, deformation (64 x 64) ----------------

constexpr int kSize = 64;

class PostProcessingGpuTest : public PostProcessingGpuTestBase<kSize, kSize>
{
};

TEST_F(PostProcessingGpuTest, AntiAliasingBlendsOnlyAcrossTheEdge)
{
    // A hard edge of slope 1 / 4, white above, black below.
    std::vector<uint32_t> aSource;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            aSource.push_back(y < 20 + x / 4 ? 0xFFFFFFFFu : 0xFF000000u);
    const int32_t nSource = Target(aSource);
    // The destination holds a marker colour: only pixels next to an edge may change.
    const int32_t nDestination = Target(std::vector<uint32_t>(aSource.size(), 0xFF0000FFu));

    ResourceTest::CResourceScope& R = m_Scope.Resources();
    std::filesystem::create_directories(R.Data(kAreaMapFolder));
    const std::vector<uint8_t> aArea = BuildAreaMapFile();
    FILE* pFile = std::fopen(R.Data(std::string(kAreaMapFolder) + kAreaMapFileName).c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    ASSERT_EQ(std::fwrite(aArea.data(), 1, aArea.size(), pFile), aArea.size());
    std::fclose(pFile);

    SetTexturePath(0, "/Elsewhere/");
    SMorphologicalAA Aa;
    Aa.Setup(kSize, kSize);
    EXPECT_STREQ(GetTexturePath(0), "/Elsewhere/");
    ASSERT_GE(Aa.m_nAreaTexture, 0) << R.ReadDebugLog();
    ASSERT_NE(Aa.m_pEdgeTarget, nullptr);
    ASSERT_TRUE(HasDepthBufferStencil());
    RestoreBackBuffer();
    ASSERT_TRUE(ClearRenderTarget(4, 0, 0, 0, 0, 1.0f, 0));
    ASSERT_TRUE(Aa.Apply(nDestination, nSource));
    const std::vector<uint32_t> aOut = m_Scope.Read(nDestination);
    ASSERT_EQ(aOut.size(), aSource.size());
    Keep("mlaa_edge.png", aOut);

    auto Src = [&](int x, int y) {
        x = x < 0 ? 0 : (x >= kSize ? kSize - 1 : x);
        y = y < 0 ? 0 : (y >= kSize ? kSize - 1 : y);
        return aSource[size_t(y) * kSize + size_t(x)];
    };
    int nIntermediate = 0, nUntouchedEdge = 0, nTouchedFlat = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint32_t c = Src(x, y);
            const bool bNearEdge = Src(x - 1, y) != c || Src(x + 1, y) != c || Src(x, y - 1) != c || Src(x, y + 1) != c;
            const uint32_t o = At(aOut, x, y);
            if (!bNearEdge)
                nTouchedFlat += o != 0xFF0000FFu;
            else
            {
                nUntouchedEdge += o == 0xFF0000FFu;
                nIntermediate += Red(o) > 20 && Red(o) < 235 && std::abs(Red(o) - Blue(o)) < 3;
            }
        }
    EXPECT_EQ(nTouchedFlat, 0);
    EXPECT_EQ(nUntouchedEdge, 0);
    EXPECT_GE(nIntermediate, 20);
}

// A model part drawn with the dither fade over the whole target: the share
// of pixels drawn follows the fade level of its material id.
TEST_F(PostProcessingGpuTest, DitherFadeDrawsTheShareOfPixelsOfItsLevel)
{
    SMatrix44 Identity = {};
    for (int i = 0; i < 4; ++i)
        Identity.m_af[i][i] = 1.0f;
    SetProjection(&Identity);
    SetView(&Identity);
    const float afPositions[12] = {-1, -1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, -1, 1, 0.5f};
    const float afTex[12] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    const float afWeights[16] = {};
    const uint32_t anBones[4] = {};
    const int32_t nTarget = m_Scope.MakeTarget(kSize, kSize);
    ASSERT_GE(nTarget, 0);

    struct SCase
    {
        float m_fLevel;
        float m_fMaterialId;
        double m_fShare;
    };
    const SCase aCases[] = {{0.5f, 3.0f, 0.5}, {0.25f, 3.0f, 0.25}, {1.0f, 3.0f, 1.0}, {0.0f, 3.0f, 0.0},
                            {0.0f, 16.0f, 1.0}, {0.0f, -1.0f, 1.0}};
    for (const SCase& C : aCases)
    {
        float afLevels[16];
        for (float& f : afLevels)
            f = 0.0f;
        afLevels[3] = C.m_fLevel;
        STechniqueItem Item;
        ASSERT_TRUE(Item.SetValue(GameSemantic(e_GameSemantic_FadeLevels), afLevels));
        ASSERT_TRUE(Item.SetFloat(e_Semantic_EngineMatIdFromMatFile, C.m_fMaterialId));
        SetBitmapRenderTarget(nTarget, 0, 0, -1);
        SetEngineViewport(0, 0, kSize, kSize);
        ASSERT_TRUE(ClearRenderTarget(1, 0, 0, 0, 0, 1.0f, 0));
        STechniqueContext Context = MakeContext(Item, 0);
        ASSERT_EQ(DitheringSkinNormalSpecTechnique(&Context), 1) << m_Scope.Resources().ReadDebugLog();
        SetRenderFlags(e_RenderFlag_ColorWriteMask | e_RenderFlag_DepthTestOff);
        Stream(0, afPositions, sizeof(afPositions), 12);
        Stream(5, afWeights, sizeof(afWeights), 16);
        Stream(6, anBones, sizeof(anBones), 4);
        Stream(7, afTex, sizeof(afTex), 12);
        ASSERT_TRUE(DrawTriangleFan(0, 2));
        STechniqueContext Next = MakeContext(Item, 1);
        EXPECT_EQ(DitheringSkinNormalSpecTechnique(&Next), -1);
        const std::vector<uint32_t> aOut = m_Scope.Read(nTarget);
        ASSERT_EQ(aOut.size(), size_t(kSize * kSize));
        size_t nDrawn = 0;
        for (uint32_t c : aOut)
            nDrawn += (c & 0xFFFFFF) != 0;
        EXPECT_NEAR(double(nDrawn) / double(aOut.size()), C.m_fShare, 0.02)
            << "level " << C.m_fLevel << ", material " << C.m_fMaterialId;
        if (C.m_fLevel == 0.5f)
            Keep("dither_half.png", aOut);
    }
    // Parts that only cast shadows are not drawn.
    STechniqueItem Shadow;
    ASSERT_TRUE(Shadow.SetFloat(GameSemantic(16), 1.0f));
    STechniqueContext Context = MakeContext(Shadow, 0);
    EXPECT_EQ(DitheringSkinNormalSpecTechnique(&Context), -1);
}

TEST_F(PostProcessingGpuTest, BloomSpreadsOnlyFromBrightPixelsOncePerFrame)
{
    // A white and a mid-grey square on black.
    std::vector<uint32_t> aScene(size_t(kSize) * kSize, 0xFF000000u);
    for (int y = 28; y < 36; ++y)
        for (int x = 0; x < 8; ++x)
        {
            aScene[size_t(y) * kSize + size_t(12 + x)] = 0xFFFFFFFFu;
            aScene[size_t(y) * kSize + size_t(48 + x)] = 0xFF999999u;
        }
    const int32_t nScene = Target(aScene);
    EngineUpdate(true);  // a frame has begun
    SetEngineViewport(0, 0, kSize, kSize);
    g_BloomTargets.m_nSource = nScene;
    g_BloomTargets.m_nDestination = nScene;
    SetupBloomTargets();
    ASSERT_GE(g_BloomTargets.m_nResult, 0);
    ASSERT_GE(g_BloomTargets.m_nHorizontal, 0);
    EXPECT_EQ(GetBitmapWidth(g_BloomTargets.m_nHorizontal), uint32_t(GetBloomTargetSize(kSize)));
    EXPECT_EQ(GetFrameQuadBitmap(), g_BloomTargets.m_nResult);

    RenderBloom();
    const std::vector<uint32_t> aOnce = m_Scope.Read(nScene);
    ASSERT_EQ(aOnce.size(), aScene.size());
    Keep("bloom.png", aOnce);
    // A halo beside the white square, none beside the grey one, which keeps
    // its value.
    EXPECT_GT(Green(At(aOnce, 22, 31)), 8);
    EXPECT_GT(Green(At(aOnce, 9, 31)), 8);
    EXPECT_EQ(Green(At(aOnce, 58, 31)), 0);
    EXPECT_EQ(Green(At(aOnce, 45, 31)), 0);
    EXPECT_EQ(Green(At(aOnce, 51, 31)), 0x99);
    EXPECT_EQ(Green(At(aOnce, 2, 2)), 0);

    // A second binding in the same frame adds nothing.
    RenderBloom();
    EXPECT_EQ(m_Scope.Read(nScene), aOnce);
    ReleaseBloomTargets();
    EXPECT_EQ(g_BloomTargets.m_nHorizontal, -1);
    EXPECT_EQ(g_BloomTargets.m_nResult, -1);
    EXPECT_EQ(GetFrameQuadBitmap(), -1);
}

TEST_F(PostProcessingGpuTest, DeformationMovesPixelsOnlyInsideItsArea)
{
    // Vertical stripes 4 black, 4 white; the deform map pushes the square
    // 16..47 by 20 texels to the right and leaves the rest alone.
    std::vector<uint32_t> aScene, aMap;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            aScene.push_back((x / 4) % 2 ? 0xFFFFFFFFu : 0xFF000000u);
            const bool bInside = x >= 16 && x < 48 && y >= 16 && y < 48;
            aMap.push_back(bInside ? 0x00BF8000u : 0x00808000u);
        }
    const int32_t nScene = Texture(aScene);
    const int32_t nMap = Texture(aMap);
    const int32_t nBlurred = Texture(std::vector<uint32_t>(aScene.size(), 0xFF00FF00u));
    const int32_t nDestination = m_Scope.MakeTarget(kSize, kSize);
    STechniqueItem Item;
    Item.SetGameHandle(e_GameSemantic_PassInput0, nScene);
    Item.SetGameHandle(e_GameSemantic_PassInput1, nMap);
    Item.SetGameHandle(e_GameSemantic_PassInput2, nBlurred);
    Item.SetGameHandle(e_GameSemantic_PassOutput, nDestination);
    ASSERT_EQ(RunScreenPass(&BlurContrastDeformTechnique, Item), 1);
    const std::vector<uint32_t> aOut = m_Scope.Read(nDestination);
    ASSERT_EQ(aOut.size(), aScene.size());
    Keep("deform.png", aOut);
    int nOutsideMoved = 0, nInsideMoved = 0, nInside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const bool bInside = x >= 17 && x < 47 && y >= 17 && y < 47;
            const bool bOutside = x < 15 || x >= 49 || y < 15 || y >= 49;
            const bool bMoved = (At(aOut, x, y) & 0xFFFFFF) != (aScene[size_t(y) * kSize + size_t(x)] & 0xFFFFFF);
            if (bOutside)
                nOutsideMoved += bMoved;
            if (bInside)
            {
                ++nInside;
                nInsideMoved += bMoved;
            }
        }
    EXPECT_EQ(nOutsideMoved, 0);
    EXPECT_GT(nInsideMoved, nInside * 8 / 10);
    // Inside, the picture is read 20 texels to the right.
    EXPECT_EQ(At(aOut, 24, 30) & 0xFFFFFF, aScene[size_t(30) * kSize + 44] & 0xFFFFFF);
}

TEST(AreaMapTest, SharesFollowTheEndShapes)
{
    float af[2];
    // No crossing edge at either end: nothing to blend.
    ComputeEdgeArea(0, 0, 3, 3, af);
    EXPECT_EQ(af[0], 0.0f);
    EXPECT_EQ(af[1], 0.0f);
    // A crossing edge on the near side at the left end: the near pixel at
    // that end gives away the most, the share falling along the run.
    float afFirst[2], afLater[2];
    ComputeEdgeArea(2, 0, 0, 7, afFirst);
    ComputeEdgeArea(2, 0, 4, 3, afLater);
    EXPECT_GT(afFirst[0], afLater[0]);
    EXPECT_GT(afLater[0], 0.0f);
    EXPECT_EQ(afFirst[1], 0.0f);
    // Mirrored shapes give mirrored shares.
    ComputeEdgeArea(0, 2, 7, 0, af);
    EXPECT_NEAR(af[0], afFirst[0], 1e-6);
    // Opposite sides (a slope through the run): both pixels give away.
    ComputeEdgeArea(2, 1, 0, 1, af);
    EXPECT_GT(af[0], 0.0f);
    ComputeEdgeArea(2, 1, 1, 0, af);
    EXPECT_GT(af[1], 0.0f);
    // The file is a 132 x 132 uncompressed DDS.
    const std::vector<uint8_t> aFile = BuildAreaMapFile();
    ASSERT_EQ(aFile.size(), 128u + 4u * kAreaMapSize * kAreaMapSize);
    EXPECT_EQ(std::memcmp(aFile.data(), "DDS ", 4), 0);
}

} // namespace
