#pragma once

// Effects of particular creatures that their own code starts: the dust a
// crab zombie throws up.

#include "platform/vector3.h"

struct SFxTimedEffect;
struct SFxParticle;

constexpr int kFxTexCrabDust = 65809;

// A second of dust at the point: four grains every 0.1 s, greyer at night.
void SpawnCrabDustBurst(const SVector3& p_vAt);
void UpdateCrabDustBurst(SFxTimedEffect* p_pRecord);
void UpdateCrabDust(SFxParticle* p_pRecord);
