#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/game_settings.h"
#include "app/main_game.h"
#include "app/main_game_messages.h"
#include "app/message_pool.h"
#include "app/message_queue.h"
#include "platform/game_clock.h"
#include "scene/world/vantor_instance.h"
#include "script/script_network.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

namespace
{
using Strings = std::vector<std::string>;

std::string Describe(const char* p_szReceiver, const SScriptMessage& p_rMessage)
{
    std::string s = std::string(p_szReceiver) + ":" + std::to_string(p_rMessage.m_nCode) + "(";
    for (int i = 0; i < p_rMessage.m_nArgc; ++i)
        s += (i ? "," : "") + std::to_string(p_rMessage.m_anArgs[i]);
    return s + ")";
}

// An instance that logs every message offered and declines while told to.
class CFakeInstance : public CVantorInstance
{
public:
    CFakeInstance(const char* p_szName, Strings& p_rLog) : m_szName(p_szName), m_rLog(p_rLog) {}
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override
    {
        m_rLog.push_back(Describe(m_szName, p_rMessage));
        return m_bDecline;
    }
    const char* m_szName;
    Strings& m_rLog;
    bool m_bDecline = false;
};

SScriptMessage Message(int32_t p_nCode, std::vector<int32_t> p_anArgs = {})
{
    SScriptMessage s{};
    s.m_nCode = p_nCode;
    s.m_nArgc = static_cast<int32_t>(p_anArgs.size());
    for (size_t i = 0; i < p_anArgs.size(); ++i)
        s.m_anArgs[i] = p_anArgs[i];
    return s;
}

float g_fTestFrameTime = 0.25f;
float TestFrameTime()
{
    return g_fTestFrameTime;
}

// A main game whose receivers log to one list, with instances 1, 2 and 3.
class MessageRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pClock = g_pGameClock != nullptr ? g_pGameClock : new CGameClock(0, 0, 16, nullptr);
        m_pClock->m_fTimeStep = 0.04f;
        m_pGame = new MainGame();
        ResetMessageRouteStats();
        ResetScriptTickState();
        SetScriptFrameTimeSource(&TestFrameTime);
        g_fTestFrameTime = 0.25f;
        SMessageReceivers& r = GetMessageReceivers();
        r.m_fnFindInstance = [this](int32_t p_nId) -> CVantorInstance*
        {
            auto it = m_aInstances.find(p_nId & 0xFFFFFF);
            return it != m_aInstances.end() ? it->second : nullptr;
        };
        r.m_fnCameraEvent = [this](const SScriptMessage& m)
        {
            m_aLog.push_back(Describe("camera", m));
            return false;
        };
        r.m_fnGameplayCommand = [this](const SScriptMessage& m)
        {
            m_aLog.push_back(Describe("session", m));
            // Commands 1082 and 1085 re-post themselves.
            if (m.m_nCode == 1082 || m.m_nCode == 1085)
                m_pGame->PostQueuedMessage(m);
        };
        r.m_fnEffectCommand = [this](const SScriptMessage& m) { m_aLog.push_back(Describe("effect", m)); };
        r.m_fnSoundCommand = [this](const SScriptMessage& m) { m_aLog.push_back(Describe("sound", m)); };
        r.m_fnCreateLevelObject = [this](const SScriptMessage& m) { m_aLog.push_back(Describe("factory", m)); };
        for (int i = 1; i <= 3; ++i)
            m_aInstances[i] = new CFakeInstance(k_aszNames[i - 1], m_aLog);
    }
    void TearDown() override
    {
        for (auto& rEntry : m_aInstances)
            delete rEntry.second;
        ResetMessageReceivers();
        SetScriptFrameTimeSource(nullptr);
        ResetScriptTickState();
        delete m_pGame->m_pSettings;
        delete m_pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
        delete m_pClock;
    }
    CFakeInstance& Instance(int p_nId) { return *static_cast<CFakeInstance*>(m_aInstances[p_nId]); }
    // Gameplay frames until the scripts have run one more tick (bounded).
    int RunUntilTick()
    {
        const uint16_t nProcessed = ZunScript::GetProcessedTick();
        for (int nFrames = 1; nFrames <= 20; ++nFrames)
        {
            m_pGame->UpdateScripts();
            if (ZunScript::GetProcessedTick() != nProcessed)
                return nFrames;
        }
        return -1;
    }
    Strings TakeLog()
    {
        Strings a;
        a.swap(m_aLog);
        return a;
    }

    static constexpr const char* k_aszNames[3] = {"i1", "i2", "i3"};
    CGameClock* m_pClock = nullptr;
    MainGame* m_pGame = nullptr;
    std::map<int32_t, CVantorInstance*> m_aInstances;
    Strings m_aLog;
};

