// What the physical props, the bombs and the gas canisters ask of the game
// above them: dropping a pickup where a prop broke, the tutorial's action
// list, and the characters a blast reaches. Unset entries do nothing (a
// level without characters, a game without pickups); the main game binds
// them at start-up and the tests put recorders in their place.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

class CInstance_Game;
struct SNetMsgDamage;

// A character as a blast sees it.
struct SBlastCharacter
{
    CInstance_Game* m_pInstance = nullptr;
    SVector3 m_vGroundPoint = {0, 0, 0};
    SVector3 m_vPosition = {0, 0, 0};
    float m_fRadius = 0.0f;
    float m_fHeight = 0.0f;
    bool m_bDead = false;
    bool m_bPlayer = false;   // a player character (category 1)
    bool m_bGenericNpc = false; // a generic non-player character (category 3)
    bool m_bExplosivesPerk = false; // its player has the explosives perk
};

struct SPropServices
{
    // A pickup of the factory type at a point.
    std::function<void(int32_t, const SVector3&)> m_fnPlaceDropOfType;
    // A tutorial action is done.
    std::function<void(int32_t)> m_fnTutorialActionDone;
    // The frame's active characters.
    std::function<int32_t()> m_fnCharacterCount;
    std::function<bool(int32_t, SBlastCharacter*)> m_fnGetCharacter;
    // A canister's blast: an impact on a non-player character from a point
    // with a horizontal direction and a force.
    std::function<void(CInstance_Game&, const SVector3&, const SVector3&, float)> m_fnImpact;
    // Effects: the blast above water, the splash, the explosion of a projectile
    // and of a gas canister, a gas jet, fire on a piece.
    std::function<void(const SVector3&)> m_fnBlastFx;
    std::function<void(const SVector3&)> m_fnSplashFx;
    std::function<void(const SVector3&)> m_fnExplosionFx;
    // The gas jet runs until its stop flag turns non-zero.
    std::function<void(const SVector3&, const SVector3&, const uint8_t*)> m_fnGasJetFx;
    std::function<void(CInstance_Game&, int32_t)> m_fnPieceFireFx;
    // A gas leak's loop sound at a point that stays put while it plays: its
    // slot, -1 without sound. The loop stops with a fade (seconds).
    std::function<int32_t(const SVector3&)> m_fnStartLeakSound;
    std::function<void(int32_t, float)> m_fnStopLoopSound;
    // The water height at a point (a very low value without water).
    std::function<float(const SVector3&)> m_fnWaterHeight;
    // A tuning variable by name.
    std::function<float(const char*)> m_fnTuningVar;
    // Whether the attacker is a player character whose player has the
    // explosives perk.
    std::function<bool(int32_t)> m_fnAttackerHasExplosivesPerk;
    // Whether level geometry or an object stands between two points (the
    // default asks the level's collision).
    std::function<bool(const SVector3&, const SVector3&)> m_fnSegmentBlocked;
    // A 3D sound at a point (sound, point, reference distance, roll-off).
    std::function<void(int32_t, const SVector3&, float, float)> m_fnPlaySoundAt;
    // The camera of view 0 (for the projectile's explosion, moved toward it).
    std::function<bool(SVector3*)> m_fnCameraPosition;
};

SPropServices& GetPropServices();
void ResetPropServices();

// The builders of the factory's prop types (once) and the props' hit world.
void RegisterPhysicalProps();
// The builders alone, registered again (after the factory's builders were cleared).
void RegisterPhysicalPropBuilders();
