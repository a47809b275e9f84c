/*
 * Lets generic NPCs ask for a player's state through an installed query function; either output
 * pointer may be null.
 */
#include "game/player/perso_npc_state.h"

#include "game/npc/generic_npc.h"
#include "game/player/personnage.h"

bool QueryPersonnageStateForNpcs(CCharacterMessage* p_pCharacter, int32_t* p_pState, int32_t* p_pSubState)
{
    const CPersonnage* pPlayer = dynamic_cast<const CPersonnage*>(p_pCharacter);
    // The cast also gives null for a null character.
    if (pPlayer == nullptr)
        return false;
    if (p_pState != nullptr)
        *p_pState = pPlayer->GetState();
    if (p_pSubState != nullptr)
        *p_pSubState = 0;
    return true;
}

void InstallPersonnageStateForNpcs() { SetPlayerStateQuery(&QueryPersonnageStateForNpcs); }
