// The light pass drawn by GL on Mesa's software renderer over a grey ground
// plane seen from above: a point light's disc, a negative ambient light, a
// spot light's textured footprint, and the sun's N.L on a tilted cube. Each
// test reads the diffuse-light target and writes it as a PNG when it fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_lights.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "platform/log.h"
#include "render/gpu/gpu_device.h"
#include "render/resources/resource_banks.h"
#include "scene/instances/sarvel_light.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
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

class LightsGpuTest : public ::testing::Test
{
  protected:
    LightsGpuTest() : m_Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        g_nWidth = GetBackBufferWidth();
        g_nHeight = GetBackBufferHeight();
        ResourceTest::CResourceScope& R = m_Scope.Resources();
        ASSERT_TRUE(TestSupport::WritePngARGB(R.Data("ground.png"), 2, 2, std::vector<uint32_t>(4, 0xFF808080u)));
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "Diffuse";
        Xml.m_aTextures = {{"DIFFUSEMAP", "ground.png", true}};
        ASSERT_TRUE(MaterialTest::WriteTextFile(R.Data("ground.mat"), MaterialTest::MaterialXmlText(Xml)));
        std::filesystem::create_directories(R.Data("Meshes"));
        ASSERT_TRUE(WriteFile(R.Data("Meshes/ground.msh"), BuildGroundMesh("ground")));
        ASSERT_TRUE(WriteFile(R.Data("Meshes/cube.msh"), BuildCubeMesh("ground")));
        SetMeshPath(0, "/Meshes/");
        SetMaterialPath(0, "/");
        SetTexturePath(0, "/");
        // The same cube with a second diffuse layer: a rigid part whose
        // vertices carry no blend weights, cast with the textureless shadow.
        Xml.m_sType = "Diffuse";
        Xml.m_aTextures = {{"DIFFUSEMAP", "ground.png", true}, {"DIFFUSEMAP2", "ground.png", true}};
        ASSERT_TRUE(MaterialTest::WriteTextFile(R.Data("layered.mat"), MaterialTest::MaterialXmlText(Xml)));
        ASSERT_TRUE(WriteFile(R.Data("Meshes/layered_cube.msh"), BuildCubeMesh("layered")));
        m_nGround = LoadMeshFile("ground.msh");
        m_nCube = LoadMeshFile("cube.msh");
        m_nLayeredCube = LoadMeshFile("layered_cube.msh");
        ASSERT_GE(m_nGround, 0) << R.ReadDebugLog();
        ASSERT_GE(m_nCube, 0) << R.ReadDebugLog();
        ASSERT_GE(m_nLayeredCube, 0) << R.ReadDebugLog();

        SEngineGameHooks Hooks = GetEngineGameHooks();
        Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
        SetEngineGameHooks(Hooks);
        ResetLights();
        CreateLevelRenderTargets();
        ASSERT_NE(g_pFrameTargets, nullptr);
        SetupLevelLighting();
        ASSERT_NE(g_pLightsManager, nullptr);
        SetLightPass(&RunLightPass);
        g_FogSettings = SFogSettings();
        g_FogSettings.m_anFogColor[3] = 0;
        SetDebugView(false, 0);
        const float afBlack[4] = {0, 0, 0, 0};
        SetAmbientColor(afBlack);
        SetSecondaryAmbientColor(afBlack);
        // The sun (straight down unless told) at the given intensity (slots 1 and 2 off).
        SetSun(0.0f);

