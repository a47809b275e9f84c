#pragma once

// What the game answers for the safe rooms, the arenas and the rhea herds:
// the navigation search, the level session's threat and checkpoint answers,
// the alarm loops, the beacon's glow and the characters they count. Installed
// when the level objects open; the rooms', arenas' and herds' builders are
// registered with the factory once.
void InstallShelterHooks();
// The game's threat test: a living hostile NPC, enabled by quests, that
// targets a player character (or a bait) and is closer than the distance.
bool IsAnyPlayerThreatened(float p_fDistance);

// Until the player's context actions exist (run option QELBRIN_SAFE_ROOM_USE=1),
// player 0 uses what a safe room offers it once the level has run 2 s: the
// door (which starts the room's siege), then, once the room is secured, it
// steps to the room's save point and saves there; with the bed, it then
// steps to bed 1 and asks its visible interface to send the players to bed.
void SetSafeRoomUseStandIn(bool p_bOn, bool p_bBed = false);
// Per frame, after the level objects' update.
void UpdateSafeRoomUseStandIn();
// A level resumed from a checkpoint whose save was made at a safe room puts
// its players at that room's spawn point.
void PlacePlayersAtSaveRoom();
