#pragma once

// Sprite regions: rectangular cut-outs of 2D textures, and the program's
// table of them that menus, buttons, the HUD and the decorations index.

#include <cstdint>

struct SSpriteRegion
{
    uint32_t m_nTexture;  // resource id of a 2D texture (bank << 24 | 1 << 16 | index)
    float m_fULeft, m_fVTop;
    float m_fURight, m_fVBottom;

    // The whole texture with half-texel insets; the bottom v is scaled (a
    // gauge shows only the top part of its picture). False (texture id set,
    // coordinates 0..1) when the texture is not loaded.
    bool SetWholeTexture(uint32_t p_nTexture, float p_fVScale);
};

constexpr int32_t kSpriteRegionCount = 523;
extern SSpriteRegion g_SpriteRegions[kSpriteRegionCount];

// Texture (bank 0) of the numbered placeholder picture of a region that has
// no picture of its own: texture index 5 + region, except for the five
// regions whose index is taken by a texture with a fixed id (28, 288, 290,
// 299, 300, 238, 239), which have indices 528 to 534. The content build makes
// them.
constexpr uint32_t PlaceholderTexture(int32_t p_nRegion)
{
    switch (p_nRegion)
    {
    case 28: return 0x10000u | 528u;
    case 288: return 0x10000u | 529u;
    case 290: return 0x10000u | 530u;
    case 299: return 0x10000u | 531u;
    case 300: return 0x10000u | 532u;
    case 238: return 0x10000u | 533u;
    case 239: return 0x10000u | 534u;
    default: return 0x10000u | (5u + uint32_t(p_nRegion));
    }
}
// Textures the table names with fixed ids.
constexpr uint32_t kWhiteTexture = 0x10000;      // 16 x 16 plain white
constexpr uint32_t kHudIconSheet = 0x10001;      // 4 x 4 cells, stored upside down
constexpr uint32_t kHudStripSheet = 0x10002;     // 128-pixel cells in two strips
constexpr uint32_t kAtlas8x8 = 0x10021;
constexpr uint32_t kRuleHorizontal = 0x10003;    // 64-pixel tiles of the decoration lines
constexpr uint32_t kRuleVertical = 0x10004;

// Null outside 0..522.
SSpriteRegion* GetSpriteRegion(int32_t p_nRegion);
// Restores every row to its authored value (start-up and tests).
void ResetSpriteRegions();
// Regions 139..154: the 4 x 4 cells of texture 0x10001, counted from the
// bottom row (the picture is stored flipped); at start-up and every level load.
void ResetHudIconCells();
// Regions 35..50 and 106..121: two strips of 128-pixel cells of a 1024-pixel
// sheet, the second half of each strip running right to left (the HUD's constructor).
void SetHudStripCells();

// Width of a region in wide-screen units: texels x 4/3. 0 when the texture
// is not loaded or the region is out of range.
float GetSpriteRegionWidth(int32_t p_nRegion);
float GetSpriteRegionWidth(const SSpriteRegion* p_pRegion);
// Height of a region in texels.
float GetSpriteRegionHeight(int32_t p_nRegion);
float GetSpriteRegionHeight(const SSpriteRegion* p_pRegion);
