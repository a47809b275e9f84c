#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/network_buffer.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "platform/log.h"
#include "support/network_loopback.h"

using namespace Network;

namespace {

// Counts what the walk writes; its room can be taken away.
class CCountingOut : public INetworkBufferOut {
public:
    void BeginMessage() override { m_nSize = 8; }
    uint32_t GetMessageSize() override { return m_nSize; }
    bool ToggleSection() override { return m_bSection = !m_bSection; }
    void Flush() override { ++m_nFlushes; }
    uint32_t GetMaxMessageSize() override { return 0; }
    uint32_t Write(const void*, uint32_t p_nCount) override
    {
        m_nSize += p_nCount;
        return p_nCount;
    }
    void EndMessage() override
    {
        ++m_nMessages;
        m_nBytes += m_nSize;
    }
    bool HasRoom() override { return m_bRoom; }

    uint32_t m_nSize = 0;
    uint32_t m_nMessages = 0;
    uint32_t m_nBytes = 0;
    uint32_t m_nFlushes = 0;
    bool m_bRoom = true;
    bool m_bSection = false;
};

float SixtiethOfASecond()
{
    return 1.0f / 60.0f;
}

void SilentDebugOutput(const char*) {}

// One host context writing to peer 1 through a counting buffer.
struct SWalkFixture {
    explicit SWalkFixture(int p_nObjects)
    {
        CScopedContext Scope(&m_Context);
        SNetworkHooks Hooks;
        Hooks.m_pfnGetFrameTime = &SixtiethOfASecond;
        SetNetworkHooks(Hooks);
        Start(2);
        SetLocalPeerId(kPeerHost);
        SetPeerBuffers(kPeerClient, 1, nullptr, &m_Out);
        SetReadWriteEnabled(true, true);
        for (int i = 0; i < p_nObjects; ++i) {
            m_apObjects.push_back(std::make_unique<CTestFieldObject>(1));
            m_apObjects.back()->m_bAlwaysDirty = true;
        }
        SetAllObjectsSynchronised();
        SetDebugOutputHook(&SilentDebugOutput);
    }
    ~SWalkFixture() { SetDebugOutputHook(nullptr); }

    void Frames(int p_nCount)
    {
        for (int i = 0; i < p_nCount; ++i) Update(m_Context, true);
    }

    CNetworkContext m_Context;
    CCountingOut m_Out;
    std::vector<std::unique_ptr<CTestFieldObject>> m_apObjects;
};

constexpr uint32_t kMessageBytes = 8 + 10 + 4;

}  // namespace

TEST(NetworkUpdate, LatchMakesOneStepPerFrame)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    SNetworkHooks Hooks;
    Hooks.m_pfnGetFrameTime = &SixtiethOfASecond;
    SetNetworkHooks(Hooks);
    ASSERT_TRUE(Start(2));
    Update(false);
    Update(true);   // same frame: does nothing, re-arms
    EXPECT_FLOAT_EQ(GetTime(), 1.0f / 60.0f);
    Update(true);
    EXPECT_FLOAT_EQ(GetTime(), 2.0f / 60.0f);
    Stop();
    EXPECT_FALSE(IsStarted());
    EXPECT_EQ(GetObjectManager(), nullptr);
}

TEST(NetworkUpdate, WalkStaysWithinBudgetAndResumesWhereItStopped)
{
    SWalkFixture Fixture(100);
    const float fAllowance = (1.0f / 60.0f) * 65536.0f;
    uint32_t nBytesBefore = 0;
    for (int nFrame = 0; nFrame < 120; ++nFrame) {
        Fixture.Frames(1);
        const uint32_t nWalkBytes = Fixture.m_Out.m_nBytes - nBytesBefore;
        nBytesBefore = Fixture.m_Out.m_nBytes;
        EXPECT_LE(nWalkBytes, static_cast<uint32_t>(fAllowance) + kMessageBytes);
    }
    EXPECT_GT(Fixture.m_Out.m_nMessages, 0u);
    // Every object gets its turn: no object is written twice before another once.
    int32_t nMin = INT32_MAX;
    int32_t nMax = 0;
    for (const auto& pObject : Fixture.m_apObjects) {
        nMin = std::min(nMin, pObject->m_nWritten);
        nMax = std::max(nMax, pObject->m_nWritten);
    }
    EXPECT_GE(nMin, 1);
    EXPECT_LE(nMax - nMin, 1);
    // Two seconds at the default budget stay well under 2 x 65536 bytes.
    EXPECT_LE(Fixture.m_Out.m_nBytes, 2u * 65536u);
}

