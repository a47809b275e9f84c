#pragma once

// Render items: how a polygonal model part enters the draw list and is
// drawn once per pass of its material type, and the drawing of one packet
// of a model.

#include <cstdint>

#include "render/engine/render_state_cache.h"

namespace SarvelEngine
{

struct SSemanticSource;
struct SDrawItem;

constexpr int32_t kPacketStreamCount = 12;

// One drawable packet of a polygonal model at a level of detail, as the
// model module hands it out: an index buffer, a stream per vertex component
// and two index ranges.
struct SPolygonalPacket
{
    struct SRange
    {
        int32_t m_nBaseVertex = 0;
        uint32_t m_nVertexCount = 0;
        uint32_t m_nFirstTriangle = 0;
        uint32_t m_nTriangleCount = 0;
    };
    Gpu::CBuffer* m_pIndexBuffer = nullptr;
    SStreamDesc m_aStreams[kPacketStreamCount];
    SRange m_aRanges[2];
};

// What AddRenderItem is given.
struct SRenderItemDesc
{
    float m_afPosition[3] = {0, 0, 0};
    uint32_t m_nValue0 = 0;
    uint32_t m_nValue1 = 0;
    SSemanticSource* m_pRenderObject = nullptr;  // game instance, model and parameter list
    int32_t m_nPart = -1;
    uint32_t m_nValue = 0;
    uint32_t m_nViewMask = 0;
};

// A render item, from the frame pool.
struct alignas(32) SRenderItem
{
    float m_afPosition[3];
    float m_fWeight;
    uint32_t m_nCallerValue;
    uint32_t m_anUnset[3];
    SSemanticSource* m_pRenderObject;
    int32_t m_nPart;
    uint32_t m_nValue;
    uint32_t m_nSortFlags;  // bits 1-10 transparency type, bits 15 and 16 its class
    uint32_t m_nSequence;
    uint32_t m_nViewMask;
    int32_t m_nMaterial;
};

// Services of the modules around render items: the model module (part
// materials and packets), the instances (material overrides) and the render
// passes (which draw list a transparency type goes to).
struct SRenderItemServices
{
    int32_t (*m_pfnGetPartMaterial)(int32_t p_nModel, int32_t p_nPart) = nullptr;
    // The material drawing a part of a game instance in place of the part's
    // own one (given, so an override may keep to some material types); -1 none.
    int32_t (*m_pfnGetMaterialOverride)(int32_t p_nGameInstance, int32_t p_nPart, int32_t p_nPartMaterial) = nullptr;
    const SPolygonalPacket* (*m_pfnGetPacket)(int32_t p_nModel, int32_t p_nPacket, int32_t p_nLevel) = nullptr;
    void (*m_pfnSelectDrawList)(int32_t p_nTransparencyType, int32_t* p_pLayer, int32_t* p_pListIndex) = nullptr;
};
void SetRenderItemServices(const SRenderItemServices& p_Services);

// Class bits of a transparency type 0-17: 0x10000 for 1-4, 6-9, 11-14 and 16;
// 0x8000 for 5, 10 and 15; none for 0 and 17 (and any other type).
uint32_t GetTransparencyClassFlags(int32_t p_nType);
// ((part material & 0xFF) << 14) | ((model & 0xFF) << 6) | (part & 0x3F).
uint32_t GetPartSortKey(const SSemanticSource* p_pRenderObject, int32_t p_nPart);

SDrawItem* AddRenderItem(const SRenderItemDesc& p_Desc);
bool DrawRenderItem(SRenderItem* p_pItem);
// Draws packet p of model m at a level of detail; p = -1 draws nothing.
bool DrawPolygonalPacket(int32_t p_nModel, int32_t p_nPacket, int32_t p_nLevel);
void ResetRenderItemCounter();
// The render object of the item being drawn.
SSemanticSource* GetCurrentRenderObject();

// The bitmap whose first binding in an engine frame draws the screen quad.
int32_t GetFrameQuadBitmap();
void SetFrameQuadBitmap(int32_t p_nBitmap);

}  // namespace SarvelEngine
