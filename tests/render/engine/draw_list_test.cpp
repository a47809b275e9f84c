// The draw list, the dynamic geometry table and the engine views, on the recording backend.

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "render/engine/draw_list.h"
#include "render/engine/dynamic_buffer.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Ids in the order the render callbacks ran. The callbacks have no other way to report, so a test
// that draws more than once clears this between draws.
std::vector<intptr_t> g_aDrawn;
// Pass 0 records the id and answers 1; later passes answer 0. A packet drawn once therefore leaves
// one entry, even if the draw code asks for further passes.
int32_t RecordOnePass(SGeometryPacketContext* p_pContext)
{
    if (p_pContext->m_nPass > 0)
        return 0;
    g_aDrawn.push_back(reinterpret_cast<intptr_t>(p_pContext->m_pUserData));
    return 1;
}
// Refuses on pass 0 already, so a packet that is selected for drawing still leaves no trace in
// g_aDrawn.
int32_t NeverDraw(SGeometryPacketContext*)
{
    return 0;
}

SMatrix44 Identity()
{
    // The empty braces zero the matrix, so writing the diagonal is enough.
    SMatrix44 M{};
    for (int i = 0; i < 4; ++i)
        M.m_af[i][i] = 1.0f;
    return M;
}

class DrawListTest : public ::testing::Test
{
  protected:
    // With identity view and projection a packet's z serves directly as its sorting depth. View
    // mask 1 leaves just view 0 on. A failed ASSERT here makes gtest skip the test body, which
    // would otherwise use a draw list that is not there.
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        g_aDrawn.clear();
        const SMatrix44 I = Identity();
        SetView(&I);
        SetProjection(&I);
        SetEngineViewMask(1);
    }
    // Queues a packet of three vertices whose user data is the id itself, cast to a pointer and
    // never dereferenced; RecordOnePass casts it back. The position's z is the one coordinate set,
    // for the depth sort.
    SDrawItem* AddPacket(uint32_t p_nLayer, uint32_t p_nList, intptr_t p_nId, float p_fZ = 0.0f)
    {
        SDrawItem* pItem = g_pDrawList->AddItem(e_DrawItem_GeometryPacket, p_nLayer, p_nList);
        EXPECT_NE(pItem, nullptr);
        pItem->m_afPosition[2] = p_fZ;
        SGeometryPacket* pPacket = pItem->GetPacket();
        pPacket->m_nVertexCount = 3;
        pPacket->m_pfnRender = &RecordOnePass;
        pPacket->m_pUserData = reinterpret_cast<void*>(p_nId);
        return pItem;
    }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(DrawListTest, ListOrderAndChainOrder)
{
    for (intptr_t i = 1; i <= 3; ++i)
        AddPacket(e_DrawLayer_Indexed, 5, i);
    // The second argument is a bit mask of lists, so 1u << 5 selects list 5. Mode 0 draws without
    // a depth sort.
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << 5, 0);
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{3, 2, 1})); // newest first
    g_aDrawn.clear();
    g_pDrawList->DrawChain(e_DrawLayer_Indexed, 1u << 5);
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{1, 2, 3})); // submission order
    g_aDrawn.clear();

    AddPacket(e_DrawLayer_1, 0, 10);
    AddPacket(e_DrawLayer_4, 0, 40);
    AddPacket(e_DrawLayer_Indexed, 2, 20);
    AddPacket(e_DrawLayer_Indexed, 40, 99); // no such list: not linked
    AddPacket(16, 0, 98);                   // no such layer
    g_pDrawList->DrawChain(e_DrawLayer_1 | e_DrawLayer_4 | e_DrawLayer_Indexed, 0xFFFFFFFFu);
    // Ids 1 to 3 sit in list 5 and still come before 20 from list 2, so within the indexed layer
    // the chain follows submission, not list number. Between layers it does not: 10 was submitted
    // before 40 but is drawn last. The two packets with a bad list or layer are absent.
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{1, 2, 3, 20, 40, 10}));
    // The first argument is a view mask. Id 20 is in list 2, so it is not counted with list 5.
    EXPECT_EQ(g_pDrawList->CountItems(1, e_DrawLayer_Indexed, 1u << 5), 3);
    // A list mask of 0 still finds this item: the mask matters for the indexed layer, not for
    // layer 4.
    EXPECT_TRUE(g_pDrawList->HasItems(e_DrawLayer_4, 0));
    EXPECT_FALSE(g_pDrawList->HasItems(e_DrawLayer_2, 0));
    g_aDrawn.clear();
    g_pDrawList->Draw(e_DrawLayer_1, 0, 3); // no such mode
    EXPECT_TRUE(g_aDrawn.empty());
    // The layer's states were set through the cache.
    g_pDrawList->Draw(e_DrawLayer_4, 0, 0);
    // Read after the draw has returned, so the layer's blend and cull modes stay in the record and
    // are not put back at the end.
    EXPECT_EQ(GetCurrentStateRecord()->m_nBlendMode, 2);
    EXPECT_EQ(GetCurrentStateRecord()->m_nCullMode, int32_t(Gpu::e_Cull_None));
}

