/*
 * Records device calls as a kind plus four numbers, and answers questions about them by copy, by
 * count or as text. One mutex guards the record list, and each method that touches the list takes
 * it for itself. A caller that combines several queries may therefore see records added in
 * between.
 */
#include "render/gpu/call_log.h"

#include <cstdio>

namespace Gpu
{

void CCallLog::Add(ECall p_eCall, uint32_t p_nA, uint32_t p_nB, uint32_t p_nC, uint32_t p_nD)
{
    // While disabled, calls are dropped, but the records already held stay readable.
    if (!m_bEnabled)
        return;
    std::lock_guard<std::mutex> Guard(m_Lock);
    m_aRecords.push_back({p_eCall, {p_nA, p_nB, p_nC, p_nD}});
}

void CCallLog::Clear()
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    m_aRecords.clear();
}

std::vector<SCallRecord> CCallLog::GetRecords() const
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    // The copy is made before the guard lets go, so the caller can walk it freely.
    return m_aRecords;
}

size_t CCallLog::GetSize() const
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    return m_aRecords.size();
}

size_t CCallLog::Count(ECall p_eCall) const
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    size_t nCount = 0;
    for (const SCallRecord& Record : m_aRecords)
        nCount += Record.m_eCall == p_eCall;
    return nCount;
}

// Count(e_Call_SetTexture, 5) counts the bindings to sampler 5, as the sampler is the first
// argument.
size_t CCallLog::Count(ECall p_eCall, uint32_t p_nFirstArg) const
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    size_t nCount = 0;
    for (const SCallRecord& Record : m_aRecords)
        nCount += Record.m_eCall == p_eCall && Record.m_anArgs[0] == p_nFirstArg;
    return nCount;
}

const char* CCallLog::GetCallName(ECall p_eCall)
{
    // Indexed by the enum value, so the order must follow ECall exactly and a new call needs its
    // name at the same position.
    static const char* const s_aszNames[] = {
        "SetRenderState", "SetSamplerState", "SetTextureStageState", "SetTexture", "SetStreamSource",
        "SetIndices", "SetVertexDeclaration", "SetFVF", "SetVertexShader", "SetPixelShader",
        "SetVertexShaderConstant", "SetPixelShaderConstant", "SetRenderTarget", "SetDepthStencilSurface",
        "SetViewport", "SetScissorRect", "SetTransform", "Clear", "DrawPrimitive", "DrawIndexedPrimitive",
        "DrawPrimitiveUP", "BeginScene", "EndScene", "Present", "Reset", "CreateTexture", "CreateBuffer",
        "CreateShader", "CreateVertexDeclaration", "LockTexture", "UnlockTexture", "LockBuffer",
        "UnlockBuffer", "Release"};
    const uint32_t nIndex = p_eCall;
    return nIndex < sizeof(s_aszNames) / sizeof(s_aszNames[0]) ? s_aszNames[nIndex] : "?";
}

std::string CCallLog::ToString() const
{
    std::string sText;
    char szLine[160];
    // Walks a copy, and must not hold m_Lock itself: GetRecords takes it, and the mutex is not
    // recursive.
    for (const SCallRecord& Record : GetRecords())
    {
        std::snprintf(szLine, sizeof(szLine), "%s(%u, %u, %u, %u)\n", GetCallName(Record.m_eCall),
                      Record.m_anArgs[0], Record.m_anArgs[1], Record.m_anArgs[2], Record.m_anArgs[3]);
        sText += szLine;
    }
    return sText;
}

}  // namespace Gpu
