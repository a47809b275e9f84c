// The GL backend applies only what changed between draws (uniforms by value,
// texture units and vertex input from the device's change masks, programs by
// index), and a draw with nothing changed since the last one issues its draw
// call alone: each draw below changes one thing and must show it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "render/gpu/gpu_device.h"

using namespace Gpu;

namespace
{

struct SVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kFVF = e_FVF_XYZRHW | e_FVF_Diffuse | e_FVF_Tex1;
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr int kColumns = 10;

// Quad i covers x in [20 i, 20 i + 16), y in [0, 16).
void WriteQuad(SVertex* p_pOut, int p_nColumn, uint32_t p_nColor)
{
    const float x0 = float(20 * p_nColumn), x1 = x0 + 16.0f;
    p_pOut[0] = {x0, 0, 0.5f, 1, p_nColor, 0, 0};
    p_pOut[1] = {x1, 0, 0.5f, 1, p_nColor, 1, 0};
    p_pOut[2] = {x0, 16, 0.5f, 1, p_nColor, 0, 1};
    p_pOut[3] = {x1, 0, 0.5f, 1, p_nColor, 1, 0};
    p_pOut[4] = {x1, 16, 0.5f, 1, p_nColor, 1, 1};
    p_pOut[5] = {x0, 16, 0.5f, 1, p_nColor, 0, 1};
}

class GLStateChangesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetDataRoot(QELBRIN_DATA_DIR);
        CAdapter Adapter(e_Backend_GL);
        SPresentParameters Params;
        Params.m_nBackBufferWidth = kWidth;
        Params.m_nBackBufferHeight = kHeight;
        Params.m_nBackBufferFormat = e_Format_X8R8G8B8;
        ASSERT_EQ(Adapter.CreateDevice(nullptr, e_Create_HardwareVertexProcessing, Params, &m_pDevice), e_Result_Ok);
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(kColumns * 6 * sizeof(SVertex), e_Usage_WriteOnly, kFVF,
                                                e_Pool_Managed, &m_pQuads),
                  e_Result_Ok);
        void* pData = nullptr;
        ASSERT_EQ(m_pQuads->Lock(0, 0, &pData, 0), e_Result_Ok);
        for (int i = 0; i < kColumns; ++i)
            WriteQuad(static_cast<SVertex*>(pData) + 6 * i, i, 0xFF808080u);
        m_pQuads->Unlock();
        m_pDevice->SetRenderState(e_RS_ZEnable, 0);
        m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
        m_pDevice->SetFVF(kFVF);
        m_pDevice->SetStreamSource(0, m_pQuads, 0, sizeof(SVertex));
        m_pDevice->Clear(e_Clear_Target, 0xFF000000u, 1.0f, 0);
    }
    void TearDown() override
    {
        m_pDevice->SetStreamSource(0, nullptr, 0, 0);
        for (uint32_t i = 0; i < 2; ++i)
            m_pDevice->SetTexture(i, nullptr);
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetPixelShader(nullptr);
        SafeRelease(m_pQuads);
        delete m_pDevice;
    }

    CTexture* SolidTexture(uint32_t p_nColor)
    {
        CTexture* pTexture = nullptr;
        EXPECT_EQ(m_pDevice->CreateTexture(1, 1, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture), e_Result_Ok);
        SLockedRect Locked;
        if (pTexture && pTexture->LockRect(0, &Locked, 0) == e_Result_Ok)
        {
            *static_cast<uint32_t*>(Locked.m_pBits) = p_nColor;
            pTexture->UnlockRect(0);
        }
        return pTexture;
    }
    void Stage(uint32_t p_nArg)
    {
        m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg1);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorArg1, p_nArg);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_SelectArg1);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg1, e_TA_Diffuse);
    }
    void DrawColumn(int p_nColumn)
    {
        ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleList, uint32_t(6 * p_nColumn), 2), e_Result_Ok);
    }
    uint32_t ColumnColor(const std::vector<uint32_t>& p_aPixels, int p_nColumn) const
    {
        return p_aPixels[8 * kWidth + uint32_t(20 * p_nColumn + 8)];
    }
    std::vector<uint32_t> ReadBack()
    {
        CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), e_Result_Ok);
        pBack->Release();
        return aPixels;
    }

    CDevice* m_pDevice = nullptr;
    CBuffer* m_pQuads = nullptr;
};