TEST_F(DrawListTest, DepthSortBothWays)
{
    AddPacket(e_DrawLayer_Indexed, 0, 10, 10.0f);
    AddPacket(e_DrawLayer_Indexed, 0, 50, 50.0f);
    AddPacket(e_DrawLayer_Indexed, 0, 30, 30.0f);
    AddPacket(e_DrawLayer_2, 0, 1, 0.5f);
    AddPacket(e_DrawLayer_2, 0, 2, -7.0f);
    g_pDrawList->Draw(e_DrawLayer_2 | e_DrawLayer_Indexed, 1, 1);
    // The list is walked newest first, so id 2 enters the shared near bucket before id 1. The
    // later-inserted comes out first, which gives 1, 2 here although -7.0 is nearer than 0.5. In
    // the other mode the layer 2 ids move to the front, so both layers are merged into one order
    // by depth.
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{50, 30, 10, 1, 2}));
    g_aDrawn.clear();
    g_pDrawList->Draw(e_DrawLayer_2 | e_DrawLayer_Indexed, 1, 2);
    // Depths of 1 or less share a bucket; inside it the later-inserted comes first.
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{1, 2, 10, 30, 50}));
    // An infinite depth sorts farthest (the finite ones then share bucket 0).
    g_aDrawn.clear();
    AddPacket(e_DrawLayer_Indexed, 0, 60, INFINITY);
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1, 1);
    // Submission was 10, 50, 30, so the newest-first walk inserts 30, 50, 10 into bucket 0. The
    // later-inserted comes first, which gives 10, 50, 30 after the infinite one: the finite depths
    // have lost their order among themselves.
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{60, 10, 50, 30}));
}

TEST_F(DrawListTest, ViewMasksAndEmptyCallbacks)
{
    AddPacket(e_DrawLayer_1, 0, 1)->m_nViewMask = 0;
    AddPacket(e_DrawLayer_1, 0, 2)->m_nViewMask = 4;
    SDrawItem* pSilent = AddPacket(e_DrawLayer_1, 0, 3);
    pSilent->GetPacket()->m_pfnRender = &NeverDraw;
    // Nothing is drawn, for three reasons: a mask of 0 meets no view, 4 & 1 is 0, and the third
    // packet passes the mask but its callback refuses.
    g_pDrawList->Draw(e_DrawLayer_1, 0, 0);
    EXPECT_TRUE(g_aDrawn.empty());
    // 5 is binary 101, views 0 and 2. Now 4 & 5 is not 0 and packet 2 is drawn, while a mask of 0
    // still matches nothing.
    SetEngineViewMask(5);
    g_pDrawList->Draw(e_DrawLayer_1, 0, 0);
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{2}));
    // The count takes its own view mask as an argument; packet 2 is the one counted for mask 4.
    EXPECT_EQ(g_pDrawList->CountItems(4, e_DrawLayer_1, 0), 1);
}

