#pragma once

// Small effects of the brambles (leaves, cut pieces, dust) and the sparkle of
// a picked-up bonus.

#include <cstdint>

#include "platform/vector3.h"

// The sparkle (also the projectile quads' and the splash droplets' picture):
// texture 1080 of the global bank, clear of the HUD's icon sheet at 1.
constexpr int32_t kFxTexSparkle = 0x10000 | 1080;
constexpr int32_t kFxTexBrambleFirst = 65549;
constexpr int32_t kFxTexBrambleDust = 65583;

void SpawnBrambleLeafBurst(const SVector3& p_vAt);
void SpawnBrambleCutPieces(const SVector3& p_vAt);
// Opacity 0..1.
void SpawnBrambleDust(const SVector3& p_vAt, float p_fOpacity);
// Two flames of a burning bramble that show after the delay, burn for the
// lifetime and fade over the fade time; they vanish after a save restore.
void SpawnFlamePair(const SVector3& p_vAt, float p_fStrength, float p_fLifeTime, float p_fFadeTime, float p_fDelay);
void SpawnBonusSparkle(const SVector3& p_vAt, float p_fSpread, const SVector3& p_vDirection);
