#include "game/objects/placed_helpers.h"

#include <algorithm>
#include <cmath>

#include "game/objects/blocking_way.h"
#include "game/objects/camera_objects.h"
#include "game/objects/destination_pos.h"
#include "game/objects/fish_zone.h"
#include "game/objects/ground_sound_type.h"
#include "game/objects/herb.h"
#include "game/objects/ladder.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/npc_path.h"
#include "game/objects/sound_environment.h"
#include "game/objects/tuto_action.h"
#include "platform/game_clock.h"
#include "scene/world/collision.h"

namespace
{
SPlacedObjectHooks g_Hooks;
} // namespace

SPlacedObjectHooks& GetPlacedObjectHooks()
{
    return g_Hooks;
}

void ResetPlacedObjectHooks()
{
    g_Hooks = SPlacedObjectHooks();
}

bool IsPointInsideInstance(const CInstance_Polygonal& p_rInstance, const SVector3& p_rPoint)
{
    SVector3 vMin{-100.0f, -100.0f, -100.0f};
    SVector3 vMax{100.0f, 100.0f, 100.0f};
    if (p_rInstance.m_pModel && !p_rInstance.m_pModel->m_avPositions.empty())
    {
        vMin = vMax = p_rInstance.m_pModel->m_avPositions.front();
        for (const SVector3& v : p_rInstance.m_pModel->m_avPositions)
        {
            vMin = {std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z)};
            vMax = {std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z)};
        }
    }
    const SVector3 d = PlacedSub(p_rPoint, p_rInstance.m_vPosition);
    const float afMin[3] = {vMin.x, vMin.y, vMin.z};
    const float afMax[3] = {vMax.x, vMax.y, vMax.z};
    for (int32_t i = 0; i < 3; ++i)
    {
        const float* r = p_rInstance.m_aafRotation[i];
        const float fScale = p_rInstance.m_afScale[i];
        const float fAlong = d.x * r[0] + d.y * r[1] + d.z * r[2];
        // The box scaled along its axis; a zero scale holds nothing.
        const float a = afMin[i] * fScale;
        const float b = afMax[i] * fScale;
        if (!(fAlong >= std::min(a, b) && fAlong <= std::max(a, b)))
            return false;
    }
    return true;
}

bool ProbeGroundHeight(const SVector3& p_rPoint, float* p_pHeight)
{
    ::ProbeGround(p_rPoint, -1);
    if (g_CollisionResult.m_nKind != e_CollisionFace && g_CollisionResult.m_nKind != e_CollisionInstance)
        return false;
    *p_pHeight = g_CollisionResult.m_fGroundHeight;
    return true;
}

float PlacedGameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

float PlacedTimeStep()
{
    if (AreGameObjectsPaused() || g_pGameClock == nullptr)
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

void RegisterPlacedHelpers()
{
    RegisterLevelObjectBuilder(kLadderType, kLadderLowType,
                               [](int32_t p_nType) -> CInstance_Polygonal* { return new CLadder(p_nType - kLadderType); });
    RegisterLevelObjectBuilder(kBlockingWayType, kBlockingWayType,
                               [](int32_t) -> CInstance_Polygonal* { return new CBlockingWay(); });
    RegisterLevelObjectBuilder(kTutoActionFirstType, kTutoActionLastType, [](int32_t p_nType) -> CInstance_Polygonal* {
        return new CTutoAction(p_nType - kTutoActionFirstType);
    });
    RegisterLevelObjectBuilder(kHerbType, kHerbType, [](int32_t) -> CInstance_Polygonal* { return new CHerb(); });
    RegisterLevelObjectBuilder(kSoundEnvironmentType, kSoundEnvironmentType,
                               [](int32_t) -> CInstance_Polygonal* { return new CSoundEnvironment(); });
    RegisterLevelObjectBuilder(kDestinationPosType, kDestinationPosType,
                               [](int32_t) -> CInstance_Polygonal* { return new CDestinationPos(); });
    RegisterLevelObjectBuilder(kPathfindingCollisionType, kPathfindingCollisionType,
                               [](int32_t) -> CInstance_Polygonal* { return new CCollision_Pathfinding(); });
    RegisterLevelObjectBuilder(kSarvelCameraInstanceType, kSarvelCameraInstanceType,
                               [](int32_t) -> CInstance_Polygonal* { return new CSarvelCameraInstance(); });
    RegisterLevelObjectBuilder(kCameraCollisionType, kCameraCollisionType,
                               [](int32_t) -> CInstance_Polygonal* { return new CCameraCollision(); });
    RegisterLevelObjectBuilder(kFishZoneType, kFishZoneType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFishZone(); });
    RegisterLevelObjectBuilder(kWrongPlaceType, kWrongPlaceType,
                               [](int32_t) -> CInstance_Polygonal* { return new CWrongPlace(); });
    RegisterLevelObjectBuilder(kFollowerType, kFollowerType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFollowerInstance(); });
    RegisterLevelObjectBuilder(kGameQuestType, kGameQuestType,
                               [](int32_t) -> CInstance_Polygonal* { return new CInstance_GameQuest(); });
    RegisterLevelObjectBuilder(kLaserType, kLaserType, [](int32_t) -> CInstance_Polygonal* { return new CLaser(); });
    RegisterLevelObjectBuilder(kNpcPathType, kNpcPathType, [](int32_t) -> CInstance_Polygonal* { return new CNpcPath(); });
}

void UpdatePlacedHelpers()
{
    CSoundEnvironment::UpdateAmbience();
}

void ClosePlacedHelpers()
{
    CSoundEnvironment::CloseLevel();
    CGroundSoundType::ResetAll();
    CHerb::ForgetAll();
    CBlockingWay::ForgetAll();
    CTutoAction::ResetActions();
    CDestinationPos::ForgetAll();
    CCollision_Pathfinding::ForgetAll();
    CCameraCollision::ForgetAll();
    ForgetFishAndWrongPlaceZones();
    CNpcPath::ForgetAll();
}
