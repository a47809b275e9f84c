// Landing points and pathfinding blockers. A landing point is a place, with a
// facing, where the players are put when the level restarts with its key
// chosen. A pathfinding blocker is a volume only the pathfinding sees: solid
// between EnableAll and DisableAll (around the path searches and the graph's
// build), non-solid the rest of the time.
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kDestinationPosType = 1680;
constexpr int32_t kPathfindingCollisionType = 1300;
constexpr int32_t kLandingKeyMessage = 457;

class CDestinationPos : public CInstance_Game
{
  public:
    CDestinationPos();
    ~CDestinationPos() override;
    const char* GetLevelClassName() const override { return "CDestinationPos"; }

    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    static CDestinationPos* GetFirst();
    static void ForgetAll();

    int32_t m_nKey = -2;
    CDestinationPos* m_pNext = nullptr;
};

// The point of a key: its position and horizontal facing (left unnormalised
// when the facing is vertical). False, reported, and the outputs untouched
// when no point has that key.
bool FindLandingPoint(int32_t p_nKey, SVector3* p_pPosition, SVector3* p_pDirection);

class CCollision_Pathfinding : public CInstance_Game
{
  public:
    explicit CCollision_Pathfinding(bool p_bWithVirtualBase = true);
    ~CCollision_Pathfinding() override;
    const char* GetLevelClassName() const override { return "CCollision_Pathfinding"; }

    void Init() override;
    void Restart() override;

    static void EnableAll();
    static void DisableAll();
    static CCollision_Pathfinding* GetFirst();
    static void ForgetAll();

    CCollision_Pathfinding* m_pNext = nullptr;
};
