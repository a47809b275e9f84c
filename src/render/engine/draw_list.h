#pragma once

#include <cstdint>

class CVantorMutex;

namespace Gpu
{
class CBuffer;
}

namespace SarvelEngine
{

constexpr int32_t kDrawListIndexedLists = 32;
constexpr int32_t kDrawListMaxFrameSets = 2;
constexpr int32_t kDrawListSortBuckets = 256;
constexpr int32_t kDynamicVertexBufferMax = 3;
constexpr int32_t kGeometryPacketSlots = 16;

// Layers, as bits.
constexpr uint32_t e_DrawLayer_1 = 1;
constexpr uint32_t e_DrawLayer_2 = 2;
constexpr uint32_t e_DrawLayer_4 = 4;
constexpr uint32_t e_DrawLayer_Indexed = 8;

enum EDrawItemKind : int32_t
{
    e_DrawItem_RenderItem = 0,
    e_DrawItem_GeometryPacket = 1
};

enum EGeometryPrimitive : int32_t
{
    e_Geometry_TriangleList = 0,
    e_Geometry_TriangleFan = 1,
    e_Geometry_TriangleStrip = 2,
    e_Geometry_LineList = 3
};

// Handed to a geometry packet's render callback before each pass.
struct SGeometryPacketContext
{
    int32_t m_anUnset[2] = {-1, -1};
    void* m_pUserData = nullptr;
    int32_t m_nPass = 0;
    int32_t m_nReserved = 0;
};
using PFN_GeometryPacketRender = int32_t (*)(SGeometryPacketContext* p_pContext);

// Immediate geometry whose vertices live in the frame's dynamic vertex buffer,
// one stream per vertex-element slot (0 positions, 7 and 8 texture
// coordinates, 9 colours).
struct SGeometryPacket
{
    uint32_t m_nPrimitiveCount;
    uint32_t m_nVertexCount;
    uint32_t m_nPrimitiveType;
    PFN_GeometryPacketRender m_pfnRender;
    void* m_pUserData;
    uint32_t m_bPrimitiveCountGiven;
    uint32_t m_nReserved;
    Gpu::CBuffer* m_apStreamBuffers[kGeometryPacketSlots];
    uint32_t m_anStreamOffsets[kGeometryPacketSlots];
    uint32_t m_nTexCoordSize0;
    uint32_t m_nTexCoordSize1;

    // Where to write the packet's data (vertex count x 12, x 4, x floats x 4
    // bytes), taken from the dynamic buffer on first call; null when the
    // buffer has no room left or is not locked for writing.
    float* GetPositions();
    uint32_t* GetColors();
    float* GetTexCoords(uint32_t p_nFloatsPerVertex);
    // Second texture coordinates (slot 8).
    float* GetTexCoords1(uint32_t p_nFloatsPerVertex);

  private:
    void* SlotAddress(uint32_t p_nSlot, uint64_t p_nBytes);
};

struct SDrawItem
{
    int32_t m_nKind;
    uint32_t m_nLayer;
    uint32_t m_nListIndex;
    float m_afPosition[4];
    uint32_t m_nViewMask;
    void* m_pPayload;
    SDrawItem* m_pNextInList;
    SDrawItem* m_pNextToDraw;
    float m_fDepth;

    SGeometryPacket* GetPacket() const
    {
        return m_nKind == e_DrawItem_GeometryPacket ? static_cast<SGeometryPacket*>(m_pPayload) : nullptr;
    }
};

// Replaces how a kind-0 item's render item is drawn (null: DrawRenderItem).
using PFN_DrawRenderItem = bool (*)(void* p_pRenderItem);
void SetDrawListRenderItemDrawer(PFN_DrawRenderItem p_pfnDraw);
// The item being drawn (null between draws).
SDrawItem* GetCurrentDrawItem();
// While a list is drawn: the item its walk draws after this one (null at the
// end of the walk, or outside one).
SDrawItem* GetNextDrawItem(const SDrawItem* p_pItem);
// Called by a packet being drawn that drew the items after it (up to this
// one, found by GetNextDrawItem) along with its own: the walk goes on after
// that item. Outside a walk nothing changes.
void SkipDrawItemsThrough(SDrawItem* p_pLast);

class CDrawList
{
  public:
    struct SHeadRecord
    {
        SDrawItem* m_apLayers[3];
        uint32_t m_nReserved;
    };

