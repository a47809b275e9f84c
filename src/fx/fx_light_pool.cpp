/*
 * Lends engine lights to effects and starts timed camera shakes. The pool registers its lights
 * once and afterwards only marks entries as taken or free; a returned light stays registered but
 * is turned black. Shadow records are reached through replaceable hooks, called when a light is
 * set up, lent and returned. A shake pairs a camera start with a timed particle-pool record whose
 * update feeds the camera its steps.
 */
#include "fx/fx_light_pool.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "platform/log.h"
#include "render/engine/engine_lights.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_light.h"

CFxLightPool* g_pFxLightPool = nullptr;

namespace
{
// The lights manager's shadow records: a shadow-casting light takes shared
// shadow target 3 for its map and is drawn again every frame.
SFxShadowLightHooks LightsManagerShadowHooks()
{
    SFxShadowLightHooks h;
    h.m_pfnSetupShadowLight = [](int32_t p_nEngineIndex, CSarvelInstanceLight*) {
        if (SShadowLight* pRecord = GetLightsManager()->GetShadowLight(p_nEngineIndex))
        {
            pRecord->SetShadowTargets(3, -1, -1, -1);
            pRecord->SetLight(p_nEngineIndex);
            pRecord->m_bUpdateEveryFrame = true;
        }
    };
    // A light without a shadow record is passed over, so the pool can call this for ordinary
    // lights as well.
    h.m_pfnSetShadowStrength = [](int32_t p_nEngineIndex, float p_fStrength) {
        if (g_pLightsManager == nullptr)
            return;
        if (SShadowLight* pRecord = g_pLightsManager->GetShadowLight(p_nEngineIndex))
            pRecord->SetShadowStrength(p_fStrength);
    };
    // The strength is written only when the answer is true; otherwise the caller's value is left
    // as it was.
    h.m_pfnGetShadowMap = [](int32_t p_nEngineIndex, float* p_pStrength) {
        const SShadowLight* pRecord = g_pLightsManager != nullptr ? g_pLightsManager->GetShadowLight(p_nEngineIndex)
                                                                  : nullptr;
        if (pRecord == nullptr || pRecord->m_apDepthTargets[0] == nullptr)
            return false;
        *p_pStrength = pRecord->m_fStrength;
        return true;
    };
    return h;
}
SFxShadowLightHooks s_ShadowHooks = LightsManagerShadowHooks();

constexpr int32_t kPointLightType = 3;

// No light: black, no range, no intensity.
void ResetLight(CSarvelInstanceLight* p)
{
    for (float& f : p->m_afColour)
        f = 0.0f;
    p->m_fRange1 = 0.0f;
    p->m_fRange2 = 0.0f;
    p->m_nLightId = -1;
    p->m_nType = kPointLightType;
    p->SetIntensity(0.0f);
}
} // namespace

SFxShadowLightHooks& GetFxShadowLightHooks()
{
    return s_ShadowHooks;
}

void SFxLight::Release()
{
    m_bFree = true;
    if (m_pLight != nullptr)
        ResetLight(m_pLight);
    if (s_ShadowHooks.m_pfnSetShadowStrength != nullptr && m_nEngineIndex >= 0)
        s_ShadowHooks.m_pfnSetShadowStrength(m_nEngineIndex, 0.0f);
}

void ReleaseFxLight(SFxLight* p_pEntry)
{
    if (p_pEntry != nullptr)
        p_pEntry->Release();
}

