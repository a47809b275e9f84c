/*
 * Keeps each well's water level on the host and shows it on both machines. Wells push themselves
 * onto a global list when built, and the static functions walk that list for rain, refills and
 * quest checks. A change to m_fWaterLevel goes through BroadcastLevel as a whole number of units
 * to the visible interface, which slides the shown level toward it and turns it into an animation
 * phase. Init has to run first, because it creates that interface, and nothing is broadcast
 * without it.
 */
#include "game/objects/water_dynamic_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/level_object_services.h"
#include "game/objects/record_bytes.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"

namespace
{
// Head of a linked list threaded through m_pNextWell, newest well first. The list does not own its
// wells.
CWaterDynamicGenerator* g_pFirstWell = nullptr;

constexpr const char* kWellModel = "ObjetCommun/Objects/Props/EauPuit/Compiled/EauPuit.cmh";
constexpr const char* kWellAnim = "ObjetCommun/Objects/Props/EauPuit/Compiled/mocapEauPuit.big";

using RecordBytes::ReadFloat;
using RecordBytes::ReadU32;
using RecordBytes::WriteFloat;
using RecordBytes::WriteU32;
} // namespace

SNetMsgWellLevel::SNetMsgWellLevel()
{
    AddField(&m_nLevel, sizeof(m_nLevel));
    AddField(&m_bImmediate, sizeof(m_bImmediate));
}

float WellPhaseOfLevel(float p_fLevel)
{
    // Level 3 gives 0, 1.5 gives 0.3 and 0 gives 0.6. The clamp keeps the phase inside that span
    // for a level out of range.
    return 0.6f - 0.6f * std::clamp(p_fLevel, 0.0f, kWellCapacity) / kWellCapacity;
}

CWaterDynamicGeneratorVisibleInterface::CWaterDynamicGeneratorVisibleInterface(int32_t p_nOwnerId)
    : CNetworkVisibleInterface(p_nOwnerId, false, false, false, 0)
{
    SetDirty(false);
}

void CWaterDynamicGeneratorVisibleInterface::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    if (p_nType != e_WellMsgLevel)
        return;
    SNetMsgWellLevel Level;
    // A negative size becomes 0 here, since the cast alone would turn it into a huge unsigned
    // length.
    if (!Level.Unpack(p_pData, static_cast<uint32_t>(std::max(p_nSize, 0))))
        return;
    // A level outside the well's capacity comes from no well: dropped.
    if (Level.m_nLevel < 0 || Level.m_nLevel > static_cast<int8_t>(kWellCapacity) || Level.m_bImmediate > 1)
        return;
    // The whole-unit level changes at once and is what IsDry reads, while the shown level follows
    // in UpdateVisuals unless the message is immediate.
    m_nLevel = Level.m_nLevel;
    m_fTargetLevel = static_cast<float>(Level.m_nLevel);
    if (Level.m_bImmediate)
        m_fShownLevel = m_fTargetLevel;
}

void CWaterDynamicGeneratorVisibleInterface::UpdateVisuals()
{
    // Going from 3 to 2 takes four seconds of game time. A pause or a missing clock gives a step
    // of 0, and the min and max below stop the slide exactly on the target.
    const float fStep = 0.25f * (g_pGameClock != nullptr && !AreGameObjectsPaused() ? g_pGameClock->m_fTimeStep : 0.0f);
    if (m_fShownLevel < m_fTargetLevel)
        m_fShownLevel = std::min(m_fShownLevel + fStep, m_fTargetLevel);
    else if (m_fShownLevel > m_fTargetLevel)
        m_fShownLevel = std::max(m_fShownLevel - fStep, m_fTargetLevel);
    CWaterDynamicGenerator* pOwner = m_pOwner;
    if (pOwner == nullptr && g_pVantorWorld != nullptr && m_nInstanceId >= 0)
    {
        // The low bits of the instance id index the world's table. The cast leaves the owner null
        // when that slot holds something other than a well.
        const uint32_t nIndex = static_cast<uint32_t>(m_nInstanceId) & kVantorInstanceIndexMask;
        if (nIndex < g_pVantorWorld->m_apInstances.size())
            pOwner = dynamic_cast<CWaterDynamicGenerator*>(g_pVantorWorld->m_apInstances[nIndex]);
    }
    if (pOwner != nullptr)
        if (SarvelEngine::CSarvelAnimPlayer* pPlayer = pOwner->GetAnimPlayer())
            pPlayer->SetLayerPhase(WellPhaseOfLevel(m_fShownLevel), 0);
}

CWaterDynamicGenerator::CWaterDynamicGenerator(bool p_bWithVirtualBase)
    : CFireWaterGenerator(e_Generator_Water, p_bWithVirtualBase)
{
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kWellKindWord);
    m_pNextWell = g_pFirstWell;
    g_pFirstWell = this;
}

// Empties the whole list instead of unlinking this one entry, so the static functions find no well
// after the first destruction and no walk can reach a freed one.
CWaterDynamicGenerator::~CWaterDynamicGenerator()
{
    // Wells go together with their level.
    g_pFirstWell = nullptr;
}

