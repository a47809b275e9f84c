// The render-state cache and the device buffers, checked through the
// recording backend's call log.

#include <gtest/gtest.h>

#include "render/device/vantor_device_d3d.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/call_log.h"

using namespace Gpu;
using namespace SarvelEngine;

namespace
{

// Each test gets its own wrapper and device on the recording backend, but the calls under test are
// free functions whose cached state does not live in the fixture. Open therefore resets that state
// before a test body runs.
class StateCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { Open(e_Format_D24S8, true); }

    // Can run more than once per test, provided m_pWrapper was reset first, as the clear test does
    // to get another depth format. It fetches m_pDevice and m_pLog afresh, since the old ones
    // belonged to the previous wrapper.
    void Open(uint32_t p_nDepthFormat, bool p_bReset)
    {
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetBackend(e_Backend_Recording);
        // Automatic depth buffer (no depth texture) so that its format is ours to pick.
        ASSERT_EQ(m_pWrapper->Create(nullptr, 640, 480, 32, 1, 1, 0, 0), 0);
        m_pDevice = m_pWrapper->GetDevice();
        // Create takes no depth format, so another one is put in through a device reset with
        // changed present parameters. The engine is then attached to the device again.
        if (p_nDepthFormat != e_Format_D24S8)
        {
            SPresentParameters Params = m_pDevice->GetPresentParameters();
            Params.m_nAutoDepthStencilFormat = p_nDepthFormat;
            ASSERT_EQ(m_pDevice->Reset(Params), e_Result_Ok);
            AttachEngineToDevice(m_pDevice);
        }
        if (p_bReset)
            ResetRenderState();
        m_pLog = m_pDevice->GetCallLog();
        ASSERT_NE(m_pLog, nullptr);
        // Cleared last, so that calls made by creation and by ResetRenderState do not enter the
        // counts a test checks.
        m_pLog->Clear();
    }

    void TearDown() override
    {
        // Tracking is switched on by the screen quad test and is not a fixture member, so it is
        // switched off here for whichever test runs next.
        SetLevelBufferTracking(false);
        m_pWrapper.reset();
    }

    // Count's second argument filters on the first recorded argument, which for SetRenderState is
    // the state's number. The result is how often that one state was sent since the log was last
    // cleared.
    size_t StateCalls(uint32_t p_nState) { return m_pLog->Count(e_Call_SetRenderState, p_nState); }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    // Borrowed from m_pWrapper, as is the log; both pointers are stale once the wrapper is reset.
    CDevice* m_pDevice = nullptr;
    CCallLog* m_pLog = nullptr;
};

TEST_F(StateCacheTest, RedundantChangesNeverReachTheDevice)
{
    ASSERT_TRUE(SetCullMode(e_Cull_CCW));
    ASSERT_TRUE(SetCullMode(e_Cull_CCW));
    ASSERT_TRUE(SetBlendMode(1, false));
    ASSERT_TRUE(SetBlendMode(11, false));  // same factors, different mode: applied
    ASSERT_TRUE(SetBlendMode(11, false));
    ASSERT_TRUE(SetRenderFlags(GetRenderFlags()));
    EXPECT_EQ(StateCalls(e_RS_CullMode), 1u);
    // Three SetBlendMode calls give two records: going from 1 to 11 counts as a change because the
    // mode number is compared, not the factors, while 11 to 11 is dropped.
    EXPECT_EQ(StateCalls(e_RS_AlphaBlendEnable), 2u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_CullMode), uint32_t(e_Cull_CCW));
}

