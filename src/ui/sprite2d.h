#pragma once

// The 2D sprite layer lives with the 2D drawing it feeds.
#include "EngineExtensions/2D/sprite2d.h"
