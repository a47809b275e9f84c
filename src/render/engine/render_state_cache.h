#pragma once

// The engine's render-state cache: every state change of the engine and the
// render passes goes through here. It keeps a copy of what it has set,
// skips a call when the value is unchanged, saves and restores whole states
// on a stack, packs the engine's switches into one render-flag word and
// builds vertex declarations from a mask of vertex components.
// Runs on the drawing thread only.

#include <cstdint>

#include "render/engine/shader_records.h"

namespace Gpu
{
class CDevice;
class CBuffer;
class CTexture;
}  // namespace Gpu

namespace SarvelEngine
{

constexpr int kCacheStreamCount = 16;
constexpr int kCacheSamplerCount = 16;
constexpr int kCacheRenderTargetCount = 4;
constexpr int kVertexComponentCount = 11;
constexpr int kVertexDeclarationCount = 2048;  // one per 11-bit component mask
constexpr int kBlendModeCount = 18;

// Render-flag word.
constexpr uint32_t e_RenderFlag_ColorWriteMask = 0xF;
constexpr uint32_t e_RenderFlag_DepthWrite = 0x10;
constexpr uint32_t e_RenderFlag_StencilReadMask = 0x20;
constexpr uint32_t e_RenderFlag_ColorWriteAny = 0x100;
constexpr uint32_t e_RenderFlag_AlphaTest = 0x200;
constexpr uint32_t e_RenderFlag_DepthTestMask = 0x3000;
constexpr uint32_t e_RenderFlag_DepthTestLessEqual = 0x1000;
constexpr uint32_t e_RenderFlag_DepthTestGreaterEqual = 0x2000;
constexpr uint32_t e_RenderFlag_DepthTestOff = 0x3000;
constexpr uint32_t e_RenderFlag_OpaqueNoDepthWrite = 0x4000;
constexpr uint32_t e_RenderFlag_BlendKeepsDepthWrite = 0x8000;
constexpr uint32_t e_RenderFlag_Points = 0x40000;
constexpr uint32_t e_RenderFlag_Wireframe = 0x80000;
constexpr uint32_t e_RenderFlag_StencilTest = 0x100000;
constexpr uint32_t kRenderFlagsReset = 0x11F;

// What a stream slot holds; the two user values travel with it unapplied.
struct SStreamDesc
{
    Gpu::CBuffer* m_pBuffer = nullptr;
    uint32_t m_nOffset = 0;
    uint32_t m_nStride = 0;
    uint32_t m_nUser0 = 0;
    uint32_t m_nUser1 = 0;
};

struct SSamplerRecord
{
    Gpu::CTexture* m_pBitmap = nullptr;
    uint32_t m_nMagFilter = 4, m_nMinFilter = 4, m_nMipFilter = 4;  // as applied; 4 = never applied
    uint32_t m_nAddressU = 0, m_nAddressV = 0, m_nAddressW = 0;    // engine codes
    float m_fLodBias = -1e18f;
    float m_fMaxAnisotropy = 1.0f;
    float m_afBorderColor[4] = {-1e18f, -1e18f, -1e18f, -1e18f};
};

struct SRenderStateRecord
{
    SStreamDesc m_aStreams[kCacheStreamCount];
    float m_afBlendFactor[4] = {0, 0, 0, 0};
    SRenderStateRecord* m_pPrevious = nullptr;
    SRenderStateRecord* m_pNext = nullptr;
    uint32_t m_nRenderFlags = kRenderFlagsReset;
    Gpu::CBuffer* m_pIndexBuffer = nullptr;
    int32_t m_anUnused[3] = {-1, -1, -1};
    int32_t m_nVertexMask = -1;
    uint64_t m_nVertexTypes = 0;  // type overrides of the declaration's components
    SVertexShaderRecord* m_pVertexShader = nullptr;  // null: none
    SPixelShaderRecord* m_pPixelShader = nullptr;
    int32_t m_anViewport[4] = {0, 0, 0, 0};
    SSamplerRecord m_aSamplers[kCacheSamplerCount + 1];
    Gpu::CTexture* m_apRenderTargets[kCacheRenderTargetCount] = {};
    Gpu::CTexture* m_pDepthSurface = nullptr;
    int32_t m_nBlendMode = 0;
    float m_fAlphaRef = -1.0f;
    int32_t m_nCullMode = -1;
    int32_t m_nSeparateAlpha = -1;
    uint32_t m_nStencilFunc = 8, m_nStencilPass = 1, m_nStencilFail = 1, m_nStencilDepthFail = 1;
    uint32_t m_nStencilRef = 0, m_nStencilReadMask = 0xFFFFFFFFu, m_nStencilWriteMask = 0xFFFFFFFFu;
    // The level and cube face (-1 none) of each bound render target.
    uint32_t m_anTargetLevels[kCacheRenderTargetCount] = {};
    int32_t m_anTargetFaces[kCacheRenderTargetCount] = {-1, -1, -1, -1};
};

struct SVertexComponent
{
    const char* m_szName;
    uint32_t m_nBit;
    uint8_t m_nUsage;       // declaration usage
    uint8_t m_nUsageIndex;
    int32_t m_nEngineType;  // default engine vertex type
};

// Cached setters: a device call only when the value differs.
bool SetRenderFlags(uint32_t p_nFlags);
bool SetBlendMode(int p_nMode, bool p_bAdjustDepth);
bool SetSeparateAlphaBlend(bool p_bOn);
bool SetAlphaTest(float p_fReference);
bool SetCullMode(uint32_t p_nCullMode);
bool SetSamplerFilter(uint32_t p_nStage, uint32_t p_nMagnification, uint32_t p_nMinification, uint32_t p_nMip);
bool SetSamplerAddress(uint32_t p_nStage, uint32_t p_nU, uint32_t p_nV, uint32_t p_nW);
bool SetSamplerLodBias(uint32_t p_nStage, float p_fBias);
bool SetSamplerMaxAnisotropy(uint32_t p_nStage, float p_fMaxAnisotropy);
bool SetSamplerBorderColor(uint32_t p_nStage, float p_fR, float p_fG, float p_fB, float p_fA);
bool SetSamplerBitmap(Gpu::CTexture* p_pBitmap, uint32_t p_nStage);
bool SetStream(uint32_t p_nStream, const SStreamDesc& p_Desc);
bool SetIndexBuffer(Gpu::CBuffer* p_pIndexBuffer);
// Null keeps the current shader. 1, or -11 / -12 when the device refuses.
int SetVertexShader(SVertexShaderRecord* p_pRecord);
int SetPixelShader(SPixelShaderRecord* p_pRecord);
// 1, -51 for mask 0 (or beyond 11 bits), -30 when the declaration is refused, -10 when setting it is.
int SetVertexFormat(uint32_t p_nMask);
bool SetRenderTarget(uint32_t p_nTarget, Gpu::CTexture* p_pBitmap, uint32_t p_nLevel, int32_t p_nFace);
bool SetDepthSurface(Gpu::CTexture* p_pBitmap);

// Always applied.
bool SetStencilOps(uint32_t p_nFunc, uint32_t p_nPass, uint32_t p_nFail, uint32_t p_nDepthFail, uint32_t p_nRef,
                   uint32_t p_nReadMask, uint32_t p_nWriteMask);
bool SetBlendFactor(float p_fC0, float p_fC1, float p_fC2, float p_fC3);
bool SetVertexShaderConstants(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount);
bool SetPixelShaderConstants(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount);
void SetEngineViewport(int32_t p_nX, int32_t p_nY, int32_t p_nWidth, int32_t p_nHeight);
void ApplyEngineViewport();

void ResetStateRecord();
// The device was changed behind the cache (fixed-function drawing, direct
// device calls): puts the device's shaders, blending, alpha test, streams and
// the textures of samplers 0-3 to known values and forgets the declaration and
// sampling states, so that the next setters reach the device.
void ForgetDeviceState();
bool RestoreBackBuffer();
void PushRenderState();
void PopRenderState();
void ResetRenderState();
void AttachEngineToDevice(Gpu::CDevice* p_pDevice);
// Drops the cache's declarations and device buffers before the device goes.
void DetachEngineFromDevice(Gpu::CDevice* p_pDevice);

// Queries.
uint32_t GetRenderFlags();
int32_t GetBackBufferWidth();
int32_t GetBackBufferHeight();
int32_t GetEngineViewportWidth();
int32_t GetEngineViewportHeight();
const SVertexComponent* GetVertexComponent(uint32_t p_nComponent);
int FindSamplerForKey(int32_t p_nSemanticId);
bool BindTextureToSamplerKey(int32_t p_nTextureHandle, int32_t p_nSemanticId);
void SetVertexComponentType(uint32_t p_nComponent, int32_t p_nEngineType);
// The texture module's binder used by BindTextureToSamplerKey (handle, stage).
using PFN_BindTexture = bool (*)(int32_t p_nTextureHandle, uint32_t p_nStage);
void SetTextureBindFunction(PFN_BindTexture p_pfnBind);

Gpu::CDevice* GetEngineDevice();
const SRenderStateRecord* GetCurrentStateRecord();
bool HasDepthBufferDepth();
bool HasDepthBufferStencil();
int GetStateStackDepth();

}  // namespace SarvelEngine