TEST_F(DrawListTest, PacketsDrawFromTheDynamicBuffer)
{
    // Bits 0 and 9 of 0x201 match streams 0 and 9, whose buffers, offsets and strides are checked
    // after the draw.
    ASSERT_EQ(SetVertexFormat(0x201), 1); // positions and colours
    SDrawItem* pItem = AddPacket(e_DrawLayer_Indexed, 0, 1);
    SGeometryPacket* pPacket = pItem->GetPacket();
    float* pPositions = pPacket->GetPositions();
    ASSERT_NE(pPositions, nullptr);
    // Asking again returns the same pointer. The memory is taken on the first request and kept by
    // the packet, so callers may repeat the call without using up the buffer.
    EXPECT_EQ(pPacket->GetPositions(), pPositions);
    uint32_t* pColors = pPacket->GetColors();
    ASSERT_NE(pColors, nullptr);
    // Three positions of 12 bytes take bytes 0 to 35, so the colours start at 36. A second
    // allocation by the repeated GetPositions call would have pushed them to 72.
    EXPECT_EQ(pPacket->m_anStreamOffsets[9], 36u); // one allocation for the positions
    for (int i = 0; i < 9; ++i)
        pPositions[i] = float(i);
    for (int i = 0; i < 3; ++i)
        pColors[i] = 0xFF00FF00u;
    // The pointers lead into the locked buffer, so the writes have to be finished before this call
    // and the draw has to come after it.
    UnlockDynamicVertices();
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1, 0);
    const Gpu::SDeviceState& State = m_Scope.Device()->GetState();
    EXPECT_EQ(State.m_aStreams[0].m_pBuffer, pPacket->m_apStreamBuffers[0]);
    EXPECT_EQ(State.m_aStreams[0].m_nStride, 12u);
    EXPECT_EQ(State.m_aStreams[9].m_nOffset, 36u);
    EXPECT_EQ(State.m_aStreams[9].m_nStride, 4u);
    float fFirst = 0.0f;
    // Skipping 4 bytes lands on the second float, which the loop above set to 1. Zero would prove
    // little, since untouched memory might hold it too.
    std::memcpy(&fFirst, pPacket->m_apStreamBuffers[0]->GetData().data() + 4, 4);
    EXPECT_FLOAT_EQ(fFirst, 1.0f);

    // A packet bigger than what is left of the buffer gets no memory.
    NextDynamicBuffer();
    SDrawItem* pHuge = AddPacket(e_DrawLayer_Indexed, 0, 2);
    pHuge->GetPacket()->m_nVertexCount = 200000; // 2.4 MB of positions
    EXPECT_EQ(pHuge->GetPacket()->GetPositions(), nullptr);
    // A refused request leaves no buffer in the packet, so a stream without memory can be told
    // from one that starts at offset 0.
    EXPECT_EQ(pHuge->GetPacket()->m_apStreamBuffers[0], nullptr);
    SGeometryPacket* pWrapping = AddPacket(e_DrawLayer_Indexed, 0, 4)->GetPacket();
    pWrapping->m_nVertexCount = 0x15555556u; // x 12 wraps to 8 bytes in 32 bits
    // 0x15555556 x 12 is 0x100000008. Cut to 32 bits that is 8, which would fit easily and hand
    // out far too little memory, so the size has to be checked without wrapping.
    EXPECT_EQ(pWrapping->GetPositions(), nullptr);
    EXPECT_EQ(pWrapping->GetTexCoords(4), nullptr);
    // The refused requests took no space: an ordinary packet still fits in the same buffer.
    EXPECT_NE(AddPacket(e_DrawLayer_Indexed, 0, 3)->GetPacket()->GetPositions(), nullptr);
    // Once the buffer is unlocked for drawing, nothing more is written into it.
    UnlockDynamicVertices();
    EXPECT_EQ(AddPacket(e_DrawLayer_Indexed, 0, 5)->GetPacket()->GetColors(), nullptr);
    NextDynamicBuffer();
    // Moving on to the next buffer opens it for writing, so requests succeed again.
    EXPECT_NE(AddPacket(e_DrawLayer_Indexed, 0, 6)->GetPacket()->GetColors(), nullptr);
}

