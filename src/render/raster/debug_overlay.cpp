/*
 * Turns debug text into textured glyph quads and draws them over the frame in two steps.
 * AddMessage and the variable methods only store data. Draw reads what the current mode shows,
 * makes sure the font texture exists and fills a vertex queue through DrawString and DrawGlyph.
 * Flush later sends that queue to the device in one draw call and empties it; it takes no lock, so
 * it must not overlap Draw. The font texture belongs to the device it was built on, and both steps
 * compare that device with the current one before they use it.
 */
#include "render/raster/debug_overlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture2d.h"

CDebugOverlay g_DebugOverlay;

namespace
{

// Has to match SDebugOverlayVertex: 16 bytes of position with 1/w, 4 of colour and 8 of texture
// coordinates make its 28 bytes.
constexpr uint32_t kFVFOverlay = Gpu::e_FVF_XYZRHW | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1;
constexpr uint32_t kMessageColor = 0xFFFFFF00u;
constexpr uint32_t kDebugTextColor = 0xFF00FF00u;
constexpr uint32_t kSelectedColor = 0xFFFF00FFu;
constexpr uint32_t kVariableColor = 0xFF00FFFFu;

Gpu::CDevice* Device()
{
    return g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
}

// Nearest integer, halves to even.
float RoundEven(float p_fValue)
{
    return std::nearbyint(p_fValue);
}

// Falls back to 640 x 480 without a device or with a size that is not positive, so callers can
// divide by the result.
void BackBufferSize(float* p_pWidth, float* p_pHeight)
{
    const int32_t w = g_pVantorDevice != nullptr ? g_pVantorDevice->GetWidth() : 0;
    const int32_t h = g_pVantorDevice != nullptr ? g_pVantorDevice->GetHeight() : 0;
    *p_pWidth = w > 0 ? float(w) : 640.0f;
    *p_pHeight = h > 0 ? float(h) : 480.0f;
}

void CopyName(char* p_szOut, const char* p_szName)
{
    std::snprintf(p_szOut, kDebugOverlayNameSize, "%s", p_szName != nullptr ? p_szName : "");
}

} // namespace

void BuildDebugOverlayFontTexels(uint32_t* p_pTexels)
{
    const int32_t n = kDebugOverlayFontTexture;
    std::memset(p_pTexels, 0, size_t(n) * size_t(n) * sizeof(uint32_t));
    for (int32_t c = 0; c < 96; ++c)
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
            {
                if ((g_aDebugOverlayFontRows[c][y] & (0x80u >> x)) == 0)
                    continue;
                // Eight characters share a row of cells. 'A' is c = 33: 33 % 8 = 1 and 33 / 8 = 4,
                // so its cell starts at column 8, row 32, and its top line goes to texture row 127
                // - 32 = 95.
                const int32_t nColumn = (c % 8) * 8 + x;
                const int32_t nRow = (c / 8) * 8 + y;
                p_pTexels[size_t(n - 1 - nRow) * size_t(n) + size_t(nColumn)] = 0xFFFFFFFFu;
            }
}

CDebugOverlay::~CDebugOverlay()
{
    // The device is gone at exit: the record goes, its device texture went with the device.
    delete m_pFontTexture;
}

// Keeps the mode and the font. Zeroing the drop count also lets DrawGlyph report a full queue
// again.
void CDebugOverlay::Reset()
{
    std::lock_guard<std::mutex> Guard(m_Lock);
    std::memset(m_aszLines, 0, sizeof(m_aszLines));
    m_nLineCount = m_nNextLine = 0;
    m_nIntCount = m_nFloatCount = 0;
    m_nSelected = 0;
    m_nDroppedGlyphs = 0;
    m_aQueue.clear();
}

