/*
 * Owns the graphics device behind the game's window: it settles on a display mode, creates the
 * device, sets its starting states and rebuilds everything after a lost device or a size change.
 * Create fits the requested size to a listed mode, fits the window, builds the present parameters
 * and then makes the device. Reset lets go of what hangs on the device, resets it and calls Create
 * again, which keeps the existing device and remakes the rest. The width, height and back buffer
 * format members are shared by these steps, so the size must be settled before the parameters are
 * built, and the format before a depth format is chosen.
 */
#include "render/device/vantor_device_d3d.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/log.h"
#include "render/engine/render_state_cache.h"

// Set by the constructor, so the wrapper built last is the one found here; the destructor clears
// it only while it still points at the object being destroyed.
CVantorDeviceD3D* g_pVantorDevice = nullptr;

namespace
{
using namespace Gpu;

// One pair for the whole process, kept outside the object. Either may be null. Reset calls the
// first before the registered lost functions and the second after the registered reset functions,
// so the bitmaps go first and come back last.
PFN_DeviceLostFunction g_pfnReleaseDeviceBitmaps = nullptr;
PFN_DeviceResetFunction g_pfnRestoreDeviceBitmaps = nullptr;

// Pause between two reset attempts, so that waiting for a lost device doesn't spin. It blocks the
// calling thread.
void WaitRetry() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Indexed by aspect class: 0 is 4:3, 1 is 3:2, 2 is 16:9, 3 is 16:10 and 4 is 5:3.
const float kAspectRatios[5] = {4.0f / 3.0f, 1.5f, 16.0f / 9.0f, 1.6f, 5.0f / 3.0f};
}  // namespace

CVantorDeviceD3D::CVantorDeviceD3D()
    : m_nWindowed(1), m_nWidth(0), m_nHeight(0), m_nHighDetailDepth(0), m_nColorDepth(32), m_nAspectClass(0),
      m_fAspectRatio(kAspectRatios[0]), m_nScreenAlignMode(1), m_bShaderGeometry(1), m_pWindow(nullptr),
      m_pDirect3D(nullptr), m_pDevice(nullptr), m_pEventQuery(nullptr), m_pDebugFont(nullptr), m_bDepthTexture(0),
      m_pDepthTexture(nullptr), m_bStencilInUse(0), m_bVertexShader11(0), m_nVerticalSync(0), m_nBackBufferFormat(0),
      m_nDepthFormat(0), m_nRenderTargetParity(0), m_nLostResetPairCount(0), m_bResizePending(0),
      m_nDisplayModeCount(-1), m_apRenderTargetTextures{nullptr, nullptr}, m_eBackend(e_Backend_GL),
      m_bOwnAdapter(false)
{
    g_pVantorDevice = this;
}

CVantorDeviceD3D::~CVantorDeviceD3D()
{
    // The device goes before the adapter that created it. The adapter is deleted only when Create
    // made it; one handed in through SetAdapter stays with its giver.
    ReleaseDevice();
    if (m_bOwnAdapter)
        delete m_pDirect3D;
    m_pDirect3D = nullptr;
    if (g_pVantorDevice == this)
        g_pVantorDevice = nullptr;
}

void CVantorDeviceD3D::ReleaseDevice()
{
    if (!m_pDevice)
        return;
    // The engine is detached while the device still exists, and the textures, query and font are
    // released before the device is deleted. With no device there is nothing to do, so a second
    // call is harmless.
    SarvelEngine::DetachEngineFromDevice(m_pDevice);
    ReleaseRenderTargets();
    SafeRelease(m_pDepthTexture);
    SafeRelease(m_pEventQuery);
    SafeRelease(m_pDebugFont);
    delete m_pDevice;
    m_pDevice = nullptr;
}

// Replaces the adapter without taking ownership, so the given one must outlive its use here.
// Called before Create, it keeps Create from making an adapter of its own.
void CVantorDeviceD3D::SetAdapter(Gpu::CAdapter* p_pAdapter)
{
    if (m_bOwnAdapter)
        delete m_pDirect3D;
    m_pDirect3D = p_pAdapter;
    m_bOwnAdapter = false;
}

