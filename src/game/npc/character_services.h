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

// A ground probe below a point.
struct SGroundProbe
{
    int32_t m_nKind = 0;     // 0 nothing, 2 a level face, 3 an object
    float m_fHeight = 0.0f;  // height of the ground found
    float m_fNormalY = 1.0f; // the face's normal, height component
    int32_t m_nInstance = -1; // the object hit (kind 3): its world instance index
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
    // The ground below a point (all collision kinds).
    std::function<SGroundProbe(const SVector3&)> m_fnProbeGround;
    // The sliding move of a sphere riding above the ground: writes the end
    // point reached (radius, lift, step length, vertical push-out).
    std::function<void(SVector3&, const SVector3&, const SVector3&, float, float, float, bool)> m_fnSlideAlongGround;
    // A segment test answering the kind of what it hit (0 nothing, 2 a face,
    // 3 an object), the hit point and the face normal.
    std::function<int32_t(const SVector3&, const SVector3&, SVector3*, SVector3*)> m_fnSegmentHit;
    // The machine runs the logic of the NPCs (host, or no network session).
    std::function<bool()> m_fnIsHostOrOffline;
    // The game is paused (the NPCs only keep their draw flag).
    std::function<bool()> m_fnGamePaused;
    // Horizontal distance to the players' centre point is below 2000.
    std::function<bool(const SVector3&)> m_fnNearPlayersCentre;
    // The level session holds the level (its game over, its exit): no NPC
    // goes back to the pool for standing far from the players then.
    std::function<bool()> m_fnLevelHeld;
    // A saved state is being restored (arrow hits are then only counted);
    // false when unset.
    std::function<bool()> m_fnRestoringSave;
    // The game clock's frame number.
    std::function<int32_t()> m_fnFrameNumber;
    // The game time and the frame's time step.
    std::function<float()> m_fnNow;
    std::function<float()> m_fnFrameTime;
};

SCharacterServices& GetCharacterServices();
// The surface material of a face of the current world; 0 without a world or
// for an index outside its faces.
int32_t GetWorldFaceMaterial(int32_t p_nFace);
// Back to the engine defaults.
void ResetCharacterServices();

// Shorthands.
float CharacterNow();
float CharacterFrameTime();
bool AreNpcsPassive();
SGroundProbe ProbeCharacterGround(const SVector3& p_rPoint);
