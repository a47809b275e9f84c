// The sample crate loaded from its mesh file and drawn by the GL backend on
// Mesa's software renderer through the draw list, the render items and a
// material type, compared with a reference image.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/engine/cpu_mesh.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/segment_query.h"
#include "render/engine/shader_registration.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "support/material_xml_writer.h"
#include "support/mesh_file_writer.h"
#include "support/png_image.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// The pixel numbers in the test body follow from this size. The face spans half of each axis, 640
// x 360, and a quarter of that gives the 160 x 90 texel blocks, so a new size needs new numbers
// there.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// Must equal the colour ClearFrame leaves in the back buffer, because the reference image is
// filled with it and pixel (100, 100) is compared with it.
constexpr uint32_t kClearColor = 0xFF000018u;

// Red grows by 60 with each column, green by 60 with each row, and blue alternates like a
// chessboard. For x and y in 0..3 all 16 colours differ, so a flipped or swapped axis shows up as
// a wrong colour. Texel (2, 2) gives red 160, green 160 and blue 0x30. At x = 3 red is 220 and
// still fits its byte.
uint32_t CrateTexel(uint32_t x, uint32_t y)
{
    return 0xFF000000u | ((40u + x * 60u) << 16) | ((40u + y * 60u) << 8) | (((x + y) % 2u) ? 0xC0u : 0x30u);
}

// MeshMaterial is called through a plain function pointer in the library table, so the test hands
// it shaders, vertex mask and semantic id through these globals. They must be filled before the
// draw.
SVertexShaderRecord* g_pVertex = nullptr;
SPixelShaderRecord* g_pPixel = nullptr;
int32_t g_nMask = 0;
int32_t g_nDiffuse = -1;
int32_t g_nPassesAsked = 0;

// The test's material type: the textured shader pair, the part's diffuse map
// and an orthographic view of the crate's +z face; one pass.
int32_t MeshMaterial(SMaterialRenderContext* p_pContext)
{
    // Leaving before the counter means that only requests for pass 0 are counted, however often
    // later passes are asked for.
    if (p_pContext->m_nPass > 0)
        return 0;
    ++g_nPassesAsked;
    const SSemanticSource* pSource = static_cast<const SSemanticSource*>(p_pContext->m_pInstance);
    const int32_t nMaterial = GetPolygonalPartMaterial(pSource->m_nPolygonalModel, p_pContext->m_nPart);
    // The mask comes from LoadVertexShader together with g_pVertex, which keeps the vertex format
    // in step with the shader's inputs.
    SetVertexFormat(uint32_t(g_nMask));
    SetVertexShader(g_pVertex);
    SetPixelShader(g_pPixel);
    // Rows of a matrix that halves x and y and turns z into 0.5 - 0.25 z, with w fixed at 1. An x
    // of -1..1 becomes -0.5..0.5, which is pixels 320 to 960 of 1280. A point at z = 1 gets depth
    // 0.25 and one at z = -1 gets 0.75.
    const float afRows[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.25f, 0.5f, 0, 0, 0, 1};
    SetVertexShaderConstants(0, afRows, 4);
    // The same semantic id finds the texture in the material and names the sampler it is bound to.
    // A material without a value for it gives null, and then nothing is bound.
    if (const uint32_t* pnTexture = static_cast<const uint32_t*>(GetMaterialSemanticValue(g_nDiffuse, nMaterial)))
        BindTextureToSamplerKey(int32_t(*pnTexture), g_nDiffuse);
    return 1;
}

// The name has to match the type written into crate.mat. The null pair ends the table.
const SMaterialTypeEntry kMeshLibrary[] = {{"meshtest", &MeshMaterial}, {nullptr, nullptr}};

// Sends each instance to layer 1, index 0, the same pair the test later counts and draws.
void SelectFirstLayer(int32_t, int32_t* p_pLayer, int32_t* p_pIndex)
{
    *p_pLayer = int32_t(e_DrawLayer_1);
    *p_pIndex = 0;
}

