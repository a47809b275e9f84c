#pragma once

#include <cstdint>

#include "input/device.h"

// One pad's raw state with XInput's conventions: stick Y up positive,
// triggers 0..255, sticks -32768..32767.
struct SPadState
{
    uint32_t m_nPacketNumber = 0;
    uint16_t m_nButtons = 0; // e_PadBit_* below
    uint8_t m_nLeftTrigger = 0;
    uint8_t m_nRightTrigger = 0;
    int16_t m_nThumbLX = 0;
    int16_t m_nThumbLY = 0;
    int16_t m_nThumbRX = 0;
    int16_t m_nThumbRY = 0;
};

enum EPadBit : uint16_t
{
    e_PadBit_DPadUp = 0x0001,
    e_PadBit_DPadDown = 0x0002,
    e_PadBit_DPadLeft = 0x0004,
    e_PadBit_DPadRight = 0x0008,
    e_PadBit_Start = 0x0010,
    e_PadBit_Back = 0x0020,
    e_PadBit_LeftThumb = 0x0040,
    e_PadBit_RightThumb = 0x0080,
    e_PadBit_LeftShoulder = 0x0100,
    e_PadBit_RightShoulder = 0x0200,
    e_PadBit_A = 0x1000,
    e_PadBit_B = 0x2000,
    e_PadBit_X = 0x4000,
    e_PadBit_Y = 0x8000,
};

// Reads pad slot n (an SDL game controller); false when none is connected.
bool ReadPadState(int p_nUserIndex, SPadState& p_rState);
// Sets the two motor speeds of pad slot n (0..65535 each).
void SendPadVibration(int p_nUserIndex, uint16_t p_nLeftMotor, uint16_t p_nRightMotor);

void SetStickDeadZone(float p_fDeadZone);
float GetStickDeadZone();

// Game pad with XInput's conventions.
class CPCPaddle : public CDevice, public CBaseInput
{
public:
    static constexpr int e_MaxInstance = 4;
    static constexpr int e_DigitalCount = 36;
    static constexpr int e_AnalogCount = 10;
    static constexpr int e_InputCount = e_DigitalCount + e_AnalogCount;

    // Null (with a report) when the pad table is full.
    static CPCPaddle* Create();
    ~CPCPaddle() override;

    // Deletes this pad and takes it out of the pad table.
    void DestroyAll() override;
    void Update(float p_fTimeStep) override;
    float GetPressure(int p_nInput) override;

    void SetVibration(float p_fRightStrength, float p_fLeftStrength, float p_fHoldTime, float p_fFadeTime);
    bool IsConnected() const { return m_bState; }

    // Decodes a raw state into the 36 digital bytes and 10 analog values.
    void DecodeState(const SPadState& p_rState);

    static int GetInstanceCount();
    static CPCPaddle* GetInstance(int p_nIndex);

private:
    CPCPaddle();
    void ApplyVibration(float p_fFrameTime);

    unsigned char m_abDigital[e_DigitalCount] = {};
    float m_afAnalog[e_AnalogCount] = {};
    int m_nUserIndex = 0;
    float m_fLastPollTime = 0.0f;
    float m_fAccumulatedTime = 0.0f;
    bool m_bPolledOnce = false;
    uint32_t m_nLastPacket = 0;
    SPadState m_sLastState;

    float m_fRightSpeed = 0.0f;
    float m_fLeftSpeed = 0.0f;
    float m_fHoldTime = 0.0f;
    float m_fFadeTime = 0.0f;
    float m_fTotalTime = 0.0f;
    float m_fTimer = 0.0f;
    bool m_bVibrationChanged = false;

    static CPCPaddle* ms_apInstances[e_MaxInstance];
    static int ms_nInstanceCount;
};
