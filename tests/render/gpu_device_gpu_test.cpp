// The GL backend of the device layer on Mesa's software renderer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/data_paths.h"
#include "render/gpu/gpu_device.h"
#include "support/png_image.h"

using namespace Gpu;

namespace
{

// The member order has to match kRhwFVF: four position floats, one packed ARGB colour, one pair of
// texture coordinates, 28 bytes in all. DrawRect passes sizeof as the stride, so a new member
// needs a matching change in the format flags.
struct SRhwVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kRhwFVF = e_FVF_XYZRHW | e_FVF_Diffuse | e_FVF_Tex1;

// Gives each test a fresh 320 x 240 device, so render states, transforms and bindings left by one
// test cannot reach the next. Tests set the states they depend on, draw, then compare single
// pixels of the image read back.
class GLDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Mesa's software renderer without a display, unless told otherwise.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetDataRoot(QELBRIN_DATA_DIR);
        CAdapter Adapter(e_Backend_GL);
        SPresentParameters Params;
        Params.m_nBackBufferWidth = 320;
        Params.m_nBackBufferHeight = 240;
        Params.m_nBackBufferFormat = e_Format_X8R8G8B8;
        Params.m_bEnableAutoDepthStencil = true;
        Params.m_nAutoDepthStencilFormat = e_Format_D24S8;
        // A fatal failure here makes gtest skip the test body, yet TearDown still runs. Adapter is
        // a local and is destroyed when SetUp returns, so the device has to keep working without
        // it.
        ASSERT_EQ(Adapter.CreateDevice(nullptr, e_Create_HardwareVertexProcessing | e_Create_Multithreaded, Params,
                                       &m_pDevice),
                  e_Result_Ok);
    }
    void TearDown() override { delete m_pDevice; }

    // Returns the back buffer as 0xAARRGGBB values, row by row from the top, so pixel (x, y) is at
    // y * 320 + x. A null name skips the PNG. The checks are EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    std::vector<uint32_t> ReadBackBuffer(const char* p_szPng)
    {
        CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), e_Result_Ok);
        if (p_szPng)
            TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_szPng, pBack->GetWidth(),
                                      pBack->GetHeight(), aPixels);
        // GetBackBuffer hands out a reference that the caller gives back. The width and height for
        // the PNG have to be read before this.
        pBack->Release();
        return aPixels;
    }

    // Draws with whatever stage, cull and depth states the test has set, and leaves kRhwFVF as the
    // current vertex format. An ASSERT that fails in here ends this helper, not the calling test.
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t color)
    {
        // Strip order: top-left, top-right, bottom-left, bottom-right, which gives two triangles.
        // The texture coordinates run from 0 to 1, so a bound texture is stretched once over the
        // rectangle.
        const SRhwVertex aQuad[4] = {{x0, y0, 0.5f, 1, color, 0, 0},
                                     {x1, y0, 0.5f, 1, color, 1, 0},
                                     {x0, y1, 0.5f, 1, color, 0, 1},
                                     {x1, y1, 0.5f, 1, color, 1, 1}};
        m_pDevice->SetFVF(kRhwFVF);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aQuad, sizeof(SRhwVertex)), e_Result_Ok);
    }

    // Starts as null so that the delete in TearDown does no harm when SetUp created no device.
    CDevice* m_pDevice = nullptr;
};