// Each walk (one every "Delta between updates") may write its allowance of
// frame time x rate: at 60 frames a second and the defaults, about 1,092
// bytes every third frame, 21.8 KB/s sustained.
TEST(NetworkUpdate, SustainedOutputIsTheAllowanceOfEveryWalk)
{
    SWalkFixture Fixture(512);
    const double fAllowance = 65536.0 / 60.0;
    int nWalks = 0;
    int nWalksWriting = 0;
    uint32_t nBytesBefore = 0;
    const int kFrames = 600;
    for (int nFrame = 0; nFrame < kFrames; ++nFrame) {
        const float fAccumulator = Fixture.m_Context.m_Clock.m_fWriteAccumulator;
        Fixture.Frames(1);
        if (Fixture.m_Context.m_Clock.m_fWriteAccumulator < fAccumulator) {
            ++nWalks;
            if (Fixture.m_Out.m_nBytes > nBytesBefore) ++nWalksWriting;
        }
        nBytesBefore = Fixture.m_Out.m_nBytes;
    }
    const double fBytesPerSecond = Fixture.m_Out.m_nBytes / (kFrames / 60.0);
    EXPECT_EQ(nWalksWriting, nWalks) << "a walk was skipped to repay the previous one";
    EXPECT_NEAR(fBytesPerSecond, fAllowance * nWalks / (kFrames / 60.0), 2.0 * kMessageBytes * 60.0 / 10.0);
    EXPECT_GT(fBytesPerSecond, 15000.0);
    RecordProperty("bytes_per_second", static_cast<int>(fBytesPerSecond));
    std::printf("sustained output %.0f B/s over %d walks in %d frames\n", fBytesPerSecond, nWalks, kFrames);
}

// The six debug-screen lines: "TCP" is channel 0, "UDP" channel 1.
TEST(NetworkUpdate, TrafficReportLinesNameTheChannels)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    SNetworkClockState& rClock = Context.m_Clock;
    rClock.m_nAverageOutput = 1200;
    rClock.m_nAverageInput = 800;
    rClock.m_anBytesRead = {11, 21};
    rClock.m_anMessagesRead = {1, 2};
    rClock.m_anBytesWritten = {31, 41};
    rClock.m_anObjectsWritten = {3, 4};
    ClearDebugText(true);
    ReportTraffic();
    std::vector<std::string> aLines;
    while (const char* p = GetNextDebugText()) aLines.push_back(p);
    ClearDebugText(true);
    EXPECT_EQ(aLines, (std::vector<std::string>{"Network average output: 1200 B/s", "Network average input: 800 B/s",
                                                "TCP read 11 B, nbObjects 1", "TCP write 31 B, nbObjects 3",
                                                "UDP read 21 B, nbObjects 2", "UDP write 41 B, nbObjects 4"}));
}

TEST(NetworkUpdate, StartFailsWhenTheSocketLayerDoes)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    SNetworkHooks Hooks;
    Hooks.m_pfnSocketInit = [] { return false; };
    SetNetworkHooks(Hooks);
    EXPECT_FALSE(Start(2));
    EXPECT_FALSE(IsStarted());
    EXPECT_EQ(GetObjectManager(), nullptr);
}

