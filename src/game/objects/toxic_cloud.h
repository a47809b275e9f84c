// Toxic clouds: poisonous zones of the level. On the host each player
// character whose chest-height point (80 above its position) lies inside a
// cloud is hurt at most once every 0.3 s, whatever the number of clouds it
// stands in, unless the ground map marks the place as sheltered (80 or
// more). No checkpoint is taken while a player stands in a cloud.
//
// A zone is the model's trigger volumes when the model has some, otherwise
// the instance's box: centred on its position, along its rotation rows,
// 200 units times its scale on each side of the centre.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"

constexpr int32_t kToxicCloudType = 1663;
constexpr int32_t kToxicDamageType = 29;
constexpr float kToxicHitInterval = 0.3f;
constexpr int32_t kToxicTrackedPlayers = 4;

// A fast inside test of a zone, prepared on its first update.
class CVirtualIsItInOptimizer : public CInstance_Game
{
  public:
    explicit CVirtualIsItInOptimizer(bool p_bWithVirtualBase = true) : CInstance_Game(p_bWithVirtualBase) {}
    void Update() override;
    // False until prepared.
    bool IsInside(const SVector3& p_rPoint) const;
    bool IsPrepared() const { return m_bPrepared; }

  private:
    bool m_bPrepared = false;
    bool m_bModelVolumes = false;
    SVector3 m_vCentre = {0, 0, 0};
    float m_aafAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVector3 m_vHalfExtents = {200, 200, 200};
};

struct SToxicCloudHooks
{
    // The ground map's value at a point (0..255); none: the level's
    // volume-fog map (0 everywhere without one).
    std::function<int32_t(const SVector3&)> m_fnGroundMapValue;
};
SToxicCloudHooks& GetToxicCloudHooks();

class CToxicCloud : public CVirtualIsItInOptimizer
{
  public:
    explicit CToxicCloud(bool p_bWithVirtualBase = true);
    ~CToxicCloud() override;

    void Init() override;
    void Update() override;
    const char* GetLevelClassName() const override { return "CToxicCloud"; }
    // The cloud saves nothing; restoring its empty record clears the hits.
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;

    bool IsPlayerInside(const CInstance_Game& p_rCharacter) const;
    static bool IsAnyPlayerInside();
    // The game time of a player's last cloud damage (-100: never).
    static float GetLastHit(int32_t p_nPlayer);
    static void ResetLastHits();

  private:
    void DamagePass();
    CToxicCloud* m_pNextCloud = nullptr;
};

void RegisterToxicClouds();
