/*
 * Runs a level's fire, water and fuel sources and ties the other resource stations into the
 * factory, the frame update and the level close. A source enters a fixed registry in Init, and the
 * searches and rain passes walk that registry. Messages, rain and restored saves set a target
 * intensity; Update moves the real intensity toward it and derives the crackle, flicker and light
 * from the result. The game is reached through g_Hooks, where an unbound entry falls back to a
 * neutral value or skips the step. At level close, effects must be given back before the registry
 * is emptied.
 */
#include "game/objects/resource_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/broken_element.h"
#include "game/objects/interactive_element.h"
#include "game/objects/item_one_shot_generator.h"
#include "game/objects/item_stack_generator.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/record_bytes.h"
#include "game/objects/tuto_element.h"
#include "game/objects/level_object_services.h"
#include "game/objects/water_dynamic_generator.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/vantor_world.h"
#include "script/general_vars.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
// Plain pointers that own nothing. Only the first g_nGeneratorCount entries count; emptying the
// registry resets the count and leaves old pointers in the array, so go through the count or
// GetGenerator.
CFireWaterGenerator* g_apGenerators[kMaxResourceGenerators] = {};
int32_t g_nGeneratorCount = 0;
SResourceGeneratorHooks g_Hooks;

// Both records start with a word for lit or unlit. The longer one adds the bits of the lighting
// time at offset 4; Save and Restore do not touch its last 16 bytes.
constexpr int32_t kSaveSizePlain = 4;
constexpr int32_t kSaveSizeBrankel = 24;
constexpr int32_t kDawnVar = 0;
constexpr int32_t kDuskVar = 1;

// Squared so that callers can compare with DistanceSq without a square root. A point 100 units
// away reaches a fire (10000 < 14400) and a water source (10000 < 12100), but not a fuel source
// (10000 > 6400).
float UseRadiusSq(int32_t p_nKind)
{
    switch (p_nKind)
    {
    case e_Generator_Fire:
        return 120.0f * 120.0f;
    case e_Generator_Water:
        return 110.0f * 110.0f;
    default:
        return 80.0f * 80.0f;
    }
}

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool IsBrankel()
{
    return g_Hooks.m_fnIsBrankelDifficulty && g_Hooks.m_fnIsBrankelDifficulty();
}

using RecordBytes::ReadU32;
using RecordBytes::WriteU32;
} // namespace

SNetMsgUseRequest::SNetMsgUseRequest()
{
    AddField(&m_nInstance, sizeof(m_nInstance));
    AddField(&m_bGranted, sizeof(m_bGranted));
}

SNetMsgWaterRequest::SNetMsgWaterRequest()
{
    AddField(&m_nInstance, sizeof(m_nInstance));
    AddField(&m_nUnits, sizeof(m_nUnits));
}

SResourceGeneratorHooks& GetResourceGeneratorHooks()
{
    return g_Hooks;
}

CFireWaterGenerator::CFireWaterGenerator(int32_t p_nKind, bool p_bWithVirtualBase)
    : CInstance_Game(p_bWithVirtualBase), m_nKind(p_nKind), m_fUseRadiusSq(UseRadiusSq(p_nKind))
{
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kGeneratorKindWord);
}

// Empties the whole registry instead of removing one entry, so once the first generator is gone no
// search or rain pass can walk into a deleted one.
CFireWaterGenerator::~CFireWaterGenerator()
{
    // The level close gave back the light and the crackle (the light pool
    // goes before the world's objects); one still held here is given back now.
    ReleaseEffects();
    // Generators go together with their level.
    ClearRegistry();
}

// Can be called repeatedly: afterwards the light is null and the slot is -1, so the destructor
// finds nothing left to do when the level close has already been here.
void CFireWaterGenerator::ReleaseEffects()
{
    if (m_pLight != nullptr && g_Hooks.m_fnReleaseLight)
        g_Hooks.m_fnReleaseLight(m_pLight);
    m_pLight = nullptr;
    // The crackle follows this object's position: it stops before the object goes.
    StopCrackle();
}

