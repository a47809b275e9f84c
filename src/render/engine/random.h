#pragma once

#include <cstdint>

// The C runtime's generator (15-bit results), one state per thread. A thread's
// state is 1 until that thread seeds it.
constexpr int RANDOM_MAX = 32767;

void SeedRandom(uint32_t p_nSeed);
// One raw draw, 0 to RANDOM_MAX.
int RandomDraw();
// 0 to n - 1; 0 for n <= 0.
int RandomInt(int p_nN);
// a to b - 1; a when b <= a.
int RandomRange(int p_nA, int p_nB);
// 0 to 1 inclusive.
float RandomUnit();
// -1 to 1 inclusive (a draw of 0 gives 1).
float RandomSignedUnit();
