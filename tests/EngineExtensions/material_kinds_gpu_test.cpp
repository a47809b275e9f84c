// The special materials drawn by GL on Mesa's software renderer inside the
// level frame: a checkered ground seen from above, and one object per
// material loaded from mesh and material files. Each test compares frames
// (with and without an object, or at two engine times) at probe regions and
// writes its pictures as PNGs when it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineExtensions/Environment/material_environment.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Lava/lava_fog_decal_techniques.h"
#include "EngineExtensions/Particles/position_color_tex.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/Vegetation/vegetation_techniques.h"
#include "EngineExtensions/Water/water_techniques.h"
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
#include "render/engine/shader_semantics.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/resources/resource_banks.h"
#include "scene/instances/sarvel_instance.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/png_image.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;
using namespace DeferredScene;

namespace
{

int g_nWidth = 0;
int g_nHeight = 0;


// World-space geometry drawn after the frame, as the effects draw theirs:
// position, ARGB colour, texture coordinates.
struct SWorldVertex
{
    float m_fX, m_fY, m_fZ;
    uint32_t m_nColor;
    float m_fU, m_fV;
};
PFN_Technique g_pfnWorldTechnique = nullptr;
STechniqueItem* g_pWorldItem = nullptr;
int32_t g_nRedTexture = -1;
std::vector<SWorldVertex> g_aWorldTriangles;
Gpu::CBuffer* g_pWorldBuffer = nullptr;

void DrawWorldTriangles()
{
    if (g_pfnWorldTechnique == nullptr || g_aWorldTriangles.empty())
        return;
    const uint32_t nBytes = uint32_t(g_aWorldTriangles.size() * sizeof(SWorldVertex));
    if (g_pWorldBuffer == nullptr)
        ASSERT_TRUE(CreateDynamicVertexBuffer(&g_pWorldBuffer, 64 * 1024, 0));
    void* pData = nullptr;
    ASSERT_TRUE(LockBuffer(g_pWorldBuffer, 0, nBytes, &pData, Gpu::e_Lock_Discard));
    std::memcpy(pData, g_aWorldTriangles.data(), nBytes);
    ASSERT_TRUE(UnlockBuffer(g_pWorldBuffer));
    SetCullMode(Gpu::e_Cull_None);
    STechniqueContext Context = MakeContext(*g_pWorldItem);
    for (; Context.m_nPass < 4; ++Context.m_nPass)
    {
        if (g_pfnWorldTechnique(&Context) <= 0)
            break;
        SStreamDesc Positions, Colors, TexCoords;
        Positions.m_pBuffer = Colors.m_pBuffer = TexCoords.m_pBuffer = g_pWorldBuffer;
        Positions.m_nStride = Colors.m_nStride = TexCoords.m_nStride = uint32_t(sizeof(SWorldVertex));
        Colors.m_nOffset = 12;
        TexCoords.m_nOffset = 16;
        ASSERT_TRUE(SetStream(0, Positions) && SetStream(7, TexCoords) && SetStream(9, Colors));
        ASSERT_TRUE(DrawTriangleList(0, uint32_t(g_aWorldTriangles.size() / 3)));
    }
}

// An axis-aligned box (both windings) between the corners.
void AddBox(const float p_afMin[3], const float p_afMax[3], uint32_t p_nColor)
{
    for (int nAxis = 0; nAxis < 3; ++nAxis)
        for (int nSide = 0; nSide < 2; ++nSide)
        {
            const int a = (nAxis + 1) % 3, b = (nAxis + 2) % 3;
            SWorldVertex q[4];
            const float c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int i = 0; i < 4; ++i)
            {
                float p[3];
                p[nAxis] = nSide != 0 ? p_afMax[nAxis] : p_afMin[nAxis];
                p[a] = c[i][0] != 0 ? p_afMax[a] : p_afMin[a];
                p[b] = c[i][1] != 0 ? p_afMax[b] : p_afMin[b];
                q[i] = {p[0], p[1], p[2], p_nColor, c[i][0], c[i][1]};
            }
            for (int i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
                g_aWorldTriangles.push_back(q[i]);
        }
}

// The game's transparent step: list 7, then the world geometry of the test.
void DrawTransparentList()
{
    g_pDrawList->Draw(e_DrawLayer_Indexed, 1u << 7, 1);
    DrawWorldTriangles();
}

struct SObject
{
    int32_t m_nModel = -1;
    SMatrix34 m_Place;
    // A skinned object's palette (one matrix per bone); else the placement.
    const SMatrix34* m_pPose = nullptr;
    SRenderInstance m_Instance;
};

// A rectangle of probe points, as fractions of the frame.
struct SRegion
{
    float m_fX0, m_fY0, m_fX1, m_fY1;
};

class SpecialMaterialsGpuTest : public ::testing::Test
{
  protected:
    SpecialMaterialsGpuTest() : m_Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        g_nWidth = GetBackBufferWidth();
        g_nHeight = GetBackBufferHeight();
        ResourceTest::CResourceScope& R = m_Scope.Resources();
        // A 16 x 16 checker of 2 x 2 cells (8 across the ground), plain colours,
        // a two-frame flip-book (red frame, green frame) and a grey bloom map.
        std::vector<uint32_t> aChecker(256);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                aChecker[size_t(y * 16 + x)] = ((x / 2 + y / 2) % 2) != 0 ? 0xFFF0F0F0u : 0xFF202020u;
        ASSERT_TRUE(TestSupport::WritePngARGB(R.Data("checker.png"), 16, 16, aChecker));
        const std::pair<const char*, uint32_t> aSolid[] = {
            {"green.png", 0xFF20C020u}, {"crate.png", 0xFF2040C0u}, {"red.png", 0xFFFF0000u}, {"bloom.png", 0xFF808080u}};
        for (const auto& T : aSolid)
            ASSERT_TRUE(TestSupport::WritePngARGB(R.Data(T.first), 2, 2, std::vector<uint32_t>(4, T.second)));
        ASSERT_TRUE(TestSupport::WritePngARGB(R.Data("flipbook.png"), 4, 2,
                                              {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u, 0xFFFF0000u,
                                               0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u}));
        std::filesystem::create_directories(R.Data("Meshes"));
        SetMeshPath(0, "/Meshes/");
        SetMaterialPath(0, "/");
        SetTexturePath(0, "/");

