/*
 * Checks each call made on the device, records its effect in one state block and passes the work
 * to the backend picked at construction. Setters change m_State and bump m_nChangeSerial, which
 * tells the draws when their kept limits are out of date; draws and clears hand the whole state to
 * the backend. New resources are linked into a live list, so the destructor can detach those still
 * held elsewhere. Many methods hold m_Lock while calling others that take it again, so that lock
 * has to be re-entrant. The adapter at the end lists display modes and creates devices, and a
 * device needs a successful Initialize before use.
 */
#include "render/gpu/gpu_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "render/gpu/call_log.h"
#include "render/gpu/gpu_backend.h"

namespace Gpu
{

namespace
{
using Guard = std::lock_guard<CDeviceLock>;

// Copies the bytes, because reading a float through an integer pointer breaks the aliasing rules.
// Render states are 32-bit words, so 1.0f is stored as 0x3F800000 and not as the integer 1.
uint32_t FloatBits(float p_fValue)
{
    uint32_t nBits;
    std::memcpy(&nBits, &p_fValue, 4);
    return nBits;
}

// In a 4x4 matrix of 16 floats the diagonal sits at 0, 5, 10 and 15, the multiples of 5. The
// result is the same for row and column order.
void SetIdentity(float* p_pMatrix)
{
    for (int i = 0; i < 16; ++i)
        p_pMatrix[i] = (i % 5) == 0 ? 1.0f : 0.0f;
}

// The id the call log uses for an object. Null gives 0, so unbinding a slot can be logged too, and
// the serial is cut to 32 bits.
uint32_t SerialOf(const CResource* p_pResource) { return p_pResource ? uint32_t(p_pResource->GetSerial()) : 0u; }
}  // namespace

// Only stores the arguments. The backend is made in Initialize, which can report failure, so the
// destructor has to cope with a device that has no backend.
CDevice::CDevice(EBackend p_eBackend, SDL_Window* p_pWindow) : m_eBackend(p_eBackend), m_pWindow(p_pWindow) {}

// Drops the device's own references first, while the backend still exists, because DestroyResource
// calls it for an object that dies here. What is left in the live list afterwards is owned by
// someone else: its GPU side is destroyed but the object itself is not deleted. The backend goes
// last.
CDevice::~CDevice()
{
    Guard Lock(m_Lock);
    for (uint32_t i = 0; i < kSamplerCount; ++i)
        Assign(m_State.m_apTextures[i], static_cast<CTexture*>(nullptr));
    for (uint32_t i = 0; i < kStreamCount; ++i)
        Assign(m_State.m_aStreams[i].m_pBuffer, static_cast<CBuffer*>(nullptr));
    Assign(m_State.m_pIndices, static_cast<CBuffer*>(nullptr));
    Assign(m_State.m_pDeclaration, static_cast<CVertexDeclaration*>(nullptr));
    Assign(m_State.m_pVertexShader, static_cast<CShader*>(nullptr));
    Assign(m_State.m_pPixelShader, static_cast<CShader*>(nullptr));
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        Assign(m_State.m_apRenderTargets[i], static_cast<CSurface*>(nullptr));
    Assign(m_State.m_pDepthStencil, static_cast<CSurface*>(nullptr));
    ++m_State.m_nChangeSerial;
    ReleaseDefaultTargets();
    // Objects the engine still holds lose their GPU side and their device.
    while (CResource* pResource = m_pLiveResources)
    {
        // Unlinking the head moves m_pLiveResources on to the next object, which is what makes the
        // loop end.
        UnlinkResource(pResource);
        if (m_pBackend)
        {
            switch (pResource->GetType())
            {
            case e_ResourceType_Texture:
            case e_ResourceType_CubeTexture:
            case e_ResourceType_VolumeTexture: m_pBackend->DestroyTexture(*static_cast<CTexture*>(pResource)); break;
            case e_ResourceType_VertexBuffer:
            case e_ResourceType_IndexBuffer: m_pBackend->DestroyBuffer(*static_cast<CBuffer*>(pResource)); break;
            default:
                // Shaders and queries are told apart by their dynamic type. Declarations and fonts
                // match neither cast, and need no call, since they are created without the
                // backend.
                if (CShader* pShader = dynamic_cast<CShader*>(pResource))
                    m_pBackend->DestroyShader(*pShader);
                else if (CQuery* pQuery = dynamic_cast<CQuery*>(pResource))
                    m_pBackend->DestroyQuery(*pQuery);
                break;
            }
        }
        // The object may outlive this device, so a pointer kept here would dangle.
        pResource->m_pDevice = nullptr;
    }
    // Null when Initialize never ran or got no backend. Shutdown comes after the loop so that
    // every GPU object is gone before the backend closes down.
    if (m_pBackend)
        m_pBackend->Shutdown();
    m_pBackend.reset();
}

// Puts a counted reference into a slot; null empties it. The new object is referenced before the
// old one is released, and the slot is already rewritten by then, so code run by a final Release
// doesn't find the dying object in the state. Setting the same object again leaves its count
// alone. The change serial isn't touched: callers bump it.
template <class T> void CDevice::Assign(T*& p_pSlot, T* p_pValue)
{
    if (p_pSlot == p_pValue)
        return;
    if (p_pValue)
        p_pValue->AddRef();
    T* pOld = p_pSlot;
    p_pSlot = p_pValue;
    if (pOld)
        pOld->Release();
}

// Adds the object at the head of the live list and gives it the next serial. Serials aren't handed
// out again, so one used by a creation that then fails leaves a gap. The object must not be in the
// list already.
void CDevice::LinkResource(CResource* p_pResource)
{
    p_pResource->m_nSerial = m_nNextSerial++;
    p_pResource->m_pPrevLive = nullptr;
    p_pResource->m_pNextLive = m_pLiveResources;
    if (m_pLiveResources)
        m_pLiveResources->m_pPrevLive = p_pResource;
    m_pLiveResources = p_pResource;
}

// Takes the object out of the live list, whether it is the head or further down. Both links end up
// null, so a second call finds no neighbours and a different head, and changes nothing.
void CDevice::UnlinkResource(CResource* p_pResource)
{
    if (p_pResource->m_pPrevLive)
        p_pResource->m_pPrevLive->m_pNextLive = p_pResource->m_pNextLive;
    else if (m_pLiveResources == p_pResource)
        m_pLiveResources = p_pResource->m_pNextLive;
    if (p_pResource->m_pNextLive)
        p_pResource->m_pNextLive->m_pPrevLive = p_pResource->m_pPrevLive;
    p_pResource->m_pPrevLive = p_pResource->m_pNextLive = nullptr;
}

// Ends an object's life: out of the live list, logged, GPU side destroyed, then deleted. The log
// entry and the backend both read the object, so the delete has to stay last. Calling this needs a
// backend, and the pointer is dead afterwards.
void CDevice::DestroyResource(CResource* p_pResource)
{
    Guard Lock(m_Lock);
    UnlinkResource(p_pResource);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_Release, SerialOf(p_pResource));
    switch (p_pResource->GetType())
    {
    case e_ResourceType_Texture:
    case e_ResourceType_CubeTexture:
    case e_ResourceType_VolumeTexture: m_pBackend->DestroyTexture(*static_cast<CTexture*>(p_pResource)); break;
    case e_ResourceType_VertexBuffer:
    case e_ResourceType_IndexBuffer: m_pBackend->DestroyBuffer(*static_cast<CBuffer*>(p_pResource)); break;
    default:
        if (CShader* pShader = dynamic_cast<CShader*>(p_pResource))
            m_pBackend->DestroyShader(*pShader);
        else if (CQuery* pQuery = dynamic_cast<CQuery*>(p_pResource))
            m_pBackend->DestroyQuery(*pQuery);
        break;
    }
    delete p_pResource;
}

// The order is fixed: the default targets are created through the backend, and the default states
// bind those targets. A failure leaves the device partly built; CreateDevice then deletes it, and
// the destructor clears up what exists.
Result CDevice::Initialize(const SPresentParameters& p_Params)
{
    Guard Lock(m_Lock);
    m_Params = p_Params;
    m_pBackend = m_eBackend == e_Backend_GL ? CreateGLBackend() : CreateRecordingBackend();
    if (!m_pBackend || !m_pBackend->Initialize(*this, m_pWindow, m_Params))
        return e_Result_NotAvailable;
    if (Failed(CreateDefaultTargets()))
        return e_Result_OutOfVideoMemory;
    SetDefaultStates();
    return e_Result_Ok;
}

