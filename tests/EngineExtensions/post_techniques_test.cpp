// The post-processing and special-view techniques on the recording device:
// answers per pass, shader choice, states and constant registers; the bloom
// kernel; the screen-deform pass without deform items.

#include <gtest/gtest.h>

#include <cmath>

#include "EngineExtensions/Bloom/bloom.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "EngineExtensions/ScreenDeform/deform_techniques.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/matrix.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_types.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using TechniqueTest::MakeContext;

namespace
{

// Calls the techniques directly on a recording device and checks the state they leave behind
// instead of a picture. A test fills an item with semantic values, wraps it in a context for one
// pass and calls the technique, which answers 1 when the pass is set up and -1 when there is no
// such pass. The checks then read the shader record, render states and constant registers. These
// describe the latest call, so they have to come before the next technique runs. The bloom kernel
// test needs no device and stands outside the fixture.
class PostTechniquesTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    const Gpu::SDeviceState& State() { return m_Scope.Device()->GetState(); }
    // Points into the device's state rather than to a copy made here, so read the values before
    // another technique uploads its own.
    const float* VertexRegister(int n) { return State().m_afVertexConstants[n]; }
    const float* PixelRegister(int n) { return State().m_afPixelConstants[n]; }
    const SPixelShaderRecord* PixelShader() { return GetCurrentStateRecord()->m_pPixelShader; }

    TechniqueTest::CTechniqueScope m_Scope{QELBRIN_DATA_DIR "/Shaders"};
};

TEST_F(PostTechniquesTest, LevelDesignShaderAndColourFollowTheDiffuseMap)
{
    SMatrix44 View = {};
    for (int i = 0; i < 4; ++i)
        View.m_af[i][i] = 1.0f;
    SetProjection(&View);
    // Moves the view off the origin, so the camera position compared below is not all zeros, which
    // an unset register could match. It is written after the SetProjection call, which is given
    // the plain identity.
    View.m_af[0][3] = -5.0f;
    SetView(&View);
    const int32_t nMap = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    const float afDiffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    STechniqueItem Item;
    Item.SetValue(GameSemantic(e_GameSemantic_Diffuse), afDiffuse);
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(NormalFromEyeTechnique(&Context), 1);
    // Kept for comparison, because the second call replaces the current pixel shader record.
    const SPixelShaderRecord* pNoDiffuse = PixelShader();
    // Without a map the colour takes DIFFUSE.
    EXPECT_FLOAT_EQ(VertexRegister(4)[0], 0.5f);
    EXPECT_FLOAT_EQ(VertexRegister(4)[1], 0.25f);
    float afCamera[4];
    GetCameraPosition(afCamera);
    EXPECT_FLOAT_EQ(PixelRegister(0)[0], afCamera[0]);

    Item.SetGameHandle(e_GameSemantic_DiffuseMap, nMap);
    Context = MakeContext(Item);
    ASSERT_EQ(NormalFromEyeTechnique(&Context), 1);
    EXPECT_NE(PixelShader(), pNoDiffuse);
    // Green tells the two cases apart: 0.25 from the diffuse colour, 1 with the map. Blue and
    // alpha are 1 in the item already and would prove nothing.
    EXPECT_FLOAT_EQ(VertexRegister(4)[1], 1.0f);
    STechniqueContext Next = MakeContext(Item, 1);
    EXPECT_EQ(NormalFromEyeTechnique(&Next), -1);
}

TEST_F(PostTechniquesTest, TurretViewIsAdditiveAndSkipsStencilBitTwo)
{
    STechniqueItem Item;
    const float afFirst[4] = {10, 20, 30, 1}, afSecond[4] = {40, 50, 60, 1};
    Item.SetValue(GameSemantic(e_GameSemantic_TurretPoint1), afFirst);
    Item.SetValue(GameSemantic(e_GameSemantic_TurretPoint2), afSecond);
    Item.SetFloat(GameSemantic(e_GameSemantic_TurretHeight), 150.0f);
    Item.SetFloat(GameSemantic(e_GameSemantic_TurretRange), 0.75f);
    Item.SetFloat(GameSemantic(e_GameSemantic_TurretAngle), 0.5f);
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(TurretViewTechnique(&Context), 1);
    const SRenderStateRecord* R = GetCurrentStateRecord();
    EXPECT_EQ(R->m_nBlendMode, 2);
    EXPECT_NE(R->m_nRenderFlags & e_RenderFlag_StencilTest, 0u);
    EXPECT_EQ(R->m_nRenderFlags & e_RenderFlag_DepthWrite, 0u);
    // Only bit 2 is compared: a stencil value of 3 gives 3 & 2 = 2, equal to the reference, and is
    // rejected, while 1 gives 0 and passes. The zero write mask leaves the stencil unchanged.
    EXPECT_EQ(R->m_nStencilFunc, uint32_t(Gpu::e_Cmp_NotEqual));
    EXPECT_EQ(R->m_nStencilRef, 2u);
    EXPECT_EQ(R->m_nStencilReadMask, 2u);
    EXPECT_EQ(R->m_nStencilWriteMask, 0u);
    // The points' own fourth component, 1, is not what arrives: the height 150 takes its place in
    // the first register and the angle 0.5 in the second.
    const float afC4[4] = {10, 20, 30, 150}, afC5[4] = {40, 50, 60, 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(PixelRegister(4)[i], afC4[i]);
        EXPECT_FLOAT_EQ(PixelRegister(5)[i], afC5[i]);
    }
    EXPECT_FLOAT_EQ(PixelRegister(6)[0], 0.75f);
    EXPECT_FLOAT_EQ(PixelRegister(6)[1], 0.5f / float(GetBackBufferWidth()));
    // The next pass ends the technique and switches the stencil test off.
    STechniqueContext Next = MakeContext(Item, 1);
    EXPECT_EQ(TurretViewTechnique(&Next), -1);
    EXPECT_EQ(GetCurrentStateRecord()->m_nRenderFlags & e_RenderFlag_StencilTest, 0u);
}