        using MaterialTest::FloatParameter;
        using MaterialTest::Float4Parameter;
        AddMaterial("ground", "Diffuse", {}, {{"DIFFUSEMAP", "checker.png", true}});
        AddMaterial("crate", "Diffuse", {}, {{"DIFFUSEMAP", "crate.png", true}});
        AddMaterial("water", "Water",
                    {FloatParameter("TRANSPARENCY_TYPE", "200"), FloatParameter("GTRANSPARENCY", "1"),
                     Float4Parameter("GWATERCOLOR", "0 0.2 0.4 0"), FloatParameter("GSPEED", "1"),
                     FloatParameter("GAMPLITUDE", "2"), Float4Parameter("GWAVEDIR", "1 0 0.3 0"),
                     FloatParameter("GWAVESIZE", "90")},
                    {});
        AddMaterial("swamp", "WaterSwamp", {FloatParameter("TRANSPARENCY_TYPE", "200")}, {});
        AddMaterial("mask", "WaterMask", {FloatParameter("TRANSPARENCY_TYPE", "201")}, {});
        AddMaterial("grass", "Grass", {}, {{"DIFFUSEMAP", "green.png", true}});
        AddMaterial("leaf", "Leaf", {FloatParameter("GAMPLITUDE", "10"), FloatParameter("GSPEED", "1")},
                    {{"DIFFUSEMAP", "green.png", true}});
        AddMaterial("anim", "AnimShader",
                    {FloatParameter("TRANSPARENCY_TYPE", "10"), FloatParameter("TAILLETEXTURE", "4"),
                     FloatParameter("TAILLEIMAGE", "2"), FloatParameter("IMAGESSEC", "2"), FloatParameter("NBRIMAGES", "2")},
                    {{"DIFFUSEMAP", "flipbook.png", true}});
        AddMaterial("glow", "DaridLightShader", {Float4Parameter("DARID_LIGHT_COLOR", "1 1 0 1")},
                    {{"DIFFUSEMAP", "crate.png", true}});
        AddMaterial("lava", "Lava", {Float4Parameter("LAVA_LAYER1_SPEED", "4 0 0 0")},
                    {{"DIFFUSEMAP", "checker.png", true}, {"BLOOMMAP", "bloom.png", true}});

