/*
 * Works out how strong the night's ground fog is from the game clock, then draws it as one large
 * flat quad around the players. Each update runs Refresh, which picks a table row by day and hour
 * and sets density and weight, and then Draw, which builds the corners and colour and hands them
 * to an installed callback or to the draw list. A queued quad is drawn later, when the list calls
 * RenderNightFogPacket. The object also owns a noise texture made at construction, which the
 * queued item finds through g_pFogOverride.
 */
#include "fx/night_fog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_renderers.h"
#include "fx/weather.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Framework/technique.h"
#include "platform/log.h"
#include "render/engine/bitmap.h"
#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/engine/texture_image.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_types.h"
#include "render/raster/debug_overlay.h"
#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"

using namespace SarvelEngine;

CFogOverride* g_pFogOverride = nullptr;

namespace
{
PFN_NightFogDraw s_pfnDraw = nullptr;
int32_t s_nForcedDay = 0; // the debug slider's storage (outlives every fog object)
// Stays true across levels, so the overlay gets the variable once and not once per fog object.
bool s_bSliderRegistered = false;

// Start and end hour, density in percent, one row per day index.
const struct
{
    // Hours on a 24-hour clock; an end smaller than the start lies on the next morning. {22, 5,
    // 10} runs from 22:00 to 5:00 at 10 percent.
    int8_t s, e, d;
} kRows[kNightFogDays] = {
    {22, 5, 0},  {22, 5, 0},  {22, 5, 10}, {23, 4, 20}, {22, 5, 5},  {22, 3, 25}, {22, 3, 30}, {22, 5, 10},
    {22, 5, 5},  {22, 5, 10}, {22, 5, 5},  {23, 4, 20}, {22, 5, 25}, {22, 5, 0},  {22, 3, 30}, {23, 4, 25},
    {23, 4, 20}, {22, 5, 5},  {22, 5, 10}, {22, 5, 15}, {22, 5, 30}, {22, 3, 35}, {23, 4, 20}, {22, 5, 10},
    {22, 5, 5},  {22, 5, 5},  {22, 5, 10}, {23, 4, 25}, {22, 5, 30}, {22, 5, 20}, {23, 4, 25}, {22, 5, 15},
    {23, 4, 30}, {23, 4, 25}, {22, 3, 35}, {22, 3, 40}, {22, 5, 30}, {23, 4, 25}, {22, 5, 10}, {22, 5, 5},
    {22, 3, 35}, {22, 3, 40}, {22, 5, 5},  {23, 4, 20}, {22, 5, 5},  {22, 5, 10}, {22, 3, 40}, {22, 5, 5},
    {23, 4, 25}, {22, 5, 15}, {22, 5, 5},  {23, 4, 20}, {22, 5, 10}, {23, 4, 20}, {22, 5, 10},
};

// Widens the compact rows into full records. Both tables keep the same hours, heights and grey;
// m_aNone only has its density at 0, so a night there still finds its row, but Update and Draw
// treat it as no fog.
struct STables
{
    SNightFogDay m_aCommon[kNightFogDays];
    SNightFogDay m_aNone[kNightFogDays];
    STables()
    {
        for (int i = 0; i < kNightFogDays; ++i)
        {
            m_aCommon[i] = {float(kRows[i].s), float(kRows[i].e), kRows[i].d, 200, 315, 80};
            m_aNone[i] = {float(kRows[i].s), float(kRows[i].e), 0, 200, 315, 80};
        }
    }
};
// Built on the first call and kept until the program exits, so the row pointers handed out stay
// valid across levels.
const STables& Tables()
{
    static const STables s_Tables;
    return s_Tables;
}
} // namespace

const SNightFogDay* GetNightFogTable(int32_t p_nLevelIndex)
{
    // Levels 3/12, 4/13, 5/14, 15, 17 and the default share one table; 16 has no fog.
    return p_nLevelIndex == 16 ? Tables().m_aNone : Tables().m_aCommon;
}

void SetNightFogDraw(PFN_NightFogDraw p_pfnDraw)
{
    s_pfnDraw = p_pfnDraw;
}

