// Five small placed objects: fishing zones (a polyline; the player's fishing
// asks for the nearest fishing point), forbidden zones (volumes where a
// player may not stand), followers (glued to a bone of another game object,
// optionally firing the trigger volumes as they move), quest-gated objects
// (present only while their quests allow) and lasers (an on flag and a
// target point kept for the level script).
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kFishZoneType = 1800;
constexpr int32_t kWrongPlaceType = 1500;
constexpr int32_t kFollowerType = 1600;
constexpr int32_t kGameQuestType = 1657;
constexpr int32_t kLaserType = 1210;
constexpr int32_t kFollowMessage = 432;
constexpr int32_t kLaserOnMessage = 302;
constexpr int32_t kLaserTargetMessage = 448;
constexpr uint32_t kFollowerFlagHostActs = 0x200u;

class CFishZone : public CInstance_Game
{
  public:
    CFishZone();
    ~CFishZone() override;
    const char* GetLevelClassName() const override { return "CFishZone"; }
    void Init() override;

    // The nearest point of every zone's polyline; (-1000, -1000, -1000)
    // when no zone has one. False in that case.
    static bool GetNearestFishPoint(SVector3* p_pOut, const SVector3& p_rFrom);

    CFishZone* m_pNextFishZone = nullptr;
};

class CWrongPlace : public CInstance_Game
{
  public:
    CWrongPlace();
    ~CWrongPlace() override;
    const char* GetLevelClassName() const override { return "CWrongPlace"; }
    void Init() override;

    // Inside the collision model of some forbidden zone.
    static bool IsInWrongPlace(const SVector3& p_rPoint);

    CWrongPlace* m_pNextWrongPlace = nullptr;
};

class CFollowerInstance : public CInstance_Game
{
  public:
    CFollowerInstance();
    const char* GetLevelClassName() const override { return "CFollowerInstance"; }
    void Init() override;
    void Update() override {}
    void LateUpdate() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void Follow();

    int32_t m_nFollowedIndex = -1;
    int32_t m_nFollowedBone = 0;
    bool m_bTriggersVolumes = false;
};

class CInstance_GameQuest : public CInstance_Game
{
  public:
    CInstance_GameQuest();
    const char* GetLevelClassName() const override { return "CInstance_GameQuest"; }
    void Init() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
};

class CLaser : public CInstance_Game
{
  public:
    CLaser();
    const char* GetLevelClassName() const override { return "CLaser"; }
    void Update() override {}
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    bool m_bOn = false;
    SVector3 m_vTarget = {0, 0, 0};
};

void ForgetFishAndWrongPlaceZones();
