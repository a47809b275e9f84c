/*
 * Keeps a pointer position within its limits: it starts at the centre, and each X or Y set first
 * saves the old value, then clamps the new one.
 */
#include "input/cursor.h"

#include <algorithm>

#include "input/input_error.h"

CCursor::CCursor(float p_fMaxX, float p_fMaxY, float p_fMaxZ)
    : m_fMaxX(p_fMaxX), m_fMaxY(p_fMaxY), m_fMaxZ(p_fMaxZ), m_fX(p_fMaxX / 2.0f), m_fY(p_fMaxY / 2.0f),
      m_fZ(p_fMaxZ / 2.0f), m_fPrevX(m_fX), m_fPrevY(m_fY), m_fPrevZ(m_fZ)
{
}

void CCursor::SetX(float p_fValue)
{
    // Saved before the write; with a maximum of 640, setting 700 from 320 leaves 320 here and 640
    // in m_fX.
    m_fPrevX = m_fX;
    m_fX = std::clamp(p_fValue, 0.0f, m_fMaxX);
}

void CCursor::SetY(float p_fValue)
{
    m_fPrevY = m_fY;
    m_fY = std::clamp(p_fValue, 0.0f, m_fMaxY);
}

void CCursor::SetSensibility(float p_fSensibility)
{
    // The limits only trigger a report; the value is stored as given.
    if (p_fSensibility < MIN_SENS_MOUSE || p_fSensibility > m_fSensibility_Max)
        InputError("CCursor :: SetSensibility() - p_fSensibility < MIN_SENS_MOUSE || p_fSensibility > m_fSensibility_Max");
    m_fSensibility = p_fSensibility;
}
