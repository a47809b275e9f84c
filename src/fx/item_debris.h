#pragma once

// The chunks a thrown item scatters when it breaks: two or three large ones
// (three for a fast weapon) and ten small ones, tinted by the sun's light.

#include <cstdint>

#include "platform/vector3.h"

struct SFxParticle;

constexpr int32_t kFxTexDebrisSmallFirst = 66501;
constexpr int32_t kFxTexDebrisBladeFirst = 66503;
constexpr int32_t kFxTexDebrisBluntFirst = 66505;

// The sun colour of the day/night clock (white until the clock gives its
// source).
void SetFxSunColorSource(void (*p_pfnSunColor)(float p_afOut[3]));

// Nothing for an item without a catalogue entry.
void SpawnItemBreakDebris(const SVector3& p_vAt, int32_t p_nItem);
void UpdateDebrisChunk(SFxParticle* p_pParticle);
