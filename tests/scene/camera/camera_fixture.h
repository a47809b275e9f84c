// The cameras' test world: the two-cell floor with the wall at x = 1500
// (facing -x, y 0..300, z -500..500), an instance table of a few entries,
// viewport 0 alone on a 640 x 480 back buffer, and every camera reset.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "render/device/viewports.h"
#include "scene/camera/camera_events.h"
#include "scene/camera/cameras.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "platform/script_message.h"
#include "support/world_fixture.h"

namespace CameraTest
{

// Gives each camera test a fresh world and a short way to drive it. Tests send script events
// through Post, which packs them with Message, then advance player 0 with Run and read the camera
// state. Message box text goes through CaptureBox into one static list that outlives each test, so
// SetUp empties it before installing the hook.
inline std::vector<std::string>& Boxes()
{
    static std::vector<std::string> s_a;
    return s_a;
}
inline void CaptureBox(const char*, const char* p_szText) { Boxes().emplace_back(p_szText); }

inline SScriptMessage Message(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
{
    // Value initialisation starts m_nArgc at 0, which the loop uses as its write index: {0, 1}
    // fills slots 0 and 1 and leaves a count of 2.
    SScriptMessage m{};
    m.m_nCode = p_nCode;
    for (int32_t v : p_anArgs)
        m.m_anArgs[m.m_nArgc++] = v;
    return m;
}

class CameraWorldTest : public ::testing::Test
{
  protected:
    static constexpr int32_t kInstances = 4;

    void SetUp() override
    {
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(WorldTest::TwoCellWorld()));
        m_pWorld->AllocateInstanceTable(kInstances);
        for (int32_t i = 0; i < kInstances; ++i)
        {
            m_apInstances[i] = new CInstance_Polygonal();
            // The id equals the array index, so instance number 2 in an event means
            // m_apInstances[2].
            m_apInstances[i]->m_nId = uint32_t(i);
            ASSERT_TRUE(m_pWorld->SetInstance(m_apInstances[i]));
        }
        ResetViewports();
        SetCameraBackBufferSize(640, 480);
        ResetAllCameras();
        for (int32_t n = 0; n < kCameraPlayerCount; ++n)
        {
            SCameraSet& rSet = *GetCameraSet(n);
            for (CVantorCamera* p : {static_cast<CVantorCamera*>(&rSet.m_Free), static_cast<CVantorCamera*>(&rSet.m_Target),
                                     static_cast<CVantorCamera*>(&rSet.m_Instance)})
                p->m_Motion.RestoreDefaults();
        }
        // View records stay cached until invalidated, so one from the previous test could
        // otherwise be reused.
        InvalidateViewMatrices();
        Boxes().clear();
        SetMessageBoxHook(&CaptureBox);
    }
    void TearDown() override
    {
        SetMessageBoxHook(nullptr);
        SetViewCameraObserver(nullptr);
        // Cameras can still point at instance positions, so they are reset before the world goes.
        ResetAllCameras();
        ClearDynamicCollisionList();
        delete m_pWorld;
    }
    void Post(int32_t p_nCode, std::initializer_list<int32_t> p_anArgs)
    {
        // False is expected for refused events too; tests detect those through
        // GetRefusedCameraEventCount.
        EXPECT_FALSE(HandleCameraEvent(Message(p_nCode, p_anArgs)));
    }
    void Run(int32_t p_nFrames, float p_fDt)
    {
        for (int32_t i = 0; i < p_nFrames; ++i)
            UpdateCamera(0, p_fDt);
    }

    CVantorWorld* m_pWorld = nullptr;
    CInstance_Polygonal* m_apInstances[kInstances] = {};
};

} // namespace CameraTest
