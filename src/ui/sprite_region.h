#pragma once

// Texture regions of the 2D sprite layer, kept with the 2D drawing.
#include "EngineExtensions/2D/sprite_region.h"
