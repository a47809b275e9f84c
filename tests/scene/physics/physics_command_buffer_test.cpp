// The physics command buffer: records replayed in order on their objects,
// exact capacity, a full buffer refused and reported, and recording from
// several threads while the owner replays.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scene/physics/physics_command_buffer.h"
#include "scene/physics/physics_mesh_data.h"
#include "support/world_fixture.h"

using namespace SarvelEngine;

namespace
{

// Logs every replayed operation as a line.
class CRecordingObject : public CPhysicsMeshData
{
  public:
    void SetBodyPosition(int32_t b, const SVector3& v) override { Add("pos", b, v); }
    void SetBodyRotation(int32_t b, const float r[9]) override { Add("rot", b, {r[0], r[4], r[8]}); }
    void SetInertia(int32_t b, const SVector3& v) override { Add("inertia", b, v); }
    void SetLinearVelocity(int32_t b, const SVector3& v) override { Add("linvel", b, v); }
    void SetAngularVelocity(int32_t b, const SVector3& v) override { Add("angvel", b, v); }
    void Activate(int32_t b) override { Add("activate", b, {0, 0, 0}); }
    void DisableJoint(int32_t j) override { Add("disable", j, {0, 0, 0}); }
    void EnableJoint(int32_t j) override { Add("enable", j, {0, 0, 0}); }
    void SetMode(int32_t b, int32_t m, bool on) override
    {
        Add("mode", b, {static_cast<float>(m), on ? 1.0f : 0.0f, 0});
    }

    void Add(const char* p_szWhat, int32_t p_nIndex, const SVector3& p_rV)
    {
        // Replayed operations see the buffer not recording on this thread.
        m_aLog.push_back(std::string(p_szWhat) + " " + std::to_string(p_nIndex) + " " +
                         std::to_string(static_cast<int>(p_rV.x)) + "," +
                         std::to_string(static_cast<int>(p_rV.y)) + "," +
                         std::to_string(static_cast<int>(p_rV.z)) +
                         (g_pPhysicsCommandBuffer->IsRecording() ? " recording" : ""));
    }
    std::vector<std::string> m_aLog;
};

} // namespace

