#include "fx/night_fog.h"

#include <algorithm>
#include <cmath>

#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_renderers.h"
#include "fx/weather.h"
#include "render/raster/debug_overlay.h"

CFogOverride* g_pFogOverride = nullptr;

namespace
{
PFN_NightFogDraw s_pfnDraw = nullptr;
int32_t s_nForcedDay = 0; // the debug slider's storage (outlives every fog object)
bool s_bSliderRegistered = false;

// Start and end hour, density in percent, one row per day index.
const struct
{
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

CFogOverride::CFogOverride()
{
    g_pFogOverride = this;
}

CFogOverride::~CFogOverride()
{
    if (g_pFogOverride == this)
        g_pFogOverride = nullptr;
}

void CFogOverride::Update()
{
    Refresh();
    Draw();
}

void CFogOverride::Refresh()
{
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
    if (s_bSliderRegistered && s_nForcedDay >= 1)
        D = s_nForcedDay;
    const float h = g_pDayNightClock->GetHour();
    int32_t b = D % kNightFogDays;
    if (b < 0)
        b += kNightFogDays;
    for (int32_t i = 0; i < 40; ++i)
    {
        const SNightFogDay& r = pTable[i];
        const float s = r.m_fStartHour, e = r.m_fEndHour;
        float T = 0.0f, L = 0.0f;
        bool bMatch = false;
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
        if (!(s > 12.0f && e < 12.0f))
        {
            T = h - s;
            L = e - h;
        }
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
    if (!(m_fDensity > 0.0f) || !(m_fWeight > 0.0f))
        return;
    const SVector3 C = EnvPlayersCentre();
    const uint32_t a = uint32_t(std::clamp(std::lround(m_fDensity * 255.0f), 0L, 255L));
    const uint32_t g = uint32_t(std::clamp(m_nGrey, 0, 255));
    const uint32_t nColor = (a << 24) | (g << 16) | (g << 8) | g;
    const float y = m_fBaseHeight + m_fHeightSpan;
    const float aaf[4][3] = {{C.x - 10000.0f, y, C.z - 10000.0f},
                             {C.x + 10000.0f, y, C.z - 10000.0f},
                             {C.x + 10000.0f, y, C.z + 10000.0f},
                             {C.x - 10000.0f, y, C.z + 10000.0f}};
    if (s_pfnDraw != nullptr)
    {
        s_pfnDraw(aaf, nColor, m_fWeight, m_fHeightSpan);
        return;
    }
    // Until the volume-fog technique draws it: a plain fan whose alpha is
    // the density times the fade weight.
    SFxDrawItem Item;
    Item.m_Header.m_nList = 7;
    Item.m_Header.m_nPrimitive = 1;
    Item.m_Header.m_nVertexCount = 4;
    SVector3 vCamera = {0, 0, 0};
    GetFxViewCameraPosition(0, &vCamera);
    Item.m_Header.m_afReference[0] = vCamera.x;
    Item.m_Header.m_afReference[1] = vCamera.y;
    Item.m_Header.m_afReference[2] = vCamera.z;
    Item.m_Header.m_fTransparencyType = 1.0f;
    Item.m_Header.m_bHasZFadeDist = true;
    Item.m_Header.m_fZFadeDist = 80.0f;
    const uint32_t aw = uint32_t(std::clamp(std::lround(float(a) * m_fWeight), 0L, 255L));
    for (int k = 0; k < 4; ++k)
    {
        SFxDrawVertex& v = Item.m_aVertices[k];
        v.m_fX = aaf[k][0];
        v.m_fY = aaf[k][1];
        v.m_fZ = aaf[k][2];
        v.m_nColor = (aw << 24) | (g << 16) | (g << 8) | g;
        v.m_fU = aaf[k][0] / 4000.0f;
        v.m_fV = aaf[k][2] / 4000.0f;
    }
    SubmitFxItem(Item, 66278);
}

void CreateFogOverride()
{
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
    delete g_pFogOverride;
}
