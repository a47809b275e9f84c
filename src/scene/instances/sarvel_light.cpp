#include "scene/instances/sarvel_light.h"

#include <cstring>

void CSarvelBaseLight::GetPosition(float p_afOut[4]) const { std::memcpy(p_afOut, m_afPosition, sizeof(m_afPosition)); }
void CSarvelBaseLight::GetColor(float p_afOut[4]) const { std::memcpy(p_afOut, m_afColour, sizeof(m_afColour)); }
void CSarvelBaseLight::GetDirection(float p_afOut[4]) const
{
    std::memcpy(p_afOut, m_afDirection, sizeof(m_afDirection));
}
void CSarvelBaseLight::GetUpVector(float p_afOut[4]) const { std::memcpy(p_afOut, m_afUp, sizeof(m_afUp)); }

void CSarvelBaseLight::SetPosition(float p_fX, float p_fY, float p_fZ, float p_fW)
{
    m_afPosition[0] = p_fX;
    m_afPosition[1] = p_fY;
    m_afPosition[2] = p_fZ;
    m_afPosition[3] = p_fW;
}

void CSarvelBaseLight::SetIntensity(float p_fValue)
{
    if (m_bSwitchedOff)
        m_fSavedIntensity = p_fValue;
    else
        m_fIntensity = p_fValue;
}

void CSarvelBaseLight::SwitchOff()
{
    if (m_bSwitchedOff)
        return;
    m_fSavedIntensity = m_fIntensity;
    m_fIntensity = 0.0f;
    m_bSwitchedOff = true;
}

void CSarvelBaseLight::SwitchOn()
{
    if (!m_bSwitchedOff)
        return;
    m_fIntensity = m_fSavedIntensity;
    m_fSavedIntensity = 0.0f;
    m_bSwitchedOff = false;
}

void CSarvelInstanceLight::SetPosition(float p_fX, float p_fY, float p_fZ, float p_fW)
{
    CSarvelBaseLight::SetPosition(p_fX, p_fY, p_fZ, p_fW);
    m_vPosition = {p_fX, p_fY, p_fZ};
}