// Leaves the source unlit and registers it. The use points start at the object's own position; for
// fuel they move once the model can be asked for its nodes.
void CFireWaterGenerator::Init()
{
    CInstance_Game::Init();
    m_fFlickerFrom = 0.0f;
    m_fFlickerTo = 1.0f;
    // A zero period makes the first Update with a non-zero time step pick a real flicker segment
    // at once.
    m_fFlickerPeriod = 0.0f;
    m_fFlickerTime = 0.0f;
    m_fTargetIntensity = 0.0f;
    m_fIntensity = 0.0f;
    m_nLoopSoundSlot = -1;
    m_fLoopSoundVolume = 0.0f;
    m_fLoopSoundDelay = 0.0f;
    m_fRainTimer = 1.0f;
    // Lies before any session time from zero up, so a source never lit counts as older than any
    // recorded rain.
    m_fLitTime = -1.0f;
    m_pLight = nullptr;
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kGeneratorKindWord);
    m_vUsePoint = m_vPosition;
    m_vUsePoint2 = m_vPosition;
    m_FireEmitter = SGeneratorFireEmitter();
    m_FireEmitter.m_vPosition = m_vPosition;
    // A source that finds the registry full still updates and answers messages, but FindAt,
    // FindBurningFireNear, the rain passes and CallAfterLevelLoad do not see it.
    if (g_nGeneratorCount >= kMaxResourceGenerators)
    {
        LevelObjectReport("Trop de generateurs d'eau, feu, essence : %d", kMaxResourceGenerators);
        return;
    }
    g_apGenerators[g_nGeneratorCount++] = this;
}

// Changes the target alone; Update does the fading. Lighting a fire that already burns keeps its
// sound slot, but the crackle fades in from silence again and the rain countdown starts afresh.
void CFireWaterGenerator::SetLit(bool p_bLit)
{
    if (!p_bLit)
    {
        m_fTargetIntensity = 0.0f;
        return;
    }
    m_fTargetIntensity = 1.0f;
    m_fLoopSoundDelay = 0.1f;
    m_fLoopSoundVolume = 0.0f;
    m_fRainTimer = kFireRainTime;
    m_fLitTime = SessionTime();
}

// True at full intensity only, so a fire just lit needs about a second to count. IsFireOut looks
// at the target instead and turns true as soon as the fire is put out, while flames may still be
// fading. The two are therefore not opposites: both are false while a fire grows.
bool CFireWaterGenerator::IsFireBurning() const
{
    return m_nKind == e_Generator_Fire && m_fIntensity >= 1.0f;
}

bool CFireWaterGenerator::IsFireOut() const
{
    return m_nKind == e_Generator_Fire && m_fTargetIntensity == 0.0f;
}

// Zero while the game objects are paused or without a clock, which freezes every fade and
// countdown built on it.
float CFireWaterGenerator::TimeStep()
{
    if (AreGameObjectsPaused() || g_pGameClock == nullptr)
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

float CFireWaterGenerator::SessionTime()
{
    return g_Hooks.m_fnSessionTime ? g_Hooks.m_fnSessionTime() : 0.0f;
}

// An unbound service counts as offline, so a lone machine answers its own requests.
bool CFireWaterGenerator::IsHostOrOffline()
{
    const SLevelObjectServices& rServices = GetLevelObjectServices();
    return !rServices.m_fnIsHostOrOffline || rServices.m_fnIsHostOrOffline();
}

// The id is masked down to a slot of the world's instance table, and the message goes to the
// reference of whatever network instance sits there now. Returns false for a negative id, a slot
// past the end, or a slot that is empty or holds another kind of object.
bool CFireWaterGenerator::SendToInstance(int32_t p_nInstanceId, uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr || p_nInstanceId < 0)
        return false;
    const uint32_t nIndex = static_cast<uint32_t>(p_nInstanceId) & kVantorInstanceIndexMask;
    if (nIndex >= pWorld->m_apInstances.size())
        return false;
    auto* pTarget = dynamic_cast<CNetworkInstance*>(pWorld->m_apInstances[nIndex]);
    if (pTarget == nullptr)
        return false;
    return SendInstanceMessage(pTarget->GetInstanceRef(), p_nType, p_pPayload);
}

void CFireWaterGenerator::StopCrackle()
{
    if (m_nLoopSoundSlot >= 0 && g_pLoopSoundTable != nullptr)
        g_pLoopSoundTable->Stop(m_nLoopSoundSlot, 0.3f);
    m_nLoopSoundSlot = -1;
}

