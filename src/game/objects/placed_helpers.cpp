/*
 * Answers the questions small level objects ask of the rest of the game and ties their classes
 * into the level. Most Placed functions first try the matching entry of the shared hook record and
 * go to the engine only when that entry is empty. Looping sounds started through the engine are
 * kept in a small table, so that callers hold plain integer ids instead of voice pointers.
 * RegisterPlacedHelpers gives the object factory its builders, UpdatePlacedHelpers runs the
 * per-frame part, and ClosePlacedHelpers drops what the classes gathered during a level.
 */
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
#include "media/dialog_manager.h"
#include "media/play_sound.h"
#include "network/saves/saved_game_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "scene/world/collision.h"
#include "script/general_vars.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/object_descriptor_manager.h"

namespace
{
// Read afresh on every call, so an entry set or cleared here takes effect at the next question.
SPlacedObjectHooks g_Hooks;

// The looping voices started through the engine, by the ids handed out.
struct SLoopVoice
{
    // A free slot has id -1 and a null voice; the two are set and cleared together.
    int32_t m_nId = -1;
    SSoundVoice* m_pVoice = nullptr;
};
// A fifth loop started while four are held pushes one of them out.
constexpr int32_t kLoopVoiceCapacity = 4;
SLoopVoice g_aLoopVoices[kLoopVoiceCapacity];
int32_t g_nNextLoopVoice = 1;

SLoopVoice* FindLoopVoice(int32_t p_nId)
{
    // Free slots carry -1, so the test for a non-negative id keeps a caller's "no voice" value
    // from matching one of them.
    for (SLoopVoice& r : g_aLoopVoices)
        if (r.m_nId == p_nId && p_nId >= 0)
            return &r;
    return nullptr;
}
} // namespace

int32_t PlacedFindItem(const char* p_szName)
{
    if (g_Hooks.m_fnFindItemByName)
        return g_Hooks.m_fnFindItemByName(p_szName);
    // Without a manager or a name the answer is -1, the same as for an unknown item.
    return g_pObjectDescriptorManager != nullptr && p_szName != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName)
                                                                       : -1;
}

bool PlacedIsHerbFound(int32_t p_nEntry)
{
    if (g_Hooks.m_fnIsHerbFound)
        return g_Hooks.m_fnIsHerbFound(p_nEntry);
    return Saves::g_SaveOptions.IsHerbariumEntryFound(p_nEntry);
}

bool PlacedIsDialogPlaying()
{
    if (g_Hooks.m_fnIsDialogPlaying)
        return g_Hooks.m_fnIsDialogPlaying();
    return g_pDialogManager != nullptr && g_pDialogManager->IsPlaying();
}

void PlacedQueueDialog(int32_t p_nVoiceId, const std::string& p_rName)
{
    if (g_Hooks.m_fnQueueDialog)
    {
        g_Hooks.m_fnQueueDialog(p_nVoiceId, p_rName);
        return;
    }
    if (g_pDialogManager == nullptr)
        return;
    // Clearing first makes the new line replace what was queued instead of waiting behind it.
    g_pDialogManager->Clear();
    g_pDialogManager->QueueVoice(p_nVoiceId, p_rName.c_str());
}

float PlacedTuning(const char* p_szName, float p_fDefault)
{
    if (g_Hooks.m_fnTuning)
        return g_Hooks.m_fnTuning(p_szName, p_fDefault);
    // Linear search by exact, case-sensitive name; entries without a name are skipped and the
    // first match wins. The default comes back only when no variable has the name.
    for (int32_t i = 0; i < k_nGeneralVarCount; ++i)
    {
        const char* pszName = GetGeneralVarName(i);
        if (pszName != nullptr && std::string(pszName) == p_szName)
            return GetGeneralVar(i);
    }
    return p_fDefault;
}

void PlacedDebugText(const std::string& p_rLine)
{
    // The line is passed as an argument of "%s", so a percent sign inside it is not taken for a
    // format code.
    if (g_Hooks.m_fnDebugText)
        g_Hooks.m_fnDebugText(p_rLine);
    else
        AddDebugText("%s", p_rLine.c_str());
}

// The id belongs to whichever side started the sound: a hook's ids are unknown to the table here.
// The play, stop and volume hooks therefore have to be installed together.
int32_t PlacedPlayLoop2D(int32_t p_nSoundId, float p_fVolume)
{
    if (g_Hooks.m_fnPlayLoop2D)
        return g_Hooks.m_fnPlayLoop2D(p_nSoundId, p_fVolume);
    SSoundVoice* pVoice = PlayGameSound2DLooped(p_nSoundId, p_fVolume, 0.0f, 1.0f, -1.0f);
    // A sound that did not start takes neither a slot nor an id.
    if (pVoice == nullptr)
        return -1;
    SLoopVoice* pSlot = FindLoopVoice(-1);
    // The last free slot is taken; pSlot stays null only when all four are occupied.
    for (SLoopVoice& r : g_aLoopVoices)
        if (r.m_pVoice == nullptr)
            pSlot = &r;
    if (pSlot == nullptr)
    {
        // Every slot holds a voice: the oldest id goes.
        pSlot = &g_aLoopVoices[0];
        // Ids only count up, so the smallest is the oldest: with 5, 6, 3 and 4 in the table, the
        // voice with id 3 is stopped. Whoever still holds 3 then finds nothing, and later stop or
        // volume calls with it do nothing.
        for (SLoopVoice& r : g_aLoopVoices)
            if (r.m_nId < pSlot->m_nId)
                pSlot = &r;
        // Must come before the slot is overwritten, since the table holds the pointer needed to
        // stop this voice.
        StopGameSound(pSlot->m_pVoice, 0.0f);
    }
    // A reused slot gets a new number, so an old id cannot reach the newer voice.
    pSlot->m_nId = g_nNextLoopVoice++;
    pSlot->m_pVoice = pVoice;
    return pSlot->m_nId;
}

