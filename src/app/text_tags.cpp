#include "app/text_tags.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/log.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "script/platform_variant.h"
#include "ui/hud_widgets.h"

namespace
{

constexpr uint32_t kTagCodeTextId = 0x2001E;
constexpr uint32_t kIconTint = 0xFF808080u;
// Size of the key names the menus' key tags draw (menu text size).
constexpr float kKeyTagSize = 22.0f;

// The icon scale row of each platform variant (the pictures of the button
// tags, before the common factor 1.5).
constexpr float kIconScaleRows[1][16] = {
    {1, 1, 1, 1, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1, 1.7f, 1.7f, 1},
};

// A picture entry: its name text, its picture (a texture id, or a platform
// row when below 0x10000), the rectangle in texture pixels and its scale.
// A scale of 0 takes the icon scale of that index.
struct SPictureTag
{
    int32_t m_nEntry;
    uint32_t m_nName;
    uint32_t m_nPicture;
    float m_afRect[4];  // x0, y0, x1, y1
    float m_afScale[2];
    int32_t m_nIconScale;  // -1: the scale above
};

constexpr float kSheetX0 = 896.5f, kSheetX1 = 1023.5f;
constexpr SPictureTag kPictureTags[] = {
    {0, 0x20020, 18, {kSheetX0, 0.5f, kSheetX1, 127.5f}, {0, 0}, 0},
    {1, 0x20022, 19, {kSheetX0, 384.5f, kSheetX1, 511.5f}, {0, 0}, 1},
    {2, 0x20023, 20, {kSheetX0, 128.5f, kSheetX1, 255.5f}, {0, 0}, 2},
    {3, 0x20021, 21, {kSheetX0, 256.5f, kSheetX1, 383.5f}, {0, 0}, 3},
    {4, 0x20029, 0x1013C, {kSheetX0, 0.5f, kSheetX1, 127.5f}, {0, 0}, 4},
    {5, 0x20028, 0x1013D, {kSheetX0, 256.5f, kSheetX1, 381.5f}, {0, 0}, 5},
    {6, 0x2002B, 0x1013A, {kSheetX0, 128.5f, kSheetX1, 255.5f}, {0, 0}, 6},
    {7, 0x2002A, 0x1013B, {kSheetX0, 382.5f, kSheetX1, 511.5f}, {0, 0}, 7},
    {8, 0x20024, 22, {kSheetX0, 0.5f, kSheetX1, 127.5f}, {0, 0}, 8},
    {9, 0x20025, 23, {kSheetX0, 256.5f, kSheetX1, 381.5f}, {0, 0}, 9},
    {10, 0x20026, 24, {kSheetX0, 128.5f, kSheetX1, 255.5f}, {0, 0}, 10},
    {11, 0x20027, 25, {kSheetX0, 382.5f, kSheetX1, 511.5f}, {0, 0}, 11},
    {12, 0x2002C, 26, {kSheetX0, 382.5f, kSheetX1, 511.5f}, {0, 0}, 12},
    {13, 0x2002D, 28, {kSheetX0, 382.5f, kSheetX1, 511.5f}, {0, 0}, 13},
    {14, 0x2002E, 29, {kSheetX0, 382.5f, kSheetX1, 511.5f}, {0, 0}, 14},
    {15, 0x20034, 0x10022, {0.5f, 0.5f, 127.5f, 127.5f}, {0, 0}, 15},
    {16, 0x20037, 0x100CA, {0.5f, 50.5f, 255.5f, 178.5f}, {1.5f, 1.5f}, -1},
    {17, 0x20038, 0x10282, {0.5f, 0.5f, 63.5f, 63.5f}, {1.2f, -1.2f}, -1},
    {18, 0x20039, 0x10184, {0.5f, 0.5f, 63.5f, 63.5f}, {1, 1}, -1},
    {19, 0x2003A, 0x10184, {0.5f, 0.5f, 63.5f, 63.5f}, {-1, -1}, -1},
    {20, 0x2003B, 0x1010A, {0.5f, 0.5f, 127.5f, 127.5f}, {1, 1}, -1},
    {38, 0x21DB0, 0x10184, {0.5f, 0.5f, 63.5f, 63.5f}, {-1.5f, -1.5f}, -1},
};

// The key tags: entry, name text, keyboard row.
constexpr uint32_t kFirstKeyTagName = 0x21D9F;
constexpr int32_t kFirstKeyTagEntry = 21;
constexpr int32_t kKeyRows = 17;
constexpr int32_t kLastKeyTagEntry = 37;

STextTag s_aTable[kGameTextTagCount] = {};
bool s_bInstalled = false;

// Draws the key bound to keyboard row k of the player at the keyboard where
// the tag stands; a pad player's key tags draw nothing (the button tags show
// the pad's pictures).
void DrawKeyTag(float p_fX, float p_fY, void* p_pData, int32_t)
{
    const auto nRow = int32_t(reinterpret_cast<intptr_t>(p_pData));
    const int32_t nGoal = GetKeyboardActionGoal(nRow);
    if (nGoal >= 0)
        DrawInputBinding(p_fX, p_fY, nGoal, 0, kKeyTagSize, 0);
}

const TextCode* NameText(uint32_t p_nId)
{
    const auto* pName = static_cast<const TextCode*>(GetResource(p_nId));
    return pName != nullptr && pName[0] != 0 ? pName : nullptr;
}

// Texture coordinates of a rectangle of texture pixels. The rectangles
// address a platform's glyph sheet; a texture smaller than the rectangle
// holds the one picture, which is then taken whole.
void SetCoordinates(STextTag& p_Tag, const float p_afRect[4], const STexture2D* p_pTexture)
{
    const float w = float(p_pTexture->m_nWidth), h = float(p_pTexture->m_nHeight);
    if (p_afRect[2] <= w + 0.5f && p_afRect[3] <= h + 0.5f)
    {
        p_Tag.m_afUV[0] = p_afRect[0] / w;
        p_Tag.m_afUV[1] = p_afRect[1] / h;
        p_Tag.m_afUV[2] = p_afRect[2] / w;
        p_Tag.m_afUV[3] = p_afRect[3] / h;
        return;
    }
    p_Tag.m_afUV[0] = 0.5f / w;
    p_Tag.m_afUV[1] = 0.5f / h;
    p_Tag.m_afUV[2] = (w - 0.5f) / w;
    p_Tag.m_afUV[3] = (h - 0.5f) / h;
}

} // namespace

