// What the player character asks of the game around it: its pad goals, the
// game clock, the camera of view 0, the level's collision queries, the
// forbidden places, the pathfinding graph and a few flags of the main game.
// The engine's answers are the default; the tests and the player sandbox
// put a world of their own in place.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CVantorInstance;
class CInstance_Game;

struct SPersoSegmentHit
{
    int32_t m_nKind = 0; // 0 nothing, 2 a level face, 3 an instance
    float m_fFraction = 1.0f;
    SVector3 m_vNormal = {0, 1, 0};
    int32_t m_nInstance = -1; // the instance hit (kind 3), its world index
};

struct SPersoGroundProbe
{
    int32_t m_nKind = 0;       // 0 nothing, else ground found
    float m_fDistance = 1e9f;  // from the point down to the ground
    SVector3 m_vNormal = {0, 1, 0};
};

class IPersoWorld
{
  public:
    virtual ~IPersoWorld() = default;

    // Input by pad index (-1: no pad, nothing held).
    virtual float GetPressure(int32_t p_nPad, int32_t p_nGoal) = 0;
    virtual bool IsDown(int32_t p_nPad, int32_t p_nGoal) = 0;
    virtual bool IsJustPressed(int32_t p_nPad, int32_t p_nGoal) = 0;
    // 0 keyboard and mouse.
    virtual int32_t GetInputDeviceType(int32_t p_nPad) = 0;
    // The look input's settings: the mouse movement of this frame, the
    // options' mouse sensitivity as a factor (MouseSensitivityCurve), the
    // pointer device's camera speed factor and the invert-camera option.
    virtual void GetMouseDelta(int32_t /*p_nPad*/, float* p_pDx, float* p_pDy) { *p_pDx = *p_pDy = 0.0f; }
    virtual float GetMouseSensitivityFactor() { return 1.0f; }
    virtual float GetCameraSpeedFactor(int32_t /*p_nPad*/) { return 1.0f; }
    virtual bool GetInvertCamera() { return false; }

    // The game clock: frame step (seconds), game time, and the gameplay step
    // (0 while gameplay is frozen).
    virtual float GetTimeStep() = 0;
    virtual float GetGameTime() = 0;
    virtual float GetGameplayTimeStep() = 0;

    // View 0's camera: its forward and side axes.
    virtual SVector3 GetCameraForward() = 0;
    virtual SVector3 GetCameraSide() = 0;

