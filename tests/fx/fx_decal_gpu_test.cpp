// Decals drawn by GL on Mesa's software renderer inside the level frame: a
// grey ground seen from above, a stored decal and a one-frame decal queued
// by the effects' own drawer on the frame's decal list, read back and
// compared with the bare frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/fog_pass.h"
#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/RenderTarget/level_render_targets.h"
#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"
#include "support/deferred_scene.h"
#include "support/material_xml_writer.h"
#include "support/png_image.h"
#include "support/technique_fixture.h"

using namespace SarvelEngine;
using namespace TechniqueTest;
using namespace DeferredScene;

namespace
{

// The length must not be 0, since it is the divisor. The view direction below, (0, -420, 400), has
// length 580 and becomes about (0, -0.724, 0.690).
SVector3 Normalised(SVector3 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// The order of the arguments sets the sign: y cross z gives +x, while z cross y gives -x. The view
// basis in SetUp relies on this.
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// SetUp writes a grey texture, a material and a ground mesh to disk, loads them and prepares the
// frame targets. DrawFrame then renders one whole level frame and returns its pixels, and
// CountTinted looks for decal colours in them. Much of the state is global, so TearDown puts back
// the hooks, the fog, the light level and the decal environment.
class FxDecalGpuTest : public ::testing::Test
{
  protected:
    FxDecalGpuTest() : m_Scope(QELBRIN_DATA_DIR "/Shaders", Gpu::e_Backend_GL) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        m_nWidth = GetBackBufferWidth();
        m_nHeight = GetBackBufferHeight();
        ResourceTest::CResourceScope& R = m_Scope.Resources();
        // Equal red, green and blue keep the bare ground out of both counts of CountTinted.
        ASSERT_TRUE(TestSupport::WritePngARGB(R.Data("grey.png"), 2, 2, std::vector<uint32_t>(4, 0xFF808080u)));
        std::filesystem::create_directories(R.Data("Meshes"));
        SetMeshPath(0, "/Meshes/");
        SetMaterialPath(0, "/");
        SetTexturePath(0, "/");
        MaterialTest::SMaterialXml Xml;
        Xml.m_sType = "Diffuse";
        Xml.m_aTextures = {{"DIFFUSEMAP", "grey.png", true}};
        ASSERT_TRUE(MaterialTest::WriteTextFile(R.Data("ground.mat"), MaterialTest::MaterialXmlText(Xml)));
        // The texture, the material and the mesh must all be on disk before LoadMeshFile runs.
        ASSERT_TRUE(WriteFile(R.Data("Meshes/ground.msh"), BuildGroundMesh("ground")));
        m_nGround = LoadMeshFile("ground.msh");
        ASSERT_GE(m_nGround, 0) << R.ReadDebugLog();
        m_GroundPlace = Placement(400.0f, 0, 0, 0);
        // Only one hook is replaced in a copy; the saved set goes back in TearDown.
        m_SavedHooks = GetEngineGameHooks();
        SEngineGameHooks Hooks = m_SavedHooks;
        Hooks.m_pfnSelectDrawList = &GetDrawListPlacement;
        SetEngineGameHooks(Hooks);
        CreateLevelRenderTargets();
        ASSERT_NE(g_pFrameTargets, nullptr);
        g_FogSettings = SFogSettings();
        g_FogSettings.m_anFogColor[3] = 0;
        SetStandInLightLevel(0.5f);
        SetDebugView(false, 0);
        // View 0 as the effects see it: the camera's right and up, its eye.
        const SVector3 vForward = Normalised({kAt[0] - kEye[0], kAt[1] - kEye[1], kAt[2] - kEye[2]});
        const SVector3 vRight = Normalised(Cross({0, 1, 0}, vForward));
        // Up is forward cross right: with right = (1, 0, 0) it comes to about (0, 0.690, 0.724),
        // tilted forward because the camera looks down.
        g_aFxViewBasis[0] = {{vRight, Cross(vForward, vRight), vForward}};
        g_aFxViewPosition[0] = {kEye[0], kEye[1], kEye[2]};
        // Without a sink the items go to the frame's draw list, which is the path under test.
        SetFxDrawSink(nullptr, nullptr);
        GetFxDecalEnvironment() = SFxDecalEnvironment{};
    }
    void TearDown() override
    {
        // The environment holds a pointer to the test's ambient colour function, which must not
        // reach the next test.
        GetFxDecalEnvironment() = SFxDecalEnvironment{};
        g_FogSettings = SFogSettings();
        HandOffFogSettings();
        ReleaseLevelRenderTargets();
        SetEngineGameHooks(m_SavedHooks);
        ResetRenderState();
        SetStandInLightLevel(1.0f);
    }
    // One level frame with the ground; the effects' step queues its items
    // between the scene's submission and the drawing.
    std::vector<uint32_t> DrawFrame(void (*p_pfnEffects)() = nullptr)
    {
        SetCamera(kEye, kAt, m_nWidth, m_nHeight);
        HandOffFogSettings();
        EngineUpdate(true);
        m_Ground.m_pPalette = &m_GroundPlace;
        m_Ground.m_nGameInstance = 0;
        m_Ground.m_fRadius = 5000.0f;
        m_Ground.m_pParams = nullptr;
        SubmitPolygonalInstance(m_nGround, &m_Ground, 1, nullptr);
        // The step is a plain function pointer, so the lambdas passed in cannot capture anything
        // and reach the decal store through g_pFxDecal.
        if (p_pfnEffects != nullptr)
            p_pfnEffects();
        UnlockDynamicVertices();
        g_pDrawList->BeginDraw();
        EXPECT_TRUE(BeginScene());
        ResetRenderState();
        RestoreBackBuffer();
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZWriteEnable, 1);
        m_Scope.Device()->SetRenderState(Gpu::e_RS_ZFunc, Gpu::e_Cmp_LessEqual);
        SetEngineViewport(0, 0, m_nWidth, m_nHeight);
        // The background is a dark blue of 24, which counts as neither red nor green.
        ClearRenderTarget(7, 0.0f, 0.0f, 24.0f / 255.0f, 1.0f, 1.0f, 0);
        SLevelFrameSteps Steps;
        RenderLevelFrame(Steps);
        EXPECT_TRUE(EndScene());
        return m_Scope.Read(-1);
    }
    // Pixels of the columns [x0, x1) whose colour is mostly red (or green).
    int CountTinted(const std::vector<uint32_t>& a, float p_fX0, float p_fX1, bool p_bGreen) const
    {
        int n = 0;
        // Both column limits are cut to whole numbers in the same way, so the ranges 0 to 0.5 and
        // 0.5 to 1 meet without a gap or a shared column.
        for (int y = 0; y < m_nHeight; ++y)
            for (int x = int(p_fX0 * float(m_nWidth)); x < int(p_fX1 * float(m_nWidth)); ++x)
            {
                const uint32_t c = a[size_t(y) * size_t(m_nWidth) + size_t(x)];
                const int r = Red(c), g = Green(c), b = Blue(c);
                // The leading channel must exceed both others by more than 100: (200, 50, 50) is
                // red, (190, 100, 90) is not, and grey never is.
                if (p_bGreen ? (g > r + 100 && g > b + 100) : (r > g + 100 && r > b + 100))
                    ++n;
            }
        return n;
    }
    void Keep(const char* p_szName, const std::vector<uint32_t>& p_aPixels)
    {
        // The picture is written only after a failure, so a passing run leaves none behind.
        if (HasFailure())
            std::printf("picture: %s\n", m_Scope.WritePng(p_szName, m_nWidth, m_nHeight, p_aPixels).c_str());
    }

