// The Direct3D 9 conventions of the GL backend, each drawn so that breaking
// it changes a pixel: depth 0..1, the flip at present, byte-colour vertex
// elements, cube-face orientation, the alpha-test boundary and two-sided
// stencil; and buffer uploads that skip the wait (no-overwrite) or drop the
// old storage (discard) without disturbing pending draws.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "render/gpu/gpu_backend.h"
#include "render/gpu/gpu_device.h"
#include "support/png_image.h"

using namespace Gpu;

namespace
{

// The sample points in the tests follow from this size: clip x from -1 to 0 covers pixels 0 to
// 159, so (80, 120) reads the left half, (240, 120) the right half and (160, 120) the middle.
constexpr uint32_t kWidth = 320, kHeight = 240;
// Alpha is 0xFF because several tests compare the whole pixel word with this, not just its colour
// bits.
constexpr uint32_t kBlack = 0xFF000000u;

// Positions are already in pixels, so no transform applies. The fields must stay in the order
// kRhwFVF implies, position with rhw and then colour: sizeof, 20 bytes, is passed as the stride.
struct SRhwVertex
{
    float x, y, z, rhw;
    uint32_t color;
};
constexpr uint32_t kRhwFVF = e_FVF_XYZRHW | e_FVF_Diffuse;

// 16 bytes, with the colour at byte 12. The vertex declaration in the byte-colour test repeats
// that offset by hand, so the two must change together.
struct SXyzVertex
{
    float x, y, z;
    uint32_t color;
};

// Each test gets a device of its own, so render states a test leaves set don't reach the next one.
// Objects a test creates are its own to release before TearDown deletes the device.
class GLConventionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument, 0, keeps a value that is already in the environment, so a run can
        // still choose another video driver. It has to be set before the device is created.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetDataRoot(QELBRIN_DATA_DIR);
        CAdapter Adapter(e_Backend_GL);
        SPresentParameters Params;
        Params.m_nBackBufferWidth = kWidth;
        Params.m_nBackBufferHeight = kHeight;
        Params.m_nBackBufferFormat = e_Format_X8R8G8B8;
        // The depth test and the two-sided stencil test both need this surface; D24S8 gives them
        // depth and stencil in one.
        Params.m_bEnableAutoDepthStencil = true;
        Params.m_nAutoDepthStencilFormat = e_Format_D24S8;
        // The multithreaded flag is there for the tests further down that draw from a second
        // thread.
        ASSERT_EQ(Adapter.CreateDevice(nullptr, e_Create_HardwareVertexProcessing | e_Create_Multithreaded, Params,
                                       &m_pDevice),
                  e_Result_Ok);
        // With depth testing and culling off, a rectangle shows whatever its depth or winding.
        // Tests that are about depth turn it on themselves.
        m_pDevice->SetRenderState(e_RS_ZEnable, 0);
        m_pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
        // Selecting argument 2, the diffuse colour, passes the vertex colour through unchanged
        // with no texture bound, so tests can compare pixels exactly.
        m_pDevice->SetTextureStageState(0, e_TSS_ColorOp, e_TOP_SelectArg2);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaOp, e_TOP_SelectArg2);
        m_pDevice->SetTextureStageState(0, e_TSS_ColorArg2, e_TA_Diffuse);
        m_pDevice->SetTextureStageState(0, e_TSS_AlphaArg2, e_TA_Diffuse);
    }
    void TearDown() override { delete m_pDevice; }

    // Returns one ARGB word per pixel, row after row from the top, which is the layout At()
    // indexes. A PNG is written just when a name is given, so loops can read back without leaving
    // images behind.
    std::vector<uint32_t> ReadBack(const char* p_szPng = nullptr)
    {
        CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), e_Result_Ok);
        pBack->Release();
        if (p_szPng)
            TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_szPng, kWidth, kHeight, aPixels);
        return aPixels;
    }
    // Works for images kWidth wide and checks no bounds: (30, 30) is element 30 * 320 + 30 = 9630.
    static uint32_t At(const std::vector<uint32_t>& p_aPixels, uint32_t x, uint32_t y)
    {
        return p_aPixels[size_t(y) * kWidth + x];
    }
    // A screen-space rectangle; clockwise on screen unless asked otherwise.
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t p_nColor, bool p_bCounterClockwise = false)
    {
        // Strip order: top left, top right, bottom left, bottom right. The first triangle then
        // runs clockwise on screen.
        SRhwVertex aQuad[4] = {{x0, y0, 0.5f, 1, p_nColor}, {x1, y0, 0.5f, 1, p_nColor},
                               {x0, y1, 0.5f, 1, p_nColor}, {x1, y1, 0.5f, 1, p_nColor}};
        // Swapping the middle two corners gives top left, bottom left, top right, bottom right:
        // the same area with the opposite winding.
        if (p_bCounterClockwise)
            std::swap(aQuad[1], aQuad[2]);
        m_pDevice->SetFVF(kRhwFVF);
        // A failed ASSERT returns from this helper alone; the calling test goes on and then fails
        // on its pixels too.
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aQuad, sizeof(SRhwVertex)), e_Result_Ok);
    }
    // A clip-space rectangle (identity transforms) at depth z.
    void DrawClipRect(float x0, float y0, float x1, float y1, float z, uint32_t p_nColor)
    {
        // Clip-space y points up, so y1 is the top edge and comes first. That keeps the corner
        // order of DrawRect.
        const SXyzVertex aQuad[4] = {{x0, y1, z, p_nColor}, {x1, y1, z, p_nColor},
                                     {x0, y0, z, p_nColor}, {x1, y0, z, p_nColor}};
        m_pDevice->SetFVF(e_FVF_XYZ | e_FVF_Diffuse);
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aQuad, sizeof(SXyzVertex)), e_Result_Ok);
    }
    // The caller owns the shader and must release it. gtest's ASSERT macros need a void function,
    // so a failure here is recorded with EXPECT and the callers check the pointer themselves
    // before drawing.
    CShader* LoadShader(const char* p_szName, bool p_bVertex)
    {
        std::ifstream File(std::string(QELBRIN_DATA_DIR) + "/Shaders/" + p_szName);
        std::ostringstream Text;
        Text << File.rdbuf();
        CShader* pShader = nullptr;
        std::string sLog;
        const Result nResult = p_bVertex ? m_pDevice->CreateVertexShader(Text.str(), &pShader, &sLog)
                                         : m_pDevice->CreatePixelShader(Text.str(), &pShader, &sLog);
        EXPECT_EQ(nResult, e_Result_Ok) << p_szName << ": " << sLog;
        return pShader;
    }

    CDevice* m_pDevice = nullptr;
};