// The back buffer is an ordinary render target texture with its level 0 surface, and the automatic
// depth buffer is made the same way. Both go through CreateTexture, so they are linked, logged and
// checked like any other texture. The members keep their references until ReleaseDefaultTargets.
Result CDevice::CreateDefaultTargets()
{
    // A size of zero becomes 1, because CheckTextureArgs refuses zero: a request for 0 x 600 gives
    // a 1 x 600 back buffer.
    const uint32_t nWidth = m_Params.m_nBackBufferWidth ? m_Params.m_nBackBufferWidth : 1;
    const uint32_t nHeight = m_Params.m_nBackBufferHeight ? m_Params.m_nBackBufferHeight : 1;
    if (Failed(CreateTexture(nWidth, nHeight, 1, e_Usage_RenderTarget, e_Format_A8R8G8B8, e_Pool_Default,
                             &m_pBackBufferTexture)))
        return e_Result_OutOfVideoMemory;
    m_pBackBufferTexture->GetSurfaceLevel(0, &m_pBackBuffer);
    if (m_Params.m_bEnableAutoDepthStencil)
    {
        uint32_t nFormat = m_Params.m_nAutoDepthStencilFormat;
        // A requested format that has no depth is replaced and doesn't make the device fail.
        if (!GetFormatInfo(nFormat).m_bDepth)
            nFormat = e_Format_D24S8;
        if (Failed(CreateTexture(nWidth, nHeight, 1, e_Usage_DepthStencil, nFormat, e_Pool_Default,
                                 &m_pAutoDepthTexture)))
            return e_Result_OutOfVideoMemory;
        m_pAutoDepthTexture->GetSurfaceLevel(0, &m_pAutoDepth);
    }
    return e_Result_Ok;
}

// Each surface is released before the texture it belongs to. Bindings in m_State hold references
// of their own, so both callers clear those first; otherwise the old targets would stay alive.
void CDevice::ReleaseDefaultTargets()
{
    SafeRelease(m_pBackBuffer);
    SafeRelease(m_pBackBufferTexture);
    SafeRelease(m_pAutoDepth);
    SafeRelease(m_pAutoDepthTexture);
}

// Puts the state block back to its starting values and binds the default targets, for Initialize
// and Reset. Whatever the caller had bound is released. The shader constants keep their values;
// only their generations move on.
void CDevice::SetDefaultStates()
{
    uint32_t* pRS = m_State.m_aRenderStates;
    std::memset(pRS, 0, sizeof(m_State.m_aRenderStates));
    // Depth testing starts switched on only if an automatic depth buffer exists, so
    // CreateDefaultTargets has to run before this.
    pRS[e_RS_ZEnable] = m_pAutoDepth ? 1 : 0;
    pRS[e_RS_FillMode] = e_Fill_Solid;
    pRS[e_RS_ShadeMode] = 2;
    pRS[e_RS_ZWriteEnable] = 1;
    pRS[e_RS_LastPixel] = 1;
    pRS[e_RS_SrcBlend] = e_Blend_One;
    pRS[e_RS_DestBlend] = e_Blend_Zero;
    pRS[e_RS_CullMode] = e_Cull_CCW;
    pRS[e_RS_ZFunc] = e_Cmp_LessEqual;
    pRS[e_RS_AlphaFunc] = e_Cmp_Always;
    pRS[e_RS_StencilFail] = pRS[e_RS_StencilZFail] = pRS[e_RS_StencilPass] = e_StencilOp_Keep;
    pRS[e_RS_StencilFunc] = e_Cmp_Always;
    pRS[e_RS_StencilMask] = pRS[e_RS_StencilWriteMask] = 0xFFFFFFFFu;
    pRS[e_RS_TextureFactor] = 0xFFFFFFFFu;
    pRS[e_RS_Clipping] = 1;
    pRS[e_RS_Lighting] = 1;
    pRS[e_RS_ColorVertex] = 1;
    pRS[e_RS_PointSize] = FloatBits(1.0f);
    pRS[e_RS_ColorWriteEnable] = pRS[e_RS_ColorWriteEnable1] = pRS[e_RS_ColorWriteEnable2] =
        pRS[e_RS_ColorWriteEnable3] = 0xF;
    pRS[e_RS_BlendOp] = pRS[e_RS_BlendOpAlpha] = e_BlendOp_Add;
    pRS[e_RS_CCWStencilFail] = pRS[e_RS_CCWStencilZFail] = pRS[e_RS_CCWStencilPass] = e_StencilOp_Keep;
    pRS[e_RS_CCWStencilFunc] = e_Cmp_Always;
    pRS[e_RS_BlendFactor] = 0xFFFFFFFFu;
    pRS[e_RS_SrcBlendAlpha] = e_Blend_One;
    pRS[e_RS_DestBlendAlpha] = e_Blend_Zero;
    for (uint32_t nSampler = 0; nSampler < kSamplerCount; ++nSampler)
    {
        uint32_t* pSS = m_State.m_aSamplerStates[nSampler];
        std::memset(pSS, 0, sizeof(m_State.m_aSamplerStates[nSampler]));
        pSS[e_SS_AddressU] = pSS[e_SS_AddressV] = pSS[e_SS_AddressW] = e_Address_Wrap;
        pSS[e_SS_MagFilter] = pSS[e_SS_MinFilter] = e_Filter_Point;
        pSS[e_SS_MipFilter] = e_Filter_None;
        pSS[e_SS_MaxAnisotropy] = 1;
    }
    for (uint32_t nStage = 0; nStage < kTextureStageCount; ++nStage)
    {
        uint32_t* pTSS = m_State.m_aStageStates[nStage];
        std::memset(pTSS, 0, sizeof(m_State.m_aStageStates[nStage]));
        // Only stage 0 is active at first. The later stages start disabled and have to be switched
        // on one by one.
        pTSS[e_TSS_ColorOp] = nStage == 0 ? e_TOP_Modulate : e_TOP_Disable;
        pTSS[e_TSS_ColorArg1] = e_TA_Texture;
        pTSS[e_TSS_ColorArg2] = e_TA_Current;
        pTSS[e_TSS_AlphaOp] = nStage == 0 ? e_TOP_SelectArg1 : e_TOP_Disable;
        pTSS[e_TSS_AlphaArg1] = e_TA_Texture;
        pTSS[e_TSS_AlphaArg2] = e_TA_Current;
        // Each stage starts with the coordinate set of its own number, so stage 3 reads set 3.
        pTSS[e_TSS_TexCoordIndex] = nStage;
    }
    for (uint32_t i = 0; i < kSamplerCount; ++i)
        Assign(m_State.m_apTextures[i], static_cast<CTexture*>(nullptr));
    for (uint32_t i = 0; i < kStreamCount; ++i)
    {
        Assign(m_State.m_aStreams[i].m_pBuffer, static_cast<CBuffer*>(nullptr));
        m_State.m_aStreams[i].m_nOffset = m_State.m_aStreams[i].m_nStride = 0;
    }
    Assign(m_State.m_pIndices, static_cast<CBuffer*>(nullptr));
    Assign(m_State.m_pDeclaration, static_cast<CVertexDeclaration*>(nullptr));
    Assign(m_State.m_pVertexShader, static_cast<CShader*>(nullptr));
    Assign(m_State.m_pPixelShader, static_cast<CShader*>(nullptr));
    m_State.m_nFVF = 0;
    // Starts at 1 because target 0 is bound to the back buffer just below and is not left empty
    // like the others.
    for (uint32_t i = 1; i < kRenderTargetCount; ++i)
        Assign(m_State.m_apRenderTargets[i], static_cast<CSurface*>(nullptr));
    Assign(m_State.m_apRenderTargets[0], m_pBackBuffer);
    Assign(m_State.m_pDepthStencil, m_pAutoDepth);
    // Covers the whole back buffer with the depth range 0 to 1. The scissor rectangle after it is
    // taken from this viewport, so the two lines can't be swapped.
    m_State.m_Viewport = SViewportRect{0, 0, m_pBackBuffer ? m_pBackBuffer->GetWidth() : 0,
                                       m_pBackBuffer ? m_pBackBuffer->GetHeight() : 0, 0.0f, 1.0f};
    m_State.m_ScissorRect = SRect{0, 0, int32_t(m_State.m_Viewport.m_nWidth), int32_t(m_State.m_Viewport.m_nHeight)};
    SetIdentity(m_State.m_afWorld);
    SetIdentity(m_State.m_afView);
    SetIdentity(m_State.m_afProjection);
    // The generations move on although the constants stay the same, so anything that compares
    // generations takes both sets as changed.
    ++m_State.m_nVertexConstantGeneration;
    ++m_State.m_nPixelConstantGeneration;
    // Marks every sampler unit as changed at once, where SetTexture and SetSamplerState mark only
    // the bit of the unit they touch.
    m_State.m_nDirtyUnits = 0xFFFFFFFFu;
    m_State.m_bDirtyVertexInput = true;
    ++m_State.m_nChangeSerial;
}

// Device life.

Result CDevice::TestCooperativeLevel()
{
    // Reports only the flag set by SimulateDeviceLost and cleared by Reset; the backend isn't
    // asked.
    Guard Lock(m_Lock);
    return m_bLost ? e_Result_DeviceLost : e_Result_Ok;
}

// Only raises the flag. From then on Present and TestCooperativeLevel report the loss, while
// setters and draws in this code go on as before, until a Reset succeeds.
void CDevice::SimulateDeviceLost()
{
    Guard Lock(m_Lock);
    m_bLost = true;
}