        m_aGround = Placement(3000.0f, 0, 0, 0);
        m_Ground.m_pPalette = &m_aGround;
        m_Ground.m_fRadius = 5000.0f;
        m_Cube.m_pPalette = &m_aCube;
        m_Cube.m_nGameInstance = 1;
        m_Cube.m_fRadius = 5000.0f;
    }
    void TearDown() override
    {

        SetLightPass(&RunStandInLightPass);
        g_FogSettings = SFogSettings();
        HandOffFogSettings();
        ReleaseLevelRenderTargets();
        DeleteLightsManager();
        ResetLights();
    }
    void SetSun(float p_fIntensity, float p_fAngleXZ = 0.0f, float p_fAngleY = 1.5707964f)
    {
        const float afWhite[3] = {1, 1, 1};
        g_pLightsManager->SetSunValues(0, p_fAngleXZ, p_fAngleY, afWhite, p_fIntensity);
        for (int s = 1; s < kSunSlotCount; ++s)
            SetLightIntensity(g_pLightsManager->GetSunLight(s), 0.0f);
    }
    CSarvelBaseLight* AddLight(int32_t p_nType, float p_fIntensity, float p_fRange, float p_fX, float p_fY,
                               float p_fZ)
    {
        auto* p = new CSarvelBaseLight();
        p->m_nType = p_nType;
        p->m_fRange1 = p_fRange;
        p->m_afPosition[0] = p_fX;
        p->m_afPosition[1] = p_fY;
        p->m_afPosition[2] = p_fZ;
        p->m_afPosition[3] = 1.0f;
        for (int k = 0; k < 3; ++k)
            p->m_afColour[k] = 1.0f;
        p->SetIntensity(p_fIntensity);
        m_nLastLight = RegisterLight(p, 0xFFFFFFFFu);
        EXPECT_GE(m_nLastLight, 0);
        m_pLastLight = p;
        return p;
    }
    // One level frame seen from above; the diffuse-light target read back.
    std::vector<uint32_t> DrawScene(bool p_bCube = false)
    {
        const float afEye[3] = {0.0f, 800.0f, -10.0f}, afAt[3] = {0.0f, 0.0f, 0.0f};
        const float afCubeEye[3] = {0.0f, 500.0f, -600.0f}, afCubeAt[3] = {0.0f, 60.0f, 0.0f};
        return DrawSceneFrom(p_bCube ? afCubeEye : afEye, p_bCube ? afCubeAt : afAt, p_bCube);
    }
    std::vector<uint32_t> DrawSceneFrom(const float p_afEye[3], const float p_afAt[3], bool p_bCube)
    {
        SetCamera(p_afEye, p_afAt, g_nWidth, g_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        SubmitPolygonalInstance(m_nGround, &m_Ground, 1, nullptr);
        if (p_bCube)
            SubmitPolygonalInstance(m_nCube, &m_Cube, 1, nullptr);
        // The main frame's light step, then the hand-off.
        UpdateFrameLights();
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        EXPECT_TRUE(BeginScene());
        ResetRenderState();
        RestoreBackBuffer();
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        SetEngineViewport(0, 0, g_nWidth, g_nHeight);
        ClearRenderTarget(7, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
        RenderLevelFrame(SLevelFrameSteps());
        EXPECT_TRUE(EndScene());
        return m_Scope.Read(g_pFrameTargets->Bitmap(e_FrameTarget_DiffuseLight));
    }
    void Keep(const char* p_szName, const std::vector<uint32_t>& p_aPixels)
    {
        if (!HasFailure())
            return;
        // The light targets' alpha is not written: shown opaque.
        std::vector<uint32_t> aOpaque = p_aPixels;
        for (uint32_t& c : aOpaque)
            c |= 0xFF000000u;
        std::printf("picture: %s\n", m_Scope.WritePng(p_szName, g_nWidth, g_nHeight, aOpaque).c_str());
    }
    static uint32_t At(const std::vector<uint32_t>& a, int x, int y) { return a[size_t(y) * size_t(g_nWidth) + size_t(x)]; }
    // Pixels that differ from the base beyond the given distance from the centre.
    static int ChangedOutside(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, float p_fRadius)
    {
        int n = 0;
        for (int y = 0; y < g_nHeight; ++y)
            for (int x = 0; x < g_nWidth; ++x)
            {
                const float dx = float(x) + 0.5f - float(g_nWidth / 2), dy = float(y) + 0.5f - float(g_nHeight / 2);
                if (std::sqrt(dx * dx + dy * dy) > p_fRadius && (At(a, x, y) & 0xFFFFFF) != (At(b, x, y) & 0xFFFFFF))
                    ++n;
            }
        return n;
    }

    CTechniqueScope m_Scope;
    int32_t m_nLastLight = -1;
    CSarvelBaseLight* m_pLastLight = nullptr;
    int32_t m_nGround = -1, m_nCube = -1, m_nLayeredCube = -1;
    SMatrix34 m_aGround, m_aCube;
    SRenderInstance m_Ground, m_Cube;
};

// The world-to-screen scale of the top view: 800 units above the ground,
// 60 degrees of height over the screen's height.
float PixelsFor(float p_fUnits)
{
    return p_fUnits / (800.0f * std::tan(0.5235988f)) * float(g_nHeight / 2);
}

TEST_F(LightsGpuTest, PointLightMakesARoundDiscFallingFromItsCentre)
{
    SetSun(0.6f);
    const std::vector<uint32_t> aBase = DrawScene();
    AddLight(3, 1.0f, 200.0f, 0.0f, 50.0f, 0.0f);
    const std::vector<uint32_t> aLit = DrawScene();
    const int cx = g_nWidth / 2, cy = g_nHeight / 2;
    const int nBase = Red(At(aBase, cx, cy));
    EXPECT_NEAR(nBase, int(255.0f * 0.3f), 3) << "the sun straight down, halved";
    const int nCentre = Red(At(aLit, cx, cy));
    EXPECT_GT(nCentre - nBase, 60);
    // Radial probes in four directions: never rising, back to the base
    // before the disc's edge; the four half-light radii agree (round).
    const int aDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const int nEdge = int(PixelsFor(std::sqrt(200.0f * 200.0f - 50.0f * 50.0f))) + 2;
    int anHalf[4] = {};
    for (int d = 0; d < 4; ++d)
    {
        int nPrevious = 255;
        for (int r = 0; r < cy - 1; ++r)
        {
            const int v = Red(At(aLit, cx + r * aDirections[d][0], cy + r * aDirections[d][1]));
            EXPECT_LE(v, nPrevious + 1) << "direction " << d << " radius " << r;
            nPrevious = v;
            if (anHalf[d] == 0 && v - nBase < (nCentre - nBase) / 2)
                anHalf[d] = r;
            if (r >= nEdge)
                EXPECT_NEAR(v, nBase, 1) << "direction " << d << " radius " << r;
        }
    }
    for (int d = 1; d < 4; ++d)
        EXPECT_NEAR(anHalf[d], anHalf[0], 2);
    // Outside the light's volume (1.2 x its range) nothing changed.
    EXPECT_EQ(ChangedOutside(aBase, aLit, PixelsFor(240.0f) + 2.0f), 0);
    Keep("point_light.png", aLit);
}

TEST_F(LightsGpuTest, NegativeAmbientLightDarkensALitArea)
{
    SetSun(0.6f);
    const std::vector<uint32_t> aBase = DrawScene();
    CSarvelBaseLight* p = AddLight(0, -1.0f, 200.0f, 0.0f, 50.0f, 0.0f);
    // The subtracted colour is -h (1 - colour): black takes half a unit away.
    p->m_afColour[0] = p->m_afColour[1] = p->m_afColour[2] = 0.0f;
    const std::vector<uint32_t> aDark = DrawScene();
    const int cx = g_nWidth / 2, cy = g_nHeight / 2;
    EXPECT_LT(Red(At(aDark, cx, cy)), Red(At(aBase, cx, cy)) - 40);
    EXPECT_EQ(ChangedOutside(aBase, aDark, PixelsFor(240.0f) + 2.0f), 0);
    Keep("negative_light.png", aDark);
}

TEST_F(LightsGpuTest, SpotLightLightsItsConeWithItsTexture)
{
    // Left half red, right half blue.
    const int32_t nTexture = m_Scope.MakeTexture(2, 2, {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu});
    ASSERT_GE(nTexture, 0);
    const std::vector<uint32_t> aBase = DrawScene();
    CSarvelBaseLight* p = AddLight(6, 1.0f, 600.0f, 0.0f, 150.0f, 0.0f);
    p->m_afDirection[1] = -1.0f;
    p->m_afUp[1] = 0.0f;
    p->m_afUp[2] = 1.0f;
    p->m_fSpotValue1 = 1.0471976f; // 60 degrees
    p->m_fSpotValue2 = 0.6981317f; // 40 degrees
    p->m_nProjectionTexture = nTexture;
    const std::vector<uint32_t> aLit = DrawScene();
    const int cx = g_nWidth / 2, cy = g_nHeight / 2;
    // The footprint: lit inside the cone's circle (radius 150 tan 30), dark outside.
    const int nInner = int(PixelsFor(150.0f * std::tan(0.3490658f)));
    const int nOuter = int(PixelsFor(150.0f * std::tan(0.5235988f))) + 2;
    const uint32_t nLeft = At(aLit, cx - nInner / 2, cy), nRight = At(aLit, cx + nInner / 2, cy);
    EXPECT_GT(Red(nLeft) + Blue(nLeft), 50);
    EXPECT_GT(Red(nRight) + Blue(nRight), 50);
    // The texture: one side red, the other blue.
    EXPECT_TRUE((Red(nLeft) > Blue(nLeft) + 20 && Blue(nRight) > Red(nRight) + 20) ||
                (Blue(nLeft) > Red(nLeft) + 20 && Red(nRight) > Blue(nRight) + 20))
        << std::hex << nLeft << " " << nRight;
    EXPECT_EQ(ChangedOutside(aBase, aLit, float(nOuter)), 0);
    Keep("spot_light.png", aLit);
}

TEST_F(LightsGpuTest, SunLightsATiltedCubeByNDotL)
{
    // A cube turned 30 degrees about y and tilted 20 degrees about x.
    const float a = 0.5235988f, b = 0.3490658f, s = 60.0f;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Ry(a) Rx(b) scaled, moved up by 80.
    const float m[3][3] = {{ca, sa * sb, sa * cb}, {0.0f, cb, -sb}, {-sa, ca * sb, ca * cb}};
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
            m_aCube.m_af[r][k] = s * m[r][k];
        m_aCube.m_af[r][3] = r == 1 ? 80.0f : 0.0f;
    }
    const float fAngleXZ = 0.3f, fAngleY = 0.9f;
    SetSun(1.0f, fAngleXZ, fAngleY);
    // N.L alone: the cube's shadow on the ground is left out here.
    g_pLightsManager->GetShadowLight(g_pLightsManager->GetSunLight(0))->SetShadowStrength(0.0f);
    float afSun[4] = {0, 0, 0, 0};
    ComputeSunDirection(fAngleXZ, fAngleY, afSun);
    const std::vector<uint32_t> aLight = DrawScene(true);
    const std::vector<uint32_t> aNormals = m_Scope.Read(g_pFrameTargets->Bitmap(e_FrameTarget_Normals));
    const std::vector<uint32_t> aDepth = m_Scope.Read(g_pFrameTargets->Bitmap(e_FrameTarget_Depth));
    // Every pixel of the ground and the cube: diffuse = 0.5 x max(N.L, 0).
    int nChecked = 0, nWrong = 0, nCubeFaces = 0;
    for (size_t i = 0; i < aLight.size(); ++i)
    {
        if ((aDepth[i] & 0xFFFFFF) == 0xFFFFFF)
            continue;
        const float n[3] = {Red(aNormals[i]) / 127.5f - 1.0f, Green(aNormals[i]) / 127.5f - 1.0f,
                            Blue(aNormals[i]) / 127.5f - 1.0f};
        const float fLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float nl = -(n[0] * afSun[0] + n[1] * afSun[1] + n[2] * afSun[2]) / fLength;
        const int nExpected = int(std::lround(255.0f * 0.5f * std::fmax(nl, 0.0f)));
        ++nChecked;
        if (std::abs(Red(aLight[i]) - nExpected) > 4)
            ++nWrong;
        if (Green(aNormals[i]) < 240)
            ++nCubeFaces;
    }
    EXPECT_GT(nChecked, g_nWidth * g_nHeight / 2);
    EXPECT_GT(nCubeFaces, 200) << "the cube's sides are in view";
    EXPECT_LE(nWrong, nChecked / 50) << "edge pixels only";
    // Faces turned differently get different light.
    std::vector<int> aLevels;
    for (size_t i = 0; i < aLight.size(); ++i)
        if ((aDepth[i] & 0xFFFFFF) != 0xFFFFFF && Green(aNormals[i]) < 240)
            aLevels.push_back(Red(aLight[i]));
    ASSERT_FALSE(aLevels.empty());
    const auto [itMin, itMax] = std::minmax_element(aLevels.begin(), aLevels.end());
    EXPECT_GT(*itMax - *itMin, 30);
    Keep("sun_cube.png", aLight);
}