TEST_F(GLConventionTest, DepthRunsFromZeroToOne)
{
    const uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
    // A vertex at z < 0 lies before the near plane: clipped, even with no depth test.
    m_pDevice->Clear(e_Clear_Target | e_Clear_ZBuffer, kBlack, 1.0f, 0);
    // Depth testing is still off here, so nothing but clipping can remove the red half. With a
    // near plane at z = -1, as in GL's default clip space, -0.25 would be inside and the red would
    // show.
    DrawClipRect(-1, -1, 0, 1, -0.25f, kRed);
    DrawClipRect(0, -1, 1, 1, 0.25f, kGreen);
    std::vector<uint32_t> aPixels = ReadBack("depth_near_plane.png");
    EXPECT_EQ(At(aPixels, 80, 120), kBlack) << "z < 0 must be clipped";
    EXPECT_EQ(At(aPixels, 240, 120), kGreen);

    // A 0.5 depth clear: z 0.4 passes LESS, z 0.6 does not.
    m_pDevice->Clear(e_Clear_Target | e_Clear_ZBuffer, kBlack, 0.5f, 0);
    m_pDevice->SetRenderState(e_RS_ZEnable, 1);
    m_pDevice->SetRenderState(e_RS_ZFunc, e_Cmp_Less);
    // The value catches a wrong depth range as well: mapped from -1..1 to 0..1, z 0.4 would become
    // 0.7, fail LESS against 0.5 and leave this half black.
    DrawClipRect(-1, -1, 0, 1, 0.4f, kBlue);
    DrawClipRect(0, -1, 1, 1, 0.6f, kRed);
    aPixels = ReadBack("depth_half_clear.png");
    EXPECT_EQ(At(aPixels, 80, 120), kBlue);
    EXPECT_EQ(At(aPixels, 240, 120), kBlack);
}