namespace
{
// Smooth value noise that wraps every kVolumeFogNoiseSide texels on each axis:
// lattice values at a spacing, blended with a smoothstep.
float LatticeValue(uint32_t x, uint32_t y, uint32_t z, uint32_t p_nSeed)
{
    uint32_t h = x * 73856093u ^ y * 19349663u ^ z * 83492791u ^ p_nSeed * 2654435761u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return float(h & 0xFFFFu) / 65535.0f;
}

// Blends the eight corners of the cell that holds the texel. The volume tiles only if p_nCell
// divides the side evenly. With cells of 8 there are 4 per axis: x = 30 lies in cell 3 at 6/8,
// which the smoothstep turns into 0.84, and its right-hand corner is (3 + 1) % 4 = 0, the corner
// the next copy starts with.
float WrappedNoise(int32_t x, int32_t y, int32_t z, int32_t p_nCell, uint32_t p_nSeed)
{
    const int32_t nCells = kVolumeFogNoiseSide / p_nCell;
    auto S = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const int32_t ax = x / p_nCell, ay = y / p_nCell, az = z / p_nCell;
    const float fx = S(float(x % p_nCell) / float(p_nCell)), fy = S(float(y % p_nCell) / float(p_nCell)),
                fz = S(float(z % p_nCell) / float(p_nCell));
    float c[2][2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                c[i][j][k] = LatticeValue(uint32_t((ax + i) % nCells), uint32_t((ay + j) % nCells),
                                          uint32_t((az + k) % nCells), p_nSeed);
    auto L = [](float a, float b, float t) { return a + (b - a) * t; };
    return L(L(L(c[0][0][0], c[1][0][0], fx), L(c[0][1][0], c[1][1][0], fx), fy),
             L(L(c[0][0][1], c[1][0][1], fx), L(c[0][1][1], c[1][1][1], fx), fy), fz);
}
} // namespace

void MakeVolumeFogNoise(std::vector<uint8_t>& p_rTexels)
{
    const int32_t n = kVolumeFogNoiseSide;
    p_rTexels.assign(size_t(n) * n * n, 0);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                // Two octaves, kept between 0.35 and 1: the fog thins in
                // places but never opens a hole.
                const float f = 0.65f * WrappedNoise(x, y, z, 8, 1u) + 0.35f * WrappedNoise(x, y, z, 4, 2u);
                // The octave weights add up to 1, so f covers 0 to 1 and the stored byte runs from
                // 89 to 255.
                const float d = 0.35f + 0.65f * std::clamp(f, 0.0f, 1.0f);
                p_rTexels[(size_t(z) * n + size_t(y)) * n + size_t(x)] = uint8_t(std::lround(d * 255.0f));
            }
}

CFogOverride::CFogOverride()
{
    // Publishes the object itself, which is why CreateFogOverride can drop the result of new.
    g_pFogOverride = this;
    // The level's volume-fog density: a wrapping noise volume the fog's
    // technique scrolls through (none without a device).
    std::vector<uint8_t> aNoise;
    MakeVolumeFogNoise(aNoise);
    SarvelEngine::SImageData Image;
    Image.m_nKind = SarvelEngine::e_ImageKind_Volume;
    Image.m_nFormat = Gpu::e_Format_A8R8G8B8;
    Image.m_nWidth = Image.m_nHeight = Image.m_nDepth = uint32_t(kVolumeFogNoiseSide);
    Image.m_nLevels = 1;
    Image.m_aLevels.resize(1);
    // Four bytes per texel: the noise value goes into all three colour channels, and alpha is
    // opaque.
    Image.m_aLevels[0].resize(aNoise.size() * 4);
    for (size_t i = 0; i < aNoise.size(); ++i)
    {
        uint8_t* p = &Image.m_aLevels[0][i * 4];
        p[0] = p[1] = p[2] = aNoise[i];
        p[3] = 0xFF;
    }
    // When no texture can be made the handle stays -1, and FillNightFogValues passes that on as
    // "no noise".
    if (Gpu::CTexture* pTexture = SarvelEngine::CreateDeviceTextureFromImage(Image))
    {
        m_nNoiseTexture = SarvelEngine::WrapDeviceTexture(pTexture);
        if (m_nNoiseTexture >= 0)
            SarvelEngine::SetTextureAddress(m_nNoiseTexture, 0, 0, 0);
    }
}

