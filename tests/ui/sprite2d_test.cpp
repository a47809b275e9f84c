// The 2D sprite layer through a quad recorder: the region table against the
// built bank, sprite placement on both screens, alignment modes, transparency
// types, a missing texture, the HUD's drawing state and the small helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>

#include "render/raster/texture2d.h"
#include "render/text/game_text.h"
#include "support/render_resources_fixture.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "script/platform_variant.h"
#include "ui/ui_recorder.h"

namespace
{

using UiTest::RecorderTest;
using Sprite2DTest = RecorderTest;

TEST_F(Sprite2DTest, RegionTableGivenRowsAndEveryTextureInTheBuiltBank)
{
    const SSpriteRegion& R0 = g_SpriteRegions[0];
    EXPECT_EQ(R0.m_nTexture, 0x10000u);
    EXPECT_FLOAT_EQ(R0.m_fULeft, 0.03125f);
    EXPECT_FLOAT_EQ(R0.m_fVTop, 0.03125f);
    EXPECT_FLOAT_EQ(R0.m_fURight, 0.09375f);
    EXPECT_FLOAT_EQ(R0.m_fVBottom, 0.09375f);
    // One white texel: 4/3 wide units, one unit high.
    EXPECT_FLOAT_EQ(GetSpriteRegionWidth(0), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(GetSpriteRegionHeight(0), 1.0f);
    const struct
    {
        int32_t m_nRegion;
        uint32_t m_nTexture;
    } aFixed[] = {{304, 0x10125}, {306, 0x10127}, {315, 0x10130}, {316, 0x10131}, {476, 0x10317},
                  {477, 0x10318}, {479, 0x1026F}, {480, 0x10270}, {481, 0x10271}, {482, 0x10272}};
    for (const auto& F : aFixed)
        EXPECT_EQ(g_SpriteRegions[F.m_nRegion].m_nTexture, F.m_nTexture) << F.m_nRegion;
    // Whole textures carry half-texel insets (the prompt glyphs are 64 wide).
    EXPECT_FLOAT_EQ(g_SpriteRegions[304].m_fULeft, 0.0078125f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[304].m_fURight, 0.9921875f);
    EXPECT_EQ(g_SpriteRegions[200].m_nTexture, PlaceholderTexture(200));
    for (int32_t r = 0; r < kSpriteRegionCount; ++r)
    {
        const STexture2D* pTexture = static_cast<const STexture2D*>(GetBankResource(g_SpriteRegions[r].m_nTexture));
        ASSERT_NE(pTexture, nullptr) << "region " << r;
        // Whole-picture rows are the placeholder's size less one texel.
        if (g_SpriteRegions[r].m_nTexture == PlaceholderTexture(r))
        {
            EXPECT_NEAR(GetSpriteRegionHeight(r), float(pTexture->m_nHeight) - 1.0f, 1e-3f) << r;
        }
    }
}

// Every glyph picture of the platform table (rows 18..29) is shown by its own
// prompt glyph region, a whole 64 x 64 picture of the built bank; the rows
// that hold texts or other pictures have no glyph region.
TEST_F(Sprite2DTest, PromptGlyphRegionsOfThePlatformTable)
{
    std::vector<int32_t> aSeen;
    for (int nRow = 18; nRow <= 29; ++nRow)
    {
        const uint32_t nTexture = uint32_t(GetPlatformTextId(nRow));
        const int32_t r = PromptGlyphRegion(nTexture);
        ASSERT_GE(r, 304) << "row " << nRow;
        ASSERT_LE(r, 316) << "row " << nRow;
        EXPECT_EQ(std::count(aSeen.begin(), aSeen.end(), r), 0) << "row " << nRow;
        aSeen.push_back(r);
        EXPECT_EQ(g_SpriteRegions[r].m_nTexture, nTexture) << "row " << nRow;
        const STexture2D* pTexture = static_cast<const STexture2D*>(GetBankResource(nTexture));
        ASSERT_NE(pTexture, nullptr) << "row " << nRow;
        EXPECT_EQ(pTexture->m_nWidth, 64) << "row " << nRow;
        EXPECT_NEAR(GetSpriteRegionHeight(r), 63.0f, 1e-3f) << "row " << nRow;
    }
    EXPECT_EQ(PromptGlyphRegion(uint32_t(GetPlatformTextId(20))), 316);  // the in-game tabs' legend
    for (const uint32_t nOther : {uint32_t(GetPlatformTextId(30)), uint32_t(GetPlatformTextId(34)), 0x10124u, 0x10132u})
        EXPECT_EQ(PromptGlyphRegion(nOther), -1) << std::hex << nOther;
}

TEST_F(Sprite2DTest, RunTimeRowsOfTheIconAndStripSheets)
{
    const SSpriteRegion& First = g_SpriteRegions[139];
    EXPECT_FLOAT_EQ(First.m_fULeft, 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(First.m_fURight, 1.0f / 512.0f + 63.0f / 256.0f);
    EXPECT_FLOAT_EQ(First.m_fVTop, 1.0f - 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(First.m_fVBottom, 1.0f - 1.0f / 512.0f - 63.0f / 256.0f);
    const SSpriteRegion& Last = g_SpriteRegions[154];  // cell 15: column 3, row 3 from the bottom
    EXPECT_FLOAT_EQ(Last.m_fULeft, 0.75f + 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(Last.m_fVTop, 1.0f - (0.75f + 1.0f / 512.0f));
    // The strips: the first half left to right, the second right to left.
    EXPECT_FLOAT_EQ(g_SpriteRegions[35].m_fULeft, 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[36].m_fULeft, 128.5f / 1024.0f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[43].m_fULeft, (1024.0f - 0.5f - 128.0f) / 1024.0f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[50].m_fULeft, (1024.0f - (7.0f * 128.0f + 0.5f) - 128.0f) / 1024.0f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[35].m_fVBottom, 0.12451172f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[106].m_fVTop, 0.25f);
    EXPECT_FLOAT_EQ(g_SpriteRegions[121].m_fVBottom, 0.37402344f);
    // A rewrite of the cells and a reset give the table back.
    g_SpriteRegions[140].m_fULeft = 9.0f;
    ResetHudIconCells();
    EXPECT_FLOAT_EQ(g_SpriteRegions[140].m_fULeft, 0.25f + 1.0f / 512.0f);
    // SetWholeTexture with a v scale shows the top part only.
    SSpriteRegion Gauge{};
    ASSERT_TRUE(Gauge.SetWholeTexture(0x10317, 0.5f));
    EXPECT_FLOAT_EQ(Gauge.m_fULeft, 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(Gauge.m_fVBottom, 31.5f / 32.0f * 0.5f);
}

TEST_F(Sprite2DTest, SpritesOnBothScreensInMenuUnits)
{
    SetScreen(1280.0f, 720.0f, 2, 1);
    // Region 0 at scale (1280, 720) from (0, 0) covers the whole back buffer.
    ASSERT_EQ(DrawSprite(0.0f, 0.0f, 0, 1280.0f, 720.0f, 0xFF112233u, true, 1, false, 8, false), nullptr);
    ASSERT_EQ(m_aQuads.size(), 1u);
    float b[4];
    Bounds(m_aQuads[0], b);
    EXPECT_FLOAT_EQ(b[0], 0.0f);
    EXPECT_FLOAT_EQ(b[1], 0.0f);
    EXPECT_GE(b[2], 1.0f);
    EXPECT_GE(b[3], 1.0f);
    EXPECT_EQ(m_aQuads[0].m_aVertices[2].m_nColor, 0xFF112233u);
    EXPECT_EQ(m_aQuads[0].m_nTexture, 0x10000u);
    // The same size in menu units: x = 480 is the middle of the menu screen,
    // x = 640 the middle of the wide screen, and both are 96 units wide.
    m_aQuads.clear();
    DrawSpriteCentred(480.0f, 360.0f, 0, 96.0f, 72.0f, 0xFFFFFFFFu, true, 1, 8, false);
    DrawSpriteCentredWide(640.0f, 360.0f, 0, 96.0f, 72.0f, 0xFFFFFFFFu, true, 1, 8, false);
    ASSERT_EQ(m_aQuads.size(), 2u);
    float m[4], w[4];
    Bounds(m_aQuads[0], m);
    Bounds(m_aQuads[1], w);
    EXPECT_NEAR((m[0] + m[2]) / 2.0f, 0.5f, 1e-5f);
    EXPECT_NEAR((w[0] + w[2]) / 2.0f, 0.5f, 1e-5f);
    EXPECT_NEAR(m[2] - m[0], 96.0f / 960.0f, 1e-5f);
    EXPECT_NEAR(w[2] - w[0], 96.0f / 960.0f, 1e-5f);
    EXPECT_NEAR(m[3] - m[1], 0.1f, 1e-5f);
    // Texture coordinates follow the corners: top-left, top-right, bottom-right, bottom-left.
    EXPECT_FLOAT_EQ(m_aQuads[0].m_aVertices[1].m_fU, 0.09375f);
    EXPECT_FLOAT_EQ(m_aQuads[0].m_aVertices[3].m_fV, 0.09375f);
    // The centre-x flag names the middle of the top edge.
    m_aQuads.clear();
    DrawSprite(480.0f, 100.0f, 0, 96.0f, 10.0f, 0xFFFFFFFFu, true, 1, true, 8, false);
    ASSERT_EQ(m_aQuads.size(), 1u);
    Bounds(m_aQuads[0], m);
    EXPECT_NEAR(m[0], 432.0f / 960.0f, 1e-5f);
    EXPECT_NEAR(m[2], 528.0f / 960.0f, 1e-5f);
    EXPECT_NEAR(m[1], 100.0f / 720.0f, 1e-5f);
}

TEST_F(Sprite2DTest, RotatedSpritesKeepMenuUnits)
{
    DrawSpriteRotatedWide(640.0f, 360.0f, 0, 96.0f, 72.0f, 0xFFFFFFFFu, 0.0f, true, 1, 8);
    DrawSpriteRotatedWide(640.0f, 360.0f, 0, 96.0f, 72.0f, 0xFFFFFFFFu, float(std::numbers::pi / 2.0), true, 1, 8);
    // The menu variant takes x on the menu screen.
    DrawSpriteRotated(480.0f, 360.0f, 0, 96.0f, 72.0f, 0xFFFFFFFFu, 0.0f, true, 1, 8);
    ASSERT_EQ(m_aQuads.size(), 3u);
    float a[4], t[4], c[4];
    Bounds(m_aQuads[0], a);
    Bounds(m_aQuads[1], t);
    Bounds(m_aQuads[2], c);
    EXPECT_NEAR(a[2] - a[0], 96.0f / 960.0f, 1e-5f);
    EXPECT_NEAR(a[3] - a[1], 72.0f / 720.0f, 1e-5f);
    // A quarter turn swaps the extents, still in menu units.
    EXPECT_NEAR(t[2] - t[0], 72.0f / 960.0f, 1e-5f);
    EXPECT_NEAR(t[3] - t[1], 96.0f / 720.0f, 1e-5f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(c[i], a[i], 1e-5f);
    // Positive angles turn counter-clockwise: the top-left corner goes down-left.
    EXPECT_LT(m_aQuads[1].m_aVertices[0].m_fX, 0.5f);
    EXPECT_GT(m_aQuads[1].m_aVertices[0].m_fY, 0.5f);
}

TEST_F(Sprite2DTest, AlignmentModesOnWideAndNarrowBackBuffers)
{
    // A quad over the middle half of the 640 x 480 space.
    const SOverlayVertex aV[4] = {{0.25f, 0.25f, 0, 0, 0, 0xFFFFFFFFu},
                                  {0.75f, 0.25f, 0, 1, 0, 0xFFFFFFFFu},
                                  {0.75f, 0.75f, 0, 1, 1, 0xFFFFFFFFu},
                                  {0.25f, 0.75f, 0, 0, 1, 0xFFFFFFFFu}};
    struct SCase
    {
        float m_fWidth;
        int32_t m_nAspectClass;
        int32_t m_nMode;
        float m_fLeft, m_fRight;  // pixels
    };
    const SCase aCases[] = {
        {1280, 2, 1, 320, 960}, {1280, 2, 2, 400, 880}, {1280, 2, 3, 400, 880}, {1280, 2, 4, 240, 720},
        {1280, 2, 5, 560, 1040}, {1280, 2, 0, 400, 880},  // mode 0 is the default, 2 here
        {960, 0, 1, 240, 720},  {960, 0, 2, 240, 720},  {960, 0, 3, 240, 720},  {960, 0, 4, 240, 720},
        {960, 0, 5, 240, 720}};
    for (const SCase& C : aCases)
    {
        SetScreen(C.m_fWidth, 720.0f, C.m_nAspectClass, 2);
        m_aQuads.clear();
        AddOverlayQuad(aV, 0x10000, true, 8, C.m_nMode, false);
        ASSERT_EQ(m_aQuads.size(), 1u);
        float b[4];
        Bounds(m_aQuads[0], b);
        EXPECT_NEAR(b[0] * C.m_fWidth, C.m_fLeft, 1e-2f) << C.m_fWidth << " mode " << C.m_nMode;
        EXPECT_NEAR(b[2] * C.m_fWidth, C.m_fRight, 1e-2f) << C.m_fWidth << " mode " << C.m_nMode;
        EXPECT_NEAR(b[1] * 720.0f, 180.0f, 1e-2f);
        EXPECT_NEAR(b[3] * 720.0f, 540.0f, 1e-2f);
        // Corners keep their texture coordinates.
        EXPECT_FLOAT_EQ(m_aQuads[0].m_aVertices[2].m_fU, 1.0f);
    }
}

TEST_F(Sprite2DTest, TransparencyTypesViewsAndLists)
{
    struct SCase
    {
        int32_t m_nList;
        bool m_bBlend, m_bOpaque;
        int32_t m_nType;
    };
    const SCase aCases[] = {{25, false, false, 5}, {25, true, false, 6}, {25, true, true, 0},
                            {26, false, false, 3}, {26, true, false, 4}, {26, false, true, 0},
                            {8, false, false, 2},  {9, true, false, 1},  {10, true, true, 0}};
    for (const SCase& C : aCases)
    {
        EXPECT_EQ(GetTransparencyType(C.m_nList, C.m_bBlend, C.m_bOpaque), C.m_nType);
        m_aQuads.clear();
        DrawSprite(10.0f, 10.0f, 0, 5.0f, 5.0f, 0xFFFFFFFFu, C.m_bBlend, 1, false, C.m_nList, C.m_bOpaque);
        ASSERT_EQ(m_aQuads.size(), 1u);
        EXPECT_EQ(m_aQuads[0].m_nTransparency, C.m_nType);
        EXPECT_EQ(m_aQuads[0].m_nListIndex, uint32_t(C.m_nList));
    }
    // Sprites take the HUD's current view.
    Set2DView(1);
    m_aQuads.clear();
    DrawSprite(10.0f, 10.0f, 0, 5.0f, 5.0f, 0xFFFFFFFFu, true, 1, false, 8, false);
    ASSERT_EQ(m_aQuads.size(), 1u);
    EXPECT_EQ(m_aQuads[0].m_nViewMask, 2u);
    Reset2DView();
    EXPECT_EQ(Get2DView(), 0);
    // The text layer: a negative value restores list 8.
    Set2DTextLayer(9);
    EXPECT_EQ(Get2DTextLayer(), 9);
    Set2DTextLayer(-1);
    EXPECT_EQ(Get2DTextLayer(), 8);
}

TEST_F(Sprite2DTest, ARegionWithoutItsTextureQueuesNothing)
{
    SSpriteRegion Missing{0x10FFF, 0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(DrawSprite(10.0f, 10.0f, &Missing, 1.0f, 1.0f, 0xFFFFFFFFu, true, 1, false, 8, false), nullptr);
    EXPECT_EQ(DrawSpriteCentredWide(10.0f, 10.0f, &Missing, 1.0f, 1.0f, 0xFFFFFFFFu, true, 1, 8, false), nullptr);
    EXPECT_EQ(DrawSpriteRotated(10.0f, 10.0f, &Missing, 1.0f, 1.0f, 0xFFFFFFFFu, 0.3f, true, 1, 8), nullptr);
    // Out of the table, too.
    DrawSprite(10.0f, 10.0f, kSpriteRegionCount, 1.0f, 1.0f, 0xFFFFFFFFu, true, 1, false, 8, false);
    DrawSprite(10.0f, 10.0f, -1, 1.0f, 1.0f, 0xFFFFFFFFu, true, 1, false, 8, false);
    EXPECT_TRUE(m_aQuads.empty());
    EXPECT_EQ(GetSpriteRegionWidth(&Missing), 0.0f);
}

TEST_F(Sprite2DTest, ChargeBarFrameAndFill)
{
    DrawItemChargeBar(100.0f, 50.0f, 0.0f, 1.0f, 1.0f, 1, 9, true);
    ASSERT_EQ(m_aQuads.size(), 1u);
    EXPECT_EQ(m_aQuads[0].m_nTexture, 0x10318u);  // empty frame
    EXPECT_EQ(m_aQuads[0].m_aVertices[0].m_nColor, 0xFF808080u);
    m_aQuads.clear();
    DrawItemChargeBar(100.0f, 50.0f, 0.5f, 2.0f, 0.5f, 1, 9, true);
    ASSERT_EQ(m_aQuads.size(), 2u);
    EXPECT_EQ(m_aQuads[0].m_nTexture, 0x10317u);
    EXPECT_EQ(m_aQuads[1].m_aVertices[0].m_nColor, 0x80006480u);
    float b[4];
    Bounds(m_aQuads[1], b);
    EXPECT_NEAR(b[0] * 960.0f, 118.0f, 1e-3f);
    EXPECT_NEAR(b[1] * 720.0f, 97.0f, 1e-3f);
    // Length factor 0.5 x 2 x 55 / (4/3) on one texel = 41.25 units; 30 high.
    EXPECT_NEAR((b[2] - b[0]) * 960.0f, 41.25f, 1e-3f);
    EXPECT_NEAR((b[3] - b[1]) * 720.0f, 30.0f, 1e-3f);
}

TEST_F(Sprite2DTest, HelpersGlyphsAndTextSpaces)
{
    EXPECT_EQ(GetValidateGlyph(), 304);
    EXPECT_EQ(GetBackGlyph(), 306);
    EXPECT_EQ(GetAction14Glyph(), 315);
    EXPECT_EQ(GetAction38Glyph(), 316);
    EXPECT_FLOAT_EQ(GetGlyphScale(), 0.3f);
    // Anchored to the middle of the wide screen.
    SetScreen(1280.0f, 720.0f, 2, 2);
    EXPECT_FLOAT_EQ(AdjustWideX(640.0f), 640.0f);
    EXPECT_NEAR(AdjustWideX(0.0f), -640.0f * (1280.0f / 720.0f) / 1.3333334f + 640.0f, 1e-3f);
    SetScreen(960.0f, 720.0f, 0, 1);
    EXPECT_NEAR(AdjustWideX(100.0f), 100.0f, 1e-3f);
    // Text spaces give the glyph width scale and return the previous space.
    const int32_t nBefore = SetTextCoordinateSpace(0);
    EXPECT_FLOAT_EQ(GetFontWidthScale(), 1.3333334f);
    EXPECT_EQ(SetTextCoordinateSpace(1), 0);
    EXPECT_FLOAT_EQ(GetFontWidthScale(), 1.0f);
    // Glyph quads already in back-buffer pixels go to the text layer.
    STextQuad Glyph{};
    const float afX[4] = {96, 192, 96, 192}, afY[4] = {72, 72, 144, 144};
    for (int k = 0; k < 4; ++k)
        Glyph.m_afX[k] = afX[k], Glyph.m_afY[k] = afY[k];
    Glyph.m_nColor = 0xFF00FF00u;
    Set2DTextLayer(9);
    SubmitHudTextQuad(Glyph, nullptr);
    ASSERT_EQ(m_aQuads.size(), 1u);
    EXPECT_EQ(m_aQuads[0].m_nListIndex, 9u);
    EXPECT_EQ(m_aQuads[0].m_nTechnique, e_2DTechnique_FontAlpha);
    EXPECT_NEAR(m_aQuads[0].m_aVertices[2].m_fX, 0.2f, 1e-5f);  // bottom-right
    EXPECT_NEAR(m_aQuads[0].m_aVertices[2].m_fY, 0.2f, 1e-5f);
    // An unknown space queues nothing.
    SetTextCoordinateSpace(7);
    SubmitHudTextQuad(Glyph, nullptr);
    EXPECT_EQ(m_aQuads.size(), 1u);
    SetTextCoordinateSpace(nBefore);
    SetHudTextQuadSink(nullptr, nullptr);
    // Without the character map the converted text is empty, never unterminated.
    uint16_t aText[4] = {9, 9, 9, 9};
    ConvertCodePageToText(aText, "abcdef", 4);
    EXPECT_TRUE(aText[0] == 0 || aText[3] == 0);
}

int32_t MenuFrame() { return 0; }
int32_t GameplayFrame() { return 1; }
int32_t s_nTopMenu = 25;
int32_t TopMenu() { return s_nTopMenu; }

TEST_F(Sprite2DTest, FourCounterPanelCellsAndTheirScreen)
{
    // The menu screen only in the menu frame, and not under the character
    // sheet's tabs, the quest screens or the lag screen.
    EXPECT_TRUE(IsFourCounterPanelOnMenuScreen(0, 25));
    EXPECT_TRUE(IsFourCounterPanelOnMenuScreen(0, -1));
    EXPECT_FALSE(IsFourCounterPanelOnMenuScreen(1, 25));
    for (int32_t nTop : {2, 3, 4, 5, 7, 8, 9, 10, 31, 32, 33, 34, 35, 47})
        EXPECT_FALSE(IsFourCounterPanelOnMenuScreen(0, nTop)) << nTop;
    const int32_t anValues[4] = {1, 22, 333, 4444};
    const float c = GetSpriteRegionWidth(492) * 2.0f / 3.0f;
    for (bool bMenu : {true, false})
    {
        s_nTopMenu = 25;
        Set2DFrameQueries(bMenu ? MenuFrame : GameplayFrame, TopMenu);
        m_aQuads.clear();
        DrawFourCounterPanel(480.0f, 300.0f, anValues, 1.0f, 8);
        ASSERT_EQ(m_aQuads.size(), 4u);
        for (int i = 0; i < 4; ++i)
        {
            float b[4];
            Bounds(m_aQuads[size_t(i)], b);
            const float x = 480.0f - (4.0f * c + 15.0f) / 2.0f + c / 2.0f + float(i) * (c + 5.0f) + 0.25f;
            EXPECT_NEAR((b[0] + b[2]) / 2.0f, x / (bMenu ? 960.0f : 1280.0f), 1e-5f) << i;
            EXPECT_NEAR((b[1] + b[3]) / 2.0f, 300.0f / 720.0f, 1e-5f) << i;
            EXPECT_EQ(m_aQuads[size_t(i)].m_aVertices[0].m_nColor, 0xFF808080u);
        }
    }
    Set2DFrameQueries(nullptr, nullptr);
}

// The default sink: one geometry item of the indexed group per quad, with
// the quad kept in the frame pool.
TEST(Sprite2DDrawListTest, QuadsBecomeIndexedDrawItems)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    SOverlayVertex aV[4] = {{0, 0, 0, 0, 0, 0xFFFFFFFFu},
                            {1, 0, 0, 1, 0, 0xFFFFFFFFu},
                            {1, 1, 0, 1, 1, 0xFFFFFFFFu},
                            {0, 1, 0, 0, 1, 0xFFFFFFFFu}};
    Set2DView(2);
    SarvelEngine::SDrawItem* pItem = AddOverlayQuad(aV, 0xFFFFFFFFu, true, 10, 1, false);
    Reset2DView();
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(pItem->m_nLayer, SarvelEngine::e_DrawLayer_Indexed);
    EXPECT_EQ(pItem->m_nListIndex, 10u);
    EXPECT_EQ(pItem->m_nViewMask, 4u);
    ASSERT_NE(pItem->GetPacket(), nullptr);
    const SOverlayQuad* pQuad = static_cast<const SOverlayQuad*>(pItem->GetPacket()->m_pUserData);
    ASSERT_NE(pQuad, nullptr);
    EXPECT_EQ(pQuad->m_nTransparency, 1);
    EXPECT_FLOAT_EQ(pQuad->m_aVertices[2].m_fX, 1.0f);
}

}  // namespace
