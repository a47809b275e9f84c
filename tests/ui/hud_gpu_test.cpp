// The HUD, the notices and the subtitles on real pixels (Mesa's software
// renderer, 1280 x 720): the left panel's life bar and held weapon with its
// count, a low gauge blinking in its windows with its sound once, the saving
// notice at the top right, and the sample video's subtitles centred at the
// bottom, fading over their last 0.3 s.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/define_table.h"
#include "support/gl_2d_frame.h"
#include "ui/hud.h"
#include "ui/hud_widgets.h"
#include "ui/subtitle_player.h"
#include "ui/warnings.h"

namespace
{
constexpr uint32_t kBackground = 0xFF203080u;

class CFakeSession final : public IHudSession
{
public:
    int32_t GetPlayerCount() const override { return 1; }
    bool GetPlayer(int32_t, SHudPlayer& p_rPlayer) const override
    {
        p_rPlayer = m_Player;
        return true;
    }
    float GetClockTime() const override { return 0.0f; }
    float GetTimeStep() const override { return m_fStep; }
    void PlaySound2D(int32_t p_nId, float, float) override { m_anSounds.push_back(p_nId); }

    SHudPlayer m_Player;
    float m_fStep = 1.0f / 60.0f;
    std::vector<int32_t> m_anSounds;
};

class HudFramesTest : public TestSupport::Gl2DFrameTest
{
protected:
    void SetUp() override { Open(1280, 720, 2, kBackground); }
    // Glyph or bar pixels: clearly brighter than the background.
    static bool Bright(uint32_t c) { return TestSupport::Red(c) > 90; }
    int CountBright(const std::vector<uint32_t>& a, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                n += Bright(At(a, x, y)) ? 1 : 0;
        return n;
    }
};
} // namespace

// The left panel (mode 4: the left 4:3 area, 960 pixels for the 1280 wide
// units): the life fill starts at wide x 65.3 (pixel 49) and is 287 units x
// 4/3 x life / maximum wide (287 pixels when full).
TEST_F(HudFramesTest, LeftPanelShowsLifeAndTheHeldWeaponWithItsCount)
{
    CFakeSession Session;
    Session.m_Player.m_fLife = 50.0f;
    Session.m_Player.m_fMaxLife = 100.0f;
    Session.m_Player.m_nHeldItem = 3;
    Session.m_Player.m_nIconTexture = 0x10200;
    Session.m_Player.m_nCount = 12;
    Session.m_Player.m_nSecond = 30;
    CHud Hud(&Session, false);
    Hud.Draw();
    const std::vector<uint32_t> a = ReadBack("hud_left_panel.png");

    // Right of the need alarm icon (centred at pixel 30).
    int nFirst = -1, nLast = -1;
    for (int x = 45; x < 600; ++x)
        if (TestSupport::Red(At(a, x, 64)) > 90)
        {
            nFirst = nFirst < 0 ? x : nFirst;
            nLast = x;
        }
    EXPECT_LE(nFirst, 52);
    EXPECT_NEAR(nLast, 49 + 287 / 2, 2);
    // The bar's dark box reaches beyond the fill, to 49 + 287 and more.
    EXPECT_LT(TestSupport::Red(At(a, 49 + 250, 64)), TestSupport::Red(kBackground));

    // The item box (0x55110D) around the icon, and the count's glyphs inside
    // the black box centred at wide x 127.8 (pixel 96), rows 102..122.
    EXPECT_GT(CountDiffering(a, 25, 105, 60, 150, kBackground), 500);
    EXPECT_GT(CountBright(a, 75, 102, 117, 121), 15) << "the count's glyphs";
    EXPECT_GT(CountBright(a, 75, 128, 117, 150), 5) << "the second value's glyphs";
    // The held item's picture fills its box (about 40 pixels wide here): the
    // firearm's light shape spans most of it.
    int nIconLeft = 10000, nIconRight = -1;
    for (int y = 100; y < 155; ++y)
        for (int x = 15; x < 70; ++x)
            if (TestSupport::Green(At(a, x, y)) > 80)
                nIconLeft = std::min(nIconLeft, x), nIconRight = std::max(nIconRight, x);
    ASSERT_GT(nIconRight, nIconLeft) << "the held item's picture";
    EXPECT_GE(nIconRight - nIconLeft, 24);
    // Nothing of the right panel.
    EXPECT_EQ(CountDiffering(a, 700, 20, 1279, 200, kBackground), 0);
}