// Replaces the default targets and returns all state to its defaults, so callers have to set their
// textures, buffers, shaders and states again. Other resources stay alive. After a failure no
// render target or depth buffer is bound, and the call can be repeated.
Result CDevice::Reset(const SPresentParameters& p_Params)
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_Reset, p_Params.m_nBackBufferWidth, p_Params.m_nBackBufferHeight);
    // Targets bound now hold the old back buffer: drop every binding first.
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        Assign(m_State.m_apRenderTargets[i], static_cast<CSurface*>(nullptr));
    Assign(m_State.m_pDepthStencil, static_cast<CSurface*>(nullptr));
    ++m_State.m_nChangeSerial;
    ReleaseDefaultTargets();
    m_Params = p_Params;
    // Comes between releasing the old targets and creating the new ones, so the backend adjusts
    // while no default target of the old size is held here.
    if (!m_pBackend->OnReset(m_Params))
        return e_Result_DeviceLost;
    if (Failed(CreateDefaultTargets()))
        return e_Result_OutOfVideoMemory;
    SetDefaultStates();
    // Cleared only once everything has worked, so a failed reset leaves a lost device lost. The
    // scene flag is dropped too, so the next BeginScene succeeds even if the scene before the
    // reset was never ended.
    m_bLost = false;
    m_bInScene = false;
    return e_Result_Ok;
}

// A call on a lost device is still logged, but it is neither counted nor passed to the backend.
Result CDevice::Present()
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_Present);
    if (m_bLost)
        return e_Result_DeviceLost;
    Count(m_Stats.m_nPresents);
    return m_pBackend->Present(m_pBackBuffer);
}

// The flag only enforces pairing: a second BeginScene without an EndScene fails, and so does an
// EndScene with no scene open. The draws in this code don't look at it.
Result CDevice::BeginScene()
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_BeginScene);
    if (m_bInScene)
        return e_Result_InvalidCall;
    m_bInScene = true;
    return e_Result_Ok;
}

Result CDevice::EndScene()
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_EndScene);
    if (!m_bInScene)
        return e_Result_InvalidCall;
    m_bInScene = false;
    return e_Result_Ok;
}

// Adds a reference that the caller has to release. A caller that still holds it during a Reset
// keeps the old surface alive, not the new one.
Result CDevice::GetBackBuffer(CSurface** p_ppSurface)
{
    Guard Lock(m_Lock);
    if (!p_ppSurface || !m_pBackBuffer)
        return e_Result_InvalidCall;
    *p_ppSurface = m_pBackBuffer;
    m_pBackBuffer->AddRef();
    return e_Result_Ok;
}

// Returns the surface bound now, which need not be the automatic one, with a reference added for
// the caller. With none bound the caller's pointer is set to null and the result is NotFound,
// which tells this case apart from a bad argument.
Result CDevice::GetDepthStencilSurface(CSurface** p_ppSurface)
{
    Guard Lock(m_Lock);
    if (!p_ppSurface)
        return e_Result_InvalidCall;
    *p_ppSurface = m_State.m_pDepthStencil;
    if (!m_State.m_pDepthStencil)
        return e_Result_NotFound;
    m_State.m_pDepthStencil->AddRef();
    return e_Result_Ok;
}

// Follows the same rules as GetDepthStencilSurface: an empty slot gives null and NotFound, and a
// found surface carries a reference for the caller to release.
Result CDevice::GetRenderTarget(uint32_t p_nIndex, CSurface** p_ppSurface)
{
    Guard Lock(m_Lock);
    if (!p_ppSurface || p_nIndex >= kRenderTargetCount)
        return e_Result_InvalidCall;
    *p_ppSurface = m_State.m_apRenderTargets[p_nIndex];
    if (!*p_ppSurface)
        return e_Result_NotFound;
    (*p_ppSurface)->AddRef();
    return e_Result_Ok;
}

// Resource creation.

namespace
{
// The checks shared by the three texture creators, made before any object exists. A side may be 1
// to 16384 and the depth 1 to 2048. Render targets and depth buffers must be in the default pool;
// depth usage needs a depth format, and a render target can be neither a depth nor a compressed
// format.
Result CheckTextureArgs(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nDepth, uint32_t p_nUsage, uint32_t p_nFormat,
                        uint32_t p_nPool)
{
    const SFormatInfo Info = GetFormatInfo(p_nFormat);
    if (!Info.m_bSupported || p_nWidth == 0 || p_nHeight == 0 || p_nDepth == 0 || p_nWidth > 16384 ||
        p_nHeight > 16384 || p_nDepth > 2048)
        return e_Result_InvalidCall;
    if ((p_nUsage & (e_Usage_RenderTarget | e_Usage_DepthStencil)) && p_nPool != e_Pool_Default)
        return e_Result_InvalidCall;
    if ((p_nUsage & e_Usage_DepthStencil) && !Info.m_bDepth)
        return e_Result_InvalidCall;
    if ((p_nUsage & e_Usage_RenderTarget) && (Info.m_bDepth || Info.m_bCompressed))
        return e_Result_InvalidCall;
    return e_Result_Ok;
}
}  // namespace

Result CDevice::CreateTexture(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nLevels, uint32_t p_nUsage,
                              uint32_t p_nFormat, uint32_t p_nPool, CTexture** p_ppTexture)
{
    Guard Lock(m_Lock);
    if (!p_ppTexture)
        return e_Result_InvalidCall;
    *p_ppTexture = nullptr;
    if (Failed(CheckTextureArgs(p_nWidth, p_nHeight, 1, p_nUsage, p_nFormat, p_nPool)))
        return e_Result_InvalidCall;
    // Zero levels asks for the full chain, and a larger number than the chain has is cut to it.
    // With a full chain of 9 levels, 0 and 12 both give 9, while 3 stays 3.
    const uint32_t nFull = GetFullChainLevelCount(p_nWidth, p_nHeight, 1);
    uint32_t nLevels = (p_nLevels == 0 || p_nLevels > nFull) ? nFull : p_nLevels;
    if (p_nUsage & (e_Usage_RenderTarget | e_Usage_DepthStencil))
        nLevels = p_nLevels == 0 ? nFull : nLevels;
    CTexture* pTexture =
        new CTexture(this, e_TextureKind_2D, p_nWidth, p_nHeight, 1, nLevels, p_nUsage, p_nFormat, p_nPool);
    return AdoptTexture(pTexture, p_ppTexture);
}

// Hands a new texture to the backend; on success it is logged and returned.
Result CDevice::AdoptTexture(CTexture* p_pTexture, CTexture** p_ppTexture)
{
    // Linking comes first so that the object already has its serial when the backend sees it. If
    // the backend fails, the object is unlinked and deleted directly: nothing is logged,
    // DestroyTexture isn't called, and the caller's pointer stays null as the creators set it.
    LinkResource(p_pTexture);
    if (!m_pBackend->CreateTexture(*p_pTexture))
    {
        UnlinkResource(p_pTexture);
        delete p_pTexture;
        return e_Result_OutOfVideoMemory;
    }
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_CreateTexture, SerialOf(p_pTexture), p_pTexture->GetWidth(), p_pTexture->GetHeight(),
                        p_pTexture->GetFormat());
    *p_ppTexture = p_pTexture;
    return e_Result_Ok;
}

// Same for a vertex or index buffer.
Result CDevice::AdoptBuffer(CBuffer* p_pBuffer, CBuffer** p_ppBuffer)
{
    // On failure the buffer is deleted without a DestroyBuffer call, so the backend gets no second
    // chance to free what a failed CreateBuffer left behind.
    LinkResource(p_pBuffer);
    if (!m_pBackend->CreateBuffer(*p_pBuffer))
    {
        UnlinkResource(p_pBuffer);
        delete p_pBuffer;
        return e_Result_OutOfVideoMemory;
    }
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_CreateBuffer, SerialOf(p_pBuffer), p_pBuffer->GetSize(), p_pBuffer->GetUsage());
    *p_ppBuffer = p_pBuffer;
    return e_Result_Ok;
}

// A cube face is square, so one edge length serves as width and height. Depth usage would pass the
// shared checks and is refused separately here; a colour render target is allowed.
Result CDevice::CreateCubeTexture(uint32_t p_nEdge, uint32_t p_nLevels, uint32_t p_nUsage, uint32_t p_nFormat,
                                  uint32_t p_nPool, CTexture** p_ppTexture)
{
    Guard Lock(m_Lock);
    if (!p_ppTexture)
        return e_Result_InvalidCall;
    *p_ppTexture = nullptr;
    if (Failed(CheckTextureArgs(p_nEdge, p_nEdge, 1, p_nUsage, p_nFormat, p_nPool)) ||
        (p_nUsage & e_Usage_DepthStencil))
        return e_Result_InvalidCall;
    const uint32_t nFull = GetFullChainLevelCount(p_nEdge, p_nEdge, 1);
    const uint32_t nLevels = (p_nLevels == 0 || p_nLevels > nFull) ? nFull : p_nLevels;
    CTexture* pTexture =
        new CTexture(this, e_TextureKind_Cube, p_nEdge, p_nEdge, 1, nLevels, p_nUsage, p_nFormat, p_nPool);
    return AdoptTexture(pTexture, p_ppTexture);
}

