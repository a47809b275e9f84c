#pragma once

// The device: the one object through which the engine creates GPU
// resources, sets state and draws. Its state follows the Direct3D 9 model
// (render, sampler and texture-stage states by number, streams, constant
// registers, targets 0-3, a viewport measured from the top); a backend turns
// it into OpenGL calls at draw time, or only records it.
//
// Threads: see README.md beside this file. Every call takes the device lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "render/gpu/device_lock.h"
#include "render/gpu/gpu_resources.h"
#include "render/gpu/gpu_types.h"

struct SDL_Window;

namespace Gpu
{

class IBackend;
class CCallLog;

struct SStreamSource
{
    CBuffer* m_pBuffer = nullptr;
    uint32_t m_nOffset = 0;
    uint32_t m_nStride = 0;
};

// The whole device state, read by the backends when they draw.
struct SDeviceState
{
    uint32_t m_aRenderStates[kRenderStateCount] = {};
    uint32_t m_aSamplerStates[kSamplerCount][kSamplerStateCount] = {};
    uint32_t m_aStageStates[kTextureStageCount][kTextureStageStateCount] = {};
    CTexture* m_apTextures[kSamplerCount] = {};
    SStreamSource m_aStreams[kStreamCount];
    CBuffer* m_pIndices = nullptr;
    CVertexDeclaration* m_pDeclaration = nullptr;
    uint32_t m_nFVF = 0;
    CShader* m_pVertexShader = nullptr;
    CShader* m_pPixelShader = nullptr;
    float m_afVertexConstants[kVertexConstantCount][4] = {};
    float m_afPixelConstants[kPixelConstantCount][4] = {};
    uint64_t m_nVertexConstantGeneration = 1;
    uint64_t m_nPixelConstantGeneration = 1;
    CSurface* m_apRenderTargets[kRenderTargetCount] = {};
    CSurface* m_pDepthStencil = nullptr;
    SViewportRect m_Viewport;
    SRect m_ScissorRect;
    float m_afWorld[16] = {};
    float m_afView[16] = {};
    float m_afProjection[16] = {};
    // What changed since a backend context last applied it: texture units
    // (texture or sampler states) and the vertex input (streams, declaration,
    // FVF). The context that draws takes the changes and names itself; any
    // other context then looks at every unit and the whole input.
    mutable uint32_t m_nDirtyUnits = 0xFFFFFFFFu;
    mutable bool m_bDirtyVertexInput = true;
    mutable int m_nChangesTakenBy = -1;
    // Counts every change of the state above: a backend context that drew
    // last, with nothing changed since, can draw again without looking.
    uint64_t m_nChangeSerial = 1;
};

struct SDrawCall
{
    uint32_t m_nPrimitiveType = e_Prim_TriangleList;
    uint32_t m_nPrimitiveCount = 0;
    uint32_t m_nStartVertex = 0;
    bool m_bIndexed = false;
    int32_t m_nBaseVertex = 0;
    uint32_t m_nMinIndex = 0;
    uint32_t m_nNumVertices = 0;
    uint32_t m_nStartIndex = 0;
    const void* m_pUserVertices = nullptr;  // DrawPrimitiveUP
    uint32_t m_nUserStride = 0;
    // Vertices (or indices) the draw reads: set by the device from the type
    // and primitive count before the draw reaches a backend.
    uint32_t m_nVertexCount = 0;
};

struct SDeviceStats
{
    uint64_t m_nDrawCalls = 0;
    uint64_t m_nPrimitives = 0;
    uint64_t m_nStateCalls = 0;  // render, sampler and stage state calls
    uint64_t m_nClears = 0;
    uint64_t m_nPresents = 0;
    uint64_t m_nUploadFences = 0;  // uploads fenced for other contexts (GL)
    uint64_t m_nUnsynchronisedUploads = 0;  // no-overwrite buffer uploads through an unsynchronised mapping (GL)
    uint64_t m_nBufferBytesUploaded = 0;    // bytes sent by buffer uploads (GL)
};

class CDevice
{
public:
    ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    EBackend GetBackendKind() const { return m_eBackend; }
    SDL_Window* GetWindow() const { return m_pWindow; }
    const SPresentParameters& GetPresentParameters() const { return m_Params; }

