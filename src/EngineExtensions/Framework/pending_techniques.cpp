#include "EngineExtensions/Framework/pending_techniques.h"

int32_t NormalFromEyeTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t BlurContrastDeformTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t DeformWallShieldTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

int32_t DeformExplosionTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}

