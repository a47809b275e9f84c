/*
 * Draws effect geometry straight to the device: single queued items, runs of matching neighbours
 * merged into one triangle list, and vertex sets drawn once per origin. Each route copies its
 * vertices into a dynamic buffer of its own, then loops over up to four passes in which the
 * technique runs, the texture and streams are bound and the triangles are drawn. The draw list
 * comes in through the render callbacks, which answer 0 because the drawing is already done. The
 * buffers are kept between draws and remade when the engine device changes.
 */
#include "fx/fx_draw.h"

#include <algorithm>
#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Particles/position_color_tex.h"
#include "fx/fx_decal.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture2d.h"

using namespace SarvelEngine;

namespace
{
Gpu::CBuffer* s_pBuffer = nullptr;
Gpu::CDevice* s_pBufferDevice = nullptr;
// Vertex sets of any size (the rain): grown to the largest set, uploaded once
// per set however many times it is drawn.
Gpu::CBuffer* s_pSetBuffer = nullptr;
Gpu::CDevice* s_pSetBufferDevice = nullptr;
int32_t s_nSetCapacity = 0;
uint32_t s_nSetUploaded = 0;

bool EnsureBuffer()
{
    Gpu::CDevice* pDevice = GetEngineDevice();
    if (pDevice == nullptr)
        return false;
    // Comparing devices comes first: a pointer kept from an earlier device would pass the null
    // test below and be locked on the wrong device.
    if (s_pBufferDevice != pDevice)
    {
        // A buffer of another device is gone with it.
        s_pBuffer = nullptr;
        s_pBufferDevice = pDevice;
    }
    return s_pBuffer != nullptr ||
           CreateDynamicVertexBuffer(&s_pBuffer, uint32_t(sizeof(SFxDrawVertex)) * kFxMaxItemVertices, 0);
}

// Puts a batch's vertices in the set buffer unless they are there already. The serial alone
// identifies the content, so a batch whose vertices change must also get a new serial, or the old
// ones are drawn again.
bool UploadSet(const SFxBatch& p_rBatch)
{
    Gpu::CDevice* pDevice = GetEngineDevice();
    if (pDevice == nullptr)
        return false;
    if (s_pSetBufferDevice != pDevice)
    {
        s_pSetBuffer = nullptr;
        s_nSetCapacity = 0;
        s_nSetUploaded = 0;
        s_pSetBufferDevice = pDevice;
    }
    // A serial of 0 opts out of reuse: such a batch is copied again for each draw.
    if (s_pSetBuffer != nullptr && s_nSetUploaded == p_rBatch.m_nSerial && p_rBatch.m_nSerial != 0)
        return true;
    // The capacity is 0 after a device change, so this branch also makes the first buffer. It
    // grows to the exact count: with room for 600 vertices, a set of 900 remakes the buffer and a
    // later set of 300 reuses it.
    if (s_nSetCapacity < p_rBatch.m_nVertexCount)
    {
        Gpu::SafeRelease(s_pSetBuffer);
        s_nSetCapacity = 0;
        if (!CreateDynamicVertexBuffer(&s_pSetBuffer,
                                       uint32_t(sizeof(SFxDrawVertex)) * uint32_t(p_rBatch.m_nVertexCount), 0))
            return false;
        s_nSetCapacity = p_rBatch.m_nVertexCount;
    }
    // The old serial is forgotten before the content is touched, so a failed lock or unlock cannot
    // leave the buffer marked as holding a set.
    s_nSetUploaded = 0;
    void* pData = nullptr;
    const uint32_t nBytes = uint32_t(sizeof(SFxDrawVertex)) * uint32_t(p_rBatch.m_nVertexCount);
    if (!LockBuffer(s_pSetBuffer, 0, nBytes, &pData, Gpu::e_Lock_Discard))
        return false;
    std::memcpy(pData, p_rBatch.m_pVertices, nBytes);
    if (!UnlockBuffer(s_pSetBuffer))
        return false;
    s_nSetUploaded = p_rBatch.m_nSerial;
    return true;
}

// The item's own device texture (white without one) on the diffuse sampler.
void BindItemTexture(const STexture2D* p_pTexture, bool p_bWrap)
{
    const int nStage = FindSamplerForKey(GameSemantic(e_GameSemantic_DiffuseMap));
    if (nStage < 0)
        return;
    const STexture2D* pTexture = p_pTexture != nullptr ? p_pTexture : GetWhiteTexture();
    SetSamplerBitmap(pTexture != nullptr ? pTexture->m_pDeviceTexture : nullptr, uint32_t(nStage));
    SetSamplerFilter(uint32_t(nStage), 2, 2, 0);
    if (p_bWrap)
        SetSamplerAddress(uint32_t(nStage), 0, 0, 0);
}

// One interleaved buffer serves as three streams of equal stride, with the colour at byte 12 of
// each vertex and the texture coordinates at byte 16. The offsets are written by hand, so a change
// to the layout of SFxDrawVertex must be repeated here.
bool SetVertexStreams(Gpu::CBuffer* p_pBuffer)
{
    SStreamDesc Positions, Colors, TexCoords;
    Positions.m_pBuffer = Colors.m_pBuffer = TexCoords.m_pBuffer = p_pBuffer;
    Positions.m_nStride = Colors.m_nStride = TexCoords.m_nStride = uint32_t(sizeof(SFxDrawVertex));
    Colors.m_nOffset = 12;
    TexCoords.m_nOffset = 16;
    return SetStream(0, Positions) && SetStream(7, TexCoords) && SetStream(9, Colors);
}

// Runs of queued items drawn as one vertex set: grown to the largest run.
Gpu::CBuffer* s_pRunBuffer = nullptr;
Gpu::CDevice* s_pRunBufferDevice = nullptr;
int32_t s_nRunCapacity = 0;
// A run is cut there, which keeps its buffer within a few hundred kilobytes.
constexpr int32_t kFxRunMaxItems = 4096;

// The item's triangles as a list: its vertex count once turned into one.
int32_t ListVertexCount(const SFxDrawHeader& h)
{
    // An answer of 0 keeps the item out of any run; RenderFxPacket then passes it to DrawFxItemNow
    // alone.
    if (h.m_nVertexCount < 3 || h.m_nVertexCount > kFxMaxItemVertices)
        return 0;
    // A list drops an incomplete last triangle (8 vertices give 6), while a strip or fan has one
    // triangle for each vertex after the second (5 vertices give 3 triangles, so 9 list vertices).
    return h.m_nPrimitive == 0 ? h.m_nVertexCount / 3 * 3 : (h.m_nVertexCount - 2) * 3;
}

// Copies an item as separate triangles and returns the position after the last one, ready for the
// next item. It must write exactly as many vertices as ListVertexCount reports, since a run's
// buffer size and triangle count come from that sum.
SFxDrawVertex* WriteTriangles(const SFxDrawHeader& h, const SFxDrawVertex* v, SFxDrawVertex* p_pOut)
{
    const int32_t n = h.m_nVertexCount;
    if (h.m_nPrimitive == 0)
    {
        const int32_t nList = n / 3 * 3;
        std::memcpy(p_pOut, v, sizeof(SFxDrawVertex) * size_t(nList));
        return p_pOut + nList;
    }
    // Five vertices give 0 1 2, 1 3 2 and 2 3 4 for a strip, and 0 1 2, 0 2 3 and 0 3 4 for a fan.
    for (int32_t i = 0; i + 2 < n; ++i)
    {
        if (h.m_nPrimitive == 2)
        {
            // A strip's odd triangles turn the other way.
            *p_pOut++ = v[i];
            *p_pOut++ = v[(i & 1) != 0 ? i + 2 : i + 1];
            *p_pOut++ = v[(i & 1) != 0 ? i + 1 : i + 2];
        }
        else
        {
            *p_pOut++ = v[0];
            *p_pOut++ = v[i + 1];
            *p_pOut++ = v[i + 2];
        }
    }
    return p_pOut;
}

// Items drawn together look as they do one after the other: the same
// technique, transparency, texture and views, and no per-item value (decals
// carry their box).
bool SameRun(const SFxDrawHeader& a, const SFxDrawHeader& b)
{
    // Testing one side for the decal technique is enough, because the two techniques are known to
    // be equal by then.
    return a.m_nTechnique == b.m_nTechnique && a.m_nTechnique != e_FxTechnique_Decal &&
           a.m_fTransparencyType == b.m_fTransparencyType && a.m_pTexture == b.m_pTexture &&
           a.m_nDiffuseHandle == b.m_nDiffuseHandle && a.m_bHasZFadeDist == b.m_bHasZFadeDist &&
           a.m_fZFadeDist == b.m_fZFadeDist;
}

// Recognises an effect item by its render callback, for only then is the user data known to be a
// header with its vertices directly behind it. Other items give null, which ends a run.
const SFxDrawHeader* QueuedHeader(const SDrawItem* p_pItem)
{
    const SGeometryPacket* pPacket = p_pItem != nullptr ? p_pItem->GetPacket() : nullptr;
    if (pPacket == nullptr || pPacket->m_pfnRender != &RenderFxPacket || pPacket->m_pUserData == nullptr)
        return nullptr;
    return static_cast<const SFxDrawHeader*>(pPacket->m_pUserData);
}

bool EnsureRunBuffer(int32_t p_nVertices)
{
    Gpu::CDevice* pDevice = GetEngineDevice();
    if (pDevice == nullptr)
        return false;
    if (s_pRunBufferDevice != pDevice)
    {
        s_pRunBuffer = nullptr;
        s_nRunCapacity = 0;
        s_pRunBufferDevice = pDevice;
    }
    if (s_pRunBuffer != nullptr && s_nRunCapacity >= p_nVertices)
        return true;
    Gpu::SafeRelease(s_pRunBuffer);
    s_nRunCapacity = 0;
    // The floor of 1024 lets small runs share a buffer: after a run of 300 vertices, one of 1000
    // needs no new buffer.
    const int32_t nCapacity = std::max(p_nVertices, 1024);
    if (!CreateDynamicVertexBuffer(&s_pRunBuffer, uint32_t(sizeof(SFxDrawVertex)) * uint32_t(nCapacity), 0))
        return false;
    s_nRunCapacity = nCapacity;
    return true;
}

bool DrawFxRunNow(SDrawItem* p_pFirst, SDrawItem* p_pLast, int32_t p_nVertices);

// The soft and screen techniques answer 0 as "no pass".
int32_t RunTechnique(int32_t p_nTechnique, STechniqueContext* p_pContext)
{
    if (p_nTechnique == e_FxTechnique_PositionColorTex)
        return PositionColorTexTechnique(p_pContext);
    if (p_nTechnique == e_FxTechnique_Decal)
        return DecalItemTechnique(p_pContext);
    const int32_t n = p_nTechnique == e_FxTechnique_Soft ? PositionColorTexZFadeTechnique(p_pContext)
                                                         : PositionColorTexScreenTechnique(p_pContext);
    return n == 0 ? e_Technique_NoPass : n;
}
} // namespace

