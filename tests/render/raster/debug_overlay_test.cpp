// The debug overlay without a screen: the message ring, the variable lists
// and their limits, glyph placement and the characters that draw nothing
// (recording device at 1280 x 720).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/texture2d.h"

namespace
{

class DebugOverlayTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetErrorBoxEnabled(false);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetBackend(Gpu::e_Backend_Recording);
        ASSERT_EQ(m_pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 1), 0);
        m_pOverlay = std::make_unique<CDebugOverlay>();
    }
    void TearDown() override
    {
        m_pOverlay->ReleaseFont();
        m_pOverlay.reset();
        m_pWrapper.reset();
    }
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    std::unique_ptr<CDebugOverlay> m_pOverlay;
};

TEST_F(DebugOverlayTest, RingKeepsTheLastHundredLinesCutAtNinetyNineCharacters)
{
    for (int n = 0; n < 150; ++n)
        m_pOverlay->AddMessage("message %d", n);
    EXPECT_EQ(m_pOverlay->GetLineCount(), 100);
    EXPECT_EQ(m_pOverlay->GetNextLine(), 50);
    EXPECT_STREQ(m_pOverlay->GetLine(49), "message 149");
    EXPECT_STREQ(m_pOverlay->GetLine(50), "message 50");
    // Mode 1 shows the last 20 lines: messages 130..149, oldest first.
    m_pOverlay->SetMode(e_DebugOverlay_Messages);
    m_pOverlay->Draw();
    const size_t nGlyphs = 20 * std::string("message 130").size();
    ASSERT_EQ(m_pOverlay->GetQueued().size(), nGlyphs * 6);
    // A message longer than a line is cut, never written past it.
    const std::string sLong(300, 'x');
    m_pOverlay->AddMessage("%s", sLong.c_str());
    EXPECT_EQ(std::string(m_pOverlay->GetLine(50)), std::string(99, 'x'));
}

TEST_F(DebugOverlayTest, VariableListsStopAtFortyEntriesAndCutNames)
{
    int32_t anValues[41] = {};
    float afValues[41] = {};
    for (int i = 0; i < 41; ++i)
        m_pOverlay->AddIntVariable(&anValues[i], "int", 1, false);
    EXPECT_EQ(m_pOverlay->GetIntCount(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(m_pOverlay->AddFloatVariable(&afValues[i], "float", 0.5f), i);
    EXPECT_EQ(m_pOverlay->AddFloatVariable(&afValues[40], "float", 0.5f), 0);
    EXPECT_EQ(m_pOverlay->GetFloatCount(), 40);
    CDebugOverlay Other;
    const std::string sName(80, 'n');
    Other.AddIntVariable(&anValues[0], sName.c_str(), 1, true);
    EXPECT_EQ(std::string(Other.GetIntVariable(0)->m_szName), std::string(49, 'n'));
}

TEST_F(DebugOverlayTest, GlyphsAreEightPixelsWideFromPixelFourAndOddCharactersDrawNothing)
{
    m_pOverlay->Start();
    ASSERT_TRUE(m_pOverlay->IsFontReady());
    EXPECT_EQ(m_pOverlay->GetMode(), e_DebugOverlay_Nothing);
    const STexture2D* pFont = m_pOverlay->GetFontTexture();
    EXPECT_EQ(pFont->m_nWidth, 128);
    // "A", a tab, a character above 126, then "B": two glyphs side by side.
    m_pOverlay->DrawString(5.0f, 5.0f, "A\t\x7F\xC3" "B", 0xFFFFFFFFu);
    const std::vector<SDebugOverlayVertex>& a = m_pOverlay->GetQueued();
    ASSERT_EQ(a.size(), 12u);
    EXPECT_FLOAT_EQ(a[0].m_fX, 3.5f);   // pixel 4, shifted half a pixel
    EXPECT_FLOAT_EQ(a[1].m_fX, 11.5f);  // eight pixels wide
    EXPECT_FLOAT_EQ(a[6].m_fX, 11.5f);  // the next glyph follows at once
    EXPECT_FLOAT_EQ(a[0].m_fY, 3.5f);
    EXPECT_FLOAT_EQ(a[2].m_fY, 11.5f);
    EXPECT_FLOAT_EQ(a[0].m_fZ, 0.9f);
    EXPECT_FLOAT_EQ(a[0].m_fRhw, 1.0f);
    // "A" is glyph 33 of the font: bitmap cell (8, 32), its rows counted down from the top texel row.
    EXPECT_FLOAT_EQ(a[0].m_fU, 8.0f / 127.0f);
    EXPECT_FLOAT_EQ(a[1].m_fU, 16.0f / 127.0f);
    EXPECT_FLOAT_EQ(a[0].m_fV, 1.0f - 32.0f / 127.0f);
    EXPECT_FLOAT_EQ(a[2].m_fV, 1.0f - 40.0f / 127.0f);
    // A line feed goes back to the start x, 9 units down.
    CDebugOverlay Lines;
    Lines.Start();
    Lines.DrawString(5.0f, 5.0f, "A\nB", 0xFFFFFFFFu);
    ASSERT_EQ(Lines.GetQueued().size(), 12u);
    EXPECT_FLOAT_EQ(Lines.GetQueued()[6].m_fX, 3.5f);
    // Pen y 3 (5 x 480 / 720, rounded) + 9 = 12 units, drawn at pixel 18.
    EXPECT_FLOAT_EQ(Lines.GetQueued()[6].m_fY, 17.5f);
    Lines.ReleaseFont();
}

TEST_F(DebugOverlayTest, FontTexelsHoldTheBitmapUpsideDownInTheLeftColumns)
{
    std::vector<uint32_t> a(128 * 128, 0x12345678u);
    BuildDebugOverlayFontTexels(a.data());
    int nLit = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const uint32_t c = a[size_t(y) * 128 + size_t(x)];
            EXPECT_TRUE(c == 0u || c == 0xFFFFFFFFu);
            if (c != 0)
            {
                ++nLit;
                EXPECT_LT(x, 64);
                EXPECT_GE(y, 128 - 96);
            }
        }
    EXPECT_GT(nLit, 300);
    // Bitmap row r of character c is texture row 127 - ((c - 32) / 8 * 8 + r).
    const int c = '|', r = 3, nRow = 127 - ((c - 32) / 8 * 8 + r);
    bool bAny = false;
    for (int x = 0; x < 8; ++x)
        bAny |= a[size_t(nRow) * 128 + size_t((c - 32) % 8 * 8 + x)] != 0;
    EXPECT_TRUE(bAny);
}

TEST_F(DebugOverlayTest, ModeTwoListsThePendingDebugTextsAndModeZeroNothing)
{
    ClearDebugText(true);
    AddDebugText("one");
    AddDebugText("two");
    m_pOverlay->SetMode(e_DebugOverlay_DebugTexts);
    m_pOverlay->Draw();
    EXPECT_EQ(m_pOverlay->GetQueued().size(), 6u * 6u);
    // The second line is 10 units below the first.
    EXPECT_GT(m_pOverlay->GetQueued()[18].m_fY, m_pOverlay->GetQueued()[0].m_fY + 10.0f);
    m_pOverlay->Flush();
    EXPECT_TRUE(m_pOverlay->GetQueued().empty());
    ClearDebugText(false);
    m_pOverlay->SetMode(e_DebugOverlay_Nothing);
    m_pOverlay->Draw();
    EXPECT_TRUE(m_pOverlay->GetQueued().empty());
    ClearDebugText(true);
}

} // namespace
