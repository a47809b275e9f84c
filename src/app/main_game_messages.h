// State of the script ticks that the main game runs (MainGame::UpdateScripts).
#pragma once

#include <cstdint>

struct SScriptTickState
{
    bool m_bStarted = false;
    float m_fTickPeriod = 0.2f;    // seconds per script tick
    float m_fSendInterval = 0.25f; // handed to the network layer
    float m_fAdjustTimer = 0.0f;   // seconds since the last send-interval change
    int32_t m_nStallCount = 0;     // ticks that could not run for want of a peer's stack
};

SScriptTickState& GetScriptTickState();
void ResetScriptTickState();
// Where the script clock takes its frame time (null: the engine's frame time).
void SetScriptFrameTimeSource(float (*p_pfnFrameTime)());
