// The level loading screen: its fade in, hold and fade out against the load,
// what it queues, and the warnings the loading thread draws over it.

#include <gtest/gtest.h>

#include <thread>

#include "app/loading_thread.h"
#include "EngineExtensions/2D/sprite_list.h"
#include "ui/loading_screen.h"
#include "ui/warnings.h"
#include "ui/ui_recorder.h"

namespace
{
struct SStep
{
    float m_fDt;
    bool m_bFinish;
    int32_t m_nState;
    bool m_bBusy;
};
} // namespace

TEST(LoadingScreenTest, FadesInHoldsUntilTheLoadEndsThenFadesOut)
{
    struct SCase
    {
        const char* m_szName;
        std::vector<SStep> m_aSteps;
    };
    const SCase aCases[] = {
        {"a long load",
         {{0.5f, false, CLoadingScreen::e_FadingIn, true},
          {0.6f, false, CLoadingScreen::e_Shown, true},
          {5.0f, false, CLoadingScreen::e_Shown, true},
          {0.1f, true, CLoadingScreen::e_FadingOut, true},
          {0.2f, true, CLoadingScreen::e_FadingOut, true},
          {0.1f, true, CLoadingScreen::e_Hidden, false}}},
        // A load done during the fade-in still shows the whole fade-in.
        {"a short load",
         {{0.1f, true, CLoadingScreen::e_FadingIn, true},
          {0.95f, true, CLoadingScreen::e_Shown, true},
          {0.0f, true, CLoadingScreen::e_FadingOut, true},
          {0.34f, true, CLoadingScreen::e_Hidden, false}}},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        CLoadingScreen Screen;
        EXPECT_FALSE(Screen.Update(0.1f, false));
        Screen.Restart();
        EXPECT_TRUE(Screen.IsShown());
        for (size_t i = 0; i < c.m_aSteps.size(); ++i)
        {
            SCOPED_TRACE(i);
            const SStep& s = c.m_aSteps[i];
            EXPECT_EQ(Screen.Update(s.m_fDt, s.m_bFinish), s.m_bBusy);
            EXPECT_EQ(Screen.GetState(), s.m_nState);
        }
        EXPECT_FALSE(Screen.IsShown());
    }
}

TEST(LoadingScreenTest, QueuesPictureIconAndFadeWhileShown)
{
    C2DSpriteList List;
    CLoadingScreen Screen;
    Screen.Draw(List, 0.1f);
    EXPECT_EQ(List.GetCount(), 0);
    Screen.Restart();
    Screen.Update(0.25f, false);
    Screen.Draw(List, 0.3f);
    ASSERT_EQ(List.GetCount(), 3);
    // The fade covers the screen, black at 1 - 0.25 of full.
    const S2DSpriteCommand& Fade = List.GetCommand(2);
    EXPECT_EQ(Fade.m_Quad.m_aVertices[0].m_nColor, 191u << 24);
    EXPECT_FLOAT_EQ(Fade.m_Quad.m_aVertices[2].m_fX, 1.0f);
    EXPECT_FLOAT_EQ(Fade.m_Quad.m_aVertices[2].m_fY, 1.0f);
    // The icon turns twice a second, its phase kept in (0, 1].
    EXPECT_NEAR(Screen.GetIconPhase(), 0.6f, 1e-5f);
    Screen.Draw(List, 0.2f);
    EXPECT_NEAR(Screen.GetIconPhase(), 1.0f, 1e-5f);
    Screen.Draw(List, 0.3f);
    EXPECT_NEAR(Screen.GetIconPhase(), 0.6f, 1e-5f);
    Screen.Update(1.0f, false);
    Screen.Update(0.0f, true);
    Screen.Update(0.165f, true);
    EXPECT_NEAR(double(Screen.GetFadeAlpha()), 127.5, 1.0);
}

class LoadingWarningsTest : public UiTest::RecorderTest
{
protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        for (int32_t i = 0; i < 24; ++i)
            SetCharacterTextId(i, 0x20001u + uint32_t(i));
        ErrorViewer::CreateWarningManager();
        m_pPrevious = g_p2DSpriteList;
        g_p2DSpriteList = &m_List;
    }
    void TearDown() override
    {
        g_p2DSpriteList = m_pPrevious;
        ErrorViewer::DestroyWarningManager();
        UiTest::RecorderTest::TearDown();
    }
    C2DSpriteList m_List;
    C2DSpriteList* m_pPrevious = nullptr;
};

// The saving notice shown when a level change begins goes on fading and is
// drawn by the loading thread, into the loading screen's own list.
TEST_F(LoadingWarningsTest, TheSavingNoticeRunsOnTheLoadingThreadIntoItsList)
{
    ErrorViewer::CWarningManager* pManager = ErrorViewer::GetWarningManager();
    ASSERT_NE(pManager, nullptr);
    pManager->ShowWarning(ErrorViewer::e_Warning_SaveInProgress);
    const float fBefore = pManager->GetFadeLevel(ErrorViewer::e_Warning_SaveInProgress);
    std::thread Loader(
        [this]
        {
            // Passes of the loading thread: the list emptied, then the warnings.
            for (int i = 0; i < 5; ++i)
            {
                DrawLevelLoadingScreen(m_List, 0.1f, false);
                UpdateLoadingWarnings(m_List, 0.1f);
            }
        });
    Loader.join();
    EXPECT_GT(pManager->GetFadeLevel(ErrorViewer::e_Warning_SaveInProgress), fBefore);
    // Nothing went to the frame's lists: the box and the text are in the
    // loading screen's list, the box first with the notice's 0.65 shade.
    EXPECT_TRUE(m_aQuads.empty());
    ASSERT_GE(m_List.GetCount(), 2);
    const S2DSpriteCommand& Box = m_List.GetCommand(0);
    EXPECT_EQ(Box.m_pTexture, nullptr);
    EXPECT_GT(Box.m_Quad.m_aVertices[0].m_nColor >> 24, 0u);
    EXPECT_LT(Box.m_Quad.m_aVertices[0].m_nColor >> 24, 166u);
    EXPECT_GT(Box.m_Quad.m_aVertices[1].m_fX, 0.5f);
    EXPECT_NE(m_List.GetCommand(1).m_pTexture, nullptr);
}
