#pragma once

// What a device backend does for the device front end. The front end keeps
// all state and the CPU copies; a backend creates the GPU objects, uploads,
// and turns the state into draws, clears and presents.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/gpu/gpu_device.h"

namespace Gpu
{

// What the window shows after a present, read back for tests: A8R8G8B8
// words, top row first.
struct SPresentCapture
{
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    std::vector<uint32_t> m_aPixels;
};

// The call record of a DrawVertexRange.
inline SDrawCall MakeVertexRangeCall(uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount, uint32_t p_nStartVertex,
                                     uint32_t p_nVertexCount)
{
    SDrawCall Call;
    Call.m_nPrimitiveType = p_nPrimitiveType;
    Call.m_nPrimitiveCount = p_nPrimitiveCount;
    Call.m_nStartVertex = p_nStartVertex;
    Call.m_nVertexCount = p_nVertexCount;
    return Call;
}

class IBackend
{
public:
    virtual ~IBackend() = default;

    virtual bool Initialize(CDevice& p_Device, SDL_Window* p_pWindow, const SPresentParameters& p_Params) = 0;
    virtual void Shutdown() = 0;
    // After a reset: the window may have a new size.
    virtual bool OnReset(const SPresentParameters& p_Params) = 0;

    virtual bool CreateTexture(CTexture& p_Texture) = 0;
    virtual void DestroyTexture(CTexture& p_Texture) = 0;
    virtual bool UploadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel) = 0;
    virtual bool GenerateMips(CTexture& p_Texture) = 0;
    virtual bool CreateBuffer(CBuffer& p_Buffer) = 0;
    virtual void DestroyBuffer(CBuffer& p_Buffer) = 0;
    // The range written under a lock; p_nLockFlags carries e_Lock_Discard
    // (the GPU copy may be dropped whole) or e_Lock_NoOverwrite (no range the
    // GPU may still read was written).
    virtual bool UploadBuffer(CBuffer& p_Buffer, uint32_t p_nOffset, uint32_t p_nSize, uint32_t p_nLockFlags) = 0;
    virtual bool CreateShader(CShader& p_Shader, std::string& p_sLog) = 0;
    virtual void DestroyShader(CShader& p_Shader) = 0;
    virtual bool CreateQuery(CQuery& p_Query) = 0;
    virtual void DestroyQuery(CQuery& p_Query) = 0;
    virtual bool IssueQuery(CQuery& p_Query) = 0;
    virtual bool IsQueryDone(CQuery& p_Query, bool p_bFlush) = 0;

    virtual bool Clear(const SDeviceState& p_State, uint32_t p_nFlags, uint32_t p_nColor, float p_fZ,
                       uint32_t p_nStencil) = 0;
    virtual bool Draw(const SDeviceState& p_State, const SDrawCall& p_Call) = 0;
    // A draw of buffer-fed vertices, not indexed (DrawPrimitive, checked and
    // its vertex count set): the same as Draw with that call record. Apart so
    // that the most common draw's arguments reach a backend in registers.
    virtual bool DrawVertexRange(const SDeviceState& p_State, uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount,
                                 uint32_t p_nStartVertex, uint32_t p_nVertexCount)
    {
        return Draw(p_State, MakeVertexRangeCall(p_nPrimitiveType, p_nPrimitiveCount, p_nStartVertex, p_nVertexCount));
    }
    virtual Result Present(CSurface* p_pBackBuffer) = 0;
    // A level as bytes B, G, R, A per texel, top row first.
    virtual bool ReadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel,
                             std::vector<uint8_t>& p_aBGRA) = 0;
    virtual void ReleaseThreadContext() = 0;
    // Tests: each present then fills the capture (null stops); a backend
    // without a window leaves it untouched.
    virtual void SetPresentCapture(SPresentCapture* p_pCapture) { (void)p_pCapture; }
};

std::unique_ptr<IBackend> CreateGLBackend();
std::unique_ptr<IBackend> CreateRecordingBackend();
// The text the GL backend puts before and after every shader file (for
// offline compile checks of the files).
void GetGLShaderFrame(bool p_bVertex, const char** p_pszPrelude, const char** p_pszEpilogue);

}  // namespace Gpu
