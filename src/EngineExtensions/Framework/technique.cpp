/*
 * Support code between the engine and the techniques: binding shader slots, reading semantic
 * values of the current item, running chains and screen passes, and handing matrices out as shader
 * rows. The readers all go from the context to its item and part, and replace a missing value with
 * a fallback. Screen passes build their own context around an STechniqueItem, whose flag bit lets
 * the colour reader recognise it.
 */
#include "EngineExtensions/Framework/technique.h"

#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"

using namespace SarvelEngine;

// The registration receives the addresses of the slot's own fields, so a slot must stay where it
// was constructed. It is declared last in the struct, so those fields already hold their defaults
// when it is constructed.
SVertexShaderSlot::SVertexShaderSlot(const char* p_szName)
    : m_szName(p_szName), m_Registration(p_szName, &m_pRecord, &m_nFormat)
{
}

SPixelShaderSlot::SPixelShaderSlot(const char* p_szName) : m_szName(p_szName), m_Registration(p_szName, &m_pRecord)
{
}

int32_t BindVertexShaderSlot(SVertexShaderSlot& p_Slot)
{
    int32_t nResult = 0;
    // The record stays null after a failed load, so the next bind tries again.
    if (p_Slot.m_pRecord == nullptr)
        nResult = LoadVertexShader(p_Slot.m_szName, &p_Slot.m_nFormat, &p_Slot.m_pRecord);
    // A load that reports success but leaves no record also counts as a failure, as -1.
    if (nResult < 0 || p_Slot.m_pRecord == nullptr)
        return nResult < 0 ? nResult : -1;
    // Must follow the load, which fills m_nFormat; before that it is -1.
    nResult = SetVertexFormat(uint32_t(p_Slot.m_nFormat));
    if (nResult >= 0)
        nResult = SetVertexShader(p_Slot.m_pRecord);
    return nResult;
}

int32_t BindPixelShaderSlot(SPixelShaderSlot& p_Slot)
{
    int32_t nResult = 0;
    if (p_Slot.m_pRecord == nullptr)
        nResult = LoadPixelShader(p_Slot.m_szName, &p_Slot.m_pRecord);
    if (nResult < 0 || p_Slot.m_pRecord == nullptr)
        return nResult < 0 ? nResult : -1;
    return SetPixelShader(p_Slot.m_pRecord);
}

bool BindShaderSlots(SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel)
{
    // Both binds run even if the first fails, so after a false one of the two shaders may still
    // have been selected.
    const int32_t nVertex = BindVertexShaderSlot(p_Vertex);
    const int32_t nPixel = BindPixelShaderSlot(p_Pixel);
    return nVertex >= 0 && nPixel >= 0;
}

SSemanticSource* GetTechniqueItem(const STechniqueContext* p_pContext)
{
    return p_pContext != nullptr ? static_cast<SSemanticSource*>(p_pContext->m_pInstance) : nullptr;
}

const void* GetTechniqueValue(const STechniqueContext* p_pContext, int32_t p_nSemantic)
{
    // The item may be null, but the context may not: its part index is read here.
    return GetSemanticValue(p_nSemantic, GetTechniqueItem(p_pContext), p_pContext->m_nPart);
}

float GetTechniqueFloat(const STechniqueContext* p_pContext, int32_t p_nSemantic, float p_fMissing)
{
    const void* pValue = GetTechniqueValue(p_pContext, p_nSemantic);
    if (pValue == nullptr)
        return p_fMissing;
    float f;
    // The value is untyped and its bytes are taken as they are, so the semantic must really hold a
    // float: an integer 1 would read as about 1.4e-45.
    std::memcpy(&f, pValue, sizeof(f));
    return f;
}

int32_t GetTechniqueHandle(const STechniqueContext* p_pContext, int32_t p_nSemantic)
{
    // A negative semantic counts as missing. The resulting -1 cannot be told from a stored -1.
    const void* pValue = p_nSemantic >= 0 ? GetTechniqueValue(p_pContext, p_nSemantic) : nullptr;
    if (pValue == nullptr)
        return -1;
    int32_t n;
    std::memcpy(&n, pValue, sizeof(n));
    return n;
}

void GetTechniqueVector(const STechniqueContext* p_pContext, int32_t p_nSemantic, float p_afOut[4])
{
    const void* pValue = p_nSemantic >= 0 ? GetTechniqueValue(p_pContext, p_nSemantic) : nullptr;
    if (pValue == nullptr)
    {
        p_afOut[0] = p_afOut[1] = p_afOut[2] = p_afOut[3] = 0.0f;
        return;
    }
    // The semantic must hold four floats; one that holds a single float needs GetTechniqueFloat.
    std::memcpy(p_afOut, pValue, 4 * sizeof(float));
}

int32_t GetGameHandle(const STechniqueContext* p_pContext, int32_t p_nRelative)
{
    return GetTechniqueHandle(p_pContext, GameSemantic(p_nRelative));
}