TEST_F(StateCacheTest, AfterResetWrapAddressingIsFreeButFiltersApply)
{
    for (uint32_t nStage = 0; nStage < 16; ++nStage)
        ASSERT_TRUE(SetSamplerAddress(nStage, 0, 0, 0));
    // Address mode 0 on all 16 stages matches what the cache holds after a reset, so no call is
    // sent.
    EXPECT_EQ(m_pLog->Count(e_Call_SetSamplerState), 0u);
    ASSERT_TRUE(SetSamplerFilter(3, 0, 0, 4));
    // One SetSamplerFilter call after a reset sends three sampler states for the stage, so the
    // cache does not take the filters as already set.
    EXPECT_EQ(m_pLog->Count(e_Call_SetSamplerState, 3), 3u);
    EXPECT_EQ(m_pDevice->GetSamplerState(3, e_SS_MagFilter), uint32_t(e_Filter_Point));
    EXPECT_EQ(m_pDevice->GetSamplerState(3, e_SS_MipFilter), uint32_t(e_Filter_None));
    // Valid stages are 0 to 15; stage 16 is refused with false.
    EXPECT_FALSE(SetSamplerFilter(16, 4, 4, 4));
}

// Bit 0x10 of the flags is depth write. In the opaque cases it is forced on unless 0x4000 is set:
// 0x000F ends with write 1, 0x400F with 0. In the blended cases write needs both 0x8000 and 0x10:
// 0x801F gives 1, 0x001F and 0x800F give 0.
TEST_F(StateCacheTest, BlendModeAdjustsDepthWrite)
{
    const struct
    {
        int nMode;
        uint32_t nFlags;
        uint32_t nExpectedWrite;
    } aCases[] = {
        {0, 0x4000 | 0x000F, 0},           // opaque without depth write
        {0, 0x0000 | 0x000F, 1},
        {0, 0x4000 | 0x001F, 1},
        {2, 0x001F, 0},                    // blended: off...
        {2, 0x8000 | 0x001F, 1},           // ...unless bit 15 and depth write
        {2, 0x8000 | 0x000F, 0},
    };
    for (const auto& Case : aCases)
    {
        // Each case starts from reset states, so the mode and flags of the one before cannot carry
        // over.
        ResetRenderState();
        // Bit 0x200, the alpha test, is added to each case so that the checks below show
        // SetBlendMode taking it away again.
        ASSERT_TRUE(SetRenderFlags(Case.nFlags | 0x200));
        // Passing true lets the blend mode rewrite the depth and alpha test flags as well; the
        // tests that pass false look at blending alone.
        ASSERT_TRUE(SetBlendMode(Case.nMode, true));
        EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZWriteEnable), Case.nExpectedWrite)
            << "mode " << Case.nMode << " flags " << std::hex << Case.nFlags;
        // The mask joins the two-bit depth compare field, 0x3000, with the alpha test bit, 0x200.
        // A result of 0x1000 means the field holds 1 and the alpha test bit is clear.
        EXPECT_EQ(GetRenderFlags() & 0x3200u, 0x1000u);  // depth less-or-equal, alpha test off
        EXPECT_EQ(m_pDevice->GetRenderState(e_RS_AlphaTestEnable), 0u);
    }
}

TEST_F(StateCacheTest, BlendTableRows)
{
    ASSERT_TRUE(SetBlendMode(3, false));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_SrcBlend), uint32_t(e_Blend_SrcAlpha));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_DestBlend), uint32_t(e_Blend_One));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_BlendOp), uint32_t(e_BlendOp_RevSubtract));
    ASSERT_TRUE(SetBlendMode(16, false));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_SeparateAlphaBlendEnable), 1u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_DestBlendAlpha), uint32_t(e_Blend_InvSrcAlpha));
    // The separate-alpha cache entry is its own: switching it on still reaches the device.
    m_pLog->Clear();
    ASSERT_TRUE(SetSeparateAlphaBlend(true));
    EXPECT_EQ(StateCalls(e_RS_SeparateAlphaBlendEnable), 1u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_SrcBlendAlpha), uint32_t(e_Blend_BlendFactor));
    // Mode 18 is outside the table and is refused with false.
    EXPECT_FALSE(SetBlendMode(18, false));
}

