/*
 * Reads SDL game controllers into an XInput-style state, decodes that into 36 digital and 10
 * analog inputs, and drives the two motors. CPCPaddle::Update is the frame's entry point: it calls
 * ReadPadState, hands the result to DecodeState, then lets ApplyVibration send the motor speeds.
 * GetPressure answers from the last decoded values, and SetVibration only stores an effect for
 * later updates to play. The pad table and the dead zone are shared by all pads.
 */
#include "input/pc_paddle.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>
#include <cmath>

#include "input/direct_input.h"
#include "input/input_error.h"
#include "input/input_snapshot.h"

namespace
{
// Fraction of full travel, not raw units: at 0.15 a stick value up to 4915 from the centre reads
// as 0, since 4915 / 32768 is just below 0.15.
float g_fStickDeadZone = 0.15f;

// Negating -32768 gives 32768, which an int16_t cannot hold, so that one value becomes 32767.
int16_t NegateAxis(int16_t p_nValue)
{
    return p_nValue == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-p_nValue);
}

// SDL reports a trigger as 0..32767. Negative values count as 0, 16384 gives 128 and 32767 gives
// 255.
uint8_t TriggerByte(int16_t p_nValue)
{
    const int nValue = std::max<int>(0, p_nValue);
    return static_cast<uint8_t>(std::lround(nValue * 255.0 / 32767.0));
}

// Maps -32768..32767 to -1..just under 1, so 16384 gives 0.5. Values outside the dead zone are not
// rescaled, so the result jumps from 0 to about 0.15 at its edge.
float NormaliseStick(int p_nValue)
{
    const float fUnsigned = static_cast<float>(p_nValue + 32768);
    float fValue = (fUnsigned - 32768.0f) / 32768.0f;
    if (std::fabs(fValue) < g_fStickDeadZone)
        fValue = 0.0f;
    return fValue;
}

// Stretches the byte to 0..65536, centres it to -1..1 like a stick, then brings it back to 0..1. A
// byte of 64 becomes about -0.5 and then about 0.25, and 255 becomes exactly 1.
float NormaliseTrigger(uint8_t p_nValue)
{
    if (p_nValue == 0)
        return 0.0f;
    const float fUnsigned = static_cast<float>(p_nValue) * 65536.0f / 255.0f;
    float fValue = (fUnsigned - 32768.0f) / 32768.0f;
    if (std::fabs(fValue) < g_fStickDeadZone)
        fValue = 0.0f;
    return (fValue + 1.0f) / 2.0f;
}
} // namespace

// The state is built in a local and copied out at the end, so on failure the caller's structure
// keeps its old content. The packet number stays 0 here, and CPCPaddle::Update fills it in.
bool ReadPadState(int p_nUserIndex, SPadState& p_rState)
{
    SDL_GameController* pController = CInputSnapshot::Get().GetController(p_nUserIndex);
    if (pController == nullptr || !SDL_GameControllerGetAttached(pController))
        return false;
    struct SButtonBit
    {
        SDL_GameControllerButton m_eButton;
        uint16_t m_nBit;
    };
    static constexpr SButtonBit k_aButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, e_PadBit_DPadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, e_PadBit_DPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, e_PadBit_DPadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, e_PadBit_DPadRight},
        {SDL_CONTROLLER_BUTTON_START, e_PadBit_Start},
        {SDL_CONTROLLER_BUTTON_BACK, e_PadBit_Back},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, e_PadBit_LeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, e_PadBit_RightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, e_PadBit_LeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, e_PadBit_RightShoulder},
        {SDL_CONTROLLER_BUTTON_A, e_PadBit_A},
        {SDL_CONTROLLER_BUTTON_B, e_PadBit_B},
        {SDL_CONTROLLER_BUTTON_X, e_PadBit_X},
        {SDL_CONTROLLER_BUTTON_Y, e_PadBit_Y},
    };
    SPadState sState;
    for (const SButtonBit& sButton : k_aButtons)
    {
        if (SDL_GameControllerGetButton(pController, sButton.m_eButton) != 0)
            sState.m_nButtons |= sButton.m_nBit;
    }
    sState.m_nLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    sState.m_nRightTrigger = TriggerByte(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    sState.m_nThumbLX = SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTX);
    // SDL's stick Y grows downwards while SPadState wants up positive, so both Y axes are negated
    // and the X axes are not.
    sState.m_nThumbLY = NegateAxis(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTY));
    sState.m_nThumbRX = SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTX);
    sState.m_nThumbRY = NegateAxis(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTY));
    p_rState = sState;
    return true;
}

