#pragma once

// What the loading thread shows while a level loads (after start-up): the
// plain loading screen, and the saving and home-button warnings over it.

class C2DSpriteList;

// Makes the game's loading screen (main thread, before the thread starts).
void CreateLevelLoadingScreen();
void DestroyLevelLoadingScreen();

// On the loading thread, when its run begins: the screen restarts unless it
// is still showing.
void BeginLevelLoadingScreen();
// One pass: empties the list and queues the screen. True while the screen
// still wants to show.
bool DrawLevelLoadingScreen(C2DSpriteList& p_rList, float p_fDt, bool p_bLoadDone);
// Warnings 1 and 2 updated for view 0, drawn into the list.
void UpdateLoadingWarnings(C2DSpriteList& p_rList, float p_fDt);
