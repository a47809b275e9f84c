/*
 * Keeps a single pad object with 21 values and reports them on the 0..1000 pressure scale. Create
 * refuses a second object, and the static pointer and count are set by the constructor and cleared
 * by the destructor. Update writes only zeros, to values 7..10.
 */
#include "input/pedalux_paddle.h"

#include "input/input_error.h"
#include "platform/log.h"

CPedaluxPaddle* CPedaluxPaddle::ms_pInstance = nullptr;
int CPedaluxPaddle::ms_nInstanceCount = 0;

CPedaluxPaddle* CPedaluxPaddle::Create()
{
    DebugPrint("CPedaluxPaddle :: CPedaluxPaddle() %d (%p)", ms_nInstanceCount, static_cast<void*>(ms_pInstance));
    if (ms_nInstanceCount >= 1)
    {
        InputError("CPedaluxPaddle :: CPedaluxPaddle() - Too many instance");
        return nullptr;
    }
    return new CPedaluxPaddle();
}

CPedaluxPaddle::CPedaluxPaddle() : CDevice(e_Type_Pedalux)
{
    m_nIndex = 0;
    ms_pInstance = this;
    ms_nInstanceCount = 1;
    DebugPrint("CPedaluxPaddle :: CPedaluxPaddle() (DestroyAll : %p)", static_cast<void*>(this));
}

CPedaluxPaddle::~CPedaluxPaddle()
{
    DebugPrint("CPedaluxPaddle :: ~CPedaluxPaddle() is empty");
    if (ms_pInstance == this)
    {
        ms_pInstance = nullptr;
        ms_nInstanceCount = 0;
    }
}

// The object deleted here is the one the call was made on, so after the delete only static members
// may be touched.
void CPedaluxPaddle::DestroyAll()
{
    DebugPrint("CPedaluxPaddle :: DestroyAll(void) : %d\n", ms_nInstanceCount);
    if (ms_pInstance != nullptr)
    {
        DebugPrint("CPedaluxPaddle :: DestroyAll(void) before delete %d : %p\n", 0, static_cast<void*>(ms_pInstance));
        delete ms_pInstance;
        DebugPrint("CPedaluxPaddle :: DestroyAll(void) after delete %d\n", 0);
    }
    ms_nInstanceCount = 0;
}

void CPedaluxPaddle::Update(float)
{
    for (int i = 7; i <= 10; ++i)
        m_afValues[i] = 0.0f;
}

float CPedaluxPaddle::GetPressure(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= e_ValueCount)
    {
        InputError("CPedaluxPaddle :: GetPressure() - p_nIndex < 0 || p_nIndex >= %d", e_ValueCount);
        return 0.0f;
    }
    // Values are fractions, so 0.5 gives 500, matching the scale of the other pads.
    return m_afValues[p_nIndex] * 1000.0f;
}
