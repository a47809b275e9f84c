/*
 * Gives the level object factory one builder for each of three decor types. Each builder ignores
 * its integer argument and returns a new object as a CInstance_Polygonal pointer, so registration
 * has to precede any request for these types.
 */
#include "game/objects/decor_objects.h"

#include "game/objects/breakable_object.h"
#include "game/objects/exploding_instance.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/ronces.h"

void RegisterDecorObjects()
{
    RegisterLevelObjectBuilder(kExplodingInstanceType, kExplodingInstanceType,
                               [](int32_t) -> CInstance_Polygonal* { return new CExplodingInstance(); });
    RegisterLevelObjectBuilder(kRoncesType, kRoncesType, [](int32_t) -> CInstance_Polygonal* { return new CRonces(); });
    RegisterLevelObjectBuilder(kBreakableObjectType, kBreakableObjectType,
                               [](int32_t) -> CInstance_Polygonal* { return new CBreakableObject(); });
}
