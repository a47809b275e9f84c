#pragma once

#include <cstdint>

// The world's part of a level frame: which instances are active this frame
// (seen from the views' cameras), and the shown ones sent for drawing.

// Before the level's activity pass: the world forgets the last frame's
// active list and zones, and the room links of the views' camera positions
// are gathered and applied.
void BeginWorldVisibility();
// After the activity pass: the active list is taken (instances that became
// active or inactive are told), then every shown instance of it is
// submitted for drawing. Returns the number of instances submitted.
int32_t SubmitWorldInstances();