TEST_F(GLDeviceTest, ClearFillsTheViewportOnly)
{
    // Paints the background while the viewport has not been narrowed yet. Pixels that later clears
    // must not touch are recognised by this colour.
    ASSERT_EQ(m_pDevice->Clear(e_Clear_Target, 0xFF000018u, 1.0f, 0), e_Result_Ok);
    // Position 100, 50 and size 40 x 30 cover columns 100..139 and rows 50..79. The checks below
    // sit on both sides of these limits.
    SViewportRect View{100, 50, 40, 30, 0.0f, 1.0f};
    ASSERT_EQ(m_pDevice->SetViewport(View), e_Result_Ok);
    // Write masks do not limit a clear.
    m_pDevice->SetRenderState(e_RS_ColorWriteEnable, 0);
    ASSERT_EQ(m_pDevice->Clear(e_Clear_Target, 0xFFFF0000u, 1.0f, 0), e_Result_Ok);
    const std::vector<uint32_t> aPixels = ReadBackBuffer("clear_viewport.png");
    ASSERT_EQ(aPixels.size(), 320u * 240u);
    EXPECT_EQ(aPixels[0], 0xFF000018u);
    EXPECT_EQ(aPixels[50 * 320 + 100], 0xFFFF0000u);   // top-left of the viewport: rows from the top
    EXPECT_EQ(aPixels[79 * 320 + 139], 0xFFFF0000u);   // bottom-right inside
    EXPECT_EQ(aPixels[80 * 320 + 139], 0xFF000018u);   // just below
    EXPECT_EQ(aPixels[49 * 320 + 100], 0xFF000018u);   // just above
    // With the scissor test on, a clear keeps to the scissor rectangle too.
    m_pDevice->SetRenderState(e_RS_ScissorTestEnable, 1);
    // The right and bottom edges are exclusive: columns 120..319 and rows 0..59. Cut with the
    // viewport, this leaves columns 120..139 and rows 50..59 for the green clear. The colour write
    // mask is still 0 here.
    m_pDevice->SetScissorRect(SRect{120, 0, 320, 60});
    ASSERT_EQ(m_pDevice->Clear(e_Clear_Target, 0xFF00FF00u, 1.0f, 0), e_Result_Ok);
    const std::vector<uint32_t> aScissored = ReadBackBuffer(nullptr);
    // Column 119 is in the viewport but left of the scissor, so it keeps the red of the second
    // clear. Column 140, checked last, is inside the scissor but outside the viewport, so it keeps
    // the first background.
    EXPECT_EQ(aScissored[50 * 320 + 119], 0xFFFF0000u);
    EXPECT_EQ(aScissored[50 * 320 + 120], 0xFF00FF00u);
    EXPECT_EQ(aScissored[59 * 320 + 139], 0xFF00FF00u);
    EXPECT_EQ(aScissored[60 * 320 + 139], 0xFFFF0000u);
    EXPECT_EQ(aScissored[50 * 320 + 140], 0xFF000018u);
}

TEST_F(GLDeviceTest, PreTransformedQuadCoversItsPixels)
{
    m_pDevice->Clear(e_Clear_Target | e_Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
    // With depth test and culling off and both stage operations selecting the diffuse colour, the
    // result depends on rasterisation alone.
    m_pDevice->SetRenderState(e_RS_ZEnable, 0);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg2);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_SelectArg2);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg2, e_TA_Diffuse);
    // Direct3D 9 pixel centres: a rectangle from 10 to 20 covers pixels 10..19.
    DrawRect(10, 20, 20, 30, 0xFF00FF00u);
    const std::vector<uint32_t> aPixels = ReadBackBuffer("rhw_quad.png");
    // The first two checks are opposite corners of the covered area, (10, 20) and (19, 29). The
    // other four step one pixel out above, left, below and right. Centres lie on whole numbers, so
    // one at 10 is on the left edge and counts, while one at 20 is on the right edge and does not.
    EXPECT_EQ(aPixels[20 * 320 + 10], 0xFF00FF00u);
    EXPECT_EQ(aPixels[29 * 320 + 19], 0xFF00FF00u);
    EXPECT_EQ(aPixels[19 * 320 + 10], 0xFF000000u);
    EXPECT_EQ(aPixels[20 * 320 + 9], 0xFF000000u);
    EXPECT_EQ(aPixels[30 * 320 + 19], 0xFF000000u);
    EXPECT_EQ(aPixels[29 * 320 + 20], 0xFF000000u);
}

