#pragma once

// The player's use of resource stations until the player's context actions
// exist (run option QELBRIN_STATION_USE=1): once a level has run a second,
// the first player uses each station whose use point it stands at, once per
// level: it lights a fire that is out and asks a water source for one unit.
// The messages are the ones the context actions will send.

void SetStationUseStandIn(bool p_bOn);
bool IsStationUseStandInOn();
// Per frame, after the level objects' update.
void UpdateStationUseStandIn();