void CWaterDynamicGenerator::ForgetWells()
{
    g_pFirstWell = nullptr;
}

CWaterDynamicGenerator* CWaterDynamicGenerator::GetFirstWell()
{
    return g_pFirstWell;
}

void CWaterDynamicGenerator::Init()
{
    CFireWaterGenerator::Init();
    // Set again after the base Init, so that the well's own class code stands whatever the base
    // stored.
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kWellKindWord);
    m_fWaterLevel = kWellCapacity;
    m_fLastFillTime = 0.0f;
    m_bPlayerDrank = false;
    m_bQuestFlag = false;
    // A well whose model cannot be created skips the animation but still gets its interface and
    // level below.
    if (g_pSarvelInstanceGameManager != nullptr &&
        g_pSarvelInstanceGameManager->CreateForInstance(m_nId, kWellModel, -1, -1, nullptr) != nullptr)
    {
        g_pSarvelInstanceGameManager->LoadAnimFile(m_nId, kWellAnim, 0);
        if (SarvelEngine::CSarvelAnimPlayer* pPlayer = GetAnimPlayer())
        {
            pPlayer->PlayOnce(0, 0.00001f, 0, -1, 1.0f);
            pPlayer->SetLayerSpeed(0.0f, 0);
            pPlayer->ResetAllLayers();
            // The animation serves as a gauge: UpdateVisuals writes the phase of layer 0 directly,
            // so the pose follows the water level and not the playing time.
            pPlayer->PlayLooped(0, 1.0f, 0, -1, 1.0f);
        }
    }
    // Must come before the broadcast, which returns without an interface. The first level is sent
    // as immediate, so a new well does not slide to its height.
    m_pVisibleInterface = std::make_unique<CWaterDynamicGeneratorVisibleInterface>(static_cast<int32_t>(m_nId));
    BroadcastLevel(true);
}

CWaterDynamicGeneratorVisibleInterface* CWaterDynamicGenerator::GetWellInterface() const
{
    return dynamic_cast<CWaterDynamicGeneratorVisibleInterface*>(m_pVisibleInterface.get());
}

void CWaterDynamicGenerator::BroadcastLevel(bool p_bImmediate)
{
    CWaterDynamicGeneratorVisibleInterface* pInterface = GetWellInterface();
    if (pInterface == nullptr || !IsHostOrOffline())
        return;
    SNetMsgWellLevel Level;
    // The cast drops the fraction: 2.9 units are sent as 2, and 0.9 as 0. This matches DrawWater,
    // which grants whole units only.
    Level.m_nLevel = static_cast<int8_t>(std::clamp(m_fWaterLevel, 0.0f, kWellCapacity));
    Level.m_bImmediate = p_bImmediate ? 1 : 0;
    SendInstanceMessage(pInterface->GetInstanceRef(), e_WellMsgLevel, &Level);
}

float CWaterDynamicGenerator::IsDry() const
{
    // Reads the level received by message, not m_fWaterLevel, so it also works on the machine that
    // does not own the level. Before the first message the level is -1, which counts as dry.
    const CWaterDynamicGeneratorVisibleInterface* pInterface = GetWellInterface();
    return pInterface == nullptr || pInterface->m_nLevel < 1 ? 1.0f : 0.0f;
}

int32_t CWaterDynamicGenerator::DrawWater(int32_t p_nWanted)
{
    int32_t nGranted = 0;
    // With 2.4 units and 5 wanted, two are granted and 0.4 stays. A request of zero or less grants
    // nothing and sends no message.
    while (nGranted < p_nWanted && m_fWaterLevel >= 1.0f)
    {
        m_fWaterLevel -= 1.0f;
        ++nGranted;
    }
    if (nGranted > 0)
        BroadcastLevel(false);
    return nGranted;
}

void CWaterDynamicGenerator::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case e_GenMsgWaterRequest:
    {
        SNetMsgWaterRequest Request;
        if (!IsHostOrOffline() || !Request.Unpack(p_pData, static_cast<uint32_t>(std::max(p_nSize, 0))))
            return;
        const int32_t nRequester = Request.m_nInstance;
        // An id that names no instance here would draw water nobody receives.
        if (Request.m_nUnits < 0 || g_pVantorWorld == nullptr || nRequester < 0 ||
            static_cast<uint32_t>(nRequester) >= g_pVantorWorld->m_apInstances.size() ||
            dynamic_cast<CNetworkInstance*>(g_pVantorWorld->m_apInstances[static_cast<uint32_t>(nRequester)]) ==
                nullptr)
            return;
        SNetMsgWaterRequest Answer;
        // The answer reuses the request's structure: the instance is now the well, masked to its
        // index to fit 16 bits, and the units are those granted. It is sent even when that number
        // is 0.
        Answer.m_nInstance = static_cast<int16_t>(m_nId & kVantorInstanceIndexMask);
        Answer.m_nUnits = static_cast<int16_t>(DrawWater(Request.m_nUnits));
        if (SendToInstance(nRequester, e_GenMsgWaterAnswer, &Answer))
            LogPrint("Well %x gives %d unit(s) to %x, %.2f left\n", m_nId, Answer.m_nUnits, nRequester,
                     double(m_fWaterLevel));
        return;
    }
    case e_WellMsgPlayerDrank:
        // Both flags stay set until Init or Restore writes them again.
        m_bPlayerDrank = true;
        return;
    case e_WellMsgQuestFlag:
        m_bQuestFlag = true;
        return;
    default:
        CFireWaterGenerator::OnInstanceMessage(p_nType, p_pData, p_nSize);
    }
}

