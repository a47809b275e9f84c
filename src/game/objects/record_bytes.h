// Little-endian words and floats of the level objects' save records.
#pragma once

#include <cstdint>
#include <cstring>

namespace RecordBytes
{
inline void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteFloat(uint8_t* p, float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    WriteU32(p, n);
}

inline float ReadFloat(const uint8_t* p)
{
    const uint32_t n = ReadU32(p);
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}
} // namespace RecordBytes