TEST_F(GLDeviceTest, StageModulateScalesAndAMissingTexturePassesTheDiffuse)
{
    CTexture* pWhite = nullptr;
    ASSERT_EQ(m_pDevice->CreateTexture(1, 1, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pWhite), e_Result_Ok);
    SLockedRect Locked;
    // The level is a single four-byte texel, so one write fills it and the row pitch does not
    // matter.
    ASSERT_EQ(pWhite->LockRect(0, &Locked, 0), e_Result_Ok);
    *static_cast<uint32_t*>(Locked.m_pBits) = 0xFFFFFFFFu;
    ASSERT_EQ(pWhite->UnlockRect(0), e_Result_Ok);
    m_pDevice->SetRenderState(e_RS_ZEnable, 0);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg1, e_TA_Texture);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg1, e_TA_Texture);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg2, e_TA_Diffuse);
    // Alpha has its own operation, which stays at plain Modulate for the whole loop. White times
    // 0x80 is 0x80, so the expected alpha is the same in each case while the colour factor
    // changes.
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_Modulate);
    // White times the diffuse 0x402010 leaves it unchanged. Doubled it is 0x804020. Times four,
    // red reaches 0x100 and clamps to 0xFF, giving 0xFF8040. If a missing texture were treated as
    // plain white, the last case would read 0x804020 instead.
    const struct
    {
        uint32_t m_nOp;
        bool m_bTexture;
        uint32_t m_nExpected;
    } aCases[] = {{e_TOP_Modulate, true, 0x80402010u},
                  {e_TOP_Modulate2X, true, 0x80804020u},
                  {e_TOP_Modulate4X, true, 0x80FF8040u},
                  // No texture on the stage: the diffuse colour as it is, not doubled.
                  {e_TOP_Modulate2X, false, 0x80402010u}};
    for (const auto& Case : aCases)
    {
        // Clearing for each case keeps a pixel from an earlier draw from passing the check when
        // the current draw produces nothing.
        m_pDevice->Clear(e_Clear_Target, 0xFF000000u, 1.0f, 0);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, Case.m_nOp);
        m_pDevice->SetTexture(0, Case.m_bTexture ? pWhite : nullptr);
        DrawRect(0, 0, 16, 16, 0x80402010u);
        const std::vector<uint32_t> aPixels = ReadBackBuffer(nullptr);
        EXPECT_EQ(aPixels[8 * 320 + 8], Case.m_nExpected) << "op " << Case.m_nOp << " texture " << Case.m_bTexture;
    }
    // The stage is emptied before the test gives up its reference, so the texture is no longer
    // bound when it is released.
    m_pDevice->SetTexture(0, nullptr);
    pWhite->Release();
}

TEST_F(GLDeviceTest, CullModesFollowScreenWinding)
{
    m_pDevice->SetRenderState(e_RS_ZEnable, 0);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg2);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    const SRhwVertex aTriangle[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                     {100, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                     {0, 100, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
    // The cull mode names the winding that is thrown away, so this clockwise triangle vanishes
    // under CW and stays under CCW.
    struct
    {
        uint32_t m_nCull;
        bool m_bDrawn;
    } const aCases[] = {{e_Cull_None, true}, {e_Cull_CW, false}, {e_Cull_CCW, true}};
    for (const auto& Case : aCases)
    {
        m_pDevice->Clear(e_Clear_Target, 0xFF000000u, 1.0f, 0);
        m_pDevice->SetRenderState(e_RS_CullMode, Case.m_nCull);
        m_pDevice->SetFVF(kRhwFVF);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleList, 1, aTriangle, sizeof(SRhwVertex)), e_Result_Ok);
        const std::vector<uint32_t> aPixels = ReadBackBuffer(nullptr);
        // Pixel (10, 10) is well inside the triangle, whose long edge runs where x + y = 100.
        // Comparing the match with a bool lets one line check both drawn and culled cases.
        EXPECT_EQ(aPixels[10 * 320 + 10] == 0xFFFFFFFFu, Case.m_bDrawn) << "cull mode " << Case.m_nCull;
    }
}

