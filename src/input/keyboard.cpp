/*
 * Keeps the keyboards in a fixed table and turns each frame's key states into down and
 * just-pressed answers. Update has ClearState move the current keys into the previous ones, lets
 * ReadState fill the current ones from the input snapshot, then compares the two sets. ReadState
 * gets keys only while the keyboard is acquired, which needs the window to have focus.
 */
#include "input/keyboard.h"

#include "input/direct_input.h"
#include "input/input_error.h"
#include "input/input_snapshot.h"

CKeyboardNexGen* CKeyboardNexGen::ms_apInstances[e_MaxInstance] = {};
int CKeyboardNexGen::ms_nInstanceCount = 0;

CKeyboardNexGen::CKeyboardNexGen() : CDevice(e_Type_Keyboard)
{
    m_nIndex = AddDeviceInstance(ms_apInstances, ms_nInstanceCount, this);
}

CKeyboardNexGen::~CKeyboardNexGen()
{
    RemoveDeviceInstance(ms_apInstances, ms_nInstanceCount, this);
}

void CKeyboardNexGen::DestroyAll()
{
    // The loop ends only because the destructor takes its own entry out of the table and lowers
    // the count.
    while (ms_nInstanceCount > 0)
        delete ms_apInstances[ms_nInstanceCount - 1];
}

void CKeyboardNexGen::ClearState()
{
    // The copy must come before the fill, or the keys of the last update would be lost.
    m_abPrevious = m_abCurrent;
    m_abCurrent.fill(0);
    m_abPressed.fill(0);
}

void CKeyboardNexGen::Update(float)
{
    ClearState();
    ReadState();
    // A press is up before and down now: a key held for three updates gives 1, 0, 0.
    for (int i = 0; i < e_KeyIndexCount; ++i)
        m_abPressed[i] = (m_abCurrent[i] != 0 && m_abPrevious[i] == 0) ? 1 : 0;
}

float CKeyboardNexGen::GetPressure(int p_nKeyIndex)
{
    return IsKeyDown(p_nKeyIndex) ? 1000.0f : 0.0f;
}

bool CKeyboardNexGen::IsKeyDown(int p_nKeyIndex) const
{
    return p_nKeyIndex >= 0 && p_nKeyIndex < e_KeyIndexCount && m_abCurrent[p_nKeyIndex] != 0;
}

bool CKeyboardNexGen::IsKeyPressed(int p_nKeyIndex) const
{
    return p_nKeyIndex >= 0 && p_nKeyIndex < e_KeyIndexCount && m_abPressed[p_nKeyIndex] != 0;
}

int CKeyboardNexGen::GetInstanceCount()
{
    return ms_nInstanceCount;
}

CKeyboardNexGen* CKeyboardNexGen::GetInstance(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= ms_nInstanceCount)
        return nullptr;
    return ms_apInstances[p_nIndex];
}

void CKeyboardNexGen::ClearAllStates()
{
    for (int i = 0; i < ms_nInstanceCount; ++i)
        ms_apInstances[i]->ClearState();
}

CKeyboardPCNexGen* CKeyboardPCNexGen::Create()
{
    // Checked before the constructor runs, since that already enters the object in the table.
    if (ms_nInstanceCount >= e_MaxInstance)
    {
        InputError("CKeyboardPCNexGen :: Create() - Too many instance (%d)", e_MaxInstance);
        return nullptr;
    }
    return new CKeyboardPCNexGen();
}

CKeyboardPCNexGen::CKeyboardPCNexGen()
{
    AddDirectInputUser();
    m_bState = Acquire();
}

CKeyboardPCNexGen::~CKeyboardPCNexGen()
{
    m_bState = false;
    ReleaseDirectInputUser();
}

bool CKeyboardPCNexGen::Acquire()
{
    // Foreground access: only while our window has the keyboard focus.
    return IsDirectInputAvailable() && CInputSnapshot::Get().HasKeyboardFocus();
}

void CKeyboardPCNexGen::ReadState()
{
    // A keyboard that gets the focus back is read in this same update; without focus the cleared
    // keys stay up.
    if (!m_bState)
    {
        m_bState = Acquire();
        if (!m_bState)
            return;
    }
    // One copy of the frame's keys; the read fails once focus is gone and every key stays up.
    if (!CInputSnapshot::Get().CopyKeyFrame(m_abCurrent.data(), e_KeyIndexNone))
        m_bState = false;
}
