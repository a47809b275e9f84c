#pragma once

// The chunks a thrown item scatters when it breaks: two or three large ones
// (three for a fast weapon) and ten small ones, tinted by the sun's light.

#include <cstdint>

#include "platform/vector3.h"

struct SFxParticle;
struct SFxTimedEffect;

namespace SarvelEngine
{
class CPhysicsMeshData;
}

constexpr int32_t kFxTexDebrisSmallFirst = 66501;
constexpr int32_t kFxTexDebrisBladeFirst = 66503;
constexpr int32_t kFxTexDebrisBluntFirst = 66505;

// The sun colour of the day/night clock (white until the clock gives its
// source).
void SetFxSunColorSource(void (*p_pfnSunColor)(float p_afOut[3]));

// Nothing for an item without a catalogue entry.
void SpawnItemBreakDebris(const SVector3& p_vAt, int32_t p_nItem);
void UpdateDebrisChunk(SFxParticle* p_pParticle);

// The level's pool of physical doubles: physics objects lent to effects that
// need a body (row 0 holds the thrown-item doubles). Without a pool thrown
// items are not dropped.
class IFxPhysicalDoublePool
{
  public:
    virtual ~IFxPhysicalDoublePool() = default;
    // A free double of the row, null when none is free.
    virtual SarvelEngine::CPhysicsMeshData* Take(int32_t p_nRow) = 0;
    virtual void Give(int32_t p_nRow, SarvelEngine::CPhysicsMeshData* p_pDouble) = 0;
};
void SetFxPhysicalDoublePool(IFxPhysicalDoublePool* p_pPool);

// A thrown item that does not break falls as a physical body, drawn with the
// item's model, and lies as a world item where the body comes to rest (or
// where it is after 5 s); only the host, or a lone player, adds the world item.
struct SFxThrownItemDrop
{
    SarvelEngine::CPhysicsMeshData* m_pDouble;
    uint8_t m_bSettled;
    int32_t m_nItem;
};
constexpr float kFxThrownDropMaxAge = 5.0f;
void DropThrownItem(const SVector3& p_vAt, const SVector3& p_vDirection, int32_t p_nItem);
void UpdateThrownItemDrop(SFxTimedEffect* p_pRecord);
