// The recording backend: no GPU. Textures and buffers live only in their CPU
// copies, colour render targets get a CPU image that clears fill (inside the
// viewport, as on the GPU), and the device's call log is switched on.

#include <algorithm>
#include <cstring>
#include <map>

#include "render/gpu/call_log.h"
#include "render/gpu/gpu_backend.h"
#include "render/gpu/gpu_formats.h"

namespace Gpu
{

namespace
{

// Operations that would need a GPU just report success. The only pixels held here are those of
// colour render targets, found by the texture's serial.
class CRecordingBackend final : public IBackend
{
public:
    bool Initialize(CDevice& p_Device, SDL_Window*, const SPresentParameters&) override
    {
        m_pDevice = &p_Device;
        // The device gets a pointer to a member of this object, so Shutdown has to detach it
        // before the backend is destroyed.
        p_Device.SetCallLog(&m_Log);
        return true;
    }
    void Shutdown() override
    {
        // Detaches the log only if it is still this one, so a log installed later stays in place.
        // The null check covers a shutdown without Initialize.
        if (m_pDevice && m_pDevice->GetCallLog() == &m_Log)
            m_pDevice->SetCallLog(nullptr);
        m_aTargets.clear();
    }
    bool OnReset(const SPresentParameters&) override { return true; }

    bool CreateTexture(CTexture& p_Texture) override
    {
        // IsRenderTarget also covers depth textures, hence the format test. The image has one
        // zeroed 32-bit word per pixel, for level 0 only, with cube faces back to back: a 256 x
        // 256 cube takes 393216 words.
        if (p_Texture.IsRenderTarget() && !GetFormatInfo(p_Texture.GetFormat()).m_bDepth)
            m_aTargets[p_Texture.GetSerial()].assign(
                size_t(p_Texture.GetWidth()) * p_Texture.GetHeight() * p_Texture.GetFaceCount(), 0u);
        return true;
    }
    void DestroyTexture(CTexture& p_Texture) override { m_aTargets.erase(p_Texture.GetSerial()); }
    bool UploadTexture(CTexture&, uint32_t, uint32_t) override { return true; }
    bool GenerateMips(CTexture&) override { return true; }
    bool CreateBuffer(CBuffer&) override { return true; }
    void DestroyBuffer(CBuffer&) override {}
    bool UploadBuffer(CBuffer&, uint32_t, uint32_t, uint32_t) override { return true; }
    bool CreateShader(CShader& p_Shader, std::string& p_sLog) override
    {
        // A plain text search, nothing is compiled: the source must contain "void main" with
        // exactly one space. The active inputs are left at kInputsUnknown.
        if (p_Shader.GetSource().find("void main") == std::string::npos)
        {
            p_sLog = "no main function";
            return false;
        }
        return true;
    }
    void DestroyShader(CShader&) override {}
    bool CreateQuery(CQuery&) override { return true; }
    void DestroyQuery(CQuery&) override {}
    bool IssueQuery(CQuery&) override { return true; }
    bool IsQueryDone(CQuery&, bool) override { return true; }

    bool Clear(const SDeviceState& p_State, uint32_t p_nFlags, uint32_t p_nColor, float, uint32_t) override
    {
        if (!(p_nFlags & e_Clear_Target))
            return true;
        for (CSurface* pSurface : p_State.m_apRenderTargets)
        {
            // Unused target slots are skipped, and so are higher levels, since only level 0 has an
            // image.
            if (!pSurface || pSurface->GetLevel() != 0)
                continue;
            auto It = m_aTargets.find(pSurface->GetTexture()->GetSerial());
            if (It == m_aTargets.end())
                continue;
            const uint32_t nWidth = pSurface->GetWidth(), nHeight = pSurface->GetHeight();
            const uint32_t nFace = pSurface->GetFace() < 0 ? 0u : uint32_t(pSurface->GetFace());
            const SViewportRect& View = p_State.m_Viewport;
            // 64-bit sums keep left plus width from wrapping. A viewport at 600 with width 400 on
            // an 800-wide target covers columns 600 to 799; one that starts past the edge leaves
            // the loops empty.
            int64_t nLeft = View.m_nX, nTop = View.m_nY;
            int64_t nRight = std::min<int64_t>(nLeft + View.m_nWidth, nWidth);
            int64_t nBottom = std::min<int64_t>(nTop + View.m_nHeight, nHeight);
            // The scissor can only shrink the area: a negative edge loses to the viewport's, and a
            // rectangle outside it gives an empty range.
            if (p_State.m_aRenderStates[e_RS_ScissorTestEnable])
            {
                const SRect& R = p_State.m_ScissorRect;
                nLeft = std::max<int64_t>(nLeft, R.m_nLeft);
                nTop = std::max<int64_t>(nTop, R.m_nTop);
                nRight = std::min<int64_t>(nRight, R.m_nRight);
                nBottom = std::min<int64_t>(nBottom, R.m_nBottom);
            }
            // Offset is whole faces, then rows, then columns: on a 4 x 4 cube, face 2, x 1, y 3 is
            // 32 + 12 + 1 = 45.
            for (int64_t y = nTop; y < nBottom; ++y)
                for (int64_t x = nLeft; x < nRight; ++x)
                    It->second[size_t(nFace) * nWidth * nHeight + size_t(y) * nWidth + size_t(x)] = p_nColor;
        }
        return true;
    }
    // Drawing leaves the images alone, so a target reads back as zeros plus whatever clears wrote.
    bool Draw(const SDeviceState&, const SDrawCall&) override { return true; }
    Result Present(CSurface*) override { return e_Result_Ok; }

    bool ReadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel, std::vector<uint8_t>& p_aBGRA) override
    {
        auto It = m_aTargets.find(p_Texture.GetSerial());
        if (It != m_aTargets.end())
        {
            if (p_nLevel != 0)
                return false;
            const size_t nCount = size_t(p_Texture.GetWidth()) * p_Texture.GetHeight();
            p_aBGRA.resize(nCount * 4);
            // Skips the earlier faces, so p_nFace must be below the face count. On a little-endian
            // CPU the word 0xFF102030 comes out as bytes 30 20 10 FF, the BGRA order.
            std::memcpy(p_aBGRA.data(), It->second.data() + nCount * p_nFace, nCount * 4);
            return true;
        }
        // Reached by depth targets, which have neither an image here nor a CPU copy to read.
        if (p_Texture.IsRenderTarget())
            return false;
        // This call writes any zeros the level still owes, so a texture never locked reads as
        // zeros, not as uncleared memory.
        const CShadowBytes& Level = p_Texture.GetLevelData(p_nFace, p_nLevel);
        p_aBGRA.assign(Level.begin(), Level.end());
        return true;
    }
    void ReleaseThreadContext() override {}

private:
    CDevice* m_pDevice = nullptr;
    CCallLog m_Log;
    std::map<uint64_t, std::vector<uint32_t>> m_aTargets;
};

}  // namespace

std::unique_ptr<IBackend> CreateRecordingBackend() { return std::make_unique<CRecordingBackend>(); }

}  // namespace Gpu
