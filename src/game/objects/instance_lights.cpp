/*
 * Keeps an object's spot lights on its bones, stores its map quest values and runs the fade of a
 * proximity point. AddLight builds a light, registers it with the engine and links it into a list
 * the manager owns; Update then moves the lights each frame and switches them with the drawing of
 * the model. m_bLightsOff records the state last applied, so that switching happens only on a
 * change. The proximity fade depends on services that other code fills in through
 * GetProximityServices.
 */
#include "game/objects/instance_lights.h"

#include <algorithm>
#include <cmath>

#include "game/objects/instance_game.h"
#include "game/objects/level_object_services.h"
#include "platform/game_clock.h"
#include "render/engine/engine_view.h"
#include "scene/instances/sarvel_instance_game.h"

namespace
{
SProximityServices g_ProximityServices;

// What the engine light list's own entries give for "every mask".
constexpr uint32_t kAllLightMasks = 0xFFFFFFFFu;
} // namespace

// The next pointer is read before the record is freed. The manager owns both the record and its
// light.
CInstanceLightManager::~CInstanceLightManager()
{
    while (m_pFirst != nullptr)
    {
        SInstanceLight* pNext = m_pFirst->m_pNext;
        delete m_pFirst->m_pLight;
        delete m_pFirst;
        m_pFirst = pNext;
    }
}

// New records go to the head of the list. A record stays in the list even when registration fails
// and -1 is returned, so it is still updated and is freed with the others.
int32_t CInstanceLightManager::AddLight(int32_t p_nLightValue, const char* p_szBoneName, int32_t p_nAxis,
                                        bool p_bReverse)
{
    auto* pRecord = new SInstanceLight();
    pRecord->m_pNext = m_pFirst;
    m_pFirst = pRecord;
    auto* pLight = new CInstanceSpotLight();
    pLight->m_nValue = p_nLightValue;
    pLight->m_nType = kSarvelLightSpot;
    pLight->m_nLightId = -1;
    pLight->m_fRange1 = 500.0f;
    pLight->m_fRange2 = 100.0f;
    pLight->m_afDirection[2] = 1.0f;
    for (float& f : pLight->m_afColour)
        f = 1.0f;
    pLight->m_fSpotValue1 = 0.7853982f;
    pLight->m_fSpotValue2 = 0.5235988f;
    pLight->SetIntensity(0.5f);
    // The manager starts in the off state, so a light added before the first drawn frame stays
    // dark until Update switches it on.
    if (m_bLightsOff)
        pLight->SwitchOff();
    const float fRange = pLight->m_fRange1;
    pRecord->m_pLight = pLight;
    pRecord->m_nLight = pLight->RegisterThroughEntry(kAllLightMasks);
    if (pRecord->m_nLight < 0)
        LevelObjectReport("Lumiere de l'instance %x non enregistree (liste des lumieres pleine)",
                          m_pOwner != nullptr ? m_pOwner->m_nId : 0xFFFFFFFFu);
    pRecord->m_nBone = m_pOwner != nullptr ? m_pOwner->GetBoneIndex(p_szBoneName) : -1;
    pRecord->m_nAxis = p_nAxis;
    pRecord->m_bReverse = p_bReverse;
    // The model's radius offset is only raised here, never lowered: 300 becomes 500 for the
    // default range. Update later sets it to the largest range in the list.
    if (CSarvelInstanceGame* pModel = m_pOwner != nullptr ? m_pOwner->GetRenderModel() : nullptr)
        if (fRange > pModel->m_fRadiusOffset)
            pModel->m_fRadiusOffset = fRange;
    return pRecord->m_nLight;
}

// Leaves m_bLightsOff alone; the callers set it afterwards.
void CInstanceLightManager::SwitchAll(bool p_bOn)
{
    for (SInstanceLight* p = m_pFirst; p != nullptr; p = p->m_pNext)
        if (p->m_pLight != nullptr)
            p_bOn ? p->m_pLight->SwitchOn() : p->m_pLight->SwitchOff();
}

// The flag left set here is what makes the next Update of a drawn object switch the lights on
// again.
void CInstanceLightManager::SwitchOff()
{
    if (m_bLightsOff)
        return;
    SwitchAll(false);
    m_bLightsOff = true;
}

