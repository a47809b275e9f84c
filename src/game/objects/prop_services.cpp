/*
 * Keeps the one table of callbacks through which props act on the rest of the game, and hands the
 * level-object factory the functions that create those props.
 */
#include "game/objects/prop_services.h"

#include "game/objects/bonus_3d.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/obstacle.h"
#include "game/objects/physic_instance.h"
#include "game/objects/switch_destructible.h"
#include "network/hit_events.h"

namespace
{
SPropServices g_PropServices;
} // namespace

SPropServices& GetPropServices()
{
    return g_PropServices;
}

void ResetPropServices()
{
    // Assigns over the table in place: references from GetPropServices stay valid, but whatever
    // was bound before is gone and has to be bound again.
    g_PropServices = SPropServices();
}

void RegisterPhysicalPropBuilders()
{
    RegisterLevelObjectBuilder(kPhysicInstanceFactoryType, kPhysicInstanceFactoryType,
                               [](int32_t) -> CInstance_Polygonal* { return new CPhysicInstance(); });
    RegisterLevelObjectBuilder(kGasCanisterFactoryType, kGasCanisterFactoryType,
                               [](int32_t) -> CInstance_Polygonal* { return new CGazContainer(); });
    for (int32_t nType : {kObstacleBlockingType, kObstacleRandomType})
        RegisterLevelObjectBuilder(nType, nType,
                                   [](int32_t p_nType) -> CInstance_Polygonal* { return new CObstacle(p_nType); });
    // The pickups, which props drop when they break.
    RegisterPickups();
}

void RegisterPhysicalProps()
{
    // Stays set for the rest of the run, so a later call adds no builders even if the factory has
    // lost them. The hit world below is looked at on every call, not just the first.
    static bool s_bRegistered = false;
    if (!s_bRegistered)
    {
        s_bRegistered = true;
        RegisterPhysicalPropBuilders();
    }
    // The physics-hit event finds the props, unless a wider world is in place.
    if (Network::GetHitEvents().m_pWorld == nullptr)
        Network::SetHitWorld(GetPropHitWorld());
}
