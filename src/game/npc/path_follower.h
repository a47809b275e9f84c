// Walks a character along the waypoints of a computed path: speed and
// heading each frame, a sliding move with ground handling, waypoints
// reached early when the next one is already in sight, a new search when
// the character stops making progress (given up, and the character told,
// when the searches keep it pressing at one place), falls down ledges with a landing
// pause, and a move without collision while the character is outside the
// world's active list. Steering toward the waypoint and around other
// characters ahead runs after each move.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CCharacterMessage;

class CPathFollower
{
  public:
    CPathFollower() = default;
    void Bind(CCharacterMessage* p_pCharacter);
    void Start(const SVector3* p_pWaypoints, int32_t p_nCount, float p_fSpeed, int32_t p_nReserved, bool p_bReverse,
               int32_t p_nStartIndex, bool p_bKeepSpeed, bool p_bPrecise);
    void Stop() { m_bFollowing = false; }
    void Update();
    bool IsFollowing() const { return m_bFollowing && !m_bAtController; }
    bool IsStopped() const { return !m_bFollowing; }
    void GetDestination(SVector3* p_pOut) const;
    float GetSideValue() const { return m_bFollowing ? m_fSide : 0.0f; }

    // The steering and crowd-avoidance step (after the move).
    void Steer(const SVector3& p_rDirection);

    CCharacterMessage* m_pOwner = nullptr;
    const SVector3* m_pWaypoints = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nIndex = 0;
    float m_fWantedSpeed = 0.0f;
    bool m_bFollowing = false;
    bool m_bAfterController = false;
    float m_fRemaining = 0.0f;
    bool m_bPrecise = false;
    float m_fFinalTime = 0.0f;
    float m_fStartTime = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fTurnSlowTime = 0.0f;
    bool m_bAtController = false;
    bool m_bReverse = false;
    float m_fSide = 0.0f;
    float m_fLastAvoidTime = 0.0f;
    float m_fAvoidTime = 0.0f;
    float m_fStuckTime = 0.0f;
    CCharacterMessage* m_pAvoidIgnore = nullptr;
    bool m_bOwnerIsPlayer = false;
    float m_fFallSpeed = 0.0f;
    bool m_bFalling = false;
    bool m_bLanding = false;
    float m_fLandingTime = 0.0f;
    float m_fFallStartHeight = 0.0f;
    float m_fLandingPause = 0.6f;
    // Counts for traces and tests.
    int32_t m_nShortcuts = 0;
    int32_t m_nSearches = 0;
    // Searches made from about one place since the walk last got away from
    // it; past the limit the destination is given up.
    int32_t m_nSearchesHere = 0;
    SVector3 m_vSearchPlace = {0, 0, 0};

  private:
    int32_t Next(int32_t i) const { return m_bReverse ? i - 1 : i + 1; }
    int32_t Last() const { return m_bReverse ? 0 : m_nCount - 1; }
    bool Inside(int32_t i) const { return i >= 0 && i < m_nCount; }
    void TurnSlowDown(const SVector3& p_rPoint);
    bool MoveStep(const SVector3& p_rFrom, const SVector3& p_rTo);
    bool LedgeTest(SVector3& p_rNew, const SVector3& p_rOld);
    void StartFall(SVector3& p_rNew, const SVector3& p_rOld);
    void FallStep(float p_fTimeStep);
    void InactiveFollow();
    void Replan();
    // The waypoints are copied here so that a new search never writes into
    // the list being walked.
    SVector3 m_avPath[100];
};

// A follower that keeps searching again from within this distance of where
// its first search of the series was made gives up after this many searches.
constexpr float kFruitlessSearchDistance = 100.0f;
constexpr int32_t kFruitlessSearchLimit = 3;

// Whether the level script keeps the HUD hidden (followers then walk
// through each other).
void SetCrowdAvoidanceSuspended(bool p_bSuspended);
