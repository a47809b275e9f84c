// Aim helpers the aiming, firing and camera code share: the aim profile of a
// weapon class (field of view and depth of field while aiming), the weapon
// range it gives, and the dead zone of an analog goal.
#pragma once

#include <cstdint>

struct SPersoAimProfile
{
    float m_fFieldOfView = 50.0f; // degrees
    int32_t m_nFarMaxBlur = 4000; // distance to the maximum blur beyond the focus
    int32_t m_nNearMaxBlur = 200; // distance to the maximum blur before it
    float m_fFocusDistance = 1500.0f;
    float m_fFocusRange = 1450.0f;
    float m_fNearVisible = 0.3f; // share of the near field always sharp
    float m_fFarVisible = 0.5f;  // share of the far field always sharp
};

// The framing while not aiming.
SPersoAimProfile GetDefaultAimProfile();
// The profile of a hand class (-1..10); a scope pushes the focus 400 further
// (and its range 400 wider) and narrows the field of view by 4 degrees.
SPersoAimProfile GetAimProfile(int32_t p_nHandClass, bool p_bScoped);
// Focus distance + focus range + 0.3 x the far distance to maximum blur.
float GetAimProfileRange(const SPersoAimProfile& p_rProfile);
// An analog goal's pressure past its dead zone: 0 below 0.2, then
// (pressure - 0.2) / 0.8, at most 1; a pressure that is not a number is 0.
float ApplyGoalDeadZone(float p_fPressure);
