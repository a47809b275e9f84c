/*
 * Supplies the sound code with two callbacks, one for a view's position and rotation and one that
 * projects a point to the screen of view 0.
 */
#include "app/camera_sound_views.h"

#include <cmath>
#include <cstring>

#include "media/sound_view.h"
#include "render/device/viewports.h"
#include "scene/camera/cameras.h"

namespace
{
// Returns false and leaves the output untouched when the view has no camera or its viewport is
// disabled.
bool GetCameraSoundView(int p_nView, SSoundView* p_pOut)
{
    const CVantorCamera* pCamera = GetActiveCamera(p_nView);
    if (pCamera == nullptr || IsViewportEnabled(p_nView) == 0)
        return false;
    p_pOut->m_vPosition[0] = pCamera->m_vPosition.x;
    p_pOut->m_vPosition[1] = pCamera->m_vPosition.y;
    p_pOut->m_vPosition[2] = pCamera->m_vPosition.z;
    std::memcpy(p_pOut->m_aRotation, pCamera->m_afRotation, sizeof(p_pOut->m_aRotation));
    return true;
}

// A point behind the camera is mirrored in front of it (and reported as behind).
bool ProjectToCameraSoundView(const float* p_pPosition, float* p_pX, float* p_pY)
{
    const SCameraViewRecord* pRecord = GetCameraViewRecord(0);
    SVector3 p = {p_pPosition[0], p_pPosition[1], p_pPosition[2]};
    const SVector3 vForward = {pRecord->m_afRotation[6], pRecord->m_afRotation[7], pRecord->m_afRotation[8]};
    SVector3 d = {p.x - pRecord->m_vPosition.x, p.y - pRecord->m_vPosition.y, p.z - pRecord->m_vPosition.z};
    // Moving the point along the forward vector, taken as unit length, changes only its depth,
    // which becomes at least 1: -5 moves by 10 to 5, and 0.3 moves by 0.7 to 1. The result is
    // false both for a failed projection and for an original depth of 0 or less.
    const float fDepth = d.Dot(vForward);
    const float fNewDepth = std::fabs(fDepth) < 1.0f ? 1.0f : std::fabs(fDepth);
    const float fMove = fNewDepth - fDepth;
    p = {p.x + vForward.x * fMove, p.y + vForward.y * fMove, p.z + vForward.z * fMove};
    if (!ProjectToView(0, p, p_pX, p_pY))
        return false;
    return fDepth > 0.0f;
}
} // namespace

void InstallCameraSoundViews()
{
    SSoundViewSource Source;
    Source.m_pfnGetView = &GetCameraSoundView;
    Source.m_pfnProject = &ProjectToCameraSoundView;
    SetSoundViewSource(Source);
}
