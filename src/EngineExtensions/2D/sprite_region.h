#pragma once

// Sprite regions: rectangular cut-outs of 2D textures, and the program's
// table of them that menus, buttons, the HUD and the decorations index.

#include <cstdint>
#include <iterator>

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

// The prompt glyph textures of the platform table (0x10125..0x10131) and the
// regions that show them (304..316, in the same order).
constexpr uint32_t kFirstPromptGlyph = 0x10125;
constexpr uint32_t kPromptGlyphCount = 13;
constexpr int32_t kFirstPromptGlyphRegion = 304;

// Texture (bank 0) of a region's own picture (a numbered placeholder where
// nothing is drawn for it yet): texture index 5 + region, except for region
// 28 (index 33 is the 8 x 8 atlas) and the regions whose index is taken by a
// prompt glyph (0x10125..0x10131, indices 293..305: regions 288..300), whose
// pictures have indices 528 to 541, the decorations 238 and 239 (their
// indices hold the day title card's pictures), at 542 and 543, and region
// 109 (its index holds the rain's splash) at 544, regions 470-472 (their
// indices hold the travel map's pictures) at 545-547, and the regions whose
// index holds one of the effects' textures (kEffectTextureIndices) from 1040
// on, in the order of that list, and regions 11-17 (their indices hold the
// ground stains, 16-22) at 1081-1087. The content build makes them.
constexpr uint32_t kEffectTextureIndices[] = {6,   8,   9,   10,  11,  13,  14,  15,  23,  46,  47,  48,  50,  52,
                                              53,  54,  112, 113, 115, 116, 191, 193, 196, 203, 204, 247, 355, 356,
                                              357, 358, 377, 378, 379, 380, 381, 382, 383, 384, 484, 485};
constexpr uint32_t kFirstMovedRegionPicture = 1040;
constexpr uint32_t kFirstStainRegionPicture = 1081;
constexpr uint32_t PlaceholderTexture(int32_t p_nRegion)
{
    for (uint32_t k = 0; k < std::size(kEffectTextureIndices); ++k)
        if (p_nRegion >= 0 && 5u + uint32_t(p_nRegion) == kEffectTextureIndices[k])
            return 0x10000u | (kFirstMovedRegionPicture + k);
    switch (p_nRegion)
    {
    case 28: return 0x10000u | 528u;
    case 288: return 0x10000u | 529u;
    case 290: return 0x10000u | 530u;
    case 299: return 0x10000u | 531u;
    case 300: return 0x10000u | 532u;
    case 289: return 0x10000u | 533u;
    case 238: return 0x10000u | 542u;
    case 239: return 0x10000u | 543u;
    case 109: return 0x10000u | 544u;
    default: break;
    }
    if (p_nRegion >= 11 && p_nRegion <= 17)
        return 0x10000u | uint32_t(kFirstStainRegionPicture + p_nRegion - 11);
    if (p_nRegion >= 470 && p_nRegion <= 472)
        return 0x10000u | uint32_t(545 + p_nRegion - 470);
    if (p_nRegion >= 291 && p_nRegion <= 298)
        return 0x10000u | uint32_t(534 + p_nRegion - 291);
    return 0x10000u | (5u + uint32_t(p_nRegion));
}
// Textures the table names with fixed ids.
constexpr uint32_t kWhiteTexture = 0x10000;      // 16 x 16 plain white
constexpr uint32_t kHudIconSheet = 0x10001;      // 4 x 4 cells, stored upside down
constexpr uint32_t kHudStripSheet = 0x10002;     // 128-pixel cells in two strips
constexpr uint32_t kAtlas8x8 = 0x10021;
constexpr uint32_t kRuleHorizontal = 0x10003;    // 64-pixel tiles of the decoration lines
constexpr uint32_t kRuleVertical = 0x10004;

// The sprite region that shows a prompt glyph texture of the platform table
// (0x10125..0x10131 are regions 304..316, whole pictures); -1 for any other id.
int32_t PromptGlyphRegion(uint32_t p_nTexture);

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
