/*
 * Takes the level's lights from set-up and script commands to the light targets. Commands write
 * light values at once or start fades; UpdateFrameLights advances the fades, then turns the lit
 * lights in view into draw items that carry their shader values and a technique chain.
 * RunLightPass later draws those items list by list, and RenderLightPacket hands each one to its
 * chain, pass by pass. The manager pointer and the light numbers are shared by all these steps,
 * and fades hold numbers, not pointers. SetupLevelLighting has to hand over the frame's targets
 * before the real pass can run.
 */
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/Lights/shadow_maps.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/light_techniques.h"
#include "platform/log.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/raster/rasterizer.h"
#include "scene/instances/sarvel_light.h"
#include "platform/script_message.h"

using namespace SarvelEngine;

// Set by the constructor and cleared by the destructor. GetLightsManager creates the object when
// it is missing, while the frame functions read this pointer directly and take another path when
// it is null.
LightsManager* g_pLightsManager = nullptr;

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
// Pi / 5: five bands of this height reach from one pole of the light sphere to the other.
constexpr float kAngleStep = 0.6283184f;
// 2 pi / 9: nine steps go once around the sphere, so the tenth column falls on the first and
// closes it.
constexpr float kSphereStep = 0.6981316f;

// Guards s_Environment, which is written and read whole under this lock, so a reader cannot get
// half of one update mixed with half of another.
std::mutex s_EnvironmentLock;
SLightEnvironment s_Environment;

// A light item: the technique item with its values, and its chain. Lives in
// the frame pool beside the draw item.
struct SLightItem
{
    STechniqueItem m_Item;
    // The point chain is only a starting value; BuildLightItems puts in the chain that fits the
    // light's type.
    PFN_Technique m_pfnChain = &LightChainPoint;
};

// Draw callback of the light items. It wraps the item's values and the packet's current pass in a
// technique context and returns the chain's answer unchanged; an item without a chain answers -1,
// so its run ends at once.
int32_t RenderLightPacket(SGeometryPacketContext* p_pContext)
{
    auto* pLight = static_cast<SLightItem*>(p_pContext->m_pUserData);
    if (pLight == nullptr || pLight->m_pfnChain == nullptr)
        return -1;
    STechniqueContext Context;
    Context.m_pInstance = &pLight->m_Item;
    Context.m_nPass = p_pContext->m_nPass;
    Context.m_nPart = 0;
    Context.m_pfnType = pLight->m_pfnChain;
    const int32_t nResult = pLight->m_pfnChain(&Context);
    // A technique may skip a pass (an unshadowed light's shadow pass).
    p_pContext->m_nPass = Context.m_nPass;
    return nResult;
}

// The cast is not checked here, so this may only be given items made by QueueLightItem. For items
// of unknown origin, GetItemValues and GetItemChain compare the render function first.
SLightItem* LightOf(SDrawItem* p_pItem)
{
    SGeometryPacket* pPacket = p_pItem != nullptr ? p_pItem->GetPacket() : nullptr;
    return pPacket != nullptr ? static_cast<SLightItem*>(pPacket->m_pUserData) : nullptr;
}

void SetValue(SDrawItem* p_pItem, int32_t p_nRelative, const void* p_pValue)
{
    if (SLightItem* pLight = LightOf(p_pItem))
        pLight->m_Item.SetValue(GameSemantic(p_nRelative), p_pValue);
}

void SetHandle(SDrawItem* p_pItem, int32_t p_nRelative, int32_t p_nValue)
{
    SetValue(p_pItem, p_nRelative, &p_nValue);
}

void SetFloat(SDrawItem* p_pItem, int32_t p_nRelative, float p_fValue)
{
    SetValue(p_pItem, p_nRelative, &p_fValue);
}

void SetChain(SDrawItem* p_pItem, PFN_Technique p_pfnChain)
{
    if (SLightItem* pLight = LightOf(p_pItem))
        pLight->m_pfnChain = p_pfnChain;
}

// Queues one light item with its values in the frame pool; null when the
// pool or the list is full.
SDrawItem* QueueLightItem(int32_t p_nList)
{
    CMixedAllocator* pPool = GetFramePool();
    if (g_pDrawList == nullptr || pPool == nullptr)
        return nullptr;
    // The memory is taken before the list entry, so a full pool cannot leave an entry in the draw
    // list that has no callback and no light behind it.
    void* pMemory = pPool->AllocAligned(uint32_t(sizeof(SLightItem)), uint32_t(alignof(SLightItem)));
    if (pMemory == nullptr)
        return nullptr;
    SDrawItem* pItem = g_pDrawList->AddItem(e_DrawItem_GeometryPacket, e_DrawLayer_Indexed, uint32_t(p_nList));
    if (pItem == nullptr)
        return nullptr;
    auto* pLight = new (pMemory) SLightItem();
    // All view bits are set because AddLightItem tests a volume against the view before it is
    // queued, and the sun's quad covers the whole screen.
    pItem->m_nViewMask = 0xFFFFFFFFu;
    SGeometryPacket* pPacket = pItem->GetPacket();
    pPacket->m_pfnRender = &RenderLightPacket;
    pPacket->m_pUserData = pLight;
    return pItem;
}

// Shares the vertices of the frame's first item of the same shape.
bool ShareVertices(SDrawItem* p_pItem, SDrawItem* p_pCached)
{
    // Nothing of this shape has been cached yet this frame; the caller then writes the vertices
    // itself and makes its own item the cached one.
    if (p_pCached == nullptr)
        return false;
    SGeometryPacket* pTo = p_pItem->GetPacket();
    const SGeometryPacket* pFrom = p_pCached->GetPacket();
    pTo->m_nVertexCount = pFrom->m_nVertexCount;
    pTo->m_nPrimitiveType = pFrom->m_nPrimitiveType;
    // Only the stream references and offsets are copied, so both items draw from the same vertex
    // memory. The source must belong to the current frame, which is why UpdateFrameLights clears
    // both cached items before it builds new ones.
    std::memcpy(pTo->m_apStreamBuffers, pFrom->m_apStreamBuffers, sizeof(pTo->m_apStreamBuffers));
    std::memcpy(pTo->m_anStreamOffsets, pFrom->m_anStreamOffsets, sizeof(pTo->m_anStreamOffsets));
    return true;
}

// Expects three packed floats per vertex. False means the packet gave no room for positions;
// callers that share vertices then leave their cache empty, so the next light of that shape tries
// again.
bool WriteVertices(SDrawItem* p_pItem, const float* p_pPositions, uint32_t p_nCount, uint32_t p_nPrimitive)
{
    SGeometryPacket* pPacket = p_pItem->GetPacket();
    pPacket->m_nVertexCount = p_nCount;
    pPacket->m_nPrimitiveType = p_nPrimitive;
    float* pOut = pPacket->GetPositions();
    if (pOut == nullptr)
        return false;
    std::memcpy(pOut, p_pPositions, sizeof(float) * 3 * p_nCount);
    return true;
}

void ScaledColor(const CSarvelBaseLight& p_rLight, float p_fScale, float p_afOut[4])
{
    for (int k = 0; k < 4; ++k)
        p_afOut[k] = p_rLight.m_afColour[k] * p_fScale;
}

