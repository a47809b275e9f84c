#pragma once

// The engine's direct drawing on the device: vertex and index buffers
// (level buffers released with the level, device-pool buffers made again
// after a reset), locks, clears, scenes, the full-screen quad and the
// primitive-drawing helpers with the frame's counters.

#include <cstddef>
#include <cstdint>

namespace Gpu
{
class CBuffer;
}

namespace SarvelEngine
{

// Buffers. A holder is where the caller keeps the buffer pointer. While
// level tracking is on, static vertex and index buffers belong to the level:
// ReleaseLevelBuffers releases them (their creation reference) and their
// holders must not release them.
bool CreateDynamicVertexBuffer(Gpu::CBuffer** p_ppHolder, uint32_t p_nSize, uint32_t p_nValue);
bool CreateStaticVertexBuffer(Gpu::CBuffer** p_ppHolder, uint32_t p_nSize);
bool CreateIndexBuffer(Gpu::CBuffer** p_ppHolder, uint32_t p_nSize);
bool LockBuffer(Gpu::CBuffer* p_pBuffer, uint32_t p_nOffset, uint32_t p_nSize, void** p_ppData, uint32_t p_nFlags);
bool UnlockBuffer(Gpu::CBuffer* p_pBuffer);
void SetLevelBufferTracking(bool p_bOn);
bool IsLevelBufferTracking();
void ReleaseLevelBuffers();
size_t GetLevelBufferCount();
// Device lost and reset: release, then make again, every device-pool buffer.
void ReleaseDynamicVertexBuffers();
void RestoreDynamicVertexBuffers();
// Forgets every buffer of this module (the device is going away).
void ReleaseEngineBuffers();

// Drawing.
bool BeginScene();
bool EndScene();
// Bit 0 target, bit 1 depth, bit 2 stencil (each only when the buffer has it).
bool ClearFrame(uint32_t p_nFlags);
bool ClearRenderTarget(uint32_t p_nFlags, float p_fRed, float p_fGreen, float p_fBlue, float p_fAlpha, float p_fDepth,
                       uint32_t p_nStencil);
bool DrawLines(uint32_t p_nStartVertex, uint32_t p_nCount);
bool DrawTriangleFan(uint32_t p_nStartVertex, uint32_t p_nCount);
bool DrawTriangleList(uint32_t p_nStartVertex, uint32_t p_nCount);
bool DrawTriangleStrip(uint32_t p_nStartVertex, uint32_t p_nCount);
// The caller sets the declaration (position and texcoord0) and the shaders.
bool DrawScreenQuad(bool p_bSwitchTestsOff);

// The frame's counters, zeroed by ResetRenderState.
uint32_t GetFramePrimitiveCount();
uint32_t GetFrameDrawCallCount();
void AddFramePrimitives(uint32_t p_nCount);
void ResetFrameDrawCounters();

}  // namespace SarvelEngine
