// Drawing of polygonal instances: after the pose is evaluated, the model's
// vertices go through their node matrices into the frame's transformed
// vertices, and each part (a material's triangles) becomes draw items: plain
// (24-byte vertices: position, packed colour, u, v) or lit (36 bytes with the
// normal) with a header of the nearby lights. Consecutive triangles of one
// material, mode and key share an item. Items live in one preallocated list
// per frame; the renderer hands them to the rasterizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vector3.h"

class CInstance_Polygonal;
class CVantorRasterizer;
struct STexture2D;

// Primitive kinds and draw modes of the items.
constexpr int32_t kDrawPrimitiveLighting = 4;
constexpr int32_t kDrawPrimitiveLit = 5;
constexpr int32_t kDrawPrimitivePlain = 6;
constexpr int32_t kDrawModeOpaque = 0;
constexpr int32_t kDrawModeChained = 32;
constexpr int32_t kPlainVertexBytes = 24;
constexpr int32_t kLitVertexBytes = 36;
// The material of parts without one (the texture bank's built-in plain entry).
constexpr int32_t kPlainMaterial = -1;

struct SModelDrawItem
{
    int32_t m_nMaterial = 0;
    int32_t m_nMode = 0;
    int32_t m_nVertexSize = 0;
    int32_t m_nPrimitive = 0;
    uint32_t m_nKey = 0;
    float m_fDepth = 0.0f;
    uint32_t m_nViewMask = 0xFFFFFFFFu;
    float m_afSphere[4] = {0, 0, 0, 0};
    float m_afHeader[5] = {0, 0, 0, 0, 0}; // lighting form: the context's five values; lit: count, x, y, z
    size_t m_nFirstByte = 0;
    int32_t m_nVertexCount = 0;
};

// The list starts at its given capacities and grows (doubling) up to its
// ceilings; only beyond those is geometry dropped (and counted). A new item
// may move the items: an item pointer holds until the next new item.
class CModelDrawList
{
  public:
    CModelDrawList(int32_t p_nItemCapacity, size_t p_nByteCapacity, int32_t p_nItemCeiling = 65536,
                   size_t p_nByteCeiling = size_t(64) << 20);
    void Reset();
    // The last item when it has the same material, mode, vertex size and key
    // (it takes more triangles), else a new one; null when the list is full
    // (the geometry is dropped and counted).
    SModelDrawItem* FindOrAddDrawItem(int32_t p_nMaterial, int32_t p_nMode, int32_t p_nVertexSize,
                                      int32_t p_nPrimitive, uint32_t p_nKey);
    SModelDrawItem* NewDrawItem(int32_t p_nMaterial, int32_t p_nMode, int32_t p_nVertexSize, int32_t p_nPrimitive,
                                uint32_t p_nKey);
    // Appends one vertex to the last item; false when the bytes ran out.
    bool AppendVertex(const void* p_pVertex, int32_t p_nBytes);

    int32_t GetItemCount() const { return m_nItemCount; }
    const SModelDrawItem& GetItem(int32_t p_nIndex) const { return m_aItems[size_t(p_nIndex)]; }
    const uint8_t* GetVertices(const SModelDrawItem& p_rItem) const { return m_abBytes.data() + p_rItem.m_nFirstByte; }
    int32_t GetDroppedCount() const { return m_nDropped; }
    size_t GetBytesUsed() const { return m_nBytesUsed; }

  private:
    std::vector<SModelDrawItem> m_aItems;
    std::vector<uint8_t> m_abBytes;
    size_t m_nItemCeiling;
    size_t m_nByteCeiling;
    int32_t m_nItemCount = 0;
    size_t m_nBytesUsed = 0;
    int32_t m_nDropped = 0;
};

// What a material's property record says (the texture bank's).
struct SMaterialDrawInfo
{
    bool m_bHasProperties = false;
    int32_t m_nBlendKind = 0;    // bits 0-5 of the property flag word
    uint32_t m_nFirstWord = 0;   // first word of the first four-word block
    int32_t m_nFrameCount = 1;
    int32_t m_nGroupCount = 1;
};
using PFN_MaterialDrawInfo = bool (*)(int32_t p_nMaterial, SMaterialDrawInfo* p_pOut);
void SetMaterialDrawInfoLookup(PFN_MaterialDrawInfo p_pfnLookup);
PFN_MaterialDrawInfo GetMaterialDrawInfoLookup();
// The level texture bank's answer (frame and sequence counts; the bank holds
// no property records, so no blend kind): what the game installs at start.
bool TextureBankMaterialDrawInfo(int32_t p_nMaterial, SMaterialDrawInfo* p_pOut);

// Global tint: 0 none, 1 multiply, 2 add; applied to nodes whose visibility
// mask meets the tint's mask.
void SetGlobalTint(int32_t p_nMode, const float p_afColour[3], uint32_t p_nNodeMask);

struct SModelDrawContext
{
    CModelDrawList* m_pList = nullptr;
    SVector3 m_vEye = {0, 0, 0};
    SVector3 m_vForward = {0, 0, 1}; // view direction (depth = distance along it)
    bool m_bLightingCapable = true;
    bool m_bLightingForm = false;
    float m_afLightParameters[5] = {0, 0, 0, 0, 0};
    float m_afSunColour[3] = {1, 1, 1};
    float m_fNow = 0.0f;
};

// Where UpdateVisual with flag 4 sends its items (null: nothing is submitted).
void SetModelDrawContext(SModelDrawContext* p_pContext);
SModelDrawContext* GetModelDrawContext();

// The submission of one instance whose pose was evaluated this frame.
void SubmitModel(CInstance_Polygonal& p_rInstance, SModelDrawContext& p_rContext, uint32_t p_nFlags);

// Hands the plain and lit items to the rasterizer as textured triangle
// commands (textures from the lookup; null: untextured). Returns the
// commands made; the last one is closed when the rasterizer begins its
// commands (or by the next command).
using PFN_MaterialTexture = STexture2D* (*)(int32_t p_nMaterial);
int32_t SubmitDrawItemsToRasterizer(const CModelDrawList& p_rList, CVantorRasterizer& p_rRasterizer,
                                    PFN_MaterialTexture p_pfnTexture);