// --- shadows -------------------------------------------------------------------

// The pixel of a world point in the last frame's camera.
void ScreenOf(const float p_afWorld[3], int* p_pX, int* p_pY)
{
    const float* M = GetShaderViewProjection();
    const float p[4] = {p_afWorld[0], p_afWorld[1], p_afWorld[2], 1.0f};
    float c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = M[r * 4] * p[0] + M[r * 4 + 1] * p[1] + M[r * 4 + 2] * p[2] + M[r * 4 + 3] * p[3];
    *p_pX = int((c[0] / c[3] * 0.5f + 0.5f) * float(g_nWidth));
    *p_pY = int((0.5f - c[1] / c[3] * 0.5f) * float(g_nHeight));
}

// A cube on the ground seen from straight above, at a height that puts the
// ground in cascade 0, 1 or 2 (everything scaled with the height); the sun
// 45 degrees up, so the shadow falls on the ground beside the cube (+z).
struct SCascadeCase
{
    float m_fHeight;
    int m_nCascade;
};

class SunShadowGpuTest : public LightsGpuTest, public ::testing::WithParamInterface<SCascadeCase>
{
  protected:
    std::vector<uint32_t> DrawCubeFromAbove(float p_fHeight, float p_fStrength)
    {
        const float k = p_fHeight / 800.0f;
        m_aCube = Placement(60.0f * k, 0.0f, 60.0f * k, 0.0f);
        SetSun(1.0f, 0.0f, 0.7853982f);
        g_pLightsManager->GetShadowLight(g_pLightsManager->GetSunLight(0))->SetShadowStrength(p_fStrength);
        const float afEye[3] = {0.0f, p_fHeight, -p_fHeight / 80.0f}, afAt[3] = {0.0f, 0.0f, 0.0f};
        return DrawSceneFrom(afEye, afAt, true);
    }
    // The diffuse light at a ground point (world units of the 800 view, scaled).
    int Probe(const std::vector<uint32_t>& p_aPixels, float p_fHeight, float p_fX, float p_fZ)
    {
        const float k = p_fHeight / 800.0f;
        const float afPoint[3] = {p_fX * k, 0.0f, p_fZ * k};
        int x = 0, y = 0;
        ScreenOf(afPoint, &x, &y);
        EXPECT_TRUE(x >= 0 && x < g_nWidth && y >= 0 && y < g_nHeight) << x << " " << y;
        return Red(At(p_aPixels, std::clamp(x, 0, g_nWidth - 1), std::clamp(y, 0, g_nHeight - 1)));
    }
};

