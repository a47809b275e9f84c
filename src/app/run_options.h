// Options of a run taken from the environment, for headless runs and tests:
// QELBRIN_QUIT_DELAY=S asks the main game to quit S seconds of game clock
// after start-up, QELBRIN_REPLAY_MODE=2 fixes the time step at 1/25 s, and
// QELBRIN_LOG_TIME_STEPS=1 logs every frame's time step and clock.
#pragma once

class MainGame;

void ApplyRunOptions(MainGame& p_rGame);
// After each frame: the frame's log line when asked for, and the quit line.
void LogFrameTimeStep(const MainGame& p_rGame);