TEST_F(GLConventionTest, PresentShowsTheTopRowAtTheTopOfTheWindow)
{
    // Present fills this capture. It is a local, so the backend's pointer to it is set back to
    // null before the test ends.
    SPresentCapture Capture;
    m_pDevice->GetBackend()->SetPresentCapture(&Capture);
    m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
    DrawRect(0, 0, 40, 30, 0xFFFF0000u);  // top-left corner of the back buffer
    ASSERT_EQ(m_pDevice->Present(), e_Result_Ok);
    m_pDevice->GetBackend()->SetPresentCapture(nullptr);
    ASSERT_EQ(Capture.m_nWidth, kWidth);
    ASSERT_EQ(Capture.m_nHeight, kHeight);
    TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/presented_window.png", kWidth, kHeight,
                              Capture.m_aPixels);
    // Row 10 lies inside the red corner and its mirror, row 230, outside it. An upside-down
    // present would swap the two results. The mask leaves alpha out of the comparison.
    EXPECT_EQ(Capture.m_aPixels[10 * kWidth + 10] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Capture.m_aPixels[(kHeight - 10) * kWidth + 10] & 0xFFFFFFu, 0u);
}

// The window gets the back buffer texel for texel whatever the draw states
// are (blending, scissor and colour mask are not the copy's), and the draws
// after the present still have their states.
TEST_F(GLConventionTest, PresentCopiesEveryPixelAndDrawsAfterItKeepTheirStates)
{
    SPresentCapture Capture;
    m_pDevice->GetBackend()->SetPresentCapture(&Capture);
    m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
    // These rectangles are drawn before the states below are set, so they land unblended and
    // unclipped. The ones along the edges show a copy that is shifted or cut by a single pixel.
    DrawRect(0, 0, 1, kHeight, 0xFFFF0000u);                       // left column
    DrawRect(kWidth - 1, 0, kWidth, kHeight, 0xFF00FF00u);         // right column
    DrawRect(0, kHeight - 1, kWidth, kHeight, 0xFF0000FFu);        // bottom row
    // Blending is still off, so the full white is stored next to alpha 0x40. A copy that blended
    // by source alpha would darken it to about a quarter.
    DrawRect(100, 50, 203, 61, 0x40FFFFFFu);                       // a quarter alpha
    DrawRect(7, 3, 8, 4, 0xFF123456u);                             // one pixel
    m_pDevice->SetRenderState(e_RS_AlphaBlendEnable, 1);
    m_pDevice->SetRenderState(e_RS_SrcBlend, e_Blend_SrcAlpha);
    m_pDevice->SetRenderState(e_RS_DestBlend, e_Blend_InvSrcAlpha);
    SRect Scissor;
    Scissor.m_nLeft = 20;
    Scissor.m_nTop = 20;
    Scissor.m_nRight = 60;
    Scissor.m_nBottom = 40;
    ASSERT_EQ(m_pDevice->SetScissorRect(Scissor), e_Result_Ok);
    m_pDevice->SetRenderState(e_RS_ScissorTestEnable, 1);
    m_pDevice->SetRenderState(e_RS_ColorWriteEnable, 1);  // red only
    // Scissor and mask limit this to the red channel of a 40 x 20 area, which turns black to
    // 0xFF0000 at (30, 30).
    DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFFu);
    // Blending, scissor and mask are all still on at this point. A copy that obeyed them would
    // reach only the scissor area, and only its red.
    ASSERT_EQ(m_pDevice->Present(), e_Result_Ok);
    ASSERT_EQ(Capture.m_nWidth, kWidth);
    ASSERT_EQ(Capture.m_nHeight, kHeight);
    const std::vector<uint32_t> aBack = ReadBack();
    ASSERT_EQ(Capture.m_aPixels.size(), aBack.size());
    size_t nDifferent = 0;
    // Differences are counted rather than checked one by one, so a bad copy gives one failure and
    // not up to 76800.
    for (size_t i = 0; i < aBack.size(); ++i)
        nDifferent += (Capture.m_aPixels[i] & 0xFFFFFFu) != (aBack[i] & 0xFFFFFFu) ? 1 : 0;
    EXPECT_EQ(nDifferent, 0u);
    // Two equal but empty images would pass the count above. These two pixels prove that the draws
    // did land, one inside the scissor and one outside it.
    EXPECT_EQ(At(aBack, 30, 30) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(At(aBack, 7, 3) & 0xFFFFFFu, 0x123456u);
    // Opaque green, red only, inside the scissor: the red goes, nothing else changes.
    DrawRect(0, 0, kWidth, kHeight, 0xFF00FF00u);
    m_pDevice->GetBackend()->SetPresentCapture(nullptr);
    const std::vector<uint32_t> aAfter = ReadBack();
    EXPECT_EQ(At(aAfter, 30, 30) & 0xFFFFFFu, 0u);
    // Outside the scissor: had the present left the scissor test off, the draw would have set this
    // red to 0.
    EXPECT_EQ(At(aAfter, 0, 100) & 0xFFFFFFu, 0xFF0000u);
    // With scissor and colour mask both lost, this black pixel would have turned green.
    EXPECT_EQ(At(aAfter, 150, 100) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(aAfter, kWidth - 1, 100) & 0xFFFFFFu, 0x00FF00u);
}

