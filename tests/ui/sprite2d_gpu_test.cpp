// Frames of the 2D layer on Mesa's software renderer, saved as PNG and
// checked region by region: one rectangle per alignment mode at 1280 x 720
// and 960 x 720, the fader's cover over list 9, two decoration patterns and
// the drawn pictures of the menus' decorations and the HUD sheets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/random.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "support/png_image.h"
#include "ui/menu_decorations.h"
#include "ui/screen_fader.h"
#include "ui/sprite2d.h"

namespace
{

constexpr uint32_t kBackground = 0xFF8C7A5Au;  // a paper colour

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

// Quads drawn at once, in call order (what the 2D pass does with the list).
SarvelEngine::SDrawItem* DrawNow(const SOverlayQuad& p_Quad, void*)
{
    DrawOverlayQuadNow(p_Quad);
    return nullptr;
}

class Ui2DFramesTest : public ::testing::Test
{
  protected:
    void Open(int p_nWidth, int p_nHeight, int p_nDefaultMode)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetErrorBoxEnabled(false);
        SetDataRoot(QELBRIN_DATA_DIR);
        m_nWidth = p_nWidth;
        m_nHeight = p_nHeight;
        // The back buffer gets exactly the asked size: the only display mode.
        m_pAdapter = std::make_unique<Gpu::CAdapter>(Gpu::e_Backend_GL);
        m_pAdapter->SetModeList({{uint32_t(p_nWidth), uint32_t(p_nHeight), 60, Gpu::e_Format_X8R8G8B8}});
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetAdapter(m_pAdapter.get());
        ASSERT_EQ(m_pWrapper->Create(nullptr, p_nWidth, p_nHeight, 32, 1, 1, 0, 1), 0);
        m_pWrapper->SetScreenAlignMode(p_nDefaultMode);
        m_pDevice = m_pWrapper->GetDevice();
        InstallResourceReaders(0, false);
        ASSERT_TRUE(LoadResourceFile("/Layer1/Common_PC", ".eng", 0xFFFFFFFFu, -1)) << GetLastResourceMessage();
        ResetSpriteRegions();
        SetOverlayQuadSink(DrawNow, nullptr);
        Reset2DView();
        SarvelEngine::ResetRenderState();
        Gpu::SViewportRect Full;
        Full.m_nWidth = uint32_t(p_nWidth);
        Full.m_nHeight = uint32_t(p_nHeight);
        m_pDevice->SetViewport(Full);
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
        m_pDevice->BeginScene();
    }
    void TearDown() override
    {
        SetOverlayQuadSink(nullptr, nullptr);
        FreeResourceBank(0, 0xFFFFFFFFu);
        ReleaseBuiltinTextures();
        m_pWrapper.reset();
        m_pAdapter.reset();
    }
    std::vector<uint32_t> ReadBack(const std::string& p_sPng)
    {
        m_pDevice->EndScene();
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        EXPECT_EQ(pBack->GetWidth(), uint32_t(m_nWidth));
        EXPECT_EQ(pBack->GetHeight(), uint32_t(m_nHeight));
        pBack->Release();
        EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_sPng, uint32_t(m_nWidth),
                                              uint32_t(m_nHeight), aPixels));
        return aPixels;
    }
    uint32_t At(const std::vector<uint32_t>& p_a, int x, int y) const { return p_a[size_t(y) * size_t(m_nWidth) + size_t(x)]; }
    // Darkest red channel along a short run of a row or a column.
    int DarkestOnRow(const std::vector<uint32_t>& p_a, int x0, int x1, int y) const
    {
        int n = 255;
        for (int x = x0; x <= x1; ++x)
            n = std::min(n, R(At(p_a, x, y)));
        return n;
    }
    int DarkestOnColumn(const std::vector<uint32_t>& p_a, int x, int y0, int y1) const
    {
        int n = 255;
        for (int y = y0; y <= y1; ++y)
            n = std::min(n, R(At(p_a, x, y)));
        return n;
    }

    std::unique_ptr<Gpu::CAdapter> m_pAdapter;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
};

// One region-0 rectangle per mode 1..5, each in its own band of rows: the
// middle half of the menu screen (x 240..720, 480 wide), 100 high.
void DrawModeBands()
{
    static const uint32_t s_anColours[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu};
    for (int m = 1; m <= 5; ++m)
        DrawSprite(240.0f, 40.0f + float(m - 1) * 130.0f, 0, 480.0f, 100.0f, s_anColours[m - 1], true, m, false, 8,
                   false);
}

struct SBand
{
    int m_nLeft, m_nRight;
};

