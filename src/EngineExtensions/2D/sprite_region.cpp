#include "EngineExtensions/2D/sprite_region.h"

#include <cmath>

#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"

SSpriteRegion g_SpriteRegions[kSpriteRegionCount];

namespace
{

const STexture2D* FindTexture(uint32_t p_nTexture)
{
    const STexture2D* pTexture = static_cast<const STexture2D*>(GetBankResource(p_nTexture));
    return pTexture != nullptr && pTexture->m_nWidth > 0 && pTexture->m_nHeight > 0 ? pTexture : nullptr;
}

// Whole picture of a w x h texture with half-texel insets.
SSpriteRegion Whole(uint32_t p_nTexture, int32_t p_nWidth, int32_t p_nHeight)
{
    const float w = float(p_nWidth), h = float(p_nHeight);
    return {p_nTexture, 0.5f / w, 0.5f / h, (w - 0.5f) / w, (h - 0.5f) / h};
}

// Side of a region's own picture: the numbered placeholders are 32 x 32, the
// menus' decorations 64 (the stain 128); the buttons, the talk icons and the
// pickup highlight are drawn at 64, the main menu's emblem at 128.
int32_t PictureSide(int32_t r)
{
    switch (r)
    {
    case 240:
    case 465:
    case 507: return 128; // 507: the held item's picture (0x10200)
    case 186:
    case 193:
    case 367: // the challenge medals
    case 381:
    case 478:
    case 417: // the outfit mark
    case 270:
    case 277:
    case 336:
    case 337:
    case 338:
    case 467: return 64;
    default: break;
    }
    if ((r >= 237 && r <= 242) || r == 246 || (r >= 251 && r <= 254) || (r >= 344 && r <= 365))
        return 64;
    return 32;
}

SSpriteRegion AuthoredRegion(int32_t r)
{
    switch (r)
    {
    case 0: return {kWhiteTexture, 0.03125f, 0.03125f, 0.09375f, 0.09375f};  // one white texel
    // Item charge gauge frame, filled and empty.
    case 476: return Whole(0x10317, 64, 32);
    case 477: return Whole(0x10318, 64, 32);
    // Key caps of three widths and the frame of a bound key.
    case 479: return Whole(0x1026F, 32, 32);
    case 480: return Whole(0x10270, 64, 32);
    case 481: return Whole(0x10271, 128, 32);
    case 482: return Whole(0x10272, 64, 32);
    // The ruled lines of the decorations (rewritten by every line drawn).
    case 342: return Whole(kRuleHorizontal, 64, 64);
    case 343: return Whole(kRuleVertical, 64, 64);
    default: break;
    }
    // The prompt glyphs of the platform table, one 64 x 64 picture each.
    if (r >= kFirstPromptGlyphRegion && r < kFirstPromptGlyphRegion + int32_t(kPromptGlyphCount))
        return Whole(kFirstPromptGlyph + uint32_t(r - kFirstPromptGlyphRegion), 64, 64);
    // The character silhouettes (128 x 256) and the outfit button's plate (256 x 64).
    if (r >= 368 && r <= 375)
        return Whole(PlaceholderTexture(r), 128, 256);
    if (r == 450)
        return Whole(PlaceholderTexture(r), 256, 64);
    // The credits' full-screen background.
    if (r == 469)
        return Whole(PlaceholderTexture(r), 960, 720);
    const int32_t nSide = PictureSide(r);
    return Whole(PlaceholderTexture(r), nSide, nSide);
}

void SetIconCell(int32_t a)
{
    SSpriteRegion& R = g_SpriteRegions[139 + a];
    R.m_nTexture = kHudIconSheet;
    R.m_fULeft = float(a % 4) / 4.0f + 1.0f / 512.0f;
    R.m_fURight = R.m_fULeft + 63.0f / 256.0f;
    R.m_fVTop = 1.0f - (float(a / 4) / 4.0f + 1.0f / 512.0f);
    R.m_fVBottom = R.m_fVTop - 63.0f / 256.0f;
}

void SetStripCell(int32_t p_nFirst, int32_t i, float p_fVTop, float p_fVBottom)
{
    SSpriteRegion& R = g_SpriteRegions[p_nFirst + i];
    const float fCell = float((i % 8) * 128) + 0.5f;
    R.m_nTexture = kHudStripSheet;
    R.m_fULeft = (i < 8 ? fCell : 1024.0f - fCell - 128.0f) / 1024.0f;
    R.m_fURight = R.m_fULeft + 127.0f / 1024.0f;
    R.m_fVTop = p_fVTop;
    R.m_fVBottom = p_fVBottom;
}

struct SInitialTable
{
    SInitialTable() { ResetSpriteRegions(); }
};
const SInitialTable s_InitialTable;

} // namespace