// One block, woken by v0, posts to every receiver and an unknown code.
const char* const k_pszRouting = R"(
.var go 0 watchers=b0
.block b0
    jump run
    stop
run:
    push 10
    push 1
    post 2
    push 11
    push 2
    post 2
    push 600
    push 0
    post 2
    push 1200
    push 3
    push 7
    post 3
    push 1050
    post 1
    push 1550
    post 1
    push 1650
    push 44
    post 2
    push 2500
    post 1
    push 12
    push 3
    post 2
    stop
)";
} // namespace

TEST_F(MessageRoutingTest, ScriptedMessagesReachTheirReceiversAndDeclinedOnesComeBackInOrder)
{
    CScriptTestMachine sMachine(k_pszRouting);
    ASSERT_TRUE(sMachine.m_bBuilt);
    Instance(1).m_bDecline = true;
    Instance(2).m_bDecline = true;
    Instance(3).m_bDecline = true;
    ZunScript::WriteVariable(0, 1);

    // Ticks open every 0.2 s and run five ticks behind.
    EXPECT_EQ(RunUntilTick(), 7);
    EXPECT_EQ(TakeLog(), (Strings{"i1:10(1)", "i2:11(2)", "camera:600(0)", "factory:1200(3,7)", "session:1050()",
                                  "effect:1550()", "sound:1650(44)", "i3:12(3)"}));
    EXPECT_EQ(GetMessageRouteStats().m_nOutOfRange, 1u);
    ASSERT_EQ(m_pGame->GetMessagePool()->GetPendingCount(), 3);

    // Frames without a tick offer nothing; the next tick offers the pending
    // messages again, in arrival order. The middle one is taken.
    Instance(2).m_bDecline = false;
    EXPECT_EQ(RunUntilTick(), 1);
    EXPECT_EQ(TakeLog(), (Strings{"i1:10(1)", "i2:11(2)", "i3:12(3)"}));
    CMessagePool* pPool = m_pGame->GetMessagePool();
    ASSERT_EQ(pPool->GetPendingCount(), 2);
    EXPECT_EQ(pPool->GetHead()->m_Message.m_nCode, 10);
    EXPECT_EQ(pPool->GetHead()->m_pNext->m_Message.m_nCode, 12);
    EXPECT_EQ(pPool->GetTail()->m_Message.m_nCode, 12);

    // A new pending message follows the last one kept.
    pPool->Add(Message(13, {1}));
    EXPECT_EQ(pPool->GetTail()->m_Message.m_nCode, 13);
    EXPECT_EQ(pPool->GetHead()->m_pNext->m_pNext->m_Message.m_nCode, 13);

    // Once accepted they are gone; messages to nobody are not kept.
    Instance(1).m_bDecline = false;
    Instance(3).m_bDecline = false;
    pPool->Add(Message(14, {9}));
    pPool->Add(Message(15, {-1}));
    EXPECT_EQ(RunUntilTick(), 1);
    EXPECT_EQ(TakeLog(), (Strings{"i1:10(1)", "i3:12(3)", "i1:13(1)"}));
    EXPECT_EQ(pPool->GetPendingCount(), 0);
    EXPECT_EQ(pPool->GetHead(), nullptr);
    EXPECT_EQ(pPool->GetTail(), nullptr);
}