// Accepts no target usage of either kind. The depth counts towards the length of the level chain,
// so a volume can have more levels than its width and height alone would give.
Result CDevice::CreateVolumeTexture(uint32_t p_nWidth, uint32_t p_nHeight, uint32_t p_nDepth, uint32_t p_nLevels,
                                    uint32_t p_nUsage, uint32_t p_nFormat, uint32_t p_nPool, CTexture** p_ppTexture)
{
    Guard Lock(m_Lock);
    if (!p_ppTexture)
        return e_Result_InvalidCall;
    *p_ppTexture = nullptr;
    if (Failed(CheckTextureArgs(p_nWidth, p_nHeight, p_nDepth, p_nUsage, p_nFormat, p_nPool)) ||
        (p_nUsage & (e_Usage_RenderTarget | e_Usage_DepthStencil)))
        return e_Result_InvalidCall;
    const uint32_t nFull = GetFullChainLevelCount(p_nWidth, p_nHeight, p_nDepth);
    const uint32_t nLevels = (p_nLevels == 0 || p_nLevels > nFull) ? nFull : p_nLevels;
    CTexture* pTexture = new CTexture(this, e_TextureKind_Volume, p_nWidth, p_nHeight, p_nDepth, nLevels, p_nUsage,
                                      p_nFormat, p_nPool);
    return AdoptTexture(pTexture, p_ppTexture);
}

// The length is in bytes, from 1 to 2^30 inclusive.
Result CDevice::CreateVertexBuffer(uint32_t p_nLength, uint32_t p_nUsage, uint32_t p_nFVF, uint32_t p_nPool,
                                   CBuffer** p_ppBuffer)
{
    Guard Lock(m_Lock);
    if (!p_ppBuffer)
        return e_Result_InvalidCall;
    *p_ppBuffer = nullptr;
    if (p_nLength == 0 || p_nLength > (1u << 30))
        return e_Result_InvalidCall;
    CBuffer* pBuffer =
        new CBuffer(this, e_ResourceType_VertexBuffer, p_nLength, p_nUsage, p_nFVF, e_Format_VertexData, p_nPool);
    return AdoptBuffer(pBuffer, p_ppBuffer);
}

// Only the two index formats are let in. The draw checks rely on this, since they treat every
// index buffer that isn't 32-bit as holding 2-byte indices.
Result CDevice::CreateIndexBuffer(uint32_t p_nLength, uint32_t p_nUsage, uint32_t p_nFormat, uint32_t p_nPool,
                                  CBuffer** p_ppBuffer)
{
    Guard Lock(m_Lock);
    if (!p_ppBuffer)
        return e_Result_InvalidCall;
    *p_ppBuffer = nullptr;
    if (p_nLength == 0 || p_nLength > (1u << 30) || (p_nFormat != e_Format_Index16 && p_nFormat != e_Format_Index32))
        return e_Result_InvalidCall;
    CBuffer* pBuffer = new CBuffer(this, e_ResourceType_IndexBuffer, p_nLength, p_nUsage, 0, p_nFormat, p_nPool);
    return AdoptBuffer(pBuffer, p_ppBuffer);
}

// Takes 1 to 64 elements and checks the stream, type and location of each before making the
// object. The types from e_DeclType_Unused up are refused, so an end marker of that type must not
// be included in p_nCount. No backend call is made.
Result CDevice::CreateVertexDeclaration(const SVertexElement* p_pElements, uint32_t p_nCount,
                                        CVertexDeclaration** p_ppDeclaration)
{
    Guard Lock(m_Lock);
    if (!p_ppDeclaration || !p_pElements || p_nCount == 0 || p_nCount > 64)
        return e_Result_InvalidCall;
    *p_ppDeclaration = nullptr;
    for (uint32_t i = 0; i < p_nCount; ++i)
        if (p_pElements[i].m_nStream >= kStreamCount || p_pElements[i].m_nType >= e_DeclType_Unused ||
            p_pElements[i].m_nLocation >= int8_t(kMaxVertexAttributes))
            return e_Result_InvalidCall;
    CVertexDeclaration* pDeclaration = new CVertexDeclaration(this, p_pElements, p_nCount);
    LinkResource(pDeclaration);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_CreateVertexDeclaration, SerialOf(pDeclaration), p_nCount);
    *p_ppDeclaration = pDeclaration;
    return e_Result_Ok;
}

// Compiles through the backend. The compiler's text goes to p_pLog, if given, on success as well
// as on failure, so warnings reach the caller too. A failed compile returns InvalidCall and leaves
// the caller's pointer null.
Result CDevice::CreateShader(EShaderKind p_eKind, const std::string& p_sSource, CShader** p_ppShader,
                             std::string* p_pLog)
{
    Guard Lock(m_Lock);
    if (!p_ppShader)
        return e_Result_InvalidCall;
    *p_ppShader = nullptr;
    CShader* pShader = new CShader(this, p_eKind, p_sSource);
    LinkResource(pShader);
    if (!m_pBackend->CreateShader(*pShader, pShader->m_sInfoLog))
    {
        // The text lives inside the shader, so it has to be copied out before the delete below.
        if (p_pLog)
            *p_pLog = pShader->m_sInfoLog;
        UnlinkResource(pShader);
        // Unlike a failed texture or buffer, a failed shader is still passed to the backend's
        // destroy call, which can free whatever the compile left.
        m_pBackend->DestroyShader(*pShader);
        delete pShader;
        return e_Result_InvalidCall;
    }
    if (p_pLog)
        *p_pLog = pShader->m_sInfoLog;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_CreateShader, SerialOf(pShader), p_eKind);
    *p_ppShader = pShader;
    return e_Result_Ok;
}

Result CDevice::CreateVertexShader(const std::string& p_sSource, CShader** p_ppShader, std::string* p_pLog)
{
    return CreateShader(e_ShaderKind_Vertex, p_sSource, p_ppShader, p_pLog);
}

Result CDevice::CreatePixelShader(const std::string& p_sSource, CShader** p_ppShader, std::string* p_pLog)
{
    return CreateShader(e_ShaderKind_Pixel, p_sSource, p_ppShader, p_pLog);
}

// A backend that can't create the query gives NoInterface and a null pointer, so callers can tell
// that case from a bad argument and do without queries.
Result CDevice::CreateEventQuery(CQuery** p_ppQuery)
{
    Guard Lock(m_Lock);
    if (!p_ppQuery)
        return e_Result_InvalidCall;
    CQuery* pQuery = new CQuery(this);
    LinkResource(pQuery);
    if (!m_pBackend->CreateQuery(*pQuery))
    {
        UnlinkResource(pQuery);
        delete pQuery;
        *p_ppQuery = nullptr;
        return e_Result_NoInterface;
    }
    *p_ppQuery = pQuery;
    return e_Result_Ok;
}

// A font is made by the front end alone: it is linked and gets a serial, but there is no backend
// call and no log entry.
Result CDevice::CreateFont(int32_t p_nHeight, const char* p_szFaceName, CFont** p_ppFont)
{
    Guard Lock(m_Lock);
    if (!p_ppFont)
        return e_Result_InvalidCall;
    CFont* pFont = new CFont(this, p_nHeight, p_szFaceName);
    LinkResource(pFont);
    *p_ppFont = pFont;
    return e_Result_Ok;
}

Result CDevice::OnQueryIssue(CQuery* p_pQuery)
{
    Guard Lock(m_Lock);
    return m_pBackend->IssueQuery(*p_pQuery) ? e_Result_Ok : e_Result_InvalidCall;
}

// A query that hasn't finished gives the plain value 1, so a caller can poll until it gets
// e_Result_Ok. p_bFlush goes to the backend unchanged.
Result CDevice::OnQueryGetData(CQuery* p_pQuery, bool p_bFlush)
{
    Guard Lock(m_Lock);
    return m_pBackend->IsQueryDone(*p_pQuery, p_bFlush) ? e_Result_Ok : 1;
}

// Sends one level of one face to the backend. With automatic mipmaps the smaller levels are
// rebuilt only when level 0 was written, as they derive from it. On a cube texture this happens
// for each face, so filling level 0 of all six rebuilds the chain six times.
Result CDevice::OnTextureUnlock(CTexture* p_pTexture, uint32_t p_nFace, uint32_t p_nLevel)
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_UnlockTexture, SerialOf(p_pTexture), p_nLevel, p_nFace);
    if (!m_pBackend->UploadTexture(*p_pTexture, p_nFace, p_nLevel))
        return e_Result_InvalidCall;
    if (p_nLevel == 0 && (p_pTexture->GetUsage() & e_Usage_AutoGenMipMap))
        m_pBackend->GenerateMips(*p_pTexture);
    return e_Result_Ok;
}

// New contents don't bump the change serial, and needn't: the kept vertex limit depends on buffer
// sizes, offsets and strides, not on the data, and index values are scanned again at each indexed
// draw.
Result CDevice::OnBufferUnlock(CBuffer* p_pBuffer, uint32_t p_nOffset, uint32_t p_nSize, uint32_t p_nLockFlags)
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_UnlockBuffer, SerialOf(p_pBuffer), p_nOffset, p_nSize, p_nLockFlags);
    return m_pBackend->UploadBuffer(*p_pBuffer, p_nOffset, p_nSize, p_nLockFlags) ? e_Result_Ok : e_Result_InvalidCall;
}

// Rebuilds the chain on request. Null and textures of another device are refused, since the
// backend could not work on an object it didn't create.
Result CDevice::GenerateMipSubLevels(CTexture* p_pTexture)
{
    Guard Lock(m_Lock);
    if (!p_pTexture || p_pTexture->GetDevice() != this)
        return e_Result_InvalidCall;
    return m_pBackend->GenerateMips(*p_pTexture) ? e_Result_Ok : e_Result_InvalidCall;
}

// State.