bool ValidSlot(int32_t p_nSlot)
{
    return p_nSlot >= 0 && p_nSlot < kSunSlotCount;
}

// Cuts a negative time to 0, which StartFade treats as a jump to the target.
float DurationOf(float p_fSeconds)
{
    return p_fSeconds > 0.0f ? p_fSeconds : 0.0f;
}
} // namespace

// --- fades ------------------------------------------------------------------

float SLightFade::Evaluate(float p_fTime)
{
    // Past its end a fade returns the exact target and marks itself done in the same call. Callers
    // test m_bDone before they call, so this last value is still written to the light, and the
    // slot is free from then on.
    if (p_fTime > m_fEnd)
    {
        m_bDone = true;
        return m_fTo;
    }
    // Keeps the division below from dividing by zero when start and end are the same time.
    if (m_fEnd == m_fStart)
        return m_fFrom;
    const float t = std::fmin(std::fmax(p_fTime, m_fStart), m_fEnd);
    const float s = (t - m_fStart) / (m_fEnd - m_fStart);
    // Smoothstep: the fade starts and ends gently. From 0 to 10 between times 2 and 6, time 3
    // gives s = 0.25, s2 = 0.0625 x 2.5 = 0.15625 and a value of 1.5625, where a straight line
    // would give 2.5.
    const float s2 = s * s * (3.0f - 2.0f * s);
    return (1.0f - s2) * m_fFrom + s2 * m_fTo;
}

// --- manager ----------------------------------------------------------------

LightsManager::LightsManager()
{
    g_pLightsManager = this;
}

LightsManager::~LightsManager()
{
    // Compared first because a later manager may have taken over the pointer; destroying the older
    // one must not clear it.
    if (g_pLightsManager == this)
        g_pLightsManager = nullptr;
}

LightsManager* GetLightsManager()
{
    // The result of new needs no variable here: the constructor stores the object in
    // g_pLightsManager.
    if (g_pLightsManager == nullptr)
        new LightsManager();
    return g_pLightsManager;
}

void DeleteLightsManager()
{
    // The pool that held the shared shadow targets goes with the level.
    DropSharedShadowTargets();
    // Deleting null does nothing, so this may run without a manager. The destructor clears the
    // pointer, and the next GetLightsManager call starts a fresh one.
    delete g_pLightsManager;
}

// Finds the light behind a number. The engine's entry is either the light itself or a list entry
// that refers to one, so both casts are tried. A number out of range or an entry of another kind
// gives null, and callers use that as their test for a missing light.
CSarvelBaseLight* GetGameLight(int32_t p_nLight)
{
    if (p_nLight < 0 || p_nLight >= GetLightCount())
        return nullptr;
    IBaseLightInfo* pInfo = GetLight(p_nLight);
    if (auto* pLight = dynamic_cast<CSarvelBaseLight*>(pInfo))
        return pLight;
    if (auto* pEntry = dynamic_cast<CSarvelLightListEntry*>(pInfo))
        return pEntry->GetLight();
    return nullptr;
}

void LightsManager::SetTargets(int32_t p_nDiffuseLight, int32_t p_nSpecularLight, int32_t p_nDepth,
                               int32_t p_nNormals, int32_t p_nSpecularInfo)
{
    m_nDiffuseLight = p_nDiffuseLight;
    m_nSpecularLight = p_nSpecularLight;
    m_nDepth = p_nDepth;
    m_nNormals = p_nNormals;
    m_nSpecularInfo = p_nSpecularInfo;
}

void LightsManager::SetupLevelLights()
{
    // The suns come first because the rest of this function reads m_anSunLight[0], which this call
    // fills.
    CreateSunLights();
    // Lights the level's script gave shadows during its set-up, before the
    // level's targets were made, take their maps now.
    for (SShadowLight& Record : GetReachedShadowLights())
        Record.TakePendingShadowTargets();
    // Slot 0 is the shadowed sun; the shadow maps give its record targets.
    const int32_t nSun = m_anSunLight[0];
    if (nSun < 0)
        return;
    // The sun's light number serves as its record number too. A number outside the record table
    // gives null, and the sun is then lit without a record being set up.
    SShadowLight* pRecord = GetShadowLight(nSun);
    if (pRecord != nullptr)
    {
        pRecord->m_nLight = nSun;
        pRecord->m_bCascades = true;
        pRecord->SetShadowTargets(0, 1, 2, -1);
    }
    // CreateSunLights leaves its suns at intensity 0. Only slot 0 is switched on here; the other
    // slots stay dark until a setter or a fade raises them.
    SetLightIntensity(nSun, 1.0f);
}

void LightsManager::CreateSunLights()
{
    for (int32_t nSlot = 0; nSlot < kSunSlotCount; ++nSlot)
    {
        auto* pLight = new CSarvelBaseLight();
        pLight->m_nLightId = -1;
        pLight->m_nType = kLightTypeDirectional;
        const int32_t n = RegisterLight(pLight, 0xFFFFFFFFu);
        // A refused light is still owned here and is deleted. The slot keeps -1, which the slot
        // setters and fades test before they touch anything.
        if (n < 0)
        {
            delete pLight;
            m_anSunLight[nSlot] = -1;
            continue;
        }
        pLight->m_nIndex = n;
        // Has to be stored before UpdateSunDirection runs, since that call finds the light through
        // this slot.
        m_anSunLight[nSlot] = n;
        // The starting angles are in radians: about -170 degrees around and 70 degrees of height,
        // which gives a direction of roughly (-0.06, -0.94, -0.34), steeply downwards.
        m_afSunAngleXZ[nSlot] = -2.96705961227417f;
        m_afSunAngleY[nSlot] = 1.22173f;
        UpdateSunDirection(nSlot);
        const float afWhite[4] = {1, 1, 1, 0};
        std::memcpy(pLight->m_afColour, afWhite, sizeof(afWhite));
        pLight->SetIntensity(0.0f);
    }
}

// Turns the two sun angles, in radians, into the direction the light travels. A positive height
// angle points down: XZ = 0 and Y = pi / 2 give (0, -1, 0), while Y = 0 gives the level direction
// (0, 0, 1).
void ComputeSunDirection(float p_fAngleXZ, float p_fAngleY, float p_afDirection[4])
{
    p_afDirection[0] = std::sin(p_fAngleXZ) * std::cos(-p_fAngleY);
    p_afDirection[1] = std::sin(-p_fAngleY);
    p_afDirection[2] = std::cos(p_fAngleXZ) * std::cos(-p_fAngleY);
    const float fLength = std::sqrt(p_afDirection[0] * p_afDirection[0] + p_afDirection[1] * p_afDirection[1] +
                                    p_afDirection[2] * p_afDirection[2]);
    if (fLength != 0.0f)
        for (int k = 0; k < 4; ++k)
            p_afDirection[k] /= fLength;
}

void LightsManager::UpdateSunDirection(int32_t p_nSlot)
{
    CSarvelBaseLight* pLight = GetGameLight(m_anSunLight[p_nSlot]);
    if (pLight != nullptr)
        ComputeSunDirection(m_afSunAngleXZ[p_nSlot], m_afSunAngleY[p_nSlot], pLight->m_afDirection);
}

