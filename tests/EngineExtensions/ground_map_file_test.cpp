// The level's ground map file: written and read back, a bad file refused
// whole, and the volume-fog map sampling the values it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Frame/ground_map_file.h"

namespace
{
// Round-trips a generated map through the writer and reader, damages copies of the written file to
// see each one refused, then loads the same values into a fog map and samples it at world
// positions. Both tests take their data from this function, so an expected sample can be looked up
// directly in the array. The values depend on row and column, which exposes a wrong index.
std::vector<uint8_t> Values()
{
    std::vector<uint8_t> a(size_t(kGroundMapFileSize) * kGroundMapFileSize);
    // In a 256-wide map, i * 7 alone would repeat in every row once cut to a byte. Adding the row
    // number separates them: texel 0 of row 1 gives 1793, stored as 1.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = uint8_t(i * 7 + i / 256);
    return a;
}
} // namespace

TEST(GroundMapFile, AWrittenMapReadsBackAndABadFileIsRefusedWhole)
{
    const std::vector<uint8_t> aValues = Values();
    const std::vector<uint8_t> aFile = WriteGroundMapFile(aValues);
    ASSERT_EQ(aFile.size(), kGroundMapFileHeader + aValues.size());
    std::vector<uint8_t> aBack;
    ASSERT_TRUE(ReadGroundMapFile(aFile.data(), aFile.size(), aBack, nullptr));
    EXPECT_EQ(aBack, aValues);
    EXPECT_TRUE(WriteGroundMapFile(std::vector<uint8_t>(100)).empty());

    // The length must match exactly, so one surplus byte is refused just like a cut file.
    struct SCase
    {
        const char* m_szWhat;
        size_t m_nOffset; // byte changed (or the size cut to it)
        int m_nValue;     // -1: cut the file there; -2: one byte more
    };
    const SCase aCases[] = {{"magic", 0, 'X', }, {"version", 4, 2}, {"size", 9, 2},
                            {"short", 200, -1}, {"header only", kGroundMapFileHeader, -1},
                            {"empty", 0, -1}, {"long", 0, -2}};
    for (const SCase& c : aCases)
    {
        std::vector<uint8_t> a = aFile;
        if (c.m_nValue == -1)
            a.resize(c.m_nOffset);
        else if (c.m_nValue == -2)
            a.push_back(0);
        else
            a[c.m_nOffset] = uint8_t(c.m_nValue);
        // Filled beforehand to prove that a refused read leaves the caller's vector untouched.
        std::vector<uint8_t> aOut = {1, 2, 3};
        std::string sWhy;
        EXPECT_FALSE(ReadGroundMapFile(a.data(), a.size(), aOut, &sWhy)) << c.m_szWhat;
        EXPECT_FALSE(sWhy.empty()) << c.m_szWhat;
        EXPECT_EQ(aOut, (std::vector<uint8_t>{1, 2, 3})) << c.m_szWhat;
    }
}

TEST(GroundMapFile, TheFogMapSamplesTheValueOfTheTexelUnderAPoint)
{
    const std::vector<uint8_t> aValues = Values();
    SVolumeFogMap Map;
    const float afOut[3] = {0, 0, 0};
    EXPECT_EQ(Map.SampleAt(afOut), 0); // no values yet
    SetGroundMapValues(Map, aValues);
    struct SCase
    {
        float x, z;
        int32_t u, v; // -1: outside the map
    };
    // A texel covers 31.25 units, so the step from u 0 to u 1 lies at -3968.75, between the second
    // and third case. -4000 is inside, 4000 is not.
    const SCase aCases[] = {{-4000, -4000, 0, 0}, {-3968.8f, -4000, 0, 0}, {-3968.7f, -4000, 1, 0},
                            {0, 0, 128, 128},     {3999, 3999, 255, 255},   {4000, 0, -1, -1},
                            {0, -4001, -1, -1}};
    for (const SCase& c : aCases)
    {
        const float af[3] = {c.x, 50.0f, c.z};
        const int32_t nWanted = c.u < 0 ? 0 : aValues[size_t(c.u) + kGroundMapFileSize * size_t(c.v)];
        EXPECT_EQ(Map.SampleAt(af), nWanted) << c.x << ", " << c.z;
    }
}
