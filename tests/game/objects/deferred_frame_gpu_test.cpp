// The deferred frame drawn by GL on Mesa's software renderer: a ground
// plane, two cubes, a two-bone skinned strip and the walking sample figure, loaded from mesh files with
// "Diffuse" materials, queued through the draw list and drawn by the level
// frame. The debug views, the composition, the fog, a texture variant and
// the skinning are checked by probes; each test writes its picture as a PNG
// when it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineExtensions/AntiAliasing/area_map.h"
#include "EngineExtensions/AntiAliasing/morphological_aa.h"
#include "EngineExtensions/Bloom/bloom.h"
#include "EngineExtensions/DepthOfField/depth_of_field.h"
#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "EngineExtensions/ScreenDeform/deform_techniques.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"
#include "game/objects/instance_game.h"
#include "render/engine/bitmap.h"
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
#include "render/engine/name_table.h"
#include "render/engine/texture_loading.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/material_xml_writer.h"
#include "support/mesh_file_writer.h"
#include "support/deferred_scene.h"
#include "support/png_image.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;
using namespace DeferredScene;

namespace
{

// The frame's size: the device's back buffer.
int g_nWidth = 0;
int g_nHeight = 0;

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
        ASSERT_TRUE(WriteFile(R.Data("Meshes/ground.msh"), BuildGroundMesh("ground")));
        ASSERT_TRUE(WriteFile(R.Data("Meshes/cube.msh"), BuildCubeMesh("crate")));
        // The strip: two segments of 100 standing on y = 0, the joint at y = 100.
        ASSERT_TRUE(WriteFile(R.Data("Meshes/strip.msh"), BuildSkinnedStripMesh("strip", 2, 100.0f)));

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
        SetCamera(p_bStrip ? afStripEye : afEye, p_bStrip ? afStripAt : afAt, g_nWidth, g_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        // Per-frame values of the instances (frame memory): the selection flag.
        m_CubeA.m_pParams = nullptr;
        if (m_bSelectCubeA)
        {
            const float fOn = 1.0f;
            SetRenderItemSemanticValue(GameSemantic(e_GameSemantic_Selected), &m_CubeA, &fOn);
        }
        if (!p_bStrip)
            SubmitPolygonalInstance(m_nGround, &m_Ground, 1, nullptr);
        if (p_bCubes)
        {
            SubmitPolygonalInstance(m_nCube, &m_CubeA, 1, nullptr);
            SubmitPolygonalInstance(m_nCube, &m_CubeB, 1, nullptr);
        }
        if (p_bStrip)
            SubmitPolygonalInstance(m_nStrip, &m_Strip, 1, nullptr);
        if (m_pfnQueue != nullptr)
            m_pfnQueue();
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
        RenderLevelFrame(m_Steps);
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
    // Extra items queued with the scene, and the game's steps of the frame.
    void (*m_pfnQueue)() = nullptr;
    SLevelFrameSteps m_Steps;
    bool m_bSelectCubeA = false;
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

// Views 6-8 copy the sun's three shadow targets (here the first three frame
// targets stand in for them, so each must match views 0-2); without them,
// and for the two spare views, nothing is drawn over the frame.
TEST_F(DeferredFrameGpuTest, DebugViewsSixToEightShowTheSunsShadowTargets)
{
    SetDebugView(false, 0);
    const std::vector<uint32_t> aPlain = DrawScene();
    std::vector<std::vector<uint32_t>> aBuffer;
    for (int32_t i = 0; i <= 2; ++i)
    {
        SetDebugView(true, i);
        aBuffer.push_back(DrawScene());
    }
    for (int32_t i : {6, 11, 12})
    {
        SetDebugView(true, i);
        EXPECT_EQ(DrawScene(), aPlain) << "view " << i << " without its target";
    }
    LightsManager* M = GetLightsManager();
    M->m_anSunLight[0] = 3;
    SShadowLight* pRecord = M->GetShadowLight(3);
    ASSERT_NE(pRecord, nullptr);
    for (int32_t i = 0; i <= 2; ++i)
        pRecord->m_apColorTargets[i] = g_pFrameTargets->m_apTargets[i];
    for (int32_t i = 6; i <= 8; ++i)
    {
        SetDebugView(true, i);
        const std::vector<uint32_t> a = DrawScene();
        Keep(("debug_view_" + std::to_string(i) + ".png").c_str(), a);
        EXPECT_EQ(a, aBuffer[size_t(i - 6)]) << "view " << i;
    }
    for (SPooledRenderTarget*& p : pRecord->m_apColorTargets)
        p = nullptr;
    DeleteLightsManager();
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

// A game instance's texture replacement adds the file to its own entry only
// (and refuses a path that leaves the data folder); selecting it recolours
// the cube drawn with that instance's id.
TEST_F(DeferredFrameGpuTest, ReplaceTextureGivesItsOwnInstanceTheVariant)
{
    ASSERT_NE(g_pTextureSwapTable, nullptr);
    CInstance_Game Game;
    Game.m_nId = 2;
    const STextureSwapInstance aInstances[3] = {{&m_Ground, m_nGround}, {&m_CubeA, m_nCube}, {&Game, m_nCube}};
    g_pTextureSwapTable->Build(aInstances, 3);
    EXPECT_FALSE(Game.ReplaceTexture("crate.png", "../green.png"));
    EXPECT_EQ(g_pTextureSwapTable->GetAlternative(2, 0, 0), -1);
    EXPECT_TRUE(Game.ReplaceTexture("crate.png", "green.png"));
    EXPECT_GE(g_pTextureSwapTable->GetAlternative(2, 0, 0), 0);
    EXPECT_EQ(g_pTextureSwapTable->GetAlternative(1, 0, 0), -1);
    g_pTextureSwapTable->SelectVariant("crate.png", 0, 2);
    const std::vector<uint32_t> a = DrawScene();
    Keep("replace_texture.png", a);
    EXPECT_GT(Red(At(a, kCubeAX, kCubeY)), 150);
    EXPECT_GT(Green(At(a, kCubeBX, kCubeY)), 150);
    EXPECT_LT(Red(At(a, kCubeBX, kCubeY)), 60);
    Game.m_nId = kVantorInstanceNoId;
}

// Nothing selected: the mask and its blur stay empty; the selected cube
// alone makes red in the mask, on its side of the screen.
TEST_F(DeferredFrameGpuTest, SelectionMaskHoldsOnlyTheSelectedInstance)
{
    const SSelectionOutline& S = g_pFrameTargets->m_Selection;
    ASSERT_NE(S.m_pMask, nullptr);
    ASSERT_NE(S.m_pBlurred, nullptr);
    auto Sum = [&](int32_t p_nBitmap, int32_t* p_pnLeft, int32_t* p_pnRight) {
        const std::vector<uint32_t> a = m_Scope.Read(p_nBitmap);
        const int32_t nWidth = int32_t(GetBitmapWidth(p_nBitmap));
        int32_t nSum = 0;
        *p_pnLeft = *p_pnRight = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            nSum += Red(a[i]);
            (int32_t(i % size_t(nWidth)) < nWidth / 2 ? *p_pnLeft : *p_pnRight) += Red(a[i]);
        }
        return nSum;
    };
    int32_t nLeft = 0, nRight = 0;
    DrawScene();
    EXPECT_EQ(Sum(S.m_pMask->m_nBitmap, &nLeft, &nRight), 0);
    EXPECT_EQ(Sum(S.m_pBlurred->m_nBitmap, &nLeft, &nRight), 0);
    m_bSelectCubeA = true;
    DrawScene();
    m_bSelectCubeA = false;
    EXPECT_GT(Sum(S.m_pMask->m_nBitmap, &nLeft, &nRight), 0);
    EXPECT_GT(nLeft, 0);
    EXPECT_EQ(nRight, 0);
    EXPECT_GT(Sum(S.m_pBlurred->m_nBitmap, &nLeft, &nRight), 0);
}

// The outline pass runs only on frames whose mask got a selected item; it
// tints a rim around the selected cube in the outline's gold and leaves the
// other cube's side of the picture untouched.
std::vector<std::string> g_aOutlinePasses;
TEST_F(DeferredFrameGpuTest, SelectionOutlineTintsARimAroundTheSelectedCubeOnly)
{
    SetFramePassTrace([](const char* p_szPass) { g_aOutlinePasses.emplace_back(p_szPass); });
    g_aOutlinePasses.clear();
    const std::vector<uint32_t> aPlain = DrawScene();
    const auto Ran = [] {
        return std::find(g_aOutlinePasses.begin(), g_aOutlinePasses.end(), "selection outline") !=
               g_aOutlinePasses.end();
    };
    EXPECT_FALSE(Ran());
    g_aOutlinePasses.clear();
    m_bSelectCubeA = true;
    const std::vector<uint32_t> aSelected = DrawScene();
    m_bSelectCubeA = false;
    SetFramePassTrace(nullptr);
    Keep("selection_outline.png", aSelected);
    EXPECT_TRUE(Ran());
    int32_t nChanged = 0, nRightChanged = 0, nWarmer = 0;
    for (size_t i = 0; i < aPlain.size(); ++i)
    {
        if (aPlain[i] == aSelected[i])
            continue;
        ++nChanged;
        if (int32_t(i % size_t(g_nWidth)) > g_nWidth * 6 / 10)
            ++nRightChanged;
        const int32_t nWarm = (Red(aSelected[i]) - Red(aPlain[i])) + (Green(aSelected[i]) - Green(aPlain[i]));
        if (nWarm > 2 * (Blue(aSelected[i]) - Blue(aPlain[i])))
            ++nWarmer;
    }
    EXPECT_GT(nChanged, 100);
    EXPECT_EQ(nRightChanged, 0);
    EXPECT_GT(nWarmer, nChanged * 9 / 10);
}

TEST_F(DeferredFrameGpuTest, SkinnedStripIsDrawnDeformedNotInItsBindPose)
{
    // Bone 0 in place; bone 1 turned a quarter about the joint at y = 100
    // (towards -x in the world), so the upper half lies sideways.
    SMatrix34 aPose[2] = {Placement(1.0f, 0, 0, 0), QuarterTurnAbout(100.0f)};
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

namespace
{

// The sample figure at the middle of its walk, posed by its animation player
// and drawn skinned, seen from the side: both legs are where the animation
// puts them (a point 70 units down each leg, projected, is drawn) and they
// stride apart on the screen, where in the bind pose they hang one behind
// the other.
TEST(DeferredFigureGpuTest, WalkingFigureIsDrawnWithItsLimbsWhereTheAnimationPutsThem)
{
    const std::filesystem::path Built = std::filesystem::path(QELBRIN_DATA_DIR) / "Meshes";
    if (!std::filesystem::exists(Built / "figure.big"))
        GTEST_SKIP() << "the data build made no figure (no Assimp)";
    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL);
    ASSERT_TRUE(Scope.IsReady());
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    // The figure's own material colours it green (DIFFUSE 0.1, 0.45, 0.1: an
    // albedo of 0.2, 0.9, 0.2): its values reach the skinned technique
    // through the instance index the figure's render record carries.
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "Diffuse";
    ASSERT_TRUE(MaterialTest::WriteTextFile(Scope.Resources().Data("Default.mat"), MaterialTest::MaterialXmlText(Xml)));
    Xml.m_aParameters = {MaterialTest::Float4Parameter("DIFFUSE", "0.1 0.45 0.1 1")};
    ASSERT_TRUE(MaterialTest::WriteTextFile(Scope.Resources().Data("figure.mat"), MaterialTest::MaterialXmlText(Xml)));
    for (const char* szName : {"figure.msh", "figure.big"})
        std::filesystem::copy_file(Built / szName, Scope.Resources().Data(szName));
    SEngineGameHooks Hooks = GetEngineGameHooks();
    Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
    SetEngineGameHooks(Hooks);
    CreateLevelRenderTargets();
    g_FogSettings.m_anFogColor[3] = 0;
    HandOffFogSettings();
    CreateColladaFileManager();
    {
        CSarvelInstanceGameManager Manager;
        CSarvelInstanceGame* q = Manager.LoadMesh("figure.msh", -1, -1, nullptr);
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(Manager.LoadAnimFileFor(q, "figure.big", 0));
        const int32_t nHierarchy = GetPolygonalHierarchy(q->GetModel());
        const int32_t anLegs[2] = {FindHierarchyNode(nHierarchy, FindName("leg_l")),
                                   FindHierarchyNode(nHierarchy, FindName("leg_r"))};
        ASSERT_GE(anLegs[0], 0);
        ASSERT_GE(anLegs[1], 0);
        bool bSkinned = false;
        for (int32_t p = 0; p < GetPolygonalPartCount(q->GetModel()); ++p)
            bSkinned = bSkinned || GetPolygonalPartBoneCount(q->GetModel(), p) > 1;
        EXPECT_TRUE(bSkinned) << "the figure's parts are skinned";
        q->m_vPosition = {0, 0, 0};
        // A world id, as the level's instances have: the item reaches its
        // part materials' values only through an instance index.
        q->m_nId = 7;
        const SSarvelRenderRecord& R = q->GetRenderRecord();
        // The figure faces +z: the side view looks along +x.
        const float afEye[3] = {-350.0f, 100.0f, 0.0f}, afAt[3] = {0.0f, 90.0f, 0.0f};
        SetCamera(afEye, afAt, w, h);
        // The leg points on the screen (x, y) for the record's pose.
        auto LegPoint = [&](int k, float* p_pfX, float* p_pfY) {
            const SMatrix34& M = R.m_aNodeMatrices[size_t(anLegs[k])];
            const float p[4] = {M.m_af[0][2] * -70.0f + M.m_af[0][3], M.m_af[1][2] * -70.0f + M.m_af[1][3],
                                M.m_af[2][2] * -70.0f + M.m_af[2][3], 1.0f};
            const float* VP = GetShaderViewProjection();
            float c[4];
            for (int r = 0; r < 4; ++r)
                c[r] = VP[4 * r] * p[0] + VP[4 * r + 1] * p[1] + VP[4 * r + 2] * p[2] + VP[4 * r + 3] * p[3];
            *p_pfX = (c[0] / c[3] * 0.5f + 0.5f) * float(w);
            *p_pfY = (0.5f - c[1] / c[3] * 0.5f) * float(h);
        };
        EngineUpdate(true);
        q->UpdateVisual(kVisualEvaluatePose);
        float afBind[2][2];
        for (int k = 0; k < 2; ++k)
            LegPoint(k, &afBind[k][0], &afBind[k][1]);
        EXPECT_LT(std::fabs(afBind[0][0] - afBind[1][0]), 4.0f) << "bind pose: the legs overlap from the side";
        ResetEngineClock();
        ASSERT_TRUE(q->GetAnimPlayer()->PlayLooped(1, 1.0f, 0, 0, 1.0f));
        std::vector<uint32_t> aFrame;
        for (int i = 0; i < 2; ++i)  // half the stride: the legs wide apart
        {
            AddEngineTime(0.25);
            SetCamera(afEye, afAt, w, h);
            EngineUpdate(true);
            q->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
            UnlockDynamicVertices();
            g_pDrawList->BeginDraw();
            ASSERT_TRUE(BeginScene());
            ResetRenderState();
            RestoreBackBuffer();
            Scope.Device()->SetRenderState(Gpu::e_RS_ZEnable, 1);
            Scope.Device()->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
            SetEngineViewport(0, 0, w, h);
            ClearRenderTarget(7, 0.0f, 0.0f, 24.0f / 255.0f, 1.0f, 1.0f, 0);
            SetDebugView(true, 0);
            RenderLevelFrame(SLevelFrameSteps());
            SetDebugView(false, 0);
            ASSERT_TRUE(EndScene());
            aFrame = Scope.Read(-1);
        }
        ASSERT_EQ(aFrame.size(), size_t(w) * size_t(h));
        // A point down each leg, projected with the frame's view-projection.
        float afScreen[2][2];
        for (int k = 0; k < 2; ++k)
        {
            LegPoint(k, &afScreen[k][0], &afScreen[k][1]);
            // Drawn there in the material's green, within a couple of pixels
            // (a figure without its material's values is white).
            bool bDrawn = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                {
                    const int x = int(afScreen[k][0]) + dx, y = int(afScreen[k][1]) + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h)
                        continue;
                    const uint32_t c = aFrame[size_t(y) * size_t(w) + size_t(x)];
                    if (Green(c) > 200 && Red(c) < 100 && Blue(c) < 100)
                        bDrawn = true;
                }
            EXPECT_TRUE(bDrawn) << "leg " << k << " at " << afScreen[k][0] << ", " << afScreen[k][1];
        }
        // The legs stride: apart on the screen by far more than in the bind pose.
        EXPECT_GT(std::fabs(afScreen[0][0] - afScreen[1][0]), 12.0f);
        if (HasFailure())
            std::printf("picture: %s\n", Scope.WritePng("figure_walk.png", w, h, aFrame).c_str());
    }
    DestroyColladaFileManager();
    ReleaseLevelRenderTargets();
    g_FogSettings = SFogSettings();
    HandOffFogSettings();
}

} // namespace

namespace
{
// The quality setting decides whether the frame anti-aliases; its targets,
// the depth of field and the bloom are made at every level load. With a focus
// range that covers the whole scene, anti-aliasing on changes only pixels
// next to colour edges.
TEST_F(DeferredFrameGpuTest, AntiAliasingFollowsTheQualitySettingAndTouchesOnlyEdges)
{
    ASSERT_FALSE(IsAntiAliasingEnabled());
    ASSERT_NE(g_pMorphologicalAA, nullptr);
    ASSERT_NE(g_pDepthOfField, nullptr);
    EXPECT_TRUE(g_pDepthOfField->IsReady());
    EXPECT_GE(g_BloomTargets.m_nVertical, 0);
    g_pFrameTargets->m_fDofFocusRange = 1.0e6f;
    const std::vector<uint32_t> aPlain = DrawScene();

    ResourceTest::CResourceScope& R = m_Scope.Resources();
    std::filesystem::create_directories(R.Data(kAreaMapFolder));
    const std::vector<uint8_t> aArea = BuildAreaMapFile();
    ASSERT_TRUE(WriteFile(R.Data(std::string(kAreaMapFolder) + kAreaMapFileName), aArea));
    ReleaseLevelRenderTargets();
    CreateLevelRenderTargets();
    ASSERT_NE(g_pMorphologicalAA, nullptr);
    EXPECT_GE(g_pMorphologicalAA->m_nAreaTexture, 0);
    g_pFrameTargets->m_fDofFocusRange = 1.0e6f;
    SetAntiAliasingEnabled(true);
    const std::vector<uint32_t> aSmooth = DrawScene();
    SetAntiAliasingEnabled(false);
    ASSERT_EQ(aSmooth.size(), aPlain.size());
    Keep("frame_aa.png", aSmooth);

    auto Px = [&](const std::vector<uint32_t>& a, int x, int y) {
        x = x < 0 ? 0 : (x >= g_nWidth ? g_nWidth - 1 : x);
        y = y < 0 ? 0 : (y >= g_nHeight ? g_nHeight - 1 : y);
        return a[size_t(y) * size_t(g_nWidth) + size_t(x)] & 0xFFFFFF;
    };
    auto Step = [](uint32_t a, uint32_t b) {
        const int d = std::max({std::abs(int(a >> 16) - int(b >> 16)), std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)),
                                std::abs(int(a & 0xFF) - int(b & 0xFF))});
        return d > 60;
    };
    int nFlatChanged = 0, nEdgeChanged = 0;
    for (int y = 0; y < g_nHeight; ++y)
        for (int x = 0; x < g_nWidth; ++x)
        {
            const uint32_t c = Px(aPlain, x, y);
            bool bEdge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    bEdge = bEdge || Step(c, Px(aPlain, x + dx, y + dy));
            const bool bChanged = Px(aSmooth, x, y) != c;
            (bEdge ? nEdgeChanged : nFlatChanged) += bChanged;
        }
    EXPECT_EQ(nFlatChanged, 0);
    EXPECT_GT(nEdgeChanged, 10);
}
} // namespace