TEST_F(GLDeviceTest, DepthIsZeroToOneAndTransformsAreRowVectors)
{
    // Depth starts at 1.0, so the near quad passes with 0.2 <= 1.0 and stores 0.2. The far quad
    // then fails, as 0.6 <= 0.2 is false.
    m_pDevice->Clear(e_Clear_Target | e_Clear_ZBuffer, 0xFF000000u, 1.0f, 0);
    m_pDevice->SetRenderState(e_RS_ZEnable, 1);
    m_pDevice->SetRenderState(e_RS_ZFunc, e_Cmp_LessEqual);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg2);
    m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
    // World translates by (0.5, 0, 0) in the fourth row, as Direct3D stores it.
    const float afWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // View and projection are not set in this test, so the positions expected below need both to
    // act as identity. Were the matrix read transposed, the 0.5 would go into w instead of x, and
    // the quad would cover columns 0..159 and paint the black pixel checked at column 40.
    m_pDevice->SetTransform(e_Transform_World, afWorld);
    struct SVertex
    {
        float x, y, z;
        uint32_t color;
    };
    // z = 0.2 is drawn first in red, then z = 0.6 in green must lose the depth test.
    const SVertex aNear[4] = {{-1, 1, 0.2f, 0xFFFF0000u}, {0, 1, 0.2f, 0xFFFF0000u}, {-1, -1, 0.2f, 0xFFFF0000u},
                              {0, -1, 0.2f, 0xFFFF0000u}};
    const SVertex aFar[4] = {{-1, 1, 0.6f, 0xFF00FF00u}, {0, 1, 0.6f, 0xFF00FF00u}, {-1, -1, 0.6f, 0xFF00FF00u},
                             {0, -1, 0.6f, 0xFF00FF00u}};
    // Without the RHW flag the vertices go through the transforms, unlike those of DrawRect.
    m_pDevice->SetFVF(e_FVF_XYZ | e_FVF_Diffuse);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aNear, sizeof(SVertex)), e_Result_Ok);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aFar, sizeof(SVertex)), e_Result_Ok);
    const std::vector<uint32_t> aPixels = ReadBackBuffer("depth_transform.png");
    // x from -0.5 to 0.5 after the translation: pixels 80..239.
    EXPECT_EQ(aPixels[120 * 320 + 100], 0xFFFF0000u);
    EXPECT_EQ(aPixels[120 * 320 + 40], 0xFF000000u);
    EXPECT_EQ(aPixels[120 * 320 + 260], 0xFF000000u);
}

}  // namespace

// Formats, constant registers and multiple targets.