        m_Ground.m_nModel = AddModel("ground.msh", BuildGroundMesh("ground"));
        m_Ground.m_Place = Placement(400.0f, 0, 0, 0);
        SEngineGameHooks Hooks = GetEngineGameHooks();
        Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
        SetEngineGameHooks(Hooks);
        CreateLevelRenderTargets();
        ASSERT_NE(g_pFrameTargets, nullptr);
        g_FogSettings = SFogSettings();
        g_FogSettings.m_anFogColor[3] = 0;
        SetStandInLightLevel(0.5f);
        SetDebugView(false, 0);
        ResetMaterialEnvironment();
        ResetWaterShaderFailure();
        ResetVegetationLatches();
        ResetLavaLatch();
        ResetEngineClock();
        g_pfnWorldTechnique = nullptr;
        g_aWorldTriangles.clear();
    }
    void TearDown() override
    {
        g_pfnWorldTechnique = nullptr;
        g_aWorldTriangles.clear();
        Gpu::SafeRelease(g_pWorldBuffer);
        g_FogSettings = SFogSettings();
        HandOffFogSettings();
        ReleaseLevelRenderTargets();
        ResetEngineClock();
    }
    void AddMaterial(const std::string& p_sName, const std::string& p_sType,
                     const std::vector<MaterialTest::SMaterialParameter>& p_aParameters,
                     const std::vector<MaterialTest::SMaterialTexture>& p_aTextures)
    {
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = p_sType;
        Xml.m_aParameters = p_aParameters;
        Xml.m_aTextures = p_aTextures;
        ASSERT_TRUE(MaterialTest::WriteTextFile(m_Scope.Resources().Data(p_sName + ".mat"), MaterialTest::MaterialXmlText(Xml)));
    }
    int32_t AddModel(const std::string& p_sFile, const std::vector<uint8_t>& p_aBytes)
    {
        EXPECT_TRUE(WriteFile(m_Scope.Resources().Data("Meshes/" + p_sFile), p_aBytes));
        const int32_t n = LoadMeshFile(p_sFile.c_str());
        EXPECT_GE(n, 0) << m_Scope.Resources().ReadDebugLog();
        return n;
    }
    void Load(SObject& p_rObject, const std::string& p_sMesh, const std::vector<uint8_t>& p_aBytes, const SMatrix34& p_Place)
    {
        p_rObject.m_nModel = AddModel(p_sMesh, p_aBytes);
        p_rObject.m_Place = p_Place;
    }
    // One level frame with the ground and the objects (read back).
    std::vector<uint32_t> DrawFrame(std::vector<SObject*> p_apObjects, void (*p_pfnBeforeSubmit)(SObject&) = nullptr)
    {
        const float afEye[3] = {0.0f, 420.0f, -380.0f}, afAt[3] = {0.0f, 0.0f, 20.0f};
        SetCamera(afEye, afAt, g_nWidth, g_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        p_apObjects.insert(p_apObjects.begin(), &m_Ground);
        int32_t nId = 0;
        for (SObject* p : p_apObjects)
        {
            p->m_Instance.m_pPalette = p->m_pPose != nullptr ? p->m_pPose : &p->m_Place;
            p->m_Instance.m_nGameInstance = nId++;
            p->m_Instance.m_fRadius = 5000.0f;
            p->m_Instance.m_pParams = nullptr;
            if (p_pfnBeforeSubmit != nullptr)
                p_pfnBeforeSubmit(*p);
            SubmitPolygonalInstance(p->m_nModel, &p->m_Instance, 1, nullptr);
        }
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        EXPECT_TRUE(BeginScene());
        ResetRenderState();
        RestoreBackBuffer();
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        SetEngineViewport(0, 0, g_nWidth, g_nHeight);
        ClearRenderTarget(7, 0.0f, 0.0f, 24.0f / 255.0f, 1.0f, 1.0f, 0);
        SLevelFrameSteps Steps;
        Steps.m_pfnTransparent = &DrawTransparentList;
        RenderLevelFrame(Steps);
        EXPECT_TRUE(EndScene());
        return m_Scope.Read(-1);
    }
    void Keep(const char* p_szName, const std::vector<uint32_t>& p_aPixels)
    {
        if (HasFailure())
            std::printf("picture: %s\n", m_Scope.WritePng(p_szName, g_nWidth, g_nHeight, p_aPixels).c_str());
    }
    static uint32_t At(const std::vector<uint32_t>& a, int x, int y) { return a[size_t(y) * size_t(g_nWidth) + size_t(x)]; }
    static int Luma(uint32_t c) { return (Red(c) + Green(c) + Blue(c)) / 3; }
    // Pixels of the region whose colour differs between the frames by more
    // than p_nTolerance in a channel.
    static int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const SRegion& r, int p_nTolerance = 12)
    {
        int n = 0;
        ForEach(r, [&](int x, int y) {
            const uint32_t p = At(a, x, y), q = At(b, x, y);
            if (std::abs(Red(p) - Red(q)) > p_nTolerance || std::abs(Green(p) - Green(q)) > p_nTolerance ||
                std::abs(Blue(p) - Blue(q)) > p_nTolerance)
                ++n;
        });
        return n;
    }
    static int Count(const SRegion& r)
    {
        int n = 0;
        ForEach(r, [&](int, int) { ++n; });
        return n;
    }
    template <class F> static void ForEach(const SRegion& r, F f)
    {
        for (int y = int(r.m_fY0 * float(g_nHeight)); y < int(r.m_fY1 * float(g_nHeight)); ++y)
            for (int x = int(r.m_fX0 * float(g_nWidth)); x < int(r.m_fX1 * float(g_nWidth)); ++x)
                f(x, y);
    }

    CTechniqueScope m_Scope;
    SObject m_Ground;
};

// The middle of the frame: the ground around the origin.
constexpr SRegion kCentre = {0.4f, 0.45f, 0.6f, 0.6f};
// A corner of ground far from every object.
constexpr SRegion kFarCorner = {0.02f, 0.9f, 0.12f, 0.98f};

TEST_F(SpecialMaterialsGpuTest, WaterRefractsTheCheckerBelowIt)
{
    SObject Water;
    Load(Water, "water.msh", BuildGroundMesh("water"), Placement(160.0f, 0, 20.0f, 0));
    const std::vector<uint32_t> aDry = DrawFrame({});
    AddEngineTime(0.3);
    const std::vector<uint32_t> aWet = DrawFrame({&Water});
    // The checker still shows through: bright and dark cells under the water.
    int nMin = 255, nMax = 0;
    ForEach(kCentre, [&](int x, int y) {
        nMin = std::min(nMin, Luma(At(aWet, x, y)));
        nMax = std::max(nMax, Luma(At(aWet, x, y)));
    });
    EXPECT_GT(nMax - nMin, 80);
    // ... bent by the waves: many pixels moved, the far ground untouched.
    EXPECT_GT(Changed(aDry, aWet, kCentre), Count(kCentre) / 20);
    EXPECT_EQ(Changed(aDry, aWet, kFarCorner, 2), 0);
    Keep("water_dry.png", aDry);
    Keep("water_wet.png", aWet);
}