TEST_P(SunShadowGpuTest, ACubeCastsItsShadowInEachCascade)
{
    const float h = GetParam().m_fHeight;
    const std::vector<uint32_t> aShadowed = DrawCubeFromAbove(h, 1.0f);
    // The ground lit by the sun at 45 degrees, halved: 0.5 x 0.707.
    const int nBeside = Probe(aShadowed, h, 200.0f, 120.0f);
    const int nFront = Probe(aShadowed, h, 0.0f, -150.0f);
    const int nShadow = Probe(aShadowed, h, 0.0f, 120.0f);
    EXPECT_NEAR(nBeside, int(255.0f * 0.5f * 0.7071f), 4);
    EXPECT_NEAR(nFront, nBeside, 2);
    EXPECT_LT(nShadow, 10) << "the ground behind the cube, away from the sun, is in its shadow";
    // The shadow's outline: the cube's width (120) and length (120 at 45 degrees).
    EXPECT_LT(Probe(aShadowed, h, 0.0f, 170.0f), 10) << "still in the shadow near its end";
    EXPECT_NEAR(Probe(aShadowed, h, 0.0f, 240.0f), nBeside, 4) << "past the shadow's end";
    EXPECT_NEAR(Probe(aShadowed, h, 90.0f, 120.0f), nBeside, 4) << "beside the shadow";
    Keep(("sun_shadow_" + std::to_string(GetParam().m_nCascade) + ".png").c_str(), aShadowed);

    // Strength 0 removes the shadow; every pixel is as without a shadow map.
    const std::vector<uint32_t> aUnshadowed = DrawCubeFromAbove(h, 0.0f);
    EXPECT_NEAR(Probe(aUnshadowed, h, 0.0f, 120.0f), nBeside, 4);
    int nDarker = 0;
    for (size_t i = 0; i < aShadowed.size(); ++i)
        nDarker += Red(aShadowed[i]) + 40 < Red(aUnshadowed[i]);
    // The shadow's area on screen: about 120 x 120 world units (scaled).
    const float fSide = PixelsFor(120.0f);
    EXPECT_GT(nDarker, int(0.6f * fSide * fSide));
    EXPECT_LT(nDarker, int(1.4f * fSide * fSide));
}