bool SSpriteRegion::SetWholeTexture(uint32_t p_nTexture, float p_fVScale)
{
    m_nTexture = p_nTexture;
    const STexture2D* pTexture = FindTexture(p_nTexture);
    if (pTexture == nullptr)
    {
        m_fULeft = m_fVTop = 0.0f;
        m_fURight = 1.0f;
        m_fVBottom = p_fVScale;
        return false;
    }
    const float w = float(pTexture->m_nWidth), h = float(pTexture->m_nHeight);
    m_fULeft = 0.5f / w;
    m_fURight = (w - 0.5f) / w;
    m_fVTop = 0.5f / h;
    m_fVBottom = (h - 0.5f) / h * p_fVScale;
    return true;
}

int32_t PromptGlyphRegion(uint32_t p_nTexture)
{
    if (p_nTexture < kFirstPromptGlyph || p_nTexture >= kFirstPromptGlyph + kPromptGlyphCount)
        return -1;
    return kFirstPromptGlyphRegion + int32_t(p_nTexture - kFirstPromptGlyph);
}

SSpriteRegion* GetSpriteRegion(int32_t p_nRegion)
{
    return p_nRegion >= 0 && p_nRegion < kSpriteRegionCount ? &g_SpriteRegions[p_nRegion] : nullptr;
}

void ResetSpriteRegions()
{
    for (int32_t r = 0; r < kSpriteRegionCount; ++r)
        g_SpriteRegions[r] = AuthoredRegion(r);
    ResetHudIconCells();
    SetHudStripCells();
}

void ResetHudIconCells()
{
    for (int32_t a = 0; a < 16; ++a)
        SetIconCell(a);
}

void SetHudStripCells()
{
    for (int32_t i = 0; i < 16; ++i)
    {
        SetStripCell(35, i, 0.5f / 1024.0f, 0.12451172f);
        SetStripCell(106, i, 0.25f, 0.37402344f);
    }
}

float GetSpriteRegionWidth(const SSpriteRegion* p_pRegion)
{
    const STexture2D* pTexture = p_pRegion != nullptr ? FindTexture(p_pRegion->m_nTexture) : nullptr;
    if (pTexture == nullptr)
        return 0.0f;
    return (p_pRegion->m_fURight - p_pRegion->m_fULeft) * float(pTexture->m_nWidth) * 640.0f / 480.0f;
}

float GetSpriteRegionHeight(const SSpriteRegion* p_pRegion)
{
    const STexture2D* pTexture = p_pRegion != nullptr ? FindTexture(p_pRegion->m_nTexture) : nullptr;
    if (pTexture == nullptr)
        return 0.0f;
    return (p_pRegion->m_fVBottom - p_pRegion->m_fVTop) * float(pTexture->m_nHeight);
}

float GetSpriteRegionWidth(int32_t p_nRegion)
{
    return GetSpriteRegionWidth(GetSpriteRegion(p_nRegion));
}

float GetSpriteRegionHeight(int32_t p_nRegion)
{
    return GetSpriteRegionHeight(GetSpriteRegion(p_nRegion));
}
