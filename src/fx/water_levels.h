#pragma once

// Water surfaces of a level: invisible water-level boxes, each giving one flat
// surface height for the points inside it, and a default level everywhere
// else. Gameplay asks whether a point is under water and where the surface is.

#include <cstdint>

#include "game/objects/instance_game.h"
#include "platform/vector3.h"

// The surface where no box applies: -100000000 at start, -1000000000 (no
// water) once the level's characters are gone, set by effect command 1595.
extern float g_fDefaultWaterLevel;

class CFX_WaterLevelInstance;
// Newest first.
extern CFX_WaterLevelInstance* g_pWaterLevels;

constexpr int32_t kWaterLevelFactoryType = 1510;
constexpr int32_t kWaterLevelReferenceMessage = 433;

class CFX_WaterLevelInstance : public CInstance_Game
{
  public:
    CFX_WaterLevelInstance();
    ~CFX_WaterLevelInstance() override;

    void Init() override;
    void Restart() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    const char* GetLevelClassName() const override { return "CFX_WaterLevelInstance"; }

    bool Contains(const SVector3& p_rPoint) const;
    // Builds the world-to-box matrix from the position, rotation and scale.
    void BuildBox();

    CFX_WaterLevelInstance* m_pNextWaterLevel = nullptr;
    // Rows 0-2: world-to-box linear part (row i gives box coordinate i);
    // row 3: the box origin in world space.
    float m_afBoxMatrix[12] = {};
    float m_fSurfaceLevel = -9999999.0f;
    // False when the box has no volume (a zero scale): it then contains nothing.
    bool m_bBoxValid = false;
};

bool FindWaterLevel(float* p_pLevel, const SVector3& p_rPoint);
// With a point: the first box holding it, else the default; null: the default.
float GetWaterLevelAt(const SVector3* p_pPoint);
bool IsUnderWater(const SVector3& p_rPoint);
void SetDefaultWaterLevel(float p_fHeight);

// Makes factory type 1510 build water-level boxes and hands the water
// queries to the water effects.
void RegisterWaterLevelObjects();