// Hunger (gauge 0) low: the icon in 0.25..2.5 s, nothing in 2.5..2.75 s, the
// percentage in 2.75..5 s; the warning sound 822 once.
TEST_F(HudFramesTest, ALowGaugeBlinksInItsWindowsAndWarnsOnce)
{
    CFakeSession Session;
    CHud Hud(&Session, false);
    Hud.Draw(); // good: the blink timer starts from 0
    Session.m_Player.m_anGaugeState[0] = 1;
    Session.m_Player.m_afGaugeFill[0] = 0.21f;
    // Gauge 0 is centred at wide (130, 35): pixels 97, 35.
    auto Frame = [&](float p_fStep, const char* p_szPng) {
        Clear(kBackground);
        Session.m_fStep = p_fStep;
        Hud.Draw();
        return ReadBack(p_szPng);
    };
    const std::vector<uint32_t> aIcon = Frame(0.3f, "hud_gauge_icon.png");
    const std::vector<uint32_t> aNone = Frame(2.3f, "hud_gauge_none.png");
    const std::vector<uint32_t> aText = Frame(0.4f, "hud_gauge_text.png");
    EXPECT_GT(CountDiffering(aIcon, 80, 20, 115, 50, kBackground), 100);
    EXPECT_EQ(CountDiffering(aNone, 70, 0, 125, 52, kBackground), 0);
    EXPECT_GT(CountDiffering(aText, 70, 0, 125, 52, kBackground), 100);
    // The percentage sits above the icon's centre.
    EXPECT_GT(CountDiffering(aText, 75, 5, 120, 28, kBackground), 30);
    EXPECT_EQ(Session.m_anSounds, (std::vector<int32_t>{822}));
}

// The saving notice: text 134061 in grey on a black box, its text ending at
// menu-screen x 860 in mode 5 (the right 4:3 area: pixel 320 + 860 = 1180).
TEST_F(HudFramesTest, TheSavingNoticeShowsAtTheTopRight)
{
    ErrorViewer::CWarningManager Warnings;
    Warnings.ShowAndRequestClose(ErrorViewer::e_Warning_SaveInProgress);
    Warnings.UpdateAll(1.0f, 1); // drawn at the start of its fade, then faded in
    Clear(kBackground);
    Warnings.UpdateAll(0.01f, 1);
    const std::vector<uint32_t> a = ReadBack("warning_saving.png");
    // Glyph pixels: the grey text; box pixels: darker than the background.
    int nRight = -1, nLeft = 10000, nBoxLeft = 10000, nBoxRight = -1;
    for (int y = 20; y < 70; ++y)
        for (int x = 600; x < 1280; ++x)
        {
            const uint32_t c = At(a, x, y);
            if (TestSupport::Red(c) > 70)
                nLeft = std::min(nLeft, x), nRight = std::max(nRight, x);
            if (TestSupport::Blue(c) < 0x60)
                nBoxLeft = std::min(nBoxLeft, x), nBoxRight = std::max(nBoxRight, x);
        }
    ASSERT_GT(nRight, 0) << "the notice's text";
    EXPECT_NEAR(nRight, 1180, 12);
    EXPECT_LT(nBoxLeft, nLeft);
    EXPECT_GT(nBoxRight, nRight);
    EXPECT_NEAR(nLeft - nBoxLeft, nBoxRight - nRight, 6) << "the box reaches as far beyond the text on both sides";
    EXPECT_EQ(CountDiffering(a, 0, 0, 599, 719, kBackground), 0);
}

