// The obstacle probe of the chasing zombies in the tower-defence mode: a few
// times a second one short horizontal ray in front of its owner, turning
// through three headings (15 degrees left of the move heading, straight
// along it, 15 degrees right), remembers the tower-defence barricade the
// ray met, and on the centre ray the quest character. The owner reads the
// two hits and turns them into an attack; the probe never dereferences them.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

class CInstance_Game;
class CCharacterMessage;

// Kinds of the game class code the probe records.
constexpr int32_t kTowerDefenseObstacleKind = 56;
constexpr int32_t kQuestNpcKind = 19;

// What the probe asks of the game; the defaults use the engine (segment
// query from the cell found by the query itself, the instance table) and
// find no tower-defence level until the game installs its rule.
struct SObstacleProbeServices
{
    std::function<bool()> m_fnIsTowerDefenseLevel;
    std::function<float()> m_fnTimeStep;
    std::function<float()> m_fnRandomUnit;
    // The game instance a segment hits (an instance hit only), or none.
    std::function<CInstance_Game*(const SVector3&, const SVector3&)> m_fnSegmentInstance;
};
SObstacleProbeServices& GetObstacleProbeServices();
void ResetObstacleProbeServices();

struct SObstacleProbe
{
    CCharacterMessage* m_pOwner = nullptr;
    CInstance_Game* m_pObstacleHit = nullptr;
    CInstance_Game* m_pQuestNpcHit = nullptr;
    float m_fTimer = 0.0f;
    int32_t m_nRay = 1;

    // Binds to an owner (or none) and resets: no hits, ray 1, the first
    // cast 0.5 to 1.0 s away.
    void Init(CCharacterMessage* p_pOwner);
    // Once per frame while the owner lives.
    void Update();
};