// Draws one item by itself in its own primitive type. A technique that declines the first pass
// leaves the result false, while one that stops after a later pass still gives true.
bool DrawFxItemNow(const SFxDrawHeader& h, const SFxDrawVertex* p_pVertices)
{
    if (h.m_nVertexCount <= 0 || h.m_nVertexCount > kFxMaxItemVertices || p_pVertices == nullptr)
        return false;
    RegisterGameSemantics();
    if (!EnsureBuffer())
        return false;
    void* pData = nullptr;
    const uint32_t nBytes = uint32_t(sizeof(SFxDrawVertex)) * uint32_t(h.m_nVertexCount);
    if (!LockBuffer(s_pBuffer, 0, nBytes, &pData, Gpu::e_Lock_Discard))
        return false;
    std::memcpy(pData, p_pVertices, nBytes);
    if (!UnlockBuffer(s_pBuffer))
        return false;
    STechniqueItem Item;
    Item.SetFloat(e_Semantic_TransparencyType, h.m_fTransparencyType);
    Item.SetGameHandle(e_GameSemantic_DiffuseMap, h.m_nDiffuseHandle != 0 ? h.m_nDiffuseHandle : -1);
    const bool bDecal = h.m_nTechnique == e_FxTechnique_Decal;
    if (bDecal)
    {
        // The box rows are a 3 x 4 value, which only a parameter list carries.
        Item.SetValue(GameSemantic(e_GameSemantic_DecalValues), h.m_afDecalValues);
        if (!SetSemanticValue(GameSemantic(e_GameSemantic_DecalMatrix), h.m_afDecalBox, &Item.m_pParams))
            return false;
    }
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    SetCullMode(Gpu::e_Cull_None);
    bool bDrawn = false;
    for (Context.m_nPass = 0; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (RunTechnique(h.m_nTechnique, &Context) <= 0)
            break;
        // A decal's texture is clamped at its box's edges (set by its technique).
        BindItemTexture(h.m_pTexture, !bDecal);
        if (!SetVertexStreams(s_pBuffer))
            return false;
        const uint32_t n = uint32_t(h.m_nVertexCount);
        // The draw calls count triangles, not vertices: 6 vertices are 2 triangles as a list but 4
        // as a strip or fan.
        switch (h.m_nPrimitive)
        {
        case 0:
            bDrawn = DrawTriangleList(0, n / 3);
            break;
        case 2:
            bDrawn = DrawTriangleStrip(0, n - 2);
            break;
        default:
            bDrawn = DrawTriangleFan(0, n - 2);
            break;
        }
        if (!bDrawn)
            return false;
    }
    return bDrawn;
}