TEST_F(StateCacheTest, VertexFormatBuildsOneDeclarationPerMask)
{
    EXPECT_EQ(SetVertexFormat(0), -51);
    // Each mask bit selects one component: 0x281 is bits 0, 7 and 9, that is position, texcoord0
    // and color0. Success is 1, and an empty mask gives -51.
    ASSERT_EQ(SetVertexFormat(0x281), 1);
    ASSERT_EQ(SetVertexFormat(0x3), 1);
    ASSERT_EQ(SetVertexFormat(0x281), 1);
    // Three formats were set but two declarations made, because the second use of 0x281 finds the
    // first one again.
    EXPECT_EQ(m_pLog->Count(e_Call_CreateVertexDeclaration), 2u);
    const std::vector<SCallRecord> aRecords = m_pLog->GetRecords();
    EXPECT_EQ(aRecords[0].m_anArgs[1], 3u);  // position, texcoord0, color0
    const std::vector<SVertexElement>& aElements = m_pDevice->GetState().m_pDeclaration->GetElements();
    ASSERT_EQ(aElements.size(), 3u);
    // The element's stream number is its component number, so texcoord0, component 7, reads from
    // stream 7.
    EXPECT_EQ(aElements[1].m_nStream, 7);
    EXPECT_EQ(aElements[2].m_nType, uint8_t(e_DeclType_UByte4N));
    EXPECT_NE(GetVertexComponent(7), nullptr);
    // Component 1 was in mask 0x3, but the lookup follows the current mask, 0x281, which has
    // neither bit 1 nor bit 11.
    EXPECT_EQ(GetVertexComponent(1), nullptr);
    EXPECT_EQ(GetVertexComponent(11), nullptr);
    // An override changes declarations built later only.
    SetVertexComponentType(7, 1);
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    EXPECT_EQ(m_pDevice->GetState().m_pDeclaration->GetElements()[1].m_nType, uint8_t(e_DeclType_Float2));
    SetVertexComponentType(7, -1);
}

// A type override is part of the declaration: the same mask read with and
// without it gets two declarations, and a saved state comes back with the
// types it was drawn with.
TEST_F(StateCacheTest, TypeOverridesSelectTheirOwnDeclaration)
{
    // Reads the declaration bound at the moment of the call. With mask 0x81 element 0 is the
    // position, so element 1 is texcoord0.
    auto TexcoordType = [this] { return m_pDevice->GetState().m_pDeclaration->GetElements()[1].m_nType; };
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    EXPECT_EQ(TexcoordType(), uint8_t(e_DeclType_Float3));
    SetVertexComponentType(7, 1);
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    EXPECT_EQ(TexcoordType(), uint8_t(e_DeclType_Float2));
    PushRenderState();
    // -1 withdraws the override. The pushed state must still come back with Float2, which shows
    // that the pop does not rebuild the declaration from the overrides in force at that time.
    SetVertexComponentType(7, -1);
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    EXPECT_EQ(TexcoordType(), uint8_t(e_DeclType_Float3));
    PopRenderState();
    EXPECT_EQ(TexcoordType(), uint8_t(e_DeclType_Float2));
    // One declaration with Float3 and one with Float2 serve all the bindings so far, the pop
    // included.
    EXPECT_EQ(m_pLog->Count(e_Call_CreateVertexDeclaration), 2u);
    // An override of a component outside the mask changes nothing.
    SetVertexComponentType(7, -1);
    // Component 8 is bit 0x100, which 0x81 lacks, so the Float3 declaration is found again and the
    // count stays at two.
    SetVertexComponentType(8, 1);
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    EXPECT_EQ(TexcoordType(), uint8_t(e_DeclType_Float3));
    SetVertexComponentType(8, -1);
    EXPECT_EQ(m_pLog->Count(e_Call_CreateVertexDeclaration), 2u);
}