TEST(NetworkUpdate, RateZeroMeansNoLimit)
{
    SWalkFixture Fixture(100);
    {
        CScopedContext Scope(&Fixture.m_Context);
        SetMaxBytesPerSecond(0);
    }
    Fixture.Frames(60);
    // About one walk every third frame, each writing every object.
    for (const auto& pObject : Fixture.m_apObjects) {
        EXPECT_GE(pObject->m_nWritten, 15);
        EXPECT_EQ(pObject->m_nWritten, Fixture.m_apObjects.front()->m_nWritten);
    }
}

TEST(NetworkUpdate, FullPageStopsTheWalkAtTheSameObject)
{
    SWalkFixture Fixture(3);
    {
        CScopedContext Scope(&Fixture.m_Context);
        SetMaxBytesPerSecond(0);
    }
    Fixture.m_Out.m_bRoom = false;
    Fixture.Frames(6);
    EXPECT_EQ(Fixture.m_Out.m_nMessages, 0u);
    EXPECT_EQ(Fixture.m_Context.m_Clock.m_nWalkCursor, Fixture.m_apObjects[0]->GetIndex());
    EXPECT_GT(Fixture.m_Out.m_nFlushes, 0u);
    Fixture.m_Out.m_bRoom = true;
    Fixture.Frames(3);
    for (const auto& pObject : Fixture.m_apObjects) EXPECT_EQ(pObject->m_nWritten, 1);
}

TEST(NetworkUpdate, ObjectForNoConnectedPeerStillCountsAsWritten)
{
    SWalkFixture Fixture(1);
    Fixture.m_apObjects[0]->m_nPeerMask = 1u << kPeerHost;   // only the host slot, not bound
    Fixture.Frames(3);
    EXPECT_EQ(Fixture.m_apObjects[0]->m_nWritten, 1);
    EXPECT_EQ(Fixture.m_Out.m_nMessages, 0u);
    EXPECT_EQ(Fixture.m_Context.m_Clock.m_anObjectsWritten[1], 1);
}

TEST(NetworkUpdate, ObjectsAwaitingSyncOrForeignAreNotWritten)
{
    SWalkFixture Fixture(2);
    {
        CScopedContext Scope(&Fixture.m_Context);
        MarkAllObjectsForResend();
        SetAllObjectsSynchronised();
        SetObjectOwner(Fixture.m_apObjects[1]->GetIndex(), kPeerClient);
        Fixture.m_apObjects.push_back(std::make_unique<CTestFieldObject>(1));   // state 3
        Fixture.m_apObjects.back()->m_bAlwaysDirty = true;
    }
    Fixture.Frames(3);
    EXPECT_EQ(Fixture.m_apObjects[0]->m_nWritten, 1);
    EXPECT_EQ(Fixture.m_apObjects[1]->m_nWritten, 0);
    EXPECT_EQ(Fixture.m_apObjects[2]->m_nWritten, 0);
}

TEST(NetworkUpdate, TrafficAveragesUseTenSecondSamples)
{
    CNetLoopback Net;
    CTestFieldObject* pObject;
    std::unique_ptr<CTestFieldObject> pHost;
    std::unique_ptr<CTestFieldObject> pClient;
    {
        CScopedContext Scope(&Net.m_Host);
        pHost = std::make_unique<CTestFieldObject>(1);
        pHost->m_bAlwaysDirty = true;
        pObject = pHost.get();
    }
    {
        CScopedContext Scope(&Net.m_Client);
        pClient = std::make_unique<CTestFieldObject>(1);
    }
    Net.StartGame();
    SetDebugOutputHook(&SilentDebugOutput);
    Net.Steps(61);   // just over one second
    SetDebugOutputHook(nullptr);
    const SNetworkClockState& rHost = Net.m_Host.m_Clock;
    const SNetworkClockState& rClient = Net.m_Client.m_Clock;
    EXPECT_EQ(rHost.m_nAverageOutput, rHost.m_anOutputHistory[0] / 10);
    EXPECT_GT(rHost.m_anOutputHistory[0], 0);
    EXPECT_EQ(rHost.m_anOutputHistory[0] % static_cast<int32_t>(kMessageBytes), 0);
    EXPECT_LE(rHost.m_anOutputHistory[0], pObject->m_nWritten * static_cast<int32_t>(kMessageBytes));
    EXPECT_GT(rHost.m_nAverageOutput, 0);
    // The receiver counts payload bytes (frame header excluded).
    EXPECT_EQ(rClient.m_anMessagesRead[1], 1);
    EXPECT_EQ(rClient.m_anBytesRead[1], 14);
    EXPECT_GT(rClient.m_nAverageInput, 0);
}