Result CDevice::SetRenderState(uint32_t p_nState, uint32_t p_nValue)
{
    Guard Lock(m_Lock);
    // A refused call leaves no trace, because the check comes before the log, the counter and the
    // state; the other setters that check arguments keep this order. Setting a value that is
    // already there still bumps the serial and makes the next draw refresh its checks.
    if (p_nState >= kRenderStateCount)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetRenderState, p_nState, p_nValue);
    // Of the setters here, only those for render states, sampler states, stage states and textures
    // add to this counter.
    Count(m_Stats.m_nStateCalls);
    m_State.m_aRenderStates[p_nState] = p_nValue;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

// An unknown state reads as 0, which can't be told apart from a known state whose value is 0.
uint32_t CDevice::GetRenderState(uint32_t p_nState) const
{
    Guard Lock(m_Lock);
    return p_nState < kRenderStateCount ? m_State.m_aRenderStates[p_nState] : 0;
}

Result CDevice::SetSamplerState(uint32_t p_nSampler, uint32_t p_nType, uint32_t p_nValue)
{
    Guard Lock(m_Lock);
    if (p_nSampler >= kSamplerCount || p_nType >= kSamplerStateCount)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetSamplerState, p_nSampler, p_nType, p_nValue);
    Count(m_Stats.m_nStateCalls);
    m_State.m_aSamplerStates[p_nSampler][p_nType] = p_nValue;
    // One bit per sampler: sampler 3 sets 0x8. This works only as long as kSamplerCount is no more
    // than 32.
    m_State.m_nDirtyUnits |= 1u << p_nSampler;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

uint32_t CDevice::GetSamplerState(uint32_t p_nSampler, uint32_t p_nType) const
{
    Guard Lock(m_Lock);
    return (p_nSampler < kSamplerCount && p_nType < kSamplerStateCount) ? m_State.m_aSamplerStates[p_nSampler][p_nType]
                                                                        : 0;
}

// Stage states have no dirty bit of their own; a change here shows only in the change serial.
Result CDevice::SetTextureStageState(uint32_t p_nStage, uint32_t p_nType, uint32_t p_nValue)
{
    Guard Lock(m_Lock);
    if (p_nStage >= kTextureStageCount || p_nType >= kTextureStageStateCount)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetTextureStageState, p_nStage, p_nType, p_nValue);
    Count(m_Stats.m_nStateCalls);
    m_State.m_aStageStates[p_nStage][p_nType] = p_nValue;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

uint32_t CDevice::GetTextureStageState(uint32_t p_nStage, uint32_t p_nType) const
{
    Guard Lock(m_Lock);
    return (p_nStage < kTextureStageCount && p_nType < kTextureStageStateCount)
               ? m_State.m_aStageStates[p_nStage][p_nType]
               : 0;
}

// Null unbinds the sampler. The slot holds its own reference, so a bound texture stays alive after
// its owner releases it, until it is replaced here or the state is reset.
Result CDevice::SetTexture(uint32_t p_nSampler, CTexture* p_pTexture)
{
    Guard Lock(m_Lock);
    if (p_nSampler >= kSamplerCount || (p_pTexture && p_pTexture->GetDevice() != this))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetTexture, p_nSampler, SerialOf(p_pTexture));
    Count(m_Stats.m_nStateCalls);
    Assign(m_State.m_apTextures[p_nSampler], p_pTexture);
    m_State.m_nDirtyUnits |= 1u << p_nSampler;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

// Index buffers and buffers of another device are refused. Offset and stride are taken as given,
// even if they leave no room for a single vertex: StreamVertexLimit works that out before a draw,
// and the draw is then refused.
Result CDevice::SetStreamSource(uint32_t p_nStream, CBuffer* p_pBuffer, uint32_t p_nOffset, uint32_t p_nStride)
{
    Guard Lock(m_Lock);
    if (p_nStream >= kStreamCount || (p_pBuffer && (p_pBuffer->GetDevice() != this || p_pBuffer->IsIndexBuffer())))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetStreamSource, p_nStream, SerialOf(p_pBuffer), p_nOffset, p_nStride);
    Assign(m_State.m_aStreams[p_nStream].m_pBuffer, p_pBuffer);
    m_State.m_aStreams[p_nStream].m_nOffset = p_nOffset;
    m_State.m_aStreams[p_nStream].m_nStride = p_nStride;
    m_State.m_bDirtyVertexInput = true;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

// The mirror of SetStreamSource: only an index buffer is accepted. Null is allowed and makes later
// indexed draws fail in SubmitDraw.
Result CDevice::SetIndices(CBuffer* p_pIndices)
{
    Guard Lock(m_Lock);
    if (p_pIndices && (p_pIndices->GetDevice() != this || !p_pIndices->IsIndexBuffer()))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetIndices, SerialOf(p_pIndices));
    Assign(m_State.m_pIndices, p_pIndices);
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetVertexDeclaration(CVertexDeclaration* p_pDeclaration)
{
    Guard Lock(m_Lock);
    if (p_pDeclaration && p_pDeclaration->GetDevice() != this)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetVertexDeclaration, SerialOf(p_pDeclaration));
    Assign(m_State.m_pDeclaration, p_pDeclaration);
    // A declaration and an FVF code replace each other, so at most one is in force. A null
    // declaration leaves the FVF code as it is.
    if (p_pDeclaration)
        m_State.m_nFVF = 0;
    m_State.m_bDirtyVertexInput = true;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetFVF(uint32_t p_nFVF)
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetFVF, p_nFVF);
    m_State.m_nFVF = p_nFVF;
    // The other half of the rule in SetVertexDeclaration: a code other than zero drops the
    // declaration, while zero clears only the code.
    if (p_nFVF)
        Assign(m_State.m_pDeclaration, static_cast<CVertexDeclaration*>(nullptr));
    m_State.m_bDirtyVertexInput = true;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

// Checks the kind as well as the device, since vertex and pixel shaders share one class and would
// otherwise fit in either slot. Null unbinds.
Result CDevice::SetVertexShader(CShader* p_pShader)
{
    Guard Lock(m_Lock);
    if (p_pShader && (p_pShader->GetDevice() != this || p_pShader->GetKind() != e_ShaderKind_Vertex))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetVertexShader, SerialOf(p_pShader));
    Assign(m_State.m_pVertexShader, p_pShader);
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetPixelShader(CShader* p_pShader)
{
    Guard Lock(m_Lock);
    if (p_pShader && (p_pShader->GetDevice() != this || p_pShader->GetKind() != e_ShaderKind_Pixel))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetPixelShader, SerialOf(p_pShader));
    Assign(m_State.m_pPixelShader, p_pShader);
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetVertexShaderConstantF(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount)
{
    Guard Lock(m_Lock);
    // Compares by subtraction because start plus count could wrap round in 32 bits. If there were
    // 256 registers, start 250 with count 10 would be refused, as 10 is more than the 6 left.
    if (!p_pData || p_nStart > kVertexConstantCount || p_nCount > kVertexConstantCount - p_nStart)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetVertexShaderConstant, p_nStart, p_nCount);
    // A register is four floats, 16 bytes, so p_pData has to hold four floats for each register
    // counted.
    std::memcpy(m_State.m_afVertexConstants[p_nStart], p_pData, size_t(p_nCount) * 16);
    ++m_State.m_nVertexConstantGeneration;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetPixelShaderConstantF(uint32_t p_nStart, const float* p_pData, uint32_t p_nCount)
{
    Guard Lock(m_Lock);
    if (!p_pData || p_nStart > kPixelConstantCount || p_nCount > kPixelConstantCount - p_nStart)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetPixelShaderConstant, p_nStart, p_nCount);
    std::memcpy(m_State.m_afPixelConstants[p_nStart], p_pData, size_t(p_nCount) * 16);
    // Pixel constants have a generation apart from the vertex ones, so a change to one set doesn't
    // mark the other as changed.
    ++m_State.m_nPixelConstantGeneration;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetRenderTarget(uint32_t p_nIndex, CSurface* p_pSurface)
{
    Guard Lock(m_Lock);
    // Target 0 can be replaced but not emptied; the other targets accept null.
    if (p_nIndex >= kRenderTargetCount || (p_nIndex == 0 && !p_pSurface))
        return e_Result_InvalidCall;
    if (p_pSurface && (p_pSurface->GetDevice() != this ||
                       !(p_pSurface->GetTexture()->GetUsage() & e_Usage_RenderTarget)))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetRenderTarget, p_nIndex, p_pSurface ? SerialOf(p_pSurface->GetTexture()) : 0,
                        p_pSurface ? p_pSurface->GetLevel() : 0, p_pSurface ? uint32_t(p_pSurface->GetFace()) : 0);
    Assign(m_State.m_apRenderTargets[p_nIndex], p_pSurface);
    // Binding target 0 sets the viewport and scissor to the full surface, even if that surface was
    // bound already. A caller that wants a smaller area has to set it after the target, not
    // before.
    if (p_nIndex == 0)
    {
        m_State.m_Viewport = SViewportRect{0, 0, p_pSurface->GetWidth(), p_pSurface->GetHeight(), 0.0f, 1.0f};
        m_State.m_ScissorRect = SRect{0, 0, int32_t(p_pSurface->GetWidth()), int32_t(p_pSurface->GetHeight())};
    }
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