    // The eye is above and behind the ground and looks at x = 0, z = 20. The decals at x = -120
    // and x = 120 on that same z therefore fall in different halves of the picture.
    static constexpr float kEye[3] = {0.0f, 420.0f, -380.0f};
    static constexpr float kAt[3] = {0.0f, 0.0f, 20.0f};
    CTechniqueScope m_Scope;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int32_t m_nGround = -1;
    SMatrix34 m_GroundPlace;
    SRenderInstance m_Ground;
    SEngineGameHooks m_SavedHooks;
};

TEST_F(FxDecalGpuTest, StoredAndOneFrameDecalsLieOnTheGround)
{
    // The bare frame proves that the scene has no tint of its own, and is the base for counting
    // changed pixels later.
    const std::vector<uint32_t> aBare = DrawFrame();
    EXPECT_EQ(CountTinted(aBare, 0.0f, 1.0f, false) + CountTinted(aBare, 0.0f, 1.0f, true), 0);

    // A lit decal in a red light on the left, stored; a green one-frame decal
    // on the right. Neither has a texture (white).
    GetFxDecalEnvironment().m_pfnAmbientColor = [](float c[3]) { c[0] = 0.66f, c[1] = 0.0f, c[2] = 0.0f; };
    CreateFxDecal();
    ASSERT_NE(g_pFxDecal, nullptr);
    // No colour is passed here; the red comes from the ambient colour set above.
    g_pFxDecal->Add({-120.0f, 0.0f, 20.0f}, {0.0f, 1.0f, 0.0f}, 0.3f, -1, 60.0f, true, false, true, 0.0f, 0.0f, 100.0f);
    const std::vector<uint32_t> aDecals = DrawFrame([] {
        UpdateFxDecal();
        // The green value is the third byte, 128.
        const uint8_t aGreen[4] = {255, 0, 128, 0};
        // This normal leans about 6 degrees toward +x and is not of unit length (about 1.005),
        // unlike the upright one of the stored decal.
        DrawDecalNow({120.0f, 0.0f, 20.0f}, {0.1f, 1.0f, 0.0f}, 0.0f, -1, aGreen, 60.0f, false, false, true);
    });
    // Red only on the left half, green only on the right; the rest of the
    // ground keeps its grey.
    EXPECT_GT(CountTinted(aDecals, 0.0f, 0.5f, false), m_nWidth * m_nHeight / 100);
    EXPECT_EQ(CountTinted(aDecals, 0.5f, 1.0f, false), 0);
    EXPECT_GT(CountTinted(aDecals, 0.5f, 1.0f, true), m_nWidth * m_nHeight / 100);
    EXPECT_EQ(CountTinted(aDecals, 0.0f, 0.5f, true), 0);
    // Counts every pixel that differs at all, so a faint change that CountTinted would pass over
    // is seen too.
    const int nChanged = [&] {
        int n = 0;
        for (size_t i = 0; i < aBare.size(); ++i)
            n += aBare[i] != aDecals[i] ? 1 : 0;
        return n;
    }();
    EXPECT_LT(nChanged, int(aBare.size()) / 3);

    // An emptied store draws nothing in the next frame.
    g_pFxDecal->Clear();
    // The store still exists and is still updated, so this shows that Clear removed the decal
    // itself. The green decal was queued for one frame only and is not queued again.
    const std::vector<uint32_t> aCleared = DrawFrame([] { UpdateFxDecal(); });
    EXPECT_EQ(CountTinted(aCleared, 0.0f, 1.0f, false), 0);
    DestroyFxDecal();
    Keep("fx_decal_bare.png", aBare);
    Keep("fx_decals.png", aDecals);
}

} // namespace
