// The players' hit trace, a run's option: every hit message a player
// character receives is logged with what this machine does with it (taken
// here by the machine that owns the player, or left to the owner's).
#pragma once

void SetPersoHitTakenTrace(bool p_bOn);
bool IsPersoHitTakenTrace();
