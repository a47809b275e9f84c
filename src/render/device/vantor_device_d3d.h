#pragma once

// The game's device wrapper: picks the display mode and depth format,
// creates the device, keeps the back-buffer size and aspect class, resets
// the device on loss or resize while running the registered lost/reset
// pairs, and presents.
//
// Use from the main game:
//   CVantorDeviceD3D* pDevice = new CVantorDeviceD3D();   // sets g_pVantorDevice
//   if (pDevice->Create(window, width, height, 32, windowed, detail, vsync, 1) != 0) exit(0);
// The window is an SDL window made with SDL_WINDOW_OPENGL after
// Gpu::PrepareWindowAttributes(); null makes a hidden window of its own.

#include <cstdint>

#include "render/gpu/gpu_device.h"

struct SDL_Window;

struct SDisplayMode
{
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nRefreshRate = 0;
    uint32_t m_nFormat = 0;
};

using PFN_DeviceLostFunction = void (*)();
using PFN_DeviceResetFunction = void (*)();

struct SDeviceLostResetPair
{
    PFN_DeviceLostFunction m_pfnLost = nullptr;
    PFN_DeviceResetFunction m_pfnReset = nullptr;
};

constexpr int kMaxDeviceLostFunctions = 8;
constexpr int kMaxDisplayModes = 64;
// Largest back-buffer side taken from the configuration when no display mode
// is listed to snap it to.
constexpr int kMaxBackBufferSide = 4096;

class CVantorDeviceD3D
{
public:
    CVantorDeviceD3D();
    ~CVantorDeviceD3D();
    CVantorDeviceD3D(const CVantorDeviceD3D&) = delete;
    CVantorDeviceD3D& operator=(const CVantorDeviceD3D&) = delete;

    // 0 on success, 1 on failure.
    int Create(SDL_Window* p_pWindow, int p_nWidth, int p_nHeight, int p_nColorDepth, int p_nWindowed,
               int p_nHighDetailDepth, int p_nVerticalSync, uint8_t p_bDepthTexture);
    bool Reset();
    bool Resize(int p_nWidth, int p_nHeight);
    Gpu::Result Present();
    void AddDeviceLostFunction(PFN_DeviceLostFunction p_pfnLost, PFN_DeviceResetFunction p_pfnReset);
    void SetAspectRatio(int p_nAspectClass);
    void DisableShaderGeometry() { m_bShaderGeometry = 0; }

    bool EnumerateDisplayModes(SDisplayMode** p_ppList, int* p_pCount, int* p_pIndex);
    void FindNearestDisplayMode(int p_nWidth, int p_nHeight);
    // Windowed: gives the window the back buffer's size.
    void FitWindowToBackBuffer();
    bool BuildPresentParameters(Gpu::SPresentParameters* p_pParams);
    void ChooseDepthFormat();
    int FindFullScreenMode();
    bool CreateDevice();
    // The two render-target textures, at the back buffer's size.
    void CreateRenderTargets();
    // The depth texture, when the device has no depth buffer of its own; bound.
    void CreateDepthTexture();
    // Binds the next of the two render-target textures as target 0; the
    // first call makes them (Create leaves the back buffer bound).
    void BindRenderTarget();
    void ReleaseRenderTargets();

    // Which device backend Create makes (before Create; default GL).
    void SetBackend(Gpu::EBackend p_eBackend) { m_eBackend = p_eBackend; }
    // The display adapter, made on first Create (tests replace its mode list
    // through GetAdapter after a first Create, or SetAdapter before).
    Gpu::CAdapter* GetAdapter() const { return m_pDirect3D; }
    void SetAdapter(Gpu::CAdapter* p_pAdapter);
    // The bitmap module's release and restore of its device objects around a reset.
    static void SetBitmapDeviceFunctions(PFN_DeviceLostFunction p_pfnRelease, PFN_DeviceResetFunction p_pfnRestore);

    Gpu::CDevice* GetDevice() const { return m_pDevice; }
    SDL_Window* GetWindow() const { return m_pWindow; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int IsWindowed() const { return m_nWindowed; }
    int GetAspectClass() const { return m_nAspectClass; }
    float GetAspectRatio() const { return m_fAspectRatio; }
    int GetScreenAlignMode() const { return m_nScreenAlignMode; }
    void SetScreenAlignMode(int p_nMode) { m_nScreenAlignMode = p_nMode; }
    uint8_t HasShaderGeometry() const { return m_bShaderGeometry; }
    uint8_t IsStencilInUse() const { return m_bStencilInUse; }
    uint8_t HasVertexShader11() const { return m_bVertexShader11; }
    uint32_t GetBackBufferFormat() const { return m_nBackBufferFormat; }
    uint32_t GetDepthFormat() const { return m_nDepthFormat; }
    int GetRenderTargetParity() const { return m_nRenderTargetParity; }
    int GetLostResetPairCount() const { return m_nLostResetPairCount; }
    Gpu::CTexture* GetRenderTargetTexture(int p_nIndex) const
    {
        return (p_nIndex == 0 || p_nIndex == 1) ? m_apRenderTargetTextures[p_nIndex] : nullptr;
    }
    Gpu::CTexture* GetDepthTexture() const { return m_pDepthTexture; }
    Gpu::CQuery* GetEventQuery() const { return m_pEventQuery; }
    Gpu::CFont* GetDebugFont() const { return m_pDebugFont; }

private:
    void ReleaseDevice();

    int m_nWindowed;
    int m_nWidth, m_nHeight;
    int m_nHighDetailDepth;
    int m_nColorDepth;
    int m_nAspectClass;
    float m_fAspectRatio;
    int m_nScreenAlignMode;
    uint8_t m_bShaderGeometry;
    SDL_Window* m_pWindow;
    Gpu::CAdapter* m_pDirect3D;
    Gpu::CDevice* m_pDevice;
    Gpu::CQuery* m_pEventQuery;
    Gpu::CFont* m_pDebugFont;
    uint8_t m_bDepthTexture;
    Gpu::CTexture* m_pDepthTexture;
    uint8_t m_bStencilInUse;
    uint8_t m_bVertexShader11;
    int m_nVerticalSync;
    uint32_t m_nBackBufferFormat;
    uint32_t m_nDepthFormat;
    int m_nRenderTargetParity;
    int m_nLostResetPairCount;
    SDeviceLostResetPair m_aLostResetPairs[kMaxDeviceLostFunctions];
    uint8_t m_bResizePending;
    int m_nDisplayModeCount;
    SDisplayMode m_aDisplayModes[kMaxDisplayModes];
    Gpu::CTexture* m_apRenderTargetTextures[2];
    Gpu::EBackend m_eBackend;
    bool m_bOwnAdapter;
};

extern CVantorDeviceD3D* g_pVantorDevice;
