#pragma once

#include "input/cursor.h"
#include "input/device.h"

// Mouse: movement pressures, buttons and wheel, and a cursor in 640 x 480.
// Every mouse reads the same per-frame snapshot.
class CMouseNexGen : public CDevice, public CBaseInput
{
public:
    static constexpr int e_MaxInstance = 8;
    static constexpr int e_InputCount = 18;

    ~CMouseNexGen() override;
    void DestroyAll() override;
    void Update(float p_fTimeStep) override = 0;
    float GetPressure(int p_nInput) override;
    virtual float GetDeltaX() const { return static_cast<float>(m_nDeltaX); }
    virtual float GetDeltaY() const { return static_cast<float>(m_nDeltaY); }
    virtual void SetCursorX(float p_fValue) { m_sCursor.SetX(p_fValue); }
    virtual void SetCursorY(float p_fValue) { m_sCursor.SetY(p_fValue); }

    CCursor& GetCursor() { return m_sCursor; }
    const CCursor& GetCursor() const { return m_sCursor; }

    static int GetInstanceCount();
    static CMouseNexGen* GetInstance(int p_nIndex);

protected:
    CMouseNexGen();

    CCursor m_sCursor;
    int m_nDeltaX = 0;
    int m_nDeltaY = 0;
    int m_nDeltaWheel = 0;
    unsigned char m_abStateButtons[8] = {};
    float m_afMovePressure[4] = {}; // up, down, left, right
    // Buttons 0-7, wheel moved, wheel up, wheel down.
    unsigned char m_abButtons[14] = {};

    static CMouseNexGen* ms_apInstances[e_MaxInstance];
    static int ms_nInstanceCount;
};

class CMousePCNexGen : public CMouseNexGen
{
public:
    // Null (with a report) when the mouse table is full.
    static CMousePCNexGen* Create();
    ~CMousePCNexGen() override;
    void Update(float p_fTimeStep) override;

protected:
    CMousePCNexGen();
};