TEST_F(SpecialMaterialsGpuTest, SwampWaterIsAbsentWhereTheMaskWroteItsStencil)
{
    // The swamp covers the middle; the mask (a smaller quad, drawn to the
    // stencil only) covers its left half.
    SObject Swamp;
    Load(Swamp, "swamp.msh", BuildGroundMesh("swamp"), Placement(160.0f, 0, 10.0f, 0));
    SObject Mask;
    Load(Mask, "mask.msh", BuildGroundMesh("mask"), {{{80.0f, 0, 0, -80.0f}, {0, 1.0f, 0, 12.0f}, {0, 0, 160.0f, 0}}});
    const std::vector<uint32_t> aBare = DrawFrame({});
    const std::vector<uint32_t> aMaskOnly = DrawFrame({&Mask});
    const std::vector<uint32_t> aSwamp = DrawFrame({&Swamp, &Mask});
    // The mask alone draws no colour.
    EXPECT_EQ(Changed(aBare, aMaskOnly, kCentre, 2), 0);
    // Left of the middle the ground is as it was, right of it the swamp.
    const SRegion kLeft = {0.40f, 0.48f, 0.47f, 0.56f}, kRight = {0.53f, 0.48f, 0.60f, 0.56f};
    EXPECT_EQ(Changed(aBare, aSwamp, kLeft, 3), 0);
    EXPECT_GT(Changed(aBare, aSwamp, kRight), Count(kRight) * 3 / 4);
    Keep("swamp_bare.png", aBare);
    Keep("swamp_masked.png", aSwamp);
}

TEST_F(SpecialMaterialsGpuTest, GrassAndLeavesMoveBetweenTwoEngineTimes)
{
    SObject Grass;
    Load(Grass, "grass.msh", BuildCubeMesh("grass"), Placement(40.0f, -100.0f, 40.0f, 0));
    SObject Leaf;
    Load(Leaf, "leaf.msh", BuildCubeMesh("leaf"), Placement(40.0f, 100.0f, 60.0f, 0));
    AddEngineTime(1.0);
    const std::vector<uint32_t> aFirst = DrawFrame({&Grass, &Leaf});
    AddEngineTime(0.8);
    const std::vector<uint32_t> aSecond = DrawFrame({&Grass, &Leaf});
    const SRegion kGrass = {0.2f, 0.25f, 0.5f, 0.65f}, kLeaf = {0.5f, 0.15f, 0.8f, 0.6f};
    EXPECT_GT(Changed(aFirst, aSecond, kGrass, 20), 10);
    EXPECT_GT(Changed(aFirst, aSecond, kLeaf, 20), 10);
    EXPECT_EQ(Changed(aFirst, aSecond, kFarCorner, 2), 0);
    // Both are drawn green.
    const uint32_t c = At(aFirst, int(0.35f * float(g_nWidth)), int(0.45f * float(g_nHeight)));
    EXPECT_GT(Green(c), Red(c) + 40);
    Keep("vegetation_first.png", aFirst);
    Keep("vegetation_second.png", aSecond);
}

TEST_F(SpecialMaterialsGpuTest, FlipBookAdvancesAFrameAfterItsPeriod)
{
    SObject Anim;
    Load(Anim, "anim.msh", BuildCubeMesh("anim"), Placement(60.0f, 0, 60.0f, 0));
    // Two frames a second: 0.1 s shows frame 0 (red), 0.6 s frame 1 (green),
    // 1.1 s frame 0 again.
    const double aTimes[] = {0.1, 0.5, 0.5};
    std::vector<std::vector<uint32_t>> aFrames;
    for (double t : aTimes)
    {
        AddEngineTime(t);
        aFrames.push_back(DrawFrame({&Anim}));
    }
    const int x = g_nWidth / 2, y = int(0.45f * float(g_nHeight));
    const uint32_t a = At(aFrames[0], x, y), b = At(aFrames[1], x, y), c = At(aFrames[2], x, y);
    EXPECT_GT(Red(a), Green(a) + 100);
    EXPECT_GT(Green(b), Red(b) + 100);
    EXPECT_EQ(a, c);
    Keep("flipbook_0.png", aFrames[0]);
    Keep("flipbook_1.png", aFrames[1]);
}

// A two-bone strip standing at the middle (bone 1 from the joint 100 up):
// posed with bone 1 a quarter turn about the joint, the glowing and the
// flip-book parts bend with it; drawn by the first bone alone they would
// keep their bind pose, the same picture as with both bones in place.
TEST_F(SpecialMaterialsGpuTest, SkinnedGlowingAndFlipBookPartsFollowTheirBones)
{
    for (const char* szMaterial : {"glow", "anim"})
    {
        SCOPED_TRACE(szMaterial);
        SObject Strip;
        Load(Strip, std::string(szMaterial) + "_strip.msh", BuildSkinnedStripMesh(szMaterial, 2, 100.0f),
             Placement(1.0f, 0, 0, 0));
        ASSERT_GT(GetPolygonalPartBoneCount(Strip.m_nModel, 0), 1);
        const SMatrix34 aBind[2] = {Placement(1.0f, 0, 0, 0), Placement(1.0f, 0, 0, 0)};
        const SMatrix34 aPosed[2] = {Placement(1.0f, 0, 0, 0), QuarterTurnAbout(100.0f)};
        AddEngineTime(0.1);
        const std::vector<uint32_t> aBare = DrawFrame({});
        Strip.m_pPose = aBind;
        const std::vector<uint32_t> aStanding = DrawFrame({&Strip});
        Strip.m_pPose = aPosed;
        const std::vector<uint32_t> aBent = DrawFrame({&Strip});
        const SRegion kWhole = {0.0f, 0.0f, 1.0f, 1.0f};
        EXPECT_GT(Changed(aBare, aStanding, kWhole), 100) << "the strip is drawn";
        EXPECT_GT(Changed(aStanding, aBent, kWhole), 100) << "the pose moves its upper half";
        EXPECT_EQ(Changed(aStanding, aBent, kFarCorner, 2), 0);
        Keep((std::string(szMaterial) + "_standing.png").c_str(), aStanding);
        Keep((std::string(szMaterial) + "_bent.png").c_str(), aBent);
    }
}

