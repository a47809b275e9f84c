// Obstacles (factory types 1221 and 1223): static props that block a way (a
// barrier, a fallen tree, a heap of debris). Only explosions (damage type 9)
// break one; it then stands still four seconds, dissolves over two and fades
// out over one. Type 1221 weighs on the pathfinding graph while it stands,
// and a story level places a random number of them at its start, keeping
// every important item and the last reachable resource generators within
// reach.
#pragma once

#include <functional>
#include <vector>

#include "game/objects/physic_instance.h"

constexpr int32_t kObstacleBlockingType = 1221;
constexpr int32_t kObstacleRandomType = 1223;
constexpr uint32_t kObstacleBlockingKind = 46;
constexpr uint32_t kObstacleRandomKind = 47;
constexpr int32_t kObstacleMsgModel = 470;
constexpr float kObstaclePathCost = 1000.0f;
constexpr float kObstaclePathRadius = 250.0f;
constexpr int32_t kObstacleMaxItems = 128;
constexpr int32_t kObstacleMaxPathPoints = 8000;

// A resource generator as the random placement sees it (kind 0 fire,
// 1 water, 2 fuel).
struct SObstacleGenerator
{
    int32_t m_nKind = 0;
    SVector3 m_vPosition = {0, 0, 0};
};

// What the placement asks of the level: the important items' positions, the
// generators, the reference point (the first player) and a path search
// (the number of waypoints, negative when there is no path).
struct SObstacleServices
{
    std::function<std::vector<SVector3>()> m_fnItemPositions;
    std::function<std::vector<SObstacleGenerator>()> m_fnGenerators;
    std::function<bool(SVector3*)> m_fnReferencePoint;
    std::function<int32_t(const SVector3&, const SVector3&)> m_fnFindPath;
    std::function<void(const SVector3&, float, float)> m_fnAddPathCost;
    // The main game's level kind (unset: every level kind).
    std::function<int32_t()> m_fnLevelKind;
};
SObstacleServices& GetObstacleServices();

class CObstacle : public CPhysicInstance
{
  public:
    explicit CObstacle(int32_t p_nFactoryType);
    ~CObstacle() override;

    void Init() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void RemoveFromLevel() override;
    void GetExplosionImpulse(SVector3* p_pLinear, SVector3* p_pAngular, const SVector3& p_rOrigin,
                             const SVector3& p_rPiece, float p_fForce) override;
    void Explode(float p_fForce, const SVector3& p_rPoint, float p_fValue) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    const char* GetClassName() override { return "CObstacle"; }
    const char* GetLevelClassName() const override { return "CObstacle"; }

    void SetActive(bool p_bActive, bool p_bApplyToBody);
    bool IsActive() const { return m_bActive; }
    int32_t GetFactoryType() const { return m_nFactoryType; }
    float GetBrokenTime() const { return m_fBrokenTime; }
    CObstacle* GetNextObstacle() const { return m_pNextObstacle; }

    static CObstacle* GetFirstObstacle();
    static void SetAllActive(bool p_bActive);
    // Places up to p_nCount random obstacles (see the class comment); with
    // p_bOnlyRandomType the type-1223 obstacles are only taken out.
    // Returns how many stand.
    static int32_t PlaceRandom(int32_t p_nCount, bool p_bOnlyRandomType);

  private:
    void ShowModel(bool p_bShown);

    int32_t m_nFactoryType;
    bool m_bActive = false;
    SVector3 m_vInitialPosition = {0, 0, 0};
    float m_fBrokenTime = 0.0f;
    CObstacle* m_pNextObstacle = nullptr;
};