TEST_F(PostTechniquesTest, DeformShapesUploadTheirRegistersAndBlend)
{
    // The zero expected in the third component of pixel register 0 depends on this starting
    // condition.
    ASSERT_EQ(GetDeformTexture(), -1);
    const float afAmbient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    STechniqueItem Item;
    Item.SetValue(GameSemantic(e_GameSemantic_Ambient), afAmbient);
    Item.SetFloat(e_Semantic_TransparencyType, 2.0f);
    STechniqueContext Context = MakeContext(Item);
    ASSERT_EQ(DeformExplosionTechnique(&Context), 1);
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 1);
    EXPECT_FLOAT_EQ(VertexRegister(4)[3], 0.4f);
    EXPECT_FLOAT_EQ(PixelRegister(0)[1], 2.0f);
    EXPECT_FLOAT_EQ(PixelRegister(0)[2], 0.0f);  // no deform texture
    // Reuses the same pass 0 context, so the explosion's blend mode and registers are checked
    // before this call.
    ASSERT_EQ(DeformWallShieldTechnique(&Context), 1);
    // The shield binds the default bitmap on sampler 0.
    EXPECT_EQ(State().m_apTextures[0], GetBitmap(GetDefaultBitmap())->m_pResource);
    STechniqueContext Next = MakeContext(Item, 1);
    EXPECT_EQ(DeformExplosionTechnique(&Next), -1);
    EXPECT_EQ(DeformWallShieldTechnique(&Next), -1);
}

TEST(BloomKernelTest, OffsetsFollowTheTargetOfEachCall)
{
    // Offsets k x 0.8 / size with the fixed weights; a new target size (a new
    // screen) gives new steps.
    float afSmall[12], afLarge[12];
    // Both sizes are computed before either is checked, so steps kept from the first call would
    // show up in the second array.
    GetBloomPairs(16.0f, afSmall);
    GetBloomPairs(320.0f, afLarge);
    for (int k = 0; k < 6; ++k)
    {
        // Pairs are interleaved, offset then weight. For k = 5 the offset is 5 x 0.8 / 16 = 0.25
        // on the small target and 0.0125 on the large one.
        EXPECT_FLOAT_EQ(afSmall[2 * k], float(k) * 0.8f / 16.0f);
        EXPECT_FLOAT_EQ(afLarge[2 * k], float(k) * 0.8f / 320.0f);
        EXPECT_FLOAT_EQ(afSmall[2 * k + 1], GetBloomWeights()[k]);
    }
    EXPECT_FLOAT_EQ(GetBloomWeights()[0], 0.363435f);
    EXPECT_FLOAT_EQ(GetBloomWeights()[5], 0.007672f);
    // (n x 0.5) x 0.5, truncated after each product.
    EXPECT_EQ(GetBloomTargetSize(1280), 320);
    // 1366 gives 683, then 341.5, cut to 341. Below, 3 gives 1.5, cut to 1, then 0.5, cut to 0, so
    // a tiny screen yields size zero.
    EXPECT_EQ(GetBloomTargetSize(1366), 341);
    EXPECT_EQ(GetBloomTargetSize(3), 0);
}

TEST_F(PostTechniquesTest, DeformPassDoesNothingWithoutDeformItems)
{
    EXPECT_FALSE(HasScreenDeformItems());
    // The record count is taken just before the pass, so a single logged device call inside it
    // would fail the comparison.
    const size_t nBefore = m_Scope.Log()->GetRecords().size();
    RenderBlurContrastDeformPass();
    EXPECT_EQ(m_Scope.Log()->GetRecords().size(), nBefore);
}

} // namespace
