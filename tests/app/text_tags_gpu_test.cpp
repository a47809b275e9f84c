// The game's inline text tags on Mesa's software renderer: the global bank
// loaded as the game starts puts the table in place, and a menu text with a
// tag shows the tag's picture in the line (the start screen's prompt with
// the pad's A button) instead of the tag's letters.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/game_menus.h"
#include "app/game_settings.h"
#include "app/main_game.h"
#include "app/text_tags.h"
#include "render/raster/texture2d.h"
#include "script/platform_variant.h"
#include "support/gl_2d_frame.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"

namespace
{
constexpr uint32_t kBackground = 0xFF220C06u;
constexpr uint32_t kPromptText = 0x21DE3;  // "Press any key or " <A>
constexpr uint32_t kPromptFont = 0x30001;

struct SCapture
{
    std::vector<STextQuad> m_aQuads;
};

SarvelEngine::SDrawItem* Discard(const SOverlayQuad&, void*)
{
    return nullptr;
}

// Pixels of the button's green face in a rectangle: green over red and blue
// by the margin (less where the screen is dimmed).
int CountButtonGreen(const std::vector<uint32_t>& p_a, int p_nWidth, int x0, int y0, int x1, int y1,
                     int p_nMargin = 40)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const uint32_t c = p_a[size_t(y) * size_t(p_nWidth) + size_t(x)];
            if (TestSupport::Green(c) > TestSupport::Red(c) + p_nMargin &&
                TestSupport::Green(c) > TestSupport::Blue(c) + p_nMargin)
                ++n;
        }
    return n;
}

void CaptureAndDraw(const STextQuad& p_Quad, void* p_pUser)
{
    static_cast<SCapture*>(p_pUser)->m_aQuads.push_back(p_Quad);
    DrawTextQuadNow(p_Quad, nullptr);
}

class TextTagsTest : public TestSupport::Gl2DFrameTest
{
protected:
    void TearDown() override
    {
        ReleaseGameTextTags();
        SetTextTagCode(0);
        TestSupport::Gl2DFrameTest::TearDown();
    }
};