// A rigid part with a second diffuse layer casts its shadow in each cascade.
TEST_F(SunShadowGpuTest, ARigidSecondLayerPartCastsInEachCascade)
{
    m_nCube = m_nLayeredCube;
    for (const float h : {200.0f, 800.0f, 2000.0f})
    {
        const std::vector<uint32_t> aPixels = DrawCubeFromAbove(h, 1.0f);
        const int nBeside = Probe(aPixels, h, 200.0f, 120.0f);
        EXPECT_GT(nBeside, 60) << h;
        EXPECT_LT(Probe(aPixels, h, 0.0f, 120.0f), 10) << "height " << h;
        Keep(("layered_sun_shadow_" + std::to_string(int(h)) + ".png").c_str(), aPixels);
    }
}

// Under full clouds the first sun passes through the global bank's cloud
// texture: the ground from high above shows lit gaps and dimmed patches, and
// no part of it is left without sun.
TEST_F(SunShadowGpuTest, FullCloudsLetTheSunThroughTheGlobalBanksCloudTexture)
{
    ASSERT_TRUE(ResourceTest::LoadGlobalBankTextures()) << "the global bank is not built or cannot be read";
    const float h = 2000.0f;
    SLightEnvironment Env;
    const int nClear = Probe(DrawCubeFromAbove(h, 0.0f), h, 200.0f, 120.0f);
    Env.m_fCloudShade = 1.0f;
    SetLightEnvironment(Env);
    const std::vector<uint32_t> aClouded = DrawCubeFromAbove(h, 0.0f);
    SetLightEnvironment(SLightEnvironment());
    FreeResourceBank(0, 1u << e_Resource_Texture);
    ResetResourceBanks();

    // The ground's pixels: the middle of the screen, clear of its borders.
    int nMin = 255, nMax = 0;
    for (int y = g_nHeight / 8; y < g_nHeight * 7 / 8; ++y)
        for (int x = g_nWidth / 8; x < g_nWidth * 7 / 8; ++x)
        {
            const int r = Red(At(aClouded, x, y));
            nMin = std::min(nMin, r);
            nMax = std::max(nMax, r);
        }
    std::printf("clear %d; under full clouds from %d to %d\n", nClear, nMin, nMax);
    EXPECT_NEAR(nClear, int(255.0f * 0.5f * 0.7071f), 4);
    EXPECT_GT(nMax, nClear * 9 / 10) << "a gap between the clouds lets the whole sun through";
    EXPECT_LT(nMin, nClear * 6 / 10) << "a thick cloud holds back most of it";
    EXPECT_GT(nMin, nClear / 5) << "no cloud is black";
    Keep("sun_through_clouds.png", aClouded);
}

