// The level session as the main game runs it: the main game answers the
// session's questions and takes its requests. Until the level flow loads
// levels, the menu level's session is opened on the first level frame,
// stepped every level frame and closed with the device.
#pragma once

// Opens the session when none is open, hands it the players the game has
// (none until the characters land), then steps it by the clock's step.
void UpdateMainGameLevelSession();
void CloseMainGameLevelSession();