// The crackle is handled first, for every kind. The rest is for fires and depends on its order:
// intensity, then what is in view, then flicker, then the light, which multiplies all three.
void CFireWaterGenerator::Update()
{
    CInstance_Game::Update();
    const float dt = TimeStep();
    if (m_fLoopSoundDelay > 0.0f)
    {
        m_fLoopSoundDelay -= dt;
        // The slot check keeps a relit fire from adding a second loop while the first still plays.
        if (m_fLoopSoundDelay <= 0.0f && m_nLoopSoundSlot < 0 && g_pLoopSoundTable != nullptr)
        {
            // The table keeps the position's address: the crackle follows the object.
            m_nLoopSoundSlot = g_pLoopSoundTable->Add(kFireCrackleSound, 0.01f, &m_vPosition.x, 1.0f, nullptr);
        }
    }
    if (m_nLoopSoundSlot >= 0 && m_fLoopSoundVolume < 1.0f)
    {
        // Half a unit per second: the crackle takes two seconds to reach full volume.
        m_fLoopSoundVolume = std::min(m_fLoopSoundVolume + dt * 0.5f, 1.0f);
        if (g_pLoopSoundTable != nullptr)
            g_pLoopSoundTable->SetVolume(m_nLoopSoundSlot, m_fLoopSoundVolume);
    }
    // Comes after the delayed start above, so a fire put out during the delay has its crackle
    // stopped in the same update that started it.
    if (m_fTargetIntensity == 0.0f && m_nLoopSoundSlot >= 0)
        StopCrackle();
    if (m_nKind != e_Generator_Fire)
        return;

    // Moves one unit per second and clamps at the target. From 0.98 with a step of 0.05 it lands
    // on exactly 1.0, not 1.03, and the test in IsFireBurning relies on reaching that value.
    if (m_fIntensity < m_fTargetIntensity)
        m_fIntensity = std::min(m_fIntensity + dt, m_fTargetIntensity);
    else if (m_fIntensity > m_fTargetIntensity)
        m_fIntensity = std::max(m_fIntensity - dt, m_fTargetIntensity);

    const SVector3 vCentre = {m_vPosition.x, m_vPosition.y + 150.0f, m_vPosition.z};
    float fDrawn = 0.0f;
    // Without a view test the fire counts as visible, but its emitter is not stepped. With one,
    // the wide sphere of 1200 decides on drawing and light, since the glow reaches further than
    // the flames, and the tight sphere of 200 decides on the particles.
    const bool bNoView = !g_Hooks.m_fnIsSphereInView;
    if (bNoView || g_Hooks.m_fnIsSphereInView(vCentre, 1200.0f))
    {
        fDrawn = m_fIntensity;
        if (fDrawn > 0.5f && !bNoView && g_Hooks.m_fnIsSphereInView(vCentre, 200.0f) && g_Hooks.m_fnStepEmitter)
            g_Hooks.m_fnStepEmitter(m_FireEmitter);
    }

    // Flicker runs in straight segments from one random level to the next. With both draws at 0.5
    // the period is 0.2 s and the new level 1.15; starting from 1.0, the value 0.1 s into the
    // segment is 1.075. For draws between 0 and 1, periods span 0.1 to 0.3 s and levels 0.3 to
    // 2.0.
    m_fFlickerTime += dt;
    if (m_fFlickerTime > m_fFlickerPeriod)
    {
        m_fFlickerTime -= m_fFlickerPeriod;
        m_fFlickerFrom = m_fFlickerTo;
        const float r1 = RandomUnit();
        const float r2 = RandomUnit();
        m_fFlickerPeriod = 0.1f + 0.2f * r1;
        m_fFlickerTo = 0.3f + 1.7f * r2;
        // A long frame can leave more than one whole segment behind.
        m_fFlickerTime = std::min(m_fFlickerTime, m_fFlickerPeriod);
    }
    // The period is zero only until the first segment is picked, for example when the game is
    // paused from the start; the test avoids dividing by it.
    m_fFlicker = m_fFlickerPeriod > 0.0f
                     ? m_fFlickerFrom + (m_fFlickerTo - m_fFlickerFrom) * m_fFlickerTime / m_fFlickerPeriod
                     : m_fFlickerTo;

    // Zero by day, out of view or when the fire is out, and in each case the light is handed back
    // below for others to use.
    const float w = m_fFlicker * GetNightLightFactor() * fDrawn;
    // If no light is handed out, the pointer stays null and the next update asks again.
    if (m_pLight == nullptr && w > 0.0f && g_Hooks.m_fnAcquireLight)
    {
        const int32_t nPlayers = g_Hooks.m_fnPlayerCount ? g_Hooks.m_fnPlayerCount() : 1;
        m_pLight = g_Hooks.m_fnAcquireLight(nPlayers == 1 ? 1 : 0);
    }
    if (m_pLight != nullptr && w > 0.0f)
    {
        const SVector3 vRight = g_Hooks.m_fnCameraRight ? g_Hooks.m_fnCameraRight() : SVector3{1, 0, 0};
        // Slides the light along the camera's right axis as it flickers: -27 units at level 0.3,
        // none at 0.75, +75 at 2.0.
        const float c = (m_fFlicker - 0.75f) * 60.0f;
        const SVector3 vAt = {m_vPosition.x + c * vRight.x, m_vPosition.y + 300.0f + c * vRight.y,
                              m_vPosition.z + c * vRight.z};
        const float fShadow = 0.7f * (g_Hooks.m_fnNightFactor ? g_Hooks.m_fnNightFactor() : 1.0f);
        if (g_Hooks.m_fnPlaceLight)
            g_Hooks.m_fnPlaceLight(m_pLight, vAt, w, fShadow);
    }
    else if (m_pLight != nullptr)
    {
        if (g_Hooks.m_fnReleaseLight)
            g_Hooks.m_fnReleaseLight(m_pLight);
        m_pLight = nullptr;
    }
    // The shown flag (0x80) stays the visibility pass's: it decides whether
    // the object, and with it the fire, is submitted for drawing.
    m_fVisibleIntensity = fDrawn;
}