void CVantorDeviceD3D::SetBitmapDeviceFunctions(PFN_DeviceLostFunction p_pfnRelease,
                                                PFN_DeviceResetFunction p_pfnRestore)
{
    g_pfnReleaseDeviceBitmaps = p_pfnRelease;
    g_pfnRestoreDeviceBitmaps = p_pfnRestore;
}

void CVantorDeviceD3D::SetAspectRatio(int p_nAspectClass)
{
    m_nAspectClass = p_nAspectClass;
    // The range check guards the table lookup: for a class outside 0 to 4 the number is stored,
    // but the ratio keeps its former value.
    if (p_nAspectClass >= 0 && p_nAspectClass <= 4)
        m_fAspectRatio = kAspectRatios[p_nAspectClass];
}

// Registers a pair that Reset runs in order of registration. Either function may be null, as Reset
// tests each one before calling it. Once the table is full, the new pair is reported and dropped.
void CVantorDeviceD3D::AddDeviceLostFunction(PFN_DeviceLostFunction p_pfnLost, PFN_DeviceResetFunction p_pfnReset)
{
    if (m_nLostResetPairCount >= kMaxDeviceLostFunctions)
    {
        ErrorBox("Not enough DeviceLostFunction declaration available!!\nMax is Currently set to %d.",
                 kMaxDeviceLostFunctions);
        return;
    }
    m_aLostResetPairs[m_nLostResetPairCount].m_pfnLost = p_pfnLost;
    m_aLostResetPairs[m_nLostResetPairCount].m_pfnReset = p_pfnReset;
    ++m_nLostResetPairCount;
}

