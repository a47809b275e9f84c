// Ladders: a player character climbs a wall or comes down it. At level
// start the ladder finds the wall in front of it, its foot point (78 in front
// of the wall face) and its landing point on top (80 past it), and gives the
// path graph a node bound to it. A player within 120 units horizontally and
// 30 vertically of either end is offered the climb; while it climbs, the
// ladder moves it from the start point to the end point over the climb
// animation, and the machine that owns the character ends the climb and
// tells the other one through the ladder's stop events.
#pragma once

#include <cstdint>

#include "game/objects/perso_control_instance.h"
#include "network/base_trigger.h"

constexpr int32_t kLadderType = 406;
constexpr int32_t kLadderLowType = 407;
constexpr int32_t kLadderControlType = 6;
constexpr int32_t kLadderClimbAnimation = 8000;
constexpr float kLadderActivationDistance = 120.0f;
constexpr float kLadderActivationHeight = 30.0f;
constexpr float kLadderFootOffset = 78.0f;
constexpr float kLadderTopOffset = 80.0f;
constexpr float kLadderWallSearch = 500.0f;

class CLadder;

class CLadderStopControlEvent : public Network::ReliableEvent
{
  public:
    void OnTrigger() override;
    const char* GetClassName() override { return "StopControlEvent"; }
};

class CLadder : public CPersoControlInstance
{
  public:
    explicit CLadder(int32_t p_nVariant);
    const char* GetLevelClassName() const override { return "CLadder"; }

    void Init() override;
    void Restart() override;
    void Update() override;

    // The control.
    int32_t GetControlType() override { return kLadderControlType; }
    using CPersoControlInstance::Activate;
    using CPersoControlInstance::CanActivate;
    using CPersoControlInstance::GetCharacterPoint;
    using CPersoControlInstance::GetUseCost;
    using CPersoControlInstance::IsExclusive;
    void Activate(CInstance_Game* p_pCharacter, int32_t p_nUseCode) override;
    bool CanActivate(CInstance_Game* p_pCharacter, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit) override;
    float GetUseCost(CInstance_Game*) override { return 2.0f; }
    bool IsExclusive(CInstance_Game*) override { return false; }
    void GetUsePoint(const SVector3& p_rFrom, SVector3* p_pPoint, SVector3* p_pDirection) override;
    void GetNodePoint(const SVector3& p_rFrom, SVector3* p_pPoint) override;
    void Release() override;
    void GetCharacterPoint(SVector3* p_pPoint, CInstance_Game* p_pCharacter) override;

    // Both machines: the climb is over.
    void OnStopControl();
    // The start offset from the wall face for a character kind.
    float GetStartOffset(int32_t p_nCharacterKind) const;

    SVector3 m_vBottom = {0, 0, 0};
    SVector3 m_vTop = {0, 0, 0};
    SVector3 m_vWallDirection = {0, 0, 1};
    int32_t m_nVariant = 0;
    int32_t m_nHeightClass = 0;
    int32_t m_nState = 0;
    CInstance_Game* m_pCharacter = nullptr;
    float m_fTimeLeft = 0.0f;
    float m_fElapsed = 0.0f;
    bool m_bGoingUp = false;
    SVector3 m_vCharacterStart = {0, 0, 0};
    SVector3 m_vClimbStart = {0, 0, 0};
    SVector3 m_vClimbEnd = {0, 0, 0};
    float m_fStartOffset = 0.0f;
    float m_fEndOffset = 0.0f;
    bool m_bGraphCostAdded = false;
    bool m_bPlaced = false;     // a wall was found
    bool m_bRootMotion = false; // the climb animation moves the character's root
    CLadderStopControlEvent m_StopEventPeer1;
    CLadderStopControlEvent m_StopEventHost;
};