    // The character's shape moved through the level; returns the sweep's result.
    virtual int32_t SweepCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                                   float p_fHeight, float p_fStepHeight) = 0;
    // The hit kind the last query left.
    virtual int32_t GetLastHitKind() = 0;
    virtual SPersoSegmentHit CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd) = 0;
    virtual SPersoGroundProbe ProbeGround(const SVector3& p_rPoint) = 0;

    // Inside an active forbidden-place volume.
    virtual bool IsInWrongPlace(const SVector3& p_rPoint) = 0;
    // How many burning thickets the character's upright body touches (each
    // sets it alight once a step).
    virtual int32_t CountBurningThicketsTouched(const SVector3& p_rFeet, float p_fRadius, float p_fHeight);
    // The pathfinding node nearest a point (at most 150 units of height);
    // false when there is none.
    virtual bool FindNearestNode(const SVector3& p_rPoint, SVector3* p_pOut) = 0;

    // The day-start title card has finished.
    virtual bool IsTitleCardFinished() = 0;
    virtual bool IsOneShotEscapeLevel() = 0;
    // 0 menu, 1 gameplay, 2 video, 3 gameplay with video.
    virtual int32_t GetFrameMode() = 0;
    virtual int32_t GetDifficulty() = 0;
    // The main game's hold flag: death requests are void while set.
    virtual bool IsDeathHeld() = 0;
    // Relinks the engine instance into the world cell at its position.
    virtual void RelinkInstance(CVantorInstance& p_rInstance) = 0;
    // Sets the factor applied to later frame steps.
    virtual void SetTimeScale(float p_fScale) = 0;
    // Players taking part in the game (a downed player needs another one).
    virtual int32_t GetPlayersInPlay() { return 1; }
    // The main game's render-skip mode (1: the worn pieces are not drawn).
    virtual int32_t GetRenderSkipMode() { return 0; }
    // Puts the level's game camera back behind its players (a replica that
    // jumped far would otherwise drag it across the level).
    virtual void ResetGameCamera() {}
    // Story levels keep the health and gauges a restart gives.
    virtual bool IsStoryLevel() { return false; }
    // The main game's level-start flag word (0: the level was not started
    // from a game start).
    virtual int32_t GetLevelStartFlags() { return 0; }

    // ---- what level scripts, go-to requests, controls and placement ask ----
    // The game object a script argument names (its index in the world's
    // instance table in the low 24 bits), or null.
    virtual CInstance_Game* FindInstance(int32_t p_nArgument);
    // A path through the pathfinding graph: up to p_nMax points into the
    // buffer; their count, 0 when the graph has no way there.
    virtual int32_t FindPath(const SVector3& p_rFrom, const SVector3& p_rTo, SVector3* p_pOut, int32_t p_nMax);
    // The main game's current mission number.
    virtual int32_t GetMissionNumber();
    // The script machine: the entity leaves every trigger volume; a variable
    // is written.
    virtual void LeaveScriptVolumes(int32_t p_nEntity);
    virtual void SetScriptVariable(int32_t p_nVariable, int32_t p_nValue);
    // 0 to 1, and 0 to n - 1.
    virtual float RandomUnit();
    virtual int32_t RandomInt(int32_t p_nCount);
    // A level script's fault, shown to the level's author.
    virtual void ReportScriptError(const char* p_szText);
    // Stops a loop sound of the level's loop-sound table.
    virtual void StopLoopSound(int32_t p_nSlot, float p_fFade);
    // View 0's projection onto the 1280 x 720 screen (false behind the camera).
    virtual bool ProjectToScreen(const SVector3& p_rPoint, float* p_pX, float* p_pY);
    // The prompt a control shows above the player, centred on the point.
    virtual void DrawControlPrompt(float p_fX, float p_fY);
    // This machine decides for the game (the host, or no network game).
    virtual bool IsHostOrOffline();
    // The player asks a control object (a ladder) to take it over: the host,
    // or a game without network, decides at once; a client asks the host.
    virtual void TakeControlOf(CInstance_Game& p_rControl, CInstance_Game& p_rPlayer, int32_t p_nKind);
};

// The engine's answers (pad manager, game clock, cameras, world collision).
IPersoWorld& GetEnginePersoWorld();

// The world the player characters use: the engine's unless one is installed.
IPersoWorld& GetPersoWorld();
// Null puts the engine's back.
void SetPersoWorld(IPersoWorld* p_pWorld);

// What the main game answers for the engine's world (installed at start-up:
// the main game and the level services sit above the player's layer).
struct SPersoWorldHooks
{
    bool (*m_pfnTitleCardFinished)() = nullptr;
    bool (*m_pfnOneShotEscapeLevel)() = nullptr;
    int32_t (*m_pfnFrameMode)() = nullptr;
    int32_t (*m_pfnDifficulty)() = nullptr;
    bool (*m_pfnDeathHeld)() = nullptr;
    bool (*m_pfnInWrongPlace)(const SVector3&) = nullptr;
    bool (*m_pfnNearestNode)(const SVector3&, SVector3*) = nullptr;
    void (*m_pfnSetTimeScale)(float) = nullptr;
    void (*m_pfnResetGameCamera)() = nullptr;
    bool (*m_pfnIsStoryLevel)() = nullptr;
    int32_t (*m_pfnLevelStartFlags)() = nullptr;
    int32_t (*m_pfnMissionNumber)() = nullptr;
    bool (*m_pfnIsHostOrOffline)() = nullptr;
    // A goal a headless run presses for the player (held for that frame).
    bool (*m_pfnForcedPress)(int32_t p_nPad, int32_t p_nGoal) = nullptr;
};
SPersoWorldHooks& GetPersoWorldHooks();