// The fire is drawn only in passes whose flags carry bit 4, using the intensity the last Update
// stored.
void CFireWaterGenerator::UpdateVisual(uint32_t p_nFlags)
{
    CInstance_Game::UpdateVisual(p_nFlags);
    if (p_nFlags & 4u)
        DrawFire();
}

void CFireWaterGenerator::DrawFire() const
{
    if (m_fVisibleIntensity > 0.0f && g_Hooks.m_fnDrawFire)
        g_Hooks.m_fnDrawFire(*this);
}

bool CFireWaterGenerator::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    const bool bResult = CInstance_Game::OnScriptMessage(p_rMessage);
    if (p_rMessage.m_nCode == 470 && m_nKind == e_Generator_Fuel && GetRenderModel() != nullptr)
    {
        // The two use points are nodes 1 and 2 of the model, at the object's height.
        const SVector3 vZero = {0, 0, 0};
        SVector3 v;
        // If a node cannot be resolved, its use point keeps the earlier value, which is the
        // object's position from Init.
        if (InstanceNodeToWorld(static_cast<int32_t>(m_nId), vZero, &v, 1))
            m_vUsePoint = {v.x, m_vPosition.y, v.z};
        if (InstanceNodeToWorld(static_cast<int32_t>(m_nId), vZero, &v, 2))
            m_vUsePoint2 = {v.x, m_vPosition.y, v.z};
    }
    return bResult;
}