namespace
{

// One row of the format table: the raw bytes written to the texture and the colour a draw must
// produce from them.
struct SFormatCase
{
    uint32_t m_nFormat;
    std::vector<uint8_t> m_aTexel;  // level 0 of a 4 x 4 texture is this texel (or block) repeated
    uint32_t m_nExpected;           // A8R8G8B8 read back
};

TEST_F(GLDeviceTest, TextureFormatsSampleAsStored)
{
    // Bytes are in memory order, lowest first: 0x30, 0x60, 0x90, 0xFF is the value 0xFF906030, and
    // 0x00, 0xF8 is 0xF800, the five red bits. For R32F the bytes form 0x3E800000, which is 0.25,
    // and 0.25 * 255 = 63.75 rounds to 0x40.
    const SFormatCase aCases[] = {
        {e_Format_A8R8G8B8, {0x30, 0x60, 0x90, 0xFF}, 0xFF906030u},
        {e_Format_X8R8G8B8, {0x30, 0x60, 0x90, 0x00}, 0xFF906030u},  // alpha reads as one
        {e_Format_L8, {0x80}, 0xFF808080u},
        {e_Format_A8L8, {0x40, 0xFF}, 0xFF404040u},
        {e_Format_R5G6B5, {0x00, 0xF8}, 0xFFFF0000u},                  // red
        {e_Format_A1R5G5B5, {0x1F, 0x80}, 0xFF0000FFu},                // blue, alpha set
        // Missing channels read as one: red 0.25, then red 1 and green 0.
        {e_Format_R32F, {0x00, 0x00, 0x80, 0x3E}, 0xFF40FFFFu},
        {e_Format_G16R16, {0xFF, 0xFF, 0x00, 0x00}, 0xFFFF00FFu},
        // One DXT1 block: both colours pure green, every index 0.
        {e_Format_DXT1, {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}, 0xFF00FF00u},
    };
    m_pDevice->SetRenderState(e_RS_ZEnable, 0);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    // Arg1 is not set here; the test counts on it being the texture by default, as in Direct3D 9.
    // The white diffuse colour of the draw therefore plays no part in the result.
    m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg1);
    m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_SelectArg1);
    for (const SFormatCase& Case : aCases)
    {
        CTexture* pTexture = nullptr;
        ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, Case.m_nFormat, e_Pool_Managed, &pTexture), e_Result_Ok)
            << Case.m_nFormat;
        SLockedRect Locked;
        ASSERT_EQ(pTexture->LockRect(0, &Locked, 0), e_Result_Ok);
        // The size comes from the level itself, because it differs by format: 64 bytes for 4 x 4
        // texels of four bytes, but 8 for the one DXT1 block.
        const size_t nSize = pTexture->GetLevelData(0, 0).size();
        // The pattern repeats over the level as one run of bytes without looking at the pitch.
        // That works as long as each row is a whole number of texels long.
        for (size_t i = 0; i < nSize; ++i)
            static_cast<uint8_t*>(Locked.m_pBits)[i] = Case.m_aTexel[i % Case.m_aTexel.size()];
        ASSERT_EQ(pTexture->UnlockRect(0), e_Result_Ok);
        m_pDevice->SetTexture(0, pTexture);
        m_pDevice->Clear(e_Clear_Target, 0xFF000000u, 1.0f, 0);
        DrawRect(0, 0, 64, 64, 0xFFFFFFFFu);
        const std::vector<uint32_t> aPixels = ReadBackBuffer(nullptr);
        // Each texel is spread over 16 x 16 pixels, so this one lies in texel (1, 1). All texels
        // are equal, so filtering cannot alter the value.
        EXPECT_EQ(aPixels[20 * 320 + 20], Case.m_nExpected) << "format " << Case.m_nFormat;
        m_pDevice->SetTexture(0, nullptr);
        pTexture->Release();
    }
}

