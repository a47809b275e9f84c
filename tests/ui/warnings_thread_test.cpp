// The warnings are shown and closed by the main thread while the loading
// thread updates warnings 1 and 2.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/warnings.h"

TEST(WarningThreads, TheLoadingThreadUpdatesWhileTheMainThreadShowsAndCloses)
{
    ErrorViewer::CWarningManager Manager;
    std::atomic<bool> bStop{false};
    std::thread Loader([&] {
        for (int i = 0; i < 2000 && !bStop.load(); ++i)
        {
            Manager.UpdateOne(0.01f, 0, 1);
            Manager.UpdateOne(0.01f, 0, 2);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        Manager.ShowAndRequestClose(ErrorViewer::e_Warning_SaveInProgress);
        Manager.ShowWarning(ErrorViewer::e_Warning_HomeButtonDisabled);
        (void)Manager.IsBusy();
        (void)Manager.GetState(ErrorViewer::e_Warning_SaveInProgress);
    }
    bStop = true;
    Loader.join();
    // Left alone, the notice closes and the busy bit goes with it.
    for (int i = 0; i < 1000 && Manager.GetShownWarning(ErrorViewer::e_Warning_SaveInProgress) != nullptr; ++i)
        Manager.UpdateAll(0.05f, 1);
    EXPECT_EQ(Manager.GetShownWarning(ErrorViewer::e_Warning_SaveInProgress), nullptr);
    EXPECT_FALSE(Manager.IsBusy());
}
