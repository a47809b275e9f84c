/*
 * Checks a linear congruential generator whose state belongs to the calling thread, and the
 * helpers that turn its 15-bit draws into integers and floats. Each test seeds first and then
 * counts draws, because a result depends on how many were taken since the seed. SeedForDraw runs
 * the generator's step backwards, which lets the endpoint tests ask for an exact draw.
 */
#include "render/engine/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Seed whose next draw is the given 15-bit value (low state bits 0).
uint32_t SeedForDraw(int p_nDraw)
{
    // Each step doubles the number of correct low bits. 1 is right in the lowest bit for an odd
    // multiplier, so five steps reach all 32.
    uint32_t l_nInverse = 1; // inverse of 214013 modulo 2^32, by Newton steps
    for (int i = 0; i < 5; ++i)
        l_nInverse *= 2u - 214013u * l_nInverse;
    const uint32_t l_nState = uint32_t(p_nDraw) << 16;
    // Undoes state = seed * 214013 + 2531011; the draw is then read from bit 16 upwards.
    return (l_nState - 2531011u) * l_nInverse;
}
} // namespace

TEST(Random, SeedOneSequence)
{
    SeedRandom(1);
    const int l_anExpected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int l_nExpected : l_anExpected)
        EXPECT_EQ(RandomDraw(), l_nExpected);

    // A thread starts at state 1 without seeding.
    std::thread([] { EXPECT_EQ(RandomDraw(), 41); }).join();
}

TEST(Random, ThreadsDrawFromTheirOwnState)
{
    SeedRandom(12345);
    std::vector<int> l_aExpected;
    for (int i = 0; i < 1000; ++i)
        l_aExpected.push_back(RandomDraw());

    SeedRandom(12345);
    std::vector<int> l_aMain;
    std::vector<std::thread> l_aThreads;
    std::vector<std::vector<int>> l_aWorker(4);
    for (int t = 0; t < 4; ++t)
    {
        l_aThreads.emplace_back(
            [&l_aWorker, t]
            {
                // Workers 1 and 3 seed themselves; 0 and 2 stay at the starting state.
                if (t % 2)
                    SeedRandom(uint32_t(t));
                for (int i = 0; i < 1000; ++i)
                    l_aWorker[size_t(t)].push_back(RandomDraw());
            });
    }
    for (int i = 0; i < 1000; ++i)
        l_aMain.push_back(RandomDraw());
    for (std::thread& l_rThread : l_aThreads)
        l_rThread.join();

    EXPECT_EQ(l_aMain, l_aExpected);
    EXPECT_EQ(l_aWorker[0], l_aWorker[2]); // both unseeded: same sequence from 1
    EXPECT_EQ(l_aWorker[0][0], 41);
    SeedRandom(3);
    EXPECT_EQ(RandomDraw(), l_aWorker[3][0]);
}

TEST(Random, HelpersAndTheirBounds)
{
    SeedRandom(7);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ(RandomRange(5, 6), 5);
        EXPECT_EQ(RandomInt(1), 0);
        const int l_n = RandomRange(-3, 4);
        EXPECT_GE(l_n, -3);
        EXPECT_LT(l_n, 4);
        const float l_f = RandomSignedUnit();
        EXPECT_GE(l_f, -1.0f);
        EXPECT_LE(l_f, 1.0f);
    }

    SeedRandom(1);
    EXPECT_EQ(RandomInt(10), 1);           // 41
    EXPECT_EQ(RandomRange(100, 200), 167); // 18467
    EXPECT_EQ(RandomUnit(), 6334.0f / 32767.0f);

    // A bad count returns the low bound but still consumes its draw.
    SeedRandom(1);
    // These three calls use up 41, 18467 and 6334, so the fourth draw of the sequence comes next.
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-5), 0);
    EXPECT_EQ(RandomRange(9, 9), 9);
    EXPECT_EQ(RandomDraw(), 26500);
}

TEST(Random, UnitEndpoints)
{
    SeedRandom(SeedForDraw(32767));
    EXPECT_EQ(RandomUnit(), 1.0f);
    SeedRandom(SeedForDraw(0));
    EXPECT_EQ(RandomUnit(), 0.0f);
    SeedRandom(SeedForDraw(0));
    // The signed helper runs downwards: draw 0 gives 1 and draw 32767 gives -1.
    EXPECT_EQ(RandomSignedUnit(), 1.0f);
    SeedRandom(SeedForDraw(32767));
    EXPECT_EQ(RandomSignedUnit(), -1.0f);
}
