// The player records filled from the characters and applied back to them,
// and the quest items a checkpoint keeps aside.
#pragma once

#include "network/saves/save_records.h"

#include <cstdint>

// A full fill (story level, or the developer switch) takes the world state
// and the character's condition; a partial one only the date and the session
// time (or the escape run).
void FillPlayerRecord(Saves::SPlayerRecord& p_rRecord, int32_t p_nPlayer);
void ApplyPlayerRecordToGame(const Saves::SPlayerRecord& p_rRecord, int32_t p_nPlayer);
// Story levels: quest items move from the checkpoint copies' inventories into
// rows of copy 0 (25 at most), and come back to the players at a restore.
void CollectQuestItems(Saves::SPlayerRecord& p_rCopy0, int32_t p_nPlayers);
void DropQuestItems(const Saves::SPlayerRecord& p_rLive0, int32_t p_nPlayers);
