// The effects' texture ids against the built global bank: each one holds an
// effect picture, and no sprite region of the HUD or the menus points there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fx/bramble_fx.h"
#include "fx/fire_fx.h"
#include "fx/fx_trail.h"
#include "fx/item_debris.h"
#include "fx/lava_and_breaks.h"
#include "fx/screen_fx.h"
#include "fx/shot_fx.h"
#include "fx/torch_fx.h"
#include "fx/water_fx.h"
#include "fx/world_fx.h"
#include "render/resources/resource_banks.h"
#include "ui/sprite_region.h"

namespace
{
struct STexture
{
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::vector<uint32_t> m_aPixels;
};

// Keeps each texture item of the bank as read (16-bit width, height, two
// 16-bit words, then the ARGB texels).
void* Keep(CResourceItem& p_Item, void* p_pContext)
{
    auto* pOut = static_cast<std::vector<STexture>*>(p_pContext);
    STexture T;
    uint16_t anHeader[4] = {};
    for (uint16_t& n : anHeader)
        p_Item.ReadU16(&n);
    T.m_nWidth = anHeader[0];
    T.m_nHeight = anHeader[1];
    T.m_aPixels.resize(size_t(T.m_nWidth) * size_t(T.m_nHeight));
    if (p_Item.Failed() || !p_Item.Read(T.m_aPixels.data(), T.m_aPixels.size() * 4))
        T = STexture();
    pOut->push_back(std::move(T));
    return &pOut->back();
}

struct SEffectTexture
{
    const char* m_szWhat;
    int32_t m_nFirst;
    int32_t m_nCount;
};
// Ids the effects name inside their own sources.
constexpr int32_t kFlameElementOuter = 65586, kFlameElementInner = 65590;
constexpr int32_t kWellSplashRing = 65652;
constexpr int32_t kLightningBoltFirst = 66511;
constexpr int32_t kFootDustFirst = 66565;
// The stains the decals lay (the tainted meal's, the animals' and the
// generic NPCs' blood); the last is also a game-over sprite.
constexpr int32_t kGroundStainFirst = 65552;

const SEffectTexture kEffectTextures[] = {
    {"sparkle", kFxTexSparkle, 1},
    {"soft blob", kFxTexSoftBlob, 1},
    {"blood", kFxTexBloodFirst, 4},
    {"bramble pieces", kFxTexBrambleFirst, 3},
    {"ground stains", kGroundStainFirst, 8},
    {"game-over sprite", kFxTexGameOverSpriteA, 1},
    {"spark", kFxTexSpark, 1},
    {"fire flame", kFxTexFireFlame, 1},
    {"fire smoke", kFxTexFireSmoke, 1},
    {"flame element outer", kFlameElementOuter, 1},
    {"ember", kFxTexFireEmber, 1},
    {"torch glow", kFxTexTorchGlow, 1},
    {"flame element inner", kFlameElementInner, 1},
    {"ripple", kFxTexRipple, 1},
    {"splash ring", kFxTexSplashRing, 1},
    {"splash droplet", kFxTexSplashDroplet, 1},
    {"well splash ring", kWellSplashRing, 1},
    {"dust", kFxTexDust, 1},
    {"ground ring", kFxTexGroundRing, 1},
    {"spark streak", kFxTexSparkStreak, 1},
    {"grey splash ring", kFxTexSplashRingGrey, 1},
    {"grey splash burst", kFxTexSplashBurstGrey, 1},
    {"torch flame", kFxTexTorchFlame, 1},
    {"shards", kFxTexShardA, 2},
    {"explosion smoke", kFxTexSmoke, 1},
    {"flash", kFxTexFlash, 1},
    {"fire puffs", kFxTexFireFirst, 8},
    {"trails", kFxTexTrailA, 2},
    {"tracer smoke", kFxTexTracerSmokeFirst, 2},
    {"arrow half and splinters", kFxTexArrowHalf, 3},
    {"lava flame", kFxTexLavaFlame, 1},
    {"item debris", kFxTexDebrisSmallFirst, 6},
    {"weapon halves and fragments", kFxTexWeaponHalf, 4},
    {"lightning bolts", kLightningBoltFirst, 4},
    {"foot dust", kFootDustFirst, 4},
};
} // namespace

