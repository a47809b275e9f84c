// Frames of the test world seen by a camera circling the door, drawn by the
// rasterizer on Mesa's software renderer with the view's own matrices, saved
// as PNG at three times and checked: the door stays at the screen centre,
// the wall shows behind it while the camera faces the wall, and the camera
// never ends up behind the wall.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/raster/rasterizer.h"
#include "render/raster/texture2d.h"
#include "scene/camera/camera_fixture.h"
#include "support/png_image.h"

using namespace CameraTest;

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kBackground = 0xFF000000u;
// Halves of what shows: the plain commands modulate the white texture by 2.
constexpr uint32_t kFloor = 0xFF404040u, kWall = 0xFF800000u, kDoor = 0xFF000080u;

void AddTriangles(CVantorRasterizer& p_Raster, const std::vector<SVector3>& p_avPoints, uint32_t p_nColor)
{
    SRenderCommand* pCommand = p_Raster.NewCommand(GetWhiteTexture(), 0, 24, e_RenderCommand_Plain);
    ASSERT_NE(pCommand, nullptr);
    uint8_t* p = pCommand->m_pData;
    for (const SVector3& v : p_avPoints)
    {
        const float afUv[2] = {0, 0};
        std::memcpy(p, &v, 12);
        std::memcpy(p + 12, &p_nColor, 4);
        std::memcpy(p + 16, afUv, 8);
        p += 24;
    }
    pCommand->m_nVertexCount = int32_t(p_avPoints.size());
    pCommand->m_nViewMask = 1u;
}

// Two triangles of a quad a b c d.
std::vector<SVector3> Quad(const SVector3& a, const SVector3& b, const SVector3& c, const SVector3& d)
{
    return {a, b, c, a, c, d};
}

class CameraFramesTest : public CameraWorldTest
{
  protected:
    void SetUp() override
    {
        CameraWorldTest::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetErrorBoxEnabled(false);
        SetDataRoot(QELBRIN_DATA_DIR);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        ASSERT_EQ(m_pWrapper->Create(nullptr, kWidth, kHeight, 32, 1, 1, 0, 1), 0);
        m_pDevice = m_pWrapper->GetDevice();
        SarvelEngine::ResetRenderState();
    }
    void TearDown() override
    {
        m_pRaster.reset();
        ReleaseBuiltinTextures();
        m_pWrapper.reset();
        CameraWorldTest::TearDown();
    }
    std::vector<uint32_t> Draw(const std::string& p_sPng)
    {
        InvalidateViewMatrices();
        UpdateViewMatrices();
        const SCameraViewRecord& R = *GetCameraViewRecord(0);
        m_pRaster->SetViewport(-1);
        m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
        m_pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
        m_pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
        m_pRaster->BeginCommands();
        m_pRaster->SetViewport(0);
        // The view's own matrices (row-vector form, as the device takes them).
        float afIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_pDevice->SetTransform(Gpu::e_Transform_World, afIdentity);
        m_pDevice->SetTransform(Gpu::e_Transform_View, R.m_afView);
        m_pDevice->SetTransform(Gpu::e_Transform_Projection, R.m_afProjection);
        m_pRaster->DrawOpaqueCommands();
        m_pRaster->EndScene();
        Gpu::CSurface* pBack = nullptr;
        std::vector<uint32_t> aPixels;
        EXPECT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
        EXPECT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
        pBack->Release();
        EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/" + p_sPng, kWidth, kHeight,
                                              aPixels));
        return aPixels;
    }
    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }
    static int CountRed(const std::vector<uint32_t>& a)
    {
        int n = 0;
        for (uint32_t c : a)
            n += (R(c) > 200 && G(c) < 60 && B(c) < 60) ? 1 : 0;
        return n;
    }
    static bool IsBlue(uint32_t c) { return B(c) > 200 && R(c) < 60 && G(c) < 60; }

    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
    std::unique_ptr<CVantorRasterizer> m_pRaster;
};
} // namespace