void CInstanceLightManager::Update()
{
    if (m_pFirst == nullptr || m_pOwner == nullptr)
        return;
    CSarvelInstanceGame* pModel = m_pOwner->GetRenderModel();
    const int32_t nFrame = SarvelEngine::GetEngineFrameCounter();
    // Drawn means evaluated in this frame or the one before: at frame 120, values 119 and 120
    // count and 118 does not. The marker for a model never evaluated is tested on its own, so it
    // cannot pass as a frame number.
    const bool bDrawn =
        pModel != nullptr && pModel->m_nEvaluatedFrame != kSarvelNeverEvaluated && pModel->m_nEvaluatedFrame + 1 >= nFrame;
    if (!bDrawn)
    {
        if (m_bLightsOff)
            return;
        SwitchAll(false);
        m_bLightsOff = true;
        return;
    }
    // The pose must be evaluated before the bone matrices are read below, or the lights would
    // follow an older pose.
    pModel->UpdateVisual(kVisualEvaluatePose);
    float fLargest = 0.0f;
    for (SInstanceLight* p = m_pFirst; p != nullptr; p = p->m_pNext)
    {
        CInstanceSpotLight* pLight = p->m_pLight;
        if (pLight == nullptr)
            continue;
        // The flag is cleared only after the loop, so every light in the list gets its SwitchOn.
        if (m_bLightsOff)
            pLight->SwitchOn();
        const SMatrix34 m = m_pOwner->GetBoneMatrix(p->m_nBone);
        pLight->SetPosition(m.m_af[0][3], m.m_af[1][3], m.m_af[2][3], 0.0f);
        // Axis 0, 3 or 6 of the rotation part read as nine floats, row after row.
        float afRotation[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                afRotation[i * 3 + j] = m.m_af[i][j];
        // Any value other than 0 or 3 is treated as 6, which keeps the three reads within the nine
        // floats: 6 + 2 is 8, the last index.
        const int32_t nAxis = (p->m_nAxis == 0 || p->m_nAxis == 3) ? p->m_nAxis : 6;
        float afDirection[3] = {afRotation[nAxis], afRotation[nAxis + 1], afRotation[nAxis + 2]};
        if (p->m_bReverse)
            for (float& f : afDirection)
                f = -f;
        const float fLength =
            std::sqrt(afDirection[0] * afDirection[0] + afDirection[1] * afDirection[1] + afDirection[2] * afDirection[2]);
        // A matrix row of length zero gives a zero direction instead of a division by zero.
        for (int i = 0; i < 3; ++i)
            pLight->m_afDirection[i] = fLength > 0.0f ? afDirection[i] / fLength : 0.0f;
        pLight->m_afDirection[3] = 0.0f;
        fLargest = std::max(fLargest, pLight->m_fRange1);
    }
    pModel->m_fRadiusOffset = fLargest;
    m_bLightsOff = false;
}

// Zero marks a free entry, which is why it cannot be stored as a value. Adding 12 to {7, 0, 0, 0}
// gives {7, 12, 0, 0}. A value already present is stored again, and when all four are taken the
// new one is dropped without a report.
void AddMapQuestValue(uint8_t p_abValues[4], int32_t p_nValue)
{
    if (p_nValue < 1 || p_nValue > 255)
    {
        LevelObjectReport("Valeur de quete pour affichage carte invalide : %d, doit etre compris entre 1 et 255",
                          p_nValue);
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (p_abValues[i] == 0)
        {
            p_abValues[i] = static_cast<uint8_t>(p_nValue);
            return;
        }
}

// Each call restarts the fade at 0, even when the other values are unchanged. m_nParam4 is not
// touched.
void SProximityFade::Set(bool p_bActive, int32_t p_nParam1, float p_fHeight, int32_t p_nParam2, int32_t p_nParam3)
{
    m_bActive = p_bActive ? 1 : 0;
    m_nParam1 = p_nParam1;
    m_fHeight = p_fHeight;
    m_nParam2 = p_nParam2;
    m_nParam3 = p_nParam3;
    m_fFade = 0.0f;
}

// The fade runs towards 0 while a player is within 400 and towards 1 otherwise; a missing distance
// service counts as nobody near. It stands still until the script time has passed 1.
void SProximityFade::Update(const SVector3& p_rPoint)
{
    const SProximityServices& rServices = g_ProximityServices;
    if (rServices.m_pfnScriptTime == nullptr || rServices.m_pfnScriptTime() <= 1.0f)
        return;
    // A full fade takes a sixth of a second. With a time step of 0.05 the step is 0.3, so the fade
    // goes 0, 0.3, 0.6, 0.9 and is then held at 1.
    const float fStep = (g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f) * 6.0f;
    const bool bNear = rServices.m_pfnPlayerWithin != nullptr && rServices.m_pfnPlayerWithin(p_rPoint, 400.0f);
    m_fFade = bNear ? std::max(m_fFade - fStep, 0.0f) : std::min(m_fFade + fStep, 1.0f);
}

SProximityServices& GetProximityServices()
{
    return g_ProximityServices;
}