namespace
{
// With screen-deform items the post pass sends the finished scene back into
// the scene colour (for the deform pass): the depth of field then draws into
// the free target and copies back, never into the picture it samples, and
// the scene colour ends with the picture the screen would have shown.
TEST_F(DeferredFrameGpuTest, PostPassIntoTheSceneColourGivesTheScreenPicture)
{
    g_pFrameTargets->m_fDofFocusDistance = 300.0f;
    g_pFrameTargets->m_fDofFocusRange = 100.0f;
    const std::vector<uint32_t> aScreen = DrawScene();
    EXPECT_TRUE(BeginScene());
    RenderDepthOfFieldAndAntiAliasing(g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor));
    EXPECT_TRUE(EndScene());
    const std::vector<uint32_t> aScene = m_Scope.Read(g_pFrameTargets->Bitmap(e_FrameTarget_SceneColor));
    ASSERT_EQ(aScene.size(), aScreen.size());
    Keep("post_into_scene.png", aScene);
    int nDifferent = 0;
    for (size_t i = 0; i < aScene.size(); ++i)
    {
        const uint32_t a = aScene[i], b = aScreen[i];
        nDifferent += std::abs(Red(a) - Red(b)) > 2 || std::abs(Green(a) - Green(b)) > 2 || std::abs(Blue(a) - Blue(b)) > 2;
    }
    EXPECT_EQ(nDifferent, 0);
}
} // namespace