TEST_F(Ui2DFramesTest, OneRectanglePerAlignmentModeAt1280x720)
{
    Open(1280, 720, 2);
    DrawModeBands();
    const std::vector<uint32_t> a = ReadBack("ui_modes_1280x720.png");
    // Stretched; centred 4:3; stretched position with 4:3 size; left 4:3; right 4:3.
    const SBand aBands[5] = {{320, 960}, {400, 880}, {400, 880}, {240, 720}, {560, 1040}};
    for (int m = 1; m <= 5; ++m)
    {
        const int y = 40 + (m - 1) * 130 + 50;
        const SBand& b = aBands[m - 1];
        EXPECT_NE(At(a, b.m_nLeft + 3, y), kBackground) << "mode " << m;
        EXPECT_NE(At(a, b.m_nRight - 3, y), kBackground) << "mode " << m;
        EXPECT_EQ(At(a, b.m_nLeft - 3, y), kBackground) << "mode " << m;
        EXPECT_EQ(At(a, b.m_nRight + 3, y), kBackground) << "mode " << m;
        EXPECT_EQ(At(a, (b.m_nLeft + b.m_nRight) / 2, y - 53), kBackground) << "mode " << m;
        EXPECT_NE(At(a, (b.m_nLeft + b.m_nRight) / 2, y - 47), kBackground) << "mode " << m;
    }
    EXPECT_EQ(At(a, 640, 90), 0xFFFF0000u);
    EXPECT_EQ(At(a, 640, 220), 0xFF00FF00u);
}

TEST_F(Ui2DFramesTest, OneRectanglePerAlignmentModeAt960x720)
{
    Open(960, 720, 2);
    DrawModeBands();
    const std::vector<uint32_t> a = ReadBack("ui_modes_960x720.png");
    // On a 4:3 back buffer every mode is the plain stretch.
    for (int m = 1; m <= 5; ++m)
    {
        const int y = 40 + (m - 1) * 130 + 50;
        EXPECT_NE(At(a, 243, y), kBackground) << "mode " << m;
        EXPECT_NE(At(a, 717, y), kBackground) << "mode " << m;
        EXPECT_EQ(At(a, 237, y), kBackground) << "mode " << m;
        EXPECT_EQ(At(a, 723, y), kBackground) << "mode " << m;
    }
}

TEST_F(Ui2DFramesTest, BlendTypesAndTheTopFill)
{
    Open(1280, 720, 1);
    // Additive (blend flag clear) over alpha blending, and an opaque quad
    // whose alpha is ignored.
    DrawSprite(0.0f, 0.0f, 0, 200.0f, 200.0f, 0xFF400000u, true, 1, false, 8, false);
    DrawSprite(0.0f, 0.0f, 0, 200.0f, 200.0f, 0xFF004000u, false, 1, false, 8, false);
    DrawSprite(300.0f, 0.0f, 0, 200.0f, 200.0f, 0x100000FFu, true, 1, false, 8, true);
    // A half-transparent black fill over everything.
    DrawOverlayFill(0x80000000u, true);
    const std::vector<uint32_t> a = ReadBack("ui_blend_fill.png");
    const uint32_t nAdd = At(a, 100, 100);
    EXPECT_NEAR(R(nAdd), 0x20, 3);
    EXPECT_NEAR(G(nAdd), 0x20, 3);
    const uint32_t nOpaque = At(a, 500, 100);
    EXPECT_NEAR(B(nOpaque), 0x80, 3);
    EXPECT_NEAR(R(nOpaque), 0, 3);
    const uint32_t nPaper = At(a, 1000, 600);
    EXPECT_NEAR(R(nPaper), R(kBackground) / 2, 3);
    EXPECT_NEAR(B(nPaper), B(kBackground) / 2, 3);
}

