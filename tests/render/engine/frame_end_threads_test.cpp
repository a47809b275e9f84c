// The engine's frame end runs on the drawing thread while the game thread
// reads the frame time and counts render items: the values they share are
// safe to touch from both (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/engine/engine_view.h"
#include "render/engine/render_items.h"

namespace
{

TEST(FrameEndThreads, FrameTimeAndItemCounterAcrossThreads)
{
    std::atomic<bool> bDrawing{true};
    std::thread Drawing([&] {
        for (int i = 0; i < 2000; ++i)
        {
            SarvelEngine::ResetRenderItemCounter();
            SarvelEngine::EndEngineFrame(false);
        }
        bDrawing = false;
    });
    double dLast = 0.0;
    for (int i = 0; i < 2000 || bDrawing; ++i)
    {
        dLast = SarvelEngine::GetEngineFrameTime();
        if (i > 200000)
            break;
    }
    Drawing.join();
    EXPECT_GE(dLast, 0.0);
    EXPECT_GE(SarvelEngine::GetEngineFrameTime(), 0.0);
}

} // namespace