// A skinned part with a normal map is drawn wet while the skin wetness is
// above 0: the same strip, darker where it stands, and dry again at 0.
TEST_F(SpecialMaterialsGpuTest, WetSkinDarkensASkinnedNormalMappedPart)
{
    ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Resources().Data("flat_normal.png"), 2, 2,
                                          std::vector<uint32_t>(4, 0xFF8080FFu)));
    ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Resources().Data("skin.png"), 2, 2,
                                          std::vector<uint32_t>(4, 0xFFC0A080u)));
    AddMaterial("skin", "Diffuse", {}, {{"DIFFUSEMAP", "skin.png", true}, {"NORMALMAP", "flat_normal.png", true}});
    SObject Strip;
    Load(Strip, "skin_strip.msh", BuildSkinnedStripMesh("skin", 2, 100.0f), Placement(1.0f, 0, 0, 0));
    ASSERT_GT(GetPolygonalPartBoneCount(Strip.m_nModel, 0), 1);
    const SMatrix34 aBind[2] = {Placement(1.0f, 0, 0, 0), Placement(1.0f, 0, 0, 0)};
    Strip.m_pPose = aBind;
    const std::vector<uint32_t> aBare = DrawFrame({});
    const std::vector<uint32_t> aDry = DrawFrame({&Strip});
    SMaterialEnvironment Env;
    Env.m_fSkinWetness = 1.0f;
    SetMaterialEnvironment(Env);
    const std::vector<uint32_t> aWet = DrawFrame({&Strip});
    ResetMaterialEnvironment();
    const std::vector<uint32_t> aDryAgain = DrawFrame({&Strip});
    // The strip's core, standing at the middle of the frame.
    const SRegion kCore = {0.493f, 0.3f, 0.503f, 0.48f};
    const SRegion kWhole = {0.0f, 0.0f, 1.0f, 1.0f};
    int nDarker = 0;
    ForEach(kCore, [&](int x, int y) { nDarker += Luma(At(aWet, x, y)) + 10 < Luma(At(aDry, x, y)) ? 1 : 0; });
    EXPECT_GT(Changed(aBare, aDry, kCore), Count(kCore) * 3 / 4) << "the strip is drawn";
    EXPECT_GT(nDarker, Count(kCore) * 3 / 4);
    EXPECT_EQ(Changed(aDry, aDryAgain, kWhole, 2), 0);
    Keep("skin_dry.png", aDry);
    Keep("skin_wet.png", aWet);
}

// The first object of a frame (game instance 1) glows full yellow through its
// DaridLight values, which only the glowing render function reads.
void GlowYellow(SObject& p_rObject)
{
    if (p_rObject.m_Instance.m_nGameInstance != 1)
        return;
    const float fPercent = 1.0f;
    const float afYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    SetRenderItemSemanticValue(GameSemantic(e_GameSemantic_DaridLightPercent), &p_rObject.m_Instance, &fPercent);
    SetRenderItemSemanticValue(GameSemantic(e_GameSemantic_DaridLightColor), &p_rObject.m_Instance, afYellow);
}

// A node override (what the dissolve installs) draws the blue "Diffuse" cube
// with the "DaridLightShader" render function: the glow shows; without the
// override, or once it is removed, the cube is drawn by its own type.
TEST_F(SpecialMaterialsGpuTest, NodeOverrideDrawsThePartWithTheGlowingFunction)
{
    SObject Cube;
    Load(Cube, "cube.msh", BuildCubeMesh("crate"), Placement(60.0f, 0, 60.0f, 0));
    const SEngineGameHooks Saved = GetEngineGameHooks();
    SEngineGameHooks Hooks = Saved;
    Hooks.m_pfnGetMaterialOverride = &GetNodeOverrideMaterial;
    SetEngineGameHooks(Hooks);
    CreateMaterialOverrideTable(4);
    AllocNodeMaterialOverrides(1, Cube.m_nModel);
    const std::vector<uint32_t> aPlain = DrawFrame({&Cube}, &GlowYellow);
    SetNodeMaterialOverride(&g_DaridLightNodeFunction, 1, -1);
    const std::vector<uint32_t> aGlowing = DrawFrame({&Cube}, &GlowYellow);
    SetNodeMaterialOverride(nullptr, 1, -1);
    const std::vector<uint32_t> aAgain = DrawFrame({&Cube}, &GlowYellow);
    DestroyMaterialOverrideTable();
    SetEngineGameHooks(Saved);

    const int x = g_nWidth / 2, y = int(0.45f * float(g_nHeight));
    const uint32_t a = At(aPlain, x, y), b = At(aGlowing, x, y);
    EXPECT_GT(Blue(a), Red(a) + 40) << "the crate's own blue";
    EXPECT_GT(Red(b), Blue(b) + 60) << "yellow glow";
    EXPECT_GT(Green(b), Blue(b) + 60) << "yellow glow";
    EXPECT_EQ(Changed(aPlain, aAgain, kCentre, 2), 0);
    EXPECT_EQ(Changed(aPlain, aGlowing, kFarCorner, 2), 0);
    Keep("override_plain.png", aPlain);
    Keep("override_glowing.png", aGlowing);
}

