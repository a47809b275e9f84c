// The deferred frame drawn by GL on Mesa's software renderer: a ground
// plane, two cubes and a two-bone skinned strip, loaded from mesh files with
// "Diffuse" materials, queued through the draw list and drawn by the level
// frame. The debug views, the composition, the fog, a texture variant and
// the skinning are checked by probes; each test writes its picture as a PNG
// when it fails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"
#include "render/engine/device_buffers.h"
#include "render/gpu/gpu_device.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "support/material_xml_writer.h"
#include "support/mesh_file_writer.h"
#include "support/png_image.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;

namespace
{

// The frame's size: the device's back buffer.
int g_nWidth = 0;
int g_nHeight = 0;

struct SVertex
{
    float x, y, z, u, v;
    float w0 = 1, w1 = 0;  // weights of bones 0 and 1 (skinned meshes)
};

void Put(std::vector<uint8_t>& a, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    a.insert(a.end(), b, b + n);
}

// A one-packet mesh on one node (or two bones "root" and "tip" with their
// weights when skinned), every triangle given both windings.
std::vector<uint8_t> BuildMesh(const std::string& p_sMaterial, const std::vector<SVertex>& p_aVertices,
                               const std::vector<uint16_t>& p_aTriangles, bool p_bSkinned)
{
    MeshTest::SLodPacket Packet;
    Packet.m_aStreams = MeshTest::TexturedStreams();
    if (p_bSkinned)
    {
        MeshTest::SStreamElement Weights, Indices;
        Weights.m_nCode = 32;
        Weights.m_nType = 3;
        Indices.m_nCode = 33;
        Indices.m_nType = 4;
        Packet.m_aStreams.push_back(Weights);
        Packet.m_aStreams.push_back(Indices);
        Packet.m_aPalette = {0, 1};
    }
    else
        Packet.m_aPalette = {0};
    MeshTest::SRange Range;
    Range.m_nVertexCount = uint32_t(p_aVertices.size());
    for (const SVertex& V : p_aVertices)
    {
        const float af[7] = {V.x, V.y, V.z, 1.0f, V.u, V.v, 0.0f};
        Put(Range.m_aVertices, af, sizeof(af));
        const uint32_t nColor = 0xFFFFFFFFu;
        Put(Range.m_aVertices, &nColor, 4);
        if (p_bSkinned)
        {
            const float afWeights[4] = {V.w0, V.w1, 0, 0};
            Put(Range.m_aVertices, afWeights, sizeof(afWeights));
            const uint8_t anBones[4] = {0, 1, 0, 0};
            Put(Range.m_aVertices, anBones, 4);
        }
    }
    for (size_t i = 0; i + 2 < p_aTriangles.size(); i += 3)
    {
        const uint16_t a = p_aTriangles[i], b = p_aTriangles[i + 1], c = p_aTriangles[i + 2];
        Range.m_aIndices.insert(Range.m_aIndices.end(), {a, b, c, a, c, b});
    }
    Packet.m_aRanges.push_back(Range);
    Packet.m_afHalfExtents[0] = Packet.m_afHalfExtents[1] = Packet.m_afHalfExtents[2] = 300.0f;
    MeshTest::CMeshFileWriter W;
    const float afCentre[3] = {0, 0, 0};
    W.Header(1, afCentre, 400.0f);
    W.Materials({p_sMaterial});
    if (p_bSkinned)
    {
        W.Nodes({"root", "tip"}, {-1, 0});
        W.Bones({"root", "tip"});
        W.BoneBinds({MeshTest::SMatrix(), MeshTest::SMatrix()});
    }
    else
    {
        W.Nodes({"root"}, {-1});
        W.Bones({"root"});
        W.BoneBinds({MeshTest::SMatrix()});
    }
    W.LodPacket(Packet);
    W.End();
    return W.Bytes();
}

// A unit quad in a plane: corners (a, b) in -1..1 of two axes.
void AddQuad(std::vector<SVertex>& v, std::vector<uint16_t>& t, int p_nAxis, float p_fSide, int p_nA, int p_nB)
{
    const uint16_t n = uint16_t(v.size());
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& k : c)
    {
        float p[3] = {0, 0, 0};
        p[p_nAxis] = p_fSide;
        p[p_nA] = k[0];
        p[p_nB] = k[1];
        v.push_back({p[0], p[1], p[2], (k[0] + 1) * 0.5f, (k[1] + 1) * 0.5f});
    }
    t.insert(t.end(), {n, uint16_t(n + 1), uint16_t(n + 2), n, uint16_t(n + 2), uint16_t(n + 3)});
}

