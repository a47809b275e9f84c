#include "EngineExtensions/Framework/pending_techniques.h"

int32_t ShadowTechnique(STechniqueContext*)
{
    return e_Technique_Decline;
}