int32_t LightsManager::GetSunLight(int32_t p_nSlot) const
{
    // The -1 for an unknown slot is also what an empty slot holds, and GetGameLight answers it
    // with null, so callers need no separate slot test.
    return ValidSlot(p_nSlot) ? m_anSunLight[p_nSlot] : -1;
}

float LightsManager::GetSunAngleXZ(int32_t p_nSlot) const
{
    return ValidSlot(p_nSlot) ? m_afSunAngleXZ[p_nSlot] : 0.0f;
}

float LightsManager::GetSunAngleY(int32_t p_nSlot) const
{
    return ValidSlot(p_nSlot) ? m_afSunAngleY[p_nSlot] : 0.0f;
}

void LightsManager::SetSunCentre(const float p_afCentre[4])
{
    // UpdateFades places a shadowed sun relative to this point, so a new centre shows in the sun's
    // position at the next update.
    std::memcpy(m_afSunCentre, p_afCentre, sizeof(m_afSunCentre));
}

void LightsManager::SetSunAngleY(int32_t p_nSlot, float p_fRadians)
{
    if (!ValidSlot(p_nSlot) || m_anSunLight[p_nSlot] < 0)
        return;
    // The angle is kept beside the light because the direction is always rebuilt from both angles;
    // neither is read back out of the direction vector.
    m_afSunAngleY[p_nSlot] = p_fRadians;
    UpdateSunDirection(p_nSlot);
}

void LightsManager::SetSunAngleXZ(int32_t p_nSlot, float p_fRadians)
{
    if (!ValidSlot(p_nSlot) || m_anSunLight[p_nSlot] < 0)
        return;
    m_afSunAngleXZ[p_nSlot] = p_fRadians;
    UpdateSunDirection(p_nSlot);
}

void LightsManager::SetSunValues(int32_t p_nSlot, float p_fAngleXZ, float p_fAngleY, const float p_afRGB[3],
                                 float p_fIntensity)
{
    if (!ValidSlot(p_nSlot) || m_anSunLight[p_nSlot] < 0)
        return;
    // Stored directly, without a refresh, because SetSunAngleY on the next line rebuilds the
    // direction from both angles.
    m_afSunAngleXZ[p_nSlot] = p_fAngleXZ;
    SetSunAngleY(p_nSlot, p_fAngleY);
    const float afColor[4] = {p_afRGB[0], p_afRGB[1], p_afRGB[2], 0.0f};
    SetLightColor(m_anSunLight[p_nSlot], afColor);
    SetLightIntensity(m_anSunLight[p_nSlot], p_fIntensity);
}

// Takes the first finished entry of the given table. When all kLightFadeCount entries are running,
// the request is dropped without notice. A running fade of the same light is not replaced: both go
// on, and the one with the higher index writes last in each update.
void LightsManager::StartFade(SLightFade* p_aTable, int32_t p_nLight, float p_fFrom, float p_fTo, float p_fSeconds)
{
    for (int32_t i = 0; i < kLightFadeCount; ++i)
    {
        SLightFade& F = p_aTable[i];
        if (!F.m_bDone)
            continue;
        F.m_fFrom = p_fFrom;
        F.m_fTo = p_fTo;
        // Every fade starts at the clock of the last update; a zero-length
        // one lands on its target at the next update.
        F.m_fStart = m_fFadeClock;
        // An end of 0 lies before any running clock, so the next Evaluate goes straight to its
        // past-the-end branch and returns the target.
        F.m_fEnd = p_fSeconds > 0.0f ? m_fFadeClock + p_fSeconds : 0.0f;
        F.m_nLight = p_nLight;
        F.m_bDone = false;
        return;
    }
}

void LightsManager::FadeDirLightAngleXZ(int32_t p_nSlot, float p_fRadians, float p_fSeconds)
{
    if (!ValidSlot(p_nSlot) || m_anSunLight[p_nSlot] < 0)
        return;
    // Each sun has one fixed entry per angle, so a new request replaces a running one. It starts
    // from the angle reached so far, which keeps the sun from jumping.
    SLightFade& F = m_aSunFades[p_nSlot];
    F.m_fFrom = m_afSunAngleXZ[p_nSlot];
    F.m_fTo = p_fRadians;
    F.m_fStart = m_fFadeClock;
    F.m_fEnd = p_fSeconds > 0.0f ? m_fFadeClock + p_fSeconds : 0.0f;
    F.m_nLight = p_nSlot;
    F.m_bDone = false;
}

void LightsManager::FadeDirLightAngleY(int32_t p_nSlot, float p_fRadians, float p_fSeconds)
{
    if (!ValidSlot(p_nSlot) || m_anSunLight[p_nSlot] < 0)
        return;
    // The table holds the XZ fades of all slots first and the Y fades after them, so both angles
    // of one sun can fade at the same time.
    SLightFade& F = m_aSunFades[kSunSlotCount + p_nSlot];
    F.m_fFrom = m_afSunAngleY[p_nSlot];
    F.m_fTo = p_fRadians;
    F.m_fStart = m_fFadeClock;
    F.m_fEnd = p_fSeconds > 0.0f ? m_fFadeClock + p_fSeconds : 0.0f;
    F.m_nLight = p_nSlot;
    F.m_bDone = false;
}

void LightsManager::FadeDirLightIntensity(int32_t p_nSlot, float p_fValue, float p_fSeconds)
{
    // Suns have fixed entries for their angles only. Intensity and colour go through the tables
    // shared by all lights, addressed by the sun's light number.
    if (ValidSlot(p_nSlot) && m_anSunLight[p_nSlot] >= 0)
        FadeLightIntensity(m_anSunLight[p_nSlot], p_fValue, p_fSeconds);
}

void LightsManager::FadeDirLightColor(int32_t p_nSlot, const float p_afRGB[3], float p_fSeconds)
{
    if (ValidSlot(p_nSlot) && m_anSunLight[p_nSlot] >= 0)
        FadeLightColor(m_anSunLight[p_nSlot], p_afRGB, p_fSeconds);
}

void LightsManager::FadeLightIntensity(int32_t p_nLight, float p_fValue, float p_fSeconds)
{
    // The fade begins at the light's present value, read once here; the other light fades below
    // work the same way. An unknown light takes no entry.
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        StartFade(m_aIntensityFades, p_nLight, pLight->GetIntensity(), p_fValue, DurationOf(p_fSeconds));
}

void LightsManager::FadeLightRange(int32_t p_nLight, float p_fValue, float p_fSeconds)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        StartFade(m_aRangeFades, p_nLight, pLight->m_fRange1, p_fValue, DurationOf(p_fSeconds));
}

void LightsManager::FadeLightRange2(int32_t p_nLight, float p_fValue, float p_fSeconds)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        StartFade(m_aRange2Fades, p_nLight, pLight->m_fRange2, p_fValue, DurationOf(p_fSeconds));
}

void LightsManager::FadeLightConeAngle1(int32_t p_nLight, float p_fValue, float p_fSeconds)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        StartFade(m_aConeAngle1Fades, p_nLight, pLight->m_fSpotValue1, p_fValue, DurationOf(p_fSeconds));
}

void LightsManager::FadeLightConeAngle2(int32_t p_nLight, float p_fValue, float p_fSeconds)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        StartFade(m_aConeAngle2Fades, p_nLight, pLight->m_fSpotValue2, p_fValue, DurationOf(p_fSeconds));
}