// Returns 0 on success and 1 on failure. Serves both the first creation and the rebuild at the end
// of Reset, so each step either repeats without harm or is skipped when its object is already
// there.
int CVantorDeviceD3D::Create(SDL_Window* p_pWindow, int p_nWidth, int p_nHeight, int p_nColorDepth, int p_nWindowed,
                             int p_nHighDetailDepth, int p_nVerticalSync, uint8_t p_bDepthTexture)
{
    m_pWindow = p_pWindow;
    m_nWidth = p_nWidth;
    m_nHeight = p_nHeight;
    m_nColorDepth = p_nColorDepth;
    m_nWindowed = p_nWindowed;
    m_nHighDetailDepth = p_nHighDetailDepth;
    m_nVerticalSync = p_nVerticalSync;
    m_bDepthTexture = p_bDepthTexture;
    // Only forgets the pointer and releases nothing: a depth texture from an earlier call must be
    // released first, as Reset does. CreateDepthTexture needs null here, since it refuses to
    // replace an existing texture.
    m_pDepthTexture = nullptr;

    // Aspect class: the nearest of 4:3, 16:9 and 16:10 (classes 1 and 4 take
    // part with a ratio of 0); ties keep the earlier class.
    SetAspectRatio(0);
    const float afCandidates[5] = {4.0f / 3.0f, 0.0f, 16.0f / 9.0f, 1.6f, 0.0f};
    // For 1366x768 the ratio is about 1.779: the distance to 4:3 is 0.445, to 16:9 about 0.001 and
    // to 16:10 about 0.179, so class 2 is chosen. The height test avoids a division by zero.
    const float fRatio = m_nHeight ? float(m_nWidth) / float(m_nHeight) : 0.0f;
    float fBest = 100000.0f;
    for (int nClass = 0; nClass < 5; ++nClass)
    {
        const float fDistance = std::fabs(fRatio - afCandidates[nClass]);
        if (fDistance < fBest)
        {
            fBest = fDistance;
            SetAspectRatio(nClass);
        }
    }

    m_nScreenAlignMode = 1;
    if (!m_pDirect3D)
    {
        m_pDirect3D = new CAdapter(m_eBackend);
        m_bOwnAdapter = true;
    }
    // May change m_nWidth and m_nHeight. It has to come before the present parameters, because a
    // full-screen mode is looked up by exact size, and before the window is fitted to that size.
    FindNearestDisplayMode(m_nWidth, m_nHeight);
    FitWindowToBackBuffer();

    SPresentParameters Params;
    if (!BuildPresentParameters(&Params))
    {
        ErrorBox("Error while obtaining Device Present Parameters!");
        return 1;
    }
    // A device that already exists is kept, which is how the call from Reset gets through without
    // creating a second one.
    if (!m_pDevice && !CreateDevice())
        return 1;

    // Drawing starts on the device's back buffer; the two render-target
    // textures are made by the first BindRenderTarget, not here: the start-up
    // screen and every frame draw to the back buffer, so they would only add
    // two zero-filled screens of memory to the start.
    CreateDepthTexture();
    SarvelEngine::AttachEngineToDevice(m_pDevice);
    m_bVertexShader11 = 1;  // every GL program is programmable

    // The starting states are set here rather than in CreateDevice, so that Reset, which comes
    // back through Create, sets them again after the device was reset.
    m_pDevice->SetRenderState(e_RS_ZFunc, e_Cmp_LessEqual);
    m_pDevice->SetRenderState(e_RS_ZEnable, 1);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_CW);
    m_pDevice->SetRenderState(e_RS_Lighting, 0);
    m_pDevice->SetRenderState(e_RS_AlphaFunc, e_Cmp_GreaterEqual);
    m_pDevice->SetRenderState(e_RS_AlphaRef, 128);
    m_pDevice->SetRenderState(e_RS_AlphaTestEnable, 0);
    m_pDevice->SetSamplerState(0, e_SS_MagFilter, e_Filter_Linear);
    m_pDevice->SetSamplerState(0, e_SS_MinFilter, e_Filter_Linear);
    m_pDevice->SetSamplerState(0, e_SS_MipFilter, e_Filter_Linear);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg1, e_TA_Texture);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
    // Texture times diffuse, doubled: a diffuse channel of 128 leaves the texture about as it is
    // (2 * 128 / 255 is roughly 1), and higher values brighten it. Alpha below uses the plain
    // product.
    m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_Modulate2X);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg1, e_TA_Texture);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg2, e_TA_Diffuse);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_Modulate);
    // Disabling stage 1 ends the chain, so only stage 0 shapes the pixel until other code sets up
    // more stages.
    m_pDevice->SetTextureStageState(1, e_TSS_ColorOp, e_TOP_Disable);
    m_pDevice->SetTextureStageState(1, e_TSS_AlphaOp, e_TOP_Disable);

    // Query and font are made only when missing. Reset releases both on a lost device or a resize,
    // and this is where they come back.
    if (!m_pEventQuery && m_pDevice->CreateEventQuery(&m_pEventQuery) == e_Result_NoInterface)
        m_pEventQuery = nullptr;
    if (!m_pDebugFont)
        m_pDevice->CreateFont(18, "Arial", &m_pDebugFont);
    return 0;
}