// Twin crates, both under the glowing override as the dissolve installs it.
// The dissolve's values set on the left one's instance (percent 0.7 towards
// black, no bloom) reach its drawing through the instance's own list: it
// darkens, and its twin, whose instance holds nothing, is drawn as before.
TEST_F(SpecialMaterialsGpuTest, DissolveValuesOfAnInstanceReachItsDrawingAlone)
{
    SObject Left, Right;
    Load(Left, "cube.msh", BuildCubeMesh("crate"), Placement(50.0f, -110.0f, 50.0f, 0));
    Right.m_nModel = Left.m_nModel;
    Right.m_Place = Placement(50.0f, 110.0f, 50.0f, 0);
    const SEngineGameHooks Saved = GetEngineGameHooks();
    SEngineGameHooks Hooks = Saved;
    Hooks.m_pfnGetMaterialOverride = &GetNodeOverrideMaterial;
    Hooks.m_pfnInstanceSemantics = &GetInstanceSemanticList;
    SetEngineGameHooks(Hooks);
    CreateMaterialOverrideTable(4);
    for (uint32_t nId : {1u, 2u})
    {
        AllocNodeMaterialOverrides(nId, Left.m_nModel);
        SetNodeMaterialOverride(&g_DaridLightNodeFunction, nId, -1);
    }
    const std::vector<uint32_t> aBefore = DrawFrame({&Left, &Right});
    const float fPercent = 0.7f, fBloom = 0.0f;
    const float afBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightPercent), 1, &fPercent));
    EXPECT_TRUE(SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightColor), 1, afBlack));
    EXPECT_TRUE(SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightBloomPercent), 1, &fBloom));
    // Outside the table: refused, nothing written anywhere.
    EXPECT_FALSE(SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightPercent), 9, &fPercent));
    const std::vector<uint32_t> aDissolving = DrawFrame({&Left, &Right});
    DestroyMaterialOverrideTable();
    SetEngineGameHooks(Saved);

    // The crates' faces (the ground around them may shift with the frame's
    // overall brightness).
    const SRegion kLeftCrate = {0.30f, 0.38f, 0.42f, 0.55f}, kRightCrate = {0.59f, 0.38f, 0.71f, 0.55f};
    EXPECT_GT(Changed(aBefore, aDissolving, kLeftCrate), Count(kLeftCrate) * 3 / 4) << "the dissolving crate";
    EXPECT_EQ(Changed(aBefore, aDissolving, kRightCrate, 2), 0) << "its twin";
    int nDarker = 0;
    ForEach(kLeftCrate, [&](int x, int y) { nDarker += Luma(At(aDissolving, x, y)) + 10 < Luma(At(aBefore, x, y)) ? 1 : 0; });
    EXPECT_GT(nDarker, Count(kLeftCrate) * 3 / 4) << "towards black";
    Keep("dissolve_before.png", aBefore);
    Keep("dissolve_twins.png", aDissolving);
}

// Every object of a frame but the ground glows full yellow.
void GlowYellowAll(SObject& p_rObject)
{
    if (p_rObject.m_Instance.m_nGameInstance < 1)
        return;
    const float fPercent = 1.0f;
    const float afYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    SetRenderItemSemanticValue(GameSemantic(e_GameSemantic_DaridLightPercent), &p_rObject.m_Instance, &fPercent);
    SetRenderItemSemanticValue(GameSemantic(e_GameSemantic_DaridLightColor), &p_rObject.m_Instance, afYellow);
}