TEST_F(CameraFramesTest, CirclingTheDoorFramesItAndKeepsInFrontOfTheWall)
{
    m_pRaster.reset(CreatePCRasterizer(64, 65536));
    m_pRaster->SetProjectionMode(1);
    m_pRaster->ResetCommands();
    // The test world: the floor, the wall at x = 1500 and the door, a small
    // box. A list draws its newest command first: the door goes in first.
    const SVector3 vDoor = {1300, 100, 300};
    const float s = 20.0f;
    std::vector<SVector3> avBox;
    for (int nAxis = 0; nAxis < 3; ++nAxis)
        for (float fSide : {-s, s})
        {
            SVector3 c[4];
            for (int k = 0; k < 4; ++k)
            {
                float af[3];
                af[nAxis] = fSide;
                af[(nAxis + 1) % 3] = (k == 0 || k == 3) ? -s : s;
                af[(nAxis + 2) % 3] = (k < 2) ? -s : s;
                c[k] = {vDoor.x + af[0], vDoor.y + af[1], vDoor.z + af[2]};
            }
            const std::vector<SVector3> q = Quad(c[0], c[1], c[2], c[3]);
            avBox.insert(avBox.end(), q.begin(), q.end());
        }
    AddTriangles(*m_pRaster, avBox, kDoor);
    AddTriangles(*m_pRaster, Quad({1500, 0, -500}, {1500, 300, -500}, {1500, 300, 500}, {1500, 0, 500}), kWall);
    AddTriangles(*m_pRaster, Quad({-2000, 0, -2000}, {-2000, 0, 2000}, {2000, 0, 2000}, {2000, 0, -2000}), kFloor);
    m_pRaster->GetListHead(2);

    m_apInstances[1]->m_vPosition = vDoor;
    SCameraSet& rSet = *GetCameraSet(0);
    rSet.m_Target.m_vPosition = {1000, 100, 300};
    Post(e_CameraEventMode, {0, e_CameraModeTarget});
    Post(e_CameraEventFollowInstance, {0, 1, 0});
    Post(e_CameraEventCircle, {0, 1});
    SCircleCameraParams& rCircle = rSet.m_Target.m_Motion.m_Params.m_Circle;
    rCircle.m_fElevation = 0.4f;
    rCircle.m_fAngularSpeed = 1.0f; // a quarter turn per second
    ASSERT_EQ(rSet.m_Target.m_Motion.GetType(), e_CameraMotionCircle);

    // 0 s: west of the door, the wall behind it; 1 s: south, the wall to the
    // side; 2 s: east, pulled in front of the wall, which is behind the camera.
    struct SShot
    {
        const char* m_szPng;
        int m_nWall; // 1 seen, 0 not seen, -1 not checked
    };
    const SShot aShots[3] = {{"camera_circle_0s.png", 1}, {"camera_circle_1s.png", -1}, {"camera_circle_2s.png", 0}};
    for (int nShot = 0; nShot < 3; ++nShot)
    {
        if (nShot > 0)
            Run(30, 1.0f / 30.0f);
        else
            UpdateCamera(0, 0.0f);
        const std::vector<uint32_t> a = Draw(aShots[nShot].m_szPng);
        std::printf("shot %d: camera (%.1f, %.1f, %.1f), %d wall pixels\n", nShot, double(rSet.m_Target.m_vPosition.x),
                    double(rSet.m_Target.m_vPosition.y), double(rSet.m_Target.m_vPosition.z), CountRed(a));
        EXPECT_TRUE(IsBlue(a[size_t(kHeight / 2) * kWidth + kWidth / 2])) << nShot;
        EXPECT_LE(rSet.m_Target.m_vPosition.x, 1495.01f) << nShot;
        if (aShots[nShot].m_nWall == 1)
        {
            EXPECT_GT(CountRed(a), kWidth * kHeight / 20) << nShot;
        }
        else if (aShots[nShot].m_nWall == 0)
        {
            EXPECT_EQ(CountRed(a), 0) << nShot;
        }
    }
}

