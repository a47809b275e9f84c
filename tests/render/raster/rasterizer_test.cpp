// The rasterizer's command buffer and view arithmetic, without a device.

#include <gtest/gtest.h>

#include <cmath>

#include "render/raster/rasterizer.h"

namespace
{

TEST(RasterizerTest, CommandsAdvanceThePoolInEightByteSteps)
{
    CVantorRasterizer Raster(512, 51200);
    EXPECT_EQ(g_pVantorRasterizer, &Raster);
    Raster.ResetCommands();
    struct SCase
    {
        int32_t m_nStride, m_nCount, m_nExtra, m_nAdvance;
    };
    const SCase aCases[] = {{24, 3, 0, 72}, {24, 1, 0, 24}, {36, 5, 0, 184}, {36, 3, 24, 136}, {24, 0, 0, 0}};
    for (const SCase& Case : aCases)
    {
        SRenderCommand* pCommand = Raster.NewCommand(nullptr, 0, Case.m_nStride, e_RenderCommand_Plain);
        ASSERT_NE(pCommand, nullptr);
        pCommand->m_nVertexCount = Case.m_nCount;
        pCommand->m_nExtraBytes = Case.m_nExtra;
        uint8_t* pData = pCommand->m_pData;
        SRenderCommand* pNext = Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain);
        ASSERT_NE(pNext, nullptr);
        EXPECT_EQ(pNext->m_pData - pData, Case.m_nAdvance) << Case.m_nStride << " x " << Case.m_nCount;
        EXPECT_EQ(pNext, pCommand + 1);
        Raster.ResetCommands();
    }
}

TEST(RasterizerTest, NewCommandDefaultsAndListLinking)
{
    CVantorRasterizer Raster(8, 1024);
    Raster.ResetCommands();
    SRenderCommand* pA = Raster.NewCommand(nullptr, 1, 24, e_RenderCommand_Tinted);
    EXPECT_EQ(pA->m_nPassFlags, 0xFFFFFFFFu);
    EXPECT_EQ(pA->m_nViewMask, 0xFFFFFFFFu);
    EXPECT_EQ(pA->m_nCullModeIndex, 0);
    EXPECT_EQ(pA->m_nExtraBytes, 0);
    pA->m_nVertexCount = 3;
    SRenderCommand* pB = Raster.NewCommand(nullptr, 32, 24, e_RenderCommand_Plain);
    pB->m_nVertexCount = 3;
    SRenderCommand* pC = Raster.NewCommand(nullptr, 1, 24, e_RenderCommand_Plain);
    // The list-32 command is not linked but its data is kept.
    EXPECT_EQ(pC->m_pData - pB->m_pData, 72);
    pC->m_nVertexCount = 3;
    Raster.CloseCommand();
    EXPECT_EQ(Raster.GetListHead(1), pC);
    EXPECT_EQ(pC->m_pNext, pA);
    EXPECT_EQ(pA->m_pNext, nullptr);
    for (int32_t l = 0; l < kRasterCommandLists; ++l)
        for (SRenderCommand* p = Raster.GetListHead(l); p != nullptr; p = p->m_pNext)
            EXPECT_NE(p, pB);
    Raster.ResetCommands();
    EXPECT_EQ(Raster.GetListHead(1), nullptr);
}

TEST(RasterizerTest, FullRecordsOrPoolRefuseNewCommands)
{
    CVantorRasterizer Raster(2, 64);
    Raster.ResetCommands();
    SRenderCommand* pA = Raster.NewCommand(nullptr, 0, 24, 0);
    ASSERT_NE(pA, nullptr);
    pA->m_nVertexCount = 1;
    ASSERT_NE(Raster.NewCommand(nullptr, 0, 24, 0), nullptr);
    EXPECT_EQ(Raster.NewCommand(nullptr, 0, 24, 0), nullptr);  // two records only
    Raster.ResetCommands();
    SRenderCommand* pBig = Raster.NewCommand(nullptr, 0, 24, 0);
    pBig->m_nVertexCount = 3;  // 72 bytes in a 64-byte pool: dropped, not linked
    Raster.CloseCommand();
    EXPECT_EQ(Raster.GetListHead(0), nullptr);
    Raster.ResetCommands();
    SRenderCommand* pFill = Raster.NewCommand(nullptr, 0, 8, 0);
    pFill->m_nVertexCount = 8;  // the whole pool
    EXPECT_EQ(Raster.NewCommand(nullptr, 0, 24, 0), nullptr);
    EXPECT_EQ(Raster.GetListHead(0), pFill);
}

// Walks a list with a bound so that a cycle fails the test instead of hanging it.
int32_t CountList(const CVantorRasterizer& p_Raster, int32_t p_nList)
{
    int32_t n = 0;
    for (SRenderCommand* p = p_Raster.GetListHead(p_nList); p != nullptr && n <= 1000; p = p->m_pNext)
        ++n;
    return n;
}