class MeshGpuTest : public ::testing::Test
{
  protected:
    MeshGpuTest() : m_Scope(Gpu::e_Backend_GL, int(kWidth), int(kHeight), QELBRIN_DATA_DIR "/Shaders") {}
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    // Runs before m_Scope is destroyed, so the shaders are released while the device still exists.
    // A load that failed or was never reached leaves its pointer null, hence the checks.
    void TearDown() override
    {
        if (g_pPixel != nullptr)
            Gpu::SafeRelease(g_pPixel->m_pShader);
        if (g_pVertex != nullptr)
            Gpu::SafeRelease(g_pVertex->m_pShader);
        g_pPixel = nullptr;
        g_pVertex = nullptr;
    }

    ResourceTest::CResourceScope m_Scope;
};

TEST_F(MeshGpuTest, CrateLoadsAndDrawsTexturedThroughTheDrawList)
{
    std::vector<uint32_t> aTexels;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            aTexels.push_back(CrateTexel(x, y));
    ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Data("crate.png"), 4, 4, aTexels));
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "meshtest";
    Xml.m_aTextures = {{"DIFFUSEMAP", "crate.png", true}};
    ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Data("crate.mat"), MaterialTest::MaterialXmlText(Xml)));
    RegisterMaterialLibrary(kMeshLibrary);
    g_nDiffuse = ResourceTest::SemanticId("DIFFUSEMAP", e_SemanticType_Texture);
    ASSERT_EQ(LoadVertexShader("MeshTextured", &g_nMask, &g_pVertex), e_Shader_Ok) << m_Scope.ReadDebugLog();
    ASSERT_EQ(LoadPixelShader("MeshTextured", &g_pPixel), e_Shader_Ok) << m_Scope.ReadDebugLog();
    EXPECT_EQ(g_nMask, 0x81);

    std::filesystem::create_directories(m_Scope.Data("Meshes"));
    {
        // Binary mode keeps the bytes unchanged on Windows, and the file is closed before the load
        // so that no buffered bytes are missing from it.
        FILE* pFile = std::fopen(m_Scope.Data("Meshes/crate.msh").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        const std::vector<uint8_t> aBytes = MeshTest::BuildCrateMesh();
        std::fwrite(aBytes.data(), 1, aBytes.size(), pFile);
        std::fclose(pFile);
    }
    // The first search path names a folder the test does not create, so the load succeeds only if
    // the search goes on to the next path.
    SetMeshPath(0, "/Missing/");
    SetMeshPath(1, "/Meshes/");
    // The file is read from its own folder: material and texture names are
    // taken from the data root.
    SetMaterialPath(0, "/");
    SetTexturePath(0, "/");
    const int32_t m = LoadMeshFile("crate.msh");
    ASSERT_EQ(m, 0) << m_Scope.ReadDebugLog();
    const int32_t nMaterial = GetPolygonalPartMaterial(m, 0);
    const uint32_t* pnTexture = static_cast<const uint32_t*>(GetMaterialSemanticValue(g_nDiffuse, nMaterial));
    ASSERT_NE(pnTexture, nullptr);
    // The comparison below expects each texel as one flat block, so this filter setting must not
    // blend neighbouring texels.
    SetTextureFilter(int32_t(*pnTexture), 1, 1, 0);

    // Its CPU mesh reports the collision role.
    const int32_t c = GetPolygonalCPUMesh(m);
    EXPECT_EQ(GetCPUMeshPartFlags(c, 0), 0x7u);
    EXPECT_EQ(GetCPUMeshFlags(c), 0x7u);

    SEngineGameHooks Hooks;
    Hooks.m_pfnSelectDrawList = &SelectFirstLayer;
    SetEngineGameHooks(Hooks);
    SRenderInstance Instance;
    // The identity keeps model and world space equal, so the pixel and segment numbers can be
    // worked out directly. The instance holds only a pointer to it, so it has to outlive both the
    // draw and the segment query.
    const SMatrix34 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    Instance.m_pPalette = &Identity;
    Instance.m_nCPUMesh = c;
    Instance.m_fRadius = GetPolygonalRadius(m);

    EngineUpdate(true);
    ASSERT_TRUE(SubmitPolygonalInstance(m, &Instance, 1, nullptr));
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 1);
    UnlockDynamicVertices();
    g_pDrawList->BeginDraw();
    ASSERT_TRUE(BeginScene());
    ASSERT_TRUE(ClearFrame(7));
    // Reset right before Draw, so that the count covers the drawing alone.
    g_nPassesAsked = 0;
    g_pDrawList->Draw(e_DrawLayer_1, 0, 0);
    EXPECT_EQ(g_nPassesAsked, 1);
    ASSERT_TRUE(EndScene());

    Gpu::CSurface* pBack = nullptr;
    std::vector<uint32_t> aFrame;
    ASSERT_EQ(m_Scope.Device()->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
    ASSERT_EQ(m_Scope.Device()->ReadSurface(pBack, aFrame), Gpu::e_Result_Ok);
    pBack->Release();
    // Written before the checks below, so a failing run still leaves its picture to look at.
    TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/mesh_crate.png", kWidth, kHeight, aFrame);
    ASSERT_EQ(aFrame.size(), size_t(kWidth) * kHeight);

    // The reference: the +z face covers 320..959 x 180..539, each texel a
    // 160 x 90 block; pixels next to a block edge may take either side.
    std::vector<uint32_t> aReference(aFrame.size(), kClearColor);
    size_t nChecked = 0, nWrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool bInside = x >= 320 && x < 960 && y >= 180 && y < 540;
            if (bInside)
                aReference[y * kWidth + x] = CrateTexel((x - 320) / 160, (y - 180) / 90);
            // Inside the face, dx and dy are offsets within a texel block. Offsets 0, 1, 158 and
            // 159 across, or 0, 1, 88 and 89 down, are left out: x = 479 gives 159 and is skipped,
            // x = 482 gives 2 and is compared.
            const uint32_t dx = bInside ? (x - 320) % 160 : (x + 1) % 640, dy = bInside ? (y - 180) % 90 : (y + 1) % 360;
            if (dx <= 1 || dx >= 158 || dy <= 1 || dy >= 88 || x == 319 || x == 960 || y == 179 || y == 540)
                continue;
            ++nChecked;
            nWrong += aFrame[y * kWidth + x] != aReference[y * kWidth + x];
        }
    TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/mesh_crate_reference.png", kWidth, kHeight,
                              aReference);
    EXPECT_EQ(nWrong, 0u) << "of " << nChecked;
    // The loop skips this pixel because it lies on a block edge. Its centre, 640.5 by 360.5, falls
    // in block (2, 2).
    EXPECT_EQ(aFrame[size_t(360) * kWidth + 640], CrateTexel(2, 2));
    EXPECT_EQ(aFrame[size_t(200) * kWidth + 340], CrateTexel(0, 0));
    EXPECT_EQ(aFrame[size_t(100) * kWidth + 100], kClearColor);

    // The drawn instance answers a segment query on its collision part: down
    // through the top face (the part's face 3) a quarter of the way along.
    const float afStart[3] = {0.5f, 3.0f, 0.5f}, afEnd[3] = {0.5f, -5.0f, 0.5f};
    SCollisionReport Report;
    ASSERT_EQ(CollideSegmentInstance(afStart, afEnd, &Instance, &Report, true, true), 1);
    EXPECT_EQ(Report.m_pFirst->m_nPart, 0);
    EXPECT_EQ(Report.m_pFirst->m_nFace, 3);
    // The segment runs from y = 3 down to y = -5, a length of 8. It meets the top face at y = 1
    // after 2 units, and 2 / 8 = 0.25.
    EXPECT_FLOAT_EQ(Report.m_pFirst->m_fParameter, 0.25f);
}

} // namespace