TEST_F(Ui2DFramesTest, DecorationPattern10OfTheTitleScreen)
{
    Open(1280, 720, 2);
    SeedRandom(3);
    CDecorMenuPattern10 Decor;
    Decor.Restart();
    Decor.UpdateElements(0.0f);
    Decor.DrawLines(1.0f, 8);
    Decor.DrawOverlay(1.0f);
    const std::vector<uint32_t> a = ReadBack("ui_decor_pattern10.png");
    // Layout x maps to pixel x + 1 on a 16:9 back buffer (the 4:3 area starts at 160).
    // The vertical line at layout x 382 from y 0 to 582.
    EXPECT_LT(DarkestOnRow(a, 378, 388, 300), 40);
    EXPECT_EQ(At(a, 370, 300), kBackground);
    EXPECT_EQ(At(a, 396, 300), kBackground);
    EXPECT_EQ(At(a, 383, 610), kBackground);
    // The horizontal line at y 582 from x 0 to 1280 and at 292 from x 896.
    EXPECT_LT(DarkestOnColumn(a, 700, 578, 588), 40);
    EXPECT_LT(DarkestOnColumn(a, 1100, 288, 298), 40);
    EXPECT_EQ(At(a, 700, 292), kBackground);
    // Element 2 (region 356) at (938, 309): its main picture from (939, 294), 63 texels.
    const uint32_t nElement = At(a, 939 + 20, 294 + 40);
    EXPECT_NE(nElement, kBackground);
    EXPECT_LT(R(nElement), 0x70);  // grey 0x6E times the placeholder colour
    // The red stain of the overlay, centred at (1180, 65).
    const uint32_t nStain = At(a, 1181, 65);
    EXPECT_GT(R(nStain), G(nStain) + 20);
}

TEST_F(Ui2DFramesTest, DecorationPattern00WithItsRowsAndBackings)
{
    Open(1280, 720, 2);
    SeedRandom(5);
    CDecorMenuPattern00 Decor;
    Decor.SetRowCount(3);
    Decor.Restart();
    Decor.DrawBackground();
    Decor.UpdateElements(0.0f);
    Decor.DrawButtonBackings(true, true);
    Decor.DrawLines(1.0f, 8);
    Decor.DrawOverlay(1.0f);
    const std::vector<uint32_t> a = ReadBack("ui_decor_pattern00.png");
    // The long horizontal line at y 592 and the three row lines (304, 361, 418) from x 220 to 583.
    EXPECT_LT(DarkestOnColumn(a, 700, 588, 596), 40);
    for (int y : {304, 361, 418})
        EXPECT_LT(DarkestOnColumn(a, 400, y - 4, y + 4), 40) << y;
    EXPECT_EQ(At(a, 650, 418), kBackground);  // the rows end at 583 (+32)
    // The vertical line at x 586 from 136 to 592.
    EXPECT_LT(DarkestOnRow(a, 582, 592, 400), 40);
    // The dark backing 90 x 100 at (984, 592) behind Validate.
    EXPECT_EQ(R(At(a, 1030, 650)), 0x42);
    EXPECT_EQ(G(At(a, 1030, 650)), 0x0D);
    EXPECT_EQ(At(a, 1030, 580), kBackground);
    // Element 6 (region 345) at (-50, 600): main picture from (41, 605).
    EXPECT_NE(At(a, 41 + 30, 605 + 30), kBackground);
}

// The numbered squares the content build used to pack are opaque to their
// edge: a drawn piece shows the background through its outline, and its
// middle is covered. One square of pixels per region, the picture's size.
TEST_F(Ui2DFramesTest, MenuDecorationsAndHudSheetsAreDrawnPiecesNotNumberedSquares)
{
    Open(960, 720, 2);
    const struct
    {
        int32_t m_nRegion;
        int m_nSide;  // texels of the picture
        const char* m_pszWhat;
    } aRegions[] = {{238, 64, "portrait badge"},  {240, 128, "stain"},       {243, 32, "small decoration"},
                    {344, 64, "title decoration"}, {356, 64, "element"},    {139, 64, "first icon cell"},
                    {150, 64, "icon cell 11"},     {35, 32, "first strip"}, {106, 32, "second strip row"},
                    {161, 32, "thirst status icon"}, {162, 32, "hunger status icon"}, {163, 32, "tiredness status icon"}};
    float x = 80.0f, y = 80.0f;
    for (const auto& E : aRegions)
    {
        DrawSpriteCentred(x, y, E.m_nRegion, 1.0f, 1.0f, 0xFF808080u, true, 1, 8, false);
        x += 150.0f;
        if (x > 900.0f)
        {
            x = 80.0f;
            y += 200.0f;
        }
    }
    const std::vector<uint32_t> a = ReadBack("ui_drawn_pieces.png");
    x = 80.0f;
    y = 80.0f;
    for (const auto& E : aRegions)
    {
        const int cx = int(x), cy = int(y), h = E.m_nSide * 9 / 20;
        size_t nClear = 0, nCovered = 0;
        for (int py = cy - h; py <= cy + h; ++py)
            for (int px = cx - h; px <= cx + h; ++px)
                (At(a, px, py) == kBackground ? nClear : nCovered) += 1;
        EXPECT_GT(nClear, 0u) << E.m_pszWhat << " (region " << E.m_nRegion << ")";
        EXPECT_GT(nCovered, size_t(4 * h)) << E.m_pszWhat << " (region " << E.m_nRegion << ")";
        EXPECT_NE(At(a, cx, cy), kBackground) << E.m_pszWhat << " (region " << E.m_nRegion << ")";
        x += 150.0f;
        if (x > 900.0f)
        {
            x = 80.0f;
            y += 200.0f;
        }
    }
}

