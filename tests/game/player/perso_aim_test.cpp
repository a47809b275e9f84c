// Aim helpers: the profiles' ranges by weapon class, the scope, and the
// dead zone of an analog goal.
#include <gtest/gtest.h>

#include <cmath>

#include "game/player/perso_aim.h"

// Compares aim profile lookups and the goal's pressure mapping with literal values; a range is
// computed from the fetched profile, so a wrong figure can come from either step.
TEST(PersoAimTest, EachClassHasItsRangeAndAScopeReachesFurther)
{
    // Classes 9, -1 and 42 expect the same 2400 range and 50 degree view, so an unlisted class
    // number still has to give a usable profile.
    const struct
    {
        int32_t m_nClass;
        bool m_bScoped;
        float m_fRange;
        float m_fFieldOfView;
    } aCases[] = {
        {0, false, 2400.0f, 46.0f},  {7, false, 2400.0f, 46.0f}, {1, false, 2800.0f, 46.0f},
        {2, false, 3600.0f, 42.0f},  {2, true, 4400.0f, 38.0f},  {3, false, 1700.0f, 50.0f},
        {4, false, 2000.0f, 46.0f},  {9, false, 2400.0f, 50.0f}, {-1, false, 2400.0f, 50.0f},
        {42, false, 2400.0f, 50.0f},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_nClass);
        const SPersoAimProfile P = GetAimProfile(C.m_nClass, C.m_bScoped);
        EXPECT_FLOAT_EQ(GetAimProfileRange(P), C.m_fRange);
        EXPECT_FLOAT_EQ(P.m_fFieldOfView, C.m_fFieldOfView);
    }
    EXPECT_FLOAT_EQ(GetDefaultAimProfile().m_fFieldOfView, 50.0f);
    EXPECT_EQ(GetDefaultAimProfile().m_nFarMaxBlur, 4000);
}

TEST(PersoAimTest, TheGoalDeadZone)
{
    // Pressure up to 0.2 gives 0 and the remaining 0.8 is stretched over the whole axis: 0.6 gives
    // (0.6 - 0.2) / 0.8 = 0.5.
    const struct
    {
        float m_fPressure;
        float m_fAxis;
    } aCases[] = {{0.0f, 0.0f}, {0.19f, 0.0f}, {0.2f, 0.0f},  {0.6f, 0.5f},
                  {1.0f, 1.0f}, {1.5f, 1.0f},  {-1.0f, 0.0f}, {NAN, 0.0f}};
    for (const auto& C : aCases)
        EXPECT_NEAR(ApplyGoalDeadZone(C.m_fPressure), C.m_fAxis, 1e-6f) << C.m_fPressure;
}
