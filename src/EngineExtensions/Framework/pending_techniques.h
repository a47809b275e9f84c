#pragma once

// The technique families that the material, pass and light chains name, in
// one place for the files that build those chains.

#include "EngineExtensions/Diffuse/diffuse_techniques.h"
#include "EngineExtensions/Frame/composition.h"
#include "EngineExtensions/Framework/technique.h"
#include "EngineExtensions/Emissive/emissive_techniques.h"
#include "EngineExtensions/Lava/lava_fog_decal_techniques.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "EngineExtensions/Particles/position_color_tex.h"
#include "EngineExtensions/Rain/rain_techniques.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "EngineExtensions/ScreenDeform/deform_techniques.h"
#include "EngineExtensions/Vegetation/vegetation_techniques.h"
#include "EngineExtensions/Water/water_techniques.h"

