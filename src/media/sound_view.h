// The views the listeners follow: four views with an enabled flag, a
// position (world units) and a 3 x 3 orientation (rows right, up, forward).
// The game fills them from the player cameras through a view source; without
// one (tools, tests) they are set by hand, and view 0 starts enabled at the
// origin looking down +z.
#pragma once

struct SSoundView
{
    bool m_bEnabled = false;
    float m_vPosition[3] = {};
    float m_aRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

constexpr int k_nSoundViewCount = 4;
// Projection of view 0 without a view source: vertical field of view and aspect.
constexpr float k_fSoundViewFovY = 1.0471976f; // 60 degrees
constexpr float k_fSoundViewAspect = 4.0f / 3.0f;

// Where the views come from: a view's placement (false: the view is not
// shown) and view 0's projection (false when the point is behind the camera).
struct SSoundViewSource
{
    bool (*m_pfnGetView)(int p_nView, SSoundView* p_pOut) = nullptr;
    bool (*m_pfnProject)(const float* p_pPosition, float* p_pX, float* p_pY) = nullptr;
};
void SetSoundViewSource(const SSoundViewSource& p_rSource);

SSoundView* GetSoundView(int p_nView);
void ResetSoundViews();
// Screen position (0..1, y down) of a world point in view 0; false when it
// lies behind the camera plane (the point is then mirrored in front).
bool ProjectToSoundView(const float* p_pPosition, float* p_pX, float* p_pY);

// The frame's listener step: listener n follows view n while it is shown;
// listener 0's orientation is the camera's in gameplay (frame mode 1) and
// the identity otherwise.
void UpdateSoundListeners(int p_nFrameMode);
