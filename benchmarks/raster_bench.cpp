// Rasterizer commands and text glyphs submitted per second, and the frame
// hand-off between the main and rendering threads per frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/render_frame.h"
#include "platform/vantor_semaphore.h"
#include "platform/vantor_thread.h"
#include "render/raster/rasterizer.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/resource_file_writer.h"

namespace
{

// Measures three separate costs: filling the rasterizer's command list, laying out text with a
// font built in memory, and passing a frame between two threads through a pair of semaphores. No
// case draws to a screen: the commands are only queued, the glyph quads go to a counting callback,
// and the rendering thread has nothing to draw. An almost empty loop gives the floor for the
// hand-off.
void BM_RasterizerCommands(benchmark::State& p_State)
{
    CVantorRasterizer Raster(512, 51200);
    const float afVertex[6] = {0, 0, 0, 0, 0, 0};
    int64_t nCommands = 0;
    for (auto _ : p_State)
    {
        // Empties the list for each round. 500 commands of 3 * 24 = 72 bytes make 36000 bytes,
        // within the 512 and 51200 given to the constructor.
        Raster.ResetCommands();
        for (int i = 0; i < 500; ++i)
        {
            // i & 1 alternates, so no two neighbouring commands have the same second argument.
            SRenderCommand* pCommand = Raster.NewCommand(nullptr, i & 1, 24, e_RenderCommand_Plain);
            for (int v = 0; v < 3; ++v)
                std::memcpy(pCommand->m_pData + v * 24, afVertex, 24);
            pCommand->m_nVertexCount = 3;
        }
        Raster.CloseCommand();
        nCommands += 500;
        benchmark::DoNotOptimize(Raster.GetListHead(0));
    }
    p_State.SetItemsProcessed(nCommands);
}
BENCHMARK(BM_RasterizerCommands);

// A global, because CountQuad ignores its context pointer. It is set to zero just before the timed
// loop.
int64_t s_nQuads = 0;
void CountQuad(const STextQuad&, void*)
{
    ++s_nQuads;
}

void BM_TextGlyphs(benchmark::State& p_State)
{
    ResourceWriter::SFontSource Font;
    Font.m_nPageSize = 64;
    for (uint16_t i = 0; i < 96; ++i)
    {
        ResourceWriter::SGlyphSource G;
        G.m_fDrawWidth = G.m_fAdvance = 6;
        // Eight cells to a row, each 8 wide and 5 high. Glyph 95 lands at (56, 55) and ends at row
        // 59, inside the 64 x 64 page.
        G.m_nX = uint16_t((i % 8) * 8);
        G.m_nY = uint16_t((i / 8) * 5);
        G.m_nWidth = 6;
        G.m_nHeight = 4;
        Font.m_aGlyphs.push_back(G);
    }
    Font.m_aPages.emplace_back(64 * 64, 0xFFFFFFFFu);
    ResourceWriter::SItem Item;
    Item.m_nType = 3;
    Item.m_aPayload = ResourceWriter::BuildFontPayload(Font);
    const std::vector<uint8_t> aFile = ResourceWriter::BuildResourceFile({Item}, ResourceWriter::SFileOptions());
    ResetResourceBanks();
    InstallResourceReaders(14, false);
    ReadResourceMemory(aFile.data(), aFile.size(), 0xFFFFFFFFu, 14);
    // The top byte 0x0E is bank 14, used in the calls above, and the next byte is the item type 3.
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(0x0E030000u));
    std::vector<TextCode> aText;
    for (int i = 0; i < 100; ++i)
        aText.push_back(TextCode(1 + i % 96));
    aText.push_back(0);
    SetDirectTextQuadSink(CountQuad, nullptr);
    s_nQuads = 0;
    for (auto _ : p_State)
    {
        // DrawText takes the position by pointer, so each call gets a fresh start at the origin.
        float x = 0, y = 0;
        pFont->DrawText(&x, &y, aText.data(), true, 1, true, true);
    }
    p_State.SetItemsProcessed(s_nQuads / 2);  // a shadow and a glyph quad per glyph
    SetDirectTextQuadSink(nullptr, nullptr);
    FreeResourceBank(14, 0xFFFFFFFFu);
}
BENCHMARK(BM_TextGlyphs);

// One frame's hand-off with threaded rendering: wait for the previous frame,
// release the rendering thread (which draws nothing here).
void BM_FrameHandOffThreaded(benchmark::State& p_State)
{
    CVantorSemaphore* pDone = CreateVantorSemaphore(1);
    CVantorSemaphore* pStart = CreateVantorSemaphore(1);
    // Stands for a finished frame before the first one. Without it the first Wait would never
    // return.
    pDone->Release();
    CVantorThread* pThread = CreateVantorThread(1048576, "RenderingThread");
    CRenderingThread Worker(pStart, pDone);
    pThread->SetWorker(&Worker);
    pThread->Start();
    for (auto _ : p_State)
    {
        pDone->Wait();
        pStart->Release();
    }
    // The last frame must be done before the stop flag is set, and the flag must be set before the
    // final Release. The other way round the thread could miss it and wait for a start that never
    // comes, and Join would hang.
    pDone->Wait();
    Worker.m_bStop = 1;
    pStart->Release();
    pThread->Join();
    DeleteVantorThread(pThread);
    // The worker uses both semaphores, so they are deleted only after the thread has been joined.
    delete pStart;
    delete pDone;
}
BENCHMARK(BM_FrameHandOffThreaded);

// Without threaded rendering the main thread calls the frame directly.
void BM_FrameHandOffDirect(benchmark::State& p_State)
{
    int64_t nFrames = 0;
    for (auto _ : p_State)
    {
        ++nFrames;
        benchmark::DoNotOptimize(nFrames);
    }
}
BENCHMARK(BM_FrameHandOffDirect);

} // namespace
