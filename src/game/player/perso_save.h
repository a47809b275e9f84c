// The player's two stored records: the 92-byte record it writes into the
// level save as a saved object, and the 764-byte block per player that the
// restart snapshot keeps (inventory, health, gauges, torch and lamp). Both are
// little-endian, read and written field by field; a reader refuses a record
// whose values no writer produces.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

constexpr uint32_t kPersoSaveRecordSize = 92;
constexpr uint32_t kPersoSnapshotInventorySize = 736;
constexpr uint32_t kPersoSnapshotBlockSize = 764;
// The fish time of a player who has caught none.
constexpr float kPersoNoFishTime = -10000.0f;

struct SPersoSaveTimedEffect
{
    float m_fTotal = 1.0f;
    float m_fRemaining = 0.0f;
};

struct SPersoSaveRecord
{
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vFacing = {1, 0, 0};
    float m_fHealth = 100.0f;
    float m_afGauges[3] = {1.0f, 1.0f, 1.0f};
    float m_fEvadeGauge = 1.0f;
    uint8_t m_nLampOn = 0;
    uint8_t m_nTorchLit = 0;
    uint8_t m_nTextureAlternatives = 0;
    uint8_t m_nLeavingLevel = 0;
    float m_fTorchTime = -1.0f;
    // A statistic value, then the denominator and numerator of the second ratio.
    float m_afStats[3] = {0.0f, 0.0f, 0.0f};
    float m_fLastFishTime = kPersoNoFishTime;
    SPersoSaveTimedEffect m_aTimedEffects[3];
};

struct SPersoSnapshotBlock
{
    uint8_t m_aInventory[kPersoSnapshotInventorySize] = {};
    float m_fHealth = 100.0f;
    float m_afGauges[3] = {1.0f, 1.0f, 1.0f};
    uint8_t m_nTorchLit = 0;
    float m_fTorchTime = -1.0f;
    uint8_t m_nLampOn = 0;
};

void WritePersoSaveRecord(const SPersoSaveRecord& p_rRecord, uint8_t p_aOut[kPersoSaveRecordSize]);
// False (with *p_pReason) for a record holding a value out of range: not
// finite, a position outside the world, a flag byte other than 0 or 1, a
// negative health or effect time.
bool ReadPersoSaveRecord(const uint8_t p_aIn[kPersoSaveRecordSize], SPersoSaveRecord* p_pRecord,
                         const char** p_pReason);

void WritePersoSnapshotBlock(const SPersoSnapshotBlock& p_rBlock, uint8_t p_aOut[kPersoSnapshotBlockSize]);
// The inventory bytes are checked by the inventory when it reads them.
bool ReadPersoSnapshotBlock(const uint8_t p_aIn[kPersoSnapshotBlockSize], SPersoSnapshotBlock* p_pBlock,
                            const char** p_pReason);