// Light and put-out messages take effect on each machine that receives them, while the two
// requests are answered by the host alone. The answer is the request sent back to the instance
// named in it, under another message type.
void CFireWaterGenerator::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case e_GenMsgLight:
        if (g_Hooks.m_fnTutorialActionDone)
            g_Hooks.m_fnTutorialActionDone(0);
        SetLit(true);
        break;
    case e_GenMsgPutOut:
        SetLit(false);
        break;
    case e_GenMsgWaterRequest:
    {
        // Both machines receive the request: the host alone answers.
        SNetMsgWaterRequest Request;
        // A negative size is raised to zero first; cast directly, it would become a huge unsigned
        // length.
        if (!IsHostOrOffline() || !Request.Unpack(p_pData, static_cast<uint32_t>(std::max(p_nSize, 0))))
            break;
        if (Request.m_nUnits < 0)
            break;
        // The units go back unchanged: this source keeps no stock, so whatever is asked for is
        // granted in full.
        if (SendToInstance(Request.m_nInstance, e_GenMsgWaterAnswer, &Request))
            LogPrint("Water source %x gives %d unit(s) to %x\n", m_nId, Request.m_nUnits, Request.m_nInstance);
        break;
    }
    case e_GenMsgUseRequest:
    {
        SNetMsgUseRequest Request;
        if (!IsHostOrOffline() || !Request.Unpack(p_pData, static_cast<uint32_t>(std::max(p_nSize, 0))))
            break;
        Request.m_bGranted = 1;
        SendToInstance(Request.m_nInstance, e_GenMsgUseAnswer, &Request);
        break;
    }
    case e_GenMsgAddToWorld:
        // A negative cell means the object is not placed. This test and the one below turn a
        // repeated add or remove message into a no-op.
        if (m_nPlacementCell < 0)
            AddToWorldCell(nullptr);
        break;
    case e_GenMsgRemoveFromWorld:
        if (m_nPlacementCell >= 0)
            RemoveFromWorldCell();
        break;
    default:
        break;
    }
}

// The size follows the current difficulty, so a record has to be restored under the same kind of
// difficulty it was saved in.
int32_t CFireWaterGenerator::GetSaveSize()
{
    return IsBrankel() ? kSaveSizeBrankel : kSaveSizePlain;
}

int32_t CFireWaterGenerator::Save(uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(nSize))
        return 0;
    // Stores the target, not the intensity: a fire still growing is saved as lit, and one still
    // fading as out.
    WriteU32(p_pBuffer, m_fTargetIntensity > 0.0f ? 1u : 0u);
    if (nSize == kSaveSizeBrankel)
    {
        uint32_t nBits;
        std::memcpy(&nBits, &m_fLitTime, 4);
        WriteU32(p_pBuffer + 4, nBits);
    }
    return nSize;
}

// Reads and checks the whole record before changing any member, so a refused one returns 0 and
// leaves the source as it was.
int32_t CFireWaterGenerator::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const int32_t nSize = GetSaveSize();
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(nSize))
        return 0;
    float fLitTime = m_fLitTime;
    if (nSize == kSaveSizeBrankel)
    {
        const uint32_t nBits = ReadU32(p_pBuffer + 4);
        std::memcpy(&fLitTime, &nBits, 4);
        // Every comparison with NaN is false, so a NaN lighting time would keep
        // PutOutFiresAfterRain from ever ending this fire; a time of plus infinity would do the
        // same.
        if (!std::isfinite(fLitTime))
        {
            LevelObjectReport("CFireWaterGenerator : heure d'allumage invalide (instance %x)", m_nId);
            return 0;
        }
    }
    if (ReadU32(p_pBuffer) != 0)
    {
        // Sets both values, so a restored fire burns at full strength at once instead of growing.
        // An unlit record clears both, and the next Update stops any crackle still playing.
        m_fTargetIntensity = m_fIntensity = 1.0f;
        if (m_nLoopSoundSlot < 0)
        {
            m_fLoopSoundDelay = 0.1f;
            m_fLoopSoundVolume = 0.0f;
        }
    }
    else
        m_fTargetIntensity = m_fIntensity = 0.0f;
    if (nSize == kSaveSizeBrankel)
        m_fLitTime = fLitTime;
    return nSize;
}

CFireWaterGenerator* CFireWaterGenerator::GetGenerator(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_nGeneratorCount ? g_apGenerators[p_nIndex] : nullptr;
}

int32_t CFireWaterGenerator::GetGeneratorCount()
{
    return g_nGeneratorCount;
}

void CFireWaterGenerator::ClearRegistry()
{
    g_nGeneratorCount = 0;
}

// Returns the token of the first match in registration order, not the nearest one, so where two
// areas overlap the earlier source wins. Sources outside the world are skipped, and fuel can be
// reached from either of its two points.
int32_t CFireWaterGenerator::FindAt(const SVector3& p_rPoint, CFireWaterGenerator** p_ppOut)
{
    for (int32_t i = 0; i < g_nGeneratorCount; ++i)
    {
        CFireWaterGenerator* p = g_apGenerators[i];
        if (!p->IsInWorld())
            continue;
        if (DistanceSq(p_rPoint, p->m_vUsePoint) < p->m_fUseRadiusSq ||
            (p->m_nKind == e_Generator_Fuel && DistanceSq(p_rPoint, p->m_vUsePoint2) < p->m_fUseRadiusSq))
        {
            if (p_ppOut != nullptr)
                *p_ppOut = p;
            return p->GetToken();
        }
    }
    if (p_ppOut != nullptr)
        *p_ppOut = nullptr;
    return kGeneratorTokenNone;
}