void LightsManager::FadeLightColor(int32_t p_nLight, const float p_afRGB[3], float p_fSeconds)
{
    CSarvelBaseLight* pLight = GetGameLight(p_nLight);
    if (pLight == nullptr)
        return;
    // A colour fade uses three entries side by side, one per channel. The three share start and
    // end, so they finish in the same update, and the first channel's done flag can speak for the
    // whole row.
    for (int32_t i = 0; i < kLightFadeCount; ++i)
    {
        if (!m_aColorFades[i][0].m_bDone)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            SLightFade& F = m_aColorFades[i][k];
            F.m_fFrom = pLight->m_afColour[k];
            F.m_fTo = p_afRGB[k];
            F.m_fStart = m_fFadeClock;
            F.m_fEnd = p_fSeconds > 0.0f ? m_fFadeClock + p_fSeconds : 0.0f;
            F.m_nLight = p_nLight;
            F.m_bDone = false;
        }
        return;
    }
}

// Runs once a frame, before the light items are built. Each unfinished fade is evaluated at one
// common time and written through the ordinary setters, which look the light up again by number,
// so a light that can no longer be found is skipped.
void LightsManager::UpdateFades()
{
    // Kept after the update as well: fades requested before the next one take this value as their
    // start time.
    m_fFadeClock = GetEngineTime();
    const float t = m_fFadeClock;
    for (int32_t nSlot = 0; nSlot < kSunSlotCount; ++nSlot)
    {
        CSarvelBaseLight* pSun = GetGameLight(m_anSunLight[nSlot]);
        if (pSun == nullptr)
            continue;
        const SShadowLight* pRecord = GetShadowLight(m_anSunLight[nSlot]);
        // A sun with a depth target needs a position as well as a direction, so it is set 5000
        // units back from the centre, against the direction of its light.
        if (pRecord != nullptr && pRecord->m_apDepthTargets[0] != nullptr)
            for (int k = 0; k < 4; ++k)
                pSun->m_afPosition[k] = m_afSunCentre[k] - 5000.0f * pSun->m_afDirection[k];
        if (!m_aSunFades[nSlot].m_bDone)
        {
            m_afSunAngleXZ[nSlot] = m_aSunFades[nSlot].Evaluate(t);
            UpdateSunDirection(nSlot);
        }
        // SetSunAngleY stores the angle and rebuilds the direction. It comes after the XZ step, so
        // when both angles fade, the final direction holds both new values.
        if (!m_aSunFades[kSunSlotCount + nSlot].m_bDone)
            SetSunAngleY(nSlot, m_aSunFades[kSunSlotCount + nSlot].Evaluate(t));
    }
    // The tables are filled independently, so entries with the same index usually belong to
    // different lights; each one carries its own light number.
    for (int32_t i = 0; i < kLightFadeCount; ++i)
    {
        if (!m_aIntensityFades[i].m_bDone)
        {
            const float v = m_aIntensityFades[i].Evaluate(t);
            SetLightIntensity(m_aIntensityFades[i].m_nLight, v);
        }
        if (!m_aColorFades[i][0].m_bDone)
        {
            // The fourth component is not faded. SetLightColor copies four floats, so it is
            // written as 0.
            float afColor[4] = {0, 0, 0, 0};
            for (int k = 0; k < 3; ++k)
                afColor[k] = m_aColorFades[i][k].Evaluate(t);
            SetLightColor(m_aColorFades[i][0].m_nLight, afColor);
        }
        if (!m_aRangeFades[i].m_bDone)
        {
            const float v = m_aRangeFades[i].Evaluate(t);
            SetLightRange(m_aRangeFades[i].m_nLight, v);
        }
        if (!m_aRange2Fades[i].m_bDone)
        {
            const float v = m_aRange2Fades[i].Evaluate(t);
            SetLightRange2(m_aRange2Fades[i].m_nLight, v);
        }
        if (!m_aConeAngle1Fades[i].m_bDone)
        {
            const float v = m_aConeAngle1Fades[i].Evaluate(t);
            SetLightConeAngle1(m_aConeAngle1Fades[i].m_nLight, v);
        }
        if (!m_aConeAngle2Fades[i].m_bDone)
        {
            const float v = m_aConeAngle2Fades[i].Evaluate(t);
            SetLightConeAngle2(m_aConeAngle2Fades[i].m_nLight, v);
        }
    }
}

SShadowLight* LightsManager::GetShadowLight(int32_t p_nRecord)
{
    if (p_nRecord < 0 || p_nRecord >= kShadowLightCount)
        return nullptr;
    // Raises the mark of reached records to at least p_nRecord + 1 and never lowers it. With a
    // mark of 3, asking for record 5 makes it 6, and asking for record 1 afterwards leaves it at
    // 6. A failed exchange reloads nReached, so the loop also ends when another thread has already
    // gone further.
    int32_t nReached = m_nShadowLightsReached.load(std::memory_order_relaxed);
    while (nReached <= p_nRecord &&
           !m_nShadowLightsReached.compare_exchange_weak(nReached, p_nRecord + 1, std::memory_order_relaxed))
    {
    }
    return &m_aShadowLights[p_nRecord];
}

std::span<SShadowLight> LightsManager::GetReachedShadowLights()
{
    // Covers the records from 0 up to the mark, including any in between that were never asked
    // for. The length is read once, so a record reached later is missing from a span already
    // handed out.
    return std::span<SShadowLight>(m_aShadowLights, size_t(m_nShadowLightsReached.load(std::memory_order_relaxed)));
}

STechniqueItem* LightsManager::GetItemValues(SDrawItem* p_pItem)
{
    SGeometryPacket* pPacket = p_pItem != nullptr ? p_pItem->GetPacket() : nullptr;
    // The render function's address serves as the type mark: only packets that carry
    // RenderLightPacket have an SLightItem as user data, so the cast below needs this test.
    if (pPacket == nullptr || pPacket->m_pfnRender != &RenderLightPacket)
        return nullptr;
    return &static_cast<SLightItem*>(pPacket->m_pUserData)->m_Item;
}

PFN_Technique LightsManager::GetItemChain(SDrawItem* p_pItem)
{
    SGeometryPacket* pPacket = p_pItem != nullptr ? p_pItem->GetPacket() : nullptr;
    if (pPacket == nullptr || pPacket->m_pfnRender != &RenderLightPacket)
        return nullptr;
    return static_cast<SLightItem*>(pPacket->m_pUserData)->m_pfnChain;
}

void LightsManager::ReleaseUnusedShadowMaps()
{
    // A record that held the static cache but drew no map this frame gives
    // it back for another light.
    const int32_t nFrame = GetEngineFrameCounter();
    for (SShadowLight& Record : GetReachedShadowLights())
    {
        if (Record.m_pStaticCache == nullptr || Record.m_nLastDrawnFrame == nFrame)
            continue;
        // The flag has to be cleared first, since the cache is reached through the pointer dropped
        // on the next line.
        Record.m_pStaticCache->m_bInUse = false;
        Record.m_pStaticCache = nullptr;
        Record.m_nLastDrawnFrame = 0;
        Record.m_nCacheFrame = 0;
    }
}

// --- setters ----------------------------------------------------------------

