#pragma once

// The call log of the recording backend: one record per device call that
// reaches the device (state changes, bindings, clears, draws, presents).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Gpu
{

enum ECall : uint32_t
{
    e_Call_SetRenderState,         // state, value
    e_Call_SetSamplerState,        // sampler, type, value
    e_Call_SetTextureStageState,   // stage, type, value
    e_Call_SetTexture,             // sampler, texture serial (0 none)
    e_Call_SetStreamSource,        // stream, buffer serial, offset, stride
    e_Call_SetIndices,             // buffer serial
    e_Call_SetVertexDeclaration,   // declaration serial
    e_Call_SetFVF,                 // fvf
    e_Call_SetVertexShader,        // shader serial
    e_Call_SetPixelShader,         // shader serial
    e_Call_SetVertexShaderConstant,// start, count
    e_Call_SetPixelShaderConstant, // start, count
    e_Call_SetRenderTarget,        // index, texture serial, level, face
    e_Call_SetDepthStencilSurface, // texture serial
    e_Call_SetViewport,            // x, y, width, height
    e_Call_SetScissorRect,         // left, top, right, bottom
    e_Call_SetTransform,           // transform
    e_Call_Clear,                  // flags, colour, stencil
    e_Call_DrawPrimitive,          // type, start, count
    e_Call_DrawIndexedPrimitive,   // type, base vertex, start index, count
    e_Call_DrawPrimitiveUP,        // type, count, stride
    e_Call_BeginScene,
    e_Call_EndScene,
    e_Call_Present,
    e_Call_Reset,                  // width, height
    e_Call_CreateTexture,          // serial, width, height, format
    e_Call_CreateBuffer,           // serial, size, usage
    e_Call_CreateShader,           // serial, kind
    e_Call_CreateVertexDeclaration,// serial, element count
    e_Call_LockTexture,            // serial, level, face
    e_Call_UnlockTexture,          // serial, level, face
    e_Call_LockBuffer,             // serial, offset, size, flags
    e_Call_UnlockBuffer,           // serial, offset, size, lock flags (discard, no-overwrite)
    e_Call_Release,                // serial
};

struct SCallRecord
{
    ECall m_eCall;
    uint32_t m_anArgs[4];
};

class CCallLog
{
public:
    void Add(ECall p_eCall, uint32_t p_nA = 0, uint32_t p_nB = 0, uint32_t p_nC = 0, uint32_t p_nD = 0);
    void Clear();
    std::vector<SCallRecord> GetRecords() const;
    size_t GetSize() const;
    // Number of records of a kind, optionally with a first argument.
    size_t Count(ECall p_eCall) const;
    size_t Count(ECall p_eCall, uint32_t p_nFirstArg) const;
    void SetEnabled(bool p_bOn) { m_bEnabled = p_bOn; }
    bool IsEnabled() const { return m_bEnabled; }
    static const char* GetCallName(ECall p_eCall);
    std::string ToString() const;

private:
    mutable std::mutex m_Lock;
    std::vector<SCallRecord> m_aRecords;
    bool m_bEnabled = true;
};

}  // namespace Gpu
