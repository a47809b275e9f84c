#pragma once

// The game's menus inside the main game: built at start-up, run by the menu
// frame, and answered by the main game where it has the request.

class MainGame;
class CMenuListGame;

// Builds the menu manager and its screens and opens the title menu (22).
void CreateGameMenus(MainGame& p_rGame);
// The menu frame's step: the manager's update, then its drawing.
void RunGameMenus(float p_fTimeStep);
// Null before start-up built them.
CMenuListGame* GetGameMenus();