TEST_F(GLDeviceTest, ConstantRegistersSurviveShaderChanges)
{
    // Reads a shader from the data directory and compiles it, putting the compiler log into the
    // failure message. The caller owns the returned reference and must check for null, since a
    // failed EXPECT does not stop the test.
    auto Load = [this](const char* p_szName, bool p_bVertex) {
        std::ifstream File(std::string(QELBRIN_DATA_DIR) + "/Shaders/" + p_szName);
        std::ostringstream Text;
        Text << File.rdbuf();
        CShader* pShader = nullptr;
        std::string sLog;
        const Result nResult = p_bVertex ? m_pDevice->CreateVertexShader(Text.str(), &pShader, &sLog)
                                         : m_pDevice->CreatePixelShader(Text.str(), &pShader, &sLog);
        EXPECT_EQ(nResult, e_Result_Ok) << p_szName << ": " << sLog;
        return pShader;
    };
    CShader* pColorVS = Load("VertexColor.vsh", true);
    CShader* pColorPS = Load("VertexColor.psh", false);
    ASSERT_TRUE(pColorVS && pColorPS);
    std::string sLog;
    CShader* pBroken = nullptr;
    // A failed compile must return an error, leave the output pointer null and explain itself in
    // the log. The log is a new, empty string, so any text in it comes from this call.
    EXPECT_NE(m_pDevice->CreatePixelShader("void main() { oC0 = undefined_name; }", &pBroken, &sLog), e_Result_Ok);
    EXPECT_EQ(pBroken, nullptr);
    EXPECT_FALSE(sLog.empty());

    // c0-c3: identity rows, set once before any shader is bound.
    const float afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Four registers of four floats take the whole matrix. The quad lands where it is expected
    // only if these values are still there when pColorVS is finally used.
    ASSERT_EQ(m_pDevice->SetVertexShaderConstantF(0, afIdentity, 4), e_Result_Ok);
    struct SVertex
    {
        float x, y, z;
    };
    // Colours in their own stream (component 9, four normalised bytes).
    const SVertex aPositions[4] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, 0, 0.5f}, {0, 0, 0.5f}};
    // In memory each colour is the bytes FF FF 00 FF. The same value is expected back, so red has
    // to come from the third byte; taking the bytes as red, green, blue would give yellow instead
    // of cyan.
    const uint32_t anColors[4] = {0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu, 0xFF00FFFFu};
    CBuffer* pPositions = nullptr;
    CBuffer* pColors = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof(aPositions), e_Usage_WriteOnly, 0, e_Pool_Managed, &pPositions),
              e_Result_Ok);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof(anColors), e_Usage_WriteOnly, 0, e_Pool_Managed, &pColors),
              e_Result_Ok);
    void* pData = nullptr;
    // Offset 0 and size 0 lock the whole buffer, as in Direct3D 9, so the full array can be copied
    // in.
    ASSERT_EQ(pPositions->Lock(0, 0, &pData, 0), e_Result_Ok);
    std::memcpy(pData, aPositions, sizeof(aPositions));
    pPositions->Unlock();
    ASSERT_EQ(pColors->Lock(0, 0, &pData, e_Lock_Discard), e_Result_Ok);
    std::memcpy(pData, anColors, sizeof(anColors));
    pColors->Unlock();
    SVertexElement aElements[2];
    aElements[0] = {0, 0, e_DeclType_Float3, 0, e_DeclUsage_Position, 0, 0};
    // The leading 9 is the stream number under which pColors is bound below. Both must change
    // together.
    aElements[1] = {9, 0, e_DeclType_UByte4N, 0, e_DeclUsage_Color, 0, 9};
    CVertexDeclaration* pDeclaration = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(aElements, 2, &pDeclaration), e_Result_Ok);

    m_pDevice->Clear(e_Clear_Target, 0xFF000000u, 1.0f, 0);
    m_pDevice->SetRenderState(e_RS_ZEnable, 0);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    // Another program first, so that the register file is pushed on the switch.
    DrawRect(300, 200, 310, 210, 0xFFFFFFFFu);
    // Has to come after DrawRect, whose SetFVF would otherwise replace this declaration as the
    // current vertex layout.
    m_pDevice->SetVertexDeclaration(pDeclaration);
    m_pDevice->SetStreamSource(0, pPositions, 0, sizeof(SVertex));
    m_pDevice->SetStreamSource(9, pColors, 0, 4);
    m_pDevice->SetVertexShader(pColorVS);
    m_pDevice->SetPixelShader(pColorPS);
    ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);
    const std::vector<uint32_t> aPixels = ReadBackBuffer("constants_and_streams.png");
    // The quad spans -1..0 in x and 0..1 in y, which is columns 0..159 and rows 0..119. Row 180
    // lies below it, and the small DrawRect square is far from both checked pixels.
    EXPECT_EQ(aPixels[30 * 320 + 30], 0xFF00FFFFu);   // top-left quarter, cyan
    EXPECT_EQ(aPixels[180 * 320 + 30], 0xFF000000u);  // bottom-left untouched
    // Everything is unbound first, so that none of these objects is still in use by the device
    // when its reference is released.
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetVertexDeclaration(nullptr);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    m_pDevice->SetStreamSource(9, nullptr, 0, 0);
    pDeclaration->Release();
    pPositions->Release();
    pColors->Release();
    pColorVS->Release();
    pColorPS->Release();
}