TEST_F(GLConventionTest, ByteColourElementsReachShadersAsRedGreenBlueAlpha)
{
    CShader* pVertex = LoadShader("VertexColor.vsh", true);
    CShader* pPixel = LoadShader("VertexColor.psh", false);
    ASSERT_TRUE(pVertex && pPixel);
    const float afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity, because the quad's corners are already clip-space positions. The count is in
    // registers of four floats, so 4 sends the whole matrix.
    m_pDevice->SetVertexShaderConstantF(0, afIdentity, 4);
    // Red, green and blue all differ (FF, 80, 00), so a swapped channel shows: red and blue
    // exchanged would read 0xFF0080FF.
    const uint32_t kOrange = 0xFFFF8000u;
    const SXyzVertex aQuad[4] = {{-1, 1, 0.5f, kOrange}, {1, 1, 0.5f, kOrange}, {-1, -1, 0.5f, kOrange},
                                 {1, -1, 0.5f, kOrange}};
    CBuffer* pVertices = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(sizeof(aQuad), e_Usage_WriteOnly, 0, e_Pool_Managed, &pVertices),
              e_Result_Ok);
    void* pData = nullptr;
    ASSERT_EQ(pVertices->Lock(0, 0, &pData, 0), e_Result_Ok);
    std::memcpy(pData, aQuad, sizeof(aQuad));
    pVertices->Unlock();
    // The same ARGB words declared as D3DCOLOR and as four normalised bytes.
    for (const uint8_t nType : {uint8_t(e_DeclType_Color), uint8_t(e_DeclType_UByte4N)})
    {
        const SVertexElement aElements[2] = {{0, 0, e_DeclType_Float3, 0, e_DeclUsage_Position, 0, 0},
                                             {0, 12, nType, 0, e_DeclUsage_Color, 0, 9}};
        CVertexDeclaration* pDeclaration = nullptr;
        ASSERT_EQ(m_pDevice->CreateVertexDeclaration(aElements, 2, &pDeclaration), e_Result_Ok);
        m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
        m_pDevice->SetVertexDeclaration(pDeclaration);
        m_pDevice->SetStreamSource(0, pVertices, 0, sizeof(SXyzVertex));
        m_pDevice->SetVertexShader(pVertex);
        m_pDevice->SetPixelShader(pPixel);
        ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2), e_Result_Ok);
        EXPECT_EQ(At(ReadBack(), 160, 120), kOrange) << "declaration type " << int(nType);
        // The declaration is unbound before its reference is given up, so the device isn't left
        // pointing at it.
        m_pDevice->SetVertexDeclaration(nullptr);
        pDeclaration->Release();
    }
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pVertices->Release();
    pVertex->Release();
    pPixel->Release();
}

