/*
 * Turns parts of polygonal models into pool-allocated render items, files them in the draw list by
 * transparency type, and later draws them one material pass at a time. Model, material and list
 * lookups go through a table of function pointers; while an entry is null, its lookup yields no
 * result. AddRenderItem resolves material and type once, when the item is queued, so
 * DrawRenderItem only checks the view mask, runs the material's passes and hands the packet to
 * DrawPolygonalPacket. That function needs a vertex format set beforehand, since it binds only the
 * streams of the current format.
 */
#include "render/engine/render_items.h"

#include <atomic>
#include <new>

#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_device.h"

namespace SarvelEngine
{

namespace
{
using namespace Gpu;

SRenderItemServices g_Services;
// Counted by the game thread, reset at the frame end by the drawing thread too.
std::atomic<uint32_t> g_nItemCounter{0};
SSemanticSource* g_pCurrentRenderObject = nullptr;
int32_t g_nFrameQuadBitmap = -1;

// The part's own material is looked up first because the override service receives it and may
// decline with -1. Objects without a game instance (-1) skip the override.
int32_t PartMaterial(const SSemanticSource* p_pObject, int32_t p_nPart)
{
    if (!p_pObject || p_nPart < 0)
        return -1;
    const int32_t nOwn =
        g_Services.m_pfnGetPartMaterial ? g_Services.m_pfnGetPartMaterial(p_pObject->m_nPolygonalModel, p_nPart) : -1;
    if (p_pObject->m_nGameInstance != -1 && g_Services.m_pfnGetMaterialOverride)
    {
        const int32_t nOverride = g_Services.m_pfnGetMaterialOverride(p_pObject->m_nGameInstance, p_nPart, nOwn);
        if (nOverride != -1)
            return nOverride;
    }
    return nOwn;
}

// Searches the object's own parameters, then its game instance, then the material; the first value
// found wins and 0 stands for none. The value is a float cut to an integer, so 5.0 gives 5. The
// object is read without a null test, so the caller has to check it.
int32_t TransparencyType(const SSemanticSource* p_pObject, int32_t p_nMaterial)
{
    const void* pValue = FindSemanticValue(e_Semantic_TransparencyType, p_pObject->m_pParams);
    if (!pValue && p_pObject->m_nGameInstance != -1)
        pValue = GetInstanceSemanticValue(e_Semantic_TransparencyType, p_pObject->m_nGameInstance);
    if (!pValue && p_nMaterial != -1)
        pValue = GetMaterialSemanticValue(e_Semantic_TransparencyType, p_nMaterial);
    if (!pValue)
        return 0;
    return int32_t(*static_cast<const float*>(pValue));
}
}  // namespace

void SetRenderItemServices(const SRenderItemServices& p_Services) { g_Services = p_Services; }

uint32_t GetTransparencyClassFlags(int32_t p_nType)
{
    switch (p_nType)
    {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9:
    case 11: case 12: case 13: case 14: case 16:
        return 0x10000;
    case 5: case 10: case 15:
        return 0x8000;
    default:
        return 0;
    }
}

uint32_t GetPartSortKey(const SSemanticSource* p_pRenderObject, int32_t p_nPart)
{
    const int32_t nModel = p_pRenderObject ? p_pRenderObject->m_nPolygonalModel : -1;
    const int32_t nMaterial = g_Services.m_pfnGetPartMaterial ? g_Services.m_pfnGetPartMaterial(nModel, p_nPart) : -1;
    // Ids are masked to their slots, so models 256 apart share a key. Material 5, model 3 and part
    // 2 give 0x14000 | 0xC0 | 0x2 = 0x140C2; a missing material (-1) fills its slot with 0xFF.
    return ((uint32_t(nMaterial) & 0xFF) << 14) | ((uint32_t(nModel) & 0xFF) << 6) | (uint32_t(p_nPart) & 0x3F);
}

SDrawItem* AddRenderItem(const SRenderItemDesc& p_Desc)
{
    CMixedAllocator* pPool = GetFramePool();
    if (!pPool)
        return nullptr;
    void* pMemory = pPool->AllocAligned(sizeof(SRenderItem), 32);
    if (!pMemory)
        return nullptr;
    SRenderItem* pItem = new (pMemory) SRenderItem();
    pItem->m_afPosition[0] = p_Desc.m_afPosition[0];
    pItem->m_afPosition[1] = p_Desc.m_afPosition[1];
    pItem->m_afPosition[2] = p_Desc.m_afPosition[2];
    pItem->m_fWeight = 1.0f;
    pItem->m_nCallerValue = p_Desc.m_nValue0;
    pItem->m_pRenderObject = p_Desc.m_pRenderObject;
    pItem->m_nPart = p_Desc.m_nPart;
    pItem->m_nValue = p_Desc.m_nValue;
    pItem->m_nViewMask = p_Desc.m_nViewMask;
    pItem->m_nMaterial = PartMaterial(p_Desc.m_pRenderObject, p_Desc.m_nPart);
    // The number is taken before a draw list is chosen, so an item dropped below leaves a gap in
    // the sequence.
    pItem->m_nSequence = g_nItemCounter.fetch_add(1, std::memory_order_relaxed);
    int32_t nType = 0;
    if (p_Desc.m_nPart != -1 && p_Desc.m_pRenderObject)
        nType = TransparencyType(p_Desc.m_pRenderObject, pItem->m_nMaterial);
    // Type 5 gives (5 << 1) | 0x8000 = 0x800A.
    pItem->m_nSortFlags = ((uint32_t(nType) & 0x3FF) << 1) | GetTransparencyClassFlags(nType);
    int32_t nLayer = 0, nListIndex = 0;
    if (g_Services.m_pfnSelectDrawList)
        g_Services.m_pfnSelectDrawList(nType, &nLayer, &nListIndex);
    // Real layers start at 1. Without a selecting service, or for a type given layer 0, the item
    // is not listed and the caller gets null.
    if (nLayer <= 0 || !g_pDrawList)
        return nullptr;
    SDrawItem* pDrawItem = g_pDrawList->AddItem(e_DrawItem_RenderItem, uint32_t(nLayer), uint32_t(nListIndex));
    if (!pDrawItem)
        return nullptr;
    pDrawItem->m_afPosition[0] = pItem->m_afPosition[0];
    pDrawItem->m_afPosition[1] = pItem->m_afPosition[1];
    pDrawItem->m_afPosition[2] = pItem->m_afPosition[2];
    pDrawItem->m_afPosition[3] = 1.0f;
    pDrawItem->m_nViewMask = pItem->m_nViewMask;
    pDrawItem->m_pPayload = pItem;
    return pDrawItem;
}

bool DrawPolygonalPacket(int32_t p_nModel, int32_t p_nPacket, int32_t p_nLevel)
{
    if (p_nPacket == -1)
        return true;
    CDevice* pDevice = GetEngineDevice();
    const SPolygonalPacket* pPacket =
        g_Services.m_pfnGetPacket ? g_Services.m_pfnGetPacket(p_nModel, p_nPacket, p_nLevel) : nullptr;
    if (!pDevice || !pPacket)
        return false;
    if (!SetIndexBuffer(pPacket->m_pIndexBuffer))
        return false;
    // A component's number is also its stream number, as in the declarations ApplyVertexFormat
    // builds. Components outside the current vertex mask keep whatever stream they had.
    for (uint32_t nComponent = 0; nComponent < uint32_t(kVertexComponentCount); ++nComponent)
        if (GetVertexComponent(nComponent) && !SetStream(nComponent, pPacket->m_aStreams[nComponent]))
            return false;
    const bool bSeparate = GetCurrentStateRecord()->m_nSeparateAlpha == 1;
    if (bSeparate)
        pDevice->SetRenderState(e_RS_AlphaBlendEnable, 1);
    bool bOk = true;
    const uint32_t nFlags = GetRenderFlags();
    for (const SPolygonalPacket::SRange& Range : pPacket->m_aRanges)
    {
        if (Range.m_nTriangleCount == 0)
            continue;
        AddFramePrimitives(Range.m_nTriangleCount);
        if (nFlags & e_RenderFlag_Points)
        {
            // Points ignore the index buffer and draw the range's vertices in order, starting at
            // its base vertex.
            bOk &= Succeeded(pDevice->DrawPrimitive(e_Prim_PointList, uint32_t(Range.m_nBaseVertex), Range.m_nVertexCount));
            continue;
        }
        if (nFlags & e_RenderFlag_Wireframe)
            pDevice->SetRenderState(e_RS_FillMode, e_Fill_Wireframe);
        // The start is counted in indices, three per triangle: first triangle 10 starts at index
        // 30.
        bOk &= Succeeded(pDevice->DrawIndexedPrimitive(e_Prim_TriangleList, Range.m_nBaseVertex, 0, Range.m_nVertexCount,
                                                       Range.m_nFirstTriangle * 3, Range.m_nTriangleCount));
        if (nFlags & e_RenderFlag_Wireframe)
            pDevice->SetRenderState(e_RS_FillMode, e_Fill_Solid);
    }
    if (bSeparate)
    {
        // Blending was switched on behind the cache's back, so the record is set to mode 0 to
        // match the device; otherwise a later SetBlendMode could skip a change that is needed.
        pDevice->SetRenderState(e_RS_AlphaBlendEnable, 0);
        const_cast<SRenderStateRecord*>(GetCurrentStateRecord())->m_nBlendMode = 0;
    }
    return bOk;
}

bool DrawRenderItem(SRenderItem* p_pItem)
{
    if (!p_pItem)
        return false;
    if (p_pItem->m_nPart == -1 || !(p_pItem->m_nViewMask & GetEngineViewMask()))
        return true;  // nothing to draw for this view
    g_pCurrentRenderObject = p_pItem->m_pRenderObject;
    SMaterialRenderContext Context;
    Context.m_pInstance = p_pItem->m_pRenderObject;
    Context.m_nPart = p_pItem->m_nPart;
    Context.m_pfnType = GetMaterialTypeHandler(p_pItem->m_nMaterial);
    const int32_t nModel = p_pItem->m_pRenderObject ? p_pItem->m_pRenderObject->m_nPolygonalModel : -1;
    bool bOk = true;
    // One pass per call that asks for one (above 0); the call that answers
    // 0 or less draws nothing, so an untyped material draws nothing at all.
    Context.m_nPass = 0;
    while (CallMaterialRender(&Context) > 0)
    {
        bOk &= DrawPolygonalPacket(nModel, p_pItem->m_nPart, 0);
        // The separate alpha a pass may have asked for ends with that pass, so the next one starts
        // without it.
        SetSeparateAlphaBlend(false);
    }
    g_pCurrentRenderObject = nullptr;
    return bOk;
}

void ResetRenderItemCounter() { g_nItemCounter.store(0, std::memory_order_relaxed); }
SSemanticSource* GetCurrentRenderObject() { return g_pCurrentRenderObject; }
int32_t GetFrameQuadBitmap() { return g_nFrameQuadBitmap; }
void SetFrameQuadBitmap(int32_t p_nBitmap) { g_nFrameQuadBitmap = p_nBitmap; }

}  // namespace SarvelEngine