// Also looks ahead in the draw list for items it can take along. With three matching strips of 4
// vertices in a row, the first call draws 18 vertices as 6 triangles and the other two items are
// skipped.
int32_t RenderFxPacket(SGeometryPacketContext* p_pContext)
{
    if (p_pContext->m_nPass != 0 || p_pContext->m_pUserData == nullptr)
        return 0;
    const auto* pHeader = static_cast<const SFxDrawHeader*>(p_pContext->m_pUserData);
    // The items the list draws next that look the same are drawn with this
    // one, as one vertex set.
    SDrawItem* pSelf = GetCurrentDrawItem();
    if (QueuedHeader(pSelf) == pHeader && ListVertexCount(*pHeader) > 0 && pHeader->m_nTechnique != e_FxTechnique_Decal)
    {
        SDrawItem* pLast = pSelf;
        int32_t nVertices = ListVertexCount(*pHeader);
        int32_t nItems = 1;
        // The search ends at the first item that differs instead of looking past it, so the merged
        // draw keeps the order of the list, which blended items depend on.
        for (SDrawItem* q = GetNextDrawItem(pSelf); q != nullptr && nItems < kFxRunMaxItems; q = GetNextDrawItem(q))
        {
            const SFxDrawHeader* h = QueuedHeader(q);
            if (h == nullptr || q->m_nLayer != pSelf->m_nLayer || q->m_nListIndex != pSelf->m_nListIndex ||
                q->m_nViewMask != pSelf->m_nViewMask || !SameRun(*pHeader, *h) || ListVertexCount(*h) == 0)
                break;
            nVertices += ListVertexCount(*h);
            pLast = q;
            ++nItems;
        }
        if (pLast != pSelf)
        {
            DrawFxRunNow(pSelf, pLast, nVertices);
            // The list must pass over the whole run, or its items would be drawn a second time.
            SkipDrawItemsThrough(pLast);
            return 0;
        }
    }
    DrawFxItemNow(*pHeader, reinterpret_cast<const SFxDrawVertex*>(pHeader + 1));
    // The item drew itself: no pass for the draw list.
    return 0;
}

