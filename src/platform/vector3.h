#pragma once

// Three floats; y is the vertical axis, the horizontal plane is x-z.
struct SVector3
{
    float x;
    float y;
    float z;

    SVector3& Set(float p_fX, float p_fY, float p_fZ)
    {
        x = p_fX;
        y = p_fY;
        z = p_fZ;
        return *this;
    }
    void Zero() { x = y = z = 0.0f; }
    void SetSum(const SVector3& p_rA, const SVector3& p_rB);
    void Add(const SVector3& p_rV);
    void SetDifference(const SVector3& p_rA, const SVector3& p_rB);
    void Subtract(const SVector3& p_rV);
    void SetCross(const SVector3& p_rA, const SVector3& p_rB);
    float Dot(const SVector3& p_rV) const;
    // Dot product over the product of the lengths; NaN when either length is 0.
    float CosAngle(const SVector3& p_rV) const;
};

static_assert(sizeof(SVector3) == 12, "SVector3 is three packed floats");