// Every notice a player can get, over a dark and over a light scene: its text
// has a contrast of at least 4.5:1 with its box (a few dozen glyph pixels at
// least, so a notice with an empty text fails too).
TEST_F(HudFramesTest, EveryNoticeIsLegibleOnItsBox)
{
    struct SNotice
    {
        const char* m_pszName;
        std::function<void(ErrorViewer::CWarningManager&)> m_Show;
        int m_nTop, m_nBottom; // rows where it draws
    };
    using ErrorViewer::CWarningManager;
    const SNotice aNotices[] = {
        {"saving", [](CWarningManager& w) { w.ShowAndRequestClose(ErrorViewer::e_Warning_SaveInProgress); }, 0, 200},
        {"loading", [](CWarningManager& w) { w.ShowAndRequestClose(ErrorViewer::e_Warning_LoadInProgress); }, 0, 200},
        {"network error", [](CWarningManager& w) { w.ShowCustomAscii("An error occurred. 0x00060005"); }, 0, 200},
        {"room gone", [](CWarningManager& w) { w.ShowCustomTextId(138715); }, 0, 200},
        {"not connected", [](CWarningManager& w) { w.ShowCustomTextId(138719); }, 0, 200},
        {"transfer", [](CWarningManager& w) { w.ShowCustomAscii("Receiving the saves  42%"); }, 0, 200},
        {"no room", [](CWarningManager& w) { w.ShowCustomAscii("No game to join was found."); }, 0, 200},
        {"voice chat",
         [](CWarningManager& w) {
             const std::basic_string<TextCode> sName = AsciiToGameText("Player 2");
             w.ShowAudioChat(sName.c_str());
         },
         500, 719},
    };
    for (const uint32_t nScene : {kBackground, 0xFFE0E0E0u})
        for (const SNotice& N : aNotices)
        {
            CWarningManager Warnings;
            N.m_Show(Warnings);
            Warnings.UpdateAll(1.0f, 1); // drawn at the start of its fade, then faded in
            Clear(nScene);
            Warnings.UpdateAll(0.01f, 1);
            const std::vector<uint32_t> a =
                ReadBack(std::string("notice_") + (nScene == kBackground ? "dark_" : "light_") + N.m_pszName + ".png");
            // The box: the rectangle of what differs from the scene, filled
            // with its most frequent colour.
            int x0 = m_nWidth, y0 = m_nHeight, x1 = -1, y1 = -1;
            for (int y = N.m_nTop; y <= N.m_nBottom; ++y)
                for (int x = 0; x < m_nWidth; ++x)
                    if (CountDiffering(a, x, y, x, y, nScene, 3) != 0)
                        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            ASSERT_GT(x1, x0) << N.m_pszName << ": nothing drawn";
            const uint32_t nBox = DominantColor(a, x0, y0, x1, y1, nScene);
            EXPECT_GT(CountContrasting(a, x0, y0, x1, y1, nBox, 4.5), 40)
                << N.m_pszName << " over " << std::hex << nScene << ": box " << nBox;
        }
}

// The subtitle file of the sample video "Video/0.mp4": its first cue runs
// from 0.2 to 1.0 s, centred on the wide screen at y 635, full until 0.7 s
// and fading to nothing at 1.0 s.
TEST_F(HudFramesTest, SubtitlesAreCentredAndFadeInTheirLastThreeTenths)
{
    static CDefineTable s_Table;
    ASSERT_TRUE(s_Table.Load("/Layer1/Common.H", ""));
    static CDefineTable* s_pTable = &s_Table;
    SSubtitleServices Services;
    Services.m_pfnFindTextId = [](const char* p_szName) { return s_pTable->FindValue(p_szName); };
    SetSubtitleServices(Services);
    CSubtitlePlayer Player;
    ASSERT_TRUE(Player.Open("/../../Video/0.mp4"));
    ASSERT_TRUE(Player.IsLoaded());
    Player.Start();

    auto Brightest = [&](const std::vector<uint32_t>& a) {
        int n = 0;
        for (int y = 620; y < 700; ++y)
            for (int x = 200; x < 1080; ++x)
                n = std::max(n, TestSupport::Red(At(a, x, y)));
        return n;
    };
    Player.Update(0.5f);
    const std::vector<uint32_t> aFull = ReadBack("subtitle_full.png");
    int nFirst = 10000, nLast = -1, nTop = 10000;
    for (int y = 600; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            if (TestSupport::Red(At(aFull, x, y)) > 80)
                nFirst = std::min(nFirst, x), nLast = std::max(nLast, x), nTop = std::min(nTop, y);
    ASSERT_GT(nLast, nFirst);
    EXPECT_NEAR((nFirst + nLast) / 2.0, 640.0, 8.0) << "centred";
    EXPECT_NEAR(nTop, 640, 12) << "drawn at wide y 635";
    EXPECT_EQ(CountDiffering(aFull, 0, 0, 1279, 560, kBackground), 0);

    Clear(kBackground);
    Player.Update(0.35f); // 0.15 s left: half
    const int nHalf = Brightest(ReadBack("subtitle_half.png"));
    Clear(kBackground);
    Player.Update(0.14f); // 0.01 s left
    const int nGone = Brightest(ReadBack("subtitle_gone.png"));
    const int nFull = Brightest(aFull);
    const int nBack = TestSupport::Red(kBackground);
    EXPECT_NEAR(double(nHalf - nBack) / double(nFull - nBack), 0.5, 0.12);
    EXPECT_LT(nGone - nBack, (nFull - nBack) / 10);
    SetSubtitleServices(SSubtitleServices());
}
