#pragma once
// The game's inline text tags: the button pictures of the platform table,
// the interface pictures and the key names of the menus, found in game text
// after the escape code of the global bank.

#include <cstdint>

struct STextTag;

// Entries of the game's table, the end entry included.
constexpr int32_t kGameTextTagCount = 40;

// Builds the table from the global bank (names, pictures) and installs it
// with the bank's escape code; returns the number of entries whose name and
// picture (or key name) the bank holds. Call again after the global bank is
// loaded anew: the names point into it.
int32_t InitGameTextTags();
// Takes the table down (before the global bank is freed).
void ReleaseGameTextTags();
// The installed table (kGameTextTagCount entries), for the game's checks.
const STextTag* GetGameTextTags();