INSTANTIATE_TEST_SUITE_P(Cascades, SunShadowGpuTest,
                         ::testing::Values(SCascadeCase{200.0f, 0}, SCascadeCase{800.0f, 1}, SCascadeCase{2000.0f, 2}),
                         [](const ::testing::TestParamInfo<SCascadeCase>& p) {
                             return "Cascade" + std::to_string(p.param.m_nCascade);
                         });

// A cube on the ground (0..60 high) under a spot or point light placed to
// its +x side, seen from straight above: the cube's shadow falls on the
// ground at -x. Probes: in the shadow (-45, 0) and beside the cube at the
// same distance from the light's foot (100, 145), so both get the same light.
class ShadowedLightGpuTest : public LightsGpuTest
{
  protected:
    void SetUp() override
    {
        LightsGpuTest::SetUp();
        if (HasFatalFailure())
            return;
        m_aCube = Placement(30.0f, 0.0f, 30.0f, 0.0f);
    }
    SShadowLight* AddShadowedLight(int32_t p_nType, int32_t p_nTable)
    {
        CSarvelBaseLight* p = AddLight(p_nType, 4.0f, p_nType == 3 ? 400.0f : 600.0f, 100.0f,
                                       p_nType == 3 ? 150.0f : 300.0f, 0.0f);
        p->m_afDirection[1] = -1.0f;
        p->m_afUp[1] = 0.0f;
        p->m_afUp[2] = 1.0f;
        p->m_fSpotValue1 = 1.5707964f; // 90 degrees
        p->m_fSpotValue2 = 1.3962634f; // 80 degrees
        p->m_nProjectionTexture = m_Scope.MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
        SShadowLight* pRecord = g_pLightsManager->GetShadowLight(m_nLastLight);
        pRecord->SetLight(m_nLastLight);
        pRecord->SetShadowTargets(p_nTable, -1, -1, -1);
        return pRecord;
    }
    std::vector<uint32_t> Draw()
    {
        const float afEye[3] = {0.0f, 800.0f, -10.0f}, afAt[3] = {0.0f, 0.0f, 0.0f};
        return DrawSceneFrom(afEye, afAt, true);
    }
    // The light at a ground point of the top view (z up the screen).
    int Probe(const std::vector<uint32_t>& p_aPixels, float p_fX, float p_fZ)
    {
        const int x = g_nWidth / 2 + int(PixelsFor(p_fX)), y = g_nHeight / 2 - int(PixelsFor(p_fZ));
        return Red(At(p_aPixels, std::clamp(x, 0, g_nWidth - 1), std::clamp(y, 0, g_nHeight - 1)));
    }
    // The shadow darkens the probe behind the cube and nothing beside it;
    // strength 0 brings the light back; the mask temporaries end free.
    void ExpectCubeShadow(SShadowLight* p_pRecord, const char* p_szPicture)
    {
        const std::vector<uint32_t> aShadowed = Draw();
        const int nShadow = Probe(aShadowed, -45.0f, 0.0f), nBeside = Probe(aShadowed, 100.0f, 145.0f);
        EXPECT_GT(nBeside, 20) << "the light reaches the ground beside the cube";
        EXPECT_LT(nShadow, nBeside / 4) << "the ground behind the cube is in its shadow";
        EXPECT_NEAR(Probe(aShadowed, 100.0f, -145.0f), nBeside, 3) << "the other side is lit alike";
        EXPECT_EQ(g_ShadowMaskTargets.m_pMask, nullptr) << "the mask is free after the light";
        Keep(p_szPicture, aShadowed);
        p_pRecord->SetShadowStrength(0.0f);
        Draw();
        const std::vector<uint32_t> aUnshadowed = Draw();
        EXPECT_NEAR(Probe(aUnshadowed, -45.0f, 0.0f), nBeside, 6) << "strength 0 casts no shadow";
        EXPECT_NEAR(Probe(aUnshadowed, 100.0f, 145.0f), nBeside, 3);
    }
};

TEST_F(ShadowedLightGpuTest, ASpotLightCastsTheCubesShadow)
{
    SShadowLight* pRecord = AddShadowedLight(6, 3);
    pRecord->m_bUpdateEveryFrame = true;
    ExpectCubeShadow(pRecord, "spot_shadow.png");
    EXPECT_EQ(pRecord->m_pStaticCache, nullptr) << "a light updated every frame keeps to its own map";
}

