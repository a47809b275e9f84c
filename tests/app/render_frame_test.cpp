// One render frame on the recording backend: the order of the draw list's
// layer-8 lists and their depth states, the second viewport's 2D layers, and
// the frame end (scene end, then the engine's end-of-frame work).

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "platform/log.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/rasterizer.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/render_resources_fixture.h"
#include "support/resource_file_writer.h"

namespace
{

Gpu::CCallLog* s_pLog = nullptr;
// (list drawn, call-log size when drawn)
std::vector<std::pair<intptr_t, size_t>> s_aDrawn;
size_t s_nLogAtFrameLights = 0;
int32_t s_nFrameLightCalls = 0;

int32_t RecordDraw(SarvelEngine::SGeometryPacketContext* p_pContext)
{
    if (p_pContext->m_nPass > 0)
        return 0;
    s_aDrawn.emplace_back(reinterpret_cast<intptr_t>(p_pContext->m_pUserData), s_pLog->GetSize());
    return 1;
}

void RecordFrameLights()
{
    ++s_nFrameLightCalls;
    s_nLogAtFrameLights = s_pLog->GetSize();
}

// The last value a render state was given before a point of the log.
int64_t StateAt(const std::vector<Gpu::SCallRecord>& p_aLog, size_t p_nEnd, uint32_t p_nState)
{
    int64_t nValue = -1;
    for (size_t i = 0; i < p_nEnd && i < p_aLog.size(); ++i)
        if (p_aLog[i].m_eCall == Gpu::e_Call_SetRenderState && p_aLog[i].m_anArgs[0] == p_nState)
            nValue = p_aLog[i].m_anArgs[1];
    return nValue;
}

size_t FirstCall(const std::vector<Gpu::SCallRecord>& p_aLog, Gpu::ECall p_eCall, size_t p_nFrom = 0)
{
    for (size_t i = p_nFrom; i < p_aLog.size(); ++i)
        if (p_aLog[i].m_eCall == p_eCall)
            return i;
    return p_aLog.size();
}

TEST(RenderFrameTest, LayerEightListsInOrderThenTheFrameEnd)
{
    struct SCase
    {
        int32_t m_nLayoutWord;
        std::vector<intptr_t> m_aOrder;  // lists in the order drawn
    };
    const SCase aCases[] = {{0, {7, 0, 21, 10, 8, 9}}, {1, {7, 0, 21, 10, 8, 9, 8, 9}}};
    for (const SCase& Case : aCases)
    {
        ResourceTest::CResourceScope Scope;
        ASSERT_TRUE(Scope.IsReady());
        s_pLog = Scope.Device()->GetCallLog();
        ASSERT_NE(s_pLog, nullptr);
        CVantorRasterizer* pRaster = CreatePCRasterizer(512, 51200);
        MainGame* pGame = new MainGame();
        pGame->m_pDevice = Scope.Wrapper();
        pGame->m_bThreadedRendering = 0;
        pGame->m_nLayoutWord = Case.m_nLayoutWord;
        SarvelEngine::SEngineFrameHooks Hooks;
        Hooks.m_pfnClearFrameLights = RecordFrameLights;
        SarvelEngine::SetEngineFrameHooks(Hooks);
        s_nFrameLightCalls = 0;
        s_aDrawn.clear();

        for (intptr_t nList : {0, 7, 8, 9, 10, 21})
        {
            SarvelEngine::SDrawItem* pItem =
                SarvelEngine::g_pDrawList->AddItem(SarvelEngine::e_DrawItem_GeometryPacket, 8, uint32_t(nList));
            ASSERT_NE(pItem, nullptr);
            pItem->GetPacket()->m_nVertexCount = 3;
            pItem->GetPacket()->m_pfnRender = &RecordDraw;
            pItem->GetPacket()->m_pUserData = reinterpret_cast<void*>(nList);
        }
        SarvelEngine::g_pDrawList->BeginDraw();
        SarvelEngine::CMixedAllocator* pFrame = SarvelEngine::GetFramePool();
        ASSERT_NE(pFrame, nullptr);
        ASSERT_NE(pFrame->AllocAligned(256, 16), nullptr);
        ASSERT_LT(pFrame->GetFreeSize(), size_t(pFrame->GetBufferSize()));
        s_pLog->Clear();

        pGame->RenderFrame();

        const std::vector<Gpu::SCallRecord> aLog = s_pLog->GetRecords();
        ASSERT_FALSE(aLog.empty());
        EXPECT_EQ(aLog[0].m_eCall, Gpu::e_Call_Present) << "the previous frame is shown first";
        std::vector<intptr_t> aOrder;
        for (const auto& Drawn : s_aDrawn)
            aOrder.push_back(Drawn.first);
        EXPECT_EQ(aOrder, Case.m_aOrder) << "layout " << Case.m_nLayoutWord;
        ASSERT_GE(s_aDrawn.size(), 3u);
        // List 7 depth-tested with writes and LESSEQUAL; lists 0 and 21 without writes.
        EXPECT_EQ(StateAt(aLog, s_aDrawn[0].second, Gpu::e_RS_ZFunc), int64_t(Gpu::e_Cmp_LessEqual));
        EXPECT_EQ(StateAt(aLog, s_aDrawn[0].second, Gpu::e_RS_ZEnable), 1);
        EXPECT_EQ(StateAt(aLog, s_aDrawn[0].second, Gpu::e_RS_ZWriteEnable), 1);
        EXPECT_EQ(StateAt(aLog, s_aDrawn[1].second, Gpu::e_RS_ZWriteEnable), 0);
        EXPECT_EQ(StateAt(aLog, s_aDrawn[2].second, Gpu::e_RS_ZEnable), 1);
        if (Case.m_nLayoutWord == 1)
        {
            // The second viewport is cleared (colour, depth, stencil) before its 2D layers.
            const size_t nClear = FirstCall(aLog, Gpu::e_Call_Clear, s_aDrawn[5].second);
            EXPECT_LT(nClear, s_aDrawn[6].second);
            EXPECT_EQ(aLog[nClear].m_anArgs[0], 7u);
        }
        // The frame end: the scene closes after every draw, then the engine's
        // end-of-frame work runs once, and the frame pool starts again.
        const size_t nEndScene = FirstCall(aLog, Gpu::e_Call_EndScene, s_aDrawn.back().second);
        EXPECT_LT(nEndScene, aLog.size());
        EXPECT_EQ(s_nFrameLightCalls, 1);
        EXPECT_GT(s_nFrameLightCalls > 0 ? s_nLogAtFrameLights : 0, nEndScene);
        EXPECT_EQ(pFrame->GetFreeSize(), size_t(pFrame->GetBufferSize())) << "drawn on the game thread, the frame pool is advanced";
        EXPECT_GT(SarvelEngine::GetEngineFrameTime(), 0.0);

        delete pGame->m_pSettings;
        delete pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
        delete pRaster;
    }
}

// Text drawn during a logic frame is queued, drawn by the render frame after
// it shows the previous frame, so it is on screen at the next present, once.
TEST(RenderFrameTest, TextOfALogicFrameShowsInTheNextPresentedFrame)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    Gpu::CCallLog* pLog = Scope.Device()->GetCallLog();
    ASSERT_NE(pLog, nullptr);
    SetErrorBoxEnabled(false);
    ResetResourceBanks();
    InstallResourceReaders(0, false);
    ResourceWriter::SFontSource Font;
    Font.m_nPageSize = 64;
    Font.m_fLineHeight = 50.0f;
    ResourceWriter::SGlyphSource Glyph;
    Glyph.m_fDrawWidth = Glyph.m_fAdvance = 10.0f;
    Glyph.m_nWidth = 10;
    Glyph.m_nHeight = 50;
    Font.m_aGlyphs = {Glyph, Glyph};
    Font.m_aPages.emplace_back(64 * 64, 0xFFFFFFFFu);
    ResourceWriter::SItem Item;
    Item.m_nType = 3;
    Item.m_sTag = "FONT";
    Item.m_aPayload = ResourceWriter::BuildFontPayload(Font);
    const std::vector<uint8_t> aBank = ResourceWriter::BuildResourceFile({Item}, ResourceWriter::SFileOptions());
    ASSERT_TRUE(ReadResourceMemory(aBank.data(), aBank.size(), 0xFFFFFFFFu, -1));
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(0x30000));
    ASSERT_NE(pFont, nullptr);

    CVantorRasterizer* pRaster = CreatePCRasterizer(512, 51200);
    MainGame* pGame = new MainGame();
    pGame->m_pDevice = Scope.Wrapper();
    pGame->m_bThreadedRendering = 0;
    auto TextDraws = [&](size_t p_nFrom, size_t p_nTo) {
        const std::vector<Gpu::SCallRecord> aLog = pLog->GetRecords();
        std::vector<size_t> aAt;
        for (size_t i = p_nFrom; i < p_nTo && i < aLog.size(); ++i)
            if (aLog[i].m_eCall == Gpu::e_Call_DrawPrimitiveUP)
                aAt.push_back(i);
        return aAt;
    };
    pLog->Clear();
    // Debug texts left by earlier frames of this process would be drawn too.
    ClearDebugText(true);

    // The logic frame: text with the direct flag and through the HUD path.
    const TextCode aText[] = {1, 2, 0};
    float x = 10.0f, y = 10.0f;
    pFont->DrawText(&x, &y, aText, false, 1, true, true);
    x = 10.0f;
    pFont->DrawText(&x, &y, aText, false, 1, true, false);
    EXPECT_TRUE(TextDraws(0, pLog->GetSize()).empty()) << "nothing reaches the device before the render frame";

    // Its render frame: the previous frame is presented first, then the text is drawn.
    const size_t nFirstFrame = pLog->GetSize();
    pGame->HandOffFrame();
    const size_t nSecondFrame = pLog->GetSize();
    const std::vector<Gpu::SCallRecord> aLog = pLog->GetRecords();
    ASSERT_GT(nSecondFrame, nFirstFrame);
    size_t nPresent = nFirstFrame;
    while (nPresent < nSecondFrame && aLog[nPresent].m_eCall != Gpu::e_Call_Present)
        ++nPresent;
    ASSERT_LT(nPresent, nSecondFrame);
    EXPECT_TRUE(TextDraws(nFirstFrame, nPresent).empty());
    EXPECT_EQ(TextDraws(nPresent, nSecondFrame).size(), 4u) << "two glyphs on each path, after the present";

    // The next frame presents it and draws it no more.
    SarvelEngine::g_pDrawList->NextFrame();
    pGame->HandOffFrame();
    const std::vector<Gpu::SCallRecord> aNext = pLog->GetRecords();
    ASSERT_GT(aNext.size(), nSecondFrame);
    size_t nNextPresent = nSecondFrame;
    while (nNextPresent < aNext.size() && aNext[nNextPresent].m_eCall != Gpu::e_Call_Present)
        ++nNextPresent;
    EXPECT_LT(nNextPresent, aNext.size());
    EXPECT_TRUE(TextDraws(nSecondFrame, aNext.size()).empty());
    EXPECT_EQ(GetDroppedTextQuadCount(), 0);

    FreeResourceBank(0, 0xFFFFFFFFu);
    g_DebugOverlay.ReleaseFont();
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
    delete pRaster;
}

} // namespace
