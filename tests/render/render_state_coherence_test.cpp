// The render-state cache never claims a state the device does not have:
// the two entries behind alpha test, and render targets restored by a pop
// with their level and cube face.

#include <gtest/gtest.h>

#include "render/device/vantor_device_d3d.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace Gpu;
using namespace SarvelEngine;

namespace
{

// Drives the engine's state setters against a recording device and, after each step, asks the
// device itself what it holds, so a setter that skips its device call because the cache looks
// current is caught. One test interleaves the two routes to alpha test, SetRenderFlags and
// SetAlphaTest; the other changes render target 0 between a push and a pop. The wrapper has to
// exist before the state is reset, and TearDown resets the state again before the wrapper goes.
class StateCoherenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetBackend(e_Backend_Recording);
        ASSERT_EQ(m_pWrapper->Create(nullptr, 640, 480, 32, 1, 1, 0, 0), 0);
        m_pDevice = m_pWrapper->GetDevice();
        ResetRenderState();
    }
    void TearDown() override
    {
        ResetRenderState();
        m_pWrapper.reset();
    }
    void ExpectAlpha(uint32_t p_nEnable, uint32_t p_nRef, uint32_t p_nFunc, const char* p_szStep)
    {
        EXPECT_EQ(m_pDevice->GetRenderState(e_RS_AlphaTestEnable), p_nEnable) << p_szStep;
        // With the test off, the reference and function have no effect, so the zeros passed along
        // with p_nEnable 0 are not compared.
        if (p_nEnable)
        {
            EXPECT_EQ(m_pDevice->GetRenderState(e_RS_AlphaRef), p_nRef) << p_szStep;
            EXPECT_EQ(m_pDevice->GetRenderState(e_RS_AlphaFunc), p_nFunc) << p_szStep;
        }
    }
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    CDevice* m_pDevice = nullptr;
};

TEST_F(StateCoherenceTest, AlphaTestSurvivesTheRenderFlagBitAndTheReverse)
{
    const uint32_t nBase = GetRenderFlags() & ~e_RenderFlag_AlphaTest;
    ASSERT_TRUE(SetAlphaTest(128.0f));
    ASSERT_TRUE(SetRenderFlags(nBase | e_RenderFlag_AlphaTest));
    ExpectAlpha(1, 0, e_Cmp_Greater, "bit 9 on");
    ASSERT_TRUE(SetRenderFlags(nBase));
    ExpectAlpha(0, 0, 0, "bit 9 off");
    // The same reference as the first call, although the flags have switched the test off since.
    // Comparing only the reference with the last one would skip the device call and leave the test
    // off.
    ASSERT_TRUE(SetAlphaTest(128.0f));
    ExpectAlpha(1, 128, e_Cmp_GreaterEqual, "same reference again");

    // The reverse: the reference changes what bit 9 had set.
    ASSERT_TRUE(SetRenderFlags(nBase | e_RenderFlag_AlphaTest));
    ExpectAlpha(1, 0, e_Cmp_Greater, "bit 9 on again");
    ASSERT_TRUE(SetAlphaTest(0.0f));
    ExpectAlpha(0, 0, 0, "reference 0");
    // Same trap from the other side: the flags equal those last asked for, but SetAlphaTest(0) has
    // turned the test off in between.
    ASSERT_TRUE(SetRenderFlags(nBase | e_RenderFlag_AlphaTest));
    ExpectAlpha(1, 0, e_Cmp_Greater, "bit 9 asked for again");

    // The blend mode's depth adjustment clears bit 9 the same way.
    ASSERT_TRUE(SetAlphaTest(64.0f));
    ASSERT_TRUE(SetRenderFlags(nBase | e_RenderFlag_AlphaTest));
    ASSERT_TRUE(SetBlendMode(1, true));
    ExpectAlpha(0, 0, 0, "blend mode adjusted");
    ASSERT_TRUE(SetAlphaTest(64.0f));
    ExpectAlpha(1, 64, e_Cmp_GreaterEqual, "reference after the blend mode");
}

TEST_F(StateCoherenceTest, PopRestoresTheCubeFaceAndTheMipLevelOfTargets)
{
    CTexture* pCube = nullptr;
    CTexture* pFlat = nullptr;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(64, 2, e_Usage_RenderTarget, e_Format_A8R8G8B8, e_Pool_Default, &pCube),
              e_Result_Ok);
    ASSERT_EQ(m_pDevice->CreateTexture(64, 64, 2, e_Usage_RenderTarget, e_Format_A8R8G8B8, e_Pool_Default, &pFlat),
              e_Result_Ok);
    auto ExpectTarget = [&](CTexture* p_pTexture, uint32_t p_nLevel, int32_t p_nFace, const char* p_szStep) {
        CSurface* pSurface = nullptr;
        ASSERT_EQ(m_pDevice->GetRenderTarget(0, &pSurface), e_Result_Ok) << p_szStep;
        ASSERT_NE(pSurface, nullptr) << p_szStep;
        EXPECT_EQ(pSurface->GetTexture(), p_pTexture) << p_szStep;
        EXPECT_EQ(pSurface->GetLevel(), p_nLevel) << p_szStep;
        EXPECT_EQ(pSurface->GetFace(), p_nFace) << p_szStep;
        pSurface->Release();
        // The cache's own record has to name the same texture as the device.
        EXPECT_EQ(GetCurrentStateRecord()->m_apRenderTargets[0], p_pTexture) << p_szStep;
    };

    ASSERT_TRUE(SetRenderTarget(0, pCube, 0, 3));
    PushRenderState();
    ASSERT_TRUE(SetRenderTarget(0, pFlat, 1, -1));
    ExpectTarget(pFlat, 1, -1, "inner target");
    PopRenderState();
    ExpectTarget(pCube, 0, 3, "after the pop");

    // Another face or level of the same target reaches the device.
    ASSERT_TRUE(SetRenderTarget(0, pCube, 1, 4));
    ExpectTarget(pCube, 1, 4, "same cube, other face and level");
    PushRenderState();
    ASSERT_TRUE(SetRenderTarget(0, pCube, 0, 2));
    PopRenderState();
    ExpectTarget(pCube, 1, 4, "same cube restored");

    // The cube is still the render target here, so it is unbound before its release.
    RestoreBackBuffer();
    pCube->Release();
    pFlat->Release();
}

}  // namespace