void SetLightColor(int32_t p_nLight, const float p_afRGBA[4])
{
    // Reads four floats, so callers that have only three channels must widen them first, as
    // SetSunValues does.
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        std::memcpy(pLight->m_afColour, p_afRGBA, 4 * sizeof(float));
}

void SetLightIntensity(int32_t p_nLight, float p_fValue)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        pLight->SetIntensity(p_fValue);
}

void SetLightRange(int32_t p_nLight, float p_fValue)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        pLight->m_fRange1 = p_fValue;
}

void SetLightRange2(int32_t p_nLight, float p_fValue)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        pLight->m_fRange2 = p_fValue;
}

void SetLightConeAngle1(int32_t p_nLight, float p_fValue)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        pLight->m_fSpotValue1 = p_fValue;
}

void SetLightConeAngle2(int32_t p_nLight, float p_fValue)
{
    if (CSarvelBaseLight* pLight = GetGameLight(p_nLight))
        pLight->m_fSpotValue2 = p_fValue;
}

// --- script commands --------------------------------------------------------

namespace
{
bool CheckLight(int32_t p_nCode, int32_t p_nLight)
{
    // The message names the command and the bad number. The router still reports such a command as
    // handled, so nobody else is offered it.
    if (GetGameLight(p_nLight) != nullptr)
        return true;
    AddDebugText("Light command %d: no light %d, ignored", p_nCode, p_nLight);
    return false;
}

bool CheckSlot(int32_t p_nCode, int32_t p_nSlot)
{
    if (ValidSlot(p_nSlot))
        return true;
    AddDebugText("Light command %d: no sun slot %d, ignored", p_nCode, p_nSlot);
    return false;
}

// Script arguments are whole numbers, so fractions travel as hundredths: 250 becomes 2.5, either
// as an intensity or as seconds.
float Hundredths(int32_t p_nValue)
{
    return float(p_nValue) / 100.0f;
}
} // namespace

// Answers whether the message was a light command, not whether it worked: a command with a bad
// light, record or slot is logged and still returns true. False leaves the message for other
// handlers.
bool RouteLightCommand(const SScriptMessage& p_rMessage)
{
    const int32_t nCode = p_rMessage.m_nCode;
    if (nCode < 1126 || nCode > 1140)
        return false;
    const int32_t* a = p_rMessage.m_anArgs;
    LightsManager* M = GetLightsManager();
    switch (nCode)
    {
    case 1126:
    case 1129:
    {
        // The first argument is a record number, so it is checked against the record table and not
        // against the lights. Only a value of exactly 1 switches the flag on; anything else
        // switches it off.
        SShadowLight* pRecord = M->GetShadowLight(a[0]);
        if (pRecord == nullptr)
        {
            AddDebugText("Light command %d: no shadow record %d, ignored", nCode, a[0]);
            return true;
        }
        (nCode == 1126 ? pRecord->m_bUpdateEveryFrame : pRecord->m_bShadowsEnabled) = a[1] == 1;
        return true;
    }
    case 1131:
        if (!CheckLight(nCode, a[0]))
            return true;
        // A time of 0 writes the value now, without waiting for the next update or using up a fade
        // entry.
        if (a[2] == 0)
            SetLightIntensity(a[0], Hundredths(a[1]));
        else
            M->FadeLightIntensity(a[0], Hundredths(a[1]), Hundredths(a[2]));
        return true;
    case 1132:
    {
        if (!CheckLight(nCode, a[0]))
            return true;
        // Channels arrive as 0 to 255 and become 0 to 1, so 51 gives 0.2. The fourth float is
        // there because SetLightColor copies four.
        const float afColor[4] = {float(a[1]) / 255.0f, float(a[2]) / 255.0f, float(a[3]) / 255.0f, 0.0f};
        if (a[4] == 0)
            SetLightColor(a[0], afColor);
        else
            M->FadeLightColor(a[0], afColor, Hundredths(a[4]));
        return true;
    }
    case 1133:
    case 1134:
    case 1135:
    case 1136:
    {
        if (!CheckLight(nCode, a[0]))
            return true;
        // Codes 1135 and 1136 carry cone angles in whole degrees, so 90 becomes about 1.5708
        // radians. The two range codes below them carry plain units.
        const float v = nCode >= 1135 ? float(a[1]) * kDegreesToRadians : float(a[1]);
        const bool bNow = a[2] == 0;
        const float fSeconds = Hundredths(a[2]);
        switch (nCode)
        {
        case 1133: bNow ? SetLightRange(a[0], v) : M->FadeLightRange(a[0], v, fSeconds); break;
        case 1134: bNow ? SetLightRange2(a[0], v) : M->FadeLightRange2(a[0], v, fSeconds); break;
        case 1135: bNow ? SetLightConeAngle1(a[0], v) : M->FadeLightConeAngle1(a[0], v, fSeconds); break;
        default: bNow ? SetLightConeAngle2(a[0], v) : M->FadeLightConeAngle2(a[0], v, fSeconds); break;
        }
        return true;
    }
    case 1137:
        // The sun commands have no immediate form. With a time of 0 they still start a fade, and
        // the sun changes at the next UpdateFades.
        if (CheckSlot(nCode, a[0]))
            M->FadeDirLightAngleXZ(a[0], float(a[1]) * kDegreesToRadians, Hundredths(a[2]));
        return true;
    case 1138:
        if (CheckSlot(nCode, a[0]))
            M->FadeDirLightAngleY(a[0], float(a[1]) * kDegreesToRadians, Hundredths(a[2]));
        return true;
    case 1139:
        if (CheckSlot(nCode, a[0]))
            M->FadeDirLightIntensity(a[0], Hundredths(a[1]), Hundredths(a[2]));
        return true;
    case 1140:
        if (CheckSlot(nCode, a[0]))
        {
            const float afColor[3] = {float(a[1]) / 255.0f, float(a[2]) / 255.0f, float(a[3]) / 255.0f};
            M->FadeDirLightColor(a[0], afColor, Hundredths(a[4]));
        }
        return true;
    default:
        // 1127, 1128 and 1130 are not light commands.
        return false;
    }
}

// --- environment ------------------------------------------------------------

void SetLightEnvironment(const SLightEnvironment& p_rValues)
{
    std::lock_guard<std::mutex> Guard(s_EnvironmentLock);
    s_Environment = p_rValues;
}

const SLightEnvironment& GetLightEnvironment()
{
    // Each thread has its own copy, so the returned reference can be read after the lock is
    // released. It stays unchanged until the same thread calls this again, which overwrites it.
    static thread_local SLightEnvironment s_Copy;
    std::lock_guard<std::mutex> Guard(s_EnvironmentLock);
    s_Copy = s_Environment;
    return s_Copy;
}

// --- light items ------------------------------------------------------------

void TransposeMatrix44(SMatrix44* p_pMatrix)
{
    // Visits only the cells above the diagonal; going over all sixteen would swap each pair twice
    // and leave the matrix as it was.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
        {
            const float f = p_pMatrix->m_af[r][c];
            p_pMatrix->m_af[r][c] = p_pMatrix->m_af[c][r];
            p_pMatrix->m_af[c][r] = f;
        }
}

void SetIdentityMatrix44(SMatrix44* p_pMatrix)
{
    std::memset(p_pMatrix, 0, sizeof(SMatrix44));
    for (int k = 0; k < 4; ++k)
        p_pMatrix->m_af[k][k] = 1.0f;
}

