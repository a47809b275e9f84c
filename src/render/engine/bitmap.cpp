/*
 * Manages textures by integer handle, from naming and creation through locking and binding to
 * release. InitBitmaps must run first; until then lookups give null or -1. CreateBitmap takes a
 * handle, and CreateBitmapResource or SetBitmapResource then gives it a texture. BindBitmap runs a
 * bind hook before it sets the sampler, with a default bitmap standing in where a texture is
 * missing. Around a device reset, render targets and dynamic textures are dropped and rebuilt from
 * the sizes and formats kept in their objects. Level bitmaps go in bulk, through a watermark and
 * the table's level pool.
 */
#include "render/engine/bitmap.h"

#include <cctype>
#include <cstring>

#include "render/engine/engine_log.h"
#include "render/engine/engine_view.h"
#include "render/engine/handle_table.h"
#include "render/engine/mixed_allocator.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/device_buffers.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/resource_device.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"

namespace SarvelEngine
{

namespace
{
CHandleTable* g_pBitmapTable = nullptr;
// Highest handle id at the last MarkBitmapWatermark; -1 means no mark, and then
// ReleaseBitmapsAboveWatermark starts at handle 0.
int32_t g_nBitmapWatermark = -1;
int32_t g_nDefaultBitmap = -1;
// Null in these two means the engine's own GetFrameQuadBitmap and DrawScreenQuad are called.
PFN_GetFrameQuadBitmap g_pfnGetFrameQuadBitmap = nullptr;
PFN_DrawScreenQuad g_pfnDrawScreenQuad = nullptr;

// A side halves per level and stops at 1: 256 at level 3 gives 32, 5 at level 4 gives 1. Shifting
// a 32-bit value by 32 or more is undefined in C++, hence the range test.
uint32_t HalveLevel(uint32_t p_nSize, uint32_t p_nLevel)
{
    const uint32_t nSize = p_nLevel < 32 ? (p_nSize >> p_nLevel) : 0;
    return nSize ? nSize : 1;
}

// X8R8G8B8 shares the A8R8G8B8 code, and so does an unlisted device format, so the original device
// format can't be told from the result.
uint32_t EngineFormatFromDevice(uint32_t p_nFormat)
{
    switch (p_nFormat)
    {
    case Gpu::e_Format_A8R8G8B8:
    case Gpu::e_Format_X8R8G8B8: return e_BitmapFormat_A8R8G8B8;
    case Gpu::e_Format_DXT1: return e_BitmapFormat_DXT1;
    case Gpu::e_Format_DXT3: return e_BitmapFormat_DXT3;
    case Gpu::e_Format_DXT5: return e_BitmapFormat_DXT5;
    case Gpu::e_Format_A8: return 7;
    case Gpu::e_Format_G16R16: return 9;
    case Gpu::e_Format_A2B10G10R10: return 11;
    case Gpu::e_Format_L8: return 12;
    case Gpu::e_Format_R16F: return 13;
    case Gpu::e_Format_G16R16F: return 14;
    case Gpu::e_Format_A16B16G16R16F: return 15;
    case Gpu::e_Format_R32F: return 18;
    case Gpu::e_Format_G32R32F: return 19;
    case Gpu::e_Format_A32B32G32R32F: return 20;
    case Gpu::e_Format_D24X8: return e_BitmapFormat_D24X8;
    case Gpu::e_Format_D24S8: return e_BitmapFormat_D24S8;
    default: return e_BitmapFormat_A8R8G8B8;
    }
}

// The device wrapper's callback type returns nothing, so a failed restore is reported in the log.
void RestoreDeviceBitmapsAfterReset()
{
    if (!RestoreDeviceBitmaps())
        EngineLog(true, true, "Cannot restore the device bitmaps\n");
}

void WriteBitmapUsage()
{
    if (g_pBitmapTable == nullptr)
        return;
    EngineLogSection(e_LogSectionMemory, false, false, "Bitmap Handles\t\t= %d / %d  (Max ID = %d)\n",
                     g_pBitmapTable->CountInUse(), int32_t(g_pBitmapTable->GetCapacity()), g_pBitmapTable->MaxId());
}

// The objects stay in the table with their handles taken; both callers delete the table right
// after.
void DestroyAllBitmaps()
{
    if (g_pBitmapTable == nullptr)
        return;
    for (int32_t i = 0; i < int32_t(g_pBitmapTable->GetCapacity()); ++i)
        if (CBitmap* pBitmap = static_cast<CBitmap*>(g_pBitmapTable->GetObject(i)))
            pBitmap->Destroy();
}

// Lower-cased copy in the pool that holds the bitmap itself.
char* StoreName(const char* p_szName, bool p_bLevelPool)
{
    // An empty name is stored as null, so FindBitmap passes over the bitmap.
    if (p_szName == nullptr || p_szName[0] == '\0')
        return nullptr;
    size_t nLength = std::strlen(p_szName);
    if (nLength > size_t(kBitmapNameStoredMax))
        nLength = size_t(kBitmapNameStoredMax);
    CMixedAllocator* pPool = p_bLevelPool ? GetLevelPool() : GetPersistentPool();
    if (pPool == nullptr)
        return nullptr;
    char* szName = static_cast<char*>(pPool->AllocAligned(uint32_t(nLength + 1), 1));
    if (szName == nullptr)
        return nullptr;
    // The cast matters: std::tolower is undefined for negative values other than EOF, and a plain
    // char can be negative.
    for (size_t i = 0; i < nLength; ++i)
        szName[i] = char(std::tolower(static_cast<unsigned char>(p_szName[i])));
    szName[nLength] = '\0';
    return szName;
}

// A bitmap with no object or no texture falls back to the default bitmap's texture; null comes
// back if that is missing too.
Gpu::CTexture* BoundResource(int32_t p_nHandle)
{
    CBitmap* pBitmap = PeekBitmap(p_nHandle);
    if (pBitmap != nullptr && pBitmap->m_pResource != nullptr)
        return pBitmap->m_pResource;
    CBitmap* pDefault = PeekBitmap(g_nDefaultBitmap);
    return pDefault != nullptr ? pDefault->m_pResource : nullptr;
}
} // namespace

uint32_t GetBitmapLevelByteSize(uint32_t p_nFormat, uint32_t p_nType, uint32_t p_nWidth, uint32_t p_nHeight,
                                uint32_t p_nDepth, uint32_t p_nLevel)
{
    const uint32_t nWidth = HalveLevel(p_nWidth, p_nLevel);
    const uint32_t nHeight = HalveLevel(p_nHeight, p_nLevel);
    const uint32_t nDepth = HalveLevel(p_nDepth, p_nLevel);
    // Formats 4 to 6 are counted in 4 x 4 blocks, and a partial block takes a whole one: 10 x 10
    // in format 4 is 3 * 3 * 8 = 72 bytes.
    if (p_nFormat >= 4 && p_nFormat <= 6)
        return ((nWidth + 3) / 4) * ((nHeight + 3) / 4) * (p_nFormat == 4 ? 8u : 16u);
    uint32_t nBytes = 0;
    switch (p_nFormat)
    {
    case 7:
    case 12: nBytes = 1; break;
    case 9:
    case 13: nBytes = 2; break;
    case 15:
    case 19: nBytes = 8; break;
    case 20: nBytes = 16; break;
    case 8:
    case 11:
    case 16:
    case 17: nBytes = 0; break;
    default: nBytes = (p_nFormat >= 1 && p_nFormat <= 22) ? 4 : 0; break;
    }
    // A cube gives the size of one face, and a row leaves the height out: 64 x 64 at 4 bytes is
    // 16384 as 2D but 256 as a row.
    switch (p_nType)
    {
    case e_BitmapType_2D:
    case e_BitmapType_Cube: return nBytes * nWidth * nHeight;
    case e_BitmapType_Row: return nBytes * nWidth;
    case e_BitmapType_Volume: return nBytes * nWidth * nHeight * nDepth;
    default: return 0;
    }
}

uint32_t CBitmap::GetLevelByteSize(uint32_t p_nLevel) const
{
    return GetBitmapLevelByteSize(m_nFormat, m_nType, m_nWidth, m_nHeight, m_nDepth, p_nLevel);
}

// A NotOwned resource belongs to someone else, so its pointer is dropped without a Release. The
// name's memory came from a pool and isn't freed here. With both pointers cleared, a second
// Destroy does nothing.
void CBitmap::Destroy()
{
    if (m_pResource != nullptr && m_nFormat != e_BitmapFormat_NotOwned)
        m_pResource->Release();
    m_pResource = nullptr;
    m_szName = nullptr;
}

bool InitBitmaps(int32_t p_nCapacity)
{
    // A second call starts over: old textures are released before the table that leads to them is
    // deleted. This comes before the capacity test, so a capacity of 0 or less leaves the module
    // without a table.
    if (g_pBitmapTable != nullptr)
    {
        WriteBitmapUsage();
        DestroyAllBitmaps();
        delete g_pBitmapTable;
        g_pBitmapTable = nullptr;
    }
    g_nBitmapWatermark = -1;
    g_nDefaultBitmap = -1;
    if (p_nCapacity <= 0)
        return false;
    g_pBitmapTable = new CHandleTable(uint32_t(p_nCapacity));
    // The device wrapper runs this pair around a reset. ShutdownBitmaps leaves it registered,
    // which works because both functions do nothing without a table.
    CVantorDeviceD3D::SetBitmapDeviceFunctions(&ReleaseDeviceBitmaps, &RestoreDeviceBitmapsAfterReset);
    return true;
}

void ShutdownBitmaps()
{
    if (g_pBitmapTable == nullptr)
        return;
    DestroyAllBitmaps();
    delete g_pBitmapTable;
    g_pBitmapTable = nullptr;
    g_nBitmapWatermark = -1;
    g_nDefaultBitmap = -1;
}

CHandleTable* GetBitmapTable()
{
    return g_pBitmapTable;
}

int32_t CreateBitmap(const char* p_szName)
{
    if (g_pBitmapTable == nullptr)
        return -1;
    const int32_t nHandle = g_pBitmapTable->AllocHandle();
    if (nHandle < 0)
    {
        EngineLogSection(e_LogSectionMemory, true, true, "Bitmap Handles full (%u)\n",
                         g_pBitmapTable->GetCapacity());
        return -1;
    }
    // The object is made now, named or not, so the handle is taken.
    CBitmap* pBitmap = g_pBitmapTable->GetOrCreate<CBitmap>(nHandle);
    if (pBitmap == nullptr)
        return -1;
    // The name goes in the same pool as the object, so the two have the same lifetime.
    pBitmap->m_bNameInLevelPool = g_pBitmapTable->IsInLevelPool(nHandle) ? 1 : 0;
    pBitmap->m_szName = StoreName(p_szName, pBitmap->m_bNameInLevelPool != 0);
    return nHandle;
}

// Case doesn't matter, because stored names are lower case and the search text is lowered too. If
// two bitmaps share a name, the lowest handle is found.
int32_t FindBitmap(const char* p_szName)
{
    if (g_pBitmapTable == nullptr || p_szName == nullptr)
        return -1;
    const size_t nLength = std::strlen(p_szName);
    if (nLength > size_t(kBitmapNameSearchMax))
        return -1;
    char szLower[kBitmapNameSearchMax + 1];
    for (size_t i = 0; i <= nLength; ++i)
        szLower[i] = char(std::tolower(static_cast<unsigned char>(p_szName[i])));
    for (int32_t i = 0; i < int32_t(g_pBitmapTable->GetCapacity()); ++i)
    {
        const CBitmap* pBitmap = static_cast<const CBitmap*>(g_pBitmapTable->GetObject(i));
        if (pBitmap != nullptr && pBitmap->m_szName != nullptr && std::strcmp(pBitmap->m_szName, szLower) == 0)
            return i;
    }
    return -1;
}

// Makes the object if the handle has none yet; PeekBitmap only looks, so the release and bind
// paths use that one.
CBitmap* GetBitmap(int32_t p_nHandle)
{
    return g_pBitmapTable != nullptr ? g_pBitmapTable->GetOrCreate<CBitmap>(p_nHandle) : nullptr;
}

CBitmap* PeekBitmap(int32_t p_nHandle)
{
    return g_pBitmapTable != nullptr ? static_cast<CBitmap*>(g_pBitmapTable->GetObject(p_nHandle)) : nullptr;
}

bool CreateBitmapResource(const SBitmapDesc* p_pDesc)
{
    if (p_pDesc == nullptr)
        return false;
    CBitmap* pBitmap = GetBitmap(p_pDesc->m_nHandle);
    if (pBitmap == nullptr)
        return false;
    // Works on a copy, since CreateBitmapDeviceTexture takes a writable description. The bitmap's
    // fields are filled from that copy after success, so changes made to it are kept, and a
    // failure returns before this function writes them.
    SBitmapDesc Desc = *p_pDesc;
    if (!CreateBitmapDeviceTexture(pBitmap, &Desc))
        return false;
    pBitmap->m_nFlags = Desc.m_nFlags;
    pBitmap->m_nType = Desc.m_nType;
    pBitmap->m_nFormat = Desc.m_nFormat;
    pBitmap->m_nWidth = Desc.m_nWidth;
    pBitmap->m_nHeight = Desc.m_nHeight;
    pBitmap->m_nDepth = Desc.m_nDepth;
    pBitmap->m_nLevels = Desc.m_nLevels;
    pBitmap->m_nReserved = Desc.m_nReserved;
    pBitmap->m_fWidthScale = Desc.m_fWidthScale;
    pBitmap->m_fHeightScale = Desc.m_fHeightScale;
    return true;
}

void ReleaseBitmap(int32_t p_nHandle)
{
    CBitmap* pBitmap = PeekBitmap(p_nHandle);
    if (pBitmap == nullptr)
        return;
    pBitmap->Destroy();
    g_pBitmapTable->FreeHandle(p_nHandle);
    // Without this, a new bitmap that got the freed handle would become the default.
    if (p_nHandle == g_nDefaultBitmap)
        g_nDefaultBitmap = -1;
}

void SetBitmapLevelAllocation(bool p_bOn)
{
    if (g_pBitmapTable != nullptr)
        g_pBitmapTable->SetLevelAllocation(p_bOn);
}

void MarkBitmapWatermark()
{
    // With the highest id at 40, a later ReleaseBitmapsAboveWatermark releases 41 and up.
    g_nBitmapWatermark = g_pBitmapTable != nullptr ? g_pBitmapTable->MaxId() : -1;
}

int32_t GetBitmapWatermark()
{
    return g_nBitmapWatermark;
}

void ReleaseBitmapsAboveWatermark()
{
    if (g_pBitmapTable == nullptr)
        return;
    // Read once, because releasing handles in the loops can change the highest id.
    const int32_t nMax = g_pBitmapTable->MaxId();
    // A level bitmap in a freed handle below the watermark can't outlive the
    // level pool either.
    for (int32_t i = 0; i <= g_nBitmapWatermark && i <= nMax; ++i)
        if (g_pBitmapTable->IsInLevelPool(i))
            ReleaseBitmap(i);
    for (int32_t i = g_nBitmapWatermark + 1; i <= nMax; ++i)
        ReleaseBitmap(i);
    g_pBitmapTable->ResetFreeHint();
}

uint32_t GetBitmapWidth(int32_t p_nHandle)
{
    CBitmap* pBitmap = GetBitmap(p_nHandle);
    return pBitmap != nullptr ? pBitmap->m_nWidth : 0;
}

uint32_t GetBitmapHeight(int32_t p_nHandle)
{
    CBitmap* pBitmap = GetBitmap(p_nHandle);
    return pBitmap != nullptr ? pBitmap->m_nHeight : 0;
}

// Returns the pixels, or null on failure. For 2D, row and cube bitmaps the pitch is left in
// m_nRowPitch; step rows by it, as it can exceed the width in bytes.
void* LockBitmap(int32_t p_nHandle, uint32_t p_nLevel, uint32_t p_nFaceOrSlice)
{
    CBitmap* pBitmap = GetBitmap(p_nHandle);
    if (pBitmap == nullptr || pBitmap->m_pResource == nullptr)
        return nullptr;
    Gpu::CTexture* pTexture = pBitmap->m_pResource;
    if (p_nLevel >= pTexture->GetLevelCount())
        return nullptr;
    switch (pBitmap->m_nType)
    {
    case e_BitmapType_2D:
    case e_BitmapType_Row:
    case e_BitmapType_Cube:
    {
        Gpu::SLockedRect Locked;
        Gpu::Result nResult;
        // The texture's own kind picks the cube call, and the face is kept because UnlockBitmap
        // isn't told it. One face is remembered, so unlock it before locking another.
        if (pTexture->GetKind() == Gpu::e_TextureKind_Cube)
        {
            if (p_nFaceOrSlice > 5)
                return nullptr;
            nResult = pTexture->LockCubeRect(p_nFaceOrSlice, p_nLevel, &Locked, 0);
            pBitmap->m_nLockedFace = int32_t(p_nFaceOrSlice);
        }
        else
        {
            nResult = pTexture->LockRect(p_nLevel, &Locked, 0);
            pBitmap->m_nLockedFace = -1;
        }
        if (Gpu::Failed(nResult))
            return nullptr;
        pBitmap->m_nRowPitch = uint32_t(Locked.m_nPitch);
        return Locked.m_pBits;
    }
    case e_BitmapType_Volume:
    {
        if (p_nFaceOrSlice >= pTexture->GetLevelDepth(p_nLevel))
            return nullptr;
        Gpu::SLockedBox Locked;
        if (Gpu::Failed(pTexture->LockBox(p_nLevel, &Locked, 0)))
            return nullptr;
        pBitmap->m_nLockedFace = int32_t(p_nFaceOrSlice);
        // The whole level is locked as a box and the pointer moved to the slice: slice 3 with a
        // slice pitch of 4096 starts 12288 bytes in.
        return static_cast<uint8_t*>(Locked.m_pBits) + size_t(Locked.m_nSlicePitch) * p_nFaceOrSlice;
    }
    default: return nullptr;
    }
}

bool UnlockBitmap(int32_t p_nHandle, uint32_t p_nLevel)
{
    CBitmap* pBitmap = PeekBitmap(p_nHandle);
    if (pBitmap == nullptr || pBitmap->m_pResource == nullptr)
        return false;
    Gpu::CTexture* pTexture = pBitmap->m_pResource;
    Gpu::Result nResult;
    // The box call covers the whole level, so the slice kept by LockBitmap isn't needed. A cube
    // with no remembered face unlocks face 0.
    if (pTexture->GetKind() == Gpu::e_TextureKind_Volume)
        nResult = pTexture->UnlockBox(p_nLevel);
    else if (pTexture->GetKind() == Gpu::e_TextureKind_Cube)
        nResult = pTexture->UnlockCubeRect(uint32_t(pBitmap->m_nLockedFace < 0 ? 0 : pBitmap->m_nLockedFace), p_nLevel);
    else
        nResult = pTexture->UnlockRect(p_nLevel);
    pBitmap->m_nLockedFace = -1;
    return Gpu::Succeeded(nResult);
}

bool BindBitmap(int32_t p_nHandle, uint32_t p_nStage)
{
    const int32_t nHandle = p_nHandle < 0 ? g_nDefaultBitmap : p_nHandle;
    CBitmap* pBitmap = PeekBitmap(nHandle);
    // The hook must run before SetSamplerBitmap below, since ResolveBitmapBindHook sets stage 0
    // itself and draws, which could undo the binding. A false result means the hook returned
    // non-zero, not that the bind failed.
    int32_t nHook = 0;
    if (pBitmap != nullptr)
        nHook = pBitmap->m_pfnBindHook != nullptr ? pBitmap->m_pfnBindHook(nHandle) : ResolveBitmapBindHook(nHandle);
    SetSamplerBitmap(BoundResource(nHandle), p_nStage);
    return nHook == 0;
}

bool SetBitmapRenderTarget(int32_t p_nHandle, uint32_t p_nIndex, uint32_t p_nLevel, int32_t p_nFace)
{
    if (p_nIndex >= Gpu::kRenderTargetCount)
        return false;
    if (p_nHandle < 0)
        return SetRenderTarget(p_nIndex, nullptr, 0, -1);
    CBitmap* pBitmap = PeekBitmap(p_nHandle);
    if (pBitmap == nullptr || (pBitmap->m_nFlags & e_BitmapFlag_RenderTarget) == 0 ||
        pBitmap->m_nType < e_BitmapType_2D || pBitmap->m_nType > e_BitmapType_Cube || pBitmap->m_pResource == nullptr)
        return false;
    // A face number has meaning for cubes alone; other types pass -1.
    const int32_t nFace = pBitmap->m_nType == e_BitmapType_Cube ? p_nFace : -1;
    return SetRenderTarget(p_nIndex, pBitmap->m_pResource, p_nLevel, nFace);
}

bool SetBitmapDepthStencil(int32_t p_nHandle)
{
    // A negative handle passes null on; otherwise the bitmap has to be in one of the two depth
    // formats.
    if (p_nHandle < 0)
        return SetDepthSurface(nullptr);
    CBitmap* pBitmap = PeekBitmap(p_nHandle);
    if (pBitmap == nullptr || (pBitmap->m_nFormat != e_BitmapFormat_D24X8 && pBitmap->m_nFormat != e_BitmapFormat_D24S8) ||
        pBitmap->m_pResource == nullptr)
        return false;
    return SetDepthSurface(pBitmap->m_pResource);
}

// Takes over the caller's reference, which is released at once if the handle gives no bitmap.
// Setting the same texture again skips the Release, as that could destroy the texture being
// stored. A null texture leaves the old sizes and format in place.
void SetBitmapResource(int32_t p_nHandle, Gpu::CTexture* p_pTexture)
{
    CBitmap* pBitmap = GetBitmap(p_nHandle);
    if (pBitmap == nullptr)
    {
        if (p_pTexture != nullptr)
            p_pTexture->Release();
        return;
    }
    if (pBitmap->m_pResource != nullptr && pBitmap->m_pResource != p_pTexture &&
        pBitmap->m_nFormat != e_BitmapFormat_NotOwned)
        pBitmap->m_pResource->Release();
    pBitmap->m_pResource = p_pTexture;
    if (p_pTexture != nullptr)
    {
        pBitmap->m_nWidth = p_pTexture->GetWidth();
        pBitmap->m_nHeight = p_pTexture->GetHeight();
        pBitmap->m_nDepth = p_pTexture->GetDepth();
        pBitmap->m_nLevels = p_pTexture->GetLevelCount();
        pBitmap->m_nFormat = EngineFormatFromDevice(p_pTexture->GetFormat());
    }
}

int32_t GetBitmapBindStamp(int32_t p_nHandle)
{
    CBitmap* pBitmap = GetBitmap(p_nHandle);
    return pBitmap != nullptr ? pBitmap->m_nLastBindStamp : -1;
}

void SetBitmapBindStamp(int32_t p_nHandle, int32_t p_nStamp)
{
    if (CBitmap* pBitmap = GetBitmap(p_nHandle))
        pBitmap->m_nLastBindStamp = p_nStamp;
}

// An unset hook reads as ResolveBitmapBindHook, the one BindBitmap would run; null means there is
// no bitmap.
PFN_BitmapBindHook GetBitmapBindHook(int32_t p_nHandle)
{
    CBitmap* pBitmap = GetBitmap(p_nHandle);
    if (pBitmap == nullptr)
        return nullptr;
    return pBitmap->m_pfnBindHook != nullptr ? pBitmap->m_pfnBindHook : &ResolveBitmapBindHook;
}

void SetBitmapBindHook(int32_t p_nHandle, PFN_BitmapBindHook p_pfnHook)
{
    if (CBitmap* pBitmap = GetBitmap(p_nHandle))
        pBitmap->m_pfnBindHook = p_pfnHook;
}

// Flags, type, sizes and format stay in the object, because RestoreDeviceBitmaps needs them to
// build the texture again. NotOwned textures are left to their owner.
void ReleaseDeviceBitmaps()
{
    if (g_pBitmapTable == nullptr)
        return;
    for (int32_t i = 0; i < int32_t(g_pBitmapTable->GetCapacity()); ++i)
    {
        CBitmap* pBitmap = PeekBitmap(i);
        if (pBitmap != nullptr && (pBitmap->m_nFlags & (e_BitmapFlag_RenderTarget | e_BitmapFlag_Dynamic)) != 0 &&
            pBitmap->m_nFormat != e_BitmapFormat_NotOwned && pBitmap->m_pResource != nullptr)
        {
            pBitmap->m_pResource->Release();
            pBitmap->m_pResource = nullptr;
        }
    }
}

bool RestoreDeviceBitmaps()
{
    if (g_pBitmapTable == nullptr)
        return true;
    for (int32_t i = 0; i < int32_t(g_pBitmapTable->GetCapacity()); ++i)
    {
        CBitmap* pBitmap = PeekBitmap(i);
        // A bitmap that still has its texture is skipped, so a call after a failed one carries on
        // with those left over.
        if (pBitmap == nullptr || (pBitmap->m_nFlags & (e_BitmapFlag_RenderTarget | e_BitmapFlag_Dynamic)) == 0 ||
            pBitmap->m_nFormat == e_BitmapFormat_NotOwned || pBitmap->m_pResource != nullptr)
            continue;
        SBitmapDesc Desc;
        Desc.m_nHandle = i;
        Desc.m_nFlags = pBitmap->m_nFlags;
        Desc.m_nType = pBitmap->m_nType;
        Desc.m_nFormat = pBitmap->m_nFormat;
        Desc.m_nWidth = pBitmap->m_nWidth;
        Desc.m_nHeight = pBitmap->m_nHeight;
        Desc.m_nDepth = pBitmap->m_nDepth;
        Desc.m_nLevels = pBitmap->m_nLevels;
        Desc.m_fWidthScale = pBitmap->m_fWidthScale;
        Desc.m_fHeightScale = pBitmap->m_fHeightScale;
        if (!CreateBitmapDeviceTexture(pBitmap, &Desc))
            return false;
        pBitmap->m_nWidth = Desc.m_nWidth;
        pBitmap->m_nHeight = Desc.m_nHeight;
        pBitmap->m_nLevels = Desc.m_nLevels;
    }
    return true;
}

void SetDefaultBitmap(int32_t p_nHandle)
{
    g_nDefaultBitmap = p_nHandle;
}

int32_t GetDefaultBitmap()
{
    return g_nDefaultBitmap;
}

// Draws the screen quad the first time in a frame that the frame quad bitmap is bound. The result
// 1 makes BindBitmap return false; 0 means nothing was drawn.
int32_t ResolveBitmapBindHook(int32_t p_nHandle)
{
    const int32_t nQuadBitmap = g_pfnGetFrameQuadBitmap != nullptr ? g_pfnGetFrameQuadBitmap() : GetFrameQuadBitmap();
    if (p_nHandle < 0 || p_nHandle != nQuadBitmap)
        return 0;
    CBitmap* pBitmap = PeekBitmap(p_nHandle);
    const int32_t nFrame = GetEngineFrameCounter();
    if (pBitmap == nullptr || pBitmap->m_nLastBindStamp == nFrame)
        return 0;
    // Stamped before the draw, so a bind of the same bitmap from inside it returns 0 above instead
    // of drawing again.
    pBitmap->m_nLastBindStamp = nFrame;
    SetSamplerBitmap(BoundResource(p_nHandle), 0);
    (g_pfnDrawScreenQuad != nullptr ? g_pfnDrawScreenQuad : &DrawScreenQuad)(true);
    return 1;
}

void SetFrameQuadHooks(PFN_GetFrameQuadBitmap p_pfnGetBitmap, PFN_DrawScreenQuad p_pfnDraw)
{
    g_pfnGetFrameQuadBitmap = p_pfnGetBitmap;
    g_pfnDrawScreenQuad = p_pfnDraw;
}

} // namespace SarvelEngine