SMatrix34 Placement(float s, float x, float y, float z)
{
    return {{{s, 0, 0, x}, {0, s, 0, y}, {0, 0, s, z}}};
}

// A left-handed view from the eye to the target and a projection of 60
// degrees (near 10, far 15000).
void SetCamera(const float p_afEye[3], const float p_afAt[3])
{
    float z[3] = {p_afAt[0] - p_afEye[0], p_afAt[1] - p_afEye[1], p_afAt[2] - p_afEye[2]};
    const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& f : z)
        f /= zl;
    float x[3] = {z[2], 0.0f, -z[0]};  // up (0, 1, 0) x z
    const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= xl;
    x[2] /= xl;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    auto Dot = [&](const float* a) { return a[0] * p_afEye[0] + a[1] * p_afEye[1] + a[2] * p_afEye[2]; };
    const SMatrix44 View = {{{x[0], x[1], x[2], -Dot(x)}, {y[0], y[1], y[2], -Dot(y)}, {z[0], z[1], z[2], -Dot(z)}, {0, 0, 0, 1}}};
    const float n = 10.0f, f = 15000.0f, ys = 1.0f / std::tan(0.5f * 60.0f * 3.14159265f / 180.0f);
    const float xs = ys * float(g_nHeight) / float(g_nWidth);
    const SMatrix44 Projection = {{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (f - n), -n * f / (f - n)}, {0, 0, 1, 0}}};
    // The engine takes both in their transposed (row-vector) form.
    SMatrix44 ViewRows, ProjectionRows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            ViewRows.m_af[r][c] = View.m_af[c][r];
            ProjectionRows.m_af[r][c] = Projection.m_af[c][r];
        }
    SetView(&ViewRows);
    SetProjection(&ProjectionRows);
    SetEngineViewMatrix(0, GetViewProjectionColumns());
}

class DeferredFrameGpuTest : public ::testing::Test
{
  protected:
    DeferredFrameGpuTest() : m_Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        g_nWidth = GetBackBufferWidth();
        g_nHeight = GetBackBufferHeight();
        ResourceTest::CResourceScope& R = m_Scope.Resources();
        // Solid textures, "Diffuse" materials, and the meshes.
        const std::pair<const char*, uint32_t> aTextures[] = {
            {"ground.png", 0xFF808080u}, {"crate.png", 0xFFC02020u}, {"green.png", 0xFF20C020u}, {"strip.png", 0xFFE0E0E0u}};
        for (const auto& T : aTextures)
            ASSERT_TRUE(TestSupport::WritePngARGB(R.Data(T.first), 2, 2, std::vector<uint32_t>(4, T.second)));
        for (const char* szName : {"ground", "crate", "strip"})
        {
            MaterialTest::SMaterialXml Xml;
            Xml.m_sType = "Diffuse";
            Xml.m_aTextures = {{"DIFFUSEMAP", std::string(szName) + ".png", true}};
            ASSERT_TRUE(MaterialTest::WriteTextFile(R.Data(std::string(szName) + ".mat"), MaterialTest::MaterialXmlText(Xml)));
        }
        std::filesystem::create_directories(R.Data("Meshes"));
        std::vector<SVertex> v;
        std::vector<uint16_t> t;
        AddQuad(v, t, 1, 0.0f, 0, 2);
        ASSERT_TRUE(Save("ground.msh", BuildMesh("ground", v, t, false)));
        v.clear();
        t.clear();
        for (int nAxis = 0; nAxis < 3; ++nAxis)
            for (float fSide : {-1.0f, 1.0f})
                AddQuad(v, t, nAxis, fSide, (nAxis + 1) % 3, (nAxis + 2) % 3);
        ASSERT_TRUE(Save("cube.msh", BuildMesh("crate", v, t, false)));
        // The strip: 20 wide, 0..200 high in four rows; the lower half on
        // bone 0, the upper on bone 1, the joint row shared.
        v.clear();
        t.clear();
        for (int r = 0; r <= 4; ++r)
            for (float x : {-10.0f, 10.0f})
            {
                const float y = 50.0f * float(r);
                const float w1 = r < 2 ? 0.0f : (r == 2 ? 0.5f : 1.0f);
                v.push_back({x, y, 0.0f, x > 0 ? 1.0f : 0.0f, y / 200.0f, 1.0f - w1, w1});
            }
        for (uint16_t r = 0; r < 4; ++r)
            t.insert(t.end(), {uint16_t(2 * r), uint16_t(2 * r + 1), uint16_t(2 * r + 3), uint16_t(2 * r),
                               uint16_t(2 * r + 3), uint16_t(2 * r + 2)});
        ASSERT_TRUE(Save("strip.msh", BuildMesh("strip", v, t, true)));

