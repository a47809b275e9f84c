// The walker's record in level saves: 76 bytes, little-endian, at fixed
// offsets. Padding bytes (35 and 38-39) are written as zeros. Reading
// checks every value (finite numbers within the world's reach, flags 0 or 1,
// ids and indices in their range, arrow counts bounded) and refuses the
// whole record otherwise. A walker lying dead inside the world has its
// corpse record after it: its ragdoll's pieces, 52 bytes each.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

constexpr uint32_t kWalkerSaveSize = 76;
// More stuck arrows of one kind than this are not kept.
constexpr int32_t kWalkerMaxStuckArrows = 64;

struct SWalkerSaveRecord
{
    // -1 when outside every world cell, or dead in a state other than -1.
    float m_fHealth = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vDirection = {1, 0, 0};
    int32_t m_nTarget = -1; // instance index (24 bits), -1 none
    uint8_t m_bRunning = 0;
    uint8_t m_bSeeFirst = 0;
    uint8_t m_bHeadshotKill = 0;
    int16_t m_nCell = -1;
    int32_t m_nSpawner = -1;
    int32_t m_nDeathStyle = 0;
    int32_t m_nFireArrows = 0;
    int32_t m_nPlainArrows = 0;
    int32_t m_nNormalArrows = 0;
    int32_t m_nFeatherArrows = 0;
    int32_t m_nHelmetItem = -1;
    int32_t m_nJacketItem = -1;
    uint8_t m_bJacket = 0;
    uint8_t m_bHelmet = 0;
    uint8_t m_bBloodSent = 0;
    uint8_t m_bHelmetIsItem = 0;
};

void WriteWalkerSaveRecord(const SWalkerSaveRecord& p_rRecord, uint8_t p_aOut[kWalkerSaveSize]);
// False (the record untouched, the reason set) for a short buffer or a bad value.
bool ReadWalkerSaveRecord(const uint8_t* p_pData, uint32_t p_nSize, SWalkerSaveRecord* p_pOut,
                          const char** p_pszReason);
// The record says the walker lies dead inside the world: its corpse record
// follows.
inline bool WalkerRecordHasCorpse(const SWalkerSaveRecord& p_rRecord)
{
    return p_rRecord.m_nCell >= 0 && p_rRecord.m_fHealth <= 0.0f;
}
// The same from the record's bytes (health at 0, cell at 36), read even when
// the record is refused, so that its bytes are skipped whole.
bool WalkerBytesHaveCorpse(const uint8_t* p_pData, uint32_t p_nSize);