// Tries hardware vertex processing first, then software. The result of BuildPresentParameters
// isn't tested because Create has just made the same call and stopped if it failed.
bool CVantorDeviceD3D::CreateDevice()
{
    SPresentParameters Params;
    BuildPresentParameters(&Params);
    const uint32_t nHardware = e_Create_HardwareVertexProcessing | e_Create_Multithreaded;
    if (m_pDirect3D->CreateDevice(m_pWindow, nHardware, Params, &m_pDevice) == e_Result_Ok)
    {
        // A new device is ready at once with these parameters' back buffer
        // and depth: it is reset (and waited for between attempts) only when
        // it comes up lost, instead of freeing and remaking both targets.
        Result nReset = e_Result_Ok;
        if (m_pDevice->TestCooperativeLevel() != e_Result_Ok)
        {
            nReset = m_pDevice->Reset(Params);
            // Doesn't end until the device reports itself ready; only the result of the last
            // attempt counts below. If that one failed, the device is deleted and the software
            // attempt follows.
            while (m_pDevice->TestCooperativeLevel() != e_Result_Ok)
            {
                WaitRetry();
                nReset = m_pDevice->Reset(Params);
            }
        }
        if (Succeeded(nReset))
            return true;
        delete m_pDevice;
        m_pDevice = nullptr;
    }
    // No hardware device to probe: straight to the software attempt.
    const uint32_t nSoftware = e_Create_SoftwareVertexProcessing | e_Create_Multithreaded;
    if (m_pDirect3D->CreateDevice(m_pWindow, nSoftware, Params, &m_pDevice) != e_Result_Ok)
    {
        m_pDevice = nullptr;
        ErrorBoxAndLog("D3D9 Device Creation Failed : check your desk color depth (Must be 32 bits)");
        return false;
    }
    return true;
}

// Besides filling the parameters, it updates m_nBackBufferFormat, m_nDepthFormat and
// m_bStencilInUse. Returns false without an adapter, without a full-screen mode of the exact size,
// or when the desktop mode can't be read.
bool CVantorDeviceD3D::BuildPresentParameters(SPresentParameters* p_pParams)
{
    if (!p_pParams || !m_pDirect3D)
        return false;
    *p_pParams = SPresentParameters();
    if (!m_nWindowed)
    {
        const int nMode = FindFullScreenMode();
        if (nMode == -1)
        {
            ErrorBox("Could not find the configured display mode");
            return false;
        }
        p_pParams->m_nBackBufferFormat = m_nBackBufferFormat;
        p_pParams->m_bWindowed = false;
        p_pParams->m_bVerticalSync = m_nVerticalSync != 0;
    }
    else
    {
        SDisplayModeInfo Desktop;
        if (m_pDirect3D->GetDisplayMode(&Desktop) != e_Result_Ok)
        {
            ErrorBox("Could not find the configured display mode");
            return false;
        }
        // A window shares the desktop's pixel format, so the configured colour depth matters only
        // in full screen. Vertical sync is likewise passed on only there.
        m_nBackBufferFormat = Desktop.m_nFormat;
        p_pParams->m_nBackBufferFormat = Desktop.m_nFormat;
        p_pParams->m_bWindowed = true;
        p_pParams->m_bVerticalSync = false;
    }
    // Windowed too: the back buffer has the wrapper's size, as the window has.
    p_pParams->m_nBackBufferWidth = uint32_t(m_nWidth > 0 ? m_nWidth : 1);
    p_pParams->m_nBackBufferHeight = uint32_t(m_nHeight > 0 ? m_nHeight : 1);
    p_pParams->m_nBackBufferCount = 1;
    p_pParams->m_nSwapEffect = 1;
    // The device makes its own depth buffer unless a depth texture was asked for; in that case
    // CreateDepthTexture makes one and binds it.
    p_pParams->m_bEnableAutoDepthStencil = !m_bDepthTexture;
    // Must follow the format choice above, because each depth candidate is checked against
    // m_nBackBufferFormat.
    ChooseDepthFormat();
    p_pParams->m_nAutoDepthStencilFormat = m_nDepthFormat;
    return true;
}