void CopyMatrix44(SMatrix44* p_pOut, const SMatrix44* p_pIn)
{
    std::memcpy(p_pOut, p_pIn, sizeof(SMatrix44));
}

void NormalizeVec3(float p_afVector[3])
{
    const float f =
        std::sqrt(p_afVector[0] * p_afVector[0] + p_afVector[1] * p_afVector[1] + p_afVector[2] * p_afVector[2]);
    // A zero vector is left as it is, since dividing by its length would fill it with invalid
    // numbers.
    if (f > 0.0f)
        for (int k = 0; k < 3; ++k)
            p_afVector[k] /= f;
}

// Projection in row form, with the depth offset in row 3. Depth runs from 0 at the near distance
// to 1 at the far one: with 1 and 11 the terms are 1.1 and -1.1, so z = 1 gives 0 / 1 and z = 11
// gives 11 / 11. The x axis is mirrored. The field of view is in radians, and near and far must
// differ because both depth terms divide by their distance.
void BuildPerspectiveMatrix(SMatrix44* p_pOut, float p_fFov, float p_fNear, float p_fFar)
{
    std::memset(p_pOut, 0, sizeof(SMatrix44));
    const float t = std::tan(p_fFov * 0.5f);
    p_pOut->m_af[0][0] = -1.0f / t;
    p_pOut->m_af[1][1] = 1.0f / t;
    p_pOut->m_af[2][2] = p_fFar / (p_fFar - p_fNear);
    p_pOut->m_af[2][3] = 1.0f;
    p_pOut->m_af[3][2] = -p_fNear * p_fFar / (p_fFar - p_fNear);
}

// Writes a unit sphere around the origin as one triangle strip: 5 bands x 10 columns x 2 vertices
// = 100. The vertices of a column alternate between the band's upper and lower edge.
void BuildLightSphere(float p_afOut[100 * 3])
{
    float* p = p_afOut;
    for (int i = 0; i < 5; ++i)
    {
        const float a = float(i) * kAngleStep, b = float(i + 1) * kAngleStep;
        // The tenth column ends where the next band begins, at the same point, so the jump between
        // bands gives only triangles without area and the strip needs no restart.
        for (int j = 0; j < 10; ++j)
        {
            const float q = float(j) * kSphereStep;
            *p++ = std::sin(q) * std::sin(a);
            *p++ = std::cos(a);
            *p++ = std::cos(q) * std::sin(a);
            *p++ = std::sin(q) * std::sin(b);
            *p++ = std::cos(b);
            *p++ = std::cos(q) * std::sin(b);
        }
    }
}

namespace
{
void Cross(const float a[3], const float b[3], float p_afOut[3])
{
    p_afOut[0] = a[1] * b[2] - a[2] * b[1];
    p_afOut[1] = a[2] * b[0] - a[0] * b[2];
    p_afOut[2] = a[0] * b[1] - a[1] * b[0];
}

// Corner 0 = centre - half a side along right and up', then around.
void Square(const float p_afCentre[3], const float p_afRight[3], const float p_afUp[3], float p_fSide,
            float p_afCorners[4][3])
{
    for (int k = 0; k < 3; ++k)
    {
        // With the centre at the origin, right along x, up along y and a side of 2, the corners
        // are (-1, -1), (1, -1), (1, 1) and (-1, 1). The triangle table in BuildSpotPyramid
        // depends on this order.
        p_afCorners[0][k] = p_afCentre[k] - 0.5f * p_fSide * p_afRight[k] - 0.5f * p_fSide * p_afUp[k];
        p_afCorners[1][k] = p_afCorners[0][k] + p_fSide * p_afRight[k];
        p_afCorners[2][k] = p_afCorners[1][k] + p_fSide * p_afUp[k];
        p_afCorners[3][k] = p_afCorners[0][k] + p_fSide * p_afUp[k];
    }
}
} // namespace

void BuildSpotPyramid(const float p_afPosition[3], const float p_afDirection[3], const float p_afUp[3], float p_fNear,
                      float p_fRange, float p_fConeAngle, float p_afOut[36 * 3])
{
    float afRight[3], afUp[3];
    // Rebuilds an up vector at right angles to the direction, so p_afUp may lean. It must not be
    // parallel to the direction: right would then be zero and the pyramid would have no width. The
    // direction should have length 1, as the distances below scale it.
    Cross(p_afUp, p_afDirection, afRight);
    NormalizeVec3(afRight);
    Cross(p_afDirection, afRight, afUp);
    // Half the width of the cone at distance 1. For an angle of 90 degrees it is 1, so the near
    // square has a side of 2 and the far one, at range 10, a side of 20. The near side has no
    // distance factor, which fits the near distance of 1 that AddLightItem passes.
    const float t = std::tan(p_fConeAngle * 0.5f);
    float afCorners[8][3];
    float afCentre[3];
    for (int k = 0; k < 3; ++k)
        afCentre[k] = p_afPosition[k] + p_fNear * p_afDirection[k];
    Square(afCentre, afRight, afUp, 2.0f * t, afCorners);
    for (int k = 0; k < 3; ++k)
        afCentre[k] = p_afPosition[k] + p_fRange * p_afDirection[k];
    Square(afCentre, afRight, afUp, 2.0f * t * p_fRange, afCorners + 4);
    // Corners 0 to 3 are the near square and 4 to 7 the far one; two triangles for each of six
    // faces. All faces wind the same way around the closed volume, which the separate front and
    // back stencil passes need.
    static const int kTriangles[36] = {0, 2, 1, 0, 3, 2, 1, 2, 6, 1, 6, 5, 5, 6, 4, 4, 6, 7,
                                       0, 4, 3, 4, 7, 3, 2, 3, 7, 2, 7, 6, 0, 1, 4, 1, 5, 4};
    for (int i = 0; i < 36; ++i)
        std::memcpy(p_afOut + 3 * i, afCorners[kTriangles[i]], 3 * sizeof(float));
}

SDrawItem* LightsManager::AddPointLightItem(float p_fRadius, const float p_afPosition[4], int32_t p_nList)
{
    SDrawItem* pItem = QueueLightItem(p_nList);
    if (pItem == nullptr)
        return nullptr;
    // The unit sphere is the same for all such lights, so only the first one each frame writes its
    // vertices. Size and place come from the world matrix below.
    if (!ShareVertices(pItem, m_pCachedSphere))
    {
        float afSphere[100 * 3];
        BuildLightSphere(afSphere);
        if (WriteVertices(pItem, afSphere, 100, e_Geometry_TriangleStrip))
            m_pCachedSphere = pItem;
    }
    // Column form: scale 1.2 x radius, then the light's position.
    SMatrix44 World;
    SetIdentityMatrix44(&World);
    // The flat facets lie inside the round sphere: those of the middle band come within about
    // 0.894 of the centre. Enlarged by 1.2 that is 1.07, so they do not cut into the light's
    // range.
    const float s = 1.2f * p_fRadius;
    for (int k = 0; k < 3; ++k)
    {
        World.m_af[k][k] = s;
        World.m_af[k][3] = p_afPosition[k];
    }
    SetValue(pItem, e_LightSemantic_World, &World);
    std::memcpy(pItem->m_afPosition, p_afPosition, 4 * sizeof(float));
    return pItem;
}

