// The loading screen's 2D sprite list: sprite placement, quads of the 960 x
// 720 space, blend values, and a full list.

#include <gtest/gtest.h>

#include "EngineExtensions/2D/sprite_list.h"
#include "platform/log.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/resource_file_writer.h"

namespace
{

// Drives a C2DSpriteList without a graphics device, through quads given in the 960 x 720 space,
// sprites placed by their centre and region, and a list filled to its capacity. Every test builds
// its own list and reads the stored vertices, shader and blend value through the command pointer
// an add call returns. The sprite width test first writes a one-texture resource file in memory
// and loads it, because the region's size comes from that texture; it frees the bank when done.
TEST(SpriteListTest, QuadsMapToScreenFractionsAndKeepTheirSettings)
{
    C2DSpriteList List;
    S2DQuadRecord Quad{};
    // The corners run from the top left to the top right, bottom right and bottom left, so
    // vertices 0 and 2 are opposite corners.
    const float afCorners[4][2] = {{240, 180}, {720, 180}, {720, 540}, {240, 540}};
    for (int k = 0; k < 4; ++k)
    {
        Quad.m_aVertices[k].m_fX = afCorners[k][0];
        Quad.m_aVertices[k].m_fY = afCorners[k][1];
        Quad.m_aVertices[k].m_nColor = 0xFF00FF00u;
    }
    // Without a device the screen is 640 x 480 and mode 1 stretches.
    const S2DSpriteCommand* pFont = List.AddQuad960(Quad, nullptr, false, 1, 0);
    const S2DSpriteCommand* pShader = List.AddQuad960(Quad, nullptr, true, 1, 1);
    ASSERT_NE(pFont, nullptr);
    ASSERT_NE(pShader, nullptr);
    EXPECT_EQ(pFont->m_nShader, 0);
    EXPECT_EQ(pShader->m_nShader, 1);
    // The two calls differ only in their third and fifth arguments, yet the first stores blend
    // value 2 and the second 1.
    EXPECT_FLOAT_EQ(pFont->m_fBlendMode, 2.0f);
    EXPECT_FLOAT_EQ(pShader->m_fBlendMode, 1.0f);
    // 240 / 960 = 0.25 and 720 / 960 = 0.75; in height 180 / 720 and 540 / 720 give the same
    // fractions.
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[0].m_fX, 0.25f, 1e-5);
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[0].m_fY, 0.25f, 1e-5);
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[2].m_fX, 0.75f, 1e-5);
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[2].m_fY, 0.75f, 1e-5);
    EXPECT_EQ(pFont->m_Quad.m_aVertices[1].m_nColor, 0xFF00FF00u);
    EXPECT_EQ(List.GetCount(), 2);
    List.Clear();
    EXPECT_EQ(List.GetCount(), 0);
}

// A square region of 96 texels at (480, 360) covers a tenth of the screen's
// width, centred, and as many of the 720 rows as the 960 columns.
TEST(SpriteListTest, SpriteWidthIsTexelsOver960)
{
    SetErrorBoxEnabled(false);
    ResetResourceBanks();
    InstallResourceReaders(15, false);
    ResourceWriter::SItem Texture;
    Texture.m_nType = 1;
    Texture.m_sTag = "ARGB";
    Texture.m_aPayload = ResourceWriter::BuildTexturePayload(96, 96, true, std::vector<uint32_t>(96 * 96, 0xFFFF8000u));
    ResourceWriter::SFileOptions Options;
    Options.m_nBank = 15;
    const std::vector<uint8_t> aFile = ResourceWriter::BuildResourceFile({Texture}, Options);
    ASSERT_TRUE(ReadResourceMemory(aFile.data(), aFile.size(), 0xFFFFFFFFu, -1));
    S2DSpriteRegion Region;
    // The top byte 0x0F is bank 15, the next byte is the texture's type 1, and the low half 0 fits
    // the file's only resource.
    Region.m_nResourceId = 0x0F010000;
    ASSERT_FLOAT_EQ(GetSpriteRegionWidth(Region), 96.0f);
    C2DSpriteList List;
    const S2DSpriteCommand* pSprite = List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1);
    ASSERT_NE(pSprite, nullptr);
    // 96 / 960 = 0.1 of the width, half of it on either side of 480 / 960 = 0.5.
    EXPECT_NEAR(pSprite->m_Quad.m_aVertices[0].m_fX, 0.45f, 1e-5f);
    EXPECT_NEAR(pSprite->m_Quad.m_aVertices[1].m_fX, 0.55f, 1e-5f);
    EXPECT_NEAR(pSprite->m_Quad.m_aVertices[0].m_fY, 0.5f - 48.0f / 720.0f, 1e-5f);
    EXPECT_NEAR(pSprite->m_Quad.m_aVertices[3].m_fY, 0.5f + 48.0f / 720.0f, 1e-5f);
    FreeResourceBank(15, 0xFFFFFFFFu);
}

TEST(SpriteListTest, SpriteWithoutResourceHasNoTextureAndAFullListDrops)
{
    C2DSpriteList List;
    S2DSpriteRegion Region;  // resource id -1
    const S2DSpriteCommand* pSprite = List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1);
    ASSERT_NE(pSprite, nullptr);
    EXPECT_EQ(pSprite->m_pTexture, nullptr);
    // Starts at 1 because the sprite above already takes one place.
    for (int i = 1; i < k2DSpriteCapacity; ++i)
        ASSERT_NE(List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1), nullptr);
    EXPECT_EQ(List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1), nullptr);
    STextQuad Text{};
    // Text quads share the capacity with sprites, so this refusal is the second drop, while the
    // count stays at the capacity.
    EXPECT_EQ(List.AddTextQuad(Text), nullptr);
    EXPECT_EQ(List.GetDroppedCount(), 2);
    EXPECT_EQ(List.GetCount(), k2DSpriteCapacity);
}

} // namespace