// An effect picture fades to nothing at its edges (its corner texels are
// transparent) and shows something; the numbered pictures and the interface's
// pieces that held some of these ids were opaque or missing.
TEST(FxTextures, EveryEffectTextureIsAnEffectPictureOfTheGlobalBank)
{
    std::ifstream File(QELBRIN_DATA_DIR "/Layer1/Common_PC.eng", std::ios::binary);
    ASSERT_TRUE(File.good()) << "the global bank is not built";
    const std::vector<uint8_t> aFile((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::vector<STexture> aTextures;
    aTextures.reserve(4096);
    ResetResourceBanks();
    SetResourceCallbacks(0, e_Resource_Texture, &Keep, &aTextures, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    ASSERT_TRUE(ReadResourceMemory(aFile.data(), aFile.size(), 1u << e_Resource_Texture, 0));
    FreeResourceBank(0, 1u << e_Resource_Texture);
    ResetResourceBanks();

    for (const SEffectTexture& E : kEffectTextures)
        for (int32_t k = 0; k < E.m_nCount; ++k)
        {
            const int32_t nIndex = E.m_nFirst + k - 0x10000;
            SCOPED_TRACE(testing::Message() << E.m_szWhat << " " << E.m_nFirst + k);
            ASSERT_GE(nIndex, 0);
            ASSERT_LT(size_t(nIndex), aTextures.size()) << "no texture";
            const STexture& T = aTextures[size_t(nIndex)];
            ASSERT_GE(T.m_nWidth, 8);
            ASSERT_GE(T.m_nHeight, 8);
            const size_t w = size_t(T.m_nWidth), h = size_t(T.m_nHeight);
            for (size_t i : {size_t(0), w - 1, (h - 1) * w, h * w - 1})
                EXPECT_LE(T.m_aPixels[i] >> 24, 8u) << "corner " << i;
            uint32_t nMost = 0;
            for (uint32_t c : T.m_aPixels)
                nMost = std::max(nMost, c >> 24);
            EXPECT_GE(nMost, 64u);
        }

    // The decals and blood sprays draw with a grey colour that leaves the
    // texture's own: the blood pictures and the stains are dark red where
    // they show.
    for (const SEffectTexture& E : {SEffectTexture{"blood", kFxTexBloodFirst, 4},
                                    SEffectTexture{"ground stains", kGroundStainFirst, 8}})
        for (int32_t k = 0; k < E.m_nCount; ++k)
        {
            SCOPED_TRACE(testing::Message() << E.m_szWhat << " " << E.m_nFirst + k);
            const STexture& T = aTextures[size_t(E.m_nFirst + k - 0x10000)];
            for (uint32_t c : T.m_aPixels)
            {
                if ((c >> 24) < 128)
                    continue;
                const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                ASSERT_TRUE(r >= 40 && r < 200 && g * 4 < r && b * 4 < r) << std::hex << c;
            }
        }

    // No picture of the HUD or the menus sits at an effect texture: neither a
    // sprite region's own picture, nor a texture the regions show as the game
    // sets them, nor one of the interface's fixed ids.
    std::vector<std::pair<uint32_t, std::string>> aInterface;
    for (int32_t r = 0; r < kSpriteRegionCount; ++r)
        aInterface.push_back({PlaceholderTexture(r), "picture of region " + std::to_string(r)});
    ResetSpriteRegions();
    for (int32_t r = 0; r < kSpriteRegionCount; ++r)
        aInterface.push_back({g_SpriteRegions[r].m_nTexture, "texture of region " + std::to_string(r)});
    for (uint32_t nFixed : {kWhiteTexture, kHudIconSheet, kHudStripSheet, kAtlas8x8, kRuleHorizontal, kRuleVertical})
        aInterface.push_back({nFixed, "fixed interface texture"});
    for (uint32_t k = 0; k < kPromptGlyphCount; ++k)
        aInterface.push_back({kFirstPromptGlyph + k, "prompt glyph"});
    for (const auto& [nTexture, sWhat] : aInterface)
        for (const SEffectTexture& E : kEffectTextures)
            EXPECT_FALSE(int32_t(nTexture) >= E.m_nFirst && int32_t(nTexture) < E.m_nFirst + E.m_nCount)
                << sWhat << " on " << E.m_szWhat;
}