TEST_F(StateCacheTest, PushAndPopRestoreThePreviousStates)
{
    ASSERT_TRUE(SetBlendMode(1, false));
    ASSERT_TRUE(SetCullMode(e_Cull_CCW));
    ASSERT_TRUE(SetSamplerFilter(0, 4, 4, 2));
    ASSERT_TRUE(SetAlphaTest(128.0f));
    PushRenderState();
    EXPECT_EQ(GetStateStackDepth(), 1);
    ASSERT_TRUE(SetBlendMode(2, false));
    ASSERT_TRUE(SetCullMode(e_Cull_None));
    ASSERT_TRUE(SetSamplerFilter(0, 0, 0, 4));
    // A depth compare field of 3 (0x3000) switches the depth test off altogether, so the pop has
    // to bring ZEnable back to 1.
    ASSERT_TRUE(SetRenderFlags(0x3000 | 0x1F));
    // From here the log holds only what PopRenderState itself sends.
    m_pLog->Clear();
    PopRenderState();
    EXPECT_EQ(GetStateStackDepth(), 0);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_SrcBlend), uint32_t(e_Blend_SrcAlpha));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_CullMode), uint32_t(e_Cull_CCW));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZEnable), 1u);
    EXPECT_EQ(m_pDevice->GetSamplerState(0, e_SS_MinFilter), uint32_t(e_Filter_Linear));
    EXPECT_EQ(m_pDevice->GetSamplerState(0, e_SS_MipFilter), uint32_t(e_Filter_Linear));
    // Only what differed was sent (and the blend factor, always).
    EXPECT_EQ(StateCalls(e_RS_CullMode), 1u);
    // The alpha reference was set before the push and not touched after it, so the pop has nothing
    // to send for it.
    EXPECT_EQ(StateCalls(e_RS_AlphaRef), 0u);
    EXPECT_EQ(StateCalls(e_RS_BlendFactor), 1u);
    EXPECT_EQ(m_pLog->Count(e_Call_SetSamplerState, 0), 3u);
    // Pushed records are reused, and popping the base does nothing.
    m_pLog->Clear();
    PopRenderState();
    EXPECT_EQ(m_pLog->GetSize(), 0u);
    PushRenderState();
    PushRenderState();
    EXPECT_EQ(GetStateStackDepth(), 2);
    PopRenderState();
    PopRenderState();
}

TEST_F(StateCacheTest, StencilOpsSetBothFaces)
{
    // Replace is passed as the third argument only, and it must turn up as the stencil fail
    // operation of both faces.
    ASSERT_TRUE(SetStencilOps(e_Cmp_Always, e_StencilOp_Keep, e_StencilOp_Replace, e_StencilOp_Keep, 1, 0xFF, 0x1));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_StencilPass), uint32_t(e_StencilOp_Keep));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_CCWStencilPass), uint32_t(e_StencilOp_Keep));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_StencilFail), uint32_t(e_StencilOp_Replace));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_CCWStencilFail), uint32_t(e_StencilOp_Replace));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_StencilWriteMask), 1u);
    // Not cached: the same call reaches the device again.
    m_pLog->Clear();
    ASSERT_TRUE(SetStencilOps(e_Cmp_Always, e_StencilOp_Keep, e_StencilOp_Replace, e_StencilOp_Keep, 1, 0xFF, 0x1));
    EXPECT_EQ(m_pLog->Count(e_Call_SetRenderState), 11u);
}

TEST_F(StateCacheTest, RenderFlagEffects)
{
    // Read by bits: 0x7 is the colour write mask, 0x200 the alpha test, 0x2000 a depth compare
    // field of 2 (greater-or-equal) and 0x100000 the stencil. Bit 0x10 is absent, so depth write
    // is off.
    ASSERT_TRUE(SetRenderFlags(0x7 | 0x200 | 0x2000 | 0x100000));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ColorWriteEnable2), 7u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZWriteEnable), 0u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_AlphaFunc), uint32_t(e_Cmp_Greater));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZFunc), uint32_t(e_Cmp_GreaterEqual));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_StencilEnable), 1u);
    // Bit 0x100 was not passed in. SetRenderFlags maintains it, so GetRenderFlags need not return
    // exactly the value that was set.
    EXPECT_EQ(GetRenderFlags() & 0x100u, 0x100u);
    ASSERT_TRUE(SetRenderFlags(0x3000));
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZEnable), 0u);
    EXPECT_EQ(GetRenderFlags() & 0x100u, 0u);
}

