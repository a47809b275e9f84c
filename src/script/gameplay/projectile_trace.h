// The projectile trace: with it on, every launch a machine flies, its own or
// another machine's, is written to the log as it is accepted (traces, tests).
#pragma once

void SetProjectileLaunchTrace(bool p_bOn);