// The menus' buttons: the plate under the back/validate/page symbols, the
// symbols themselves and the padlock of a locked list entry, then the sample
// held item's icon (the symbols untinted, the others at the half-bright
// colour of the menus). Each is drawn 96 pixels wide (the buttons are 64 x 64
// pictures, the icon 32 x 32); a probe is a texel of a 32 x 32 grid over the
// picture (top row first). A numbered placeholder would cover its whole
// square in one flat colour with a dark number.
TEST_F(Ui2DFramesTest, MenuButtonsAndTheHeldItemIconAreDrawnPiecesNotNumberedSquares)
{
    Open(960, 720, 2);
    constexpr float kScale = 3.0f;        // screen pixels per probe texel
    constexpr float kButtonScale = 1.5f;  // a 64 x 64 button drawn 96 wide
    struct SProbe
    {
        float m_fX, m_fY;
    };
    const struct
    {
        int32_t m_nRegion;
        SProbe m_Drawn, m_Clear;
        const char* m_pszWhat;
    } aSymbols[] = {{362, {16, 19}, {8, 8}, "check mark"},    {363, {16, 16}, {16, 4}, "page arrow"},
                    {364, {16, 12}, {16, 19}, "vertical arrow"}, {365, {14, 23.5f}, {17, 17}, "back arrow"},
                    {467, {11, 25}, {16, 11}, "padlock"}};
    auto Centre = [](int i) { return SProbe{120.0f + 160.0f * float(i), 200.0f}; };
    auto Pixel = [&](const std::vector<uint32_t>& a, SProbe c, SProbe t) {
        return At(a, int(c.m_fX + (t.m_fX - 16.0f) * kScale), int(c.m_fY + (t.m_fY - 16.0f) * kScale));
    };
    for (int i = 0; i < 5; ++i)
        DrawSpriteCentred(Centre(i).m_fX, Centre(i).m_fY, aSymbols[i].m_nRegion, kButtonScale, kButtonScale,
                          0xFFFFFFFFu, true, 1, 8, false);
    const SProbe Plate{200.0f, 450.0f};
    DrawSpriteCentred(Plate.m_fX, Plate.m_fY, 193, kButtonScale, kButtonScale, 0xFF808080u, true, 1, 8, false);
    SSpriteRegion Item;
    Item.SetWholeTexture(0x10200, 1.0f);
    const SProbe Icon{500.0f, 450.0f};
    // The item pictures are 128 texels with their 32-cell drawing on the
    // middle 106: drawn a quarter of the scale, a cell point t lies
    // 106 / 128 x (t - 16) x kScale from the middle.
    DrawSpriteCentred(Icon.m_fX, Icon.m_fY, &Item, kScale * 0.25f, kScale * 0.25f, 0xFF808080u, true, 1, 8, false);
    const std::vector<uint32_t> a = ReadBack("ui_menu_buttons.png");

    for (int i = 0; i < 5; ++i)
    {
        const auto& E = aSymbols[i];
        EXPECT_NE(Pixel(a, Centre(i), E.m_Drawn), kBackground) << E.m_pszWhat << " (region " << E.m_nRegion << ")";
        EXPECT_GT(R(Pixel(a, Centre(i), E.m_Drawn)), 200) << E.m_pszWhat << ": a light symbol";
        EXPECT_EQ(Pixel(a, Centre(i), E.m_Clear), kBackground) << E.m_pszWhat << " (region " << E.m_nRegion << ")";
    }
    // The plate: clear corners, a light rim and a dark face.
    const uint32_t nRim = Pixel(a, Plate, {16, 1.5f}), nFace = Pixel(a, Plate, {16, 9});
    EXPECT_EQ(Pixel(a, Plate, {1, 1}), kBackground);
    EXPECT_EQ(Pixel(a, Plate, {31, 31}), kBackground);
    EXPECT_GT(R(nRim), R(nFace) + 60) << std::hex << nRim << " " << nFace;
    EXPECT_LT(R(nFace), 100);
    // The item icon: a dark rounded plate (clear at its corners) with a light
    // barrel across it.
    auto IconPixel = [&](SProbe t) {
        const float k = 106.0f / 128.0f * kScale;
        return At(a, int(Icon.m_fX + (t.m_fX - 16.0f) * k), int(Icon.m_fY + (t.m_fY - 16.0f) * k));
    };
    const uint32_t nBarrel = IconPixel({26, 12}), nBackplate = IconPixel({26, 26});
    EXPECT_EQ(IconPixel({1, 1}), kBackground);
    EXPECT_LT(R(nBackplate), 90);
    EXPECT_GT(R(nBarrel), R(nBackplate) + 60) << std::hex << nBarrel << " " << nBackplate;
}

