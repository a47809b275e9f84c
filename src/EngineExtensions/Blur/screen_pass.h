#pragma once

// Shader binding of the full-screen techniques: the screen quad carries two
// texture coordinates per vertex, so the vertex format is chosen with
// texture coordinate 0 as two floats.

#include "EngineExtensions/Framework/technique.h"

bool BindScreenShaders(SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel);