TEST_F(GLStateChangesTest, EachDrawShowsTheOneStateItChanged)
{
    CTexture* pBlue = SolidTexture(0xFF0000FFu);
    CTexture* pYellow = SolidTexture(0xFFFFFF00u);
    ASSERT_TRUE(pBlue && pYellow);
    // Uniforms: the texture factor changes between draws, then stays.
    Stage(e_TA_TFactor);
    m_pDevice->SetRenderState(e_RS_TextureFactor, 0xFFFF0000u);
    DrawColumn(0);
    m_pDevice->SetRenderState(e_RS_TextureFactor, 0xFF00FF00u);
    DrawColumn(1);
    DrawColumn(2);
    // Texture units: one texture, another on the same unit, then the first again.
    Stage(e_TA_Texture);
    m_pDevice->SetTexture(0, pBlue);
    DrawColumn(3);
    m_pDevice->SetTexture(0, pYellow);
    DrawColumn(4);
    m_pDevice->SetTexture(0, pBlue);
    DrawColumn(5);
    // A draw from user memory takes stream 0; the next buffer draw has it back.
    Stage(e_TA_Diffuse);
    SVertex aQuad[6];
    WriteQuad(aQuad, 6, 0xFFFF00FFu);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleList, 2, aQuad, sizeof(SVertex)), e_Result_Ok);
    DrawColumn(7);
    // A new stream offset is a new vertex input: column 8's vertices drawn as "column 0".
    m_pDevice->SetStreamSource(0, m_pQuads, 8 * 6 * sizeof(SVertex), sizeof(SVertex));
    DrawColumn(0);
    m_pDevice->SetStreamSource(0, m_pQuads, 0, sizeof(SVertex));
    // The alpha test reference changes alone between two draws.
    m_pDevice->SetRenderState(e_RS_AlphaTestEnable, 1);
    m_pDevice->SetRenderState(e_RS_AlphaFunc, e_Cmp_Greater);
    m_pDevice->SetRenderState(e_RS_AlphaRef, 0xFF);
    // The quads' diffuse alpha is 0xFF: not above 0xFF (cut), above 0x80 (drawn).
    DrawColumn(9);
    const std::vector<uint32_t> aCut = ReadBack();
    EXPECT_EQ(ColumnColor(aCut, 9) | 0xFF000000u, 0xFF000000u);
    m_pDevice->SetRenderState(e_RS_AlphaRef, 0x80);
    DrawColumn(9);
    m_pDevice->SetRenderState(e_RS_AlphaTestEnable, 0);

    const std::vector<uint32_t> aPixels = ReadBack();
    const uint32_t anExpected[kColumns] = {0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                           0xFF0000FFu, 0xFFFF00FFu, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    for (int i = 0; i < kColumns; ++i)
        EXPECT_EQ(ColumnColor(aPixels, i) | 0xFF000000u, anExpected[i]) << "column " << i;
    m_pDevice->SetTexture(0, nullptr);
    pBlue->Release();
    pYellow->Release();
}

TEST_F(GLStateChangesTest, AShaderMadeAfterAnotherIsReleasedDrawsItsOwnProgram)
{
    const std::string sVertex =
        "layout(location = 0) in vec4 iPosition;\n"
        "void main() { gl_Position = vec4(iPosition.x / 160.0 - 1.0, 1.0 - iPosition.y / 120.0, 0.5, 1.0); }\n";
    const uint32_t anColors[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const char* const aszBodies[3] = {"void main() { oC0 = vec4(1.0, 0.0, 0.0, 1.0); }\n",
                                      "void main() { oC0 = vec4(0.0, 1.0, 0.0, 1.0); }\n",
                                      "void main() { oC0 = vec4(0.0, 0.0, 1.0, 1.0); }\n"};
    CShader* pVertex = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(sVertex, &pVertex), e_Result_Ok);
    m_pDevice->SetVertexShader(pVertex);
    for (int i = 0; i < 3; ++i)
    {
        // Each pixel shader is released before the next is made (its slot is reused).
        CShader* pPixel = nullptr;
        ASSERT_EQ(m_pDevice->CreatePixelShader(aszBodies[i], &pPixel), e_Result_Ok);
        m_pDevice->SetPixelShader(pPixel);
        DrawColumn(i);
        m_pDevice->SetPixelShader(nullptr);
        pPixel->Release();
    }
    m_pDevice->SetVertexShader(nullptr);
    pVertex->Release();
    const std::vector<uint32_t> aPixels = ReadBack();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ColumnColor(aPixels, i) | 0xFF000000u, anColors[i]) << "shader " << i;
}

// Between two draws with the same device state, the backend's own calls
// (a clear, a present) change GL state the last draw left: the next draw sets
// it again.
TEST_F(GLStateChangesTest, ADrawAfterAClearOrAPresentIsNotTakenForARepeat)
{
    // Writes to no colour channel: the clear turns every channel on for itself.
    m_pDevice->SetRenderState(e_RS_ColorWriteEnable, 0);
    DrawColumn(0);
    ASSERT_EQ(m_pDevice->Clear(e_Clear_Target, 0xFF000000u, 1.0f, 0), e_Result_Ok);
    DrawColumn(1);
    m_pDevice->SetRenderState(e_RS_ColorWriteEnable, 0xF);
    // Present binds the window's framebuffer: the next draw goes to the back buffer again.
    DrawColumn(2);
    ASSERT_EQ(m_pDevice->Present(), e_Result_Ok);
    DrawColumn(3);
    const std::vector<uint32_t> aPixels = ReadBack();
    ASSERT_EQ(aPixels.size(), size_t(kWidth) * kHeight);
    const uint32_t anExpected[4] = {0xFF000000u, 0xFF000000u, 0xFF808080u, 0xFF808080u};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ColumnColor(aPixels, i) | 0xFF000000u, anExpected[i]) << "column " << i;
}

}  // namespace