        SetMeshPath(0, "/Meshes/");
        SetMaterialPath(0, "/");
        SetTexturePath(0, "/");
        m_nGround = LoadMeshFile("ground.msh");
        m_nCube = LoadMeshFile("cube.msh");
        m_nStrip = LoadMeshFile("strip.msh");
        ASSERT_GE(m_nGround, 0) << R.ReadDebugLog();
        ASSERT_GE(m_nCube, 0) << R.ReadDebugLog();
        ASSERT_GE(m_nStrip, 0) << R.ReadDebugLog();

        SEngineGameHooks Hooks = GetEngineGameHooks();
        Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
        SetEngineGameHooks(Hooks);
        CreateLevelRenderTargets();
        ASSERT_NE(g_pFrameTargets, nullptr);
        ASSERT_GE(g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor), 0);
        g_FogSettings = SFogSettings();
        g_FogSettings.m_anFogColor[3] = 0;
        SetStandInLightLevel(0.5f);
        SetDebugView(false, 0);

        m_aGround = Placement(3000.0f, 0, 0, 2500.0f);
        m_aCubeA = Placement(40.0f, -120.0f, 40.0f, 200.0f);
        m_aCubeB = Placement(40.0f, 120.0f, 40.0f, 200.0f);
        SetInstance(m_Ground, m_nGround, &m_aGround, 0);
        SetInstance(m_CubeA, m_nCube, &m_aCubeA, 1);
        SetInstance(m_CubeB, m_nCube, &m_aCubeB, 2);
    }
    void TearDown() override
    {
        SetDebugView(false, 0);
        g_FogSettings = SFogSettings();
        HandOffFogSettings();
        ReleaseLevelRenderTargets();
    }
    bool Save(const char* p_szName, const std::vector<uint8_t>& p_aBytes)
    {
        FILE* pFile = std::fopen(m_Scope.Resources().Data(std::string("Meshes/") + p_szName).c_str(), "wb");
        if (pFile == nullptr)
            return false;
        const bool bOk = std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), pFile) == p_aBytes.size();
        return std::fclose(pFile) == 0 && bOk;
    }
    void SetInstance(SRenderInstance& p_rInstance, int32_t p_nModel, const SMatrix34* p_pPalette, int32_t p_nId)
    {
        p_rInstance.m_pPalette = p_pPalette;
        p_rInstance.m_nGameInstance = p_nId;
        p_rInstance.m_fRadius = 5000.0f;
        (void)p_nModel;
    }
    // One level frame of the scene to the back buffer (read back).
    std::vector<uint32_t> DrawScene(bool p_bCubes = true, bool p_bStrip = false)
    {
        const float afEye[3] = {0.0f, 250.0f, -300.0f}, afAt[3] = {0.0f, 40.0f, 300.0f};
        const float afStripEye[3] = {0.0f, 100.0f, -400.0f}, afStripAt[3] = {0.0f, 100.0f, 0.0f};
        SetCamera(p_bStrip ? afStripEye : afEye, p_bStrip ? afStripAt : afAt);
        HandOffFogSettings();
        EngineUpdate(true);
        if (!p_bStrip)
            SubmitPolygonalInstance(m_nGround, &m_Ground, 1, nullptr);
        if (p_bCubes)
        {
            SubmitPolygonalInstance(m_nCube, &m_CubeA, 1, nullptr);
            SubmitPolygonalInstance(m_nCube, &m_CubeB, 1, nullptr);
        }
        if (p_bStrip)
            SubmitPolygonalInstance(m_nStrip, &m_Strip, 1, nullptr);
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        EXPECT_TRUE(BeginScene());
        // What the game's frame does before the level frame.
        ResetRenderState();
        RestoreBackBuffer();
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        SetEngineViewport(0, 0, g_nWidth, g_nHeight);
        ClearRenderTarget(7, 0.0f, 0.0f, 24.0f / 255.0f, 1.0f, 1.0f, 0);
        RenderLevelFrame(SLevelFrameSteps());
        EXPECT_TRUE(EndScene());
        return m_Scope.Read(-1);
    }
    void Keep(const char* p_szName, const std::vector<uint32_t>& p_aPixels)
    {
        if (HasFailure())
            std::printf("picture: %s\n", m_Scope.WritePng(p_szName, g_nWidth, g_nHeight, p_aPixels).c_str());
    }
    // The pixel at a fraction of the width and height.
    static uint32_t At(const std::vector<uint32_t>& a, float x, float y)
    {
        const size_t px = size_t(x * float(g_nWidth)), py = size_t(y * float(g_nHeight));
        return a[py * size_t(g_nWidth) + px];
    }

    CTechniqueScope m_Scope;
    int32_t m_nGround = -1, m_nCube = -1, m_nStrip = -1;
    SMatrix34 m_aGround, m_aCubeA, m_aCubeB;
    SRenderInstance m_Ground, m_CubeA, m_CubeB, m_Strip;
};

