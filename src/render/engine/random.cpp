/*
 * Steps a linear congruential state kept per thread and shapes its 15-bit draws; each shaping
 * function spends exactly one draw, whatever its arguments.
 */
#include "render/engine/random.h"

namespace
{
thread_local uint32_t t_nRandomState = 1;
}

void SeedRandom(uint32_t p_nSeed)
{
    t_nRandomState = p_nSeed;
}

int RandomDraw()
{
    // Unsigned wraparound is the modulus; from state 1 this gives 2745024, whose upper half
    // returns 41.
    t_nRandomState = t_nRandomState * 214013u + 2531011u;
    return int((t_nRandomState >> 16) & 0x7FFFu);
}

int RandomInt(int p_nN)
{
    // A bad count still consumes its draw, so the sequence stays in step.
    const int l_nDraw = RandomDraw();
    if (p_nN <= 0)
        return 0;
    return l_nDraw % p_nN;
}

int RandomRange(int p_nA, int p_nB)
{
    const int l_nDraw = RandomDraw();
    // Widened to 64 bits because b - a can overflow int when the bounds have opposite signs.
    const int64_t l_nSpan = int64_t(p_nB) - int64_t(p_nA);
    if (l_nSpan <= 0)
        return p_nA;
    return int(int64_t(p_nA) + l_nDraw % l_nSpan);
}

float RandomUnit()
{
    return float(RandomDraw()) / 32767.0f;
}

float RandomSignedUnit()
{
    return (0.5f - float(RandomDraw()) / 32767.0f) * 2.0f;
}
