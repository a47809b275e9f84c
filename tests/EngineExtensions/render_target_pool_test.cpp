// The level's render-target pool and the blur targets it holds, on the
// recording device.

#include <gtest/gtest.h>

#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/texture.h"
#include "support/gzip_writer.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;

namespace
{

// Fills a render-target pool on a recording device, then checks the entries, the refusal count and
// the logged text. Adding a reserved request gives back its entry, while an unreserved one answers
// null even when it was stored, so the tests reach such entries by index or by a search. A search
// that succeeds also marks the entry as in use, and it stays so until it is released. The blur
// test fills the same pool through the blur module, which finds it by the global pointer.
class RenderTargetPoolTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    // Sets these four fields and leaves the others at their defaults; a test that wants
    // m_bRenderTarget sets it on the result.
    SRenderTargetRequest Request(int32_t w, int32_t h, int32_t f, bool p_bReserved = false)
    {
        SRenderTargetRequest R;
        R.m_nWidth = w;
        R.m_nHeight = h;
        R.m_nFormat = f;
        R.m_bReserved = p_bReserved;
        return R;
    }
    // Must stay declared above the pool: members are built in this order and destroyed in reverse,
    // so the engine is up for the pool's whole life.
    TechniqueTest::CTechniqueScope m_Scope{QELBRIN_DATA_DIR "/Shaders"};
    CRenderTargetPool m_Pool;
};

TEST_F(RenderTargetPoolTest, FreeTargetsGoOutInPoolOrderUntilNoneIsLeft)
{
    EXPECT_EQ(g_pRenderTargetPool, &m_Pool);
    // Null is the normal answer for an unreserved request; the count of 3 below shows that all
    // three were stored.
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(32, 16, 2)), nullptr);
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(32, 16, 22)), nullptr);  // same size, other format
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(32, 16, 2)), nullptr);
    ASSERT_EQ(m_Pool.GetCount(), 3);
    // Each search takes the entry it finds, so the same call twice gives entry 0 and then entry 2,
    // passing over entry 1 with its format 22.
    SPooledRenderTarget* pFirst = m_Pool.FindFreeRenderTarget(32, 16, 2);
    SPooledRenderTarget* pSecond = m_Pool.FindFreeRenderTarget(32, 16, 2);
    EXPECT_EQ(pFirst, &m_Pool.GetEntry(0));
    EXPECT_EQ(pSecond, &m_Pool.GetEntry(2));
    EXPECT_EQ(m_Pool.FindFreeRenderTarget(32, 16, 2), nullptr);
    EXPECT_EQ(m_Pool.FindFreeRenderTarget(16, 32, 2), nullptr);
    // Given back, the earlier one is taken again.
    ReleasePooledRenderTarget(pFirst);
    EXPECT_EQ(m_Pool.FindFreeRenderTarget(32, 16, 2), pFirst);
    EXPECT_EQ(m_Pool.FindFreeRenderTarget(32, 16, 22), &m_Pool.GetEntry(1));
}

TEST_F(RenderTargetPoolTest, EntriesAreClampedLinearTexturesOverTheirBitmaps)
{
    SPooledRenderTarget* pReserved = m_Pool.AddPooledRenderTarget(Request(8, 4, 2, true));
    ASSERT_NE(pReserved, nullptr);
    EXPECT_TRUE(pReserved->m_bInUse);
    EXPECT_EQ(m_Pool.FindFreeRenderTarget(8, 4, 2), nullptr);  // reserved: never handed out
    SRenderTargetRequest Target = Request(8, 4, 2);
    // Same size and format as the reserved entry, so the flag values at the end differ by this
    // setting alone: 0x10003 is 3 with bit 0x10000 added.
    Target.m_bRenderTarget = true;
    m_Pool.AddPooledRenderTarget(Target);
    for (int32_t i = 0; i < 2; ++i)
    {
        const SPooledRenderTarget& E = m_Pool.GetEntry(i);
        ASSERT_NE(GetBitmap(E.m_nBitmap), nullptr);
        EXPECT_NE(GetBitmap(E.m_nBitmap)->m_pResource, nullptr);  // made at once
        EXPECT_EQ(GetBitmapWidth(E.m_nBitmap), 8u);
        EXPECT_EQ(GetTextureBitmap(E.m_nTexture), E.m_nBitmap);
        const CTextureHandle* pTexture = GetTexture(E.m_nTexture);
        ASSERT_NE(pTexture, nullptr);
        EXPECT_EQ(pTexture->m_anAddress[0], 2u);
        EXPECT_EQ(pTexture->m_anAddress[1], 2u);
        EXPECT_EQ(pTexture->m_anAddress[2], 2u);
        EXPECT_EQ(pTexture->m_nMagFilter, 2u);
        EXPECT_EQ(pTexture->m_nMinFilter, 2u);
        EXPECT_EQ(pTexture->m_nMipFilter, 0u);
    }
    EXPECT_EQ(GetBitmap(m_Pool.GetEntry(0).m_nBitmap)->m_nFlags, 3u);
    EXPECT_EQ(GetBitmap(m_Pool.GetEntry(1).m_nBitmap)->m_nFlags, 0x10003u);
}