// Keeps the pointer, not the value: Draw reads through it whenever the variables are shown, so the
// variable must outlive its entry or be dropped with RemoveVariablesIn. A null pointer is shown as
// 0.
void CDebugOverlay::AddIntVariable(int32_t* p_pValue, const char* p_szName, int32_t p_nStep, bool p_bShowAsHex)
{
    if (m_nIntCount >= kDebugOverlayVariables)
    {
        LogPrint("Debug overlay: integer variable \"%s\" refused (%d registered).", p_szName != nullptr ? p_szName : "",
                 kDebugOverlayVariables);
        return;
    }
    SDebugIntVariable& V = m_aInts[m_nIntCount++];
    V.m_bShowAsHex = p_bShowAsHex ? 1 : 0;
    V.m_pValue = p_pValue;
    V.m_nStep = p_nStep;
    CopyName(V.m_szName, p_szName);
}

int32_t CDebugOverlay::AddFloatVariable(float* p_pValue, const char* p_szName, float p_fStep)
{
    if (m_nFloatCount >= kDebugOverlayVariables)
    {
        LogPrint("Debug overlay: float variable \"%s\" refused (%d registered).", p_szName != nullptr ? p_szName : "",
                 kDebugOverlayVariables);
        return 0;
    }
    SDebugFloatVariable& V = m_aFloats[m_nFloatCount];
    V.m_pValue = p_pValue;
    V.m_fStep = p_fStep;
    CopyName(V.m_szName, p_szName);
    // The index holds until RemoveVariablesIn drops an earlier float entry, which moves the later
    // ones down.
    return m_nFloatCount++;
}

void CDebugOverlay::RemoveVariablesIn(const void* p_pBegin, size_t p_nBytes)
{
    const auto nBegin = reinterpret_cast<uintptr_t>(p_pBegin);
    auto Inside = [&](const void* p) {
        const auto n = reinterpret_cast<uintptr_t>(p);
        // Subtracting after the lower-bound test avoids begin + size, which could wrap. The end is
        // exclusive: for 16 bytes at 1000, 1015 is inside and 1016 is not.
        return n >= nBegin && n - nBegin < p_nBytes;
    };
    int32_t nKept = 0;
    for (int32_t i = 0; i < m_nIntCount; ++i)
        if (!Inside(m_aInts[i].m_pValue))
            m_aInts[nKept++] = m_aInts[i];
    m_nIntCount = nKept;
    nKept = 0;
    for (int32_t i = 0; i < m_nFloatCount; ++i)
        if (!Inside(m_aFloats[i].m_pValue))
            m_aFloats[nKept++] = m_aFloats[i];
    m_nFloatCount = nKept;
    // The selection counts rows across both lists, integers first. With 3 integers and 2 floats,
    // row 4 is the last float; once an entry goes, only rows 0 to 3 exist and the selection
    // returns to 0.
    if (m_nSelected >= m_nIntCount + m_nFloatCount)
        m_nSelected = 0;
}

void CDebugOverlay::AddMessage(const char* p_szFormat, ...)
{
    // Formatted into a local buffer first, so the lock is held only while the line is copied into
    // the ring.
    char szLine[kDebugOverlayLineSize];
    va_list Args;
    va_start(Args, p_szFormat);
    // A longer message is cut at 99 characters.
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat != nullptr ? p_szFormat : "", Args);
    va_end(Args);
    std::lock_guard<std::mutex> Guard(m_Lock);
    std::memcpy(m_aszLines[m_nNextLine], szLine, sizeof(szLine));
    // The count stops at 100 while the write position wraps: after 100 messages the next slot is
    // 0, so the 101st replaces the oldest line.
    m_nLineCount = m_nLineCount + 1 < kDebugOverlayLines ? m_nLineCount + 1 : kDebugOverlayLines;
    m_nNextLine = m_nNextLine + 1 < kDebugOverlayLines ? m_nNextLine + 1 : 0;
}

// The index is a slot of the ring, not an age; a slot not written yet gives an empty string.
const char* CDebugOverlay::GetLine(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < kDebugOverlayLines ? m_aszLines[p_nIndex] : nullptr;
}