TEST_F(GLConventionTest, CubeFacesKeepTheirOrientation)
{
    // Each 4 x 4 face: four 2 x 2 quadrants, each its own colour.
    auto Colour = [](uint32_t p_nFace, uint32_t p_nQuadrant) {
        // Gives all 24 face and quadrant pairs different colours, each channel within a byte. Face
        // 5, quadrant 3: red 5 * 40 + 20 = 220, green 3 * 80 + 10 = 250, so 0xFFDCFA30.
        return 0xFF000000u | ((p_nFace * 40u + 20u) << 16) | ((p_nQuadrant * 80u + 10u) << 8) | 0x30u;
    };
    CTexture* pCube = nullptr;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pCube), e_Result_Ok);
    for (uint32_t nFace = 0; nFace < 6; ++nFace)
    {
        SLockedRect Locked;
        ASSERT_EQ(pCube->LockCubeRect(nFace, 0, &Locked, 0), e_Result_Ok);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint32_t nQuadrant = (y / 2) * 2 + x / 2;  // 0 top-left, 1 top-right, 2, 3 bottom
                const uint32_t nTexel = Colour(nFace, nQuadrant);
                // Rows are stepped by the locked pitch, not by 16 bytes, since a pitch may be
                // larger than the row.
                std::memcpy(static_cast<uint8_t*>(Locked.m_pBits) + y * uint32_t(Locked.m_nPitch) + x * 4, &nTexel, 4);
            }
        ASSERT_EQ(pCube->UnlockCubeRect(nFace, 0), e_Result_Ok);
    }
    CShader* pVertex = LoadShader("CubeFace.vsh", true);
    CShader* pPixel = LoadShader("CubeFace.psh", false);
    ASSERT_TRUE(pVertex && pPixel);
    m_pDevice->SetTexture(0, pCube);
    // Point sampling with no mip levels returns one texel unmixed, so the exact colour comparison
    // holds.
    m_pDevice->SetSamplerState(0, e_SS_MinFilter, e_Filter_Point);
    m_pDevice->SetSamplerState(0, e_SS_MagFilter, e_Filter_Point);
    m_pDevice->SetSamplerState(0, e_SS_MipFilter, e_Filter_None);
    m_pDevice->SetVertexShader(pVertex);
    m_pDevice->SetPixelShader(pPixel);
    // Direct3D's cube layout: on +X, s runs along -z and t along -y (t = 0 is
    // the top row); on +Y along +x and +z; on -Z along -x and -y.
    const struct
    {
        // Four floats, because a shader constant register is set whole; the last one is padding.
        float afDirection[4];
        // The expected quadrant comes from the layout above. For (-0.5, 1, 0.5) on +Y, s = (-0.5 +
        // 1) / 2 = 0.25 and t = (0.5 + 1) / 2 = 0.75: left column, bottom row, quadrant 2. Faces
        // count +X, -X, +Y, -Y, +Z, -Z from 0.
        uint32_t nFace, nQuadrant;
    } aCases[] = {
        {{1, 0.5f, 0.5f, 0}, 0, 0},   {{1, -0.5f, -0.5f, 0}, 0, 3}, {{1, 0.5f, -0.5f, 0}, 0, 1},
        {{0.5f, 1, -0.5f, 0}, 2, 1},  {{-0.5f, 1, 0.5f, 0}, 2, 2},  {{0.5f, 0.5f, -1, 0}, 5, 0},
        {{-0.5f, -0.5f, -1, 0}, 5, 3},
    };
    const float afQuad[12] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
    m_pDevice->SetFVF(e_FVF_XYZ);
    for (const auto& Case : aCases)
    {
        m_pDevice->SetPixelShaderConstantF(0, Case.afDirection, 1);
        m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
        // The stride of 12 is three floats. The strip covers the whole screen, so the middle pixel
        // is sure to be drawn.
        ASSERT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, afQuad, 12), e_Result_Ok);
        EXPECT_EQ(At(ReadBack(), 160, 120), Colour(Case.nFace, Case.nQuadrant))
            << "direction " << Case.afDirection[0] << " " << Case.afDirection[1] << " " << Case.afDirection[2];
    }
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    pVertex->Release();
    pPixel->Release();
    pCube->Release();
}

TEST_F(GLConventionTest, AlphaTestBoundaryForGreaterEqualAndGreater)
{
    // Equality is the one value where these functions part: a reference or alpha off by one step
    // would turn Equal to not drawn and make Greater and Less disagree with the table.
    const uint32_t kAtReference = 0x80FFFFFFu;  // alpha exactly at the reference
    m_pDevice->SetRenderState(e_RS_AlphaTestEnable, 1);
    m_pDevice->SetRenderState(e_RS_AlphaRef, 0x80);
    const struct
    {
        uint32_t nFunc;
        bool bDrawn;
    } aCases[] = {{e_Cmp_GreaterEqual, true}, {e_Cmp_Greater, false}, {e_Cmp_Equal, true}, {e_Cmp_Less, false}};
    for (const auto& Case : aCases)
    {
        m_pDevice->SetRenderState(e_RS_AlphaFunc, Case.nFunc);
        m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
        DrawRect(10, 10, 60, 60, kAtReference);
        const uint32_t nPixel = At(ReadBack(), 30, 30) & 0xFFFFFFu;
        EXPECT_EQ(nPixel, Case.bDrawn ? 0xFFFFFFu : 0u) << "function " << Case.nFunc;
    }
}

