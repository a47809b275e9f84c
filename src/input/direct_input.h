#pragma once

// Process-wide input backend (SDL's game-controller and event subsystems),
// standing where DirectInput stood: created once, counted by its users and
// released with the last of them.
void CreateDirectInput();
bool IsDirectInputAvailable();
void AddDirectInputUser();
void ReleaseDirectInputUser();
int GetDirectInputUserCount();