TEST_F(MessageRoutingTest, PoolKeepsItsLinksWhenTheTailStaysAndMessageSixRemovesSevenAndEight)
{
    CMessagePool sPool;
    // The last entry stays, the one before it is taken: the tail is still reached from the head.
    Instance(1).m_bDecline = false;
    Instance(2).m_bDecline = true;
    sPool.Add(Message(20, {1}));
    sPool.Add(Message(21, {2}));
    sPool.ProcessPending();
    ASSERT_EQ(sPool.GetPendingCount(), 1);
    EXPECT_EQ(sPool.GetHead(), sPool.GetTail());
    sPool.Add(Message(22, {2}));
    EXPECT_EQ(sPool.GetHead()->m_pNext, sPool.GetTail());
    sPool.Clear();

    // Message 6 for instance 2 removes its 7 and 8 (ids with other high bits
    // name the same instance), and nothing else.
    for (const SScriptMessage& m : {Message(7, {2}), Message(7, {1}), Message(8, {0x01000002}), Message(9, {2}),
                                    Message(8, {2})})
        sPool.Add(m);
    TakeLog();
    EXPECT_FALSE(sPool.Dispatch(Message(6, {2})));
    EXPECT_TRUE(TakeLog().empty());
    ASSERT_EQ(sPool.GetPendingCount(), 2);
    EXPECT_EQ(sPool.GetHead()->m_Message.m_nCode, 7);
    EXPECT_EQ(sPool.GetHead()->m_Message.m_anArgs[0], 1);
    EXPECT_EQ(sPool.GetTail()->m_Message.m_nCode, 9);

    // A 33rd pending message is dropped and counted.
    sPool.Clear();
    for (int i = 0; i < CMessagePool::k_nEntryCount + 1; ++i)
        sPool.Add(Message(30 + i, {2}));
    EXPECT_EQ(sPool.GetPendingCount(), CMessagePool::k_nEntryCount);
    EXPECT_EQ(GetMessageRouteStats().m_nPoolFull, 1u);
}

TEST_F(MessageRoutingTest, OutOfRangeCodesAndArgumentCountsAreRefusedAndReported)
{
    CMessagePool* pPool = m_pGame->GetMessagePool();
    SScriptMessage sTooMany = Message(10, {1});
    sTooMany.m_nArgc = 11;
    SScriptMessage sNegative = Message(1050);
    sNegative.m_nArgc = -1;
    Instance(1).m_bDecline = true;
    EXPECT_FALSE(pPool->Dispatch(sTooMany));
    EXPECT_FALSE(pPool->Dispatch(sNegative));
    EXPECT_FALSE(m_pGame->PostQueuedMessage(sTooMany));
    EXPECT_FALSE(pPool->Dispatch(Message(-5)));
    EXPECT_FALSE(pPool->Dispatch(Message(1801)));
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(GetMessageRouteStats().m_nBadArgCount, 3u);
    EXPECT_EQ(GetMessageRouteStats().m_nOutOfRange, 2u);
    // The edges of the table are routed.
    EXPECT_FALSE(pPool->Dispatch(Message(1800, {1})));
    EXPECT_TRUE(pPool->Dispatch(Message(499, {1})));
    EXPECT_EQ(TakeLog(), (Strings{"sound:1800(1)", "i1:499(1)"}));

    // A receiver that does not exist: reported once per code, nothing routed.
    GetMessageReceivers().m_fnCameraEvent = nullptr;
    pPool->Dispatch(Message(700));
    pPool->Dispatch(Message(700));
    EXPECT_EQ(GetMessageRouteStats().m_nNoReceiver, 2u);
    EXPECT_TRUE(TakeLog().empty());

    // A full back half refuses the post instead of writing past it.
    CMessageQueue* pQueue = m_pGame->GetMessageQueue();
    for (int i = 0; i < CMessageQueue::k_nHalfCapacity; ++i)
        ASSERT_TRUE(m_pGame->PostQueuedMessage(Message(1550)));
    EXPECT_FALSE(m_pGame->PostQueuedMessage(Message(1550)));
    EXPECT_EQ(GetMessageRouteStats().m_nQueueFull, 1u);
    EXPECT_EQ(pQueue->GetBack().m_nCount, CMessageQueue::k_nHalfCapacity);
}