TEST_F(StateCacheTest, RenderTargetsAndBackBuffer)
{
    CTexture* pTarget = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(128, 64, 1, e_Usage_RenderTarget, e_Format_A8R8G8B8, e_Pool_Default, &pTarget),
              e_Result_Ok);
    ASSERT_TRUE(SetRenderTarget(1, pTarget, 0, -1));
    ASSERT_TRUE(SetRenderTarget(0, pTarget, 0, -1));
    // Binding target 0 also moves the engine viewport to the texture's size; restoring the back
    // buffer brings back 640.
    EXPECT_EQ(GetEngineViewportWidth(), 128);
    ASSERT_TRUE(RestoreBackBuffer());
    EXPECT_EQ(GetEngineViewportWidth(), 640);
    EXPECT_EQ(m_pDevice->GetState().m_apRenderTargets[1], nullptr);
    // The cache forgot target 1 with the device: binding it again reaches the device.
    m_pLog->Clear();
    ASSERT_TRUE(SetRenderTarget(1, pTarget, 0, -1));
    EXPECT_EQ(m_pLog->Count(e_Call_SetRenderTarget, 1), 1u);
    // Target 1 is unbound before the test gives up its own reference to the texture.
    ASSERT_TRUE(SetRenderTarget(1, nullptr, 0, -1));
    pTarget->Release();
}

TEST_F(StateCacheTest, ClearFrameFiltersByTheDepthBuffer)
{
    ASSERT_TRUE(ClearFrame(7));
    EXPECT_EQ(m_pLog->GetRecords()[0].m_anArgs[0], 7u);
    EXPECT_EQ(m_pLog->GetRecords()[0].m_anArgs[1], 0xFF000018u);
    // The first device is destroyed before Open makes the next one.
    m_pWrapper.reset();
    Open(e_Format_D24X8, true);
    ASSERT_TRUE(ClearFrame(7));
    const std::vector<SCallRecord> aRecords = m_pLog->GetRecords();
    ASSERT_FALSE(aRecords.empty());
    EXPECT_EQ(aRecords[0].m_eCall, e_Call_Clear);
    // D24X8 has no stencil, so the request 7 loses its stencil bit, 4, and reaches the device as
    // 3.
    EXPECT_EQ(aRecords[0].m_anArgs[0], 3u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZEnable), 1u);
    ASSERT_TRUE(ClearRenderTarget(1, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0));
    // Colour channels are scaled by 255 and cut off, not rounded: 0.5 gives 127.5, stored as 0x7F.
    EXPECT_EQ(m_pLog->GetRecords().back().m_anArgs[1], 0xFFFF7F00u);
}

TEST_F(StateCacheTest, ScreenQuadBuffersComeBackAfterALevel)
{
    // Switched on before the first draw, since that draw creates the quad's buffers and they are
    // to count as level buffers.
    SetLevelBufferTracking(true);
    ASSERT_EQ(SetVertexFormat(0x81), 1);  // the caller's declaration: position, texcoord0
    ASSERT_TRUE(SetRenderFlags(0x1000 | 0x1F));
    ASSERT_TRUE(DrawScreenQuad(true));
    EXPECT_EQ(m_pLog->Count(e_Call_CreateBuffer), 3u);
    EXPECT_EQ(m_pLog->Count(e_Call_DrawIndexedPrimitive), 1u);
    EXPECT_EQ(GetFramePrimitiveCount(), 2u);
    EXPECT_EQ(GetLevelBufferCount(), 3u);
    // Tests switched off, then the cached depth write and test switched back on.
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_ZEnable), 1u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_AlphaTestEnable), 0u);
    ASSERT_TRUE(DrawScreenQuad(false));
    // The second quad reuses the three buffers. After ReleaseLevelBuffers the next draw makes them
    // again, which brings the count to six.
    EXPECT_EQ(m_pLog->Count(e_Call_CreateBuffer), 3u);
    ReleaseLevelBuffers();
    EXPECT_EQ(GetLevelBufferCount(), 0u);
    ASSERT_TRUE(DrawScreenQuad(false));
    EXPECT_EQ(m_pLog->Count(e_Call_CreateBuffer), 6u);
    ResetRenderState();
    EXPECT_EQ(GetFramePrimitiveCount(), 0u);
}