int32_t CWaterDynamicGenerator::Save(uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(kWellSaveSize))
        return 0;
    // The level is at offset 0, the fill time at 4 and the flags at 8 and 9. Restore reads the
    // same offsets, so the two must change together.
    WriteFloat(p_pBuffer, m_fWaterLevel);
    WriteFloat(p_pBuffer + 4, m_fLastFillTime);
    p_pBuffer[8] = m_bPlayerDrank ? 1 : 0;
    p_pBuffer[9] = m_bQuestFlag ? 1 : 0;
    return kWellSaveSize;
}

int32_t CWaterDynamicGenerator::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < static_cast<uint32_t>(kWellSaveSize))
        return 0;
    const float fLevel = ReadFloat(p_pBuffer);
    const float fFill = ReadFloat(p_pBuffer + 4);
    // Everything is checked before the first member is written, so a rejected save leaves the well
    // as it was. NaN needs its own test because it passes both range comparisons.
    if (!std::isfinite(fLevel) || !std::isfinite(fFill) || fLevel < 0.0f || fLevel > kWellCapacity ||
        p_pBuffer[8] > 1 || p_pBuffer[9] > 1)
    {
        LevelObjectReport("CWaterDynamicGenerator : sauvegarde invalide (instance %x)", m_nId);
        return 0;
    }
    m_fWaterLevel = fLevel;
    m_fLastFillTime = fFill;
    m_bPlayerDrank = p_pBuffer[8] != 0;
    m_bQuestFlag = p_pBuffer[9] != 0;
    BroadcastLevel(true);
    return kWellSaveSize;
}

void CWaterDynamicGenerator::AddWater(float p_fAmount)
{
    // NaN would pass through the clamp below and stay in every well's level.
    if (!std::isfinite(p_fAmount))
        return;
    for (CWaterDynamicGenerator* p = g_pFirstWell; p != nullptr; p = p->m_pNextWell)
    {
        // Only a change in whole units is sent: 1.2 plus 0.5 stays silent at 1.7, and another 0.5
        // reaches 2.2 and broadcasts. A negative amount drains, down to 0.
        const int32_t nBefore = static_cast<int32_t>(p->m_fWaterLevel);
        p->m_fWaterLevel = std::clamp(p->m_fWaterLevel + p_fAmount, 0.0f, kWellCapacity);
        p->m_fLastFillTime = SessionTime();
        if (static_cast<int32_t>(p->m_fWaterLevel) != nBefore)
            p->BroadcastLevel(false);
    }
}

void CWaterDynamicGenerator::RefillAfterRain()
{
    const SResourceGeneratorHooks& rHooks = GetResourceGeneratorHooks();
    // Without the hook the time is 0, and a well whose fill time is 0 or later is left alone.
    const float a = rHooks.m_fnLastHeavyRainTime ? rHooks.m_fnLastHeavyRainTime() : 0.0f;
    // With heavy rain at 100, a well last filled at 94 is refilled and one filled at 96 is not.
    // Stamping the rain's time makes further calls for the same rain do nothing.
    for (CWaterDynamicGenerator* p = g_pFirstWell; p != nullptr; p = p->m_pNextWell)
        if (p->m_fLastFillTime < a - 5.0f)
        {
            p->m_fWaterLevel = kWellCapacity;
            p->m_fLastFillTime = a;
            p->BroadcastLevel(false);
        }
}

void CWaterDynamicGenerator::SendPlayerDrank()
{
    // One well is enough to carry the flag, since AnyWellPlayerDrank asks them all. Without wells
    // the event is dropped.
    if (g_pFirstWell != nullptr)
        SendInstanceMessage(g_pFirstWell->GetInstanceRef(), e_WellMsgPlayerDrank, nullptr);
}

void CWaterDynamicGenerator::SendQuestFlag()
{
    if (g_pFirstWell != nullptr)
        SendInstanceMessage(g_pFirstWell->GetInstanceRef(), e_WellMsgQuestFlag, nullptr);
}

bool CWaterDynamicGenerator::AnyWellPlayerDrank()
{
    for (CWaterDynamicGenerator* p = g_pFirstWell; p != nullptr; p = p->m_pNextWell)
        if (p->m_bPlayerDrank)
            return true;
    return false;
}

bool CWaterDynamicGenerator::AnyWellQuestFlag()
{
    for (CWaterDynamicGenerator* p = g_pFirstWell; p != nullptr; p = p->m_pNextWell)
        if (p->m_bQuestFlag)
            return true;
    return false;
}