// The start-up's global bank load installs the tags: the start prompt draws
// its glyphs and then the A button's picture (platform row 18) right after
// them, at about the glyphs' height, tinted to its own colours.
TEST_F(TextTagsTest, StartUpDrawsATaggedMenuTextWithTheButtonPicture)
{
    Open(1280, 720, 2, kBackground);
    // The bank again, as the game loads it at start-up.
    FreeResourceBank(0, 0xFFFFFFFFu);
    MainGame* pGame = new MainGame();
    pGame->InitResourcesAndLanguage();
    CZunFont* pFont = static_cast<CZunFont*>(GetResource(kPromptFont));
    const auto* pText = static_cast<const TextCode*>(GetResource(kPromptText));
    ASSERT_NE(pFont, nullptr);
    ASSERT_NE(pText, nullptr);
    const auto* pButton = static_cast<const STexture2D*>(GetResource(uint32_t(GetPlatformTextId(18))));
    ASSERT_NE(pButton, nullptr);

    SCapture Capture;
    SetDirectTextQuadSink(CaptureAndDraw, &Capture);
    pFont->SetHeight(50.0f);
    pFont->SetColor(0xFF7F7F7Fu);
    float x = 160.0f, y = 300.0f;
    pFont->DrawTextBatched(&x, &y, pText, 0.0f, 0, false, 2);
    const std::vector<uint32_t> a = ReadBack("text_tag_prompt.png");
    SetDirectTextQuadSink(nullptr, nullptr);

    // The last quad is the picture; none of the others uses it.
    ASSERT_GE(Capture.m_aQuads.size(), 2u);
    const STextQuad& Picture = Capture.m_aQuads.back();
    EXPECT_EQ(Picture.m_pTexture, pButton);
    for (size_t i = 0; i + 1 < Capture.m_aQuads.size(); ++i)
        EXPECT_NE(Capture.m_aQuads[i].m_pTexture, pButton) << i;
    // After the glyphs, about as tall as a line of them.
    float fGlyphsRight = 0.0f, fGlyphHeight = 0.0f;
    for (size_t i = 0; i + 1 < Capture.m_aQuads.size(); ++i)
    {
        fGlyphsRight = std::max(fGlyphsRight, Capture.m_aQuads[i].m_afX[1]);
        fGlyphHeight = std::max(fGlyphHeight, Capture.m_aQuads[i].m_afY[2] - Capture.m_aQuads[i].m_afY[0]);
    }
    const float fPictureHeight = Picture.m_afY[2] - Picture.m_afY[0];
    EXPECT_GE(Picture.m_afX[0], fGlyphsRight - 0.02f);
    EXPECT_GT(fPictureHeight, 0.6f * fGlyphHeight);
    EXPECT_LT(fPictureHeight, 2.5f * fGlyphHeight);
    EXPECT_GT(Picture.m_afX[1] - Picture.m_afX[0], 0.0f);
    EXPECT_EQ(Picture.m_nColor & 0xFFFFFFu, 0x808080u);
    EXPECT_FLOAT_EQ(Picture.m_fColorScale, 2.0f);

    // On screen: the button's green face inside the picture's box.
    ASSERT_FALSE(a.empty());
    auto ToPixelsX = [&](float f) { return int(f * float(m_nWidth)); };
    auto ToPixelsY = [&](float f) { return int(f * float(m_nHeight)); };
    const bool bFractions = Picture.m_afX[1] <= 1.5f;
    const int x0 = bFractions ? ToPixelsX(Picture.m_afX[0]) : int(Picture.m_afX[0]);
    const int x1 = bFractions ? ToPixelsX(Picture.m_afX[1]) : int(Picture.m_afX[1]);
    const int y0 = bFractions ? ToPixelsY(Picture.m_afY[0]) : int(Picture.m_afY[0]);
    const int y1 = bFractions ? ToPixelsY(Picture.m_afY[2]) : int(Picture.m_afY[2]);
    const int nGreen = CountButtonGreen(a, m_nWidth, std::max(x0, 0), std::max(y0, 0), std::min(x1, m_nWidth),
                                        std::min(y1, m_nHeight));
    EXPECT_GT(nGreen, (x1 - x0) * (y1 - y0) / 4) << x0 << "," << y0 << " - " << x1 << "," << y1;

    pGame->ReleaseResources();
    EXPECT_EQ(GetGameTextTags(), nullptr);
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
}

// The start screen as the game shows it at launch, through its menus and
// the menu services: its prompt line ends with the A button's picture.
TEST_F(TextTagsTest, TheStartScreensPromptShowsTheButtonPicture)
{
    Open(1280, 720, 2, kBackground);
    FreeResourceBank(0, 0xFFFFFFFFu);
    MainGame* pGame = new MainGame();
    pGame->InitResourcesAndLanguage();
    CreateGameMenus(*pGame);
    CMenuListGame* pMenus = GetGameMenus();
    ASSERT_NE(pMenus, nullptr);
    MenuTest::CFakeInput Input;
    pMenus->GetInputStatus()->SetSource(&Input);
    ASSERT_EQ(pMenus->GetTopMenu(), CMenuListGame::k_nTitleMenu);
    // The start screen reads the devices' pressures the whole run shares: a
    // few frames with nothing held settle what earlier screens left, then it
    // opens afresh.
    SetOverlayQuadSink(Discard, nullptr);
    for (int i = 0; i < 5; ++i)
        RunGameMenus(1.0f / 60.0f);
    pMenus->CloseAllMenus();
    pMenus->OpenMenu(CMenuListGame::k_nTitleMenu, true, false);
    // Faded in; the prompt blinks over 2 s (its clock is shared by the run),
    // so a frame every quarter second until one shows it bright. The prompt's
    // line: menu screen 481 wide around, 528 down, on the centred 960 x 720
    // area, under the screen's dimming.
    int nBest = 0;
    for (int nTry = 0; nTry < 9 && nBest <= 400; ++nTry)
    {
        SetOverlayQuadSink(Discard, nullptr);
        for (int i = 0; i < (nTry == 0 ? 59 : 14); ++i)
            RunGameMenus(1.0f / 60.0f);
        // Each drawn frame starts from the device's default states.
        SarvelEngine::ResetRenderState();
        Clear(kBackground);
        SetOverlayQuadSink(DrawNow, nullptr);
        RunGameMenus(1.0f / 60.0f);
        const std::vector<uint32_t> a = ReadBack("start_screen_prompt.png");
        ASSERT_FALSE(a.empty());
        nBest = std::max(nBest, CountButtonGreen(a, m_nWidth, 300, 500, 1000, 640, 15));
    }
    pMenus->GetInputStatus()->SetSource(nullptr);
    DestroyGameMenus();
    EXPECT_GT(nBest, 400);
    pGame->ReleaseResources();
    delete pGame->m_pSettings;
    delete pGame;
    g_pMainGame = nullptr;
    g_pGameSettings = nullptr;
}

