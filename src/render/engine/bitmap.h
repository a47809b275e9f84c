#pragma once

#include <cstdint>

#include "render/engine/engine_module_config.h"

namespace Gpu
{
class CTexture;
}

namespace SarvelEngine
{

class CHandleTable;

// Bitmap flags.
constexpr uint32_t e_BitmapFlag_Create = 0x1;
constexpr uint32_t e_BitmapFlag_RenderTarget = 0x2;
constexpr uint32_t e_BitmapFlag_Dynamic = 0x4;
constexpr uint32_t e_BitmapFlag_AutoMipMap = 0x10;
constexpr uint32_t e_BitmapFlag_ViewportRelative = 0x20;
constexpr uint32_t e_BitmapFlag_SystemMemory = 0x40;

// Bitmap kinds.
enum EBitmapType : uint32_t
{
    e_BitmapType_2D = 1,
    e_BitmapType_Row = 2,
    e_BitmapType_Cube = 3,
    e_BitmapType_Volume = 4
};

// Engine pixel formats of note (1..22; see GetLevelByteSize and the texture loader).
constexpr uint32_t e_BitmapFormat_None = 1;
constexpr uint32_t e_BitmapFormat_A8R8G8B8 = 2;
constexpr uint32_t e_BitmapFormat_DXT1 = 4;
constexpr uint32_t e_BitmapFormat_DXT3 = 5;
constexpr uint32_t e_BitmapFormat_DXT5 = 6;
constexpr uint32_t e_BitmapFormat_D24X8 = 21;
constexpr uint32_t e_BitmapFormat_D24S8 = 22;
constexpr uint32_t e_BitmapFormat_NotOwned = 23;

constexpr int32_t kBitmapNameStoredMax = 1023; // longer names are cut
constexpr int32_t kBitmapNameSearchMax = 511;  // FindBitmap refuses longer names

// Called by BindBitmap with the handle being bound; 0 lets the bind go on.
using PFN_BitmapBindHook = int32_t (*)(int32_t p_nHandle);

// The engine's texture and surface object.
class CBitmap
{
  public:
    CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Bytes of a mip level for this bitmap's format, kind and size.
    uint32_t GetLevelByteSize(uint32_t p_nLevel) const;
    // Releases the resource (unless not owned) and forgets the name.
    void Destroy();

    char* m_szName = nullptr;
    uint32_t m_nFlags = 0;
    uint32_t m_nType = e_BitmapType_2D;
    uint32_t m_nFormat = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nDepth = 1;
    uint32_t m_nLevels = 0;
    uint32_t m_nReserved = 0;
    float m_fWidthScale = 1.0f;
    float m_fHeightScale = 1.0f;
    int32_t m_nLastBindStamp = -1;
    PFN_BitmapBindHook m_pfnBindHook = nullptr; // null: the resolve hook
    uint8_t m_bNameInLevelPool = 1;
    uint8_t m_nReserved2 = 0;
    Gpu::CTexture* m_pResource = nullptr;
    uint32_t m_nRowPitch = 0;
    int32_t m_nLockedFace = -1; // face or slice of the lock in progress
};

// The description CreateBitmapResource applies.
struct SBitmapDesc
{
    int32_t m_nHandle = -1;
    uint32_t m_nFlags = 0;
    uint32_t m_nType = e_BitmapType_2D;
    uint32_t m_nFormat = e_BitmapFormat_A8R8G8B8;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nDepth = 1;
    uint32_t m_nLevels = 1;
    uint32_t m_nReserved = 0;
    float m_fWidthScale = 1.0f;
    float m_fHeightScale = 1.0f;
};

// Bytes of a level of a w x h x d bitmap of the given engine format and kind.
uint32_t GetBitmapLevelByteSize(uint32_t p_nFormat, uint32_t p_nType, uint32_t p_nWidth, uint32_t p_nHeight,
                                uint32_t p_nDepth, uint32_t p_nLevel);

// Replaces the bitmap table (the old one's use is written to engine.log and its
// bitmaps' resources are released).
bool InitBitmaps(int32_t p_nCapacity);
// Releases every bitmap and deletes the table (end of run, tests).
void ShutdownBitmaps();
CHandleTable* GetBitmapTable();

int32_t CreateBitmap(const char* p_szName);
int32_t FindBitmap(const char* p_szName);
CBitmap* GetBitmap(int32_t p_nHandle);
// The bitmap when the handle is in use, else null (creates nothing).
CBitmap* PeekBitmap(int32_t p_nHandle);
bool CreateBitmapResource(const SBitmapDesc* p_pDesc);
void ReleaseBitmap(int32_t p_nHandle);
void SetBitmapLevelAllocation(bool p_bOn);
void MarkBitmapWatermark();
int32_t GetBitmapWatermark();
// Level close: every bitmap above the watermark, and any level-pool bitmap
// below it (one that took a freed start-up handle).
void ReleaseBitmapsAboveWatermark();
uint32_t GetBitmapWidth(int32_t p_nHandle);
uint32_t GetBitmapHeight(int32_t p_nHandle);
void* LockBitmap(int32_t p_nHandle, uint32_t p_nLevel, uint32_t p_nFaceOrSlice);
bool UnlockBitmap(int32_t p_nHandle, uint32_t p_nLevel);
// -1 binds the default bitmap; so does a bitmap without a resource.
bool BindBitmap(int32_t p_nHandle, uint32_t p_nStage);
bool SetBitmapRenderTarget(int32_t p_nHandle, uint32_t p_nIndex, uint32_t p_nLevel, int32_t p_nFace);
bool SetBitmapDepthStencil(int32_t p_nHandle);
// Attaches a texture made elsewhere (the bitmap takes the reference); size,
// levels and format are read from it.
void SetBitmapResource(int32_t p_nHandle, Gpu::CTexture* p_pTexture);
int32_t GetBitmapBindStamp(int32_t p_nHandle);
void SetBitmapBindStamp(int32_t p_nHandle, int32_t p_nStamp);
PFN_BitmapBindHook GetBitmapBindHook(int32_t p_nHandle);
void SetBitmapBindHook(int32_t p_nHandle, PFN_BitmapBindHook p_pfnHook);
void ReleaseDeviceBitmaps();
bool RestoreDeviceBitmaps();

// The engine's default bitmap (made by the module initialisation).
void SetDefaultBitmap(int32_t p_nHandle);
int32_t GetDefaultBitmap();

// The resolve hook: draws the frame quad on the frame-quad bitmap's first bind
// of an engine frame (GetFrameQuadBitmap and DrawScreenQuad, unless replaced
// through SetFrameQuadHooks; null restores them).
int32_t ResolveBitmapBindHook(int32_t p_nHandle);
using PFN_GetFrameQuadBitmap = int32_t (*)();
using PFN_DrawScreenQuad = bool (*)(bool p_bSwitchTestsOff);
void SetFrameQuadHooks(PFN_GetFrameQuadBitmap p_pfnGetBitmap, PFN_DrawScreenQuad p_pfnDraw);

} // namespace SarvelEngine