// Takes the first fire within 600 units (360000 is 600 squared) that is above half intensity. A
// new fire therefore starts to count after about half a second, and a dying one stops counting
// after about as long.
bool CFireWaterGenerator::FindBurningFireNear(SVector3* p_pOut, const SVector3& p_rPoint)
{
    for (int32_t i = 0; i < g_nGeneratorCount; ++i)
    {
        CFireWaterGenerator* p = g_apGenerators[i];
        if (p->m_nKind != e_Generator_Fire || !p->IsInWorld() || p->m_fIntensity <= 0.5f)
            continue;
        if (DistanceSq(p->m_vPosition, p_rPoint) < 360000.0f)
        {
            if (p_pOut != nullptr)
                *p_pOut = p->m_vPosition;
            return true;
        }
    }
    return false;
}

// Ramps over the hour after dawn and the hour before dusk. If dawn were 6 and dusk 20, the result
// would be 0.75 at 6.25, 0 from 7 to 19, 0.5 at 19.5, and 1 from 20 through the night to 6.
float CFireWaterGenerator::GetNightLightFactor()
{
    const float h = g_Hooks.m_fnHour ? g_Hooks.m_fnHour() : -1.0f;
    if (h < 0.0f)
        return 0.0f; // no clock: daylight
    const float fDawn = GetGeneralVar(kDawnVar);
    const float fDusk = GetGeneralVar(kDuskVar);
    if (h >= fDawn + 1.0f && h <= fDusk - 1.0f)
        return 0.0f;
    if (h > fDawn && h < fDawn + 1.0f)
        return 1.0f - (h - fDawn);
    if (h > fDusk - 1.0f && h < fDusk)
        return 1.0f - (fDusk - h);
    return 1.0f;
}

// Counts each placed fire down while it rains, faster in heavier rain: at amount 0.5, a step of
// 0.1 s takes 0.05 off the timer. A single dry update refills it, so only unbroken rain puts a
// fire out.
void CFireWaterGenerator::UpdateRainOnFires()
{
    const float a = g_Hooks.m_fnRainAmount ? g_Hooks.m_fnRainAmount() : 0.0f;
    const float dt = TimeStep();
    for (int32_t i = 0; i < g_nGeneratorCount; ++i)
    {
        CFireWaterGenerator* p = g_apGenerators[i];
        if (p->m_nKind != e_Generator_Fire || !p->IsInWorld())
            continue;
        if (a <= 0.0f)
            p->m_fRainTimer = kFireRainTime;
        else if (p->m_fRainTimer > 0.0f)
        {
            p->m_fRainTimer -= dt * a;
            if (p->m_fRainTimer <= 0.0f)
            {
                // Every machine runs this: each one's message reaches the fire everywhere.
                SendInstanceMessage(p->GetInstanceRef(), e_GenMsgPutOut, nullptr);
                // Starts the next countdown. Left at or below zero, the timer would skip this
                // branch until a dry spell or a relighting refilled it.
                p->m_fRainTimer = kFireRainTime;
            }
        }
    }
}

// Catches up on rain that fell while the level was not running. With the last heavy rain at 500, a
// fire lit at 400 goes out and one lit at 600 burns on. This is why the lighting time is part of
// the longer save record. The change is immediate, without a fade or a message.
void CFireWaterGenerator::PutOutFiresAfterRain()
{
    if (!IsBrankel())
        return;
    const float x = g_Hooks.m_fnLastHeavyRainTime ? g_Hooks.m_fnLastHeavyRainTime() : 0.0f;
    // Written as a negation so that NaN is turned away together with zero and negative times.
    if (!(x > 0.0f))
        return;
    for (int32_t i = 0; i < g_nGeneratorCount; ++i)
    {
        CFireWaterGenerator* p = g_apGenerators[i];
        if (p->m_nKind != e_Generator_Fire || !p->IsInWorld())
            continue;
        if (x > p->m_fLitTime)
            p->m_fIntensity = p->m_fTargetIntensity = 0.0f;
    }
}