CFogOverride::~CFogOverride()
{
    if (m_nNoiseTexture >= 0)
    {
        // The bitmap has to be looked up while the texture handle is still held; after the release
        // there would be nothing to ask for it.
        const int32_t nBitmap = SarvelEngine::GetTextureBitmap(m_nNoiseTexture);
        SarvelEngine::ReleaseTexture(m_nNoiseTexture);
        if (nBitmap >= 0)
            SarvelEngine::ReleaseBitmap(nBitmap);
    }
    // Clears the global only if it still points here, so a newer object is not unhooked.
    if (g_pFogOverride == this)
        g_pFogOverride = nullptr;
}

void CFogOverride::Update()
{
    // Must come before the log and Draw, which both read the values it sets.
    Refresh();
    // One line when the night's fog sets in, and one when it is gone.
    const bool bOn = m_fDensity > 0.0f && m_fWeight > 0.0f;
    if (bOn != m_bReported)
    {
        m_bReported = bOn;
        if (bOn)
            LogPrint("Night fog: day %d, density %.2f, from %.0f to %.0f high\n",
                     g_pDayNightClock != nullptr ? int(g_pDayNightClock->m_nDay) : 0, m_fDensity, m_fBaseHeight,
                     m_fBaseHeight + m_fHeightSpan);
        else
            LogPrint("Night fog: gone\n");
    }
    Draw();
}

void CFogOverride::Refresh()
{
    // Cleared first, so each early return and a night without a matching row leave the fog off.
    // The heights and the grey keep their last values, which Draw doesn't reach while density or
    // weight is 0.
    m_fDensity = 0.0f;
    m_fWeight = 0.0f;
    if (!EnvIsStoryLevel() || g_pDayNightClock == nullptr)
        return;
    const SNightFogDay* pTable = GetNightFogTable(EnvLevelIndex());
    int32_t D = g_pDayNightClock->m_nDay;
    if (EnvIsDebugEnabled() && !s_bSliderRegistered)
    {
        g_DebugOverlay.AddIntVariable(&s_nForcedDay, "FOG OVERWRITE DAYS", 1, false);
        s_bSliderRegistered = true;
    }
    // A slider value of 0 means the real day; from 1 on it replaces the clock's day, while the
    // hour still comes from the clock.
    if (s_bSliderRegistered && s_nForcedDay >= 1)
        D = s_nForcedDay;
    const float h = g_pDayNightClock->GetHour();
    // The remainder keeps the sign of the day, so a negative one is lifted back into 0 to 54: day
    // 56 gives 1, day -1 gives 54.
    int32_t b = D % kNightFogDays;
    if (b < 0)
        b += kNightFogDays;
    // Row i is the night that begins on the evening of day i + 1 and ends on the morning of day i
    // + 2. Day 3 at 23:00 and day 4 at 2:00 therefore both use row 2. Day 0 matches no row.
    for (int32_t i = 0; i < 40; ++i)
    {
        const SNightFogDay& r = pTable[i];
        const float s = r.m_fStartHour, e = r.m_fEndHour;
        // T is the hours since the window opened, L the hours until it closes.
        float T = 0.0f, L = 0.0f;
        bool bMatch = false;
        // The window crosses midnight, so evening and morning fall on different days and each
        // needs its own sum. For 22 to 5, 23:00 gives T = 1 and L = 6; 2:00 on the next day gives
        // T = 4 and L = 3.
        if (s > 12.0f && e < 12.0f)
        {
            if (b == i + 1 && h > s)
            {
                T = h - s;
                L = e + 24.0f - h;
                bMatch = true;
            }
            else if (b == i + 2 && h < e)
            {
                T = 24.0f - s + h;
                L = e - h;
                bMatch = true;
            }
        }
        else if (s > 12.0f && e > 12.0f)
            bMatch = i == b - 1 && s < h && h < e;
        else if (s < 12.0f && e < 12.0f)
            bMatch = i == b - 2 && s < h && h < e;
        if (!bMatch)
            continue;
        // Windows inside one day take plain differences. Those across midnight already have
        // theirs, and here would get a negative T or L.
        if (!(s > 12.0f && e < 12.0f))
        {
            T = h - s;
            L = e - h;
        }
        // The nearer edge of the window sets the fade. One hour after the start, w is 1 / 1.5 =
        // 0.67 and the squared weight 0.44; from an hour and a half inside both edges it is 1.
        // Rain of 1 halves the weight.
        const float w = std::min(std::min(T, L) / 1.5f, 1.0f);
        const float fRain = g_pFxMeteo != nullptr ? g_pFxMeteo->m_fRain : 0.0f;
        m_fWeight = w * w / (fRain + 1.0f);
        m_fDensity = float(r.m_nDensityPercent) / 100.0f;
        m_fBaseHeight = float(r.m_nBaseHeight);
        m_fHeightSpan = float(r.m_nHeightSpan);
        m_nGrey = r.m_nGrey;
        return;
    }
}