TEST_F(ShadowedLightGpuTest, APointLightCastsTheCubesShadowThroughItsParaboloid)
{
    SShadowLight* pRecord = AddShadowedLight(3, 0);
    ExpectCubeShadow(pRecord, "point_shadow.png");
    // Its map is not the cache's size: it draws its own map every frame.
    EXPECT_TRUE(pRecord->m_bUpdateEveryFrame);
    EXPECT_EQ(pRecord->m_pStaticCache, nullptr);
}

// A rigid part with a second diffuse layer (no blend weights in its
// vertices) casts in spot and point maps like a plain one.
TEST_F(ShadowedLightGpuTest, ARigidSecondLayerPartCastsInSpotAndPointMaps)
{
    m_nCube = m_nLayeredCube;
    SShadowLight* pSpot = AddShadowedLight(6, 3);
    pSpot->m_bUpdateEveryFrame = true;
    ExpectCubeShadow(pSpot, "layered_spot_shadow.png");
    SetLightIntensity(m_nLastLight, 0.0f);
    ExpectCubeShadow(AddShadowedLight(3, 0), "layered_point_shadow.png");
}

// A card 100 across whose diffuse map is transparent in its middle (the
// middle half of each side) hangs over the ground: its shadow in the sun's
// cascades and in a spot map has a lit hole, whether the card is alpha
// tested through its alpha mask or is a leaf card.
struct SCardCase
{
    const char* m_szName;
    const char* m_szSemantic;
};

class HoledCardShadowGpuTest : public ShadowedLightGpuTest, public ::testing::WithParamInterface<SCardCase>
{
  protected:
    void SetUp() override
    {
        ShadowedLightGpuTest::SetUp();
        if (HasFatalFailure())
            return;
        ResourceTest::CResourceScope& R = m_Scope.Resources();
        std::vector<uint32_t> aTexels(64, 0xFF808080u);
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x)
                aTexels[size_t(y * 8 + x)] = 0x00808080u;
        ASSERT_TRUE(TestSupport::WritePngARGB(R.Data("holed.png"), 8, 8, aTexels));
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "Diffuse";
        Xml.m_aTextures = {{"DIFFUSEMAP", "holed.png", true}};
        Xml.m_aParameters = {MaterialTest::FloatParameter(GetParam().m_szSemantic, GetParam().m_szSemantic ==
                                                                                       std::string("SHADOW_TYPE")
                                                                                   ? "1"
                                                                                   : "2")};
        ASSERT_TRUE(MaterialTest::WriteTextFile(R.Data("card.mat"), MaterialTest::MaterialXmlText(Xml)));
        ASSERT_TRUE(WriteFile(R.Data("Meshes/card.msh"), BuildGroundMesh("card")));
        m_nCube = LoadMeshFile("card.msh");
        ASSERT_GE(m_nCube, 0) << R.ReadDebugLog();
    }
    int ProbeAt(const std::vector<uint32_t>& p_aPixels, float p_fX, float p_fZ)
    {
        const float afPoint[3] = {p_fX, 0.0f, p_fZ};
        int x = 0, y = 0;
        ScreenOf(afPoint, &x, &y);
        return Red(At(p_aPixels, std::clamp(x, 0, g_nWidth - 1), std::clamp(y, 0, g_nHeight - 1)));
    }
};

TEST_P(HoledCardShadowGpuTest, TheShadowIsLitUnderTheHoleAndDarkUnderTheCard)
{
    // The sun at 45 degrees: the card 150 up casts 150 towards +z, its hole
    // over (0, 150), its solid rim at x = +-44.
    SetSun(1.0f, 0.0f, 0.7853982f);
    m_aCube = Placement(50.0f, 0.0f, 150.0f, 0.0f);
    const std::vector<uint32_t> aSun = Draw();
    const int nSunBeside = ProbeAt(aSun, 120.0f, 150.0f);
    EXPECT_GT(nSunBeside, 60);
    EXPECT_NEAR(ProbeAt(aSun, 0.0f, 150.0f), nSunBeside, 8) << "the light passes through the hole";
    EXPECT_LT(ProbeAt(aSun, -44.0f, 150.0f), 10) << "the card's rim casts";
    EXPECT_LT(ProbeAt(aSun, 44.0f, 150.0f), 10);
    EXPECT_LT(ProbeAt(aSun, 0.0f, 106.0f), 10);
    Keep((std::string("holed_card_sun_") + GetParam().m_szName + ".png").c_str(), aSun);

    // A spot 400 up at x = 150 and the card 200 up over x = 50: its shadow
    // twice its size around (-50, 0), the hole there, the rim at x = -120
    // and z = +-70.
    SetSun(0.0f);
    SShadowLight* pSpot = AddShadowedLight(6, 3);
    pSpot->m_bUpdateEveryFrame = true;
    CSarvelBaseLight* pLight = m_pLastLight;
    pLight->m_afPosition[0] = 150.0f;
    pLight->m_afPosition[1] = 400.0f;
    pLight->m_fRange1 = 900.0f;
    m_aCube = Placement(40.0f, 50.0f, 200.0f, 0.0f);
    const std::vector<uint32_t> aSpot = Draw();
    const int nSpotBeside = ProbeAt(aSpot, -50.0f, 130.0f);
    const int nHole = ProbeAt(aSpot, -50.0f, 0.0f);
    EXPECT_GT(nSpotBeside, 20);
    EXPECT_GT(nHole, nSpotBeside / 2) << "the light passes through the hole";
    EXPECT_LT(ProbeAt(aSpot, -120.0f, 0.0f), nHole / 4) << "the card's rim casts";
    EXPECT_LT(ProbeAt(aSpot, -50.0f, 70.0f), nHole / 4);
    EXPECT_LT(ProbeAt(aSpot, -50.0f, -70.0f), nHole / 4);
    Keep((std::string("holed_card_spot_") + GetParam().m_szName + ".png").c_str(), aSpot);
}