void CFireWaterGenerator::CallAfterLevelLoad()
{
    for (int32_t i = 0; i < g_nGeneratorCount; ++i)
        g_apGenerators[i]->OnLevelLoaded();
}

void RegisterResourceGenerators()
{
    RegisterLevelObjectBuilder(kFireGeneratorType, kFireGeneratorType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFireWaterGenerator(e_Generator_Fire); });
    RegisterLevelObjectBuilder(kFuelGeneratorType, kFuelGeneratorType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFireWaterGenerator(e_Generator_Fuel); });
    // A water source is a well in the Brankel difficulties.
    RegisterLevelObjectBuilder(kWaterGeneratorType, kWaterGeneratorType, [](int32_t) -> CInstance_Polygonal* {
        // Asked each time a source is built, not at registration, so one registration serves
        // levels of either difficulty. It goes through the factory's own hook, separate from the
        // one IsBrankel reads.
        const SLevelObjectFactoryHooks& rFactory = GetLevelObjectFactoryHooks();
        if (rFactory.m_fnIsBrankelDifficulty && rFactory.m_fnIsBrankelDifficulty())
            return new CWaterDynamicGenerator();
        return new CFireWaterGenerator(e_Generator_Water);
    });
    RegisterLevelObjectBuilder(kLightningAccumulatorType, kLightningAccumulatorType,
                               [](int32_t) -> CInstance_Polygonal* { return new CLightningAccumulator(); });
    RegisterLevelObjectBuilder(kInteractiveElementType, kInteractiveElementType,
                               [](int32_t) -> CInstance_Polygonal* { return new CInteractiveElement(); });
    RegisterLevelObjectBuilder(kTutoSheetType, kTutoSheetType,
                               [](int32_t) -> CInstance_Polygonal* { return new CTutoElt(); });
    RegisterLevelObjectBuilder(kRecipeSheetType, kRecipeSheetType,
                               [](int32_t) -> CInstance_Polygonal* { return new CReceipeElts(); });
    RegisterLevelObjectBuilder(kItemOneShotGeneratorType, kItemOneShotGeneratorType,
                               [](int32_t) -> CInstance_Polygonal* { return new CItemOneShotGenerator(); });
    RegisterLevelObjectBuilder(kItemStackGeneratorType, kItemStackGeneratorType,
                               [](int32_t) -> CInstance_Polygonal* { return new CItemStackGenerator(); });
    RegisterLevelObjectBuilder(kBrokenElementType, kBrokenElementType,
                               [](int32_t) -> CInstance_Polygonal* { return new CBrokenElement(); });
}

void UpdateResourceStations()
{
    CFireWaterGenerator::UpdateRainOnFires();
    // Item stacks start once the level has run two seconds.
    if (g_pGameClock != nullptr && g_pGameClock->m_fGameTime >= 2.0f)
        CItemStackGenerator::UpdateAll();
    // Without a level number hook this gives 0, and the three catch-up steps below are skipped.
    const int32_t nLevel = g_Hooks.m_fnLevelNumber ? g_Hooks.m_fnLevelNumber() : 0;
    if (nLevel >= 2)
    {
        CFireWaterGenerator::PutOutFiresAfterRain();
        CWaterDynamicGenerator::RefillAfterRain();
        CLightningAccumulator::ChargeOnNewStorm();
    }
}

// The effects go first because the loop walks the registry: once the count is zero, no light or
// crackle would be found. The generators are not deleted here; their destructors run later and
// find nothing left to give back.
void CloseResourceStations()
{
    for (int32_t i = 0; i < CFireWaterGenerator::GetGeneratorCount(); ++i)
        CFireWaterGenerator::GetGenerator(i)->ReleaseEffects();
    CFireWaterGenerator::ClearRegistry();
    CWaterDynamicGenerator::ForgetWells();
    CItemStackGenerator::ForgetAll();
    CInteractiveElement::ForgetAll();
    CTutoElt::ForgetAll();
    CItemOneShotGenerator::ForgetAll();
    CBrokenElement::ForgetAll();
}