void CFogOverride::Draw()
{
    // Written as negated comparisons so that a NaN is turned away as well.
    if (!(m_fDensity > 0.0f) || !(m_fWeight > 0.0f))
        return;
    const SVector3 C = EnvPlayersCentre();
    // Density travels in the vertex alpha, apart from the weight, which is passed on separately. A
    // density of 0.2 with grey 80 gives 0x33505050.
    const uint32_t a = uint32_t(std::clamp(std::lround(m_fDensity * 255.0f), 0L, 255L));
    const uint32_t g = uint32_t(std::clamp(m_nGrey, 0, 255));
    const uint32_t nColor = (a << 24) | (g << 16) | (g << 8) | g;
    // The quad lies at the top of the fog layer: 200 + 315 = 515 with the table's values. It is
    // centred on the players and reaches 10000 to each side, so it moves along with them.
    const float y = m_fBaseHeight + m_fHeightSpan;
    const float aaf[4][3] = {{C.x - 10000.0f, y, C.z - 10000.0f},
                             {C.x + 10000.0f, y, C.z - 10000.0f},
                             {C.x + 10000.0f, y, C.z + 10000.0f},
                             {C.x - 10000.0f, y, C.z + 10000.0f}};
    if (s_pfnDraw != nullptr)
        s_pfnDraw(aaf, nColor, m_fWeight, m_fHeightSpan);
    else
        QueueNightFogQuad(aaf, nColor, m_fWeight, m_fHeightSpan);
}

namespace
{
// The fog's height ramp (bank 0); the technique falls back to its own copy
// when the bank does not hold it.
constexpr uint32_t kNightFogHeightTexture = 66278;

// Carries everything the render callback needs, since that gets only a single user pointer.
struct SNightFogItem
{
    STechniqueItem m_Item;
    PFN_Technique m_pfnChain = nullptr;
};

int32_t RenderNightFogPacket(SGeometryPacketContext* p_pContext)
{
    auto* pFog = static_cast<SNightFogItem*>(p_pContext->m_pUserData);
    if (pFog == nullptr || pFog->m_pfnChain == nullptr)
        return -1;
    STechniqueContext Context;
    Context.m_pInstance = &pFog->m_Item;
    Context.m_nPass = p_pContext->m_nPass;
    Context.m_nPart = 0;
    Context.m_pfnType = pFog->m_pfnChain;
    // The sheet is a single flat face, so without culling it shows from below as well as from
    // above.
    SetCullMode(Gpu::e_Cull_None);
    return pFog->m_pfnChain(&Context);
}

// Gives -1 both when the bank lacks the resource and when the resource has no engine texture.
int32_t HeightTextureHandle()
{
    const auto* pTexture = static_cast<const STexture2D*>(GetBankResource(kNightFogHeightTexture));
    return pTexture != nullptr && pTexture->m_nEngineTexture >= 0 ? pTexture->m_nEngineTexture : -1;
}
} // namespace