    // Lost-device model: OK, DeviceLost or DeviceNotReset. GL never loses the
    // device; the recording backend can simulate it for tests.
    Result TestCooperativeLevel();
    Result Reset(const SPresentParameters& p_Params);
    // Shows the back buffer in the window (flipped once, as rows are stored
    // top first) and swaps. One thread presents at a time.
    Result Present();
    void SimulateDeviceLost();

    Result BeginScene();
    Result EndScene();

    // Back buffer and the default depth-stencil surface (null when none).
    Result GetBackBuffer(CSurface** p_ppSurface);
    Result GetDepthStencilSurface(CSurface** p_ppSurface);
    Result GetRenderTarget(uint32_t p_nIndex, CSurface** p_ppSurface);

    // Levels 0 asks for a full chain. Render targets and depth-stencil
    // textures live in the default pool and get no CPU copy.
    Result CreateTexture(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nLevels, uint32_t p_nUsage,
                         uint32_t p_nFormat, uint32_t p_nPool, CTexture** p_ppTexture);
    Result CreateCubeTexture(uint32_t p_nEdge, uint32_t p_nLevels, uint32_t p_nUsage, uint32_t p_nFormat,
                             uint32_t p_nPool, CTexture** p_ppTexture);
    Result CreateVolumeTexture(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nDepth, uint32_t p_nLevels,
                               uint32_t p_nUsage, uint32_t p_nFormat, uint32_t p_nPool, CTexture** p_ppTexture);
    Result CreateVertexBuffer(uint32_t p_nLength, uint32_t p_nUsage, uint32_t p_nFVF, uint32_t p_nPool,
                              CBuffer** p_ppBuffer);
    Result CreateIndexBuffer(uint32_t p_nLength, uint32_t p_nUsage, uint32_t p_nFormat, uint32_t p_nPool,
                             CBuffer** p_ppBuffer);
    Result CreateVertexDeclaration(const SVertexElement* p_pElements, uint32_t p_nCount,
                                   CVertexDeclaration** p_ppDeclaration);
    // Compiles a GLSL shader file's text; the failure log is kept on the result.
    Result CreateVertexShader(const std::string& p_sSource, CShader** p_ppShader, std::string* p_pLog = nullptr);
    Result CreatePixelShader(const std::string& p_sSource, CShader** p_ppShader, std::string* p_pLog = nullptr);
    Result CreateEventQuery(CQuery** p_ppQuery);
    Result CreateFont(int32_t p_nHeight, const char* p_szFaceName, CFont** p_ppFont);

    Result SetRenderState(uint32_t p_nState, uint32_t p_nValue);
    uint32_t GetRenderState(uint32_t p_nState) const;
    Result SetSamplerState(uint32_t p_nSampler, uint32_t p_nType, uint32_t p_nValue);
    uint32_t GetSamplerState(uint32_t p_nSampler, uint32_t p_nType) const;
    Result SetTextureStageState(uint32_t p_nStage, uint32_t p_nType, uint32_t p_nValue);
    uint32_t GetTextureStageState(uint32_t p_nStage, uint32_t p_nType) const;
    Result SetTexture(uint32_t p_nSampler, CTexture* p_pTexture);
    Result SetStreamSource(uint32_t p_nStream, CBuffer* p_pBuffer, uint32_t p_nOffset, uint32_t p_nStride);
    Result SetIndices(CBuffer* p_pIndices);
    Result SetVertexDeclaration(CVertexDeclaration* p_pDeclaration);
    Result SetFVF(uint32_t p_nFVF);
    Result SetVertexShader(CShader* p_pShader);
    Result SetPixelShader(CShader* p_pShader);
    Result SetVertexShaderConstantF(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount);
    Result SetPixelShaderConstantF(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount);
    // Target 0 also resets the viewport to the target's full size.
    Result SetRenderTarget(uint32_t p_nIndex, CSurface* p_pSurface);
    Result SetDepthStencilSurface(CSurface* p_pSurface);
    Result SetViewport(const SViewportRect& p_Viewport);
    Result GetViewport(SViewportRect* p_pViewport) const;
    Result SetScissorRect(const SRect& p_Rect);
    Result SetTransform(uint32_t p_nTransform, const float* p_pMatrix);

