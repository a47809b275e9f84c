/*
 * Declares the button that a player's goal holds, with its source, pressure limits and current
 * state in one data block. Link chooses the source, Process advances the state, and the getters
 * read the result without changing it. The device and surface pointers are borrowed and must be
 * dropped before those objects are destroyed.
 */
#pragma once

#include "input/surface.h"

class CDevice;

// One device button linked to a goal, with its press state machine.
class CPaddleButton
{
public:
    // Process assigns CSurface movement states to these values directly, so the numbering of both
    // enums must stay in step.
    enum EState
    {
        e_State_None = 0,
        e_State_Up = 1,
        e_State_JustPressed = 2,
        e_State_Held = 3,
        e_State_JustReleased = 4,
    };

    struct SData
    {
        int m_nButton = -1;
        int m_eState = e_State_Up;
        int m_eButtonType = 0;
        CDevice* m_pDevice = nullptr;
        CSurface* m_pSurfaceUsed = nullptr;
        float m_fStoredPressure = 0.0f;
        float m_fPressureMax = 1000.0f;
        // Pressure from which the button counts as pushed; a key giving 1000 passes, one giving 0
        // does not.
        float m_fMinPressureForPush = 500.0f;
        float m_fTimeInState = 0.0f;
        float m_fInhibitTime = 0.1f;
        float m_fRemainingInhibit = 0.1f;
    };

    void Reset();
    void SetMaxPressure(float p_fPressureMax);
    void SetMinPressureForPush(float p_fMinPressure);
    void DecreaseInhibit(float p_fAmount);
    float GetPressure() const;
    float GetPressureBetween(float p_fMin, float p_fMax) const;
    // The surface's movement records of this button's movement type.
    const CSurface::SMovement* GetMovement() const;
    void Process(float p_fTimeStep);

    void Link(int p_eType, int p_nCode, CDevice* p_pDevice, CSurface* p_pSurface);
    // Has an effect on GetPressure only while no device is linked.
    void SetStoredPressure(float p_fPressure) { m_sData.m_fStoredPressure = p_fPressure; }

    int GetState() const { return m_sData.m_eState; }
    int GetButtonType() const { return m_sData.m_eButtonType; }
    int GetButtonCode() const { return m_sData.m_nButton; }
    CDevice* GetDevice() const { return m_sData.m_pDevice; }
    CSurface* GetSurface() const { return m_sData.m_pSurfaceUsed; }
    float GetMaxPressure() const { return m_sData.m_fPressureMax; }
    float GetMinPressureForPush() const { return m_sData.m_fMinPressureForPush; }

private:
    SData m_sData;
};
