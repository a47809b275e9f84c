// The sample level's model store: a door with a one-second opening
// animation, a moving platform, a crate and a crate deliberately placed
// outside the world; one camera point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/model/model_store_file.h"

struct SSampleModelStore
{
    SMeshBlockFile m_oBlocks;
    SInsFile m_oIns;
    std::vector<std::vector<uint32_t>> m_aStatic; // one run per collision cell
};

constexpr uint32_t kSampleDoorId = 0x01000001u;
constexpr uint32_t kSampleCameraId = 0x03000002u;
constexpr uint32_t kSamplePlatformId = 0x01000004u;
constexpr uint32_t kSampleMisplacedId = 0x01000005u;
constexpr uint32_t kSampleCrateId = 0x01000006u;

SSampleModelStore MakeSampleModelStore(int32_t p_nCollisionCells);
// Writes "<base>.mb2", ".ins" and ".col"; false when a file can't be written.
bool WriteSampleModelStore(const SSampleModelStore& p_rStore, const std::string& p_sBase);
// A small ".hsm": a PIKS block for model 0 and an HSM1 block for model 1.
SHsmFile MakeSampleHsm();