void PlacedStopSound(int32_t p_nVoice, float p_fFade)
{
    if (g_Hooks.m_fnStopSound)
    {
        g_Hooks.m_fnStopSound(p_nVoice, p_fFade);
        return;
    }
    if (SLoopVoice* p = FindLoopVoice(p_nVoice))
    {
        // Stop first, then empty the slot: the reset drops the voice pointer and makes the slot
        // free for the next loop.
        StopGameSound(p->m_pVoice, p_fFade);
        *p = SLoopVoice();
    }
}

void PlacedSetSoundVolume(int32_t p_nVoice, float p_fVolume)
{
    if (g_Hooks.m_fnSetSoundVolume)
    {
        g_Hooks.m_fnSetSoundVolume(p_nVoice, p_fVolume);
        return;
    }
    if (SLoopVoice* p = FindLoopVoice(p_nVoice))
        SetGameSoundVolume(p->m_pVoice, p_fVolume);
}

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
    // This default box also serves a model that has no vertices.
    SVector3 vMin{-100.0f, -100.0f, -100.0f};
    SVector3 vMax{100.0f, 100.0f, 100.0f};
    if (p_rInstance.m_pModel && !p_rInstance.m_pModel->m_avPositions.empty())
    {
        // Both corners start at a real vertex; starting from the default box would keep every
        // smaller model at 100 on each side.
        vMin = vMax = p_rInstance.m_pModel->m_avPositions.front();
        for (const SVector3& v : p_rInstance.m_pModel->m_avPositions)
        {
            vMin = {std::min(vMin.x, v.x), std::min(vMin.y, v.y), std::min(vMin.z, v.z)};
            vMax = {std::max(vMax.x, v.x), std::max(vMax.y, v.y), std::max(vMax.z, v.z)};
        }
    }
    // The offset from the instance's position, still along world axes; the loop below projects it
    // onto each rotation row in turn.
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
        // A negative scale swaps the ends: -100 to 50 scaled by -2 gives a = 200 and b = -100, so
        // the test orders them with min and max. Scaling the box instead of the point also avoids
        // a division by the scale.
        const float b = afMax[i] * fScale;
        // Points on the border count as inside. The negated form also rejects a coordinate that is
        // not a number, because every comparison with it is false.
        if (!(fAlong >= std::min(a, b) && fAlong <= std::max(a, b)))
            return false;
    }
    return true;
}

bool ProbeGroundHeight(const SVector3& p_rPoint, float* p_pHeight)
{
    ::ProbeGround(p_rPoint, -1);
    // The probe leaves its answer in a global, so it has to be read before another collision query
    // replaces it. On failure the caller's height is left untouched.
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
    // A step of 0 makes timers and movements scaled by it stand still during a pause, without a
    // pause test of their own.
    if (AreGameObjectsPaused() || g_pGameClock == nullptr)
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

void RegisterPlacedHelpers()
{
    // Each registration gives a first and last type number; classes with a single type pass it
    // twice. A ladder receives its offset from the first type, so kLadderType itself builds
    // variant 0.
    RegisterLevelObjectBuilder(kLadderType, kLadderLowType,
                               [](int32_t p_nType) -> CInstance_Polygonal* { return new CLadder(p_nType - kLadderType); });
    RegisterLevelObjectBuilder(kBlockingWayType, kBlockingWayType,
                               [](int32_t) -> CInstance_Polygonal* { return new CBlockingWay(); });
    RegisterLevelObjectBuilder(kTutoActionFirstType, kTutoActionLastType, [](int32_t p_nType) -> CInstance_Polygonal* {
        // Same offset scheme as the ladders: the first type of the range becomes action 0.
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
    // The pathfinding blockers are solid only while the graph's build, a
    // path search or a path follower tests its segments; the camera's
    // volumes are hidden while the graph is built.
    SPathfindingVolumeHooks Volumes;
    Volumes.m_pfnShowPathfindingVolumes = [](bool p_bShow) {
        if (p_bShow)
            CCollision_Pathfinding::EnableAll();
        else
            CCollision_Pathfinding::DisableAll();
    };
    Volumes.m_pfnShowCameraVolumes = [](bool p_bShow) {
        if (p_bShow)
            CCameraCollision::EnableAll();
        else
            CCameraCollision::DisableAll();
    };
    SetPathfindingVolumeHooks(Volumes);
}

void UpdatePlacedHelpers()
{
    CSoundEnvironment::UpdateAmbience();
}

// Only per-level state is dropped here; this function leaves the hooks and the registered builders
// in place for the next level.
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
