#pragma once

// View 0 as a fixed target camera: the tests that project world points
// through the game's main view (ground-item highlights, world billboards)
// aim it at a point and give the cameras back afterwards.

#include "render/device/viewports.h"
#include "scene/camera/cameras.h"

namespace TestSupport
{
// View 0 at *p_pEye looking at *p_pLook over a back buffer of the given
// size; the camera keeps both pointers until ReleaseFixedViewCamera.
inline void AimFixedViewCamera(SVector3* p_pEye, SVector3* p_pLook, int p_nWidth, int p_nHeight)
{
    ResetViewports();
    SetCameraBackBufferSize(p_nWidth, p_nHeight);
    ResetAllCameras();
    CVantorCamera_Target& rCamera = GetCameraSet(0)->m_Target;
    SetCameraMode(0, e_CameraModeTarget);
    rCamera.m_Motion.SetType(e_CameraMotionFixe);
    rCamera.m_Motion.m_Params.m_pFixePosition = p_pEye;
    FollowWithTargetCamera(0, p_pLook, 0.0f);
    UpdateCamera(0, 0.1f);
    InvalidateViewMatrices();
    UpdateViewMatrices();
}

// The cameras as the other tests expect them: reset, 640 x 480.
inline void ReleaseFixedViewCamera()
{
    ResetAllCameras();
    SetCameraBackBufferSize(640, 480);
}
} // namespace TestSupport