INSTANTIATE_TEST_SUITE_P(Cards, HoledCardShadowGpuTest,
                         ::testing::Values(SCardCase{"AlphaMask", "ALPHA_MASK"}, SCardCase{"Leaf", "SHADOW_TYPE"}),
                         [](const ::testing::TestParamInfo<SCardCase>& p) { return std::string(p.param.m_szName); });

// A still scene under a spot light holding the static cache: the cache takes
// the still casters on the first two frames, the light's own map then only
// the moving ones, and the picture is the one of a map drawn every frame.
TEST_F(ShadowedLightGpuTest, TheStaticCacheGivesTheSamePictureAsAMapDrawnEveryFrame)
{
    SShadowLight* pRecord = AddShadowedLight(6, 3);
    pRecord->m_bUpdateEveryFrame = true;
    Draw();
    const std::vector<uint32_t> aDynamic = Draw();
    ASSERT_EQ(pRecord->m_pStaticCache, nullptr);

    pRecord->m_bUpdateEveryFrame = false;
    m_Ground.m_nFlags |= kRenderInstanceStillCaster;
    m_Cube.m_nFlags |= kRenderInstanceStillCaster;
    Draw();
    ASSERT_NE(pRecord->m_pStaticCache, nullptr);
    EXPECT_TRUE(pRecord->m_pStaticCache->m_bInUse);
    const int32_t nFirst = pRecord->m_nCacheFrame;
    EXPECT_NE(nFirst, 0);
    EXPECT_EQ(pRecord->m_nLastDrawnFrame, nFirst);
    Draw();
    EXPECT_EQ(pRecord->m_nCacheFrame, nFirst) << "drawn again on the next frame, from the same start";
    const std::vector<uint32_t> aCached = Draw();
    EXPECT_GT(pRecord->m_nLastDrawnFrame, pRecord->m_nCacheFrame + 1);
    int nDifferent = 0;
    for (size_t i = 0; i < aCached.size(); ++i)
        nDifferent += std::abs(Red(aCached[i]) - Red(aDynamic[i])) > 2;
    EXPECT_EQ(nDifferent, 0);
    EXPECT_LT(Probe(aCached, -45.0f, 0.0f), Probe(aCached, 100.0f, 145.0f) / 4);
    Keep("static_cache.png", aCached);

    // The cube starts moving: its own map takes it, the shadow stays.
    m_Cube.m_nFlags = 0;
    const std::vector<uint32_t> aMoving = Draw();
    EXPECT_LT(Probe(aMoving, -45.0f, 0.0f), Probe(aMoving, 100.0f, 145.0f) / 4);
    // One light drew a shadow mask in the frame before; the cached light is
    // not counted among the dynamic ones.
    ClearDebugText(true);
    Draw();
    bool bCounted = false, bDynamic = false;
    ClearDebugText(false);
    for (const char* p = GetNextDebugText(); p != nullptr; p = GetNextDebugText())
    {
        bCounted |= std::string(p) == "Nb Shadow Lights 1";
        bDynamic |= std::string(p).rfind("Nb Shadow Lights dynamiques", 0) == 0;
    }
    EXPECT_TRUE(bCounted);
    EXPECT_FALSE(bDynamic);

    // A frame without the light gives the cache back.
    SetLightIntensity(m_nLastLight, 0.0f);
    Draw();
    EXPECT_EQ(pRecord->m_pStaticCache, nullptr);
    ASSERT_NE(g_pStaticShadowCache, nullptr);
    EXPECT_FALSE(g_pStaticShadowCache->m_bInUse);
}

} // namespace