TEST_F(MessageRoutingTest, RepostedCommandActsOncePerFrameUntilTheNextScriptTick)
{
    CScriptTestMachine sMachine(".var go 0 watchers=b0\n.block b0\n jump run\n stop\nrun:\n stop\n");
    ASSERT_TRUE(sMachine.m_bBuilt);
    m_pGame->CreateMessagePool();
    m_pGame->PostQueuedMessage(Message(1082, {50}));
    // Posted into the back half: the first drain swaps it to the front.
    m_pGame->UpdateScripts();
    EXPECT_TRUE(TakeLog().empty());
    for (int i = 0; i < 3; ++i)
    {
        m_pGame->UpdateScripts();
        EXPECT_EQ(TakeLog(), (Strings{"session:1082(50)"})) << i;
    }
    // The tick clears both halves: the command is gone.
    const int nFrames = RunUntilTick();
    ASSERT_GT(nFrames, 0);
    TakeLog();
    for (int i = 0; i < 3; ++i)
        m_pGame->UpdateScripts();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(MessageRoutingTest, FrozenGameRunsNoTicksAndTheHostHookDispatches)
{
    CScriptTestMachine sMachine(k_pszRouting);
    ASSERT_TRUE(sMachine.m_bBuilt);
    ZunScript::WriteVariable(0, 1);
    m_pGame->m_nStateFlags |= MainGame::e_State_GameFrozen;
    for (int i = 0; i < 10; ++i)
        m_pGame->UpdateScripts();
    EXPECT_EQ(ZunScript::GetCurrentTick(), 0);
    EXPECT_TRUE(TakeLog().empty());
    m_pGame->m_nStateFlags &= static_cast<uint8_t>(~MainGame::e_State_GameFrozen);
    EXPECT_EQ(RunUntilTick(), 7);

    // A host call is answered by the dispatch: true only for a declined instance message.
    Instance(2).m_bDecline = true;
    TakeLog();
    EXPECT_TRUE(ScriptHostHook(Message(40, {2})));
    EXPECT_FALSE(ScriptHostHook(Message(41, {1})));
    EXPECT_FALSE(ScriptHostHook(Message(1550)));
    EXPECT_EQ(TakeLog(), (Strings{"i2:40(2)", "i1:41(1)", "effect:1550()"}));
}

namespace
{
// This machine is the host of a session whose one peer has sent nothing.
class CHostLink : public ZunScript::IScriptNetLink
{
public:
    int16_t GetLocalPeerId() const override { return 0; }
    int GetMaxPeerCount() const override { return 1; }
    void CreateObjects(ZunScript::CScriptMachine&, int) override {}
    void SendStackNow(int) override {}
};
} // namespace

TEST_F(MessageRoutingTest, TicksWaitForThePeersStacks)
{
    CScriptTestMachine sMachine(k_pszRouting);
    ASSERT_TRUE(sMachine.m_bBuilt);
    CHostLink sLink;
    ZunScript::CScriptNetwork& rNetwork = sMachine.m_Machine.GetNetwork();
    rNetwork.SetLink(&sLink);
    rNetwork.LeaveDirectMode();
    rNetwork.SetStackActive(1, true);
    ZunScript::WriteVariable(0, 1);
    g_fTestFrameTime = 0.21f; // one tick opened a frame, the remainder well away from the period

    // Waiting for the peers: the peer's stack holds fewer than 5 ticks, so
    // no tick runs, and the clock stops once 5 ticks are open.
    m_pGame->m_nStateFlags |= MainGame::e_State_TickGate;
    for (int i = 0; i < 20; ++i)
        m_pGame->UpdateScripts();
    EXPECT_EQ(ZunScript::GetProcessedTick(), 0);
    EXPECT_EQ(ZunScript::GetCurrentTick(), 5);
    EXPECT_NE(m_pGame->GetStateFlags() & MainGame::e_State_WaitingTick, 0);
    EXPECT_EQ(GetScriptTickState().m_nStallCount, 0);
    EXPECT_TRUE(TakeLog().empty());

    // Without the gate the tick is tried, and the peer's missing stack stalls it.
    m_pGame->m_nStateFlags &= static_cast<uint8_t>(~(MainGame::e_State_TickGate | MainGame::e_State_WaitingTick));
    m_pGame->UpdateScripts();
    m_pGame->UpdateScripts();
    EXPECT_EQ(ZunScript::GetProcessedTick(), 0);
    EXPECT_EQ(GetScriptTickState().m_nStallCount, 1);
    EXPECT_EQ(m_pGame->GetStateFlags() & (MainGame::e_State_TickGate | MainGame::e_State_WaitingTick),
              MainGame::e_State_TickGate | MainGame::e_State_WaitingTick);
    EXPECT_TRUE(TakeLog().empty());
    rNetwork.SetLink(nullptr);
}