const SDebugIntVariable* CDebugOverlay::GetIntVariable(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nIntCount ? &m_aInts[p_nIndex] : nullptr;
}

const SDebugFloatVariable* CDebugOverlay::GetFloatVariable(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && p_nIndex < m_nFloatCount ? &m_aFloats[p_nIndex] : nullptr;
}

// Returns at once when the font already lives on the current device. After a failure m_bFontReady
// stays 0, so the next Draw tries again.
bool CDebugOverlay::BuildFont()
{
    Gpu::CDevice* pDevice = Device();
    if (m_bFontReady != 0 && pDevice != m_pFontDevice)
    {
        // Built on a device that has gone since: its texture went with it.
        if (m_pFontTexture != nullptr)
            *m_pFontTexture = STexture2D{};
        m_bFontReady = 0;
    }
    if (m_bFontReady != 0)
        return true;
    if (pDevice == nullptr)
        return false;
    std::vector<uint32_t> aTexels(size_t(kDebugOverlayFontTexture) * kDebugOverlayFontTexture);
    BuildDebugOverlayFontTexels(aTexels.data());
    if (m_pFontTexture == nullptr)
        m_pFontTexture = new STexture2D();
    // Level count 0: a full chain, the levels under the top one made from it.
    if (!CreateTextureFromPixels(aTexels.data(), kDebugOverlayFontTexture, kDebugOverlayFontTexture, 0, 4,
                                 m_pFontTexture, false))
        return false;
    m_bFontReady = 1;
    m_pFontDevice = pDevice;
    return true;
}

void CDebugOverlay::Start()
{
    BuildFont();
    m_nMode = e_DebugOverlay_Nothing;
}

void CDebugOverlay::ReleaseFont()
{
    // The queue goes first because m_pQueueTexture may point at the font record deleted below.
    m_aQueue.clear();
    m_pQueueTexture = nullptr;
    if (m_pFontTexture != nullptr)
    {
        if (m_pFontDevice == Device())
            DestroyTexture2D(m_pFontTexture);
        delete m_pFontTexture;
        m_pFontTexture = nullptr;
    }
    m_bFontReady = 0;
    m_pFontDevice = nullptr;
}

void CDebugOverlay::Draw()
{
    // Drops what an earlier Draw left if no Flush came in between, so text does not pile up.
    m_aQueue.clear();
    m_pQueueTexture = nullptr;
    if (m_nMode == e_DebugOverlay_Nothing || !BuildFont())
        return;
    // A name takes up to 49 characters, the separator 3 and the longest float in %f form 47 with
    // its sign: 99 in all, within these 114 bytes.
    char szRow[kDebugOverlayNameSize + 64];
    switch (m_nMode)
    {
    case e_DebugOverlay_Messages: {
        std::lock_guard<std::mutex> Guard(m_Lock);
        const int32_t nShown = m_nLineCount < kDebugOverlayShownLines ? m_nLineCount : kDebugOverlayShownLines;
        // Slot of the oldest line shown, which goes on top. With m_nNextLine at 5 and 20 lines
        // shown, (5 - 20 + 100) % 100 = 85: slots 85 to 99 come first, then 0 to 4.
        const int32_t nFirst = (m_nNextLine - nShown + kDebugOverlayLines) % kDebugOverlayLines;
        for (int32_t i = 0; i < nShown; ++i)
            DrawString(5.0f, 5.0f + 8.0f * float(i), m_aszLines[(nFirst + i) % kDebugOverlayLines], kMessageColor);
        break;
    }
    case e_DebugOverlay_DebugTexts: {
        int32_t i = 0;
        for (const char* szText = GetNextDebugText(); szText != nullptr; szText = GetNextDebugText(), ++i)
            DrawString(5.0f, 5.0f + 10.0f * float(i), szText, kDebugTextColor);
        break;
    }
    case e_DebugOverlay_Variables: {
        int32_t nRow = 0;
        for (int32_t i = 0; i < m_nIntCount; ++i, ++nRow)
        {
            const SDebugIntVariable& V = m_aInts[i];
            const int32_t nValue = V.m_pValue != nullptr ? *V.m_pValue : 0;
            if (V.m_bShowAsHex != 0)
                std::snprintf(szRow, sizeof(szRow), "%s : %x", V.m_szName, uint32_t(nValue));
            else
                std::snprintf(szRow, sizeof(szRow), "%s : %d", V.m_szName, nValue);
            DrawString(5.0f, 5.0f + 8.0f * float(nRow), szRow, nRow == m_nSelected ? kSelectedColor : kVariableColor);
        }
        for (int32_t i = 0; i < m_nFloatCount; ++i, ++nRow)
        {
            const SDebugFloatVariable& V = m_aFloats[i];
            std::snprintf(szRow, sizeof(szRow), "%s : %f", V.m_szName,
                          V.m_pValue != nullptr ? double(*V.m_pValue) : 0.0);
            DrawString(5.0f, 5.0f + 8.0f * float(nRow), szRow, nRow == m_nSelected ? kSelectedColor : kVariableColor);
        }
        break;
    }
    default:
        break;
    }
    m_nDrawWord = 0;
}

