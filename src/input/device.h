#pragma once

// Base of every input peripheral: answers a pressure 0..1000 for a button
// code of its own.

enum EType
{
    e_Type_None = 0,
    e_Type_Mouse = 1,
    e_Type_Keyboard = 2,
    e_Type_Surface = 3,
    e_Type_Pad = 11,
    e_Type_Surface13 = 13,
    e_Type_Surface14 = 14,
    e_Type_VirtualPad = 15,
    e_Type_Pedalux = 16,
};

class CDevice
{
public:
    explicit CDevice(EType p_eType) : m_eType(p_eType) {}
    virtual ~CDevice() = default;
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Deletes every instance of this device's type.
    virtual void DestroyAll() = 0;
    virtual void Update(float p_fTimeStep) = 0;
    virtual float GetPressure(int p_nButton) = 0;

    EType GetType() const { return m_eType; }
    int GetIndex() const { return m_nIndex; }
    bool GetStateFlag() const { return m_bState; }

    static bool IsSurfaceTypeDevice(int p_eType)
    {
        return p_eType == e_Type_Surface || p_eType == e_Type_Surface13 || p_eType == e_Type_Surface14;
    }

protected:
    EType m_eType;
    int m_nIndex = -1;
    bool m_bState = false;
};

// Live-instance tables of the device classes: a fixed table of pointers kept
// packed, an instance's index being its slot when it was added.
template <typename T, int N>
int AddDeviceInstance(T* (&p_apTable)[N], int& p_nCount, T* p_pInstance)
{
    const int nIndex = p_nCount;
    if (p_nCount < N)
        p_apTable[p_nCount++] = p_pInstance;
    return nIndex;
}

template <typename T, int N>
void RemoveDeviceInstance(T* (&p_apTable)[N], int& p_nCount, T* p_pInstance)
{
    for (int i = 0; i < p_nCount; ++i)
    {
        if (p_apTable[i] == p_pInstance)
        {
            for (int j = i + 1; j < p_nCount; ++j)
                p_apTable[j - 1] = p_apTable[j];
            p_apTable[--p_nCount] = nullptr;
            return;
        }
    }
}

// Further base of the PC device classes; no operations of its own.
class CBaseInput
{
};

// Maps [a, b] linearly onto [c, d].
inline float Remap(float a, float b, float c, float d, float p_fValue)
{
    if (b == a)
        return c;
    return ((p_fValue - a) * d - (p_fValue - b) * c) / (b - a);
}