// Does nothing when the slot has no controller. Because a rumble lasts 250 ms, the motors stop by
// themselves soon after the updates cease, and a pause between updates longer than that is felt as
// a gap.
void SendPadVibration(int p_nUserIndex, uint16_t p_nLeftMotor, uint16_t p_nRightMotor)
{
    SDL_GameController* pController = CInputSnapshot::Get().GetController(p_nUserIndex);
    if (pController == nullptr)
        return;
    // Low frequency is the left motor. Each update renews it; zero stops it.
    const Uint32 nDuration = (p_nLeftMotor == 0 && p_nRightMotor == 0) ? 0 : 250;
    SDL_GameControllerRumble(pController, p_nLeftMotor, p_nRightMotor, nDuration);
}

// The value is stored unclamped and affects every pad from its next decode. Inputs already decoded
// keep their values.
void SetStickDeadZone(float p_fDeadZone)
{
    g_fStickDeadZone = p_fDeadZone;
}

float GetStickDeadZone()
{
    return g_fStickDeadZone;
}

CPCPaddle* CPCPaddle::ms_apInstances[e_MaxInstance] = {};
int CPCPaddle::ms_nInstanceCount = 0;

// The constructor is private and adds itself to the table, so the room check has to come before
// the object is made.
CPCPaddle* CPCPaddle::Create()
{
    if (ms_nInstanceCount >= e_MaxInstance)
    {
        InputError("CPCPaddle :: Create() - Too many instance (%d)", e_MaxInstance);
        return nullptr;
    }
    return new CPCPaddle();
}

// The table position at creation also picks the SDL controller slot. m_nUserIndex keeps that slot
// for the pad's whole life, whatever happens to the table later. The DirectInput user added here
// is released by the destructor.
CPCPaddle::CPCPaddle() : CDevice(e_Type_Pad)
{
    m_nIndex = AddDeviceInstance(ms_apInstances, ms_nInstanceCount, this);
    m_nUserIndex = m_nIndex;
    AddDirectInputUser();
}

CPCPaddle::~CPCPaddle()
{
    RemoveDeviceInstance(ms_apInstances, ms_nInstanceCount, this);
    ReleaseDirectInputUser();
}

// Removes this pad only, unlike CSurface::DestroyAll, so each remaining pad needs its own call.
// The caller's pointer is dead on return.
void CPCPaddle::DestroyAll()
{
    delete this;
}

int CPCPaddle::GetInstanceCount()
{
    return ms_nInstanceCount;
}

CPCPaddle* CPCPaddle::GetInstance(int p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= ms_nInstanceCount)
        return nullptr;
    return ms_apInstances[p_nIndex];
}

// A connected pad is read on every call. The first call reads in any case, so a pad that is
// present at the start does not wait for the retry interval.
void CPCPaddle::Update(float p_fTimeStep)
{
    m_fAccumulatedTime += p_fTimeStep;
    // A pad that is not there is looked for again every 2 seconds.
    if (m_bState || !m_bPolledOnce || m_fAccumulatedTime - m_fLastPollTime >= 2.0f)
    {
        m_bPolledOnce = true;
        m_fLastPollTime = m_fAccumulatedTime;
        SPadState sState;
        if (ReadPadState(m_nUserIndex, sState))
        {
            m_bState = true;
            // SDL supplies no packet number here, so one is counted. It rises with every
            // successful read, even when no input has changed.
            sState.m_nPacketNumber = m_nLastPacket + 1;
            m_nLastPacket = sState.m_nPacketNumber;
            m_sLastState = sState;
            DecodeState(sState);
        }
        else
        {
            // Clearing the inputs releases whatever was held when the pad went away; otherwise a
            // held button would stay down until it returned.
            m_bState = false;
            std::fill(std::begin(m_abDigital), std::end(m_abDigital), 0);
            std::fill(std::begin(m_afAnalog), std::end(m_afAnalog), 0.0f);
        }
    }
    // Runs for a missing pad too, so an effect's timer goes on and the effect ends on time.
    ApplyVibration(p_fTimeStep);
}

