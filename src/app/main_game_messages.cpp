// The main game's side of the numbered messages: the script ticks, the
// drains of the scripts' output and of the re-post queue, and the host call.
#include "app/main_game_messages.h"

#include <algorithm>

#include "app/main_game.h"
#include "app/message_pool.h"
#include "app/message_queue.h"
#include "network/network_event.h"
#include "network/network_update.h"
#include "platform/game_clock.h"
#include "render/engine/engine_view.h"
#include "script/script_network.h"
#include "script/zun_script.h"

namespace
{
constexpr int k_nPeerSlots = 3;
constexpr uint16_t k_nTickLag = 5;

SScriptTickState g_ScriptTick;
float (*g_pfnScriptFrameTime)() = nullptr;

float EngineFrameTime()
{
    return g_pfnScriptFrameTime != nullptr ? g_pfnScriptFrameTime()
                                           : static_cast<float>(SarvelEngine::GetEngineFrameTime());
}

// Gives -1 without a link as well as when the link reports it; UpdateScripts then drops the tick
// gate, having no peer to wait for.
int16_t LocalPeerId(ZunScript::CScriptNetwork& p_rNetwork)
{
    ZunScript::IScriptNetLink* pLink = p_rNetwork.GetLink();
    return pLink != nullptr ? pLink->GetLocalPeerId() : -1;
}
} // namespace

SScriptTickState& GetScriptTickState()
{
    return g_ScriptTick;
}

void ResetScriptTickState()
{
    g_ScriptTick = SScriptTickState();
}

// A source set here also outranks a replay: UpdateScripts takes the game clock's step during
// playback only while this pointer is null. ResetScriptTickState leaves it in place.
void SetScriptFrameTimeSource(float (*p_pfnFrameTime)())
{
    g_pfnScriptFrameTime = p_pfnFrameTime;
}

void MainGame::DestroyMessagePool(CMessagePool* p_pPool)
{
    delete p_pPool;
}

void MainGame::DestroyMessageQueue(CMessageQueue* p_pQueue)
{
    delete p_pQueue;
}

// Replacing the pool also empties the queue, so commands re-posted under the old pool don't run
// against the new one.
void MainGame::CreateMessagePool()
{
    m_pMessagePool.reset(new CMessagePool());
    GetMessageQueue()->Clear();
}

CMessagePool* MainGame::GetMessagePool()
{
    if (!m_pMessagePool)
        m_pMessagePool.reset(new CMessagePool());
    return m_pMessagePool.get();
}

CMessageQueue* MainGame::GetMessageQueue()
{
    if (!m_pMessageQueue)
        m_pMessageQueue.reset(new CMessageQueue());
    return m_pMessageQueue.get();
}

bool MainGame::PostQueuedMessage(const SScriptMessage& p_rMessage)
{
    return GetMessageQueue()->Post(p_rMessage);
}

void MainGame::CreateLevelObject(const SScriptMessage& p_rMessage)
{
    RouteLevelObjectMessage(p_rMessage);
}

// Level object codes bypass the pool. Another message is added to it when Dispatch returns true;
// UpdateScripts calls ProcessPending ahead of this drain, so such a message first meets that call
// on a later tick.
void MainGame::DrainScriptMessages()
{
    CMessagePool* pPool = GetMessagePool();
    const int nCount = ZunScript::GetMessageCount();
    for (int i = 0; i < nCount; ++i)
    {
        const SScriptMessage& rMessage = ZunScript::GetMessage(i);
        if (IsLevelObjectCode(rMessage.m_nCode))
            CreateLevelObject(rMessage);
        else if (pPool->Dispatch(rMessage))
            pPool->Add(rMessage);
    }
    ZunScript::ClearMessages();
}