TEST_F(GLConventionTest, TwoSidedStencilUsesTheCounterClockwiseStatesForCounterClockwiseFaces)
{
    m_pDevice->SetRenderState(e_RS_StencilEnable, 1);
    m_pDevice->SetRenderState(e_RS_StencilFunc, e_Cmp_Always);
    m_pDevice->SetRenderState(e_RS_StencilPass, e_StencilOp_Replace);
    m_pDevice->SetRenderState(e_RS_StencilRef, 1);
    // The counter-clockwise function is the opposite of the front one, so whether a
    // counter-clockwise rectangle shows tells which set of states was used.
    m_pDevice->SetRenderState(e_RS_CCWStencilFunc, e_Cmp_Never);
    m_pDevice->SetRenderState(e_RS_CCWStencilPass, e_StencilOp_Keep);
    for (const bool bTwoSided : {true, false})
    {
        m_pDevice->SetRenderState(e_RS_TwoSidedStencilMode, bTwoSided ? 1 : 0);
        m_pDevice->Clear(e_Clear_Target | e_Clear_Stencil, kBlack, 1.0f, 0);
        DrawRect(10, 10, 60, 60, 0xFFFFFFFFu);         // clockwise: front states, drawn
        // Culling is off from SetUp, so a missing rectangle can only come from the stencil. With
        // two-sided mode off, the front states apply to both windings and this one must show.
        DrawRect(100, 10, 150, 60, 0xFFFFFFFFu, true);  // counter-clockwise
        const std::vector<uint32_t> aPixels = ReadBack(bTwoSided ? "two_sided_stencil.png" : nullptr);
        EXPECT_EQ(At(aPixels, 30, 30), 0xFFFFFFFFu) << "two-sided " << bTwoSided;
        EXPECT_EQ(At(aPixels, 120, 30), bTwoSided ? kBlack : 0xFFFFFFFFu) << "two-sided " << bTwoSided;
    }
}

TEST_F(GLConventionTest, NoOverwriteAndDiscardUploadsKeepPendingDraws)
{
    // A range holds one quad, 4 * 20 = 80 bytes, so the three take 240 of the buffer's 4096 bytes.
    const uint32_t kRanges = 3;
    CBuffer* pRing = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(4096, e_Usage_Dynamic | e_Usage_WriteOnly, kRhwFVF, e_Pool_Default, &pRing),
              e_Result_Ok);
    m_pDevice->SetFVF(kRhwFVF);
    m_pDevice->SetStreamSource(0, pRing, 0, sizeof(SRhwVertex));
    m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
    const uint32_t anColours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    // Three quads appended with no-overwrite, then a discard rewrites range 0:
    // every quad drawn before keeps its colour.
    for (uint32_t i = 0; i <= kRanges; ++i)
    {
        // i runs to 3, one past the ranges, so the last quad wraps to range 0, which the first
        // draw read from.
        const uint32_t nRange = i % kRanges;
        // Each quad has its own place on screen (x = 10, 70, 130, 190), so a later draw can't hide
        // damage to an earlier one.
        const float x = float(10 + 60 * i);
        const SRhwVertex aQuad[4] = {{x, 10, 0.5f, 1, anColours[i]}, {x + 50, 10, 0.5f, 1, anColours[i]},
                                     {x, 60, 0.5f, 1, anColours[i]}, {x + 50, 60, 0.5f, 1, anColours[i]}};
        void* pData = nullptr;
        // No-overwrite is a promise not to touch data that pending draws use, which holds for the
        // first three fresh ranges. Reusing range 0 breaks it, so that lock discards.
        ASSERT_EQ(pRing->Lock(nRange * sizeof(aQuad), sizeof(aQuad), &pData, i < kRanges ? e_Lock_NoOverwrite : e_Lock_Discard),
                  e_Result_Ok);
        std::memcpy(pData, aQuad, sizeof(aQuad));
        ASSERT_EQ(pRing->Unlock(), e_Result_Ok);
        // The start is counted in vertices: range 2 starts at vertex 8, byte 160.
        ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, nRange * 4, 2), e_Result_Ok);
    }
    // Pixels are read after the loop and not inside it, since a read between draws would finish
    // them and leave none pending at the discard.
    const std::vector<uint32_t> aPixels = ReadBack("buffer_uploads.png");
    for (uint32_t i = 0; i <= kRanges; ++i)
        EXPECT_EQ(At(aPixels, 30 + 60 * i, 30), anColours[i]) << "quad " << i;
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pRing->Release();
}

}  // namespace