// The pieces of the screens beyond the title and the HUD, each drawn
// untinted 96 pixels wide: the nine other prompt glyphs, the reset and learn
// buttons, the pickup highlight, the talk icons, the item screens' badges and
// signs and the main menu's emblem. A drawn piece leaves its corner clear,
// covers its probe (a point of its shape, as fractions of the picture) and
// covers only part of its square, where a numbered placeholder fills it.
TEST_F(Ui2DFramesTest, GlyphsBadgesAndIconsOfTheOtherScreensAreDrawnPieces)
{
    Open(960, 720, 2);
    struct SProbe
    {
        float m_fX, m_fY;
    };
    const struct
    {
        int32_t m_nRegion;
        float m_fU, m_fV;
        const char* m_pszWhat;
    } aPieces[] = {
        {305, 0.5f, 0.1f, "left stick"},      {307, 0.5f, 0.1f, "right stick"},   {308, 0.5f, 0.1f, "direction pad"},
        {309, 0.5f, 0.1f, "start"},           {310, 0.5f, 0.1f, "left shoulder"}, {311, 0.5f, 0.1f, "right shoulder"},
        {312, 0.5f, 0.1f, "left trigger"},    {313, 0.5f, 0.1f, "right trigger"}, {314, 0.5f, 0.1f, "select"},
        {270, 0.5f, 0.05f, "reset button"},   {277, 0.5f, 0.05f, "learn button"}, {186, 0.5f, 0.16f, "pickup highlight"},
        {336, 0.5f, 0.2f, "talk offer"},      {337, 0.5f, 0.2f, "talk reminder"}, {338, 0.5f, 0.2f, "talk turn-in"},
        {340, 0.5f, 0.5f, "attention mark"},  {399, 0.5f, 0.5f, "empty box"},     {424, 0.5f, 0.07f, "kind badge 3"},
        {425, 0.5f, 0.07f, "kind badge"},     {429, 0.5f, 0.07f, "kind badge 8"}, {474, 0.5f, 0.07f, "kind badge 10"},
        {461, 0.5f, 0.07f, "equipped sign"},  {462, 0.5f, 0.75f, "fuel"},         {463, 0.5f, 0.5f, "fire"},
        {465, 0.5f, 0.05f, "emblem"}};
    constexpr float kSide = 96.0f;
    auto Centre = [](int i) { return SProbe{70.0f + 120.0f * float(i % 7), 70.0f + 120.0f * float(i / 7)}; };
    int i = 0;
    for (const auto& E : aPieces)
    {
        const float fScale = kSide / (GetSpriteRegionHeight(E.m_nRegion) + 1.0f);  // height: side less one texel
        DrawSpriteCentred(Centre(i).m_fX, Centre(i).m_fY, E.m_nRegion, fScale, fScale, 0xFFFFFFFFu, true, 1, 8, false);
        ++i;
    }
    const std::vector<uint32_t> a = ReadBack("ui_other_pieces.png");
    i = 0;
    for (const auto& E : aPieces)
    {
        const SProbe c = Centre(i++);
        const int x0 = int(c.m_fX - kSide / 2.0f) + 1, y0 = int(c.m_fY - kSide / 2.0f) + 1;
        size_t nCovered = 0, nAll = 0;
        for (int y = y0; y < y0 + int(kSide) - 2; ++y)
            for (int x = x0; x < x0 + int(kSide) - 2; ++x, ++nAll)
                nCovered += At(a, x, y) != kBackground ? 1 : 0;
        const std::string sWhat = std::string(E.m_pszWhat) + " (region " + std::to_string(E.m_nRegion) + ")";
        EXPECT_EQ(At(a, x0 + 1, y0 + 1), kBackground) << sWhat;
        EXPECT_NE(At(a, x0 + int(E.m_fU * kSide), y0 + int(E.m_fV * kSide)), kBackground) << sWhat;
        EXPECT_GT(nCovered, nAll / 8) << sWhat;
        EXPECT_LT(nCovered, nAll * 95 / 100) << sWhat;
    }
}

}  // namespace
