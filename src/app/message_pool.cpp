#include "app/message_pool.h"

#include <bitset>

#include "EngineExtensions/Lights/lights_manager.h"
#include "fx/fx_manager.h"
#include "media/script_sound.h"
#include "platform/log.h"
#include "scene/camera/camera_events.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/static_instance_manager.h"

namespace
{
constexpr int32_t k_nHighestCode = 1800;
constexpr int32_t kAddStaticInstancesCommand = 1198;

SMessageReceivers g_Receivers;
bool g_bReceiversSet = false;
SMessageRouteStats g_Stats;
// Codes already reported as having no receiver: one report per code.
std::bitset<k_nHighestCode + 1> g_abReported;

CVantorInstance* FindWorldInstance(int32_t p_nId)
{
    if (p_nId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    // The world's lookup checks the index against its table.
    return g_pVantorWorld->GetInstance(static_cast<uint32_t>(p_nId));
}

void SetDefaultReceivers(SMessageReceivers& p_rReceivers)
{
    p_rReceivers = SMessageReceivers();
    p_rReceivers.m_fnFindInstance = &FindWorldInstance;
    p_rReceivers.m_fnSoundCommand = &RouteScriptSoundMessage;
    p_rReceivers.m_fnCameraEvent = &HandleCameraEvent;
    p_rReceivers.m_fnEffectCommand = &ExecuteEffectCommand;
    // Until the level session exists, the sound and music commands it runs
    // go straight to sound; any other command has no receiver.
    p_rReceivers.m_fnGameplayCommand = [](const SScriptMessage& p_rMessage)
    {
        // The level's static instances (its LOD file), asked for by its
        // script's initialisation pass; the manager refuses it later.
        if (p_rMessage.m_nCode == kAddStaticInstancesCommand)
        {
            if (g_pStaticInstanceManager != nullptr)
                g_pStaticInstanceManager->AddStaticInstances("");
            return;
        }
        if (!RouteSoundMessage(p_rMessage) && !RouteLightCommand(p_rMessage))
        {
            ++g_Stats.m_nNoReceiver;
            if (!g_abReported[p_rMessage.m_nCode])
            {
                g_abReported[p_rMessage.m_nCode] = true;
                LogPrint("Message %d: no receiver (gameplay commands wait for the level session)\n",
                         p_rMessage.m_nCode);
            }
        }
    };
}

void ReportNoReceiver(int32_t p_nCode, const char* p_szReceiver)
{
    ++g_Stats.m_nNoReceiver;
    if (p_nCode < 0 || p_nCode > k_nHighestCode || g_abReported[p_nCode])
        return;
    g_abReported[p_nCode] = true;
    LogPrint("Message %d: no receiver (%s)\n", p_nCode, p_szReceiver);
}

// Reports the first few occurrences and then one in 1024: a script that
// posts a bad code every tick must not fill the log.
bool ShouldReport(uint32_t p_nCount)
{
    return p_nCount <= 16 || (p_nCount & 1023u) == 0;
}

void ReportOutOfRange(const SScriptMessage& p_rMessage)
{
    ++g_Stats.m_nOutOfRange;
    if (ShouldReport(g_Stats.m_nOutOfRange))
        LogPrint("Message %d: code out of range (0 to %d), ignored\n", p_rMessage.m_nCode, k_nHighestCode);
}

// The instance a message below 500 addresses; null for none.
CVantorInstance* FindAddressedInstance(const SScriptMessage& p_rMessage)
{
    const int32_t nId = p_rMessage.m_anArgs[0];
    if (nId < 0 || !g_Receivers.m_fnFindInstance)
        return nullptr;
    return g_Receivers.m_fnFindInstance(nId);
}
} // namespace

SMessageReceivers& GetMessageReceivers()
{
    if (!g_bReceiversSet)
    {
        SetDefaultReceivers(g_Receivers);
        g_bReceiversSet = true;
    }
    return g_Receivers;
}

void ResetMessageReceivers()
{
    SetDefaultReceivers(g_Receivers);
    g_bReceiversSet = true;
}

SMessageRouteStats& GetMessageRouteStats()
{
    return g_Stats;
}

void ResetMessageRouteStats()
{
    g_Stats = SMessageRouteStats();
    g_abReported.reset();
}

bool IsMessageRecordValid(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nArgc >= 0 && p_rMessage.m_nArgc <= ZunScript::k_nMaxMessageArgs)
        return true;
    ++g_Stats.m_nBadArgCount;
    if (ShouldReport(g_Stats.m_nBadArgCount))
        LogPrint("Message %d: argument count %d out of range (0 to %d), refused\n", p_rMessage.m_nCode,
                 p_rMessage.m_nArgc, ZunScript::k_nMaxMessageArgs);
    return false;
}

void RouteLevelObjectMessage(const SScriptMessage& p_rMessage)
{
    if (!IsMessageRecordValid(p_rMessage))
        return;
    SMessageReceivers& rReceivers = GetMessageReceivers();
    if (rReceivers.m_fnCreateLevelObject)
        rReceivers.m_fnCreateLevelObject(p_rMessage);
    else
        ReportNoReceiver(p_rMessage.m_nCode, "level-object factory");
}