namespace
{
// p_nVertices must be the sum of ListVertexCount over the run, as the caller's search adds it up,
// because it sizes the lock that WriteTriangles fills. The last item must be reachable from the
// first: the walk has no other end.
bool DrawFxRunNow(SDrawItem* p_pFirst, SDrawItem* p_pLast, int32_t p_nVertices)
{
    RegisterGameSemantics();
    if (!EnsureRunBuffer(p_nVertices))
        return false;
    void* pData = nullptr;
    if (!LockBuffer(s_pRunBuffer, 0, uint32_t(sizeof(SFxDrawVertex)) * uint32_t(p_nVertices), &pData,
                    Gpu::e_Lock_Discard))
        return false;
    auto* pOut = static_cast<SFxDrawVertex*>(pData);
    for (SDrawItem* q = p_pFirst;; q = GetNextDrawItem(q))
    {
        const SFxDrawHeader* h = QueuedHeader(q);
        pOut = WriteTriangles(*h, reinterpret_cast<const SFxDrawVertex*>(h + 1), pOut);
        if (q == p_pLast)
            break;
    }
    if (!UnlockBuffer(s_pRunBuffer))
        return false;
    // The first item's values stand for the whole run, since SameRun matched each of the others
    // against it.
    const SFxDrawHeader& h = *QueuedHeader(p_pFirst);
    STechniqueItem Item;
    Item.SetFloat(e_Semantic_TransparencyType, h.m_fTransparencyType);
    Item.SetGameHandle(e_GameSemantic_DiffuseMap, h.m_nDiffuseHandle != 0 ? h.m_nDiffuseHandle : -1);
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    SetCullMode(Gpu::e_Cull_None);
    bool bDrawn = false;
    for (Context.m_nPass = 0; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (RunTechnique(h.m_nTechnique, &Context) <= 0)
            break;
        BindItemTexture(h.m_pTexture, true);
        if (!SetVertexStreams(s_pRunBuffer))
            return false;
        bDrawn = DrawTriangleList(0, uint32_t(p_nVertices) / 3);
        if (!bDrawn)
            return false;
    }
    return bDrawn;
}
} // namespace