// The table has 64 entries: the 65th request is refused and reported instead
// of writing past it; so is a format the engine cannot make.
TEST_F(RenderTargetPoolTest, RefusesWhatItCannotHoldOrMakeWithAReport)
{
    // A refused request takes up no entry, so the count is still 0 after these two.
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(4, 4, 99, true)), nullptr);
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(0, 4, 2, true)), nullptr);
    EXPECT_EQ(m_Pool.GetCount(), 0);
    // Reserved requests are used because their answer tells success from refusal.
    for (int32_t i = 0; i < kRenderTargetPoolCapacity; ++i)
        ASSERT_NE(m_Pool.AddPooledRenderTarget(Request(4, 4, 2, true)), nullptr) << i;
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(4, 4, 2, true)), nullptr);
    EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(4, 4, 2)), nullptr);
    EXPECT_EQ(m_Pool.GetCount(), kRenderTargetPoolCapacity);
    // One for the format, one for the empty size and two for the full pool.
    EXPECT_EQ(m_Pool.GetRefusedCount(), 4);
    const std::string sLog = m_Scope.Resources().ReadDebugLog();
    EXPECT_NE(sLog.find("Render target pool : cannot create target (4 x 4, format 99)"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Render target pool : empty size, target refused (0 x 4, format 2)"), std::string::npos);
    EXPECT_NE(sLog.find("Render target pool : pool full, target refused (4 x 4, format 2)"), std::string::npos);
}

// With the engine's debug log off, as in the game, refusals still reach
// Log.txt, once for each refusal and request.
TEST_F(RenderTargetPoolTest, RefusalsReachTheGameLogOnceWithTheDebugLogOff)
{
    CZunFile LogFile;
    OpenLogFile(&LogFile);
    // Off only around the requests, and on again before the log is read.
    SetEngineDebugSwitch(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Pool.AddPooledRenderTarget(Request(0, 7, 2)), nullptr);
    SetEngineDebugSwitch(true);
    CloseLogFile();
    const std::string sLog = FilesTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/Log.txt");
    const char* szLine = "Render target pool: empty size, target refused (0 x 7, format 2)";
    const size_t nAt = sLog.find(szLine);
    ASSERT_NE(nAt, std::string::npos) << sLog;
    // The search resumes one character after the first hit, so a second copy of the line would be
    // found: three equal refusals must leave one line.
    EXPECT_EQ(sLog.find(szLine, nAt + 1), std::string::npos) << sLog;
}

TEST_F(RenderTargetPoolTest, BlurTargetsLeaveTheColourTargetFreeAndTakeTheMaskDepth)
{
    CreateBlurTargets();
    ASSERT_EQ(m_Pool.GetCount(), 2);
    EXPECT_EQ(m_Pool.GetEntry(0).m_nFormat, 2);
    EXPECT_EQ(m_Pool.GetEntry(1).m_nFormat, 22);
    EXPECT_EQ(m_Pool.GetEntry(0).m_nWidth, 512);
    EXPECT_EQ(m_Pool.GetEntry(1).m_nHeight, 512);
    EXPECT_FALSE(m_Pool.GetEntry(0).m_bInUse);
    // The depth target is already taken when the blur targets are made, whereas the colour target
    // waits for an ordinary search.
    EXPECT_EQ(GetMaskDepthTarget(), &m_Pool.GetEntry(1));
    EXPECT_TRUE(m_Pool.GetEntry(1).m_bInUse);
    EXPECT_EQ(m_Pool.FindFreeRenderTarget(512, 512, 2), &m_Pool.GetEntry(0));
    // Has to undo both sides: the getter forgets the entry and the pool sees it as free again.
    ReleaseMaskDepthTarget();
    EXPECT_EQ(GetMaskDepthTarget(), nullptr);
    EXPECT_FALSE(m_Pool.GetEntry(1).m_bInUse);
}

} // namespace
