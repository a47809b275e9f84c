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
#include "render/engine/draw_list.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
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
        s_pfnDraw(aaf, nColor, m_fWeight, m_fHeightSpan);
    else
        QueueNightFogQuad(aaf, nColor, m_fWeight, m_fHeightSpan);
}

namespace
{
// The fog's height ramp (bank 0); the technique falls back to its own copy
// when the bank does not hold it.
constexpr uint32_t kNightFogHeightTexture = 66278;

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
    SetCullMode(Gpu::e_Cull_None);
    return pFog->m_pfnChain(&Context);
}

int32_t HeightTextureHandle()
{
    const auto* pTexture = static_cast<const STexture2D*>(GetBankResource(kNightFogHeightTexture));
    return pTexture != nullptr && pTexture->m_nEngineTexture >= 0 ? pTexture->m_nEngineTexture : -1;
}
} // namespace

void FillNightFogValues(STechniqueItem& p_rItem, float p_fWeight, float p_fHeightSpan)
{
    RegisterGameSemantics();
    // No level of this game carries a volume-fog 3D texture: the density is even.
    p_rItem.SetGameHandle(e_GameSemantic_VolumeFogTextureHeight, HeightTextureHandle());
    p_rItem.SetValue(GameSemantic(e_GameSemantic_VolumeFogHeight), &p_fHeightSpan);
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
    pPacket->m_pfnRender = &RenderNightFogPacket;
    pPacket->m_pUserData = pFog;
    return true;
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