// The game's own drawing path (the cameras hand their view to the rasterizer,
// which draws with its render view) against the screen places the cameras
// report: two markers, one on the camera's right and below the eye, one on
// its left and above, must show where `ProjectToView` puts them, the first on
// the right half of the frame, the second on the left half and higher up.
TEST_F(CameraFramesTest, ProjectedPlacesMatchWhereTheWorldIsDrawn)
{
    m_pRaster.reset(CreatePCRasterizer(64, 65536));
    m_pRaster->SetProjectionMode(1);
    m_pRaster->SetViewCount(1);
    m_pRaster->ResetCommands();
    CVantorCamera* pCamera = GetActiveCamera(0);
    ASSERT_NE(pCamera, nullptr);
    // Eye at (0, 100, 0); rows: right (1, 0, 0), up (0, 1, 0), forward (0, 0, 1).
    const float afRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(pCamera->m_afRotation, afRows, sizeof(afRows));
    pCamera->m_vPosition = {0, 100, 0};
    constexpr uint32_t kRight = 0xFF800000u, kLeft = 0xFF000080u;
    const SVector3 avMarks[2] = {{300, 40, 1000}, {-200, 180, 1000}};
    const uint32_t anColours[2] = {kRight, kLeft};
    for (int i = 0; i < 2; ++i)
    {
        const SVector3& c = avMarks[i];
        const SVector3 a = {c.x - 30, c.y - 30, c.z}, b = {c.x + 30, c.y - 30, c.z}, d = {c.x + 30, c.y + 30, c.z},
                       e = {c.x - 30, c.y + 30, c.z};
        // Both windings: whichever way the opaque pass culls, one shows.
        std::vector<SVector3> av = Quad(a, b, d, e);
        const std::vector<SVector3> avBack = Quad(a, e, d, b);
        av.insert(av.end(), avBack.begin(), avBack.end());
        AddTriangles(*m_pRaster, av, anColours[i]);
    }
    m_pRaster->GetListHead(2);

    InvalidateViewMatrices();
    UpdateViewMatrices();
    UpdateViewCameras();
    m_pRaster->CopyViewsForRender();
    m_pRaster->SetViewport(-1);
    m_pDevice->Clear(Gpu::e_Clear_Target | Gpu::e_Clear_ZBuffer, kBackground, 1.0f, 0);
    m_pDevice->SetRenderState(Gpu::e_RS_ZEnable, 0);
    m_pDevice->SetRenderState(Gpu::e_RS_Lighting, 0);
    m_pRaster->BeginCommands();
    m_pRaster->SetViewport(0);
    m_pRaster->ApplyViewTransforms(0);
    m_pRaster->DrawOpaqueCommands();
    m_pRaster->EndScene();
    Gpu::CSurface* pBack = nullptr;
    std::vector<uint32_t> aPixels;
    ASSERT_EQ(m_pDevice->GetBackBuffer(&pBack), Gpu::e_Result_Ok);
    ASSERT_EQ(m_pDevice->ReadSurface(pBack, aPixels), Gpu::e_Result_Ok);
    pBack->Release();
    EXPECT_TRUE(TestSupport::WritePngARGB(TestSupport::GetImageOutputDir() + "/camera_projected_marks.png", kWidth,
                                          kHeight, aPixels));

    float afDrawnX[2], afDrawnY[2];
    for (int i = 0; i < 2; ++i)
    {
        // The marker's drawn pixels (a channel over 100 where it is coloured).
        double dX = 0.0, dY = 0.0;
        int nCount = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const uint32_t c = aPixels[size_t(y) * kWidth + size_t(x)];
                if ((i == 0 ? R(c) : B(c)) > 100 && (i == 0 ? B(c) : R(c)) < 60)
                {
                    dX += x + 0.5;
                    dY += y + 0.5;
                    ++nCount;
                }
            }
        ASSERT_GT(nCount, 100) << "marker " << i << " is drawn";
        afDrawnX[i] = float(dX / nCount) / kWidth;
        afDrawnY[i] = float(dY / nCount) / kHeight;
        float x = -1.0f, y = -1.0f;
        ASSERT_TRUE(ProjectToView(0, avMarks[i], &x, &y)) << i;
        std::printf("marker %d: drawn at (%.3f, %.3f) from %d pixels, projected to (%.3f, %.3f)\n", i,
                    double(afDrawnX[i]), double(afDrawnY[i]), nCount, double(x), double(y));
        EXPECT_NEAR(x, afDrawnX[i], 0.02f) << i;
        EXPECT_NEAR(y, afDrawnY[i], 0.02f) << i;
        // The same place through the virtual screen, and back into the world
        // at the marker's depth.
        float fVx = -1.0f, fVy = -1.0f;
        ASSERT_TRUE(ProjectToVirtualScreen(0, avMarks[i], &fVx, &fVy)) << i;
        EXPECT_NEAR(fVx, afDrawnX[i] * 640.0f, 13.0f) << i;
        SVector3 vBack{};
        ASSERT_TRUE(UnprojectScreenPoint(0, fVx, fVy, avMarks[i].z, &vBack)) << i;
        EXPECT_NEAR(vBack.x, avMarks[i].x, 1.0f) << i;
        EXPECT_NEAR(vBack.y, avMarks[i].y, 1.0f) << i;
        EXPECT_NEAR(vBack.z, avMarks[i].z, 1.0f) << i;
    }
    // The camera's right is the frame's right; up is up.
    EXPECT_GT(afDrawnX[0], 0.55f);
    EXPECT_LT(afDrawnX[1], 0.45f);
    EXPECT_LT(afDrawnY[1], afDrawnY[0]);
}