// Takes back-buffer pixels and converts them to 640 x 480 units, which DrawGlyph converts back. At
// 1280 x 960 the scale is 0.5: x 5 becomes 2.5, rounds to 2 and comes out at pixel 4, while the
// 8-pixel cell becomes 4 units and then 8 pixels again.
void CDebugOverlay::DrawString(float p_fX, float p_fY, const char* p_szText, uint32_t p_nColor)
{
    if (p_szText == nullptr)
        return;
    float W, H;
    BackBufferSize(&W, &H);
    const float sx = 640.0f / W, sy = 480.0f / H;
    const float fStartX = RoundEven(p_fX * sx);
    float x = fStartX, y = RoundEven(p_fY * sy);
    const float gw = RoundEven(8.0f * sx), gh = RoundEven(8.0f * sy);
    for (const char* p = p_szText; *p != 0; ++p)
    {
        const int32_t c = int32_t(uint8_t(*p));
        if (c == 10)
        {
            y += 9.0f;
            x = fStartX;
            continue;
        }
        // Skipped characters do not advance x, so they leave no gap.
        if (c < 32 || c > 126)
            continue;
        DrawGlyph(x, y, gw, gh, float(((c - 32) % 8) * 8), float(((c - 32) / 8) * 8), 8.0f, 8.0f, p_nColor,
                  m_pFontTexture);
        x += gw;
    }
}

void CDebugOverlay::DrawGlyph(float x, float y, float w, float h, float u, float v, float cw, float ch,
                              uint32_t p_nColor, STexture2D* p_pTexture)
{
    // The texture coordinates are divided by the size minus 1, so a side below 2 is refused.
    if (p_pTexture == nullptr || p_pTexture->m_nWidth < 2 || p_pTexture->m_nHeight < 2)
        return;
    if (m_aQueue.size() + 6 > size_t(kDebugOverlayMaxGlyphs) * 6)
    {
        // A full queue drops the glyph (counted, reported once).
        if (m_nDroppedGlyphs++ == 0)
            LogPrint("Debug overlay: more than %d glyphs in one draw, the rest are not drawn.", kDebugOverlayMaxGlyphs);
        return;
    }
    float W, H;
    BackBufferSize(&W, &H);
    const float tw = float(p_pTexture->m_nWidth - 1), th = float(p_pTexture->m_nHeight - 1);
    const float u0 = u / tw, u1 = (u + cw) / tw;
    // Mirrors v to match the flipped rows of the font texels: the top of 'A', v = 32, gives 95 /
    // 127, and its top line is in row 95.
    const float v0 = 1.0f - v / th, v1 = 1.0f - (v + ch) / th;
    // Direct3D 9 puts pixel centres on whole coordinates; the half-pixel shift lines the texels up
    // with the pixels.
    const float X = RoundEven(x * W / 640.0f) - 0.5f, Y = RoundEven(y * H / 480.0f) - 0.5f;
    const float X1 = X + RoundEven(w * W / 640.0f), Y1 = Y + RoundEven(h * H / 480.0f);
    const SDebugOverlayVertex TL{X, Y, 0.9f, 1.0f, p_nColor, u0, v0};
    const SDebugOverlayVertex TR{X1, Y, 0.9f, 1.0f, p_nColor, u1, v0};
    const SDebugOverlayVertex BL{X, Y1, 0.9f, 1.0f, p_nColor, u0, v1};
    const SDebugOverlayVertex BR{X1, Y1, 0.9f, 1.0f, p_nColor, u1, v1};
    m_aQueue.insert(m_aQueue.end(), {TL, TR, BL, TR, BR, BL});
    // Flush binds this one texture for the whole queue, so the glyphs of one draw must share it.
    m_pQueueTexture = p_pTexture;
}

