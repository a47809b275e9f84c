#pragma once

// The frame's time step from the measured frame time: 1/rate in the fixed-rate
// replay mode (2), times the time scale, and never above 0.1 s nor 0 or below
// (both become 0.1 s). A time scale of 0 or below does not scale: the game
// freezes its time instead (see MainGame::UpdateTimeStep), and the step stays
// the real one for what still runs.
inline float ComputeTimeStep(float p_fFrameTime, float p_fTimeScale, int p_nReplayMode, int p_nFixedRate)
{
    float fStep = p_fFrameTime;
    if (p_nReplayMode == 2 && p_nFixedRate != 0)
        fStep = 1.0f / static_cast<float>(p_nFixedRate);
    if (p_fTimeScale > 0.0f)
        fStep *= p_fTimeScale;
    if (fStep > 0.1f || fStep <= 0.0f)
        fStep = 0.1f;
    return fStep;
}
