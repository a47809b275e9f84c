// The loading screen's 2D sprite list: sprite placement, quads of the 960 x
// 720 space, blend values, and a full list.

#include <gtest/gtest.h>

#include "app/sprite_list.h"
#include "render/text/game_text.h"

namespace
{

// Adds quads, sprites and text quads to a list and reads back the commands it returns, with no
// device behind them. One test follows the conversion of corner positions into fractions of the
// screen, and the other fills the list to its limit. An add returns a pointer to the stored
// command, or null once the list is full.
TEST(SpriteListTest, QuadsMapToScreenFractionsAndKeepTheirSettings)
{
    C2DSpriteList List;
    S2DQuadRecord Quad{};
    const float afCorners[4][2] = {{240, 180}, {720, 180}, {720, 540}, {240, 540}};
    for (int k = 0; k < 4; ++k)
    {
        Quad.m_aVertices[k].m_fX = afCorners[k][0];
        Quad.m_aVertices[k].m_fY = afCorners[k][1];
        Quad.m_aVertices[k].m_nColor = 0xFF00FF00u;
    }
    // Without a device the screen is 640 x 480 and mode 1 stretches.
    const S2DSpriteCommand* pFont = List.AddQuad960(Quad, nullptr, false, 1, 0);
    // The first command is read after this second add, so adding must leave earlier commands where
    // they are.
    const S2DSpriteCommand* pShader = List.AddQuad960(Quad, nullptr, true, 1, 1);
    ASSERT_NE(pFont, nullptr);
    ASSERT_NE(pShader, nullptr);
    EXPECT_EQ(pFont->m_nShader, 0);
    EXPECT_EQ(pShader->m_nShader, 1);
    EXPECT_FLOAT_EQ(pFont->m_fBlendMode, 2.0f);
    EXPECT_FLOAT_EQ(pShader->m_fBlendMode, 1.0f);
    // Corner 0 is 240 / 960 = 0.25 across and 180 / 720 = 0.25 down; corner 2 gives 720 / 960 and
    // 540 / 720, both 0.75.
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[0].m_fX, 0.25f, 1e-5);
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[0].m_fY, 0.25f, 1e-5);
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[2].m_fX, 0.75f, 1e-5);
    EXPECT_NEAR(pFont->m_Quad.m_aVertices[2].m_fY, 0.75f, 1e-5);
    EXPECT_EQ(pFont->m_Quad.m_aVertices[1].m_nColor, 0xFF00FF00u);
    EXPECT_EQ(List.GetCount(), 2);
    List.Clear();
    EXPECT_EQ(List.GetCount(), 0);
}

TEST(SpriteListTest, SpriteWithoutResourceHasNoTextureAndAFullListDrops)
{
    C2DSpriteList List;
    S2DSpriteRegion Region;  // resource id -1
    const S2DSpriteCommand* pSprite = List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1);
    ASSERT_NE(pSprite, nullptr);
    EXPECT_EQ(pSprite->m_pTexture, nullptr);
    // Starts at 1 because the sprite above already holds one place.
    for (int i = 1; i < k2DSpriteCapacity; ++i)
        ASSERT_NE(List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1), nullptr);
    EXPECT_EQ(List.AddSprite(480, 360, Region, 1, 1, 0xFFFFFFFFu, 0.0f, true, 1), nullptr);
    STextQuad Text{};
    // Text quads share the sprites' capacity, so this refusal and the one above make the two drops
    // counted below.
    EXPECT_EQ(List.AddTextQuad(Text), nullptr);
    EXPECT_EQ(List.GetDroppedCount(), 2);
    EXPECT_EQ(List.GetCount(), k2DSpriteCapacity);
}

} // namespace
