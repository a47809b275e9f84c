#pragma once

// The game's menus inside the main game: built at start-up, run by the menu
// frame, and answered by the main game where it has the request.

class MainGame;
class CMenuListGame;

// Builds the menu manager and its screens and opens the title menu (22);
// binds the main game's menu services (game text, fonts, sounds) and its
// game-flow menu and pointer calls.
void CreateGameMenus(MainGame& p_rGame);
// The menu frame's step: the manager's update, then its drawing.
void RunGameMenus(float p_fTimeStep);
void UpdateGameMenus(float p_fTimeStep);
// The menus' drawing, with menu text on the 960 x 720 menu screen.
void RenderGameMenus();
// Null before start-up built them.
CMenuListGame* GetGameMenus();
// The menus and the services bound with them go; the defaults come back.
void DestroyGameMenus();