// The frame's vertex buffer is locked whole but uploads only what the frame handed out: an empty
// frame uploads nothing.
TEST_F(DrawListTest, DynamicBufferUploadsOnlyWhatTheFrameWrote)
{
    Gpu::CCallLog* pLog = m_Scope.Device()->GetCallLog();
    ASSERT_NE(pLog, nullptr);
    ASSERT_EQ(SetVertexFormat(0x201), 1);
    // Starts a fresh buffer before the log is cleared, so nothing written or unlocked earlier is
    // counted for the empty frame.
    NextDynamicBuffer();
    pLog->Clear();
    NextDynamicBuffer();
    EXPECT_EQ(pLog->Count(Gpu::e_Call_UnlockBuffer), 0u) << "an empty frame uploads nothing";

    SGeometryPacket* pPacket = AddPacket(e_DrawLayer_Indexed, 0, 1)->GetPacket();
    ASSERT_NE(pPacket->GetPositions(), nullptr);
    ASSERT_NE(pPacket->GetColors(), nullptr);
    pLog->Clear();
    UnlockDynamicVertices();
    std::vector<Gpu::SCallRecord> aUploads;
    for (const Gpu::SCallRecord& Record : pLog->GetRecords())
        if (Record.m_eCall == Gpu::e_Call_UnlockBuffer)
            aUploads.push_back(Record);
    // The size must be settled with ASSERT, because the lines below read element 0.
    ASSERT_EQ(aUploads.size(), 1u);
    // Arguments 1 and 2 of the record are the start and the length in bytes. Here 3 x 12 + 3 x 4 =
    // 48, a small part of the buffer that was locked.
    EXPECT_EQ(aUploads[0].m_anArgs[1], 0u);
    EXPECT_EQ(aUploads[0].m_anArgs[2], 48u) << "three positions and three colours";
}