TEST(PhysicsCommandBuffer, ReplaysEveryRecordInOrderOnItsObject)
{
    CPhysicsCommandBuffer Buffer(CPhysicsCommandBuffer::kDefaultCapacity);
    EXPECT_EQ(g_pPhysicsCommandBuffer, &Buffer);
    CRecordingObject A, B;
    A.SetObjectId(0);
    B.SetObjectId(1);
    const float afRot[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    Buffer.RecordSetPosition(&A, 0, {1, 2, 3});
    Buffer.RecordSetPosition(&A, 0, {4, 5, 6});
    Buffer.RecordSetLinearVelocity(&B, 1, {10, 0, 0});
    Buffer.RecordSetRotation(&B, 0, afRot);
    Buffer.RecordSetMode(&A, -1, 1, true);
    Buffer.RecordActivate(&B, 2);
    Buffer.RecordEnableJoint(&A, 3);
    Buffer.RecordDisableJoint(&A, 3);
    Buffer.RecordSetAngularVelocity(&A, 0, {0, 7, 0});
    Buffer.RecordSetInertia(&B, 0, {1, 1, 1});
    EXPECT_EQ(Buffer.GetUsed(), 28 + 28 + 28 + 52 + 24 + 16 + 16 + 16 + 28 + 28);

    CPhysicsMeshData* apObjects[] = {&A, &B};
    Buffer.Replay(apObjects);
    EXPECT_EQ(A.m_aLog, (std::vector<std::string>{"pos 0 1,2,3", "pos 0 4,5,6", "mode -1 1,1,0",
                                                  "enable 3 0,0,0", "disable 3 0,0,0", "angvel 0 0,7,0"}));
    // Payloads are replayed unscaled: the object scales a velocity when it acts.
    EXPECT_EQ(B.m_aLog, (std::vector<std::string>{"linvel 1 10,0,0", "rot 0 2,3,4", "activate 2 0,0,0",
                                                  "inertia 0 1,1,1"}));
    EXPECT_EQ(Buffer.GetUsed(), 0);
    EXPECT_TRUE(Buffer.IsRecording());
}

TEST(PhysicsCommandBuffer, ALevelsNewBufferStartsEmptyWhateverTheLastOneLeft)
{
    // Storage passes from one level's buffer to the next: records the last
    // level never replayed must not reach the new one, also when two
    // buffers are alive at once (a level change) and when sizes differ.
    CRecordingObject A;
    A.SetObjectId(0);
    CPhysicsMeshData* apObjects[] = {&A};
    for (int32_t nCapacity : {CPhysicsCommandBuffer::kDefaultCapacity, 256, CPhysicsCommandBuffer::kDefaultCapacity})
    {
        auto pOld = std::make_unique<CPhysicsCommandBuffer>(nCapacity);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(pOld->RecordSetPosition(&A, i, {9, 9, 9}));
        auto pNew = std::make_unique<CPhysicsCommandBuffer>(nCapacity);
        pOld.reset();
        EXPECT_EQ(pNew->GetUsed(), 0);
        EXPECT_EQ(pNew->GetCapacity(), nCapacity);
        pNew->Replay(apObjects);
        EXPECT_TRUE(A.m_aLog.empty());
        pNew.reset();
        CPhysicsCommandBuffer Next(nCapacity);
        EXPECT_EQ(g_pPhysicsCommandBuffer, &Next);
        EXPECT_EQ(Next.GetUsed(), 0);
        ASSERT_TRUE(Next.RecordActivate(&A, 1));
        Next.Replay(apObjects);
        EXPECT_EQ(A.m_aLog, (std::vector<std::string>{"activate 1 0,0,0"}));
        A.m_aLog.clear();
    }
}

TEST(PhysicsCommandBuffer, EmptyReplayAndUnknownTargets)
{
    CPhysicsCommandBuffer Buffer(256);
    Buffer.Replay({});
    EXPECT_TRUE(Buffer.IsRecording());
    EXPECT_EQ(Buffer.GetUsed(), 0);
    CRecordingObject Stray; // id -1: named by no table
    Buffer.RecordActivate(&Stray, 0);
    Stray.SetObjectId(5);
    Buffer.RecordActivate(&Stray, 0);
    CPhysicsMeshData* apObjects[] = {nullptr};
    Buffer.Replay(apObjects);
    EXPECT_TRUE(Stray.m_aLog.empty());
    EXPECT_EQ(Buffer.GetUsed(), 0);
}

TEST(PhysicsCommandBuffer, ARecordEndingAtTheCapacityFitsOneByteMoreIsRefusedAndReported)
{
    WorldTest::CReportCapture Reports;
    CRecordingObject A;
    A.SetObjectId(0);
    {
        CPhysicsCommandBuffer Buffer(28 + 16);
        EXPECT_TRUE(Buffer.RecordSetPosition(&A, 0, {1, 1, 1}));
        EXPECT_TRUE(Buffer.RecordActivate(&A, 0));
        EXPECT_EQ(Buffer.GetUsed(), 44);
        EXPECT_EQ(Buffer.GetDroppedCount(), 0u);
    }
    CPhysicsCommandBuffer Buffer(28 + 16 - 1);
    EXPECT_TRUE(Buffer.RecordSetPosition(&A, 0, {1, 1, 1}));
    EXPECT_FALSE(Buffer.RecordActivate(&A, 0));
    EXPECT_FALSE(Buffer.RecordSetMode(&A, 0, 1, true));
    EXPECT_EQ(Buffer.GetDroppedCount(), 2u);
    EXPECT_TRUE(Reports.Has("command buffer is full")) << Reports.Text();
    // The records already there are kept; the dropped ones are not replayed.
    CPhysicsMeshData* apObjects[] = {&A};
    Buffer.Replay(apObjects);
    EXPECT_EQ(A.m_aLog, (std::vector<std::string>{"pos 0 1,1,1"}));
    // After the replay there is room again.
    EXPECT_TRUE(Buffer.RecordActivate(&A, 0));
}

TEST(PhysicsCommandBuffer, ThreadsRecordWhileTheOwnerReplays)
{
    CPhysicsCommandBuffer Buffer(4096);
    CRecordingObject A;
    A.SetObjectId(0);
    CPhysicsMeshData* apObjects[] = {&A};
    constexpr int kPerThread = 400;
    std::vector<std::thread> aThreads;
    for (int t = 0; t < 2; ++t)
        aThreads.emplace_back(
            [&Buffer, &A, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                    while (!Buffer.RecordSetPosition(&A, t, {static_cast<float>(i), 0, 0}))
                        std::this_thread::yield(); // full: wait for the next replay
            });
    // Replays until both threads are done and the buffer is empty.
    for (int nRounds = 0; nRounds < 100000; ++nRounds)
    {
        Buffer.Replay(apObjects);
        if (A.m_aLog.size() == 2u * kPerThread)
            break;
        std::this_thread::yield();
    }
    for (std::thread& rThread : aThreads)
        rThread.join();
    Buffer.Replay(apObjects);
    ASSERT_EQ(A.m_aLog.size(), 2u * kPerThread);
    // Each thread's records arrive in its own order.
    int anNext[2] = {0, 0};
    for (const std::string& rLine : A.m_aLog)
    {
        const int t = rLine[4] - '0';
        EXPECT_EQ(rLine, "pos " + std::to_string(t) + " " + std::to_string(anNext[t]) + ",0,0");
        ++anNext[t];
    }
}
