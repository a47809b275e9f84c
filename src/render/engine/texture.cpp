/*
 * Hands out small integer handles for textures, each a bitmap number plus its sampling state, kept
 * in one global table where the handle is the slot index and a null pointer marks a free slot.
 * InitTextureHandles has to run first; without a table the functions return -1, null, zero or do
 * nothing. Reads and setters go through GetTexture, which fills an empty slot on demand, so even a
 * query can occupy one. Objects come from the heap or from the level pool, and a flag per slot
 * remembers which, so that freeing treats each correctly. The watermark splits start-up textures
 * from those a level close releases.
 */
#include "render/engine/texture.h"

#include <cstring>
#include <memory>

#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_types.h"

namespace SarvelEngine
{

namespace
{
struct STextureTable
{
    int32_t m_nCapacity = 0;
    // A hint for CreateTexture, not a guarantee: GetTexture can fill this slot without moving it,
    // and it equals m_nCapacity once no free slot was found above the last one created.
    int32_t m_nFirstFree = 0;
    std::unique_ptr<CTextureHandle*[]> m_ppObjects;
    std::unique_ptr<uint8_t[]> m_pInLevelPool;
    bool m_bLevelAllocation = true;
};

STextureTable* g_pTable = nullptr;
int32_t g_nWatermark = -1;
int32_t g_nDefaultTexture = -1;

bool Valid(int32_t p_nTexture)
{
    return g_pTable != nullptr && p_nTexture >= 0 && p_nTexture < g_pTable->m_nCapacity;
}

// Scans down from the top, so the first occupied slot met is the highest; -1 stands for no table
// or an empty one.
int32_t MaxId()
{
    if (g_pTable == nullptr)
        return -1;
    for (int32_t i = g_pTable->m_nCapacity - 1; i >= 0; --i)
        if (g_pTable->m_ppObjects[i] != nullptr)
            return i;
    return -1;
}

// Needs a handle that passed Valid. A pool object is only forgotten, because the level pool owns
// its memory and delete would be wrong there. The flag is cleared so the next owner of the slot
// starts clean.
void FreeSlot(int32_t p_nTexture)
{
    CTextureHandle*& pObject = g_pTable->m_ppObjects[p_nTexture];
    if (pObject != nullptr && !g_pTable->m_pInLevelPool[p_nTexture])
        delete pObject;
    pObject = nullptr;
    g_pTable->m_pInLevelPool[p_nTexture] = 0;
}

void FreeTable()
{
    if (g_pTable == nullptr)
        return;
    for (int32_t i = 0; i < g_pTable->m_nCapacity; ++i)
        FreeSlot(i);
    delete g_pTable;
    g_pTable = nullptr;
}

} // namespace

bool InitTextureHandles(int32_t p_nCapacity)
{
    if (g_pTable != nullptr)
    {
        // Has to come before FreeTable, since the counts are read from the old table. A capacity
        // of zero or less still drops the old table and then returns false with none in place.
        EngineLogSection(e_LogSectionMemory, false, false, "Texture Handles\t\t= %d / %d  (Max ID = %d)\n",
                         GetTextureCountInUse(), g_pTable->m_nCapacity, MaxId());
        FreeTable();
    }
    g_nWatermark = -1;
    g_nDefaultTexture = -1;
    if (p_nCapacity <= 0)
        return false;
    g_pTable = new STextureTable;
    g_pTable->m_nCapacity = p_nCapacity;
    g_pTable->m_ppObjects.reset(new CTextureHandle*[size_t(p_nCapacity)]());
    g_pTable->m_pInLevelPool.reset(new uint8_t[size_t(p_nCapacity)]());
    SetTextureBindFunction(&BindTexture);
    return true;
}

void ShutdownTextureHandles()
{
    FreeTable();
    g_nWatermark = -1;
    g_nDefaultTexture = -1;
}

CTextureHandle* GetTexture(int32_t p_nTexture)
{
    if (!Valid(p_nTexture))
        return nullptr;
    CTextureHandle*& pObject = g_pTable->m_ppObjects[p_nTexture];
    if (pObject == nullptr)
    {
        // The origin is stored per slot because m_bLevelAllocation may be switched later, while
        // FreeSlot must know how this object was made. With no level pool the slot stays null and
        // the caller gets null.
        g_pTable->m_pInLevelPool[p_nTexture] = g_pTable->m_bLevelAllocation ? 1 : 0;
        if (g_pTable->m_bLevelAllocation)
        {
            CMixedAllocator* pPool = GetLevelPool();
            pObject = pPool != nullptr ? pPool->Alloc<CTextureHandle>(1) : nullptr;
        }
        else
            pObject = new CTextureHandle;
    }
    return pObject;
}

int32_t CreateTexture(int32_t p_nBitmap)
{
    if (g_pTable == nullptr)
        return -1;
    int32_t nSlot = g_pTable->m_nFirstFree;
    // The hint is checked again before use; if it is out of range or taken, a scan from slot 0
    // finds the lowest free one.
    if (nSlot < 0 || nSlot >= g_pTable->m_nCapacity || g_pTable->m_ppObjects[nSlot] != nullptr)
    {
        nSlot = 0;
        while (nSlot < g_pTable->m_nCapacity && g_pTable->m_ppObjects[nSlot] != nullptr)
            ++nSlot;
    }
    if (nSlot >= g_pTable->m_nCapacity)
    {
        EngineLog(true, true, "Texture Handles full (%d)\n", g_pTable->m_nCapacity);
        return -1;
    }
    CTextureHandle* pTexture = GetTexture(nSlot);
    if (pTexture == nullptr)
        return -1;
    pTexture->m_nBitmap = p_nBitmap;
    // With slots 0, 1 and 3 taken, creating in 2 moves the hint past 3 to 4.
    int32_t nNext = nSlot + 1;
    while (nNext < g_pTable->m_nCapacity && g_pTable->m_ppObjects[nNext] != nullptr)
        ++nNext;
    g_pTable->m_nFirstFree = nNext;
    return nSlot;
}

void ReleaseTexture(int32_t p_nTexture)
{
    if (!Valid(p_nTexture))
        return;
    FreeSlot(p_nTexture);
    if (p_nTexture < g_pTable->m_nFirstFree)
        g_pTable->m_nFirstFree = p_nTexture;
    if (p_nTexture == g_nDefaultTexture)
        g_nDefaultTexture = -1;
}

// A valid but empty slot gets a fresh object here, so the answer is then the default bitmap 0 and
// not -1.
int32_t GetTextureBitmap(int32_t p_nTexture)
{
    CTextureHandle* pTexture = GetTexture(p_nTexture);
    return pTexture != nullptr ? pTexture->m_nBitmap : -1;
}

int32_t FindTextureForBitmap(int32_t p_nBitmap)
{
    if (g_pTable == nullptr)
        return -1;
    for (int32_t i = 0; i < g_pTable->m_nCapacity; ++i)
        if (g_pTable->m_ppObjects[i] != nullptr && g_pTable->m_ppObjects[i]->m_nBitmap == p_nBitmap)
            return i;
    return -1;
}

void SetTextureFilter(int32_t p_nTexture, uint32_t p_nMag, uint32_t p_nMin, uint32_t p_nMip)
{
    if (CTextureHandle* pTexture = GetTexture(p_nTexture))
    {
        pTexture->m_nMagFilter = p_nMag;
        pTexture->m_nMinFilter = p_nMin;
        pTexture->m_nMipFilter = p_nMip;
    }
}

void SetTextureAddress(int32_t p_nTexture, uint32_t p_nU, uint32_t p_nV, uint32_t p_nW)
{
    CTextureHandle* pTexture = GetTexture(p_nTexture);
    if (pTexture == nullptr)
        return;
    const uint32_t anCodes[3] = {p_nU, p_nV, p_nW};
    bool bBorder = false;
    for (int i = 0; i < 3; ++i)
    {
        // Codes outside 1 to 4 fall back to 0, wrap: (1, 3, 7) is stored as {1, 3, 0}, and the 3
        // turns the border flag on.
        pTexture->m_anAddress[i] = anCodes[i] >= 1 && anCodes[i] <= 4 ? anCodes[i] : 0;
        bBorder = bBorder || pTexture->m_anAddress[i] == 3;
    }
    if (bBorder)
        pTexture->m_nFlags |= e_TextureFlag_Border;
    else
        pTexture->m_nFlags &= ~e_TextureFlag_Border;
}

void SetTextureMaxAnisotropy(int32_t p_nTexture, float p_fMaxAnisotropy)
{
    if (CTextureHandle* pTexture = GetTexture(p_nTexture))
        pTexture->m_fMaxAnisotropy = p_fMaxAnisotropy;
}

void SetTextureBorderColor(int32_t p_nTexture, const float p_afColor[4])
{
    if (CTextureHandle* pTexture = GetTexture(p_nTexture))
        std::memcpy(pTexture->m_afBorderColor, p_afColor, sizeof(pTexture->m_afBorderColor));
}

// Any negative handle selects the default texture. If that gives no object either, bitmap -1 is
// bound. Sampler state is set before the bitmap, and the border colour is sent only when an axis
// uses border addressing.
bool BindTexture(int32_t p_nTexture, uint32_t p_nStage)
{
    CTextureHandle* pTexture = GetTexture(p_nTexture < 0 ? g_nDefaultTexture : p_nTexture);
    if (pTexture == nullptr)
        return BindBitmap(-1, p_nStage);
    SetSamplerFilter(p_nStage, pTexture->m_nMagFilter, pTexture->m_nMinFilter, pTexture->m_nMipFilter);
    SetSamplerAddress(p_nStage, pTexture->m_anAddress[0], pTexture->m_anAddress[1], pTexture->m_anAddress[2]);
    SetSamplerLodBias(p_nStage, pTexture->m_fMipLodBias);
    if (pTexture->m_nFlags & e_TextureFlag_Border)
        SetSamplerBorderColor(p_nStage, pTexture->m_afBorderColor[0], pTexture->m_afBorderColor[1],
                              pTexture->m_afBorderColor[2], pTexture->m_afBorderColor[3]);
    return BindBitmap(pTexture->m_nBitmap, p_nStage);
}

void SetTextureLevelAllocation(bool p_bOn)
{
    if (g_pTable != nullptr)
        g_pTable->m_bLevelAllocation = p_bOn;
}

void MarkTextureWatermark()
{
    // If start-up filled slots 0 to 11 this stores 11, and a level close then frees 12 and up. An
    // empty table stores -1, so everything is released.
    g_nWatermark = MaxId();
}

void ReleaseTexturesAboveWatermark()
{
    if (g_pTable == nullptr)
        return;
    const int32_t nMax = MaxId();
    // A level texture in a freed slot below the watermark can't outlive the
    // level pool either.
    for (int32_t i = 0; i <= g_nWatermark && i <= nMax; ++i)
        if (g_pTable->m_ppObjects[i] != nullptr && g_pTable->m_pInLevelPool[i])
            ReleaseTexture(i);
    for (int32_t i = g_nWatermark + 1; i <= nMax; ++i)
        ReleaseTexture(i);
    // Searched again from 0, as the releases above may have opened several gaps and the hint
    // should name the lowest.
    g_pTable->m_nFirstFree = 0;
    while (g_pTable->m_nFirstFree < g_pTable->m_nCapacity && g_pTable->m_ppObjects[g_pTable->m_nFirstFree] != nullptr)
        ++g_pTable->m_nFirstFree;
}

int32_t GetTextureCountInUse()
{
    if (g_pTable == nullptr)
        return 0;
    int32_t nCount = 0;
    for (int32_t i = 0; i < g_pTable->m_nCapacity; ++i)
        nCount += g_pTable->m_ppObjects[i] != nullptr;
    return nCount;
}

int32_t GetTextureMaxId()
{
    return MaxId();
}

void SetDefaultTexture(int32_t p_nTexture)
{
    // Stored unchecked; BindTexture validates it through GetTexture at each use, and
    // ReleaseTexture resets it to -1 when that slot is freed.
    g_nDefaultTexture = p_nTexture;
}

int32_t GetDefaultTexture()
{
    return g_nDefaultTexture;
}

} // namespace SarvelEngine