SDrawItem* LightsManager::AddSpotLightItem(const float p_afPosition[4], const float p_afDirection[4],
                                           const float p_afUp[4], float p_fNear, float p_fRange, float p_fConeAngle)
{
    SDrawItem* pItem = QueueLightItem(e_LightList_Spot);
    if (pItem == nullptr)
        return nullptr;
    float afPyramid[36 * 3];
    BuildSpotPyramid(p_afPosition, p_afDirection, p_afUp, p_fNear, p_fRange, p_fConeAngle, afPyramid);
    WriteVertices(pItem, afPyramid, 36, e_Geometry_TriangleList);
    // The pyramid's corners are already in world space, so the matrix is the identity. For the
    // same reason its vertices cannot be shared between lights.
    SMatrix44 World;
    SetIdentityMatrix44(&World);
    SetValue(pItem, e_LightSemantic_World, &World);
    std::memcpy(pItem->m_afPosition, p_afPosition, 4 * sizeof(float));
    return pItem;
}

SDrawItem* LightsManager::AddDirectionalLightItem()
{
    SDrawItem* pItem = QueueLightItem(e_LightList_Sun);
    if (pItem == nullptr)
        return nullptr;
    if (!ShareVertices(pItem, m_pCachedQuad))
    {
        // The corners span -1 to 1 in x and y, a quad for the whole screen. It is the same each
        // time, so it is cached in the same way as the sphere.
        static const float kQuad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        if (WriteVertices(pItem, kQuad, 4, e_Geometry_TriangleFan))
            m_pCachedQuad = pItem;
    }
    SMatrix44 World;
    SetIdentityMatrix44(&World);
    SetValue(pItem, e_LightSemantic_World, &World);
    return pItem;
}

// Picks shape, draw list and basic values by the light's type, and returns null for a light that
// needs no drawing: unknown, too small, out of view or of a type not listed here. Colour, buffers
// and chain are left to BuildLightItems.
SDrawItem* LightsManager::AddLightItem(int32_t p_nLight)
{
    CSarvelBaseLight* pLight = GetGameLight(p_nLight);
    if (pLight == nullptr)
        return nullptr;
    const int32_t nType = pLight->m_nType;
    const float* afPosition = pLight->m_afPosition;
    const float fRange = pLight->m_fRange1, fRange2 = pLight->m_fRange2;
    SDrawItem* pItem = nullptr;
    switch (nType)
    {
    case 5:
    case 6:
    {
        if (fRange <= 0.1f)
            return nullptr;
        // The rasterizer's own sphere test is used when there is one, and the engine's view test
        // otherwise. Both answer with a bit mask, of which only bit 0 counts here.
        const bool bInView = g_pVantorRasterizer != nullptr
                                 ? (g_pVantorRasterizer->GetSphereViewMask(afPosition, fRange) & 1u) != 0
                                 : (GetEngineSphereViewMask(afPosition, fRange) & 1u) != 0;
        if (!bInView)
            return nullptr;
        // Type 5 has the sphere of a point light but is queued in the spot list, and
        // BuildLightItems gives it the spot chain as well.
        if (nType == 5)
            pItem = AddPointLightItem(fRange, afPosition, e_LightList_Spot);
        else
        {
            pItem = AddSpotLightItem(afPosition, pLight->m_afDirection, pLight->m_afUp, 1.0f, fRange,
                                     pLight->m_fSpotValue1);
            if (pItem == nullptr)
                return nullptr;
            SetHandle(pItem, e_LightSemantic_SpotTexture, pLight->m_nProjectionTexture);
            SMatrix44 Projection, LookAt, Spot;
            BuildPerspectiveMatrix(&Projection, pLight->m_fSpotValue1, 1.0f, fRange);
            // BuildPerspectiveMatrix keeps its depth offset in row 3, while the world matrices
            // here hold their translation in column 3. The transpose brings it into that column
            // form before the product.
            TransposeMatrix44(&Projection);
            const SVector3 Eye = {afPosition[0], afPosition[1], afPosition[2]};
            // The target is one step along the light's direction; only the direction from the eye
            // matters, not the distance.
            const SVector3 Target = {afPosition[0] + pLight->m_afDirection[0],
                                     afPosition[1] + pLight->m_afDirection[1],
                                     afPosition[2] + pLight->m_afDirection[2]};
            const SVector3 Up = {pLight->m_afUp[0], pLight->m_afUp[1], pLight->m_afUp[2]};
            BuildLookAtMatrix(&LookAt, Eye, Target, Up);
            MultiplyMatrix44(&Spot, &Projection, &LookAt);
            SetValue(pItem, e_LightSemantic_SpotProjection, &Spot);
        }
        if (pItem == nullptr)
            return nullptr;
        break;
    }
    case kLightTypeDirectional:
        // Returns before the position and range values are set at the end, since the sun's quad
        // depends on neither.
        return AddDirectionalLightItem();
    case 0:
    case 1:
    case 2:
    case 3:
    {
        if (fRange <= 0.1f || (GetEngineSphereViewMask(afPosition, fRange) & 1u) == 0)
            return nullptr;
        // Type 3 keeps the point list. Type 0 is divided by the sign of its intensity, because
        // RenderLights draws the negative list separately and into both targets.
        int32_t nList = e_LightList_Point;
        if (nType == 0)
            nList = pLight->GetIntensity() >= 0.0f ? e_LightList_Ambient : e_LightList_NegativeAmbient;
        else if (nType == 1)
            nList = e_LightList_Diffuse;
        else if (nType == 2)
            nList = e_LightList_Specular;
        pItem = AddPointLightItem(fRange, afPosition, nList);
        if (pItem == nullptr)
            return nullptr;
        break;
    }
    default:
        return nullptr;
    }
    SetValue(pItem, e_LightSemantic_Position, afPosition);
    SetFloat(pItem, e_LightSemantic_Range, fRange);
    SetFloat(pItem, e_LightSemantic_Range2, fRange2);
    return pItem;
}