namespace
{
// An explosion's deformation in front of cube A: a quad of half size 60
// facing the camera, queued as a geometry packet in the screen-deform list 25.
constexpr float kBlastCentre[3] = {-120.0f, 40.0f, 120.0f};
constexpr float kBlastHalf = 60.0f;

int32_t RenderBlastPacket(SGeometryPacketContext* p_pContext)
{
    static STechniqueItem s_Item;
    s_Item.ClearValues();
    const float afAmbient[4] = {1, 1, 1, 1};
    s_Item.SetValue(GameSemantic(e_GameSemantic_Ambient), afAmbient);
    STechniqueContext Context = MakeContext(s_Item, p_pContext->m_nPass);
    return DeformExplosionTechnique(&Context);
}

void QueueBlast()
{
    SDrawItem* pItem = g_pDrawList->AddItem(e_DrawItem_GeometryPacket, e_DrawLayer_Indexed, 25);
    ASSERT_NE(pItem, nullptr);
    pItem->m_nViewMask = 0xFFFFFFFFu;
    SGeometryPacket* pPacket = pItem->GetPacket();
    pPacket->m_nVertexCount = 4;
    pPacket->m_nPrimitiveType = e_Geometry_TriangleFan;
    pPacket->m_pfnRender = &RenderBlastPacket;
    float* pPositions = pPacket->GetPositions();
    float* pTex = pPacket->GetTexCoords(3);
    ASSERT_NE(pPositions, nullptr);
    ASSERT_NE(pTex, nullptr);
    const float afCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        pPositions[3 * i] = kBlastCentre[0] + kBlastHalf * afCorners[i][0];
        pPositions[3 * i + 1] = kBlastCentre[1] + kBlastHalf * afCorners[i][1];
        pPositions[3 * i + 2] = kBlastCentre[2];
        pTex[3 * i] = 0.5f + 0.5f * afCorners[i][0];
        pTex[3 * i + 1] = 0.5f - 0.5f * afCorners[i][1];
        pTex[3 * i + 2] = 0.0f;
    }
}