// Publishes itself in g_pFxLightPool, so creating a pool is enough to make it the current one.
// With 50 lights and a shadow count of 5, entries 0 to 4 get key 1 and entries 5 to 49 get key 0.
CFxLightPool::CFxLightPool(int32_t p_nSize, int32_t p_nShadowCount)
{
    g_pFxLightPool = this;
    m_nCount = p_nSize > 0 ? p_nSize : 0;
    m_pEntries = new SFxLight[size_t(m_nCount)];
    int32_t nRefused = 0;
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        SFxLight& e = m_pEntries[i];
        auto* pLight = new CSarvelInstanceLight();
        pLight->SetPosition(0.0f, -50000.0f, 0.0f, 1.0f);
        ResetLight(pLight);
        e.m_nEngineIndex = SarvelEngine::RegisterLight(pLight, 0xFFFFFFFFu);
        if (e.m_nEngineIndex < 0)
        {
            // The light list had no room: this entry stays without a light
            // and is never handed out.
            delete pLight;
            e.m_bFree = false;
            ++nRefused;
            continue;
        }
        e.m_pLight = pLight;
        e.m_nKey = i < p_nShadowCount ? 1 : 0;
        if (e.m_nKey == 1 && s_ShadowHooks.m_pfnSetupShadowLight != nullptr)
            s_ShadowHooks.m_pfnSetupShadowLight(e.m_nEngineIndex, pLight);
    }
    if (nRefused > 0)
        LogPrint("Fx light pool : %d of %d lights refused by the engine light list\n", nRefused, m_nCount);
}

CFxLightPool::~CFxLightPool()
{
    // The lights belong to the engine light list, which the level close empties.
    delete[] m_pEntries;
    m_pEntries = nullptr;
    if (g_pFxLightPool == this)
        g_pFxLightPool = nullptr;
}

// Takes the lowest free index with the key. The light comes back as ResetLight left it, black and
// without range, so the borrower has to set it up. The fallback recurses with key 0, which cannot
// recurse again.
SFxLight* CFxLightPool::Acquire(int32_t p_nKey)
{
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        SFxLight& e = m_pEntries[i];
        if (e.m_bFree && e.m_pLight != nullptr && int32_t(e.m_nKey) == p_nKey)
        {
            e.m_bFree = false;
            if (s_ShadowHooks.m_pfnSetShadowStrength != nullptr)
                s_ShadowHooks.m_pfnSetShadowStrength(e.m_nEngineIndex, 1.0f);
            return &e;
        }
    }
    return p_nKey != 0 ? Acquire(0) : nullptr;
}

int32_t CFxLightPool::CountFree() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_pEntries[i].m_bFree)
            ++n;
    return n;
}

namespace Fx
{
void StartCameraShake(int32_t p_nPlayer, float p_fDuration, float p_fStrength)
{
    // A player without cameras (reported by the lookup) gets no timer that
    // would hand steps to nothing for the whole duration.
    if (g_pFxParticlePools == nullptr || GetTargetCamera(p_nPlayer) == nullptr)
        return;
    // The camera's own limits: a longer or stronger shake would turn the view
    // away for good.
    if (!std::isfinite(p_fDuration) || !std::isfinite(p_fStrength) || p_fDuration < 0.0f || p_fStrength < 0.0f ||
        p_fDuration > kCameraShakeMaxDuration || p_fStrength > kCameraShakeMaxStrength)
    {
        LogPrint("StartCameraShake refused: view %d, %g s, strength %g\n", p_nPlayer, double(p_fDuration),
                 double(p_fStrength));
        return;
    }
    // The record is taken before the camera is started, since a shake without its timer would get
    // no steps from here.
    SFxTimedEffect* p = g_pFxParticlePools->AllocTimedEffect();
    if (p == nullptr)
        return;
    p->m_fLifeTime = p_fDuration;
    p->m_aEffectData.Words()[0] = p_nPlayer;
    p->m_pfnUpdate = &UpdateCameraShake;
    // Per cent becomes amplitude: a strength of 40 gives 40 * 0.01 * 0.05 = 0.02.
    StartTargetCameraShake(p_nPlayer, p_fDuration, p_fStrength * 0.01f * 0.05f);
}

// Reads the player back from word 0, where StartCameraShake stored it. While the game is paused
// the effects step is 0, so the shake does not advance.
void UpdateCameraShake(SFxTimedEffect* p_pRecord)
{
    SetCameraShakeStep(p_pRecord->m_aEffectData.Words()[0], g_fFxTimeStep);
}
} // namespace Fx