namespace {

// Notes the order of the walk's writes; a handler may run on a write.
class COrderObject : public CTestFieldObject {
public:
    explicit COrderObject(std::vector<int32_t>* p_pOrder) : m_pOrder(p_pOrder) { m_bAlwaysDirty = true; }
    void OnWritten() override
    {
        CTestFieldObject::OnWritten();
        m_pOrder->push_back(GetIndex());
        if (m_fnOnWritten) {
            auto fn = std::move(m_fnOnWritten);
            m_fnOnWritten = nullptr;
            fn();
        }
    }
    std::vector<int32_t>* m_pOrder;
    std::function<void()> m_fnOnWritten;
};

}  // namespace

// The walk goes over the registered objects only, in table order; objects
// freed or registered by a write handler are met as a walk over the whole
// table would meet them (a freed one is skipped, a new one after the
// current place is written in the same walk, one before it in the next).
TEST(NetworkUpdate, WalkMeetsObjectsFreedAndRegisteredDuringIt)
{
    SWalkFixture Fixture(0);
    std::vector<int32_t> aOrder;
    std::vector<std::unique_ptr<COrderObject>> apObjects;
    CScopedContext Scope(&Fixture.m_Context);
    SetMaxBytesPerSecond(0);
    SetUpdateDelta(0.0f);
    for (int i = 0; i < 8; ++i) apObjects.push_back(std::make_unique<COrderObject>(&aOrder));
    apObjects[2].reset();
    apObjects[5].reset();
    SetAllObjectsSynchronised();
    apObjects[3]->m_fnOnWritten = [&] {
        apObjects[4].reset();
        apObjects[6].reset();
        apObjects.push_back(std::make_unique<COrderObject>(&aOrder));   // takes index 2
        apObjects.push_back(std::make_unique<COrderObject>(&aOrder));   // takes index 4
        SetAllObjectsSynchronised();
    };
    Update(Fixture.m_Context, true);
    EXPECT_EQ(aOrder, (std::vector<int32_t>{0, 1, 3, 4, 7}));
    aOrder.clear();
    Update(Fixture.m_Context, true);
    EXPECT_EQ(aOrder, (std::vector<int32_t>{0, 1, 2, 3, 4, 7}));
    EXPECT_EQ(Fixture.m_Context.m_Clock.m_nWalkCursor, 0);
}

// A walk cut by the budget resumes at the object it could not write, across
// the holes of the table and round its end.
TEST(NetworkUpdate, CutWalkResumesAtTheNextLiveObjectRoundTheTable)
{
    SWalkFixture Fixture(0);
    std::vector<int32_t> aOrder;
    std::vector<std::unique_ptr<COrderObject>> apObjects;
    CScopedContext Scope(&Fixture.m_Context);
    SetUpdateDelta(0.0f);
    // Two messages' worth a frame: the walk writes two objects, then stops.
    SetMaxBytesPerSecond(static_cast<int32_t>(60 * kMessageBytes * 2 - 60));
    for (int i = 0; i < 10; ++i) apObjects.push_back(std::make_unique<COrderObject>(&aOrder));
    for (int i : {0, 2, 3, 6, 8}) apObjects[static_cast<size_t>(i)].reset();
    SetAllObjectsSynchronised();
    for (int nFrame = 0; nFrame < 12; ++nFrame) Update(Fixture.m_Context, true);
    ASSERT_GE(aOrder.size(), 10u);
    const std::vector<int32_t> aCycle{1, 4, 5, 7, 9};
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(aOrder[k], aCycle[k % aCycle.size()]) << k;
}