    // Clears the bound targets inside the viewport only, whatever the write masks.
    Result Clear(uint32_t p_nFlags, uint32_t p_nColor, float p_fZ, uint32_t p_nStencil);
    Result DrawPrimitive(uint32_t p_nType, uint32_t p_nStartVertex, uint32_t p_nPrimitiveCount);
    Result DrawIndexedPrimitive(uint32_t p_nType, int32_t p_nBaseVertex, uint32_t p_nMinIndex,
                                uint32_t p_nNumVertices, uint32_t p_nStartIndex, uint32_t p_nPrimitiveCount);
    Result DrawPrimitiveUP(uint32_t p_nType, uint32_t p_nPrimitiveCount, const void* p_pVertices,
                           uint32_t p_nStride);

    // Reads a level of a texture or render target as A8R8G8B8 words, top row
    // first (the layer's replacement of reading a render target back).
    Result ReadSurface(CSurface* p_pSurface, std::vector<uint32_t>& p_aPixels);

    // Regenerates the lower levels of an auto-mipmap texture from level 0.
    Result GenerateMipSubLevels(CTexture* p_pTexture);

    // A thread that used the device and is about to end gives its context back.
    void ReleaseThreadContext();

    const SDeviceState& GetState() const { return m_State; }
    SDeviceStats GetStats() const;
    void ResetStats();

    // Call log (set by the recording backend; may be attached to any device).
    void SetCallLog(CCallLog* p_pLog) { m_pCallLog = p_pLog; }
    CCallLog* GetCallLog() const { return m_pCallLog; }
    IBackend* GetBackend() const { return m_pBackend.get(); }

    CDeviceLock& GetLock() const { return m_Lock; }

    // Internal: resource life and uploads.
    void DestroyResource(CResource* p_pResource);
    Result OnTextureUnlock(CTexture* p_pTexture, uint32_t p_nFace, uint32_t p_nLevel);
    Result OnBufferUnlock(CBuffer* p_pBuffer, uint32_t p_nOffset, uint32_t p_nSize, uint32_t p_nLockFlags);
    Result OnQueryIssue(CQuery* p_pQuery);
    Result OnQueryGetData(CQuery* p_pQuery, bool p_bFlush);
    void CountUploadFence();
    void CountBufferUpload(uint64_t p_nBytes, bool p_bUnsynchronised);

private:
    friend class CAdapter;
    CDevice(EBackend p_eBackend, SDL_Window* p_pWindow);
    Result Initialize(const SPresentParameters& p_Params);
    Result CreateDefaultTargets();
    void ReleaseDefaultTargets();
    void SetDefaultStates();
    void LinkResource(CResource* p_pResource);
    void UnlinkResource(CResource* p_pResource);
    Result AdoptTexture(CTexture* p_pTexture, CTexture** p_ppTexture);
    Result AdoptBuffer(CBuffer* p_pBuffer, CBuffer** p_ppBuffer);
    Result CreateShader(EShaderKind p_eKind, const std::string& p_sSource, CShader** p_ppShader,
                        std::string* p_pLog);
    template <class T> void Assign(T*& p_pSlot, T* p_pValue);
    [[gnu::always_inline]] Result SubmitDraw(SDrawCall& p_Call);
    [[gnu::always_inline]] void CountDraw(uint32_t p_nPrimitiveCount);
    void RefreshDrawChecks();
    bool VertexFetchInBounds(const SDrawCall& p_Call) const;
    uint64_t StreamVertexLimit(bool p_bUserVertices) const;

