#pragma once

// Techniques of the material chains whose families are not built yet. Each
// declines every item (answers 0), so its chain falls back to the techniques
// after it; a family replaces its stand-in here when it is built.

#include "EngineExtensions/Diffuse/diffuse_techniques.h"
#include "EngineExtensions/Frame/composition.h"
#include "EngineExtensions/Framework/technique.h"
#include "EngineExtensions/Particles/position_color_tex.h"
#include "EngineExtensions/ScreenDeform/deform_pass.h"
#include "EngineExtensions/ScreenDeform/deform_techniques.h"

int32_t ShadowTechnique(STechniqueContext* p_pContext);
int32_t PositionColorTechnique(STechniqueContext* p_pContext);
int32_t DebugDrawTechnique(STechniqueContext* p_pContext);
int32_t WaterTechnique(STechniqueContext* p_pContext);
int32_t WaterSwampTechnique(STechniqueContext* p_pContext);
int32_t GrassTechnique(STechniqueContext* p_pContext);
int32_t LeavesTechnique(STechniqueContext* p_pContext);
int32_t LeavesWithNormalsTechnique(STechniqueContext* p_pContext);
int32_t WaterMaskTechnique(STechniqueContext* p_pContext);
int32_t DaridLightTechnique(STechniqueContext* p_pContext);
int32_t TeleportTechnique(STechniqueContext* p_pContext);
int32_t ScrollShaderTechnique(STechniqueContext* p_pContext);
int32_t AnimShaderTechnique(STechniqueContext* p_pContext);
int32_t RainMultiDiffuseTechnique(STechniqueContext* p_pContext);
int32_t VolumeFogDrawTechnique(STechniqueContext* p_pContext);
int32_t LavaTechnique(STechniqueContext* p_pContext);
