// The debug switches of the players' weapons and movement: an extra damage of
// 15 on the factor of every shot a player fires, the run threshold of the
// walk-and-run blend lowered to 350, the character under the mouse cursor
// made the only shot candidate, and players that take no hit (whoever strikes
// them still strikes, but their health, state and place stay as they were).
// All off in normal play; the run's options set them for a whole run.
#pragma once

struct SPersoDebugOptions
{
    bool m_bShotDamage = false;
    bool m_bRunSpeed = false;
    bool m_bPickedTargetOnly = false;
    bool m_bPlayersUnhurt = false;
};

const SPersoDebugOptions& GetPersoDebugOptions();
void SetPersoDebugOptions(const SPersoDebugOptions& p_rOptions);