void CDebugOverlay::Flush()
{
    Gpu::CDevice* pDevice = Device();
    if (m_aQueue.empty() || pDevice == nullptr || m_pQueueTexture == nullptr || pDevice != m_pFontDevice)
    {
        m_aQueue.clear();
        return;
    }
    // Going through the rasterizer keeps its record of the texture bound to stage 0 correct.
    if (g_pVantorRasterizer != nullptr)
        g_pVantorRasterizer->BindCommandTexture(m_pQueueTexture);
    else
        pDevice->SetTexture(0, m_pQueueTexture->m_pDeviceTexture);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    Gpu::SViewportRect Full;
    // The vertices are in back-buffer pixels, so the viewport has to cover the whole back buffer
    // and not the last view drawn.
    Full.m_nWidth = uint32_t(g_pVantorDevice->GetWidth());
    Full.m_nHeight = uint32_t(g_pVantorDevice->GetHeight());
    pDevice->SetViewport(Full);
    pDevice->SetRenderState(Gpu::e_RS_CullMode, Gpu::e_Cull_None);
    if (pDevice->BeginScene() == Gpu::e_Result_Ok)
    {
        pDevice->SetFVF(kFVFOverlay);
        pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 1);
        // One and Zero replace the frame's colour, and unlit texels are black, so each glyph
        // stands on a black cell.
        pDevice->SetRenderState(Gpu::e_RS_SrcBlend, Gpu::e_Blend_One);
        pDevice->SetRenderState(Gpu::e_RS_DestBlend, Gpu::e_Blend_Zero);
        pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
        // The stage and alpha-test states are fixed here rather than inherited
        // from whatever the frame before left.
        pDevice->SetRenderState(Gpu::e_RS_AlphaTestEnable, 0);
        pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorOp, Gpu::e_TOP_Modulate2X);
        pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg1, Gpu::e_TA_Texture);
        pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg2, Gpu::e_TA_Diffuse);
        pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaOp, Gpu::e_TOP_Modulate);
        pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg1, Gpu::e_TA_Texture);
        pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg2, Gpu::e_TA_Diffuse);
        pDevice->SetTextureStageState(1, Gpu::e_TSS_ColorOp, Gpu::e_TOP_Disable);
        pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleList, uint32_t(m_aQueue.size() / 3), m_aQueue.data(),
                                 sizeof(SDebugOverlayVertex));
        pDevice->EndScene();
    }
    pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 0);
    pDevice->SetRenderState(Gpu::e_RS_SrcBlend, Gpu::e_Blend_One);
    pDevice->SetRenderState(Gpu::e_RS_DestBlend, Gpu::e_Blend_Zero);
    pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    // Emptied even when BeginScene failed: the text is dropped, not kept for a later frame.
    m_aQueue.clear();
}
