// How many footsteps raised dust since the program started (every
// character's), for the frame-capture log of the level tests.
#pragma once

#include <cstdint>

int32_t GetFootDustStepCount();
