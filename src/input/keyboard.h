#pragma once

#include <array>

#include "input/device.h"
#include "input/key_index.h"

// Keyboard: key states by key index, with the keys pressed in this update.
class CKeyboardNexGen : public CDevice, public CBaseInput
{
public:
    static constexpr int e_MaxInstance = 4;

    void DestroyAll() override;
    void Update(float p_fTimeStep) override;
    float GetPressure(int p_nKeyIndex) override;
    ~CKeyboardNexGen() override;

    // Previous <- current, current and pressed-this-update cleared.
    void ClearState();
    bool IsKeyDown(int p_nKeyIndex) const;
    bool IsKeyPressed(int p_nKeyIndex) const; // went down in this update
    bool IsAcquired() const { return m_bState; }

    static int GetInstanceCount();
    static CKeyboardNexGen* GetInstance(int p_nIndex);
    // ClearState on every keyboard (the window is inactive).
    static void ClearAllStates();

protected:
    CKeyboardNexGen();
    virtual void ReadState() = 0;

    std::array<unsigned char, e_KeyIndexCount> m_abCurrent{};
    std::array<unsigned char, e_KeyIndexCount> m_abPrevious{};
    std::array<unsigned char, e_KeyIndexCount> m_abPressed{};

    static CKeyboardNexGen* ms_apInstances[e_MaxInstance];
    static int ms_nInstanceCount;
};

// Keyboard over the SDL snapshot.
class CKeyboardPCNexGen : public CKeyboardNexGen
{
public:
    // Null (with a report) when the keyboard table is full.
    static CKeyboardPCNexGen* Create();
    ~CKeyboardPCNexGen() override;

protected:
    CKeyboardPCNexGen();
    void ReadState() override;
    bool Acquire();
};
