/*
 * Collects a frame's draw items into linked lists by layer and draws them in list order, in
 * approximate depth order or as one merged chain. It also runs a ring of two or three dynamic
 * vertex buffers from which geometry packets take their vertex memory. NextFrame picks the item
 * set to fill and NextDynamicBuffer locks a buffer; UnlockDynamicVertices, or the hand-off and
 * upload in threaded use, has to end the writing before the vertices are drawn. Items live in the
 * frame pool, so clearing a set only drops its list heads. The walk keeps its state in file
 * globals, through which a drawer can look ahead and skip items.
 */
#include "render/engine/draw_list.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/vantor_mutex.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/resource_device.h"
#include "render/gpu/gpu_device.h"

namespace SarvelEngine
{

CDrawList* g_pDrawList = nullptr;

namespace
{
// A ring of equally sized buffers. m_nOffset counts the bytes given out from the current one and
// never passes m_nSize. A base address is non-null only while its buffer may be written, which is
// how AllocDynamicVertices knows when to refuse. A count of 0 means there is no ring, and the ring
// functions then do nothing.
struct SDynamicVertices
{
    Gpu::CBuffer* m_apBuffers[kDynamicVertexBufferMax] = {};
    uint8_t* m_apBase[kDynamicVertexBufferMax] = {};
    int32_t m_nCount = 0;
    int32_t m_nCurrent = 0;
    uint32_t m_nOffset = 0;
    uint32_t m_nSize = 0;
    CVantorMutex* m_pPacketLock = nullptr;
    // The game thread's buffer handed to the rendering thread still locked:
    // its index (the game thread's own record, -1 when none), then what the
    // rendering thread uploads (set at the hand-off, while it waits).
    int32_t m_nHanded = -1;
    Gpu::CBuffer* m_pUpload = nullptr;
    uint32_t m_nUploadBytes = 0;
    // The hand-off locked the next frame's buffer already (the device was
    // free then): the frame's NextDynamicBuffer keeps it.
    bool m_bTurnedAtHandOff = false;
};

SDynamicVertices g_Dynamic;
// Null selects DrawRenderItem.
PFN_DrawRenderItem g_pfnDrawRenderItem = nullptr;
// Non-null only while an item is being drawn.
SDrawItem* g_pCurrentDrawItem = nullptr;
// The walk under way: whether it follows the draw chain (or the lists), and
// the last item a packet drew along with its own.
bool g_bInWalk = false;
bool g_bWalkChain = false;
SDrawItem* g_pSkipThrough = nullptr;

// Decides once, in the constructor, whether to lock, so the destructor unlocks exactly what was
// locked even if the caller's flag changes in between.
class CLockScope
{
  public:
    CLockScope(CVantorMutex* p_pLock, bool p_bUse) : m_pLock(p_bUse ? p_pLock : nullptr)
    {
        if (m_pLock != nullptr)
            m_pLock->Lock();
    }
    ~CLockScope()
    {
        if (m_pLock != nullptr)
            m_pLock->Unlock();
    }

