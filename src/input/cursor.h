/*
 * Holds a pointer position whose X and Y setters clamp it to 0 and the maximum; the fields are
 * public, so writing them directly bypasses both the clamp and the saved previous value.
 */
#pragma once

// A pointer position inside the mouse or a touch.
class CCursor
{
public:
    static constexpr float MIN_SENS_MOUSE = 0.00001f;

    CCursor(float p_fMaxX = 640.0f, float p_fMaxY = 480.0f, float p_fMaxZ = 1000.0f);

    void SetX(float p_fValue);
    void SetY(float p_fValue);
    void SetSensibility(float p_fSensibility);

    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    float GetSensibility() const { return m_fSensibility; }

    float m_fMaxX;
    float m_fMaxY;
    float m_fMaxZ;
    float m_fSensibility_Max = 10.0f;
    float m_fX;
    float m_fY;
    float m_fZ;
    // Declared after m_fX, m_fY and m_fZ because the constructor copies those here, and members
    // initialise in declaration order.
    float m_fPrevX;
    float m_fPrevY;
    float m_fPrevZ;
    float m_afDirection[3] = {0.0f, 0.0f, 0.0f};
    float m_fSpeed = 0.0f;
    float m_fSensibility = 1.0f;
    float m_fStartX = 0.0f;
    float m_fStartY = 0.0f;
    float m_fStartZ = 0.0f;
};