#include <thread>

namespace
{

// A no-overwrite lock goes through an unsynchronised mapping and a discard
// lock sends only the range written, not the whole buffer.
TEST_F(GLConventionTest, NoOverwriteMapsUnsynchronisedAndDiscardSendsOnlyItsRange)
{
    CBuffer* pRing = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(65536, e_Usage_Dynamic | e_Usage_WriteOnly, kRhwFVF, e_Pool_Default, &pRing),
              e_Result_Ok);
    // m_nUnsynchronised is the number of unsynchronised uploads expected of the one lock, 0 or 1.
    struct SCase
    {
        uint32_t m_nFlags, m_nOffset, m_nSize;
        uint64_t m_nUnsynchronised;
    };
    // The discard at offset 4096 must count 128 bytes, not 65536. The last case, with no flags,
    // shows that a plain lock is not mapped unsynchronised either.
    for (const SCase& Case : {SCase{e_Lock_NoOverwrite, 1024, 96, 1}, SCase{e_Lock_Discard, 0, 64, 0},
                              SCase{e_Lock_Discard, 4096, 128, 0}, SCase{0, 512, 32, 0}})
    {
        // Counters add up until reset, so each case starts them again and can compare exact
        // values.
        m_pDevice->ResetStats();
        void* pData = nullptr;
        ASSERT_EQ(pRing->Lock(Case.m_nOffset, Case.m_nSize, &pData, Case.m_nFlags), e_Result_Ok);
        std::memset(pData, 0x5A, Case.m_nSize);
        ASSERT_EQ(pRing->Unlock(), e_Result_Ok);
        EXPECT_EQ(m_pDevice->GetStats().m_nBufferBytesUploaded, Case.m_nSize) << "flags " << Case.m_nFlags;
        EXPECT_EQ(m_pDevice->GetStats().m_nUnsynchronisedUploads, Case.m_nUnsynchronised) << "flags " << Case.m_nFlags;
    }
    pRing->Release();
}

TEST_F(GLConventionTest, UploadsAreFencedOnlyForObjectsAnotherContextUsed)
{
    CBuffer* pRing = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(4096, e_Usage_Dynamic | e_Usage_WriteOnly, kRhwFVF, e_Pool_Default, &pRing),
              e_Result_Ok);
    // Creating the buffer is expected to have counted a fence already if the device has more than
    // one context. A count of 0 means there is nothing here to test.
    if (m_pDevice->GetStats().m_nUploadFences == 0)
        GTEST_SKIP() << "one GL context only: nothing to fence for";
    m_pDevice->SetFVF(kRhwFVF);
    m_pDevice->SetStreamSource(0, pRing, 0, sizeof(SRhwVertex));
    // Every range is a fresh 80 bytes of the buffer, while the screen position repeats every ten.
    // Range 13 starts at byte 1040 and draws at x = 10 + 20 * 3 = 70.
    auto AppendAndDraw = [&](uint32_t p_nRange) {
        const float x = float(10 + 20 * (p_nRange % 10));
        const SRhwVertex aQuad[4] = {{x, 10, 0.5f, 1, 0xFFFFFFFFu}, {x + 10, 10, 0.5f, 1, 0xFFFFFFFFu},
                                     {x, 20, 0.5f, 1, 0xFFFFFFFFu}, {x + 10, 20, 0.5f, 1, 0xFFFFFFFFu}};
        void* pData = nullptr;
        ASSERT_EQ(pRing->Lock(p_nRange * sizeof(aQuad), sizeof(aQuad), &pData, e_Lock_NoOverwrite), e_Result_Ok);
        std::memcpy(pData, aQuad, sizeof(aQuad));
        ASSERT_EQ(pRing->Unlock(), e_Result_Ok);
        ASSERT_EQ(m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, p_nRange * 4, 2), e_Result_Ok);
    };
    AppendAndDraw(0);  // the upload before this context's first draw is fenced
    // The reset comes after the first draw, so the fences of creation and first upload stay out of
    // the count.
    m_pDevice->ResetStats();
    for (uint32_t i = 1; i < 20; ++i)
        AppendAndDraw(i);
    EXPECT_EQ(m_pDevice->GetStats().m_nUploadFences, 0u) << "only this context ever drew with it";

    // The other thread draws with the stream and vertex format set above, as device state is
    // shared, and then gives its context back. The join makes sure that draw has happened before
    // the next upload.
    std::thread Other([&] {
        m_pDevice->DrawPrimitive(e_Prim_TriangleStrip, 0, 2);
        m_pDevice->ReleaseThreadContext();
    });
    Other.join();
    AppendAndDraw(20);
    // The counter was 0 before the other thread ran and hasn't been reset since, so the 1 belongs
    // to what followed.
    EXPECT_EQ(m_pDevice->GetStats().m_nUploadFences, 1u) << "another context drew with it";
    // Range 20 lands at x = 10 again, like ranges 0 and 10, so (15, 15) lies inside its quad.
    EXPECT_EQ(At(ReadBack(), 15, 15), 0xFFFFFFFFu);
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    pRing->Release();
}

}  // namespace