CMessagePool::CMessagePool()
{
    Clear();
}

void CMessagePool::Clear()
{
    for (SEntry& rEntry : m_aEntries)
    {
        rEntry.m_Message = SScriptMessage{};
        rEntry.m_Message.m_nCode = k_nFreeCode;
        rEntry.m_pNext = nullptr;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
}

void CMessagePool::Add(const SScriptMessage& p_rMessage)
{
    for (SEntry& rEntry : m_aEntries)
    {
        if (rEntry.m_Message.m_nCode != k_nFreeCode)
            continue;
        rEntry.m_Message = p_rMessage;
        rEntry.m_pNext = nullptr;
        if (m_pTail != nullptr)
            m_pTail->m_pNext = &rEntry;
        else
            m_pHead = &rEntry;
        m_pTail = &rEntry;
        return;
    }
    ++g_Stats.m_nPoolFull;
    if (ShouldReport(g_Stats.m_nPoolFull))
        LogPrint("Message %d: the %d pending messages are all in use, dropped\n", p_rMessage.m_nCode, k_nEntryCount);
}

bool CMessagePool::Dispatch(const SScriptMessage& p_rMessage)
{
    if (!IsMessageRecordValid(p_rMessage))
        return false;
    SMessageReceivers& rReceivers = GetMessageReceivers();
    const int32_t nCode = p_rMessage.m_nCode;
    if (nCode < 0 || nCode > k_nHighestCode)
    {
        ReportOutOfRange(p_rMessage);
        return false;
    }
    if (nCode == 6)
    {
        RemoveInstanceMessages(p_rMessage);
        return false;
    }
    if (nCode < 500)
    {
        CVantorInstance* pInstance = FindAddressedInstance(p_rMessage);
        return pInstance != nullptr && pInstance->OnScriptMessage(p_rMessage);
    }
    if (nCode < 1000)
    {
        if (rReceivers.m_fnCameraEvent)
            rReceivers.m_fnCameraEvent(p_rMessage);
        else
            ReportNoReceiver(nCode, "cameras");
        return false;
    }
    if (nCode < 1500)
    {
        if (rReceivers.m_fnGameplayCommand)
            rReceivers.m_fnGameplayCommand(p_rMessage);
        else
            ReportNoReceiver(nCode, "level session");
        return false;
    }
    if (nCode < 1600)
    {
        if (rReceivers.m_fnEffectCommand)
            rReceivers.m_fnEffectCommand(p_rMessage);
        else
            ReportNoReceiver(nCode, "effects manager");
        return false;
    }
    if (rReceivers.m_fnSoundCommand)
        rReceivers.m_fnSoundCommand(p_rMessage);
    else
        ReportNoReceiver(nCode, "sound");
    return false;
}

void CMessagePool::Unlink(SEntry* p_pEntry)
{
    // The entry before it in the list (the last one that stays); the list is short.
    SEntry* pKept = nullptr;
    for (SEntry* pEntry = m_pHead; pEntry != nullptr && pEntry != p_pEntry; pEntry = pEntry->m_pNext)
        pKept = pEntry;
    if (m_pHead == p_pEntry)
        m_pHead = p_pEntry->m_pNext;
    if (pKept != nullptr)
        pKept->m_pNext = p_pEntry->m_pNext;
    if (m_pTail == p_pEntry)
        m_pTail = pKept;
    p_pEntry->m_Message.m_nCode = k_nFreeCode;
    p_pEntry->m_pNext = nullptr;
}

void CMessagePool::ProcessPending()
{
    SEntry* pEntry = m_pHead;
    while (pEntry != nullptr)
    {
        // A copy: a receiver may add to the pool, and a message 6 removes entries.
        const SScriptMessage sMessage = pEntry->m_Message;
        const bool bStays = Dispatch(sMessage);
        // Read after the routing: a message 6 may have unlinked the entries after this one.
        SEntry* pNext = pEntry->m_pNext;
        if (!bStays && pEntry->m_Message.m_nCode != k_nFreeCode)
            Unlink(pEntry);
        pEntry = pNext;
    }
}

void CMessagePool::RemoveInstanceMessages(const SScriptMessage& p_rMessage)
{
    CVantorInstance* pInstance = FindAddressedInstance(p_rMessage);
    if (pInstance == nullptr)
        return;
    SEntry* pEntry = m_pHead;
    while (pEntry != nullptr)
    {
        SEntry* pNext = pEntry->m_pNext;
        const int32_t nCode = pEntry->m_Message.m_nCode;
        if ((nCode == 7 || nCode == 8) && FindAddressedInstance(pEntry->m_Message) == pInstance)
            Unlink(pEntry);
        pEntry = pNext;
    }
}

int CMessagePool::GetPendingCount() const
{
    int nCount = 0;
    for (const SEntry* pEntry = m_pHead; pEntry != nullptr && nCount <= k_nEntryCount; pEntry = pEntry->m_pNext)
        ++nCount;
    return nCount;
}