void GetGameVector(const STechniqueContext* p_pContext, int32_t p_nRelative, float p_afOut[4])
{
    GetTechniqueVector(p_pContext, GameSemantic(p_nRelative), p_afOut);
}

namespace
{
const STechniqueItem* AsTechniqueItem(const STechniqueContext* p_pContext)
{
    const auto* pInstance = static_cast<const SRenderInstance*>(GetTechniqueItem(p_pContext));
    // The flag is the only proof that the record is the larger type; without this test the colours
    // would be read past the end of a plain SRenderInstance.
    if (pInstance == nullptr || (pInstance->m_nFlags & e_RenderInstance_TechniqueItem) == 0)
        return nullptr;
    return static_cast<const STechniqueItem*>(pInstance);
}
} // namespace

void GetItemColors(const STechniqueContext* p_pContext, float p_afColor[4], float p_afSecond[4])
{
    static const float kWhite[4] = {1, 1, 1, 1};
    static const float kZero[4] = {0, 0, 0, 0};
    const STechniqueItem* pItem = AsTechniqueItem(p_pContext);
    std::memcpy(p_afColor, pItem != nullptr ? pItem->m_afColor : kWhite, sizeof(kWhite));
    std::memcpy(p_afSecond, pItem != nullptr ? pItem->m_afSecond : kZero, sizeof(kZero));
}

void GetItemBone(const STechniqueContext* p_pContext, int32_t p_nBone, float p_afRows[12])
{
    static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The identity goes in first, so every early return below leaves a usable bone.
    std::memcpy(p_afRows, kIdentity, sizeof(kIdentity));
    if (p_pContext == nullptr)
        return;
    const auto* pInstance = static_cast<const SRenderInstance*>(GetTechniqueItem(p_pContext));
    if (pInstance == nullptr || pInstance->m_pPalette == nullptr || p_nBone < 0)
        return;
    // There is no upper bound to check against here: the index must lie within the instance's
    // palette.
    std::memcpy(p_afRows, pInstance->m_pPalette[p_nBone].m_af, sizeof(kIdentity));
}

STechniqueItem::STechniqueItem()
{
    // Code that assigns m_nFlags later must keep this bit, or GetItemColors returns white and zero
    // instead of the item's colours.
    m_nFlags = e_RenderInstance_TechniqueItem;
}

bool STechniqueItem::SetValue(int32_t p_nSemantic, const void* p_pValue)
{
    return SetRenderItemSemanticValue(p_nSemantic, this, p_pValue);
}

bool STechniqueItem::SetGameHandle(int32_t p_nRelative, int32_t p_nHandle)
{
    return SetValue(GameSemantic(p_nRelative), &p_nHandle);
}

bool STechniqueItem::SetFloat(int32_t p_nSemantic, float p_fValue)
{
    return SetValue(p_nSemantic, &p_fValue);
}

int32_t RunScreenPass(PFN_Technique p_pfnTechnique, STechniqueItem& p_Item)
{
    STechniqueContext Context;
    Context.m_pInstance = &p_Item;
    // Only pass 0 is ever run, so a technique with several passes gets just its first.
    Context.m_nPass = 0;
    Context.m_nPart = 0;
    Context.m_pfnType = p_pfnTechnique;
    // Screen passes call their technique themselves: a technique override
    // (shadow maps, selection) is for the items of the draw list only.
    const int32_t nResult = p_pfnTechnique != nullptr ? p_pfnTechnique(&Context) : -2;
    // An answer of 2 also draws a single quad; 0, -1 and the -2 for a null technique draw nothing.
    if (nResult > 0)
        DrawScreenQuad(true);
    return nResult;
}

int32_t RunTechniqueChain(STechniqueContext* p_pContext, const PFN_Technique* p_apChain, int32_t p_nCount)
{
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        const int32_t nResult = p_apChain[i](p_pContext);
        // Answers 0, 0, 1 give 1. A -1 stops the chain as well, which is how a technique that drew
        // pass 0 ends the item: if it answered 0 for pass 1, the next technique would serve that
        // pass on top. An empty chain gives -1.
        if (nResult != 0)
            return nResult;
    }
    return -1;
}

float GetBitmapWidthF(int32_t p_nBitmap)
{
    // A caller that divides by the size must handle the 0 of a missing bitmap.
    return p_nBitmap >= 0 ? float(GetBitmapWidth(p_nBitmap)) : 0.0f;
}

float GetBitmapHeightF(int32_t p_nBitmap)
{
    return p_nBitmap >= 0 ? float(GetBitmapHeight(p_nBitmap)) : 0.0f;
}

const float* GetShaderViewProjection()
{
    // Points at the engine's matrix without a copy, as 16 consecutive floats.
    return &GetViewProjectionColumns()->m_af[0][0];
}

const float* GetShaderInverseViewProjection()
{
    // The engine hands the inverse out in its row-vector form: transposed here.
    thread_local SMatrix44 s_Rows;
    const SMatrix44* pInverse = GetInverseViewProjection();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s_Rows.m_af[r][c] = pInverse->m_af[c][r];
    return &s_Rows.m_af[0][0];
}