// With the rendering thread, the hand-off leaves the frame's vertices locked and the rendering
// thread uploads them, so the game thread makes no GL call for them; the next frame's buffer is
// locked at the hand-off (while the rendering thread waits) and kept by the frame's buffer turn.
// The rendering thread sends what the frame wrote, once.
TEST_F(DrawListTest, HandedVerticesAreUploadedByTheRenderingThread)
{
    Gpu::CCallLog* pLog = m_Scope.Device()->GetCallLog();
    ASSERT_NE(pLog, nullptr);
    // The fixture's draw list has to go first, because the threaded setup is made when the list is
    // initialised. The switch is on just around InitDrawList and off again for the rest of the
    // test.
    ShutdownDrawList();
    SetThreadedRendering(true);
    ASSERT_TRUE(InitDrawList(64 * 1024, 0, 2));
    SetThreadedRendering(false);
    ASSERT_EQ(SetVertexFormat(0x201), 1);
    // Collects the uploads logged since the last Clear. The records are copied, so the result
    // stays valid when the log is cleared or grows.
    auto Uploads = [&] {
        std::vector<Gpu::SCallRecord> aUploads;
        for (const Gpu::SCallRecord& Record : pLog->GetRecords())
            if (Record.m_eCall == Gpu::e_Call_UnlockBuffer)
                aUploads.push_back(Record);
        return aUploads;
    };
    Gpu::CBuffer* apHanded[2] = {};
    for (int nFrame = 0; nFrame < 2; ++nFrame)
    {
        // The first frame alone needs a new buffer here. The second goes on in the buffer that the
        // first round opened after its hand-off, which already holds the 36 bytes of pNext's
        // positions.
        if (nFrame == 0)
            NextDynamicBuffer();
        SGeometryPacket* pPacket = AddPacket(e_DrawLayer_Indexed, 0, 1)->GetPacket();
        float* pPositions = pPacket->GetPositions();
        ASSERT_NE(pPositions, nullptr);
        ASSERT_NE(pPacket->GetColors(), nullptr);
        // The values depend on the frame, 0 to 8 and then 10 to 18, so data left over from the
        // first frame cannot pass for the second's.
        for (int i = 0; i < 9; ++i)
            pPositions[i] = float(nFrame * 10 + i);
        apHanded[nFrame] = pPacket->m_apStreamBuffers[0];
        // 0 in the first frame and 36 in the second, after the positions already in that buffer.
        const uint32_t nAt = pPacket->m_anStreamOffsets[0];
        // Cleared just before the hand-off, so the lock count belongs to it alone and the later
        // check for uploads sees the game thread's calls from there on.
        pLog->Clear();
        HandDynamicVerticesToRenderer();
        const size_t nLocksAtHandOff = pLog->Count(Gpu::e_Call_LockBuffer);
        EXPECT_EQ(nLocksAtHandOff, 1u) << "the next frame's buffer is locked at the hand-off";
        // The game thread's next frame keeps that buffer while the renderer draws.
        NextDynamicBuffer();
        // An unchanged count means that NextDynamicBuffer took over the buffer locked at the
        // hand-off instead of locking another.
        EXPECT_EQ(pLog->Count(Gpu::e_Call_LockBuffer), nLocksAtHandOff);
        SGeometryPacket* pNext = AddPacket(e_DrawLayer_Indexed, 0, 2)->GetPacket();
        ASSERT_NE(pNext->GetPositions(), nullptr);
        EXPECT_NE(pNext->m_apStreamBuffers[0], apHanded[nFrame]) << "nothing more is written into a handed buffer";
        EXPECT_EQ(pNext->m_anStreamOffsets[0], 0u) << "the next frame's buffer starts empty";
        EXPECT_TRUE(Uploads().empty()) << "frame " << nFrame << ": the game thread uploads nothing";
        // Still locked after the game thread has moved on, so the upload is left for the renderer.
        EXPECT_TRUE(apHanded[nFrame]->IsLocked());

        std::thread Renderer([] {
            UploadHandedDynamicVertices();
            UploadHandedDynamicVertices(); // a second call has nothing left to send
        });
        // The join has to come before the log and the buffer are read: until then the other thread
        // may still be changing both.
        Renderer.join();
        const std::vector<Gpu::SCallRecord> aUploads = Uploads();
        ASSERT_EQ(aUploads.size(), 1u) << "frame " << nFrame;
        // The serial shows that the handed buffer was sent, not the one the game thread is filling
        // now.
        EXPECT_EQ(aUploads[0].m_anArgs[0], uint32_t(apHanded[nFrame]->GetSerial()));
        EXPECT_EQ(aUploads[0].m_anArgs[1], 0u);
        // Three positions and three colours; the second frame's buffer also holds the three
        // positions written after the first hand-off.
        EXPECT_EQ(aUploads[0].m_anArgs[2], nFrame == 0 ? 48u : 36u + 48u);
        EXPECT_FALSE(apHanded[nFrame]->IsLocked());
        float fSecond = 0.0f;
        // 4 bytes past the packet's own offset is its second float: byte 4 and value 1 in the
        // first frame, byte 40 and value 11 in the second.
        std::memcpy(&fSecond, apHanded[nFrame]->GetData().data() + nAt + 4, 4);
        EXPECT_FLOAT_EQ(fSecond, float(nFrame * 10 + 1));
    }
    EXPECT_NE(apHanded[0], apHanded[1]) << "each frame writes into its own buffer";
}

TEST_F(DrawListTest, ExhaustedFramePoolDropsItems)
{
    // Draw items take their memory from the frame pool, so swapping in a pool of 4096 bytes makes
    // AddItem run out after a few.
    CreateFramePool(4096, 1);
    int nAdded = 0;
    // The cap of 1000 ends the loop if AddItem never answers null, and the last check then fails
    // instead of the test hanging.
    while (g_pDrawList->AddItem(e_DrawItem_GeometryPacket, e_DrawLayer_1, 0) != nullptr && nAdded < 1000)
        ++nAdded;
    EXPECT_GT(nAdded, 0);
    EXPECT_LT(nAdded, 1000);
}

