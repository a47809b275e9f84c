// What the characters ask of the rest of the game: the segment test of the
// world, the last ground hit under a character, path searches, the game
// options that make NPCs passive, the difficulty and the player count, and
// the sound of a point. The defaults call the engine where it exists; the
// tests and the NPC sandbox put their own world in place.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

// The surface material of the special ground (the slippery, burning or
// sticky faces that characters keep time on).
constexpr int32_t kSpecialGroundMaterial = 512;

struct SGroundHit
{
    int32_t m_nKind = 0;     // 2 for a face of the level geometry
    int32_t m_nMaterial = 0; // the surface material of the face
};

struct SCharacterServices
{
    // True when a segment (all collision kinds) hits something.
    std::function<bool(const SVector3&, const SVector3&)> m_fnSegmentBlocked;
    // The last ground probe's hit.
    std::function<SGroundHit()> m_fnLastGroundHit;
    // A path from start to end: the number of waypoints written into the
    // points (at most the capacity), 0 when there is none.
    std::function<int32_t(const SVector3&, const SVector3&, SVector3*, int32_t)> m_fnFindPath;
    // Game option: NPCs neither hate nor see anybody.
    std::function<bool()> m_fnNpcsPassive;
    // 0 normal, 1 hard, 2 Brankel, 3 Brankel Normal, 4 Brankel Easy.
    std::function<int32_t()> m_fnDifficulty;
    std::function<bool()> m_fnTwoPlayers;
    // A one-shot 3D sound at a point.
    std::function<void(int32_t, const SVector3&, float, float, float, float)> m_fnPlaySoundAt;
    // The game time and the frame's time step.
    std::function<float()> m_fnNow;
    std::function<float()> m_fnFrameTime;
};

SCharacterServices& GetCharacterServices();
// Back to the engine defaults.
void ResetCharacterServices();

// Shorthands.
float CharacterNow();
float CharacterFrameTime();
bool AreNpcsPassive();