// Every entry of the table has its name from the bank and its picture (or,
// for the key tags, its keyboard row); no name hides a later one by being
// its start, and the table ends at its 40th entry.
TEST_F(TextTagsTest, EveryEntryHasItsNameAndItsPictureOrKeyRow)
{
    Open(64, 64, 2, kBackground);
    EXPECT_EQ(InitGameTextTags(), kGameTextTagCount - 1);
    const STextTag* pTable = GetGameTextTags();
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable[kGameTextTagCount - 1].m_nType, 6);
    for (int32_t e = 0; e + 1 < kGameTextTagCount; ++e)
    {
        const STextTag& T = pTable[e];
        ASSERT_NE(T.m_pName, nullptr) << e;
        ASSERT_NE(T.m_pName[0], 0) << e;
        const bool bKey = e >= 21 && e <= 37;
        EXPECT_EQ(T.m_nType, bKey ? 5 : 1) << e;
        if (bKey)
        {
            const auto k = int32_t(reinterpret_cast<intptr_t>(T.m_pCallbackData));
            EXPECT_EQ(k, e == 37 ? 13 : e - 21 + (e >= 34 ? 1 : 0)) << e;
            EXPECT_NE(T.m_pfnCallback, nullptr) << e;
            continue;
        }
        const auto* pTexture = static_cast<const STexture2D*>(GetResource(T.m_nTextureId));
        ASSERT_NE(pTexture, nullptr) << e << " texture " << std::hex << T.m_nTextureId;
        for (float f : T.m_afUV)
        {
            EXPECT_GT(f, 0.0f) << e;
            EXPECT_LT(f, 1.0f) << e;
        }
        EXPECT_NE(T.m_afScale[0], 0.0f) << e;
        EXPECT_EQ(T.m_nTint, 0xFF808080u) << e;
    }
    // The pad's buttons follow the platform rows.
    EXPECT_EQ(pTable[0].m_nTextureId, uint32_t(GetPlatformTextId(18)));
    EXPECT_EQ(pTable[14].m_nTextureId, uint32_t(GetPlatformTextId(29)));
    for (int32_t i = 0; i + 1 < kGameTextTagCount; ++i)
        for (int32_t j = 0; j + 1 < kGameTextTagCount; ++j)
        {
            if (i == j)
                continue;
            const TextCode* a = pTable[i].m_pName;
            const TextCode* b = pTable[j].m_pName;
            int n = 0;
            while (a[n] != 0 && a[n] == b[n])
                ++n;
            EXPECT_NE(a[n], 0) << "entry " << i << "'s name starts entry " << j << "'s";
        }
}

} // namespace