TEST_F(GLDeviceTest, TwoTargetsWrittenInOneDraw)
{
    // The sources carry no version line and do not declare oC0 or oC1, so the device has to add
    // these before compiling. The fixed z of 0.5 is why the vertices need just two floats.
    const char* const szVertex = "layout(location = 0) in vec4 iPosition;\n"
                                 "void main() { gl_Position = vec4(iPosition.xy, 0.5, 1.0); }\n";
    const char* const szPixel = "void main() { oC0 = vec4(1.0, 0.0, 0.0, 1.0); oC1 = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    CShader* pVS = nullptr;
    CShader* pPS = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(szVertex, &pVS), e_Result_Ok);
    ASSERT_EQ(m_pDevice->CreatePixelShader(szPixel, &pPS), e_Result_Ok);
    CTexture* apTargets[2] = {};
    CSurface* apSurfaces[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(m_pDevice->CreateTexture(64, 64, 1, e_Usage_RenderTarget, e_Format_A8R8G8B8, e_Pool_Default,
                                           &apTargets[i]),
                  e_Result_Ok);
        apTargets[i]->GetSurfaceLevel(0, &apSurfaces[i]);
        // No viewport is set in this test, so the checks also need target 0 to bring the viewport
        // to its own size, as Direct3D 9 does. With 320 x 240 still in force, the quarter quad
        // would measure 160 x 120 and cover pixel (50, 50).
        m_pDevice->SetRenderTarget(uint32_t(i), apSurfaces[i]);
    }
    // Clears cover every bound target.
    ASSERT_EQ(m_pDevice->Clear(e_Clear_Target, 0xFF202020u, 1.0f, 0), e_Result_Ok);
    const SVertexElement Element = {0, 0, e_DeclType_Float2, 0, e_DeclUsage_Position, 0, 0};
    CVertexDeclaration* pDeclaration = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexDeclaration(&Element, 1, &pDeclaration), e_Result_Ok);
    // Two floats per vertex make the stride of 8 passed to the draw. On a 64 x 64 target the quad
    // covers pixels 0..31 both ways.
    const float afQuad[8] = {-1, 1, 0, 1, -1, 0, 0, 0};  // top-left quarter
    m_pDevice->SetVertexDeclaration(pDeclaration);
    m_pDevice->SetVertexShader(pVS);
    m_pDevice->SetPixelShader(pPS);
    m_pDevice->SetRenderState(e_RS_ZEnable, 0);
    m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, afQuad, 8), e_Result_Ok);
    std::vector<uint32_t> aFirst, aSecond;
    ASSERT_EQ(m_pDevice->ReadSurface(apSurfaces[0], aFirst), e_Result_Ok);
    ASSERT_EQ(m_pDevice->ReadSurface(apSurfaces[1], aSecond), e_Result_Ok);
    // The index uses a row length of 64, the target's width. Different colours in the two images
    // show that each output reached its own target; (50, 50) lies outside the quad and shows that
    // the clear reached both.
    EXPECT_EQ(aFirst[10 * 64 + 10], 0xFFFF0000u);
    EXPECT_EQ(aSecond[10 * 64 + 10], 0xFF0000FFu);
    EXPECT_EQ(aFirst[50 * 64 + 50], 0xFF202020u);
    EXPECT_EQ(aSecond[50 * 64 + 50], 0xFF202020u);
    // The back buffer goes back to slot 0 and slot 1 is emptied before the surfaces are released,
    // so the device does not keep drawing into targets the test has given up.
    CSurface* pBack = nullptr;
    m_pDevice->GetBackBuffer(&pBack);
    m_pDevice->SetRenderTarget(0, pBack);
    m_pDevice->SetRenderTarget(1, nullptr);
    pBack->Release();
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetVertexDeclaration(nullptr);
    pDeclaration->Release();
    pVS->Release();
    pPS->Release();
    for (int i = 0; i < 2; ++i)
    {
        apSurfaces[i]->Release();
        apTargets[i]->Release();
    }
}

}  // namespace
