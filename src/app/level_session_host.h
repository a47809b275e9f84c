// The level session as the main game runs it: the main game answers the
// session's questions and takes its requests. The level flow opens it with
// each level, starts its play at the end of the load and closes it first when
// the level closes; the level update steps it.
#pragma once

void OpenMainGameLevelSession();
// Hands the session the players the game has (none until the characters land).
void StartMainGameLevelSession();
// End of the level load, after the script's initialisation: the parts of the
// level that vary from one play to the next.
void GenerateMainGameRandomMission();
// Steps an open session by the clock's step.
void UpdateMainGameLevelSession();
void CloseMainGameLevelSession();
bool IsMainGameLevelSessionOpen();
