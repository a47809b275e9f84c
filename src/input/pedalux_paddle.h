#pragma once

#include "input/device.h"

// Exercise-bike pad: 21 values that nothing on this platform writes.
class CPedaluxPaddle : public CDevice, public CBaseInput
{
public:
    static constexpr int e_ValueCount = 21;

    // Null (with a report) when one exists already.
    static CPedaluxPaddle* Create();
    ~CPedaluxPaddle() override;

    void DestroyAll() override;
    void Update(float p_fTimeStep) override;
    float GetPressure(int p_nIndex) override;

    static int GetInstanceCount() { return ms_nInstanceCount; }

private:
    CPedaluxPaddle();
    float m_afValues[e_ValueCount] = {};

    static CPedaluxPaddle* ms_pInstance;
    static int ms_nInstanceCount;
};