TEST_F(StateCacheTest, DeviceResetRemakesDynamicBuffers)
{
    CBuffer* pDynamic = nullptr;
    // The engine keeps the address of pDynamic, not just the buffer: later calls that take no
    // argument set this variable to null or fill it again. It must stay in scope until
    // ReleaseEngineBuffers has let go of it.
    ASSERT_TRUE(CreateDynamicVertexBuffer(&pDynamic, 4096, 7));
    ASSERT_NE(pDynamic, nullptr);
    void* pData = nullptr;
    ASSERT_TRUE(LockBuffer(pDynamic, 0, 0, &pData, e_Lock_Discard));
    ASSERT_TRUE(UnlockBuffer(pDynamic));
    m_pDevice->SimulateDeviceLost();
    // Reset remakes the lost buffer at its old size and writes it back through the kept address.
    // Its contents are not checked.
    ASSERT_TRUE(m_pWrapper->Reset());
    ASSERT_NE(pDynamic, nullptr);
    EXPECT_EQ(pDynamic->GetSize(), 4096u);
    ReleaseDynamicVertexBuffers();
    EXPECT_EQ(pDynamic, nullptr);
    RestoreDynamicVertexBuffers();
    EXPECT_NE(pDynamic, nullptr);
    ReleaseEngineBuffers();
    EXPECT_EQ(pDynamic, nullptr);
}

}  // namespace

// Render items and packets.

#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_items.h"
#include "render/engine/shader_semantics.h"