// Null is allowed and leaves no depth buffer; Clear then refuses the depth and stencil flags.
Result CDevice::SetDepthStencilSurface(CSurface* p_pSurface)
{
    Guard Lock(m_Lock);
    if (p_pSurface && (p_pSurface->GetDevice() != this ||
                       !(p_pSurface->GetTexture()->GetUsage() & e_Usage_DepthStencil)))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetDepthStencilSurface, p_pSurface ? SerialOf(p_pSurface->GetTexture()) : 0);
    Assign(m_State.m_pDepthStencil, p_pSurface);
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetViewport(const SViewportRect& p_Viewport)
{
    Guard Lock(m_Lock);
    CSurface* pTarget = m_State.m_apRenderTargets[0];
    // The sums are made in 64 bits because x plus width could wrap in 32: 0xFFFFFFFF plus 2 would
    // come out as 1 and pass. With no target 0 bound there is no size to compare with, and the
    // viewport is taken as given.
    if (pTarget && (uint64_t(p_Viewport.m_nX) + p_Viewport.m_nWidth > pTarget->GetWidth() ||
                    uint64_t(p_Viewport.m_nY) + p_Viewport.m_nHeight > pTarget->GetHeight()))
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetViewport, p_Viewport.m_nX, p_Viewport.m_nY, p_Viewport.m_nWidth,
                        p_Viewport.m_nHeight);
    m_State.m_Viewport = p_Viewport;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::GetViewport(SViewportRect* p_pViewport) const
{
    Guard Lock(m_Lock);
    if (!p_pViewport)
        return e_Result_InvalidCall;
    *p_pViewport = m_State.m_Viewport;
    return e_Result_Ok;
}

Result CDevice::SetScissorRect(const SRect& p_Rect)
{
    Guard Lock(m_Lock);
    // The edges are signed but are logged as unsigned words, so -1 appears as 0xFFFFFFFF.
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetScissorRect, uint32_t(p_Rect.m_nLeft), uint32_t(p_Rect.m_nTop),
                        uint32_t(p_Rect.m_nRight), uint32_t(p_Rect.m_nBottom));
    m_State.m_ScissorRect = p_Rect;
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

Result CDevice::SetTransform(uint32_t p_nTransform, const float* p_pMatrix)
{
    Guard Lock(m_Lock);
    // An unknown kind selects no matrix, and the null is then refused together with a null
    // argument. The copy below takes 64 bytes, so p_pMatrix has to hold 16 floats.
    float* pTarget = p_nTransform == e_Transform_World        ? m_State.m_afWorld
                     : p_nTransform == e_Transform_View       ? m_State.m_afView
                     : p_nTransform == e_Transform_Projection ? m_State.m_afProjection
                                                              : nullptr;
    if (!pTarget || !p_pMatrix)
        return e_Result_InvalidCall;
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_SetTransform, p_nTransform);
    std::memcpy(pTarget, p_pMatrix, 64);
    ++m_State.m_nChangeSerial;
    return e_Result_Ok;
}

// Drawing.

Result CDevice::Clear(uint32_t p_nFlags, uint32_t p_nColor, float p_fZ, uint32_t p_nStencil)
{
    Guard Lock(m_Lock);
    // Logged before the checks, unlike the setters, so a refused clear still shows in the log. The
    // draws do the same.
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_Clear, p_nFlags, p_nColor, p_nStencil);
    // Only the three lowest bits are valid. No bits at all is an error too, not an empty clear.
    if (p_nFlags == 0 || (p_nFlags & ~uint32_t(7)))
        return e_Result_InvalidCall;
    if ((p_nFlags & (e_Clear_ZBuffer | e_Clear_Stencil)) && !m_State.m_pDepthStencil)
        return e_Result_InvalidCall;
    // Reads the format of the bound surface, which the check above has shown to exist whenever the
    // stencil flag is set.
    if ((p_nFlags & e_Clear_Stencil) && !GetFormatInfo(m_State.m_pDepthStencil->GetFormat()).m_bStencil)
        return e_Result_InvalidCall;
    Count(m_Stats.m_nClears);
    return m_pBackend->Clear(m_State, p_nFlags, p_nColor, p_fZ, p_nStencil) ? e_Result_Ok : e_Result_InvalidCall;
}

namespace
{
// The bytes one element takes in a vertex, used to find where its data ends. An unlisted type
// counts as 0 bytes, which makes the element end at its own offset.
uint32_t DeclTypeSize(uint8_t p_nType)
{
    switch (p_nType)
    {
    case e_DeclType_Float1: case e_DeclType_Color: case e_DeclType_UByte4: case e_DeclType_Short2:
    case e_DeclType_UByte4N: case e_DeclType_Short2N: case e_DeclType_UShort2N: case e_DeclType_UDec3:
    case e_DeclType_Dec3N: case e_DeclType_Float16_2: return 4;
    case e_DeclType_Float2: case e_DeclType_Short4: case e_DeclType_Short4N: case e_DeclType_UShort4N:
    case e_DeclType_Float16_4: return 8;
    case e_DeclType_Float3: return 12;
    case e_DeclType_Float4: return 16;
    default: return 0;
    }
}
}  // namespace

// Every vertex a draw fetches lies inside its stream buffers: index values
// and vertex ranges come from outside data (mesh files), and a driver without
// robust buffer access would read past the end of a buffer.
bool CDevice::VertexFetchInBounds(const SDrawCall& p_Call) const
{
    // SubmitDraw has to fill in the vertex count before this runs. A draw without vertices fetches
    // nothing and passes.
    const uint64_t nCount = p_Call.m_nVertexCount;
    if (nCount == 0)
        return true;
    int64_t nLast = 0;
    if (p_Call.m_bIndexed)
    {
        const CBuffer& Indices = *m_State.m_pIndices;
        const bool b32 = Indices.GetFormat() == e_Format_Index32;
        // Scans the CPU copy of the index data. DrawIndexedPrimitive has already checked that the
        // start and count fit in the buffer; without that, this scan would itself run past the
        // end.
        const uint8_t* pData = Indices.GetData().data() + size_t(p_Call.m_nStartIndex) * (b32 ? 4 : 2);
        // The range comes from the indices themselves, not from the minimum index and vertex count
        // the caller gave. The price is a pass over every index of each indexed draw.
        uint32_t nMin = 0xFFFFFFFFu, nMax = 0;
        for (uint64_t i = 0; i < nCount; ++i)
        {
            uint32_t nIndex;
            if (b32)
                std::memcpy(&nIndex, pData + i * 4, 4);
            else
            {
                uint16_t n16;
                std::memcpy(&n16, pData + i * 2, 2);
                nIndex = n16;
            }
            nMin = std::min(nMin, nIndex);
            nMax = std::max(nMax, nIndex);
        }
        // The base may be negative, so both ends matter. Indices 4, 5 and 9 with base -3 fetch
        // vertices 1 to 6, which passes; with base -5 the first would be vertex -1, and the draw
        // is refused.
        if (int64_t(p_Call.m_nBaseVertex) + int64_t(nMin) < 0)
            return false;
        nLast = int64_t(p_Call.m_nBaseVertex) + int64_t(nMax);
    }
    else
        nLast = int64_t(p_Call.m_nStartVertex) + int64_t(nCount) - 1;
    // The limit of buffer-fed draws changes only with the device state (kept
    // by RefreshDrawChecks); user vertices replace stream 0, so theirs is
    // worked out each time.
    if (p_Call.m_pUserVertices)
        return uint64_t(nLast) < StreamVertexLimit(true);
    // nLast is a vertex number and the limit a count, so it has to be strictly less: vertex 6
    // needs a limit of at least 7.
    return uint64_t(nLast) < m_nVertexLimit;
}

// How many vertices, from the first, every element of the vertex input can
// fetch inside its stream's buffer (a stream without a buffer reads a
// constant and limits nothing; a zero stride reads the same bytes for all).
uint64_t CDevice::StreamVertexLimit(bool p_bUserVertices) const
{
    // The largest value stands for no limit. It is kept if no element reads from a buffer.
    uint64_t nLimit = UINT64_MAX;
    auto Limit = [&](uint32_t p_nStream, uint64_t p_nElementEnd) {
        // With user vertices stream 0 is skipped, because the buffer bound there isn't read. The
        // other streams are still checked.
        if (p_nStream >= kStreamCount || (p_bUserVertices && p_nStream == 0))
            return;
        const SStreamSource& Stream = m_State.m_aStreams[p_nStream];
        if (!Stream.m_pBuffer)
            return;
        const uint64_t nSize = Stream.m_pBuffer->GetSize();
        const uint64_t nFirstEnd = uint64_t(Stream.m_nOffset) + p_nElementEnd;
        // For a 100-byte buffer with offset 4, stride 32 and an element ending at byte 12, the
        // first vertex ends at 16 and (100 - 16) / 32 + 1 gives 3. Vertex 2 ends at byte 80, while
        // vertex 3 would end at 112. If even the first vertex doesn't fit, the limit drops to 0,
        // and later elements can't raise it.
        if (nFirstEnd > nSize)
            nLimit = 0;
        else if (Stream.m_nStride != 0)
            nLimit = std::min(nLimit, (nSize - nFirstEnd) / Stream.m_nStride + 1);
    };
    // A declaration is checked element by element in the streams it names. An FVF layout is one
    // block in stream 0, so its whole stride counts as the end of a single element.
    if (m_State.m_pDeclaration)
    {
        for (const SVertexElement& Element : m_State.m_pDeclaration->GetElements())
            Limit(Element.m_nStream, uint64_t(Element.m_nOffset) + DeclTypeSize(Element.m_nType));
    }
    else if (m_State.m_nFVF != 0)
        Limit(0, GetFVFStride(m_State.m_nFVF));
    return nLimit;
}

