/*
 * Makes the engine's vertex and index buffers on the GPU device, issues its clears and draw calls,
 * and counts the frame's primitives and calls. One module record tracks buffers with three
 * lifetimes: default-pool buffers remembered with their size so that they can be made again after
 * a device reset, managed buffers collected while level tracking is on, and a full-screen quad
 * built on first use that belongs to either the level or the module. Around a reset,
 * ReleaseDynamicVertexBuffers runs first and RestoreDynamicVertexBuffers after it.
 */
#include "render/engine/device_buffers.h"

#include <cstring>
#include <vector>

#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"

namespace SarvelEngine
{

namespace
{
using namespace Gpu;

// What is needed to make a default-pool buffer again. The holder's address is followed at each
// release and restore, so the caller's pointer must stay where it is until ReleaseEngineBuffers
// clears the list.
struct SDynamicBuffer
{
    CBuffer** m_ppHolder;
    uint32_t m_nSize;
    uint32_t m_nValue;
};

struct SBufferModule
{
    std::vector<SDynamicBuffer> m_aDynamic;      // only grows
    // Level buffers: the creation reference is held here and released at
    // the level's close; their holders never release them.
    std::vector<CBuffer*> m_aLevelVertexBuffers;
    std::vector<CBuffer*> m_aLevelIndexBuffers;
    // Read when a managed buffer is created; switching it later moves no existing buffer into or
    // out of the level lists.
    bool m_bTracking = false;
    CBuffer* m_pQuadPositions = nullptr;
    CBuffer* m_pQuadTexCoords = nullptr;
    CBuffer* m_pQuadIndices = nullptr;
    // Set only once all three buffers are made and filled, so a half-built quad is never drawn.
    bool m_bQuadReady = false;
    bool m_bQuadTracked = false;  // the quad's buffers are level buffers
    uint32_t m_nPrimitives = 0;
    uint32_t m_nDrawCalls = 0;
};

SBufferModule g_Buffers;

CDevice* Device() { return GetEngineDevice(); }

// Adds no reference of its own: the list keeps the pointer under the creation reference, which
// ReleaseLevelBuffers gives back.
void Track(std::vector<CBuffer*>& p_aList, CBuffer* p_pBuffer)
{
    if (g_Buffers.m_bTracking)
        p_aList.push_back(p_pBuffer);
}

// The quad's buffers go with the level when they were made as level
// buffers; otherwise they are the quad's own.
void ForgetScreenQuad()
{
    // A tracked quad only drops its pointers, because the level lists hold the references and
    // releasing here too would release them twice.
    if (g_Buffers.m_bQuadTracked)
    {
        g_Buffers.m_pQuadPositions = nullptr;
        g_Buffers.m_pQuadTexCoords = nullptr;
        g_Buffers.m_pQuadIndices = nullptr;
    }
    else
    {
        SafeRelease(g_Buffers.m_pQuadPositions);
        SafeRelease(g_Buffers.m_pQuadTexCoords);
        SafeRelease(g_Buffers.m_pQuadIndices);
    }
    g_Buffers.m_bQuadTracked = false;
    g_Buffers.m_bQuadReady = false;
}

bool FillBuffer(CBuffer* p_pBuffer, const void* p_pData, uint32_t p_nSize)
{
    void* pMemory = nullptr;
    if (Failed(p_pBuffer->Lock(0, p_nSize, &pMemory, 0)))
        return false;
    std::memcpy(pMemory, p_pData, p_nSize);
    return Succeeded(p_pBuffer->Unlock());
}

bool CreateScreenQuad()
{
    // The corners run bottom right, top right, bottom left, top left, so indices 0 to 3 form a
    // strip of two triangles. V grows downwards: the corner at (1, -1) gets (1, 1) and the one at
    // (-1, 1) gets (0, 0).
    static const float s_afPositions[12] = {1, -1, 0, 1, 1, 0, -1, -1, 0, -1, 1, 0};
    static const float s_afTexCoords[8] = {1, 1, 1, 0, 0, 1, 0, 0};
    static const uint16_t s_anIndices[4] = {0, 1, 2, 3};
    // Clears what an earlier failed attempt left behind before the pointers are overwritten.
    // Ownership is noted before the first creation, so that a failure halfway still leaves the
    // right way to let go of the buffers already made.
    ForgetScreenQuad();
    g_Buffers.m_bQuadTracked = g_Buffers.m_bTracking;
    // The last texcoord starts at byte 24 and a three-float fetch ends at byte 36: the 32 bytes of
    // data plus 4 of padding.
    if (!CreateStaticVertexBuffer(&g_Buffers.m_pQuadPositions, sizeof(s_afPositions)) ||
        // Texcoord0 is declared as three floats by default over a stride of
        // two: the padding keeps the last vertex's fetch inside the buffer.
        !CreateStaticVertexBuffer(&g_Buffers.m_pQuadTexCoords, sizeof(s_afTexCoords) + sizeof(float)) ||
        !CreateIndexBuffer(&g_Buffers.m_pQuadIndices, sizeof(s_anIndices)))
        return false;
    if (!FillBuffer(g_Buffers.m_pQuadPositions, s_afPositions, sizeof(s_afPositions)) ||
        !FillBuffer(g_Buffers.m_pQuadTexCoords, s_afTexCoords, sizeof(s_afTexCoords)) ||
        !FillBuffer(g_Buffers.m_pQuadIndices, s_anIndices, sizeof(s_anIndices)))
        return false;
    g_Buffers.m_bQuadReady = true;
    return true;
}

// The depth and stencil bits only when the depth buffer has them.
uint32_t ClearFlagsForDepthBuffer(uint32_t p_nFlags)
{
    // The target bit passes as asked. A depth-only request without a depth buffer becomes 0, and
    // both clear functions then skip the device clear and count it as success.
    uint32_t nFlags = p_nFlags & e_Clear_Target;
    if ((p_nFlags & e_Clear_ZBuffer) && HasDepthBufferDepth())
        nFlags |= e_Clear_ZBuffer;
    if ((p_nFlags & e_Clear_Stencil) && HasDepthBufferStencil())
        nFlags |= e_Clear_Stencil;
    return nFlags;
}

bool Draw(uint32_t p_nType, uint32_t p_nStartVertex, uint32_t p_nCount, bool p_bCount)
{
    CDevice* pDevice = Device();
    if (!pDevice)
        return false;
    // Counted before the device call, so a draw that fails stays in the frame's figures.
    if (p_bCount)
        g_Buffers.m_nPrimitives += p_nCount;
    ++g_Buffers.m_nDrawCalls;
    return Succeeded(pDevice->DrawPrimitive(p_nType, p_nStartVertex, p_nCount));
}
}  // namespace

bool CreateDynamicVertexBuffer(CBuffer** p_ppHolder, uint32_t p_nSize, uint32_t p_nValue)
{
    CDevice* pDevice = Device();
    if (!p_ppHolder || !pDevice)
        return false;
    if (Failed(pDevice->CreateVertexBuffer(p_nSize, e_Usage_Dynamic | e_Usage_WriteOnly, 0, e_Pool_Default,
                                           p_ppHolder)))
        return false;
    // Registered only after creation succeeded, so a restore never makes a buffer the caller was
    // told it did not get.
    g_Buffers.m_aDynamic.push_back({p_ppHolder, p_nSize, p_nValue});
    return true;
}

bool CreateStaticVertexBuffer(CBuffer** p_ppHolder, uint32_t p_nSize)
{
    CDevice* pDevice = Device();
    if (!p_ppHolder || !pDevice)
        return false;
    if (Failed(pDevice->CreateVertexBuffer(p_nSize, e_Usage_WriteOnly, 0, e_Pool_Managed, p_ppHolder)))
        return false;
    // Managed buffers stay out of the dynamic list, so the release and restore around a device
    // reset leave them alone.
    Track(g_Buffers.m_aLevelVertexBuffers, *p_ppHolder);
    return true;
}

bool CreateIndexBuffer(CBuffer** p_ppHolder, uint32_t p_nSize)
{
    CDevice* pDevice = Device();
    if (!p_ppHolder || !pDevice)
        return false;
    // The size is in bytes at two per index: the quad's four indices take 8.
    if (Failed(pDevice->CreateIndexBuffer(p_nSize, e_Usage_WriteOnly, e_Format_Index16, e_Pool_Managed, p_ppHolder)))
        return false;
    Track(g_Buffers.m_aLevelIndexBuffers, *p_ppHolder);
    return true;
}

bool LockBuffer(CBuffer* p_pBuffer, uint32_t p_nOffset, uint32_t p_nSize, void** p_ppData, uint32_t p_nFlags)
{
    return p_pBuffer && Succeeded(p_pBuffer->Lock(p_nOffset, p_nSize, p_ppData, p_nFlags));
}

bool UnlockBuffer(CBuffer* p_pBuffer) { return p_pBuffer && Succeeded(p_pBuffer->Unlock()); }

void SetLevelBufferTracking(bool p_bOn) { g_Buffers.m_bTracking = p_bOn; }
bool IsLevelBufferTracking() { return g_Buffers.m_bTracking; }
size_t GetLevelBufferCount() { return g_Buffers.m_aLevelVertexBuffers.size() + g_Buffers.m_aLevelIndexBuffers.size(); }

// The lists know the buffers but not their holders, so the callers' pointers are not cleared and
// must not be used afterwards. An untracked quad is released here as well, and the next
// DrawScreenQuad builds it again.
void ReleaseLevelBuffers()
{
    // The creation references: the buffers (GL storage and CPU copy) go now,
    // whatever pool their holders lived in.
    ForgetScreenQuad();
    for (CBuffer* pBuffer : g_Buffers.m_aLevelVertexBuffers)
        pBuffer->Release();
    for (CBuffer* pBuffer : g_Buffers.m_aLevelIndexBuffers)
        pBuffer->Release();
    g_Buffers.m_aLevelVertexBuffers.clear();
    g_Buffers.m_aLevelIndexBuffers.clear();
}

// The entries stay in the list, since the restore needs their holders and sizes.
void ReleaseDynamicVertexBuffers()
{
    for (SDynamicBuffer& Entry : g_Buffers.m_aDynamic)
        SafeRelease(*Entry.m_ppHolder);
}

void RestoreDynamicVertexBuffers()
{
    CDevice* pDevice = Device();
    if (!pDevice)
        return;
    // Only empty holders are filled, so a live buffer is not overwritten. The old contents do not
    // come back; the owner has to write them again.
    for (SDynamicBuffer& Entry : g_Buffers.m_aDynamic)
        if (!*Entry.m_ppHolder)
            pDevice->CreateVertexBuffer(Entry.m_nSize, e_Usage_Dynamic | e_Usage_WriteOnly, 0, e_Pool_Default,
                                        Entry.m_ppHolder);
}

void ReleaseEngineBuffers()
{
    ReleaseLevelBuffers();
    // Must come before the clear, which throws away the only record of the holders.
    ReleaseDynamicVertexBuffers();
    g_Buffers.m_aDynamic.clear();
}

bool BeginScene() { return Device() && Succeeded(Device()->BeginScene()); }
bool EndScene() { return Device() && Succeeded(Device()->EndScene()); }

bool ClearRenderTarget(uint32_t p_nFlags, float p_fRed, float p_fGreen, float p_fBlue, float p_fAlpha, float p_fDepth,
                       uint32_t p_nStencil)
{
    CDevice* pDevice = Device();
    if (!pDevice)
        return false;
    const uint32_t nFlags = ClearFlagsForDepthBuffer(p_nFlags);
    if (!nFlags)
        return true;
    // Truncates instead of rounding: 0.5 gives 127 and 1.0 gives 255. The mask keeps a component
    // from spilling into its neighbours, and alpha goes in the top byte, so opaque red is
    // 0xFFFF0000.
    auto Byte = [](float p_fValue) { return uint32_t(int32_t(p_fValue * 255.0f)) & 0xFF; };
    const uint32_t nColor = (Byte(p_fAlpha) << 24) | (Byte(p_fRed) << 16) | (Byte(p_fGreen) << 8) | Byte(p_fBlue);
    return Succeeded(pDevice->Clear(nFlags, nColor, p_fDepth, p_nStencil));
}

bool ClearFrame(uint32_t p_nFlags)
{
    CDevice* pDevice = Device();
    if (!pDevice)
        return false;
    const uint32_t nFlags = ClearFlagsForDepthBuffer(p_nFlags);
    bool bOk = true;
    if (nFlags)
        bOk = Succeeded(pDevice->Clear(nFlags, 0xFF000018u, 1.0f, 0));
    // Done even when no clear was needed, so depth testing is on after this call either way.
    pDevice->SetRenderState(e_RS_ZEnable, 1);
    return bOk;
}

bool DrawLines(uint32_t p_nStartVertex, uint32_t p_nCount)
{
    // Lines count as a draw call but not towards the primitive total.
    return Draw(e_Prim_LineList, p_nStartVertex, p_nCount, false);
}

bool DrawTriangleFan(uint32_t p_nStartVertex, uint32_t p_nCount)
{
    return Draw(e_Prim_TriangleFan, p_nStartVertex, p_nCount, true);
}

bool DrawTriangleList(uint32_t p_nStartVertex, uint32_t p_nCount)
{
    return Draw(e_Prim_TriangleList, p_nStartVertex, p_nCount, true);
}

bool DrawTriangleStrip(uint32_t p_nStartVertex, uint32_t p_nCount)
{
    // The count is in triangles, not vertices: a strip or fan of 2 triangles reads 4 vertices.
    return Draw(e_Prim_TriangleStrip, p_nStartVertex, p_nCount, true);
}

bool DrawScreenQuad(bool p_bSwitchTestsOff)
{
    CDevice* pDevice = Device();
    if (!pDevice)
        return false;
    // Built on first use and again after the level's release dropped it; a failed build is tried
    // again at the next call.
    if (!g_Buffers.m_bQuadReady && !CreateScreenQuad())
        return false;
    if (p_bSwitchTestsOff)
    {
        pDevice->SetRenderState(e_RS_ZEnable, 0);
        pDevice->SetRenderState(e_RS_ZWriteEnable, 0);
        pDevice->SetRenderState(e_RS_StencilEnable, 0);
        pDevice->SetRenderState(e_RS_AlphaTestEnable, 0);
    }
    SStreamDesc Positions;
    Positions.m_pBuffer = g_Buffers.m_pQuadPositions;
    Positions.m_nStride = 12;
    SStreamDesc TexCoords;
    TexCoords.m_pBuffer = g_Buffers.m_pQuadTexCoords;
    TexCoords.m_nStride = 8;
    // Stops at the first binding that fails, so the quad is not drawn with a stream left over from
    // another draw.
    bool bOk = SetStream(0, Positions) && SetStream(7, TexCoords) && SetIndexBuffer(g_Buffers.m_pQuadIndices);
    if (bOk)
    {
        bOk = Succeeded(pDevice->DrawIndexedPrimitive(e_Prim_TriangleStrip, 0, 0, 4, 0, 2));
        g_Buffers.m_nPrimitives += 2;
        ++g_Buffers.m_nDrawCalls;
    }
    if (p_bSwitchTestsOff)
    {
        // The states come back from the engine's render flags, not from values read from the
        // device before the draw.
        const uint32_t nFlags = GetRenderFlags();
        if (nFlags & e_RenderFlag_DepthWrite)
            pDevice->SetRenderState(e_RS_ZWriteEnable, 1);
        const uint32_t nDepth = nFlags & e_RenderFlag_DepthTestMask;
        if (nDepth == e_RenderFlag_DepthTestLessEqual || nDepth == e_RenderFlag_DepthTestGreaterEqual)
            pDevice->SetRenderState(e_RS_ZEnable, 1);
        if (nFlags & e_RenderFlag_StencilTest)
            pDevice->SetRenderState(e_RS_StencilEnable, 1);
    }
    return bOk;
}

uint32_t GetFramePrimitiveCount() { return g_Buffers.m_nPrimitives; }
uint32_t GetFrameDrawCallCount() { return g_Buffers.m_nDrawCalls; }
void AddFramePrimitives(uint32_t p_nCount) { g_Buffers.m_nPrimitives += p_nCount; }

void ResetFrameDrawCounters()
{
    g_Buffers.m_nPrimitives = 0;
    g_Buffers.m_nDrawCalls = 0;
}

}  // namespace SarvelEngine