void MainGame::DrainQueue()
{
    CMessagePool* pPool = GetMessagePool();
    CMessageQueue* pQueue = GetMessageQueue();
    CMessageQueue::SHalf& rFront = pQueue->GetFront();
    // Commands run here may post into the back half, never into the front.
    for (int32_t i = 0; i < rFront.m_nCount; ++i)
    {
        // Copied out so that the message stays whole if its command changes the queue.
        const SScriptMessage sMessage = rFront.m_aMessages[i];
        if (IsLevelObjectCode(sMessage.m_nCode))
            CreateLevelObject(sMessage);
        else
            pPool->Dispatch(sMessage);
    }
    // What the commands posted becomes the front half for the next drain, so a command that
    // re-posts itself runs once a call instead of looping here.
    pQueue->Swap();
}

// Runs the script ticks that are due, then drains the re-post queue and ends at most one tick
// period. The loop stops at nLimit, so setting it to nProcessed means no tick runs in this call.
// The early returns for frozen time and a frozen network skip the queue as well.
void MainGame::UpdateScripts()
{
    SScriptTickState& s = g_ScriptTick;
    if (!s.m_bStarted)
    {
        s.m_bStarted = true;
        s.m_fTickPeriod = 0.2f;
        s.m_fSendInterval = 0.25f;
    }
    ZunScript::CScriptMachine& rMachine = ZunScript::CScriptMachine::Current();
    // Without a level script only the re-posted commands run.
    if (!rMachine.IsBuilt())
    {
        DrainQueue();
        return;
    }
    ZunScript::CScriptNetwork& rNetwork = rMachine.GetNetwork();
    const uint16_t nCurrent = rNetwork.GetCurrentTick();
    uint16_t nProcessed = rNetwork.GetProcessedTick();
    uint16_t nLimit = static_cast<uint16_t>(nCurrent - k_nTickLag);

    // The network send interval follows the stalls, once a second.
    if (nCurrent == 0)
    {
        s.m_fSendInterval = 0.05f;
        s.m_fAdjustTimer = 0.0f;
    }
    s.m_fAdjustTimer += g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f;
    if (s.m_fAdjustTimer >= 1.0f)
    {
        s.m_fAdjustTimer = 0.0f;
        // One step a second, whatever the stall count: 0.45 rises to the cap of 0.5, while a calm
        // second takes off 0.01, so a full rise of 0.1 needs ten calm seconds to undo.
        if (s.m_nStallCount != 0)
        {
            s.m_nStallCount = 0;
            s.m_fSendInterval = std::min(s.m_fSendInterval + 0.1f, 0.5f);
        }
        else if ((m_nStateFlags & e_State_WaitingTick) == 0)
            s.m_fSendInterval = std::max(s.m_fSendInterval - 0.01f, 0.05f);
    }
    if (Network::IsStarted())
        Network::SetUpdateDelta(s.m_fSendInterval);

    // Game time frozen: no script ticks.
    if ((m_nStateFlags & e_State_GameFrozen) != 0 && (m_nStateFlags & e_State_WaitingTick) == 0)
        return;
    if (rNetwork.IsFrozen())
    {
        m_nStateFlags |= e_State_WaitingTick;
        return;
    }
    if ((m_nStateFlags & e_State_TickGate) != 0 && LocalPeerId(rNetwork) == -1)
        m_nStateFlags &= static_cast<uint8_t>(~e_State_TickGate);

    // The uint16_t cast keeps the distance right when the counter wraps: 2 minus 65533 gives 5.
    // Below the lag nLimit would lie behind nProcessed, for example 65534 at ticks 3 and 0, and
    // the loop's inequality test would run far past the current tick.
    const uint16_t nBehind = static_cast<uint16_t>(nCurrent - nProcessed);
    if (nBehind <= k_nTickLag - 1)
        nLimit = nProcessed;
    // With the gate still closed no tick runs in this call, even if the peer check below opens it;
    // the backlog waits for the next call.
    if ((m_nStateFlags & e_State_TickGate) != 0 && nBehind > k_nTickLag)
        nLimit = nProcessed;
    // The script's ticks count the machine's time, but while an input replay
    // plays back they count the game's step, as the input does: the replayed
    // script then reaches its delays at the same frames however fast the
    // machine draws them.
    const bool bReplaying = m_pReplayRecord != nullptr && m_pReplayRecord->m_nMode == 1 && g_pGameClock != nullptr &&
                            g_pfnScriptFrameTime == nullptr;
    const float fFrameTime = bReplaying ? g_pGameClock->m_fTimeStep : EngineFrameTime();
    // Time stops adding up while a wait has 5 or more ticks outstanding. The cap of 1.0 limits the
    // saved time to five periods of 0.2.
    if (!((m_nStateFlags & e_State_WaitingTick) != 0 && nBehind >= k_nTickLag))
        m_fScriptTickTime = std::min(m_fScriptTickTime + fFrameTime, 1.0f);

    // Waiting for the peers: resume once every active peer has 5 ticks queued.
    if ((m_nStateFlags & e_State_TickGate) != 0)
    {
        uint32_t nSmallest = 0;
        bool bAnyActive = false;
        for (int i = 0; i < k_nPeerSlots; ++i)
        {
            if (!rNetwork.IsStackActive(i))
                continue;
            // bAnyActive keeps the initial 0 from counting as a minimum. Active stacks of 7 and 4
            // give 4, so the gate stays closed, as it does with no active stack.
            const uint32_t nCount = rNetwork.GetStackTickCount(i);
            nSmallest = bAnyActive ? std::min(nSmallest, nCount) : nCount;
            bAnyActive = true;
        }
        if (bAnyActive && nSmallest >= k_nTickLag)
            m_nStateFlags &= static_cast<uint8_t>(~e_State_TickGate);
        else
            nLimit = nProcessed;
    }
    if ((m_nStateFlags & e_State_TickGate) != 0)
        m_nStateFlags |= e_State_WaitingTick;
    else
        m_nStateFlags &= static_cast<uint8_t>(~e_State_WaitingTick);

    while (nProcessed != nLimit)
    {
        const int nResult = ZunScript::ProcessTick();
        if (nResult == 2)
        {
            ++s.m_nStallCount;
            m_nStateFlags |= e_State_WaitingTick | e_State_TickGate;
            break;
        }
        GetMessageQueue()->Clear();
        ZunScript::Update();
        if (nResult == 0)
        {
            GetMessagePool()->ProcessPending();
            // nProcessed is still the number read before this tick ran, and both clocks are set
            // from it before the messages go out: 50 gives 1000 here and 10 seconds in
            // m_fScriptTime.
            ZunScript::SetTime(static_cast<uint32_t>(static_cast<float>(nProcessed) * s.m_fTickPeriod * 100.0f));
            m_fScriptTime = static_cast<float>(nProcessed) * s.m_fTickPeriod;
            DrainScriptMessages();
            nProcessed = rNetwork.GetProcessedTick();
        }
    }

    const SMessageReceivers& rReceivers = GetMessageReceivers();
    // A running waiting timer lifts the waiting flag but not the gate, so network events stay
    // enabled while ticks are held.
    if (rReceivers.m_fnWaitingTimer && rReceivers.m_fnWaitingTimer() > 0.0f)
        m_nStateFlags &= static_cast<uint8_t>(~e_State_WaitingTick);
    DrainQueue();
    // The remainder carries over: 0.45 leaves 0.25 for the next call.
    if (m_fScriptTickTime > s.m_fTickPeriod)
    {
        ZunScript::EndTick();
        m_fScriptTickTime -= s.m_fTickPeriod;
    }
    if (Network::IsStarted())
        Network::SetEventsEnabled((m_nStateFlags & e_State_WaitingTick) == 0);
}

bool ScriptHostHook(const SScriptMessage& p_rMessage)
{
    // Before the first level-script build there is no pool: nothing answers.
    if (g_pMainGame == nullptr || !g_pMainGame->m_pMessagePool)
        return false;
    return g_pMainGame->m_pMessagePool->Dispatch(p_rMessage);
}