TEST_F(DrawListTest, TwoFrameSetsForThreadedRendering)
{
    ShutdownDrawList();
    SetThreadedRendering(true);
    ASSERT_TRUE(InitDrawList(64 * 1024, 0, 2));
    SetThreadedRendering(false);
    g_pDrawList->NextFrame();
    AddPacket(e_DrawLayer_1, 0, 1);
    // BeginDraw settles which set is drawn, the one holding packet 1. It has to come before the
    // next NextFrame, which turns filling over to the other set; packet 2 therefore does not
    // appear in the draw.
    g_pDrawList->BeginDraw();
    g_pDrawList->NextFrame(); // the next frame fills the other set
    AddPacket(e_DrawLayer_1, 0, 2);
    g_pDrawList->Draw(e_DrawLayer_1, 0, 0);
    EXPECT_EQ(g_aDrawn, (std::vector<intptr_t>{1}));
}

// The rendering thread holds the device through its frame; the game thread
// reads the counters meanwhile (the frame benchmark does, every frame) and
// must not wait for that frame to end. Counts made on the other thread all
// arrive, and a reader never sees a counter go down.
TEST_F(DrawListTest, DeviceCountersReadWhileAnotherThreadHoldsTheDevice)
{
    Gpu::CDevice* pDevice = m_Scope.Device();
    // The setup may already have counted calls, and the checks below compare absolute numbers.
    pDevice->ResetStats();
    constexpr int kPresents = 200;
    // Held tells the test that the lock is taken; Release tells the thread to let it go.
    std::promise<void> Held, Release;
    std::shared_future<void> ReleaseNow = Release.get_future().share();
    std::thread Renderer([&] {
        {
            std::lock_guard<Gpu::CDeviceLock> Guard(pDevice->GetLock());
            Held.set_value();
            ReleaseNow.wait();
        }
        // The guard's scope has ended, so these calls run while the test reads the counters,
        // without one long lock around them.
        for (int i = 0; i < kPresents; ++i)
        {
            pDevice->Clear(Gpu::e_Clear_Target, 0xFF000000u, 1.0f, 0);
            pDevice->Present();
        }
    });
    // Without this wait the read could finish before the other thread has the lock, and the test
    // would prove nothing.
    Held.get_future().wait();
    // The read runs on a thread of its own, so if it blocks on the lock the result is a timeout
    // and not a hang of the whole test.
    std::future<uint64_t> Read = std::async(std::launch::async, [&] { return pDevice->GetStats().m_nPresents; });
    const bool bReadInTime = Read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Released before the result is judged: if the read did need the lock, Read.get() and the join
    // below would otherwise wait for ever.
    Release.set_value();
    EXPECT_TRUE(bReadInTime) << "the counters waited for the device lock";
    EXPECT_EQ(Read.get(), 0u);
    uint64_t nLast = 0;
    // Stops at 200 presents or after 100000 reads, whichever comes first. The loop may end before
    // the renderer does, so it checks only that the count does not fall; exact totals wait for the
    // join.
    for (int i = 0; i < 100000 && nLast < kPresents; ++i)
    {
        const Gpu::SDeviceStats Stats = pDevice->GetStats();
        EXPECT_GE(Stats.m_nPresents, nLast);
        nLast = Stats.m_nPresents;
    }
    Renderer.join();
    const Gpu::SDeviceStats Stats = pDevice->GetStats();
    EXPECT_EQ(Stats.m_nPresents, uint64_t(kPresents));
    EXPECT_EQ(Stats.m_nClears, uint64_t(kPresents));
    pDevice->ResetStats();
    EXPECT_EQ(pDevice->GetStats().m_nPresents, 0u);
    EXPECT_EQ(pDevice->GetStats().m_nClears, 0u);
}