int32_t InitGameTextTags()
{
    SetTextTagTable(nullptr);
    std::fill(std::begin(s_aTable), std::end(s_aTable), STextTag{});
    // Every entry holds its place (the highlight colour is entry 21's); an
    // entry whose name or picture is missing has no name and matches nothing.
    for (STextTag& Tag : s_aTable)
        Tag.m_nType = 1;
    s_aTable[kGameTextTagCount - 1].m_nType = 6;

    const int32_t nVariant = std::clamp(GetPlatformVariant(), 0, int(std::size(kIconScaleRows)) - 1);
    int32_t nComplete = 0;
    for (const SPictureTag& Source : kPictureTags)
    {
        STextTag& Tag = s_aTable[Source.m_nEntry];
        Tag.m_nType = 1;
        Tag.m_nTint = kIconTint;
        Tag.m_nTextureId = Source.m_nPicture >= 0x10000u ? Source.m_nPicture
                                                          : uint32_t(GetPlatformTextId(int(Source.m_nPicture)));
        if (Source.m_nIconScale >= 0)
        {
            const float fScale = kIconScaleRows[nVariant][Source.m_nIconScale] * 1.5f;
            Tag.m_afScale[0] = Tag.m_afScale[1] = fScale;
        }
        else
        {
            Tag.m_afScale[0] = Source.m_afScale[0];
            Tag.m_afScale[1] = Source.m_afScale[1];
        }
        const auto* pTexture = static_cast<const STexture2D*>(GetResource(Tag.m_nTextureId));
        const TextCode* pName = NameText(Source.m_nName);
        if (pTexture == nullptr || pTexture->m_nWidth <= 0 || pTexture->m_nHeight <= 0 || pName == nullptr)
        {
            LogPrint("Text tags: entry %d has no %s\n", Source.m_nEntry, pName == nullptr ? "name" : "picture");
            continue;
        }
        SetCoordinates(Tag, Source.m_afRect, pTexture);
        Tag.m_pName = pName;
        ++nComplete;
    }
    for (int32_t k = 0; k < kKeyRows; ++k)
    {
        // Row 13's tag comes last: the rows before and after it keep
        // consecutive entries.
        const int32_t nEntry = k == 13 ? kLastKeyTagEntry : kFirstKeyTagEntry + k - (k > 13 ? 1 : 0);
        STextTag& Tag = s_aTable[nEntry];
        Tag.m_nType = 5;
        Tag.m_pfnCallback = DrawKeyTag;
        Tag.m_pCallbackData = reinterpret_cast<void*>(intptr_t(k));
        Tag.m_pName = NameText(kFirstKeyTagName + uint32_t(k));
        if (Tag.m_pName == nullptr)
            LogPrint("Text tags: entry %d has no name\n", nEntry);
        else
            ++nComplete;
    }
    if (const auto* pCode = static_cast<const TextCode*>(GetResource(kTagCodeTextId)); pCode != nullptr)
        SetTextTagCode(pCode[0]);
    SetTextTagTable(s_aTable);
    s_bInstalled = true;
    return nComplete;
}

void ReleaseGameTextTags()
{
    SetTextTagTable(nullptr);
    std::fill(std::begin(s_aTable), std::end(s_aTable), STextTag{});
    s_bInstalled = false;
}

const STextTag* GetGameTextTags()
{
    return s_bInstalled ? s_aTable : nullptr;
}
