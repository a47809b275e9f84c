// Little-endian words, floats and vectors of the save records (the level
// objects', the characters' and the players').
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/vector3.h"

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

inline void WriteI32(uint8_t* p, int32_t v)
{
    WriteU32(p, static_cast<uint32_t>(v));
}

inline int32_t ReadI32(const uint8_t* p)
{
    return static_cast<int32_t>(ReadU32(p));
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

// Three floats: x, y, z.
inline void WriteVector(uint8_t* p, const SVector3& v)
{
    WriteFloat(p, v.x);
    WriteFloat(p + 4, v.y);
    WriteFloat(p + 8, v.z);
}

inline SVector3 ReadVector(const uint8_t* p)
{
    return {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)};
}
} // namespace RecordBytes
