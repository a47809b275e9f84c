#pragma once

// Emissive and animated materials.
//   TeleportTechnique, DaridLightTechnique: the geometry buffer like the
//     diffuse technique, plus a glow of colour DARID_LIGHT_COLOR whose
//     strength is DARID_LIGHT_PERCENT (pixel c22.x); the dissolve of level
//     objects draws through DaridLight. Teleport adds its parameters (c6,
//     vertex c10.x).
//   AnimShaderTechnique: a flip-book of TAILLEIMAGE-pixel frames on a
//     TAILLETEXTURE-pixel texture, IMAGESSEC frames a second, NBRIMAGES
//     frames, PING_PONG to run back and forth, DECALAGE frames of offset
//     (vertex c8-c9).
//   ScrollShaderTechnique: the diffuse map scrolled by GUSPEED and GVSPEED
//     (vertex c8).
// The two animated ones take transparency type 10 (alpha) or 11 (added);
// another type is reported and drawn anyway.

#include "EngineExtensions/Framework/technique.h"

int32_t TeleportTechnique(STechniqueContext* p_pContext);
int32_t DaridLightTechnique(STechniqueContext* p_pContext);
int32_t AnimShaderTechnique(STechniqueContext* p_pContext);
int32_t ScrollShaderTechnique(STechniqueContext* p_pContext);

// Where a wrong transparency type is reported (the formatted message); the
// default writes it to the error box.
using PFN_MaterialReport = void (*)(const char* p_szMessage);
void SetMaterialReportFunction(PFN_MaterialReport p_pfnReport);
