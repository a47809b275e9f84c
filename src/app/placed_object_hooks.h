#pragma once

#include <cstdint>

// What the game answers for the placed level objects (ladders, blocking
// ways, tutorial zones, herbs, sound zones): installed when the level
// objects open.
void InstallPlacedObjectHooks();
// The level start puts the players at the landing point with that key
// (run option QELBRIN_LANDING_POINT=K; -1 none), and makes the pathfinding
// blockers non-solid.
void SetLandingPointKey(int32_t p_nKey);
int32_t GetLandingPointKey();
void PlacePlayersAtLandingPoint();
// Until the player's context actions exist (run option QELBRIN_LADDER_USE=1),
// the first player takes every ladder it is offered.
void SetLadderUseStandIn(bool p_bOn);
// A run option: the script variable written with 1 when a level starts (-1:
// none), so that a level's scripted sequences can be started on demand.
void SetRunScriptVariable(int32_t p_nVariable);
void WriteRunScriptVariable();
// Each gameplay frame: writes it once the level plays.
void UpdateRunScriptVariable();