TEST(DynamicGeometry, RecordsAndFrameEnd)
{
    // Both pools come before the table, because the records' vertex and index memory is taken from
    // them: the frame pool with the flag, the persistent pool without.
    ASSERT_TRUE(CreateFramePool(64 * 1024, 1));
    ASSERT_TRUE(CreatePersistentPool(64 * 1024));
    ASSERT_TRUE(InitDynamicBuffers(3));
    const int32_t a = CreateDynamicBuffer(4, 2, 1);                        // lines
    const int32_t b = CreateDynamicBuffer(6, 2, e_DynamicBuffer_FramePool); // triangles, this frame
    const int32_t c = CreateDynamicBuffer(3, 1, e_DynamicBuffer_FramePool | 0xF0000000u);
    EXPECT_EQ(CreateDynamicBuffer(3, 1, 0), -1); // full
    // Derived from the primitive count: 2 lines x 2 indices are 4, and for b 2 triangles x 3
    // indices are 6.
    EXPECT_EQ(GetDynamicBuffer(a)->m_nIndexCount, 4u);
    EXPECT_EQ(GetDynamicBuffer(b)->m_nIndexCount, 6u);
    // Bits the table does not define are not stored; the frame pool flag and the in-use flag are
    // what remains.
    EXPECT_EQ(GetDynamicBuffer(c)->m_nFlags, e_DynamicBuffer_FramePool | e_DynamicBuffer_InUse);
    void* pColours = GetDynamicBufferColours(b);
    ASSERT_NE(pColours, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pColours) % 16, 0u);
    // The block is allocated on the first request and returned again on later ones.
    EXPECT_EQ(GetDynamicBufferColours(b), pColours);
    ASSERT_NE(GetDynamicBufferIndices(a), nullptr);
    int aVertices[4] = {};
    SetDynamicBufferVertices(a, aVertices);
    EXPECT_TRUE(GetDynamicBuffer(a)->m_nFlags & e_DynamicBuffer_CallerVertices);
    EXPECT_EQ(GetDynamicBufferCountInUse(), 3);
    // Frees the records made for this frame, b and c. Record a has no frame pool flag and stays.
    EndDynamicBufferFrame();
    EXPECT_EQ(GetDynamicBufferCountInUse(), 1);
    EXPECT_EQ(GetDynamicBuffer(b), nullptr);
    // The freed slot of b is handed out again, so an index kept past the end of the frame may come
    // to name another record.
    EXPECT_EQ(CreateDynamicBuffer(5, 1, 0), 1);
    // Sizes that wrap in 32 bits are refused rather than under-allocated.
    EXPECT_EQ(CreateDynamicBuffer(3, 0x60000000u, 0), -1);
    // The record is made without its vertex memory, so the huge count goes through here and is met
    // when the colours are asked for, which answers null.
    const int32_t d = CreateDynamicBuffer(0x10000001u, 1, e_DynamicBuffer_FramePool);
    ASSERT_GE(d, 0);
    EXPECT_EQ(GetDynamicBufferColours(d), nullptr);
    ShutdownDynamicBuffers();
}