// Probe points of the scene (camera above and behind, looking at the cubes).
constexpr float kCubeAX = 0.34f, kCubeBX = 0.66f, kCubeY = 0.58f;
constexpr float kNearGroundY = 0.95f, kFarGroundY = 0.4f, kGroundX = 0.5f;

TEST_F(DeferredFrameGpuTest, DebugViewsShowTheGeometryBufferAndTheLightTargets)
{
    struct SView
    {
        int32_t m_nIndex;
        const char* m_szPng;
    };
    std::vector<std::vector<uint32_t>> aViews;
    for (int32_t i = 0; i <= 5; ++i)
    {
        SetDebugView(true, i);
        aViews.push_back(DrawScene());
        Keep(("debug_view_" + std::to_string(i) + ".png").c_str(), aViews.back());
    }
    // 0: albedo, the cube's red and the ground's grey.
    EXPECT_GT(Red(At(aViews[0], kCubeAX, kCubeY)), 150);
    EXPECT_LT(Green(At(aViews[0], kCubeAX, kCubeY)), 60);
    EXPECT_NEAR(Green(At(aViews[0], kGroundX, kNearGroundY)), 128, 6);
    // 1: normals, the ground faces up (0.5, 1, 0.5).
    EXPECT_NEAR(Red(At(aViews[1], kGroundX, kNearGroundY)), 128, 6);
    EXPECT_GT(Green(At(aViews[1], kGroundX, kNearGroundY)), 245);
    // 2: depth, farther ground packs a larger depth; above the horizon the far clear.
    EXPECT_GT(Red(At(aViews[2], kGroundX, kFarGroundY)), Red(At(aViews[2], kGroundX, kNearGroundY)));
    EXPECT_EQ(At(aViews[2], kGroundX, 0.02f) & 0xFFFFFF, 0xFFFFFFu);
    // 3: specular information, shininess 20 / 50.
    EXPECT_NEAR(Red(At(aViews[3], kGroundX, kNearGroundY)), 102, 3);
    // 4: the stand-in light, uniform 0.5.
    EXPECT_NEAR(Red(At(aViews[4], kCubeAX, kCubeY)), 128, 2);
    EXPECT_NEAR(Red(At(aViews[4], kGroundX, 0.02f)), 128, 2);
    // 5: the specular-light target, which the composition leaves holding a
    // copy of the scene (the stand-in light had cleared it).
    EXPECT_NEAR(Red(At(aViews[5], kCubeAX, kCubeY)), 192, 3);
    EXPECT_NEAR(Green(At(aViews[5], kGroundX, kNearGroundY)), 128, 3);
}