// The shock look over two crates, the left of type "Diffuse", the right of
// type "default": only the diffuse one glows; the other is drawn by its own
// type as before.
TEST_F(SpecialMaterialsGpuTest, TheShockLookGlowsOnTheDiffuseCrateAlone)
{
    AddMaterial("plainbox", "default", {}, {{"DIFFUSEMAP", "crate.png", true}});
    SObject Left, Right;
    Load(Left, "cube.msh", BuildCubeMesh("crate"), Placement(50.0f, -110.0f, 50.0f, 0));
    Load(Right, "plainbox.msh", BuildCubeMesh("plainbox"), Placement(50.0f, 110.0f, 50.0f, 0));
    const SEngineGameHooks Saved = GetEngineGameHooks();
    SEngineGameHooks Hooks = Saved;
    Hooks.m_pfnGetMaterialOverride = &GetNodeOverrideMaterial;
    SetEngineGameHooks(Hooks);
    CreateMaterialOverrideTable(4);
    AllocNodeMaterialOverrides(1, Left.m_nModel);
    AllocNodeMaterialOverrides(2, Right.m_nModel);
    const std::vector<uint32_t> aPlain = DrawFrame({&Left, &Right}, &GlowYellowAll);
    for (uint32_t nId : {1u, 2u})
        SetNodeMaterialOverride(&g_ShockLookNodeFunction, nId, -1);
    const std::vector<uint32_t> aShocked = DrawFrame({&Left, &Right}, &GlowYellowAll);
    DestroyMaterialOverrideTable();
    SetEngineGameHooks(Saved);

    const SRegion kLeftCrate = {0.30f, 0.38f, 0.42f, 0.55f}, kRightCrate = {0.59f, 0.38f, 0.71f, 0.55f};
    EXPECT_GT(Changed(aPlain, aShocked, kLeftCrate), Count(kLeftCrate) * 3 / 4) << "the diffuse crate glows";
    EXPECT_EQ(Changed(aPlain, aShocked, kRightCrate, 2), 0) << "the default crate keeps its own look";
    int nYellow = 0;
    ForEach(kLeftCrate, [&](int x, int y) {
        const uint32_t c = At(aShocked, x, y);
        nYellow += Red(c) > Blue(c) + 60 && Green(c) > Blue(c) + 60 ? 1 : 0;
    });
    EXPECT_GT(nYellow, Count(kLeftCrate) / 2) << "yellow glow";
    Keep("shock_plain.png", aPlain);
    Keep("shock_look.png", aShocked);
}

TEST_F(SpecialMaterialsGpuTest, LavaLayersScroll)
{
    SObject Lava;
    Load(Lava, "lava.msh", BuildGroundMesh("lava"), Placement(150.0f, 0, 5.0f, 0));
    AddEngineTime(1.0);
    const std::vector<uint32_t> aFirst = DrawFrame({&Lava});
    AddEngineTime(0.25);
    const std::vector<uint32_t> aSecond = DrawFrame({&Lava});
    EXPECT_GT(Changed(aFirst, aSecond, kCentre), Count(kCentre) / 10);
    EXPECT_EQ(Changed(aFirst, aSecond, kFarCorner, 2), 0);
    Keep("lava_first.png", aFirst);
    Keep("lava_second.png", aSecond);
}

// Wet terrain in the rain: the rings of the global bank's rain texture lie
// over its even earth, and move on with the game time; dry, it stays even.
TEST_F(SpecialMaterialsGpuTest, WetTerrainShowsTheGlobalBanksRainRings)
{
    ASSERT_TRUE(ResourceTest::LoadGlobalBankTextures()) << "the global bank is not built or cannot be read";
    // Earth brown: red well above blue, unlike the grey checker around it.
    ASSERT_TRUE(TestSupport::WritePngARGB(m_Scope.Resources().Data("earth.png"), 2, 2, std::vector<uint32_t>(4, 0xFF906030u)));
    AddMaterial("wet", "RainMultiDiffuse", {}, {{"DIFFUSEMAP", "earth.png", true}, {"DIFFUSEMAP2", "earth.png", true}});
    SObject Wet;
    Load(Wet, "wet.msh", BuildGroundMesh("wet"), Placement(200.0f, 0, 5.0f, 0));
    SMaterialEnvironment Env;
    Env.m_fGameTime = 1.0f;
    SetMaterialEnvironment(Env);
    const std::vector<uint32_t> aDry = DrawFrame({&Wet});
    Env.m_fWaterLevel = 10.0f; // fully wet
    SetMaterialEnvironment(Env);
    const std::vector<uint32_t> aWet = DrawFrame({&Wet});
    Env.m_fGameTime = 2.3f;
    SetMaterialEnvironment(Env);
    const std::vector<uint32_t> aLater = DrawFrame({&Wet});
    ResetMaterialEnvironment();
    FreeResourceBank(0, 1u << e_Resource_Texture);
    ResetResourceBanks();

    // Pixels of the centre brighter than its darkest by more than 8: the
    // rings' crests on the darkened wet grey.
    auto Crests = [&](const std::vector<uint32_t>& a) {
        int nDarkest = 255, n = 0;
        ForEach(kCentre, [&](int x, int y) { nDarkest = std::min(nDarkest, Luma(At(a, x, y))); });
        ForEach(kCentre, [&](int x, int y) { n += Luma(At(a, x, y)) > nDarkest + 8 ? 1 : 0; });
        return n;
    };
    int nBrown = 0;
    ForEach(kCentre, [&](int x, int y) { nBrown += Red(At(aDry, x, y)) > Blue(At(aDry, x, y)) + 30 ? 1 : 0; });
    EXPECT_EQ(nBrown, Count(kCentre)) << "its first layer is the earth texture";
    const int nDry = Crests(aDry), nWet = Crests(aWet);
    std::printf("ring pixels: dry %d, wet %d of %d\n", nDry, nWet, Count(kCentre));
    EXPECT_EQ(nDry, 0);
    EXPECT_GT(nWet, Count(kCentre) / 50);
    EXPECT_GT(Changed(aWet, aLater, kCentre, 6), Count(kCentre) / 50) << "the rings move on";
    Keep("wet_terrain_dry.png", aDry);
    Keep("wet_terrain_wet.png", aWet);
}