namespace
{

SPolygonalPacket g_Packet;
// Only packet 0 exists; any other number gives null.
const SPolygonalPacket* FakePacket(int32_t, int32_t p_nPacket, int32_t) { return p_nPacket == 0 ? &g_Packet : nullptr; }
int32_t FakePartMaterial(int32_t, int32_t p_nPart) { return 40 + p_nPart; }
// Stands in for the engine's list choice. Types 0 and 5 go to layer 1, type 6 to layer 8 with
// index 2, and type 150 gets -1 for both, meaning not drawn. For other types the layer is left as
// the caller set it.
void FakeSelectList(int32_t p_nType, int32_t* p_pLayer, int32_t* p_pIndex)
{
    *p_pIndex = 0;
    if (p_nType == 0 || p_nType == 5)
        *p_pLayer = 1;
    else if (p_nType == 6)
    {
        *p_pLayer = 8;
        *p_pIndex = 2;
    }
    else if (p_nType == 150)
        *p_pLayer = *p_pIndex = -1;
}

TEST(RenderItems, TransparencyClassFlags)
{
    // The values sit at the edges of the bands: 1 and 4 give 0x10000, 5 to 15 give 0x8000, 16
    // gives 0x10000 again, and 0 and 17 give none.
    const struct
    {
        int32_t nType;
        uint32_t nFlags;
    } aCases[] = {{0, 0}, {1, 0x10000}, {4, 0x10000}, {5, 0x8000}, {10, 0x8000}, {15, 0x8000},
                  {16, 0x10000}, {17, 0}, {200, 0}};
    for (const auto& Case : aCases)
        EXPECT_EQ(GetTransparencyClassFlags(Case.nType), Case.nFlags) << Case.nType;
}

TEST_F(StateCacheTest, RenderItemsGoToTheirDrawListAndPacketsDraw)
{
    ASSERT_TRUE(CreateFramePool(64 * 1024, 2));
    ASSERT_TRUE(InitDrawList(4096, 0, 2));
    SRenderItemServices Services;
    Services.m_pfnGetPartMaterial = FakePartMaterial;
    Services.m_pfnGetPacket = FakePacket;
    Services.m_pfnSelectDrawList = FakeSelectList;
    SetRenderItemServices(Services);
    // The sequence numbers checked below count from this reset.
    ResetRenderItemCounter();

    float fType = 5.0f;
    // Param points at fType, so assigning to the float later changes the object's transparency
    // type without rebuilding Object or Desc.
    SSemanticParam Param{nullptr, e_Semantic_TransparencyType, &fType};
    SSemanticSource Object;
    Object.m_nPolygonalModel = 3;
    Object.m_pParams = &Param;
    SRenderItemDesc Desc;
    Desc.m_pRenderObject = &Object;
    Desc.m_nPart = 2;
    Desc.m_nViewMask = 1;
    SDrawItem* pDrawItem = AddRenderItem(Desc);
    ASSERT_NE(pDrawItem, nullptr);
    EXPECT_EQ(pDrawItem->m_nLayer, 1u);
    const SRenderItem* pItem = static_cast<const SRenderItem*>(pDrawItem->m_pPayload);
    // The type is stored from bit 1 up, joined with its class flag: 5 gives 0xA, and with 0x8000
    // that is 0x800A.
    EXPECT_EQ(pItem->m_nSortFlags, (5u << 1) | 0x8000u);
    EXPECT_EQ(pItem->m_nMaterial, 42);
    EXPECT_EQ(pItem->m_nSequence, 0u);
    // Material, model and part from high bits to low: 688128 + 192 + 2 = 688322. Keys therefore
    // order by material first, then model, then part.
    EXPECT_EQ(GetPartSortKey(&Object, 2), (42u << 14) | (3u << 6) | 2u);
    fType = 150.0f;  // not drawn
    EXPECT_EQ(AddRenderItem(Desc), nullptr);
    fType = 0.0f;
    pDrawItem = AddRenderItem(Desc);
    ASSERT_NE(pDrawItem, nullptr);
    EXPECT_EQ(static_cast<const SRenderItem*>(pDrawItem->m_pPayload)->m_nSortFlags, 0u);
    // The number is 2, not 1, because the item refused for type 150 used up a sequence number too.
    EXPECT_EQ(static_cast<const SRenderItem*>(pDrawItem->m_pPayload)->m_nSequence, 2u);

    // A packet in wireframe: solid fill again afterwards.
    CBuffer* pIndices = nullptr;
    CBuffer* pVertices = nullptr;
    ASSERT_TRUE(CreateIndexBuffer(&pIndices, 64));
    ASSERT_TRUE(CreateStaticVertexBuffer(&pVertices, 256));
    g_Packet.m_pIndexBuffer = pIndices;
    g_Packet.m_aStreams[0].m_pBuffer = pVertices;
    g_Packet.m_aStreams[0].m_nStride = 12;
    g_Packet.m_aRanges[0] = {0, 4, 0, 2};
    g_Packet.m_aRanges[1] = {0, 0, 0, 0};
    ASSERT_EQ(SetVertexFormat(0x1), 1);
    ASSERT_TRUE(SetRenderFlags(GetRenderFlags() | e_RenderFlag_Wireframe));
    // Clearing after the wireframe flag is set means that both fill mode changes found below come
    // from DrawPolygonalPacket.
    m_pLog->Clear();
    // Packet -1 is not an error: the call returns true and sends nothing.
    EXPECT_TRUE(DrawPolygonalPacket(3, -1, 0));
    EXPECT_EQ(m_pLog->GetSize(), 0u);
    ASSERT_TRUE(DrawPolygonalPacket(3, 0, 0));
    const std::vector<SCallRecord> aRecords = m_pLog->GetRecords();
    std::vector<uint32_t> aFill;
    for (const SCallRecord& Record : aRecords)
        if (Record.m_eCall == e_Call_SetRenderState && Record.m_anArgs[0] == e_RS_FillMode)
            aFill.push_back(Record.m_anArgs[1]);
    EXPECT_EQ(aFill, (std::vector<uint32_t>{e_Fill_Wireframe, e_Fill_Solid}));
    EXPECT_EQ(m_pLog->Count(e_Call_DrawIndexedPrimitive), 1u);
    EXPECT_EQ(m_pDevice->GetRenderState(e_RS_FillMode), uint32_t(e_Fill_Solid));
    SetRenderFlags(GetRenderFlags() & ~e_RenderFlag_Wireframe);
    // The buffers are unbound before they are released. g_Packet and the services outlive the
    // test, so both are then put back to empty values and hold no pointers to the released buffers
    // or the fakes.
    SetIndexBuffer(nullptr);
    SetStream(0, SStreamDesc());
    pIndices->Release();
    pVertices->Release();
    g_Packet = SPolygonalPacket();
    SetRenderItemServices(SRenderItemServices());
    ShutdownDrawList();
}

}  // namespace
