// Render items drawn pass by pass, and level buffers released at the
// level's close, checked through the recording backend's call log.

#include <gtest/gtest.h>

#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;
using namespace Gpu;

namespace
{

// The services are plain function pointers without a context argument, so what they return has to
// be reachable as globals.
SPolygonalPacket g_Packet;
int32_t g_anPartMaterials[3] = {-1, -1, -1};

// One packet serves all parts; a negative packet index gives null.
const SPolygonalPacket* PacketOf(int32_t, int32_t p_nPacket, int32_t) { return p_nPacket >= 0 ? &g_Packet : nullptr; }
int32_t PartMaterialOf(int32_t, int32_t p_nPart) { return p_nPart >= 0 && p_nPart < 3 ? g_anPartMaterials[p_nPart] : -1; }

TEST(RenderItemPasses, EachMaterialTypeDrawsThePassesItAsksFor)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    // This material gets no type below, so it has no passes and its part must draw nothing.
    g_anPartMaterials[0] = CreateMaterial("untyped");
    g_anPartMaterials[1] = CreateMaterial("one pass");
    g_anPartMaterials[2] = CreateMaterial("two passes");
    ASSERT_GE(BindMaterialType(g_anPartMaterials[1], "default"), 0);
    ASSERT_GE(BindMaterialType(g_anPartMaterials[2], "lit"), 0);

    CBuffer* pIndices = nullptr;
    CBuffer* pVertices = nullptr;
    ASSERT_TRUE(CreateIndexBuffer(&pIndices, 64));
    ASSERT_TRUE(CreateStaticVertexBuffer(&pVertices, 256));
    g_Packet = SPolygonalPacket();
    g_Packet.m_pIndexBuffer = pIndices;
    g_Packet.m_aStreams[0].m_pBuffer = pVertices;
    g_Packet.m_aStreams[0].m_nStride = 12;
    g_Packet.m_aRanges[0] = {0, 4, 0, 2};
    SRenderItemServices Services;
    Services.m_pfnGetPartMaterial = PartMaterialOf;
    Services.m_pfnGetPacket = PacketOf;
    SetRenderItemServices(Services);
    ASSERT_EQ(SetVertexFormat(0x1), 1);

    SSemanticSource Object;
    Object.m_nPolygonalModel = 0;
    const struct
    {
        int32_t nPart;
        size_t nDraws;
    } aCases[] = {{0, 0}, {1, 1}, {2, 2}};
    CCallLog* pLog = Scope.Device()->GetCallLog();
    ASSERT_NE(pLog, nullptr);
    for (const auto& Case : aCases)
    {
        SRenderItem Item{};
        Item.m_pRenderObject = &Object;
        Item.m_nPart = Case.nPart;
        // The item carries the current view mask, so that the view is no reason for it to be
        // skipped.
        Item.m_nViewMask = GetEngineViewMask();
        Item.m_nMaterial = g_anPartMaterials[Case.nPart];
        // Cleared for each case, or the draws of the earlier parts would be added to this one's.
        pLog->Clear();
        DrawRenderItem(&Item);
        EXPECT_EQ(pLog->Count(e_Call_DrawIndexedPrimitive), Case.nDraws) << "part " << Case.nPart;
    }
    // The buffers are taken off the device state before their last reference goes.
    SetIndexBuffer(nullptr);
    SetStream(0, SStreamDesc());
    pIndices->Release();
    pVertices->Release();
    // The global packet still points at the released buffers, so it and the services are reset
    // before another test can use them.
    g_Packet = SPolygonalPacket();
    SetRenderItemServices(SRenderItemServices());
}

TEST(LevelBuffers, TheLevelsCloseFreesEveryBufferItTracks)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    CCallLog* pLog = Scope.Device()->GetCallLog();
    ASSERT_NE(pLog, nullptr);
    // The holders live in the level pool and die with it, unreleased.
    auto** ppVertices = static_cast<CBuffer**>(GetLevelPool()->AllocAligned(sizeof(CBuffer*), 8));
    auto** ppIndices = static_cast<CBuffer**>(GetLevelPool()->AllocAligned(sizeof(CBuffer*), 8));
    ASSERT_NE(ppVertices, nullptr);
    ASSERT_NE(ppIndices, nullptr);
    // Buffers created from here until tracking is switched off belong to the level.
    SetLevelBufferTracking(true);
    ASSERT_TRUE(CreateStaticVertexBuffer(ppVertices, 1024u * 1024));
    ASSERT_TRUE(CreateIndexBuffer(ppIndices, 4096));
    ASSERT_EQ(SetVertexFormat(0x81), 1);
    ASSERT_TRUE(DrawScreenQuad(false));  // its buffers are level buffers too
    // Two buffers are made above and the other three come from the screen quad.
    EXPECT_EQ(GetLevelBufferCount(), 5u);
    // The serials are noted now because the buffers can't be asked for them once they are
    // released.
    const uint32_t nVertexSerial = uint32_t((*ppVertices)->GetSerial());
    const uint32_t nIndexSerial = uint32_t((*ppIndices)->GetSerial());
    // Tracking takes no reference of its own, so a single Release is enough to free the buffer.
    EXPECT_EQ((*ppVertices)->GetRefCount(), 1u);
    // Streams 0 and 7 and the index buffer are unbound first, so that no bound state refers to a
    // buffer about to be freed.
    SetStream(0, SStreamDesc());
    SetStream(7, SStreamDesc());
    SetIndexBuffer(nullptr);
    pLog->Clear();
    ReleaseLevelBuffers();
    SetLevelBufferTracking(false);
    EXPECT_EQ(GetLevelBufferCount(), 0u);
    EXPECT_EQ(pLog->Count(e_Call_Release, nVertexSerial), 1u);
    EXPECT_EQ(pLog->Count(e_Call_Release, nIndexSerial), 1u);
    // With the log cleared just before the close, five releases mean one for each tracked buffer,
    // the quad's three included.
    EXPECT_EQ(pLog->Count(e_Call_Release), 5u);
    // The quad is made again, untracked, for the next level.
    ASSERT_TRUE(DrawScreenQuad(false));
    // Drawing succeeds after its buffers were freed, so the quad did not keep the old pointers.
    // Tracking is off, hence the count of 0.
    EXPECT_EQ(GetLevelBufferCount(), 0u);
    SetStream(0, SStreamDesc());
    SetStream(7, SStreamDesc());
    SetIndexBuffer(nullptr);
    // Being untracked, the new quad buffers are not covered by ReleaseLevelBuffers and are freed
    // here.
    ReleaseEngineBuffers();
}

}  // namespace