// Slots 0..9 are buttons and 32..35 the directional pad. Slots 10..31 have no source and stay 0.
void CPCPaddle::DecodeState(const SPadState& p_rState)
{
    std::fill(std::begin(m_abDigital), std::end(m_abDigital), 0);
    const uint16_t nButtons = p_rState.m_nButtons;
    m_abDigital[0] = (nButtons & e_PadBit_A) != 0;
    m_abDigital[1] = (nButtons & e_PadBit_B) != 0;
    m_abDigital[2] = (nButtons & e_PadBit_X) != 0;
    m_abDigital[3] = (nButtons & e_PadBit_Y) != 0;
    m_abDigital[4] = (nButtons & e_PadBit_LeftShoulder) != 0;
    m_abDigital[5] = (nButtons & e_PadBit_RightShoulder) != 0;
    m_abDigital[6] = (nButtons & e_PadBit_Back) != 0;
    m_abDigital[7] = (nButtons & e_PadBit_Start) != 0;
    m_abDigital[8] = (nButtons & e_PadBit_LeftThumb) != 0;
    m_abDigital[9] = (nButtons & e_PadBit_RightThumb) != 0;
    m_abDigital[32] = (nButtons & e_PadBit_DPadLeft) != 0;
    m_abDigital[33] = (nButtons & e_PadBit_DPadRight) != 0;
    m_abDigital[34] = (nButtons & e_PadBit_DPadUp) != 0;
    m_abDigital[35] = (nButtons & e_PadBit_DPadDown) != 0;

    // Turns one signed axis into two inputs of 0 or more, of which at most one is non-zero: -0.5
    // puts 0.5 in the negative slot and 0 in the positive one.
    auto Split = [this](int p_nValue, int p_nNegativeSlot, int p_nPositiveSlot) {
        const float fValue = NormaliseStick(p_nValue);
        m_afAnalog[p_nPositiveSlot] = fValue > 0.0f ? fValue : 0.0f;
        m_afAnalog[p_nNegativeSlot] = fValue < 0.0f ? -fValue : 0.0f;
    };
    Split(p_rState.m_nThumbLX, 0, 1); // 36 left, 37 right
    // Up is positive, and up has the lower slot number, so the slots are passed in the opposite
    // order to the X axis.
    Split(p_rState.m_nThumbLY, 3, 2); // 38 up, 39 down
    // Analog slots 4 and 5 are inputs 40 and 41, the right trigger before the left.
    m_afAnalog[4] = NormaliseTrigger(p_rState.m_nRightTrigger);
    m_afAnalog[5] = NormaliseTrigger(p_rState.m_nLeftTrigger);
    Split(p_rState.m_nThumbRX, 6, 7); // 42 left, 43 right
    Split(p_rState.m_nThumbRY, 9, 8); // 44 up, 45 down
}

// Inputs 0..35 are digital and give 0 or 1000. Inputs 36..45 are analog slots 0..9, so a value of
// 0.5 gives 500.
float CPCPaddle::GetPressure(int p_nInput)
{
    if (p_nInput < 0 || p_nInput >= e_InputCount)
    {
        InputError("CPCPaddle :: GetPressure() - p_nInput < 0 || p_nInput >= %d", e_InputCount);
        return 0.0f;
    }
    if (p_nInput < e_DigitalCount)
        return m_abDigital[p_nInput] != 0 ? 1000.0f : 0.0f;
    return Remap(0.0f, 1.0f, 0.0f, 1000.0f, m_afAnalog[p_nInput - e_DigitalCount]);
}

// Replaces an effect that is still running and restarts its timer. Note that the right strength
// comes first. With both times at 0 or less, the next update only sends a stop.
void CPCPaddle::SetVibration(float p_fRightStrength, float p_fLeftStrength, float p_fHoldTime, float p_fFadeTime)
{
    m_fRightSpeed = std::clamp(p_fRightStrength, 0.0f, 1.0f) * 65535.0f;
    m_fLeftSpeed = std::clamp(p_fLeftStrength, 0.0f, 1.0f) * 65535.0f;
    m_fHoldTime = std::max(0.0f, p_fHoldTime);
    m_fFadeTime = std::max(0.0f, p_fFadeTime);
    m_fTotalTime = m_fHoldTime + m_fFadeTime;
    m_fTimer = 0.0f;
    m_bVibrationChanged = true;
}

// Plays full strength during the hold, then a linear fade. With a hold of 1 s, a fade of 2 s and
// full strength, the speed sent at 2 s is 65535 * (1 - 0.5), cut to 32767. The timer moves after
// sending, so the first message is at time 0.
void CPCPaddle::ApplyVibration(float p_fFrameTime)
{
    if (!m_bVibrationChanged)
        return;
    float fLeft = m_fLeftSpeed;
    float fRight = m_fRightSpeed;
    if (m_fTimer >= m_fHoldTime)
    {
        if (m_fTimer < m_fTotalTime && m_fFadeTime > 0.0f)
        {
            const float fFraction = (m_fTimer - m_fHoldTime) / m_fFadeTime;
            fLeft -= fLeft * fFraction;
            fRight -= fRight * fFraction;
        }
        else
        {
            // Past hold + fade: one message that stops the motors.
            m_fLeftSpeed = m_fRightSpeed = 0.0f;
            m_fHoldTime = m_fFadeTime = m_fTotalTime = m_fTimer = 0.0f;
            // With the flag down, later updates send nothing until SetVibration is called again.
            m_bVibrationChanged = false;
            SendPadVibration(m_nUserIndex, 0, 0);
            return;
        }
    }
    SendPadVibration(m_nUserIndex, static_cast<uint16_t>(std::clamp(fLeft, 0.0f, 65535.0f)),
                     static_cast<uint16_t>(std::clamp(fRight, 0.0f, 65535.0f)));
    m_fTimer += p_fFrameTime;
}