// Draws the whole vertex set once, with origin number p_nDraw as an item value. Going through the
// origins in turn copies the vertices just once, provided the serial is not 0 and no other batch
// comes between.
bool DrawFxBatchNow(const SFxBatch& p_rBatch, int32_t p_nDraw)
{
    if (p_rBatch.m_nVertexCount < 3 || p_rBatch.m_pVertices == nullptr || p_rBatch.m_pfnTechnique == nullptr ||
        p_nDraw < 0 || p_nDraw >= p_rBatch.m_nDrawCount || p_nDraw >= kFxBatchMaxDraws)
        return false;
    RegisterGameSemantics();
    if (!UploadSet(p_rBatch))
        return false;
    STechniqueItem Item;
    if (p_rBatch.m_bHasTransparencyType)
        Item.SetFloat(e_Semantic_TransparencyType, p_rBatch.m_fTransparencyType);
    Item.SetGameHandle(e_GameSemantic_DiffuseMap, p_rBatch.m_nDiffuseHandle != 0 ? p_rBatch.m_nDiffuseHandle : -1);
    if (p_rBatch.m_bHasOrigin)
        Item.SetValue(GameSemantic(e_GameSemantic_RainOrigin), p_rBatch.m_aafOrigin[p_nDraw]);
    STechniqueContext Context;
    Context.m_pInstance = &Item;
    SetCullMode(Gpu::e_Cull_None);
    bool bDrawn = false;
    for (Context.m_nPass = 0; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (p_rBatch.m_pfnTechnique(&Context) <= 0)
            break;
        BindItemTexture(p_rBatch.m_pTexture, true);
        if (!SetVertexStreams(s_pSetBuffer))
            return false;
        bDrawn = DrawTriangleList(0, uint32_t(p_rBatch.m_nVertexCount) / 3);
        if (!bDrawn)
            return false;
    }
    return bDrawn;
}

int32_t RenderFxBatchPacket(SGeometryPacketContext* p_pContext)
{
    // The queued draw holds just a pointer to its batch, so the batch and its vertices must stay
    // alive until the list has been drawn.
    if (p_pContext->m_nPass == 0 && p_pContext->m_pUserData != nullptr)
    {
        const auto* pDraw = static_cast<const SFxBatchDraw*>(p_pContext->m_pUserData);
        DrawFxBatchNow(*pDraw->m_pBatch, pDraw->m_nDraw);
    }
    return 0;
}

// Forgetting the devices along with the buffers sends the next draw down the new-device path, so
// drawing can resume after a release.
void ReleaseFxDrawBuffer()
{
    Gpu::SafeRelease(s_pRunBuffer);
    s_pRunBufferDevice = nullptr;
    s_nRunCapacity = 0;
    Gpu::SafeRelease(s_pSetBuffer);
    s_pSetBufferDevice = nullptr;
    s_nSetCapacity = 0;
    s_nSetUploaded = 0;
    Gpu::SafeRelease(s_pBuffer);
    s_pBufferDevice = nullptr;
}
