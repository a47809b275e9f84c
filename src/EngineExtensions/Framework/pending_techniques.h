#pragma once

// Techniques of the material chains whose families are not built yet. Each
// declines every item (answers 0), so its chain falls back to the techniques
// after it; a family replaces its stand-in here when it is built.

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