void FillNightFogValues(STechniqueItem& p_rItem, float p_fWeight, float p_fHeightSpan)
{
    RegisterGameSemantics();
    // The level's noise volume breaks the density up (-1 without one: even).
    p_rItem.SetGameHandle(e_GameSemantic_VolumeFogTexture3D,
                          g_pFogOverride != nullptr ? g_pFogOverride->m_nNoiseTexture : -1);
    p_rItem.SetGameHandle(e_GameSemantic_VolumeFogTextureHeight, HeightTextureHandle());
    p_rItem.SetValue(GameSemantic(e_GameSemantic_VolumeFogHeight), &p_fHeightSpan);
    // The nightly fade and the rain reach the technique only through this alpha.
    const float afColor[4] = {1.0f, 1.0f, 1.0f, p_fWeight};
    p_rItem.SetValue(GameSemantic(157), afColor);
    p_rItem.SetValue(GameSemantic(158), afColor);
    const struct
    {
        int32_t m_nRelative;
        float m_fValue;
    } aFloats[] = {{159, 4000.0f}, {160, 200.0f}, {161, 500.0f}, {162, 40.0f},
                   {163, 1.0f},    {e_GameSemantic_ZFadeDistance, 80.0f}, {164, 1.0f}};
    for (const auto& F : aFloats)
        p_rItem.SetValue(GameSemantic(F.m_nRelative), &F.m_fValue);
    p_rItem.SetFloat(e_Semantic_TransparencyType, 1.0f);
}

bool QueueNightFogQuad(const float p_aafCorners[4][3], uint32_t p_nColor, float p_fWeight, float p_fHeightSpan)
{
    CDrawList* pList = g_pDrawList;
    CMixedAllocator* pPool = GetFramePool();
    const PFN_Technique pfnChain = FindMaterialType("VolumeFog", g_GameMaterialTypes);
    if (pList == nullptr || pPool == nullptr || pfnChain == nullptr)
        return false;
    // The item is read when the list is drawn, after this function has returned, so it can't live
    // on the stack. It is allocated before AddItem so that a full pool leaves no half-made entry
    // in the list.
    void* pMemory = pPool->AllocAligned(uint32_t(sizeof(SNightFogItem)), uint32_t(alignof(SNightFogItem)));
    if (pMemory == nullptr)
        return false;
    SDrawItem* pItem = pList->AddItem(e_DrawItem_GeometryPacket, e_DrawLayer_Indexed, 7);
    if (pItem == nullptr)
        return false;
    auto* pFog = new (pMemory) SNightFogItem();
    SGeometryPacket* pPacket = pItem->GetPacket();
    pPacket->m_nVertexCount = 4;
    pPacket->m_nPrimitiveType = e_Geometry_TriangleFan;
    float* pPositions = pPacket->GetPositions();
    uint32_t* pColors = pPacket->GetColors();
    float* pUV = pPacket->GetTexCoords(2);
    if (pPositions == nullptr || pColors == nullptr || pUV == nullptr)
    {
        // No room for the vertices: the item stays in the list but draws nothing.
        pPacket->m_pfnRender = nullptr;
        return false;
    }
    for (int k = 0; k < 4; ++k)
    {
        std::memcpy(pPositions + 3 * k, p_aafCorners[k], 3 * sizeof(float));
        pColors[k] = p_nColor;
        // Taken from world position and not from the corner number, so the pattern stays put on
        // the ground while the quad follows the players. It repeats every 4000 units, five times
        // across the quad.
        pUV[2 * k] = p_aafCorners[k][0] / 4000.0f;
        pUV[2 * k + 1] = p_aafCorners[k][2] / 4000.0f;
    }
    FillNightFogValues(pFog->m_Item, p_fWeight, p_fHeightSpan);
    pFog->m_pfnChain = pfnChain;
    SVector3 vCamera = {0, 0, 0};
    GetFxViewCameraPosition(0, &vCamera);
    pItem->m_afPosition[0] = vCamera.x;
    pItem->m_afPosition[1] = vCamera.y;
    pItem->m_afPosition[2] = vCamera.z;
    // Set last, once the vertices and the item's values are complete.
    pPacket->m_pfnRender = &RenderNightFogPacket;
    pPacket->m_pUserData = pFog;
    return true;
}

void CreateFogOverride()
{
    // The old object goes first, so its texture is released before the new one is made and its
    // destructor clears the global before the constructor sets it.
    delete g_pFogOverride;
    new CFogOverride();
}

void UpdateFogOverride()
{
    if (g_pFogOverride != nullptr)
        g_pFogOverride->Update();
}

void DestroyFogOverride()
{
    // Harmless when there is no fog object; otherwise the destructor resets the global, so later
    // updates do nothing.
    delete g_pFogOverride;
}
