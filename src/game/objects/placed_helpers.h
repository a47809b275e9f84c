// What the small placed objects (ladders, herbs, blocking ways, tutorial
// zones, sound zones, landing points, camera objects, fishing and forbidden
// zones, NPC paths) ask of the game above them: the players' inventories and
// characters, the dialog queue, the sounds of the ambience, the frame's
// drawing and the cameras. The main game installs the answers at start-up;
// the tests put recorders in their place. Where the engine below has the
// answer (catalogue, herbarium, dialog queue, tuning, sounds, debug text) a
// missing hook falls back to it; any other missing answer counts as "no".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/vector3.h"

class CInstance_Game;
class CInstance_Polygonal;
class CLadder;

// One glowing quad of a blocking way: centre, the two half axes (a square of
// size 100 spans 50 along each), texture, colour 0xAARRGGBB and quad mode.
struct SPlacedGlowQuad
{
    SVector3 m_vCentre = {0, 0, 0};
    SVector3 m_vWidthAxis = {1, 0, 0};
    SVector3 m_vUpAxis = {0, 1, 0};
    float m_fSize = 100.0f;
    uint32_t m_nTexture = 0;
    uint32_t m_nColour = 0;
    int32_t m_nMode = 0;
    bool m_bSecondFlag = false;
};

struct SPlacedObjectHooks
{
    // Items: the catalogue index of a 4-character code (-1 none), and
    // whether a player character carries an item.
    std::function<int32_t(const char*)> m_fnFindItemByName;
    std::function<bool(CInstance_Game&, int32_t)> m_fnPlayerHasItem;
    // The herbarium of the options save: entry n was found.
    std::function<bool(int32_t)> m_fnIsHerbFound;
    // The main game's level index.
    std::function<int32_t()> m_fnLevelIndex;
    // Quests: a quest's completion test passes.
    std::function<bool(int32_t)> m_fnIsQuestComplete;
    // The dialog queue: a line is playing; clear the queue and queue a line.
    std::function<bool()> m_fnIsDialogPlaying;
    std::function<void(int32_t, const std::string&)> m_fnQueueDialog;
    // Drawing: an effect quad, and the centred help text (first text id,
    // line count, with button icon, y, alpha).
    std::function<void(const SPlacedGlowQuad&)> m_fnDrawGlowQuad;
    std::function<void(int32_t, int32_t, bool, float, float)> m_fnDrawCenteredTextLines;
    // The ambience: the day/night hour (negative: no clock), the tuning
    // variables by name, the game camera's target point, the debug text.
    std::function<float()> m_fnHour;
    std::function<float(const char*, float)> m_fnTuning;
    std::function<bool(SVector3*)> m_fnCameraTarget;
    std::function<void(const std::string&)> m_fnDebugText;
    // Looping 2D sounds: start (voice id, -1 none), stop with a fade, volume.
    std::function<int32_t(int32_t, float)> m_fnPlayLoop2D;
    std::function<void(int32_t, float)> m_fnStopSound;
    std::function<void(int32_t, float)> m_fnSetSoundVolume;
    // Characters on a ladder: the controller record a player gets for it,
    // whether the player asks to use the control it was offered, the
    // control's take-over and release, placing and turning the character,
    // the climb animation (played once or looped on layer 0; its duration,
    // negative when the character has none), the move its root makes over
    // the climb (false: unknown), and the climb's start for the player.
    std::function<void(CInstance_Game&, CLadder&, float)> m_fnAddController;
    std::function<bool(CInstance_Game&, CLadder&)> m_fnWantsControl;
    std::function<bool(CInstance_Game&, int32_t, CInstance_Game*)> m_fnAttachToControl;
    std::function<void(CInstance_Game&)> m_fnDetachFromControl;
    std::function<void(CInstance_Game&, const SVector3&)> m_fnSetCharacterPosition;
    std::function<void(CInstance_Game&, const SVector3&)> m_fnTurnTowards;
    std::function<float(CInstance_Game&, bool)> m_fnPlayClimb;
    std::function<bool(CInstance_Game&, const SVector3&, const SVector3&, SVector3*)> m_fnClimbRootMotion;
    std::function<void(CInstance_Game&)> m_fnClimbBegan;
    // Whether this machine owns a character (it ends that character's climb).
    std::function<bool(CInstance_Game&)> m_fnIsCharacterLocal;
    std::function<void()> m_fnSetCameraControlFlag;
    // Player 0's camera: the target camera placed at a point, looking at another (both live).
    std::function<void(const SVector3*, const SVector3*)> m_fnAttachCamera;
};
SPlacedObjectHooks& GetPlacedObjectHooks();
void ResetPlacedObjectHooks();

// Whether a point lies inside an instance's collision model: its model's
// box in the instance's frame (axes and scale); an instance without a model
// stands for a box of 100 on each side of its centre, scaled.
bool IsPointInsideInstance(const CInstance_Polygonal& p_rInstance, const SVector3& p_rPoint);
// The ground height below a point (false when no ground was found).
bool ProbeGroundHeight(const SVector3& p_rPoint, float* p_pHeight);
// The game time and the gameplay frame step (0 while paused).
float PlacedGameTime();
float PlacedTimeStep();

// The answers with their engine fall-backs.
int32_t PlacedFindItem(const char* p_szName);
bool PlacedIsHerbFound(int32_t p_nEntry);
bool PlacedIsDialogPlaying();
void PlacedQueueDialog(int32_t p_nVoiceId, const std::string& p_rName);
float PlacedTuning(const char* p_szName, float p_fDefault);
void PlacedDebugText(const std::string& p_rLine);
int32_t PlacedPlayLoop2D(int32_t p_nSoundId, float p_fVolume);
void PlacedStopSound(int32_t p_nVoice, float p_fFade);
void PlacedSetSoundVolume(int32_t p_nVoice, float p_fVolume);

// The factory's builders of these classes.
void RegisterPlacedHelpers();
// Per frame from the main game's level update: the ambience mixer.
void UpdatePlacedHelpers();
// When a level closes: the lists, the registries and the mixer's voice.
void ClosePlacedHelpers();

// Small vector helpers of these objects.
inline SVector3 PlacedAdd(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline SVector3 PlacedSub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline SVector3 PlacedScale(const SVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline SVector3 PlacedLerp(const SVector3& a, const SVector3& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
inline float PlacedDistanceSq(const SVector3& a, const SVector3& b)
{
    const SVector3 d = PlacedSub(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
inline bool PlacedIsFinite(const SVector3& a)
{
    return a.x == a.x && a.y == a.y && a.z == a.z && a.x - a.x == 0.0f && a.y - a.y == 0.0f && a.z - a.z == 0.0f;
}