namespace
{

// Direct3D 9 samples pixel i at x = i (not i + 0.5): a rectangle with edges
// on half pixels covers the pixels after each edge.
TEST_F(GLConventionTest, PixelCentresLieOnIntegerCoordinates)
{
    m_pDevice->Clear(e_Clear_Target, kBlack, 1.0f, 0);
    // Covers pixels 11 to 20 across and 31 to 40 down. With centres at i + 0.5, pixel 20 would sit
    // on the right edge instead of inside.
    DrawRect(10.5f, 30.5f, 20.5f, 40.5f, 0xFFFF0000u);
    const std::vector<uint32_t> aPixels = ReadBack();
    // The first two cases are opposite corners of the covered area; the other four lie one pixel
    // beyond the left, right, top and bottom edges.
    const struct
    {
        uint32_t x, y;
        bool bInside;
    } aCases[] = {{11, 31, true}, {20, 40, true}, {10, 35, false}, {21, 35, false}, {15, 30, false}, {15, 41, false}};
    for (const auto& Case : aCases)
        EXPECT_EQ(At(aPixels, Case.x, Case.y), Case.bInside ? 0xFFFF0000u : kBlack) << Case.x << ", " << Case.y;
}

// A thread that drew and ends without giving its context back still gives
// it back: more threads than the pool holds, one after another, all draw.
TEST_F(GLConventionTest, ThreadsThatEndGiveTheirContextBack)
{
    m_pDevice->SetFVF(kRhwFVF);
    const SRhwVertex aQuad[4] = {{10, 10, 0.5f, 1, 0xFFFFFFFFu}, {20, 10, 0.5f, 1, 0xFFFFFFFFu},
                                 {10, 20, 0.5f, 1, 0xFFFFFFFFu}, {20, 20, 0.5f, 1, 0xFFFFFFFFu}};
    // Each thread is joined before the next starts, so at most one holds a context besides this
    // one. It ends without calling ReleaseThreadContext, which is the point of the test.
    auto DrawOnAThread = [&] {
        // Starts as a failure, so success has to come from the draw itself. The join orders the
        // thread's write before the read below.
        Result nResult = e_Result_InvalidCall;
        std::thread Other([&] {
            nResult = m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aQuad, sizeof(SRhwVertex));
        });
        Other.join();
        return nResult;
    };
    if (DrawOnAThread() != e_Result_Ok)
        GTEST_SKIP() << "no GL context for other threads";
    // The draw above was thread 1, so these are threads 2 to 13. If ended threads kept their
    // contexts, the pool would run out on the way and a draw would fail.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(DrawOnAThread(), e_Result_Ok) << "thread " << i + 2;
    // This thread must still be able to draw after the others have come and gone.
    EXPECT_EQ(m_pDevice->DrawPrimitiveUP(e_Prim_TriangleStrip, 2, aQuad, sizeof(SRhwVertex)), e_Result_Ok);
}

}  // namespace