// Looks for a mode of exactly the current size and prefers the formats in table order. Stores the
// winner's format in m_nBackBufferFormat as it goes; with no match it returns -1 and leaves that
// format alone.
int CVantorDeviceD3D::FindFullScreenMode()
{
    const uint32_t anRanks32[3] = {e_Format_X8R8G8B8, e_Format_A8R8G8B8, e_Format_R8G8B8};
    const uint32_t anRanks16[3] = {e_Format_X1R5G5B5, e_Format_A1R5G5B5, e_Format_R5G6B5};
    const uint32_t* pRanks = m_nColorDepth == 16 ? anRanks16 : anRanks32;
    int nChoice = -1, nChoiceRank = 3;
    const uint32_t nCount = m_pDirect3D->GetModeCount(e_Format_X8R8G8B8);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        SDisplayModeInfo Mode;
        if (m_pDirect3D->EnumModes(e_Format_X8R8G8B8, i, &Mode) != e_Result_Ok)
            continue;
        if (Mode.m_nWidth != uint32_t(m_nWidth) || Mode.m_nHeight != uint32_t(m_nHeight))
            continue;
        for (int nRank = 0; nRank < 3; ++nRank)
        {
            if (Mode.m_nFormat != pRanks[nRank])
                continue;
            // A better rank replaces a worse one. Among equals the first is kept, except at rank
            // 0, where the last match wins.
            if (nRank == 0 || nRank < nChoiceRank)
            {
                nChoice = int(i);
                nChoiceRank = nRank;
                m_nBackBufferFormat = Mode.m_nFormat;
            }
        }
    }
    // Packs the mode index in the low bits and the rank from bit 28 up: index 5 at rank 1 gives
    // 268435461. Ranks stop at 2, so the sign bit stays clear and a found mode can't be mistaken
    // for -1.
    return nChoice == -1 ? -1 : (nChoice | (nChoiceRank << 28));
}

void CVantorDeviceD3D::ChooseDepthFormat()
{
    const uint32_t anCandidates[6] = {e_Format_D24S8, e_Format_D24S8, e_Format_D24X4S4,
                                      e_Format_D32,   e_Format_D15S1, e_Format_D16};
    m_nDepthFormat = 0;
    m_bStencilInUse = 0;
    // The first two candidates are the same format on purpose of this start index: with high
    // detail the search begins at 0 and can turn the stencil flag on; without it, it begins at 1
    // and the flag stays 0 even if D24S8 is taken. When nothing fits, the format stays 0.
    for (int i = m_nHighDetailDepth ? 0 : 1; i < 6; ++i)
    {
        if (m_pDirect3D->CheckDeviceFormat(0, e_Usage_DepthStencil, e_ResourceType_Surface, anCandidates[i]) ==
                e_Result_Ok &&
            m_pDirect3D->CheckDepthStencilMatch(m_nBackBufferFormat, m_nBackBufferFormat, anCandidates[i]) ==
                e_Result_Ok)
        {
            m_nDepthFormat = anCandidates[i];
            m_bStencilInUse = i == 0;
            return;
        }
    }
}

// Builds the list on the first call and reuses it later; a count of -1 means not built yet. Each
// output pointer may be null. The list handed out is the wrapper's own array, so the caller must
// not free it.
bool CVantorDeviceD3D::EnumerateDisplayModes(SDisplayMode** p_ppList, int* p_pCount, int* p_pIndex)
{
    if (!m_pDirect3D)
        return false;
    if (m_nDisplayModeCount == -1)
    {
        m_nDisplayModeCount = 0;
        const uint32_t nCount = m_pDirect3D->GetModeCount(e_Format_X8R8G8B8);
        for (uint32_t i = 0; i < nCount && m_nDisplayModeCount < kMaxDisplayModes; ++i)
        {
            SDisplayModeInfo Mode;
            if (m_pDirect3D->EnumModes(e_Format_X8R8G8B8, i, &Mode) != e_Result_Ok)
                return false;
            if (Mode.m_nWidth < 640 || Mode.m_nHeight < 480)
                continue;
            // One entry per size: the same size at another refresh rate is skipped, and the first
            // one met supplies the rate and format.
            bool bKnown = false;
            for (int k = 0; k < m_nDisplayModeCount && !bKnown; ++k)
                bKnown = m_aDisplayModes[k].m_nWidth == Mode.m_nWidth && m_aDisplayModes[k].m_nHeight == Mode.m_nHeight;
            if (!bKnown)
                m_aDisplayModes[m_nDisplayModeCount++] =
                    SDisplayMode{Mode.m_nWidth, Mode.m_nHeight, Mode.m_nRefreshRate, Mode.m_nFormat};
        }
        // Sorted by width, then height. FindNearestDisplayMode relies on this order to settle ties
        // in favour of the larger mode.
        std::stable_sort(m_aDisplayModes, m_aDisplayModes + m_nDisplayModeCount,
                         [](const SDisplayMode& a, const SDisplayMode& b) {
                             return a.m_nWidth != b.m_nWidth ? a.m_nWidth < b.m_nWidth : a.m_nHeight < b.m_nHeight;
                         });
    }
    if (p_ppList)
        *p_ppList = m_aDisplayModes;
    if (p_pCount)
        *p_pCount = m_nDisplayModeCount;
    if (p_pIndex)
    {
        *p_pIndex = -1;
        for (int i = 0; i < m_nDisplayModeCount; ++i)
            if (m_aDisplayModes[i].m_nWidth == uint32_t(m_nWidth) && m_aDisplayModes[i].m_nHeight == uint32_t(m_nHeight))
                *p_pIndex = i;
    }
    return true;
}