    mutable CDeviceLock m_Lock;
    EBackend m_eBackend;
    SDL_Window* m_pWindow;
    std::unique_ptr<IBackend> m_pBackend;
    SPresentParameters m_Params;
    SDeviceState m_State;
    // The counters are written under m_Lock and read without it: a reader on
    // another thread (the game thread, while the rendering thread holds the
    // device for its whole frame) does not wait for the frame to end. Each
    // counter reads whole; counters read together may be a draw apart.
    struct SStatCounters
    {
        std::atomic<uint64_t> m_nDrawCalls{0};
        std::atomic<uint64_t> m_nPrimitives{0};
        std::atomic<uint64_t> m_nStateCalls{0};
        std::atomic<uint64_t> m_nClears{0};
        std::atomic<uint64_t> m_nPresents{0};
        std::atomic<uint64_t> m_nUploadFences{0};
        std::atomic<uint64_t> m_nUnsynchronisedUploads{0};
        std::atomic<uint64_t> m_nBufferBytesUploaded{0};
    };
    // Adds to a counter; the caller holds m_Lock, so there is one writer.
    static void Count(std::atomic<uint64_t>& p_rCounter, uint64_t p_nAmount = 1)
    {
        p_rCounter.store(p_rCounter.load(std::memory_order_relaxed) + p_nAmount, std::memory_order_relaxed);
    }
    SStatCounters m_Stats;
    CCallLog* m_pCallLog = nullptr;
    // What the draw checks read of the state, as of the state change serial
    // m_nDrawCheckSerial: whether a vertex input is set (shader, declaration
    // or FVF) and StreamVertexLimit() for buffer-fed draws.
    uint64_t m_nDrawCheckSerial = 0;
    bool m_bHasVertexInput = false;
    uint64_t m_nVertexLimit = 0;
    CTexture* m_pBackBufferTexture = nullptr;
    CSurface* m_pBackBuffer = nullptr;
    CTexture* m_pAutoDepthTexture = nullptr;
    CSurface* m_pAutoDepth = nullptr;
    CResource* m_pLiveResources = nullptr;
    uint64_t m_nNextSerial = 1;
    bool m_bLost = false;
    bool m_bInScene = false;
};

// The display adapter: display modes, format checks and device creation.
class CAdapter
{
public:
    // Display modes come from SDL; without a real display (offscreen or dummy
    // video driver, or no display) a fixed list stands in.
    explicit CAdapter(EBackend p_eBackend);

    EBackend GetBackendKind() const { return m_eBackend; }
    uint32_t GetModeCount(uint32_t p_nFormat) const;
    Result EnumModes(uint32_t p_nFormat, uint32_t p_nIndex, SDisplayModeInfo* p_pMode) const;
    Result GetDisplayMode(SDisplayModeInfo* p_pMode) const;
    Result CheckDeviceFormat(uint32_t p_nAdapterFormat, uint32_t p_nUsage, uint32_t p_nType, uint32_t p_nFormat) const;
    Result CheckDepthStencilMatch(uint32_t p_nAdapterFormat, uint32_t p_nRenderTargetFormat,
                                  uint32_t p_nDepthFormat) const;
    // Creates the device on the window (null: the GL backend makes its own hidden window).
    Result CreateDevice(SDL_Window* p_pWindow, uint32_t p_nBehaviour, const SPresentParameters& p_Params,
                        CDevice** p_ppDevice) const;

    // Tests: replace the listed modes and the desktop mode; make creation or
    // an enumeration call fail.
    void SetModeList(const std::vector<SDisplayModeInfo>& p_aModes) { m_aModes = p_aModes; }
    void SetDesktopMode(const SDisplayModeInfo& p_Mode) { m_Desktop = p_Mode; }
    void SetFailCreateDevice(uint32_t p_nBehaviourMask) { m_nFailBehaviour = p_nBehaviourMask; }
    void SetFailEnumerationAt(int32_t p_nIndex) { m_nFailEnumAt = p_nIndex; }

    static const std::vector<SDisplayModeInfo>& GetFixedModeList();

private:
    EBackend m_eBackend;
    std::vector<SDisplayModeInfo> m_aModes;
    SDisplayModeInfo m_Desktop;
    uint32_t m_nFailBehaviour = 0;
    int32_t m_nFailEnumAt = -1;
};

// GL attributes to set before the game window is made (core 3.3 context,
// EGL on X11 so that contexts can be current without a surface). Call once
// after SDL_Init and before SDL_CreateWindow with SDL_WINDOW_OPENGL.
void PrepareWindowAttributes();

}  // namespace Gpu
