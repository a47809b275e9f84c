/*
 * Declares a single-instance pad device that holds its zones and the pressures computed from them.
 * A zone stays idle until it is enabled with a rectangle, and it remembers between updates which
 * movement it follows. Update must run before GetPressure has anything but zeros to return.
 */
#pragma once

#include "input/device.h"

// A game pad drawn on surface 0: button zones and two stick zones.
class CVirtualPaddleOnSurface : public CDevice, public CBaseInput
{
public:
    static constexpr int e_ButtonZoneCount = 40;
    static constexpr int e_StickZoneCount = 2;
    // Slots 0 to 39 belong to buttons and 41 to 48 to the sticks; 40 and 49 stay 0.
    static constexpr int e_PressureCount = 50;

    // Null (with a report) when one exists already.
    static CVirtualPaddleOnSurface* Create();
    ~CVirtualPaddleOnSurface() override;

    void DestroyAll() override;
    void Update(float p_fTimeStep) override;
    float GetPressure(int p_nIndex) override;

    // Zones in the [0, 1000] space of the surface queries.
    void EnableButtonZone(int p_nZone, float p_fMinX, float p_fMinY, float p_fMaxX, float p_fMaxY);
    void EnableStickZone(int p_nZone, float p_fMinX, float p_fMinY, float p_fMaxX, float p_fMaxY);

    static int GetInstanceCount() { return ms_pInstance != nullptr ? 1 : 0; }

private:
    struct SRect
    {
        float m_fMinX = 0.0f;
        float m_fMinY = 0.0f;
        float m_fMaxX = 0.0f;
        float m_fMaxY = 0.0f;
        bool Contains(float p_fX, float p_fY) const
        {
            // The comparisons are strict, so a point on the edge is outside and a default,
            // all-zero rectangle contains nothing.
            return p_fX > m_fMinX && p_fX < m_fMaxX && p_fY > m_fMinY && p_fY < m_fMaxY;
        }
    };
    struct SStickZone
    {
        bool m_bEnabled = false;
        SRect m_sRect;
        float m_fHalfWidth = 0.0f;
        float m_fHalfHeight = 0.0f;
        bool m_bTracking = false;
        // Meaningful only while m_bTracking is true, since it is not reset when tracking ends.
        int m_nMovement = -1;
        // Where the finger landed, not the middle of the rectangle.
        float m_fCentreX = 0.0f;
        float m_fCentreY = 0.0f;
        float m_fX = 0.0f;
        float m_fY = 0.0f;
        // Both outputs stay within -1 to 1.
        float m_fOutX = 0.0f;
        float m_fOutY = 0.0f;
    };
    struct SButtonZone
    {
        bool m_bEnabled = false;
        SRect m_sRect;
        bool m_bTracking = false;
        int m_nMovement = -1;
    };

    CVirtualPaddleOnSurface();

    float m_afPressure[e_PressureCount] = {};
    SStickZone m_asStick[e_StickZoneCount];
    SButtonZone m_asButton[e_ButtonZoneCount];

    static CVirtualPaddleOnSurface* ms_pInstance;
};