  private:
    CVantorMutex* m_pLock;
};

// Layer states: layer 1 opaque with clockwise culling, layers 2 and 4 blended
// (modes 1 and 2) without culling, the indexed lists nothing.
void ApplyLayerState(uint32_t p_nLayer)
{
    switch (p_nLayer)
    {
    case e_DrawLayer_1:
        SetBlendMode(0, false);
        SetCullMode(Gpu::e_Cull_CW);
        break;
    case e_DrawLayer_2:
        SetBlendMode(1, false);
        SetCullMode(Gpu::e_Cull_None);
        break;
    case e_DrawLayer_4:
        SetBlendMode(2, false);
        SetCullMode(Gpu::e_Cull_None);
        break;
    // An indexed item sets no state, so in a mixed chain it inherits whatever the walk left set
    // before it.
    default: break;
    }
}

// A count given by the packet wins. Otherwise it follows from the vertices: 10 of them make 3 list
// triangles (the last vertex is ignored), 5 lines, or 8 strip or fan triangles. The test for 2
// keeps the unsigned subtraction from wrapping when there are 0 or 1.
uint32_t PrimitiveCount(const SGeometryPacket& p_Packet)
{
    if (p_Packet.m_bPrimitiveCountGiven)
        return p_Packet.m_nPrimitiveCount;
    switch (p_Packet.m_nPrimitiveType)
    {
    case e_Geometry_TriangleList: return p_Packet.m_nVertexCount / 3;
    case e_Geometry_LineList: return p_Packet.m_nVertexCount / 2;
    default: return p_Packet.m_nVertexCount >= 2 ? p_Packet.m_nVertexCount - 2 : 0;
    }
}

// Stride of a vertex-element slot in a packet (0: no stream).
uint32_t SlotStride(uint32_t p_nSlot, const SGeometryPacket& p_Packet)
{
    // In bytes. These must agree with what the packet's getters reserve per vertex, such as 12 for
    // positions and 4 for colours; two-float texcoords give 8.
    switch (p_nSlot)
    {
    case 0:
    case 1: return 12;
    case 2: return 16; // the four-float tangent
    case 9:
    case 10: return 4;
    case 7: return 4 * p_Packet.m_nTexCoordSize0;
    case 8: return 4 * p_Packet.m_nTexCoordSize1;
    default: return 0;
    }
}

void DrawPacket(SGeometryPacket* p_pPacket)
{
    if (p_pPacket->m_pfnRender == nullptr)
        return;
    SGeometryPacketContext Context;
    Context.m_pUserData = p_pPacket->m_pUserData;
    // The callback runs before each pass and ends the loop by returning zero or less; one that
    // always returns more would never finish. m_nPass goes up after each pass so that it can tell
    // them apart.
    while (p_pPacket->m_pfnRender(&Context) > 0)
    {
        // One stream per element of the current declaration.
        for (uint32_t nSlot = 0; nSlot < uint32_t(kGeometryPacketSlots); ++nSlot)
        {
            // Checked in every pass, after the callback, because the callback may have changed the
            // declaration and with it the streams needed.
            if (GetVertexComponent(nSlot) == nullptr)
                continue;
            const uint32_t nStride = SlotStride(nSlot, *p_pPacket);
            if (nStride == 0)
                continue;
            SStreamDesc Desc;
            Desc.m_pBuffer = p_pPacket->m_apStreamBuffers[nSlot];
            Desc.m_nOffset = p_pPacket->m_anStreamOffsets[nSlot];
            Desc.m_nStride = nStride;
            SetStream(nSlot, Desc);
        }
        const uint32_t nCount = PrimitiveCount(*p_pPacket);
        if (nCount > 0)
            switch (p_pPacket->m_nPrimitiveType)
            {
            case e_Geometry_TriangleFan: DrawTriangleFan(0, nCount); break;
            case e_Geometry_TriangleStrip: DrawTriangleStrip(0, nCount); break;
            case e_Geometry_LineList: DrawLines(0, nCount); break;
            default: DrawTriangleList(0, nCount); break;
            }
        ++Context.m_nPass;
    }
}

void DrawOneItem(SDrawItem* p_pItem)
{
    // One shared bit is enough: an item with mask 1 is drawn for an engine mask of 3 but not for
    // 2.
    if ((p_pItem->m_nViewMask & GetEngineViewMask()) == 0)
        return;
    g_pCurrentDrawItem = p_pItem;
    if (p_pItem->m_nKind == e_DrawItem_RenderItem)
    {
        if (p_pItem->m_pPayload != nullptr)
        {
            if (g_pfnDrawRenderItem != nullptr)
                g_pfnDrawRenderItem(p_pItem->m_pPayload);
            else
                DrawRenderItem(static_cast<SRenderItem*>(p_pItem->m_pPayload));
        }
    }
    else if (p_pItem->m_nKind == e_DrawItem_GeometryPacket && p_pItem->m_pPayload != nullptr)
        DrawPacket(static_cast<SGeometryPacket*>(p_pItem->m_pPayload));
    g_pCurrentDrawItem = nullptr;
}

void ReleaseDynamicBuffers()
{
    // Goes over the whole array, not m_nCount, because InitDrawList calls this after a failed
    // creation, when some buffers exist but the count is still 0.
    for (int32_t i = 0; i < kDynamicVertexBufferMax; ++i)
    {
        // A buffer can still be locked here, between frames or after a hand-off, and is unlocked
        // before its reference goes.
        if (g_Dynamic.m_apBuffers[i] != nullptr && g_Dynamic.m_apBuffers[i]->IsLocked())
            g_Dynamic.m_apBuffers[i]->Unlock();
        Gpu::SafeRelease(g_Dynamic.m_apBuffers[i]);
        g_Dynamic.m_apBase[i] = nullptr;
    }
    g_Dynamic.m_nCount = 0;
    g_Dynamic.m_nCurrent = 0;
    g_Dynamic.m_nOffset = 0;
    g_Dynamic.m_nSize = 0;
    g_Dynamic.m_nHanded = -1;
    g_Dynamic.m_pUpload = nullptr;
    g_Dynamic.m_nUploadBytes = 0;
    g_Dynamic.m_bTurnedAtHandOff = false;
}
} // namespace

void SetDrawListRenderItemDrawer(PFN_DrawRenderItem p_pfnDraw)
{
    g_pfnDrawRenderItem = p_pfnDraw;
}

SDrawItem* GetCurrentDrawItem()
{
    return g_pCurrentDrawItem;
}

// Follows the same link as the walk under way, so the drawer sees the item the walk reaches next.
// It does not test the view mask, so that item may be one the walk passes over. Outside a walk the
// answer is null, as the chain links may be left from an older sort.
SDrawItem* GetNextDrawItem(const SDrawItem* p_pItem)
{
    if (!g_bInWalk || p_pItem == nullptr)
        return nullptr;
    return g_bWalkChain ? p_pItem->m_pNextToDraw : p_pItem->m_pNextInList;
}

// With items A, B, C, D, a call with C while A is drawn makes the walk go on at D. The item must
// lie ahead of the current one on the same link; an earlier one would send the walk back.
void SkipDrawItemsThrough(SDrawItem* p_pLast)
{
    if (g_bInWalk && g_pCurrentDrawItem != nullptr)
        g_pSkipThrough = p_pLast;
}

// Reserves the slot's memory on the first call and returns the same place on later ones. The
// vertex count must therefore be final before the first call, as a larger count later does not
// enlarge the reservation.
void* SGeometryPacket::SlotAddress(uint32_t p_nSlot, uint64_t p_nBytes)
{
    if (m_apStreamBuffers[p_nSlot] == nullptr)
    {
        // The getters multiply in 64 bits so that a huge count is refused here instead of
        // wrapping: 400 million positions need 4.8 billion bytes, more than 32 bits hold.
        if (p_nBytes > UINT32_MAX)
            return nullptr;
        // All packets share one buffer offset, so threads filling different packets must take
        // turns here.
        CLockScope Guard(g_Dynamic.m_pPacketLock, g_Dynamic.m_pPacketLock != nullptr);
        Gpu::CBuffer* pBuffer = nullptr;
        uint32_t nOffset = 0;
        if (!AllocDynamicVertices(uint32_t(p_nBytes), &pBuffer, &nOffset))
            return nullptr;
        m_apStreamBuffers[p_nSlot] = pBuffer;
        m_anStreamOffsets[p_nSlot] = nOffset;
    }
    // Looked up on each call, since the base goes null once the buffer is unlocked or handed over;
    // a reserved slot then gives null too.
    uint8_t* pBase = GetDynamicBufferBase(m_apStreamBuffers[p_nSlot]);
    return pBase != nullptr ? pBase + m_anStreamOffsets[p_nSlot] : nullptr;
}

float* SGeometryPacket::GetPositions()
{
    return static_cast<float*>(SlotAddress(0, uint64_t(m_nVertexCount) * 12u));
}

uint32_t* SGeometryPacket::GetColors()
{
    return static_cast<uint32_t*>(SlotAddress(9, uint64_t(m_nVertexCount) * 4u));
}

float* SGeometryPacket::GetTexCoords(uint32_t p_nFloatsPerVertex)
{
    // DrawPacket takes the stride from this, so every call for the same packet must ask for the
    // same number of floats: another number would change the stride but not the reservation.
    m_nTexCoordSize0 = p_nFloatsPerVertex;
    return static_cast<float*>(SlotAddress(7, uint64_t(m_nVertexCount) * p_nFloatsPerVertex * 4u));
}

float* SGeometryPacket::GetTexCoords1(uint32_t p_nFloatsPerVertex)
{
    m_nTexCoordSize1 = p_nFloatsPerVertex;
    return static_cast<float*>(SlotAddress(8, uint64_t(m_nVertexCount) * p_nFloatsPerVertex * 4u));
}

// Two or more requested sets give 2, anything else 1. Filling and drawing both start on set 0.
CDrawList::CDrawList(int32_t p_nFrameSets, uint32_t p_nStoredValue)
    : m_nFrameSetCount(p_nFrameSets >= 2 ? 2 : 1), m_nStoredValue(p_nStoredValue)
{
    for (int32_t i = 0; i < m_nFrameSetCount; ++i)
        ClearSet(i);
    m_pFillingHeads = &m_aHeads[0];
    m_ppFillingLists = m_aapLists[0];
    m_pDrawingHeads = &m_aHeads[0];
    m_ppDrawingLists = m_aapLists[0];
}

CDrawList::~CDrawList()
{
    delete m_pLock;
}

// Belongs after InitDrawList, which first deletes the old list and the packet mutex, and before a
// second thread adds items. The packet mutex is freed by ShutdownDrawList, not by this object's
// destructor.
void CDrawList::EnableLock()
{
    if (m_pLock == nullptr)
        m_pLock = CreateFastMutex();
    m_bUseLock = true;
    if (g_Dynamic.m_pPacketLock == nullptr)
        g_Dynamic.m_pPacketLock = CreateFastMutex();
}

void CDrawList::ClearSet(int32_t p_nSet)
{
    std::memset(&m_aHeads[p_nSet], 0, sizeof(SHeadRecord));
    for (SDrawItem*& pList : m_aapLists[p_nSet])
        pList = nullptr;
}

void CDrawList::Link(SDrawItem* p_pItem)
{
    CLockScope Guard(m_pLock, m_bUseLock);
    SDrawItem** ppHead = nullptr;
    switch (p_pItem->m_nLayer)
    {
    case e_DrawLayer_1: ppHead = &m_pFillingHeads->m_apLayers[0]; break;
    case e_DrawLayer_2: ppHead = &m_pFillingHeads->m_apLayers[1]; break;
    case e_DrawLayer_4: ppHead = &m_pFillingHeads->m_apLayers[2]; break;
    case e_DrawLayer_Indexed:
        if (p_pItem->m_nListIndex < uint32_t(kDrawListIndexedLists))
            ppHead = &m_ppFillingLists[p_pItem->m_nListIndex];
        break;
    default: break;
    }
    // An unknown layer or a list index out of range links the item nowhere: AddItem still returns
    // it, but no walk reaches it.
    if (ppHead == nullptr)
        return;
    // Pushed at the head, so a list runs from newest to oldest: adding A, B, C gives C, B, A.
    p_pItem->m_pNextInList = *ppHead;
    *ppHead = p_pItem;
}

SDrawItem* CDrawList::AddItem(int32_t p_nKind, uint32_t p_nLayer, uint32_t p_nListIndex)
{
    CMixedAllocator* pPool = GetFramePool();
    if (pPool == nullptr)
        return nullptr;
    const bool bPacket = p_nKind == e_DrawItem_GeometryPacket;
    // A packet sits directly behind its item in the same allocation, so the two are obtained or
    // refused together.
    const uint32_t nBytes = uint32_t(sizeof(SDrawItem) + (bPacket ? sizeof(SGeometryPacket) : 0));
    void* pMemory = pPool->AllocAligned(nBytes, alignof(SDrawItem));
    if (pMemory == nullptr)
        return nullptr;
    SDrawItem* pItem = new (pMemory) SDrawItem();
    pItem->m_nKind = p_nKind;
    pItem->m_nLayer = p_nLayer;
    pItem->m_nListIndex = p_nListIndex;
    pItem->m_afPosition[3] = 1.0f;
    pItem->m_nViewMask = 1;
    if (bPacket)
    {
        SGeometryPacket* pPacket = new (pItem + 1) SGeometryPacket();
        pItem->m_pPayload = pPacket;
    }
    // Linked before the caller has filled in the position and the payload, so the set must not be
    // drawn until filling is over.
    Link(pItem);
    return pItem;
}

// With two sets the index goes 0, 1, 0, and the drawing pointers stay on the set BeginDraw chose,
// so one set can be drawn while the other fills. The set cleared here was filled two frames ago,
// and its drawing must be finished by now. With one set both sides move together.
void CDrawList::NextFrame()
{
    m_nCurrentSet = (m_nCurrentSet + 1) % m_nFrameSetCount;
    ClearSet(m_nCurrentSet);
    m_pFillingHeads = &m_aHeads[m_nCurrentSet];
    m_ppFillingLists = m_aapLists[m_nCurrentSet];
    if (m_nFrameSetCount == 1)
    {
        m_pDrawingHeads = m_pFillingHeads;
        m_ppDrawingLists = m_ppFillingLists;
    }
}

// Points drawing at the set just filled. It takes no lock, so the caller must make sure that no
// walk and no AddItem is running.
void CDrawList::BeginDraw()
{
    m_pDrawingHeads = m_pFillingHeads;
    m_ppDrawingLists = m_ppFillingLists;
}

// Takes a single layer, not a combination as Draw does. An unknown layer or a bad index gives
// null, the same as an empty list.
SDrawItem* CDrawList::GetDrawingList(uint32_t p_nLayer, uint32_t p_nListIndex) const
{
    switch (p_nLayer)
    {
    case e_DrawLayer_1: return m_pDrawingHeads->m_apLayers[0];
    case e_DrawLayer_2: return m_pDrawingHeads->m_apLayers[1];
    case e_DrawLayer_4: return m_pDrawingHeads->m_apLayers[2];
    case e_DrawLayer_Indexed:
        return p_nListIndex < uint32_t(kDrawListIndexedLists) ? m_ppDrawingLists[p_nListIndex] : nullptr;
    default: return nullptr;
    }
}

// Visits layers 1, 2 and 4, then the indexed lists upwards; bit i of the mask selects list i, so
// 0x5 means lists 0 and 2. The next link is read after the visit, so a visitor may rewrite
// m_pNextToDraw but must leave m_pNextInList alone.
template <class F> void CDrawList::ForEachSelected(uint32_t p_nLayers, uint32_t p_nListMask, F&& p_Visit) const
{
    static const uint32_t kFixed[3] = {e_DrawLayer_1, e_DrawLayer_2, e_DrawLayer_4};
    for (int i = 0; i < 3; ++i)
        if (p_nLayers & kFixed[i])
            for (SDrawItem* p = m_pDrawingHeads->m_apLayers[i]; p != nullptr; p = p->m_pNextInList)
                p_Visit(p);
    if (p_nLayers & e_DrawLayer_Indexed)
        for (int32_t i = 0; i < kDrawListIndexedLists; ++i)
            if (p_nListMask & (1u << i))
                for (SDrawItem* p = m_ppDrawingLists[i]; p != nullptr; p = p->m_pNextInList)
                    p_Visit(p);
}

void CDrawList::DrawItems(SDrawItem* p_pFirst, bool p_bChain)
{
    // A walk started while an item is drawn keeps the outer one's state.
    const bool bOuterInWalk = g_bInWalk, bOuterChain = g_bWalkChain;
    SDrawItem* const pOuterSkip = g_pSkipThrough;
    g_bInWalk = true;
    g_bWalkChain = p_bChain;
    for (SDrawItem* p = p_pFirst; p != nullptr;)
    {
        // A chain mixes layers, so the state is set for each item; for plain lists Draw sets it
        // once beforehand.
        if (p_bChain)
            ApplyLayerState(p->m_nLayer);
        // Cleared before each item so that a skip request counts only for the item that made it.
        g_pSkipThrough = nullptr;
        DrawOneItem(p);
        if (g_pSkipThrough != nullptr)
            p = g_pSkipThrough;
        p = p_bChain ? p->m_pNextToDraw : p->m_pNextInList;
    }
    g_pSkipThrough = pOuterSkip;
    g_bInWalk = bOuterInWalk;
    g_bWalkChain = bOuterChain;
}

// A bucket sort on depth in two passes: the first finds each item's depth and the largest, the
// second spreads the items over the buckets. Items in one bucket are not sorted among themselves.
// It reuses m_pNextToDraw, so a chain built earlier from the same items is no longer valid.
SDrawItem* CDrawList::BuildSortedChain(uint32_t p_nLayers, uint32_t p_nListMask, int32_t p_nMode)
{
    const SMatrix44* pViewProjection = GetViewProjectionColumns();
    // Clip-space depth: the view-projection row that gives z.
    const float* pRow = pViewProjection->m_af[2];
    float fLargest = 1.0f;
    ForEachSelected(p_nLayers, p_nListMask, [&](SDrawItem* p) {
        float fDepth = p->m_afPosition[0] * pRow[0] + p->m_afPosition[1] * pRow[1] + p->m_afPosition[2] * pRow[2] + pRow[3];
        if (!(fDepth > 1.0f)) // NaN too
            fDepth = 1.0f;
        else if (!(fDepth < 1e30f)) // keeps the bucket scale finite
            fDepth = 1e30f;
        p->m_fDepth = fDepth;
        if (fDepth > fLargest)
            fLargest = fDepth;
    });
    SDrawItem* apBuckets[kDrawListSortBuckets] = {};
    // Depths lie between 1 and the largest, so bucket numbers reach about 254. With a largest
    // depth of 99 the scale is 2.54: depth 1 falls in bucket 2, 50 in 127 and 99 in 251.
    const float fScale = 254.0f / (fLargest + 1.0f);
    ForEachSelected(p_nLayers, p_nListMask, [&](SDrawItem* p) {
        int32_t nBucket = int32_t(p->m_fDepth * fScale);
        if (nBucket < 0)
            nBucket = 0;
        if (nBucket > kDrawListSortBuckets - 1)
            nBucket = kDrawListSortBuckets - 1;
        p->m_pNextToDraw = apBuckets[nBucket];
        apBuckets[nBucket] = p;
    });
    // Chain the buckets: built from the end so that the walk order comes out right.
    SDrawItem* pFirst = nullptr;
    SDrawItem* pLast = nullptr;
    for (int32_t n = 0; n < kDrawListSortBuckets; ++n)
    {
        // Mode 1 takes the highest bucket first and so draws far to near; mode 2 draws near to
        // far.
        const int32_t nBucket = p_nMode == 1 ? kDrawListSortBuckets - 1 - n : n;
        SDrawItem* p = apBuckets[nBucket];
        if (p == nullptr)
            continue;
        if (pLast == nullptr)
            pFirst = p;
        else
            pLast->m_pNextToDraw = p;
        // Finds the bucket's tail, to which the next used bucket is joined. The first item put in
        // a bucket got a null link, so this ends, and so does the finished chain.
        while (p->m_pNextToDraw != nullptr)
            p = p->m_pNextToDraw;
        pLast = p;
    }
    return pFirst;
}

// Pushing at the head reverses the visit order: the last selected list comes first, and each list
// runs from oldest to newest. With A, B added to layer 1 and C, D to layer 2, the chain is C, D,
// A, B.
SDrawItem* CDrawList::BuildMergedChain(uint32_t p_nLayers, uint32_t p_nListMask)
{
    SDrawItem* pChain = nullptr;
    ForEachSelected(p_nLayers, p_nListMask, [&](SDrawItem* p) {
        p->m_pNextToDraw = pChain;
        pChain = p;
    });
    return pChain;
}

// Mode 0 walks the lists as they are, newest item first, and modes 1 and 2 sort by depth. Another
// mode draws nothing.
void CDrawList::Draw(uint32_t p_nLayers, uint32_t p_nListMask, int32_t p_nMode)
{
    if (p_nMode == 0)
    {
        static const uint32_t kFixed[3] = {e_DrawLayer_1, e_DrawLayer_2, e_DrawLayer_4};
        for (int i = 0; i < 3; ++i)
            if (p_nLayers & kFixed[i])
            {
                ApplyLayerState(kFixed[i]);
                DrawItems(m_pDrawingHeads->m_apLayers[i], false);
            }
        if (p_nLayers & e_DrawLayer_Indexed)
            for (int32_t i = 0; i < kDrawListIndexedLists; ++i)
                if (p_nListMask & (1u << i))
                    DrawItems(m_ppDrawingLists[i], false);
        return;
    }
    if (p_nMode != 1 && p_nMode != 2)
        return;
    DrawItems(BuildSortedChain(p_nLayers, p_nListMask, p_nMode), true);
}

void CDrawList::DrawChain(uint32_t p_nLayers, uint32_t p_nListMask)
{
    DrawItems(BuildMergedChain(p_nLayers, p_nListMask), true);
}

// Ignores view masks, so true does not mean that the current view shows anything; CountItems takes
// a mask for that.
bool CDrawList::HasItems(uint32_t p_nLayers, uint32_t p_nListMask) const
{
    bool bAny = false;
    ForEachSelected(p_nLayers, p_nListMask, [&](SDrawItem*) { bAny = true; });
    return bAny;
}

int32_t CDrawList::CountItems(uint32_t p_nViewMask, uint32_t p_nLayers, uint32_t p_nListMask) const
{
    int32_t nCount = 0;
    ForEachSelected(p_nLayers, p_nListMask, [&](SDrawItem* p) { nCount += (p->m_nViewMask & p_nViewMask) != 0; });
    return nCount;
}

bool InitDrawList(uint32_t p_nBufferBytes, uint32_t p_nStoredValue, int32_t p_nFrameSets)
{
    ShutdownDrawList();
    // The list is made before the device is checked, so it exists even when this returns false.
    // Items can then be added, but packets get no vertex memory.
    g_pDrawList = new CDrawList(p_nFrameSets, p_nStoredValue);
    Gpu::CDevice* pDevice = GetResourceDevice();
    if (pDevice == nullptr || p_nBufferBytes == 0)
        return false;
    const int32_t nCount = (IsThreadedRendering() || p_nFrameSets >= 2) ? 3 : 2;
    for (int32_t i = 0; i < nCount; ++i)
    {
        Gpu::CBuffer* pBuffer = nullptr;
        if (Gpu::Failed(pDevice->CreateVertexBuffer(p_nBufferBytes, Gpu::e_Usage_Dynamic | Gpu::e_Usage_WriteOnly, 0,
                                                    Gpu::e_Pool_Default, &pBuffer)) ||
            pBuffer == nullptr)
        {
            ReleaseDynamicBuffers();
            return false;
        }
        g_Dynamic.m_apBuffers[i] = pBuffer;
    }
    // Set only when every buffer exists; until then the ring counts as absent. No buffer is locked
    // yet either, so allocations fail until the first NextDynamicBuffer.
    g_Dynamic.m_nCount = nCount;
    g_Dynamic.m_nCurrent = nCount - 1; // the first NextDynamicBuffer takes buffer 0
    g_Dynamic.m_nSize = p_nBufferBytes;
    g_Dynamic.m_nOffset = 0;
    return true;
}

// Also fine when nothing was set up, which is how InitDrawList uses it. No other thread may be
// filling packets, since the packet mutex goes too.
void ShutdownDrawList()
{
    ReleaseDynamicBuffers();
    delete g_pDrawList;
    g_pDrawList = nullptr;
    delete g_Dynamic.m_pPacketLock;
    g_Dynamic.m_pPacketLock = nullptr;
}

bool AllocDynamicVertices(uint32_t p_nBytes, Gpu::CBuffer** p_ppBuffer, uint32_t* p_pnOffset)
{
    // Comparing with the room left avoids an addition that could overflow: with size 1000 and
    // offset 900, 100 bytes fit and 101 are refused. The outputs stay untouched on failure. No
    // lock is taken here; SlotAddress holds the packet mutex around its call.
    if (g_Dynamic.m_nCount == 0 || g_Dynamic.m_apBase[g_Dynamic.m_nCurrent] == nullptr || p_nBytes == 0 ||
        p_nBytes > g_Dynamic.m_nSize - g_Dynamic.m_nOffset)
        return false;
    *p_ppBuffer = g_Dynamic.m_apBuffers[g_Dynamic.m_nCurrent];
    *p_pnOffset = g_Dynamic.m_nOffset;
    g_Dynamic.m_nOffset += p_nBytes;
    return true;
}

namespace
{
// Unlocks (uploads) the current buffer unless it went to the rendering
// thread, then locks the next one whole for the frame's writes.
void TurnDynamicBuffer()
{
    Gpu::CBuffer* pOld = g_Dynamic.m_apBuffers[g_Dynamic.m_nCurrent];
    // Only what the frame handed out was written. A buffer handed to the
    // rendering thread is uploaded there.
    if (pOld != nullptr && g_Dynamic.m_nHanded != g_Dynamic.m_nCurrent && pOld->IsLocked())
        pOld->UnlockWritten(g_Dynamic.m_nOffset);
    g_Dynamic.m_apBase[g_Dynamic.m_nCurrent] = nullptr;
    g_Dynamic.m_nOffset = 0;
    g_Dynamic.m_nCurrent = (g_Dynamic.m_nCurrent + 1) % g_Dynamic.m_nCount;
    // Back at the handed buffer: the rendering thread uploaded it (the game
    // thread waited for that frame), and it is this thread's again.
    if (g_Dynamic.m_nHanded == g_Dynamic.m_nCurrent)
        g_Dynamic.m_nHanded = -1;
    Gpu::CBuffer* pBuffer = g_Dynamic.m_apBuffers[g_Dynamic.m_nCurrent];
    // A size of 0 locks the whole buffer, and the discard flag gives up the old contents, so
    // nothing carries over from its last use. If the lock fails the base stays null and the
    // frame's allocations are refused.
    void* pBase = nullptr;
    if (pBuffer != nullptr && Gpu::Succeeded(pBuffer->Lock(0, 0, &pBase, Gpu::e_Lock_Discard)))
        g_Dynamic.m_apBase[g_Dynamic.m_nCurrent] = static_cast<uint8_t*>(pBase);
}
} // namespace

void NextDynamicBuffer()
{
    if (g_Dynamic.m_nCount == 0)
        return;
    if (g_Dynamic.m_bTurnedAtHandOff)
    {
        // Used up at once, so one hand-off saves exactly one turn.
        g_Dynamic.m_bTurnedAtHandOff = false;
        return;
    }
    TurnDynamicBuffer();
}

// Ends the frame's writing when the same thread draws. The current index stays put, and the next
// turn finds the buffer unlocked and does not upload it again.
void UnlockDynamicVertices()
{
    if (g_Dynamic.m_nCount == 0)
        return;
    Gpu::CBuffer* pBuffer = g_Dynamic.m_apBuffers[g_Dynamic.m_nCurrent];
    if (pBuffer != nullptr && g_Dynamic.m_nHanded != g_Dynamic.m_nCurrent && pBuffer->IsLocked())
        pBuffer->UnlockWritten(g_Dynamic.m_nOffset);
    // Nothing more is written into it before the next buffer is locked.
    g_Dynamic.m_apBase[g_Dynamic.m_nCurrent] = nullptr;
}

// With buffer 0 current and 600 bytes written, buffer 0 and 600 are recorded for the upload, and
// buffer 1 becomes current, locked and empty.
void HandDynamicVerticesToRenderer()
{
    if (g_Dynamic.m_nCount == 0)
        return;
    Gpu::CBuffer* pBuffer = g_Dynamic.m_apBuffers[g_Dynamic.m_nCurrent];
    g_Dynamic.m_pUpload = nullptr;
    g_Dynamic.m_nUploadBytes = 0;
    if (g_Dynamic.m_bTurnedAtHandOff)
    {
        // No frame began since the last hand-off: the buffer locked then
        // waits, empty, for the next frame.
        return;
    }
    g_Dynamic.m_nHanded = -1;
    if (pBuffer != nullptr && pBuffer->IsLocked())
    {
        // Recorded before the turn below, which resets the offset and would unlock the buffer
        // itself if it were not marked as handed.
        g_Dynamic.m_pUpload = pBuffer;
        g_Dynamic.m_nUploadBytes = g_Dynamic.m_nOffset;
        g_Dynamic.m_nHanded = g_Dynamic.m_nCurrent;
    }
    // The next frame's buffer is locked now, while the rendering thread
    // waits and the device is free; the frame's NextDynamicBuffer keeps it.
    TurnDynamicBuffer();
    g_Dynamic.m_bTurnedAtHandOff = true;
}

void UploadHandedDynamicVertices()
{
    Gpu::CBuffer* pBuffer = g_Dynamic.m_pUpload;
    // Cleared first, so a second call uploads nothing. m_nHanded is left alone, as it belongs to
    // the game thread.
    g_Dynamic.m_pUpload = nullptr;
    if (pBuffer != nullptr && pBuffer->IsLocked())
        pBuffer->UnlockWritten(g_Dynamic.m_nUploadBytes);
}

// Null both for a buffer outside the ring and for one that is not open for writing.
uint8_t* GetDynamicBufferBase(const Gpu::CBuffer* p_pBuffer)
{
    for (int32_t i = 0; i < g_Dynamic.m_nCount; ++i)
        if (g_Dynamic.m_apBuffers[i] == p_pBuffer)
            return g_Dynamic.m_apBase[i];
    return nullptr;
}

} // namespace SarvelEngine
