// The sound listeners' views taken from the player cameras.
#pragma once

// Views follow the players' current cameras; a view is shown while its
// viewport is enabled. Screen positions for panning come from view 0's
// camera projection.
void InstallCameraSoundViews();