void TransparentStepWithDeform()
{
    RenderBlurContrastDeformPass();
}

TEST_F(DeferredFrameGpuTest, ScreenDeformMovesPixelsOnlyInsideTheExplosion)
{
    g_pFrameTargets->m_fDofFocusRange = 1.0e6f;
    m_Steps.m_pfnTransparent = &TransparentStepWithDeform;
    const std::vector<uint32_t> aPlain = DrawScene();
    // The blast's screen rectangle, from its corners through the camera.
    const float* pRows = GetShaderViewProjection();
    float fMinX = 1e9f, fMinY = 1e9f, fMaxX = -1e9f, fMaxY = -1e9f;
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
        {
            const float p[4] = {kBlastCentre[0] + sx * kBlastHalf, kBlastCentre[1] + sy * kBlastHalf, kBlastCentre[2], 1};
            float c[4];
            for (int r = 0; r < 4; ++r)
                c[r] = pRows[4 * r] * p[0] + pRows[4 * r + 1] * p[1] + pRows[4 * r + 2] * p[2] + pRows[4 * r + 3] * p[3];
            const float x = (c[0] / c[3] * 0.5f + 0.5f) * float(g_nWidth), y = (0.5f - c[1] / c[3] * 0.5f) * float(g_nHeight);
            fMinX = std::min(fMinX, x);
            fMaxX = std::max(fMaxX, x);
            fMinY = std::min(fMinY, y);
            fMaxY = std::max(fMaxY, y);
        }
    m_pfnQueue = &QueueBlast;
    std::vector<std::string> aTrace;
    static std::vector<std::string>* s_pTrace = nullptr;
    s_pTrace = &aTrace;
    SetFramePassTrace([](const char* p_szPass) { s_pTrace->push_back(p_szPass); });
    const std::vector<uint32_t> aBlast = DrawScene();
    SetFramePassTrace(nullptr);
    m_pfnQueue = nullptr;
    m_Steps = SLevelFrameSteps();
    ASSERT_EQ(aBlast.size(), aPlain.size());
    Keep("screen_deform.png", aBlast);
    EXPECT_NE(std::find(aTrace.begin(), aTrace.end(), "screen deform"), aTrace.end());
    int nOutside = 0, nInside = 0;
    for (int y = 0; y < g_nHeight; ++y)
        for (int x = 0; x < g_nWidth; ++x)
        {
            const size_t i = size_t(y) * size_t(g_nWidth) + size_t(x);
            if ((aBlast[i] & 0xFFFFFF) == (aPlain[i] & 0xFFFFFF))
                continue;
            const bool bInside = x >= int(fMinX) - 1 && x <= int(fMaxX) + 1 && y >= int(fMinY) - 1 && y <= int(fMaxY) + 1;
            (bInside ? nInside : nOutside) += 1;
        }
    EXPECT_EQ(nOutside, 0);
    EXPECT_GT(nInside, 20);
}
} // namespace

