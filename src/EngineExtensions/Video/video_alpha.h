#pragma once

// Full-screen video frames: one pass, blending by the transparency type
// (0, 1 or 2), depth and alpha tests off. A frame is drawn even when the
// shaders could not be loaded.

#include "EngineExtensions/Framework/technique.h"

int32_t VideoAlphaTechnique(STechniqueContext* p_pContext);
