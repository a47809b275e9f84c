#pragma once

// What the loading thread shows while a level loads (after start-up): the
// travel map or the plain loading screen, and the saving and home-button
// warnings over it.

#include <cstdint>

class C2DSpriteList;
class CTravelMap;

enum ELoadingScreenKind : int32_t
{
    e_LoadingScreen_Startup = 0,
    e_LoadingScreen_TravelMap = 1,
    e_LoadingScreen_Plain = 2,
};
// The screen of one run of the loading thread: the start-up screen while it
// shows; otherwise the travel map when the player wants it, the level is not
// the menu level and the map has a route to show; else the plain screen.
ELoadingScreenKind ChooseLoadingScreen(bool p_bStartupScreen, bool p_bTravelMapWanted, bool p_bLoadingMenu,
                                       const CTravelMap* p_pTravelMap);
// Whether player 0 wants the travel map shown between islands.
bool IsTravelMapWanted();

// Makes the game's loading screen and travel map (main thread, before the
// thread starts).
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
// One pass of the travel map: empties the list and queues the map; ends it
// once the load is done or it has shown for its longest time. True while the
// map still wants to show.
bool DrawTravelMapScreen(C2DSpriteList& p_rList, CTravelMap& p_rMap, float p_fDt, bool p_bLoadDone,
                         float p_fShownSeconds);
