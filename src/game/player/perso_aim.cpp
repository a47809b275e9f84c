/*
 * Picks fixed aim settings by hand class, derives a weapon range from them and rescales analog
 * pressures; its functions keep no state.
 */
#include "game/player/perso_aim.h"

#include <algorithm>
#include <cmath>

SPersoAimProfile GetDefaultAimProfile()
{
    return SPersoAimProfile();
}

SPersoAimProfile GetAimProfile(int32_t p_nHandClass, bool p_bScoped)
{
    SPersoAimProfile P;
    switch (p_nHandClass)
    {
    case 0:
    case 7:
        P = {46.0f, 2000, 300, 1000.0f, 800.0f, 0.3f, 0.1f};
        break;
    case 1:
    case 5:
        P = {46.0f, 2000, 300, 1200.0f, 1000.0f, 0.2f, 0.1f};
        break;
    case 2:
        P = {42.0f, 2000, 1200, 1800.0f, 1200.0f, 0.1f, 0.0f};
        break;
    case 3:
    case 6:
    case 8:
        P = {50.0f, 2000, 300, 600.0f, 500.0f, 0.5f, 0.2f};
        break;
    case 4:
        P = {46.0f, 2000, 300, 800.0f, 600.0f, 0.3f, 0.1f};
        break;
    default:
        P = {50.0f, 2000, 300, 1000.0f, 800.0f, 0.3f, 0.2f};
        break;
    }
    // Applied after the switch, so it covers every class, the default included: class 2 becomes
    // 2200, 1600 and 38 degrees.
    if (p_bScoped)
    {
        P.m_fFocusDistance += 400.0f;
        P.m_fFocusRange += 400.0f;
        P.m_fFieldOfView -= 4.0f;
    }
    return P;
}

float GetAimProfileRange(const SPersoAimProfile& p_rProfile)
{
    // Class 2 without a scope gives 1800 + 1200 + 600 = 3600; a scope adds 800.
    return p_rProfile.m_fFocusDistance + p_rProfile.m_fFocusRange + 0.3f * float(p_rProfile.m_nFarMaxBlur);
}

float ApplyGoalDeadZone(float p_fPressure)
{
    if (!std::isfinite(p_fPressure) || p_fPressure < 0.2f)
        return 0.0f;
    // Rescaled so that the value starts from 0 at the threshold without a jump: 0.6 gives 0.5.
    return std::min((p_fPressure - 0.2f) / 0.8f, 1.0f);
}