void CVantorDeviceD3D::FindNearestDisplayMode(int p_nWidth, int p_nHeight)
{
    SDisplayMode* pList = nullptr;
    int nCount = 0;
    // A failed or empty list keeps the requested size, within what a back
    // buffer and its render targets can be.
    if (!EnumerateDisplayModes(&pList, &nCount, nullptr) || nCount <= 0)
    {
        m_nWidth = std::clamp(p_nWidth, 1, kMaxBackBufferSide);
        m_nHeight = std::clamp(p_nHeight, 1, kMaxBackBufferSide);
        return;
    }
    int64_t nBest = 2147483647;
    int nChoice = -1;
    for (int i = 0; i < nCount; ++i)
    {
        // Distance is the width difference plus the height difference. For a request of 1300x700,
        // 1280x720 scores 20 + 20 = 40 and 1366x768 scores 66 + 68 = 134, so 1280x720 is taken.
        // The 64-bit casts keep the unsigned sizes from wrapping in the subtraction.
        const int64_t nDistance = std::llabs(int64_t(pList[i].m_nWidth) - p_nWidth) +
                                  std::llabs(int64_t(pList[i].m_nHeight) - p_nHeight);
        if (nDistance <= nBest)  // a later (larger) mode wins a tie
        {
            nBest = nDistance;
            nChoice = i;
        }
    }
    if (nChoice >= 0)
    {
        m_nWidth = int(pList[nChoice].m_nWidth);
        m_nHeight = int(pList[nChoice].m_nHeight);
        // A player's size that no display mode has is changed: say so.
        if (m_nWidth != p_nWidth || m_nHeight != p_nHeight)
            LogPrint("Display: configured %dx%d, using %dx%d", p_nWidth, p_nHeight, m_nWidth, m_nHeight);
    }
}

void CVantorDeviceD3D::FitWindowToBackBuffer()
{
    // Windowed, the back buffer is presented 1:1: the window takes the chosen
    // mode's size rather than have the frame stretched into it.
    if (!m_pWindow || !m_nWindowed)
        return;
    int nWidth = 0, nHeight = 0;
    SDL_GetWindowSize(m_pWindow, &nWidth, &nHeight);
    if (nWidth != m_nWidth || nHeight != m_nHeight)
        SDL_SetWindowSize(m_pWindow, m_nWidth, m_nHeight);
}

void CVantorDeviceD3D::CreateRenderTargets()
{
    if (!m_pDevice)
        return;
    // Refuses to overwrite an existing texture, which would leak it, so ReleaseRenderTargets has
    // to come first. A failed creation leaves its slot null and the loop still tries the other
    // one.
    for (Gpu::CTexture*& pTexture : m_apRenderTargetTextures)
    {
        if (pTexture)
        {
            ErrorBox("Tentative de création d'une texture déjà existante");
            return;
        }
        if (m_pDevice->CreateTexture(uint32_t(m_nWidth), uint32_t(m_nHeight), 1, e_Usage_RenderTarget,
                                     e_Format_A8R8G8B8, e_Pool_Default, &pTexture) != e_Result_Ok)
        {
            pTexture = nullptr;
            ErrorBox("Création de texture échouée. Taille : %d, %d", m_nWidth, m_nHeight);
        }
    }
}