// The state the draw checks read (vertex input, stream buffers and offsets,
// index buffer) only changes through setters that bump the change serial.
void CDevice::RefreshDrawChecks()
{
    // A draw needs a vertex shader, a declaration or an FVF code. With only a shader the limit
    // stays at its maximum, since no element is known to read a buffer.
    m_bHasVertexInput = m_State.m_pVertexShader || m_State.m_pDeclaration || m_State.m_nFVF != 0;
    m_nVertexLimit = StreamVertexLimit(false);
    // Noting the serial keeps this work to one run per state change: a series of draws with no
    // setter between them reuses both results. A setter that forgot to bump the serial would leave
    // the draws with an old limit.
    m_nDrawCheckSerial = m_State.m_nChangeSerial;
}

// Counts a draw that passed its checks.
inline void CDevice::CountDraw(uint32_t p_nPrimitiveCount)
{
    Count(m_Stats.m_nDrawCalls);
    Count(m_Stats.m_nPrimitives, p_nPrimitiveCount);
}

// The shared end of indexed and user-vertex draws. It fills in the vertex count of the call
// record, and counts the draw only after all checks have passed, just before the backend gets it.
inline Result CDevice::SubmitDraw(SDrawCall& p_Call)
{
    // Relies on the primitive types being numbered without gaps from point list to triangle fan.
    if (p_Call.m_nPrimitiveType < e_Prim_PointList || p_Call.m_nPrimitiveType > e_Prim_TriangleFan)
        return e_Result_InvalidCall;
    // Drawing nothing succeeds without reaching the backend or the counters, and even without any
    // vertex input set.
    if (p_Call.m_nPrimitiveCount == 0)
        return e_Result_Ok;
    if (m_nDrawCheckSerial != m_State.m_nChangeSerial)
        RefreshDrawChecks();
    if (!m_bHasVertexInput)
        return e_Result_InvalidCall;
    if (p_Call.m_bIndexed && !m_State.m_pIndices)
        return e_Result_InvalidCall;
    p_Call.m_nVertexCount = GetVertexCount(p_Call.m_nPrimitiveType, p_Call.m_nPrimitiveCount);
    // A range of buffer-fed vertices needs only the kept limit.
    const bool bInBounds = (p_Call.m_bIndexed || p_Call.m_pUserVertices)
                               ? VertexFetchInBounds(p_Call)
                               : p_Call.m_nVertexCount == 0 ||
                                     uint64_t(p_Call.m_nStartVertex) + p_Call.m_nVertexCount <= m_nVertexLimit;
    if (!bInBounds)
        return e_Result_InvalidCall;
    CountDraw(p_Call.m_nPrimitiveCount);
    return m_pBackend->Draw(m_State, p_Call) ? e_Result_Ok : e_Result_InvalidCall;
}

// SubmitDraw's checks, made on the arguments, which then reach the backend
// as they are (no call record written and read back).
Result CDevice::DrawPrimitive(uint32_t p_nType, uint32_t p_nStartVertex, uint32_t p_nPrimitiveCount)
{
    // These checks repeat those of SubmitDraw, so a change to one has to be made in the other too,
    // or the two kinds of draw will accept different calls.
    Guard Lock(m_Lock);
    if (m_pCallLog) [[unlikely]]
        m_pCallLog->Add(e_Call_DrawPrimitive, p_nType, p_nStartVertex, p_nPrimitiveCount);
    if (p_nType < e_Prim_PointList || p_nType > e_Prim_TriangleFan)
        return e_Result_InvalidCall;
    if (p_nPrimitiveCount == 0)
        return e_Result_Ok;
    if (m_nDrawCheckSerial != m_State.m_nChangeSerial)
        RefreshDrawChecks();
    if (!m_bHasVertexInput)
        return e_Result_InvalidCall;
    const uint32_t nVertexCount = GetVertexCount(p_nType, p_nPrimitiveCount);
    // The sum is made in 64 bits so that a large start can't wrap. Start 10 with 6 vertices uses
    // vertices 10 to 15 and needs a limit of at least 16.
    if (nVertexCount != 0 && uint64_t(p_nStartVertex) + nVertexCount > m_nVertexLimit)
        return e_Result_InvalidCall;
    CountDraw(p_nPrimitiveCount);
    // A backend that doesn't override DrawVertexRange gets the same draw through Draw, with a call
    // record built from these arguments.
    return m_pBackend->DrawVertexRange(m_State, p_nType, p_nPrimitiveCount, p_nStartVertex, nVertexCount)
               ? e_Result_Ok
               : e_Result_InvalidCall;
}

Result CDevice::DrawIndexedPrimitive(uint32_t p_nType, int32_t p_nBaseVertex, uint32_t p_nMinIndex,
                                     uint32_t p_nNumVertices, uint32_t p_nStartIndex, uint32_t p_nPrimitiveCount)
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_DrawIndexedPrimitive, p_nType, uint32_t(p_nBaseVertex), p_nStartIndex,
                        p_nPrimitiveCount);
    SDrawCall Call;
    Call.m_nPrimitiveType = p_nType;
    Call.m_nPrimitiveCount = p_nPrimitiveCount;
    Call.m_bIndexed = true;
    Call.m_nBaseVertex = p_nBaseVertex;
    Call.m_nMinIndex = p_nMinIndex;
    Call.m_nNumVertices = p_nNumVertices;
    Call.m_nStartIndex = p_nStartIndex;
    // Without an index buffer this check is skipped, and SubmitDraw refuses the draw.
    if (m_State.m_pIndices)
    {
        const uint32_t nIndexSize = m_State.m_pIndices->GetFormat() == e_Format_Index32 ? 4 : 2;
        // The byte just after the last index read: start 6 with 12 indices of 2 bytes ends at byte
        // 36, so a 36-byte buffer is enough. The sum is widened to 64 bits before the
        // multiplication.
        const uint64_t nEnd =
            (uint64_t(p_nStartIndex) + GetVertexCount(p_nType, p_nPrimitiveCount)) * nIndexSize;
        if (nEnd > m_State.m_pIndices->GetSize())
            return e_Result_InvalidCall;
    }
    return SubmitDraw(Call);
}

Result CDevice::DrawPrimitiveUP(uint32_t p_nType, uint32_t p_nPrimitiveCount, const void* p_pVertices,
                                uint32_t p_nStride)
{
    Guard Lock(m_Lock);
    if (m_pCallLog)
        m_pCallLog->Add(e_Call_DrawPrimitiveUP, p_nType, p_nPrimitiveCount, p_nStride);
    // The length of the caller's array isn't known here, so it can't be checked: p_pVertices has
    // to hold the vertex count of the draw times the stride in bytes. Streams other than 0 are
    // still checked against their buffers.
    if (!p_pVertices || p_nStride == 0)
        return e_Result_InvalidCall;
    SDrawCall Call;
    Call.m_nPrimitiveType = p_nType;
    Call.m_nPrimitiveCount = p_nPrimitiveCount;
    Call.m_pUserVertices = p_pVertices;
    Call.m_nUserStride = p_nStride;
    return SubmitDraw(Call);
}

// Reads a surface back through the backend as packed 32-bit pixels. Only the two 8-bit-per-channel
// formats are accepted, and p_aPixels isn't touched when the call fails.
Result CDevice::ReadSurface(CSurface* p_pSurface, std::vector<uint32_t>& p_aPixels)
{
    Guard Lock(m_Lock);
    if (!p_pSurface || p_pSurface->GetDevice() != this)
        return e_Result_InvalidCall;
    CTexture* pTexture = p_pSurface->GetTexture();
    const uint32_t nFormat = pTexture->GetFormat();
    if (nFormat != e_Format_A8R8G8B8 && nFormat != e_Format_X8R8G8B8)
        return e_Result_InvalidCall;
    std::vector<uint8_t> aBytes;
    // A surface that isn't a cube face may carry a negative face number; the backend is then asked
    // for face 0.
    const uint32_t nFace = p_pSurface->GetFace() < 0 ? 0u : uint32_t(p_pSurface->GetFace());
    if (!m_pBackend->ReadTexture(*pTexture, nFace, p_pSurface->GetLevel(), aBytes))
        return e_Result_InvalidCall;
    const size_t nCount = size_t(p_pSurface->GetWidth()) * p_pSurface->GetHeight();
    // Stops before the loop below if the backend returned fewer than 4 bytes per pixel.
    if (aBytes.size() < nCount * 4)
        return e_Result_InvalidCall;
    p_aPixels.resize(nCount);
    // The bytes arrive as B, G, R, A and are packed with alpha on top: 10 20 30 FF in hex becomes
    // 0xFF302010. Shifting gives the same value on machines of either byte order.
    for (size_t i = 0; i < nCount; ++i)
        p_aPixels[i] = uint32_t(aBytes[i * 4]) | (uint32_t(aBytes[i * 4 + 1]) << 8) |
                       (uint32_t(aBytes[i * 4 + 2]) << 16) | (uint32_t(aBytes[i * 4 + 3]) << 24);
    return e_Result_Ok;
}

