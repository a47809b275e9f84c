// The player sandbox: the player character in the built sample level, its
// moves answered by the engine's collision, its input, clock, camera, title
// card, forbidden box and pathfinding nodes given by the sandbox. Scenarios
// drive it with scripted input and log one line per frame: time, position,
// player state, fall state and horizontal speed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/player/perso_world.h"
#include "game/player/personnage.h"

class CVantorWorld;
class CCurrentWorldScope;

namespace PlayerSandbox
{

// A box of the forbidden place (x and z bounds, any height).
struct SForbiddenBox
{
    float m_fMinX, m_fMaxX, m_fMinZ, m_fMaxZ;
};

// One frame of the log.
struct STraceFrame
{
    float m_fTime = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    int32_t m_nState = 0;
    int32_t m_nFallState = 2;
    float m_fSpeed = 0.0f;  // horizontal speed over the frame
    float m_fVSpeed = 0.0f; // vertical speed over the frame (down negative)
    bool m_bOnGround = true;
    float m_fProtection = 0.0f;
};

class CSandbox final : public IPersoWorld
{
  public:
    // Loads the built sample level from the data folder; IsReady is false
    // when it is not built.
    explicit CSandbox(const char* p_szDataDir = nullptr);
    ~CSandbox() override;
    CSandbox(const CSandbox&) = delete;
    CSandbox& operator=(const CSandbox&) = delete;
    bool IsReady() const { return m_bReady; }

    // A fresh player at a point, facing a direction, in the normal state.
    CPersonnage& Spawn(const SVector3& p_rAt, const SVector3& p_rFacing);
    CPersonnage& Player() { return *m_pPlayer; }

    // Steps n frames with the goals' pressures held (goal 0 forward, 1 back,
    // 2 and 3 the sides); each frame is logged and printed when a stream is given.
    void Run(int32_t p_nFrames, float p_fForward, float p_fSide = 0.0f);
    // Calls the hook before each frame (scripted events).
    std::function<void(CSandbox&, int32_t)> m_fnBeforeFrame;

    std::vector<STraceFrame> m_aTrace;
    FILE* m_pOut = nullptr;
    float m_fTime = 0.0f;
    float m_fTimeStep = 1.0f / 60.0f;
    SVector3 m_vCameraForward = {0, 0, 1};
    bool m_bTitleCardFinished = true;
    std::vector<SForbiddenBox> m_aForbidden;
    std::vector<SVector3> m_avNodes;
    float m_afPressure[4] = {0, 0, 0, 0};
    // Other goals held this frame (22 attack, 43 aim...).
    bool m_abGoalDown[64] = {};
    int32_t m_nFrame = 0;

    // IPersoWorld.
    float GetPressure(int32_t p_nPad, int32_t p_nGoal) override;
    bool IsDown(int32_t p_nPad, int32_t p_nGoal) override { return GetPressure(p_nPad, p_nGoal) > 0.0f; }
    bool IsJustPressed(int32_t, int32_t) override { return false; }
    int32_t GetInputDeviceType(int32_t) override { return 0; }
    float GetTimeStep() override { return m_fTimeStep; }
    float GetGameTime() override { return m_fTime; }
    float GetGameplayTimeStep() override { return m_fTimeStep; }
    SVector3 GetCameraForward() override { return m_vCameraForward; }
    SVector3 GetCameraSide() override { return {m_vCameraForward.z, 0.0f, -m_vCameraForward.x}; }
    int32_t SweepCharacter(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                           float p_fHeight, float p_fStepHeight) override;
    int32_t GetLastHitKind() override;
    SPersoSegmentHit CollideSegment(const SVector3& p_rStart, const SVector3& p_rEnd) override;
    SPersoGroundProbe ProbeGround(const SVector3& p_rPoint) override;
    bool IsInWrongPlace(const SVector3& p_rPoint) override;
    bool FindNearestNode(const SVector3& p_rPoint, SVector3* p_pOut) override;
    bool IsTitleCardFinished() override { return m_bTitleCardFinished; }
    bool IsOneShotEscapeLevel() override { return false; }
    int32_t GetFrameMode() override { return 1; }
    int32_t GetDifficulty() override { return 0; }
    bool IsDeathHeld() override { return false; }
    void RelinkInstance(CVantorInstance&) override {}
    void SetTimeScale(float) override {}

  private:
    bool m_bReady = false;
    std::string m_sPreviousRoot;
    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<CCurrentWorldScope> m_pCurrent;
    std::unique_ptr<CPersonnage> m_pPlayer;
};

// A character standing still in the sandbox (kind 10 unless given), that
// the player walks into.
class CStandingCharacter final : public CCharacterMessage
{
  public:
    CStandingCharacter(const SVector3& p_rAt, uint32_t p_nKind = 10);
    void SetPosition(const SVector3& p_rPoint, bool) override { m_vPosition = p_rPoint; }
    void GetMoveDirection(SVector3* p_pOut) override { *p_pOut = {0, 0, 1}; }
    void SetMoveDirection(const SVector3&) override {}
    float GetRadius() override { return 45.0f; }
    float GetHeight() override { return 180.0f; }
    bool QueryStateFlag() override { return true; }
    void GetLookAtPoint(SVector3* p_pOut) override { *p_pOut = m_vPosition; }
    const char* GetLevelClassName() const override { return "CStandingCharacter"; }
};

// A ladder as the player sees it: a level object that takes the player's
// control (kind 5) and gives it back.
class CSandboxLadder final : public CInstance_Game
{
  public:
    CSandboxLadder() : CInstance_Game(true) {}
    bool Attach(CPersonnage& p_rPlayer) { return p_rPlayer.AttachToControl(5, this); }
    void Detach(CPersonnage& p_rPlayer) { p_rPlayer.DetachFromControl(); }
    const char* GetLevelClassName() const override { return "CSandboxLadder"; }
};

// The scenarios the program runs (and the tests read): each returns its
// trace and prints it when a stream is given.
std::vector<STraceFrame> RunScenario(const std::string& p_sName, FILE* p_pOut, bool* p_pKnown = nullptr);
const char* const* GetScenarioNames(int32_t* p_pCount);

} // namespace PlayerSandbox