void CVantorDeviceD3D::CreateDepthTexture()
{
    if (!m_pDevice || !m_bDepthTexture)
        return;
    if (m_pDepthTexture)
    {
        ErrorBox("Tentative de création d'une texture déjà existante");
        return;
    }
    if (m_pDevice->CreateTexture(uint32_t(m_nWidth), uint32_t(m_nHeight), 1, e_Usage_DepthStencil, m_nDepthFormat,
                                 e_Pool_Default, &m_pDepthTexture) != e_Result_Ok)
    {
        m_pDepthTexture = nullptr;
        ErrorBox("Création de texture échouée. Taille : %d, %d", m_nWidth, m_nHeight);
        return;
    }
    Gpu::CSurface* pSurface = nullptr;
    if (m_pDepthTexture->GetSurfaceLevel(0, &pSurface) != e_Result_Ok)
    {
        ErrorBox("Tentative de création d'une texture déjà existante");
        return;
    }
    m_pDevice->SetDepthStencilSurface(pSurface);
    // Drops the reference that GetSurfaceLevel handed out; the texture itself stays in
    // m_pDepthTexture.
    pSurface->Release();
}

// Switches between the two textures, one step per call: from a parity of 0 the first call uses
// index 1, the next index 0. The parity advances even when nothing can be bound. Creation is tried
// only while both slots are empty.
void CVantorDeviceD3D::BindRenderTarget()
{
    if (m_pDevice && !m_apRenderTargetTextures[0] && !m_apRenderTargetTextures[1])
        CreateRenderTargets();
    ++m_nRenderTargetParity;
    Gpu::CTexture* pTexture = m_apRenderTargetTextures[m_nRenderTargetParity % 2];
    Gpu::CSurface* pSurface = nullptr;
    // A target whose creation failed is not bound (it was reported then).
    if (!m_pDevice || !pTexture || pTexture->GetSurfaceLevel(0, &pSurface) != e_Result_Ok)
        return;
    m_pDevice->SetRenderTarget(0, pSurface);
    pSurface->Release();
}

void CVantorDeviceD3D::ReleaseRenderTargets()
{
    if (m_pDevice)
    {
        // Unbind before releasing, so that the device holds no target of ours.
        Gpu::CSurface* pBack = nullptr;
        if (m_pDevice->GetBackBuffer(&pBack) == e_Result_Ok)
        {
            m_pDevice->SetRenderTarget(0, pBack);
            pBack->Release();
        }
    }
    SafeRelease(m_apRenderTargetTextures[0]);
    SafeRelease(m_apRenderTargetTextures[1]);
}

