#pragma once

// What the game answers for the broken elements (players, level kind, the
// repair panel drawn on the HUD), the tutorial and recipe sheets (the
// players' records, the menus, the full-screen tutorial) and the one-shot
// item generators (the run's rules and the catalogue). Installed with the
// placed objects' answers when the level objects open.
void InstallExitAndSheetHooks();

// In a one-shot-escape island, once its first delay has passed: the run's
// island record opens with where the players were set down and the items
// they carry. Called each frame from the level session's update; closed
// when the level session closes.
void UpdateEscapeIslandRecord();
void CloseEscapeIslandRecord();