namespace
{

// Meshes imported by qelbrin-mesh, placed as the game places them and drawn
// through the level frame's opaque layer (back faces culled): the gallery's
// flat square shows from above and not from below, and from inside the
// gallery's cube nothing shows (its faces are seen from their backs there),
// while from outside the cube does.
TEST(ImportedMeshGpuTest, OnlyTheOutsideOfImportedMeshesIsDrawn)
{
    const std::filesystem::path Built = std::filesystem::path(QELBRIN_DATA_DIR) / "Meshes";
    if (!std::filesystem::exists(Built / "gallery_water.msh"))
        GTEST_SKIP() << "the data build made no gallery meshes (no Assimp)";
    CTechniqueScope Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL);
    ASSERT_TRUE(Scope.IsReady());
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "Diffuse";
    for (const char* szName : {"gallery_water.mat", "gallery_plain.mat", "Default.mat"})
        ASSERT_TRUE(MaterialTest::WriteTextFile(Scope.Resources().Data(szName), MaterialTest::MaterialXmlText(Xml)));
    for (const char* szName : {"gallery_water.msh", "gallery_plain.msh"})
        std::filesystem::copy_file(Built / szName, Scope.Resources().Data(szName));
    SEngineGameHooks Hooks = GetEngineGameHooks();
    Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
    SetEngineGameHooks(Hooks);
    CreateLevelRenderTargets();
    g_FogSettings.m_anFogColor[3] = 0;
    HandOffFogSettings();
    CreateColladaFileManager();
    {
        // The square: half size 100 on y = 0; the cube: half size 40 resting on y = 0.
        struct SCase
        {
            const char* m_szMesh;
            float m_afEye[3], m_afAt[3];
            bool m_bDrawn;
        };
        const SCase aCases[] = {
            {"gallery_water.msh", {0.0f, 300.0f, -150.0f}, {0.0f, 0.0f, 0.0f}, true},
            {"gallery_water.msh", {0.0f, -300.0f, -150.0f}, {0.0f, 0.0f, 0.0f}, false},
            {"gallery_plain.msh", {0.0f, 200.0f, -250.0f}, {0.0f, 40.0f, 0.0f}, true},
            {"gallery_plain.msh", {0.0f, 40.0f, -20.0f}, {0.0f, 40.0f, 100.0f}, false},
        };
        for (const SCase& Case : aCases)
        {
            CSarvelInstanceGameManager Manager;
            SCOPED_TRACE(testing::Message() << Case.m_szMesh << " seen from " << Case.m_afEye[1]);
            CSarvelInstanceGame* q = Manager.LoadMesh(Case.m_szMesh, -1, -1, nullptr);
            ASSERT_NE(q, nullptr);
            q->m_vPosition = {0, 0, 0};
            std::vector<uint32_t> aFrame;
            for (int i = 0; i < 2; ++i)
            {
                SetCamera(Case.m_afEye, Case.m_afAt, w, h);
                EngineUpdate(true);
                q->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
                UnlockDynamicVertices();
                g_pDrawList->BeginDraw();
                ASSERT_TRUE(BeginScene());
                ResetRenderState();
                RestoreBackBuffer();
                Scope.Device()->SetRenderState(Gpu::e_RS_ZEnable, 1);
                Scope.Device()->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
                SetEngineViewport(0, 0, w, h);
                ClearRenderTarget(7, 0.0f, 0.0f, 24.0f / 255.0f, 1.0f, 1.0f, 0);
                SetDebugView(true, 0);
                RenderLevelFrame(SLevelFrameSteps());
                SetDebugView(false, 0);
                ASSERT_TRUE(EndScene());
                aFrame = Scope.Read(-1);
            }
            ASSERT_EQ(aFrame.size(), size_t(w) * size_t(h));
            // The middle of the screen: white albedo where the mesh is drawn,
            // the clear colour where it is not.
            const uint32_t c = aFrame[size_t(h / 2) * size_t(w) + size_t(w / 2)];
            EXPECT_EQ(Green(c) > 200, Case.m_bDrawn) << "middle pixel " << std::hex << c;
            if (HasFailure())
                std::printf("picture: %s\n", Scope.WritePng("imported_mesh.png", w, h, aFrame).c_str());
        }
    }
    DestroyColladaFileManager();
    ReleaseLevelRenderTargets();
    g_FogSettings = SFogSettings();
    HandOffFogSettings();
}

} // namespace