// Returns false when there is no device, no usable parameters or the last reset attempt failed.
// The parameters are built first, so a failure there leaves the device and its resources
// untouched.
bool CVantorDeviceD3D::Reset()
{
    if (!m_pDevice)
        return false;
    SPresentParameters Params;
    if (!BuildPresentParameters(&Params))
    {
        ErrorBox("Error while obtaining Device Present Parameters!");
        return false;
    }
    Result nLevel = m_pDevice->TestCooperativeLevel();
    // A resize takes the same path as a lost device, because the targets and depth texture have
    // the old size. All that is tied to the device is unbound and released before the reset, since
    // Direct3D 9 refuses to reset while default-pool resources are alive.
    if (nLevel == e_Result_DeviceLost || m_bResizePending)
    {
        m_bResizePending = 0;
        ReleaseRenderTargets();
        if (g_pfnReleaseDeviceBitmaps)
            g_pfnReleaseDeviceBitmaps();
        m_pDevice->SetDepthStencilSurface(nullptr);
        SafeRelease(m_pDepthTexture);
        for (uint32_t nStream = 0; nStream < kStreamCount; ++nStream)
            m_pDevice->SetStreamSource(nStream, nullptr, 0, 0);
        for (int i = 0; i < m_nLostResetPairCount; ++i)
            if (m_aLostResetPairs[i].m_pfnLost)
                m_aLostResetPairs[i].m_pfnLost();
        SafeRelease(m_pDebugFont);
        SafeRelease(m_pEventQuery);
        m_pDevice->Reset(Params);
        nLevel = m_pDevice->TestCooperativeLevel();
    }
    if (nLevel == e_Result_DeviceNotReset)
    {
        m_pDevice->Reset(Params);
        nLevel = m_pDevice->TestCooperativeLevel();
    }
    Result nReset = e_Result_Ok;
    // The body runs before the test, so a call that gets here waits at least 100 ms and resets at
    // least once, then goes on until the device reports itself ready.
    do
    {
        WaitRetry();
        nReset = m_pDevice->Reset(Params);
    } while (m_pDevice->TestCooperativeLevel() != e_Result_Ok);
    if (Failed(nReset))
    {
        ErrorBoxAndLog("Unable to reset D3DDevice !");
        return false;
    }
    // The device's reset dropped every binding: the targets are made again.
    ReleaseRenderTargets();
    // Create clears this pointer without releasing it, so the texture has to be unbound and
    // released before the call below.
    if (m_pDepthTexture)
    {
        m_pDevice->SetDepthStencilSurface(nullptr);
        SafeRelease(m_pDepthTexture);
    }
    // Passes the wrapper's own settings back in. A size already taken from the mode list finds
    // itself at distance 0 and stays as it is. The reset functions run only afterwards, when the
    // states and the depth texture are in place again.
    Create(m_pWindow, m_nWidth, m_nHeight, m_nColorDepth, m_nWindowed, m_nHighDetailDepth, m_nVerticalSync,
           m_bDepthTexture);
    for (int i = 0; i < m_nLostResetPairCount; ++i)
        if (m_aLostResetPairs[i].m_pfnReset)
            m_aLostResetPairs[i].m_pfnReset();
    if (g_pfnRestoreDeviceBitmaps)
        g_pfnRestoreDeviceBitmaps();
    Present();
    return true;
}

bool CVantorDeviceD3D::Resize(int p_nWidth, int p_nHeight)
{
    // The size the device will have (the nearest mode), so that the wrapper,
    // the device's back buffer and the window agree.
    FindNearestDisplayMode(p_nWidth, p_nHeight);
    p_nWidth = m_nWidth;
    p_nHeight = m_nHeight;
    // Makes Reset take its full release path although the device isn't lost. It stays set if Reset
    // stops before that path, so the next Reset still handles the new size.
    m_bResizePending = 1;
    if (m_pWindow)
    {
        SDisplayModeInfo Desktop;
        // Centres the window on the desktop: with 1920 across and a width of 1280, x is 960 - 640
        // = 320. If the desktop mode can't be read, the window keeps its position but still gets
        // its new size.
        if (m_pDirect3D && m_pDirect3D->GetDisplayMode(&Desktop) == e_Result_Ok)
            SDL_SetWindowPosition(m_pWindow, (int(Desktop.m_nWidth) + 1) / 2 - p_nWidth / 2,
                                  (int(Desktop.m_nHeight) + 1) / 2 - p_nHeight / 2);
        SDL_SetWindowSize(m_pWindow, p_nWidth, p_nHeight);
        SDL_SetWindowAlwaysOnTop(m_pWindow, SDL_TRUE);
        SDL_ShowWindow(m_pWindow);
    }
    return Reset();
}

Gpu::Result CVantorDeviceD3D::Present()
{
    // Without a device it reports an invalid call instead of dereferencing null.
    return m_pDevice ? m_pDevice->Present() : e_Result_InvalidCall;
}