TEST_F(DeferredFrameGpuTest, CompositionIsAlbedoTimesTwiceTheLight)
{
    struct SCase
    {
        float m_fLight;
        int m_nExpected;  // ground grey 128 x 2 x light
    };
    for (const SCase& C : {SCase{0.5f, 128}, SCase{0.25f, 64}, SCase{0.375f, 96}})
    {
        SetStandInLightLevel(C.m_fLight);
        const std::vector<uint32_t> a = DrawScene();
        Keep("composition.png", a);
        EXPECT_NEAR(Green(At(a, kGroundX, kNearGroundY)), C.m_nExpected, 3) << C.m_fLight;
        EXPECT_NEAR(Red(At(a, kCubeAX, kCubeY)), int(192.0f * 2.0f * C.m_fLight), 3) << C.m_fLight;
    }
    // Luminosity brightens, saturation 0 -> -1 turns the red cube grey.
    SetStandInLightLevel(0.5f);
    g_pFrameTargets->m_fLuminosity = 20.0f;
    std::vector<uint32_t> a = DrawScene();
    EXPECT_NEAR(Green(At(a, kGroundX, kNearGroundY)), 128 + 51, 3);
    g_pFrameTargets->m_fLuminosity = 0.0f;
    g_pFrameTargets->m_fSaturation = -1.0f;
    a = DrawScene();
    Keep("composition_grey.png", a);
    EXPECT_NEAR(Red(At(a, kCubeAX, kCubeY)), Green(At(a, kCubeAX, kCubeY)), 3);
    g_pFrameTargets->m_fSaturation = 0.0f;
}

TEST_F(DeferredFrameGpuTest, FogThickensWithDistanceAndIsAbsentWithAlphaZero)
{
    const std::vector<uint32_t> aClear = DrawScene(false);
    g_FogSettings.m_fFogMin = 300.0f;
    g_FogSettings.m_fFogMax = 3000.0f;
    g_FogSettings.m_anFogColor[0] = 255;
    g_FogSettings.m_anFogColor[1] = 255;
    g_FogSettings.m_anFogColor[2] = 255;
    g_FogSettings.m_anFogColor[3] = 255;
    const std::vector<uint32_t> aFog = DrawScene(false);
    Keep("fog.png", aFog);
    // White fog over grey ground: brighter farther up the screen, every row
    // at least as bright as the one below it.
    int nPrevious = 0;
    for (float y = kNearGroundY; y >= kFarGroundY; y -= 0.05f)
    {
        const int n = Green(At(aFog, kGroundX, y));
        EXPECT_GE(n, nPrevious) << y;
        nPrevious = n;
    }
    EXPECT_GT(Green(At(aFog, kGroundX, kFarGroundY)), Green(At(aFog, kGroundX, kNearGroundY)) + 20);
    EXPECT_GT(Green(At(aFog, kGroundX, kFarGroundY)), Green(At(aClear, kGroundX, kFarGroundY)) + 20);
    // Alpha 0: no fog at all, the frame is the unfogged one.
    g_FogSettings.m_anFogColor[3] = 0;
    const std::vector<uint32_t> aOff = DrawScene(false);
    EXPECT_EQ(aOff, aClear);
}

