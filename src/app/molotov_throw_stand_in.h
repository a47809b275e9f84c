#pragma once

// Player 0's molotov throw until the player's throwing move exists (run
// option QELBRIN_MOLOTOV_THROW=t): once the level's game time passes t
// seconds, player 0 throws one molotov that lands in front of it, once per
// level. The flight, impact and fire are the game's own.

void SetMolotovThrowStandIn(float p_fAfter);
// Per frame, after the level objects' update.
void UpdateMolotovThrowStandIn();