TEST(EngineViews, FrustumAndSphereTests)
{
    // The views are global and may be left on by another test.
    DisableEngineViews();
    const SMatrix44 I = Identity(); // the frustum is the cube [-1, 1]^3
    SetEngineViewMatrix(0, &I);
    SetEngineViewMatrix(3, &I);
    SetEngineViewMatrix(40, &I); // ignored
    const float afHalfBehind[3] = {-1.5f, 0.0f, 0.0f};
    const float afFarBehind[3] = {-2.5f, 0.0f, 0.0f};
    // The sphere at -1.5 with radius 1 reaches -0.5, inside the cube's face at -1. The one at -2.5
    // reaches -1.5 and stays outside. 0x9 is views 0 and 3.
    EXPECT_EQ(GetEngineSphereViewMask(afHalfBehind, 1.0f), 0x9u);
    EXPECT_EQ(GetEngineSphereViewMask(afFarBehind, 1.0f), 0u);
    EXPECT_EQ(IsSphereInView(afHalfBehind, 1.0f, 0), 1u);
    EXPECT_EQ(IsSphereInView(afHalfBehind, 1.0f, 1), 0u); // disabled

    const float afCentre[4] = {10.0f, 0.0f, 0.0f, 1.0f};
    SetEngineViewSphere(5, afCentre, 2.0f);
    const float afNear[3] = {11.0f, 0.0f, 0.0f};
    // The answer is the view's bit and not 1: 1 << 5 is 32.
    EXPECT_EQ(IsSphereInView(afNear, 0.5f, 5), 32u);
    EXPECT_EQ(GetEngineSphereViewMask(afNear, 0.5f), 0x20u);
    EXPECT_EQ(GetEngineBoxViewMask(afNear, 0.1f, 0.1f, 0.1f), 0x20u);
    const float afBoxCentre[3] = {-1.5f, 0.0f, 0.0f};
    // The sizes are half extents: from -1.5 a half width of 0.6 reaches -0.9, inside the cube, and
    // 0.4 reaches -1.1, outside. View 5 is too far away to add its bit.
    EXPECT_EQ(GetEngineBoxViewMask(afBoxCentre, 0.6f, 0.1f, 0.1f), 0x9u);
    EXPECT_EQ(GetEngineBoxViewMask(afBoxCentre, 0.4f, 0.1f, 0.1f), 0u);

    const float afInside[3] = {0.5f, 0.0f, 0.0f};
    EXPECT_EQ(IsPointInFirstView(afInside), 1);
    EXPECT_EQ(IsPointInFirstView(afHalfBehind), 0);
    DisableEngineViews();
    EXPECT_EQ(GetEngineSphereViewMask(afInside, 1.0f), 0u);
}

TEST(EngineViews, MatricesAndClock)
{
    // A camera at (1, 2, 3): the view moves the world by -position (column form),
    // handed over transposed.
    SMatrix44 View = Identity();
    View.m_af[0][3] = -1.0f;
    View.m_af[1][3] = -2.0f;
    View.m_af[2][3] = -3.0f;
    SMatrix44 Transposed;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            Transposed.m_af[r][c] = View.m_af[c][r];
    SetView(&Transposed);
    float afCamera[4];
    GetCameraPosition(afCamera);
    // The position is worked out from the view matrix: undoing the translation of -1, -2, -3 gives
    // 1, 2, 3.
    EXPECT_FLOAT_EQ(afCamera[0], 1.0f);
    EXPECT_FLOAT_EQ(afCamera[1], 2.0f);
    EXPECT_FLOAT_EQ(afCamera[2], 3.0f);
    EXPECT_FLOAT_EQ(afCamera[3], 1.0f);
    EXPECT_EQ(std::memcmp(GetView(), &Transposed, sizeof(SMatrix44)), 0);
    SMatrix44 Projection = Identity();
    Projection.m_af[2][2] = 2.0f;
    SetProjection(&Projection);
    // The view's z row is (0, 0, 1, -3). The projection doubles it to (0, 0, 2, -6), and the
    // transposed form puts the last value at [3][2]. The inverse undoes the scale, 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(GetViewProjection()->m_af[3][2], -6.0f); // z row of P x V, transposed
    EXPECT_FLOAT_EQ(GetInverseViewProjection()->m_af[2][2], 0.5f);
    ClearEngineMatrices();
    // Clearing leaves zeros, not an identity.
    EXPECT_FLOAT_EQ(GetProjection()->m_af[0][0], 0.0f);

    ResetEngineClock();
    // The counter starts at -1 so that the first update that counts makes frame 0; an update with
    // false leaves it as it was.
    EXPECT_EQ(GetEngineFrameCounter(), -1);
    EngineUpdate(true);
    EXPECT_EQ(GetEngineFrameCounter(), 0);
    EngineUpdate(false);
    EXPECT_EQ(GetEngineFrameCounter(), 0);
    AddEngineTime(0.25);
    // Exactly the amount added, so the two updates before have not moved the time.
    EXPECT_FLOAT_EQ(GetEngineTime(), 0.25f);
    EndEngineFrame(false);
    EXPECT_GE(GetEngineFrameTime(), 0.0);
    ResetEngineClock();
    EXPECT_FLOAT_EQ(GetEngineTime(), 0.0f);
}

} // namespace