void MarkStencilTwo(SObject& p_rObject)
{
    // The crate (instance 1) carries the item stencil value 2.
    if (p_rObject.m_Instance.m_nGameInstance == 1)
    {
        const int32_t nTwo = 2;
        SetRenderItemSemanticValue(8, &p_rObject.m_Instance, &nTwo);
    }
}

TEST_F(SpecialMaterialsGpuTest, DecalOnTheGroundButNotOnAStencilledObject)
{
    SObject Crate;
    Load(Crate, "crate.msh", BuildCubeMesh("crate"), Placement(40.0f, 0, 40.0f, 0));
    const std::vector<uint32_t> aBare = DrawFrame({&Crate}, &MarkStencilTwo);
    // A red decal projected straight down over 300 x 300 around the crate:
    // its box (world to box) spans 150 each side in x and z and 100 up.
    STechniqueItem Decal;
    g_pWorldItem = &Decal;
    g_nRedTexture = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    ASSERT_GE(g_nRedTexture, 0);
    g_pfnWorldTechnique = &DecalTechnique;
    const float afMin[3] = {-150, -99, -150}, afMax[3] = {150, 99, 150};
    AddBox(afMin, afMax, 0xFFFFFFFFu);
    const std::vector<uint32_t> aDecal = DrawFrame({&Crate}, [](SObject& o) {
        MarkStencilTwo(o);
        if (o.m_Instance.m_nGameInstance == 0)
        {
            // The decal's values live in frame memory: set with the frame's items.
            const float afBoxRows[12] = {1.0f / 150, 0, 0, 0, 0, 0, 1.0f / 150, 0, 0, 1.0f / 100, 0, 0};
            g_pWorldItem->ClearValues();
            // Centre and half size: the decal's sphere (1.3 x 200) holds the box.
            const float afSphere[4] = {0, 0, 0, 200};
            g_pWorldItem->SetValue(GameSemantic(e_GameSemantic_DecalValues), afSphere);
            g_pWorldItem->SetGameHandle(e_GameSemantic_DiffuseMap, g_nRedTexture);
            g_pWorldItem->SetFloat(e_Semantic_TransparencyType, 1.0f);
            SetSemanticValue(GameSemantic(e_GameSemantic_DecalMatrix), afBoxRows, &g_pWorldItem->m_pParams);
        }
    });
    // Ground beside the crate turns red; the crate's faces keep their colour.
    const SRegion kGround = {0.30f, 0.62f, 0.38f, 0.70f}, kCrate = {0.47f, 0.42f, 0.53f, 0.48f};
    EXPECT_GT(Changed(aBare, aDecal, kGround), Count(kGround) * 3 / 4);
    const uint32_t c = At(aDecal, int(0.34f * float(g_nWidth)), int(0.66f * float(g_nHeight)));
    EXPECT_GT(Red(c), Green(c) + 100);
    EXPECT_EQ(Changed(aBare, aDecal, kCrate, 3), 0);
    EXPECT_EQ(Changed(aBare, aDecal, kFarCorner, 2), 0);
    Keep("decal_bare.png", aBare);
    Keep("decal.png", aDecal);
}

TEST_F(SpecialMaterialsGpuTest, SoftParticlesFadeNearTheGround)
{
    // An upright red card standing in the ground, drawn as a soft particle
    // that fades within 60 units of the scene behind it.
    const std::vector<uint32_t> aBare = DrawFrame({});
    STechniqueItem Card;
    g_pWorldItem = &Card;
    g_nRedTexture = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    ASSERT_GE(g_nRedTexture, 0);
    g_pfnWorldTechnique = &PositionColorTexZFadeTechnique;
    const float afMin[3] = {-80, -40, 0}, afMax[3] = {80, 120, 0};
    AddBox(afMin, afMax, 0xFFFF0000u);
    const std::vector<uint32_t> aCard = DrawFrame({}, [](SObject&) {
        g_pWorldItem->ClearValues();
        const float fFade = 60.0f;
        g_pWorldItem->SetValue(GameSemantic(e_GameSemantic_ZFadeDistance), &fFade);
        g_pWorldItem->SetFloat(e_Semantic_TransparencyType, 1.0f);
        g_pWorldItem->SetGameHandle(e_GameSemantic_DiffuseMap, g_nRedTexture);
    });
    // Along the card's middle column: high up it is red, where it meets the
    // ground it is hardly there.
    int nTop = -1, nBottom = -1;
    const int x = g_nWidth / 2;
    for (int y = 0; y < g_nHeight; ++y)
        if (Changed(aBare, aCard, {float(x) / float(g_nWidth), float(y) / float(g_nHeight), float(x + 1) / float(g_nWidth),
                                    float(y + 1) / float(g_nHeight)}, 20) > 0)
        {
            if (nTop < 0)
                nTop = y;
            nBottom = y;
        }
    ASSERT_GE(nTop, 0) << "the card was not drawn";
    const uint32_t cTop = At(aCard, x, nTop + 2), cBareTop = At(aBare, x, nTop + 2);
    const uint32_t cFoot = At(aCard, x, nBottom), cBareFoot = At(aBare, x, nBottom);
    EXPECT_GT(Red(cTop) - Red(cBareTop), 60);
    EXPECT_LT(std::abs(Red(cFoot) - Red(cBareFoot)), Red(cTop) - Red(cBareTop));
    Keep("soft_bare.png", aBare);
    Keep("soft.png", aCard);
}

} // namespace
