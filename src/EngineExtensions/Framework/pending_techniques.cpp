#include "EngineExtensions/Framework/pending_techniques.h"

int32_t ShadowTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t PositionColorTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t DebugDrawTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t WaterTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t WaterSwampTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t GrassTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t LeavesTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t LeavesWithNormalsTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t WaterMaskTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t DaridLightTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t TeleportTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t ScrollShaderTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t AnimShaderTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t RainMultiDiffuseTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t VolumeFogDrawTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t LavaTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}