TEST_F(DeferredFrameGpuTest, TextureVariantRecoloursOneCubeOnly)
{
    ASSERT_NE(g_pTextureSwapTable, nullptr);
    const STextureSwapInstance aInstances[3] = {{&m_Ground, m_nGround}, {&m_CubeA, m_nCube}, {&m_CubeB, m_nCube}};
    g_pTextureSwapTable->Build(aInstances, 3);
    ASSERT_GE(FindNamedTexture("crate.png"), 0);
    g_pTextureSwapTable->AddAlternative("crate.png", "green.png", 2);
    ASSERT_GE(g_pTextureSwapTable->GetAlternative(2, 0, 0), 0);
    EXPECT_EQ(g_pTextureSwapTable->GetAlternative(1, 0, 0), -1);
    g_pTextureSwapTable->SelectVariant("crate.png", 0, 2);
    std::vector<uint32_t> a = DrawScene();
    Keep("texture_variant.png", a);
    EXPECT_GT(Red(At(a, kCubeAX, kCubeY)), 150);
    EXPECT_LT(Green(At(a, kCubeAX, kCubeY)), 60);
    EXPECT_GT(Green(At(a, kCubeBX, kCubeY)), 150);
    EXPECT_LT(Red(At(a, kCubeBX, kCubeY)), 60);
    // Reset: the cube shows its own map again; a missing file or an id past
    // the table changes nothing.
    g_pTextureSwapTable->ResetVariant("crate.png", 2);
    g_pTextureSwapTable->AddAlternative("crate.png", "missing.png", 1);
    g_pTextureSwapTable->AddAlternative("crate.png", "green.png", 7);
    EXPECT_EQ(g_pTextureSwapTable->GetAlternative(1, 0, 0), -1);
    EXPECT_EQ(g_pTextureSwapTable->GetSelectedTexture(7, 0), -1);
    a = DrawScene();
    EXPECT_GT(Red(At(a, kCubeBX, kCubeY)), 150);
    // Eight alternatives fill the part; a ninth is not stored.
    for (int i = 0; i < 8; ++i)
        g_pTextureSwapTable->AddAlternative("crate.png", "green.png", 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(g_pTextureSwapTable->GetAlternative(1, 0, i), 0) << i;
    EXPECT_EQ(g_pTextureSwapTable->GetAlternative(1, 0, 8), -1);
}

TEST_F(DeferredFrameGpuTest, SkinnedStripIsDrawnDeformedNotInItsBindPose)
{
    // Bone 0 in place; bone 1 turned a quarter about the joint at y = 100
    // (towards -x in the world), so the upper half lies sideways.
    SMatrix34 aPose[2] = {Placement(1.0f, 0, 0, 0), {{{0, -1, 0, 100}, {1, 0, 0, 100}, {0, 0, 1, 0}}}};
    m_Strip.m_pPalette = aPose;
    m_Strip.m_fRadius = 400.0f;
    m_Strip.m_nGameInstance = 3;
    SetDebugView(true, 0);
    const std::vector<uint32_t> a = DrawScene(false, true);
    Keep("skinned_strip.png", a);
    // Screen: the camera looks at (0, 100, 0) from 400 in front; 100 units
    // there are about a fifth of the height and a sixth of the width.
    const float cx = 0.5f, cy = 0.5f;
    auto IsStrip = [&](float x, float y) { return Red(At(a, x, y)) > 200 && Green(At(a, x, y)) > 200; };
    EXPECT_TRUE(IsStrip(cx, cy + 0.15f) || IsStrip(cx + 0.01f, cy + 0.15f)) << "lower half in place";
    EXPECT_FALSE(IsStrip(cx, cy - 0.25f)) << "no upper half where the bind pose has it";
    EXPECT_TRUE(IsStrip(cx - 0.13f, cy) || IsStrip(cx + 0.13f, cy)) << "the upper half lies sideways";
}

} // namespace
