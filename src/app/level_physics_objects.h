// The level's physics-object pool: rows of physics objects made once when
// the level's physics engine opens, parked far below the level, lent to the
// effects and game code that need a body for a while and given back. Row 0
// holds the thrown-item doubles (a small box each).
#pragma once

#include <cstdint>
#include <vector>

#include "fx/item_debris.h"

namespace SarvelEngine
{
class CPhysicsEngine;
class CPhysicsMeshData;
} // namespace SarvelEngine

constexpr int32_t kThrownItemDoubleRow = 0;
constexpr int32_t kThrownItemDoubleCount = 8;
// Where a free object waits: far below every level, not dynamic, no gravity.
constexpr float kPhysicsObjectParkingHeight = -5000.0f;

class CLevelPhysicsObjectPool : public IFxPhysicalDoublePool
{
  public:
    // The objects belong to the engine (it frees them with itself); the pool
    // only lends them.
    explicit CLevelPhysicsObjectPool(SarvelEngine::CPhysicsEngine& p_rEngine);

    // The first free object of the row, flagged as taken; null when the row
    // has none free or does not exist.
    SarvelEngine::CPhysicsMeshData* Take(int32_t p_nRow) override;
    // Flags the object free again; an object that is not of the row, or not
    // taken, is left as it is.
    void Give(int32_t p_nRow, SarvelEngine::CPhysicsMeshData* p_pObject) override;

    int32_t GetRowCount() const { return int32_t(m_aRows.size()); }
    int32_t GetFreeCount(int32_t p_nRow) const;

  private:
    struct SSlot
    {
        SarvelEngine::CPhysicsMeshData* m_pObject;
        bool m_bTaken;
    };
    std::vector<std::vector<SSlot>> m_aRows;
};

// The pool of the level, made with its physics engine and handed to the
// effects; null while no level is open.
void OpenLevelPhysicsObjects(SarvelEngine::CPhysicsEngine* p_pEngine);
void CloseLevelPhysicsObjects();
CLevelPhysicsObjectPool* GetLevelPhysicsObjects();
