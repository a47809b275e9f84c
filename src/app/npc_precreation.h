// The level's pooled characters made at its start, beyond the level's own
// world instances: each takes the next run-time id (the same on every
// machine, as every machine makes them in the same order at the same step of
// its level start, and so registers them with the network in that order).
#pragma once

#include <cstdint>

// One row of the pre-creation: count characters of the class (constructor
// variant or appearance set as the row gives), placed from player 0 and
// parked in the NPC pool or unlinked from the world cells as the row says.
// False (nothing made) for a class the game does not have, or without a
// world or a render table; a row cut short by the run-time ids running out
// is reported and keeps what it made.
bool PrecreateNpcRowInWorld(int32_t p_nRow, const char* p_szClass, int32_t p_nCount, int32_t p_nVariant);
