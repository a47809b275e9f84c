#pragma once

// An arrow breaking into halves and splinters, the game-over screen sequence
// and the scrolling full-screen tint of the level session and the black
// transition screen.

#include <cstdint>

#include "platform/vector3.h"

struct SFxTimedEffect;

constexpr int32_t kFxSoundArrowBreak = 928;
constexpr int32_t kFxTexArrowHalf = 66281;
constexpr int32_t kFxTexArrowSplinterFirst = 66282;
constexpr int32_t kFxTexGameOverSpriteA = 65559;
constexpr int32_t kFxTexGameOverSpriteB = 65545;
constexpr uint32_t kFxTexScrollingOverlay = 65536; // the plain white texture

// 1 at start; the player's proxy sets it when the player dies of a hit that
// shows the game-over sprites and clears it for the other deaths.
extern uint8_t g_bGameOverSprites;

// The night factor centred on dawn and dusk that tints the arrow pieces (0
// until the day/night clock gives its source).
void SetFxCentredNightFactorSource(float (*p_pfnFactor)());
float GetFxCentredNightFactor();

// Two halves and six splinters of an arrow broken at P along D, and its sound.
void SpawnArrowBreakFx(const SVector3& p_vAt, const SVector3& p_vDirection);
void UpdateArrowHalf(SFxTimedEffect* p_pRecord);
void UpdateArrowSplinter(SFxTimedEffect* p_pRecord);

// The 10 s game-over sequence: floating sprites, corner frames, then a red and
// a black veil.
void StartGameOverFx();
void UpdateGameOverFx(SFxTimedEffect* p_pRecord);
void DrawGameOverSprite(SFxTimedEffect* p_pRecord);

// A full-screen tint scrolling with the game time, alpha 0..1.
void DrawScrollingOverlay(float p_fAlpha);