void CDevice::ReleaseThreadContext()
{
    Guard Lock(m_Lock);
    if (m_pBackend)
        m_pBackend->ReleaseThreadContext();
}

SDeviceStats CDevice::GetStats() const
{
    // No device lock: see SStatCounters.
    constexpr auto kRelaxed = std::memory_order_relaxed;
    // Each counter is read on its own, so with another thread drawing, the values can come from
    // slightly different moments. A draw may already be counted while its primitives are not.
    SDeviceStats Stats;
    Stats.m_nDrawCalls = m_Stats.m_nDrawCalls.load(kRelaxed);
    Stats.m_nPrimitives = m_Stats.m_nPrimitives.load(kRelaxed);
    Stats.m_nStateCalls = m_Stats.m_nStateCalls.load(kRelaxed);
    Stats.m_nClears = m_Stats.m_nClears.load(kRelaxed);
    Stats.m_nPresents = m_Stats.m_nPresents.load(kRelaxed);
    Stats.m_nUploadFences = m_Stats.m_nUploadFences.load(kRelaxed);
    Stats.m_nUnsynchronisedUploads = m_Stats.m_nUnsynchronisedUploads.load(kRelaxed);
    Stats.m_nBufferBytesUploaded = m_Stats.m_nBufferBytesUploaded.load(kRelaxed);
    return Stats;
}

// Takes the lock itself, so it can be called both from inside a device call on the same thread and
// from outside one.
void CDevice::CountUploadFence()
{
    Guard Lock(m_Lock);
    Count(m_Stats.m_nUploadFences);
}

// Adds the bytes of every upload, and also counts those made without synchronisation.
void CDevice::CountBufferUpload(uint64_t p_nBytes, bool p_bUnsynchronised)
{
    Guard Lock(m_Lock);
    Count(m_Stats.m_nBufferBytesUploaded, p_nBytes);
    if (p_bUnsynchronised)
        Count(m_Stats.m_nUnsynchronisedUploads);
}

void CDevice::ResetStats()
{
    Guard Lock(m_Lock);
    // The counters are listed by hand here and in GetStats, so a new one has to be added in both
    // places. The lock keeps a reset from falling in the middle of a counted call.
    for (std::atomic<uint64_t>* pCounter :
         {&m_Stats.m_nDrawCalls, &m_Stats.m_nPrimitives, &m_Stats.m_nStateCalls, &m_Stats.m_nClears,
          &m_Stats.m_nPresents, &m_Stats.m_nUploadFences, &m_Stats.m_nUnsynchronisedUploads,
          &m_Stats.m_nBufferBytesUploaded})
        pCounter->store(0, std::memory_order_relaxed);
}

// Adapter.

const std::vector<SDisplayModeInfo>& CAdapter::GetFixedModeList()
{
    // Built at the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<SDisplayModeInfo> s_aModes = {
        {640, 480, 60, e_Format_X8R8G8B8},   {800, 600, 60, e_Format_X8R8G8B8},
        {1024, 768, 60, e_Format_X8R8G8B8},  {1280, 720, 60, e_Format_X8R8G8B8},
        {1280, 1024, 60, e_Format_X8R8G8B8}, {1366, 768, 60, e_Format_X8R8G8B8},
        {1440, 900, 60, e_Format_X8R8G8B8},  {1920, 1080, 60, e_Format_X8R8G8B8}};
    return s_aModes;
}

// Starts from the fixed mode list and a 1920 x 1080 desktop, and replaces them only when SDL can
// report a real display. Each early return leaves the fixed values, so there is always a usable
// list.
CAdapter::CAdapter(EBackend p_eBackend) : m_eBackend(p_eBackend)
{
    m_aModes = GetFixedModeList();
    m_Desktop = SDisplayModeInfo{1920, 1080, 60, e_Format_X8R8G8B8};
    if (p_eBackend != e_Backend_GL || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    const char* szDriver = SDL_GetCurrentVideoDriver();
    // SDL's offscreen and dummy drivers have no real monitor behind them, so their modes are not
    // used.
    if (!szDriver || !std::strcmp(szDriver, "offscreen") || !std::strcmp(szDriver, "dummy") ||
        SDL_GetNumVideoDisplays() < 1)
        return;
    std::vector<SDisplayModeInfo> aModes;
    // SDL returns a negative number on error; the loop then does nothing and the fixed list stays.
    const int nCount = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < nCount; ++i)
    {
        SDL_DisplayMode Mode;
        // Modes below 24 bits per pixel are dropped, and the rest are all reported as X8R8G8B8,
        // whatever pixel format SDL names.
        if (SDL_GetDisplayMode(0, i, &Mode) == 0 && SDL_BITSPERPIXEL(Mode.format) >= 24)
            aModes.push_back({uint32_t(Mode.w), uint32_t(Mode.h), uint32_t(Mode.refresh_rate), e_Format_X8R8G8B8});
    }
    if (!aModes.empty())
        m_aModes = aModes;
    SDL_DisplayMode Desktop;
    if (SDL_GetDesktopDisplayMode(0, &Desktop) == 0)
        m_Desktop = {uint32_t(Desktop.w), uint32_t(Desktop.h), uint32_t(Desktop.refresh_rate), e_Format_X8R8G8B8};
}

uint32_t CAdapter::GetModeCount(uint32_t p_nFormat) const
{
    uint32_t nCount = 0;
    // The comparison adds 0 or 1 per mode. Since all modes here are X8R8G8B8, any other format
    // counts zero.
    for (const SDisplayModeInfo& Mode : m_aModes)
        nCount += Mode.m_nFormat == p_nFormat;
    return nCount;
}

Result CAdapter::EnumModes(uint32_t p_nFormat, uint32_t p_nIndex, SDisplayModeInfo* p_pMode) const
{
    // A negative m_nFailEnumAt turns the forced failure off. At 3, the indices 0 to 2 still work
    // and everything from 3 up fails, even if the list is longer.
    if (!p_pMode || (m_nFailEnumAt >= 0 && p_nIndex >= uint32_t(m_nFailEnumAt)))
        return e_Result_InvalidCall;
    uint32_t nSeen = 0;
    for (const SDisplayModeInfo& Mode : m_aModes)
    {
        if (Mode.m_nFormat != p_nFormat)
            continue;
        // The index counts only modes of the wanted format, so it matches the range given by
        // GetModeCount. An index past the last match falls out of the loop and is refused.
        if (nSeen++ == p_nIndex)
        {
            *p_pMode = Mode;
            return e_Result_Ok;
        }
    }
    return e_Result_InvalidCall;
}

Result CAdapter::GetDisplayMode(SDisplayModeInfo* p_pMode) const
{
    if (!p_pMode)
        return e_Result_InvalidCall;
    *p_pMode = m_Desktop;
    return e_Result_Ok;
}

// Judges the format alone, apart from needing a depth format for depth usage. The adapter format
// and resource type make no difference.
Result CAdapter::CheckDeviceFormat(uint32_t p_nAdapterFormat, uint32_t p_nUsage, uint32_t p_nType,
                                   uint32_t p_nFormat) const
{
    (void)p_nAdapterFormat;
    (void)p_nType;
    const SFormatInfo Info = GetFormatInfo(p_nFormat);
    if (!Info.m_bSupported)
        return e_Result_NotAvailable;
    if ((p_nUsage & e_Usage_DepthStencil) && !Info.m_bDepth)
        return e_Result_NotAvailable;
    return e_Result_Ok;
}

// Any depth format goes with any colour format, so only the depth format is looked at.
Result CAdapter::CheckDepthStencilMatch(uint32_t p_nAdapterFormat, uint32_t p_nRenderTargetFormat,
                                        uint32_t p_nDepthFormat) const
{
    (void)p_nAdapterFormat;
    (void)p_nRenderTargetFormat;
    return GetFormatInfo(p_nDepthFormat).m_bDepth ? e_Result_Ok : e_Result_NotAvailable;
}

Result CAdapter::CreateDevice(SDL_Window* p_pWindow, uint32_t p_nBehaviour, const SPresentParameters& p_Params,
                              CDevice** p_ppDevice) const
{
    if (!p_ppDevice)
        return e_Result_InvalidCall;
    *p_ppDevice = nullptr;
    // Any bit shared with m_nFailBehaviour refuses the device before it is built; a mask of zero
    // refuses none. The behaviour flags aren't used beyond this test.
    if (p_nBehaviour & m_nFailBehaviour)
        return e_Result_NotAvailable;
    CDevice* pDevice = new CDevice(m_eBackend, p_pWindow);
    const Result nResult = pDevice->Initialize(p_Params);
    if (Failed(nResult))
    {
        // The destructor copes with a device that stopped halfway, with or without a backend. The
        // caller gets the reason from Initialize, and its pointer stays null.
        delete pDevice;
        return nResult;
    }
    *p_ppDevice = pDevice;
    return e_Result_Ok;
}

// Has to run before the window is created, because SDL applies these attributes at that point. It
// asks for an OpenGL 3.3 core context with double buffering. The window gets no depth or stencil
// bits of its own, as the device keeps its depth buffer in a texture.
void PrepareWindowAttributes()
{
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

}  // namespace Gpu
