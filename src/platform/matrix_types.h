#pragma once

// Matrices act on column vectors: p' = M p. A 3x4 matrix holds three rows of
// (m_r0, m_r1, m_r2, t_r); a 4x4 matrix keeps the translation in its fourth column.
// Composition a x b applies b first, then a. View space is left-handed.

struct SMatrix33
{
    float m_af[3][3];
};

struct SMatrix34
{
    float m_af[3][4];
};

struct SMatrix44
{
    float m_af[4][4];
};

// x, y, z, then the scalar part w.
struct SQuaternion
{
    float x;
    float y;
    float z;
    float w;
};

static_assert(sizeof(SMatrix34) == 48 && sizeof(SMatrix44) == 64 && sizeof(SQuaternion) == 16,
              "matrix layouts are packed floats");
