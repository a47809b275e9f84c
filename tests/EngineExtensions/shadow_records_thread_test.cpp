// The shadow-record mark is raised from the game thread (lights bound by the
// level) and the rendering thread (the light techniques) at once, and read by
// both: the highest record handed out by either is always within the walks.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineExtensions/Lights/lights_manager.h"

using namespace SarvelEngine;

TEST(ShadowRecordsThreadTest, TheMarkRaisedFromTwoThreadsKeepsTheHighestRecord)
{
    LightsManager* pManager = GetLightsManager();
    ASSERT_NE(pManager, nullptr);
    std::atomic<bool> bShrank{false};
    auto Raise = [pManager, &bShrank](int32_t p_nFirst) {
        size_t nLastSeen = 0;
        for (int32_t i = p_nFirst; i < kShadowLightCount; i += 2)
        {
            SShadowLight* pRecord = pManager->GetShadowLight(i);
            const size_t nSeen = pManager->GetReachedShadowLights().size();
            if (pRecord == nullptr || nSeen < size_t(i) + 1 || nSeen < nLastSeen)
                bShrank = true;
            nLastSeen = nSeen;
        }
    };
    std::thread Game(Raise, 0);
    std::thread Render(Raise, 1);
    Game.join();
    Render.join();
    EXPECT_FALSE(bShrank.load()) << "a walk missed a record handed out before it";
    EXPECT_EQ(pManager->GetReachedShadowLights().size(), size_t(kShadowLightCount));
    DeleteLightsManager();
}