TEST(RasterizerTest, RefusedBufferStaysFullUntilReset)
{
    struct SCase
    {
        int32_t m_nCapacity, m_nPoolBytes, m_nVertices;  // records full, or pool full first
    };
    for (const SCase& Case : {SCase{3, 4096, 3}, SCase{64, 144, 3}})
    {
        CVantorRasterizer Raster(Case.m_nCapacity, Case.m_nPoolBytes);
        Raster.ResetCommands();
        int32_t nMade = 0;
        for (int32_t i = 0; i < 3; ++i)
        {
            SRenderCommand* pCommand = Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain);
            if (pCommand == nullptr)
                break;
            pCommand->m_nVertexCount = Case.m_nVertices;
            ++nMade;
        }
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain), nullptr) << "refusal " << i;
        EXPECT_FALSE(Raster.HasFreeCommand());
        Raster.CloseCommand();
        EXPECT_EQ(CountList(Raster, 0), nMade) << Case.m_nCapacity;
        Raster.ResetCommands();
        EXPECT_TRUE(Raster.HasFreeCommand());
        EXPECT_NE(Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain), nullptr);
        Raster.CloseCommand();
        EXPECT_EQ(CountList(Raster, 0), 1);
    }
}

// A frame with fewer commands than the one before: closing its last command
// twice (the hand-off, then the rendering thread's frame start) links only
// its own commands, never the earlier frame's record after them, whose
// texture and vertices may be gone.
TEST(RasterizerTest, ASecondCloseLinksNoRecordOfAnEarlierFrame)
{
    CVantorRasterizer Raster(8, 1024);
    Raster.ResetCommands();
    for (int32_t i = 0; i < 3; ++i)
        Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain)->m_nVertexCount = 3;
    Raster.CloseCommand();
    ASSERT_EQ(CountList(Raster, 0), 3);
    Raster.ResetCommands();
    SRenderCommand* pOnly = Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain);
    pOnly->m_nVertexCount = 3;
    Raster.CloseCommand();
    Raster.CloseCommand();
    EXPECT_EQ(CountList(Raster, 0), 1);
    EXPECT_EQ(Raster.GetListHead(0), pOnly);
    // A closed buffer still takes commands, after the last one.
    SRenderCommand* pNext = Raster.NewCommand(nullptr, 0, 24, e_RenderCommand_Plain);
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(pNext, pOnly + 1);
    EXPECT_EQ(pNext->m_pData - pOnly->m_pData, 72);
    Raster.CloseCommand();
    EXPECT_EQ(CountList(Raster, 0), 2);
}

TEST(RasterizerTest, ViewCameraMatricesAndSphereMask)
{
    CVantorRasterizer Raster(8, 1024);
    Raster.SetProjectionMode(1);
    const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float afPosition[3] = {1, 2, 3}, afScale[3] = {2, 2, 2};
    Raster.SetViewCamera(afRotation, afPosition, afScale, 0);
    const SRasterViewState& V = Raster.GetGameViewState(0);
    EXPECT_FLOAT_EQ(V.m_afView[12], -1.0f);
    EXPECT_FLOAT_EQ(V.m_afView[13], -2.0f);
    EXPECT_FLOAT_EQ(V.m_afView[14], -3.0f);
    EXPECT_FLOAT_EQ(V.m_afScale[0], 1.0f);  // mode 1 keeps no scale
    EXPECT_FLOAT_EQ(V.m_afCameraToWorld[12], 1.0f);
    Raster.SetViewCamera(afRotation, afPosition, afScale, 7);  // ignored
    // The sphere test uses the view that is drawn: the identity rotation at
    // the origin looks down -z.
    const float afZero[3] = {0, 0, 0};
    Raster.SetViewCamera(afRotation, afZero, afScale, 0);
    Raster.SetViewCamera(afRotation, afZero, afScale, 1);
    Raster.SetViewCount(1);
    const float afAhead[3] = {0, 0, -10}, afBehind[3] = {0, 0, 10}, afAheadSide[3] = {100, 0, -1};
    EXPECT_EQ(Raster.GetSphereViewMask(afAhead, 1.0f), 1u);
    EXPECT_EQ(Raster.GetSphereViewMask(afBehind, 1.0f), 0u);
    EXPECT_EQ(Raster.GetSphereViewMask(afAheadSide, 1.0f), 0u);
    Raster.SetViewCount(2);
    EXPECT_EQ(Raster.GetSphereViewMask(afAhead, 1.0f), 3u);
    Raster.CopyViewsForRender();
    Raster.ComputeRenderView(0);
    const float* m = Raster.GetRenderCurrentView().m_afView;
    EXPECT_GT(m[2] * afAhead[0] + m[6] * afAhead[1] + m[10] * afAhead[2] + m[14], 0.0f) << "in front in the drawn view";
    // Copies for the rendering thread are taken only at the hand-over.
    Raster.SetViewCamera(afRotation, afPosition, afScale, 1);
    Raster.ComputeRenderView(1);
    EXPECT_FLOAT_EQ(Raster.GetRenderCurrentView().m_afPosition[0], 0.0f);
    Raster.CopyViewsForRender();
    Raster.ComputeRenderView(1);
    EXPECT_FLOAT_EQ(Raster.GetRenderCurrentView().m_afPosition[0], 1.0f);
    // The look-at form: identity rotation looks down -(r2, r5, r8) = -z.
    EXPECT_FLOAT_EQ(Raster.GetRenderCurrentView().m_afView[10], -1.0f);
}

TEST(RasterizerTest, ViewportBeyondTheViewCountSelectsViewZero)
{
    CVantorRasterizer Raster(8, 1024);
    Raster.SetViewCount(2);
    Raster.SetViewport(5);
    EXPECT_EQ(Raster.GetCurrentView(), 0);
    Raster.SetViewport(1);
    EXPECT_EQ(Raster.GetCurrentView(), 1);
    Raster.SetViewport(-1);
    EXPECT_EQ(Raster.GetCurrentView(), -1);
}

} // namespace
