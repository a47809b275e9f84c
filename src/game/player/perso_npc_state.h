// What the NPCs read of a player character before they attack it: its
// state and sub-state.
#pragma once

#include <cstdint>

class CCharacterMessage;

// The state and sub-state of a player character (the sub-state is 0: the
// player's states have none yet); false for any other character.
bool QueryPersonnageStateForNpcs(CCharacterMessage* p_pCharacter, int32_t* p_pState, int32_t* p_pSubState);
// Makes the generic NPCs read the player characters' states through it.
void InstallPersonnageStateForNpcs();