    CDrawList(int32_t p_nFrameSets, uint32_t p_nStoredValue);
    ~CDrawList();
    CDrawList(const CDrawList&) = delete;
    CDrawList& operator=(const CDrawList&) = delete;

    void EnableLock();
    // Null when the frame pool is full (the item is dropped).
    SDrawItem* AddItem(int32_t p_nKind, uint32_t p_nLayer, uint32_t p_nListIndex);
    void NextFrame();
    void BeginDraw();
    // Mode 0 unsorted, 1 far to near, 2 near to far.
    void Draw(uint32_t p_nLayers, uint32_t p_nListMask, int32_t p_nMode);
    void DrawChain(uint32_t p_nLayers, uint32_t p_nListMask);
    bool HasItems(uint32_t p_nLayers, uint32_t p_nListMask) const;
    int32_t CountItems(uint32_t p_nViewMask, uint32_t p_nLayers, uint32_t p_nListMask) const;

    // Builds the chain of one sorted pass without drawing it (mode 1 or 2).
    SDrawItem* BuildSortedChain(uint32_t p_nLayers, uint32_t p_nListMask, int32_t p_nMode);
    // Builds the chain of DrawChain without drawing it.
    SDrawItem* BuildMergedChain(uint32_t p_nLayers, uint32_t p_nListMask);
    // Head of a drawing-set list: layer 1, 2 or 4, or 8 with an index.
    SDrawItem* GetDrawingList(uint32_t p_nLayer, uint32_t p_nListIndex) const;
    int32_t GetFrameSetCount() const { return m_nFrameSetCount; }
    int32_t GetCurrentSet() const { return m_nCurrentSet; }

  private:
    void Link(SDrawItem* p_pItem);
    void ClearSet(int32_t p_nSet);
    void DrawItems(SDrawItem* p_pFirst, bool p_bChain);
    template <class F> void ForEachSelected(uint32_t p_nLayers, uint32_t p_nListMask, F&& p_Visit) const;

    SHeadRecord* m_pFillingHeads;
    SDrawItem** m_ppFillingLists;
    SHeadRecord* m_pDrawingHeads;
    SDrawItem** m_ppDrawingLists;
    SHeadRecord m_aHeads[kDrawListMaxFrameSets];
    SDrawItem* m_aapLists[kDrawListMaxFrameSets][kDrawListIndexedLists];
    int32_t m_nFrameSetCount;
    int32_t m_nCurrentSet = 0;
    bool m_bUseLock = false;
    CVantorMutex* m_pLock = nullptr;
    uint32_t m_nStoredValue;
};

extern CDrawList* g_pDrawList;

// Creates the draw list and its 2 (3 when threaded) dynamic vertex buffers of
// the given size; false when a buffer can't be created.
bool InitDrawList(uint32_t p_nBufferBytes, uint32_t p_nStoredValue, int32_t p_nFrameSets);
void ShutdownDrawList();
// Hands out the current buffer and running offset; false (nothing changed)
// when the bytes don't fit in what is left of the buffer.
bool AllocDynamicVertices(uint32_t p_nBytes, Gpu::CBuffer** p_ppBuffer, uint32_t* p_pnOffset);
void NextDynamicBuffer();
void UnlockDynamicVertices();
// The frame hand-off to the rendering thread (called on the game thread while
// the rendering thread waits): the current buffer stays locked, nothing more
// is written into it, and the rendering thread's next frame uploads it with
// UploadHandedDynamicVertices before it draws. The upload (and the driver's
// copy of the buffer) thus runs on the thread that draws with the buffer. The
// next frame's buffer is locked here too, while the device is free, and the
// frame's NextDynamicBuffer keeps it instead of turning again. The game
// thread waits for the rendering thread's frame (the next hand-off, or
// WaitForRenderIdle) before it turns back to a handed buffer.
void HandDynamicVerticesToRenderer();
void UploadHandedDynamicVertices();
// Locked address of a dynamic buffer, null when it isn't locked.
uint8_t* GetDynamicBufferBase(const Gpu::CBuffer* p_pBuffer);

} // namespace SarvelEngine