void LightsManager::BuildLightItems()
{
    const int32_t nCount = GetLightCount();
    for (int32_t i = 0; i < nCount; ++i)
    {
        CSarvelBaseLight* pLight = GetGameLight(i);
        // Suns are left out of this loop because they share a single item, built after it.
        if (pLight == nullptr || pLight->m_nType == kLightTypeDirectional)
            continue;
        const float fIntensity = pLight->GetIntensity();
        if (fIntensity == 0.0f)
            continue;
        // Shaders receive the colour times half the intensity. A negative light sends the opposite
        // colour: with a channel of 0.25, intensity 2 gives 0.25, while intensity -2 gives 1 x (1
        // - 0.25) = 0.75. The value sent therefore stays positive for channels from 0 to 1, and a
        // negative white light takes nothing away.
        const float h = fIntensity * 0.5f;
        float afColor[4];
        for (int k = 0; k < 4; ++k)
            afColor[k] = h < 0.0f ? -h * (1.0f - pLight->m_afColour[k]) : pLight->m_afColour[k] * h;
        SDrawItem* pItem = AddLightItem(i);
        if (pItem == nullptr)
            continue;
        SetHandle(pItem, e_LightSemantic_Index, i);
        SetHandle(pItem, e_LightSemantic_Depth, m_nDepth);
        SetValue(pItem, e_LightSemantic_Color, afColor);
        const int32_t nType = pLight->m_nType;
        // Each type gets only the buffers listed for it: type 0 works from depth alone, type 1
        // adds normals, and types 2 and 3 add the specular information too. Types 5 and 6 receive
        // theirs in the switch below.
        if (nType >= 1 && nType <= 3)
            SetHandle(pItem, e_LightSemantic_Normals, m_nNormals);
        if (nType == 2 || nType == 3)
            SetHandle(pItem, e_LightSemantic_SpecularInfo, m_nSpecularInfo);
        switch (nType)
        {
        case 5:
        case 6:
            SetHandle(pItem, e_LightSemantic_Normals, m_nNormals);
            SetHandle(pItem, e_LightSemantic_SpecularInfo, m_nSpecularInfo);
            SetValue(pItem, e_LightSemantic_Direction, pLight->m_afDirection);
            SetFloat(pItem, e_LightSemantic_ConeAngle2, pLight->m_fSpotValue2);
            SetFloat(pItem, e_LightSemantic_ConeAngle1, pLight->m_fSpotValue1);
            SetChain(pItem, &LightChainSpot);
            break;
        case 3: SetChain(pItem, &LightChainPoint); break;
        case 1: SetChain(pItem, &LightChainDiffuse); break;
        case 2: SetChain(pItem, &LightChainSpecular); break;
        // Only type 0 gets here, since AddLightItem gives no item for types it does not list.
        // Intensity 0 was skipped above, so this test agrees with the list AddLightItem chose.
        default: SetChain(pItem, h > 0.0f ? &LightChainAmbient : &LightChainNegativeAmbient); break;
        }
    }

    // The sun item: no item without slot 0; an empty slot 1 or 2 adds no light.
    CSarvelBaseLight* pSun0 = GetGameLight(m_anSunLight[0]);
    if (pSun0 == nullptr)
        return;
    SDrawItem* pItem = AddLightItem(m_anSunLight[0]);
    if (pItem == nullptr)
        return;
    // All suns are lit by one quad, so each slot has its own pair of direction and colour values
    // on the same item.
    static const int32_t kDirections[kSunSlotCount] = {e_LightSemantic_Direction, e_LightSemantic_Direction1,
                                                       e_LightSemantic_Direction2};
    static const int32_t kColors[kSunSlotCount] = {e_LightSemantic_Color, e_LightSemantic_Color1,
                                                   e_LightSemantic_Color2};
    for (int32_t nSlot = 0; nSlot < kSunSlotCount; ++nSlot)
    {
        // These values stand in for an empty slot: a black colour adds nothing, and the direction
        // is still a proper unit vector.
        float afDirection[4] = {0, -1, 0, 0}, afColor[4] = {0, 0, 0, 0};
        if (CSarvelBaseLight* pSun = GetGameLight(m_anSunLight[nSlot]))
        {
            std::memcpy(afDirection, pSun->m_afDirection, sizeof(afDirection));
            ScaledColor(*pSun, pSun->GetIntensity() * 0.5f, afColor);
        }
        SetValue(pItem, kDirections[nSlot], afDirection);
        SetValue(pItem, kColors[nSlot], afColor);
    }
    // The item carries slot 0's light number, as that is the sun SetupLevelLights gave a shadow
    // record.
    SetHandle(pItem, e_LightSemantic_Index, m_anSunLight[0]);
    SetHandle(pItem, e_LightSemantic_Depth, m_nDepth);
    SetHandle(pItem, e_LightSemantic_Normals, m_nNormals);
    SetHandle(pItem, e_LightSemantic_SpecularInfo, m_nSpecularInfo);
    SetChain(pItem, &LightChainSun);
}

// Draws the frame's queued light items into the two light targets, with the render state saved
// before and restored after. The order of the lists matters: the sun must come first because it
// overwrites, and the negative lights come after the positive ones in each target.
void LightsManager::RenderLights()
{
    if (g_pDrawList == nullptr)
        return;
    PushRenderState();
    SetBitmapRenderTarget(m_nDiffuseLight, 0, 0, -1);
    SetBitmapRenderTarget(m_nSpecularLight, 1, 0, -1);
    SetBitmapRenderTarget(-1, 2, 0, -1);
    SetBitmapRenderTarget(-1, 3, 0, -1);
    ApplyFrameViewport();
    // The sun overwrites both targets; without one they start dark.
    ClearRenderTarget(1, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_Sun, 0);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_Point, 0);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_Spot, 0);
    // From here on only one target is bound at a time: the ambient and diffuse lists affect
    // diffuse light alone, and the specular list only specular light.
    SetBitmapRenderTarget(m_nDiffuseLight, 0, 0, -1);
    SetBitmapRenderTarget(-1, 1, 0, -1);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_Ambient, 0);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_Diffuse, 0);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_NegativeAmbient, 0);
    SetBitmapRenderTarget(m_nSpecularLight, 0, 0, -1);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_Specular, 0);
    // The negative list is drawn a second time on purpose: these lights darken the specular target
    // as well, and only one target is bound for each draw.
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << e_LightList_NegativeAmbient, 0);
    // Comes after all the draws, so a record that drew its map in this pass counts as used and
    // keeps its cache.
    ReleaseUnusedShadowMaps();
    // A sun whose run ended early leaves no mask taken.
    if (g_ShadowMaskTargets.m_pMask != nullptr)
        ReleaseShadowMaskTargets();
    PopRenderState();
}

// --- frame ------------------------------------------------------------------

void SetupLevelLighting()
{
    LightsManager* M = GetLightsManager();
    // Without frame targets the manager keeps the bitmap numbers it has; the suns are still
    // created.
    if (const SFrameTargets* F = g_pFrameTargets)
        M->SetTargets(F->Bitmap(e_FrameTarget_DiffuseLight), F->Bitmap(e_FrameTarget_SpecularLight),
                      F->Bitmap(e_FrameTarget_Depth), F->Bitmap(e_FrameTarget_Normals),
                      F->Bitmap(e_FrameTarget_SpecularInfo));
    M->SetupLevelLights();
}

void UpdateFrameLights()
{
    // Only a level's manager: a manager made here would have no suns.
    LightsManager* M = g_pLightsManager;
    if (M == nullptr || g_pFrameTargets == nullptr)
        return;
    // The fades go first, so the items built below already carry this frame's colours, ranges and
    // directions.
    M->UpdateFades();
    // Last frame's items lived in the frame pool. Sharing their vertices now would point at memory
    // that is no longer theirs, so the first light of each shape writes them anew.
    M->m_pCachedSphere = nullptr;
    M->m_pCachedQuad = nullptr;
    M->BuildLightItems();
    PrepareShadowViews();
    // Comes last, so the render copy is made after the fades and the shadow views of this frame
    // have been worked out.
    CopyShadowLightsForRender();
}

void RunLightPass()
{
    if (g_pLightsManager == nullptr || g_pLightsManager->m_nDiffuseLight < 0)
    {
        RunStandInLightPass();
        return;
    }
    g_pLightsManager->RenderLights();
}

void InstallLightPass()
{
    SetLightPass(&RunLightPass);
}
